// The colours that tell the two sides apart: the person always wears the player's colour family and
// the side against them the other, whichever port the draw gave each (the characters still differ by
// silhouette and weapon), and the human's fighters draw in front of the CPU's where they overlap.
// Markers, badges and cues ask it for a fighter's colour. Only drawing fields change: nothing the game
// steps on or hashes.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "engine/scene/single_instance.h"

namespace tovek::game {

class Player;
class PlayerHolder;

class SidePalette : public Component, public SingleInstance<SidePalette> {
    TOVEK_COMPONENT(SidePalette, Component)
    /// Body colour per colour slot: the player's first, then the side that plays against them.
    std::vector<Color> sideColors{Color{0.22f, 0.52f, 0.98f, 1.f}, Color{0.95f, 0.27f, 0.25f, 1.f}};
    /// Accent per colour slot: gloves, hood and quiver, hat and staff.
    std::vector<Color> accentColors{Color{0.95f, 0.95f, 1.f, 1.f}, Color{1.f, 0.86f, 0.35f, 1.f}};
    /// The body colour is scaled by this per character (index: the fighter's `iCharacter`), so two
    /// fighters of one side are told apart at a glance as well.
    std::vector<float> characterShades{1.f, 0.86f, 0.74f};
    /// How much the human's fighters are raised in the drawing order.
    int humanSortingBoost = 5;

    /// The colour slot a fighter wears: 0 (the player's) for the human's fighters, 1 for the fighters
    /// that play against them; in a scene without a human (the CPU against itself) the fighter's port.
    static int ColourSlot(const Player& pc);
    /// The body colour of a slot: the scene's palette, or the default blue and red.
    static Color SideColor(int slot);
    /// The body colour of the fighter's side, by its slot.
    static Color SideColor(const Player& pc) { return SideColor(ColourSlot(pc)); }

    void onCreate() override { PublishInstance(this, false); }
    void onStart() override;
    void onLateFrame() override;

  private:
    std::vector<Ref<PlayerHolder>> holders_;
    bool sorted_ = false;   ///< the human's fighters raised once
    bool started_ = false;  ///< holders_ found
};

}  // namespace tovek::game
