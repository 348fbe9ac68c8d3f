#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/render/offscreen.h"
#include "engine/render/render_system.h"
#include "engine/scene/fields.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"
#include "engine/ui/type_scale.h"
#include "engine/ui/ui_system.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

/// Draws the world's picture at a quarter of the reference size and reads pixels back (y up).
class UiDrawTest : public testing::WorldTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(target.ok()) << target.error();
        root = world.CreateObject("Canvas");
        root->AddComponent<Canvas>();
    }
    Object* MakeRect(const char* name, Vec2 anchorMin, Vec2 anchorMax, Vec2 size, Object* parent = nullptr) {
        Object* o = world.CreateObject(name, parent ? parent : root);
        auto* rt = o->AddComponent<UiRect>();
        rt->anchorMin = anchorMin;
        rt->anchorMax = anchorMax;
        rt->sizeDelta = size;
        return o;
    }
    void Render() {
        world.GetModule<RenderSystem>().Render(target.canvas());
        ASSERT_TRUE(target.ReadPixels(pixels));
    }
    /// Pixel at (x, y) from the bottom-left, as 0..255 channels.
    std::array<int, 4> At(int x, int y) const {
        size_t i = (static_cast<size_t>(target.height() - 1 - y) * target.width() + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    OffscreenTarget target{320, 180};
    std::vector<uint8_t> pixels;
    Object* root = nullptr;
};

TEST_F(UiDrawTest, ASliderFillsItsValueAndHidesWithItsObject) {
    // Full width, 160 reference pixels (40 on this picture) high, at the bottom.
    Object* o = MakeRect("Countdown", {0, 0}, {1, 0}, {0, 160});
    o->GetComponent<UiRect>()->pivot = {0.5f, 0.f};
    auto* s = o->AddComponent<Slider>();
    s->fillColor = {1, 0, 0, 1};
    s->backgroundColor = {0, 0, 1, 1};
    s->value = 0.25f;
    Render();
    auto fill = At(40, 20), rest = At(240, 20), above = At(160, 120);
    EXPECT_GT(fill[0], 240);
    EXPECT_LT(fill[2], 15);
    EXPECT_GT(rest[2], 240);
    EXPECT_LT(rest[0], 15);
    EXPECT_LT(above[0] + above[1] + above[2], 10);

    s->value = 0.75f;
    Render();
    EXPECT_GT(At(200, 20)[0], 240) << "the fill follows the value";

    o->SetActive(false);
    Render();
    EXPECT_LT(At(40, 20)[0] + At(240, 20)[2], 10) << "an inactive slider is not drawn";
}

TEST_F(UiDrawTest, ImagesMultiplyTheirColourAndTextDraws) {
    Object* badge = MakeRect("Badge", {0.25f, 0.5f}, {0.25f, 0.5f}, {200, 200});
    auto* im = badge->AddComponent<Image>();
    im->shape = Image::Shape::Circle;
    im->color = {1.f, 0.5f, 0.f, 1.f};
    Object* label = MakeRect("Label", {0.75f, 0.5f}, {0.75f, 0.5f}, {400, 200});
    auto* t = label->AddComponent<Text>();
    t->text = "Best of 3";
    t->fontSize = 80.f;
    t->color = Color::White();
    Render();
    auto centre = At(80, 90);
    EXPECT_NEAR(centre[0], 255, 2);
    EXPECT_NEAR(centre[1], 128, 3);
    EXPECT_LT(At(80 + 24, 90 + 24)[0], 10) << "a circle leaves its box's corners empty";
    int white = 0;
    for (int y = 65; y < 115; ++y)
        for (int x = 190; x < 290; ++x) white += At(x, y)[0] > 200 && At(x, y)[1] > 200 && At(x, y)[2] > 200;
    EXPECT_GT(white, 40) << "the text shows";

    im->MultiplyColor(0.6f);
    t->MultiplyColor(0.6f);
    Render();
    centre = At(80, 90);
    // 0.6 on every channel, alpha too: 255 * 0.6 * 0.6 over black for red.
    EXPECT_NEAR(centre[0], 92, 4);
    EXPECT_NEAR(centre[1], 46, 4);
    int bright = 0;
    for (int y = 65; y < 115; ++y)
        for (int x = 190; x < 290; ++x) bright += At(x, y)[0] > 200;
    EXPECT_EQ(bright, 0) << "the darkened text is darker";
}

TEST_F(UiDrawTest, AWorldCanvasFollowsItsObjectThroughTheCamera) {
    Object* cam = world.CreateObject("Main Camera");
    cam->tag = "MainCamera";
    cam->local.position = {0.f, 0.f, -10.f};
    auto* camera = cam->AddComponent<Camera>();
    camera->orthographicSize = 4.5f;  // 9 units high: 20 pixels a unit on this picture
    camera->backgroundColor = Color::Black();

    Object* badge = world.CreateObject("Badge");
    auto* wc = badge->AddComponent<Canvas>();
    wc->renderMode = Canvas::RenderMode::WorldSpace;
    wc->referenceResolution = {100.f, 100.f};  // one world unit at 100 per unit
    wc->pixelsPerUnit = 100.f;
    badge->local.position = {2.f, 1.f, 0.f};
    Object* dot = world.CreateObject("Dot", badge);
    dot->AddComponent<Image>()->color = {0, 1, 0, 1};
    Render();
    // (2, 1) lies 40 px right of and 20 px above the centre (160, 90); the box is 20 px wide.
    EXPECT_GT(At(200, 110)[1], 240);
    EXPECT_GT(At(192, 102)[1], 240);
    EXPECT_LT(At(186, 110)[1], 10);
    // Outside drawing the layout is the screen's: 1280 x 720 shows 80 pixels a unit.
    EXPECT_NEAR(wc->ScaleFactor(), 0.8f, 1e-4f);
    badge->local.position = {-2.f, 1.f, 0.f};
    Render();
    EXPECT_LT(At(200, 110)[1], 10);
    EXPECT_GT(At(120, 110)[1], 240);
}

TEST_F(UiDrawTest, AUiThatStaysTheSameIsKeptAndLaidOverTheMovingPictureUnchanged) {
    Object* cam = world.CreateObject("Main Camera");
    cam->local.position = {0.f, 0.f, -10.f};
    auto* camera = cam->AddComponent<Camera>();
    camera->backgroundColor = {0.2f, 0.4f, 0.6f, 1.f};
    Object* plate = MakeRect("Plate", {0.5f, 0.5f}, {0.5f, 0.5f}, {800, 400});
    auto* im = plate->AddComponent<Image>();
    im->shape = Image::Shape::Rounded;
    im->color = {0.f, 0.f, 0.1f, 0.6f};
    Object* label = MakeRect("Label", {0.5f, 0.5f}, {0.5f, 0.5f}, {800, 200});
    auto* t = label->AddComponent<Text>();
    t->text = "Play";
    t->fontSize = 120.f;
    t->color = {1.f, 0.8f, 0.2f, 0.9f};
    const UiSystem& ui = world.GetModule<UiSystem>();

    Render();
    const std::vector<uint8_t> straight = pixels;
    EXPECT_EQ(ui.uiLayerBuilds(), 0) << "a UI seen once is drawn straight";
    Render();
    Render();
    EXPECT_EQ(ui.uiLayerBuilds(), 1);
    EXPECT_EQ(ui.uiLayerReuses(), 1);
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(pixels[i] - straight[i]));
    EXPECT_LE(worst, 2) << "the kept UI shows what drawing it straight shows";

    // The picture behind moves: the kept plate is laid over the new one, not over the old.
    camera->backgroundColor = {0.8f, 0.1f, 0.1f, 1.f};
    Render();
    EXPECT_EQ(ui.uiLayerBuilds(), 1);
    const auto under = At(160 - 90, 90);  // inside the plate, clear of the text
    EXPECT_NEAR(under[0], static_cast<int>(0.8f * 0.4f * 255.f), 3);
    EXPECT_NEAR(under[2], static_cast<int>((0.1f * 0.4f + 0.1f * 0.6f) * 255.f), 3);

    // A change is drawn at once, and kept again once it holds.
    t->text = "Go";
    Render();
    std::vector<uint8_t> changed = pixels;
    Render();
    EXPECT_EQ(ui.uiLayerBuilds(), 2);
    worst = 0;
    for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(pixels[i] - changed[i]));
    EXPECT_LE(worst, 2);
    EXPECT_NE(changed, straight);
}

