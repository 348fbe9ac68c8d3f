/*
 * Forwards to the internal drawing code: it creates the shared draw resources, advances them by a
 * frame, and copies the changed runs of a row.
 */
#include "engine/render/present.h"

#include <algorithm>

#include "engine/render/internal/draw_resources.h"
#include "engine/render/internal/soft_raster.h"

namespace tovek {

std::shared_ptr<render_detail::DrawResources> MakeDrawResources(SDL_Renderer* renderer) {
    return std::make_shared<render_detail::DrawResources>(renderer);
}

void NextDrawFrame(render_detail::DrawResources& resources) {
    resources.NextFrame();
}

void PresentChangedRow(uint64_t mask, int column, int width, const uint32_t* picture, const uint32_t* layer,
                       int layerX0, int layerX1, uint32_t* out, int& left, int& right) {
    render_detail::ForEachChangedRun(mask, column, width, [&](int x0, int x1) {
        render_detail::PresentRow(picture, layer, layerX0, layerX1, out, x0, x1);
        // Only ever widens, so one pair can gather many rows: from 64 and 0, runs [8, 16) and [40,
        // 48) leave 8 and 48.
        left = std::min(left, x0), right = std::max(right, x1);
    });
}

}  // namespace tovek
