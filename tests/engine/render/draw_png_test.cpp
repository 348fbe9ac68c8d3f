/*
 * Draws shapes and text into a small offscreen target, reads the pixels back and checks chosen
 * ones, then turns pixels into PNGs and compares what SDL_image decodes from them. Canvas
 * coordinates and the pixel lookups count y from the bottom, while the buffers hold the top row
 * first. A drawing test therefore draws, calls Read, and only then looks at pixels. The failure
 * tests also check the reason given and that no file stays behind.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/draw.h"
#include "engine/render/offscreen.h"
#include "engine/render/png.h"
#include "engine/render/render_test_support.h"

namespace tovek {
namespace {

using testing::PixelAt;

const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};
const Color kBlue{0, 0, 1, 1};

// Only builds a path and creates nothing. The process id keeps test processes running at the same
// time from using each other's files.
std::filesystem::path TempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("tovek_render_" + std::to_string(::getpid()) + "_" + name);
}

/// Decodes a PNG with the image library, independently of our writer, as RGBA8 rows top-down.
bool DecodePng(const std::filesystem::path& file, int& w, int& h, std::vector<uint8_t>& rgba) {
    SDL_Surface* loaded = IMG_Load(file.string().c_str());
    if (!loaded) return false;
    // The loader picks a surface format to suit the file; after this conversion the bytes are R,
    // G, B, A in memory whatever it picked.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!s) return false;
    w = s->w;
    h = s->h;
    rgba.resize(static_cast<size_t>(w) * h * 4);
    // Rows are copied one by one because a surface's pitch may be larger than w * 4, while the
    // result has no padding.
    for (int y = 0; y < h; ++y)
        std::memcpy(rgba.data() + static_cast<size_t>(y) * w * 4, static_cast<uint8_t*>(s->pixels) + y * s->pitch,
                    static_cast<size_t>(w) * 4);
    SDL_FreeSurface(s);
    return true;
}

class DrawTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running on a target that was not made.
    void SetUp() override { ASSERT_TRUE(target.ok()) << target.error(); }
    std::array<int, 4> At(int x, int y) { return PixelAt(pixels, target.width(), target.height(), x, y); }
    // At looks at this copy, not at the canvas, so anything drawn later stays unseen until the
    // next Read.
    void Read() { ASSERT_TRUE(target.ReadPixels(pixels)); }
    // Width and height differ, so that swapped axes would show.
    OffscreenTarget target{64, 48};
    std::vector<uint8_t> pixels;
};

TEST_F(DrawTest, RectanglesLandWithYUpAndReadBackRowsTopDown) {
    Canvas2D& c = target.canvas();
    c.Clear(kBlue);
    c.FillRect({0, 0, 16, 8}, kRed);      // bottom-left
    c.FillRect({48, 40, 16, 8}, kGreen);  // top-right
    Read();
    ASSERT_EQ(pixels.size(), 64u * 48u * 4u);
    // The red rectangle covers columns 0 to 15 and rows 0 to 7, so column 16 is the first to show
    // the blue again.
    EXPECT_EQ(At(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(At(15, 7), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(At(16, 7), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(At(63, 47), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(At(47, 47), (std::array<int, 4>{0, 0, 255, 255}));
    // In memory the first row is the top one.
    EXPECT_EQ(pixels[(0 * 64 + 63) * 4 + 1], 255);
    // The last row in memory is the bottom one: byte 47 * 64 * 4 = 12032 is the red of the
    // bottom-left pixel.
    EXPECT_EQ(pixels[(47 * 64 + 0) * 4 + 0], 255);
}

TEST_F(DrawTest, TintsMultiplyAndTranslucentShapesBlend) {
    Canvas2D& c = target.canvas();
    c.Clear(Color::Black());
    c.PushTint({1, 0.5f, 0, 1});
    c.FillRect({0, 0, 32, 48}, Color::White());
    c.PushTint({0.5f, 1, 1, 1});  // nested tints multiply too
    c.FillRect({32, 0, 16, 48}, Color::White());
    c.PopTint();
    // Each push needs its pop: a tint left over would colour the translucent rectangle below.
    c.PopTint();
    c.FillRect({48, 0, 16, 48}, {1, 1, 1, 0.5f});
    Read();
    auto a = At(10, 10), b = At(40, 10), d = At(56, 10);
    EXPECT_EQ(a[0], 255);
    // Half of 255 is 127.5, so rounding either way is accepted. The nested tint gives red 1 * 0.5
    // and green 0.5 * 1, hence 128 for both at b.
    EXPECT_NEAR(a[1], 128, 1);
    EXPECT_EQ(a[2], 0);
    EXPECT_NEAR(b[0], 128, 1);
    EXPECT_NEAR(b[1], 128, 1);
    EXPECT_NEAR(d[0], 128, 1);  // white at half alpha over black
}

TEST_F(DrawTest, ShapesCoverTheirAreaAndNothingOutsideIt) {
    Canvas2D& c = target.canvas();
    c.Clear(Color::Black());
    c.FillCircle({16, 24}, 10, kRed);
    // A bar from y = 4 to 12 with an upright from x = 52 to 60; the notch is what lies left of the
    // upright and above the bar.
    const Vec2 concave[6] = {{36, 4}, {60, 4}, {60, 44}, {52, 44}, {52, 12}, {36, 12}};  // an L
    c.FillPolygon(concave, 6, kGreen);
    Read();
    EXPECT_EQ(At(16, 24)[0], 255);
    // 8 pixels from the centre, within the radius of 10; the next one is 12 away.
    EXPECT_EQ(At(16, 32)[0], 255);
    EXPECT_EQ(At(16, 36)[0], 0);  // beyond the radius
    EXPECT_EQ(At(4, 4)[0], 0);    // the square's corner outside the circle
    EXPECT_EQ(At(40, 8)[1], 255);
    EXPECT_EQ(At(56, 40)[1], 255);
    EXPECT_EQ(At(44, 30)[1], 0);  // inside the L's notch
}

TEST_F(DrawTest, AClipLimitsDrawingUntilCleared) {
    Canvas2D& c = target.canvas();
    c.Clear(Color::Black());
    c.SetClip({0, 0, 32, 48});
    // Asks for the full width, so only the clip can keep x = 40 black.
    c.FillRect({0, 0, 64, 48}, kRed);
    c.ClearClip();
    c.FillRect({0, 0, 64, 8}, kGreen);
    Read();
    EXPECT_EQ(At(10, 20)[0], 255);
    EXPECT_EQ(At(40, 20)[0], 0);
    EXPECT_EQ(At(60, 4)[1], 255);
}

TEST_F(DrawTest, TextDrawsInsideItsMeasuredBoxAtItsAlignment) {
    Canvas2D& c = target.canvas();
    c.Clear(Color::Black());
    const Vec2 box = c.MeasureText("Hi", 20);
    ASSERT_GT(box.x, 8.f);
    ASSERT_GT(box.y, 18.f);
    // Two lines should measure about twice one; 1.9 allows for line spacing that is slightly
    // tighter than the box of a single line.
    EXPECT_GT(c.MeasureText("Hi\nHi", 20).y, box.y * 1.9f);
    EXPECT_GT(c.MeasureText("Hi", 20, FontWeight::Bold).x, 0.f);
    c.Text("Hi", {32, 24}, 20, Color::White(), Align::Center);
    Read();
    int lit = 0, outside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Skips the faint pixels of smoothed glyph edges.
            if (At(x, y)[0] < 128) continue;
            ++lit;
            // The box is centred on (32, 24), so half its size to each side is the limit, with one
            // pixel of slack for rounding.
            if (std::abs(x - 32) > box.x / 2 + 1 || std::abs(y - 24) > box.y / 2 + 1) ++outside;
        }
    // Without this, a blank picture would pass the check for pixels outside the box.
    EXPECT_GT(lit, 20);
    EXPECT_EQ(outside, 0);
}

TEST_F(DrawTest, APngDecodesToThePixelsDrawn) {
    Canvas2D& c = target.canvas();
    c.Clear({0.2f, 0.4f, 0.6f, 1});
    c.FillRect({0, 0, 16, 8}, kRed);
    c.FillCircle({40, 30}, 6, {1, 1, 0, 0.5f});
    c.Line({0, 47}, {63, 20}, 3, kGreen);
    Read();
    const auto file = TempPath("decode.png");
    std::string error;
    ASSERT_TRUE(WritePng(file.string(), 64, 48, pixels, error)) << error;
    int w = 0, h = 0;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(DecodePng(file, w, h, decoded)) << IMG_GetError();
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // PNG is lossless and both buffers are RGBA from the top row down, so they must agree byte for
    // byte.
    EXPECT_EQ(decoded, pixels);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
    std::filesystem::remove(file);
}

TEST(Png, AFailedWriteNamesThePathAndLeavesNothingBehind) {
    std::vector<uint8_t> rgba(4 * 4 * 4, 255);
    std::string error;
    EXPECT_FALSE(WritePng("/nonexistent-dir/shot.png", 4, 4, rgba, error));
    EXPECT_NE(error.find("/nonexistent-dir/shot.png"), std::string::npos) << error;

    // A file that exists stays whole when the new picture cannot be written over it.
    const auto dir = TempPath("dir.png");
    // A directory with something in it occupies the target path, so the picture cannot take its
    // place.
    std::filesystem::create_directories(dir / "keep");
    EXPECT_FALSE(WritePng(dir.string(), 4, 4, rgba, error));
    EXPECT_TRUE(std::filesystem::exists(dir / "keep"));
    EXPECT_FALSE(std::filesystem::exists(dir.string() + ".part"));
    std::filesystem::remove_all(dir);

    EXPECT_FALSE(WritePng("", 4, 4, rgba, error));
    std::vector<uint8_t> shortBuffer(10);
    // 4 x 4 pixels of 4 bytes need 64 and only 10 are given; the call must fail without leaving a
    // file at the path.
    EXPECT_FALSE(WritePng(TempPath("short.png").string(), 4, 4, shortBuffer, error));
    EXPECT_NE(error.find("needs 64 bytes"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(TempPath("short.png")));
}

TEST(Png, EncodedBytesStartWithThePngSignature) {
    std::vector<uint8_t> rgba(3 * 2 * 4, 0), png;
    std::string error;
    ASSERT_TRUE(EncodePng(3, 2, rgba, png, error)) << error;
    // The comparison below reads eight bytes, so the size has to be established first.
    ASSERT_GT(png.size(), 8u);
    const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(sig, sig + 8, png.begin()));
}

TEST(Offscreen, RejectsSizesOutOfRangeWithAReason) {
    OffscreenTarget zero(0, 10), huge(20000, 10);
    EXPECT_FALSE(zero.ok());
    EXPECT_FALSE(huge.ok());
    EXPECT_NE(zero.error().find("0 x 10"), std::string::npos);
    // Starts out non-empty, so the check below shows that a failed read clears the buffer.
    std::vector<uint8_t> rgba(5);
    EXPECT_FALSE(zero.ReadPixels(rgba));
    EXPECT_TRUE(rgba.empty());
}

}  // namespace
}  // namespace tovek

namespace tovek {
namespace {

TEST(Png, RgbBytesDecodeToTheSamePixelsWithoutAlpha) {
    // A gradient with every channel varying, so that a filtering slip shows.
    const int w = 7, h = 5;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4), png;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // The cast wraps modulo 256: at x = 6, y = 4 the sum is 266, stored as 10.
            p[0] = static_cast<uint8_t>(x * 37 + y * 11);
            p[1] = static_cast<uint8_t>(250 - x * 29);
            p[2] = static_cast<uint8_t>(y * 60 + x);
            p[3] = 77;  // dropped: the picture has three channels
        }
    std::string error;
    ASSERT_TRUE(EncodePngRgb(w, h, rgba, png, error)) << error;
    // The signature takes 8 bytes, the header chunk's length and type 8 more, and width and height
    // another 8, which puts the bit depth at byte 24.
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 2);  // colour type: RGB
    // Reads straight from png's memory without a copy, so png must stay unchanged until the load
    // is done.
    SDL_RWops* rw = SDL_RWFromConstMem(png.data(), static_cast<int>(png.size()));
    SDL_Surface* loaded = IMG_LoadPNG_RW(rw);
    // IMG_LoadPNG_RW leaves its source open, so it is closed here.
    SDL_RWclose(rw);
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->w, w);
    ASSERT_EQ(s->h, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* got = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
            const uint8_t* want = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            EXPECT_EQ(got[0], want[0]);
            EXPECT_EQ(got[1], want[1]);
            EXPECT_EQ(got[2], want[2]);
            // The file carries no alpha, so the conversion to RGBA fills in opaque; a 77 here
            // would mean the source alpha had got through.
            EXPECT_EQ(got[3], 255);
        }
    SDL_FreeSurface(s);
}

}  // namespace
}  // namespace tovek
