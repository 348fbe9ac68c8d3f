/*
 * Turns the command line into one Options value. MakeTable describes every option, ParseByTable
 * walks the arguments and calls each option's store, and ParseOptions then checks the combinations
 * that no single store can see. The usage text is made from the same table. Two small functions at
 * the end translate finished options for the game: one fills its settings, the other picks the
 * scene of a mode. Stores write straight into the target, so an Options whose parse failed is half
 * filled and is dropped.
 */
#include "app/options.h"

#include "app/benchmarks.h"
#include "app/progress_command.h"
#include "engine/core/quote.h"

#include <algorithm>
#include <charconv>

namespace tovek::app {
namespace {

using Spec = OptionSpec<Options>;
using Store = Spec::Store;

// Reads the full uint64 range, which ReadInteger cannot since it stops at the largest int64. Empty
// text, a leading minus, trailing characters and overflow all fail. As `out` may already hold the
// digits before a bad character, it counts only when the result is true.
bool ReadUnsigned(const std::string& s, uint64_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && s[0] != '-' && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The stores of the common cases: a switch, a word, a whole number, a number.
Store Raise(bool Options::*flag) {
    // The assignment yields true, which is also the store's success result. The flag is a member
    // pointer, so one lambda serves any bool field and the target is supplied only when parsing.
    return [flag](Options& o, const OptionArg&, std::string&) { return o.*flag = true; };
}
// Accepts every word, even an empty one. An option that must refuse some words needs the Choice
// kind, which is checked before the store runs, or a store of its own.
Store Word(std::string Options::*field) {
    return [field](Options& o, const OptionArg& a, std::string&) {
        o.*field = a.text;
        return true;
    };
}
Store Whole(int Options::*field) {
    return [field](Options& o, const OptionArg& a, std::string&) {
        // The cast cannot lose anything as long as the table entry's `lo` and `hi` fit an int,
        // because ParseByTable checks that range first. An option with a wider range, such as
        // --frames, needs its own store.
        o.*field = static_cast<int>(a.integer);
        return true;
    };
}
// The value arrives finite and not below the entry's `lo`, both checked by ParseByTable.
Store Real(double Options::*field) {
    return [field](Options& o, const OptionArg& a, std::string&) {
        o.*field = a.number;
        return true;
    };
}

// Splits an optional port from the asset name. "1:trees/jony.json" stores port 1 and
// "trees/jony.json"; without a prefix cpuTreePort is not touched.
bool StoreCpuTree(Options& o, const OptionArg& a, std::string& error) {
    std::string v = a.text;
    // More than two characters are required, so a bare "0:" is not taken as a port with an empty
    // asset; it falls to the colon test below and gets the message about the expected form.
    if (v.size() > 2 && (v[0] == '0' || v[0] == '1') && v[1] == ':') {
        o.cpuTreePort = v[0] - '0';
        v = v.substr(2);
    } else if (const size_t colon = v.find(':'); colon != std::string::npos && colon < v.find('/')) {
        // A colon before the first slash means a prefix that is not a valid port:
        // "2:trees/jony.json" has its colon at 1 and its slash at 5 or later, so it is refused.
        // "trees/a:b.json" passes, its colon being after the slash. With no slash, find gives
        // npos, so any colon is refused.
        error = "option --cpu-tree expects [PORT:]ASSET with PORT 0 or 1, got " + QuoteText(v);
        return false;
    }
    if (v.empty()) {
        error = "option --cpu-tree expects a tree asset such as trees/jony.json";
        return false;
    }
    o.cpuTree = v;
    return true;
}

// Fills one of three seats: port 0, port 1, or the one used when no port is named. Unlike most
// options, a repeat for the same seat is an error rather than a win for the later one, since
// repeating is how both sides are given a policy.
bool StoreCpuPolicy(Options& o, const OptionArg& a, std::string& error) {
    std::string v = a.text;
    // Points at the field to fill, so the checks for an empty file and a taken seat are written
    // once for all three seats.
    std::string* seat = &o.cpuPolicy;
    // Two characters are enough here: "0:" selects port 0 and leaves an empty name, which the next
    // check reports. Any other prefix stays part of the file name.
    if (v.size() >= 2 && (v[0] == '0' || v[0] == '1') && v[1] == ':') {
        seat = &o.cpuPolicyOnPort[v[0] - '0'];
        v = v.substr(2);
    }
    if (v.empty()) {
        error = "option --cpu-policy expects [PORT:]FILE with PORT 0 or 1 and a policy file, got \"" + a.text + "\"";
        return false;
    }
    // A filled seat means an earlier --cpu-policy took it. "0:a.json" with "1:b.json" is fine,
    // "0:a.json" with "0:b.json" is refused. The unprefixed seat is separate, so "a.json" beside
    // "0:b.json" passes this check.
    if (!seat->empty()) {
        error = "option --cpu-policy names a second policy for the same seat (\"" + *seat + "\" and \"" + v + "\")";
        return false;
    }
    *seat = v;
    return true;
}

// Checks the name against BenchmarkNames() when parsing, so a mistyped benchmark ends as a command
// line error before anything runs. The message lists the names from that same source, but the
// descriptions in the option's help are separate text and must be kept in step by hand.
bool StoreBench(Options& o, const OptionArg& a, std::string& error) {
    const std::vector<std::string>& names = BenchmarkNames();
    if (std::find(names.begin(), names.end(), a.text) == names.end()) {
        error =
            "unknown benchmark " + QuoteText(a.text) + " (built-in benchmarks: " + JoinAlternatives(names, ", ") + ")";
        return false;
    }
    o.bench = a.text;
    return true;
}

// Entries appear in the usage text in this order, so related options stand together. Names and
// aliases must be unique, as the parser picks one entry per word. The designated initializers must
// follow the order in which OptionSpec declares its members, or the table does not compile.
std::vector<Spec> MakeTable() {
    return {
        {.name = "--help", .help = "show this text and exit", .store = Raise(&Options::help), .alias = "-h"},
        {.name = "--headless",
         .help = "run without a window or sound device (for tests, CI and training)",
         .store = Raise(&Options::headless)},
        {.name = "--scene",
         .argument = "NAME",
         .kind = ArgKind::Text,
         .help = "start in scene NAME (default: the scene list's \"start\" entry, the menu \"Launcher\")",
         .store = Word(&Options::scene)},
        {.name = "--seed",
         .argument = "N",
         .kind = ArgKind::Text,
         .help = "seed of the game's random source (default 1)",
         .store =
             [](Options& o, const OptionArg& a, std::string& error) {
                 // The seed is declared as Text because the Integer kind is limited to int64,
                 // while a seed may use all 64 unsigned bits.
                 if (!ReadUnsigned(a.text, o.seed)) {
                     error = "option --seed expects a non-negative integer, got " + QuoteText(a.text);
                     return false;
                 }
                 // Recorded apart from the value, since an explicit "--seed 1" would otherwise
                 // look the same as the default of 1. The assignment also returns true for
                 // success.
                 return o.seedGiven = true;
             }},
        {.name = "--frames",
         .argument = "N",
         .kind = ArgKind::Integer,
         .lo = 0,
         .hi = INT64_MAX,
         .help = "stop after N rendered frames",
         .store =
             [](Options& o, const OptionArg& a, std::string&) {
                 // Stored without a cast, as the allowed range runs up to INT64_MAX and would not
                 // fit the int that Whole writes.
                 o.frames = a.integer;
                 return true;
             }},
        {.name = "--seconds",
         .argument = "S",
         .kind = ArgKind::Number,
         .lo = 0,
         .help = "stop after S seconds of game time",
         .store = Real(&Options::seconds)},
        {.name = "--endless",
         .help = "let a headless run with --trace go on without an end (until SIGINT or\n"
                 "SIGTERM); without it such a run needs --frames, --seconds, --port or\n"
                 "--end-after-set",
         .store = Raise(&Options::endless)},
        {.name = "--fps",
         .argument = "N",
         .kind = ArgKind::Integer,
         .lo = 1,
         .hi = 1000,
         .help = "frames per second (default 60); headless frames last exactly 1/N s",
         .store = Whole(&Options::fps)},
        {.name = "--data-dir",
         .argument = "DIR",
         .kind = ArgKind::Text,
         .help = "keep persistent data (CPU-level unlocks) in DIR\n"
                 "(default: $XDG_DATA_HOME/tovek or ~/.local/share/tovek);\n"
                 "set TOVEK_ASSETS to read content from another assets folder",
         .store = Word(&Options::dataDir)},
        {.name = "--log-level",
         .argument = "LEVEL",
         .kind = ArgKind::Choice,
         .choices = {"info", "warning", "error", "off"},
         .help = "info, warning, error or off (default warning)",
         .store = Word(&Options::logLevel)},
        {.name = "--width",
         .argument = "W",
         .kind = ArgKind::Integer,
         .lo = 64,
         .hi = 16384,
         .help = "screen size in pixels (default 1280 x 720)",
         .store =
             [](Options& o, const OptionArg& a, std::string&) {
                 // Either dimension alone sets sizeGiven; the other one then keeps its default.
                 o.width = static_cast<int>(a.integer);
                 return o.sizeGiven = true;
             },
         .label = "--width W, --height H"},
        {.name = "--height",
         .argument = "H",
         .kind = ArgKind::Integer,
         .lo = 64,
         .hi = 16384,
         .store =
             [](Options& o, const OptionArg& a, std::string&) {
                 // This entry has no help, so UsageOf skips it; the label of --width, just before
                 // it, names both options. Keep the two entries together when reordering.
                 o.height = static_cast<int>(a.integer);
                 return o.sizeGiven = true;
             }},
        {.name = "--screenshot",
         .argument = "FILE",
         .kind = ArgKind::Text,
         .help = "write a PNG of the screen to FILE",
         .store = Word(&Options::screenshot)},
        {.name = "--screenshot-at",
         .argument = "S",
         .kind = ArgKind::Number,
         .lo = 0,
         .help = "... at S seconds of game time (default: at the end of the run)",
         .store = Real(&Options::screenshotAt)},
        {.name = "--touch-script",
         .argument = "FILE",
         .kind = ArgKind::Text,
         .help = "feed the touch screen from a JSON Lines file",
         .store = Word(&Options::touchScript)},
        {.name = "--record-touches",
         .argument = "FILE",
         .kind = ArgKind::Text,
         .help = "write the session's touches to FILE in the same format",
         .store = Word(&Options::recordTouches)},
        {.name = "--trace",
         .argument = "FILE",
         .kind = ArgKind::Text,
         .help = "write one JSON line per physics step with every fighter's state",
         .store = Word(&Options::trace)},
        {.name = "--hash",
         .help = "print a hash of the game state at the end of the run (\"state hash: ...\")",
         .store = Raise(&Options::hash)},
        {.name = "--end-after-set",
         .help = "end a match run once its set is decided and print what it came to\n"
                 "(\"set result: {...}\": winner port, games, knock-outs, damage per port)",
         .store = Raise(&Options::endAfterSet)},
        {.name = "--show-hitboxes",
         .help = "draw colliders and active hitboxes (key H toggles in a window)",
         .store = Raise(&Options::showHitboxes)},
        {.name = "--gpu",
         .help = "draw a window through the graphics driver (default: straight into memory)",
         .store = Raise(&Options::gpu)},
        {.name = "--no-effects",
         .help = "draw no sparks, dust, markers, cues or side colours (the trace stays the same)",
         .store =
             [](Options& o, const OptionArg&, std::string&) {
                 // The switch clears a flag instead of setting one, so Raise does not fit.
                 o.effects = false;
                 return true;
             }},
        // Read by the academy when a brain is External, which reports a missing or bad value.
        {.name = "--port",
         .argument = "N",
         .kind = ArgKind::Optional,
         .help = "TCP port of the external trainer on 127.0.0.1 (read when a brain is\n"
                 "External; the last --port wins; a missing or bad one ends the run with 2)",
         .store =
             [](Options& o, const OptionArg& a, std::string&) {
                 // This store never fails. A missing word (empty text), "abc", 0 or 99999 all
                 // become -1, and the error is left to whoever needs the port. A repeated --port
                 // overwrites the earlier value, even a good one with -1.
                 int64_t n = 0;
                 o.port = ReadInteger(a.text, n) && n >= 1 && n <= 65535 ? static_cast<int>(n) : -1;
                 return true;
             }},
        {.name = "--frame-skip",
         .argument = "K",
         .kind = ArgKind::Integer,
         .lo = 0,
         .hi = 1000000,
         .help = "physics steps between two decisions of the learning agents (overrides\n"
                 "the academy's frameToSkip)",
         .store = Whole(&Options::frameSkip)},
        {.name = "--trainer-timeout",
         .argument = "S",
         .kind = ArgKind::Text,
         .help = "give up after S seconds of waiting for the trainer (exit 1; default: wait)",
         .store =
             [](Options& o, const OptionArg& a, std::string& error) {
                 // Declared as Text because the Number kind includes its lower bound: with `lo` 0
                 // it would let 0 through, and here the value must be above 0. "0.5" is accepted,
                 // "0" and "nan" are refused.
                 if (!ReadNumber(a.text, o.trainerTimeout) || o.trainerTimeout <= 0) {
                     error = "option --trainer-timeout expects a number of seconds above 0, got " + QuoteText(a.text);
                     return false;
                 }
                 return true;
             }},
        {.name = "--bench",
         .argument = "NAME",
         .kind = ArgKind::Text,
         .help = "run the built-in benchmark NAME headless, print its figures and exit:\n"
                 "sandbox-steps  wall-clock steps per second of the Sandbox and of an\n"
                 "               empty world's loop, one step per frame\n"
                 "steps          the same for singles, doubles and CPU against CPU,\n"
                 "               each against the empty loop (pin it: taskset -c N)\n"
                 "startup        milliseconds to load the settings and a scene and\n"
                 "               run the first step",
         .store = StoreBench},
        {.name = "--human-port",
         .argument = "0|1",
         .kind = ArgKind::Integer,
         .lo = 0,
         .hi = 1,
         .help = "put the human on this port instead of drawing it (match scenes)",
         .store = Whole(&Options::humanPort)},
        {.name = "--cpu-policy",
         .argument = "[PORT:]FILE",
         .kind = ArgKind::Text,
         .help = "a trained policy (an asset name such as policies/fighter.json, or a\n"
                 "file) drives the CPU side's Jony and Kross instead of their trees; with\n"
                 "PORT (0 or 1) that port's side, repeatable for both sides (else the CPU\n"
                 "side of the higher port)",
         .store = StoreCpuPolicy},
        {.name = "--cpu-script",
         .argument = "FILE",
         .kind = ArgKind::Text,
         .help = "drive CPU fighters by script: JSON lines {\"step\": N, \"fighter\": \"P1 Jony\",\n"
                 "\"action\": \"LargeRight\"}; the named fighters' trees are switched off",
         .store = Word(&Options::cpuScript)},
        {.name = "--cpu-tree",
         .argument = "[PORT:]ASSET",
         .kind = ArgKind::Text,
         .help = "run this tree asset on the enabled CPU trees (of PORT only, 0 or 1)",
         .store = StoreCpuTree},
        {.name = "--cpu-side-level",
         .argument = "PORT:LEVEL",
         .kind = ArgKind::Text,
         .help = "the CPU trees of PORT (0 or 1) play with the settings of LEVEL (1..5)\n"
                 "while the other side keeps the scene's; repeat for both sides (tools/cpu_ladder)",
         .store =
             [](Options& o, const OptionArg& a, std::string& error) {
                 const std::string& v = a.text;
                 // Exactly three characters are allowed, and the length is tested first so that
                 // the indexing after it stays in range.
                 if (v.size() != 3 || (v[0] != '0' && v[0] != '1') || v[1] != ':' || v[2] < '1' || v[2] > '5') {
                     error = "option --cpu-side-level expects PORT:LEVEL with PORT 0 or 1 and LEVEL 1 to 5, got " +
                             QuoteText(v);
                     return false;
                 }
                 // "1:3" stores level 3 at index 1. The other port's entry is untouched, so both
                 // sides can be set by repeating the option; for the same port the later level
                 // wins.
                 o.cpuSideLevel[v[0] - '0'] = v[2] - '0';
                 return true;
             }},
        {.name = "--mode",
         .argument = "MODE",
         .kind = ArgKind::Choice,
         .choices = {"singles", "doubles", "training"},
         .help = "singles, doubles or training: the mode of a match scene started directly\n"
                 "(without --scene, starts that mode's scene)",
         .store = Word(&Options::mode)},
        {.name = "--cpu-level",
         .argument = "N",
         .kind = ArgKind::Integer,
         .lo = 1,
         .hi = 5,
         .help = "CPU level 1 to 5 of that match",
         .store = Whole(&Options::cpuLevel)},
        {.name = "--score",
         .argument = "W-L",
         .kind = ArgKind::Text,
         .help = "games of the set already won by you (W) and the CPU (L), each 0 or 1",
         .store =
             [](Options& o, const OptionArg& a, std::string& error) {
                 const std::string& v = a.text;
                 // Each side can have at most one game, so three characters hold every valid
                 // score: "1-0" stores 1 won and 0 lost, "2-0" is refused. The length test must
                 // come before the indexing.
                 if (v.size() != 3 || v[1] != '-' || (v[0] != '0' && v[0] != '1') || (v[2] != '0' && v[2] != '1')) {
                     error = "option --score expects W-L with W and L each 0 or 1 (e.g. 1-0), got " + QuoteText(v);
                     return false;
                 }
                 o.scoreWon = v[0] - '0';
                 o.scoreLost = v[2] - '0';
                 return true;
             }},
        {.name = "--no-analytics",
         .help = "write no level events to <data dir>/analytics.jsonl",
         .store = Raise(&Options::noAnalytics)},
        {.name = "--reload-on-game-end",
         .help = "reload the scene 2 s after every game end, a set's last game too (a new\n"
                 "set begins), and print \"games ended: N, scene loads: M\" at the end\n"
                 "(unattended runs and soaks)",
         .store = Raise(&Options::reloadOnGameEnd)},
        {.name = "--frame-profile",
         .help = "at the end of a windowed run, print the frames' CPU time per phase (game\n"
                 "step, static copy, world layers, UI, window copy, present) after a second\n"
                 "of warm-up",
         .store = Raise(&Options::frameProfile)},
        {.name = "--opponent",
         .argument = "MODE",
         .kind = ArgKind::Choice,
         .choices = {"cpu", "idle", "self"},
         .help = "the Arena's opponent: cpu (the CPU level's trees), idle (stands still)\n"
                 "or self (a second agent on the same brain)",
         .store = Word(&Options::opponent)},
        {.name = "--opponent-policies",
         .argument = "DIR",
         .kind = ArgKind::Text,
         .help = "the Arena's policy opponents: the reset parameter \"opponentPolicy\" k\n"
                 "plays DIR/k.json on the opponent's Jony and Kross (\"opponentLevel\" 0\n"
                 "idle, 1..5 the CPU's trees at that level)",
         .store =
             [](Options& o, const OptionArg& a, std::string& error) {
                 // A shell can pass an empty word with quotes, and the Text kind accepts it, so
                 // the store has to refuse it itself.
                 if (a.text.empty()) {
                     error = "option --opponent-policies expects a directory";
                     return false;
                 }
                 o.opponentPolicies = a.text;
                 return true;
             }},
        {.name = "--reaction-delay",
         .argument = "MS",
         .kind = ArgKind::Integer,
         .lo = 0,
         .hi = 2000,
         .help = "every learning agent decides on what it saw MS milliseconds before\n"
                 "(0 to 2000, rounded to whole physics steps; 0, the default: the step's own)",
         .store = Whole(&Options::reactionDelayMs)},
    };
}

}  // namespace

// Built on the first call and kept until the program ends. Parser and usage text share this one
// table, and the returned reference stays valid for both.
const std::vector<OptionSpec<Options>>& OptionTable() {
    static const std::vector<OptionSpec<Options>> table = MakeTable();
    return table;
}

std::string UsageText() {
    return "Usage: tovek [options]\n"
           "\n"
           "A platform-fighting game for touch screens: swipe a fighter to run and jump, lift the finger to attack.\n"
           "\n"
           "Options:\n" +
           UsageOf(OptionTable()) + "\n" + ProgressUsage() +
           "\n"
           "Exit status: 0 on success, 1 when the run failed, 2 on a bad command line, 130 or 143\n"
           "when SIGINT or SIGTERM ended the run (after its current step, its files closed).\n";
}

// Works in two stages: the table handles each option alone, then the checks below look at the
// finished set, so the order of the options does not matter to them. The first problem found fills
// `error` and gives nullopt. Help is only a flag here, so "--help" beside an unknown option still
// fails.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    o.args = args;
    const auto unknown = [](const std::string& given) {
        return "unknown option " + QuoteText(given) + " (see --help)";
    };
    // Must come first: the checks after it rely on every value having been read and range-checked.
    if (!ParseByTable(OptionTable(), args, o, error, unknown)) return std::nullopt;
    // What no single option can check: how they go together.
    if (o.screenshotAt >= 0 && o.screenshot.empty()) {
        error = "option --screenshot-at needs --screenshot FILE";
        return std::nullopt;
    }
    // Asks whether --port was given, not whether its value is good: a bad one is stored as -1 and
    // still counts, so that the academy can report it rather than the trace check below.
    const bool trainer = std::find(args.begin(), args.end(), "--port") != args.end();
    // For frames and seconds a negative value stands for "not given", so an explicit 0 counts as
    // an end.
    const bool ends = o.frames >= 0 || o.seconds >= 0 || trainer || o.endAfterSet;
    // Only the two fixed limits contradict --endless; --port and --end-after-set may go with it.
    // When both limits are given, the message names --frames.
    if (o.endless && (o.frames >= 0 || o.seconds >= 0)) {
        error = std::string("option --endless asks for a run without an end, but ") +
                (o.frames >= 0 ? "--frames" : "--seconds") + " gives it one; drop one of them";
        return std::nullopt;
    }
    // A headless trace grows by a line per step, faster than any disk fills at leisure.
    if (o.headless && !o.trace.empty() && !ends && !o.endless) {
        // Refused while parsing, before the trace file is opened, which is why the message can say
        // that the file was left alone.
        error =
            "option --trace in a headless run needs an end (--frames N, --seconds S, --port N or "
            "--end-after-set), or --endless to run until interrupted; " +
            o.trace + " was left alone";
        return std::nullopt;
    }
    // Given levels start at 1, so a value above 0 means that --cpu-level was used. Even level 1 is
    // refused with training, although it is the level played there.
    if (o.mode == "training" && o.cpuLevel > 0) {
        error = "option --cpu-level " + std::to_string(o.cpuLevel) +
                " cannot go with --mode training, which always plays CPU level 1";
        return std::nullopt;
    }
    return o;
}

// Copies values as they are, without checks, so an option that was not given passes on its
// default. Only what GameSettings takes from here is copied; mode and score are not among it. A
// new option meant for the game's settings needs its own line here.
game::GameSettings GameSettingsOf(const Options& o) {
    game::GameSettings s;
    s.humanPort = o.humanPort;
    s.cpuLevel = o.cpuLevel;
    s.opponent = o.opponent;
    s.opponentPolicyDir = o.opponentPolicies;
    s.reloadOnGameEnd = o.reloadOnGameEnd;
    s.effects = o.effects;
    return s;
}

// Singles and doubles share one scene, so the scene name alone does not tell which was asked for;
// the mode has to be passed on separately. Any other word, including the empty one of a run
// without --mode, gives an empty name. A word added to the choices of --mode needs a case here as
// well.
std::string SceneOfMode(const std::string& mode) {
    if (mode == "singles" || mode == "doubles") return "BranchlyPersonVSAI";
    if (mode == "training") return "Training";
    return {};
}

}  // namespace tovek::app
