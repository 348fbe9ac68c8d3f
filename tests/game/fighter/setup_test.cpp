/*
 * Covers how a fighter gets ready to play and how it comes back after a knock-out. The fixture
 * supplies a human fighter, jony, and a CPU one, target, each with a holder found through its
 * player port. Creation only looks up components on the fighter's own object, while the holder is
 * looked up in a later step, so tests that add a fighter have to step before checking it.
 * Returning through Transit keeps the damage; Initialize clears it.
 */
#include "engine/bt/behavior_tree.h"
#include "engine/scene/scene_builder.h"
#include "game/common/game_prefs.h"
#include "support/fighter_fixture.h"

namespace tovek::game {
namespace {

using testing::FighterTest;

TEST_F(FighterTest, ACpuFighterRunsFivePercentSlowerAndTakesItsHoldersTint) {
    EXPECT_FLOAT_EQ(jony->inputGroundSpeed, 7.f);
    // 7 * 0.95 = 6.65.
    EXPECT_FLOAT_EQ(target->inputGroundSpeed, 6.65f);
    EXPECT_TRUE(logs.Contains("agent IS NULL", LogLevel::Warning));
    // The template carries a (disabled) behaviour tree, so the look-up at creation finds it.
    EXPECT_FALSE(logs.Contains("behaviorTree IS NULL", LogLevel::Warning));
    ASSERT_TRUE(jony->behaviorTree);
    EXPECT_FALSE(jony->behaviorTree->enabled());
}

TEST_F(FighterTest, HolderCountsActiveFightersAndStartersFollowMaxActChar) {
    PlayerHolder* h = jony->playerHolder;
    EXPECT_EQ(h->NumActivePlayers(), 1);
    jony->object().SetActive(false);
    EXPECT_EQ(h->NumActivePlayers(), 0);
    EXPECT_TRUE(h->ActiveGoList().empty());
    jony->object().SetActive(true);

    GamePrefs::gamePrefs()->maxActChar = 1;
    // A new holder is needed because IsStarter counts its own calls: each one asks for a place,
    // and with a limit of 1 only the first gets it.
    PlayerHolder* fresh = world.CreateObject("Fresh")->AddComponent<PlayerHolder>();
    EXPECT_TRUE(fresh->IsStarter());
    EXPECT_FALSE(fresh->IsStarter());
    EXPECT_FALSE(fresh->IsStarter());
    // The preferences are shared beyond this holder, so the limit is put back for whatever runs
    // next.
    GamePrefs::gamePrefs()->maxActChar = 2;
}

TEST_F(FighterTest, WithTwoHoldersOfOnePortTheLaterInSceneOrderWins) {
    PlayerHolder* later = world.CreateObject("Later Holder")->AddComponent<PlayerHolder>();
    // The same port as jony's holder, so the look-up has two candidates.
    later->iPlayerPort = 0;
    Object* o = SceneBuilder::Instantiate(world, "jony", Vec3{-3.f, 0.f, 0.f}, 0.f);
    auto* pc = o->GetComponent<Jony>();
    pc->isLocalPlayer = true;
    pc->isFindingHolderByPlayerPort = true;
    Steps(1);
    EXPECT_EQ(pc->playerHolder.Get(), later);
}

TEST_F(FighterTest, TransitBringsAFighterBackControllableWithItsDamage) {
    target->TakeHit(Impact(30.f, 0.f, 2.f, 0.f, 0.1f, 0.f, 25.f, {3.f, 3.f}, 1.f, 1.f), jony);
    // Long enough to get past the 0.1 s of lag but well inside the 2 s of hit-stun, so the fighter
    // is knocked out while it cannot move.
    Steps(8);
    ASSERT_FALSE(target->canMove());
    target->object().SetActive(false);  // knocked out during its hit-stun
    Object* spawn = world.CreateObject("Spawn");
    spawn->local.position = {2.f, 1.f, 0.f};
    spawn->local.yaw = 180.f;
    target->Transit(*spawn, Impact());
    EXPECT_TRUE(target->canMove());
    EXPECT_FLOAT_EQ(target->cumulativeDamage, 30.f);
    EXPECT_EQ(target->object().position(), (Vec3{2.f, 1.f, 0.f}));
    EXPECT_FALSE(target->IsLookingRignt());
    // No lag or stun sequence from before the knock-out may survive, or it would change the
    // returned fighter's state later on.
    EXPECT_EQ(world.RunningSequenceCount(), 0u);
    target->Initialize();
    EXPECT_EQ(target->cumulativeDamage, 0.f);
}

TEST_F(FighterTest, MissingStagePiecesAreReportedAndTheFighterGoesOn) {
    LogCapture local;
    Object* o = world.CreateObject("Bare");
    auto* pc = o->AddComponent<Jony>();
    (void)pc;
    EXPECT_TRUE(local.Contains("animator IS NULL", LogLevel::Warning));
    // The missing animator is reported as soon as the component is added, the missing holder only
    // once a step has run.
    Steps(1);
    EXPECT_TRUE(local.Contains("playerHolder is null", LogLevel::Error));
}

}  // namespace
}  // namespace tovek::game
