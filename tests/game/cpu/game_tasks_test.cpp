// The CPU's action, targeting and side tasks: what each answers on a real stage, and Failure (never
// a crash) for every missing piece.
#include <gtest/gtest.h>

#include <set>

#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "engine/core/random.h"
#include "game/agents/agents_controller.h"
#include "game/cpu/ai_action_executer.h"
#include "game/cpu/choose_opponent.h"
#include "game/cpu/cpu_task_fixture.h"
#include "support/teams_fixture.h"

namespace tovek::game {
namespace {

using bt::TaskResult;
using testing::CpuTaskTest;
// Loads one-node behaviour trees from JSON onto fighters, ticks the tree manager by hand and
// compares the root's last result with S or F. CpuActions works on the fighter stage and checks
// tasks against the executer and the fighter's own state. CpuSideTasks works on the team stage,
// where Pc(0, n) is the human's side and Pc(1, n) the side with an agent. Tasks that pick a target
// write it to the tree variable "t", which the tests read back.
constexpr TaskResult S = TaskResult::Success, F = TaskResult::Failure;

class CpuActions : public CpuTaskTest {};

TEST_F(CpuActions, SetTouchHandsItsActionToTheExecuterAndFailsWithoutOne) {
    auto* ex = target->object().GetComponent<AIActionExecuter>();
    ASSERT_TRUE(ex);
    ex->SetEnabled(true);
    struct Row {
        const char* action;
        int expected;
    } rows[] = {{"\"LargeUp\"", 7}, {"15", 15}, {"\"End\"", 1}, {"\"ReplaceKen\"", 1}};
    // The rows share one executer and their order matters: "End" leaves pendingAction at 1, and
    // the replace action after it must leave that 1 alone. Run first, the last row would have no
    // known value to expect.
    for (const Row& row : rows) {
        bt::BehaviorTree* tree = Tree(target, std::string(R"({"type": "SetTouch", "action": )") + row.action + "}");
        EXPECT_EQ(Tick(tree), S) << row.action;
        EXPECT_EQ(ex->pendingAction, row.expected)
            << row.action << " (a replace action drags a badge and leaves the pending step)";
    }
    // Out-of-range numbers and unknown names never reach the executer: the tree does not load.
    for (const char* bad : {R"({"type": "SetTouch", "action": 21})", R"({"type": "SetTouch", "action": -1})",
                            R"({"type": "SetTouch", "action": "Jump"})"}) {
        // Loads directly because Tree() expects the load to succeed. The error must also mention
        // "action", so a failure for some other reason does not pass.
        auto* tree = target->object().GetComponent<bt::BehaviorTree>();
        EXPECT_FALSE(tree->LoadFromJson(Json::parse(std::string(R"({"root": )") + bad + "}"), "bad")) << bad;
        EXPECT_NE(tree->loadError().find("action"), std::string::npos) << tree->loadError();
    }
    // A fighter without an executer: the warning, then Failure each tick.
    Object* bare = world.CreateObject("Bare");
    // Tree() takes a Player, which this object lacks, so the component is added and loaded by
    // hand.
    auto* tree = bare->AddComponent<bt::BehaviorTree>();
    ASSERT_TRUE(tree->LoadFromJson(Json::parse(R"({"root": {"type": "SetTouch", "action": "Stay"}})"), "bare"));
    EXPECT_EQ(Tick(tree), F);
    EXPECT_TRUE(logs.Contains("executer IS NULL", LogLevel::Warning));
}

// Each task is compared with the Player method it should mirror, before the hit and then step by
// step through the freeze and the stun, so no durations are written into the test.
TEST_F(CpuActions, IsInHitLagAndCanMoveFollowTheFightersFreezeAndStun) {
    struct Row {
        const char* task;
        bool (*holds)(const Player&);
    } rows[] = {{"IsInHitLag", [](const Player& p) { return p.duringHitLag(); }},
                {"CanMove", [](const Player& p) { return p.canMove(); }}};
    for (const Row& row : rows) {
        SetUp();
        bt::BehaviorTree* tree = Tree(target, std::string(R"({"type": ")") + row.task + "\"}");
        EXPECT_EQ(Tick(tree), row.holds(*target) ? S : F) << row.task;
        target->TakeHit(Impact(10.f, 0.f, 0.3f, 0.f, 0.1f, 0.f, 25.f, {5.f, 3.f}, 1.f, 1.f), jony);
        ASSERT_TRUE(target->duringHitLag());
        int held = 0, notHeld = 0;
        for (int i = 0; i < 60; ++i) {
            // Read before the tick, with the stage stepped only afterwards, so the task and the
            // predicate judge the same moment.
            const bool holds = row.holds(*target);
            EXPECT_EQ(Tick(tree), holds ? S : F) << row.task << " tick " << i;
            (holds ? held : notHeld) += 1;
            Steps(1);
        }
        // Both answers must turn up within the 60 steps; otherwise a task stuck on one result
        // could agree with a predicate that never changed.
        EXPECT_GT(held, 0) << row.task;
        EXPECT_GT(notHeld, 0) << row.task;
        Object* bare = world.CreateObject("Bare");
        auto* other = bare->AddComponent<bt::BehaviorTree>();
        ASSERT_TRUE(
            other->LoadFromJson(Json::parse(std::string(R"({"root": {"type": ")") + row.task + "\"}}"), "bare"));
        EXPECT_EQ(Tick(other), F) << row.task << ": no fighter, Failure";
    }
}

// The side tasks need both holders, the agent and the badges: the SandboxTeams stage.
class CpuSideTasks : public testing::TeamsTest {
  protected:
    // Adds no component, so the fighter must already carry a tree. A second call for the same
    // fighter reloads that same component, and pointers from earlier calls then see the new root.
    bt::BehaviorTree* Tree(Player* pc, const std::string& root) {
        auto* tree = pc->object().GetComponent<bt::BehaviorTree>();
        tree->SetEnabled(true);
        EXPECT_TRUE(tree->LoadFromJson(Json::parse(R"({"variables": {"t": "object"}, "root": )" + root + "}"), "side"))
            << tree->loadError();
        return tree;
    }
    TaskResult Tick(bt::BehaviorTree* tree) {
        world.GetModule<bt::BehaviorTreeManager>().Tick();
        return tree->lastResult();
    }
    // "t" must be declared, as Tree() does; the lookup result is used without a null check.
    Object* Target(bt::BehaviorTree* tree) { return tree->FindVariable("t")->o.Get(); }
};

TEST_F(CpuSideTasks, ChooseOpponentTargetsWhoIsOnTheStageAndRetargetsWhenItLeaves) {
    Load({"jony", "jony", "ken"});  // one fighter a side on the stage
    Player* cpu = Pc(1, 0);
    bt::BehaviorTree* tree = Tree(cpu, R"({"type": "ChooseOpponent", "targetGo": {"var": "t"}})");
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Tick(tree), S);
        EXPECT_EQ(Target(tree), &Pc(0, 0)->object()) << "the one opponent on the stage";
        Frame();
    }
    // The target leaves: the next tick takes whoever is on the stage, or any of the three.
    Pc(0, 0)->object().SetActive(false);
    std::set<Object*> seen;
    // With nobody of side 0 on the stage the pick may vary from tick to tick, so the targets are
    // collected and only their side is checked, not how many differ.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(Tick(tree), S);
        seen.insert(Target(tree));
    }
    EXPECT_GE(seen.size(), 1u);
    for (Object* o : seen) EXPECT_EQ(o->GetComponent<Player>()->playerHolder.Get(), side[0]);
    Pc(0, 1)->object().SetActive(true);
    // No frame has run since the newcomer was activated, so this switch cannot come from an
    // interval running out.
    EXPECT_EQ(Tick(tree), S);
    EXPECT_EQ(Target(tree), &Pc(0, 1)->object()) << "replaced at once by the one now on the stage";
}

