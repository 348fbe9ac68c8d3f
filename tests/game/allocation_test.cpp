// The per-step paths allocate nothing once warm: the fighters' casts and overlaps, the touch
// dispatch, the trigger pass, the animator. Counted by replacing the global allocation functions in
// this test binary (they only count while a test asks them to).
// The replacement pair below is malloc/free on purpose; the compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/scene/scene_builder.h"
#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "game/characters/arrow_controller.h"
#include "game/characters/jony.h"
#include "game/cpu/ai_action_executer.h"
#include "game/match/game_prefs.h"
#include "game/match/fixed_step_behaviour_manager.h"
#include "support/sandbox_fixture.h"
#include "support/teams_fixture.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return ::operator new(size, t); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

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
    auto swipe = [&](int i) { ex->SetTouch(static_cast<int>((i / 10) % 2 ? AIActionName::SmallLeft : AIActionName::SmallRight)); };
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
