// The fighter stage with a behaviour tree on a fighter, points to aim at, and one-tick helpers.
#pragma once

#include <string>

#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "support/fighter_fixture.h"

namespace tovek::game::testing {

class CpuTaskTest : public FighterTest {
  protected:
    /// Loads `root` (a node) on `pc`'s object with the object variables "t", "u" and "l".
    bt::BehaviorTree* Tree(Player* pc, const std::string& root) {
        auto* tree = pc->object().GetComponent<bt::BehaviorTree>();
        if (!tree) tree = pc->object().AddComponent<bt::BehaviorTree>();
        // The character templates carry their tree disabled until a CPU side takes the fighter.
        tree->SetEnabled(true);
        EXPECT_TRUE(tree->LoadFromJson(
            Json::parse(R"({"variables": {"t": "object", "u": "object", "l": "object"}, "root": )" + root + "}"),
            "task tree"))
            << tree->loadError();
        return tree;
    }
    Object* Point(Vec2 at, const char* name = "Point") {
        Object* o = world.CreateObject(name);
        o->SetPosition(Vec3{at.x, at.y, 0.f});
        return o;
    }
    bt::TaskResult Tick(bt::BehaviorTree* tree) {
        world.GetModule<bt::BehaviorTreeManager>().Tick();
        return tree->lastResult();
    }
};

}  // namespace tovek::game::testing
