/*
 * Charges the thread's CPU time to one phase at a time: a mark holds the clock reading of the last
 * charge, and a switch adds the time since then to the phase being left. Each scope saves the
 * phase it interrupts and switches back to it at its end, so nesting needs no stack. The totals,
 * mark and current phase are plain globals, so one thread has to make all the calls.
 */
#include "engine/core/frame_profile.h"

#include <time.h>

#include <chrono>
#include <cstdio>

namespace tovek {

bool FrameProfile::enabled_ = false;

namespace {

constexpr int kPhases = static_cast<int>(FramePhase::Count);
// Indexed by phase number, so the order must follow FramePhase; a phase without a name here would
// leave a null pointer for Report to print.
constexpr const char* kNames[kPhases] = {"other",    "game step",    "static copy", "world layers",
                                         "UI check", "UI composite", "window copy", "present"};

int64_t g_ns[kPhases] = {};
int64_t g_frames = 0;
int64_t g_mark = 0;  ///< thread CPU clock when the current phase was last charged
FramePhase g_current = FramePhase::Other;
std::chrono::steady_clock::time_point g_wallStart;

int64_t ThreadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void SwitchTo(FramePhase next) {
    const int64_t now = ThreadNs();
    g_ns[static_cast<int>(g_current)] += now - g_mark;
    g_mark = now;
    g_current = next;
}

}  // namespace

void FrameProfile::Enable(bool on) {
    enabled_ = on;
    if (on) Reset();
}

void FrameProfile::Reset() {
    for (int64_t& ns : g_ns) ns = 0;
    g_frames = 0;
    // Without a fresh mark, the next charge would include time from before the reset.
    g_mark = ThreadNs();
    g_wallStart = std::chrono::steady_clock::now();
}

void FrameProfile::EndFrame() {
    if (enabled_) ++g_frames;
}

void FrameProfile::Scope::Enter(FramePhase phase) {
    previous_ = g_current;
    active_ = true;
    SwitchTo(phase);
}

void FrameProfile::Scope::Leave() {
    SwitchTo(previous_);
}

std::string FrameProfile::Report() {
    // Switching to the phase already current only charges it up to now, so the table includes the
    // stretch still running.
    SwitchTo(g_current);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_wallStart).count();
    const double frames = g_frames > 0 ? static_cast<double>(g_frames) : 1.0;
    std::string out;
    char line[160];
    std::snprintf(line, sizeof line, "frame profile: %lld frames in %.1f s of wall time (%.1f a second)\n",
                  static_cast<long long>(g_frames), wall, wall > 0 ? static_cast<double>(g_frames) / wall : 0.0);
    out += line;
    std::snprintf(line, sizeof line, "  %-14s %12s %12s\n", "phase", "ms a frame", "% of a core");
    out += line;
    int64_t total = 0;
    for (int i = 0; i < kPhases; ++i) {
        total += g_ns[i];
        // For example, 24,000,000 ns over 4 frames in 0.1 s of wall time gives 6 ms a frame and
        // 24% of a core.
        std::snprintf(line, sizeof line, "  %-14s %12.3f %12.2f\n", kNames[i],
                      static_cast<double>(g_ns[i]) / 1e6 / frames,
                      wall > 0 ? 100.0 * static_cast<double>(g_ns[i]) / 1e9 / wall : 0.0);
        out += line;
    }
    std::snprintf(line, sizeof line, "  %-14s %12.3f %12.2f\n", "total", static_cast<double>(total) / 1e6 / frames,
                  wall > 0 ? 100.0 * static_cast<double>(total) / 1e9 / wall : 0.0);
    out += line;
    return out;
}

}  // namespace tovek
