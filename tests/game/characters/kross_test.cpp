// Kross's bow on the SandboxKross stage: loading, aiming, cancelling and shooting through the touch
// handlers, and what a badly set Kross does.
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/anim/animator_controller.h"
#include "engine/core/log.h"
#include "engine/scene/scene_builder.h"
#include "game/characters/arrow_controller.h"
#include "game/characters/arrow_hitbox_manager.h"
#include "game/characters/kross.h"
#include "game/common/pooled_object.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

// Aims are measured from the point where the drag starts, so only the distance from here matters
// to the tests.
constexpr Vec2 kTouchPoint{300.f, 400.f};

// The tests go through the touch handlers where they can, in a fixed order: a release loads the
// bow, the animator reaches the aiming state Draw, a new touch drags the aim, and its release
// shoots.
class KrossBow : public tovek::testing::WorldTest {
  protected:
    void SetUp() override {
        SceneBuilder::InstallSceneLoader(world);
        ASSERT_TRUE(world.LoadSceneNow("SandboxKross"));
        kross = world.Find("Kross")->GetComponent<Kross>();
        ASSERT_NE(kross, nullptr);
        Steps(3);
    }
    // The position is filled in as well as the delta, because the aim comes from how far the
    // finger is from the start point and not from its last movement.
    static TouchSample Sample(FingerPhase phase, Vec2 position, Vec2 delta = {}) {
        TouchSample s;
        s.phase = phase;
        s.position = position;
        s.deltaPosition = delta;
        return s;
    }
    /// A release outside the aiming states, then steps until Kross aims.
    void LoadAndWaitForDraw() {
        kross->OnTouchBegan(Sample(FingerPhase::Began, kTouchPoint));
        kross->OnTouchEnded(Sample(FingerPhase::Ended, kTouchPoint), true);
        // The bow passes through arrowManInit before Draw, so the wait goes by state and not by a
        // fixed count, with 0.6 s as its limit.
        for (int i = 0; i < 30 && !kross->IsDrawing(); ++i) Steps(1);
        ASSERT_EQ(kross->animator->CurrentStateFullPath(0), "Base Layer.loadDrawShoot.Draw");
    }
    /// A new touch in the aiming state dragged by `drag` pixels (the first sample takes the start point).
    void Drag(Vec2 drag) {
        kross->OnTouchBegan(Sample(FingerPhase::Began, kTouchPoint));
        // Without this sample at the start point the dragged one would itself be taken as the
        // start, and the aim would be zero.
        kross->OnTouchMoved(Sample(FingerPhase::Moved, kTouchPoint));
        kross->OnTouchMoved(Sample(FingerPhase::Moved, kTouchPoint + drag, drag));
    }
    // The finger ends at the start point, yet the shot uses the aim left by the last drag, so the
    // position of a release does not matter.
    void Release() { kross->OnTouchEnded(Sample(FingerPhase::Ended, kTouchPoint), true); }
    // "shoot" is 0 at rest, 1 for going back to ready without an arrow, and 2 and up for the shots
    // by direction.
    int Shoot() const { return kross->animator->GetInteger("shoot"); }
    int ArrowCount() const {
        int n = 0;
        // Arrows in play: one that has ended waits inactive in the quiver.
        world.ForEachObject([&](Object& o) { n += o.GetComponent<ArrowController>() && o.ActiveInHierarchy(); });
        return n;
    }
    // An empty result means that nothing was logged as an error.
    std::string Errors() const {
        std::string all;
        for (const auto& m : logs.Messages())
            if (m.level == LogLevel::Error) all += m.text + "\n";
        return all;
    }
    LogCapture logs;
    Kross* kross = nullptr;
};

