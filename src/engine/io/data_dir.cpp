/*
 * Holds the data directory's path, one per GameContext, starting from the environment's default.
 * Set only stores a path; Ensure creates the folder, so it belongs before the first write.
 */
#include "engine/io/data_dir.h"

#include "engine/core/game_context.h"

#include <cstdlib>
#include <system_error>

namespace tovek {
namespace {

std::filesystem::path DefaultDir() {
    // A relative XDG_DATA_HOME is ignored, as it would depend on the current directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "tovek";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/tovek";
    return std::filesystem::temp_directory_path() / "tovek";
}

struct Folder {
    std::filesystem::path dir = DefaultDir();
};
std::filesystem::path& Dir() {
    return GameContext::Current().Get<Folder>().dir;
}

}  // namespace

void DataDir::Set(std::filesystem::path dir) {
    Dir() = std::move(dir);
}
const std::filesystem::path& DataDir::Get() {
    return Dir();
}

bool DataDir::Ensure(std::string& error) {
    std::error_code ec;
    // A directory that already exists is no error; missing parents are created too.
    std::filesystem::create_directories(Dir(), ec);
    if (ec) {
        error = "cannot create the data directory " + Dir().string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace tovek
