// Drawing the UI into the renderer's overlay: every enabled canvas in order, each object's widgets
// in component order, parents under their children.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/draw.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/internal/screen_map.h"
#include "engine/ui/slider.h"
#include "engine/ui/ui_system.h"

namespace tovek {
namespace {

Align ToAlign(TextAlignment a) {
    switch (a) {
        case TextAlignment::UpperLeft:
            return Align::TopLeft;
        case TextAlignment::UpperCenter:
            return Align::Top;
        case TextAlignment::UpperRight:
            return Align::TopRight;
        case TextAlignment::MiddleLeft:
            return Align::Left;
        case TextAlignment::MiddleCenter:
            return Align::Center;
        case TextAlignment::MiddleRight:
            return Align::Right;
        case TextAlignment::LowerLeft:
            return Align::BottomLeft;
        case TextAlignment::LowerCenter:
            return Align::Bottom;
        case TextAlignment::LowerRight:
            return Align::BottomRight;
    }
    return Align::Center;
}

Vec2 AnchorPoint(const Rect& r, Align a) {
    const int i = static_cast<int>(a);
    const float fx = (i % 3) * 0.5f, fy = (i / 3) * 0.5f;
    return {r.x + r.width * fx, r.y + r.height * fy};
}

/// Text with a thin dark rim, so light type stays readable over any part of the stage.
void DrawLabel(Canvas2D& canvas, std::string_view text, Vec2 at, float px, Color color, Align align, bool bold,
               bool outline) {
    const FontWeight weight = bold ? FontWeight::Bold : FontWeight::Regular;
    if (outline && color.a > 0.f) {
        const float o = std::max(1.f, std::round(px / 24.f));
        const Color rim{0.f, 0.f, 0.f, color.a * 0.75f};
        canvas.OutlinedText(text, at, px, color, rim, o, align, weight);
        return;
    }
    canvas.Text(text, at, px, color, align, weight);
}

float Luminance(Color c) {
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

void DrawShape(Canvas2D& canvas, const Rect& r, Image::Shape shape, float radiusPx, Color color) {
    switch (shape) {
        case Image::Shape::Rect:
            canvas.FillRect(r, color);
            return;
        case Image::Shape::Rounded:
            canvas.FillRoundedRect(r, radiusPx, color);
            return;
        case Image::Shape::Circle:
            canvas.FillCircle({r.x + r.width * 0.5f, r.y + r.height * 0.5f}, std::min(r.width, r.height) * 0.5f, color);
            return;
    }
}

/// FNV-1a over everything a pass would draw: equal fingerprints, equal pictures.
struct Fingerprint {
    uint64_t value = 1469598103934665603ull;
    void Bytes(const void* data, size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) value = (value ^ b[i]) * 1099511628211ull;
    }
    int items = 0;
    void Item(int kind) {
        ++items;
        Add(kind);
    }
    void Add(float v) { Bytes(&v, sizeof v); }
    void Add(int v) { Bytes(&v, sizeof v); }
    void Add(const Rect& r) { Add(r.x), Add(r.y), Add(r.width), Add(r.height); }
    void Add(const Color& c) { Add(c.r), Add(c.g), Add(c.b), Add(c.a); }
    void Add(std::string_view text) {
        Add(static_cast<int>(text.size()));
        Bytes(text.data(), text.size());
    }
};

/// The largest size up to `px` at which every line of `text` fits `width` (a line that would run
/// off its rectangle, and off a narrow screen, shrinks instead). Rectangles without width leave
/// the size alone.
float FittingSize(Canvas2D& canvas, std::string_view text, float px, float width, FontWeight weight) {
    if (width < 1.f || px <= 1.f) return px;
    const float measured = canvas.MeasureText(text, px, weight).x;
    if (measured <= width) return px;
    float fitted = std::max(1.f, std::floor(px * width / measured));
    // Glyph widths do not scale exactly with the size: step down until it fits.
    while (fitted > 1.f && canvas.MeasureText(text, fitted, weight).x > width) fitted -= 1.f;
    return fitted;
}

struct DrawPass {
    Canvas2D& canvas;
    const Canvas* root;
    float scale;
    /// Set: the pass only adds what it would draw to this fingerprint.
    Fingerprint* print = nullptr;

