// `tovek progress [--data-dir DIR] [--reset]`: the unlocked CPU levels, read from (or reset in) the
// unlock file, without starting the game.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tovek::app {

/// Runs the command on the arguments after "progress"; returns the exit status (0 done, 1 the file
/// could not be read or written, 2 a bad command line).
int RunProgressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tovek::app
