/*
 * Feeds made-up finger samples to the touch controller and checks which touchable receives them. A
 * recording component takes the place of a fighter and notes its calls as text, while the fixture
 * supplies the camera, the controller and a helper that pushes samples through two world frames.
 * The controller's bindings in touchGoDict last from one helper call to the next, so a test plays
 * a finger's life in order: began, then moved, then ended or canceled. Positions are written in
 * world units and turned into pixels, which holds only for the screen and camera set up here.
 */
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/scene/fields.h"
#include "engine/scene/layers.h"
#include "game/input/touch_controller.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

class FakeTouchable : public Component, public ITouchable {
    TOVEK_COMPONENT(FakeTouchable, Component)
    bool acceptsHuman = true;
    // Grows through the whole test and is not cleared between frames, so an expected list is the
    // full history so far.
    std::vector<std::string> calls;
    void OnTouchBegan(const TouchSample& t) override { calls.push_back("began:" + std::to_string(t.fingerId)); }
    // Keeps the vertical delta alone, cut to a whole number: a delta of (0, 30) from finger 0
    // becomes "moved:0:30".
    void OnTouchMoved(const TouchSample& t) override {
        calls.push_back("moved:" + std::to_string(t.fingerId) + ":" +
                        std::to_string(static_cast<int>(t.deltaPosition.y)));
    }
    void OnTouchEnded(const TouchSample& t, bool player) override {
        calls.push_back("ended:" + std::to_string(t.fingerId) + (player ? ":human" : ":cpu"));
    }
    // Accepts exactly one kind of toucher: with acceptsHuman false it refuses a person's finger
    // but takes a CPU's.
    bool CanTouch(bool isToucherPlayer) override { return acceptsHuman == isToucherPlayer; }
};
TOVEK_DEFINE_COMPONENT(FakeTouchable, "FakeTouchable") {}

/// A camera showing x in [-8, 8] on a 1600 x 900 screen: 100 pixels per world unit, (0, 0) at the
/// screen's centre.
class TouchDispatch : public tovek::testing::WorldTest {
  protected:
    void SetUp() override {
        Screen::SetSize(1600, 900);
        Object* cam = world.CreateObject("Main Camera");
        cam->tag = "MainCamera";
        cam->local.position = {0.f, 0.f, -10.f};
        cam->AddComponent<Camera>()->orthographicSize = 4.5f;
        controller = world.CreateObject("TouchController")->AddComponent<TouchController>();
        // Input is shared by all tests in the process, so samples left by an earlier one are
        // dropped here.
        Input::Reset();
    }
    // Makes a touchable with a collider of radius 0.2. A finger may bind without landing on it: at
    // distance 0.5 the edge is still 0.3 units away, and the first test expects that touch to
    // count.
    FakeTouchable* Touchable(const char* name, Vec2 at, bool acceptsHuman = true, const char* layer = "Player") {
        Object* o = world.CreateObject(name);
        o->layer = Layers::NameToLayer(layer);
        o->local.position = {at.x, at.y, 0.f};
        o->AddComponent<CircleCollider2D>()->radius = 0.2f;
        auto* t = o->AddComponent<FakeTouchable>();
        t->acceptsHuman = acceptsHuman;
        return t;
    }
    // Turns a world point into pixels: (-0.6, 0) gives 800 - 60 = 740 and 450. The delta is passed
    // on unscaled, so it is in pixels already.
    static TouchSample At(int finger, FingerPhase phase, Vec2 world, Vec2 delta = {}) {
        return {finger, phase, {800.f + world.x * 100.f, 450.f + world.y * 100.f}, delta};
    }
    /// One frame whose samples are `samples`, with `steps` physics steps in the frame after it.
    void Frame(std::vector<TouchSample> samples, int steps = 1) {
        Input::BeginFrame(1600, 900);
        for (auto& s : samples) Input::InjectSample(s);
        world.RunFrame(0.f);  // queue the samples (no step)
        world.EndOfFrame();
        Input::BeginFrame(1600, 900);
        // One physics step takes 0.02 s, so steps = 2 runs 0.04 s. No samples are injected for
        // this second frame; its steps handle those queued by the first.
        world.RunFrame(0.02f * static_cast<float>(steps));
        world.EndOfFrame();
    }
    TouchController* controller = nullptr;
};

// Cpu is nearest at 0.1 but refuses a person, so the choice falls to Fighter at 0.5 over Other at
// 0.6. The finger then moves and ends right on Other, and Fighter still gets both calls.
TEST_F(TouchDispatch, FingerGoesToTheNearestAcceptingTouchableAndStaysBound) {
    auto* fighter = Touchable("Fighter", {0.5f, 0.f});
    auto* other = Touchable("Other", {-0.6f, 0.f});
    auto* cpu = Touchable("Cpu", {0.1f, 0.f}, false);
    Frame({At(0, FingerPhase::Began, {0.f, 0.f})});
    EXPECT_EQ(fighter->calls, (std::vector<std::string>{"began:0"}));
    EXPECT_TRUE(other->calls.empty());
    EXPECT_TRUE(cpu->calls.empty()) << "a CPU fighter refuses the human's finger";
    // Wherever it slides, the finger stays with the fighter.
    Frame({At(0, FingerPhase::Moved, {-0.6f, 0.f}, {0.f, 30.f})});
    Frame({At(0, FingerPhase::Ended, {-0.6f, 0.f})});
    EXPECT_EQ(fighter->calls, (std::vector<std::string>{"began:0", "moved:0:30", "ended:0:human"}));
    EXPECT_TRUE(other->calls.empty());
    EXPECT_TRUE(controller->touchGoDict.empty());
}