// A badge that ticks under a menu must not cost the menu's redraw: the canvases that stay the
// same are kept as a layer of their own, the changing one under them is drawn straight, and the
// picture is what drawing all of it straight gives.
TEST_F(UiDrawTest, AMenuStaysKeptWhileACanvasUnderItChangesEveryPicture) {
    Object* cam = world.CreateObject("Main Camera");
    cam->local.position = {0.f, 0.f, -10.f};
    cam->AddComponent<Camera>()->backgroundColor = {0.2f, 0.4f, 0.6f, 1.f};
    root->GetComponent<Canvas>()->sortingOrder = 10;  // the menu, on top
    Object* shade = MakeRect("Shade", {0, 0}, {1, 1}, {0, 0});
    shade->AddComponent<Image>()->color = {0.f, 0.f, 0.1f, 0.3f};
    auto* title = MakeRect("Title", {0.5f, 1}, {0.5f, 1}, {800, 200})->AddComponent<Text>();
    title->text = "TOVEK";
    title->fontSize = 120.f;
    Object* hud = world.CreateObject("Hud");
    hud->AddComponent<Canvas>();
    Object* count = world.CreateObject("Count", hud);
    auto* rt = count->AddComponent<UiRect>();
    rt->anchorMin = rt->anchorMax = {0.2f, 0.2f};
    rt->sizeDelta = {300, 150};
    auto* number = count->AddComponent<Text>();
    number->fontSize = 100.f;
    const UiSystem& ui = world.GetModule<UiSystem>();
    auto straightPicture = [&] {
        // Drawn twice in a row with the menu changed each time: nothing is kept.
        title->color = {1.f, 0.5f, 0.2f, 1.f};
        Render();
        title->color = {1.f, 1.f, 1.f, 1.f};
        Render();
        return pixels;
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        number->text = std::to_string(30 - i);
        Render();
        if (i < 2) continue;
        const std::vector<uint8_t> kept = pixels;
        const std::vector<uint8_t> straight = straightPicture();
        int worst = 0;
        for (size_t k = 0; k < kept.size(); ++k) worst = std::max(worst, std::abs(kept[k] - straight[k]));
        EXPECT_LE(worst, 2);
        EXPECT_NE(kept, std::vector<uint8_t>(kept.size(), 0));
        Render();  // the menu is seen the same twice again: kept once more
    }
    for (int i = 0; i < 3; ++i) {
        number->text = std::to_string(i);
        Render();
    }
    const int64_t builds = ui.uiLayerBuilds(), reuses = ui.uiLayerReuses();
    for (int i = 3; i < 6; ++i) {
        number->text = std::to_string(i);
        Render();
    }
    EXPECT_EQ(ui.uiLayerBuilds(), builds) << "the count ticks under the kept menu";
    EXPECT_EQ(ui.uiLayerReuses(), reuses + 3);
    // The count stops: the menu's layer stays as it is instead of growing to take the count in.
    for (int i = 0; i < 4; ++i) Render();
    number->text = "9";
    for (int i = 0; i < 4; ++i) Render();
    EXPECT_EQ(ui.uiLayerBuilds(), builds);
    // While the menu changes, the still count alone is kept; once the menu holds, the run with the
    // menu's far more to draw takes over and stays.
    title->color = {1.f, 0.5f, 0.2f, 1.f};
    Render();
    EXPECT_EQ(ui.uiLayerBuilds(), builds + 1);
    for (int i = 0; i < 4; ++i) Render();
    EXPECT_EQ(ui.uiLayerBuilds(), builds + 2);
}

