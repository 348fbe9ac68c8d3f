// The per-step paths allocate nothing once warm: the fighters' casts and overlaps, the touch
// dispatch, the trigger pass, the animator, the routines of jumps, hits and lags, the knock-out and
// the countdown, a CPU-vs-CPU exchange and the learning agent's decision, in process and with a trainer. Counted by
// replacing the global allocation functions in this test binary (they only count while a test asks them to). The
// replacement pair below is malloc/free on purpose; the compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <string>

#include "agents/academy.h"
#include "agents/agent_run_settings.h"
#include "agents/brain.h"
#include "agents/policy_decision.h"
#include "agents/test_decision.h"
#include "agents/trainer_connection.h"
#include "app/application.h"
#include "app/game_tools.h"
#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/input/input.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "game/agents/agents_controller.h"
#include "game/characters/arrow_controller.h"
#include "game/characters/jony.h"
#include "game/characters/kross.h"
#include "game/common/game_prefs.h"
#include "game/common/game_settings.h"
#include "game/cpu/ai_action_executer.h"
#include "game/fighter/player_holder.h"
#include "game/match/ai_game_controller.h"
#include "game/match/arena_rules.h"
#include "game/match/boundary.h"
#include "game/match/fixed_step_behaviour_manager.h"
#include "native/vector_env.h"
#include "support/sandbox_fixture.h"
#include "support/teams_fixture.h"
#include "support/temp_dir.h"
#include "support/trainer_stand_in.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// TOVEK_ALLOC_TRACE=1 prints a backtrace of every counted allocation, to find where one comes from
// (addr2line -f -C -i -e build/tests/game_tests ADDRESS names the line).
thread_local bool t_tracing = false;
void TraceAllocation(std::size_t size) {
    static const bool enabled = std::getenv("TOVEK_ALLOC_TRACE") != nullptr;
    if (!enabled || t_tracing) return;
    t_tracing = true;
    void* frames[24];
    const int n = backtrace(frames, 24);
    char line[64];
    const int len = std::snprintf(line, sizeof line, "counted allocation of %zu bytes:\n", size);
    if (len > 0 && ::write(2, line, static_cast<size_t>(len)) < 0) {
    }
    backtrace_symbols_fd(frames, n, 2);
    t_tracing = false;
}
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        TraceAllocation(size);
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept {
    return ::operator new(size, t);
}
void* operator new(std::size_t size, std::align_val_t align) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return ::operator new(size, align);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace tovek::game {
namespace {

class Allocations : public testing::SandboxTest {
  protected:
    /// Allocations made by `frames` frames of running back and forth under a held finger.
    long CountWhileRunning(int frames) {
        const Vec2 at = ScreenOf(human);
        Frame({{3, FingerPhase::Began, at, {}}});
        for (int i = 0; i < 60; ++i) Frame({{3, FingerPhase::Moved, at, {(i / 15) % 2 ? -30.f : 30.f, 0.f}}});
        g_allocations = 0;
        g_counting = true;
        for (int i = 0; i < frames; ++i) Frame({{3, FingerPhase::Moved, at, {(i / 15) % 2 ? -30.f : 30.f, 0.f}}});
        g_counting = false;
        return g_allocations.load();
    }
};

TEST_F(Allocations, ARunningFighterStepsWithoutAllocating) {
    for (int i = 0; i < 200; ++i) Frame();  // past the countdown, everything warm
    EXPECT_EQ(CountWhileRunning(120), 0);
}

class MoveAllocations;

/// One thing a player does, from standing still until all it started has settled. It asserts that
/// what it drives really happened, so that a quiet count cannot come from a move that was missed.
struct Move {
    const char* name;
    std::function<void(MoveAllocations&, int finger)> play;
};
void PrintTo(const Move& m, std::ostream* os) {
    *os << m.name;
}

class MoveAllocations : public Allocations, public ::testing::WithParamInterface<Move> {
  public:
    using SandboxTest::cpu;
    using SandboxTest::Frame;
    using SandboxTest::human;
    using SandboxTest::rules;
    using SandboxTest::ScreenOf;
    using WorldTest::world;

    void Idle(int frames) {
        for (int i = 0; i < frames; ++i) Frame();
    }
    /// A finger on the fighter held for `held` frames (moving by `delta` in the first), then lifted.
    void Press(int finger, int held, Vec2 delta = {}) {
        const Vec2 at = ScreenOf(human);
        Frame({{finger, FingerPhase::Began, at, {}}});
        for (int i = 0; i < held; ++i)
            Frame({{finger, i == 0 && delta != Vec2{} ? FingerPhase::Moved : FingerPhase::Stationary, at,
                    i == 0 ? delta : Vec2{}}});
        Frame({{finger, FingerPhase::Ended, at, {}}});
    }
    /// Both fighters on the floor, a step apart, the human facing the other, neither hurt nor busy.
    void StandFacing() {
        for (int i = 0; i < 200 && !(human->grounded() && cpu->grounded() && human->canMove() && cpu->canMove()); ++i)
            Frame();
        human->object().SetPosition(cpu->object().position().xy() - Vec2{0.9f, 0.f});
        human->FaceRight(true);
        Idle(5);
    }
};

const Move kMoves[] = {
    {"Tap",
     [](MoveAllocations& t, int finger) {
         t.Press(finger, 2);
         t.Idle(40);
     }},
    {"Smash",
     [](MoveAllocations& t, int finger) {
         t.Press(finger, 15);
         t.Idle(60);
     }},
    {"JumpAndDoubleJump",
     [](MoveAllocations& t, int finger) {
         const Vec2 at = t.ScreenOf(t.human);
         const float groundY = t.human->object().position().y;
         t.Frame({{finger, FingerPhase::Began, at, {}}});
         t.Frame({{finger, FingerPhase::Moved, at, {0.f, 30.f}}});
         for (int i = 0; i < 30 && t.human->grounded(); ++i) t.Frame({{finger, FingerPhase::Stationary, at, {}}});
         ASSERT_FALSE(t.human->grounded()) << "the swipe up jumps";
         // Past the delay before a double jump is allowed.
         for (int i = 0; i < 18; ++i) t.Frame({{finger, FingerPhase::Stationary, at, {}}});
         const int left = t.human->numPossibleDoubleJump();
         t.Frame({{finger, FingerPhase::Moved, at, {0.f, 30.f}}});
         for (int i = 0; i < 3; ++i) t.Frame({{finger, FingerPhase::Stationary, at, {}}});
         EXPECT_EQ(t.human->numPossibleDoubleJump(), left - 1) << "the second swipe up jumps again";
         EXPECT_GT(t.human->object().position().y, groundY + 0.5f);
         t.Frame({{finger, FingerPhase::Ended, at, {}}});
         for (int i = 0; i < 200 && !t.human->grounded(); ++i) t.Frame();
         t.Idle(30);
     }},
    {"HitWithItsLags",
     [](MoveAllocations& t, int finger) {
         t.StandFacing();
         const float damage = t.cpu->cumulativeDamage;
         bool lagged = false;
         t.Press(finger, 2);
         for (int i = 0; i < 80; ++i) {
             lagged |= t.cpu->duringHitLag() && t.human->duringAttackLag();
             t.Frame();
         }
         EXPECT_GT(t.cpu->cumulativeDamage, damage) << "the jab lands";
         EXPECT_TRUE(lagged) << "both freeze for the hit lag";
     }},
    {"KnockOut",
     [](MoveAllocations& t, int) {
         // Straight into the blast zone: the knock-out path is the same however the fighter got there.
         const int before = t.rules->respawnCount;
         auto* side = t.world.FindComponent<Boundary>()->object().GetComponent<BoxCollider2D>();
         const Rect r = side->WorldBounds();
         t.cpu->object().SetPosition(Vec2{r.x + 0.5f * r.width, r.y + 0.5f * r.height});
         t.Idle(3);
         EXPECT_EQ(t.rules->respawnCount, before + 1);
         t.Idle(120);
     }},
};

TEST_P(MoveAllocations, OnceWarmAllocatesNothing) {
    Idle(200);  // past the countdown
    // Warm-up plays it twice: a fighter's routine handles keep the last time's state until they
    // are replaced, so the routine pool reaches its working size only then.
    int finger = 10;
    for (int i = 0; i < 2; ++i) {
        GetParam().play(*this, ++finger);
        ASSERT_FALSE(HasFatalFailure());
    }
    g_allocations = 0;
    g_counting = true;
    GetParam().play(*this, ++finger);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Moves, MoveAllocations, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Allocations, TheCountdownAllocatesNothingAfterItsFirstStep) {
    auto* gc = AIGameController::gameController();
    ASSERT_TRUE(gc && !gc->isGameStarted);
    Frame();
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 200 && !gc->isGameStarted; ++i) Frame();
    g_counting = false;
    EXPECT_TRUE(gc->isGameStarted);
    EXPECT_EQ(g_allocations.load(), 0);
}

TEST(ScriptAllocations, AReplayedTouchScriptFeedsItsFramesWithoutAllocating) {
    app::Options options;
    options.touchScript = TOVEK_TEST_DATA "/sandbox_moves.jsonl";
    app::Application application(options);
    app::GameTools tools;
    std::string error;
    ASSERT_TRUE(tools.Install(application, error)) << error;
    ASSERT_EQ(application.beforeFrame.size(), 1u);
    int fed = 0;
    auto feed = [&](int from, int to) {
        for (int frame = from; frame < to; ++frame) {
            Input::BeginFrame(1280, 720);
            application.beforeFrame[0](frame);
            for (const TouchSample& t : Input::touches()) fed += t.phase == FingerPhase::Moved ? 1 : 0;
        }
    };
    feed(0, 12);  // up to the script's first move
    g_allocations = 0;
    g_counting = true;
    feed(12, 60);
    g_counting = false;
    EXPECT_GT(fed, 20) << "the script's moves were fed";
    EXPECT_EQ(g_allocations.load(), 0);
}

TEST_F(Allocations, AnArrowFliesWithoutAllocating) {
    for (int i = 0; i < 200; ++i) Frame();
    Object* arrow = SceneBuilder::Instantiate(world, "arrow", {0.f, 6.f, 0.f}, 0.f);
    ASSERT_NE(arrow, nullptr);
    auto* flight = arrow->GetComponent<ArrowController>();
    flight->velocity = {4.f, 3.f};
    for (int i = 0; i < 3; ++i) Frame();
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 30; ++i) Frame();
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_FALSE(flight->isOnSurface) << "still in flight: every counted step cast";
}