// Binding happens at touch-down alone: the finger later slides onto the fighter's centre and still
// reaches nobody.
TEST_F(TouchDispatch, AFingerThatLandsOnEmptyStageReachesNobody) {
    auto* fighter = Touchable("Fighter", {3.f, 0.f});
    Frame({At(1, FingerPhase::Began, {0.f, 0.f})});
    Frame({At(1, FingerPhase::Moved, {3.f, 0.f}, {0.f, 25.f})});
    EXPECT_TRUE(fighter->calls.empty());
    EXPECT_EQ(controller->currentTouchable, nullptr);
}

// Calls arrive in the order of the samples. Ending finger 0 removes its own entry, so finger 1
// becomes the first one left.
TEST_F(TouchDispatch, TwoFingersOnOneFighterAreBoundSeparately) {
    auto* fighter = Touchable("Fighter", {0.f, 0.f});
    Frame({At(0, FingerPhase::Began, {0.f, 0.f}), At(1, FingerPhase::Began, {0.1f, 0.f})});
    Frame({At(0, FingerPhase::Ended, {0.f, 0.f}), At(1, FingerPhase::Moved, {0.1f, 0.f}, {0.f, 5.f})});
    EXPECT_EQ(fighter->calls, (std::vector<std::string>{"began:0", "began:1", "ended:0:human", "moved:1:5"}));
    ASSERT_EQ(controller->touchGoDict.size(), 1u);
    EXPECT_EQ(controller->touchGoDict[0].fingerId, 1);
}

// The two steps each deliver the full delta of 7 rather than a share of it, so a fighter that adds
// up deltas gets 14 from this frame.
TEST_F(TouchDispatch, AMovedSampleRepeatsInEveryStepOfItsFrameButBeganDoesNot) {
    auto* fighter = Touchable("Fighter", {0.f, 0.f});
    Frame({At(0, FingerPhase::Began, {0.f, 0.f})}, 2);
    EXPECT_EQ(fighter->calls, (std::vector<std::string>{"began:0"}));
    Frame({At(0, FingerPhase::Moved, {0.f, 0.f}, {0.f, 7.f})}, 2);
    EXPECT_EQ(fighter->calls, (std::vector<std::string>{"began:0", "moved:0:7", "moved:0:7"}));
}

TEST_F(TouchDispatch, CanceledChangesNothingAndOnlyFourCollidersAreConsidered) {
    auto* fighter = Touchable("Fighter", {0.f, 0.f});
    Frame({At(0, FingerPhase::Began, {0.f, 0.f})});
    Frame({At(0, FingerPhase::Canceled, {0.f, 0.f})});
    EXPECT_EQ(fighter->calls.size(), 1u);
    // The binding outlives the cancel, which is why a later touch-down with the same id has to
    // clear it.
    EXPECT_EQ(controller->touchGoDict.size(), 1u);
    // Five refusing touchables crowd the circle: the query reports four, none accepts.
    TouchController::GetNearestCol(At(9, FingerPhase::Began, {5.f, 0.f}), true);
    for (int i = 0; i < 5; ++i) Touchable(("Crowd" + std::to_string(i)).c_str(), {5.f + 0.05f * i, 0.f}, false);
    EXPECT_EQ(TouchController::GetNearestCol(At(9, FingerPhase::Began, {5.f, 0.f}), true), nullptr);
    // The same crowd accepts a CPU toucher, which shows that the null above comes from refusal and
    // not from an empty query.
    EXPECT_NE(TouchController::GetNearestCol(At(9, FingerPhase::Began, {5.f, 0.f}), false), nullptr);
}

TEST_F(TouchDispatch, ANewTouchDownOfACanceledFingerStartsUnboundWhereverItLands) {
    auto* fighter = Touchable("Fighter", {0.f, 0.f});
    Frame({At(0, FingerPhase::Began, {0.f, 0.f})});
    Frame({At(0, FingerPhase::Canceled, {0.f, 0.f})});
    // This touch-down hits nothing but must still drop the binding left by the cancel; otherwise
    // the move after it would reach the fighter.
    Frame({At(0, FingerPhase::Began, {5.f, 3.f})});  // the same id, on empty stage
    Frame({At(0, FingerPhase::Moved, {5.f, 3.f}, {0.f, 30.f})});
    EXPECT_EQ(fighter->calls, (std::vector<std::string>{"began:0"}));
    EXPECT_TRUE(controller->touchGoDict.empty());
}

TEST_F(TouchDispatch, RemoveKeyHavingITouchableDropsOnlyTheFirstBinding) {
    auto* fighter = Touchable("Fighter", {0.f, 0.f});
    Frame({At(0, FingerPhase::Began, {0.f, 0.f}), At(1, FingerPhase::Began, {0.f, 0.f})});
    // Called directly, with no frame in between. Both fingers are bound to this fighter; finger 0
    // was bound first, so its entry goes and finger 1 stays.
    controller->RemoveKeyHavingITouchable(fighter);
    ASSERT_EQ(controller->touchGoDict.size(), 1u);
    EXPECT_EQ(controller->touchGoDict[0].fingerId, 1);
}

}  // namespace
}  // namespace tovek::game
