// A world with the test trees' assets folder, a probe task that records what the tree does to it, and
// helpers to build and tick trees from inline JSON.
#pragma once

#include <string>
#include <vector>

#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "engine/io/assets.h"
#include "support/world_fixture.h"

namespace tovek::bt::testing {

/// What the probes did, as "id:awake", "id:start", "id:update", "id:halt".
std::vector<std::string>& ProbeEvents();

class TreeTest : public tovek::testing::WorldTest {
  protected:
    TreeTest() : savedRoot_(Assets::Root()) {
        Assets::SetRoot(TOVEK_TEST_DATA);
        ProbeEvents().clear();
    }
    ~TreeTest() override { Assets::SetRoot(savedRoot_); }

  public:
    BehaviorTreeManager& manager() { return world.GetModule<BehaviorTreeManager>(); }
    BehaviorTree* Make(const std::string& json, const std::string& name = "Cpu") {
        Object* o = world.CreateObject(name);
        auto* tree = o->AddComponent<BehaviorTree>();
        tree->LoadFromJson(Json::parse(json), "test tree");
        return tree;
    }
    TaskResult Tick(BehaviorTree* tree) {
        manager().Tick();
        return tree->lastResult();
    }
    void SetInt(BehaviorTree* tree, const char* name, int value) {
        ASSERT_TRUE(tree->SetVariable<int32_t>(name, value));
    }
    static int Count(const std::string& event) {
        int n = 0;
        for (const auto& e : ProbeEvents()) n += e == event;
        return n;
    }

  private:
    std::filesystem::path savedRoot_;
};

}  // namespace tovek::bt::testing
