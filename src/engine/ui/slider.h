// A bar that shows a value between two bounds (countdowns). Shown and hidden with its object.
#pragma once

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek {

class Slider : public Component {
    TOVEK_COMPONENT(Slider, Component)
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    float minValue = 0.f;
    float maxValue = 1.f;
    /// Kept within [minValue, maxValue] when drawn and read through `normalizedValue`.
    float value = 0.f;
    Direction direction = Direction::LeftToRight;
    Color fillColor{1.f, 0.8f, 0.2f, 1.f};
    Color backgroundColor{0.f, 0.f, 0.f, 0.5f};

    void SetValue(float v) { value = v; }
    /// 0 at minValue, 1 at maxValue.
    float normalizedValue() const;
    /// The filled part of `rect` (any units), following the direction.
    Rect FillRect(const Rect& rect) const;
};

}  // namespace tovek
