// Files that are replaced whole or not at all: the new content goes to "<path>.<pid>.tmp" beside the file,
// is flushed to the disk, and only then renamed over the old one, so a crash or a full disk at any
// moment leaves either the old file or the new one, never a mix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tovek {

/// False with a message naming the file and the failed step; the old file is then untouched.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error);

enum class ReadResult { Ok, Missing, Failed };
/// Reads a file of at most `maxBytes`; Failed with a message (for a larger file, naming its size).
ReadResult ReadSmallFile(const std::filesystem::path& path, size_t maxBytes, std::vector<uint8_t>& out,
                         std::string& error);

}  // namespace tovek
