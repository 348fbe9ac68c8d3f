// The runtime as a tree asset sees it: composites with and without memory, halting, whole-step waits,
// cooldowns, timeouts, the weighted choice, variables and globals, and the errors that stop a load.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/bt/tree_test_support.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/scene_builder.h"

namespace tovek::bt::testing {
namespace {

using R = TaskResult;

// Two probes under a composite: "a" is read as a condition, "b" as a long action.
std::string TwoProbes(const std::string& composite) {
    // Both results are bound to tree variables, so a test can change a probe's answer between
    // ticks with SetInt. The ints stand for TaskResult as Probe casts them: 0 Success, 1 Failure,
    // 2 Running.
    return R"({"variables": {"ra": "int", "rb": "int"},
               "root": {"type": ")" +
           composite + R"(", "children": [
                 {"type": "TestProbe", "id": "a", "result": {"var": "ra"}},
                 {"type": "TestProbe", "id": "b", "result": {"var": "rb"}}]}})";
}

// One row covers two ticks. b keeps its answer b1 throughout, while a goes from a1 to a2. In
// {"Sequence", 0, 2, 1, ...}, a first succeeds and b runs; a would then fail, but Sequence goes
// straight back to b, so the answer stays Running and a was asked once.
struct MemoryCase {
    const char* composite;
    int a1, b1;    // results on the first tick
    int a2;        // a's result from the second tick on
    R second;      // the composite's answer on the second tick
    bool bHalted;  // b cut short on the second tick
    int aUpdates;  // times a was asked over both ticks
};

// gtest builds a fresh fixture for each parameter, so every row starts with a new world and an
// empty probe record.
class Composites : public TreeTest, public ::testing::WithParamInterface<MemoryCase> {};

// The first tick must leave b running, whatever the composite; only then does the change to a
// before the second tick tell the two kinds apart. A composite with memory never sees a's new
// answer. A reactive one asks a again, and if that settles the result or a starts running, b is
// halted.
TEST_P(Composites, MemoryKeepsTheRunningChildReactiveRechecksEarlierOnes) {
    const MemoryCase& c = GetParam();
    BehaviorTree* tree = Make(TwoProbes(c.composite));
    ASSERT_TRUE(tree->loaded()) << tree->loadError();
    SetInt(tree, "ra", c.a1);
    SetInt(tree, "rb", c.b1);
    EXPECT_EQ(Tick(tree), R::Running);
    SetInt(tree, "ra", c.a2);
    EXPECT_EQ(Tick(tree), c.second);
    EXPECT_EQ(Count("b:halt"), c.bHalted ? 1 : 0);
    EXPECT_EQ(Count("a:update"), c.aUpdates);
}

// The name generator appends the row index because ReactiveSelector appears twice and gtest needs
// unique names within a suite. A new row for an already listed composite therefore needs no
// special care.
INSTANTIATE_TEST_SUITE_P(
    Table, Composites,
    ::testing::Values(MemoryCase{"Sequence", 0, 2, 1, R::Running, false, 1},
                      MemoryCase{"ReactiveSequence", 0, 2, 1, R::Failure, true, 2},
                      MemoryCase{"Selector", 1, 2, 0, R::Running, false, 1},
                      MemoryCase{"ReactiveSelector", 1, 2, 0, R::Success, true, 2},
                      // a reactive composite whose earlier child starts running pre-empts the later one
                      MemoryCase{"ReactiveSelector", 1, 2, 2, R::Running, true, 2}),
    [](const auto& info) { return std::string(info.param.composite) + std::to_string(info.index); });

// bUpdates shows whether evaluation stopped early. Sequence with a = 1 fails without asking b, and
// Selector with a = 0 succeeds without asking b. Parallel asks both even when a has already
// succeeded, and with its default thresholds one failing child out of two makes it fail.
TEST_F(TreeTest, SequenceAndSelectorFinishOnTheirDecidingChild) {
    struct Row {
        const char* composite;
        int a, b;
        R result;
        int bUpdates;
    } rows[] = {{"Sequence", 0, 0, R::Success, 1}, {"Sequence", 1, 0, R::Failure, 0},
                {"Selector", 0, 1, R::Success, 0}, {"Selector", 1, 1, R::Failure, 1},
                {"Parallel", 0, 0, R::Success, 1}, {"Parallel", 0, 1, R::Failure, 1}};
    for (const Row& row : rows) {
        // The probe record is one static vector shared by all trees, and each row reuses the id
        // "b", so the counts from the previous row have to go first.
        ProbeEvents().clear();
        BehaviorTree* tree = Make(TwoProbes(row.composite));
        SetInt(tree, "ra", row.a);
        SetInt(tree, "rb", row.b);
        EXPECT_EQ(Tick(tree), row.result) << row.composite << " " << row.a << row.b;
        EXPECT_EQ(Count("b:update"), row.bUpdates) << row.composite;
        // Tick advances every enabled tree in the world, not just the one passed in. Left enabled,
        // this tree would add its own "b:update" events to the counts of the next row.
        tree->SetEnabled(false);
    }
}

