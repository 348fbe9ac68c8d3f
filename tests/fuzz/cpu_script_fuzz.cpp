// CPU scripts come from users' files: read any bytes as one. A refused script says where and why and
// keeps nothing; an accepted one holds only actions in range, for named fighters, in step order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/cpu_script.h"
#include "fuzz/fuzz_support.h"
#include "game/cpu/ai_action_executer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovek::fuzz::Init();
    tovek::fuzz::WriteOverlayFile("scripts/fuzz_cpu.jsonl", data, size);
    const std::string path = (tovek::fuzz::OverlayDir() / "scripts/fuzz_cpu.jsonl").string();
    tovek::app::CpuScript script;
    std::string error;
    if (!script.Load(path, error)) {
        if (error.rfind(path + ":", 0) != 0 || !script.entries().empty()) __builtin_trap();
        return 0;
    }
    int64_t last = -1;
    for (const auto& e : script.entries()) {
        if (e.action < 0 || e.action >= tovek::game::kNumAIActions || e.step < last || e.fighter.empty())
            __builtin_trap();
        last = e.step;
    }
    return 0;
}
