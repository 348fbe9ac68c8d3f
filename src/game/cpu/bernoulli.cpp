/*
 * Makes one fresh random draw per update and finishes at once, without ever returning Running.
 */
#include "game/cpu/bernoulli.h"

#include "engine/core/random.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(Bernoulli, "Bernoulli") {
    fields.Field("successProbability", &Bernoulli::successProbability);
}

bt::TaskResult Bernoulli::onTaskUpdate() {
    const float r = Random::Value();
    // A draw of 0.3 succeeds against 0.5.
    return r < successProbability.Get() ? bt::TaskResult::Success : bt::TaskResult::Failure;
}

}  // namespace tovek::game
