#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>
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

// The window's copy lays the kept layer over the picture on the way out: its bytes must be the
// layer composited into the picture and then red and blue swapped, wherever the layer's rows
// begin and end.
TEST(SoftRaster, ARowPresentedWithALayerIsTheCompositeWithRedAndBlueSwapped) {
    std::vector<uint8_t> picture = Backdrop(), layer(picture.size());
    // A premultiplied layer: every colour channel at most its alpha, clear and opaque pixels among them.
    for (size_t i = 0; i < layer.size(); i += 4) {
        const uint8_t a = static_cast<uint8_t>((i / 4 * 53) % 256 < 40 ? 0 : (i / 4 * 53) % 256);
        for (size_t k = 0; k < 3; ++k) layer[i + k] = static_cast<uint8_t>(a ? (i * 7 + k * 31) % (a + 1) : 0);
        layer[i + 3] = a;
    }
    struct Case {
        int x0, x1, layerX0, layerX1;
        bool withLayer;
    };
    const Case cases[] = {{0, kW, 0, kW, true},  {0, kW, 10, 40, true}, {5, 30, 20, 60, true},
                          {30, 50, 0, 35, true}, {0, kW, 40, 20, true}, {3, 61, 0, kW, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << ".." << c.x1 << " layer " << c.layerX0 << ".." << c.layerX1);
        std::vector<uint8_t> composited = picture;
        std::vector<int> rows(static_cast<size_t>(kH) * 2);
        for (int y = 0; y < kH; ++y)
            rows[static_cast<size_t>(y) * 2] = c.layerX0, rows[static_cast<size_t>(y) * 2 + 1] = c.layerX1;
        if (c.withLayer) {
            SoftRaster r(composited.data(), kW, kH, kW * 4);
            r.Composite(layer.data(), rows.data());
        }
        for (int y = 0; y < kH; ++y) {
            const size_t row = static_cast<size_t>(y) * kW;
            std::vector<uint32_t> out(kW, 0xDEADBEEFu);
            PresentRow(reinterpret_cast<const uint32_t*>(picture.data()) + row,
                       c.withLayer ? reinterpret_cast<const uint32_t*>(layer.data()) + row : nullptr, c.layerX0,
                       c.layerX1, out.data(), c.x0, c.x1);
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = &composited[(row + static_cast<size_t>(x)) * 4];
                const uint32_t want = x < c.x0 || x >= c.x1
                                          ? 0xDEADBEEFu
                                          : static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[1]) << 8 |
                                                static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[3]) << 24;
                ASSERT_EQ(out[static_cast<size_t>(x)], want) << "x " << x << " y " << y;
            }
        }
    }
}

// Every pixel written is noted, in columns, and nothing else: what is copied back and out covers
// each change and leaves the still columns alone.
TEST(SoftRaster, WhatIsDrawnIsNotedInTheColumnsItTouches) {
    constexpr int kWide = 200;  // columns of 4 pixels
    std::vector<uint8_t> px(static_cast<size_t>(kWide) * kH * 4, 0);
    std::vector<uint64_t> changed(kH, 0);
    SoftRaster r(px.data(), kWide, kH, kWide * 4);
    r.TrackChanges(changed.data());
    std::vector<uint8_t> before = px;
    r.FillRect(10.3f, 5.f, 30.f, 4.f, {200, 10, 10, 128});
    r.FillRect(150.f, 20.f, 49.5f, 2.f, {10, 10, 200, 255});
    std::vector<uint8_t> mask(64, 255);
    r.Mask(mask.data(), 8, 8, 190, 30, {255, 255, 255, 255});  // runs off the right edge
    const int column = ChangeColumnWidth(kWide);
    EXPECT_EQ(column, 4);
    for (int y = 0; y < kH; ++y) {
        std::vector<bool> noted(kWide, false);
        ForEachChangedRun(changed[static_cast<size_t>(y)], column, kWide, [&](int x0, int x1) {
            ASSERT_LT(x0, x1);
            ASSERT_LE(x1, kWide);
            for (int x = x0; x < x1; ++x) noted[static_cast<size_t>(x)] = true;
        });
        for (int x = 0; x < kWide; ++x) {
            const size_t i = (static_cast<size_t>(y) * kWide + static_cast<size_t>(x)) * 4;
            const bool drawn = std::memcmp(&px[i], &before[i], 4) != 0;
            if (drawn) {
                ASSERT_TRUE(noted[static_cast<size_t>(x)]) << x << ", " << y;
            }
            // Nothing is noted more than a column away from what was drawn.
            if (noted[static_cast<size_t>(x)]) {
                bool near = false;
                for (int dx = -column; dx <= column && !near; ++dx) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= kWide) continue;
                    const size_t j = (static_cast<size_t>(y) * kWide + static_cast<size_t>(xx)) * 4;
                    near = std::memcmp(&px[j], &before[j], 4) != 0;
                }
                ASSERT_TRUE(near) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(ChangeBits(0, kWide, column), (1ull << 50) - 1) << "50 columns of 4 pixels";
    EXPECT_EQ(ChangeBits(0, 1280, ChangeColumnWidth(1280)), ~0ull) << "64 columns of 20 pixels";
    EXPECT_EQ(ChangeBits(1275, 1280, ChangeColumnWidth(1280)), 1ull << 63);
}

}  // namespace
}  // namespace tovek::render_detail
