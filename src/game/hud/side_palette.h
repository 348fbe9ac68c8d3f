// The colours that tell the two sides apart: every fighter of a port wears its side's colour family
// (the characters still differ by silhouette and weapon), and the human's fighters draw in front of
// the CPU's where they overlap. Markers, badges and cues ask it for a port's colour.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "engine/scene/single_instance.h"

namespace tovek::game {

class PlayerHolder;

class SidePalette : public Component, public SingleInstance<SidePalette> {
    TOVEK_COMPONENT(SidePalette, Component)
    /// Body colour per port (port 0 first).
    std::vector<Color> sideColors{Color{0.22f, 0.52f, 0.98f, 1.f}, Color{0.95f, 0.27f, 0.25f, 1.f}};
    /// Accent per port: gloves, hood and quiver, hat and staff.
    std::vector<Color> accentColors{Color{0.95f, 0.95f, 1.f, 1.f}, Color{1.f, 0.86f, 0.35f, 1.f}};
    /// The body colour is scaled by this per character (index: the fighter's `iCharacter`), so two
    /// fighters of one side are told apart at a glance as well.
    std::vector<float> characterShades{1.f, 0.86f, 0.74f};
    /// How much the human's fighters are raised in the drawing order.
    int humanSortingBoost = 5;

    /// The colour of `port`: the scene's palette, or the default blue and red.
    static Color SideColor(int port);

    void onCreate() override { PublishInstance(this, false); }
    void onStart() override;
    void onLateFrame() override;

private:
    std::vector<Ref<PlayerHolder>> holders_;
    bool sorted_ = false;  ///< the human's fighters raised once
};

}  // namespace tovek::game
