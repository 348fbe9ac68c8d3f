#include "game/match/sandbox_rules.h"

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/physics/collider2d.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/common/level.h"
#include "game/fighter/player.h"
#include "game/input/touch_controller.h"
#include "game/match/boundary.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(SandboxRules, "SandboxRules") {
    fields.Field("boundary", &SandboxRules::boundary).Field("isLogEnabled", &SandboxRules::isLogEnabled);
}

void SandboxRules::onStart() {
    if (!boundary) boundary = world().FindComponent<Boundary>();
    if (!boundary) {
        Log::Error("SandboxRules: no Boundary in the scene; fighters that fly off stay off", &object());
        return;
    }
    Ref<SandboxRules> self = this;
    boundary->boundaryExit.push_back([self](Collider2D& c) {
        if (!self) return;
        // A fighter's own collider sends it back; anything else that got this far (a stray arrow)
        // would only fall forever, so it goes.
        if (c.object().tag != "Player") {
            if (self->isLogEnabled)
                Log::Info("SandboxRules: " + c.object().name() + " left the stage", &self->object());
            c.object().SetActive(false);
        } else if (Player* pc = c.object().GetComponent<Player>()) {
            self->Respawn(*pc);
        }
    });
}

void SandboxRules::Respawn(Player& pc) {
    Level* level = Level::level();
    const Object* spawn = nullptr;
    if (level && pc.iPlayerPort >= 0 && pc.iPlayerPort < static_cast<int>(level->spawnTransformListList.size()) &&
        !level->spawnTransformListList[pc.iPlayerPort].empty())
        spawn = level->spawnTransformListList[pc.iPlayerPort][0].Get();
    if (!spawn) {
        Log::Error("SandboxRules: no spawn point for port " + std::to_string(pc.iPlayerPort), &object());
        return;
    }
    // Leaving and re-entering the stage ends the fighter's routines (lags, pulses) with its old life,
    // and lets go of the fingers that held it: a new life starts with a new touch.
    if (TouchController* touch = TouchController::Current())
        while (touch->BoundTouchable(&pc)) touch->RemoveKeyHavingITouchable(&pc);
    pc.object().SetActive(false);
    pc.Transit(*spawn, Impact());
    pc.Initialize();
    if (pc.animator) {
        pc.animator->SetBool(pc.hitstunAnimatorParamHash, false);
        pc.animator->speed = pc.originalSpeed > 0.f ? pc.originalSpeed : 1.f;
        pc.animator->Play("Base Layer.Idle");
    }
    ++respawnCount;
    if (isLogEnabled) Log::Info("SandboxRules: " + pc.name() + " back on its spawn point", &object());
}

}  // namespace tovek::game
