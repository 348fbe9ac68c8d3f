#include <SDL2/SDL.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/internal/soft_raster.h"

namespace tovek::render_detail {
namespace {

constexpr int kW = 64, kH = 48;

std::vector<uint8_t> Backdrop() {
    std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 37) % 251);
    return px;
}

// The span filler must cover exactly the pixels that a fan of triangles over the same corners
// covers, so that pictures stay byte for byte what they were.
TEST(SoftRaster, AConvexPolygonCoversWhatItsFanOfTrianglesCovers) {
    const RasterColor colors[] = {{200, 40, 90, 255}, {20, 200, 240, 140}};
    for (int n : {3, 5, 12, 41}) {
        for (float turn : {0.f, 0.37f, 1.1f}) {
            for (const RasterColor c : colors) {
                std::vector<float> xy;
                std::vector<SDL_Vertex> v;
                for (int i = 0; i < n; ++i) {
                    const float a = turn + 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
                    const float x = 30.3f + 21.7f * std::cos(a), y = 22.6f + 15.2f * std::sin(a);
                    xy.push_back(x), xy.push_back(y);
                    SDL_Vertex vert{};
                    vert.position = {x, y};
                    vert.color = {c.r, c.g, c.b, c.a};
                    v.push_back(vert);
                }
                std::vector<int> fan;
                for (int i = 1; i + 1 < n; ++i) fan.insert(fan.end(), {0, i, i + 1});
                std::vector<uint8_t> spans = Backdrop(), triangles = Backdrop();
                SoftRaster a(spans.data(), kW, kH, kW * 4), b(triangles.data(), kW, kH, kW * 4);
                a.SetClip(4, 3, 60, 40);
                b.SetClip(4, 3, 60, 40);
                a.ConvexPolygon(xy.data(), n, c);
                b.Triangles(v.data(), fan.data(), static_cast<int>(fan.size()));
                EXPECT_EQ(spans, triangles) << n << " corners, turned " << turn << ", alpha " << int(c.a);
                EXPECT_NE(spans, Backdrop()) << "something was drawn";
            }
        }
    }
}

// A layer drawn onto transparent black and laid over a picture gives what blending the same
// shape straight into the picture gives.
TEST(SoftRaster, ALayerLaidOverAPictureMatchesDrawingStraightIntoIt) {
    std::vector<uint8_t> layer(static_cast<size_t>(kW) * kH * 4, 0), straight = Backdrop(), laid = Backdrop();
    SoftRaster l(layer.data(), kW, kH, kW * 4), s(straight.data(), kW, kH, kW * 4), p(laid.data(), kW, kH, kW * 4);
    for (SoftRaster* r : {&l, &s}) {
        r->FillRect(5.f, 5.f, 40.f, 30.f, {10, 20, 60, 150});
        r->FillRect(50.f, 2.f, 10.f, 10.f, {250, 250, 250, 255});
    }
    std::vector<int> rows(static_cast<size_t>(kH) * 2);
    for (int y = 0; y < kH; ++y) rows[static_cast<size_t>(y) * 2] = 0, rows[static_cast<size_t>(y) * 2 + 1] = kW;
    p.Composite(layer.data(), rows.data());
    EXPECT_EQ(laid, straight);
}

}  // namespace
}  // namespace tovek::render_detail
