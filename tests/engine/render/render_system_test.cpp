#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/render/offscreen.h"
#include "engine/render/png.h"
#include "engine/render/render_system.h"
#include "engine/render/render_test_support.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/fields.h"
#include "engine/scene/layers.h"

namespace tovek {
namespace {

using Px = std::array<int, 4>;

/// A camera at the origin showing 4 x 4 world units on a 100 x 100 screen: 25 pixels per unit,
/// world (0, 0) at pixel (50, 50).
class RenderSystemTest : public testing::WorldTest {
  protected:
    void SetUp() override {
        Object* o = world.CreateObject("Camera");
        o->local.position = {0, 0, -10};
        camera = o->AddComponent<Camera>();
        camera->orthographicSize = 2.f;
        camera->backgroundColor = {0, 0, 1, 1};
    }
    SpriteRenderer* Sprite(const char* name, Vec2 pos, Vec2 size, Color color, int order = 0) {
        Object* o = world.CreateObject(name);
        o->local.position = {pos, 0};
        auto* s = o->AddComponent<SpriteRenderer>();
        s->size = size;
        s->color = color;
        s->sortingOrder = order;
        return s;
    }
    void Render() {
        world.GetModule<RenderSystem>().Render(target.canvas());
        ASSERT_TRUE(target.ReadPixels(pixels));
    }
    Px At(int x, int y) const { return testing::PixelAt(pixels, 100, 100, x, y); }
    /// The brightest of each channel within 2 pixels of (x, y): lines have soft edges.
    Px Near(int x, int y) const {
        Px best{0, 0, 0, 0};
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                Px p = At(x + dx, y + dy);
                for (int i = 0; i < 4; ++i) best[i] = std::max(best[i], p[i]);
            }
        return best;
    }

