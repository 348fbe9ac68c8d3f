// Closing an output file so that a full disk or a failed flush is reported, never lost.
#pragma once

#include <cstdio>
#include <string>

namespace tovek::app {

/// Flushes and closes `file` (which is then null). When either fails and `error` is still empty,
/// `error` becomes "cannot write <what> <path>: <reason>". Returns whether `error` is empty.
bool CloseOutput(std::FILE*& file, const char* what, const std::string& path, std::string& error);

}  // namespace tovek::app
