/*
 * Reads a slider's fields from scene data and converts its value into the filled part of a
 * rectangle. FillRect takes the fraction from normalizedValue and cuts the given rectangle along
 * the chosen direction; `value` itself is stored as given and limited only there.
 */
#include "engine/ui/slider.h"

#include <stdexcept>

#include "engine/core/quote.h"
#include "engine/scene/fields.h"

namespace tovek {

TOVEK_DEFINE_COMPONENT(Slider, "Slider") {
    fields.Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Animated("value", &Slider::value)
        .Custom("direction",
                [](Slider& s, const Json& j, LoadContext&) {
                    const std::string d = j.get<std::string>();
                    if (d == "LeftToRight")
                        s.direction = Direction::LeftToRight;
                    else if (d == "RightToLeft")
                        s.direction = Direction::RightToLeft;
                    else if (d == "BottomToTop")
                        s.direction = Direction::BottomToTop;
                    else if (d == "TopToBottom")
                        s.direction = Direction::TopToBottom;
                    else
                        throw std::runtime_error(
                            "expected \"LeftToRight\", \"RightToLeft\", \"BottomToTop\" or \"TopToBottom\", "
                            "not " +
                            QuoteText(d));
                })
        .Animated("fillColor", &Slider::fillColor)
        .Animated("backgroundColor", &Slider::backgroundColor);
}

float Slider::normalizedValue() const {
    // Equal, reversed or NaN bounds give 0, which also avoids dividing by zero. With bounds 10 and
    // 20, a value of 12.5 gives 0.25, and 25 is clamped to 20 and gives 1.
    if (!(maxValue > minValue)) return 0.f;
    return (Clamp(value, minValue, maxValue) - minValue) / (maxValue - minValue);
}

Rect Slider::FillRect(const Rect& r) const {
    const float t = normalizedValue();
    switch (direction) {
        case Direction::LeftToRight:
            return {r.x, r.y, r.width * t, r.height};
        case Direction::RightToLeft:
            // The right edge stays fixed: for x 0, width 200 and a fraction of 0.25, the fill
            // starts at 150 and is 50 wide.
            return {r.x + r.width * (1.f - t), r.y, r.width * t, r.height};
        case Direction::BottomToTop:
            return {r.x, r.y, r.width, r.height * t};
        case Direction::TopToBottom:
            // Takes larger y as higher, so the fill hangs from the upper edge and grows downwards.
            return {r.x, r.y + r.height * (1.f - t), r.width, r.height * t};
    }
    // Reached only if `direction` holds none of the four enumerators; the whole rectangle then
    // counts as filled.
    return r;
}

}  // namespace tovek
