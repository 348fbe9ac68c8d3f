/*
 * Suspends the sequence before each clock test, so even a wait of zero seconds takes one step.
 */
#include "game/common/my_utils.h"

#include "engine/scene/world.h"

namespace tovek::game {

TimedSequence MyUtils::WaitForSecondsFixed(float timeToWait) {
    World& world = World::Get();
    const float start = world.clock().Now();
    do {
        co_await NextStep{};
    } while (!(world.clock().Now() > start + timeToWait));
}

}  // namespace tovek::game
