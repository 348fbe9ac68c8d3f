// The animator: runs an animator controller asset (parameters, layers of states, transitions, clips
// whose curves drive channels of the object's components) once per rendered frame, calls the states'
// hooks, and then offers root motion to the object's components.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/state_hook.h"
#include "engine/core/hash.h"
#include "engine/scene/component.h"
#include "engine/scene/world.h"

namespace tovek {

class AnimatorController;
struct AnimatorRuntime;

/// What a layer's state is doing right now. Hashes are `NameHash` of the names.
struct AnimStateInfo {
    int fullPathHash = 0;   ///< of "Base Layer.loadDrawShoot.Draw"
    int shortNameHash = 0;  ///< of "Draw"
    int tagHash = 0;        ///< of the state's tag (of "" when it has none)
    /// Time in the state as a fraction of its motion's length; keeps growing past 1 (the integer part
    /// counts the loops of a looping state, a clamped state holds its last pose).
    float normalizedTime = 0.f;
    float length = 0.f;           ///< seconds of the motion at speed 1
    float speed = 1.f;            ///< the state's own speed from the controller
    float speedMultiplier = 1.f;  ///< value of the state's speed parameter (1 when it has none)
    bool loop = false;

    /// True for the state's full path ("Base Layer.Idle") or short name ("Idle").
    bool IsName(std::string_view fullOrShort) const {
        int h = NameHash(fullOrShort);
        return h == fullPathHash || h == shortNameHash;
    }
    bool IsTag(std::string_view tag) const { return NameHash(tag) == tagHash; }
};

class Animator : public Component {
    TOVEK_COMPONENT(Animator, Component)

    /// Asset name of the controller, e.g. "animators/door.json".
    std::string controller;
    /// Playback speed of every layer; 0 pauses time, transitions on exit time and curves.
    float speed = 1.f;

    Animator();
    ~Animator() override;

    // Parameters, addressed by `NameHash` of their name. Unknown hashes read as false/0 and writes to
    // them change nothing; a write of the wrong type converts (bool <-> 0/1, int <-> float).
    bool HasParameter(int hash) const;
    /// Compares the names themselves, so a name that merely shares a hash is not taken for another.
    bool HasParameter(std::string_view name) const;
    void SetBool(int hash, bool value);
    void SetBool(std::string_view name, bool value) { SetBool(NameHash(name), value); }
    bool GetBool(int hash) const;
    bool GetBool(std::string_view name) const { return GetBool(NameHash(name)); }
    void SetInteger(int hash, int value);
    void SetInteger(std::string_view name, int value) { SetInteger(NameHash(name), value); }
    int GetInteger(int hash) const;
    int GetInteger(std::string_view name) const { return GetInteger(NameHash(name)); }
    void SetFloat(int hash, float value);
    void SetFloat(std::string_view name, float value) { SetFloat(NameHash(name), value); }
    float GetFloat(int hash) const;
    float GetFloat(std::string_view name) const { return GetFloat(NameHash(name)); }

    // States. A layer index outside [0, layerCount()) reads as an empty state.
    int layerCount() const;
    AnimStateInfo CurrentStateInfo(int layer) const;
    /// "Base Layer.Idle"; empty when the layer or controller is missing.
    const std::string& CurrentStateFullPath(int layer) const;
    std::string_view CurrentStateShortName(int layer) const;
    /// True while the curves still blend from the previous state (a transition with a duration).
    bool IsInTransition(int layer) const;
    /// Jumps to a state (full path, or a path relative to the layer) at the given normalised time,
    /// with the exit and enter hooks; an unknown state is logged and changes nothing.
    void Play(std::string_view stateFullPath, int layer = 0, float normalizedTime = 0.f);

    /// One evaluation: time, transitions, hooks, curves, root motion. The animation system calls it
    /// once per frame with the frame's delta; tests call it directly.
    void Evaluate(float deltaTime);

    /// Loads the controller named by `controller` if it is not the one loaded (parameters take their
    /// defaults). False, with the error logged, when the asset is missing or wrong.
    bool EnsureController() const;
    /// Binds the curves to the object's components and makes the state hooks again; for objects that
    /// gained children or components after the animator started.
    void Rebind();
    /// The hooks of a state (full path), in the controller's order; empty before the first bind.
    const std::vector<StateHook*>& HooksOf(std::string_view stateFullPath) const;
    const AnimatorController* controllerAsset() const;

    void onCreate() override;
    void onStart() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

  private:
    void Bind();
    mutable std::unique_ptr<AnimatorRuntime> rt_;
};

/// The world's animation module: evaluates every active, enabled animator once per frame, after the
/// frame hooks, with the frame's delta, in scene order.
class AnimationSystem : public WorldSystem {
  public:
    explicit AnimationSystem(World& world);
    ~AnimationSystem() override;

    void Register(Animator* animator);
    void Unregister(Animator* animator);
    void Animate(World& world) override;
    size_t RegisteredCount() const;

  private:
    World& world_;
    std::vector<Animator*> animators_;
    std::vector<Animator*> snapshot_;
    bool dirty_ = false;
};

}  // namespace tovek
