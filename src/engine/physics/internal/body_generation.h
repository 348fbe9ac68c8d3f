// A count that changes whenever a Body2D is made or freed, so that colliders know when the
// body they found by walking up the hierarchy may no longer be the nearest one.
#pragma once

#include <cstdint>

#include "engine/core/game_context.h"

namespace tovek::physics {

struct BodyGenerationCount {
    uint64_t value = 0;
};
inline uint64_t& BodyGeneration() {
    return GameContext::Current().Get<BodyGenerationCount>().value;
}

}  // namespace tovek::physics
