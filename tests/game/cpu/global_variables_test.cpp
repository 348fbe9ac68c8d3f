// The global tree variables the game's trees may bind to: declared once, with the academy's types.
#include <gtest/gtest.h>

#include "engine/bt/behavior_tree_manager.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

// Compares the global variables of a fresh world's tree manager with a fixed table of names and
// types. Each entry must be found, have the listed type and still be unset, and the final count
// rules out extras.
class GlobalTreeVariables : public tovek::testing::WorldTest {};

TEST_F(GlobalTreeVariables, TheAssetDeclaresTheAcademysFifteenWithTheirTypes) {
    using bt::VarType;
    // Five objects, one bool, two ints and seven floats make the fifteen. Lookup goes by these
    // exact strings, so the uneven spelling, such as minNeutralWait beside neutralWaitMax, has to
    // stay.
    const std::pair<const char*, VarType> expected[] = {{"LeftLedge", VarType::Object},
                                                        {"RightLedge", VarType::Object},
                                                        {"BoundaryBottomLeft", VarType::Object},
                                                        {"BoundaryUpperRight", VarType::Object},
                                                        {"Middle", VarType::Object},
                                                        {"IsTraining", VarType::Bool},
                                                        {"maxActChar", VarType::Int},
                                                        {"CPUStrength", VarType::Int},
                                                        {"rootWaitMin", VarType::Float},
                                                        {"rootWaitMax", VarType::Float},
                                                        {"minNeutralWait", VarType::Float},
                                                        {"neutralWaitMax", VarType::Float},
                                                        {"waitAfterJump", VarType::Float},
                                                        {"PrioritySurvivalDI", VarType::Float},
                                                        {"MultiFocusProb", VarType::Float}};
    bt::GlobalVariables& globals = world.GetModule<bt::BehaviorTreeManager>().globals();
    for (const auto& [name, type] : expected) {
        const bt::VarSlot* slot = globals.Find(name);
        // Stops the test on a missing name, since the next checks dereference the slot.
        ASSERT_NE(slot, nullptr) << name;
        EXPECT_EQ(slot->type, type) << name;
        EXPECT_FALSE(slot->IsSet()) << name << ": unset until the academy publishes it";
    }
    // The loop alone would miss an added variable; with all fifteen distinct names found, an equal
    // size means there are no others.
    EXPECT_EQ(globals.size(), std::size(expected));
}

}  // namespace
}  // namespace tovek::game
