#include "engine/render/internal/soft_raster.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovek::render_detail {

namespace {

// x * y / 255, rounded, for bytes.
inline uint32_t Mul255(uint32_t x, uint32_t y) {
    uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

inline uint32_t Pack(RasterColor c) {
    return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16 |
           static_cast<uint32_t>(c.a) << 24;
}

// Source over destination, as the renderer's blend mode does it: colour by the source's alpha,
// alpha accumulating.
inline void BlendPixel(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    const uint32_t ia = 255 - a;
    d[0] = static_cast<uint8_t>(Mul255(r, a) + Mul255(d[0], ia));
    d[1] = static_cast<uint8_t>(Mul255(g, a) + Mul255(d[1], ia));
    d[2] = static_cast<uint8_t>(Mul255(b, a) + Mul255(d[2], ia));
    d[3] = static_cast<uint8_t>(a + Mul255(d[3], ia));
}

// The first pixel whose centre is at or right of `edge`.
inline int FirstCovered(float edge) {
    const float e = edge - 0.5f;
    if (!(e > -1e9f && e < 1e9f)) return e > 0.f ? 1 << 30 : -(1 << 30);
    int i = static_cast<int>(e);  // towards zero
    return static_cast<float>(i) < e ? i + 1 : i;
}

// A premultiplied pixel over a picture's, with no branch so that loops of it vectorise: a clear
// pixel (all zero) leaves the picture's as it is, an opaque one replaces it. Over a single layer
// this is the very sum that blending straight into the picture makes (the layer holds the
// source's share already); two channels per multiply.
inline uint32_t Over(uint32_t src, uint32_t d) {
    const uint32_t ia = 255 - (src >> 24);
    uint32_t rb = (d & 0x00FF00FFu) * ia + 0x00800080u;
    uint32_t ga = ((d >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    ga = ((ga + ((ga >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    return ((src & 0x00FF00FFu) + rb) | ((((src >> 8) & 0x00FF00FFu) + ga) << 8);
}

inline uint32_t SwapRedBlue(uint32_t p) {
    return (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
}

inline uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::clamp(v, 0.f, 255.f) + 0.5f);
}

}  // namespace

// The per-pixel loops of whole rows (translucent spans, laying a layer over the picture) are what a
// full-screen picture pays most for; GCC's default at this level leaves them scalar.
#if defined(__GNUC__) && !defined(__clang__)
#define TOVEK_VECTORISED __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define TOVEK_VECTORISED
#endif

SoftRaster::SoftRaster(uint8_t* pixels, int width, int height, int pitch)
    : pixels_(pixels), width_(width), height_(height), pitch_(pitch), changeColumn_(ChangeColumnWidth(width)) {
    ResetClip();
}

void SoftRaster::SetClip(int x0, int y0, int x1, int y1) {
    cx0_ = std::clamp(x0, 0, width_);
    cx1_ = std::clamp(x1, cx0_, width_);
    cy0_ = std::clamp(y0, 0, height_);
    cy1_ = std::clamp(y1, cy0_, height_);
}

void SoftRaster::ResetClip() {
    SetClip(0, 0, width_, height_);
}

void SoftRaster::Print(const void* data, size_t bytes) {
    // FNV-1a, eight bytes a step: vertex lists are thousands of bytes a picture.
    const auto* b = static_cast<const uint8_t*>(data);
    uint64_t h = *print_;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, b + i, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    for (; i < bytes; ++i) h = (h ^ b[i]) * 1099511628211ull;
    *print_ = h;
}

void SoftRaster::PrintCall(int kind) {
    const int head[5] = {kind, cx0_, cy0_, cx1_, cy1_};
    Print(head, sizeof head);
}

void SoftRaster::Clear(RasterColor c) {
    if (print_) {
        PrintCall(1);
        Print(&c, sizeof c);
        return;
    }
    const uint32_t v = Pack(c);
    for (int y = cy0_; y < cy1_; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels_ + static_cast<size_t>(y) * static_cast<size_t>(pitch_));
        std::fill(row + cx0_, row + cx1_, v);
        if (cx0_ < cx1_) Touch(y, cx0_, cx1_);
    }
}

TOVEK_VECTORISED void SoftRaster::Span(int y, int x0, int x1, RasterColor c) {
    x0 = std::max(x0, cx0_);
    x1 = std::min(x1, cx1_);
    if (x0 >= x1 || c.a == 0) return;
    Touch(y, x0, x1);
    uint8_t* row = pixels_ + static_cast<size_t>(y) * static_cast<size_t>(pitch_);
    if (c.a == 255) {
        auto* p = reinterpret_cast<uint32_t*>(row);
        std::fill(p + x0, p + x1, Pack(c));
        return;
    }
    // The source's share of each channel is the same across the span: work it out once.
    // Two channels per multiply (red with blue, green with alpha), each lane rounded exactly as
    // Mul255 does: the same bytes as channel by channel, at a fraction of the cost, which matters
    // for the full-screen dimming behind a menu.
    const uint32_t a = c.a, ia = 255 - a;
    const uint32_t srcRb = Mul255(c.r, a) | Mul255(c.b, a) << 16;
    const uint32_t srcGa = Mul255(c.g, a) | a << 16;
    uint32_t* __restrict p = reinterpret_cast<uint32_t*>(row);
    for (int x = x0; x < x1; ++x) {
        const uint32_t d = p[x];
        uint32_t rb = (d & 0x00FF00FFu) * ia + 0x00800080u;
        uint32_t ga = ((d >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        ga = ((ga + ((ga >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        p[x] = (srcRb + rb) | (srcGa + ga) << 8;
    }
}

void SoftRaster::FillRect(float x, float y, float w, float h, RasterColor c) {
    if (!(w > 0.f) || !(h > 0.f)) return;
    if (print_) {
        const float box[4] = {x, y, w, h};
        PrintCall(2);
        Print(box, sizeof box);
        Print(&c, sizeof c);
        return;
    }
    const int x0 = FirstCovered(x), x1 = FirstCovered(x + w);
    const int y0 = std::max(FirstCovered(y), cy0_), y1 = std::min(FirstCovered(y + h), cy1_);
    for (int row = y0; row < y1; ++row) Span(row, x0, x1, c);
}

void SoftRaster::ConvexPolygon(const float* xy, int n, RasterColor c) {
    if (!xy || n < 3 || c.a == 0) return;
    if (print_) {
        PrintCall(3);
        Print(xy, sizeof(float) * 2 * static_cast<size_t>(n));
        Print(&c, sizeof c);
        return;
    }
    float top = xy[1], bottom = xy[1];
    for (int i = 1; i < n; ++i) top = std::min(top, xy[i * 2 + 1]), bottom = std::max(bottom, xy[i * 2 + 1]);
    if (!std::isfinite(top) || !std::isfinite(bottom)) return;
    const int rowBegin = std::max(FirstCovered(top), cy0_), rowEnd = std::min(FirstCovered(bottom), cy1_);
    if (rowBegin >= rowEnd) return;
    const size_t rows = static_cast<size_t>(rowEnd - rowBegin);
    if (rowLeft_.size() < rows) rowLeft_.resize(rows), rowRight_.resize(rows);
    std::fill(rowLeft_.begin(), rowLeft_.begin() + static_cast<std::ptrdiff_t>(rows), 1e30f);
    std::fill(rowRight_.begin(), rowRight_.begin() + static_cast<std::ptrdiff_t>(rows), -1e30f);
    // Every edge marks where it crosses the centre line of each row it spans; a convex outline
    // crosses a row twice, and the span between is inside.
    for (int i = 0; i < n; ++i) {
        float x0 = xy[i * 2], y0 = xy[i * 2 + 1];
        float x1 = xy[((i + 1) % n) * 2], y1 = xy[((i + 1) % n) * 2 + 1];
        if (y0 == y1) continue;
        if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
        const float slope = (x1 - x0) / (y1 - y0);
        const int a = std::max(FirstCovered(y0), rowBegin), b = std::min(FirstCovered(y1), rowEnd);
        for (int row = a; row < b; ++row) {
            const float x = x0 + (static_cast<float>(row) + 0.5f - y0) * slope;
            const size_t k = static_cast<size_t>(row - rowBegin);
            rowLeft_[k] = std::min(rowLeft_[k], x);
            rowRight_[k] = std::max(rowRight_[k], x);
        }
    }
    for (int row = rowBegin; row < rowEnd; ++row) {
        const size_t k = static_cast<size_t>(row - rowBegin);
        if (rowLeft_[k] > rowRight_[k]) continue;
        Span(row, FirstCovered(rowLeft_[k]), FirstCovered(rowRight_[k]), c);
    }
}

void SoftRaster::Triangles(const SDL_Vertex* vertices, const int* indices, int indexCount) {
    if (print_) {
        PrintCall(4);
        for (int i = 0; i < indexCount; ++i) {
            const SDL_Vertex& v = vertices[indices[i]];
            Print(&v.position, sizeof v.position);
            Print(&v.color, sizeof v.color);
        }
        return;
    }
    for (int i = 0; i + 2 < indexCount; i += 3)
        Triangle(vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]);
}

void SoftRaster::Triangle(const SDL_Vertex& va, const SDL_Vertex& vb, const SDL_Vertex& vc) {
    const SDL_Vertex* v[3] = {&va, &vb, &vc};
    auto above = [](const SDL_Vertex* p, const SDL_Vertex* q) {
        return p->position.y < q->position.y || (p->position.y == q->position.y && p->position.x < q->position.x);
    };
    if (above(v[1], v[0])) std::swap(v[0], v[1]);
    if (above(v[2], v[1])) std::swap(v[1], v[2]);
    if (above(v[1], v[0])) std::swap(v[0], v[1]);
    const float x0 = v[0]->position.x, y0 = v[0]->position.y;
    const float x1 = v[1]->position.x, y1 = v[1]->position.y;
    const float x2 = v[2]->position.x, y2 = v[2]->position.y;
    const float area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (!(std::fabs(area) > 1e-8f) || !std::isfinite(area)) return;

    const int rowBegin = std::max(FirstCovered(y0), cy0_);
    const int rowEnd = std::min(FirstCovered(y2), cy1_);
    if (rowBegin >= rowEnd) return;
    const float minX = std::min({x0, x1, x2}), maxX = std::max({x0, x1, x2});
    if (FirstCovered(maxX) <= cx0_ || FirstCovered(minX) >= cx1_) return;

    const SDL_Color& c0 = v[0]->color;
    const SDL_Color& c1 = v[1]->color;
    const SDL_Color& c2 = v[2]->color;
    const bool uniform = std::memcmp(&c0, &c1, sizeof c0) == 0 && std::memcmp(&c0, &c2, sizeof c0) == 0;
    // Colour as a plane over the triangle: value = c0 + dx * (x - x0) + dy * (y - y0).
    float base[4], ddx[4], ddy[4];
    const uint8_t* ch0 = &c0.r;
    const uint8_t* ch1 = &c1.r;
    const uint8_t* ch2 = &c2.r;
    bool flatRows = true;
    const float inv = 1.f / area;
    for (int k = 0; k < 4 && !uniform; ++k) {
        base[k] = static_cast<float>(ch0[k]);
        ddx[k] = ddy[k] = 0.f;
        if (ch0[k] == ch1[k] && ch0[k] == ch2[k]) continue;
        const float d1 = static_cast<float>(ch1[k]) - static_cast<float>(ch0[k]);
        const float d2 = static_cast<float>(ch2[k]) - static_cast<float>(ch0[k]);
        ddx[k] = (d1 * (y2 - y0) - d2 * (y1 - y0)) * inv;
        ddy[k] = (d2 * (x1 - x0) - d1 * (x2 - x0)) * inv;
        if (std::fabs(ddx[k]) > 1e-6f) flatRows = false;
    }

    // A feathered rim keeps its colour and fades only in alpha: one channel to step per pixel.
    const bool fadeOnly = !uniform && std::memcmp(&c0, &c1, 3) == 0 && std::memcmp(&c0, &c2, 3) == 0;

    // An edge's x at a row, always from its upper end and the same slope, so both triangles of a
    // shared edge agree.
    const float slopeLong = (x2 - x0) / (y2 - y0);
    const float slopeTop = y1 > y0 ? (x1 - x0) / (y1 - y0) : 0.f;
    const float slopeBottom = y2 > y1 ? (x2 - x1) / (y2 - y1) : 0.f;
    for (int row = rowBegin; row < rowEnd; ++row) {
        const float yc = static_cast<float>(row) + 0.5f;
        const float xl = x0 + (yc - y0) * slopeLong;
        const float xs = yc < y1 ? x0 + (yc - y0) * slopeTop : x1 + (yc - y1) * slopeBottom;
        int xa = FirstCovered(std::min(xl, xs)), xb = FirstCovered(std::max(xl, xs));
        xa = std::max(xa, cx0_);
        xb = std::min(xb, cx1_);
        if (xa >= xb) continue;
        if (uniform) {
            Span(row, xa, xb, {c0.r, c0.g, c0.b, c0.a});
            continue;
        }
        const float fx = static_cast<float>(xa) + 0.5f - x0, fy = yc - y0;
        float ch[4];
        for (int k = 0; k < 4; ++k) ch[k] = base[k] + ddx[k] * fx + ddy[k] * fy;
        if (flatRows) {
            Span(row, xa, xb, {ToByte(ch[0]), ToByte(ch[1]), ToByte(ch[2]), ToByte(ch[3])});
            continue;
        }
        if (fadeOnly) {
            FadeSpan(row, xa, xb, ch[3], ddx[3], c0);
            continue;
        }
        Touch(row, xa, xb);
        uint8_t* d = pixels_ + static_cast<size_t>(row) * static_cast<size_t>(pitch_) + static_cast<size_t>(xa) * 4;
        for (int x = xa; x < xb; ++x, d += 4) {
            const uint32_t a = ToByte(ch[3]);
            if (a == 255) {
                d[0] = ToByte(ch[0]), d[1] = ToByte(ch[1]), d[2] = ToByte(ch[2]), d[3] = 255;
            } else if (a != 0) {
                BlendPixel(d, ToByte(ch[0]), ToByte(ch[1]), ToByte(ch[2]), a);
            }
            for (int k = 0; k < 4; ++k) ch[k] += ddx[k];
        }
    }
}

void SoftRaster::FadeSpan(int y, int x0, int x1, float alpha, float step, const SDL_Color& c) {
    // The blend of BlendPixel with two channels per multiply (red with blue, green with alpha),
    // each lane rounded as Mul255 does: the same bytes.
    if (x0 < x1) Touch(y, x0, x1);
    uint32_t* p = reinterpret_cast<uint32_t*>(pixels_ + static_cast<size_t>(y) * static_cast<size_t>(pitch_));
    const uint32_t rb0 = static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.b) << 16, g0 = c.g;
    for (int x = x0; x < x1; ++x, alpha += step) {
        const uint32_t a = ToByte(alpha);
        if (a == 0) continue;
        const uint32_t ia = 255 - a, d = p[x];
        uint32_t src = rb0 * a + 0x00800080u;
        src = ((src + ((src >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        uint32_t rb = (d & 0x00FF00FFu) * ia + 0x00800080u;
        uint32_t ga = ((d >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        ga = ((ga + ((ga >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        p[x] = (src + rb) | ((Mul255(g0, a) | a << 16) + ga) << 8;
    }
}

void SoftRaster::Mask(const uint8_t* mask, int mw, int mh, int x, int y, RasterColor c) {
    if (!mask || c.a == 0) return;
    if (print_) {
        const int at[4] = {mw, mh, x, y};
        PrintCall(5);
        Print(at, sizeof at);
        Print(&c, sizeof c);
        Print(mask, static_cast<size_t>(mw) * static_cast<size_t>(mh));
        return;
    }
    const int xa = std::max(x, cx0_), xb = std::min(x + mw, cx1_);
    const int ya = std::max(y, cy0_), yb = std::min(y + mh, cy1_);
    for (int row = ya; row < yb && xa < xb; ++row) {
        Touch(row, xa, xb);
        const uint8_t* m = mask + static_cast<size_t>(row - y) * static_cast<size_t>(mw) + (xa - x);
        uint8_t* d = pixels_ + static_cast<size_t>(row) * static_cast<size_t>(pitch_) + static_cast<size_t>(xa) * 4;
        for (int px = xa; px < xb; ++px, ++m, d += 4) {
            if (*m == 0) continue;
            const uint32_t a = c.a == 255 ? *m : Mul255(*m, c.a);
            if (a == 255) {
                d[0] = c.r, d[1] = c.g, d[2] = c.b, d[3] = 255;
            } else {
                BlendPixel(d, c.r, c.g, c.b, a);
            }
        }
    }
}

TOVEK_VECTORISED void SoftRaster::Composite(const uint8_t* premultiplied, const int* rows) {
    if (!premultiplied || !rows) return;
    if (print_) {
        PrintCall(6);
        Print(premultiplied, static_cast<size_t>(pitch_) * static_cast<size_t>(height_));
        return;
    }
    for (int y = cy0_; y < cy1_; ++y) {
        const size_t offset = static_cast<size_t>(y) * static_cast<size_t>(pitch_);
        const uint32_t* __restrict s = reinterpret_cast<const uint32_t*>(premultiplied + offset);
        uint32_t* __restrict p = reinterpret_cast<uint32_t*>(pixels_ + offset);
        const int xBegin = std::max(cx0_, rows[y * 2]), xEnd = std::min(cx1_, rows[y * 2 + 1]);
        if (xBegin >= xEnd) continue;
        Touch(y, xBegin, xEnd);
        for (int x = xBegin; x < xEnd; ++x) p[x] = Over(s[x], p[x]);
    }
}

TOVEK_VECTORISED void PresentRow(const uint32_t* __restrict picture, const uint32_t* __restrict layer, int layerX0,
                                 int layerX1, uint32_t* __restrict out, int x0, int x1) {
    if (!layer) layerX0 = layerX1 = x1;
    layerX0 = std::clamp(layerX0, x0, x1);
    layerX1 = std::clamp(layerX1, layerX0, x1);
    for (int x = x0; x < layerX0; ++x) out[x] = SwapRedBlue(picture[x]);
    for (int x = layerX0; x < layerX1; ++x) out[x] = SwapRedBlue(Over(layer[x], picture[x]));
    for (int x = layerX1; x < x1; ++x) out[x] = SwapRedBlue(picture[x]);
}

}  // namespace tovek::render_detail