// The code picks a clip from its own lists and then sets "shoot", so the lists must agree with the
// blend tree in the asset, entry by entry and in the same order.
TEST_F(KrossBow, TheAnimatorHoldsThePosesAndShotsTheCodeNames) {
    const AnimatorController* c = kross->animator->controllerAsset();
    ASSERT_NE(c, nullptr);
    const int draw = c->FindState(0, "Base Layer.loadDrawShoot.Draw");
    ASSERT_GE(draw, 0);
    ASSERT_GE(c->FindState(0, "Base Layer.loadDrawShoot.arrowManInit"), 0);
    const AnimState& d = c->layers[0].states[draw];
    EXPECT_EQ(d.tag, "draw");
    ASSERT_EQ(d.motion.kind, AnimMotionKind::Blend2D);
    EXPECT_EQ(c->params[d.motion.paramX].name, "horizontal_draw");
    EXPECT_EQ(c->params[d.motion.paramY].name, "vertical_draw");
    ASSERT_EQ(d.motion.children.size(), kross->blendTreeClipNameList.size());
    for (size_t i = 0; i < d.motion.children.size(); ++i) {
        EXPECT_EQ(c->clips[d.motion.children[i].clip].name, kross->blendTreeClipNameList[i]) << i;
        EXPECT_EQ(d.motion.children[i].position, kross->blendTreePositionList[i]) << i;
    }
    // Each value of "shoot" leaves the aiming state: 1 back to Idle, the shots to states tagged "end".
    for (const auto& [key, value] : kross->transitionDict) {
        // It stays -1 when no transition out of Draw tests "shoot" for this value, which would
        // leave Kross stuck aiming after that shot.
        int to = -1;
        for (const AnimTransition& t : d.transitions)
            for (const AnimCondition& cond : t.conditions)
                if (c->params[cond.param].name == "shoot" && cond.op == AnimConditionOp::Equals &&
                    cond.intValue == value)
                    to = t.to;
        ASSERT_GE(to, 0) << key;
        const AnimState& target = c->layers[0].states[to];
        // "Ready" is the one entry without a shot, so it goes straight to Idle.
        if (key == "Ready")
            EXPECT_EQ(target.fullPath, "Base Layer.Idle");
        else
            EXPECT_EQ(target.tag, "end") << key;
    }
}

