/*
 * Describes the scene-data fields of the drawing widgets and turns the names used there into enum
 * values. A name that fits nothing raises an error quoting it, except in ParseTextAlignment, which
 * returns false and leaves the response to its caller.
 */
#include "engine/ui/graphic.h"

#include <stdexcept>

#include "engine/core/quote.h"
#include "engine/scene/fields.h"
#include "engine/ui/type_scale.h"

namespace tovek {

TOVEK_DEFINE_COMPONENT(Graphic, "Graphic") {
    fields.Animated("color", &Graphic::color);
}

TOVEK_DEFINE_COMPONENT(Text, "Text") {
    fields.Field("text", &Text::text)
        .Animated("fontSize", &Text::fontSize)
        .Custom("size",
                [](Text& t, const Json& j, LoadContext&) {
                    // Sets the same member as "fontSize", here from a named step instead of a
                    // number; an unknown name is an error.
                    if (!type_scale::SizeNamed(j.get<std::string>(), t.fontSize))
                        throw std::runtime_error("expected a size of the type scale (" + type_scale::Names() +
                                                 "), not " + QuoteText(j.get<std::string>()));
                })
        .Custom(
            "alignment",
            [](Text& t, const Json& j, LoadContext&) {
                if (!ParseTextAlignment(j.get<std::string>(), t.alignment))
                    throw std::runtime_error("expected an alignment such as \"MiddleCenter\" or \"UpperLeft\", not " +
                                             QuoteText(j.get<std::string>()));
            })
        .Field("bold", &Text::bold)
        .Field("outline", &Text::outline);
}

TOVEK_DEFINE_COMPONENT(Image, "Image") {
    fields
        .Custom("shape",
                [](Image& im, const Json& j, LoadContext&) {
                    const std::string s = j.get<std::string>();
                    // Names are compared exactly, in lower case. The error is thrown before any
                    // assignment, so the shape keeps its earlier value.
                    if (s == "rect")
                        im.shape = Shape::Rect;
                    else if (s == "rounded")
                        im.shape = Shape::Rounded;
                    else if (s == "circle")
                        im.shape = Shape::Circle;
                    else
                        throw std::runtime_error("expected \"rect\", \"rounded\" or \"circle\", not " + QuoteText(s));
                })
        .Field("cornerRadius", &Image::cornerRadius)
        .Field("sprite", &Image::sprite);
}

bool ParseTextAlignment(const std::string& name, TextAlignment& out) {
    // The position in this table is cast straight to TextAlignment, so the order must match the
    // enum: "MiddleCenter" is at index 4, as is its enumerator. A new alignment needs its place in
    // both, and the loop bound raised.
    static const char* kNames[] = {"UpperLeft",   "UpperCenter", "UpperRight",  "MiddleLeft", "MiddleCenter",
                                   "MiddleRight", "LowerLeft",   "LowerCenter", "LowerRight"};
    for (int i = 0; i < 9; ++i)
        if (name == kNames[i]) {
            out = static_cast<TextAlignment>(i);
            return true;
        }
    // The short lower-case names choose only the horizontal side and take the middle row. When
    // nothing matches, `out` is not touched.
    if (name == "left")
        out = TextAlignment::MiddleLeft;
    else if (name == "center")
        out = TextAlignment::MiddleCenter;
    else if (name == "right")
        out = TextAlignment::MiddleRight;
    else
        return false;
    return true;
}

}  // namespace tovek
