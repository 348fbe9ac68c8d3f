// One number for the state of a run, printed by `--hash`: two runs that agree on it went the same way.
#pragma once

#include <cstdint>
#include <string>

namespace tovek {
class World;
}

namespace tovek::app {

/// 64-bit FNV-1a over the step count, every active object's name and world placement, every
/// fighter's velocity, damage and flags, every animator's state and time per layer, and the
/// random source. Floats enter bit for bit, so any difference at all changes it.
uint64_t StateHash(const World& world);
/// The hash as the run prints it: 16 lowercase hex digits.
std::string FormatStateHash(uint64_t hash);

}  // namespace tovek::app
