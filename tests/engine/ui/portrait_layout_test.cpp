// On a screen taller than wide a canvas spreads over the whole screen and its listed objects take
// their portrait places; turned wide again, everything is as the scene made it. Bad placements are
// refused by name and change nothing.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/scene/fields.h"
#include "engine/ui/canvas.h"
#include "engine/ui/portrait_layout.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

// Gives one button two places that differ in position, size and pivot, so each of those checks can
// tell whether the scene's place or the portrait one is in force.
class PortraitLayoutTest : public testing::WorldTest {
  protected:
    void SetUp() override {
        Object* cam = world.CreateObject("Main Camera");
        cam->tag = "MainCamera";
        cam->AddComponent<Camera>();
        Object* root = world.CreateObject("Canvas");
        canvas = root->AddComponent<Canvas>();
        // Starts as true so that portrait has something to switch off, and turning wide again has
        // something to restore.
        canvas->fitToCameraViewport = true;
        button = world.CreateObject("Button", root);
        rect = button->AddComponent<UiRect>();
        rect->anchoredPosition = {10.f, 20.f};
        rect->sizeDelta = {200.f, 60.f};
        layout = root->AddComponent<PortraitLayout>();
        PortraitLayout::Placement p;
        p.target = button;
        // Anchors and pivot at the bottom middle: the button's lower edge sits 40 above the bottom
        // of its parent, centred across.
        p.anchorMin = p.anchorMax = {0.5f, 0.f};
        p.pivot = {0.5f, 0.f};
        p.anchoredPosition = {0.f, 40.f};
        p.sizeDelta = {300.f, 90.f};
        layout->placements = {p};
    }
    // The screen size is static and not part of the world, so it is put back for the tests that
    // follow.
    void TearDown() override { Screen::SetSize(1280, 720); }
    Canvas* canvas = nullptr;
    Object* button = nullptr;
    UiRect* rect = nullptr;
    PortraitLayout* layout = nullptr;
};

TEST_F(PortraitLayoutTest, ATallScreenTakesThePortraitPlacesAndAWideOneGetsTheSceneOnesBack) {
    struct Case {
        int w, h;
        bool portrait;
    };
    // All cases run in one world, so the order matters: portrait is entered, left, entered again
    // and left again. The square comes last and counts as wide, because portrait needs a height
    // greater than the width.
    const Case cases[] = {
        {720, 1280, true}, {1280, 720, false}, {1080, 1920, true}, {1440, 1080, false}, {720, 720, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Screen::SetSize(c.w, c.h);
        // The layout reacts to the new size during a world step, so one has to run before the
        // checks.
        Steps(1);
        EXPECT_EQ(layout->portraitApplied(), c.portrait);
        EXPECT_EQ(canvas->fitToCameraViewport, !c.portrait) << "a tall screen's canvas covers the bars too";
        EXPECT_EQ(rect->anchoredPosition, c.portrait ? (Vec2{0.f, 40.f}) : (Vec2{10.f, 20.f}));
        EXPECT_EQ(rect->sizeDelta, c.portrait ? (Vec2{300.f, 90.f}) : (Vec2{200.f, 60.f}));
        // SetUp never sets the scene's pivot, so {0.5, 0.5} is the UiRect default.
        EXPECT_EQ(rect->pivot, c.portrait ? (Vec2{0.5f, 0.f}) : (Vec2{0.5f, 0.5f}));
    }
}

TEST_F(PortraitLayoutTest, ABadPlacementIsRefusedByNameAndLeavesThePlacementsAsTheyWere) {
    struct Case {
        const char* json;
        const char* message;
    };
    // In the third case the first entry is good and only the second is wrong. The whole list must
    // still be refused, not loaded up to the mistake.
    const Case cases[] = {
        {R"({"placements": {"object": "/Canvas/Button"}})", "expected an array of placements"},
        {R"({"placements": [{"sizeDelta": [1, 2]}]})", "placement 0 needs an \"object\" path"},
        {R"({"placements": [{"object": "/Canvas/Button"}, {"object": "/Canvas/Button", "size": [1, 2]}]})",
         "placement 1: unknown key \"size\""},
        {R"({"placements": [{"object": "/Canvas/Button", "pivot": [1]}]})", "placement 0: \"pivot\" must be [x, y]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        LogCapture log;
        LoadContext ctx;
        ctx.world = &world;
        ctx.where = "scene.json: objects[1].components[1]";
        ApplyFields(*layout, Json::parse(c.json), ctx);
        // No deferred steps are run here, so the mistake must be found by ApplyFields itself.
        EXPECT_EQ(ctx.errors, 1);
        EXPECT_TRUE(log.ContainsSubstring(c.message)) << "wanted: " << c.message;
        // Stops the test here if the list has changed size, as the next checks read entry 0.
        ASSERT_EQ(layout->placements.size(), 1u);
        EXPECT_EQ(layout->placements[0].target.Get(), button);
        EXPECT_EQ(layout->placements[0].sizeDelta, (Vec2{300.f, 90.f}));
    }
}

}  // namespace
}  // namespace tovek
