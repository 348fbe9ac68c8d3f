// The game reads fingers in the platform's own sample type.
#pragma once

#include "engine/input/touch_sample.h"

namespace tovek::game {
using tovek::FingerPhase;
using tovek::FingerPhaseName;
using tovek::ParseFingerPhase;
using tovek::TouchSample;
}  // namespace tovek::game