TEST_F(Allocations, BehaviourTreesTickWithoutAllocating) {
    // Every stock node but Log, with waits drawn from a global range, so starts, halts, draws and
    // variable traffic all happen inside the counted steps.
    Object* relay = world.CreateObject("Relay");
    relay->AddComponent<FixedStepBehaviourManager>();
    auto& globals = world.GetModule<bt::BehaviorTreeManager>().globals();
    ASSERT_TRUE(globals.Set("rootWaitMin", 0.f) && globals.Set("rootWaitMax", 0.1f));
    auto* tree = world.CreateObject("Cpu")->AddComponent<bt::BehaviorTree>();
    ASSERT_TRUE(tree->LoadFromJson(Json::parse(R"({
        "variables": {"lo": {"type": "float", "global": "rootWaitMin"}, "hi": {"type": "float", "global": "rootWaitMax"},
                      "n": {"type": "int", "value": 0}, "target": "object", "flag": "bool"},
        "root": {"type": "Parallel", "successThreshold": 2, "children": [
          {"type": "ReactiveSelector", "children": [
            {"type": "Sequence", "children": [
              {"type": "CompareVariable", "variable": "n", "operation": "LessThan", "value": 3},
              {"type": "Wait", "min": {"var": "lo"}, "max": {"var": "hi"}},
              {"type": "SetVariable", "variable": "n", "value": 3}]},
            {"type": "Timeout", "seconds": 0.06, "child": {"type": "Idle"}}]},
          {"type": "Repeat", "count": 4, "child": {"type": "WeightedChoice", "weights": [1, 2], "children": [
            {"type": "Cooldown", "seconds": 0.04, "child": {"type": "SetVariable", "variable": "flag", "value": true}},
            {"type": "ReactiveSequence", "children": [
              {"type": "Inverter", "child": {"type": "IsSet", "variable": "target"}},
              {"type": "ForceSuccess", "child": {"type": "Wait", "seconds": 0.04}},
              {"type": "SetVariable", "variable": "n", "value": 0}]}]}}]}})"),
                                   "busy tree"));
    for (int i = 0; i < 50; ++i) Frame();
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 300; ++i) Frame();
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(tree->ticks(), 350);
}

