// Components: the behaviour attached to objects, with the hooks the engine calls at fixed moments.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/scene/ref.h"
#include "engine/scene/sequence.h"
#include "engine/scene/type_registry.h"

namespace tovek {

class Object;
class World;
class Collider2D;
class Animator;
class Component;
struct LoadContext;
template <class T, class Owner>
class FieldBuilder;

/// One declared field of a class that data files configure (components, animation-state hooks):
/// its name and how to read it from its JSON value.
template <class Owner>
struct BasicFieldInfo {
    std::string name;
    std::function<void(Owner&, const nlohmann::json&, LoadContext&)> read;
};

/// A float-valued property that animation curves may drive ("animationMoveVector.x", "offset.y",
/// "active"). Bools read above 0.5 as true; integers round.
template <class Owner>
struct BasicChannel {
    std::string name;
    std::function<void(Owner&, float)> set;
    std::function<float(const Owner&)> get;
    /// Drives only how the component looks (a figure's pose): an animator whose world nobody sees
    /// leaves it alone.
    bool look = false;
};

/// An operation without arguments that data files may call by name (a button's "onClick").
template <class Owner>
struct BasicMethod {
    std::string name;
    std::function<void(Owner&)> call;
};

using FieldInfo = BasicFieldInfo<Component>;
using ChannelInfo = BasicChannel<Component>;
using MethodInfo = BasicMethod<Component>;

/// A component class as the data files see it: its name, base, factory and declared fields.
class ComponentType {
  public:
    std::string name;
    const ComponentType* base = nullptr;
    std::function<std::unique_ptr<Component>()> factory;  ///< empty for abstract types
    std::vector<FieldInfo> fields;
    std::vector<ChannelInfo> channels;
    std::vector<MethodInfo> methods;

    const FieldInfo* FindField(std::string_view field) const;
    const ChannelInfo* FindChannel(std::string_view channel) const;
    /// The named operation of this type or of a base type, or null.
    const MethodInfo* FindMethod(std::string_view method) const;
    bool IsA(const ComponentType& other) const;
};

class ComponentRegistry : public TypeRegistry<ComponentType> {};

/// Where a component is in its life; the world drives it from one state to the next.
enum class ComponentState { Constructed, Created, Started };

class Component : public Trackable {
  public:
    Component() = default;
    ~Component() override = default;

    static const ComponentType& StaticType();
    virtual const ComponentType& GetType() const { return StaticType(); }

    Object& object() const { return *object_; }
    World& world() const;
    const std::string& name() const;  ///< the object's name

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;
    ComponentState state() const { return state_; }
    /// Which of the per-step and per-frame hooks the class overrides (the HookBit values); the world
    /// walks a component only in the passes it has a hook for, as most components of a scene
    /// (sprites, colliders, UI) have nothing to do there. Set where the exact class is known
    /// (`Object::AddComponent<T>`, a type's factory); all of them otherwise.
    uint8_t steppedHooks() const { return steppedHooks_; }
    void SetSteppedHooks(uint8_t hooks) { steppedHooks_ = hooks; }
    enum HookBit : uint8_t { kFixedStepHook = 1, kFrameHook = 2, kLateFrameHook = 4, kRootMotionHook = 8 };
    /// "Type on 'Object'": how errors name a component.
    std::string Describe() const;

    // Hooks. All optional; the defaults do nothing.
    virtual void onCreate() {}
    virtual void onStart() {}
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void onFixedStep() {}
    virtual void onFrame() {}
    virtual void onLateFrame() {}
    virtual void onDestroy() {}
    virtual void onQuit() {}
    /// Another collider began to overlap a trigger collider of this object (or this object's
    /// collider began to overlap another's trigger).
    virtual void onTriggerEnter(Collider2D& other) { (void)other; }
    /// The animator on this object offers the frame's animation-driven motion.
    virtual void onRootMotion(Animator& animator) { (void)animator; }

    // Routines and delayed calls owned by this component.
    SequenceHandle StartSequence(TimedSequence sequence);
    void StopSequence(const SequenceHandle& handle);
    void StopAllSequences();
    /// Calls `fn` after `delay` seconds of game time unless cancelled; `name` identifies the call.
    void Invoke(std::string name, float delay, std::function<void()> fn);
    void CancelInvoke();
    bool IsInvoking(std::string_view name) const;

  private:
    friend class World;
    friend class Object;
    Object* object_ = nullptr;
    bool enabled_ = true;
    bool destroyed_ = false;
    /// onEnable has run and onDisable has not since: destruction owes it an onDisable.
    bool enableHooked_ = false;
    ComponentState state_ = ComponentState::Constructed;
    /// Taken back into play by `World::Reuse`: it waits for the next start pass like a new
    /// component, but its onStart has run once and does not run again.
    bool hasStartedBefore_ = false;
    uint64_t order_ = 0;  ///< creation sequence number: "scene order" among equals
    uint8_t steppedHooks_ = kFixedStepHook | kFrameHook | kLateFrameHook | kRootMotionHook;
};

namespace detail {
/// The stepped hooks class T overrides: &T::hook names the class that last declared the hook, which
/// is Component itself (whose hooks do nothing) unless T or a base of it overrides it.
template <class T>
constexpr uint8_t SteppedHooksOf() {
    using Hook = void (Component::*)();
    return (std::is_same_v<decltype(&T::onFixedStep), Hook> ? 0 : Component::kFixedStepHook) |
           (std::is_same_v<decltype(&T::onFrame), Hook> ? 0 : Component::kFrameHook) |
           (std::is_same_v<decltype(&T::onLateFrame), Hook> ? 0 : Component::kLateFrameHook) |
           (std::is_same_v<decltype(&T::onRootMotion), void (Component::*)(Animator&)> ? 0
                                                                                       : Component::kRootMotionHook);
}
}  // namespace detail

namespace detail {
template <class T>
ComponentType MakeComponentType(const char* name);
}

}  // namespace tovek

/// Declares a component class to the data files. Put it first in the class body.
#define TOVEK_COMPONENT(T_, Base_)                                                     \
  public:                                                                              \
    using Base = Base_;                                                                \
    static const ::tovek::ComponentType& StaticType();                                 \
    const ::tovek::ComponentType& GetType() const override {                           \
        return StaticType();                                                           \
    }                                                                                  \
    static void DescribeFields(::tovek::FieldBuilder<T_, ::tovek::Component>& fields); \
                                                                                       \
  public:

/// Defines the type and registers it under `NameStr`; the body that follows declares the fields.
#define TOVEK_DEFINE_COMPONENT(T_, NameStr)                                                                       \
    const ::tovek::ComponentType& T_::StaticType() {                                                              \
        static const ::tovek::ComponentType type = ::tovek::detail::MakeComponentType<T_>(NameStr);               \
        return type;                                                                                              \
    }                                                                                                             \
    [[maybe_unused]] static const bool tovek_registered_##T_ = ::tovek::ComponentRegistry::Add(T_::StaticType()); \
    void T_::DescribeFields([[maybe_unused]] ::tovek::FieldBuilder<T_, ::tovek::Component>& fields)

// Its inline members that need the object (IsActiveAndEnabled).
#include "engine/scene/object.h"
