// Shows every fighter's damage in one text line ("P1 Jony 12%      CPU Jony 3%"), for scenes without
// badges: the person's fighters by port, the others by `opponentLabel`.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/component.h"

namespace tovek {
class Text;
}

namespace tovek::game {

class Player;

class DamageReadout : public Component {
    TOVEK_COMPONENT(DamageReadout, Component)
    Ref<Text> text;
    /// Names the fighters nobody plays by hand: "CPU", or "Dummy" for a practice opponent that only
    /// stands there.
    std::string opponentLabel = "CPU";

    void onStart() override;
    void onLateFrame() override;
    /// The line as it reads now.
    std::string Compose() const;
    void ComposeInto(std::string& line) const;

  private:
    std::vector<Ref<Player>> fighters_;  ///< found at start: the scene's fighters do not change
    std::vector<int> shown_;             ///< the whole percentages on screen, to redraw only on change
    std::string line_;                   ///< reused for every redraw
};

}  // namespace tovek::game
