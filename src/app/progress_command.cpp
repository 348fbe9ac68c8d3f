#include "app/progress_command.h"

#include "engine/io/data_dir.h"
#include "game/match/persistent_cpu_level_manager.h"

namespace tovek::app {
namespace {

void Print(std::ostream& out, int singles, int doubles) {
    out << "{\"singles\": " << singles << ", \"doubles\": " << doubles << "}\n";
}

}  // namespace

int RunProgressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    using game::PersistentCPULevelManager;
    bool reset = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--reset") {
            reset = true;
        } else if (args[i] == "--data-dir") {
            if (i + 1 >= args.size()) {
                err << "tovek progress: option --data-dir needs a value\n";
                return 2;
            }
            DataDir::Set(args[++i]);
        } else {
            err << "tovek progress: unknown option \"" << args[i] << "\" (expected --data-dir DIR or --reset)\n";
            return 2;
        }
    }
    const std::string path = PersistentCPULevelManager::FilePath().string();
    if (reset) {
        std::string error;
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
