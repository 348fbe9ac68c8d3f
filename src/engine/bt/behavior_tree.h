// The "BehaviorTree" component: a tree asset run on its object. It loads when created; a tree that
// fails to load reports why (file and place) and stays idle. Only the world's BehaviorTreeManager
// ticks it, and the manager is ticked only by the game's step relay.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/bt/task.h"
#include "engine/bt/variables.h"
#include "engine/scene/component.h"

namespace tovek::bt {

class BehaviorTreeManager;

class BehaviorTree : public Component {
    TOVEK_COMPONENT(BehaviorTree, Component)

    /// The tree asset under assets/, e.g. "trees/jony.json".
    std::string asset;

    BehaviorTree();
    ~BehaviorTree() override;

    void onCreate() override;
    void onDisable() override;
    void onDestroy() override;

    /// Replaces the asset and loads it at once (the running nodes of the old tree are halted first).
    /// False, with the error logged, when the new one does not load; the tree then stays idle.
    bool SetAsset(std::string assetName);
    /// Binds this tree's global variables to `scope` instead of the world's from its next load on
    /// (null: the world's again), so one side's trees can read settings of their own. The scope must
    /// outlive the tree's use of it.
    void UseGlobals(GlobalVariables* scope) { globalsScope_ = scope; }
    /// Loads a tree from JSON already in hand; `label` names it in messages.
    bool LoadFromJson(const Json& tree, const std::string& label);
    bool loaded() const { return root_ != nullptr; }
    const std::string& loadError() const { return loadError_; }

    /// One tick: awakes every task on the first one, then updates the root. The root starts again on
    /// the tick after it finishes. Called by the manager.
    TaskResult Tick();
    /// Halts every running node; the next tick starts from the root.
    void HaltAll();
    int64_t ticks() const { return ticks_; }
    TaskResult lastResult() const { return lastResult_; }
    Task* root() const { return root_.get(); }
    /// The deepest node that is running now, or null (for traces).
    const Task* DeepestRunningTask() const;

    /// The tree variable declared as `name`, or null. A slot found stays the variable's until the
    /// tree is cleared or loaded again, which `layout()` counts.
    VarSlot* FindVariable(std::string_view name);
    uint64_t layout() const { return layout_; }
    const std::vector<std::string>& variableNames() const { return variableNames_; }
    /// Sets tree variable `name` when the tree declares it with type T; false (silently) otherwise,
    /// so that components may feed variables that only some trees use. Allocates nothing.
    template <class T>
    bool SetVariable(std::string_view name, T value) {
        VarSlot* slot = FindVariable(name);
        if (!slot || slot->type != VarTypeOf<T>::value) return false;
        slot->Set(value);
        return true;
    }

  private:
    friend class TreeLoader;
    void Clear();
    std::unique_ptr<Task> root_;
    std::vector<Task*> tasks_;  ///< every node, depth first
    std::deque<VarSlot> variables_;
    std::vector<std::string> variableNames_;
    std::vector<VarSlot*> variableSlots_;  ///< own or global, parallel to the names
    std::string loadError_;
    bool awake_ = false;
    BehaviorTreeManager* manager_ = nullptr;  ///< set while registered
    GlobalVariables* globalsScope_ = nullptr;
    int64_t ticks_ = 0;
    uint64_t layout_ = 0;
    TaskResult lastResult_ = TaskResult::Failure;
};

}  // namespace tovek::bt
