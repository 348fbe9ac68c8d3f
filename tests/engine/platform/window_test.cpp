// A window that draws into memory shows, frame after frame, exactly the picture an offscreen
// render of the same scene makes, while it copies out only what changed.
#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/window.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/render/offscreen.h"
#include "engine/render/render_system.h"
#include "engine/render/render_test_support.h"
#include "engine/render/screen.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace tovek {
namespace {

constexpr int kW = 160, kH = 90;

class WindowTest : public testing::WorldTest {
  protected:
    void SetUp() override {
        std::string reason;
        ASSERT_TRUE(Window::InitVideo(reason)) << reason;  // the tests' dummy driver
        std::string error;
        ASSERT_TRUE(window.Open("window test", kW, kH, error)) << error;
        if (!window.drawsIntoMemory()) GTEST_SKIP() << "this video driver offers no window surface";

        Object* cam = world.CreateObject("Camera");
        cam->local.position = {0, 0, -10};
        camera = cam->AddComponent<Camera>();
        camera->orthographicSize = 2.f;
        camera->backgroundColor = {0.1f, 0.2f, 0.5f, 1};
        camera->backgroundTopColor = {0.5f, 0.3f, 0.6f, 1};
        Sprite("Hill", {-1, -1}, {2.5f, 1}, {0.3f, 0.5f, 0.2f, 1}, -5)->isStatic = true;
        Sprite("Moon", {1.2f, 1.2f}, {0.5f, 0.5f}, {0.9f, 0.9f, 0.8f, 0.8f}, -6)->isStatic = true;
        fighter = Sprite("Fighter", {-1.5f, 0}, {0.4f, 0.6f}, {0.9f, 0.2f, 0.1f, 0.9f}, 10);

        // A translucent shade over everything and a plate with a text: the kept UI.
        Object* root = world.CreateObject("Menu");
        root->AddComponent<Canvas>()->referenceResolution = {1280, 720};
        auto rect = [&](const char* name, Vec2 min, Vec2 max, Vec2 size) {
            Object* o = world.CreateObject(name, root);
            auto* r = o->AddComponent<UiRect>();
            r->anchorMin = min, r->anchorMax = max, r->sizeDelta = size;
            return o;
        };
        rect("Shade", {0, 0}, {1, 1}, {0, 0})->AddComponent<Image>()->color = {0.02f, 0.03f, 0.07f, 0.3f};
        auto* plate = rect("Plate", {0.5f, 1}, {0.5f, 1}, {600, 200})->AddComponent<Image>();
        plate->shape = Image::Shape::Rounded;
        plate->color = {0.05f, 0.06f, 0.11f, 0.9f};
        auto* title = rect("Title", {0.5f, 1}, {0.5f, 1}, {600, 200})->AddComponent<Text>();
        title->text = "TOVEK";
        title->fontSize = 120.f;
        title->color = {0.98f, 0.68f, 0.22f, 1};
    }
    void TearDown() override {
        window.Close();
        Window::QuitVideo();
    }

    SpriteRenderer* Sprite(const char* name, Vec2 pos, Vec2 size, Color color, int order) {
        Object* o = world.CreateObject(name);
        o->local.position = {pos, 0};
        auto* s = o->AddComponent<SpriteRenderer>();
        s->size = size;
        s->color = color;
        s->sortingOrder = order;
        return s;
    }
    /// What the window shows, as RGBA rows from the top down.
    std::vector<uint8_t> Shown() {
        SDL_Surface* s = SDL_GetWindowSurface(SDL_GetWindowFromID(window.id()));
        std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
        EXPECT_EQ(SDL_ConvertPixels(kW, kH, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGBA32, rgba.data(),
                                    kW * 4),
                  0);
        // The window has no alpha of its own; the picture's is opaque wherever the camera drew.
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        return rgba;
    }
    /// The same scene drawn whole into a picture of its own: the backdrop afresh (the collider
    /// view keeps the kept backdrop out of it; the scene has no colliders to show), the UI blended
    /// straight into it.
    std::vector<uint8_t> Reference() {
        RenderSystem& render = world.GetModule<RenderSystem>();
        render.showColliders = true;
        render.Render(reference.canvas());
        render.showColliders = false;
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(reference.ReadPixels(rgba));
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        return rgba;
    }
    void Frame() {
        window.canvas();  // made before the picture is drawn, as the app does
        world.GetModule<RenderSystem>().Render(window.canvas());
        window.Present();
    }

    testing::ScreenSize screen{kW, kH};
    Window window;
    OffscreenTarget reference{kW, kH};
    SpriteRenderer* fighter = nullptr;
    Camera* camera = nullptr;
};

TEST_F(WindowTest, EachFrameShowsWhatAWholeRenderShowsWhileCopyingOutOnlyWhatChanged) {
    const UiSystem& ui = world.GetModule<UiSystem>();
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        fighter->object().local.position = {-1.5f + 0.27f * static_cast<float>(frame),
                                            0.1f * static_cast<float>(frame % 3), 0};
        Frame();
        const std::vector<uint8_t> shown = Shown();
        const std::vector<uint8_t> whole = Reference();
        // The first picture draws the UI straight, which lands within a step of the kept one;
        // from then on both lay the same kept UI over the picture.
        if (frame > 0) {
            ASSERT_TRUE(shown == whole);
        }
    }
    EXPECT_GE(ui.uiLayerReuses(), 8) << "the UI went over the picture as a kept layer";
    EXPECT_EQ(world.GetModule<RenderSystem>().staticPictureBuilds(), 1);

    // A pixel far from the fighter, scribbled on behind the game's back, stays as it is: that
    // part of the window was not copied again. A lost window shows the whole frame again.
    SDL_Surface* s = SDL_GetWindowSurface(SDL_GetWindowFromID(window.id()));
    auto* corner = static_cast<uint32_t*>(s->pixels);  // the top-left one: shade over the sky
    const uint32_t was = *corner;
    *corner = was ^ 0x00FFFFFFu;
    fighter->object().local.position = {1.5f, -0.5f, 0};
    Frame();
    EXPECT_EQ(*corner, was ^ 0x00FFFFFFu);
    window.ShowWholeNextFrame();
    Frame();
    EXPECT_EQ(*corner, was);
    EXPECT_TRUE(Shown() == Reference());
}

// A view of another aspect leaves bars beside it: the kept backdrop holds the cleared bars, so
// that copying it back clears them, and what the UI draws over a bar goes again the next frame.
TEST_F(WindowTest, ABarredViewKeepsItsBackdropAndItsBarsStayBlack) {
    camera->rect = {0.2f, 0.f, 0.6f, 1.f};
    RenderSystem& render = world.GetModule<RenderSystem>();
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        fighter->object().local.position = {-1.f + 0.3f * static_cast<float>(frame), 0, 0};
        Frame();
        const std::vector<uint8_t> shown = Shown();
        const std::vector<uint8_t> whole = Reference();
        if (frame > 0) {
            ASSERT_TRUE(shown == whole);
        }
    }
    EXPECT_EQ(render.staticPictureBuilds(), 1) << "kept although the view leaves bars";
}

}  // namespace
}  // namespace tovek
