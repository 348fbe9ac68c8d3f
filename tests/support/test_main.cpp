// Test entry point: logs are captured silently unless a test prints them, the assets folder comes
// from the build (TOVEK_ASSETS), and the tests' own scenes and animators (tests/data/assets) add to it.
// The tests and the games they start never use the machine's display, sound or the person's own
// data directory, however the test binary is started (CTest or by hand).
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/log.h"
#include "engine/io/assets.h"
#include "engine/scene/project_settings.h"

int main(int argc, char** argv) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    // Unconditional: a test that wins a set must never unlock a level in the person's own file.
    ::setenv("XDG_DATA_HOME", TOVEK_TEST_DATA_HOME, 1);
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