// With a success threshold of 1, one finished child settles the result. On the second tick b
// succeeds while a still runs, so a is halted. b ended by itself and must not receive a halt as
// well.
TEST_F(TreeTest, ParallelThresholdsDecideAndHaltTheRest) {
    BehaviorTree* tree = Make(R"({"variables": {"ra": "int", "rb": "int"},
        "root": {"type": "Parallel", "successThreshold": 1, "children": [
          {"type": "TestProbe", "id": "a", "result": {"var": "ra"}},
          {"type": "TestProbe", "id": "b", "result": {"var": "rb"}}]}})");
    SetInt(tree, "ra", 2);
    SetInt(tree, "rb", 2);
    EXPECT_EQ(Tick(tree), R::Running);
    SetInt(tree, "rb", 0);
    EXPECT_EQ(Tick(tree), R::Success);
    EXPECT_EQ(Count("a:halt"), 1);
    EXPECT_EQ(Count("b:halt"), 0);
}

// Each row cuts a running tree in a different way and expects the same outcome: the leaf is halted
// exactly once and receives no further update. The probe answers 2 (Running) each time, so it
// never ends without the cut.
TEST_F(TreeTest, RunningNodesAreHaltedOnDisableDeactivationAndDestruction) {
    const char* json = R"({"root": {"type": "Sequence", "children": [
        {"type": "Repeat", "child": {"type": "TestProbe", "id": "p", "result": 2}}]}})";
    struct Row {
        const char* how;
        // A plain function pointer is enough because the lambdas capture nothing; all they need is
        // reached through the tree, including its object and world.
        void (*cut)(BehaviorTree*);
    } rows[] = {
        {"disable", [](BehaviorTree* t) { t->SetEnabled(false); }},
        {"deactivate", [](BehaviorTree* t) { t->object().SetActive(false); }},
        {"destroy", [](BehaviorTree* t) { t->world().Destroy(&t->object()); }},
        {"new asset", [](BehaviorTree* t) { t->LoadFromJson(Json::parse(R"({"root": {"type": "Idle"}})"), "x"); }}};
    for (const Row& row : rows) {
        ProbeEvents().clear();
        BehaviorTree* tree = Make(json);
        Tick(tree);
        // Confirms that the probe is running below both Sequence and Repeat before the cut. The
        // single halt counted afterwards has therefore travelled down through two parents.
        ASSERT_STREQ(tree->DeepestRunningTask()->name().c_str(), "TestProbe");
        row.cut(tree);
        EXPECT_EQ(Count("p:halt"), 1) << row.how;
        // Reads lastResult through the tree pointer even in the "destroy" row, so this tick has to
        // stay ahead of EndOfFrame.
        Tick(tree);
        EXPECT_EQ(Count("p:update"), 1) << row.how << ": a cut tree is not ticked on";
        world.EndOfFrame();
    }
}

// The first tick leaves the Sequence waiting on b. If disabling kept that position, the next tick
// would resume at b and give one "a:update" and one "b:start"; two of each prove that the whole
// tree was reset.
TEST_F(TreeTest, ReEnabledTreeStartsAgainFromTheRoot) {
    BehaviorTree* tree = Make(R"({"root": {"type": "Sequence", "children": [
        {"type": "TestProbe", "id": "a"}, {"type": "TestProbe", "id": "b", "result": 2}]}})");
    Tick(tree);
    tree->SetEnabled(false);
    tree->SetEnabled(true);
    Tick(tree);
    EXPECT_EQ(Count("a:update"), 2);
    EXPECT_EQ(Count("b:start"), 2);
}

// All tasks awake before the first one starts, so b is awake before a has been updated. The second
// tick adds only start and update events, because a finished tree begins a new run without waking
// its tasks again.
TEST_F(TreeTest, TasksAwakeOnceAtTheFirstTickNotAtLoad) {
    BehaviorTree* tree = Make(R"({"root": {"type": "Sequence", "children": [
        {"type": "TestProbe", "id": "a"}, {"type": "TestProbe", "id": "b"}]}})");
    EXPECT_TRUE(ProbeEvents().empty());
    Tick(tree);
    Tick(tree);
    const std::vector<std::string> expected{"a:awake",  "b:awake", "a:start",  "a:update", "b:start",
                                            "b:update", "a:start", "a:update", "b:start",  "b:update"};
    EXPECT_EQ(ProbeEvents(), expected);
}

