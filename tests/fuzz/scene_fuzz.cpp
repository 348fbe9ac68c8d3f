// A scene file, loaded by name through the scene list like a shipped one, then stepped: whatever it
// holds, the load either succeeds or names its errors, and the world runs or stays empty.
#include <cstddef>
#include <cstdint>

#include "engine/scene/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovek::fuzz::Init();
    static const bool listed = [] {
        tovek::fuzz::WriteOverlayFile("scenes/scenes.json", R"({"scenes": {"FuzzScene": "scenes/fuzz_scene.json"}})");
        return true;
    }();
    (void)listed;
    tovek::fuzz::WriteOverlayFile("scenes/fuzz_scene.json", data, size);
    tovek::World world;
    tovek::ProjectSettings::ApplyTo(world);
    tovek::SceneBuilder::InstallSceneLoader(world);
    if (tovek::SceneBuilder::LoadScene(world, "FuzzScene")) tovek::fuzz::Steps(world, 3);
    return 0;
}
