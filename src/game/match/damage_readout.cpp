#include "game/match/damage_readout.h"

#include <cmath>

#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/graphic.h"
#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(DamageReadout, "DamageReadout") { fields.Field("text", &DamageReadout::text); }

namespace {
int WholePercent(const Player& pc) { return static_cast<int>(std::floor(pc.cumulativeDamage)); }
}  // namespace

void DamageReadout::onStart() {
    if (!text) text = object().GetComponent<Text>();
    fighters_.clear();
    for (Player* pc : world().FindComponents<Player>(true)) fighters_.emplace_back(pc);
    shown_.assign(fighters_.size(), -1);
}

std::string DamageReadout::Compose() const {
    std::string line;
    for (const Ref<Player>& ref : fighters_) {
        const Player* pc = ref.Get();
        if (!pc) continue;
        if (!line.empty()) line += "      ";
        line += "P" + std::to_string(pc->iPlayerPort + 1) + " " + pc->CharacterName() + " " +
                std::to_string(WholePercent(*pc)) + "%";
    }
    return line;
}

void DamageReadout::onLateFrame() {
    bool changed = false;
    for (size_t i = 0; i < fighters_.size(); ++i) {
        const int now = fighters_[i] ? WholePercent(*fighters_[i]) : -2;
        changed |= now != shown_[i];
        shown_[i] = now;
    }
    if (changed && text) text->SetText(Compose());
}

}  // namespace tovek::game
