// The executable's output files: refused up front when they would destroy something the run reads
// or another output, and closed so that a full disk or a failed flush is reported, never lost.
#pragma once

#include <cstdio>
#include <string>

namespace tovek::app {

struct Options;

/// Refuses output files that would destroy what they should not: a screenshot onto a device or
/// other non-regular file; an output (--trace, --screenshot, --record-touches) that names, through
/// any path, link or "..", a file the run reads (touch script, CPU script, policy), anything in the
/// data directory or the assets folder, or another output; and a touch recording in a headless run
/// (there is no touch screen to record). False with a message naming the option and the path; nothing
/// is created or changed either way.
bool CheckOutputPaths(const Options& o, std::string& error);

/// Flushes and closes `file` (which is then null). When either fails and `error` is still empty,
/// `error` becomes "cannot write <what> <path>: <reason>". Returns whether `error` is empty.
bool CloseOutput(std::FILE*& file, const char* what, const std::string& path, std::string& error);

}  // namespace tovek::app
