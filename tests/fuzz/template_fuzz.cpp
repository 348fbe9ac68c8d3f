// A template file, instantiated twice (the second inside the first, placed and turned), then stepped.
#include <cstddef>
#include <cstdint>

#include "engine/scene/object.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "fuzz/fuzz_support.h"

// Builds objects from the fuzzer's bytes, served as a template file, in a world made anew for each
// input. A null first instance means nothing was built, so the run ends before the second call,
// which needs the first as parent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovek::fuzz::Init();
    tovek::fuzz::WriteOverlayFile("templates/fuzz_template.json", data, size);
    tovek::World world;
    tovek::ProjectSettings::ApplyTo(world);
    tovek::SceneBuilder::InstallSceneLoader(world);
    tovek::Object* first = tovek::SceneBuilder::Instantiate(world, "fuzz_template");
    if (!first) return 0;
    tovek::SceneBuilder::Instantiate(world, "fuzz_template", {1.f, 2.f, 0.f}, 180.f, first);
    tovek::fuzz::Steps(world, 3);
    return 0;
}