// The release only loads and marks the next drag as the first; the start point is not taken until
// that drag arrives in Draw.
TEST_F(KrossBow, AReleaseLoadsAndTheFirstDragTakesTheStartPoint) {
    kross->OnTouchBegan(Sample(FingerPhase::Began, kTouchPoint));
    kross->OnTouchEnded(Sample(FingerPhase::Ended, kTouchPoint), true);
    EXPECT_TRUE(kross->animator->GetBool("load"));
    EXPECT_TRUE(kross->isFirstFrameDrawing());
    Steps(1);
    EXPECT_EQ(kross->animator->CurrentStateFullPath(0), "Base Layer.loadDrawShoot.arrowManInit");
    for (int i = 0; i < 30 && !kross->IsDrawing(); ++i) Steps(1);
    EXPECT_EQ(kross->animator->CurrentStateFullPath(0), "Base Layer.loadDrawShoot.Draw");
    EXPECT_TRUE(kross->animator->CurrentStateInfo(0).IsTag("draw"));
    Drag({-40.f, 0.f});
    EXPECT_FALSE(kross->isFirstFrameDrawing());
    EXPECT_EQ(kross->loadPixelPosition(), kTouchPoint);
    // The aim is the drag divided by the full draw of 200 pixels and turned round, as with a
    // bowstring: 40 pixels to the left give 40 / 200 = 0.2 to the right.
    EXPECT_NEAR(kross->lastDraw.x, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(kross->animator->GetFloat("horizontal_draw"), kross->lastDraw.x);
    // A later touch of the same draw keeps the start point.
    kross->OnTouchMoved(Sample(FingerPhase::Moved, kTouchPoint + Vec2{-100.f, 0.f}));
    // Measured from the same start point, 100 / 200 = 0.5. Had the start moved with this touch,
    // the aim would be zero.
    EXPECT_NEAR(kross->lastDraw.x, 0.5f, 1e-6f);
}

// The aim is relative to the facing and the velocity is in world terms. For a case without an
// arrow, the velocity and the start are not looked at.
struct ShotCase {
    const char* what;
    bool facingRight;
    Vec2 drag;
    Vec2 lastDraw;
    const char* clip;
    int shoot;
    bool arrow;
    Vec2 velocity;
    const char* start;
};

TEST_F(KrossBow, ShotsFollowTheNearestPoseAndTheFacing) {
    // Draw level 1 shoots at speed 15, so a 45 degree shot has 15 / sqrt(2), about 10.6, along
    // each axis.
    const float d45 = 15.f / std::sqrt(2.f);
    // The aim is not limited to 1: 320 pixels give 1.6, which is still nearest to the full draw
    // "0_2" and gets the same speed of 20. Facing left, the horizontal part of the drag is
    // mirrored, so dragging to the right aims forward there too.
    const ShotCase cases[] = {
        {"45_1 facing right",
         true,
         {-100.f, -100.f},
         {0.5f, 0.5f},
         "arrow_Draw_45_1",
         3,
         true,
         {d45, d45},
         "ArrowStart45"},
        {"the mirrored drag facing left",
         false,
         {100.f, -100.f},
         {0.5f, 0.5f},
         "arrow_Draw_45_1",
         3,
         true,
         {-d45, d45},
         "ArrowStart45"},
        {"0_2", true, {-200.f, 0.f}, {1.f, 0.f}, "arrow_Draw_0_2", 2, true, {20.f, 0.f}, "ArrowStart0"},
        {"an overdraw", true, {-320.f, 0.f}, {1.6f, 0.f}, "arrow_Draw_0_2", 2, true, {20.f, 0.f}, "ArrowStart0"},
        {"-90_1", false, {0.f, 100.f}, {0.f, -0.5f}, "arrow_Draw_-90_1", 6, true, {0.f, -15.f}, "ArrowStart-90"},
        {"a tap", true, {0.f, 0.f}, {0.f, 0.f}, "arrow_Ready_0_0", 1, false, {}, nullptr},
    };
    for (const ShotCase& c : cases) {
        SCOPED_TRACE(c.what);
        kross->FaceRight(c.facingRight);
        LoadAndWaitForDraw();
        Drag(c.drag);
        EXPECT_NEAR(kross->lastDraw.x, c.lastDraw.x, 1e-6f);
        EXPECT_NEAR(kross->lastDraw.y, c.lastDraw.y, 1e-6f);
        EXPECT_EQ(kross->NearestClip(), c.clip);
        // Arrows of earlier cases may still be in play, so the count is compared with the one just
        // before the release.
        const int before = ArrowCount();
        Release();
        EXPECT_EQ(Shoot(), c.shoot);
        EXPECT_EQ(ArrowCount(), before + (c.arrow ? 1 : 0));
        if (c.arrow) {
            Object* arrow = kross->currentArrow.Get();
            ASSERT_NE(arrow, nullptr);
            const auto* flight = arrow->GetComponent<ArrowController>();
            EXPECT_NEAR(flight->velocity.x, c.velocity.x, 1e-4f);
            EXPECT_NEAR(flight->velocity.y, c.velocity.y, 1e-4f);
            EXPECT_NEAR(arrow->roll(), ArrowController::RollAlong(c.velocity), 1e-3f);
            const Vec3 start = kross->object().FindChild(c.start)->position();
            // No step has run since the release, so the arrow is still exactly at its start point.
            EXPECT_EQ(arrow->position().xy(), start.xy());
            EXPECT_EQ(arrow->GetComponent<ArrowHitboxManager>()->myPlayerController.Get(), kross);
        }
        Steps(6);  // 0.12 s: "shoot" goes back to 0 after 0.1 s
        EXPECT_EQ(Shoot(), 0);
        EXPECT_FALSE(kross->IsDrawing());
        // The next case loads from a release outside the aiming states, so this one's shot has to
        // end first.
        Steps(25);
    }
}

// An arrow that ends (here by the blast zone's deactivation) is no longer Kross's current arrow but
// waits in his quiver; the next shot takes it again as a new arrow: its number, the start point,
// a new id, its removal timer anew, and a victim it hit before can be hit again.
TEST_F(KrossBow, AnEndedArrowIsShotAgainAsANewOne) {
    // The pointer is read before the wait, because currentArrow goes empty if the arrow ends
    // during it. It stays usable afterwards, since the quiver keeps ended arrows.
    auto shoot = [&] {
        LoadAndWaitForDraw();
        Drag({-200.f, 0.f});
        Release();
        Object* arrow = kross->currentArrow.Get();
        Steps(31);
        return arrow;
    };
    Object* first = shoot();
    ASSERT_NE(first, nullptr);
    const int32_t firstId = first->GetInstanceID();
    first->SetActive(false);
    EXPECT_FALSE(kross->currentArrow) << "an ended arrow reads as gone";
    EXPECT_EQ(ArrowCount(), 0);
    ASSERT_EQ(kross->arrowPool.size(), 1u);
    Object* second = shoot();
    ASSERT_EQ(second, first) << "the quiver's arrow, not a new object";
    EXPECT_EQ(second->name(), "Kross Arrow 2");
    // Code that remembers an arrow by its id must not take the reused object for the one that
    // ended.
    EXPECT_GT(second->GetInstanceID(), firstId);
    // Its place at the end of the roots is where a newly created object would be too.
    EXPECT_EQ(world.roots().back(), second);
    // The ids of those already hit are what stops a second hit, so they have to be emptied for the
    // new flight.
    EXPECT_TRUE(second->GetComponent<ArrowHitboxManager>()->colliderIdList.empty());
    EXPECT_TRUE(second->GetComponent<PooledObject>()->IsInvoking("DisableMyself"));
    // A second arrow while this one flies: the quiver grows by one.
    Object* third = shoot();
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, second);
    EXPECT_EQ(kross->arrowPool.size(), 2u);
    EXPECT_EQ(Errors(), "");
}

