// The world's behaviour-tree manager: every BehaviorTree in creation order, the global tree variables,
// and one tick of all enabled trees on request. Nothing ticks it on its own: the game's step relay
// calls TickForStep once per physics step.
#pragma once

#include <functional>
#include <vector>

#include <cstdint>
#include <vector>

#include "engine/bt/variables.h"
#include "engine/scene/world.h"

namespace tovek::bt {

class BehaviorTree;

class BehaviorTreeManager : public WorldSystem {
  public:
    explicit BehaviorTreeManager(World& world);

    /// The asset that declares the global tree variables, read when the manager is made.
    static constexpr const char* kGlobalsAsset = "trees/globals.json";

    /// Ticks every enabled tree on an active object once, in creation order. A tree whose tick throws
    /// is reported, halted and disabled; the others go on.
    void Tick();
    /// Tick, at most once for a given physics step: a second relay in the scene cannot double the
    /// trees' rate. Returns false when the step was already ticked.
    bool TickForStep(int64_t step);
    /// Called in each step's tick slot just before the trees tick (tools that drive the CPU by script).
    std::vector<std::function<void(int64_t step)>> beforeStepTick;
    /// Manager ticks so far.
    int64_t ticks() const { return ticks_; }

    GlobalVariables& globals() { return globals_; }
    const std::vector<BehaviorTree*>& trees() const { return trees_; }

    void Register(BehaviorTree* tree);
    void Unregister(BehaviorTree* tree);

  private:
    GlobalVariables globals_;
    std::vector<BehaviorTree*> trees_;
    bool ticking_ = false;
    bool removedWhileTicking_ = false;
    bool sortPending_ = false;
    int64_t ticks_ = 0;
    int64_t lastStep_ = -1;
};

}  // namespace tovek::bt
