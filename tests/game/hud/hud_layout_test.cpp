// On every screen shape the picture's pieces keep apart: each badge with the room its knock-out
// shake throws it around, the fighters' tabs where they stand at the start, the countdown, the
// set's result panel and its buttons. All of it stays inside the camera's picture.
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/agent_run_settings.h"
#include "engine/io/data_dir.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/render/offscreen.h"
#include "engine/render/screen.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene_builder.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "game/common/game_settings.h"
#include "game/fighter/player_ui.h"
#include "game/hud/fighter_markers.h"
#include "game/match/initial_spawner.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

namespace tovek {
// Names a rectangle in a failure message.
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "[" << r.x << ", " << r.y << " " << r.width << " x " << r.height << "]";
}
}  // namespace tovek

namespace tovek::game {
namespace {

struct Piece {
    std::string name;
    Rect r;  ///< screen pixels, y up
};

bool Overlap(const Rect& a, const Rect& b) {
    const float e = 0.5f;  // touching edges are apart
    return a.x + e < b.x + b.width && b.x + e < a.x + a.width && a.y + e < b.y + b.height && b.y + e < a.y + a.height;
}
bool Inside(const Rect& r, const Rect& in) {
    const float e = 0.5f;
    return r.x >= in.x - e && r.y >= in.y - e && r.x + r.width <= in.x + in.width + e &&
           r.y + r.height <= in.y + in.height + e;
}

class HudLayoutTest : public tovek::testing::WorldTest {
  protected:
    HudLayoutTest() : dir("hud-layout"), previousDir(DataDir::Get()), previousRun(AgentRunSettings::Current()) {
        DataDir::Set(dir.path());
    }
    ~HudLayoutTest() override {
        DataDir::Set(previousDir);
        AgentRunSettings::Current() = previousRun;
    }
    /// The screen as `--width` and `--height` give it: the match scenes' academy keeps it.
    static void ScreenOf(int w, int h) {
        Screen::SetSize(w, h);
        AgentRunSettings& run = AgentRunSettings::Current();
        run.sizeGiven = true;
        run.width = w;
        run.height = h;
    }
    void TearDown() override { GameSettings::Current().humanPort = -1; }

