/*
 * Two animator callbacks that correct Ken's motion around state changes. One runs as a posture
 * state ends and moves the object by the gap between the collider offset the animation finished at
 * and the default of the posture it ends in. The other runs as a state is entered and scales the
 * factor stored on Ken, so repeated entries compound until a landing callback restores it. That
 * factor lives on Ken and not in the hook, so it outlasts a rebuilt hook.
 */
#include "game/characters/ken_hooks.h"

#include <stdexcept>

#include "engine/anim/animator.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/io/json_text.h"
#include "engine/scene/fields.h"
#include "engine/scene/object.h"

namespace tovek::game {

// ---- KenTransfromFixBehavior -----------------------------------------------------------------------

TOVEK_DEFINE_STATE_HOOK(KenTransfromFixBehavior, "KenTransfromFixBehavior") {
    fields.Field("lastFrameColliderOffsetXX", &KenTransfromFixBehavior::lastFrameColliderOffsetXX)
        .Custom(
            "endKenPosture",
            [](KenTransfromFixBehavior& h, const Json& j, LoadContext&) {
                if (j == "Open" || j == 0)
                    h.endKenPosture = KenPosture::Open;
                else if (j == "Close" || j == 1)
                    h.endKenPosture = KenPosture::Close;
                else
                    throw std::runtime_error("expected a posture, \"Open\" (0) or \"Close\" (1), not " + QuoteJson(j));
            })
        .Field("defaultOpenColliderOffsetXX", &KenTransfromFixBehavior::defaultOpenColliderOffsetXX)
        .Field("defaultCloseColliderOffsetXX", &KenTransfromFixBehavior::defaultCloseColliderOffsetXX);
}

KenTransfromFixBehavior::KenTransfromFixBehavior() : hitstunAnimatorParamHash(NameHash("hitstun")) {}

// With a last-frame offset of 0.3 and the default close offset of 0.1, a state ending in Close
// gives 0.2; ending in Open at -0.01 gives 0.31.
float KenTransfromFixBehavior::Shift() const {
    switch (endKenPosture) {
        case KenPosture::Close:
            return lastFrameColliderOffsetXX - defaultCloseColliderOffsetXX;
        case KenPosture::Open:
            return lastFrameColliderOffsetXX - defaultOpenColliderOffsetXX;
    }
    return 0.f;
}

void KenTransfromFixBehavior::onAnimStateExit(Animator& animator, const AnimStateInfo&, int) {
    Object& o = animator.object();
    const bool hitstun = animator.GetBool(hitstunAnimatorParamHash);
    Log::Info(hitstun ? "hitstunParam: True" : "hitstunParam: False", &o);
    // A posture cut short by a hit never reached its last frame, so there is nothing to make up for.
    if (hitstun) return;
    Log::Info("OSE collider fix", &o);
    // Yaw 0 counts as facing right, and every other yaw mirrors the shift. A shift of 0.2 at scale
    // 1 takes x from 3 to 3.2 facing right, or to 2.8 otherwise.
    const float s = o.yaw() == 0.f ? 1.f : -1.f;
    Vec3 p = o.position();
    p.x += s * Shift() * o.local.scale.x;
    o.SetPosition(p);
}

// ---- DecayAnimationMoveVectorBehavior --------------------------------------------------------------

TOVEK_DEFINE_STATE_HOOK(DecayAnimationMoveVectorBehavior, "DecayAnimationMoveVectorBehavior") {
    fields.Field("decayMultiplier", &DecayAnimationMoveVectorBehavior::decayMultiplier);
}

void DecayAnimationMoveVectorBehavior::onAnimStateEnter(Animator& animator, const AnimStateInfo&, int) {
    // The landing callback is added only when this hook first finds Ken; adding it on each entry
    // would grow the list without end.
    if (!ken) {
        ken = animator.object().GetComponent<Ken>();
        if (!ken) return;
        // The animator may make its hooks again (a rebind) while Ken lives on, so the landing callback
        // holds Ken weakly and nothing of this hook.
        Ref<Ken> weak = ken;
        ken->onFirstGrounded.push_back([weak] {
            if (Ken* k = weak.Get()) k->dolphinDecay = 1.f;
        });
    }
    // This multiplies the present value instead of assigning it: at a multiplier of 0.5,
    // successive entries without a landing give 0.5, 0.25, 0.125.
    ken->dolphinDecay = decayMultiplier * ken->dolphinDecay;
}

}  // namespace tovek::game