TEST_F(UiDrawTest, ATextWiderThanItsRectangleShrinksToFitIt) {
    // 400 reference pixels wide: 100 on this picture, centred.
    Object* label = MakeRect("Help", {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 200});
    auto* t = label->AddComponent<Text>();
    t->text = "Swipe to run and jump, lift to attack, hold for a smash";
    t->fontSize = 60.f;
    t->color = Color::White();
    Render();
    int inside = 0, outside = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            if (At(x, y)[0] < 100) continue;
            (x >= 108 && x < 212 ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 30) << "the line still shows";
    EXPECT_EQ(outside, 0) << "no glyph runs past the rectangle";
}

TEST_F(UiDrawTest, TextsAndButtonsTakeTheirSizeFromTheTypeScaleByName) {
    auto* t = MakeRect("Label", {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 200})->AddComponent<Text>();
    auto* b = MakeRect("Play", {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 200})->AddComponent<Button>();
    LoadContext ctx;
    ctx.world = &world;
    ctx.where = "menu.json: objects[0].components[1]";
    ApplyFields(*t, Json::parse(R"({"size": "number"})"), ctx);
    ApplyFields(*b, Json::parse(R"({"size": "label"})"), ctx);
    EXPECT_EQ(ctx.errors, 0);
    EXPECT_EQ(t->fontSize, type_scale::kNumber);
    EXPECT_EQ(b->fontSize, type_scale::kLabel);

    LogCapture log;
    ApplyFields(*t, Json::parse(R"({"size": "huge"})"), ctx);
    EXPECT_EQ(ctx.errors, 1);
    EXPECT_TRUE(
        log.ContainsSubstring("size: expected a size of the type scale (caption, body, label, heading, number, "
                              "title, display), not \"huge\""));
    EXPECT_EQ(t->fontSize, type_scale::kNumber) << "a bad name leaves the size as it was";
}

}  // namespace
}  // namespace tovek
