/*
 * Keeps the behaviour trees ordered by instance ID and ticks those that are loaded and active,
 * once for a step number however often it is repeated in a row. During a tick, Register appends
 * and Unregister nulls a slot, so indices hold still; Tick restores the order after its loop.
 */
#include "engine/bt/behavior_tree_manager.h"

#include <algorithm>
#include <filesystem>

#include "engine/bt/behavior_tree.h"
#include "engine/core/log.h"
#include "engine/io/assets.h"

namespace tovek::bt {

BehaviorTreeManager::BehaviorTreeManager(World&) {
    std::filesystem::path file;
    std::string error;
    // Returns without logging: the declarations are optional, and a world without them just has no
    // declared globals.
    if (!Assets::Resolve(kGlobalsAsset, file, error) || !std::filesystem::exists(file)) return;
    const Json* json = Assets::LoadJson(kGlobalsAsset, error);
    if (!json) {
        Log::Error(std::string("global tree variables not declared: ") + error);
        return;
    }
    const Json* decls = json->is_object() && json->contains("globals") ? &(*json)["globals"] : nullptr;
    if (!decls) {
        Log::Error(std::string(kGlobalsAsset) + ": expected {\"globals\": {name: type, ...}}");
        return;
    }
    if (!globals_.LoadDeclarations(*decls, std::string(kGlobalsAsset) + ": globals", error)) Log::Error(error);
}

void BehaviorTreeManager::Register(BehaviorTree* tree) {
    if (std::find(trees_.begin(), trees_.end(), tree) != trees_.end()) return;
    // Creation order: a tree woken late (its object was inactive at load) still takes its place.
    auto at = std::upper_bound(trees_.begin(), trees_.end(), tree, [](const BehaviorTree* a, const BehaviorTree* b) {
        return a->GetInstanceID() < b->GetInstanceID();
    });
    if (ticking_) {
        trees_.push_back(tree);  // ticked from the next tick on; sorted then
        sortPending_ = true;
    } else {
        trees_.insert(at, tree);
    }
}

void BehaviorTreeManager::Unregister(BehaviorTree* tree) {
    auto it = std::find(trees_.begin(), trees_.end(), tree);
    if (it == trees_.end()) return;
    // Erasing now would make the running loop skip a tree: with A, B, C and B removed at index 1,
    // C slides to 1 while the loop moves on to 2.
    if (ticking_) {
        *it = nullptr;
        removedWhileTicking_ = true;
    } else {
        trees_.erase(it);
    }
}

void BehaviorTreeManager::Tick() {
    ++ticks_;
    ticking_ = true;
    const size_t count = trees_.size();  // trees made during the tick start on the next one
    for (size_t i = 0; i < count; ++i) {
        // Indexed afresh on each pass, since a Register during a tick can reallocate the vector.
        // Null marks a tree unregistered in this tick.
        BehaviorTree* tree = trees_[i];
        if (!tree || !tree->loaded() || !tree->IsActiveAndEnabled()) continue;
        try {
            tree->Tick();
        } catch (const std::exception& e) {
            Log::Error(tree->Describe() + ": a task failed, the tree is disabled: " + e.what(), &tree->object());
            tree->SetEnabled(false);
        }
    }
    ticking_ = false;
    if (removedWhileTicking_) {
        // Must precede the sort below, whose comparison dereferences each entry.
        trees_.erase(std::remove(trees_.begin(), trees_.end(), nullptr), trees_.end());
        removedWhileTicking_ = false;
    }
    if (sortPending_) {
        std::stable_sort(trees_.begin(), trees_.end(), [](const BehaviorTree* a, const BehaviorTree* b) {
            return a->GetInstanceID() < b->GetInstanceID();
        });
        sortPending_ = false;
    }
}

bool BehaviorTreeManager::TickForStep(int64_t step) {
    if (step == lastStep_) return false;
    // Stored before the hooks run, so a hook calling back with the same step gets false. Steps 7,
    // 7, 8 tick, return false, tick.
    lastStep_ = step;
    for (auto& hook : beforeStepTick) hook(step);
    Tick();
    return true;
}

}  // namespace tovek::bt
