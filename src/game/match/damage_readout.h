// Shows every fighter's damage in one text line ("P1 Jony 12%"), for scenes without badges.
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
