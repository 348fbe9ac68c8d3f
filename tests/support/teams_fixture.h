// The SandboxTeams scene on a 1280 x 720 screen, three characters a side, played one physics step
// per frame with touch samples injected as the touch screen would report them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/scene/scene_builder.h"
#include "game/common/game_settings.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/fighter/player_ui.h"
#include "game/match/ai_game_controller.h"
#include "game/match/initial_spawner.h"
#include "support/world_fixture.h"

namespace tovek::game::testing {

class TeamsTest : public tovek::testing::WorldTest {
  protected:
    void SetUp() override { Load({"jony", "kross", "ken"}); }
    void TearDown() override { GameSettings::Current().humanPort = -1; }

    /// Loads the scene with these character templates and runs its first frame (the spawn).
    void Load(std::vector<std::string> templates) {
        Screen::SetSize(1280, 720);
        Input::Reset();
        SceneBuilder::InstallSceneLoader(world);
        ASSERT_TRUE(world.LoadSceneNow("SandboxTeams"));
        spawner = world.FindComponent<InitialSpawner>();
        ASSERT_TRUE(spawner);
        spawner->characterTemplatesList = std::move(templates);
        Frame();
        side[0] = world.Find("Holder0")->GetComponent<PlayerHolder>();
        side[1] = world.Find("Holder1")->GetComponent<PlayerHolder>();
        ASSERT_TRUE(side[0] && side[1]);
    }
    Player* Pc(int holder, int i) const { return side[holder]->pcList.at(static_cast<size_t>(i)).Get(); }
    PlayerUI* Badge(int holder, int i) const { return Pc(holder, i)->playerUI.Get(); }
    void Frame(std::initializer_list<TouchSample> samples = {}) {
        Input::BeginFrame(1280, 720);
        for (const auto& s : samples) Input::InjectSample(s);
        world.RunFrame(0.02f);
        world.EndOfFrame();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    void StartMatch() {
        for (int i = 0; i < 200 && !AIGameController::gameController()->isGameStarted; ++i) Frame();
        ASSERT_TRUE(AIGameController::gameController()->isGameStarted);
    }
    /// Drops the fighter into the blast zone's floor strip; the next step reports it.
    void Blast(Player* pc) {
        pc->object().SetPosition(Vec3{0.f, -10.f, 0.f});
        Frame();
    }
    static Vec2 Screen(Vec3 world) { return PlayerUI::ScreenPointOf(world); }
    static Vec2 IconScreen(PlayerUI* ui) { return Screen(ui->spriteRendererObject->position()); }
    static TouchSample Touch(int finger, FingerPhase phase, Vec2 at, Vec2 delta = {}) {
        TouchSample s;
        s.fingerId = finger;
        s.phase = phase;
        s.position = at;
        s.deltaPosition = delta;
        return s;
    }
    /// Presses a finger on `from`, drags it in a few samples to `to` and lifts it there. The touch
    /// screen's samples of a frame reach the objects in the next frame's physics step, so this ends
    /// with one frame without samples.
    void Drag(int finger, Vec2 from, Vec2 to, int moves = 5) {
        Frame({Touch(finger, FingerPhase::Began, from)});
        Vec2 last = from;
        for (int i = 1; i <= moves; ++i) {
            const Vec2 p = from + (to - from) * (static_cast<float>(i) / static_cast<float>(moves));
            Frame({Touch(finger, FingerPhase::Moved, p, p - last)});
            last = p;
        }
        Frame({Touch(finger, FingerPhase::Ended, to)});
        Frame();
    }
    bool OnStage(const Player* pc) const { return pc->object().ActiveInHierarchy(); }

    LogCapture logs;
    InitialSpawner* spawner = nullptr;
    PlayerHolder* side[2] = {nullptr, nullptr};
};

}  // namespace tovek::game::testing
