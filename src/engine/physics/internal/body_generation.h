// A count that changes whenever a Body2D is made or freed, so that colliders know when the
// body they found by walking up the hierarchy may no longer be the nearest one.
#pragma once

#include <cstdint>

namespace tovek::physics {

inline uint64_t& BodyGeneration() {
    static uint64_t generation = 0;
    return generation;
}

}  // namespace tovek::physics