    testing::ScreenSize screen{100, 100};
    Camera* camera = nullptr;
    OffscreenTarget target{100, 100};
    std::vector<uint8_t> pixels;
};

TEST_F(RenderSystemTest, HigherSortingOrdersDrawOnTopAndEqualOnesKeepSceneOrder) {
    Sprite("Front", {0, 0}, {1, 1}, {1, 0, 0, 1}, 5);
    Sprite("Back", {0, 0}, {1, 1}, {0, 1, 0, 1}, 0);  // made later, but behind
    Sprite("First", {1, 1}, {0.5f, 0.5f}, {1, 1, 0, 1}, 2);
    Sprite("Second", {1, 1}, {0.5f, 0.5f}, {1, 1, 1, 1}, 2);  // same order: the later one on top
    Render();
    EXPECT_EQ(At(50, 50), (Px{255, 0, 0, 255}));
    EXPECT_EQ(At(75, 75), (Px{255, 255, 255, 255}));
    EXPECT_EQ(At(5, 5), (Px{0, 0, 255, 255}));  // the camera's background
}

TEST_F(RenderSystemTest, AChangedSortingOrderTakesEffectAtTheNextPicture) {
    auto* a = Sprite("A", {0, 0}, {1, 1}, {1, 0, 0, 1}, 1);
    Sprite("B", {0, 0}, {1, 1}, {0, 1, 0, 1}, 0);
    Render();
    EXPECT_EQ(At(50, 50)[0], 255);
    a->sortingOrder = -1;
    Render();
    EXPECT_EQ(At(50, 50)[1], 255);
    EXPECT_EQ(At(50, 50)[0], 0);
}

TEST_F(RenderSystemTest, SpritesFollowTheirObjectAndHideWithIt) {
    auto* s = Sprite("S", {1, 0}, {0.4f, 0.4f}, {1, 0, 0, 1});
    Render();
    EXPECT_EQ(At(75, 50)[0], 255);  // x = 1 world unit right of the centre
    s->object().local.position = {-1, 0, 0};
    Render();
    EXPECT_EQ(At(25, 50)[0], 255);
    EXPECT_EQ(At(75, 50)[0], 0);
    s->object().SetActive(false);
    Render();
    EXPECT_EQ(At(25, 50)[0], 0);
    s->object().SetActive(true);
    world.Destroy(&s->object());
    Render();  // destroyed but not yet freed: already invisible
    EXPECT_EQ(At(25, 50)[0], 0);
    world.EndOfFrame();
    Render();
}

TEST_F(RenderSystemTest, TheViewportLeavesBlackBarsAndACameraRenderFillsTheWholePicture) {
    camera->rect = {0.25f, 0.f, 0.5f, 1.f};  // a 50 x 100 viewport in the middle
    Sprite("S", {0, 0}, {0.4f, 0.4f}, {1, 0, 0, 1});
    Render();
    EXPECT_EQ(At(10, 50), (Px{0, 0, 0, 255}));
    EXPECT_EQ(At(30, 90), (Px{0, 0, 255, 255}));
    EXPECT_EQ(At(50, 50)[0], 255);

    // The camera alone over a whole 40 x 20 picture: no bars, the same vertical extent.
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(RenderCameraToPixels(*camera, 40, 20, rgba));
    ASSERT_EQ(rgba.size(), 40u * 20u * 4u);
    EXPECT_EQ(testing::PixelAt(rgba, 40, 20, 0, 0), (Px{0, 0, 255, 255}));
    EXPECT_EQ(testing::PixelAt(rgba, 40, 20, 39, 19), (Px{0, 0, 255, 255}));
    EXPECT_EQ(testing::PixelAt(rgba, 40, 20, 20, 10)[0], 255);  // the sprite at the centre
    // 20 pixels show 4 world units: the 0.4-unit sprite is 2 pixels tall.
    EXPECT_EQ(testing::PixelAt(rgba, 40, 20, 20, 13)[0], 0);
    EXPECT_FLOAT_EQ(camera->rect.x, 0.25f);  // the camera keeps its own viewport
    LogCapture log;
    EXPECT_FALSE(RenderCameraToPixels(*camera, 0, 20, rgba));
    EXPECT_TRUE(log.ContainsSubstring("0 x 20"));
}

TEST_F(RenderSystemTest, CamerasDrawInDepthOrder) {
    Object* o = world.CreateObject("Overlay camera");
    o->local.position = {0, 0, -10};
    auto* top = o->AddComponent<Camera>();
    top->rect = {0.5f, 0.5f, 0.5f, 0.5f};
    top->backgroundColor = {1, 1, 0, 1};
    top->depth = 1;
    camera->depth = 2;  // now drawn last, over the other one
    Render();
    EXPECT_EQ(At(90, 90), (Px{0, 0, 255, 255}));
    camera->depth = 0;
    Render();
    EXPECT_EQ(At(90, 90), (Px{255, 255, 0, 255}));
}

TEST_F(RenderSystemTest, OverlaysDrawOverEveryCameraInTheirOrderAndMayRemoveThemselves) {
    Sprite("S", {0, 0}, {4, 4}, {1, 0, 0, 1});
    RenderSystem& rs = world.GetModule<RenderSystem>();
    std::vector<int> calls;
    int second = 0;
    rs.AddOverlay(
        [&](Canvas2D& c) {
            calls.push_back(2);
            c.FillRect({0, 0, 50, 100}, {0, 1, 0, 1});
        },
        10);
    second = rs.AddOverlay(
        [&](Canvas2D& c) {
            calls.push_back(1);
            c.FillRect({0, 0, 100, 100}, {1, 1, 1, 1});
            rs.RemoveOverlay(second);
        },
        0);
    Render();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(At(25, 50), (Px{0, 255, 0, 255}));
    EXPECT_EQ(At(75, 50), (Px{255, 255, 255, 255}));
    calls.clear();
    Render();
    EXPECT_EQ(calls, (std::vector<int>{2}));
    EXPECT_EQ(At(75, 50), (Px{255, 0, 0, 255}));
}

TEST_F(RenderSystemTest, TheColliderViewOutlinesCollidersAndFillsActiveHitboxes) {
    Object* box = world.CreateObject("Box");
    box->AddComponent<BoxCollider2D>()->size = {2, 2};  // edges at x = 25 and 75 pixels
    Object* trigger = world.CreateObject("Trigger");
    trigger->local.position = {0, 1.6f, 0};
    auto* t = trigger->AddComponent<BoxCollider2D>();
    t->size = {3.2f, 0.4f};
    t->isTrigger = true;
    Object* hit = world.CreateObject("Hit");
    hit->layer = Layers::NameToLayer("Hitbox");
    ASSERT_GE(hit->layer, 0);
    hit->local.position = {-1.4f, -1.4f, 0};
    auto* h = hit->AddComponent<BoxCollider2D>();
    h->size = {0.8f, 0.8f};
    h->isTrigger = true;

    Render();
    EXPECT_EQ(At(25, 50), (Px{0, 0, 255, 255}));  // off: nothing drawn
    world.GetModule<RenderSystem>().showColliders = true;
    Render();
    Px edge = Near(25, 50), inside = At(50, 50), trig = Near(10, 90), hitbox = At(15, 15);
    EXPECT_GT(edge[1], 200);
    EXPECT_LT(edge[0], 150);
    EXPECT_EQ(inside, (Px{0, 0, 255, 255}));  // an ordinary collider is outlined only
    EXPECT_GT(trig[0], 200);                  // triggers in another colour (yellow)
    EXPECT_GT(trig[1], 150);
    EXPECT_GT(hitbox[0], 60);  // translucent red over the blue background
    EXPECT_LT(hitbox[2], 200);
    h->SetEnabled(false);  // an inactive hitbox is not drawn
    Render();
    EXPECT_EQ(At(15, 15), (Px{0, 0, 255, 255}));
}

TEST(SpriteRendererData, AnUnknownShapeIsAnErrorThatNamesThePlaceAndTheShape) {
    SpriteRenderer s;
    LoadContext ctx;
    ctx.where = "scenes/x.json: objects[2].components[0]";
    LogCapture log;
    ApplyFields(s, Json{{"shape", "hexagon"}, {"size", {2, 3}}}, ctx);
    EXPECT_EQ(ctx.errors, 1);
    EXPECT_TRUE(log.ContainsSubstring("objects[2].components[0]"));
    EXPECT_TRUE(log.ContainsSubstring("hexagon"));
    EXPECT_EQ(s.shape, SpriteRenderer::Shape::Rect);
    EXPECT_EQ(s.size, (Vec2{2, 3}));  // the other fields still apply
    ApplyFields(s, Json{{"shape", "circle"}}, ctx);
    EXPECT_EQ(s.shape, SpriteRenderer::Shape::Circle);
    const ComponentType& type = SpriteRenderer::StaticType();
    for (const char* ch : {"color.r", "color.a", "tint.g", "size.x", "offset.y"})
        EXPECT_NE(type.FindChannel(ch), nullptr) << ch;
}

}  // namespace
}  // namespace tovek

