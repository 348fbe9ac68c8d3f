/*
 * Checks an orthographic camera's conversions between screen pixels and world units, how the main
 * camera is picked, and a component that widens the view on narrow screens. The conversions depend
 * on the screen size as well as the camera, so each such test sets a ScreenSize before it converts
 * anything. Tests that loop over several screens build a camera for each and destroy it before the
 * next, so cases share only the world.
 */
#include <gtest/gtest.h>

#include "engine/render/camera.h"
#include "engine/render/render_test_support.h"

namespace tovek {
namespace {

using testing::ScreenSize;

void ExpectNear(Vec3 a, Vec3 b, float tol = 2e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// One screen and camera setup. The viewport is in fractions of the screen, and ortho is half the
// visible height in world units.
struct ViewCase {
    const char* name;
    int screenW, screenH;
    Rect viewport;
    float ortho;
    Vec3 cameraPos;
};

// Full screen, the 16:9 bars of a wide and of a 4:3 screen, and a quarter viewport in a corner.
const ViewCase kViews[] = {
    {"full 16:9", 1280, 720, {0, 0, 1, 1}, 5.f, {0, 0, -10}},
    {"bars left and right", 2160, 1080, {0.0556f, 0, 0.8889f, 1}, 6.f, {2, 2.5f, -10}},
    {"bars above and below", 1440, 1080, {0, 0.125f, 1, 0.75f}, 3.f, {-1, 1, -5}},
    {"top-right quarter", 800, 600, {0.5f, 0.5f, 0.5f, 0.5f}, 2.5f, {0.5f, -3, 0}},
};

class CameraTest : public testing::WorldTest {
  protected:
    // Ignores screenW and screenH: the caller has to set the screen size itself. The world owns
    // the camera returned.
    Camera* MakeCamera(const ViewCase& v) {
        Object* o = world.CreateObject("Camera");
        o->local.position = v.cameraPos;
        auto* c = o->AddComponent<Camera>();
        c->rect = v.viewport;
        c->orthographicSize = v.ortho;
        return c;
    }
};

TEST_F(CameraTest, WorldToScreenAndBackReturnsThePointAtEveryViewport) {
    for (const ViewCase& v : kViews) {
        SCOPED_TRACE(v.name);
        ScreenSize screen(v.screenW, v.screenH);
        Camera* c = MakeCamera(v);
        for (Vec3 w : {Vec3{0, 0, 0}, Vec3{3, -1, 0}, Vec3{-4.5f, 2, 1}, Vec3{10, 7, -3}}) {
            Vec3 s = c->WorldToScreenPoint(w);
            ExpectNear(c->ScreenToWorldPoint(s), w);
        }
        // The trip also starts from pixels, including y = 999, which lies above a 720-pixel
        // screen: points outside the viewport must convert too. The tolerance is ten times wider
        // because it is now in pixels, with values in the hundreds.
        for (Vec3 s : {Vec3{0, 0, 0}, Vec3{640, 360, 10}, Vec3{17.5f, 999, 2}})
            ExpectNear(c->WorldToScreenPoint(c->ScreenToWorldPoint(s)), s, 2e-3f);
        // Destroy leaves the object allocated until EndOfFrame frees it, so both are needed to
        // keep cameras from piling up across cases.
        world.Destroy(&c->object());
        world.EndOfFrame();
    }
}

TEST_F(CameraTest, TheViewportMapsTheVisibleRectangleOfTheCamera) {
    for (const ViewCase& v : kViews) {
        SCOPED_TRACE(v.name);
        ScreenSize screen(v.screenW, v.screenH);
        Camera* c = MakeCamera(v);
        const Rect px = c->pixelRect();
        EXPECT_NEAR(px.x, v.viewport.x * v.screenW, 1e-3f);
        EXPECT_NEAR(px.height, v.viewport.height * v.screenH, 1e-3f);
        // Half the width follows from the viewport's aspect, not the screen's. The top-right
        // quarter is 400 x 300 pixels, so 2.5 * 400 / 300 = 3.33 units, and its upper right corner
        // shows world (3.83, -0.5).
        const float halfW = v.ortho * px.width / px.height;
        // The viewport's centre shows the camera's position; its top edge is orthographicSize above.
        ExpectNear(c->ScreenToWorldPoint({px.x + px.width / 2, px.y + px.height / 2, 0}),
                   {v.cameraPos.x, v.cameraPos.y, v.cameraPos.z});
        ExpectNear(c->ScreenToWorldPoint({px.x + px.width, px.y + px.height, 0}),
                   {v.cameraPos.x + halfW, v.cameraPos.y + v.ortho, v.cameraPos.z});
        ExpectNear(c->ScreenToWorldPoint({px.x, px.y, 0}),
                   {v.cameraPos.x - halfW, v.cameraPos.y - v.ortho, v.cameraPos.z});
        const Rect bounds = c->WorldBounds();
        EXPECT_NEAR(bounds.height, 2 * v.ortho, 1e-4f);
        EXPECT_NEAR(bounds.width, 2 * halfW, 1e-3f);
        world.Destroy(&c->object());
        world.EndOfFrame();
    }
}

TEST_F(CameraTest, AScreenPointKeepsTheCamerasDepthPlanePlusItsOwnDepth) {
    ScreenSize screen(1280, 720);
    Camera* c = MakeCamera(kViews[0]);  // at z = -10
    // World z is the camera's z plus the point's own: -10 + 2.5 = -7.5 for the third one.
    EXPECT_FLOAT_EQ(c->ScreenToWorldPoint({100, 200, 0}).z, -10.f);
    EXPECT_FLOAT_EQ(c->ScreenToWorldPoint({100, 200, 10}).z, 0.f);
    EXPECT_FLOAT_EQ(c->ScreenToWorldPoint({100, 200, 2.5f}).z, -7.5f);
    // The other way: a point's depth in front of the camera.
    EXPECT_FLOAT_EQ(c->WorldToScreenPoint({1, 1, 0}).z, 10.f);
    // Depth never changes where on the plane a point lands (orthographic).
    Vec3 a = c->ScreenToWorldPoint({100, 200, 0}), b = c->ScreenToWorldPoint({100, 200, 50});
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
}

TEST_F(CameraTest, TheScreenSizeIsReadAtEachConversion) {
    ScreenSize screen(1000, 500);
    // The zeros stand where the screen size would go, which MakeCamera does not read.
    Camera* c = MakeCamera({"", 0, 0, {0, 0, 1, 1}, 5.f, {0, 0, -10}});
    // World y = 5 is the top edge at half-height 5, so its pixel y equals the screen height: 500
    // now, 1000 after the resize. A size remembered from the first conversion would still give
    // 500.
    EXPECT_NEAR(c->WorldToScreenPoint({0, 5, 0}).y, 500.f, 1e-3f);
    Screen::SetSize(2000, 1000);  // a window resize
    EXPECT_NEAR(c->WorldToScreenPoint({0, 5, 0}).y, 1000.f, 1e-3f);
    EXPECT_NEAR(c->WorldToScreenPoint({0, 0, 0}).x, 1000.f, 1e-3f);
}

TEST_F(CameraTest, MainIsTheFirstActiveTaggedCameraElseTheFirstActiveOne) {
    EXPECT_EQ(Camera::main(), nullptr);
    Object* a = world.CreateObject("A");
    auto* ca = a->AddComponent<Camera>();
    Object* b = world.CreateObject("B");
    auto* cb = b->AddComponent<Camera>();
    Object* c = world.CreateObject("C");
    c->tag = "MainCamera";
    auto* cc = c->AddComponent<Camera>();
    // C was made last, so only its tag can put it ahead of A and B.
    EXPECT_EQ(Camera::main(), cc);
    // Switching off the component and deactivating the object both take a camera out of the
    // choice.
    cc->SetEnabled(false);
    EXPECT_EQ(Camera::main(), ca);
    a->SetActive(false);
    EXPECT_EQ(Camera::main(), cb);
    // Re-enabled, A is first again in scene order, and C wins by its tag.
    a->SetActive(true);
    cc->SetEnabled(true);
    EXPECT_EQ(Camera::main(), cc);
    world.Destroy(c);
    // A destroyed camera is passed over at once, before EndOfFrame frees it, and the answer must
    // stay the same afterwards.
    EXPECT_EQ(Camera::main(), ca);
    world.EndOfFrame();
    EXPECT_EQ(Camera::main(), ca);
}

}  // namespace
}  // namespace tovek

#include "engine/render/camera_fit.h"

namespace tovek {
namespace {

class CameraFitTest : public testing::WorldTest {};

// A stage 16.8 units wide, authored for 16:9 at half-height 4.8: wide screens keep that view,
// narrower ones widen it just enough.
TEST_F(CameraFitTest, NarrowScreensWidenTheViewAndWideOnesKeepIt) {
    struct Case {
        int w, h;
        float ortho;
    };
    // At half-height 4.8 a 16:9 screen shows 17.07 units, enough for 16.8. A 4:3 one would show
    // only 12.8, so the half-height grows to 8.4 / (4 / 3) = 6.3; the portrait one needs 8.4 /
    // 0.5625 = 14.93.
    const Case cases[] = {{1280, 720, 4.8f}, {2160, 1080, 4.8f}, {1440, 1080, 6.3f}, {1080, 1920, 14.933333f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        testing::ScreenSize screen(c.w, c.h);
        Object* o = world.CreateObject("Camera");
        auto* camera = o->AddComponent<Camera>();
        camera->orthographicSize = 4.8f;
        auto* fit = o->AddComponent<CameraFit>();
        fit->minVisibleWidth = 16.8f;
        // The fit is applied while a frame runs, so the size is checked only after one.
        world.RunFrame(0.02f);
        EXPECT_NEAR(camera->orthographicSize, c.ortho, 1e-4f);
        EXPECT_GE(camera->WorldBounds().width, 16.8f - 1e-3f);
        world.Destroy(o);
        world.EndOfFrame();
    }
}

}  // namespace
}  // namespace tovek