TEST_F(CpuSideTasks, ChooseOpponentChangesTargetAtMostOncePerDrawnInterval) {
    Load({"jony", "jony", "ken"});
    Pc(0, 1)->object().SetActive(true);  // two opponents on the stage
    bt::BehaviorTree* tree = Tree(Pc(1, 0), R"({"type": "ChooseOpponent", "targetGo": {"var": "t"}})");
    Object* last = nullptr;
    float lastChange = -10.f;
    int changes = 0;
    for (int i = 0; i < 1000; ++i) {  // 20 s
        ASSERT_EQ(Tick(tree), S);
        if (Target(tree) != last) {
            const float now = world.clock().Now();
            // The first pick replaces no target, so it only starts the timing and is not counted
            // as a change.
            if (last) {
                // The clock moves in 0.02 s frames, so 0.03 leaves room for one frame and some
                // rounding.
                EXPECT_GE(now - lastChange, 2.f - 0.03f) << "no change before the 2 s lower bound";
                ++changes;
            }
            lastChange = now;
            last = Target(tree);
        }
        world.RunFrame(0.02f);
        world.EndOfFrame();
    }
    EXPECT_GT(changes, 0);
    // 1000 frames of 0.02 s make 20 s, and changes at least 2 s apart fit in at most 20 / 2 = 10
    // times.
    EXPECT_LE(changes, 10);
}

