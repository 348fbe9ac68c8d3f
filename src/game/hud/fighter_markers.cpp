/*
 * Draws a name tab over active fighters and a pulsing ring around those ready to smash. The side
 * holders are looked up once in onStart, and each Draw walks them again, so fighters entering or
 * leaving the stage are picked up by themselves. Rings are drawn first and tabs after them, which
 * keeps the labels on top. LayoutTabs works in world units, and Draw turns its results into canvas
 * pixels.
 */
#include "game/hud/fighter_markers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/quote.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/scene/fields.h"
#include "game/fighter/fighter_roster.h"
#include "game/fighter/figure_renderer.h"
#include "game/fighter/player_holder.h"
#include "game/hud/effects_switch.h"
#include "game/hud/side_palette.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(FighterMarkers, "FighterMarkers") {
    fields.Field("labelSize", &FighterMarkers::labelSize)
        .Custom("size",
                [](FighterMarkers& m, const Json& j, LoadContext&) {
                    // "size" takes a name from the type scale and writes the same labelSize that
                    // the plain field sets as a number. An unknown name throws, with the accepted
                    // names in the message.
                    if (!type_scale::SizeNamed(j.get<std::string>(), m.labelSize))
                        throw std::runtime_error("expected a size of the type scale (" + type_scale::Names() +
                                                 "), not " + QuoteText(j.get<std::string>()));
                })
        .Field("gap", &FighterMarkers::gap)
        .Field("opponentLabel", &FighterMarkers::opponentLabel)
        .Field("learnedLabel", &FighterMarkers::learnedLabel);
}

const char* FighterMarkers::Label(int port, bool human) {
    if (!human) return "CPU";
    static const char* const kPorts[] = {"P1", "P2", "P3", "P4"};
    // Ports outside the table are clamped: -1 reads "P1" and 7 reads "P4".
    return kPorts[std::clamp(port, 0, 3)];
}

const char* FighterMarkers::LabelOf(const Player& pc) const {
    if (pc.isLocalPlayer) return Label(pc.iPlayerPort, true);
    // The returned pointer belongs to this component's string, so it holds only until that label
    // is changed; a Tab keeps it no longer than one Draw.
    if (const PlayerHolder* side = pc.playerHolder.Get(); side && side->learned) return learnedLabel.c_str();
    return opponentLabel.c_str();
}

Color FighterMarkers::TabColor(const Player& pc) {
    return SidePalette::SideColor(pc);
}

void FighterMarkers::onStart() {
    FindHolders(world(), holders_);
}

// Fills at most kMaxTabs entries and skips further fighters. Three fighters on one spot end with
// tabs at y, y + 1.1 and y + 2.2 tab heights, since each is compared with the earlier ones in
// turn.
int FighterMarkers::LayoutTabs(Canvas2D& measure, float ppu, float picturePx, std::array<Tab, kMaxTabs>& tabs) const {
    int n = 0;
    // The tab is sized on the picture (the camera's view, not the bars around it); its place and the
    // climbing below are worked out in world units.
    ppu = std::max(ppu, 1e-3f);
    // Example: labelSize 20 on a picture 1080 pixels high gives 30 pixels; at 100 pixels a unit
    // the tab is at least 0.78 wide and 0.405 high.
    const float px = labelSize * picturePx / 720.f;
    // At least as wide as "CPU" needs, wider for a longer label.
    const float minTabW = px * 2.6f / ppu, tabH = px * 1.35f / ppu;
    ForEachFighter(holders_, [&](Player& pc) {
        if (n >= kMaxTabs || !pc.object().ActiveInHierarchy()) return;
        const Vec3 p = pc.object().position();
        const char* label = LabelOf(pc);
        const float w = std::max(minTabW, (measure.MeasureText(label, px, FontWeight::Bold).x + px * 0.9f) / ppu);
        const float top = HeadHeight(pc);
        tabs[n++] = Tab{{p.x, p.y + top + gap + tabH * 0.5f}, {p.x, p.y + top}, TabColor(pc), label, w, tabH, px};
    });
    // Overlapping fighters: each later tab climbs above any earlier one it would cover.
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (std::fabs(tabs[i].at.x - tabs[j].at.x) < (tabs[i].w + tabs[j].w) * 0.5f &&
                std::fabs(tabs[i].at.y - tabs[j].at.y) < tabH * 1.05f)
                tabs[i].at.y = tabs[j].at.y + tabH * 1.1f;
    return n;
}

