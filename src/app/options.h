// The command line of the `tovek` executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "game/common/game_settings.h"

namespace tovek::app {

struct Options {
    bool help = false;
    bool headless = false;
    std::string scene;  ///< empty: the first scene of the registry
    uint64_t seed = 1;
    bool seedGiven = false;
    int64_t frames = -1;   ///< stop after this many frames; -1: no limit
    double seconds = -1;   ///< stop after this much game time; -1: no limit
    bool endless = false;  ///< --endless: a headless run with a trace may run without an end
    int fps = 60;          ///< frames per second; headless runs step exactly 1/fps per frame
    std::string dataDir;   ///< the persistent data directory
    std::string logLevel = "warning";
    int width = 1280;
    int height = 720;
    std::string screenshot;
    double screenshotAt = -1;  ///< game time; -1: at the end of the run
    std::string touchScript;
    std::string recordTouches;
    std::string trace;
    bool hash = false;         ///< print the state hash at the end of the run
    bool endAfterSet = false;  ///< --end-after-set: stop once the set is decided and print its result
    bool showHitboxes = false;
    bool effects = true;            ///< false: --no-effects
    bool gpu = false;               ///< --gpu: windows draw through the graphics driver
    int port = -1;                  ///< the external trainer's TCP port (the last "--port"), -1 when none or unreadable
    int frameSkip = -1;             ///< overrides the academy's frameToSkip; -1: the scene's
    double trainerTimeout = 0;      ///< seconds each wait for the trainer may take; 0: no bound
    bool sizeGiven = false;         ///< --width or --height was given
    std::vector<std::string> args;  ///< the arguments as given (the trainer's port is read from them)
    std::string bench;              ///< name of a built-in benchmark run
    std::string cpuScript;          ///< --cpu-script: named actions for CPU fighters by step
    std::string cpuTree;            ///< --cpu-tree: the asset that replaces the enabled CPU trees'
    int cpuTreePort = -1;           ///< ... on that port only; -1: every port
    /// --cpu-side-level PORT:LEVEL: the CPU trees of that port read the settings of that level; 0: none.
    int cpuSideLevel[2] = {0, 0};
    std::string mode;   ///< "singles", "doubles" or "training"; empty: as the scene sets it
    int cpuLevel = -1;  ///< 1..5; -1: as the scene sets it
    int scoreWon = -1;  ///< --score W-L: games of the set won so far; -1: as the scene sets it
    int scoreLost = -1;
    bool noAnalytics = false;
    bool reloadOnGameEnd = false;  ///< --reload-on-game-end: every game end reloads the scene
    bool frameProfile = false;     ///< --frame-profile: print the frame's CPU time per phase at the end
    int humanPort = -1;            ///< 0 or 1 forces the spawner's draw of the human's port; -1: drawn
    std::string opponent;          ///< the training arena's opponent: "cpu", "idle" or "self"; empty: the scene's
    std::string cpuPolicy;         ///< a trained policy (asset name or file) that plays the CPU's Jony and Kross
    /// --cpu-policy PORT:FILE: a policy for that port's CPU side; empty: none named for it.
    std::string cpuPolicyOnPort[2];
    std::string opponentPolicies;  ///< --opponent-policies: the Arena's policy opponents, DIR/k.json
    int reactionDelayMs = 0;       ///< --reaction-delay: how old the observations of a decision are
};

/// The match scene a mode is played in ("BranchlyPersonVSAI", "Training"), empty for no mode.
std::string SceneOfMode(const std::string& mode);

/// Every option of the command line, in the order `--help` lists them: the parser and the usage
/// text both read it.
const std::vector<OptionSpec<Options>>& OptionTable();

/// Parses argv; on a bad option returns nullopt and sets `error` to a message naming it.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);
/// The settings the command line gives the game.
game::GameSettings GameSettingsOf(const Options& options);

/// The text of `--help`.
std::string UsageText();

}  // namespace tovek::app
