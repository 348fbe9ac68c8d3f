// Arrows on the SandboxKross stage (floor top at y = 0): flight, sticking, removal, hits; and the
// PooledObject safety timer.
#include "engine/core/log.h"
#include "engine/physics/collider2d.h"
#include "engine/scene/layers.h"
#include "engine/scene/scene_builder.h"
#include "game/characters/arrow_controller.h"
#include "game/characters/arrow_hitbox_manager.h"
#include "game/characters/jony.h"
#include "game/characters/kross.h"
#include "game/common/pooled_object.h"
#include "game/match/ai_game_controller.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

// The fixture keeps raw pointers into the loaded scene, so a test that loads the scene again must
// not use kross or jony afterwards.
class ArrowTest : public tovek::testing::WorldTest {
  protected:
    void SetUp() override {
        SceneBuilder::InstallSceneLoader(world);
        ASSERT_TRUE(world.LoadSceneNow("SandboxKross"));
        kross = world.Find("Kross")->GetComponent<Kross>();
        jony = world.Find("Jony")->GetComponent<Jony>();
        ASSERT_TRUE(kross && jony);
        Steps(3);
    }
    /// An arrow from the template, with its roll left at 0 until its first frame.
    ArrowController* Shoot(Vec2 at, Vec2 velocity, Player* shooter) {
        Object* o = SceneBuilder::Instantiate(world, "arrow", Vec3{at, 0.f}, 0.f);
        auto* a = o->GetComponent<ArrowController>();
        a->velocity = velocity;
        // The shooter is set before the arrow's first step because the hit check spares this
        // player. Null is accepted and leaves nobody spared.
        o->GetComponent<ArrowHitboxManager>()->myPlayerController = shooter;
        return a;
    }
    // Arrows do damage only once this flag is set, so a test that expects a hit calls this first.
    void StartMatch() { AIGameController::gameController()->isGameStarted = true; }
    LogCapture logs;
    Kross* kross = nullptr;
    Jony* jony = nullptr;
};

// Gravity is applied before the move. In a step of 0.02 s the vertical speed changes by 9.81 *
// 0.02 = 0.1962, and that new speed times 0.02 gives the drop of 0.003924. Sideways the arrow
// moves 10 * 0.02 = 0.2.
TEST_F(ArrowTest, OneStepOfFlight) {
    ArrowController* a = Shoot({0.f, 5.f}, {10.f, 0.f}, kross);
    Steps(1);
    EXPECT_NEAR(a->velocity.x, 10.f, 1e-6f);
    EXPECT_NEAR(a->velocity.y, -0.1962f, 1e-6f);
    EXPECT_NEAR(a->object().position().x, 0.2f, 1e-6f);
    EXPECT_NEAR(a->object().position().y, 5.f - 0.003924f, 1e-6f);
    EXPECT_NEAR(a->object().roll(), ArrowController::RollAlong({10.f, -0.1962f}), 1e-4f);
}

TEST_F(ArrowTest, StopsExactlyAtTheFloorAndGoesHalfASecondLater) {
    // The box is 0.06 high: its bottom starts 0.05 above the floor, and this step would carry it 0.3.
    ArrowController* a = Shoot({3.f, 0.08f}, {0.f, -0.3f / 0.02f + 9.81f * 0.02f}, kross);
    // The Ref reads as empty once the arrow is gone, which the raw pointer cannot tell.
    Ref<Object> arrow = &a->object();
    Steps(1);
    EXPECT_TRUE(a->isOnSurface);
    EXPECT_NEAR(a->object().position().y, 0.03f, 1e-5f);
    // Sticking leaves a thousandth of the velocity: -15 * 0.001 = -0.015.
    EXPECT_NEAR(a->velocity.y, -0.015f, 1e-6f);
    const Vec3 stuck = a->object().position();
    // The two waits bracket the removal: 23 steps after sticking are 0.46 s, and three more make
    // 0.52 s.
    Steps(23);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->position(), stuck);
    Steps(3);
    EXPECT_FALSE(arrow) << "removed 0.5 s after sticking";
}

TEST_F(ArrowTest, TwoSurfacesInOneStepStopAtTheNearerAndRemoveOnce) {
    Object* ledge = world.CreateObject("Ledge");
    ledge->layer = Layers::NameToLayer("Level");
    ledge->SetPosition(Vec2{-4.f, 0.05f});
    ledge->AddComponent<Body2D>()->bodyType = Body2D::BodyType::Static;
    ledge->AddComponent<BoxCollider2D>()->size = {1.f, 0.02f};
    // The ledge's top is at 0.05 + 0.01 = 0.06. The arrow's bottom starts at 0.14 and this step
    // would carry it about 0.304 down, past both the ledge and the floor, so both land in the hit
    // buffer.
    ArrowController* a = Shoot({-4.f, 0.17f}, {0.f, -15.f}, kross);
    Ref<Object> arrow = &a->object();
    Steps(1);
    EXPECT_NEAR(a->object().position().y, 0.06f + 0.03f, 1e-5f);
    EXPECT_EQ(a->hitBufferCount, 2);
    Steps(30);
    EXPECT_FALSE(arrow);
}

TEST_F(ArrowTest, AZeroMoveCastsNothing) {
    ArrowController* a = Shoot({0.f, 5.f}, {}, kross);
    const Vec3 before = a->object().position();
    // Calling Movement directly keeps gravity out, so the move is exactly zero.
    a->Movement({});
    EXPECT_EQ(a->object().position(), before);
    EXPECT_EQ(a->hitBufferCount, 0);
    EXPECT_FALSE(a->isOnSurface);
}

