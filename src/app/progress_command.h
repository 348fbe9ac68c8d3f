// `tovek progress [--data-dir DIR] [--reset]`: the unlocked CPU levels, read from (or reset in) the
// unlock file, without starting the game.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/option_table.h"

namespace tovek::app {

struct ProgressOptions {
    std::optional<std::string> dataDir;  ///< the last --data-dir; none: the default directory
    bool reset = false;
};

/// The command's options, in the order its usage line names them.
const std::vector<OptionSpec<ProgressOptions>>& ProgressOptionTable();
/// The command's entry in `tovek --help`.
std::string ProgressUsage();

/// Runs the command on the arguments after "progress"; returns the exit status (0 done, 1 the file
/// could not be read or written, 2 a bad command line).
int RunProgressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tovek::app
