// A soft shadow on the stage under each fighter above it, smaller and fainter the higher the
// fighter flies: it tells where a jumping fighter will land.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/render/renderer.h"

namespace tovek::game {

class PlayerHolder;

class FighterShadows : public Renderer2D {
    TOVEK_COMPONENT(FighterShadows, Renderer2D)
    /// Width of the shadow of a fighter standing on the stage, world units.
    float width = 0.95f;
    /// Above this height the shadow is gone, world units.
    float fadeHeight = 6.f;
    Color color{0.f, 0.f, 0.f, 0.38f};

    void onStart() override;
    void Draw(Canvas2D& canvas, const Camera& camera) override;

  private:
    std::vector<Ref<PlayerHolder>> holders_;
    std::vector<Vec2> points_;  ///< reused every draw
};

}  // namespace tovek::game
