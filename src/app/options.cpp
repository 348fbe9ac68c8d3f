#include "app/options.h"

#include "app/benchmarks.h"
#include "engine/core/quote.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace tovek::app {
namespace {

bool ParseInt(const std::string& s, int64_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}
bool ParseUInt(const std::string& s, uint64_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && s[0] != '-' && r.ec == std::errc() && r.ptr == s.data() + s.size();
}
bool ParseDouble(const std::string& s, double& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

}  // namespace

std::string UsageText() {
    return R"(Usage: tovek [options]

A platform-fighting game for touch screens: swipe a fighter to run and jump, lift the finger to attack.

Options:
  --help                 show this text and exit
  --headless             run without a window or sound device (for tests, CI and training)
  --scene NAME           start in scene NAME (default: the scene list's "start" entry, the menu "Launcher")
  --seed N               seed of the game's random source (default 1)
  --frames N             stop after N rendered frames
  --seconds S            stop after S seconds of game time
  --endless              let a headless run with --trace go on without an end (until SIGINT or
                         SIGTERM); without it such a run needs --frames, --seconds, --port or
                         --end-after-set
  --fps N                frames per second (default 60); headless frames last exactly 1/N s
  --data-dir DIR         keep persistent data (CPU-level unlocks) in DIR
                         (default: $XDG_DATA_HOME/tovek or ~/.local/share/tovek);
                         set TOVEK_ASSETS to read content from another assets folder
  --log-level LEVEL      info, warning, error or off (default warning)
  --width W, --height H  screen size in pixels (default 1280 x 720)
  --screenshot FILE      write a PNG of the screen to FILE
  --screenshot-at S      ... at S seconds of game time (default: at the end of the run)
  --touch-script FILE    feed the touch screen from a JSON Lines file
  --record-touches FILE  write the session's touches to FILE in the same format
  --trace FILE           write one JSON line per physics step with every fighter's state
  --hash                 print a hash of the game state at the end of the run ("state hash: ...")
  --end-after-set        end a match run once its set is decided and print what it came to
                         ("set result: {...}": winner port, games, knock-outs, damage per port)
  --show-hitboxes        draw colliders and active hitboxes (key H toggles in a window)
  --gpu                  draw a window through the graphics driver (default: straight into memory)
  --no-effects           draw no sparks, dust, markers, cues or side colours (the trace stays the same)
  --port N               TCP port of the external trainer on 127.0.0.1 (read when a brain is
                         External; the last --port wins; a missing or bad one ends the run with 2)
  --frame-skip K         physics steps between two decisions of the learning agents (overrides
                         the academy's frameToSkip)
  --trainer-timeout S    give up after S seconds of waiting for the trainer (exit 1; default: wait)
  --bench NAME           run the built-in benchmark NAME headless, print its figures and exit:
                         sandbox-steps  wall-clock steps per second of the Sandbox and of an
                                        empty world's loop, one step per frame
                         steps          the same for singles, doubles and CPU against CPU,
                                        each against the empty loop (pin it: taskset -c N)
                         startup        milliseconds to load the settings and a scene and
                                        run the first step
  --human-port 0|1       put the human on this port instead of drawing it (match scenes)
  --cpu-policy [PORT:]FILE  a trained policy (an asset name such as policies/fighter.json, or a
                         file) drives the CPU side's Jony and Kross instead of their trees; with
                         PORT (0 or 1) that port's side, repeatable for both sides (else the CPU
                         side of the higher port)
  --cpu-script FILE      drive CPU fighters by script: JSON lines {"step": N, "fighter": "P1 Jony",
                         "action": "LargeRight"}; the named fighters' trees are switched off
  --cpu-tree [PORT:]ASSET  run this tree asset on the enabled CPU trees (of PORT only, 0 or 1)
  --cpu-side-level PORT:LEVEL  the CPU trees of PORT (0 or 1) play with the settings of LEVEL (1..5)
                         while the other side keeps the scene's; repeat for both sides (tools/cpu_ladder)
  --mode MODE            singles, doubles or training: the mode of a match scene started directly
                         (without --scene, starts that mode's scene)
  --cpu-level N          CPU level 1 to 5 of that match
  --score W-L            games of the set already won by you (W) and the CPU (L), each 0 or 1
  --no-analytics         write no level events to <data dir>/analytics.jsonl
  --reload-on-game-end   reload the scene 2 s after every game end, a set's last game too (a new
                         set begins), and print "games ended: N, scene loads: M" at the end
                         (unattended runs and soaks)
  --frame-profile        at the end of a windowed run, print the frames' CPU time per phase (game
                         step, static copy, world layers, UI, window copy, present) after a second
                         of warm-up
  --opponent MODE        the Arena's opponent: cpu (the CPU level's trees), idle (stands still)
                         or self (a second agent on the same brain)
  --opponent-policies DIR  the Arena's policy opponents: the reset parameter "opponentPolicy" k
                         plays DIR/k.json on the opponent's Jony and Kross ("opponentLevel" 0
                         idle, 1..5 the CPU's trees at that level)
  --reaction-delay MS    every learning agent decides on what it saw MS milliseconds before
                         (0 to 2000, rounded to whole physics steps; 0, the default: the step's own)

  tovek progress [--data-dir DIR] [--reset]
                         print the unlocked CPU levels as {"singles": S, "doubles": D};
                         --reset sets both back to 1

Exit status: 0 on success, 1 when the run failed, 2 on a bad command line, 130 or 143
when SIGINT or SIGTERM ended the run (after its current step, its files closed).
)";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    o.args = args;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        auto integer = [&](int64_t lo, int64_t hi, int64_t& out) {
            if (!value(v)) return false;
            if (!ParseInt(v, out) || out < lo || out > hi) {
                error = "option " + a + " expects an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
                        ", got " + QuoteText(v);
                return false;
            }
            return true;
        };
        auto number = [&](double lo, double& out) {
            if (!value(v)) return false;
            if (!ParseDouble(v, out) || out < lo) {
                error = "option " + a + " expects a number of at least " + std::to_string(static_cast<int>(lo)) +
                        ", got " + QuoteText(v);
                return false;
            }
            return true;
        };
        int64_t n = 0;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--show-hitboxes") {
            o.showHitboxes = true;
        } else if (a == "--gpu") {
            o.gpu = true;
        } else if (a == "--no-effects") {
            o.effects = false;
        } else if (a == "--hash") {
            o.hash = true;
        } else if (a == "--end-after-set") {
            o.endAfterSet = true;
        } else if (a == "--endless") {
            o.endless = true;
        } else if (a == "--scene") {
            if (!value(o.scene)) return std::nullopt;
        } else if (a == "--seed") {
            if (!value(v)) return std::nullopt;
            if (!ParseUInt(v, o.seed)) {
                error = "option --seed expects a non-negative integer, got " + QuoteText(v);
                return std::nullopt;
            }
            o.seedGiven = true;
        } else if (a == "--frames") {
            if (!integer(0, INT64_MAX, o.frames)) return std::nullopt;
        } else if (a == "--seconds") {
            if (!number(0, o.seconds)) return std::nullopt;
        } else if (a == "--fps") {
            if (!integer(1, 1000, n)) return std::nullopt;
            o.fps = static_cast<int>(n);
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return std::nullopt;
        } else if (a == "--log-level") {
            if (!value(o.logLevel)) return std::nullopt;
            if (o.logLevel != "info" && o.logLevel != "warning" && o.logLevel != "error" && o.logLevel != "off") {
                error = "option --log-level expects info, warning, error or off, got " + QuoteText(o.logLevel);
                return std::nullopt;
            }
        } else if (a == "--width") {
            if (!integer(64, 16384, n)) return std::nullopt;
            o.width = static_cast<int>(n);
            o.sizeGiven = true;
        } else if (a == "--height") {
            if (!integer(64, 16384, n)) return std::nullopt;
            o.height = static_cast<int>(n);
            o.sizeGiven = true;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return std::nullopt;
        } else if (a == "--screenshot-at") {
            if (!number(0, o.screenshotAt)) return std::nullopt;
        } else if (a == "--touch-script") {
            if (!value(o.touchScript)) return std::nullopt;
        } else if (a == "--record-touches") {
            if (!value(o.recordTouches)) return std::nullopt;
        } else if (a == "--trace") {
            if (!value(o.trace)) return std::nullopt;
        } else if (a == "--port") {
            // Read by the academy when a brain is External, which reports a missing or bad value.
            o.port = -1;
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                ++i;
                if (ParseInt(args[i], n) && n >= 1 && n <= 65535) o.port = static_cast<int>(n);
            }
        } else if (a == "--frame-skip") {
            if (!integer(0, 1000000, n)) return std::nullopt;
            o.frameSkip = static_cast<int>(n);
        } else if (a == "--trainer-timeout") {
            if (!value(v)) return std::nullopt;
            if (!ParseDouble(v, o.trainerTimeout) || o.trainerTimeout <= 0) {
                error = "option --trainer-timeout expects a number of seconds above 0, got " + QuoteText(v);
                return std::nullopt;
            }
        } else if (a == "--cpu-script") {
            if (!value(o.cpuScript)) return std::nullopt;
        } else if (a == "--cpu-tree") {
            if (!value(v)) return std::nullopt;
            if (v.size() > 2 && (v[0] == '0' || v[0] == '1') && v[1] == ':') {
                o.cpuTreePort = v[0] - '0';
                v = v.substr(2);
            } else if (const size_t colon = v.find(':'); colon != std::string::npos && colon < v.find('/')) {
                error = "option --cpu-tree expects [PORT:]ASSET with PORT 0 or 1, got " + QuoteText(v);
                return std::nullopt;
            }
            if (v.empty()) {
                error = "option --cpu-tree expects a tree asset such as trees/jony.json";
                return std::nullopt;
            }
            o.cpuTree = v;
        } else if (a == "--cpu-side-level") {
            if (!value(v)) return std::nullopt;
            if (v.size() != 3 || (v[0] != '0' && v[0] != '1') || v[1] != ':' || v[2] < '1' || v[2] > '5') {
                error =
                    "option --cpu-side-level expects PORT:LEVEL with PORT 0 or 1 and LEVEL 1 to 5, got " + QuoteText(v);
                return std::nullopt;
            }
            o.cpuSideLevel[v[0] - '0'] = v[2] - '0';
        } else if (a == "--human-port") {
            if (!integer(0, 1, n)) return std::nullopt;
            o.humanPort = static_cast<int>(n);
        } else if (a == "--cpu-policy") {
            if (!value(v)) return std::nullopt;
            std::string* seat = &o.cpuPolicy;
            if (v.size() >= 2 && (v[0] == '0' || v[0] == '1') && v[1] == ':') {
                seat = &o.cpuPolicyOnPort[v[0] - '0'];
                v = v.substr(2);
            }
            if (v.empty()) {
                error = "option --cpu-policy expects [PORT:]FILE with PORT 0 or 1 and a policy file, got \"" + args[i] +
                        "\"";
                return std::nullopt;
            }
            if (!seat->empty()) {
                error =
                    "option --cpu-policy names a second policy for the same seat (\"" + *seat + "\" and \"" + v + "\")";
                return std::nullopt;
            }
            *seat = v;
        } else if (a == "--opponent-policies") {
            if (!value(o.opponentPolicies)) return std::nullopt;
            if (o.opponentPolicies.empty()) {
                error = "option --opponent-policies expects a directory";
                return std::nullopt;
            }
        } else if (a == "--reaction-delay") {
            if (!integer(0, 2000, n)) return std::nullopt;
            o.reactionDelayMs = static_cast<int>(n);
        } else if (a == "--opponent") {
            if (!value(o.opponent)) return std::nullopt;
            if (o.opponent != "cpu" && o.opponent != "idle" && o.opponent != "self") {
                error = "option --opponent expects cpu, idle or self, got " + QuoteText(o.opponent);
                return std::nullopt;
            }
        } else if (a == "--bench") {
            if (!value(o.bench)) return std::nullopt;
            bool known = false;
            std::string names;
            for (const std::string& b : BenchmarkNames()) {
                known |= b == o.bench;
                names += (names.empty() ? "" : ", ") + b;
            }
            if (!known) {
                error = "unknown benchmark " + QuoteText(o.bench) + " (built-in benchmarks: " + names + ")";
                return std::nullopt;
            }
        } else if (a == "--mode") {
            if (!value(o.mode)) return std::nullopt;
            if (SceneOfMode(o.mode).empty()) {
                error = "option --mode expects singles, doubles or training, got " + QuoteText(o.mode);
                return std::nullopt;
            }
        } else if (a == "--cpu-level") {
            if (!integer(1, 5, n)) return std::nullopt;
            o.cpuLevel = static_cast<int>(n);
        } else if (a == "--score") {
            if (!value(v)) return std::nullopt;
            if (v.size() != 3 || v[1] != '-' || (v[0] != '0' && v[0] != '1') || (v[2] != '0' && v[2] != '1')) {
                error = "option --score expects W-L with W and L each 0 or 1 (e.g. 1-0), got " + QuoteText(v);
                return std::nullopt;
            }
            o.scoreWon = v[0] - '0';
            o.scoreLost = v[2] - '0';
        } else if (a == "--no-analytics") {
            o.noAnalytics = true;
        } else if (a == "--reload-on-game-end") {
            o.reloadOnGameEnd = true;
        } else if (a == "--frame-profile") {
            o.frameProfile = true;
        } else {
            error = "unknown option " + QuoteText(a) + " (see --help)";
            return std::nullopt;
        }
    }
    if (o.screenshotAt >= 0 && o.screenshot.empty()) {
        error = "option --screenshot-at needs --screenshot FILE";
        return std::nullopt;
    }
    const bool trainer = std::find(args.begin(), args.end(), "--port") != args.end();
    const bool ends = o.frames >= 0 || o.seconds >= 0 || trainer || o.endAfterSet;
    if (o.endless && (o.frames >= 0 || o.seconds >= 0)) {
        error = std::string("option --endless asks for a run without an end, but ") +
                (o.frames >= 0 ? "--frames" : "--seconds") + " gives it one; drop one of them";
        return std::nullopt;
    }
    // A headless trace grows by a line per step, faster than any disk fills at leisure.
    if (o.headless && !o.trace.empty() && !ends && !o.endless) {
        error =
            "option --trace in a headless run needs an end (--frames N, --seconds S, --port N or "
            "--end-after-set), or --endless to run until interrupted; " +
            o.trace + " was left alone";
        return std::nullopt;
    }
    if (o.mode == "training" && o.cpuLevel > 0) {
        error = "option --cpu-level " + std::to_string(o.cpuLevel) +
                " cannot go with --mode training, which always plays CPU level 1";
        return std::nullopt;
    }
    return o;
}

std::string SceneOfMode(const std::string& mode) {
    if (mode == "singles" || mode == "doubles") return "BranchlyPersonVSAI";
    if (mode == "training") return "Training";
    return {};
}

}  // namespace tovek::app
