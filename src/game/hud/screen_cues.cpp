/*
 * Draws the off-screen bubbles and the "GO!" text through an overlay registered with the render
 * system while the component is enabled. onLateFrame watches the game controller for the moment
 * the match starts and stores the time; Draw works out the text's size and fading from that time
 * alone. The bubbles are worked out anew at each draw: badge rectangles are collected first, then
 * PlaceBubble finds a spot for each fighter outside the camera's picture. Lengths are written for
 * a picture 720 pixels high and scaled to the real one.
 */
#include "game/hud/screen_cues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "engine/core/quote.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/render/render_system.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/fields.h"
#include "engine/ui/type_scale.h"
#include "game/fighter/fighter_roster.h"
#include "game/fighter/player_ui.h"
#include "game/hud/effects_switch.h"
#include "game/hud/side_palette.h"
#include "game/match/ai_game_controller.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(ScreenCues, "ScreenCues") {
    fields.Field("goDuration", &ScreenCues::goDuration)
        .Field("goHeight", &ScreenCues::goHeight)
        .Field("bubbleRadius", &ScreenCues::bubbleRadius)
        .Field("textSize", &ScreenCues::textSize)
        .Custom("size",
                [](ScreenCues& c, const Json& j, LoadContext&) {
                    // Writes the same member as "textSize", but by name; an unknown name stops the
                    // load with the list of valid ones.
                    if (!type_scale::SizeNamed(j.get<std::string>(), c.textSize))
                        throw std::runtime_error("expected a size of the type scale (" + type_scale::Names() +
                                                 "), not " + QuoteText(j.get<std::string>()));
                })
        .Field("bottomClearance", &ScreenCues::bottomClearance);
}

namespace {
// Above the UI (its overlay draws at 100).
constexpr int kOverlayOrder = 150;
}  // namespace

// A game already running, or a scene without a controller, counts as started, so "GO!" does not
// appear for a countdown that was not seen here.
void ScreenCues::onStart() {
    FindHolders(world(), holders_);
    const AIGameController* gc = AIGameController::gameController();
    wasStarted_ = !gc || gc->isGameStarted;
}

void ScreenCues::onEnable() {
    // A negative id means no overlay is registered, so enabling twice does not draw the cues
    // twice. The callback holds `this`, which is why onDisable has to remove it.
    if (overlayId_ < 0)
        overlayId_ =
            world().GetModule<RenderSystem>().AddOverlay([this](Canvas2D& canvas) { Draw(canvas); }, kOverlayOrder);
}

void ScreenCues::onDisable() {
    // The render system may no longer exist at this point; then there is nothing to remove and the
    // id is just forgotten.
    if (overlayId_ >= 0)
        if (RenderSystem* rs = world().FindModule<RenderSystem>()) rs->RemoveOverlay(overlayId_);
    overlayId_ = -1;
}

void ScreenCues::onLateFrame() {
    const AIGameController* gc = AIGameController::gameController();
    const bool started = gc && gc->isGameStarted;
    // Only the step from not started to started sets the time, so a later restart shows "GO!"
    // again.
    if (started && !wasStarted_) goShownAt_ = world().clock().Now();
    wasStarted_ = started;
}