// Steps for which a tree answers Running before it finishes.
int RunningSteps(TreeTest& t, BehaviorTree* tree, R& final, int limit = 100) {
    // The finishing tick is not counted: a Wait of 0.1 seconds answers Running five times and
    // Success on the sixth tick, which returns 5. If the limit is reached first, final is still
    // Running, so callers check it along with the count.
    int n = 0;
    while (n < limit) {
        // Goes through the manager, so any other enabled tree in the world moves on by the same
        // number of steps.
        t.manager().Tick();
        if (tree->lastResult() != R::Running) break;
        ++n;
    }
    final = tree->lastResult();
    return n;
}

// The rows fix a step at 0.02 seconds: 0.1 gives 5 steps and 0.3 gives 15. A part step is not
// dropped, as 0.05 is 2.5 steps and waits 3. Zero and negative times still take one step.
TEST_F(TreeTest, WaitLastsWholeStepsAtLeastOne) {
    struct Row {
        const char* wait;
        int steps;
    } rows[] = {{R"("seconds": 0)", 1},           {R"("seconds": 0.02)", 1},         {R"("seconds": 0.05)", 3},
                {R"("seconds": 0.1)", 5},         {R"("seconds": 0.3)", 15},         {R"("seconds": -2)", 1},
                {R"("min": 0.1, "max": 0.1)", 5}, {R"("min": 0.3, "max": 0.05)", -1}};
    for (const Row& row : rows) {
        BehaviorTree* tree = Make(std::string(R"({"root": {"type": "Wait", )") + row.wait + "}}");
        ASSERT_TRUE(tree->loaded()) << row.wait << ": " << tree->loadError();
        R final;
        const int n = RunningSteps(*this, tree, final);
        EXPECT_EQ(final, R::Success) << row.wait;
        // A count of -1 marks the row with a random length. Its bounds 0.3 and 0.05 are 15 and 3
        // steps, so any count from 3 to 15 is accepted.
        if (row.steps > 0)
            EXPECT_EQ(n, row.steps) << row.wait;
        else
            EXPECT_TRUE(n >= 3 && n <= 15) << row.wait << " drew " << n;  // reversed bounds still draw between them
        tree->SetEnabled(false);
    }
}

// With lo = 0 and hi = 0.2 the wait lasts 1 to 10 steps: zero is raised to one step, and 0.2 /
// 0.02 is 10. Every pass of the loop runs the same tree to its end, so each pass is a new start
// with a new draw.
TEST_F(TreeTest, WaitDrawsFromItsRangeAtEachStartAndReadsVariables) {
    BehaviorTree* tree =
        Make(R"({"variables": {"lo": {"type": "float", "value": 0}, "hi": {"type": "float", "value": 0.2}},
        "root": {"type": "Wait", "min": {"var": "lo"}, "max": {"var": "hi"}}})");
    // Indexed directly by step count, hence 11 entries for 0 to 10; entry 0 stays unused.
    std::vector<int> seen(11, 0);
    for (int run = 0; run < 200; ++run) {
        R final;
        const int n = RunningSteps(*this, tree, final);
        // Has to be an ASSERT ahead of the increment, because a count above 10 would index past
        // the end of seen.
        ASSERT_TRUE(n >= 1 && n <= 10) << n;
        ++seen[n];
    }
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[10], 0);
    // The previous run has just finished, so the next tick is a fresh start. With both bounds at 0
    // the wait falls to its one-step minimum.
    ASSERT_TRUE(tree->SetVariable("hi", 0.f));
    R final;
    EXPECT_EQ(RunningSteps(*this, tree, final), 1) << "a changed variable takes effect at the next start";
}

// A cooldown of 0.1 seconds is 5 steps. The child succeeds on tick 0, ticks 1 to 4 are refused
// with Failure, and tick 5 runs it again, then tick 10. Refusals do not reach the child, so twelve
// ticks give only three probe updates.
TEST_F(TreeTest, CooldownRefusesUntilItsStepsHavePassed) {
    BehaviorTree* tree =
        Make(R"({"root": {"type": "Cooldown", "seconds": 0.1, "child": {"type": "TestProbe", "id": "p"}}})");
    std::vector<R> results;
    for (int i = 0; i < 12; ++i) results.push_back(Tick(tree));
    const std::vector<R> expected{R::Success, R::Failure, R::Failure, R::Failure, R::Failure, R::Success,
                                  R::Failure, R::Failure, R::Failure, R::Failure, R::Success, R::Failure};
    EXPECT_EQ(results, expected);
    EXPECT_EQ(Count("p:update"), 3);
}

