/*
 * Takes the program from its command line to an exit status: help, a benchmark or the progress
 * command finish early, otherwise the application is built, the tools are attached and the run
 * starts. Summaries are printed after the run, from the application's world and the game's static
 * records. A bad command line or output path gives status 2, a failed tool installation 1.
 */
#include <iostream>

#include "app/application.h"
#include "app/benchmarks.h"
#include "app/game_tools.h"
#include "app/output_file.h"
#include "app/progress_command.h"
#include "app/state_hash.h"
#include "game/match/ai_game_controller.h"
#include "game/match/set_record.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Handled before the option parser, which would refuse this bare word as unknown; only the
    // first argument counts.
    if (!args.empty() && args[0] == "progress")
        return tovek::app::RunProgressCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    std::string error;
    auto options = tovek::app::ParseOptions(args, error);
    if (!options) {
        std::cerr << "tovek: " << error << "\n";
        return 2;
    }
    if (options->help) {
        std::cout << tovek::app::UsageText();
        return 0;
    }
    if (!options->bench.empty()) return tovek::app::RunBenchmark(options->bench, std::cout, std::cerr);
    if (!tovek::app::CheckOutputPaths(*options, error)) {
        std::cerr << "tovek: " << error << "\n";
        return 2;
    }
    // The options are moved away here, so later code must read app.options() instead.
    tovek::app::Application app(std::move(*options));
    tovek::app::GameTools tools;
    if (!tools.Install(app, error)) {
        std::cerr << "tovek: " << error << "\n";
        return 1;
    }
    const int status = app.Run();
    // A tool failure replaces the run's own status and skips the summaries below.
    if (tools.Failed()) return tools.FailStatus();
    // An interrupted run closes as a finished one does, with the status saying it was cut short.
    const bool closes = status == 0 || (status > 128 && status == 128 + tovek::app::Application::Interruption());
    if (app.options().reloadOnGameEnd)
        std::cout << "games ended: " << tovek::game::AIGameController::numGamesEnded()
                  << ", scene loads: " << app.world().sceneLoadCount() << "\n";
    // Printed also when --seconds or --frames cut the set short: "decided" says which it was.
    if (closes && app.options().endAfterSet)
        std::cout << "set result: " << tovek::game::SetRecord::current().ToJson() << "\n";
    if (closes && app.options().hash)
        std::cout << "state hash: " << tovek::app::FormatStateHash(tovek::app::StateHash(app.world())) << "\n";
    return status;
}
