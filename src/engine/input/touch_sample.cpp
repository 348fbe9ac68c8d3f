/*
 * Converts finger phases to and from their names through one table, whose order must match the
 * enum's values because both directions use the index.
 */
#include "engine/input/touch_sample.h"

#include <cstring>

namespace tovek {

namespace {
constexpr const char* kNames[] = {"Began", "Moved", "Stationary", "Ended", "Canceled"};
}

const char* FingerPhaseName(FingerPhase phase) {
    return kNames[static_cast<int>(phase)];
}

// Case matters; without a match `out` is left as it was.
bool ParseFingerPhase(const char* name, FingerPhase& out) {
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(name, kNames[i]) == 0) {
            out = static_cast<FingerPhase>(i);
            return true;
        }
    return false;
}

}  // namespace tovek
