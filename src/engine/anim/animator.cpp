/*
 * Runs animation state machines and writes their blended curves into objects and components.
 * AnimationSystem::Animate calls Evaluate on the registered animators in scene order; Evaluate
 * moves each layer on, takes a Play request or a transition, runs the state hooks, then has
 * ComputeCurves blend the layers and writes the results. The working state is an AnimatorRuntime:
 * EnsureController creates it and loads the controller on first need, and Bind must then tie
 * channels to targets and create hooks before anything is sampled. Parameter setters just store
 * values, which the next evaluation reads. The evaluating flag keeps a hook from reloading,
 * rebinding or re-entering the pass it runs in.
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/anim/animator_controller.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"

namespace tovek {

namespace {

// One parameter in three forms, which the setters fill together so that it can be read as another
// type: SetFloat with 2.5 stores true, 3 and 2.5. Blend trees read f, so an Int set to 2 drives
// them as 2.0.
struct ParamValue {
    bool b = false;
    int i = 0;
    float f = 0.f;
};

/// One driven property: where the curves' blended value goes each evaluation.
struct AnimBinding {
    // None remains when a channel's target, component or channel could not be found. Curves still
    // add into such a binding, but nothing is written from it.
    enum class Kind { None, Active, Channel };
    Kind kind = Kind::None;
    // Fetched through Get() at each write, because the object or component may be gone by then.
    Ref<Object> target;
    Ref<Component> component;
    const ChannelInfo* channel = nullptr;
    bool look = false;         ///< a channel that changes only how its component looks
    float defaultValue = 0.f;  ///< what a state that does not animate it writes
    // accum and weight start from zero for each layer, while value is carried from one layer to
    // the next.
    float accum = 0.f;
    float weight = 0.f;
    float value = 0.f;
};

// Where one layer stands in its state machine. Time counts passes of the motion, so 1.5 is halfway
// through the second pass; it is not wrapped here, and SampleClip brings it back into a looping
// clip.
struct LayerState {
    int current = -1;
    float time = 0.f;  ///< normalised
    // False until the first evaluation after a load or a reset. Until then current is -1 and must
    // not be used as an index; EntryOf gives the state to show.
    bool entered = false;
    // The state left by a transition with a duration, still blended into the curves.
    int previous = -1;
    float previousTime = 0.f;
    float blendElapsed = 0.f;
    float blendDuration = 0.f;
    // A Play request, taken as the layer's transition at its next evaluation.
    int pendingPlay = -1;
    float pendingTime = 0.f;
};

enum class HookPhase { Enter, Update, Exit };

// Functions that return a reference need an empty string that outlives the call when there is no
// state to name.
const std::string& EmptyString() {
    static const std::string empty;
    return empty;
}
// The same for HooksOf when there are no hooks to return.
const std::vector<StateHook*>& EmptyHooks() {
    static const std::vector<StateHook*> empty;
    return empty;
}

// A controller that does not load leaves its fighter frozen in a scene that seems to run: the load
// counts it as a content error, before the new objects wake.
[[maybe_unused]] const bool kControllersChecked =
    (SceneBuilder::AddContentCheck(SceneBuilder::CheckPhase::BeforeWake,
                                   [](Component& c) -> std::string {
                                       // An empty text means no complaint. Other components pass,
                                       // and so does an animator without a controller name.
                                       auto* animator = dynamic_cast<Animator*>(&c);
                                       if (animator && !animator->controller.empty() && !animator->EnsureController())
                                           return "its animator controller " + QuoteText(animator->controller) +
                                                  " could not be loaded";
                                       return {};
                                   }),
     true);

}  // namespace

// Everything an animator holds while it runs. The vectors follow the controller by index: params
// its parameters, layers its layers, bindings its channels and stateHooks its states' global
// indices. They must therefore be rebuilt whenever the controller changes, which EnsureController
// and Bind do.
struct AnimatorRuntime {
    std::shared_ptr<const AnimatorController> controller;
    std::string loadedName;
    // Together with loadedName this remembers a failed load, so it is not repeated and logged
    // again on every call until the name changes.
    bool attempted = false;
    std::vector<ParamValue> params;
    std::vector<LayerState> layers;
    std::vector<AnimBinding> bindings;
    std::vector<std::unique_ptr<StateHook>> hookStore;
    std::vector<std::vector<StateHook*>> stateHooks;  ///< by the states' global index
    // Sized for the largest blend tree of the controller, so weighing needs no allocation.
    std::vector<float> weights;                       ///< blend scratch
    /// The blend tree and parameter bits `weights` was last filled for (its time and its sampling
    /// ask for the same weights; a held aim asks for them again every frame).
    const AnimMotion* weighed = nullptr;
    uint32_t weighedAt[2]{};
    /// Per clip: whether any of its curves drives something besides looks.
    std::vector<char> clipForGame;
    /// The bindings that are not looks, in order: all that a world nobody sees works on.
    std::vector<uint32_t> gameBindings;
    /// While false (nobody sees the world) channels of looks are neither sampled nor written.
    bool looks = true;
    bool bound = false;
    bool evaluating = false;

    const AnimatorController& c() const { return *controller; }

    // Puts every layer back to not entered and every parameter to its default, which also drops a
    // waiting Play. No Exit hook runs and the bindings stay as they are.
    void ResetState() {
        for (LayerState& l : layers) l = LayerState{};
        for (size_t i = 0; i < params.size(); ++i) {
            const AnimParam& p = controller->params[i];
            params[i] = {p.defaultBool, p.defaultInt, p.defaultFloat};
        }
    }

    // The state a layer is in or, before its first evaluation, the one it will enter: a requested
    // Play first, otherwise the layer's default.
    int EntryOf(int layer) const {
        const LayerState& l = layers[static_cast<size_t>(layer)];
        if (l.entered) return l.current;
        return l.pendingPlay >= 0 ? l.pendingPlay : controller->layers[static_cast<size_t>(layer)].defaultState;
    }

    float ParamFloat(int index) const {
        // A negative index means that no parameter is set and counts as 0.
        if (index < 0) return 0.f;
        return params[static_cast<size_t>(index)].f;
    }

    /// Fills `weights` for a blend tree.
    void Weigh(const AnimMotion& m) {
        const bool twoD = m.kind == AnimMotionKind::Blend2D;
        const float x = ParamFloat(m.paramX), y = twoD ? ParamFloat(m.paramY) : 0.f;
        uint32_t at[2];
        // The bits are compared and not the values, so a NaN matches itself and does not force new
        // weights on each call. memcpy is the defined way to read a float's bits.
        std::memcpy(&at[0], &x, sizeof x);
        std::memcpy(&at[1], &y, sizeof y);
        if (weighed == &m && at[0] == weighedAt[0] && at[1] == weighedAt[1]) return;
        if (twoD)
            BlendWeights2D(m.children, {x, y}, weights.data());
        else
            BlendWeights1D(m.children, x, weights.data());
        // The tree is remembered by address, which holds as long as the controller stays loaded;
        // EnsureController clears it for a new one.
        weighed = &m;
        weighedAt[0] = at[0];
        weighedAt[1] = at[1];
    }

    /// Seconds of the state's motion at speed 1; a state without a motion counts as one second so its
    /// normalised time still runs (exit times work on empty states).
    float Length(const AnimState& s) {
        const AnimMotion& m = s.motion;
        switch (m.kind) {
            case AnimMotionKind::None:
                return 1.f;
            case AnimMotionKind::Clip:
                return c().clips[static_cast<size_t>(m.clip)].length;
            case AnimMotionKind::Blend1D:
            case AnimMotionKind::Blend2D: {
                Weigh(m);
                float len = 0.f;
                // The mean of the clip lengths by weight: 0.25 of a 2 s clip and 0.75 of a 1 s
                // clip make 1.25 s. The length therefore moves with the blend parameters.
                for (size_t i = 0; i < m.children.size(); ++i)
                    len += weights[i] * c().clips[static_cast<size_t>(m.children[i].clip)].length;
                // Advance divides by this, so a tree whose weighted length is zero counts as one
                // second.
                return len > 0.f ? len : 1.f;
            }
        }
        return 1.f;
    }

    // A blend tree loops only when all its clips do; one that holds its end makes the whole state
    // count as not looping.
    bool Loops(const AnimState& s) const {
        const AnimMotion& m = s.motion;
        if (m.kind == AnimMotionKind::None) return false;
        if (m.kind == AnimMotionKind::Clip) return c().clips[static_cast<size_t>(m.clip)].loop;
        for (const AnimBlendChild& ch : m.children)
            if (!c().clips[static_cast<size_t>(ch.clip)].loop) return false;
        return true;
    }

    // A speed parameter at 0 holds the state where it is; a negative one runs it backwards.
    float Multiplier(const AnimState& s) const { return s.speedParam >= 0 ? ParamFloat(s.speedParam) : 1.f; }

    // Collects what hooks and callers see of a state. Speed and multiplier are given apart;
    // Advance uses their product.
    AnimStateInfo Info(int layer, int state, float time) {
        const AnimState& s = c().layers[static_cast<size_t>(layer)].states[static_cast<size_t>(state)];
        AnimStateInfo info;
        info.fullPathHash = s.fullPathHash;
        info.shortNameHash = s.shortNameHash;
        info.tagHash = s.tagHash;
        info.normalizedTime = time;
        info.length = Length(s);
        info.speed = s.speed;
        info.speedMultiplier = Multiplier(s);
        info.loop = Loops(s);
        return info;
    }

    /// Normalised time after `scaledDelta` seconds (already times the playback speed).
    float Advance(int layer, int state, float time, float scaledDelta) {
        const AnimState& s = c().layers[static_cast<size_t>(layer)].states[static_cast<size_t>(state)];
        // With a 2 s clip, speed 1.5, multiplier 1 and 0.1 s, the normalised time grows by 0.1 *
        // 1.5 / 2 = 0.075.
        float t = time + scaledDelta * s.speed * Multiplier(s) / Length(s);
        // Backward playback stops at the start. There is no upper limit, since exit times and
        // looping need the count of passes.
        return t > 0.f ? t : 0.f;
    }

    // True when the exit time has been reached and all conditions are met; a transition with
    // neither holds at once. The time is not wrapped, so an exit time of 0.9 also holds at 1.3, in
    // the second pass of a loop.
    bool Holds(const AnimTransition& t, float time) const {
        if (t.hasExitTime && time < t.exitTime) return false;
        for (const AnimCondition& cond : t.conditions) {
            const ParamValue& v = params[static_cast<size_t>(cond.param)];
            // Greater and Less compare integers for an Int parameter and floats otherwise. Equals
            // and NotEqual read the integer form whatever the type.
            bool isInt = c().params[static_cast<size_t>(cond.param)].type == AnimParamType::Int;
            switch (cond.op) {
                case AnimConditionOp::True:
                    if (!v.b) return false;
                    break;
                case AnimConditionOp::False:
                    if (v.b) return false;
                    break;
                case AnimConditionOp::Equals:
                    if (v.i != cond.intValue) return false;
                    break;
                case AnimConditionOp::NotEqual:
                    if (v.i == cond.intValue) return false;
                    break;
                case AnimConditionOp::Greater:
                    // Written as a negated comparison so that a NaN fails the condition.
                    if (isInt ? !(v.i > cond.intValue) : !(v.f > cond.value)) return false;
                    break;
                case AnimConditionOp::Less:
                    if (isInt ? !(v.i < cond.intValue) : !(v.f < cond.value)) return false;
                    break;
            }
        }
        return true;
    }

    // The first transition that holds wins, so the order in the lists is the priority, and the
    // any-state list comes before the current state's own. The layer must have been entered,
    // because current is used as an index.
    const AnimTransition* Choose(int layer) const {
        const AnimLayer& l = c().layers[static_cast<size_t>(layer)];
        const LayerState& ls = layers[static_cast<size_t>(layer)];
        for (const AnimTransition& t : l.anyState) {
            // Without this skip, a condition that stays true would restart the state at every
            // evaluation.
            if (t.to == ls.current && !t.canTransitionToSelf) continue;
            if (Holds(t, ls.time)) return &t;
        }
        for (const AnimTransition& t : l.states[static_cast<size_t>(ls.current)].transitions)
            if (Holds(t, ls.time)) return &t;
        return nullptr;
    }

    // Adds one clip's curves, times w, to the bindings they drive. The caller has cleared accum
    // and weight for the layer.
    void SampleClip(int clipIndex, float normalizedTime, float w) {
        const AnimClip& clip = c().clips[static_cast<size_t>(clipIndex)];
        // Time 2.25 in a 2 s clip is 4.5 s: a looping clip is read at 0.5 s, the other kind stays
        // at its end, 2 s.
        float local = normalizedTime * clip.length;
        if (clip.loop)
            local = std::fmod(local, clip.length);
        else if (local > clip.length)
            local = clip.length;
        for (const AnimCurve& curve : clip.curves) {
            AnimBinding& b = bindings[static_cast<size_t>(curve.channel)];
            if (b.look && !looks) continue;
            b.accum += w * curve.Sample(local);
            // The weights are summed per binding, because the clips of a blend need not animate
            // the same channels.
            b.weight += w;
        }
    }

    void SampleState(int layer, int state, float time, float w) {
        // Spares the sampling of a state that is just starting to fade in or has faded out.
        if (w <= 0.f) return;
        const AnimMotion& m = c().layers[static_cast<size_t>(layer)].states[static_cast<size_t>(state)].motion;
        switch (m.kind) {
            case AnimMotionKind::None:
                return;
            case AnimMotionKind::Clip:
                if (looks || clipForGame[static_cast<size_t>(m.clip)]) SampleClip(m.clip, time, w);
                return;
            case AnimMotionKind::Blend1D:
            case AnimMotionKind::Blend2D:
                // When nobody sees the world, a tree whose clips drive nothing but looks is left
                // out before its weights are worked out.
                if (!looks && std::none_of(m.children.begin(), m.children.end(), [this](const AnimBlendChild& k) {
                        return clipForGame[static_cast<size_t>(k.clip)] != 0;
                    }))
                    return;
                Weigh(m);
                for (size_t i = 0; i < m.children.size(); ++i)
                    if (weights[i] > 0.f) SampleClip(m.children[i].clip, time, w * weights[i]);
                return;
        }
    }

    /// Layers in order; a layer overrides what lies below it only for the channels its states animate,
    /// and a state that does not animate a bound channel writes that channel's default (so a state cut
    /// short leaves nothing switched on that it had switched on).
    /// Calls fn on every binding that this evaluation works on (all of them while looks count).
    template <class Fn>
    void ForEachBinding(Fn&& fn) {
        // Resetting, blending and writing all go through here, so they work on the same set. A
        // skipped binding keeps an old value, but that value is not written either.
        if (looks) {
            for (AnimBinding& b : bindings) fn(b);
        } else {
            for (uint32_t k : gameBindings) fn(bindings[k]);
        }
    }

    void ComputeCurves() {
        // Each pass starts from the defaults, so the result depends on the layers' present state
        // and not on what was written before.
        ForEachBinding([](AnimBinding& b) { b.value = b.defaultValue; });
        for (size_t l = 0; l < layers.size(); ++l) {
            const LayerState& ls = layers[l];
            if (!ls.entered) continue;
            ForEachBinding([](AnimBinding& b) { b.accum = b.weight = 0.f; });
            int li = static_cast<int>(l);
            if (ls.previous >= 0 && ls.blendDuration > 0.f) {
                // At 0.1 s of a 0.4 s fade w is 0.25: a channel at 8 in the old state and 4 in the
                // new one becomes 0.75 * 8 + 0.25 * 4 = 7.
                float w = std::min(ls.blendElapsed / ls.blendDuration, 1.f);
                SampleState(li, ls.previous, ls.previousTime, 1.f - w);
                SampleState(li, ls.current, ls.time, w);
            } else {
                SampleState(li, ls.current, ls.time, 1.f);
            }
            ForEachBinding([](AnimBinding& b) {
                // Whatever weight is missing to 1 is filled from below. If just the old state of
                // that fade animates the channel, accum is 6 and weight 0.75, and a value of 2
                // from below gives 6 + 0.25 * 2 = 6.5. A channel the layer does not touch keeps
                // its value.
                if (b.weight > 0.f) b.value = b.accum + (1.f - std::min(b.weight, 1.f)) * b.value;
            });
        }
    }
};

TOVEK_DEFINE_COMPONENT(Animator, "Animator") {
    fields.Field("controller", &Animator::controller).Field("speed", &Animator::speed);
}

Animator::Animator() = default;
Animator::~Animator() = default;

// Makes sure that the controller named by the field is loaded and tells whether there is one.
// Nearly every entry point calls it, so an animator works before onCreate and follows a changed
// name. It is const because the getters load on demand as well.
bool Animator::EnsureController() const {
    if (!rt_) rt_ = std::make_unique<AnimatorRuntime>();
    AnimatorRuntime& rt = *rt_;
    // The same name is not loaded twice, whether it succeeded or failed.
    if (rt.attempted && rt.loadedName == controller) return rt.controller != nullptr;
    if (rt.evaluating) return rt.controller != nullptr;  // a new name takes effect after this evaluation
    rt.attempted = true;
    rt.loadedName = controller;
    // What was built from the old controller goes before the new one is loaded, so a failed load
    // leaves no hooks or bindings that belong to something else.
    rt.controller.reset();
    rt.bound = false;
    rt.bindings.clear();
    rt.gameBindings.clear();
    rt.clipForGame.clear();
    rt.stateHooks.clear();
    rt.hookStore.clear();
    if (controller.empty()) {
        Log::Error(Describe() + ": no controller set", &object());
        return false;
    }
    std::vector<std::string> errors;
    rt.controller = AnimatorController::Load(controller, errors);
    for (const std::string& e : errors) Log::Error(e, &object());
    if (!rt.controller) {
        Log::Error(Describe() + ": controller " + QuoteText(controller) + " could not be loaded", &object());
        return false;
    }
    // The sizes must match the new controller, since its indices are used on these vectors without
    // a check.
    rt.params.assign(rt.c().params.size(), {});
    rt.layers.assign(rt.c().layers.size(), {});
    rt.weights.assign(static_cast<size_t>(rt.c().maxBlendChildren), 0.f);
    // A blend tree of the new controller could lie at the address of an old one and would then be
    // taken for already weighed.
    rt.weighed = nullptr;
    rt.ResetState();
    return true;
}

// Gives what is loaded at the moment and does not start a load itself.
const AnimatorController* Animator::controllerAsset() const {
    return rt_ ? rt_->controller.get() : nullptr;
}

// Ties each channel of the controller to a living target, reads the defaults and creates the hooks
// anew. It can be repeated: everything it fills is cleared first. A channel without a target is
// logged and skipped, and the rest still works.
void Animator::Bind() {
    if (!EnsureController()) return;
    AnimatorRuntime& rt = *rt_;
    const AnimatorController& c = rt.c();
    // One binding per channel, including those skipped below, because curves find theirs by the
    // channel's index.
    rt.bindings.assign(c.channels.size(), {});
    for (size_t i = 0; i < c.channels.size(); ++i) {
        const AnimChannelKey& key = c.channels[i];
        AnimBinding& b = rt.bindings[i];
        // An empty path means the animator's own object.
        Object* target = key.path.empty() ? &object() : object().FindChild(key.path);
        if (!target) {
            Log::Warning(key.where + ": no object " + QuoteText(key.path) + " under '" + name() + "'", &object());
            continue;
        }
        if (key.IsObjectActive()) {
            b.kind = AnimBinding::Kind::Active;
            b.target = target;
            // The default is the state found now. A later Rebind takes whatever the animation has
            // left there as the new default.
            b.defaultValue = target->activeSelf() ? 1.f : 0.f;
            continue;
        }
        const ComponentType* type = ComponentRegistry::Find(key.component);
        Component* comp = nullptr;
        if (type)
            for (const auto& candidate : target->components())
                if (candidate->IsAlive() && candidate->GetType().IsA(*type)) {
                    comp = candidate.get();
                    break;
                }
        const ChannelInfo* channel = comp ? comp->GetType().FindChannel(key.channel) : nullptr;
        if (!channel) {
            Log::Warning(key.where + ": '" + ShortName(target->Path()) + "' has no " + key.component +
                             " with channel " + QuoteText(key.channel),
                         &object());
            continue;
        }
        b.kind = AnimBinding::Kind::Channel;
        b.component = comp;
        b.channel = channel;
        b.look = channel->look;
        b.defaultValue = channel->get(*comp);
    }
    rt.gameBindings.clear();
    // Bindings that found no target have look false and end up here as well; the write skips them
    // by their kind.
    for (size_t i = 0; i < rt.bindings.size(); ++i)
        if (!rt.bindings[i].look) rt.gameBindings.push_back(static_cast<uint32_t>(i));
    rt.clipForGame.assign(c.clips.size(), 0);
    for (size_t k = 0; k < c.clips.size(); ++k)
        for (const AnimCurve& curve : c.clips[k].curves) {
            // A clip counts for the game as soon as one curve switches an object or drives a
            // channel that is not a look. SampleState uses this to leave out whole clips.
            const AnimBinding& b = rt.bindings[static_cast<size_t>(curve.channel)];
            if (b.kind == AnimBinding::Kind::Active || (b.kind == AnimBinding::Kind::Channel && !b.look))
                rt.clipForGame[k] = 1;
        }

    // stateHooks holds plain pointers into hookStore, so the two must be emptied and filled
    // together.
    rt.hookStore.clear();
    rt.stateHooks.assign(static_cast<size_t>(c.stateCount), {});
    for (const AnimLayer& layer : c.layers)
        for (const AnimState& state : layer.states)
            for (const AnimHookSpec& spec : state.hooks) {
                // Each animator gets its own hook objects, so fields in a hook are not shared
                // between animators that use the same controller.
                std::unique_ptr<StateHook> hook = spec.type->factory();
                LoadContext ctx;
                ctx.world = &world();
                ctx.root = &object();
                ctx.self = &object();
                ctx.where = spec.where;
                ApplyHookFields(*hook, spec.settings, ctx);
                // Settings that had to wait until all fields were applied are completed before the
                // hook is put on the list.
                for (auto& fix : ctx.deferred) fix();
                // The pointer stays good after the move below, which hands over ownership but
                // leaves the hook where it is.
                rt.stateHooks[static_cast<size_t>(state.globalIndex)].push_back(hook.get());
                rt.hookStore.push_back(std::move(hook));
            }
    rt.bound = true;
}

void Animator::Rebind() {
    // Binding at once would destroy the hooks while one of them is running.
    if (rt_ && rt_->evaluating) {
        rt_->bound = false;  // at the next evaluation
        return;
    }
    Bind();
}

// The hooks of the first layer that has a state at this path; empty before the first Bind. The
// pointers are good until the next Bind, which replaces the hooks.
const std::vector<StateHook*>& Animator::HooksOf(std::string_view stateFullPath) const {
    if (!rt_ || !rt_->controller || !rt_->bound) return EmptyHooks();
    for (size_t l = 0; l < rt_->c().layers.size(); ++l) {
        int s = rt_->c().FindState(static_cast<int>(l), stateFullPath);
        if (s >= 0)
            return rt_->stateHooks[static_cast<size_t>(rt_->c().layers[l].states[static_cast<size_t>(s)].globalIndex)];
    }
    return EmptyHooks();
}

// ---- Parameters ------------------------------------------------------------------------------------

bool Animator::HasParameter(int hash) const {
    return EnsureController() && rt_->c().FindParam(hash) >= 0;
}

bool Animator::HasParameter(std::string_view name) const {
    if (!EnsureController()) return false;
    for (const AnimParam& p : rt_->c().params)
        if (p.name == name) return true;
    return false;
}

// Stores all three forms, so true also reads as 1 and 1.0. An unknown parameter is ignored without
// a message, as in the other setters, and its getter gives false or 0.
void Animator::SetBool(int hash, bool value) {
    if (!EnsureController()) return;
    int i = rt_->c().FindParam(hash);
    if (i < 0) return;
    rt_->params[static_cast<size_t>(i)] = {value, value ? 1 : 0, value ? 1.f : 0.f};
}
bool Animator::GetBool(int hash) const {
    if (!EnsureController()) return false;
    int i = rt_->c().FindParam(hash);
    return i >= 0 && rt_->params[static_cast<size_t>(i)].b;
}
void Animator::SetInteger(int hash, int value) {
    if (!EnsureController()) return;
    int i = rt_->c().FindParam(hash);
    if (i < 0) return;
    rt_->params[static_cast<size_t>(i)] = {value != 0, value, static_cast<float>(value)};
}
int Animator::GetInteger(int hash) const {
    if (!EnsureController()) return 0;
    int i = rt_->c().FindParam(hash);
    return i >= 0 ? rt_->params[static_cast<size_t>(i)].i : 0;
}
void Animator::SetFloat(int hash, float value) {
    if (!EnsureController()) return;
    int i = rt_->c().FindParam(hash);
    if (i < 0) return;
    // Rounds to the nearest integer, halves away from zero. The forms can differ: 0.4 gives true,
    // 0 and 0.4.
    rt_->params[static_cast<size_t>(i)] = {value != 0.f, static_cast<int>(std::lround(value)), value};
}
float Animator::GetFloat(int hash) const {
    if (!EnsureController()) return 0.f;
    int i = rt_->c().FindParam(hash);
    return i >= 0 ? rt_->params[static_cast<size_t>(i)].f : 0.f;
}

// ---- States ------------------------------------------------------------------------------------------

int Animator::layerCount() const {
    return EnsureController() ? static_cast<int>(rt_->c().layers.size()) : 0;
}

AnimStateInfo Animator::CurrentStateInfo(int layer) const {
    // layerCount loads the controller when needed and is 0 if that fails, so past this check rt_
    // and its layers can be used. The functions below rely on the same check.
    if (layer < 0 || layer >= layerCount()) return {};
    const LayerState& ls = rt_->layers[static_cast<size_t>(layer)];
    // Before the first evaluation this describes the state that will be entered, at the time Play
    // asked for or at 0.
    return rt_->Info(layer, rt_->EntryOf(layer), ls.entered ? ls.time : ls.pendingPlay >= 0 ? ls.pendingTime : 0.f);
}

// The reference points into the controller; do not keep it beyond a change of controller.
const std::string& Animator::CurrentStateFullPath(int layer) const {
    if (layer < 0 || layer >= layerCount()) return EmptyString();
    return rt_->c().layers[static_cast<size_t>(layer)].states[static_cast<size_t>(rt_->EntryOf(layer))].fullPath;
}

std::string_view Animator::CurrentStateShortName(int layer) const {
    if (layer < 0 || layer >= layerCount()) return {};
    return rt_->c().layers[static_cast<size_t>(layer)].states[static_cast<size_t>(rt_->EntryOf(layer))].shortName;
}

bool Animator::IsInTransition(int layer) const {
    if (layer < 0 || layer >= layerCount()) return false;
    const LayerState& ls = rt_->layers[static_cast<size_t>(layer)];
    // True while a fade with a duration is running. A transition without one, or a Play, replaces
    // the state in one step and does not show here.
    return ls.entered && ls.previous >= 0;
}

// Just notes the request; the layer changes at its next evaluation and the queries go on naming
// the old state until then. A second call before that replaces the first. An unknown layer or
// state is logged and changes nothing.
void Animator::Play(std::string_view stateFullPath, int layer, float normalizedTime) {
    if (layer < 0 || layer >= layerCount()) {
        Log::Error(
            Describe() + ": Play(" + QuoteText(std::string(stateFullPath)) + "): no layer " + std::to_string(layer),
            &object());
        return;
    }
    int s = rt_->c().FindState(layer, stateFullPath);
    if (s < 0) {
        Log::Error(Describe() + ": Play: no state " + QuoteText(std::string(stateFullPath)) + " in layer \"" +
                       rt_->c().layers[static_cast<size_t>(layer)].name + "\"",
                   &object());
        return;
    }
    LayerState& ls = rt_->layers[static_cast<size_t>(layer)];
    ls.pendingPlay = s;
    ls.pendingTime = std::max(normalizedTime, 0.f);
}

// ---- Evaluation ------------------------------------------------------------------------------------

namespace {

// Names the phase for the log messages of a hook that threw.
const char* PhaseName(HookPhase phase) {
    switch (phase) {
        case HookPhase::Enter:
            return "onAnimStateEnter";
        case HookPhase::Update:
            return "onAnimStateUpdate";
        case HookPhase::Exit:
            return "onAnimStateExit";
    }
    return "?";
}

}  // namespace

// One step of the animator: all layers first, then the curves, then the root motion calls. Per
// layer it runs either Enter alone on the first evaluation, Update when the state stays, or Exit
// followed by Enter when it changes.
void Animator::Evaluate(float deltaTime) {
    if (!IsActiveAndEnabled() || !EnsureController()) return;
    // Covers an evaluation before onStart, a changed controller and a Rebind that was put off by a
    // hook.
    if (!rt_->bound) Bind();
    AnimatorRuntime& rt = *rt_;
    if (rt.evaluating) return;  // a hook asked for an evaluation inside one
    rt.evaluating = true;
    const AnimatorController& c = rt.c();

    // A hook may disable or destroy this animator; then the evaluation stops where it is.
    auto callHooks = [&](HookPhase phase, int layer, int state, float time) {
        const AnimState& s = c.layers[static_cast<size_t>(layer)].states[static_cast<size_t>(state)];
        const std::vector<StateHook*>& hooks = rt.stateHooks[static_cast<size_t>(s.globalIndex)];
        // Spares building the info, but still tells the caller whether to go on.
        if (hooks.empty()) return IsActiveAndEnabled();
        AnimStateInfo info = rt.Info(layer, state, time);
        for (StateHook* hook : hooks) {
            // Nothing may escape from here: the evaluating flag would stay set, and each later
            // Evaluate would return at its start. The remaining hooks still run after a failure.
            try {
                switch (phase) {
                    case HookPhase::Enter:
                        hook->onAnimStateEnter(*this, info, layer);
                        break;
                    case HookPhase::Update:
                        hook->onAnimStateUpdate(*this, info, layer);
                        break;
                    case HookPhase::Exit:
                        hook->onAnimStateExit(*this, info, layer);
                        break;
                }
            } catch (const std::exception& e) {
                Log::Error(std::string("Exception in ") + PhaseName(phase) + " of " + hook->GetType().name +
                               " on state " + QuoteText(s.fullPath) + " of " + Describe() + ": " + e.what(),
                           &object());
            } catch (...) {
                Log::Error(std::string("Exception in ") + PhaseName(phase) + " of " + hook->GetType().name +
                               " on state " + QuoteText(s.fullPath) + " of " + Describe() + ": unknown exception",
                           &object());
            }
            if (!IsActiveAndEnabled()) return false;
        }
        return true;
    };

    bool alive = true;
    // A negative speed makes this negative and plays backwards.
    const float scaled = deltaTime * speed;
    for (size_t l = 0; l < rt.layers.size() && alive; ++l) {
        LayerState& ls = rt.layers[l];
        const int li = static_cast<int>(l);
        // The first evaluation enters the state at its start time without adding the frame's
        // delta, so the first pose is not skipped. Transitions are looked at from the next one on.
        if (!ls.entered) {
            ls.entered = true;
            ls.current = ls.pendingPlay >= 0 ? ls.pendingPlay : c.layers[l].defaultState;
            ls.time = ls.pendingPlay >= 0 ? ls.pendingTime : 0.f;
            ls.pendingPlay = -1;
            ls.previous = -1;
            alive = callHooks(HookPhase::Enter, li, ls.current, ls.time);
            continue;
        }
        ls.time = rt.Advance(li, ls.current, ls.time, scaled);
        if (ls.previous >= 0) {
            ls.previousTime = rt.Advance(li, ls.previous, ls.previousTime, scaled);
            // The absolute value lets a fade finish during backward playback too.
            ls.blendElapsed += std::fabs(scaled);
            // From here on the current state counts alone.
            if (ls.blendElapsed >= ls.blendDuration) ls.previous = -1;
        }

        int to = -1;
        float offset = 0.f, duration = 0.f;
        // A Play request comes before any transition and has no fade. It is cleared before the
        // hooks run, so one that a hook makes for its own layer is kept for the next evaluation.
        if (ls.pendingPlay >= 0) {
            to = ls.pendingPlay;
            offset = ls.pendingTime;
            ls.pendingPlay = -1;
        } else if (const AnimTransition* t = rt.Choose(li)) {
            to = t->to;
            offset = t->offset;
            duration = t->duration;
        }
        if (to < 0) {
            alive = callHooks(HookPhase::Update, li, ls.current, ls.time);
            continue;
        }
        const int from = ls.current;
        const float fromTime = ls.time;
        // Exit hooks run while the layer is still in the old state. If one switches the animator
        // off, the layer is left alone from here, as onDisable may have reset it.
        if (!(alive = callHooks(HookPhase::Exit, li, from, fromTime))) break;
        if (duration > 0.f) {
            // There is room for one fading state: a transition during a fade drops the older state
            // and fades from the one that was current.
            ls.previous = from;
            ls.previousTime = fromTime;
            ls.blendElapsed = 0.f;
            ls.blendDuration = duration;
        } else {
            ls.previous = -1;
        }
        ls.current = to;
        // The offset is a normalised start time, so 0.5 begins halfway through the motion.
        ls.time = offset;
        alive = callHooks(HookPhase::Enter, li, to, offset);
    }

    // An animator that was switched off or destroyed by a hook writes nothing more.
    if (alive) {
        // Asked anew each time, so looks come back with the first evaluation after the world is
        // shown again.
        rt.looks = world().presented();
        rt.ComputeCurves();
        rt.ForEachBinding([](AnimBinding& b) {
            if (b.kind == AnimBinding::Kind::Channel) {
                if (Component* comp = b.component.Get()) b.channel->set(*comp, b.value);
            } else if (b.kind == AnimBinding::Kind::Active) {
                // A blend between on and off switches past the middle: 0.6 is on, 0.5 is already
                // off.
                if (Object* o = b.target.Get()) o->SetActive(b.value > 0.5f);
            }
        });
        // Root motion: every component of the object hears that this frame's animation is applied.
        const auto& comps = object().components();
        // Goes by index and reads the size again each time, because a component called here may
        // add others. The curves just written may also have switched this object off, which ends
        // the loop.
        for (size_t i = 0; i < comps.size() && IsActiveAndEnabled(); ++i) {
            Component* comp = comps[i].get();
            if (!(comp->steppedHooks() & Component::kRootMotionHook)) continue;  // it would do nothing
            if (!comp->IsAlive() || !comp->IsActiveAndEnabled() || comp->state() != ComponentState::Started) continue;
            world().SafeCall(comp, "onRootMotion", [&] { comp->onRootMotion(*this); });
        }
    }
    // Reached after a stopped evaluation as well; otherwise this animator would not run again. A
    // new controller name or a pending Rebind is picked up by the next call.
    rt.evaluating = false;
}

// ---- Life ----------------------------------------------------------------------------------------------

void Animator::onCreate() {
    // Loads early, so a broken controller is reported when the object is made. An empty name is
    // let through here and logged by onStart.
    if (!controller.empty()) EnsureController();
}

void Animator::onStart() {
    // An evaluation may already have bound it; binding again would replace the hooks and read the
    // defaults from animated values.
    if (EnsureController() && !rt_->bound) Bind();
}

void Animator::onEnable() {
    world().GetModule<AnimationSystem>().Register(this);
}

void Animator::onDisable() {
    // The system is looked up in a way that allows for it not being there, in contrast to
    // onEnable, which needs it.
    if (AnimationSystem* system = world().FindModule<AnimationSystem>()) system->Unregister(this);
    // Like a fresh start when it comes back: default states and parameter defaults, so an object that
    // was switched off in the middle of a state does not come back in it.
    if (rt_ && rt_->controller) rt_->ResetState();
}

void Animator::onDestroy() {
    // Harmless after onDisable: Unregister ignores an animator that it does not know.
    if (AnimationSystem* system = world().FindModule<AnimationSystem>()) system->Unregister(this);
}

// ---- The system ------------------------------------------------------------------------------------------

AnimationSystem::AnimationSystem(World& world) : world_(world) {}
AnimationSystem::~AnimationSystem() = default;

void AnimationSystem::Register(Animator* animator) {
    // An animator registered twice would otherwise stay on the list after a single Unregister.
    if (std::find(animators_.begin(), animators_.end(), animator) != animators_.end()) return;
    animators_.push_back(animator);
    dirty_ = true;
}

void AnimationSystem::Unregister(Animator* animator) {
    auto it = std::find(animators_.begin(), animators_.end(), animator);
    if (it == animators_.end()) return;
    animators_.erase(it);
    // Just the flag is set. The snapshot may be in use by Animate at this moment and is rebuilt at
    // its next call.
    dirty_ = true;
}

size_t AnimationSystem::RegisteredCount() const {
    return animators_.size();
}

// Evaluates the registered animators with one common frame delta. animators_ keeps the order of
// registration; snapshot_ holds the same animators in scene order, so the result does not depend
// on who was enabled first.
void AnimationSystem::Animate(World& world) {
    if (dirty_) {
        // Scene order: the hierarchy, depth first. Only when the set changed, so frames do not allocate.
        snapshot_.clear();
        world_.ForEachObject([&](Object& o) {
            for (const auto& comp : o.components())
                if (auto* a = dynamic_cast<Animator*>(comp.get()))
                    if (std::find(animators_.begin(), animators_.end(), a) != animators_.end()) snapshot_.push_back(a);
        });
        dirty_ = false;
    }
    const float delta = world.clock().FrameDelta();
    // Hooks may enable or disable animators during this loop. That changes animators_ but not the
    // snapshot, so the loop stays valid and a newcomer joins at the next call.
    for (size_t i = 0; i < snapshot_.size(); ++i) {
        Animator* a = snapshot_[i];
        // Passes over those that an earlier animator's hooks switched off in this same pass.
        if (a->IsAlive() && a->IsActiveAndEnabled()) a->Evaluate(delta);
    }
}

}  // namespace tovek
