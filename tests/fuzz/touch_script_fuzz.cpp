// Touch scripts come from users' files: parse any bytes, then feed every frame that has samples.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/touch_script.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovek::fuzz::Init();
    const std::string text(reinterpret_cast<const char*>(data), size);
    tovek::app::TouchScript script;
    std::string error;
    if (!script.Parse(text, "fuzz.jsonl", error)) {
        // A refused script must say where and why, and keep nothing.
        if (error.rfind("fuzz.jsonl:", 0) != 0 || !script.entries().empty() || !script.restartFrames().empty())
            __builtin_trap();
        return 0;
    }
    std::vector<tovek::TouchSample> samples;
    const auto toScreen = [](tovek::Vec2 w) { return tovek::Vec2{w.x * 40.f + 640.f, w.y * 40.f + 360.f}; };
    size_t fed = 0;
    int64_t lastFrame = -1;  // frames are never negative
    for (const auto& entry : script.entries()) {
        if (entry.frame == lastFrame) continue;
        lastFrame = entry.frame;
        samples.clear();
        script.Feed(entry.frame, toScreen, samples);
        fed += samples.size();
        script.RestartsAt(entry.frame);
    }
    if (fed != script.entries().size() || !script.Finished()) __builtin_trap();
    return 0;
}
