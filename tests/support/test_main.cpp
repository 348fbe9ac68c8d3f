// Test entry point: logs are captured silently unless a test prints them, and the assets folder
// comes from the build (TOVEK_ASSETS).
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/io/project_settings.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tovek::Log::SetLevel(tovek::LogLevel::Warning);
    std::string error;
    if (!tovek::ProjectSettings::Load("settings/project.json", error)) {
        fprintf(stderr, "cannot load project settings: %s\n", error.c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
