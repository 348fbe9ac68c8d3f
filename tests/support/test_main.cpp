// Test entry point: logs are captured silently unless a test prints them, the assets folder comes
// from the build (TOVEK_ASSETS), and the tests' own scenes and animators (tests/data/assets) add to it.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/io/assets.h"
#include "engine/io/project_settings.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tovek::Log::SetLevel(tovek::LogLevel::Warning);
    tovek::Assets::SetOverlay(TOVEK_TEST_DATA "/assets");
    std::string error;
    if (!tovek::ProjectSettings::Load("settings/project.json", error)) {
        fprintf(stderr, "cannot load project settings: %s\n", error.c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