// Both times are 2 steps. The child starts on tick 0 and succeeds on tick 2, so tick 3 is refused
// and tick 4 starts it again. Counted from the child's start, the cooldown would have been over by
// tick 3.
TEST_F(TreeTest, CooldownCountsFromTheEndOfALongChild) {
    BehaviorTree* tree =
        Make(R"({"root": {"type": "Cooldown", "seconds": 0.04, "child": {"type": "Wait", "seconds": 0.04}}})");
    std::vector<R> results;
    for (int i = 0; i < 7; ++i) results.push_back(Tick(tree));
    const std::vector<R> expected{R::Running, R::Running, R::Success, R::Failure, R::Running, R::Running, R::Success};
    EXPECT_EQ(results, expected);
}

// The limit of 0.1 seconds is 5 steps, so the decision falls on the sixth tick. A child that
// finishes on that tick keeps its result, as the 0.1 second Wait does; the 0.12 second Wait needs
// one step more and is cut off with Failure. A child that fails at once passes its Failure on
// without any Running step.
TEST_F(TreeTest, TimeoutHaltsAChildStillRunningAfterItsSteps) {
    struct Row {
        const char* child;
        int running;
        R final;
    } rows[] = {{R"({"type": "TestProbe", "id": "p", "result": 2})", 5, R::Failure},
                {R"({"type": "Wait", "seconds": 0.1})", 5, R::Success},
                {R"({"type": "Wait", "seconds": 0.12})", 5, R::Failure},
                {R"({"type": "TestProbe", "id": "p", "result": 1})", 0, R::Failure}};
    for (const Row& row : rows) {
        ProbeEvents().clear();
        BehaviorTree* tree =
            Make(std::string(R"({"root": {"type": "Timeout", "seconds": 0.1, "child": )") + row.child + "}}");
        R final;
        EXPECT_EQ(RunningSteps(*this, tree, final), row.running) << row.child;
        EXPECT_EQ(final, row.final) << row.child;
        // Holds for both endings: a child that finished by itself and one cut off by the limit
        // must each be left not running.
        EXPECT_EQ(tree->root()->children()[0]->running(), false) << row.child;
        tree->SetEnabled(false);
    }
    // The record is cleared at the start of each row, so this sees only the last one. There the
    // probe failed by itself, and a finished child gets no halt.
    EXPECT_EQ(Count("p:halt"), 0);
}

// 0.02 seconds is one step, so the first tick is allowed to answer Running and the second ends in
// Failure. The halt count covers what the table above cannot show, that the cut reaches the
// probe's own onTaskHalt.
TEST_F(TreeTest, TimeoutHaltReachesTheRunningLeaf) {
    BehaviorTree* tree = Make(
        R"({"root": {"type": "Timeout", "seconds": 0.02, "child": {"type": "TestProbe", "id": "p", "result": 2}}})");
    Tick(tree);
    EXPECT_EQ(Tick(tree), R::Failure);
    EXPECT_EQ(Count("p:halt"), 1);
}

// One child run is made per tick, not all three at once, so the first two ticks answer Running and
// the third Success. The next tick begins a new round, where r = 1 makes the child fail and ends
// the Repeat at its first run.
TEST_F(TreeTest, RepeatRunsItsChildCountTimesOncePerStepAndStopsOnFailure) {
    BehaviorTree* tree = Make(R"({"variables": {"n": {"type": "int", "value": 0}, "r": {"type": "int", "value": 0}},
        "root": {"type": "Repeat", "count": 3, "child": {"type": "TestProbe", "id": "p", "result": {"var": "r"}}}})");
    EXPECT_EQ(Tick(tree), R::Running);
    EXPECT_EQ(Tick(tree), R::Running);
    EXPECT_EQ(Tick(tree), R::Success);
    EXPECT_EQ(Count("p:update"), 3);
    SetInt(tree, "r", 1);
    EXPECT_EQ(Tick(tree), R::Failure);
}

