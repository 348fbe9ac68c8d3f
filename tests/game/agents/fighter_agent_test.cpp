// The fighters' learning agent in the Arena scene (no trainer: its brain is the key-table back-end):
// the 102 observations of a hand-placed position, the action numbers, the hand-over phase, every
// reward, done and reset; and the older touch agent's grid.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>

#include "agents/academy.h"
#include "agents/brain.h"
#include "engine/anim/animator.h"
#include "engine/bt/behavior_tree.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/input/input.h"
#include "engine/render/screen.h"
#include "engine/scene/scene_builder.h"
#include "engine/ui/graphic.h"
#include "game/agents/agents_controller.h"
#include "game/agents/attack_reward_behaviour.h"
#include "game/agents/obsolete_touch_controller_agent.h"
#include "game/characters/arrow_controller.h"
#include "game/characters/kross.h"
#include "game/common/game_settings.h"
#include "game/cpu/ai_action_executer.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/fighter/player_ui.h"
#include "game/input/touch_controller.h"
#include "game/match/arena_rules.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

// Checks the learning agents against numbers worked out by hand: observations, action hand-over,
// rewards, resets and refused set-ups. One fixture loads the Arena scene and moves its fighters
// about; two others build small worlds in code, holding back the wake until the references are
// filled in. Tests then either call an agent directly, which keeps the frame loop out of the
// result, or run frames so that the academy and the rules take part. The helper here joins the
// captured warnings and errors, so a failed expectation prints the reason.
std::string Errors(const LogCapture& logs) {
    std::string all;
    for (const auto& m : logs.Messages())
        if (m.level >= LogLevel::Warning) all += m.text + "\n";
    return all;
}

