/*
 * Moves a canvas's listed objects between two sets of UiRect values as the screen becomes taller
 * than wide or turns back. Loading fills `placements`; onStart finds the canvas, saves the
 * objects' current values in landscape_ and applies the first arrangement; onFrame calls Apply
 * again when the orientation no longer matches applied_. Apply uses canvas_ without a test, so its
 * callers must make sure there is one.
 */
#include "engine/ui/portrait_layout.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/render/screen.h"
#include "engine/scene/fields.h"
#include "engine/ui/canvas.h"

namespace tovek {

namespace {
// A missing key gives the fallback, but a key that is present must hold exactly two numbers: [1]
// or ["a", 2] throws instead of falling back.
Vec2 ReadVec2(const Json& j, const char* name, Vec2 fallback) {
    auto it = j.find(name);
    if (it == j.end()) return fallback;
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        throw std::runtime_error(std::string("\"") + name + "\" must be [x, y]");
    return {(*it)[0].get<float>(), (*it)[1].get<float>()};
}
}  // namespace

TOVEK_DEFINE_COMPONENT(PortraitLayout, "PortraitLayout") {
    fields.Custom("placements", [](PortraitLayout& p, const Json& j, LoadContext& ctx) {
        if (!j.is_array()) throw std::runtime_error("expected an array of placements");
        // Every entry is checked before anything changes, so a bad one leaves the placements as they were.
        std::vector<Placement> read(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            const Json& e = j[i];
            const std::string where = "placement " + std::to_string(i);
            if (!e.is_object() || !e.contains("object") || !e["object"].is_string())
                throw std::runtime_error(where + " needs an \"object\" path");
            static const char* const kKeys[] = {"object", "anchorMin",        "anchorMax",
                                                "pivot",  "anchoredPosition", "sizeDelta"};
            // An unknown key is an error because a misspelt one would otherwise leave its default
            // in force unnoticed.
            for (const auto& [key, value] : e.items()) {
                bool known = false;
                for (const char* k : kKeys) known |= key == k;
                if (!known) throw std::runtime_error(where + ": unknown key " + QuoteText(key));
            }
            try {
                // Starts from Placement's defaults, so an omitted key means the default, such as a
                // sizeDelta of 100x100, and not the value the object has in the scene.
                Placement& d = read[i];
                d.anchorMin = ReadVec2(e, "anchorMin", d.anchorMin);
                d.anchorMax = ReadVec2(e, "anchorMax", d.anchorMax);
                d.pivot = ReadVec2(e, "pivot", d.pivot);
                d.anchoredPosition = ReadVec2(e, "anchoredPosition", d.anchoredPosition);
                d.sizeDelta = ReadVec2(e, "sizeDelta", d.sizeDelta);
            } catch (const std::exception& ex) {
                throw std::runtime_error(where + ": " + ex.what());
            }
        }
        p.placements = std::move(read);
        // The objects are found after the build, into the elements where they now stay.
        for (size_t i = 0; i < j.size(); ++i)
            FieldCodec<Ref<Object>>::Read(j[i]["object"], p.placements[i].target, ctx);
    });
}

void PortraitLayout::onStart() {
    canvas_ = object().GetComponent<Canvas>();
    // canvas_ stays null after this return, which also keeps onFrame from ever calling Apply.
    if (!canvas_) {
        Log::Error("PortraitLayout: no Canvas on this object", &object());
        return;
    }
    // Must be read before the first Apply, which overwrites the canvas's flag; the same holds for
    // the rectangles saved below.
    canvasFits_ = canvas_->fitToCameraViewport;
    landscape_.clear();
    for (const Placement& p : placements) {
        // Copied for its target; the five layout values are then replaced by those the UiRect
        // holds now.
        Placement saved = p;
        const Object* o = p.target.Get();
        const UiRect* r = o ? o->GetComponent<UiRect>() : nullptr;
        if (!r) Log::Warning("PortraitLayout: a placement's object has no UiRect; it stays where it is", &object());
        if (r) {
            saved.anchorMin = r->anchorMin;
            saved.anchorMax = r->anchorMax;
            saved.pivot = r->pivot;
            saved.anchoredPosition = r->anchoredPosition;
            saved.sizeDelta = r->sizeDelta;
        }
        landscape_.push_back(saved);
    }
    Apply(IsPortrait(Screen::width(), Screen::height()));
}

void PortraitLayout::onFrame() {
    // A desktop window may be turned into a tall one; a phone that turns is a new screen.
    const bool portrait = IsPortrait(Screen::width(), Screen::height());
    // Acts only on a change, so values that other code gives a UiRect last until the next turn. A
    // square screen counts as landscape.
    if (canvas_ && applied_ != (portrait ? 1 : 0)) Apply(portrait);
}

void PortraitLayout::Apply(bool portrait) {
    applied_ = portrait ? 1 : 0;
    canvas_->fitToCameraViewport = portrait ? false : canvasFits_;
    // Turning back restores the values saved in onStart, not any set since then.
    const std::vector<Placement>& places = portrait ? placements : landscape_;
    // Entries are applied in list order, so an object listed twice ends up with the later entry's
    // values.
    for (const Placement& p : places) {
        Object* o = p.target.Get();
        UiRect* r = o ? o->GetComponent<UiRect>() : nullptr;
        // Checked at each switch, since the object or its UiRect may have gone in the meantime.
        if (!r) continue;
        r->anchorMin = p.anchorMin;
        r->anchorMax = p.anchorMax;
        r->pivot = p.pivot;
        r->anchoredPosition = p.anchoredPosition;
        r->sizeDelta = p.sizeDelta;
    }
}

}  // namespace tovek
