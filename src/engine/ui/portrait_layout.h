// A screen canvas's second arrangement for screens taller than wide. A letterboxed 16:9 picture
// fills only a band across a phone held upright; laid out inside it, the buttons and texts shrink
// to the band's size. On such a screen the canvas spreads over the whole screen instead and the
// listed objects take their portrait places (in the bars above and below the picture); on a wide
// screen the canvas and the objects are as the scene made them.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek {

class Canvas;

class PortraitLayout : public Component {
    TOVEK_COMPONENT(PortraitLayout, Component)
    /// Where one UI object goes on a portrait screen, in the canvas's reference pixels (as a UiRect).
    struct Placement {
        Ref<Object> target;
        Vec2 anchorMin{0.5f, 0.5f};
        Vec2 anchorMax{0.5f, 0.5f};
        Vec2 pivot{0.5f, 0.5f};
        Vec2 anchoredPosition{};
        Vec2 sizeDelta{100.f, 100.f};
    };
    std::vector<Placement> placements;

    /// Whether a screen of that size takes the portrait arrangement (taller than wide).
    static bool IsPortrait(int width, int height) { return height > width; }
    /// Whether the portrait arrangement is applied now.
    bool portraitApplied() const { return applied_ == 1; }

    void onStart() override;
    void onFrame() override;

  private:
    void Apply(bool portrait);
    Canvas* canvas_ = nullptr;
    bool canvasFits_ = false;           ///< the canvas's own fitToCameraViewport
    std::vector<Placement> landscape_;  ///< the objects' places as the scene made them
    int applied_ = -1;                  ///< -1 nothing yet, 0 landscape, 1 portrait
};

}  // namespace tovek
