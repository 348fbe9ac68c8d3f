// What every fuzz target shares: a quiet engine with the project settings, and a private asset overlay
// the input is written into, so each input goes through the same loading path as a shipped file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/scene/world.h"

namespace tovek::fuzz {

/// Sets up the engine once per process (logging off, project settings, the overlay folder); aborts
/// with a message when the game's own assets cannot be read, since every input would then be wasted.
void Init();

/// Writes `data` to <overlay>/<relative> and forgets every parsed asset, so the next load reads it.
void WriteOverlayFile(const std::string& relative, const uint8_t* data, size_t size);
void WriteOverlayFile(const std::string& relative, const std::string& text);

/// Runs whole physics steps.
void Steps(World& world, int n);

/// The overlay folder of this process.
const std::filesystem::path& OverlayDir();

}  // namespace tovek::fuzz
