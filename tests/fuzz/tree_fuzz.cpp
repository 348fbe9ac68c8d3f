// A behaviour-tree file, loaded by a tree component like a shipped one and ticked: a tree that does
// not load names why and stays idle; one that loads runs whatever its tasks find around them.
#include <cstddef>
#include <cstdint>

#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "engine/scene/object.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/world.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovek::fuzz::Init();
    const char* asset = "trees/fuzz_tree.json";
    tovek::fuzz::WriteOverlayFile(asset, data, size);
    tovek::World world;
    tovek::ProjectSettings::ApplyTo(world);
    world.CreateObject("Target")->SetPosition(tovek::Vec3{3.f, 1.f, 0.f});
    tovek::Object* cpu = world.CreateObject("Cpu");
    auto* tree = cpu->AddComponent<tovek::bt::BehaviorTree>();
    if (!tree->SetAsset(asset)) {
        if (tree->loadError().empty() || tree->loaded()) __builtin_trap();  // refused: says why, stays idle
        return 0;
    }
    auto& manager = world.GetModule<tovek::bt::BehaviorTreeManager>();
    for (int i = 0; i < 16; ++i) {
        manager.Tick();
        world.RunFrame(world.clock().fixedDeltaTime);
        world.EndOfFrame();
    }
    (void)tree->DeepestRunningTask();
    return 0;
}