float FighterMarkers::HeadHeight(const Player& pc) {
    // The scale's sign is dropped so a mirrored figure keeps a positive height. A figure of height
    // 1.6 at scale 0.5 with bodyY 0.1 and no offset gives 0.9.
    if (const auto* fig = pc.object().GetComponent<FigureRenderer>())
        return fig->height * std::fabs(pc.object().worldScale().y) + fig->bodyY + fig->offset.y;
    return 1.3f;
}

void FighterMarkers::Draw(Canvas2D& canvas, const Camera& camera) {
    if (!Effects::enabled()) return;
    const float now = world().clock().Now();
    const float ppu = std::max(canvas.PixelsPerUnit(), 1e-3f);
    ForEachFighter(holders_, [&](Player& pc) {
        if (!pc.object().ActiveInHierarchy() || !pc.IsSmashReady()) return;
        const Vec3 p = pc.object().position();
        const float top = HeadHeight(pc);
        const Color side = TabColor(pc);
        // Pulses four times a second so it reads as "now" even while the fighter stands still.
        const float pulse = 0.5f + 0.5f * std::sin(now * 25.f);
        const Vec2 c{p.x, p.y + top * 0.5f};
        // The inner ring's radius runs from 0.62 to 0.67 of the head height and the outer one's
        // from 0.70 to 0.75; they swell together, so their centre lines don't cross.
        canvas.WorldCircle(c, top * (0.62f + 0.05f * pulse), 4.f + 3.f * pulse, Color{1.f, 1.f, 1.f, 0.9f});
        canvas.WorldCircle(c, top * (0.70f + 0.05f * pulse), 3.f, Color{side.r, side.g, side.b, 0.9f});
    });
    std::array<Tab, kMaxTabs> tabs{};
    // orthographicSize is half the view's height in world units: at 108 pixels a unit and size 5
    // the picture is 1080 pixels high.
    const int n = LayoutTabs(canvas, ppu, ppu * 2.f * camera.orthographicSize, tabs);
    for (int i = 0; i < n; ++i) {
        const Tab& t = tabs[i];
        const Vec2 c = canvas.WorldToCanvas(t.at);
        const float w = t.w * ppu, h = t.h * ppu, px = t.px;
        const Vec2 tip = canvas.WorldToCanvas(t.head + Vec2{0.f, gap * 0.35f});
        // The base lies just inside the tab (0.45 of its height against 0.5 at the edge), so the
        // tab drawn afterwards covers the joint. The tip stays at the fighter's own head, and the
        // pointer stretches when the tab has climbed.
        const Vec2 pointer[3] = {{c.x - h * 0.28f, c.y - h * 0.45f}, {c.x + h * 0.28f, c.y - h * 0.45f}, tip};
        canvas.FillPolygon(pointer, 3, t.color);
        canvas.FillRoundedRect({c.x - w * 0.5f - 1.5f, c.y - h * 0.5f - 1.5f, w + 3.f, h + 3.f}, h * 0.35f,
                               Color{0.04f, 0.05f, 0.08f, 0.9f});
        canvas.FillRoundedRect({c.x - w * 0.5f, c.y - h * 0.5f, w, h}, h * 0.3f, t.color);
        canvas.OutlinedText(t.label, c, px, Color::White(), Color{0.f, 0.f, 0.f, 0.7f}, std::max(1.f, px / 16.f),
                            Align::Center, FontWeight::Bold);
    }
}

}  // namespace tovek::game
