/*
 * Keeps one text line with the fighters' damage up to date. The fighters are gathered once at
 * start; each late frame compares their whole percentages with those last shown and rebuilds the
 * line only when one differs, so a quiet frame leaves the text alone.
 */
#include "game/match/damage_readout.h"

#include <charconv>
#include <cmath>

#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/graphic.h"
#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(DamageReadout, "DamageReadout") {
    fields.Field("text", &DamageReadout::text).Field("opponentLabel", &DamageReadout::opponentLabel);
}

namespace {
// Rounds down, so 12.9 reads as 12 and a hit that crosses no whole percent causes no redraw.
int WholePercent(const Player& pc) {
    return static_cast<int>(std::floor(pc.cumulativeDamage));
}
}  // namespace

void DamageReadout::onStart() {
    if (!text) text = object().GetComponent<Text>();
    fighters_.clear();
    for (Player* pc : world().FindComponents<Player>(true)) fighters_.emplace_back(pc);
    // No damage of 0 or more equals -1, so the first late frame draws the line.
    shown_.assign(fighters_.size(), -1);
}

std::string DamageReadout::Compose() const {
    std::string line;
    ComposeInto(line);
    return line;
}

void DamageReadout::ComposeInto(std::string& line) const {
    // Written in place, so that redrawing after a hit reuses the buffers of the line and the text.
    line.clear();
    char number[16];
    auto appendNumber = [&](int n) {
        auto [end, ec] = std::to_chars(number, number + sizeof number, n);
        (void)ec;  // an int always fits
        line.append(number, end);
    };
    for (const Ref<Player>& ref : fighters_) {
        const Player* pc = ref.Get();
        if (!pc) continue;
        if (!line.empty()) line += "      ";
        if (pc->isLocalPlayer) {
            line += 'P';
            appendNumber(pc->iPlayerPort + 1);
        } else {
            line += opponentLabel;
        }
        line += ' ';
        line += pc->CharacterName();
        line += ' ';
        appendNumber(WholePercent(*pc));
        line += '%';
    }
}

void DamageReadout::onLateFrame() {
    bool changed = false;
    for (size_t i = 0; i < fighters_.size(); ++i) {
        // A fighter that is gone counts as -2: that differs from its last percentage once, and the
        // redraw leaves it out.
        const int now = fighters_[i] ? WholePercent(*fighters_[i]) : -2;
        changed |= now != shown_[i];
        shown_[i] = now;
    }
    if (!changed || !text) return;
    ComposeInto(line_);
    text->SetText(line_);
}

}  // namespace tovek::game
