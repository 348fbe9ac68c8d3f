/*
 * Gives fuzz targets an engine whose assets can be replaced for each input. Init makes a temporary
 * folder, points the asset overlay and the data folder into it, and loads the project settings.
 * WriteOverlayFile then stores an input there and resets the caches and the random seed. Init must
 * come first: until then the overlay path is empty.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "engine/anim/animator_controller.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/io/assets.h"
#include "engine/io/data_dir.h"
#include "engine/scene/project_settings.h"

namespace tovek::fuzz {
namespace {

std::filesystem::path& Overlay() {
    static std::filesystem::path dir;
    return dir;
}

void RemoveOverlay() {
    // The error code keeps remove_all from throwing while the process exits.
    std::error_code ec;
    if (!Overlay().empty()) std::filesystem::remove_all(Overlay(), ec);
}

}  // namespace

void Init() {
    static bool done = false;
    if (done) return;
    done = true;
    // The last argument, 0, keeps a value already set in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    Log::SetLevel(LogLevel::Off);
    // One folder per process: parallel fuzzing jobs must not read each other's inputs.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovek-fuzz-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the string must be writable.
    if (!mkdtemp(tmpl.data())) {
        std::perror("tovek fuzz: cannot make a temporary folder");
        std::abort();
    }
    Overlay() = tmpl;
    // Registered after the static path is built, so it runs before that path is destroyed.
    std::atexit(RemoveOverlay);
    Assets::SetOverlay(Overlay());
    // A fuzzed scene may hold a match, which stores unlocks: never in the person's own data folder.
    DataDir::Set(Overlay() / "data");
    std::string error;
    if (!ProjectSettings::Load("settings/project.json", error)) {
        std::fprintf(stderr, "tovek fuzz: cannot load the project settings: %s\n", error.c_str());
        std::abort();
    }
}

void WriteOverlayFile(const std::string& relative, const uint8_t* data, size_t size) {
    const std::filesystem::path file = Overlay() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    // Checked after close, which flushes, so a late write error is caught too.
    if (!out) {
        std::fprintf(stderr, "tovek fuzz: cannot write %s\n", file.c_str());
        std::abort();
    }
    Assets::ClearCache();
    AnimatorController::ClearCache();
    // The same seed for every input lets a failing one be replayed alone.
    Random::Seed(1);
}

void WriteOverlayFile(const std::string& relative, const std::string& text) {
    WriteOverlayFile(relative, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Steps(World& world, int n) {
    for (int i = 0; i < n; ++i) {
        world.RunFrame(world.clock().fixedDeltaTime);
        world.EndOfFrame();
    }
}

const std::filesystem::path& OverlayDir() {
    return Overlay();
}

}  // namespace tovek::fuzz
