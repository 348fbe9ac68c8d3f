/*
 * Checks where UI rectangles land and how a slider's value becomes a filled area. Each layout test
 * builds a canvas with a few rects, then compares canvas rects (reference pixels) and screen rects
 * (after scaling) with hand-worked numbers, y up. The screen size lives in Input, outside the test
 * world, so the fixture sets it before and after every test.
 */
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/slider.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

class UiLayoutTest : public testing::WorldTest {
  protected:
    // At this size the canvas scale is 1, so canvas and screen rects are equal.
    void SetUp() override { Input::SetScreenSize(1280, 720); }
    void TearDown() override { Input::SetScreenSize(1280, 720); }
    Object* MakeCanvas() {
        Object* o = world.CreateObject("Canvas");
        canvas = o->AddComponent<Canvas>();
        return o;
    }
    Object* MakeRect(Object* parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 pos, Vec2 size) {
        Object* o = world.CreateObject("Rect", parent);
        auto* rt = o->AddComponent<UiRect>();
        rt->anchorMin = anchorMin;
        rt->anchorMax = anchorMax;
        rt->pivot = pivot;
        rt->anchoredPosition = pos;
        rt->sizeDelta = size;
        return o;
    }
    Canvas* canvas = nullptr;
};

void ExpectRect(Rect r, Rect expected) {
    EXPECT_NEAR(r.x, expected.x, 1e-3f);
    EXPECT_NEAR(r.y, expected.y, 1e-3f);
    EXPECT_NEAR(r.width, expected.width, 1e-3f);
    EXPECT_NEAR(r.height, expected.height, 1e-3f);
}

// Anchors pick a point or span of the parent, the size is added to that span, and the pivot is the
// point of the box placed there. Second case: (1280, 720) plus (-20, -20) is (1260, 700), less 100
// x 50 gives (1160, 650). Third: the width is 1280 - 20 = 1260, and the pivot at x 640 puts the
// left edge at 640 - 630 = 10.
TEST_F(UiLayoutTest, AnchorsPivotPositionAndSizePlaceRectsInReferencePixels) {
    Object* root = MakeCanvas();
    struct Case {
        Vec2 anchorMin, anchorMax, pivot, pos, size;
        Rect expected;
    } cases[] = {
        // Centred 200 x 100 box.
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {540, 310, 200, 100}},
        // Top-right corner, pivot at its own top-right, 20 px in from both edges.
        {{1, 1}, {1, 1}, {1, 1}, {-20, -20}, {100, 50}, {1160, 650, 100, 50}},
        // Stretched across the bottom with 10 px margins, 80 px high.
        {{0, 0}, {1, 0}, {0.5f, 0}, {0, 10}, {-20, 80}, {10, 10, 1260, 80}},
        // Full stretch.
        {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, 0, 1280, 720}},
    };
    for (const Case& c : cases) {
        Object* o = MakeRect(root, c.anchorMin, c.anchorMax, c.pivot, c.pos, c.size);
        ExpectRect(UiLayout::CanvasRect(*o), c.expected);
        ExpectRect(UiLayout::ScreenRect(*o), c.expected);
    }
}

TEST_F(UiLayoutTest, ChildrenLayOutInsideTheirParentAndObjectsWithoutARectFillIt) {
    Object* root = MakeCanvas();
    Object* panel = MakeRect(root, {0, 0}, {0, 0}, {0, 0}, {100, 100}, {400, 200});
    Object* child = MakeRect(panel, {1, 1}, {1, 1}, {1, 1}, {0, 0}, {50, 50});
    // The panel's top-right is (500, 300); the child's own top-right sits there, so its origin is
    // 50 less on both axes.
    ExpectRect(UiLayout::CanvasRect(*child), {450, 250, 50, 50});
    Object* plain = world.CreateObject("Plain", panel);
    ExpectRect(UiLayout::CanvasRect(*plain), {100, 100, 400, 200});
    // The local position offsets a UI object, so position tweens move it.
    child->local.position = {5.f, -3.f, 0.f};
    ExpectRect(UiLayout::CanvasRect(*child), {455, 247, 50, 50});
    Object* loose = world.CreateObject("NotUnderACanvas");
    ExpectRect(UiLayout::ScreenRect(*loose), {});
    EXPECT_EQ(UiLayout::CanvasOf(*loose), nullptr);
    EXPECT_EQ(UiLayout::CanvasOf(*child), canvas);
}

