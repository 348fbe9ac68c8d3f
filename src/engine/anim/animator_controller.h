// Animator controller assets: the parsed, immutable form of assets/animators/*.json that every
// animator using the file shares. The format:
//
//   {"parameters": [{"name": "grounded", "type": "bool" | "int" | "float", "default": true}, ...],
//    "clips": {"jab": {"length": 0.3, "loop": false,
//                      "curves": [{"path": "Effects/Spark", "component": "Object", "channel": "active",
//                                  "interp": "step" | "linear", "keys": [[0, 0], [0.05, 1], [0.15, 0]]}]}},
//    "layers": [{"name": "Base Layer", "default": "Idle",
//                "states": [{"name": "Idle", "motion": "idle", "speed": 1, "speedParam": "p", "tag": "",
//                            "hooks": [{"type": "SwitchIsAttacking", "isAttackingOnEnter": false}]},
//                           {"name": "Aim", "motion": {"blend2d": ["horizontal_draw", "vertical_draw"],
//                                                      "children": [{"clip": "aimUp", "position": [0, 1]}]}},
//                           {"name": "Run", "motion": {"blend1d": "horizontal_speed",
//                                                      "children": [{"clip": "walk", "threshold": 0}]}},
//                           {"name": "loadDrawShoot", "default": "Load", "states": [...], "transitions": [...]}],
//                "anyState": [{"to": "Hitstun", "conditions": [...], "duration": 0, "canTransitionToSelf": false}],
//                "transitions": [{"from": "Idle", "to": "Jab", "conditions": [{"param": "weak_attack", "op": "true"}]},
//                                {"from": "Jab", "to": "Idle", "exitTime": 1.0}]}]}
//
// An entry with "states" is a sub-state machine; its states' full paths read
// "Base Layer.loadDrawShoot.Draw". A transition's "from" and "to" name a state or a sub-state machine:
// by its path relative to the machine where the transition is written (or any machine above it), by its
// full path, or by a short name that is unique in the layer. "to" a machine means its default state;
// "from" a machine means every state inside it. Conditions: bool "true"/"false"; int "equals",
// "notEqual", "greater", "less" with an integer "value"; float "greater", "less" with a "value".
// A transition needs conditions, an "exitTime" (normalised time of the state it leaves), or both.
// "duration" (seconds, default 0) blends the curves from the state left to the state entered; the
// entered state is current at once. "offset" is the normalised time at which the entered state starts.
//
// Curves drive channels: "path" names a descendant of the animator's object ("" is the object itself),
// "component" a component type (matched with IsA; "Object" means the object's own "active" flag),
// "channel" one of the type's animated channels.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/math.h"

namespace tovek {

class StateHookType;

enum class AnimParamType { Bool, Int, Float };

struct AnimParam {
    std::string name;
    int hash = 0;
    AnimParamType type = AnimParamType::Bool;
    bool defaultBool = false;
    int defaultInt = 0;
    float defaultFloat = 0.f;
};

enum class AnimConditionOp { True, False, Equals, NotEqual, Greater, Less };

struct AnimCondition {
    int param = -1;  ///< index into the controller's parameters
    AnimConditionOp op = AnimConditionOp::True;
    float value = 0.f;
    int intValue = 0;
};

struct AnimTransition {
    int to = -1;  ///< state index within the layer
    std::vector<AnimCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 0.f;
    float duration = 0.f;              ///< seconds of blending at playback speed 1
    float offset = 0.f;                ///< normalised start time in the entered state
    bool canTransitionToSelf = false;  ///< any-state transitions only
};

enum class AnimInterp { Step, Linear };

struct AnimKey {
    float time = 0.f;
    float value = 0.f;
};

struct AnimCurve {
    int channel = -1;  ///< index into the controller's channels
    AnimInterp interp = AnimInterp::Linear;
    std::vector<AnimKey> keys;  ///< non-empty, times non-decreasing

    float Sample(float time) const;
};

struct AnimClip {
    std::string name;
    float length = 1.f;  ///< seconds, > 0
    bool loop = false;
    std::vector<AnimCurve> curves;
};

enum class AnimMotionKind { None, Clip, Blend1D, Blend2D };

struct AnimBlendChild {
    int clip = -1;
    Vec2 position{};        ///< 2D trees
    float threshold = 0.f;  ///< 1D trees, strictly increasing
};

struct AnimMotion {
    AnimMotionKind kind = AnimMotionKind::None;
    int clip = -1;
    int paramX = -1;  ///< the float parameter of a 1D tree, x of a 2D tree
    int paramY = -1;
    std::vector<AnimBlendChild> children;
};

struct AnimHookSpec {
    const StateHookType* type = nullptr;
    nlohmann::json settings;  ///< the hook's entry; "type" is skipped when applied
    std::string where;        ///< "file.json: layers[0].states[1].hooks[0]"
};

struct AnimState {
    std::string fullPath;   ///< "Base Layer.loadDrawShoot.Draw"
    std::string shortName;  ///< "Draw"
    std::string tag;
    int fullPathHash = 0;
    int shortNameHash = 0;
    int tagHash = 0;
    float speed = 1.f;
    int speedParam = -1;  ///< float parameter multiplying the speed, or -1
    AnimMotion motion;
    std::vector<AnimTransition> transitions;  ///< in file order
    std::vector<AnimHookSpec> hooks;
    int globalIndex = 0;  ///< index over every layer's states, for per-animator tables
};

struct AnimLayer {
    std::string name;
    int defaultState = 0;
    std::vector<AnimState> states;
    std::vector<AnimTransition> anyState;  ///< checked before the current state's own transitions
};

/// One property that some curve drives, shared by every curve that names the same target.
struct AnimChannelKey {
    std::string path;
    std::string component;  ///< "Object" for the active flag
    std::string channel;
    std::string where;  ///< the first curve that names it, for messages
    bool IsObjectActive() const { return component == "Object"; }
};

class AnimatorController {
  public:
    std::string file;
    std::vector<AnimParam> params;
    std::vector<AnimClip> clips;
    std::vector<AnimLayer> layers;
    std::vector<AnimChannelKey> channels;
    int stateCount = 0;        ///< over every layer
    int maxBlendChildren = 1;  ///< scratch size for blend weights

    int FindParam(int hash) const;
    /// A state by full path, or by a path relative to the layer ("loadDrawShoot.Draw"); -1 if none.
    int FindState(int layer, std::string_view path) const;

    /// Parses a controller; false with every problem in `errors`, each naming `file` and the place.
    static bool Parse(const nlohmann::json& json, const std::string& file, AnimatorController& out,
                      std::vector<std::string>& errors);
    /// The controller of an asset, parsed once per file. On failure returns null and fills `errors`
    /// the first time (later calls for the same file return null with `errors` left empty).
    static std::shared_ptr<const AnimatorController> Load(const std::string& asset, std::vector<std::string>& errors);
    /// Forgets every parsed controller (tests that rewrite assets, asset reloads).
    static void ClearCache();
};

/// Weights of a 2D freeform cartesian blend at point `p` (gradient-band interpolation): each child's
/// influence falls linearly from 1 at its position to 0 along the way to every other child, the smallest
/// of those is its weight before normalising. A child's weight is exactly 1 at its own position; a
/// single child always weighs 1. `weights` must hold `children.size()` entries.
void BlendWeights2D(const std::vector<AnimBlendChild>& children, Vec2 p, float* weights);
/// Weights of a 1D blend: linear between the two neighbouring thresholds, clamped at the ends.
void BlendWeights1D(const std::vector<AnimBlendChild>& children, float x, float* weights);

}  // namespace tovek