// Only finished results are mapped. Running passes through unchanged in all three decorators,
// since otherwise a parent would take an unfinished child for a finished one.
TEST_F(TreeTest, DecoratorsMapResults) {
    struct Row {
        const char* decorator;
        int child;
        R result;
    } rows[] = {{"Inverter", 0, R::Failure},     {"Inverter", 1, R::Success},     {"Inverter", 2, R::Running},
                {"ForceSuccess", 1, R::Success}, {"ForceSuccess", 2, R::Running}, {"ForceFailure", 0, R::Failure},
                {"ForceFailure", 2, R::Running}};
    for (const Row& row : rows) {
        BehaviorTree* tree =
            Make(std::string(R"({"root": {"type": ")") + row.decorator +
                 R"(", "child": {"type": "TestProbe", "id": "p", "result": )" + std::to_string(row.child) + "}}}");
        EXPECT_EQ(Tick(tree), row.result) << row.decorator << " " << row.child;
        tree->SetEnabled(false);
    }
}

// Which child a WeightedChoice picks over many starts, as counts per child.
std::vector<int> Picks(TreeTest& t, BehaviorTree* tree, int starts) {
    // One slot for each child of kChoice. The tick has to come before the read: pick starts at -1,
    // which is not a valid index, and the chosen SetVariable overwrites it within the same tick.
    std::vector<int> counts(3, 0);
    for (int i = 0; i < starts; ++i) {
        t.manager().Tick();
        ++counts[tree->FindVariable("pick")->i];
    }
    return counts;
}

// Each child writes its own index into pick, which makes the choice visible from outside. The
// weights add up to 4, so child 0 is due a quarter of the picks, child 1 none and child 2 three
// quarters.
constexpr const char* kChoice = R"({"variables": {"pick": {"type": "int", "value": -1}},
    "root": {"type": "WeightedChoice", "weights": [1, 0, 3], "children": [
      {"type": "SetVariable", "variable": "pick", "value": 0},
      {"type": "SetVariable", "variable": "pick", "value": 1},
      {"type": "SetVariable", "variable": "pick", "value": 2}]}})";

TEST_F(TreeTest, WeightedChoiceFollowsItsWeightsOverSeeds) {
    BehaviorTree* tree = Make(kChoice);
    for (uint64_t seed : {1u, 7u, 12345u}) {
        Random::Seed(seed);
        const std::vector<int> counts = Picks(*this, tree, 4000);
        EXPECT_EQ(counts[1], 0) << "a weight of 0 is never chosen";
        // Of 4000 picks, 3000 are expected and 2880 to 3120 accepted. The spread of such a count
        // is about 27, so the margin is over four times that, and a correct choice rarely falls
        // outside it.
        EXPECT_NEAR(counts[2] / 4000.0, 0.75, 0.03) << "seed " << seed;
    }
    std::vector<int> order1, order2;
    Random::Seed(99);
    // The comma operator runs the tick first and then yields pick, so every entry is the choice
    // made in that very step.
    for (int i = 0; i < 20; ++i) order1.push_back((manager().Tick(), tree->FindVariable("pick")->i));
    Random::Seed(99);
    for (int i = 0; i < 20; ++i) order2.push_back((manager().Tick(), tree->FindVariable("pick")->i));
    EXPECT_EQ(order1, order2) << "the same seed picks the same children";
}

// The Sequence succeeds only if each child does, so a single Success vouches for all nine steps.
// Their order matters: f must be tested as unset before it is set, and n < limit (2 < 3) must be
// checked before the last child raises n to 3. Variables keep their values between runs, so the
// second tick compares 3 < 3 and fails at the first child.
TEST_F(TreeTest, VariablesAreSharedSetComparedAndTested) {
    BehaviorTree* tree = Make(R"({"variables": {
          "n": {"type": "int", "value": 2}, "limit": {"type": "int", "value": 3}, "f": "float",
          "flag": {"type": "bool", "value": false}, "v": {"type": "vec2", "value": [1, 2]}, "who": "object"},
        "root": {"type": "Sequence", "children": [
          {"type": "CompareVariable", "variable": "n", "operation": "LessThan", "value": {"var": "limit"}},
          {"type": "Inverter", "child": {"type": "IsSet", "variable": "f"}},
          {"type": "SetVariable", "variable": "f", "value": 0.5},
          {"type": "CompareVariable", "variable": "f", "operation": 4, "value": 0.5},
          {"type": "SetVariable", "variable": "flag", "value": true},
          {"type": "CompareVariable", "variable": "v", "operation": "EqualTo", "value": [1, 2]},
          {"type": "Inverter", "child": {"type": "IsSet", "variable": "who"}},
          {"type": "CompareVariable", "variable": "who", "operation": "EqualTo", "value": null},
          {"type": "SetVariable", "variable": "n", "value": {"var": "limit"}}]}})");
    ASSERT_TRUE(tree->loaded()) << tree->loadError();
    EXPECT_EQ(Tick(tree), R::Success);
    EXPECT_TRUE(tree->FindVariable("flag")->b);
    EXPECT_EQ(tree->FindVariable("n")->i, 3);
    EXPECT_EQ(Tick(tree), R::Failure) << "n is no longer below the limit";
}

