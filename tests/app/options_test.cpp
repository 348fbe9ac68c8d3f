// The command line's table: every option in it is told by --help and parsed, every bad value is
// refused with its exact message (by the real executable too, with exit 2 and nothing written), and
// an unknown option is named.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/benchmarks.h"
#include "app/options.h"
#include "app/progress_command.h"

namespace tovek::app {
namespace {

namespace fs = std::filesystem;

/// Every field of the options but the arguments as given, to see what an option changed.
std::string Describe(const Options& o) {
    // A new field of Options has to be streamed here as well.
    // EveryOptionIsParsedAndChangesWhatItNames compares two of these strings, so an option whose
    // field is left out looks as if it had changed nothing.
    std::ostringstream s;
    s << o.help << o.headless << "|" << o.scene << "|" << o.seed << o.seedGiven << "|" << o.frames << "|" << o.seconds
      << "|" << o.endless << "|" << o.fps << "|" << o.dataDir << "|" << o.logLevel << "|" << o.width << "x" << o.height
      << "|" << o.screenshot << "|" << o.screenshotAt << "|" << o.touchScript << "|" << o.recordTouches << "|"
      << o.trace << "|" << o.hash << o.endAfterSet << o.showHitboxes << o.effects << o.gpu << "|" << o.port << "|"
      << o.frameSkip << "|" << o.trainerTimeout << "|" << o.sizeGiven << "|" << o.bench << "|" << o.cpuScript << "|"
      << o.cpuTree << "|" << o.cpuTreePort << "|" << o.cpuSideLevel[0] << o.cpuSideLevel[1] << "|" << o.mode << "|"
      << o.cpuLevel << "|" << o.scoreWon << o.scoreLost << "|" << o.noAnalytics << o.reloadOnGameEnd << o.frameProfile
      << "|" << o.humanPort << "|" << o.opponent << "|" << o.cpuPolicy << "|" << o.cpuPolicyOnPort[0] << ","
      << o.cpuPolicyOnPort[1] << "|" << o.opponentPolicies << "|" << o.reactionDelayMs;
    return s.str();
}

/// A value each option takes that differs from its default (the kind's own for ranges and choices).
std::vector<std::string> GoodArgs(const OptionSpec<Options>& o) {
    // Only the switch's default case reads this map, so an entry matters only for an option that
    // is not a flag, integer, number or choice.
    static const std::map<std::string, std::string> words = {
        {"--scene", "Sandbox"},
        {"--seed", "7"},
        {"--data-dir", "/tmp/tovek-data"},
        {"--screenshot", "shot.png"},
        {"--touch-script", "touches.jsonl"},
        {"--record-touches", "recorded.jsonl"},
        {"--trace", "trace.jsonl"},
        {"--trainer-timeout", "2.5"},
        {"--bench", "startup"},
        {"--cpu-policy", "1:policies/fighter.json"},
        {"--cpu-script", "moves.jsonl"},
        {"--cpu-tree", "0:trees/dummy.json"},
        {"--cpu-side-level", "1:4"},
        {"--score", "1-0"},
        {"--opponent-policies", "league"},
        {"--port", "5005"},
    };
    switch (o.kind) {
        case ArgKind::None:
            // A flag stands alone, and the parse test takes a list of one element to mean that no
            // value has to be checked.
            return {o.name};
        case ArgKind::Integer:
            // One above the lower bound lies inside the range: 64 to 16384 gives 65. A range that
            // ends at 1000 gives 1000 itself.
            return {o.name, std::to_string(o.hi == 1000 ? o.hi : o.lo + 1)};  // --fps: 60 is the default
        case ArgKind::Number:
            return {o.name, "1.5"};
        case ArgKind::Choice:
            // The list of choices must not be empty, and its last entry must differ from the
            // option's default, or parsing it would change nothing that Describe shows.
            return {o.name, o.choices.back()};
        default: {
            const auto it = words.find(o.name);
            // An option missing from the map gets an empty value, which the parse test reports as
            // a gap in this table before it tries to parse anything.
            return {o.name, it == words.end() ? "" : it->second};
        }
    }
}

TEST(OptionTable, EveryOptionIsToldByHelpUnderItsName) {
    const std::string help = UsageText();
    for (const OptionSpec<Options>& o : OptionTable()) {
        // The characters around the name may not be lower-case letters or hyphens, so a longer
        // option cannot stand in for a shorter one: "--screenshot-at" does not count as a mention
        // of "--screenshot".
        const std::regex word("(^|[^a-z-])" + o.name + "([^a-z-]|$)");
        EXPECT_TRUE(std::regex_search(help, word)) << o.name << " is not in --help";
        // An option without help text of its own only has to be mentioned somewhere, so the checks
        // of its entry are skipped.
        if (o.help.empty()) continue;
        // A label given in the table wins. Otherwise it is the name and the argument with a space
        // between, so the name "--fps" with an argument "N" would be looked for as "--fps N".
        const std::string label = o.label.empty() ? o.name + (o.argument.empty() ? "" : " " + o.argument) : o.label;
        // The newline and two spaces tie the label to the start of an entry. The space after it
        // keeps a longer label from matching, and also means that the help has to begin on the
        // label's own line.
        EXPECT_NE(help.find("\n  " + label + " "), std::string::npos) << "no entry for " << label;
        // Only the first line of the help is searched for, because later lines are indented in the
        // output and the whole text would not be found in one piece. Help without a newline is
        // searched for whole, since substr then runs to the end.
        EXPECT_NE(help.find(o.help.substr(0, o.help.find('\n'))), std::string::npos) << o.name << "'s help";
    }
    for (const OptionSpec<ProgressOptions>& o : ProgressOptionTable())
        EXPECT_NE(help.find("[" + o.name), std::string::npos) << "tovek progress " << o.name;
    // The 25 spaces are the column in which UsageEntry puts help, so each benchmark must begin a
    // line of its own there.
    for (const std::string& bench : BenchmarkNames())
        EXPECT_NE(help.find("\n" + std::string(25, ' ') + bench + " "), std::string::npos) << "--bench " << bench;
}

TEST(OptionTable, EveryOptionIsParsedAndChangesWhatItNames) {
    std::set<std::string> names;
    for (const OptionSpec<Options>& o : OptionTable()) {
        // The set's insert reports false in its second member when the name is already there,
        // which catches two table rows with one name.
        EXPECT_TRUE(names.insert(o.name).second) << o.name << " is declared twice";
        const std::vector<std::string> own = GoodArgs(o);
        // This stops a new text option that has no entry in GoodArgs, with a message that points
        // at the test and not at the parser.
        ASSERT_TRUE(own.size() == 1 || !own[1].empty()) << "the test knows no good value of " << o.name;
        // An option that only goes with another is compared with that other alone.
        std::vector<std::string> args = o.name == "--screenshot-at" ? std::vector<std::string>{"--screenshot", "a.png"}
                                                                    : std::vector<std::string>{};
        std::string error;
        // The baseline is parsed from the partner option alone, or from nothing, so that a
        // difference found below comes from the option under test.
        const auto before = ParseOptions(args, error);
        ASSERT_TRUE(before) << error;
        args.insert(args.end(), own.begin(), own.end());
        const auto parsed = ParseOptions(args, error);
        ASSERT_TRUE(parsed) << o.name << ": " << error;
        // Describe leaves out the stored arguments. They differ from the baseline's in every
        // round, and with them this check could not fail.
        EXPECT_NE(Describe(*parsed), Describe(*before)) << o.name << " changed nothing";
        // The options keep the command line word for word, the partner option included.
        EXPECT_EQ(parsed->args, args);
    }
    // The loop passes only the names in the table, so the short form of --help is tried by itself.
    std::string error;
    const auto alias = ParseOptions({"-h"}, error);
    ASSERT_TRUE(alias) << error;
    EXPECT_TRUE(alias->help);
}

/// A bad command line and the exact message it gets (after "tovek: ").
struct Bad {
    // It must hold at least one word, since the tests name a failing case by args[0].
    std::vector<std::string> args;
    std::string message;
};

// Both the in-process test and the one that runs the executable go through this list, so a case
// added here must be refused by the parser and also make the program exit with 2 before it writes
// a file.
const std::vector<Bad>& BadValues() {
    // Many values sit just past a limit: 18446744073709551616 is 2^64, one more than 64 unsigned
    // bits hold, and 63 and 16385 lie one outside 64 to 16384. 1e400 is beyond the largest double,
    // about 1.8e308, and gets the same message as "inf".
    static const std::vector<Bad> cases = {
        {{"--scene"}, "option --scene needs a value"},
        {{"--headless", "--fps"}, "option --fps needs a value"},
        {{"--seed", "-3"}, "option --seed expects a non-negative integer, got \"-3\""},
        {{"--seed", "18446744073709551616"},
         "option --seed expects a non-negative integer, got \"18446744073709551616\""},
        {{"--seed", ""}, "option --seed expects a non-negative integer, got \"\""},
        {{"--frames", "-1"}, "option --frames expects an integer from 0 to 9223372036854775807, got \"-1\""},
        {{"--frames", "1.5"}, "option --frames expects an integer from 0 to 9223372036854775807, got \"1.5\""},
        {{"--seconds", "-0.5"}, "option --seconds expects a number of at least 0, got \"-0.5\""},
        {{"--seconds", "inf"}, "option --seconds expects a number of at least 0, got \"inf\""},
        {{"--seconds", "1e400"}, "option --seconds expects a number of at least 0, got \"1e400\""},
        {{"--fps", "1001"}, "option --fps expects an integer from 1 to 1000, got \"1001\""},
        {{"--log-level", "INFO"}, "option --log-level expects info, warning, error or off, got \"INFO\""},
        {{"--width", "63"}, "option --width expects an integer from 64 to 16384, got \"63\""},
        {{"--height", "16385"}, "option --height expects an integer from 64 to 16384, got \"16385\""},
        {{"--screenshot-at", "x"}, "option --screenshot-at expects a number of at least 0, got \"x\""},
        {{"--frame-skip", "1000001"}, "option --frame-skip expects an integer from 0 to 1000000, got \"1000001\""},
        {{"--trainer-timeout", "0"}, "option --trainer-timeout expects a number of seconds above 0, got \"0\""},
        {{"--trainer-timeout", "inf"}, "option --trainer-timeout expects a number of seconds above 0, got \"inf\""},
        {{"--bench", "nothing"}, "unknown benchmark \"nothing\" (built-in benchmarks: sandbox-steps, steps, startup)"},
        {{"--human-port", "left"}, "option --human-port expects an integer from 0 to 1, got \"left\""},
        {{"--cpu-policy", "0:"},
         "option --cpu-policy expects [PORT:]FILE with PORT 0 or 1 and a policy file, got \"0:\""},
        {{"--cpu-policy", "a.json", "--cpu-policy", "b.json"},
         "option --cpu-policy names a second policy for the same seat (\"a.json\" and \"b.json\")"},
        {{"--cpu-tree", "2:trees/dummy.json"},
         "option --cpu-tree expects [PORT:]ASSET with PORT 0 or 1, got \"2:trees/dummy.json\""},
        {{"--cpu-tree", "0:"}, "option --cpu-tree expects [PORT:]ASSET with PORT 0 or 1, got \"0:\""},
        {{"--cpu-tree", ""}, "option --cpu-tree expects a tree asset such as trees/jony.json"},
        {{"--cpu-side-level", "0:6"},
         "option --cpu-side-level expects PORT:LEVEL with PORT 0 or 1 and LEVEL 1 to 5, got \"0:6\""},
        {{"--mode", "triples"}, "option --mode expects singles, doubles or training, got \"triples\""},
        {{"--cpu-level", "0"}, "option --cpu-level expects an integer from 1 to 5, got \"0\""},
        {{"--score", "1-01"}, "option --score expects W-L with W and L each 0 or 1 (e.g. 1-0), got \"1-01\""},
        {{"--opponent", "human"}, "option --opponent expects cpu, idle or self, got \"human\""},
        {{"--opponent-policies", ""}, "option --opponent-policies expects a directory"},
        {{"--reaction-delay", "2001"}, "option --reaction-delay expects an integer from 0 to 2000, got \"2001\""},
        {{"--screenshot-at", "1"}, "option --screenshot-at needs --screenshot FILE"},
        {{"--endless", "--frames", "3"},
         "option --endless asks for a run without an end, but --frames gives it one; drop one of them"},
        {{"--headless", "--trace", "t.jsonl"},
         "option --trace in a headless run needs an end (--frames N, --seconds S, --port N or --end-after-set), or "
         "--endless to run until interrupted; t.jsonl was left alone"},
        {{"--mode", "training", "--cpu-level", "3"},
         "option --cpu-level 3 cannot go with --mode training, which always plays CPU level 1"},
        // Unknown options are named as given, whatever they look like.
        {{"--bogus"}, "unknown option \"--bogus\" (see --help)"},
        {{"--headless", "--Headless"}, "unknown option \"--Headless\" (see --help)"},
        {{"--seed=3"}, "unknown option \"--seed=3\" (see --help)"},
        {{"-x"}, "unknown option \"-x\" (see --help)"},
        {{"Sandbox"}, "unknown option \"Sandbox\" (see --help)"},
    };
    return cases;
}

TEST(OptionTable, EachBadValueIsRefusedWithItsExactMessage) {
    for (const Bad& c : BadValues()) {
        // A fresh string for each case keeps a message left by the case before from passing for
        // this one's.
        std::string error;
        EXPECT_FALSE(ParseOptions(c.args, error)) << c.args[0];
        EXPECT_EQ(error, c.message);
    }
}

// Quotes a word for the shell so that it arrives as exactly one argument. An empty string becomes
// '' and is still passed, which the cases with an empty value depend on.
std::string ShellWord(const std::string& s) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting opened again: it's becomes 'it'\''s'.
    for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// A file that cannot be opened reads as an empty string, without an error.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(OptionTable, TheExecutableRefusesEachBadValueWithExitTwoAndWritesNothing) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("tovek_options_" + std::to_string(::getpid()));
    const fs::path work = dir / "work";
    // Clears what an earlier process with the same id may have left, since leftovers in `work`
    // would fail the check for emptiness.
    fs::remove_all(dir);
    fs::create_directories(work);
    for (const Bad& c : BadValues()) {
        // Run where a file written by mistake would show: the data directory and relative paths lie in `work`.
        std::string cmd = "cd " + ShellWord(work.string()) + " && HOME=" + ShellWord(work.string()) +
                          " XDG_DATA_HOME=" + ShellWord(work.string()) + " timeout -s KILL 60 " TOVEK_BINARY;
        // Each argument is quoted by itself, so empty values and characters special to the shell
        // reach the program unchanged.
        for (const std::string& a : c.args) cmd += " " + ShellWord(a);
        // The captured output goes beside `work` and not into it, or the redirections themselves
        // would make `work` non-empty.
        cmd += " >" + ShellWord((dir / "out").string()) + " 2>" + ShellWord((dir / "err").string());
        const int raw = std::system(cmd.c_str());
        // std::system returns a wait status and not the exit code, so it has to be unpacked, and
        // WEXITSTATUS means something only after a normal exit. A run that hangs is killed after
        // 60 seconds and cannot pass as an exit with 2.
        ASSERT_TRUE(WIFEXITED(raw)) << cmd;
        EXPECT_EQ(WEXITSTATUS(raw), 2) << cmd;
        EXPECT_EQ(ReadAll(dir / "err"), "tovek: " + c.message + "\n") << cmd;
        EXPECT_EQ(ReadAll(dir / "out"), "") << cmd;
        // The streamed part is evaluated only when the check fails. That matters here, because the
        // iterator of an empty directory is the end iterator and must not be dereferenced.
        EXPECT_TRUE(fs::is_empty(work)) << cmd << " left " << fs::directory_iterator(work)->path();
    }
    // A failed ASSERT returns before this line, so the directory and the captured output stay
    // behind for a look.
    fs::remove_all(dir);
}

TEST(ProgressCommand, EachBadCommandLineIsRefusedWithItsExactMessageAndExitTwo) {
    // Unlike in BadValues, these messages are the whole of the error stream, with the prefix and
    // the final newline.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--data-dir"}, "tovek progress: option --data-dir needs a value\n"},
        {{"--bogus"}, "tovek progress: unknown option \"--bogus\" (expected --data-dir DIR or --reset)\n"},
        {{"--reset", "now"}, "tovek progress: unknown option \"now\" (expected --data-dir DIR or --reset)\n"},
        {{"--help"}, "tovek progress: unknown option \"--help\" (expected --data-dir DIR or --reset)\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        // The command takes its streams as parameters and returns the exit status, so it can be
        // checked here without starting a process.
        EXPECT_EQ(RunProgressCommand(c.args, out, err), 2) << c.args[0];
        EXPECT_EQ(err.str(), c.message);
        EXPECT_EQ(out.str(), "");
    }
}

TEST(ProgressCommand, ItsEntryInHelpIsMadeFromItsTable) {
    EXPECT_EQ(ProgressUsage(),
              "  tovek progress [--data-dir DIR] [--reset]\n"
              "                         print the unlocked CPU levels as {\"singles\": S, \"doubles\": D};\n"
              "                         --reset sets both back to 1\n");
    // The overall help must contain the same text unchanged, so the two cannot drift apart.
    EXPECT_NE(UsageText().find(ProgressUsage()), std::string::npos);
}

TEST(UsageEntry, PutsHelpInItsColumnBesideBehindOrBelowTheLabel) {
    // Help begins after 25 characters: two spaces, the six of "--hash" and 17 of padding. A second
    // line of help is indented by the same 25.
    EXPECT_EQ(UsageEntry("--hash", "one\ntwo"), "  --hash                 one\n                         two\n");
    // With its indent this label is 26 characters wide, one past the column, so the help follows
    // on the same line after two spaces.
    EXPECT_EQ(UsageEntry("--cpu-policy [PORT:]FILE", "a"), "  --cpu-policy [PORT:]FILE  a\n");
    // Here the label reaches 33 characters with its indent, and the help moves to the next line,
    // back in its usual column.
    EXPECT_EQ(UsageEntry("tovek progress [--data-dir DIR]", "a"),
              "  tovek progress [--data-dir DIR]\n                         a\n");
}

}  // namespace
}  // namespace tovek::app