TEST_F(ArrowTest, HitsAnOpponentOnceAndFliesOn) {
    StartMatch();
    // At 0.4 per step the arrow goes from 0.5 to -0.7 in three steps, and the reversed velocity
    // later takes it back over the same path.
    ArrowController* a = Shoot({0.5f, 0.8f}, {-20.f, 0.f}, kross);  // through Jony and back
    a->object().SetRoll(180.f);
    jony->object().SetPosition(Vec2{0.f, 0.01f});
    Steps(3);
    EXPECT_FLOAT_EQ(jony->cumulativeDamage, 6.f);
    EXPECT_FALSE(a->isOnSurface);
    EXPECT_LT(jony->currentImpact().impactVelocity.x, 0.f) << "thrown along the arrow, whatever Kross faces";
    a->velocity = {20.f, 0.f};
    Steps(3);
    EXPECT_FLOAT_EQ(jony->cumulativeDamage, 6.f) << "one hit per activation";
}

TEST_F(ArrowTest, AStuckArrowStillHitsWithAThousandthOfItsSpeed) {
    StartMatch();
    ArrowController* a = Shoot({3.f, 0.08f}, {20.f, -15.f}, kross);
    Steps(1);
    ASSERT_TRUE(a->isOnSurface);
    // Jony is put where the arrow stuck, and the two steps that follow stay well inside the 0.5 s
    // before its removal.
    jony->object().SetPosition(Vec2{a->object().position().x, 0.01f});
    Steps(2);
    EXPECT_FLOAT_EQ(jony->cumulativeDamage, 6.f);
    // The impact is a tenth of the arrow's velocity, and sticking left 20 * 0.001 = 0.02 of that,
    // so 0.002 is expected.
    EXPECT_NEAR(a->object().GetComponent<ArrowHitboxManager>()->impactVelocity.x, 0.1f * 0.001f * 20.f, 1e-5f);
}

TEST_F(ArrowTest, SparesItsShooterAndWaitsForTheMatchToStart) {
    Shoot({-2.5f, 0.8f}, {20.f, 0.f}, kross);  // through Kross
    Shoot({0.5f, 0.8f}, {20.f, 0.f}, kross);   // through Jony before the countdown ends
    // Eight steps of 0.4 carry the arrows from -2.5 to 0.7 and from 0.5 to 3.7.
    Steps(8);
    EXPECT_EQ(kross->cumulativeDamage, 0.f);
    EXPECT_EQ(jony->cumulativeDamage, 0.f);
}

TEST_F(ArrowTest, WithoutAShooterItHitsAnyoneAndSaysSo) {
    StartMatch();
    Shoot({-2.5f, 0.8f}, {20.f, 0.f}, nullptr);
    Steps(4);
    EXPECT_TRUE(logs.Contains("myPlayerController == null", LogLevel::Error));
    EXPECT_FLOAT_EQ(kross->cumulativeDamage, 6.f);
}

TEST_F(ArrowTest, TheBlastZoneRemovesIt) {
    kross->currentArrow = &Shoot({0.f, 13.5f}, {0.f, 30.f}, kross)->object();
    // Slowed by gravity, the arrow climbs about 1.78 in three steps, to about 15.28.
    Steps(3);
    EXPECT_FALSE(kross->currentArrow);
}

TEST_F(ArrowTest, DestroyingOrUnloadingWithArrowsInFlightIsHarmless) {
    ArrowController* a = Shoot({0.f, 5.f}, {1.f, 0.f}, kross);
    Ref<Object> arrow = &a->object();
    world.Destroy(&a->object());  // its onDisable destroys it again
    EXPECT_FALSE(arrow);
    Shoot({0.f, 5.f}, {1.f, 0.f}, kross);
    Shoot({1.f, 5.f}, {1.f, 0.f}, nullptr);
    ASSERT_TRUE(world.LoadSceneNow("SandboxKross"));
    Steps(2);
    EXPECT_FALSE(logs.ContainsSubstring("Exception in"));
    EXPECT_NE(world.Find("Kross"), nullptr);
}

TEST_F(ArrowTest, WithNothingToStopItTheSafetyTimerRemovesIt) {
    ASSERT_TRUE(world.LoadSceneNow("SandboxKross"));
    // Without the floor and the boundary, neither sticking nor the blast zone can end the arrow
    // before its timer does.
    for (const char* path : {"/Stage/Floor", "/Boundary"}) world.Destroy(world.FindByPath(path));
    Ref<Object> arrow = &Shoot({0.f, 2.f}, {1.f, 0.f}, nullptr)->object();
    const float lifetime = arrow->GetComponent<PooledObject>()->activeDuration;
    ASSERT_GT(lifetime, 1.f);
    // The arrow is checked five steps before and five steps after this count, which leaves 0.1 s
    // either way for rounding.
    const int steps = static_cast<int>(lifetime / world.clock().fixedDeltaTime);
    Steps(steps - 5);
    EXPECT_TRUE(arrow) << "falling freely, no stage and no blast zone";
    Steps(10);
    EXPECT_FALSE(arrow);
}

TEST_F(ArrowTest, PooledObjectRestartsItsTimerOnEveryActivation) {
    Object* o = world.CreateObject("Pooled");
    o->SetActive(false);
    o->AddComponent<PooledObject>()->activeDuration = 2.f;
    o->SetActive(true);
    Steps(50);  // 1 s
    // By the later check 2.5 s have passed since the first activation, so a call left over from it
    // would have fired at 2 s.
    o->SetActive(false);
    o->SetActive(true);
    Steps(75);  // 1.5 s after the reactivation
    EXPECT_TRUE(o->activeSelf()) << "the first activation's call was cancelled";
    Steps(30);
    EXPECT_FALSE(o->activeSelf());
}

}  // namespace
}  // namespace tovek::game