// No EndOfFrame is called between Destroy and the tick, so the variable has to read as unset from
// the moment the object is marked for destruction.
TEST_F(TreeTest, ObjectVariablesReadAsUnsetOnceTheObjectIsDestroyed) {
    BehaviorTree* tree = Make(R"({"variables": {"who": "object"}, "root": {"type": "IsSet", "variable": "who"}})");
    Object* target = world.CreateObject("Target");
    ASSERT_TRUE(tree->SetVariable<Object*>("who", target));
    EXPECT_EQ(Tick(tree), R::Success);
    world.Destroy(target);
    EXPECT_EQ(Tick(tree), R::Failure);
}

// Two trees bind a local name, level, to the same global. Setting Strength once to 5 turns both
// from Failure to Success, as 5 >= 4, without touching either tree.
TEST_F(TreeTest, GlobalsAreSharedByNameAndRejectWrongTypesAndUnknownNames) {
    const char* json = R"({"variables": {"level": {"type": "int", "global": "Strength"}},
        "root": {"type": "CompareVariable", "variable": "level", "operation": "GreaterThanOrEqualTo", "value": 4}})";
    BehaviorTree* a = Make(json, "A");
    BehaviorTree* b = Make(json, "B");
    ASSERT_TRUE(a->loaded()) << a->loadError();
    GlobalVariables& g = manager().globals();
    EXPECT_EQ(Tick(a), R::Failure) << "an unset global compares as false";
    EXPECT_TRUE(g.Set("Strength", 5));
    manager().Tick();
    EXPECT_EQ(a->lastResult(), R::Success);
    EXPECT_EQ(b->lastResult(), R::Success);

    // Opened only now, so that loading the trees and the successful Set above add nothing to the
    // warning count below.
    LogCapture log;
    EXPECT_FALSE(g.Set("Strength", 2.5f));
    EXPECT_TRUE(log.ContainsSubstring("\"Strength\" is int, not float"));
    EXPECT_EQ(g.Find("Strength")->i, 5) << "a value of the wrong type is ignored, not converted";
    // The misspelled name is intended: it is not declared, so Set must refuse it instead of
    // creating a new global. The size of 3 checked below confirms that nothing was added.
    EXPECT_FALSE(g.Set("Strenght", 1));
    EXPECT_EQ(log.Count(LogLevel::Warning), 1);
    EXPECT_EQ(g.size(), 3u) << "declared from the assets' trees/globals.json";
}

// Goes through SetAsset and not Make, since the tree comes from a file under the test data root
// set by the fixture. The variables are then looked up on the including tree, which is where the
// effects of the included tasks must show.
TEST_F(TreeTest, IncludedSubTreesShareTheIncludingTreesVariables) {
    Object* o = world.CreateObject("Cpu");
    auto* tree = o->AddComponent<BehaviorTree>();
    ASSERT_TRUE(tree->SetAsset("trees/uses_include.json")) << tree->loadError();
    EXPECT_EQ(Tick(tree), R::Success);
    EXPECT_TRUE(tree->FindVariable("seen")->b);
    EXPECT_EQ(tree->FindVariable("count")->i, 2);
    EXPECT_EQ(tree->root()->children()[0]->name(), "MarkSeen");
}

// The text must be valid JSON, because Make parses it before the tree loader sees it. Syntax
// errors are therefore covered by including a file, bad_syntax.json, from a well-formed tree.
struct BadTree {
    const char* json;
    const char* error;  // a part of the first error
};

class LoadErrors : public TreeTest, public ::testing::WithParamInterface<BadTree> {};

// The same message must be in loadError and in the log, so the capture has to exist before Make
// loads the tree. Failure is the answer a tree that never ran gives, which is why ticks() is
// checked as well.
TEST_P(LoadErrors, NameThePlaceAndLeaveTheTreeIdle) {
    LogCapture log;
    BehaviorTree* tree = Make(GetParam().json);
    EXPECT_FALSE(tree->loaded());
    EXPECT_NE(tree->loadError().find(GetParam().error), std::string::npos) << tree->loadError();
    EXPECT_TRUE(log.ContainsSubstring(GetParam().error));
    EXPECT_EQ(Tick(tree), R::Failure);
    EXPECT_EQ(tree->ticks(), 0) << "a broken tree is never ticked";
}

