// The cost of the CPU's decisions: one manager tick of several busy behaviour trees.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "engine/core/log.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/world.h"

namespace {

using namespace tovek;

// The tree has 14 nodes, the number given in the benchmark's label, so the two must change
// together. n starts at 0 and no node writes it, so the comparison with 1000000 keeps holding. lo
// and hi take their values from the manager's globals.
constexpr const char* kBusyTree = R"({
  "variables": {"n": {"type": "int", "value": 0}, "flag": "bool", "who": "object",
                "lo": {"type": "float", "global": "rootWaitMin"}, "hi": {"type": "float", "global": "rootWaitMax"}},
  "root": {"type": "ReactiveSelector", "children": [
    {"type": "ReactiveSequence", "children": [
      {"type": "Inverter", "child": {"type": "IsSet", "variable": "who"}},
      {"type": "CompareVariable", "variable": "n", "operation": "LessThan", "value": 1000000},
      {"type": "Parallel", "children": [
        {"type": "Wait", "min": {"var": "lo"}, "max": {"var": "hi"}},
        {"type": "Repeat", "count": 3, "child": {"type": "SetVariable", "variable": "flag", "value": true}}]}]},
    {"type": "WeightedChoice", "weights": [1, 1], "children": [
      {"type": "Timeout", "seconds": 0.1, "child": {"type": "Idle"}},
      {"type": "Cooldown", "seconds": 0.2, "child": {"type": "Wait", "seconds": 0.04}}]}]}})";

void BM_TreeManagerTick(benchmark::State& state) {
    LogCapture quiet;
    World world;
    ProjectSettings::ApplyTo(world);
    auto& manager = world.GetModule<bt::BehaviorTreeManager>();
    // Set before the trees are loaded, under the names that lo and hi refer to, so the first Wait
    // lasts between 0 and 0.1.
    manager.globals().Set("rootWaitMin", 0.f);
    manager.globals().Set("rootWaitMax", 0.1f);
    // Parsed once; all the trees are loaded from this one document.
    const Json tree = Json::parse(kBusyTree);
    for (int i = 0; i < state.range(0); ++i) {
        auto* t = world.CreateObject("Cpu " + std::to_string(i))->AddComponent<bt::BehaviorTree>();
        if (!t->LoadFromJson(tree, "busy tree")) {
            state.SkipWithError("the busy tree did not load");
            return;
        }
    }
    // Ticks the manager directly, so no frame or physics work enters the timing.
    for (auto _ : state) manager.Tick();
    state.SetLabel(std::to_string(state.range(0)) + " trees of 14 nodes");
}
BENCHMARK(BM_TreeManagerTick)->Arg(2)->Arg(6);

}  // namespace