namespace tovek {
namespace {

class StaticLayerTest : public RenderSystemTest {};

// The reused picture of static renderers must match a fresh one whenever what it shows changes:
// the camera moving, a static renderer going away, a live renderer over it.
TEST_F(StaticLayerTest, AReusedStaticPictureMatchesAFreshOneAsTheSceneChanges) {
    auto* sky = Sprite("Sky", {0, 0}, {4, 4}, {0.2f, 0.6f, 0.3f, 1}, -10);
    auto* hill = Sprite("Hill", {-1, -1}, {1, 1}, {0.5f, 0.4f, 0.1f, 1}, -5);
    auto* fighter = Sprite("Fighter", {0, 0}, {0.4f, 0.4f}, {1, 0, 0, 1}, 10);
    sky->isStatic = hill->isStatic = true;
    struct Step {
        const char* what;
        void (*change)(Camera&, SpriteRenderer& hill, SpriteRenderer& fighter);
    };
    const Step steps[] = {
        {"nothing changed", [](Camera&, SpriteRenderer&, SpriteRenderer&) {}},
        {"the fighter moved",
         [](Camera&, SpriteRenderer&, SpriteRenderer& f) {
             f.object().local.position = {1, 1, 0};
         }},
        {"the camera moved",
         [](Camera& c, SpriteRenderer&, SpriteRenderer&) {
             c.object().local.position = {0.5f, 0, -10};
         }},
        {"the camera zoomed", [](Camera& c, SpriteRenderer&, SpriteRenderer&) { c.orthographicSize = 3.f; }},
        {"the hill went away", [](Camera&, SpriteRenderer& h, SpriteRenderer&) { h.SetEnabled(false); }},
    };
    Render();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(*camera, *hill, *fighter);
        Render();
        const std::vector<uint8_t> reused = pixels;
        sky->isStatic = hill->isStatic = false;  // drawn afresh
        Render();
        EXPECT_TRUE(reused == pixels);
        sky->isStatic = hill->isStatic = true;
        Render();  // made again for the next step
    }
}

// Renderers that keep their picture (the badges) are drawn once into a layer while what they
// would draw stays the same, and the picture is what drawing them straight gives; a change shows
// at once.
TEST_F(StaticLayerTest, RenderersThatKeepTheirPictureShowWhatDrawingThemStraightShows) {
    auto* fighter = Sprite("Fighter", {-1, 0}, {0.6f, 0.6f}, {1, 0, 0, 1}, 10);
    auto* plate = Sprite("Plate", {0.5f, 1}, {1.5f, 0.8f}, {0.05f, 0.06f, 0.1f, 0.55f}, 40);
    plate->shape = SpriteRenderer::Shape::RoundedRect;
    plate->cornerRadius = 0.2f;
    plate->outlineWidth = 3.f;
    plate->outlineColor = {0.8f, 0.85f, 1.f, 0.9f};
    auto* icon = Sprite("Icon", {0.3f, 1}, {0.3f, 0.5f}, {0.2f, 0.4f, 1.f, 1.f}, 60);
    auto* marker = Sprite("Marker", {0, 1.2f}, {0.3f, 0.3f}, {1, 1, 0, 0.8f}, 150);  // over the run, drawn straight
    plate->keepPicture = icon->keepPicture = true;
    const RenderSystem& render = world.GetModule<RenderSystem>();
    auto straight = [&] {
        plate->keepPicture = icon->keepPicture = false;
        Render();
        plate->keepPicture = icon->keepPicture = true;
        return pixels;
    };
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        fighter->object().local.position = {-1.5f + 0.5f * static_cast<float>(frame), 0.9f, 0};  // under the plate
        Render();
        const std::vector<uint8_t> kept = pixels;
        int worst = 0;
        const std::vector<uint8_t> whole = straight();
        for (size_t i = 0; i < kept.size(); ++i) worst = std::max(worst, std::abs(kept[i] - whole[i]));
        EXPECT_LE(worst, 2);
    }
    EXPECT_EQ(render.keptPictureBuilds(), 1);
    EXPECT_GE(render.keptPictureReuses(), 4);
    icon->color = {0.1f, 1.f, 0.1f, 1.f};
    Render();
    EXPECT_EQ(At(50 + 7, 75)[1], 255) << "a change shows at once";
    EXPECT_EQ(render.keptPictureBuilds(), 1) << "and is drawn straight until it holds";
    Render();
    EXPECT_EQ(render.keptPictureBuilds(), 2);
    (void)marker;
}

}  // namespace
}  // namespace tovek