// Messages begin with the source name, here the "test tree" that Make passes, followed by the path
// to the faulty entry, such as root.children[1].type. Some limits depend on the tree itself: a
// Parallel with a single child accepts a failureThreshold of 1..1 only, so 3 is refused. Errors
// inside an included file give that file's name and line instead.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadErrors,
    ::testing::Values(
        BadTree{R"({"root": {"type": "Sequence", "children": [{"type": "Idle"}, {"type": "Jump"}]}})",
                R"(test tree: root.children[1].type: unknown task type "Jump")"},
        BadTree{R"({"root": {"type": "Wait", "seconds": 1, "sconds": 2}})", "root.sconds: unknown setting of Wait"},
        BadTree{R"({"root": {"type": "Wait", "seconds": "long"}})", "root.seconds: expected a number for a float"},
        BadTree{R"({"root": {"type": "Wait"}})", "root: Wait: needs either seconds or both min and max"},
        BadTree{R"({"root": {"type": "Wait", "seconds": {"var": "t"}}})", R"(root.seconds: no tree variable "t")"},
        BadTree{R"({"variables": {"t": "int"}, "root": {"type": "Wait", "seconds": {"var": "t"}}})",
                R"(tree variable "t" is int, not float)"},
        BadTree{R"({"variables": {"t": {"type": "int", "global": "Nope"}}, "root": {"type": "Idle"}})",
                R"(variables.t.global: no global tree variable "Nope")"},
        BadTree{R"({"variables": {"t": {"type": "float", "global": "Strength"}}, "root": {"type": "Idle"}})",
                R"(global "Strength" is int, not float)"},
        BadTree{R"({"variables": {"t": {"type": "bool", "value": 1}}, "root": {"type": "Idle"}})",
                "variables.t.value: expected true or false"},
        BadTree{R"({"variables": {"t": {"type": "text"}}, "root": {"type": "Idle"}})",
                "variables.t.type: expected one of"},
        BadTree{R"({"root": {"type": "Inverter"}})", "root: Inverter needs exactly one \"child\""},
        BadTree{R"({"root": {"type": "Selector", "children": []}})", "needs a non-empty \"children\" array"},
        BadTree{R"({"root": {"type": "Idle", "child": {"type": "Idle"}}})", "Idle is a leaf"},
        BadTree{
            R"({"root": {"type": "WeightedChoice", "weights": [1], "children": [{"type": "Idle"}, {"type": "Idle"}]}})",
            "weights must have one entry per child"},
        BadTree{
            R"({"root": {"type": "WeightedChoice", "weights": [0, 0], "children": [{"type": "Idle"}, {"type": "Idle"}]}})",
            "weights must add up to more than 0"},
        BadTree{R"({"root": {"type": "Parallel", "failureThreshold": 3, "children": [{"type": "Idle"}]}})",
                "failureThreshold must be 1..1"},
        BadTree{R"({"root": {"type": "Repeat", "count": 0, "child": {"type": "Idle"}}})", "count must be -1"},
        BadTree{
            R"({"variables": {"v": "vec2"}, "root": {"type": "CompareVariable", "variable": "v", "operation": "LessThan", "value": [0, 0]}})",
            "a vec2 compares only with EqualTo or NotEqualTo"},
        BadTree{R"({"root": {"type": "Composite", "children": [{"type": "Idle"}]}})", "is not a task that can be made"},
        BadTree{R"({"root": {"include": "trees/missing.json"}})", "root.include: "},
        BadTree{R"({"root": {"include": "trees/cycle_a.json"}})", R"("trees/cycle_a.json" includes itself)"},
        BadTree{R"({"root": {"include": "trees/bad_syntax.json"}})", "bad_syntax.json:2:"},
        BadTree{R"({"root": {"include": "../outside.json"}})", "must"},
        BadTree{R"({"tree": {}})", "test tree: tree: unknown key of a tree"},
        BadTree{R"([1, 2])", "a tree must be an object"}));

// After the failed SetAsset, the manager is ticked once to show that a component without a usable
// tree does no harm to the step.
TEST_F(TreeTest, AMissingAssetLeavesTheTreeIdleWithTheFileInTheMessage) {
    LogCapture log;
    Object* o = world.CreateObject("Cpu");
    auto* tree = o->AddComponent<BehaviorTree>();
    EXPECT_FALSE(tree->SetAsset("trees/none.json"));
    EXPECT_TRUE(log.ContainsSubstring("trees/none.json"));
    manager().Tick();
    EXPECT_FALSE(tree->loaded());
}

