// Widgets that draw: texts and images. Their colour multiplies what they draw, so a badge darkens by
// multiplying its colours.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek {

/// Base of the drawing widgets: the tint colour every pixel is multiplied by.
class Graphic : public Component {
    TOVEK_COMPONENT(Graphic, Component)
    Color color = Color::White();
    /// Scales all four channels of `color` (alpha included), e.g. 0.6 to darken.
    void MultiplyColor(float factor) { color = color * Color{factor, factor, factor, factor}; }
};

enum class TextAlignment {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

/// One or more lines ("\n" breaks a line) in the object's rectangle.
class Text : public Graphic {
    TOVEK_COMPONENT(Text, Graphic)
    std::string text;
    /// Reference pixels.
    float fontSize = 32.f;
    TextAlignment alignment = TextAlignment::MiddleCenter;
    bool bold = false;
    /// A one-pixel dark outline keeps light text readable over the stage.
    bool outline = true;

    // Copied in place: a label redrawn with a line of the same length reuses its buffer. (Not by
    // `assign`: with a short literal inlined, GCC 12 at -O3 reports a false overlap in it.)
    void SetText(std::string_view value) {
        text.resize(value.size());
        std::copy(value.begin(), value.end(), text.begin());
    }
};

/// A filled shape; with a "sprite" name it stands in for that sprite and writes the name on itself.
class Image : public Graphic {
    TOVEK_COMPONENT(Image, Graphic)
    enum class Shape { Rect, Rounded, Circle };
    Shape shape = Shape::Rect;
    /// Reference pixels, for rounded shapes.
    float cornerRadius = 12.f;
    std::string sprite;
};

bool ParseTextAlignment(const std::string& name, TextAlignment& out);

}  // namespace tovek