void ScreenCues::Draw(Canvas2D& canvas) {
    // The render system calls this, not the component's own update, so the component's state is
    // checked here.
    if (!Effects::enabled() || !IsAlive() || !IsActiveAndEnabled()) return;
    // Sized and placed on the camera's picture, so bars around a letterboxed picture leave the cues
    // in proportion with the rest of it.
    const Camera* camera = Camera::main();
    const Rect view = camera ? camera->PixelRectFor(canvas.width(), canvas.height())
                             : Rect{0.f, 0.f, static_cast<float>(canvas.width()), static_cast<float>(canvas.height())};
    // A picture 1080 pixels high gives 1.5.
    const float scale = view.height / 720.f;
    // Comes before the returns below, which concern "GO!" only; the bubbles are needed through the
    // whole match.
    DrawOffscreen(canvas, scale);
    if (goShownAt_ < 0.f) return;
    const float age = world().clock().Now() - goShownAt_;
    if (age < 0.f || age >= goDuration) return;
    // The text starts at 1.35 times its size and has settled at t = 0.25, which is 0.175 seconds
    // into the default 0.7.
    const float t = age / goDuration;
    // Lands big and settles, then fades over the last third.
    const float size = type_scale::kDisplay * scale * (1.f + 0.35f * std::max(0.f, 1.f - t * 4.f));
    // At t = 0.83 this is 0.5. The outline uses its cube, about 0.11 after the 0.85 factor, so the
    // dark edge goes before the letters do.
    const float alpha = t < 0.66f ? 1.f : 1.f - (t - 0.66f) / 0.34f;
    const Vec2 at{view.x + view.width * 0.5f, view.y + view.height * goHeight};
    canvas.OutlinedText("GO!", at, size, Color{1.f, 0.88f, 0.25f, alpha},
                        Color{0.1f, 0.05f, 0.f, 0.85f * alpha * alpha * alpha}, std::max(2.f, size / 22.f),
                        Align::Center, FontWeight::Bold);
}

namespace {

// Measures from the centre to the nearest point of the rectangle, which is the centre itself when
// it lies inside. Merely touching is no overlap.
bool Overlaps(Vec2 c, float reach, const Rect& r) {
    const float dx = c.x - Clamp(c.x, r.x, r.x + r.width), dy = c.y - Clamp(c.y, r.y, r.y + r.height);
    return dx * dx + dy * dy < reach * reach;
}

}  // namespace

// Clamps the target into the allowed area, then pushes the result out of each rectangle it
// overlaps.
Vec2 ScreenCues::PlaceBubble(Vec2 target, Rect view, float inset, float low, float reach,
                             const std::vector<Rect>& keepClear) {
    // In a view too small for the insets the range shrinks to one value instead of turning inside
    // out, which Clamp could not handle sensibly. Likewise `low` gives way when it would pass the
    // top.
    const float x0 = view.x + inset, x1 = std::max(x0, view.x + view.width - inset);
    const float top = view.y + view.height - inset;
    const float y0 = std::min(view.y + low, top), y1 = std::max(y0, top);
    Vec2 at{Clamp(target.x, x0, x1), Clamp(target.y, y0, y1)};
    // A move out of one badge may land on its neighbour: a few rounds settle a row of them.
    for (int round = 0; round < 4; ++round) {
        bool moved = false;
        for (const Rect& r : keepClear) {
            if (!Overlaps(at, reach, r)) continue;
            const float gap = 2.f;
            // Below, above, left and right of the rectangle, each just far enough to clear it by
            // the gap.
            const Vec2 options[4] = {{at.x, r.y - reach - gap},
                                     {at.x, r.y + r.height + reach + gap},
                                     {r.x - reach - gap, at.y},
                                     {r.x + r.width + reach + gap, at.y}};
            float best = 1e30f;
            for (const Vec2& o : options) {
                // A way out that leaves the allowed area is dropped. If all four are, the bubble
                // stays where it is, over the rectangle: staying in the picture comes first.
                if (o.x < x0 || o.x > x1 || o.y < y0 || o.y > y1) continue;
                const float d = (o - at).Length();
                if (d < best) best = d, at = o;
            }
            moved = moved || best < 1e30f;
        }
        if (!moved) break;
    }
    return at;
}