// a is created first but is activated and loaded only after b exists. Neither activation nor
// loading order may decide, so a's probe still has to come first.
TEST_F(TreeTest, TreesTickInCreationOrderEvenWhenWokenLate) {
    Object* first = world.CreateObject("First");
    first->SetActive(false);
    auto* a = first->AddComponent<BehaviorTree>();
    BehaviorTree* b = Make(R"({"root": {"type": "TestProbe", "id": "second"}})", "Second");
    first->SetActive(true);
    a->LoadFromJson(Json::parse(R"({"root": {"type": "TestProbe", "id": "first"}})"), "first");
    manager().Tick();
    // Two probes give three events each (awake, start, update), so the second tree's events begin
    // at index 3. The size is asserted first because the indexing below is unchecked.
    ASSERT_GE(ProbeEvents().size(), 6u);
    EXPECT_EQ(ProbeEvents()[0], "first:awake");
    EXPECT_EQ(ProbeEvents()[3], "second:awake");
    EXPECT_TRUE(b->loaded());
}

// bad is created first and so ticks first; good being updated on both ticks shows that the
// exception does not end the manager's round. The probe records its update before throwing, so the
// single "bad:update" is the failing call, and the disabled tree gets no second one.
TEST_F(TreeTest, ATaskThatThrowsDisablesOnlyItsTree) {
    LogCapture log;
    BehaviorTree* bad = Make(R"({"root": {"type": "TestProbe", "id": "bad", "throws": true}})", "Bad");
    BehaviorTree* good = Make(R"({"root": {"type": "TestProbe", "id": "good"}})", "Good");
    manager().Tick();
    manager().Tick();
    EXPECT_FALSE(bad->enabled());
    EXPECT_TRUE(log.ContainsSubstring("probe broke"));
    EXPECT_EQ(Count("good:update"), 2);
    EXPECT_EQ(Count("bad:update"), 1);
    (void)good;
}

// The step number is what counts: a repeated call for step 1 returns false and ticks nothing.
// Three calls therefore leave both the manager and the tree at two ticks.
TEST_F(TreeTest, TheManagerTicksEachStepOnceAndCountsItsTicks) {
    BehaviorTree* tree = Make(R"({"root": {"type": "TestProbe", "id": "p"}})");
    EXPECT_TRUE(manager().TickForStep(1));
    EXPECT_FALSE(manager().TickForStep(1));
    EXPECT_TRUE(manager().TickForStep(2));
    EXPECT_EQ(manager().ticks(), 2);
    EXPECT_EQ(tree->ticks(), 2);
}

}  // namespace
}  // namespace tovek::bt::testing

namespace tovek::bt::testing {
namespace {

// LoadScene reports failure because of one broken tree, yet the world must still hold all three
// objects with their components set up. A disabled tree is loaded but not ticked.
TEST_F(TreeTest, ScenesSetTheAssetAndEnabledFlagOfTheBehaviorTreeComponent) {
    LogCapture log;
    // The broken tree fails the load (the run would stop), while every other tree is set up as usual.
    EXPECT_FALSE(SceneBuilder::LoadScene(world, "TreeScene"));
    EXPECT_TRUE(log.ContainsSubstring("Broken: its behaviour tree \"trees/bad_syntax.json\" could not be loaded"));
    auto* cpu = world.Find("Cpu")->GetComponent<BehaviorTree>();
    auto* resting = world.Find("Resting")->GetComponent<BehaviorTree>();
    auto* broken = world.Find("Broken")->GetComponent<BehaviorTree>();
    ASSERT_TRUE(cpu && resting && broken);
    EXPECT_TRUE(cpu->loaded()) << cpu->loadError();
    EXPECT_TRUE(resting->loaded()) << "a disabled tree loads, ready for the spawner to enable it";
    EXPECT_FALSE(resting->enabled());
    EXPECT_FALSE(broken->loaded());
    EXPECT_TRUE(log.ContainsSubstring("trees/bad_syntax.json:2:"));
    manager().Tick();
    EXPECT_EQ(cpu->ticks(), 1);
    EXPECT_EQ(resting->ticks(), 0);
    // Disabled and broken trees stay listed with the manager, so the count is 3 although only
    // Cpu's tree was ticked.
    EXPECT_EQ(manager().trees().size(), 3u);
}

}  // namespace
}  // namespace tovek::bt::testing
