/*
 * Registers the decision component under the name "Decision", with an empty body.
 */
#include "agents/decision.h"

#include "engine/scene/fields.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(Decision, "Decision") {}

}  // namespace tovek::game
