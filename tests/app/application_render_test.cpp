/*
 * Runs the complete application inside the test process and judges it by what it leaves behind:
 * the status of Run, the PNG, the printed text and the state of its world. A test takes the common
 * options, changes a few, builds the application and runs it, then decodes the picture or searches
 * the output. Captures of stderr and stdout start before the application is built and are
 * collected after Run. Screen size, input and environment variables belong to the whole process,
 * so the fixture and a small guard class restore them.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/render/render_system.h"
#include "engine/render/render_test_support.h"

namespace tovek::app {
namespace {

std::filesystem::path TempPng(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("tovek_app_" + std::to_string(::getpid()) + "_" + name + ".png");
}

Options RenderTestOptions(bool headless) {
    Options o;
    o.headless = headless;
    o.scene = "RenderTest";
    o.frames = 3;
    // The size differs from the fixture's 1280 by 720 screen, so a picture of 320 by 180 proves
    // that the option was followed.
    o.width = 320;
    o.height = 180;
    o.logLevel = "warning";
    return o;
}

/// Size and top-left pixel of a PNG, decoded by the image library.
struct Decoded {
    int w = 0, h = 0;
    SDL_Color topLeft{};
};
std::optional<Decoded> Decode(const std::filesystem::path& file) {
    SDL_Surface* loaded = IMG_Load(file.string().c_str());
    if (!loaded) return std::nullopt;
    // The PNG may load in any pixel layout. RGBA32 puts the bytes in memory as red, green, blue,
    // alpha on any byte order, so the first four bytes can be read directly.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    // Freed before the result is checked, so the loaded surface is released whether or not the
    // conversion worked. The pixel is likewise copied out before the second surface is freed.
    SDL_FreeSurface(loaded);
    if (!s) return std::nullopt;
    Decoded d{s->w, s->h, {}};
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels);
    d.topLeft = {p[0], p[1], p[2], p[3]};
    SDL_FreeSurface(s);
    return d;
}

/// Every test leaves the process's screen and input as it found them.
class ApplicationRenderTest : public ::testing::Test {
  protected:
    ~ApplicationRenderTest() override { Input::Reset(); }
    testing::ScreenSize screen{1280, 720};
};

TEST_F(ApplicationRenderTest, AHeadlessScreenshotShowsTheSceneAtTheScreenSize) {
    const auto file = TempPng("headless");
    Options o = RenderTestOptions(true);
    o.screenshot = file.string();
    Application app(o);
    ASSERT_EQ(app.Run(), 0);
    auto png = Decode(file);
    ASSERT_TRUE(png) << IMG_GetError();
    EXPECT_EQ(png->w, 320);
    EXPECT_EQ(png->h, 180);
    // The test scene's sky, not an empty picture.
    EXPECT_NEAR(png->topLeft.r, 61, 3);
    EXPECT_NEAR(png->topLeft.g, 92, 3);
    EXPECT_NEAR(png->topLeft.b, 148, 3);
    std::filesystem::remove(file);
}

TEST_F(ApplicationRenderTest, AScreenshotAtAGameTimeIsTakenAtThatFrame) {
    const auto file = TempPng("at");
    Options o = RenderTestOptions(true);
    // The helper's limit of three frames is replaced by one second of game time, which leaves room
    // for the picture at 0.5.
    o.frames = -1;
    o.seconds = 1.0;
    o.screenshot = file.string();
    o.screenshotAt = 0.5;
    LogCapture log;
    Application app(o);
    ASSERT_EQ(app.Run(), 0);
    EXPECT_TRUE(log.ContainsSubstring("game time 0.5")) << (log.Messages().empty() ? "" : log.Messages().back().text);
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
}

TEST_F(ApplicationRenderTest, AScreenshotThatCannotBeWrittenOrTakenFailsTheRun) {
    {
        Options o = RenderTestOptions(true);
        // The game plays to its end here and only the writing fails, which must still turn the
        // status into 1 and name the path.
        o.screenshot = "/nonexistent-dir/shot.png";
        ::testing::internal::CaptureStderr();
        Application app(o);
        EXPECT_EQ(app.Run(), 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("cannot write the screenshot"), std::string::npos) << err;
        EXPECT_NE(err.find("/nonexistent-dir/shot.png"), std::string::npos) << err;
    }
    {
        const auto file = TempPng("late");
        Options o = RenderTestOptions(true);
        o.screenshot = file.string();
        // The run ends before this time comes. A picture that was asked for and never taken counts
        // as a failure too, and no file may be left.
        o.screenshotAt = 10;  // after the three frames
        ::testing::internal::CaptureStderr();
        Application app(o);
        EXPECT_EQ(app.Run(), 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("no screenshot written"), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// The frame profile charges every phase of a windowed frame and prints them all at the end.
TEST_F(ApplicationRenderTest, AWindowedRunWithTheFrameProfilePrintsEachPhase) {
    Options o = RenderTestOptions(false);
    o.fps = 30;
    // At 30 frames a second, 45 frames last 1.5 seconds. Leaving out the first second drops about
    // 30 and keeps about 15, so the search below looks only for the leading 1 of the count.
    o.frames = 45;  // the first second is warm-up, left out
    o.frameProfile = true;
    ::testing::internal::CaptureStdout();
    Application app(o);
    ASSERT_EQ(app.Run(), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("frame profile: 1"), std::string::npos) << out;  // 14 or 15 frames profiled
    for (const char* phase :
         {"game step", "static copy", "world layers", "UI check", "UI composite", "window copy", "present", "total"})
        EXPECT_NE(out.find(phase), std::string::npos) << phase << "\n" << out;
    std::string error;
    auto parsed = ParseOptions({"--frame-profile"}, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_TRUE(parsed->frameProfile);
    EXPECT_FALSE(ParseOptions({}, error)->frameProfile);
}

// The tests run with SDL's dummy video driver: a window that draws into memory.
TEST_F(ApplicationRenderTest, TheWindowedLoopDrawsReadsItsKeysAndQuitsOnEscape) {
    const auto file = TempPng("window");
    Options o = RenderTestOptions(false);
    o.frames = 100;
    // The picture is taken at the very start, since Escape ends the run after a frame or two.
    o.screenshotAt = 0.0;
    o.screenshot = file.string();
    Application app(o);
    // The hook plays the user: H before frame 0, Escape before frame 1, nothing later. The events
    // go through SDL's queue, so the loop has to poll and pass them on itself. H shows up as the
    // collider display being on, and Escape as a frame count below 5 where 100 were allowed.
    app.beforeFrame.push_back([](int64_t frame) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = frame == 0 ? SDLK_h : SDLK_ESCAPE;
        if (frame <= 1) SDL_PushEvent(&e);
    });
    ASSERT_EQ(app.Run(), 0);
    EXPECT_TRUE(app.world().GetModule<RenderSystem>().showColliders);
    EXPECT_LT(app.world().clock().FrameCount(), 5);
    EXPECT_GT(app.world().GetModule<RenderSystem>().renderedFrames(), 0);
    auto png = Decode(file);
    ASSERT_TRUE(png) << IMG_GetError();
    EXPECT_EQ(png->w, 320);
    EXPECT_EQ(png->h, 180);
    EXPECT_NEAR(png->topLeft.b, 148, 3);
    std::filesystem::remove(file);
}

/// Hides the display from SDL for one test.
class NoDisplay {
  public:
    // Each value is copied into a string before the variable is removed, because the pointer from
    // getenv need not stay valid after that. A variable that was not set is stored as an empty
    // optional, which keeps it apart from one set to empty text.
    NoDisplay() {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
    }
    // Entries were pushed in the order of kNames, so the index pairs a value with its name.
    // Variables that were not set before are left unset.
    ~NoDisplay() {
        for (size_t i = 0; i < saved_.size(); ++i)
            if (saved_[i]) ::setenv(kNames[i], saved_[i]->c_str(), 1);
    }

  private:
    static constexpr const char* kNames[] = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(ApplicationRenderTest, WithoutADisplayTheWindowedGameSaysSoAndFails) {
    // Declared before the application, so it is destroyed after it and the variables stay hidden
    // for the application's whole life.
    NoDisplay hidden;
    Options o = RenderTestOptions(false);
    o.frames = 1;
    ::testing::internal::CaptureStderr();
    Application app(o);
    const int status = app.Run();
    // Collected before the skip below, so the capture is closed on that path too and does not
    // swallow the output of later tests.
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (status == 0) GTEST_SKIP() << "this machine has a display SDL can reach without DISPLAY";
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("tovek: no display available (SDL: "), std::string::npos) << err;
    EXPECT_NE(err.find("); run with --headless to play without a window"), std::string::npos) << err;
    // The failure comes before the first frame, so the game clock has not moved.
    EXPECT_EQ(app.world().clock().FrameCount(), 0);
}

}  // namespace
}  // namespace tovek::app
