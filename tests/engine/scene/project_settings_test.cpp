/*
 * Loads a valid settings file, then one whose executionOrder names an unregistered type, and
 * checks that the second load returns false, fills the error text and leaves the order from the
 * first in force.
 */
#include <gtest/gtest.h>

#include "engine/scene/project_settings.h"

namespace tovek {
namespace {

TEST(ProjectSettingsLoad, AnExecutionOrderKeyNamingNoComponentTypeIsAnError) {
    std::string error;
    ASSERT_TRUE(ProjectSettings::Load("settings/project.json", error)) << error;
    const auto before = ProjectSettings::Get().executionOrder;
    EXPECT_FALSE(ProjectSettings::Load("settings/unknown_order_key.json", error));
    EXPECT_EQ(error, "settings/unknown_order_key.json: executionOrder: \"Arrow\" names no registered component type");
    EXPECT_EQ(ProjectSettings::Get().executionOrder, before) << "a failed load keeps the settings in force";
}

}  // namespace
}  // namespace tovek
