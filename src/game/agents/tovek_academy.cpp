/*
 * Publishes the stage's reference points, the match settings and the CPU strength values as global
 * variables for the behavior trees. Initialisation takes the level and match settings from the
 * game preferences, or defaults without them, and passes them on. The level then picks one entry
 * from each tuning list, so the lists must stay parallel, with index 0 for level 1.
 */
#include "game/agents/tovek_academy.h"

#include <algorithm>
#include <string>

#include "engine/bt/behavior_tree_manager.h"
#include "engine/core/log.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/common/game_prefs.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(TovekAcademy, "TovekAcademy") {
    fields.Field("LeftLedge", &TovekAcademy::LeftLedge)
        .Field("RightLedge", &TovekAcademy::RightLedge)
        .Field("BoundaryBottomLeft", &TovekAcademy::BoundaryBottomLeft)
        .Field("BoundaryUpperRight", &TovekAcademy::BoundaryUpperRight)
        .Field("Middle", &TovekAcademy::Middle)
        .Field("minRootWaitList", &TovekAcademy::minRootWaitList)
        .Field("maxRootWaitList", &TovekAcademy::maxRootWaitList)
        .Field("minNeutralWaitList", &TovekAcademy::minNeutralWaitList)
        .Field("maxNeutralWaitList", &TovekAcademy::maxNeutralWaitList)
        .Field("prioritySurvivalDIList", &TovekAcademy::prioritySurvivalDIList)
        .Field("multiFocusProbList", &TovekAcademy::multiFocusProbList);
}

void TovekAcademy::InitializeAcademy() {
    const GamePrefs* prefs = GamePrefs::gamePrefs();
    if (!prefs)
        Log::Warning("TovekAcademy: no GamePrefs; publishing CPU level 1, no training, one fighter a side", &object());
    PublishGlobals(world().GetModule<bt::BehaviorTreeManager>().globals(), prefs ? prefs->iCpuLevel : 1,
                   prefs && prefs->isTraining, prefs ? prefs->maxActChar : 1);
}

int TovekAcademy::PublishGlobals(bt::GlobalVariables& globals, int level, bool isTraining, int maxActChar) {
    // A stored 6 becomes 5 and reads index 4; a 0 becomes 1 and reads index 0. The clamp also
    // keeps the index below from going negative.
    const int clamped = std::clamp(level, 1, kNumLevels);
    // The menu stores 6 once the top level is beaten; there are settings for 1..5 only.
    if (clamped != level)
        Log::Warning("TovekAcademy: CPU level " + std::to_string(level) + " is outside 1..5; level " +
                         std::to_string(clamped) + " plays",
                     &object());
    const size_t i = static_cast<size_t>(clamped - 1);
    auto at = [&](const std::vector<float>& list, const char* name) {
        if (i < list.size()) return list[i];
        Log::Error(std::string("TovekAcademy: ") + name + " has no entry for level " + std::to_string(clamped),
                   &object());
        // A list that is too short still yields a value: at level 5 a three-entry list gives its
        // third entry, an empty one 0.
        return list.empty() ? 0.f : list.back();
    };
    globals.Set<Object*>("LeftLedge", LeftLedge.Get());
    globals.Set<Object*>("RightLedge", RightLedge.Get());
    globals.Set<Object*>("BoundaryBottomLeft", BoundaryBottomLeft.Get());
    globals.Set<Object*>("BoundaryUpperRight", BoundaryUpperRight.Get());
    globals.Set<Object*>("Middle", Middle.Get());
    globals.Set("IsTraining", isTraining);
    globals.Set("maxActChar", maxActChar);
    globals.Set("CPUStrength", clamped);
    // The keys do not all match the list names (rootWaitMin comes from minRootWaitList,
    // neutralWaitMax from maxNeutralWaitList), so renaming a field must not change its key.
    globals.Set("rootWaitMin", at(minRootWaitList, "minRootWaitList"));
    const float rootWaitMax = at(maxRootWaitList, "maxRootWaitList");
    globals.Set("rootWaitMax", rootWaitMax);
    globals.Set("minNeutralWait", at(minNeutralWaitList, "minNeutralWaitList"));
    globals.Set("neutralWaitMax", at(maxNeutralWaitList, "maxNeutralWaitList"));
    // Shrinks as the root wait grows: with the default lists, level 1 gives 0.2 - 0.5 x 0.4 = 0,
    // level 3 gives 0.15 and level 5 gives 0.2. A maximum above 0.4 would make it negative.
    globals.Set("waitAfterJump", 0.2f - 0.5f * rootWaitMax);
    globals.Set("PrioritySurvivalDI", at(prioritySurvivalDIList, "prioritySurvivalDIList"));
    globals.Set("MultiFocusProb", at(multiFocusProbList, "multiFocusProbList"));
    return clamped;
}

}  // namespace tovek::game
