/*
 * Draws a flat ellipse on the ground beneath active fighters, shrinking and fading as they rise.
 * Holders are found once in onStart, while positions and ledges are read again on each Draw. A
 * fighter beyond the ledges or above fadeHeight gets no shadow.
 */
#include "game/hud/fighter_shadows.h"

#include <cmath>

#include "engine/render/draw.h"
#include "engine/scene/fields.h"
#include "game/common/level.h"
#include "game/fighter/fighter_roster.h"
#include "game/hud/effects_switch.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(FighterShadows, "FighterShadows") {
    fields.Field("width", &FighterShadows::width)
        .Field("fadeHeight", &FighterShadows::fadeHeight)
        .Field("color", &FighterShadows::color);
}

void FighterShadows::onStart() {
    FindHolders(world(), holders_);
    points_.reserve(24);
}

void FighterShadows::Draw(Canvas2D& canvas, const Camera&) {
    if (!Effects::enabled()) return;
    const Level* level = Level::level();
    // Without both ledges these wide limits stay, and shadows aren't cut off sideways.
    float left = -1e9f, right = 1e9f;
    if (level && level->LeftLedge && level->RightLedge) {
        left = level->LeftLedge->position().x;
        right = level->RightLedge->position().x;
    }
    ForEachFighter(holders_, [&](Player& pc) {
        if (!pc.object().ActiveInHierarchy()) return;
        const Vec3 p = pc.object().position();
        const float height = p.y - pc.groundHeightY;
        if (p.x < left || p.x > right || height < -0.05f || height > fadeHeight) return;
        // k is 1 on the ground and 0 at fadeHeight: with fadeHeight 4, a height of 1 gives 0.75,
        // so the width shrinks to 0.8625 and the alpha to 0.75 of full.
        const float k = 1.f - std::max(0.f, height) / fadeHeight;
        const float hw = width * 0.5f * (0.45f + 0.55f * k), hh = width * 0.09f * (0.5f + 0.5f * k);
        points_.clear();
        for (int i = 0; i < 20; ++i) {
            const float a = 2.f * kPi * static_cast<float>(i) / 20.f;
            points_.push_back({p.x + std::cos(a) * hw, pc.groundHeightY + std::sin(a) * hh});
        }
        canvas.WorldFillPolygon(points_.data(), static_cast<int>(points_.size()),
                                Color{color.r, color.g, color.b, color.a * k});
    });
}

}  // namespace tovek::game