TEST_F(UiLayoutTest, TheCanvasScalesWithTheScreen) {
    Object* root = MakeCanvas();
    Object* box = MakeRect(root, {1, 0}, {1, 0}, {1, 0}, {0, 0}, {100, 100});
    struct Case {
        int w, h;
        float match, scale;
    } cases[] = {
        {2560, 1440, 0.5f, 2.f}, {640, 360, 0.f, 0.5f},           {1280, 1440, 0.f, 1.f},
        {1280, 1440, 1.f, 2.f},  {1280, 1440, 0.5f, 1.41421356f},
    };
    for (const Case& c : cases) {
        Input::SetScreenSize(c.w, c.h);
        canvas->heightWeight = c.match;
        // Weight 0 takes the width ratio and 1 the height ratio. On 1280 x 1440 these are 1 and 2,
        // and 0.5 gives their geometric mean, about 1.414, not the average 1.5.
        EXPECT_NEAR(canvas->ScaleFactor(), c.scale, 1e-4f);
        // The box keeps to the bottom-right corner of any screen, at the scaled size.
        ExpectRect(UiLayout::ScreenRect(*box), {c.w - 100 * c.scale, 0, 100 * c.scale, 100 * c.scale});
    }
}

TEST_F(UiLayoutTest, ACanvasFittedToTheCameraLaysOutInsideTheLetterbox) {
    Input::SetScreenSize(1440, 1080);
    Object* camObject = world.CreateObject("Main Camera");
    camObject->tag = "MainCamera";
    camObject->AddComponent<Camera>()->rect = {0.f, 0.125f, 1.f, 0.75f};
    Object* root = MakeCanvas();
    canvas->fitToCameraViewport = true;
    Object* box = MakeRect(root, {1, 0}, {1, 0}, {1, 0}, {0, 0}, {100, 100});
    // The viewport is 0.75 * 1080 = 810 high and starts at 0.125 * 1080 = 135. Both ratios are
    // 1.125, so heightWeight does not matter here.
    EXPECT_NEAR(canvas->ScaleFactor(), 1.125f, 1e-4f);  // 1440 x 810 for 1280 x 720
    ExpectRect(canvas->ScreenRect(), {0, 135, 1440, 810});
    ExpectRect(UiLayout::ScreenRect(*box), {1440 - 112.5f, 135, 112.5f, 112.5f});
    canvas->fitToCameraViewport = false;
    // The whole screen counts again and its ratios differ (1.125 and 1.5), so the expected size
    // comes from ScaleFactor() and the check is on the corner.
    ExpectRect(UiLayout::ScreenRect(*box),
               {1440 - 100 * canvas->ScaleFactor(), 0, 100 * canvas->ScaleFactor(), 100 * canvas->ScaleFactor()});
}

TEST(SliderValue, NormalisesClampsAndFillsInItsDirection) {
    Slider s;
    s.minValue = 0.f;
    s.maxValue = 1.f;
    s.value = 0.25f;
    EXPECT_FLOAT_EQ(s.normalizedValue(), 0.25f);
    const Rect r{10, 20, 200, 40};
    struct Case {
        Slider::Direction d;
        Rect fill;
    } cases[] = {
        {Slider::Direction::LeftToRight, {10, 20, 50, 40}},
        {Slider::Direction::RightToLeft, {160, 20, 50, 40}},
        {Slider::Direction::BottomToTop, {10, 20, 200, 10}},
        {Slider::Direction::TopToBottom, {10, 50, 200, 10}},
    };
    // A quarter of 200 is 50, of 40 is 10. Fills from the right or top shift their origin: 10 +
    // 200 - 50 = 160 and 20 + 40 - 10 = 50.
    for (const Case& c : cases) {
        s.direction = c.d;
        ExpectRect(s.FillRect(r), c.fill);
    }
    s.value = 1.7f;
    EXPECT_FLOAT_EQ(s.normalizedValue(), 1.f);
    s.value = -3.f;
    EXPECT_FLOAT_EQ(s.normalizedValue(), 0.f);
    s.minValue = 2.f;
    s.maxValue = 4.f;
    s.value = 3.5f;
    EXPECT_FLOAT_EQ(s.normalizedValue(), 0.75f);
    s.maxValue = 2.f;  // an empty range shows nothing rather than dividing by zero
    EXPECT_FLOAT_EQ(s.normalizedValue(), 0.f);
}

}  // namespace
}  // namespace tovek
