// Shows every fighter's damage in one text line ("P1 Jony 12%"), for scenes without badges.
#pragma once

#include <string>

#include "engine/scene/component.h"

namespace tovek {
class Text;
}

namespace tovek::game {

class DamageReadout : public Component {
    TOVEK_COMPONENT(DamageReadout, Component)
    Ref<Text> text;

    void onLateFrame() override;
    /// The line as it reads now.
    std::string Compose() const;
};

}  // namespace tovek::game
