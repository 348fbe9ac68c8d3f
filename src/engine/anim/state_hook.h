// Animation-state hooks: small objects attached to the states of an animator controller that hear
// when their state is entered, updated and left. Like components, hook classes register by type name
// and declare their settings, which the controller asset sets per state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/fields.h"

namespace tovek {

class Animator;
struct AnimStateInfo;
class StateHook;

using StateHookFieldInfo = BasicFieldInfo<StateHook>;

/// A hook class as the controller assets see it: its name, base, factory and declared settings.
class StateHookType {
  public:
    std::string name;
    const StateHookType* base = nullptr;
    std::function<std::unique_ptr<StateHook>()> factory;  ///< empty for abstract types
    std::vector<StateHookFieldInfo> fields;

    const StateHookFieldInfo* FindField(std::string_view field) const;
    bool IsA(const StateHookType& other) const;
};

class StateHookRegistry : public TypeRegistry<StateHookType> {};

/// Base of every animation-state hook. One instance belongs to one state of one animator; the
/// animator makes it from the controller when it starts and owns it.
///
/// For a state on a layer the calls come in the order Enter, Update (once per later evaluation while
/// the state stays current), Exit. The evaluation that enters a state calls only Enter; the one that
/// leaves it calls only Exit.
class StateHook {
  public:
    StateHook() = default;
    virtual ~StateHook() = default;
    StateHook(const StateHook&) = delete;
    StateHook& operator=(const StateHook&) = delete;

    static const StateHookType& StaticType();
    virtual const StateHookType& GetType() const { return StaticType(); }

    virtual void onAnimStateEnter(Animator& animator, const AnimStateInfo& info, int layerIndex) {
        (void)animator, (void)info, (void)layerIndex;
    }
    virtual void onAnimStateUpdate(Animator& animator, const AnimStateInfo& info, int layerIndex) {
        (void)animator, (void)info, (void)layerIndex;
    }
    virtual void onAnimStateExit(Animator& animator, const AnimStateInfo& info, int layerIndex) {
        (void)animator, (void)info, (void)layerIndex;
    }
};

/// Sets the settings named in `values` (a hook entry of a controller: {"type": ..., "field": value})
/// on `hook`; unknown names and bad values are reported through `ctx` with its place.
void ApplyHookFields(StateHook& hook, const Json& values, LoadContext& ctx);

namespace detail {
template <class T>
StateHookType MakeStateHookType(const char* name) {
    StateHookType t;
    t.name = name;
    t.base = &T::Base::StaticType();
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
        t.factory = [] { return std::unique_ptr<StateHook>(new T()); };
    FieldBuilder<T, StateHook> builder(t.fields, nullptr);
    T::DescribeFields(builder);
    return t;
}
}  // namespace detail

}  // namespace tovek

/// Declares an animation-state hook class to the controller assets. Put it first in the class body.
#define TOVEK_STATE_HOOK(T_, Base_)                                                    \
  public:                                                                              \
    using Base = Base_;                                                                \
    static const ::tovek::StateHookType& StaticType();                                 \
    const ::tovek::StateHookType& GetType() const override {                           \
        return StaticType();                                                           \
    }                                                                                  \
    static void DescribeFields(::tovek::FieldBuilder<T_, ::tovek::StateHook>& fields); \
                                                                                       \
  public:

/// Defines the hook type and registers it under `NameStr`; the body that follows declares its settings.
#define TOVEK_DEFINE_STATE_HOOK(T_, NameStr)                                                                           \
    const ::tovek::StateHookType& T_::StaticType() {                                                                   \
        static const ::tovek::StateHookType type = ::tovek::detail::MakeStateHookType<T_>(NameStr);                    \
        return type;                                                                                                   \
    }                                                                                                                  \
    [[maybe_unused]] static const bool tovek_hook_registered_##T_ = ::tovek::StateHookRegistry::Add(T_::StaticType()); \
    void T_::DescribeFields([[maybe_unused]] ::tovek::FieldBuilder<T_, ::tovek::StateHook>& fields)