    void Image(const tovek::Image& im, const Rect& r, const Button* button) {
        Color c = im.color;
        // A button tints its image by state, as a pressed key darkens.
        if (button) {
            if (!button->interactable)
                c = c * Color{0.55f, 0.55f, 0.55f, 0.6f};
            else if (button->pressed())
                c = c * Color{0.78f, 0.78f, 0.78f, 1.f};
        }
        if (print) {
            print->Item(1), print->Add(r), print->Add(static_cast<int>(im.shape)), print->Add(im.cornerRadius * scale);
            print->Add(c), print->Add(im.sprite);
            return;
        }
        DrawShape(canvas, r, im.shape, im.cornerRadius * scale, c);
        if (!im.sprite.empty()) {
            // Stand-in art: the sprite's name on its shape, in whichever of black or white reads better.
            const Color ink = Luminance(c) > 0.55f ? Color{0.05f, 0.05f, 0.08f, c.a} : Color{1.f, 1.f, 1.f, c.a};
            const float px = std::clamp(
                std::min(r.height * 0.28f, r.width * 1.6f / std::max<size_t>(im.sprite.size(), 1)), 6.f, 200.f);
            canvas.Text(im.sprite, {r.x + r.width * 0.5f, r.y + r.height * 0.5f}, px, ink, Align::Center,
                        FontWeight::Bold);
        }
    }

    void Slider(const tovek::Slider& s, const Rect& r) {
        // Just under a half-height pill: with the radius at exactly half, the corner arcs meet in
        // repeated points, and translucent fills show seams there.
        const float radius = std::min(r.width, r.height) * 0.45f;
        const Rect fill = s.FillRect(r);
        if (print) {
            print->Item(2), print->Add(r), print->Add(fill), print->Add(s.backgroundColor), print->Add(s.fillColor);
            return;
        }
        canvas.FillRoundedRect(r, radius, s.backgroundColor);
        if (fill.width > 0.5f && fill.height > 0.5f)
            canvas.FillRoundedRect(fill, std::min(radius, std::min(fill.width, fill.height) * 0.45f), s.fillColor);
    }

    void Button(const tovek::Button& b, const Rect& r, bool hasImage) {
        if (print) {
            print->Item(3), print->Add(r), print->Add(hasImage ? 1 : 0), print->Add(b.CurrentColor());
            print->Add(b.label), print->Add(b.labelColor), print->Add(b.interactable ? 1 : 0);
            print->Add(b.fontSize * scale);
            return;
        }
        if (!hasImage) canvas.FillRoundedRect(r, std::min(r.height * 0.3f, 18.f * scale), b.CurrentColor());
        if (b.label.empty()) return;
        Color ink = b.labelColor;
        if (!b.interactable) ink = ink * Color{0.7f, 0.7f, 0.7f, 0.6f};
        const float px = FittingSize(canvas, b.label, b.fontSize * scale, r.width, FontWeight::Bold);
        DrawLabel(canvas, b.label, {r.x + r.width * 0.5f, r.y + r.height * 0.5f}, px, ink, Align::Center, true, false);
    }

    void Text(const tovek::Text& t, const Rect& r) {
        // A closing line break ends the last line; it does not start an empty one that would push
        // the block off centre.
        std::string_view shown = t.text;
        while (!shown.empty() && shown.back() == '\n') shown.remove_suffix(1);
        if (shown.empty()) return;
        const Align a = ToAlign(t.alignment);
        if (print) {
            print->Item(4), print->Add(r), print->Add(shown), print->Add(static_cast<int>(a)),
                print->Add(t.fontSize * scale);
            print->Add(t.color), print->Add((t.bold ? 1 : 0) + (t.outline ? 2 : 0));
            return;
        }
        const float px =
            FittingSize(canvas, shown, t.fontSize * scale, r.width, t.bold ? FontWeight::Bold : FontWeight::Regular);
        DrawLabel(canvas, shown, AnchorPoint(r, a), px, t.color, a, t.bold, t.outline);
    }

