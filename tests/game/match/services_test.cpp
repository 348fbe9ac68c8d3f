/*
 * Tests the services around a match: how often adverts are shown, analytics names and the event
 * file, the camera's fixed aspect, and the built-in advert overlay. Time, chance and the advert
 * service are replaced through overrides on the manager, and a full disk is played by a subclass
 * that limits each write. The file tests compare the exact bytes with what
 * JsonlAnalyticsService::Line returns, which includes the line's end. Screen and Input are static,
 * so tests that change them set them to a known state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/scene/scene_builder.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_system.h"
#include "game/match/analytics_service.h"
#include "game/match/controlling_camera_aspect_script.h"
#include "game/match/house_advert.h"
#include "game/match/pallum_ads_manager.h"
#include "game/match/pallum_analytics_manager.h"
#include "match_services_fixture.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

using tovek::testing::WorldTest;

class Adverts : public WorldTest {
  protected:
    // Clock, draw and service all come from the fixture, so a test changes what the manager sees
    // by setting a member.
    Adverts() {
        ads = world.CreateObject("Ads")->AddComponent<PallumAdsManager>();
        // The seams are set after creation; the creation reads the real clock (0 here).
        ads->clockOverride = [this] { return now; };
        ads->drawOverride = [this] { return draw; };
        ads->serviceOverride = &service;
        ads->lastTimeShowingAd = 0.f;
    }
    float now = 0.f;
    float draw = 0.f;
    game::testing::FakeAds service;
    PallumAdsManager* ads = nullptr;
    LogCapture logs;
};

// The cases are one running story and depend on their order: the time of the last advert carries
// over from row to row.
TEST_F(Adverts, ShowsAtMostOncePerIntervalAndThenOnlyOnAGoodDraw) {
    struct Case {
        float now, draw;
        bool ready;
        bool shown;
        float lastAfter;
    };
    // More than 600 seconds must have passed and the draw must be below 0.7. After the advert at
    // 661, 1200 is only 539 seconds later, while 1262 is 601.
    const Case cases[] = {
        {540.f, 0.1f, true, false, 0.f},    // 9 minutes after start-up
        {600.f, 0.1f, true, false, 0.f},    // exactly the interval is not past it
        {660.f, 0.7f, true, false, 0.f},    // a failed draw leaves the timer
        {660.f, 0.1f, false, false, 0.f},   // not ready
        {661.f, 0.69f, true, true, 661.f},  // 11 minutes: shown
        {1200.f, 0.f, true, false, 661.f},  // within ten minutes of the last one
        {1262.f, 0.f, true, true, 1262.f},
    };
    int shown = 0;
    for (const Case& c : cases) {
        now = c.now;
        draw = c.draw;
        service.ready = c.ready;
        ads->ShowPallumVideo();
        // Adds 0 or 1, giving the running total that the service's counter is compared with.
        shown += c.shown;
        EXPECT_EQ(service.shown, shown) << "at " << c.now;
        EXPECT_EQ(ads->lastTimeShowingAd, c.lastAfter) << "at " << c.now;
    }
    EXPECT_TRUE(logs.Contains("ShowPallumVideo", LogLevel::Info));
}

TEST_F(Adverts, AServiceErrorIsLoggedAndChangesNothing) {
    // Past the interval, so the manager gets as far as asking the service, which throws.
    now = 700.f;
    service.throwOnReady = true;
    ads->ShowPallumVideo();
    EXPECT_TRUE(logs.Contains("An Error Happened about ads", LogLevel::Error));
    // The timer stays as it was, so a failed attempt does not use up the interval.
    EXPECT_EQ(ads->lastTimeShowingAd, 0.f);
}

TEST_F(Adverts, SurvivesSceneLoadsAndLaterCopiesRemoveThemselves) {
    PallumAdsManager* first = ads;
    world.ClearScene();
    world.EndOfFrame();
    Object* copy = world.CreateObject("Ads 2");
    copy->AddComponent<PallumAdsManager>();
    // The copy is gone by the end of the frame, and the first manager is still the one in use.
    world.EndOfFrame();
    EXPECT_EQ(PallumAdsManager::adsManager(), first);
    EXPECT_EQ(world.FindComponents<PallumAdsManager>().size(), 1u);
}

TEST(AnalyticsNames, NameConvertCoversBothModesAndRefusesOtherCounts) {
    World world;
    LogCapture logs;
    auto* m = world.CreateObject("Analytics")->AddComponent<PallumAnalyticsManager>();
    EXPECT_EQ(m->NameConvert(1, 3), "Singles3");
    EXPECT_EQ(m->NameConvert(2, 1), "Doubles1");
    for (int n : {0, 3}) {
        logs.Clear();
        // No name comes back for a count other than 1 or 2, and each refusal logs one warning.
        EXPECT_FALSE(m->NameConvert(n, 1)) << n;
        EXPECT_EQ(logs.Count(LogLevel::Warning), 1) << n;
    }
    game::testing::AnalyticsRecorder recorder;
    // Three characters have no name, so no event is sent.
    m->LevelStart(3, 2);  // the menu demo's three characters a side send nothing
    m->LevelComplete(1, 3);
    // Sent as a LevelStart whose level is the mode's name.
    m->Training();
    EXPECT_EQ(recorder.events, (std::vector<game::testing::RecordedEvent>{{"LevelComplete", "Singles3"},
                                                                          {"LevelStart", "Training Mode"}}));
}

TEST(AnalyticsFile, AppendsOneLinePerEventAndRotatesAtTheLimit) {
    tovek::testing::TempDir dir("analytics");
    // The folder does not exist yet; the service has to create it.
    const auto file = dir.path() / "not-yet" / "analytics.jsonl";
    JsonlAnalyticsService service(file, 100);
    // Times are written with two decimals, so 12.341 becomes 12.34. This line takes 60 bytes with
    // its end and the next 59, so the file passes the limit of 100 only with the second.
    service.LevelEvent("LevelStart", "Singles3", 12.341f);
    service.LevelEvent("LevelFail", "Singles3", 70.f);
    std::ifstream in(file);
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_EQ(a, R"({"time": 12.34, "event": "LevelStart", "level": "Singles3"})");
    EXPECT_EQ(b, R"({"time": 70.00, "event": "LevelFail", "level": "Singles3"})");
    service.LevelEvent("LevelComplete", "Doubles1", 80.f);  // the file is past 100 bytes: rotated first
    auto old = file;
    old += ".1";
    EXPECT_TRUE(std::filesystem::exists(old));
    // The new file holds the last event alone; the two earlier lines went to the file ending in
    // .1.
    EXPECT_EQ(std::filesystem::file_size(file), JsonlAnalyticsService::Line("LevelComplete", "Doubles1", 80.f).size());
}

TEST(AnalyticsFile, AnUnwritableFileIsReportedOnce) {
    tovek::testing::TempDir dir("analytics-bad");
    LogCapture logs;
    // A plain file where the path needs a folder makes opening fail, whatever rights the test runs
    // with.
    std::ofstream(dir.path() / "plain-file") << "x";
    JsonlAnalyticsService service(dir.path() / "plain-file" / "analytics.jsonl");
    service.LevelEvent("LevelStart", "Singles1", 1.f);
    service.LevelEvent("LevelStart", "Singles1", 2.f);
    // Two events failed, but only the first is reported, so a bad path does not fill the log.
    EXPECT_EQ(logs.Count(LogLevel::Error), 1);
}

// A disk that takes `accepted` bytes of the next line and then is full.
class FullDiskAnalytics : public JsonlAnalyticsService {
  public:
    using JsonlAnalyticsService::JsonlAnalyticsService;
    long accepted = -1;  // -1: a working disk

  protected:
    // Imitates a disk filling up in the middle of a line. With accepted at 20, the first call
    // writes 20 bytes and reports a short write, and the call for the rest fails with ENOSPC. The
    // count then stays at 0, so the disk stays full until the test sets -1 again.
    ssize_t WriteSome(int fd, const char* data, size_t size) override {
        if (accepted < 0) return JsonlAnalyticsService::WriteSome(fd, data, size);
        if (accepted == 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t n = std::min(size, static_cast<size_t>(accepted));
        accepted -= static_cast<long>(n);
        return JsonlAnalyticsService::WriteSome(fd, data, n);
    }
};

// Reads in binary, so line ends are compared as they are; a file that cannot be opened reads as
// empty.
std::string Contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AnalyticsFile, ALineThatCannotBeWrittenWholeIsTakenBackAndTheNextFollowsAWholeLine) {
    tovek::testing::TempDir dir("analytics-full");
    const auto file = dir.path() / "analytics.jsonl";
    const std::string first = JsonlAnalyticsService::Line("LevelStart", "Singles1", 1.f);
    const std::string next = JsonlAnalyticsService::Line("LevelStart", "Doubles2", 60.f);
    // The full length of the line that will fail. One byte less means that all but its line end
    // was written, and even that must be taken back.
    const long failed = static_cast<long>(JsonlAnalyticsService::Line("LevelFail", "Singles1", 50.22f).size());
    for (long accepted : {0L, 1L, 20L, failed - 1}) {
        SCOPED_TRACE(accepted);
        std::filesystem::remove(file);
        LogCapture logs;
        FullDiskAnalytics service(file);
        service.LevelEvent("LevelStart", "Singles1", 1.f);
        // Set after the first event, so that there is one whole line in the file to protect.
        service.accepted = accepted;
        service.LevelEvent("LevelFail", "Singles1", 50.22f);
        EXPECT_EQ(Contents(file), first);
        EXPECT_TRUE(logs.ContainsSubstring("No space left on device")) << file;
        service.accepted = -1;  // space again
        service.LevelEvent("LevelStart", "Doubles2", 60.f);
        // If a fragment had stayed behind, the next event would be joined to it and both would be
        // unreadable.
        EXPECT_EQ(Contents(file), first + next);
    }
}

TEST(AnalyticsFile, APartialLineLeftByAnEarlierRunIsCutBeforeTheNextEvent) {
    tovek::testing::TempDir dir("analytics-fragment");
    const auto file = dir.path() / "analytics.jsonl";
    const std::string whole = JsonlAnalyticsService::Line("LevelStart", "Singles1", 1.f);
    const std::string next = JsonlAnalyticsService::Line("LevelStart", "Singles2", 3.f);
    const std::string big(5000, 'x');  // a fragment longer than one read back from the end
    // Pairs of what the file holds before the event and after it. Whole lines are kept, a fragment
    // is cut back to the last line end, or to the file's start if there is none.
    const std::pair<std::string, std::string> cases[] = {
        {whole + R"({"time": 50.22, "eve)", whole + next},
        {R"({"time": 50.22, "eve)", next},
        {whole + whole + big, whole + whole + next},
        {whole, whole + next},
        {"", next},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before.substr(0, 80));
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the service opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
        LogCapture logs;
        // A new service for each case stands for a new run that finds the old file.
        JsonlAnalyticsService service(file);
        service.LevelEvent("LevelStart", "Singles2", 3.f);
        EXPECT_EQ(Contents(file), after);
        // The empty case is tested first because back() must not be called on an empty string. A
        // notice is expected only where a fragment was cut.
        EXPECT_EQ(logs.ContainsSubstring("partial line"), before.empty() ? false : before.back() != '\n');
        EXPECT_EQ(logs.Count(LogLevel::Error), 0);
    }
}

TEST(CameraAspect, KeepsSixteenByNineWithBars) {
    struct Case {
        int w, h;
        Rect expected;
    };
    // At 2160x1080 the height allows a width of 1920, so 1920 / 2160 = 0.8889 is used and 0.0556
    // is left on each side. At 1440x1080 the width allows a height of 810, which is 0.75 with bars
    // of 0.125. A size with a zero in it gives the full view instead of a division by zero.
    const Case cases[] = {
        {1920, 1080, {0.f, 0.f, 1.f, 1.f}},
        {2160, 1080, {0.0555556f, 0.f, 0.888889f, 1.f}},
        {1440, 1080, {0.f, 0.125f, 1.f, 0.75f}},
        {1000, 800, {0.f, 0.1484375f, 1.f, 0.703125f}},
        {0, 0, {0.f, 0.f, 1.f, 1.f}},
        {1280, 0, {0.f, 0.f, 1.f, 1.f}},
    };
    for (const Case& c : cases) {
        const Rect r = ControllingCameraAspectScript::ViewportFor(c.w, c.h);
        EXPECT_NEAR(r.x, c.expected.x, 1e-5f) << c.w << "x" << c.h;
        EXPECT_NEAR(r.y, c.expected.y, 1e-5f) << c.w << "x" << c.h;
        EXPECT_NEAR(r.width, c.expected.width, 1e-5f) << c.w << "x" << c.h;
        EXPECT_NEAR(r.height, c.expected.height, 1e-5f) << c.w << "x" << c.h;
    }
}

class CameraAspectInWorld : public WorldTest {};

TEST_F(CameraAspectInWorld, FollowsAResizedWindow) {
    Screen::SetSize(2160, 1080);
    Object* o = world.CreateObject("Main Camera");
    auto* cam = o->AddComponent<Camera>();
    o->AddComponent<ControllingCameraAspectScript>();
    Steps(1);
    EXPECT_NEAR(cam->rect.width, 0.888889f, 1e-5f);
    // The script must notice the new size by itself on the next step; nothing tells it.
    Screen::SetSize(1440, 1080);
    Steps(1);
    EXPECT_NEAR(cam->rect.height, 0.75f, 1e-5f);
    EXPECT_NEAR(cam->rect.y, 0.125f, 1e-5f);
    // The size is static and would otherwise stay changed for later tests.
    Screen::SetSize(1280, 720);
}

class HouseAdvertOverlay : public WorldTest {
  protected:
    void SetUp() override {
        Screen::SetSize(1280, 720);
        Input::Reset();
        // A button under the advert that must not get the touch.
        Object* canvas = world.CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        Object* b = world.CreateObject("Under", canvas);
        // Large enough, around the middle of a 1280x720 screen, to lie under the taps at 640, 360.
        b->AddComponent<UiRect>()->sizeDelta = {300.f, 300.f};
        under = b->AddComponent<Button>();
        under->AddListener([this] { ++underClicks; });
        // Local to SetUp, so the advert has to go on without the service that showed it.
        HouseAdService service;
        ASSERT_TRUE(service.IsReady("video"));
        service.Show("video");
        advert = world.FindComponent<HouseAdvert>();
        ASSERT_NE(advert, nullptr);
        // Not ready while an advert is up, so a second one cannot be put on top.
        EXPECT_FALSE(service.IsReady("video"));
    }
    // A press and a release in two frames, which also moves the game time on by 0.04 seconds.
    void Tap(Vec2 at) {
        for (FingerPhase phase : {FingerPhase::Began, FingerPhase::Ended}) {
            Input::BeginFrame(1280, 720);
            TouchSample s;
            s.fingerId = 3;
            s.phase = phase;
            s.position = at;
            Input::InjectSample(s);
            world.RunFrame(0.02f);
            world.EndOfFrame();
        }
    }
    Vec2 CloseCentre() const {
        Rect r = UiLayout::ScreenRect(advert->closeButton->object());
        return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
    }
    Button* under = nullptr;
    int underClicks = 0;
    HouseAdvert* advert = nullptr;
};

TEST_F(HouseAdvertOverlay, BlocksTouchesAndClosesOnlyAfterThreeSeconds) {
    Tap({640.f, 360.f});
    EXPECT_EQ(underClicks, 0);
    EXPECT_FALSE(advert->closeButton->interactable);
    // After the first tap 2.96 seconds remain, and the label rounds up.
    EXPECT_EQ(advert->closeButton->label, "Close in 3");
    // Too early: the button is not interactable yet, so the advert has to survive this tap.
    Tap(CloseCentre());
    ASSERT_TRUE(world.FindComponent<HouseAdvert>());
    // Comes on top of the 0.08 seconds of the two taps, so the three seconds are safely past.
    Steps(150);  // 3 s
    EXPECT_TRUE(advert->closeButton->interactable);
    EXPECT_EQ(advert->closeButton->label, "Close");
    Tap(CloseCentre());
    EXPECT_EQ(world.FindComponent<HouseAdvert>(), nullptr);
    Tap({640.f, 360.f});
    // The same spot now reaches the button below, which also shows that the first tap was stopped
    // by the advert and did not simply miss.
    EXPECT_EQ(underClicks, 1);
}

TEST_F(HouseAdvertOverlay, ClosesItselfAfterTenSecondsOfGameTime) {
    // 9.9 seconds, still inside the limit; the ten steps below bring it to 10.1.
    Steps(495);
    EXPECT_NE(world.FindComponent<HouseAdvert>(), nullptr);
    Steps(10);
    EXPECT_EQ(world.FindComponent<HouseAdvert>(), nullptr);
}

}  // namespace
}  // namespace tovek::game
