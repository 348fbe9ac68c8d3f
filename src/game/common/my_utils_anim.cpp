// The animator-parameter helper of MyUtils: kept apart so the common helpers build without the animator.
#include "engine/anim/animator.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "game/common/my_utils.h"

namespace tovek::game {

int MyUtils::HashAnimatorParam(const Animator& animator, const std::string& paramName) {
    if (animator.HasParameter(std::string_view(paramName))) return NameHash(paramName);
    // The message reads exactly so, with no blank before "doesnt": logs are matched on it.
    Log::Error("Animator of " + ShortName(animator.name()) + "doesnt have a param " + paramName, &animator.object());
    return 0;
}

}  // namespace tovek::game
