// Cues drawn over the whole picture: a bubble at the screen's edge for each fighter beyond it
// (pointing at the fighter, with its damage), and "GO!" as the countdown ends.
#pragma once

#include <vector>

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
    /// Radius of an off-screen bubble at a 720-pixel-high picture, pixels.
    float bubbleRadius = 34.f;

    /// When "GO!" appeared, game seconds (-1: not yet).
    float goShownAt() const { return goShownAt_; }

    void onStart() override;
    void onEnable() override;
    void onDisable() override;
    void onLateFrame() override;
    void Draw(Canvas2D& canvas);

private:
    void DrawOffscreen(Canvas2D& canvas, float scale);
    std::vector<Ref<PlayerHolder>> holders_;
    int overlayId_ = -1;
    bool wasStarted_ = true;
    float goShownAt_ = -1.f;
    char text_[16] = {};
};

}  // namespace tovek::game
