/*
 * Keeps one shown choice per mode, starting at 1, which the up and down methods step and then
 * redraw through Refresh. The stored unlocks are loaded again for each redraw, so no copy of them
 * is held here. Start turns the shown choice into arguments for Load, which writes GamePrefs,
 * reports the start and only then asks the world for the scene. The choices run from 1 to the
 * mode's maximum, plus one more place for the learned fighter.
 */
#include "game/match/launcher.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "game/common/game_prefs.h"
#include "game/match/pallum_analytics_manager.h"
#include "game/match/persistent_cpu_level_manager.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(Launcher, "Launcher") {
    fields.Field("playButtonArray", &Launcher::playButtonArray)
        .Field("singlesStartButton", &Launcher::singlesStartButton)
        .Field("doublesStartButton", &Launcher::doublesStartButton)
        .Field("singlesLevelText", &Launcher::singlesLevelText)
        .Field("doublesLevelText", &Launcher::doublesLevelText)
        .Field("singlesLevelCaption", &Launcher::singlesLevelCaption)
        .Field("doublesLevelCaption", &Launcher::doublesLevelCaption)
        .Field("learnedFighterPolicy", &Launcher::learnedFighterPolicy)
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
        // These values serve the demo behind the menu; Load overwrites them when a mode is
        // started.
        prefs->maxActChar = Random::Range(1, 4);
        prefs->isTraining = false;
        prefs->cpuPolicy.clear();  // the demo behind the menu is the CPU's trees
        prefs->ResetWinCount();
    } else {
        Log::Error("Launcher: no GamePrefs in the scene", &object());
    }
}

bool Launcher::OffersLearned(bool singles) const {
    if (learnedFighterPolicy.empty()) return false;
    const auto levels = PersistentCPULevelManager::LoadUnlockedCPULevel();
    const int stored = singles ? levels._iSinglesCPULevel : levels._iDoublesCPULevel;
    // The stored number is clamped by Playable before the comparison, so one outside the playable
    // range counts as the nearest level inside it.
    return PersistentCPULevelManager::Playable(stored) >= (singles ? maxSinglesLevel : maxDoublesLevel);
}

void Launcher::Refresh(bool singles, int shown, int stored, Button* start, Text* text, Text* caption) {
    // A locked choice is still displayed; only its start button is disabled. If Playable gives 2
    // and 3 is shown, 3 <= 2 fails and the button is off unless debugCPUStrength is set. The
    // learned choice needs its own test because its number lies past every real level. Each widget
    // may be unset and is then skipped.
    const bool learned = shown == LearnedChoice(singles);
    if (start)
        start->interactable =
            (learned ? OffersLearned(singles) : shown <= PersistentCPULevelManager::Playable(stored)) ||
            debugCPUStrength;
    if (text) text->SetText(learned ? kLearnedText : std::to_string(shown));
    if (caption) caption->SetText(learned ? kLearnedCaption : kLevelCaption);
}

void Launcher::RefreshSingles() {
    const auto levels = PersistentCPULevelManager::LoadUnlockedCPULevel();
    Refresh(true, iSinglesLevel, levels._iSinglesCPULevel, singlesStartButton.Get(), singlesLevelText.Get(),
            singlesLevelCaption.Get());
}

void Launcher::RefreshDoubles() {
    const auto levels = PersistentCPULevelManager::LoadUnlockedCPULevel();
    Refresh(false, iDoublesLevel, levels._iDoublesCPULevel, doublesStartButton.Get(), doublesLevelText.Get(),
            doublesLevelCaption.Get());
}

void Launcher::SinglesUpLevel() {
    // True only on the step from the top level to the learned choice. With a maximum of 5, level 5
    // may go to 6 when the fighter is offered; at 6 this is false and 7 > 5, so the method
    // returns. Below the maximum the step needs no unlock.
    const bool toLearned = iSinglesLevel == maxSinglesLevel && (OffersLearned(true) || debugCPUStrength);
    if (iSinglesLevel + 1 > maxSinglesLevel && !toLearned) return;
    ++iSinglesLevel;
    RefreshSingles();
}

void Launcher::SinglesDownLevel() {
    if (iSinglesLevel - 1 <= 0) return;
    --iSinglesLevel;
    RefreshSingles();
}

void Launcher::DoublesUpLevel() {
    const bool toLearned = iDoublesLevel == maxDoublesLevel && (OffersLearned(false) || debugCPUStrength);
    if (iDoublesLevel + 1 > maxDoublesLevel && !toLearned) return;
    ++iDoublesLevel;
    RefreshDoubles();
}

void Launcher::DoublesDownLevel() {
    if (iDoublesLevel - 1 <= 0) return;
    --iDoublesLevel;
    RefreshDoubles();
}

void Launcher::Load(int maxActChar, bool isTraining, int iCpuLevel, const char* scene, const std::string& policy) {
    // A second press after a mode was chosen must not rewrite the preferences or report another
    // start.
    if (isLeaving_) return;
    GamePrefs* prefs = GamePrefs::gamePrefs();
    if (!prefs) {
        Log::Error("Launcher: no GamePrefs in the scene; cannot start a mode", &object());
        return;
    }
    // Set only once GamePrefs is found, so an attempt that failed above can be repeated.
    isLeaving_ = true;
    prefs->maxActChar = maxActChar;
    prefs->isTraining = isTraining;
    prefs->iCpuLevel = iCpuLevel;
    prefs->cpuPolicy = policy;
    prefs->ResetWinCount();
    if (PallumAnalyticsManager* analytics = PallumAnalyticsManager::analyticsManager()) {
        if (isTraining)
            analytics->Training();
        else
            analytics->LevelStart(maxActChar, iCpuLevel);
    }
    world().LoadScene(scene);
}

void Launcher::Start(bool singles) {
    const int shown = singles ? iSinglesLevel : iDoublesLevel;
    const int top = singles ? maxSinglesLevel : maxDoublesLevel;
    // The learned fighter plays with the top level's settings for what its trees still decide (Ken).
    if (shown == LearnedChoice(singles))
        Load(singles ? 1 : 2, false, top, kMatchScene, learnedFighterPolicy);
    else
        Load(singles ? 1 : 2, false, shown, kMatchScene);
}

void Launcher::LoadSinglesCPU() {
    Start(true);
}
void Launcher::LoadDoublesCPU() {
    Start(false);
}
void Launcher::LoadTraining() {
    // Training ignores the shown levels and passes fixed numbers; its analytics event carries
    // neither of them.
    Load(2, true, 1, kTrainingScene);
}

}  // namespace tovek::game
