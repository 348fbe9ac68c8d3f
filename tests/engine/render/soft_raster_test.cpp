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

// A feathered rim (one colour, alpha fading across it) takes a quicker path per pixel: it must
// blend each pixel exactly as source over destination does, channel by channel.
TEST(SoftRaster, AFadingTriangleBlendsEachPixelAsSourceOverDestination) {
    auto mul = [](uint32_t x, uint32_t y) {
        const uint32_t t = x * y + 128;
        return (t + (t >> 8)) >> 8;
    };
    for (const SDL_Color c : {SDL_Color{250, 30, 120, 255}, SDL_Color{7, 199, 64, 180}}) {
        SDL_Vertex v[3]{};
        v[0].position = {3.2f, 2.7f}, v[1].position = {61.f, 17.4f}, v[2].position = {12.6f, 45.1f};
        v[0].color = v[1].color = v[2].color = c;
        v[1].color.a = 0, v[2].color.a = static_cast<uint8_t>(c.a / 3);
        const int idx[3] = {0, 1, 2};
        // On transparent black the picture's alpha is the blend's alpha at each pixel.
        std::vector<uint8_t> alpha(static_cast<size_t>(kW) * kH * 4, 0), picture = Backdrop();
        SoftRaster(alpha.data(), kW, kH, kW * 4).Triangles(v, idx, 3);
        SoftRaster(picture.data(), kW, kH, kW * 4).Triangles(v, idx, 3);
        const std::vector<uint8_t> before = Backdrop();
        int blended = 0;
        for (size_t i = 0; i < picture.size(); i += 4) {
            const uint32_t a = alpha[i + 3], ia = 255 - a;
            blended += a > 0 && a < 255;
            const uint8_t want[4] = {static_cast<uint8_t>(mul(c.r, a) + mul(before[i], ia)),
                                     static_cast<uint8_t>(mul(c.g, a) + mul(before[i + 1], ia)),
                                     static_cast<uint8_t>(mul(c.b, a) + mul(before[i + 2], ia)),
                                     static_cast<uint8_t>(a + mul(before[i + 3], ia))};
            for (int k = 0; k < 4; ++k) ASSERT_EQ(picture[i + k], want[k]) << "pixel " << i / 4 << ", channel " << k;
            EXPECT_EQ(alpha[i], mul(c.r, a)) << "pixel " << i / 4;
        }
        EXPECT_GT(blended, 200) << "the triangle fades over many pixels";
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