TEST_F(CpuSideTasks, ChooseOpponentWithoutAnAgentFailsAndRetries) {
    // The human's fighter has no agent on its side: nothing to choose from, told once.
    bt::BehaviorTree* tree = Tree(Pc(0, 0), R"({"type": "ChooseOpponent", "targetGo": {"var": "t"}})");
    EXPECT_EQ(Tick(tree), F);
    EXPECT_EQ(Tick(tree), F);
    EXPECT_EQ(Target(tree), nullptr);
    int told = 0;
    for (const auto& m : logs.Messages()) told += m.text == "agentController IS NULL";
    // Two failing ticks but one message: the task must not log again on each retry.
    EXPECT_EQ(told, 1);
}

TEST_F(CpuSideTasks, IsChosenOneFollowsTheAgentsFocus) {
    auto* agent = side[1]->object().GetComponent<AgentsController>();
    ASSERT_TRUE(agent);
    bt::BehaviorTree* chosen = Tree(Pc(1, 0), R"({"type": "IsChosenOne"})");
    agent->FocusOnMyself(&Pc(1, 0)->object());
    EXPECT_EQ(Tick(chosen), S);
    // The same loaded tree now has to answer differently, so the focus must be read on each tick
    // and not kept from the first.
    agent->FocusOnMyself(&Pc(1, 1)->object());
    EXPECT_EQ(Tick(chosen), F);
    bt::BehaviorTree* human = Tree(Pc(0, 0), R"({"type": "IsChosenOne"})");
    EXPECT_EQ(Tick(human), F) << "a side without an agent: Failure";
}

TEST_F(CpuSideTasks, IsReplacableAndWhoIsTargetGoNameTheCharacters) {
    // The second index of Pc follows this order on both sides, so Pc(0, 2) and Pc(1, 2) are the
    // two Kens.
    Load({"jony", "kross", "ken"});  // port 1: Jony on the stage, Kross and Ken waiting
    struct Row {
        const char* charName;
        TaskResult replacable;
    } rows[] = {{"\"Jony\"", F}, {"\"Kross\"", S}, {"2", S}, {"7", F}};
    // charName may be a name or a number. Jony fails because he is already on the stage. The 7
    // still loads and fails only when ticked, whereas SetTouch refuses a bad number at load.
    for (const Row& row : rows) {
        bt::BehaviorTree* tree =
            Tree(Pc(1, 0), std::string(R"({"type": "IsReplacable", "charName": )") + row.charName + "}");
        EXPECT_EQ(Tick(tree), row.replacable) << row.charName;
    }
    Pc(1, 2)->isFinished = true;  // a knocked-out Ken cannot be sent in
    EXPECT_EQ(Tick(Tree(Pc(1, 0), R"({"type": "IsReplacable", "charName": "Ken"})")), F);

    const char* who = R"({"type": "WhoIsTargetGo", "charName": %s, "targetGo": {"var": "t"}})";
    // The name is pasted in as raw JSON, so the caller supplies the quotes: "\"Ken\"" becomes a
    // string and "5" a number.
    auto whoTree = [&](const char* name) {
        char buf[200];
        std::snprintf(buf, sizeof buf, who, name);
        return Tree(Pc(1, 0), buf);
    };
    bt::BehaviorTree* tree = whoTree("\"Ken\"");
    EXPECT_EQ(Tick(tree), F) << "no target set";
    tree->SetVariable<Object*>("t", &Pc(0, 2)->object());
    EXPECT_EQ(Tick(tree), S);
    tree->SetVariable<Object*>("t", &Pc(1, 2)->object());
    EXPECT_EQ(Tick(tree), F) << "its own side's Ken is not the opposing one";
    tree = whoTree("5");
    // The target that succeeded with "Ken" is set again, so the failure comes from the number and
    // not from an empty "t".
    tree->SetVariable<Object*>("t", &Pc(0, 2)->object());
    EXPECT_EQ(Tick(tree), F) << "out of range";
}

}  // namespace
}  // namespace tovek::game