    Rect ScreenOfWorld(Vec2 lo, Vec2 hi) const {
        const Camera* cam = Camera::main();
        const Vec3 a = cam->WorldToScreenPoint(Vec3{lo.x, lo.y, 0.f}),
                   b = cam->WorldToScreenPoint(Vec3{hi.x, hi.y, 0.f});
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    }
    /// Each badge's plate at rest, grown by the farthest its knock-out shake throws it.
    std::vector<Piece> BadgeRooms() const {
        std::vector<Piece> out;
        for (PlayerUI* ui : world.FindComponents<PlayerUI>(true)) {
            const auto* plate = ui->object().GetComponent<SpriteRenderer>();
            if (!plate) continue;
            const Vec3 c = ui->originalPosition, k = ui->object().worldScale();
            const float room = PlayerUI::kDeathShakeStrength * ui->object().local.scale.x;
            const Vec2 half{plate->size.x * std::fabs(k.x) * 0.5f + room, plate->size.y * std::fabs(k.y) * 0.5f + room};
            const Vec2 mid{c.x + plate->offset.x * k.x, c.y + plate->offset.y * k.y};
            out.push_back({ui->object().name() + " with its shake room", ScreenOfWorld(mid - half, mid + half)});
        }
        return out;
    }
    std::vector<Piece> Tabs(int width, int height) const {
        std::vector<Piece> out;
        const FighterMarkers* markers = world.FindComponent<FighterMarkers>();
        const Camera* cam = Camera::main();
        if (!markers || !cam) return out;
        OffscreenTarget measure{width, height};
        EXPECT_TRUE(measure.ok()) << measure.error();
        const Rect picture = cam->PixelRectFor(width, height);
        std::array<FighterMarkers::Tab, FighterMarkers::kMaxTabs> tabs{};
        const int n =
            markers->LayoutTabs(measure.canvas(), picture.height / (2.f * cam->orthographicSize), picture.height, tabs);
        for (int i = 0; i < n; ++i) {
            const Vec2 half{tabs[i].w * 0.5f, tabs[i].h * 0.5f};
            out.push_back({std::string("the tab \"") + tabs[i].label + "\"",
                           ScreenOfWorld(tabs[i].at - half, tabs[i].at + half)});
        }
        return out;
    }
    /// The UI objects at these paths that the scene has, as laid out.
    std::vector<Piece> Ui(std::initializer_list<const char*> paths) const {
        std::vector<Piece> out;
        for (const char* path : paths)
            if (const Object* o = world.FindByPath(path)) out.push_back({path, UiLayout::ScreenRect(*o)});
        return out;
    }
    tovek::testing::TempDir dir;
    std::filesystem::path previousDir;
    AgentRunSettings previousRun;
};

TEST_F(HudLayoutTest, BadgesTabsCountdownAndTheSetsPanelNeverCoverEachOther) {
    const char* scenes[] = {"BranchlyPersonVSAI", "SandboxTeams", "Training", "CpuVsCpu"};
    const std::array<int, 2> sizes[] = {{1280, 720}, {1440, 1080}, {2160, 1080}, {720, 1280}};
    SceneBuilder::InstallSceneLoader(world);
    for (const char* scene : scenes)
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(std::string(scene) + " at " + std::to_string(w) + "x" + std::to_string(h));
            GameSettings::Current().humanPort = std::string(scene) == "CpuVsCpu" ? -1 : 0;
            ScreenOf(w, h);
            ASSERT_TRUE(world.LoadSceneNow(scene));
            Frames(2, 0.02f);
            const Camera* cam = Camera::main();
            ASSERT_TRUE(cam);
            const Rect picture = cam->PixelRectFor(w, h);

            const std::vector<Piece> badges = BadgeRooms(), tabs = Tabs(w, h);
            const std::vector<Piece> countdown = Ui({"GameUI/Canvas/CountDownText", "GameUI/Canvas/CountDownSlider"});
            const std::vector<Piece> panel = Ui({"GameUI/Canvas/GameText"});
            const std::vector<Piece> buttons =
                Ui({"GameUI/Canvas/Next Button", "GameUI/Canvas/AI Restart Button", "GameUI/Canvas/Leave Button"});
            EXPECT_GE(badges.size(), 4u);
            EXPECT_GE(tabs.size(), 2u);
            EXPECT_EQ(countdown.size(), 2u);
            EXPECT_EQ(panel.size(), 1u);
            EXPECT_FALSE(buttons.empty());

            std::vector<Piece> all;
            for (const auto* group : {&badges, &tabs, &countdown, &panel, &buttons})
                all.insert(all.end(), group->begin(), group->end());
            // The badges and tabs live in the picture; on a screen taller than wide the buttons and
            // texts spread over the whole screen, into the bars, at a size a thumb can use.
            const Rect screen{0.f, 0.f, static_cast<float>(w), static_cast<float>(h)};
            for (const auto* group : {&badges, &tabs})
                for (const Piece& p : *group)
                    EXPECT_TRUE(Inside(p.r, picture)) << p.name << " " << p.r << " leaves the picture " << picture;
            const bool portrait = h > w;
            for (const auto* group : {&countdown, &panel, &buttons})
                for (const Piece& p : *group) {
                    EXPECT_TRUE(Inside(p.r, portrait ? screen : picture))
                        << p.name << " " << p.r << " leaves " << screen;
                    // Big enough for a thumb on each of these screens, the upright phone included.
                    if (group == &buttons) {
                        EXPECT_GE(p.r.height, 54.f) << p.name;
                    }
                }
            // The countdown is over before any result shows, so those two never meet; everything
            // else may be on screen together.
            auto apart = [](const std::vector<Piece>& a, const std::vector<Piece>& b) {
                for (const Piece& p : a)
                    for (const Piece& q : b)
                        if (&p != &q) {
                            EXPECT_FALSE(Overlap(p.r, q.r))
                                << p.name << " " << p.r << " covers " << q.name << " " << q.r;
                        }
            };
            apart(badges, badges);
            apart(badges, tabs);
            apart(badges, countdown);
            apart(badges, panel);
            apart(badges, buttons);
            apart(tabs, tabs);
            apart(tabs, countdown);
            apart(tabs, panel);
            apart(tabs, buttons);
            apart(countdown, countdown);
            apart(panel, buttons);
            apart(buttons, buttons);

            // The longest result the panel shows fits in it.
            if (const Object* o = world.FindByPath("GameUI/Canvas/GameText")) {
                const Text* text = o->GetComponent<Text>();
                ASSERT_TRUE(text);
                const Rect ref = UiLayout::CanvasRect(*o);
                const std::string result = "Best of 3\nYou 2 - 0 CPU Lv.5\nYou Won\nA New CPU Level Unlocked!";
                OffscreenTarget measure{w, h};
                const Vec2 box = measure.canvas().MeasureText(result, text->fontSize, FontWeight::Bold);
                EXPECT_LE(box.x, ref.width);
                EXPECT_LE(box.y, ref.height);
            }
        }
}

}  // namespace
}  // namespace tovek::game