    void Walk(const Object& o) {
        if (!o.activeSelf()) return;
        if (const Canvas* c = o.GetComponent<Canvas>(); c && c != root) return;
        const Rect r = UiLayout::ScreenRect(o);
        const tovek::Button* button = o.GetComponent<tovek::Button>();
        if (button && !button->IsActiveAndEnabled()) button = nullptr;
        bool hasImage = false;
        for (const auto& comp : o.components())
            if (auto* im = dynamic_cast<const tovek::Image*>(comp.get()); im && im->IsActiveAndEnabled())
                hasImage = true;
        for (const auto& comp : o.components()) {
            const Component* c = comp.get();
            if (!c->IsActiveAndEnabled()) continue;
            if (auto* im = dynamic_cast<const tovek::Image*>(c))
                Image(*im, r, button);
            else if (auto* s = dynamic_cast<const tovek::Slider*>(c))
                Slider(*s, r);
            else if (auto* b = dynamic_cast<const tovek::Button*>(c))
                Button(*b, r, hasImage);
            else if (auto* t = dynamic_cast<const tovek::Text*>(c))
                Text(*t, r);
        }
        for (const Object* child : o.children()) Walk(*child);
    }
};

}  // namespace

void UiSystem::Draw(Canvas2D& canvas) {
    ui::TargetScope target(canvas.width(), canvas.height());
    auto drawOne = [&](const Canvas* c, Fingerprint* print) {
        DrawPass pass{canvas, c, c->ScaleFactor(), print};
        pass.Walk(c->object());
    };
    const std::vector<Canvas*>& list = canvases();
    if (!canvas.drawsStraight()) {
        for (const Canvas* c : list)
            if (c->IsActiveAndEnabled()) drawOne(c, nullptr);
        return;
    }
    // Menus and HUDs stand still for most pictures while the match behind them moves: drawn once
    // into a layer, they are laid over each new picture in one pass instead of filling their
    // translucent plates and texts again. A canvas that changes every picture (a countdown's
    // slider, a badge that shakes) is drawn straight; of the canvases that stayed the same since
    // the last picture, one run in draw order is kept as a layer, so that a badge ticking under the
    // menu does not cost the menu's redraw.
    prints_.clear();
    for (const Canvas* c : list) {
        if (!c->IsActiveAndEnabled()) continue;
        Fingerprint print;
        print.Add(canvas.width()), print.Add(canvas.height()), print.Add(canvas.tint());
        drawOne(c, &print);
        if (print.items == 0) continue;
        bool stable = false;
        for (const CanvasPrint& was : lastPrints_)
            if (was.canvas == c) stable = was.value == print.value;
        prints_.push_back({c, print.value, print.items, stable});
    }
    // The run that saves the most drawing: the stable one with the most to draw (the menu's dozens
    // of plates and texts over a badge's two).
    size_t runBegin = 0, runEnd = 0;
    int bestItems = 0;
    for (size_t i = 0; i < prints_.size();) {
        if (!prints_[i].stable) {
            ++i;
            continue;
        }
        size_t j = i;
        int items = 0;
        while (j < prints_.size() && prints_[j].stable) items += prints_[j++].items;
        if (items >= bestItems) runBegin = i, runEnd = j, bestItems = items;
        i = j;
    }
    // But the run kept last time while it holds and saves at least half as much: a badge that
    // stops for a picture next to the menu would otherwise lengthen the run and cost a redraw.
    for (size_t i = 0; i < prints_.size() && !layerCanvases_.empty(); ++i) {
        if (prints_[i].canvas != layerCanvases_.front()) continue;
        size_t j = i;
        int items = 0;
        while (j < prints_.size() && j - i < layerCanvases_.size() && prints_[j].stable &&
               prints_[j].canvas == layerCanvases_[j - i])
            items += prints_[j++].items;
        if (j - i == layerCanvases_.size() && items * 2 >= bestItems) runBegin = i, runEnd = j;
        break;
    }
    Fingerprint runPrint;
    for (size_t i = runBegin; i < runEnd; ++i) runPrint.Bytes(&prints_[i].value, sizeof prints_[i].value);
    for (size_t i = 0; i < runBegin; ++i) drawOne(prints_[i].canvas, nullptr);
    if (runEnd > runBegin) {
        bool kept = hasLayer_ && runPrint.value == layerPrint_ && canvas.CompositeLayer(layer_);
        if (kept) {
            ++layerReuses_;
        } else if (canvas.BeginLayer(layer_)) {
            for (size_t i = runBegin; i < runEnd; ++i) drawOne(prints_[i].canvas, nullptr);
            canvas.EndLayer();
            hasLayer_ = kept = canvas.CompositeLayer(layer_);
            layerPrint_ = runPrint.value;
            layerCanvases_.clear();
            for (size_t i = runBegin; i < runEnd; ++i) layerCanvases_.push_back(prints_[i].canvas);
            ++layerBuilds_;
        }
        if (!kept)
            for (size_t i = runBegin; i < runEnd; ++i) drawOne(prints_[i].canvas, nullptr);
    }
    for (size_t i = runEnd; i < prints_.size(); ++i) drawOne(prints_[i].canvas, nullptr);
    std::swap(prints_, lastPrints_);
}

}  // namespace tovek