using TeamAllocations = testing::TeamsTest;

TEST_F(TeamAllocations, TheCpusFingerBadgeCountdownsAndDriftAndTheAgentsFocusStepWithoutAllocating) {
    GamePrefs::gamePrefs()->iCpuLevel = 5;  // the focus is chosen anew every step
    Load({"jony", "kross", "ken"});
    Frames(5);
    auto* ex = Pc(1, 0)->object().GetComponent<AIActionExecuter>();
    PlayerUI* waiting = Badge(1, 1);
    waiting->StartSpawnCount();
    Badge(0, 0)->object().SetPosition(Badge(0, 0)->originalPosition + Vec3{30.f, 0.f, 0.f});
    auto swipe = [&](int i) {
        ex->SetTouch(static_cast<int>((i / 10) % 2 ? AIActionName::SmallLeft : AIActionName::SmallRight));
    };
    for (int i = 0; i < 20; ++i) {
        swipe(i);
        Frame();
    }
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 100; ++i) {
        swipe(i);
        Frame();
    }
    g_counting = false;
    GamePrefs::gamePrefs()->iCpuLevel = 1;
    EXPECT_TRUE(waiting->IsCounting()) << "measured while the countdown runs";
    EXPECT_NE(Badge(0, 0)->object().position(), Badge(0, 0)->originalPosition) << "... and the badge drifts";
    EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
}  // namespace tovek::game

