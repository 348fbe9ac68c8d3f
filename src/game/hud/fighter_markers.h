// Over each fighter, a tab in its side's colour naming who drives it ("P1", "P2", "CPU", "AI" for
// the side of the learned fighter, or in a practice scene "DUMMY" for the opponent nobody plays), lifted clear of the
// others when fighters overlap; around a fighter whose resting finger would now smash, a pulsing ring.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/renderer.h"
#include "engine/ui/type_scale.h"

namespace tovek::game {

class Player;
class PlayerHolder;

class FighterMarkers : public Renderer2D {
    TOVEK_COMPONENT(FighterMarkers, Renderer2D)
    /// The label's size, pixels at a 720-pixel-high picture (a size of the type scale, "size" in a
    /// scene): it follows the camera's picture, not the world, so a camera that pulls back to fit a
    /// narrow screen leaves it readable, and a letterboxed picture keeps the proportions of 16:9.
    float labelSize = type_scale::kBody;
    /// Gap between the head and the tab, world units.
    float gap = 0.25f;
    /// The label over the fighters the person plays against: "CPU", or "DUMMY" where a practice
    /// scene's opponent only stands there.
    std::string opponentLabel = "CPU";
    /// The label over the fighters of a side a trained policy plays, as the menu names the learned
    /// fighter.
    std::string learnedLabel = "AI";

    /// The label over a fighter of `port`: "P<port + 1>" for the human's fighters, "CPU" otherwise.
    static const char* Label(int port, bool human);
    /// The label over this fighter in this scene.
    const char* LabelOf(const Player& pc) const;
    /// The tab's colour: the fighter's side colour.
    static Color TabColor(const Player& pc);

    /// One fighter's tab: its centre, the head it points at and its size in world units.
    struct Tab {
        Vec2 at;
        Vec2 head;
        Color color;
        const char* label;
        float w;
        float h;
        float px;  ///< the label's font size, pixels
    };
    static constexpr int kMaxTabs = 16;
    /// The tabs as they are drawn on a picture `picturePx` pixels high at `ppu` pixels a world unit
    /// (`measure` sizes the labels); returns how many.
    int LayoutTabs(Canvas2D& measure, float ppu, float picturePx, std::array<Tab, kMaxTabs>& tabs) const;

    void onStart() override;
    void Draw(Canvas2D& canvas, const Camera& camera) override;

  private:
    /// Height of the top of the fighter's figure above its position, world units.
    static float HeadHeight(const Player& pc);
    std::vector<Ref<PlayerHolder>> holders_;
};

}  // namespace tovek::game
