#include "game/hud/side_palette.h"

#include <algorithm>
#include <cstring>

#include "engine/render/sprite_renderer.h"
#include "engine/scene/fields.h"
#include "game/fighter/fighter_roster.h"
#include "game/fighter/figure_renderer.h"
#include "game/fighter/player_ui.h"
#include "game/hud/effects_switch.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(SidePalette, "SidePalette") {
    fields.Field("sideColors", &SidePalette::sideColors)
        .Field("accentColors", &SidePalette::accentColors)
        .Field("characterShades", &SidePalette::characterShades)
        .Field("humanSortingBoost", &SidePalette::humanSortingBoost);
}

namespace {

const Color kDefaultSides[2] = {Color{0.22f, 0.52f, 0.98f, 1.f}, Color{0.95f, 0.27f, 0.25f, 1.f}};

// The shade is chosen by name, and a name other than these two takes index 0.
int CharacterIndex(const Player& pc) {
    const char* name = pc.CharacterName();
    if (std::strcmp(name, "Kross") == 0) return 1;
    if (std::strcmp(name, "Ken") == 0) return 2;
    return 0;
}

// An index outside the list takes its nearest end: port 2 with two colours gets the second. The
// result may refer to the fallback, which can be a temporary, so callers must copy it in the same
// expression.
template <class T>
const T& Pick(const std::vector<T>& list, int i, const T& fallback) {
    if (list.empty()) return fallback;
    return list[static_cast<size_t>(std::clamp(i, 0, static_cast<int>(list.size()) - 1))];
}

bool AnyHuman(const std::vector<Ref<PlayerHolder>>& holders) {
    bool human = false;
    ForEachFighter(holders, [&](Player& pc) { human = human || pc.isLocalPlayer; });
    return human;
}

}  // namespace

int SidePalette::ColourSlot(const Player& pc) {
    if (pc.isLocalPlayer) return 0;
    bool human = false;
    if (const SidePalette* p = instance(); p && p->started_) {
        human = AnyHuman(p->holders_);
    } else {
        // No palette in the scene (or not started yet): the fighters themselves say whether a person plays.
        pc.world().ForEachObject([&human](Object& o) {
            if (const Player* other = o.GetComponent<Player>()) human = human || other->isLocalPlayer;
        });
    }
    if (human) return 1;
    return pc.iPlayerPort == 1 ? 1 : 0;
}

Color SidePalette::SideColor(int slot) {
    const Color fallback = kDefaultSides[slot == 1 ? 1 : 0];
    if (const SidePalette* p = instance()) return Pick(p->sideColors, slot, fallback);
    return fallback;
}

void SidePalette::onStart() {
    FindHolders(world(), holders_);
    started_ = true;
}

void SidePalette::onLateFrame() {
    if (!Effects::enabled()) return;
    if (!world().presented()) {
        // Nobody sees the colours, but a badge takes its fighter's tint when the fighter comes back,
        // and the badge's tint is the state a knock-out darkens: it must be what it is on screen.
        ForEachFighter(holders_, [](Player& pc) {
            if (pc.figure) pc.figure->tint = Color::White();
        });
        return;
    }
    // Applied every frame: a fighter may join its side or change character after the start, and
    // only drawing fields change, never what the game steps on.
    ForEachFighter(holders_, [&](Player& pc) {
        auto* figure = pc.object().GetComponent<FigureRenderer>();
        if (!figure) return;
        const float shade = Pick(characterShades, CharacterIndex(pc), 1.f);
        const int slot = ColourSlot(pc);
        const Color body = Pick(sideColors, slot, kDefaultSides[slot]);
        figure->primaryColor = Color{body.r * shade, body.g * shade, body.b * shade, body.a};
        figure->secondaryColor = Pick(accentColors, slot, Color::White());
        figure->tint = Color::White();
        // The fighter's badge wears the same colours (its tint stays: a knocked-out badge darkens).
        if (const PlayerUI* ui = pc.playerUI.Get()) {
            Object* icon = ui->spriteRendererObject.Get();
            if (auto* badge = icon ? icon->GetComponent<FigureRenderer>() : nullptr) {
                badge->primaryColor = figure->primaryColor;
                badge->secondaryColor = figure->secondaryColor;
            }
            if (auto* plate = ui->object().GetComponent<SpriteRenderer>())
                plate->outlineColor = Color{body.r, body.g, body.b, 0.95f};
        }
    });
    if (sorted_) return;
    sorted_ = true;
    ForEachFighter(holders_, [&](Player& pc) {
        if (auto* figure = pc.object().GetComponent<FigureRenderer>(); figure && pc.isLocalPlayer)
            figure->sortingOrder += humanSortingBoost;
    });
}

}  // namespace tovek::game
