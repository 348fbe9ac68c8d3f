/*
 * Drives the fighter figure at three levels: as loadable and animatable data, as joint positions
 * and as rendered pixels. The first two tests need no world; they write channels and JSON fields
 * on a bare component and read the results back. The others share a fixture holding one camera and
 * one figure, change pose fields on that figure and call ComputeJoints again, so no frame has to
 * run in between. Fields keep their values within a test, so a check of one field first puts back
 * an earlier one that would disturb it.
 */
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/offscreen.h"
#include "engine/render/render_system.h"
#include "engine/render/render_test_support.h"
#include "engine/scene/fields.h"
#include "game/fighter/figure_renderer.h"

namespace tovek::game {
namespace {

TEST(FigureRendererData, EveryPoseValueIsAnAnimationChannel) {
    const ComponentType& type = FigureRenderer::StaticType();
    FigureRenderer f;
    for (const char* name : {"bodyY",
                             "lean",
                             "headTilt",
                             "armFrontAngle",
                             "armBackAngle",
                             "forearmFrontAngle",
                             "forearmBackAngle",
                             "legFrontAngle",
                             "legBackAngle",
                             "kneeFront",
                             "kneeBack",
                             "crouch",
                             "flash",
                             "weaponAngle",
                             "bowDraw",
                             "swingArc",
                             "stun",
                             "tint.r",
                             "tint.a",
                             "primaryColor.g",
                             "secondaryColor.b"}) {
        SCOPED_TRACE(name);
        // A channel may address one component of a colour while the field is the whole colour. The
        // field look-up below therefore cuts the name at its dot: "tint.r" is searched as "tint",
        // while "lean" has no dot and stays whole.
        const ChannelInfo* ch = type.FindChannel(name);
        ASSERT_NE(ch, nullptr);
        // 0.375 is 3/8, which a float holds exactly, and it lies between 0 and 1, so one probe
        // value serves angles, ratios and colour components alike.
        ch->set(f, 0.375f);
        EXPECT_FLOAT_EQ(ch->get(f), 0.375f);
        // And the data files can set it too.
        EXPECT_NE(type.FindField(std::string(name).substr(0, std::string(name).find('.'))), nullptr);
    }
    EXPECT_EQ(type.base, &Renderer2D::StaticType());
}

TEST(FigureRendererData, StyleAndHeightAreCheckedWhenLoaded) {
    FigureRenderer f;
    LoadContext ctx;
    ctx.where = "templates/kross.json: components[3]";
    LogCapture log;
    ApplyFields(f, Json{{"style", "bow"}}, ctx);
    EXPECT_EQ(f.style, FigureRenderer::Style::Bow);
    // Both values are refused, giving two errors, and a refused value leaves the field as it was:
    // Bow from the load before, and 1.3 for the height, which nothing here has set.
    ApplyFields(f, Json{{"style", "sword"}, {"height", -1}}, ctx);
    EXPECT_EQ(ctx.errors, 2);
    EXPECT_TRUE(log.ContainsSubstring("sword"));
    EXPECT_TRUE(log.ContainsSubstring("components[3]"));
    EXPECT_EQ(f.style, FigureRenderer::Style::Bow);
    EXPECT_FLOAT_EQ(f.height, 1.3f);
}

class FigureTest : public testing::WorldTest {
  protected:
    void SetUp() override {
        Object* c = world.CreateObject("Camera");
        // Half of the default height of 1.3, so the view covers y from -0.35 to 1.65 and the whole
        // standing figure fits.
        c->local.position = {0, 0.65f, -10};
        camera = c->AddComponent<Camera>();
        camera->orthographicSize = 1.f;  // 2 world units over 100 pixels
        camera->backgroundColor = {0, 0, 0, 1};
        Object* o = world.CreateObject("Fighter");
        figure = o->AddComponent<FigureRenderer>();
        figure->primaryColor = {0.2f, 0.6f, 0.4f, 1};
        // With the outline transparent, the chest pixel can be compared with primaryColor alone.
        figure->outlineColor = {0, 0, 0, 0};
    }
    // Renders the figure as its fields stand now and returns the RGBA bytes of one chest pixel, so
    // a test can change a field and call this again.
    std::array<int, 4> Torso() {
        world.GetModule<RenderSystem>().Render(target.canvas());
        std::vector<uint8_t> rgba;
        // A fatal ASSERT cannot be used here, because it returns without a value and this function
        // returns an array.
        EXPECT_TRUE(target.ReadPixels(rgba));
        // The chest: half way up the figure, on its centre line.
        FigureRenderer::Joints j = figure->ComputeJoints();
        Vec3 s = camera->WorldToScreenPoint(Vec3{(j.hip + j.neck) * 0.5f, 0});
        return testing::PixelAt(rgba, 100, 100, static_cast<int>(s.x), static_cast<int>(s.y));
    }
    // The screen and the target have the same size, so the camera's screen points serve directly
    // as pixel coordinates.
    testing::ScreenSize screen{100, 100};
    OffscreenTarget target{100, 100};
    Camera* camera = nullptr;
    FigureRenderer* figure = nullptr;
};

TEST_F(FigureTest, StandsOnItsFeetAtTheObjectAndReachesItsHeight) {
    FigureRenderer::Joints j = figure->ComputeJoints();
    // The stance may raise one foot, so the lower of the two is the one that must touch the
    // object's origin.
    EXPECT_NEAR(std::min(j.footFront.y, j.footBack.y), 0.f, 0.02f);
    EXPECT_NEAR(j.head.y + j.headRadius, figure->height, 0.04f);
    figure->crouch = 1.f;
    FigureRenderer::Joints low = figure->ComputeJoints();
    EXPECT_LT(low.hip.y, j.hip.y - 0.2f);
    // Standing up again first makes the hip's rise below come from bodyY alone.
    figure->crouch = 0.f;
    figure->bodyY = 0.25f;  // world units
    EXPECT_NEAR(figure->ComputeJoints().hip.y, j.hip.y + 0.25f, 1e-4f);
}

TEST_F(FigureTest, AnArmAt90PointsAheadAndTheYawMirrorsIt) {
    figure->armFrontAngle = 90.f;
    // With the forearm at 0 the arm is straight, which is why the hand ends level with the
    // shoulder.
    figure->forearmFrontAngle = 0.f;
    FigureRenderer::Joints right = figure->ComputeJoints();
    EXPECT_GT(right.handFront.x - right.shoulder.x, 0.3f);
    EXPECT_NEAR(right.handFront.y, right.shoulder.y, 1e-4f);
    // Turning by 180 degrees negates the arm's horizontal reach and leaves its height alone. The
    // yaw stays for the lean check below, where the facing side is therefore negative x.
    figure->object().local.yaw = 180.f;
    FigureRenderer::Joints left = figure->ComputeJoints();
    EXPECT_NEAR(left.handFront.x - left.shoulder.x, -(right.handFront.x - right.shoulder.x), 1e-4f);
    EXPECT_NEAR(left.handFront.y, right.handFront.y, 1e-4f);
    // A positive lean tips the head towards the facing side.
    figure->lean = 20.f;
    EXPECT_LT(figure->ComputeJoints().head.x, 0.f);
}

TEST_F(FigureTest, AFlashTurnsTheFigureWhiteAndTheTintMultiplies) {
    auto plain = Torso();
    // The expected bytes are the primary colour times 255: 0.2 gives 51 and 0.6 gives 153.
    EXPECT_NEAR(plain[0], 51, 2);
    EXPECT_NEAR(plain[1], 153, 2);
    figure->flash = 1.f;
    for (int channel : Torso()) EXPECT_GE(channel, 250);  // the software blend rounds a little
    // The flash has to go first, as its white would hide the tint. The tint then keeps red at 51
    // and multiplies green by 0.
    figure->flash = 0.f;
    figure->tint = {1, 0, 1, 1};
    auto tinted = Torso();
    EXPECT_NEAR(tinted[0], 51, 2);
    EXPECT_EQ(tinted[1], 0);
}

TEST_F(FigureTest, ALoadedBowPutsTheBackHandOnTheString) {
    figure->style = FigureRenderer::Style::Bow;
    figure->armFrontAngle = 90.f;
    figure->forearmFrontAngle = 0.f;
    figure->armBackAngle = -10.f;
    FigureRenderer::Joints rest = figure->ComputeJoints();
    // Only bowDraw differs between the two poses, so the hand's rise shows that a drawn bow
    // overrides the back arm's own angle of -10.
    figure->bowDraw = 1.f;
    FigureRenderer::Joints drawn = figure->ComputeJoints();
    // The hand goes up to the shoulder line, near the chest, instead of hanging down.
    EXPECT_NEAR(drawn.handBack.y, drawn.shoulder.y, 0.05f);
    EXPECT_GT(drawn.handBack.y, rest.handBack.y + 0.2f);
}

}  // namespace
}  // namespace tovek::game
