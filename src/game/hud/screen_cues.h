// Cues drawn over the whole picture: a bubble at the screen's edge for each fighter beyond it
// (pointing at the fighter, with its damage), and "GO!" as the countdown ends.
#pragma once

#include "engine/ui/type_scale.h"

#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek {
class Canvas2D;
}

namespace tovek::game {

class PlayerHolder;

class ScreenCues : public Component {
    TOVEK_COMPONENT(ScreenCues, Component)
    /// Seconds "GO!" stays up.
    float goDuration = 0.7f;
    /// Where "GO!" stands, a fraction of the picture's height from its bottom: where the countdown's
    /// number stood, clear of the badges above.
    float goHeight = 0.645f;
    /// Radius of an off-screen bubble at a 720-pixel-high picture, pixels.
    float bubbleRadius = 34.f;
    /// The damage's size in a bubble, pixels at a 720-pixel-high picture (a size of the type scale,
    /// "size" in a scene); a bubble grows to hold a wide number.
    float textSize = type_scale::kBody;
    /// Height of the band along the bottom edge that a bubble and its arrow keep clear (the help
    /// line of the practice scenes), pixels at a 720-pixel-high picture.
    float bottomClearance = 56.f;

    /// When "GO!" appeared, game seconds (-1: not yet).
    float goShownAt() const { return goShownAt_; }

    /// Where a bubble for a fighter seen at `target` (screen pixels, y up, outside `view`, the
    /// camera's part of the picture) goes: at the edge of the view nearest the fighter, `inset`
    /// pixels in, at least `low` above the view's bottom, and with everything within `reach` of its
    /// centre (bubble and arrow) clear of the `keepClear` rectangles (the badges), moved the
    /// shortest way that stays in the view.
    static Vec2 PlaceBubble(Vec2 target, Rect view, float inset, float low, float reach,
                            const std::vector<Rect>& keepClear);

    void onStart() override;
    void onEnable() override;
    void onDisable() override;
    void onLateFrame() override;
    void Draw(Canvas2D& canvas);

  private:
    void DrawOffscreen(Canvas2D& canvas, float scale);
    std::vector<Ref<PlayerHolder>> holders_;
    std::vector<Rect> badges_;  ///< this picture's badges on screen, reused
    int overlayId_ = -1;
    bool wasStarted_ = true;
    float goShownAt_ = -1.f;
    char text_[16] = {};
};

}  // namespace tovek::game
