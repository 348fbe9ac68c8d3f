// Entry point of the benchmarks: the project settings (layers, collision matrix) as the game has them,
// and the tests' scenes beside the game's.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/core/log.h"
#include "engine/io/assets.h"
#include "engine/scene/project_settings.h"

int main(int argc, char** argv) {
    tovek::Log::SetLevel(tovek::LogLevel::Error);
    // The render benchmark draws one of the tests' scenes.
    tovek::Assets::SetOverlay(TOVEK_TEST_DATA "/assets");
    std::string error;
    if (!tovek::ProjectSettings::Load("settings/project.json", error)) {
        std::fprintf(stderr, "cannot load project settings: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