// Two passes over the fighters: every badge must be known before the first bubble is placed, since
// a bubble may meet another fighter's badge.
void ScreenCues::DrawOffscreen(Canvas2D& canvas, float scale) {
    const Camera* camera = Camera::main();
    if (!camera) return;
    // The camera's part of the picture: past its edges (the bars of another aspect) nothing shows.
    const Rect view = camera->PixelRectFor(canvas.width(), canvas.height());
    const float px = textSize * scale, rim = std::max(1.f, scale * 1.5f);
    // The badges' plates on screen: a bubble over the first badge would hide its damage.
    badges_.clear();
    ForEachFighter(holders_, [&](Player& pc) {
        const PlayerUI* ui = pc.playerUI.Get();
        if (!ui || !ui->object().ActiveInHierarchy()) return;
        const SpriteRenderer* plate = ui->object().GetComponent<SpriteRenderer>();
        if (!plate || !plate->IsActiveAndEnabled()) return;
        // The size takes the scale without its sign, as a mirrored plate is still as wide; the
        // offset keeps the sign because mirroring moves it to the other side.
        const Vec3 c = ui->object().position(), k = ui->object().worldScale();
        const Vec2 half{plate->size.x * std::fabs(k.x) * 0.5f, plate->size.y * std::fabs(k.y) * 0.5f};
        const Vec2 mid{c.x + plate->offset.x * k.x, c.y + plate->offset.y * k.y};
        const Vec3 a =
            camera->WorldToScreenPoint(Vec3{mid.x - half.x, mid.y - half.y, c.z}, canvas.width(), canvas.height());
        const Vec3 b =
            camera->WorldToScreenPoint(Vec3{mid.x + half.x, mid.y + half.y, c.z}, canvas.width(), canvas.height());
        // Sorting the corners gives a rectangle with no negative width or height, as Overlaps
        // needs.
        badges_.push_back({std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)});
    });
    ForEachFighter(holders_, [&](Player& pc) {
        if (!pc.object().ActiveInHierarchy()) return;
        const Vec3 p = pc.object().position();
        // The fighter's middle, so a fighter half out of the picture is still "on screen".
        const Vec3 s = camera->WorldToScreenPoint(Vec3{p.x, p.y + 0.6f, p.z}, canvas.width(), canvas.height());
        if (s.x >= view.x && s.x <= view.x + view.width && s.y >= view.y && s.y <= view.y + view.height) return;
        // Rounded down, so 57.9 shows as 57%.
        std::snprintf(text_, sizeof text_, "%d%%", static_cast<int>(std::floor(pc.cumulativeDamage)));
        const float r = std::max(bubbleRadius * scale,
                                 canvas.MeasureText(text_, px, FontWeight::Bold).x * 0.5f + rim + 5.f * scale);
        const float inset = r + 8.f * scale;
        // Its arrow may point down past the bubble: both stay above the bottom band.
        const float low = std::max(inset, bottomClearance * scale + r * 1.5f);
        // The reach has to cover the arrow's tip, which is 1.45 r from the centre. With r = 34 at
        // scale 1 the inset is 42, low is 56 + 51 = 107 and the reach is 55.
        const Vec2 at = PlaceBubble({s.x, s.y}, view, inset, low, r * 1.5f + 4.f * scale, badges_);
        // Taken from the final place, so the arrow still points at the fighter after the bubble
        // was pushed aside.
        Vec2 dir = Vec2{s.x, s.y} - at;
        dir = dir.Length() > 1e-3f ? dir.Normalized() : Vec2{0.f, 1.f};
        const Color side = SidePalette::SideColor(pc);
        const Vec2 side90{-dir.y, dir.x};
        // The two base corners lie about 0.81 r from the centre, inside the disc drawn afterwards,
        // so only the tip sticks out.
        const Vec2 arrow[3] = {at + dir * (r * 1.45f), at + side90 * (r * 0.6f) + dir * (r * 0.55f),
                               at - side90 * (r * 0.6f) + dir * (r * 0.55f)};
        canvas.FillPolygon(arrow, 3, side);
        // Slightly larger than the coloured disc, which leaves a dark rim around it.
        canvas.FillCircle(at, r + 2.f * scale, Color{0.04f, 0.05f, 0.08f, 0.92f});
        canvas.FillCircle(at, r, side);
        canvas.OutlinedText(text_, at, px, Color::White(), Color{0.f, 0.f, 0.f, 0.75f}, rim, Align::Center,
                            FontWeight::Bold);
    });
}

}  // namespace tovek::game
