// An animator controller file: parsed like a shipped one; one that loads then runs on an object while
// every parameter changes, so transitions, blends and curves see what the file describes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/anim/animator_controller.h"
#include "engine/scene/object.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/world.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovek::fuzz::Init();
    const std::string asset = "animators/fuzz_animator.json";
    tovek::fuzz::WriteOverlayFile(asset, data, size);
    std::vector<std::string> errors;
    auto controller = tovek::AnimatorController::Load(asset, errors);
    if (!controller) {
        if (errors.empty()) __builtin_trap();  // a refused file must say why
        return 0;
    }
    tovek::World world;
    tovek::ProjectSettings::ApplyTo(world);
    tovek::Object* o = world.CreateObject("Fuzzed");
    auto* animator = o->AddComponent<tovek::Animator>();
    animator->controller = asset;
    if (!animator->EnsureController()) __builtin_trap();  // it loaded a moment ago
    for (int frame = 0; frame < 12; ++frame) {
        int k = frame;
        for (const tovek::AnimParam& p : controller->params) {
            ++k;
            switch (p.type) {
                case tovek::AnimParamType::Bool:
                    animator->SetBool(p.hash, k % 2 == 0);
                    break;
                case tovek::AnimParamType::Int:
                    animator->SetInteger(p.hash, k % 5 - 2);
                    break;
                case tovek::AnimParamType::Float:
                    animator->SetFloat(p.hash, static_cast<float>(k % 7) * 0.5f - 1.5f);
                    break;
            }
        }
        tovek::fuzz::Steps(world, 1);
    }
    for (int layer = 0; layer < animator->layerCount(); ++layer) (void)animator->CurrentStateFullPath(layer);
    return 0;
}
