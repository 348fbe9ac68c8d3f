/*
 * Drives the menu from level choice to scene change. The level buttons move a shown level and
 * refresh its text and start button against the unlock file; the start buttons all end in Load.
 * Load writes the choice into GamePrefs, reports it to the analytics if there are any, and only
 * then asks for the scene.
 */
#include "game/match/launcher.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "game/match/game_prefs.h"
#include "game/match/pallum_analytics_manager.h"
#include "game/match/persistent_cpu_level_manager.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(Launcher, "Launcher") {
    fields.Field("playButtonArray", &Launcher::playButtonArray)
        .Field("singlesStartButton", &Launcher::singlesStartButton)
        .Field("doublesStartButton", &Launcher::doublesStartButton)
        .Field("singlesLevelText", &Launcher::singlesLevelText)
        .Field("doublesLevelText", &Launcher::doublesLevelText)
        .Field("maxSinglesLevel", &Launcher::maxSinglesLevel)
        .Field("maxDoublesLevel", &Launcher::maxDoublesLevel)
        .Field("debugCPUStrength", &Launcher::debugCPUStrength)
        .Method("LoadSinglesCPU", &Launcher::LoadSinglesCPU)
        .Method("LoadDoublesCPU", &Launcher::LoadDoublesCPU)
        .Method("LoadTraining", &Launcher::LoadTraining)
        .Method("SinglesUpLevel", &Launcher::SinglesUpLevel)
        .Method("SinglesDownLevel", &Launcher::SinglesDownLevel)
        .Method("DoublesUpLevel", &Launcher::DoublesUpLevel)
        .Method("DoublesDownLevel", &Launcher::DoublesDownLevel);
}

void Launcher::onCreate() {
    // Creates the unlock file on a first start (or sets a damaged one aside) before anything reads it.
    PersistentCPULevelManager::LoadUnlockedCPULevel();
    iSinglesLevel = 1;
    iDoublesLevel = 1;
    RefreshSingles();
    RefreshDoubles();
}

void Launcher::onStart() {
    for (const Ref<Object>& b : playButtonArray)
        if (b) b->SetActive(true);
    if (GamePrefs* prefs = GamePrefs::gamePrefs()) {
        // A provisional value: starting a mode from this menu replaces it with 1 or 2 in Load.
        prefs->maxActChar = Random::Range(1, 4);
        prefs->isTraining = false;
        prefs->ResetWinCount();
    } else {
        Log::Error("Launcher: no GamePrefs in the scene", &object());
    }
}

// Decides whether the shown level may be started. If Playable gives 2 for the stored level, 1 and
// 2 enable the button and 3 disables it, unless debugCPUStrength is set. Either widget may be null
// and is then left out.
void Launcher::Refresh(int shown, int stored, Button* start, Text* text) {
    if (start) start->interactable = shown <= PersistentCPULevelManager::Playable(stored) || debugCPUStrength;
    if (text) text->SetText(std::to_string(shown));
}

void Launcher::RefreshSingles() {
    // The unlock state is loaded anew at each refresh, so no copy of it is kept here that could
    // grow stale.
    const auto levels = PersistentCPULevelManager::LoadUnlockedCPULevel();
    Refresh(iSinglesLevel, levels._iSinglesCPULevel, singlesStartButton.Get(), singlesLevelText.Get());
}
void Launcher::RefreshDoubles() {
    const auto levels = PersistentCPULevelManager::LoadUnlockedCPULevel();
    Refresh(iDoublesLevel, levels._iDoublesCPULevel, doublesStartButton.Get(), doublesLevelText.Get());
}

// Stepping is limited by the maximum and not by what is unlocked, so a locked level can be looked
// at while its start button is disabled.
void Launcher::SinglesUpLevel() {
    if (iSinglesLevel + 1 > maxSinglesLevel) return;
    ++iSinglesLevel;
    RefreshSingles();
}
void Launcher::SinglesDownLevel() {
    // Level 1 is the lowest: from 1 the step would reach 0 and is refused.
    if (iSinglesLevel - 1 <= 0) return;
    --iSinglesLevel;
    RefreshSingles();
}
void Launcher::DoublesUpLevel() {
    if (iDoublesLevel + 1 > maxDoublesLevel) return;
    ++iDoublesLevel;
    RefreshDoubles();
}
void Launcher::DoublesDownLevel() {
    if (iDoublesLevel - 1 <= 0) return;
    --iDoublesLevel;
    RefreshDoubles();
}

void Launcher::Load(int maxActChar, bool isTraining, int iCpuLevel, const char* scene) {
    // A second press while the scene change is pending is ignored; it would otherwise overwrite
    // the choice and report another start.
    if (isLeaving_) return;
    GamePrefs* prefs = GamePrefs::gamePrefs();
    // Checked before isLeaving_ is set, so a failed attempt does not block later ones.
    if (!prefs) {
        Log::Error("Launcher: no GamePrefs in the scene; cannot start a mode", &object());
        return;
    }
    isLeaving_ = true;
    prefs->maxActChar = maxActChar;
    prefs->isTraining = isTraining;
    prefs->iCpuLevel = iCpuLevel;
    // A new set starts at 0 to 0, whatever score the preferences carried over.
    prefs->ResetWinCount();
    if (PallumAnalyticsManager* analytics = PallumAnalyticsManager::analyticsManager()) {
        if (isTraining)
            analytics->Training();
        else
            analytics->LevelStart(maxActChar, iCpuLevel);
    }
    // Comes last, so the preferences are complete before the next scene is requested.
    world().LoadScene(scene);
}

// Singles allow one active character and doubles two, each with its own chosen level.
void Launcher::LoadSinglesCPU() { Load(1, false, iSinglesLevel, kMatchScene); }
void Launcher::LoadDoublesCPU() { Load(2, false, iDoublesLevel, kMatchScene); }
// Training uses two characters like doubles but a fixed CPU level of 1, independent of the levels
// shown in the menu.
void Launcher::LoadTraining() { Load(2, true, 1, kTrainingScene); }

}  // namespace tovek::game
