// One finger's state in one frame, as the touch screen reports it (pixels, y up from the bottom-left).
#pragma once

#include <cstdint>

#include "engine/core/math.h"

namespace tovek {

enum class FingerPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct TouchSample {
    int32_t fingerId = 0;
    FingerPhase phase = FingerPhase::Began;
    Vec2 position{};       ///< screen pixels
    Vec2 deltaPosition{};  ///< pixels moved since this finger's previous sample
};

const char* FingerPhaseName(FingerPhase phase);
/// Parses "Began", "Moved", "Stationary", "Ended" or "Canceled".
bool ParseFingerPhase(const char* name, FingerPhase& out);

}  // namespace tovek