namespace tovek::game {
namespace {

// The trees' decisions while both sides really play (hits, arrows, knock-outs): the game's own events
// may start routines, which the fighters' allocation tests cover; the ticks themselves allocate nothing.
TEST(CpuTreeAllocations, TwoCpuSidesDecidingWithTheirTreesAllocateNothing) {
    World world;
    ProjectSettings::ApplyTo(world);
    Random::Seed(3);
    LogCapture logs;
    Screen::SetSize(1280, 720);
    Input::Reset();
    SceneBuilder::InstallSceneLoader(world);
    ASSERT_TRUE(world.LoadSceneNow("CpuVsCpu"));
    auto& trees = world.GetModule<bt::BehaviorTreeManager>();
    auto frame = [&] {
        Input::BeginFrame(1280, 720);
        world.RunFrame(0.02f);
        world.EndOfFrame();
    };
    for (int i = 0; i < 250; ++i) frame();           // past the countdown, every task awake and started once
    world.Find("BehaviourRelay")->SetActive(false);  // the test ticks the trees itself, counted
    long allocations = 0;
    const int64_t ticks = trees.ticks();
    for (int i = 0; i < 600; ++i) {
        frame();
        g_allocations = 0;
        g_counting = true;
        trees.Tick();
        g_counting = false;
        allocations += g_allocations.load();
    }
    EXPECT_EQ(trees.ticks() - ticks, 600);
    EXPECT_EQ(allocations, 0);
}

TEST(CpuTreeAllocations, TheKnockbackMessageIsFormattedOnlyAtInfoLevel) {
    World world;
    ProjectSettings::ApplyTo(world);
    LogCapture logs;
    Screen::SetSize(1280, 720);
    SceneBuilder::InstallSceneLoader(world);
    ASSERT_TRUE(world.LoadSceneNow("CpuSandbox"));
    for (int i = 0; i < 5; ++i) {
        world.RunFrame(0.02f);
        world.EndOfFrame();
    }
    auto* cpu = world.Find("Jony CPU")->GetComponent<Player>();
    auto* tree = cpu->behaviorTree.Get();
    ASSERT_TRUE(tree && tree->enabled());
    EXPECT_FALSE(logs.ContainsSubstring("impactMagnitude")) << "warning level: not even formatted";
    cpu->velocity = {2.5f, -1.f};
    Log::SetLevel(LogLevel::Info);
    cpu->FeedTreeVariables();
    Log::SetLevel(LogLevel::Warning);
    EXPECT_TRUE(logs.ContainsSubstring("impactMagnitude: 0"));
    EXPECT_EQ(tree->FindVariable("velocityX")->f, 2.5f);
    EXPECT_EQ(tree->FindVariable("impactMagnitude")->f, 0.f);
}

}  // namespace
}  // namespace tovek::game