// Dragging towards the facing is the opposite of drawing the bow: it sets "shoot" to 1 without an
// arrow, and the same sample is then used as a run input.
TEST_F(KrossBow, AForwardDragCancelsAndTheSameSampleMoves) {
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "facing right" : "facing left");
        kross->FaceRight(right);
        LoadAndWaitForDraw();
        kross->lastDraw = {0.3f, 0.3f};
        const float forward = right ? 60.f : -60.f;  // n.x * f = 0.3
        const int before = ArrowCount();
        Drag({forward, 0.f});
        EXPECT_EQ(Shoot(), 1);
        EXPECT_EQ(ArrowCount(), before);
        // The run input has the sign of the drag, which shows that the cancelling sample was not
        // used up by the cancel.
        EXPECT_EQ(kross->inputVector.x, right ? kross->inputGroundSpeed : -kross->inputGroundSpeed);
        Steps(1);
        EXPECT_EQ(kross->animator->CurrentStateFullPath(0) == "Base Layer.loadDrawShoot.Draw", false);
        EXPECT_EQ(kross->lastDraw, Vec2{}) << "leaving the aiming state clears the aim";
        Release();  // ends the finger outside the aiming state: loads again
        // The release above loaded the bow again, and these steps let it reach the aiming state.
        // The tap that follows has no aim, so it goes back to ready and the next facing starts
        // from there.
        Steps(30);
        kross->OnTouchBegan(Sample(FingerPhase::Began, kTouchPoint));
        kross->OnTouchEnded(Sample(FingerPhase::Ended, kTouchPoint), true);  // a tap back to ready
        Steps(30);
    }
}

// No step runs after the first release, so the animator has not yet left Draw and the handlers
// alone must refuse a second shot. Otherwise the 45 degree drag would change "shoot" from 2 to 3
// and add an arrow.
TEST_F(KrossBow, OneShotOrCancelPerDraw) {
    LoadAndWaitForDraw();
    Drag({-200.f, 0.f});
    Release();
    ASSERT_EQ(Shoot(), 2);
    const Object* first = kross->currentArrow.Get();
    // A second finger, a repeated release and a forward drag within the same step change nothing.
    Drag({-100.f, -100.f});
    Release();
    kross->OnTouchMoved(Sample(FingerPhase::Moved, kTouchPoint + Vec2{100.f, 0.f}));
    EXPECT_EQ(Shoot(), 2);
    EXPECT_EQ(ArrowCount(), 1);
    EXPECT_EQ(kross->currentArrow.Get(), first);
}

