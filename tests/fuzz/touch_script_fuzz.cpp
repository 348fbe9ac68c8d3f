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
    // Two objects exist ("P0 Jony" and its child "P0 Jony/Icon"); any other name is not found.
    const auto objectToScreen = [&](const std::string& name, tovek::Vec2 offset) -> std::optional<tovek::Vec2> {
        if (name == "P0 Jony") return toScreen({-0.75f + offset.x, 0.7f + offset.y});
        if (name == "P0 Jony/Icon") return toScreen({-4.f + offset.x, 5.f + offset.y});
        return std::nullopt;
    };
    // Entries come in frame order: feed each frame once, counting the samples it holds.
    const auto& entries = script.entries();
    size_t fed = 0;
    for (size_t i = 0; i < entries.size();) {
        const int64_t frame = entries[i].frame;
        size_t missing = 0;
        for (; i < entries.size() && entries[i].frame == frame; ++i)
            missing += !entries[i].at.empty() && !objectToScreen(entries[i].at, entries[i].atOffset);
        samples.clear();
        std::string feedError;
        if (!script.Feed(frame, toScreen, objectToScreen, samples, feedError) &&
            (missing == 0 || feedError.rfind("fuzz.jsonl:", 0) != 0))
            __builtin_trap();  // only a missing object is refused, and it is named
        fed += samples.size() + missing;
        script.RestartsAt(frame);
    }
    if (fed != script.entries().size() || !script.Finished()) __builtin_trap();
    return 0;
}
