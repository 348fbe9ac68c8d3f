/*
 * Runs the command from its arguments to its exit status. One option table drives the parser, the
 * usage entry and the list in the unknown-option message. The data directory is chosen first, then
 * the unlock file is either reset or read, and the two levels go to `out` as one JSON line. Errors
 * and notes go to `err`, so a script can read `out` alone.
 */
#include "app/progress_command.h"

#include "engine/io/data_dir.h"
#include "game/match/persistent_cpu_level_manager.h"

namespace tovek::app {
namespace {

void Print(std::ostream& out, int singles, int doubles) {
    out << "{\"singles\": " << singles << ", \"doubles\": " << doubles << "}\n";
}

}  // namespace

const std::vector<OptionSpec<ProgressOptions>>& ProgressOptionTable() {
    static const std::vector<OptionSpec<ProgressOptions>> table = {
        {.name = "--data-dir",
         .argument = "DIR",
         .kind = ArgKind::Text,
         // Told in the game's own --data-dir entry.
         .store =
             [](ProgressOptions& o, const OptionArg& a, std::string&) {
                 o.dataDir = a.text;
                 return true;
             }},
        {.name = "--reset",
         .help = "sets both back to 1",
         .store =
             [](ProgressOptions& o, const OptionArg&, std::string&) {
                 o.reset = true;
                 return true;
             }},
    };
    return table;
}

std::string ProgressUsage() {
    std::string synopsis = "tovek progress";
    std::string help = "print the unlocked CPU levels as {\"singles\": S, \"doubles\": D};";
    for (const auto& o : ProgressOptionTable()) {
        synopsis += " [" + UsageLabel(o.name, o.argument, o.label) + "]";
        // An option without help text, here --data-dir, still appears in the synopsis but gets no
        // help line.
        if (!o.help.empty()) help += "\n" + o.name + " " + o.help;
    }
    return UsageEntry(synopsis, help);
}

int RunProgressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    using game::PersistentCPULevelManager;
    ProgressOptions options;
    std::string error;
    const auto unknown = [](const std::string& given) {
        std::vector<std::string> expected;
        for (const auto& o : ProgressOptionTable()) expected.push_back(UsageLabel(o.name, o.argument, o.label));
        return "unknown option \"" + given + "\" (expected " + JoinAlternatives(expected) + ")";
    };
    if (!ParseByTable(ProgressOptionTable(), args, options, error, unknown)) {
        err << "tovek progress: " << error << "\n";
        return 2;
    }
    // Comes before the path is asked for and the folder is used, so that the reset and the read
    // both see the given directory.
    if (options.dataDir) DataDir::Set(*options.dataDir);
    const bool reset = options.reset;
    const std::string path = PersistentCPULevelManager::FilePath().string();
    if (reset) {
        // The folder has to exist before a file can be created in it: `||` skips FirstCreate when
        // Ensure fails, and `error` then holds Ensure's reason.
        if (!DataDir::Ensure(error) || !PersistentCPULevelManager::FirstCreate(error)) {
            err << "tovek progress: cannot reset the unlock file: " << error << "\n";
            return 1;
        }
        Print(out, 1, 1);
        return 0;
    }
    std::string reason;
    bool missing = false;
    const auto levels = PersistentCPULevelManager::ReadFile(reason, &missing);
    // Tested before `levels`, so a file that does not exist counts as levels 1 and 1 with status
    // 0, while one that cannot be read ends with status 1.
    if (missing) {
        Print(out, 1, 1);
        return 0;
    }
    if (!levels) {
        err << "tovek progress: cannot read the unlock file " << path << ": " << reason << "\n";
        return 1;
    }
    // The levels the game plays by; a stored value it would not play as stored is named.
    const int stored[2] = {levels->_iSinglesCPULevel, levels->_iDoublesCPULevel};
    const char* modes[2] = {"singles", "doubles"};
    // A replaced level is only noted on `err`: the status stays 0 and `out` carries the level the
    // game uses.
    for (int i = 0; i < 2; ++i) {
        const int used = PersistentCPULevelManager::Playable(stored[i]);
        if (used != stored[i])
            err << "tovek progress: the stored " << modes[i] << " level " << stored[i] << " in " << path
                << " is outside " << PersistentCPULevelManager::kMinLevel << ".."
                << PersistentCPULevelManager::kMaxLevel << "; the game uses level " << used << "\n";
    }
    Print(out, PersistentCPULevelManager::Playable(stored[0]), PersistentCPULevelManager::Playable(stored[1]));
    return 0;
}

}  // namespace tovek::app