namespace tovek::game {
namespace {

void RunFrame(World& world) {
    Input::BeginFrame(1280, 720);
    world.RunFrame(0.02f);
    world.EndOfFrame();
}

/// A world with the project's settings and scenes, the given scene loaded at 1280x720.
bool LoadScene(World& world, const char* scene, uint64_t seed) {
    ProjectSettings::ApplyTo(world);
    Random::Seed(seed);
    Screen::SetSize(1280, 720);
    Input::Reset();
    SceneBuilder::InstallSceneLoader(world);
    return world.LoadSceneNow(scene);
}

/// Allocations over `frames` frames.
long AllocationsOver(World& world, int frames) {
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < frames; ++i) RunFrame(world);
    g_counting = false;
    return g_allocations.load();
}

float SideDamage(World& world, const char* holder) {
    float sum = 0.f;
    if (Object* o = world.Find(holder))
        if (auto* h = o->GetComponent<PlayerHolder>())
            for (const auto& pc : h->pcList)
                if (pc) sum += pc->cumulativeDamage;
    return sum;
}

/// Arrows shot so far by every Kross, and the arrows their quivers hold.
std::pair<int, size_t> ArrowsShotAndMade(World& world) {
    std::pair<int, size_t> counts{0, 0};
    world.ForEachObject([&counts](Object& o) {
        if (auto* kross = o.GetComponent<Kross>()) {
            counts.first += kross->numArrowsShot;
            counts.second += kross->arrowPool.size();
        }
    });
    return counts;
}

// Whole frames of two CPU sides playing doubles with their trees: fingers, moves, hits with their
// lags and badge shakes, Kross's arrows (taken from his quiver again), knock-outs, all counted, both
// in a world somebody sees and in one nobody does (a headless run without a picture). Only warnings
// and errors are kept by the capture: an info message at a level that is off must cost nothing, and
// one that is kept costs its copy.
TEST(CpuExchangeAllocations, TwoCpuSidesPlayingWholeFramesAllocateNothing) {
    for (const bool presented : {true, false}) {
        SCOPED_TRACE(presented ? "presented" : "nobody sees it");
        World world;
        world.SetPresented(presented);
        LogCapture logs;
        logs.level = LogLevel::Warning;
        ASSERT_TRUE(LoadScene(world, "CpuVsCpu", 3));
        for (int i = 0; i < 1500; ++i) RunFrame(world);  // past the countdown, every move and hit played once
        float damage = SideDamage(world, "Holder0") + SideDamage(world, "Holder1");
        const int shots = ArrowsShotAndMade(world).first;
        int hitFrames = 0;
        long allocations = 0;
        for (int i = 0; i < 600; ++i) {
            allocations += AllocationsOver(world, 1);
            const float now = SideDamage(world, "Holder0") + SideDamage(world, "Holder1");
            if (now > damage) ++hitFrames;
            damage = now;
        }
        EXPECT_GT(hitFrames, 0) << "hits landed in the counted frames";
        const auto [shotsNow, made] = ArrowsShotAndMade(world);
        EXPECT_GT(shotsNow, shots) << "arrows were shot in the counted frames";
        EXPECT_LT(made, static_cast<size_t>(shotsNow)) << "the quivers' arrows were shot again";
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(logs.Count(LogLevel::Warning) + logs.Count(LogLevel::Error), 0);
    }
}

struct DecisionCase {
    const char* name;
    BrainType brainType;
    int frameSkip;
    bool trainedPolicy = false;  ///< the heuristic decision is an exported policy, not TestDecision
};
void PrintTo(const DecisionCase& c, std::ostream* os) {
    *os << c.name;
}

class AgentDecisionAllocations : public ::testing::TestWithParam<DecisionCase> {
  protected:
    void TearDown() override {
        AgentRunSettings::Current() = AgentRunSettings{};
        GameSettings::Current().opponent.clear();
    }
};

// The academy's pass in the Arena with an in-process back-end: the fighter agent collects its 102
// numbers (heuristic), the decision is sent back and the agent acts on it, every step or every fourth.
// Against the idle opponent, with taps that shoot no arrow: shots are the game's events, counted
// in the CPU-vs-CPU frames above, not the decision's.
TEST_P(AgentDecisionAllocations, TheAcademysPassAllocatesNothingOnceWarm) {
    const DecisionCase& c = GetParam();
    AgentRunSettings::Current() = AgentRunSettings{};
    AgentRunSettings::Current().frameSkip = c.frameSkip;
    GameSettings::Current().opponent = "idle";
    World world;
    LogCapture logs;
    ASSERT_TRUE(LoadScene(world, "Arena", 5));
    RunFrame(world);
    auto* agent = world.Find("Holder0")->GetComponent<AgentsController>();
    ASSERT_TRUE(agent && agent->brain);
    Brain* brain = agent->brain.Get();
    TestDecision* decision = nullptr;
    if (c.trainedPolicy) {
        auto* policy = brain->object().AddComponent<PolicyDecision>();
        // Stay for both, as TestDecision below: moves that shoot arrows would build objects.
        ASSERT_TRUE(policy->SetPolicy(TOVEK_TEST_DATA "/policies/stay.json")) << policy->loadError();
    } else if (c.brainType == BrainType::Heuristic) {
        decision = brain->object().AddComponent<TestDecision>();
        decision->publicAction = {0.f, 0.f};  // Stay: a tap for each
    }
    brain->brainType = c.brainType;
    brain->InitializeBrain();
    auto* academy = world.Find("TovekAcademy")->GetComponent<Academy>();
    ASSERT_TRUE(academy);
    ASSERT_EQ(academy->frameToSkip, c.frameSkip);
    for (int i = 0; i < 300; ++i) RunFrame(world);
    const int32_t steps = agent->stepCounter;
    if (decision) decision->publicState.clear();
    const long allocations = AllocationsOver(world, 200);
    EXPECT_GT(agent->stepCounter, steps) << "the agent stepped in the counted frames";
    if (decision) {
        EXPECT_EQ(decision->publicState.size(), 102u) << "the decision saw the fighter agent's state";
    }
    if (decision || c.trainedPolicy) {
        EXPECT_EQ(agent->agentStoredAction, (std::vector<float>{0.f, 0.f}));
    }
    EXPECT_EQ(allocations, 0);
}

const DecisionCase kDecisionCases[] = {
    {"HeuristicEveryStep", BrainType::Heuristic, 0},    {"HeuristicEveryFourthStep", BrainType::Heuristic, 3},
    {"PlayerEveryStep", BrainType::Player, 0},          {"PlayerEveryFourthStep", BrainType::Player, 3},
    {"PolicyEveryStep", BrainType::Heuristic, 0, true}, {"PolicyEveryFourthStep", BrainType::Heuristic, 3, true},
};
INSTANTIATE_TEST_SUITE_P(Backends, AgentDecisionAllocations, ::testing::ValuesIn(kDecisionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The External back-end with a trainer (the stand-in, another process) on the loopback, a decision
// every fourth step: the states go out, the actions come in and reach the agent without a JSON
// tree or a map on the way.
TEST(ExternalDecisionAllocations, ADecisionWithTheTrainerAllocatesNothingOnceWarm) {
    app::StandIn trainer("--plan RESET --forever");
    ASSERT_GT(trainer.port, 0);
    AgentRunSettings::Current() = AgentRunSettings{};
    AgentRunSettings::Current().frameSkip = 3;
    AgentRunSettings::Current().trainerTimeout = 10.0;
    AgentRunSettings::Current().commandLine = {"--port", std::to_string(trainer.port)};
    GameSettings::Current().opponent = "idle";
    {
        World world;
        LogCapture logs;
        ASSERT_TRUE(LoadScene(world, "Arena", 5));
        RunFrame(world);
        auto* agent = world.Find("Holder0")->GetComponent<AgentsController>();
        ASSERT_TRUE(agent && agent->brain);
        ASSERT_EQ(agent->brain->brainType, BrainType::External);
        for (int i = 0; i < 300; ++i) RunFrame(world);
        const int32_t steps = agent->stepCounter;
        const long allocations = AllocationsOver(world, 200);
        EXPECT_GT(agent->stepCounter, steps) << "the agent stepped in the counted frames";
        EXPECT_EQ(agent->agentStoredAction.size(), 2u);
        EXPECT_EQ(allocations, 0);
        TrainerConnection::CloseShared();
    }
    AgentRunSettings::Current() = AgentRunSettings{};
    GameSettings::Current().opponent.clear();
    EXPECT_TRUE(trainer.Report().is_object());
}

TEST(NativeDecisionAllocations, AWarmDecisionOfAGameInThisProcessAllocatesNothing) {
    // The in-process environment's whole decision: the moves into the link, the paused step
    // continued, the frames up to the next decision and the answer written into the arrays. The
    // fighters jab where they stand (knock-outs have a test of their own, below).
    tovek::testing::TempDir folder("native_allocations");
    native::GameSettings settings;
    settings.opponent = "idle";
    settings.maxEpisodeSteps = 0;
    settings.dataDir = folder.path().string();
    native::VectorEnv env(settings, 1, 1, 1, 7);
    env.Reset({std::nullopt});
    int64_t moves[2] = {0, 0};
    for (int i = 0; i < 300; ++i) {
        moves[0] = moves[1] = i % 2;  // Stay, End (a jab or a shot)
        env.Step(moves);
    }
    const int32_t steps = env.all.step[0];
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 200; ++i) {
        moves[0] = moves[1] = i % 2;
        env.Step(moves);
    }
    g_counting = false;
    EXPECT_EQ(env.all.step[0], steps + 200) << "every counted call was a decision";
    EXPECT_EQ(g_allocations.load(), 0);
}

TEST(NativeDecisionAllocations, AKnockOutInTheArenaAllocatesNothingOnceWarm) {
    // Jony and then Kross run off the stage: two knock-outs, the second ending the episode. In the
    // next episode Jony's fall (the match rules, the knock-out's figures in the answer, Kross still
    // playing) is counted: once a knock-out has been played, one allocates nothing.
    tovek::testing::TempDir folder("native_knockout_allocations");
    native::GameSettings settings;
    settings.opponent = "idle";
    settings.maxEpisodeSteps = 0;
    settings.dataDir = folder.path().string();
    native::VectorEnv env(settings, 1, 1, 1, 7);
    env.Reset({std::nullopt});
    const int64_t jonyRuns[2] = {11, 0}, krossRuns[2] = {0, 11}, stay[2] = {0, 0};  // LargeLeft, Stay
    auto until = [&](const int64_t* moves, int most, auto&& done) {
        for (int i = 0; i < most && !done(); ++i) env.Step(moves);
        return done();
    };
    auto ended = [&] { return env.all.terminated[0] != 0 || env.all.truncated[0] != 0; };
    ASSERT_TRUE(until(jonyRuns, 2000, [&] { return env.all.kosTaken[0] == 1; })) << "Jony falls off the stage";
    ASSERT_FALSE(ended()) << "Kross is still on it";
    ASSERT_TRUE(until(krossRuns, 2000, ended)) << "then Kross, which ends the episode";
    for (int i = 0; i < 40; ++i) env.Step(stay);  // the next episode, warm again
    ASSERT_EQ(env.all.kosTaken[0], 0) << "a new episode";
    g_allocations = 0;
    g_counting = true;
    const bool fell = until(jonyRuns, 2000, [&] { return env.all.kosTaken[0] == 1; });
    for (int i = 0; fell && i < 40; ++i) env.Step(stay);
    const bool middle = fell && !ended();
    const bool last = middle && until(krossRuns, 2000, ended);
    g_counting = false;
    ASSERT_TRUE(middle) << "Jony's knock-out in the middle of the episode";
    ASSERT_TRUE(last) << "Kross's, which ends it";
    EXPECT_EQ(g_allocations.load(), 0);
}
}  // namespace
}  // namespace tovek::game
