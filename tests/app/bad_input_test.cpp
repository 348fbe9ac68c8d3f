// Bad input given to the real executable: each case exits with its status and a message naming what
// was wrong, and destroys nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the game binary through the shell with one bad option, script or asset, and checks its exit
// status, its combined output and what is left on disk. A test writes its input files under `dir`,
// may take a damaged assets copy from AssetsWith, and hands the environment string that returns to
// Run. Run leaves the text in `output`, which the next Run replaces, so a test checks it before
// running again. Snapshot and Nest support the tests that compare whole folders and that build
// very deep JSON.
class BadInput : public ::testing::Test {
  protected:
    // The process id keeps test processes running side by side out of each other's folder. Within
    // one process every test gets the same path, so it is emptied first: leftovers of a killed run
    // with a reused id would otherwise show up in checks that a file does not exist.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tovek_bad_input_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so a game started on the next line sees the whole text.
    void Write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
    // A file that cannot be opened reads as an empty string, the same as an empty file; tests that
    // care about the difference ask fs::exists.
    std::string Read(const std::string& name) const {
        std::ifstream in(dir / name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    /// Runs the game with `args` (and `env` before it); returns the exit status, output in `output`.
    int Run(const std::string& args, const std::string& env = "") {
        // The file lies inside `dir`, so a test that compares the folder before and after a run
        // has to remove it first. It and `args` go unquoted into a shell command, so their paths
        // must not contain spaces.
        const std::string out = Path("output.txt");
        // A run that should have been refused and was not is stopped, not waited for.
        const std::string cmd = env + " timeout -s KILL 120 " TOVEK_BINARY " " + args + " >" + out + " 2>&1";
        // `env` stands in front of `timeout` as shell assignments such as TOVEK_ASSETS=/some/path,
        // and the game inherits them from there. Both output streams end up in the one file.
        const int raw = std::system(cmd.c_str());
        output = Read("output.txt");
        // A run killed by a signal gives 128 plus the signal number, as a shell reports it. A run
        // stopped at the 120 second limit by KILL (9) gives 137, which cannot be mistaken for the
        // 0, 1 or 2 the tests expect.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

    /// A copy of the game's assets in dir/assets with the first `from` of `file` replaced by `to`;
    /// the environment that points the game at it.
    std::string AssetsWith(const std::string& file, const std::string& from, const std::string& to) {
        const fs::path assets = dir / "assets";
        // The copy is made afresh on each call, so an edit from an earlier case cannot add to this
        // one and the source assets stay unedited.
        fs::remove_all(assets);
        fs::copy(TOVEK_SOURCE_ASSETS_FOR_TESTS, assets, fs::copy_options::recursive);
        std::string text;
        {
            // The inner block closes the reader before the same file is opened again for writing,
            // which truncates it.
            std::ifstream in(assets / file);
            std::stringstream ss;
            ss << in.rdbuf();
            text = ss.str();
        }
        const auto at = text.find(from);
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. When
        // `from` is missing the test is marked failed here and the copy goes on unedited, so later
        // mismatches of the same case follow from this one.
        EXPECT_NE(at, std::string::npos) << file << " has no " << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        std::ofstream(assets / file) << text;
        return "TOVEK_ASSETS=" + assets.string();
    }

    fs::path dir;
    // Stdout and stderr of the latest Run, mixed in the order they were written to the shared
    // file.
    std::string output;
};

/// One edit of a copy of the game's assets: the first `from` in `file` becomes `to`.
struct Edit {
    // An empty `file` means no edit; the tests then run without setting TOVEK_ASSETS.
    std::string file, from, to;
};

/// `open` n times, `inner`, then `close` n times: a value nested n levels.
std::string Nest(int n, const std::string& open, const std::string& inner, const std::string& close) {
    // Nest(2, "[", "0", "]") gives "[[0]]". With an `open` that holds both a brace and a bracket,
    // each repetition adds two JSON levels, so n is not always the nesting depth.
    std::string out;
    out.reserve((open.size() + close.size()) * static_cast<size_t>(n) + inner.size());
    for (int i = 0; i < n; ++i) out += open;
    out += inner;
    for (int i = 0; i < n; ++i) out += close;
    return out;
}

// A well-formed one-line script. Tests write it as an input and later compare the file with it, so
// any byte a refused run changed would show.
const char* kScript = "{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"x\": 640, \"y\": 400}\n";

TEST_F(BadInput, EachCaseExitsWithItsStatusAndMessageAndKeepsTheFiles) {
    Write("script.jsonl", kScript);
    Write("overflow.jsonl", "{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"x\": 1e400, \"y\": 2}\n");
    Write("recording.jsonl", kScript);
    // Opening a pipe for writing with no reader blocks, so a run that failed to refuse it could
    // hang until the timeout in Run. The creation is asserted because the cases below rely on the
    // pipe being there.
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    // In this table status 2 goes with an option or combination refused as such, and 1 with a run
    // that fails over a script, scene, tree, policy or trace write. The column in the first
    // message is the last character of the number: 49 characters stand before 1e400, which fills
    // columns 50 to 54. /dev/full is the Linux device on which every write fails for lack of
    // space.
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--headless --frames 1 --touch-script " + Path("overflow.jsonl"), 1,
         Path("overflow.jsonl") + ":1: not valid JSON (column 54: number overflow parsing '1e400' (field \"x\"))"},
        {"--headless --frames 3 --trace /dev/full", 1, "cannot write trace /dev/full: No space left on device"},
        {"--headless --frames 1 --screenshot " + Path("pipe"), 2,
         "--screenshot: " + Path("pipe") + " exists and is not a regular file"},
        {"--headless --frames 1 --screenshot " + dir.string(), 2, "is not a regular file"},
        {"--headless --frames 1 --touch-script " + Path("script.jsonl") + " --trace " + Path("script.jsonl"), 2,
         "option --trace " + Path("script.jsonl") +
             " names the same file as --touch-script, which would be overwritten"},
        {"--headless --frames 1 --touch-script " + Path("script.jsonl") + " --trace " + dir.string() +
             "/./script.jsonl",
         2, "names the same file as --touch-script"},
        {"--headless --frames 1 --record-touches " + Path("recording.jsonl"), 2,
         "option --record-touches records the touch screen of a windowed session"},
        {"--headless --frames 1 --scene Nowhere", 1, "Unknown scene \"Nowhere\""},
        {"--headless --scene Sandbox --trace " + Path("endless.jsonl"), 2,
         "option --trace in a headless run needs an end (--frames N, --seconds S, --port N or --end-after-set), "
         "or --endless to run until interrupted"},
        {"--headless --endless --seconds 2 --trace " + Path("endless.jsonl"), 2,
         "option --endless asks for a run without an end, but --seconds gives it one"},
        {"--headless --frames 1 --mode training --cpu-level 5", 2,
         "option --cpu-level 5 cannot go with --mode training, which always plays CPU level 1"},
        {"--headless --frames 1 --bench nothing-like-this", 2, "unknown benchmark \"nothing-like-this\""},
        {"--headless --frames 3 --scene CpuSandbox --cpu-tree animators/jony.json", 1,
         "Scene \"CpuSandbox\" did not load: the behaviour tree \"animators/jony.json\" of Jony CPU could not be "
         "loaded"},
        {"--headless --frames 1 --cpu-policy policies/nowhere.json", 1,
         "--cpu-policy: policy \"policies/nowhere.json\" is neither an asset nor a file"},
        {"--headless --frames 1 --cpu-policy " + Path("script.jsonl"), 1,
         "--cpu-policy: " + Path("script.jsonl") + ":"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << c.args << "\n" << output;
        // The message is looked for as a part of the output, so other lines around it do not
        // matter.
        EXPECT_NE(output.find(c.message), std::string::npos) << c.args << "\n" << output;
    }
    // Both files were named as outputs above. Opening either for writing before the refusal would
    // have truncated it, even with nothing written.
    EXPECT_EQ(Read("script.jsonl"), kScript);
    EXPECT_EQ(Read("recording.jsonl"), kScript);
    // The refused endless runs must not even have created their trace.
    EXPECT_FALSE(fs::exists(Path("endless.jsonl")));
    struct stat st {};
    ASSERT_EQ(::stat(Path("pipe").c_str(), &st), 0);
    // The pipe must still be a pipe: a screenshot moved into place under its name would have left
    // a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

/// Every file under `root` with its content, to show that a refused run touched nothing.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // A map sorts by path, so two snapshots compare equal whatever order the directory iterator
    // lists the entries in.
    std::map<std::string, std::string> files;
    // The iterator does not descend into symlinked folders by default, so a linked folder is
    // recorded as one link and its files are not listed twice.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // The link test has to come first, because is_regular_file follows links and would report
        // a link to a file as that file. Recording the link's target shows a link that was
        // replaced or pointed elsewhere.
        if (e.is_symlink() || !e.is_regular_file()) {
            files[e.path().string()] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : "(folder)";
            continue;
        }
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        files[e.path().string()] = ss.str();
    }
    return files;
}

// Each case reaches a file the run reads, or a folder it must not write into, by a different
// spelling: the plain path, dot-dot segments, a symlink, a hard link or a temporary name. The
// refusal has to recognise the file itself, since comparing the option texts would miss most of
// these.
TEST_F(BadInput, AnOutputOntoAnythingTheRunReadsIsRefusedAndNothingIsTouched) {
    const std::string policy = Path("policy.json"), cpu = Path("cpu.jsonl"), data = Path("data");
    fs::copy_file(TOVEK_TEST_DATA "/policies/stay.json", policy);
    Write("cpu.jsonl", "{\"step\": 1, \"fighter\": \"P1 Jony\", \"action\": \"Stay\"}\n");
    // A screenshot to `moves` is written first as `moves.part`, so this script would be lost
    // although the option does not name it.
    Write("moves.part", "{\"step\": 1, \"fighter\": \"P1 Jony\", \"action\": \"Stay\"}\n");
    fs::create_directories(data + "/sub");
    Write("data/ucl", "unlock record bytes");
    // A relative link target is resolved from the folder of the link, so this one leads to the
    // cpu.jsonl beside it.
    fs::create_symlink("cpu.jsonl", Path("cpu_link.jsonl"));
    fs::create_symlink("data", Path("data_link"));
    // The target does not exist yet. Writing through the link would create a file inside the data
    // directory, so the check cannot depend on the target being there.
    fs::create_symlink(data + "/analytics.jsonl", Path("dangling.jsonl"));
    // A second name for the same file, outside the data directory: nothing in its path leads back
    // to the data directory, yet writing to it would change the unlock record.
    fs::create_hard_link(data + "/ucl", Path("ucl_hard_link"));
    fs::remove(Path("output.txt"));
    // Taken after all fixtures are in place and with no output.txt, so it holds just what each
    // refused run must leave behind.
    const auto before = Snapshot(dir);
    // These options name valid inputs, so that the one added by a case is the only reason to
    // refuse it.
    const std::string run =
        "--headless --frames 2 --data-dir " + data + " --cpu-policy " + policy + " --cpu-script " + cpu;
    // The dot-dot paths resolve by steps: data/sub/../../policy.json goes up to data, then to
    // `dir`, and so names policy.json itself, while data/sub/../new.jsonl names a new file
    // directly in data.
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {run + " --trace " + policy,
         "option --trace " + policy + " names the same file as --cpu-policy, which would be overwritten"},
        {run + " --trace " + cpu, "names the same file as --cpu-script"},
        {run + " --screenshot " + cpu, "option --screenshot " + cpu + " names the same file as --cpu-script"},
        {run + " --trace " + Path("cpu_link.jsonl"), "names the same file as --cpu-script"},
        {"--headless --frames 2 --data-dir " + data + " --cpu-script " + Path("moves.part") + " --screenshot " +
             Path("moves"),
         "option --screenshot (written first as) " + Path("moves.part") + " names the same file as --cpu-script"},
        {run + " --trace " + data + "/sub/../../policy.json", "names the same file as --cpu-policy"},
        {run + " --trace " + data + "/ucl", "option --trace " + data + "/ucl lies in the data directory " + data},
        {run + " --trace " + data + "/sub/../new.jsonl", "lies in the data directory"},
        {run + " --screenshot " + Path("data_link") + "/shot.png", "lies in the data directory"},
        {run + " --trace " + Path("dangling.jsonl"), "lies in the data directory"},
        {run + " --trace " + Path("ucl_hard_link"), "lies in the data directory"},
        {"--frames 2 --data-dir " + data + " --cpu-policy " + policy + " --record-touches " + policy,
         "option --record-touches " + policy + " names the same file as --cpu-policy"},
        {run + " --trace " + std::string(TOVEK_SOURCE_ASSETS_FOR_TESTS) + "/trees/../never_written.jsonl",
         "lies in the assets folder"},
        {"--headless --frames 2 --data-dir " + data + " --touch-script " + Path("data_link") + "/ucl",
         "option --touch-script " + Path("data_link") + "/ucl is the data directory's ucl, which the game writes"},
        {"--headless --frames 2 --data-dir " + data + " --cpu-script " + data + "/analytics.jsonl",
         "is the data directory's analytics.jsonl, which the game writes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), 2) << c.args << "\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.args << "\n" << output;
        // Run's own output file would otherwise count as a difference in the comparison below.
        fs::remove(Path("output.txt"));
        // The comparison also catches files that were added, such as an analytics log opened in
        // the data directory before the refusal.
        EXPECT_EQ(Snapshot(dir), before) << c.args;
    }
    // The assets folder lies outside `dir`, so the snapshots do not cover it and the file is
    // checked by itself.
    EXPECT_FALSE(fs::exists(std::string(TOVEK_SOURCE_ASSETS_FOR_TESTS) + "/never_written.jsonl"));
}

TEST_F(BadInput, BrokenContentEndsTheRunNamingTheFileAndPlace) {
    struct Case {
        const char* file;  ///< in assets/
        const char* from;  ///< the first occurrence is replaced
        const char* to;
        const char* message;
    } cases[] = {
        {"animators/jony.json", "\"Idle\"", "\"Idel\"",
         "animators/jony.json: layers[0].default: unknown state \"Idel\""},
        {"templates/jony.json", "{", "{,", "templates/jony.json:1:2: parse error"},
        {"scenes/sandbox.json", "\"objects\"", "\"objects\": 1e999, \"x\"", "scenes/sandbox.json:2:"},
    };
    for (const Case& c : cases) {
        const std::string env = AssetsWith(c.file, c.from, c.to);
        // The log is off, so the message must reach the output by a way that the log level does
        // not silence.
        EXPECT_EQ(Run("--headless --seconds 1 --log-level off --scene Sandbox", env), 1) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.file << "\n" << output;
        EXPECT_NE(output.find("\"Sandbox\""), std::string::npos) << "names the scene\n" << output;
    }
}

// Every reader of outside JSON refuses nesting past its limit with the usual place, where walking
// the value (copying it, quoting it in an error) used to overflow the stack.
TEST_F(BadInput, DeepNestingEndsTheRunWithExitOneNamingThePlaceAndTheLimit) {
    const std::string limit = "arrays and objects nest deeper than the limit of 256 levels";
    // 200000 levels take 400001 characters, far past the limit of 256.
    const std::string deepArray = Nest(200000, "[", "0", "]");
    Write("deep_touch.jsonl",
          "{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"at\": \"P0 Jony\", \"wx\": " + deepArray + "}\n");
    // The object itself is level 1, so the 256th bracket opens level 257 and is the one refused.
    // Here 44 characters come before the first bracket, which puts it at column 44 + 256 = 300; in
    // the touch script above 67 come before, giving 323.
    Write("deep_cpu.jsonl", "{\"step\": 1, \"fighter\": \"P1 Jony\", \"action\": " + deepArray + "}\n");
    // A machine within the parse's limit but past the animator's own.
    const std::string machines = Nest(20, "{\"name\": \"M\", \"states\": [", "{\"name\": \"S\"}", "]}") + ", ";
    struct Case {
        const char* name;
        std::string args;
        Edit edit;  ///< of a copy of the assets, none when `file` is empty
        std::string message;
    } cases[] = {
        {"touch script wx",
         "--scene Sandbox --touch-script " + Path("deep_touch.jsonl"),
         {},
         Path("deep_touch.jsonl") + ":1: column 323: " + limit + " (field \"wx\")"},
        {"cpu script action",
         "--scene CpuSandbox --cpu-script " + Path("deep_cpu.jsonl"),
         {},
         Path("deep_cpu.jsonl") + ":1: column 300: " + limit + " (field \"action\")"},
        {"scene objects", "--scene Sandbox",
         Edit{"scenes/sandbox.json", "\"objects\": [", "\"objects\": [" + Nest(20000, "[", "", "]") + ", "},
         "scenes/sandbox.json:2:"},
        {"scene children", "--scene Sandbox",
         Edit{"scenes/sandbox.json", "\"objects\": [",
              "\"objects\": [" + Nest(20000, "{\"name\": \"o\", \"children\": [", "", "]}") + ", "},
         "scenes/sandbox.json:2:"},
        {"animator sub-machines", "--scene Sandbox",
         Edit{"animators/jony.json", "\"states\": [",
              "\"states\": [" + Nest(2000, "{\"name\": \"M\", \"states\": [", "{\"name\": \"S\"}", "]}") + ", "},
         "animators/jony.json:1375:"},
        {"animator sub-machines within the parse's limit", "--scene Sandbox",
         Edit{"animators/jony.json", "\"states\": [", "\"states\": [" + machines},
         "sub-state machines nest deeper than the limit of 16 levels"},
        {"tree", "--scene CpuSandbox",
         Edit{"trees/jony.json", "\"root\": {", "\"root\": {\"deep\": " + deepArray + ", "}, "trees/jony.json:27:"},
        {"template", "--scene Sandbox",
         Edit{"templates/jony.json", "\"components\": [", "\"components\": [" + deepArray + ", "},
         "templates/jony.json:5:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string env = c.edit.file.empty() ? "" : AssetsWith(c.edit.file, c.edit.from, c.edit.to);
        // Failure text is cut to 2000 characters, since a run that quoted the nested value would
        // flood the test log.
        EXPECT_EQ(Run("--headless --frames 5 " + c.args, env), 1) << output.substr(0, 2000);
        EXPECT_NE(output.find(c.message), std::string::npos) << output.substr(0, 2000);
        // The sub-machine case passes the parser and is stopped by the animator's limit, so its
        // output has no reason to mention the 256 levels.
        if (c.message.find("sub-state") == std::string::npos) {
            EXPECT_NE(output.find(limit), std::string::npos) << output.substr(0, 2000);
        }
        // The size bound is what shows that the error does not quote the nested value itself.
        EXPECT_LT(output.size(), 20000u) << output.substr(0, 2000);
    }
}

// An outside name or value of a megabyte is quoted as a short prefix that says it was cut.
TEST_F(BadInput, ErrorsQuoteLongNamesAndValuesAsShortPrefixes) {
    const std::string mib(1 << 20, 'N');
    // The end of a cut quotation: some of the N's, an ellipsis, the closing quote and the full
    // size, 1 << 20 = 1048576 bytes.
    const std::string cut = "NNNNNNNNNN...\" (1048576 bytes in all)";
    Write("long_at.jsonl", "{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"at\": \"" + mib + "\"}\n");
    Write("long_press.jsonl", "{\"frame\": 0, \"press\": \"" + mib + "\"}\n");
    Write("long_key.jsonl", "{\"frame\": 0, \"" + mib + "\": 1}\n");
    Write("long_phase.jsonl", "{\"frame\": 0, \"finger\": 0, \"phase\": \"" + mib + "\", \"x\": 1, \"y\": 1}\n");
    Write("long_fighter.jsonl", "{\"step\": 1, \"fighter\": \"" + mib + "\", \"action\": \"Stay\"}\n");
    Write("long_action.jsonl", "{\"step\": 1, \"fighter\": \"P1 Jony\", \"action\": [\"" + mib + "\"]}\n");
    // The closing quote is left out, so the bad token is the opening quote plus the N's: 1048576 +
    // 1 = 1048577 bytes, the size expected in its message.
    Write("unterminated.jsonl", "{\"frame\": 0, \"at\": \"" + mib + "\n");
    struct Case {
        const char* name;
        std::string args;
        Edit edit;  ///< of a copy of the assets, none when `file` is empty
        std::string message;
    } cases[] = {
        {"touch script at",
         "--scene Sandbox --touch-script " + Path("long_at.jsonl"),
         {},
         ":1: no active object named \"NNNN"},
        {"touch script press",
         "--scene Sandbox --touch-script " + Path("long_press.jsonl"),
         {},
         ":1: press: no object at path \"NNNN"},
        {"touch script key", "--scene Sandbox --touch-script " + Path("long_key.jsonl"), {}, ":1: unknown key \"NNNN"},
        {"touch script phase",
         "--scene Sandbox --touch-script " + Path("long_phase.jsonl"),
         {},
         ":1: unknown phase \"NNNN"},
        {"touch script unterminated string",
         "--scene Sandbox --touch-script " + Path("unterminated.jsonl"),
         {},
         "...' (1048577 bytes in all)"},
        {"cpu script fighter",
         "--scene CpuSandbox --cpu-script " + Path("long_fighter.jsonl"),
         {},
         ":1: no fighter \"NNNN"},
        {"cpu script action",
         "--scene CpuSandbox --cpu-script " + Path("long_action.jsonl"),
         {},
         "or a number 0..20, got [\"NNNN"},
        {"scene template", "--scene Sandbox",
         Edit{"scenes/sandbox.json", "\"template\": \"jony\"", "\"template\": \"" + mib + "\""}, "template \"NNNN"},
        {"object name", "--scene Sandbox",
         Edit{"scenes/sandbox.json", "\"template\": \"jony\"",
              "\"template\": \"jony\", \"name\": \"" + mib + "\", \"layer\": \"" + mib + "\""},
         "unknown layer \"NNNN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string env = c.edit.file.empty() ? "" : AssetsWith(c.edit.file, c.edit.from, c.edit.to);
        EXPECT_EQ(Run("--headless --frames 5 " + c.args, env), 1) << output.substr(0, 2000);
        EXPECT_NE(output.find(c.message), std::string::npos) << output.substr(0, 2000);
        // Two cases are exempt from the common ending. The unterminated string has its own size in
        // its message, and the CPU action quotes the whole array around the name, not the name
        // alone.
        if (c.message.find("bytes in all") == std::string::npos && std::string(c.name) != "cpu script action") {
            EXPECT_NE(output.find(cut), std::string::npos) << output.substr(0, 2000);
        }
        // A single uncut megabyte anywhere in the output would break this bound, including one in
        // a line that the message checks do not look at.
        EXPECT_LT(output.size(), 20000u) << output.substr(0, 2000);
    }
}

// The same fault can be met while a scene is loaded or later, when a spawner makes the fighter.
// Both must end the run with status 1 and say that the scene did not load.
TEST_F(BadInput, BrokenContentFailsEverySceneThatUsesItWhetherNamedOrSpawned) {
    struct Case {
        const char* file;  ///< in assets/
        const char* from;  ///< the first occurrence is replaced; empty: the whole file
        const char* to;
        const char* named;    ///< the message where the scene names the template
        const char* spawned;  ///< ... and where a spawner makes it
    } cases[] = {
        {"animators/jony.json", "\"Idle\"", "\"Idel\"",
         "animators/jony.json: layers[0].default: unknown state \"Idel\"",
         "animators/jony.json: layers[0].default: unknown state \"Idel\""},
        {"trees/shared/recover.json", "\"children\": [",
         "\"children\": [{\"include\": \"trees/shared/recover.json\"}, ",
         "\"trees/shared/recover.json\" includes itself", "\"trees/shared/recover.json\" includes itself"},
        {"templates/jony.json", "", "{,", "templates/jony.json:1:2: parse error",
         "templates/jony.json:1:2: parse error"},
        {"templates/jony.json", "", "{}", "object \"Jony CPU\" has no component Jony",
         "InitialSpawner: template \"jony\" has no fighter component"},
    };
    // CpuSandbox is the scene checked against `named`; the others are checked against `spawned`.
    // The two texts differ just for the template "{}", which is valid JSON and so fails only when
    // a component is looked for.
    const char* scenes[] = {"CpuSandbox", "Launcher", "BranchlyPersonVSAI", "CpuVsCpu", "SandboxTeams"};
    for (const Case& c : cases) {
        const fs::path assets = dir / "assets";
        // One damaged copy serves all scenes of a case, and the next case starts again from the
        // source assets.
        fs::remove_all(assets);
        fs::copy(TOVEK_SOURCE_ASSETS_FOR_TESTS, assets, fs::copy_options::recursive);
        std::string text;
        {
            std::ifstream in(assets / c.file);
            std::stringstream ss;
            ss << in.rdbuf();
            text = ss.str();
        }
        // An empty `from` needs its own branch: find would report it at position 0, and the
        // replacement would be put in front of the old text instead of taking its place.
        if (*c.from) {
            const auto at = text.find(c.from);
            // In the test body a fatal assertion is allowed, so a pattern that is no longer in the
            // assets stops the test here.
            ASSERT_NE(at, std::string::npos) << c.file;
            text.replace(at, std::string(c.from).size(), c.to);
        } else {
            text = c.to;
        }
        std::ofstream(assets / c.file) << text;
        for (const std::string scene : scenes) {
            const std::string args = "--headless --frames 5 --data-dir " + Path("data") + " --scene " + scene;
            EXPECT_EQ(Run(args, "TOVEK_ASSETS=" + assets.string()), 1) << c.file << " in " << scene << "\n" << output;
            const char* message = scene == "CpuSandbox" ? c.named : c.spawned;
            EXPECT_NE(output.find(message), std::string::npos) << c.file << " in " << scene << "\n" << output;
            // The search for "did not load" starts at the scene's name, so the words must follow
            // it and not come from an earlier message.
            const auto said = output.find("Scene \"" + scene + "\"");
            EXPECT_TRUE(said != std::string::npos && output.find("did not load", said) != std::string::npos)
                << c.file << " in " << scene << "\n"
                << output;
        }
        // A start that fails says why even with the log off, also when the spawner found the fault.
        EXPECT_EQ(Run("--headless --frames 5 --log-level off --scene Launcher --data-dir " + Path("data"),
                      "TOVEK_ASSETS=" + assets.string()),
                  1);
        EXPECT_NE(output.find(c.spawned), std::string::npos) << c.file << "\n" << output;
    }
}

TEST_F(BadInput, TheLogLevelHoldsFromTheFirstMessage) {
    // The chosen message appears at info and is gone at warning, so it serves as a probe for the
    // level in force.
    struct Case {
        const char* level;
        bool said;
    } cases[] = {{"info", true}, {"warning", false}, {"off", false}};
    for (const Case& c : cases) {
        // The level comes last on the command line, after the option that causes the message, so
        // it must take effect before that message is given out.
        EXPECT_EQ(Run("--headless --frames 1 --scene Sandbox --human-port 0 --data-dir " + Path("data") +
                      " --log-level " + c.level),
                  0)
            << output;
        EXPECT_EQ(output.find("The human plays on port 0") != std::string::npos, c.said) << c.level << "\n" << output;
    }
    EXPECT_EQ(Run("--headless --frames 1 --scene Sandbox --human-port 0 --log-level off --data-dir " + Path("data")),
              0);
    // Exact equality covers stdout and stderr together, so any line that bypasses the level fails
    // here, not just the probe message.
    EXPECT_EQ(output, "") << "nothing at all is said with the log off";
}

// With --mode training the same level is refused with status 2. Here training comes from the
// scene, so the run goes on, ends with 0 and mentions the ignored option.
TEST_F(BadInput, TrainingStartedByItsSceneIgnoresACpuLevelAndSaysSo) {
    // Asserted, because the trace read below depends on the run having succeeded.
    ASSERT_EQ(Run("--headless --frames 2 --scene Training --cpu-level 5 --data-dir " + Path("data") + " --trace " +
                  Path("trace.jsonl")),
              0)
        << output;
    EXPECT_NE(output.find("--cpu-level 5 is ignored: training always plays CPU level 1"), std::string::npos) << output;
    std::ifstream in(Path("trace.jsonl"));
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // The comma after the 1 is part of the search, so a level such as 10 would not match. The
    // first trace line is enough to show the level the run started with.
    EXPECT_NE(line.find("\"iCpuLevel\": 1,"), std::string::npos) << line.substr(0, 400);
}

}  // namespace