// Holder0 is the learner's side (me) and Holder1 the opponent's (them). The pointers lead into the
// loaded scene and own nothing.
class ArenaTest : public tovek::testing::WorldTest {
  protected:
    // Screen size, input and random seed are set before the load, so whatever reads them while the
    // scene starts gets the same values in each test. The lookups follow one full frame. A failed
    // ASSERT here makes googletest skip the test body, so tests use these pointers without
    // checking them.
    void SetUp() override {
        Screen::SetSize(1280, 720);
        Input::Reset();
        Random::Seed(5);
        SceneBuilder::InstallSceneLoader(world);
        ASSERT_TRUE(world.LoadSceneNow("Arena"));
        Frame();
        me = world.Find("Holder0")->GetComponent<PlayerHolder>();
        them = world.Find("Holder1")->GetComponent<PlayerHolder>();
        agent = world.Find("Holder0")->GetComponent<AgentsController>();
        ASSERT_TRUE(me && them && agent);
        ASSERT_TRUE(me->jonyPc && me->krossPc && them->jonyPc && them->krossPc);
        ASSERT_TRUE(agent->brain);
    }
    // The settings are reached without going through the world, so an opponent left in them could
    // carry over into the next test.
    void TearDown() override { GameSettings::Current().opponent.clear(); }
    // One step of 0.02 s, so 50 calls make a second. Input is begun before the world runs, and the
    // end-of-frame work comes last.
    void Frame() {
        Input::BeginFrame(1280, 720);
        world.RunFrame(0.02f);
        world.EndOfFrame();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    /// Enters a state now (a Play alone waits for the next evaluation).
    static void PlayNow(Player* pc, const char* state) {
        pc->animator->Play(state);
        pc->animator->Evaluate(0.f);
    }
    // Sets position and facing directly and gives no velocity; a test that needs one sets it
    // afterwards.
    static void Place(Player* pc, Vec3 at, bool right) {
        pc->object().SetPosition(at);
        pc->FaceRight(right);
    }

    // A member of the fixture, so it exists before SetUp runs and can hold what is logged while
    // the scene loads.
    LogCapture logs;
    PlayerHolder* me = nullptr;
    PlayerHolder* them = nullptr;
    // The learner's agent. Holder1 carries an agent too, but one without a brain.
    AgentsController* agent = nullptr;
};

// Both sides have the same kinds of component and differ in what drives them: the learner's trees
// are off and its action executers on, while the opponent's trees are on.
TEST_F(ArenaTest, TheLearnersSideCarriesTheBrainAndTheOpponentsTreesPlay) {
    const AgentsController* other = world.Find("Holder1")->GetComponent<AgentsController>();
    EXPECT_EQ(agent->brain->name(), "FighterBrain");
    EXPECT_FALSE(other->brain);
    for (const auto& pc : me->pcList) {
        EXPECT_FALSE(pc->behaviorTree->enabled()) << pc->name();
        EXPECT_TRUE(pc->object().GetComponent<AIActionExecuter>()->enabled()) << pc->name();
    }
    for (const auto& pc : them->pcList) EXPECT_TRUE(pc->behaviorTree->enabled()) << pc->name();
    // The stage's points: ledges at +-8 on 0, blast zone (-16, -8) to (16, 14).
    EXPECT_EQ(agent->leftEdgeX, -8.f);
    EXPECT_EQ(agent->rightEdgeX, 8.f);
    EXPECT_EQ(agent->groundHeightY, 0.f);
    // The half-width keeps its minus sign, so an x divided by it changes sign in the observations:
    // x = 2 gives 2 / -16 = -0.125.
    EXPECT_EQ(agent->halfBoundaryWidth, -16.f);
    // Half of the zone's height, from -8 up to 14: 22 / 2 = 11.
    EXPECT_EQ(agent->halfBoundaryHeight, 11.f);
    EXPECT_EQ(logs.Count(LogLevel::Error), 0) << Errors(logs);
}

// The 102 numbers are 2 for the ledges, then four blocks in the order my Jony (2 to 22), their
// Jony (23 to 43), my Kross (44 to 72), their Kross (73 to 101): 2 + 21 + 21 + 29 + 29. Positions
// are chosen to give short fractions of 16 and 11.
TEST_F(ArenaTest, ObservationsOfAHandPlacedPosition) {
    Player* myJony = me->jonyPc;
    Player* theirJony = them->jonyPc;
    auto* theirKross = static_cast<Kross*>(them->krossPc.Get());
    Place(myJony, {2.f, 0.f, 0.f}, true);
    // x is -4 / -16 = 0.25 and height 5.5 / 11 = 0.5, at indices 24 and 25.
    Place(theirJony, {-4.f, 5.5f, 0.f}, false);
    theirJony->cumulativeDamage = 50.f;
    // A fighter that is off still takes up its whole block, -1 followed by 28 zeros, so the
    // indices after it do not move.
    me->krossGo->SetActive(false);  // knocked out
    Place(theirKross, {8.f, 2.2f, 0.f}, true);
    PlayNow(theirKross, "Base Layer.loadDrawShoot.Draw");
    // Set after the Draw state is entered, so the value read is this one whatever entering the
    // state does to the field. The same goes for Jony's velocity after Smash.
    theirKross->lastDraw = {0.5f, -0.25f};
    Object* arrow = SceneBuilder::Instantiate(world, "arrow", Vec3{-8.f, 11.f, 0.f}, 0.f);
    ASSERT_TRUE(arrow);
    arrow->GetComponent<ArrowController>()->velocity = {20.f, -10.f};
    // The link by which Kross's block finds the arrow. At (-8, 11) with velocity (20, -10), it
    // gives 0.5, 1, 1 and -0.5 at indices 93 to 96.
    theirKross->currentArrow = arrow;
    PlayNow(myJony, "Base Layer.Smash");
    myJony->velocity = {10.f, -4.f};

    // Called directly with no frame in between: a frame would let the fighters and the arrow move
    // away from the positions set above.
    const std::vector<float> s = agent->CollectState();
    ASSERT_EQ(s.size(), 102u);
    struct Case {
        int index;
        float value;
        const char* what;
    };
    // Flags read 1 for yes and -1 for no, so a 0 in such a place means a block that is blanked
    // out, not a "no".
    const Case cases[] = {
        {0, 0.5f, "left ledge / signed half-width"},
        {1, 8.f / 11.f, "right ledge / half-height"},
        {2, 1.f, "my Jony active"},
        {3, -0.125f, "my Jony x / -16"},
        {4, 0.f, "my Jony on the ground"},
        {5, 1.f, "my Jony faces right"},
        {6, 0.5f, "velocity x / 20"},
        {8, 0.f, "no damage"},
        {16, -1.f, "-1, always"},
        {17, 0.f, "air jumps one-hot"},
        {19, 1.f, "two air jumps left"},
        {21, -1.f, "not jabbing"},
        {22, 1.f, "smashing"},
        {23, 1.f, "their Jony active"},
        {24, 0.25f, "their Jony x / -16"},
        {25, 0.5f, "their Jony height / 11"},
        {26, -1.f, "their Jony faces left"},
        {29, 0.25f, "damage / 200"},
        {44, -1.f, "my Kross off the stage"},
        {45, 0.f, "..."},
        {48, 0.f, "my Kross's block is zeros"},
        {72, 0.f, "... to its end"},
        {73, 1.f, "their Kross active"},
        {74, -0.5f, "their Kross x / -16"},
        {75, 0.2f, "their Kross height / 11"},
        {76, 1.f, "their Kross faces right"},
        {92, 1.f, "an arrow in flight"},
        {93, 0.5f, "arrow x / -16"},
        {94, 1.f, "arrow height / 11"},
        {95, 1.f, "arrow velocity x / 20"},
        {96, -0.5f, "arrow velocity y / 20"},
        {97, -1.f, "not arrowManInit"},
        {98, 1.f, "drawing"},
        {99, -1.f, "not an end state"},
        {100, 0.0025f, "lastDraw x / 200"},
        {101, -0.00125f, "lastDraw y / 200"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(s[static_cast<size_t>(c.index)], c.value, 1e-6) << c.index << ": " << c.what;
    // These 28 numbers are compared exactly, since they are written as zeros and not computed.
    for (int i = 45; i < 73; ++i) EXPECT_EQ(s[static_cast<size_t>(i)], 0.f) << i;
    // Both Jony blocks hold 21 numbers; the first Kross block starts at 44 even with Kross off the stage.
    EXPECT_EQ(s[44], -1.f);
}

// Observation 0 is still finite, -8 / -16 = 0.5, so the first to fail is number 1, the right ledge
// over the half-height: 8 / 0 is infinite. The message must give both the index and the class.
TEST_F(ArenaTest, AnInfiniteObservationIsNeverSent) {
    agent->halfBoundaryHeight = 0.f;
    try {
        agent->CollectState();
        FAIL() << "a state divided by 0 was accepted";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("observation 1 is not a finite number"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("AgentsController"), std::string::npos) << e.what();
    }
}

// Accepted values lie strictly between -1 and 21: -0.99 truncates to action 0 and 20.99 to 20,
// while -1 and 21 are out. The result -1 stands for "ignore". The range must be judged on the
// float, because converting NaN or 1e30 to int is undefined in C++.
TEST(FighterAgentActions, ValuesTruncateTowardsZeroAndOthersAreIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<float, int> table[] = {{0.f, 0},     {-0.5f, 0}, {-0.99f, 0}, {17.9f, 17}, {3.f, 3},
                                           {20.99f, 20}, {21.f, -1}, {-1.f, -1},  {1e30f, -1}, {-1e30f, -1},
                                           {nan, -1},    {inf, -1},  {-inf, -1}};
    for (const auto& [value, action] : table) EXPECT_EQ(AgentsController::ActionFromValue(value), action) << value;
}

// With frameToSkip at 3, one step hands over and the next three do not. AgentStep is called
// directly, so nothing else moves i_frame between the checks.
TEST_F(ArenaTest, ActionsReachTheExecutersEverySkipAndAResetRestartsThePhase) {
    AIActionExecuter* jony = me->jonyGo->GetComponent<AIActionExecuter>();
    AIActionExecuter* kross = me->krossGo->GetComponent<AIActionExecuter>();
    agent->frameToSkip = 3;
    agent->i_frame = 0;
    std::vector<int> handed;
    for (int step = 0; step < 10; ++step) {
        // -1 marks that nothing was handed over. It is put back before each step, so a value seen
        // afterwards comes from that step and not an earlier one.
        jony->pendingAction = -1;
        // The first number is for Jony and the second for Kross. Jony's runs from 2 to 11, within
        // the valid actions; Kross's 3.5 truncates to 3.
        agent->AgentStep({static_cast<float>(2 + step), 3.5f});
        if (jony->pendingAction >= 0) handed.push_back(step);
        if (step == 0) {
            EXPECT_EQ(jony->pendingAction, 2);
            EXPECT_EQ(kross->pendingAction, 3);
        }
    }
    // The count stands at 1 after a hand-over and grows to 4 by step 4, past the 3 to skip, so
    // that step hands over again; step 8 follows in the same way.
    EXPECT_EQ(handed, (std::vector<int>{0, 4, 8}));
    // A reset in the middle of a skip (i_frame is 2 now): the next step hands over at once.
    agent->AgentReset();
    jony->pendingAction = -1;
    agent->AgentStep({5.f, 0.f});
    EXPECT_EQ(jony->pendingAction, 5);
    // An ignored value leaves that fighter's touch alone; a missing second number leaves Kross's.
    agent->i_frame = agent->frameToSkip + 1;
    jony->pendingAction = kross->pendingAction = -1;
    agent->AgentStep({std::numeric_limits<float>::quiet_NaN(), 7.f});
    EXPECT_EQ(jony->pendingAction, -1);
    EXPECT_EQ(kross->pendingAction, 7);
    // One past the skip count makes the next step hand over at once, so a -1 left afterwards means
    // the value was ignored, not that the step was skipped.
    agent->i_frame = agent->frameToSkip + 1;
    kross->pendingAction = -1;
    agent->AgentStep({4.f});
    EXPECT_EQ(jony->pendingAction, 4);
    EXPECT_EQ(kross->pendingAction, -1);
    // A side without Kross (no executer to find): its action goes nowhere, Jony's still arrives.
    me->krossGo = nullptr;
    // The holder's object and the agent's own executer pointer are both cleared; with the object
    // still there, the agent would have something to find an executer on.
    agent->krossExecuter = nullptr;
    agent->i_frame = agent->frameToSkip + 1;
    jony->pendingAction = -1;
    agent->AgentStep({6.f, 3.f});
    EXPECT_EQ(jony->pendingAction, 6);
    EXPECT_FALSE(agent->krossExecuter);
}

// Rewards are set to 0 before each case because they add up on the agent. The reward methods are
// called directly and the states entered by hand, so no frame clears or adds anything in between.
TEST_F(ArenaTest, RewardsOfHitsShotsAndAttackStates) {
    AgentsController* other = world.Find("Holder1")->GetComponent<AgentsController>();
    struct HitCase {
        float damage, speed, c;
    };
    // The expected c is damage / 100 + speed / 20, held to 0..1: 12 and 10 give 0.12 + 0.5 = 0.62,
    // while 80 and 40 give 2.8, cut to 1. The side hit loses c and the other side gains the same.
    for (const HitCase& h : {HitCase{12.f, 10.f, 0.62f}, HitCase{80.f, 40.f, 1.f}, HitCase{0.f, 0.f, 0.f}}) {
        agent->reward = other->reward = 0.f;
        agent->TakeHitReward(h.damage, h.speed);
        EXPECT_NEAR(agent->reward, -h.c, 1e-6) << h.damage;
        EXPECT_NEAR(other->reward, h.c, 1e-6) << h.damage;
    }
    struct ShotCase {
        const char *direction, *draw;
        float reward;
    };
    // The figures fit a base of 0.05 for draw "2" and 0.02 for "0" and "1", doubled for directions
    // "0" and "45" but not for "77" or "-90". Empty strings, with no shot to judge, earn 0.
    for (const ShotCase& s : {ShotCase{"0", "2", 0.10f}, ShotCase{"45", "0", 0.04f}, ShotCase{"45", "1", 0.04f},
                              ShotCase{"77", "2", 0.05f}, ShotCase{"-90", "1", 0.02f}, ShotCase{"", "", 0.f}}) {
        agent->reward = 0.f;
        agent->ShootReward(s.direction, s.draw);
        EXPECT_NEAR(agent->reward, s.reward, 1e-6) << s.direction << "/" << s.draw;
    }
    // The attack states' hooks: Jab +0.02, Smash +0.05, Kross's Draw +0.02; the opponent's CPU side
    // has an agent too (for its focus) and earns the same way.
    struct StateCase {
        Player* pc;
        const char* state;
        float reward;
    };
    for (const StateCase& c :
         {StateCase{me->jonyPc, "Base Layer.Jab", 0.02f}, StateCase{me->jonyPc, "Base Layer.Smash", 0.05f},
          StateCase{me->krossPc, "Base Layer.loadDrawShoot.Draw", 0.02f}}) {
        agent->reward = 0.f;
        // The reward is paid on entering the state, which PlayNow brings about at once and without
        // advancing time.
        PlayNow(c.pc, c.state);
        EXPECT_NEAR(agent->reward, c.reward, 1e-6) << c.state;
    }
    // A fighter without an agent (a human's) earns nothing from the same state.
    me->jonyPc->agent = nullptr;
    // Leaves the Smash of the last loop first, so that the Jab below is entered from a neutral
    // state.
    PlayNow(me->jonyPc, "Base Layer.Idle");
    // The hook holds an agent pointer of its own, so clearing the player's is not enough to stop
    // the reward.
    for (StateHook* h : me->jonyPc->animator->HooksOf("Base Layer.Jab"))
        if (auto* r = dynamic_cast<AttackRewardBehaviour*>(h)) r->agent = nullptr;
    agent->reward = 0.f;
    PlayNow(me->jonyPc, "Base Layer.Jab");
    EXPECT_EQ(agent->reward, 0.f);
}

// Here the rewards come through the fighters' own hit and shot events instead of direct calls,
// which shows that each agent is connected to the right side.
TEST_F(ArenaTest, EachSideKeepsItsOpponentAndItsAgentHearsOnlyItsOwnFightersHitsAndShots) {
    AgentsController* other = world.Find("Holder1")->GetComponent<AgentsController>();
    EXPECT_EQ(me->opponentHolder.Get(), them);
    EXPECT_EQ(me->opponentHolderGo.Get(), &them->object());
    EXPECT_EQ(them->opponentHolder.Get(), me);
    Player* victim = me->jonyPc;
    agent->reward = other->reward = 0.f;
    victim->TakeHit(Impact(20.f, 0.f, 0.5f, 0.f, 0.1f, 0.f, 25.f, {4.f, 2.f}, 1.f, 1.f), them->jonyPc);
    // Worked out from the impact the victim recorded, not from the arguments above, so the check
    // does not depend on how TakeHit turns one into the other.
    const float c = std::clamp(
        victim->currentImpact().damage / 100.f + victim->currentImpact().impactVelocity.Length() / 20.f, 0.f, 1.f);
    // With c at 0 the two checks below would pass even if no agent had heard of the hit.
    EXPECT_GT(c, 0.f);
    EXPECT_NEAR(agent->reward, -c, 1e-6) << "the side hit loses";
    EXPECT_NEAR(other->reward, c, 1e-6) << "its opponent gains";
    agent->reward = other->reward = 0.f;
    // The listeners are called by hand, so no arrow has to be drawn or fly.
    for (auto& fn : me->krossPc->onShot) fn("0", "2");
    EXPECT_NEAR(agent->reward, 0.1f, 1e-6);
    EXPECT_EQ(other->reward, 0.f) << "a shot rewards the shooter's side alone";
    for (auto& fn : them->krossPc->onShot) fn("45", "0");
    EXPECT_NEAR(other->reward, 0.04f, 1e-6);
    // Not cleared since the first shot: still 0.1, so the opponent's shot did not reach this
    // agent.
    EXPECT_NEAR(agent->reward, 0.1f, 1e-6);
}

// A whole attack run through the frame loop, from finger to executer, animation, hit and reward.
TEST_F(ArenaTest, AJabOnZeroPercentRewardsBothSides) {
    ArenaRules* rules = world.FindComponent<ArenaRules>();
    AgentsController* other = world.Find("Holder1")->GetComponent<AgentsController>();
    // With their trees off the opponents do not attack or walk away, so the jab is the one source
    // of rewards.
    for (const auto& pc : them->pcList) pc->behaviorTree->SetEnabled(false);
    (void)rules;
    // 60 frames of 0.02 s give 1.2 s for the fall.
    Frames(60);  // everyone lands
    Player* attacker = me->jonyPc;
    Player* victim = them->jonyPc;
    ASSERT_TRUE(attacker->grounded() && victim->grounded());
    Place(attacker, {0.f, 0.01f, 0.f}, true);
    // 0.6 apart and facing each other, close enough for the jab; the 0.01 of height keeps them
    // from starting inside the floor.
    Place(victim, {0.6f, 0.01f, 0.f}, false);
    // Both Krosses are taken out so that no draw, shot or stray hit adds to the sums.
    them->krossGo->SetActive(false);
    me->krossGo->SetActive(false);
    Frames(2);
    AIActionExecuter* finger = me->jonyGo->GetComponent<AIActionExecuter>();
    // A finger that moved just before it lifts jabs (one that rested smashes).
    finger->SetTouch(static_cast<int>(AIActionName::SmallRight));
    // Gives the movement a frame of its own; set and lifted within one frame, the End would simply
    // replace it.
    Frame();
    finger->SetTouch(static_cast<int>(AIActionName::End));
    // The academy clears the rewards at each decision (every step here): add up what each frame left.
    float mine = 0.f, theirs = 0.f;
    bool jabbed = false;
    // Stops at the first damage, or after 40 frames (0.8 s) if the jab misses. The rewards are
    // added before the condition is tested again, so the frame of the hit is counted.
    for (int i = 0; i < 40 && victim->cumulativeDamage == 0.f; ++i) {
        Frame();
        mine += agent->reward;
        theirs += other->reward;
        // Looked at after each frame, since the animator may have left the state by the time the
        // loop ends.
        jabbed |= attacker->animator->CurrentStateFullPath(0) == "Base Layer.Jab";
    }
    ASSERT_TRUE(jabbed);
    ASSERT_GT(victim->cumulativeDamage, 0.f) << "the jab did not land";
    // Written without the clamp to 0..1, which holds as long as a jab on a fresh victim stays
    // below 1.
    const float hitReward =
        victim->currentImpact().damage / 100.f + victim->currentImpact().impactVelocity.Length() / 20.f;
    EXPECT_NEAR(victim->currentImpact().damage, 0.04f * 100.f, 1e-4);
    // The hit's reward plus the 0.02 paid for entering Jab. The victim's side entered no attack,
    // so its sum is the hit alone.
    EXPECT_NEAR(mine, hitReward + 0.02f, 1e-5);
    EXPECT_NEAR(theirs, -hitReward, 1e-5);
    // Damage of 4 gives 0.04 by itself, so anything above it shows that the speed of the
    // knock-back counts too.
    EXPECT_GT(hitReward, 0.04f);
}

// y = -10 is below the blast zone's bottom at -8, which puts both fighters out. The damage of 77
// is there so that the reset has something to clear.
TEST_F(ArenaTest, DoneWhenBothFightersAreOutAndTheResetBringsThemBack) {
    for (Player* pc : {me->jonyPc.Get(), me->krossPc.Get()}) {
        pc->cumulativeDamage = 77.f;
        pc->object().SetPosition({0.f, -10.f, 0.f});
    }
    bool sawDone = false;
    // Being out is noticed while a frame runs, not when the position is set, so a few frames are
    // allowed.
    for (int i = 0; i < 5 && !sawDone; ++i) {
        Frame();
        sawDone = agent->done;
    }
    // The academy resets a done agent in the same pass (no trainer): both are back, clean.
    Frame();
    for (Player* pc : {me->jonyPc.Get(), me->krossPc.Get()}) {
        EXPECT_TRUE(pc->object().ActiveInHierarchy()) << pc->name();
        EXPECT_FALSE(pc->isFinished) << pc->name();
        EXPECT_EQ(pc->cumulativeDamage, 0.f) << pc->name();
        const Vec3 p = pc->object().position();
        // Half a unit inside the ledges at -8 and 8, so a fighter that comes back has stage
        // beneath it.
        EXPECT_GE(p.x, -7.5f);
        EXPECT_LE(p.x, 7.5f);
        EXPECT_GE(p.y, -0.5f) << "not inside the floor";
        EXPECT_EQ(pc->playerUI->damageText->text, "0");
    }
    EXPECT_FALSE(agent->done);
    // The reset restarted the count and one step has run since, which handed over and left it at
    // 1.
    EXPECT_EQ(agent->i_frame, 1);
}

// The opponent's agent has no brain to end its episode, so the arena rules bring that side back
// instead.
TEST_F(ArenaTest, AnOpponentWithoutAgentComesBackWhenAllItsFightersAreOut) {
    ArenaRules* rules = world.FindComponent<ArenaRules>();
    for (Player* pc : {them->jonyPc.Get(), them->krossPc.Get()}) pc->object().SetPosition({0.f, -10.f, 0.f});
    Frames(3);
    // One comeback in three frames: the fighters return together, and a side already back is not
    // counted again.
    EXPECT_EQ(rules->opponentComebacks, 1);
    EXPECT_TRUE(them->jonyGo->ActiveInHierarchy());
    EXPECT_EQ(them->jonyGo->position().x, 0.75f);
    EXPECT_EQ(them->krossGo->position().x, 3.f);
}

// The reward is read from the reset parameters at each call, so a changed value counts at once,
// without a reload. With 0 the loser gets -0, which compares equal to 0.
TEST_F(ArenaTest, KnockOutRewardWhenTheResetParametersAskForIt) {
    Academy* academy = world.Find("TovekAcademy")->GetComponent<Academy>();
    AgentsController* other = world.Find("Holder1")->GetComponent<AgentsController>();
    for (float ko : {0.f, 0.5f}) {
        academy->resetParameters["koReward"] = ko;
        agent->reward = other->reward = 0.f;
        // The argument is the side that lost the fighter; the other side is credited with the same
        // amount.
        AgentsController::KnockOutReward(*me);
        EXPECT_EQ(agent->reward, -ko);
        EXPECT_EQ(other->reward, ko);
    }
}

// ---- The older touch agent ----------------------------------------------------------------------

class TouchAgentTest : public tovek::testing::WorldTest {
  protected:
    // Components are added while waking is held back, because the agent looks at its brain when it
    // wakes and the reference is filled in only after AddComponent. An empty camera list gives the
    // faulty set-up on purpose.
    void Build(std::vector<resolution> cameras) {
        world.deferWake = true;
        Object* academyGo = world.CreateObject("TovekAcademy");
        std::vector<Component*> wake{academyGo->AddComponent<Academy>()};
        Object* brainGo = world.CreateObject("Brain", academyGo);
        Brain* b = brainGo->AddComponent<Brain>();
        b->brainType = BrainType::Heuristic;
        b->brainParameters.cameraResolutions = std::move(cameras);
        wake.push_back(b);
        touch = world.CreateObject("Touch")->AddComponent<TouchController>();
        Object* agentGo = world.CreateObject("Agent");
        toucher = agentGo->AddComponent<ObsoleteTouchControllerAgent>();
        toucher->brain = b;
        toucher->touchController = touch;
        wake.push_back(touch);
        wake.push_back(toucher);
        world.deferWake = false;
        // Woken in list order: academy, brain, touch controller, then the agent that depends on
        // them. The hold is lifted first.
        world.Wake(wake);
    }
    LogCapture logs;
    TouchController* touch = nullptr;
    ObsoleteTouchControllerAgent* toucher = nullptr;
};

// On 1000 by 800 a cell is 100 by 80. Cell 23 is column 3, row 2, with rows counted down from the
// top: x = 300, y = 800 - 2 * 80 = 640. The cell number itself is clamped, so 150 becomes 99 (900,
// 80) and -4 becomes 0.
TEST(TouchAgentGrid, CellsMapToPixelsAndAreClampedIntoTheGrid) {
    struct Case {
        int cell;
        Vec2 pixel;
    };
    for (const Case& c : {Case{23, {300.f, 640.f}}, Case{0, {0.f, 800.f}}, Case{99, {900.f, 80.f}},
                          Case{150, {900.f, 80.f}}, Case{-4, {0.f, 800.f}}}) {
        const Vec2 p = ObsoleteTouchControllerAgent::CellToPixel(c.cell, 10, 10, 1000.f, 800.f);
        EXPECT_EQ(p.x, c.pixel.x) << c.cell;
        EXPECT_EQ(p.y, c.pixel.y) << c.cell;
    }
}

// The screen size is changed after Build, so the pixels expected here need the size as it is when
// the agent steps. A reset leaves one touch in the list, which the first step without a finger
// down removes without queueing anything.
TEST_F(TouchAgentTest, PhasesBeganMovedEndedWithTheFingerOf1912) {
    Build({{10, 10, false}});
    Screen::SetSize(1000, 800);
    toucher->AgentReset();
    EXPECT_EQ(toucher->touchesFromBrain.size(), 1u);
    toucher->AgentStep({0.7f, 23.f});  // 0.7 is not a touch
    EXPECT_TRUE(toucher->touchesFromBrain.empty());
    EXPECT_TRUE(touch->inputQueue.empty());
    // Down, still down, lifted. Cell 45 is column 5, row 4, so y = 800 - 4 * 80 = 480, and the
    // move from cell 24 is (500 - 400, 480 - 640) = (100, -160). The lifting sample still carries
    // its own cell's position.
    const std::vector<float> acts[] = {{1.f, 23.f}, {1.f, 24.f}, {0.f, 45.f}};
    const FingerPhase phases[] = {FingerPhase::Began, FingerPhase::Moved, FingerPhase::Ended};
    const Vec2 at[] = {{300.f, 640.f}, {400.f, 640.f}, {500.f, 480.f}};
    const Vec2 delta[] = {{0.f, 0.f}, {100.f, 0.f}, {100.f, -160.f}};
    for (int i = 0; i < 3; ++i) {
        // Filled before each step so that the check below shows the step itself clears it.
        touch->repeatInput = TouchSample{};
        toucher->AgentStep(acts[i]);
        // No frame runs here, so nothing takes samples from the queue and it grows by one each
        // step.
        ASSERT_EQ(touch->inputQueue.size(), static_cast<size_t>(i + 1));
        EXPECT_FALSE(touch->repeatInput);
        const TouchSample& s = toucher->touchesFromBrain.at(0);
        EXPECT_EQ(s.fingerId, 1912);
        EXPECT_EQ(s.phase, phases[i]) << i;
        EXPECT_EQ(s.position.x, at[i].x) << i;
        EXPECT_EQ(s.position.y, at[i].y) << i;
        EXPECT_EQ(s.deltaPosition.x, delta[i].x) << i;
        EXPECT_EQ(s.deltaPosition.y, delta[i].y) << i;
    }
    const std::vector<float> state = toucher->CollectState();
    ASSERT_EQ(state.size(), 8u);
    EXPECT_EQ(state[0], 1000.f);
    EXPECT_EQ(state[2], 10.f);
    EXPECT_EQ(logs.Count(LogLevel::Error), 0) << Errors(logs);
}

// The missing resolution is logged at wake without stopping the world. It becomes an exception
// once a touch has to be turned into pixels; a step with no finger down needs no grid and passes.
TEST_F(TouchAgentTest, ABrainWithoutACameraResolutionIsAnErrorAtInitialisation) {
    Build({});
    EXPECT_TRUE(logs.ContainsSubstring("has no camera resolution")) << Errors(logs);
    toucher->AgentStep({0.f, 0.f});  // not touching: nothing to place
    EXPECT_THROW(toucher->AgentStep({1.f, 3.f}), std::exception);
}

}  // namespace
}  // namespace tovek::game

namespace tovek::game {
namespace {

// A set-up that cannot work is refused at the agent's enable, with the reason named.
class FighterAgentSetUpTest : public tovek::testing::WorldTest {
  protected:
    /// An academy with one brain of these sizes and a holder whose agent uses it; no stage.
    AgentsController* Build(int stateSize, int actionSize, StateType actions) {
        // Waking is held back so that the agent's brain is in place when its checks run, inside
        // Wake. The returned agent may therefore already have been refused, with its brain pointer
        // cleared.
        world.deferWake = true;
        std::vector<Component*> wake;
        Object* academyGo = world.CreateObject("TovekAcademy");
        wake.push_back(academyGo->AddComponent<Academy>());
        Brain* b = world.CreateObject("FighterBrain", academyGo)->AddComponent<Brain>();
        b->brainType = BrainType::Heuristic;
        b->brainParameters.stateSize = stateSize;
        b->brainParameters.actionSize = actionSize;
        b->brainParameters.actionSpaceType = actions;
        wake.push_back(b);
        Object* holderGo = world.CreateObject("Holder1");
        wake.push_back(holderGo->AddComponent<PlayerHolder>());
        auto* a = holderGo->AddComponent<AgentsController>();
        a->brain = b;
        wake.push_back(a);
        world.deferWake = false;
        world.Wake(wake);
        return a;
    }
    LogCapture logs;
};

TEST_F(FighterAgentSetUpTest, ABrainOfAnotherShapeIsRefused) {
    struct Case {
        int states, actions;
        StateType type;
        const char* says;
    };
    // The message lists just the parts that do not fit. The first brain is wrong in its state size
    // alone; the second has the right 102 states but the wrong action count and action space, so
    // both of those are named.
    for (const Case& c : {Case{3, 2, StateType::continuous, "stateSize 3 (needs 102)"},
                          Case{102, 1, StateType::discrete, "actionSize 1 (needs 2), a discrete action space"}}) {
        // Both cases run in one test and share the log, so the first refusal must not satisfy the
        // second check.
        logs.Clear();
        AgentsController* a = Build(c.states, c.actions, c.type);
        EXPECT_TRUE(logs.ContainsSubstring(std::string("does not fit the fighter agent: ") + c.says)) << Errors(logs);
        EXPECT_FALSE(a->brain);
        EXPECT_TRUE(world.QuitRequested());
    }
}

// The brain fits and is kept, so the fault left is the stage that was never built. Dividing by a
// half-width of 0 gives infinity or NaN, neither of which may be sent, so collecting the state
// throws.
TEST_F(FighterAgentSetUpTest, BoundaryMarkersThatGiveNoHalfWidthAreAnErrorAtInitialisation) {
    AgentsController* a = Build(102, 2, StateType::continuous);
    EXPECT_TRUE(a->brain);
    EXPECT_TRUE(logs.ContainsSubstring("give a half-width of 0")) << Errors(logs);
    EXPECT_THROW(a->CollectState(), std::exception);
}

}  // namespace
}  // namespace tovek::game
