// The persistent data directory: where the game keeps what must outlive a run (the unlock file).
// --data-dir sets it; by default it is $XDG_DATA_HOME/tovek, or ~/.local/share/tovek.
#pragma once

#include <filesystem>
#include <string>

namespace tovek {

class DataDir {
  public:
    static void Set(std::filesystem::path dir);
    static const std::filesystem::path& Get();
    /// Creates the directory if it is missing; false with a message naming it when that fails.
    static bool Ensure(std::string& error);
};

}  // namespace tovek
