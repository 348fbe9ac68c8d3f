#include "game/match/damage_readout.h"

#include <cmath>

#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/graphic.h"
#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(DamageReadout, "DamageReadout") { fields.Field("text", &DamageReadout::text); }

std::string DamageReadout::Compose() const {
    std::string line;
    for (Player* pc : world().FindComponents<Player>(true)) {
        if (!line.empty()) line += "      ";
        line += "P" + std::to_string(pc->iPlayerPort + 1) + " " + pc->CharacterName() + " " +
                std::to_string(static_cast<int>(std::floor(pc->cumulativeDamage))) + "%";
    }
    return line;
}

void DamageReadout::onLateFrame() {
    if (!text) text = object().GetComponent<Text>();
    if (text) text->SetText(Compose());
}

}  // namespace tovek::game
