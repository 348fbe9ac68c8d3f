// A button: pressed with the mouse or a finger that begins and ends on it; its click calls named
// operations of components ("onClick" in data) and listeners added in code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek {

class Button : public Component {
    TOVEK_COMPONENT(Button, Component)
    /// When false the button ignores presses and `Click`, and draws greyed.
    bool interactable = true;
    std::string label;
    /// Reference pixels.
    float fontSize = 28.f;
    Color normalColor{0.18f, 0.2f, 0.26f, 0.92f};
    Color pressedColor{0.32f, 0.36f, 0.46f, 1.f};
    Color disabledColor{0.3f, 0.3f, 0.3f, 0.55f};
    Color labelColor = Color::White();

    /// One "onClick" entry: {"target": object path, "component": type name, "method": operation}.
    struct ClickCall {
        Ref<Object> target;
        const ComponentType* type = nullptr;
        const MethodInfo* method = nullptr;
        std::string description;  ///< "Type.Method on 'path'" for messages
    };
    std::vector<ClickCall> onClick;

    /// Presses the button as a finger would: when it is interactable and active, runs the data's
    /// calls in order, then the listeners. Returns whether it ran.
    bool Click();
    void AddListener(std::function<void()> listener);
    void RemoveAllListeners();

    /// A pointer that began on the button is still held over it.
    bool pressed() const { return pressed_; }
    /// The background colour for the current state.
    Color CurrentColor() const;
    /// Interactable, enabled and on an active object.
    bool CanPress() const;

  private:
    friend class UiSystem;
    std::vector<std::function<void()>> listeners_;
    bool pressed_ = false;
};

}  // namespace tovek
