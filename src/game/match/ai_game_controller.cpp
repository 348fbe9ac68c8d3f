#include "game/match/ai_game_controller.h"

#include "engine/core/game_context.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/physics/collider2d.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"
#include "game/agents/agents_controller.h"
#include "game/common/game_prefs.h"
#include "game/common/game_settings.h"
#include "game/common/level.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/input/touch_controller.h"
#include "game/match/boundary.h"
#include "game/match/pallum_ads_manager.h"
#include "game/match/pallum_analytics_manager.h"
#include "game/match/persistent_cpu_level_manager.h"
#include "game/match/set_record.h"

namespace tovek::game {

namespace {
struct RunCounters {
    int numGamesEnded = 0;
};

// The fighters' hits ask the scene's match controller whether they count.
[[maybe_unused]] const bool kRefereeFound =
    (FightReferee::SetFinder([]() -> FightReferee* { return AIGameController::gameController(); }), true);
}  // namespace

int& AIGameController::numGamesEnded() {
    return GameContext::Current().Get<RunCounters>().numGamesEnded;
}

TOVEK_DEFINE_COMPONENT(AIGameController, "AIGameController") {
    fields.Field("friendlyFire", &AIGameController::friendlyFire)
        .Field("leaveButton", &AIGameController::leaveButton)
        .Field("nextButton", &AIGameController::nextButton)
        .Field("isLogEnabled", &AIGameController::isLogEnabled)
        .Field("countDownSlider", &AIGameController::countDownSlider)
        .Field("countDownText", &AIGameController::countDownText)
        .Field("gameText", &AIGameController::gameText)
        .Field("isLauncher", &AIGameController::isLauncher)
        .Field("strongDestructionAudioSource", &AIGameController::strongDestructionAudioSource)
        .Field("weakDestructionAudioSource", &AIGameController::weakDestructionAudioSource)
        .Field("isHandlingKnockOuts", &AIGameController::isHandlingKnockOuts)
        .Method("RestartGame", &AIGameController::RestartGame)
        .Method("RestartSet", &AIGameController::RestartSet)
        .Method("LeaveRoom", &AIGameController::LeaveRoom)
        .Method("NextLevel", &AIGameController::NextLevel);
}

void AIGameController::onCreate() {
    PublishInstance(this, false);
}

namespace {
void Show(Object* o, bool shown) {
    if (o) o->SetActive(shown);
}
template <class T>
Object* ObjectOf(const Ref<T>& r) {
    return r ? &r->object() : nullptr;
}
/// Every live fighter of the scene in hierarchy order, as `FindComponents` lists them, without the
/// list: a knock-out that ends a game runs in the middle of a step, which allocates nothing.
template <class Fn>
void ForEachPlayer(World& world, bool includeInactive, Fn&& fn) {
    world.ForEachObject([&](Object& o) {
        if (!includeInactive && !o.ActiveInHierarchy()) return;
        for (const auto& c : o.components())
            if (c->IsAlive())
                if (auto* p = dynamic_cast<Player*>(c.get())) fn(*p);
    });
}
/// Whether a person plays in this scene; CPU-against-CPU sets score port 0 as the "You" side.
bool AnyLocalPlayer(World& world) {
    bool any = false;
    ForEachPlayer(world, true, [&](const Player& pc) { any = any || pc.isLocalPlayer; });
    return any;
}
}  // namespace

void AIGameController::onStart() {
    restartButton = world().FindByPath(kRestartButtonPath);
    if (!restartButton) Log::Error(std::string("CANNOT FIND ") + kRestartButtonPath, &object());
    Show(restartButton, false);
    Show(leaveButton, false);
    Show(nextButton, false);
    Show(ObjectOf(countDownSlider), false);
    Show(ObjectOf(countDownText), false);
    Show(ObjectOf(gameText), false);
    if (!isHandlingKnockOuts) {
        // The scene's own practice rules hear the blast zone.
    } else if (Boundary* boundary = world().FindComponent<Boundary>()) {
        // The boundary keeps this callback, so it captures a Ref: a notification that comes after
        // the controller is destroyed does nothing.
        Ref<AIGameController> self = this;
        boundary->boundaryExit.push_back([self](Collider2D& c) {
            if (self) self->BoundaryExit(c);
        });
    } else {
        Log::Error("AIGameController: no Boundary in the scene; nothing is knocked out", &object());
    }
    // The launcher skips the countdown, so knock-outs count at once, while GameOver refuses to end
    // a game there.
    if (isLauncher) {
        isGameStarted = true;
        gameState_ = GameState::Started;
    } else {
        gameState_ = GameState::CountingDown;
        StartSequence(GameStartCountSequence(3.f));
    }
}

// Drives the slider and number once per physics step, then opens the game. A wait of zero or less
// skips the loop and starts the game without suspending.
TimedSequence AIGameController::GameStartCountSequence(float timeToWait) {
    Show(ObjectOf(countDownSlider), true);
    Show(ObjectOf(countDownText), true);
    // Every pass takes one physics step's time, the first too (it runs in the frame the scene starts,
    // whose length depends on the frame rate), so the count lasts the same game time at any rate.
    // Counting passes instead of summing float steps keeps 3 s at exactly 150 steps of 0.02 s.
    const double step = world().clock().fixedDeltaTime;
    for (int64_t passes = 1; timeToWait > 0.f; ++passes) {
        const double remaining = static_cast<double>(timeToWait) - static_cast<double>(passes) * step;
        // A remainder under a thousandth of a step is rounding error and becomes exactly 0;
        // otherwise the loop could run one pass too many.
        const float left = remaining > 1e-3 * step ? static_cast<float>(remaining) : 0.f;
        // A second's number stays until its slider has run down to 0 (at exactly 2 s left it still
        // reads 3), and the number never reads 0 while it is still shown.
        const int whole = std::max(1, static_cast<int>(std::floor(left)) + 1);
        // With 3 s and steps of 0.02 s, the first pass leaves 2.98: the number is 3 and the slider
        // 0.98. Pass 51 leaves 1.98 and shows 2 with the slider at 0.98 again.
        if (countDownText) countDownText->SetText(std::to_string(whole));
        if (countDownSlider) countDownSlider->SetValue(left - std::floor(left));
        co_await NextStep{};
        // Tested after the wait, so the final state with the slider at 0 still lasts one step.
        if (left <= 0.f) break;
    }
    Show(ObjectOf(countDownSlider), false);
    Show(ObjectOf(countDownText), false);
    isGameStarted = true;
    // Moves on from CountingDown alone, so a game that was ended during the countdown is not
    // reopened.
    if (gameState_ == GameState::CountingDown) gameState_ = GameState::Started;
}

// Sorts what left the stage: objects that are not fighters are switched off, a fighter that leaves
// before the start goes back to its spawn point at no cost, and a fighter in a running or finished
// game goes to KnockOut.
void AIGameController::BoundaryExit(Collider2D& other) {
    if (!IsActiveAndEnabled()) return;
    if (isLogEnabled) Log::Info("boundary exit", &object());
    Object& go = other.object();
    // The tag is checked first, then the component; an object tagged "Player" without a Player
    // component is treated like any other flying object.
    Player* pc = go.tag == "Player" ? go.GetComponent<Player>() : nullptr;
    if (!pc) {
        // Arrows and anything else that flies off leave play; they are never counted.
        go.SetActive(false);
        return;
    }
    if (!isGameStarted) {
        Level* level = Level::level();
        const int port = pc->iPlayerPort;
        const Object* spawn = nullptr;
        // The port comes from the fighter and indexes a list from the level, so both the range and
        // the inner list are checked before the first spawn point is taken.
        if (level && port >= 0 && port < static_cast<int>(level->spawnTransformListList.size()) &&
            !level->spawnTransformListList[port].empty())
            spawn = level->spawnTransformListList[port][0].Get();
        if (!spawn) {
            Log::Error("AIGameController: no spawn point for port " + std::to_string(port), &object());
            return;
        }
        go.SetPosition(spawn->position());
        go.SetYaw(spawn->yaw());
        go.SetRoll(spawn->roll());
        return;
    }
    KnockOut(*pc);
}

void AIGameController::KnockOut(Player& pc) {
    GamePrefs* prefs = GamePrefs::gamePrefs();
    const bool over = gameState_ == GameState::Over;
    if (!over && prefs && prefs->isTraining) {
        Show(restartButton, true);
        Show(leaveButton, true);
    }
    // A finger that held the fighter lets go with it: the next character needs a new touch.
    if (TouchController* touch = TouchController::Current())
        while (touch->BoundTouchable(&pc)) touch->RemoveKeyHavingITouchable(&pc);
    pc.object().SetActive(false);
    pc.isFinished = true;
    pc.AnnounceKnockOut();
    // Once the game is over, a late exit (the winner's last character within the reload delay, or a
    // second side out in the same step) only leaves the stage and darkens its badge: it counts,
    // spawns and ends nothing.
    if (over) return;
    ++numKnockOuts_;
    if (strongDestructionAudioSource) strongDestructionAudioSource->Play();
    if (weakDestructionAudioSource) weakDestructionAudioSource->Play();
    PlayerHolder* holder = pc.playerHolder.Get();
    if (!holder) {
        Log::Error("AIGameController: " + ShortName(pc.name()) + " has no player holder; its side cannot be counted",
                   &object());
        return;
    }
    AgentsController::KnockOutReward(*holder);
    SetRecord& record = SetRecord::current();
    record.KnockOut(pc.iPlayerPort, pc.cumulativeDamage);
    const bool sideOut = std::all_of(holder->pcList.begin(), holder->pcList.end(),
                                     [](const Ref<Player>& p) { return !p || p->isFinished; });
    if (sideOut) {
        ForEachPlayer(world(), false, [&](const Player& other) {
            if (!other.isFinished) record.AddSurvivorDamage(other.iPlayerPort, other.cumulativeDamage);
        });
        // Without a person on either side every game would count as the person's win and end the
        // set after two games whoever won them.
        const bool localOut = pc.isLocalPlayer || (pc.iPlayerPort == 0 && !AnyLocalPlayer(world()));
        GamePrefs* prefs = GamePrefs::gamePrefs();
        const int lostSoFar = prefs ? (localOut ? prefs->numGamesAIWon : prefs->numGamesPlayerWon) : 0;
        if (!isLauncher) record.GameLost(pc.iPlayerPort, prefs && lostSoFar + 1 >= 2);
        GameOver(localOut);
        return;
    }
    holder->SpawnWhenDestruction();
    if (AgentsController* agent = AgentsController::Of(pc)) StartSequence(agent->Spawn());
}

void AIGameController::GameOver(bool isKOedLocalPlayer) {
    if (isLauncher || gameState_ == GameState::Over) return;
    if (isLogEnabled) Log::Info("GameOver", &object());
    gameState_ = GameState::Over;
    ++numGamesEnded();
    GamePrefs* prefs = GamePrefs::gamePrefs();
    if (!prefs) {
        Log::Error("AIGameController: no GamePrefs; the game's result is not counted", &object());
        return;
    }
    Show(ObjectOf(gameText), true);
    if (isKOedLocalPlayer)
        prefs->numGamesAIWon += 1;
    else
        prefs->numGamesPlayerWon += 1;
    const bool learned = !prefs->cpuPolicy.empty();
    std::string text =
        "Best of 3\nYou " + std::to_string(prefs->numGamesPlayerWon) + " - " + std::to_string(prefs->numGamesAIWon) +
        (learned ? std::string(" Learned fighter") : " CPU Lv." + std::to_string(prefs->iCpuLevel)) + "\n";
    if (prefs->numGamesPlayerWon != 2 && prefs->numGamesAIWon != 2) {
        if (gameText) gameText->SetText(text);
        Ref<AIGameController> self = this;
        Invoke("RestartGame", kRestartDelay, [self] {
            if (self) self->RestartGame();
        });
        return;
    }
    prefs->ResetWinCount();
    text += isKOedLocalPlayer ? "You Lost\n" : "You Won\n";
    PallumAnalyticsManager* analytics = PallumAnalyticsManager::analyticsManager();
    bool isNewLevelUnlocked = false;
    if (!AnyLocalPlayer(world())) {
        // A set between two CPU sides is nobody's progress.
    } else if (isKOedLocalPlayer) {
        if (analytics) analytics->LevelFail(prefs->maxActChar, prefs->iCpuLevel);
    } else {
        if (analytics) analytics->LevelComplete(prefs->maxActChar, prefs->iCpuLevel);
        // Beating the learned fighter is not beating the CPU's level: it unlocks nothing.
        if (!learned)
            isNewLevelUnlocked = PersistentCPULevelManager::UnlockWhenBeatCPU(prefs->iCpuLevel, prefs->maxActChar);
        if (isNewLevelUnlocked) text += "A New CPU Level Unlocked!";
    }
    if (gameText) gameText->SetText(text);
    if (GameSettings::Current().reloadOnGameEnd) {
        Ref<AIGameController> self = this;
        Invoke("RestartGame", kRestartDelay, [self] {
            if (self) self->RestartGame();
        });
        return;
    }
    StartSequence(ShowButtonsAfterGameSet(isNewLevelUnlocked));
}

// The buttons appear 2.5 s after the set ends: 1.5 s to read the result, then the video request,
// then one more second. The next button is added only when this win unlocked a level.
TimedSequence AIGameController::ShowButtonsAfterGameSet(bool isNewLevelUnlocked) {
    co_await WaitSeconds{1.5f};
    if (PallumAdsManager* ads = PallumAdsManager::adsManager()) ads->ShowPallumVideo();
    co_await WaitSeconds{1.f};
    if (isNewLevelUnlocked) Show(nextButton, true);
    Show(leaveButton, true);
    Show(restartButton, true);
}

// Claims the one scene change allowed to this controller; the flag is not cleared again. If
// LeaveRoom is pressed while a delayed RestartGame is pending, the later call gets false and
// cannot override the launcher.
bool AIGameController::BeginLeaving() {
    if (isLeaving_) return false;
    isLeaving_ = true;
    return true;
}

void AIGameController::RestartGame() {
    Log::Info("GameController: RestartGame", &object());
    if (!BeginLeaving()) return;
    world().ReloadScene();
}

void AIGameController::RestartSet() {
    if (isLeaving_) return;
    SetRecord::current().Reset();
    GamePrefs* prefs = GamePrefs::gamePrefs();
    // A training set restarted after a knock-out would otherwise carry its score into the new set.
    if (prefs) prefs->ResetWinCount();
    if (PallumAnalyticsManager* analytics = PallumAnalyticsManager::analyticsManager(); analytics && prefs)
        analytics->LevelStart(prefs->maxActChar, prefs->iCpuLevel);
    RestartGame();
}

void AIGameController::LeaveRoom() {
    Log::Info("GameController: LeaveRoom", &object());
    if (!BeginLeaving()) return;
    SetRecord::current().Reset();
    if (GamePrefs* prefs = GamePrefs::gamePrefs()) {
        prefs->isTraining = false;
        prefs->ResetWinCount();
    }
    world().LoadScene(kLauncherScene);
}

void AIGameController::NextLevel() {
    GamePrefs* prefs = GamePrefs::gamePrefs();
    if (!prefs) {
        Log::Error("AIGameController: no GamePrefs; NextLevel does nothing", &object());
        return;
    }
    // Levels above the top have no CPU settings: the next button is never offered there.
    if (prefs->iCpuLevel >= PersistentCPULevelManager::kMaxLevel) {
        Log::Warning("AIGameController: CPU level " + std::to_string(prefs->iCpuLevel) + " is the top level",
                     &object());
        return;
    }
    if (!BeginLeaving()) return;
    prefs->iCpuLevel += 1;
    if (PallumAnalyticsManager* analytics = PallumAnalyticsManager::analyticsManager())
        analytics->LevelStart(prefs->maxActChar, prefs->iCpuLevel);
    world().ReloadScene();
}

}  // namespace tovek::game