// An equally near clip does not replace the one already found, so the order of the list decides
// ties. The search starts with a limit of 100, and an aim beyond it from all clips falls back to
// the ready pose, as with {1000, 0}.
TEST_F(KrossBow, NearestClipTiesGoToTheEarlierClip) {
    struct {
        Vec2 aim;
        const char* clip;
    } cases[] = {
        {{0.f, 0.f}, "arrow_Ready_0_0"},
        {{-5.f, 0.f}, "arrow_Ready_77_0"},  // as near as "arrow_Ready_-90_0", which comes later
        {{0.5f, 0.5f}, "arrow_Draw_45_1"},
        {{0.f, -0.7f}, "arrow_Draw_-90_1"},
        {{1000.f, 0.f}, "arrow_Ready_0_0"},  // farther than 100 from every clip
    };
    for (const auto& c : cases) {
        kross->lastDraw = c.aim;
        EXPECT_EQ(kross->NearestClip(), c.clip) << c.aim.x << ", " << c.aim.y;
    }
}

// The fields are first given values other than their defaults, so that the clearing can be seen.
TEST_F(KrossBow, TheAimClearsOnEveryTouchAndRespawn) {
    kross->lastDraw = {0.4f, 0.2f};
    kross->OnTouchBegan(Sample(FingerPhase::Began, kTouchPoint));
    EXPECT_EQ(kross->lastDraw, Vec2{});
    kross->lastDraw = {0.4f, 0.2f};
    kross->SetIsFirstFrameDrawing(true);
    kross->SetLoadPixelPosition({5.f, 5.f});
    kross->animator->SetInteger("shoot", 3);  // a shot cut short by a knock-out
    // A respawn can come in the middle of a draw, so it resets the whole bow: the aim, the start
    // point, the first-drag mark and "shoot".
    kross->Initialize();
    EXPECT_EQ(kross->lastDraw, Vec2{});
    EXPECT_EQ(Shoot(), 0);
    EXPECT_FALSE(kross->isFirstFrameDrawing());
    EXPECT_EQ(kross->loadPixelPosition(), Vec2{});
}

/// A Kross built from its template with some settings replaced before it wakes.
class BadlySetKross : public KrossBow {
  protected:
    // The copy is made under an inactive holder so that it does not wake yet. The change is
    // applied first, and activating the holder then wakes Kross with those settings, which is when
    // they are checked. The scene's own Kross stays in play beside it.
    Kross* MakeKross(const std::function<void(Kross&)>& change) {
        Object* holder = world.CreateObject("Inactive");
        holder->SetActive(false);
        Object* o = SceneBuilder::Instantiate(world, "kross", {0.f, 0.01f, 0.f}, 0.f, holder);
        auto* k = o->GetComponent<Kross>();
        change(*k);
        holder->SetActive(true);
        Steps(2);
        return k;
    }
};

TEST_F(BadlySetKross, AFullDrawOfZeroPixelsFallsBackTo200) {
    // NaN is among the bad values because it compares false with everything, so a plain test for
    // zero or less would let it through.
    for (float bad : {0.f, -50.f, std::nanf("")}) {
        logs.Clear();
        Kross* k = MakeKross([&](Kross& k) { k.maxDrawPixelDeltaPositionMagnitude = bad; });
        EXPECT_NE(Errors().find("maxDrawPixelDeltaPositionMagnitude must be above 0"), std::string::npos) << Errors();
        EXPECT_EQ(k->maxDrawPixelDeltaPositionMagnitude, 200.f);
    }
    // Set to 0 after creation, it still aims as with 200.
    kross->maxDrawPixelDeltaPositionMagnitude = 0.f;
    LoadAndWaitForDraw();
    Drag({-100.f, 0.f});
    // 100 / 200 = 0.5: the fallback also applies when the aim is computed, not only on waking.
    EXPECT_EQ(kross->lastDraw, (Vec2{0.5f, 0.f}));
}

// The entries stand in the order "0", "45", "77", "-45", "-90". Cutting directionArray to two
// keeps "0" and "45", clearing transformArray[1] takes the start point of "45", and magnitudeArray
// keeps only draw level "0".
TEST_F(BadlySetKross, ShortArraysAreNamedAndTheirShotsMakeNoArrow) {
    Kross* k = MakeKross([](Kross& k) {
        k.directionArray.resize(2);
        k.transformArray[1] = nullptr;
        k.magnitudeArray.resize(1);
    });
    const std::string errors = Errors();
    EXPECT_NE(
        errors.find("directionArray has 2 entries but needs 5; usable: \"0\", \"45\"; missing or unusable: \"77\", "
                    "\"-45\", \"-90\""),
        std::string::npos)
        << errors;
    // A null entry still counts towards the size, hence 5 of 5, but it is listed as unusable.
    EXPECT_NE(
        errors.find("transformArray has 5 entries but needs 5; usable: \"0\", \"77\", \"-45\", \"-90\"; missing or "
                    "unusable: \"45\""),
        std::string::npos)
        << errors;
    EXPECT_NE(errors.find("magnitudeArray has 1 entries but needs 3"), std::string::npos) << errors;
    // Each aim runs into a different gap: {1, 0} needs the speed of level "2", {0.14, 0.14} has a
    // direction but no start point, and {0, 0.2} has a start point but no direction.
    struct {
        Vec2 aim;
        int shoot;
        bool arrow;
        const char* why;  ///< what the error says of a shot without an arrow
    } shots[] = {
        {{0.2f, 0.f}, 2, true, ""},  // "0" at level "0": everything there
        {{1.f, 0.f}, 2, false, "no arrow for the shot \"0\": the speed of draw \"2\" is missing from magnitudeDict"},
        {{0.14f, 0.14f}, 3, false, "no arrow for the shot \"45\": its start point is missing"},
        {{0.f, 0.2f}, 4, false, "no arrow for the shot \"77\": its direction is missing from directionDict"},
    };
    for (const auto& s : shots) {
        SCOPED_TRACE(s.shoot);
        logs.Clear();
        const int before = ArrowCount();
        k->animator->Play("Base Layer.loadDrawShoot.Draw");
        Steps(1);
        // The aim is set by hand once Draw is entered, and ShootArrow is called directly, so these
        // cases do not depend on touches.
        k->lastDraw = s.aim;
        k->ShootArrow();
        // "shoot" is set even when no arrow can be made, so the animation goes on and Kross does
        // not stay in the aiming state.
        EXPECT_EQ(k->animator->GetInteger("shoot"), s.shoot);
        EXPECT_EQ(ArrowCount(), before + (s.arrow ? 1 : 0));
        if (!s.arrow) {
            EXPECT_NE(Errors().find(s.why), std::string::npos) << Errors();
        }
        // 0.2 s is enough for "shoot" to go back to 0 before the next case.
        Steps(10);
    }
}

// A speed that is present but zero gets its own message, apart from that of a missing one. An
// arrow shot with it would have no direction of flight, so none is made.
TEST_F(BadlySetKross, AShotOfSpeedZeroSaysItsSpeedIsZero) {
    Kross* k = MakeKross([](Kross& k) { k.magnitudeArray[0] = 0.f; });
    k->animator->Play("Base Layer.loadDrawShoot.Draw");
    Steps(1);
    // This aim is nearest to level "0" of the direction "0", the level whose speed was set to
    // zero.
    k->lastDraw = {0.2f, 0.f};
    k->ShootArrow();
    EXPECT_EQ(ArrowCount(), 0);
    EXPECT_NE(Errors().find("no arrow for the shot \"0\": its speed is 0 (draw \"0\" has magnitude 0"),
              std::string::npos)
        << Errors();
}

// The missing template costs only the arrow: the full draw forward still sets "shoot" to 2, and
// the error names the setting.
TEST_F(BadlySetKross, NoArrowTemplateNoArrowButTheShotStillEnds) {
    Kross* k = MakeKross([](Kross& k) { k.arrowTemplate.clear(); });
    k->animator->Play("Base Layer.loadDrawShoot.Draw");
    Steps(1);
    k->lastDraw = {1.f, 0.f};
    k->ShootArrow();
    EXPECT_EQ(k->animator->GetInteger("shoot"), 2);
    EXPECT_EQ(ArrowCount(), 0);
    EXPECT_NE(Errors().find("arrowTemplate is not set"), std::string::npos);
}

}  // namespace
}  // namespace tovek::game
