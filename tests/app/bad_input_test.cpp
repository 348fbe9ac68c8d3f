// Bad input given to the real executable: each case exits with its status and a message naming what
// was wrong, and destroys nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own and runs the executable through the shell, keeping
// the exit status and the combined output for the checks.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tovek_bad_input_" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left, so a test never starts
        // with stale files.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // game is started.
    void Write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
    // A file that cannot be opened reads as an empty string, not as an error.
    std::string Read(const std::string& name) const {
        std::ifstream in(dir / name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    /// Runs the game with `args` (and `env` before it); returns the exit status, output in `output`.
    int Run(const std::string& args, const std::string& env = "") {
        const std::string out = Path("output.txt");
        // The shell splits `args` at spaces, so paths in it must not contain any. `env` takes the
        // form NAME=value and applies to this one command. Standard error follows standard output
        // into the same file, which each run overwrites.
        const std::string cmd = env + " " TOVEK_BINARY " " + args + " >" + out + " 2>&1";
        const int raw = std::system(cmd.c_str());
        output = Read("output.txt");
        // Death by signal becomes 128 plus the signal number, for example 139 for signal 11, so a
        // crash cannot pass for the expected 1 or 2.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

    fs::path dir;
    std::string output;
};

const char* kScript = "{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"x\": 640, \"y\": 400}\n";

TEST_F(BadInput, EachCaseExitsWithItsStatusAndMessageAndKeepsTheFiles) {
    Write("script.jsonl", kScript);
    // 1e400 is beyond the largest double, about 1.8e308. The number fills columns 50 to 54 of this
    // line, and the expected message names its last column.
    Write("overflow.jsonl", "{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"x\": 1e400, \"y\": 2}\n");
    Write("recording.jsonl", kScript);
    // Opening a pipe for writing blocks while nobody reads it, so the game has to refuse this path
    // before it opens it.
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    // `message` needs to be only a part of the output. The script is named as the trace twice,
    // once spelled with "/./", so comparing the two paths as text would not be enough to notice
    // the clash.
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--headless --frames 1 --touch-script " + Path("overflow.jsonl"), 1,
         Path("overflow.jsonl") + ":1: not valid JSON (column 54: number overflow parsing '1e400' (field \"x\"))"},
        {"--headless --frames 3 --trace /dev/full", 1, "cannot write trace /dev/full: No space left on device"},
        {"--headless --frames 1 --screenshot " + Path("pipe"), 2, "--screenshot: " + Path("pipe") + " exists and is not a regular file"},
        {"--headless --frames 1 --screenshot " + dir.string(), 2, "is not a regular file"},
        {"--headless --frames 1 --touch-script " + Path("script.jsonl") + " --trace " + Path("script.jsonl"), 2,
         "option --trace " + Path("script.jsonl") + " names the same file as --touch-script, which would be overwritten"},
        {"--headless --frames 1 --touch-script " + Path("script.jsonl") + " --trace " + dir.string() + "/./script.jsonl", 2,
         "names the same file as --touch-script"},
        {"--headless --frames 1 --record-touches " + Path("recording.jsonl"), 2,
         "option --record-touches records the touch screen of a windowed session"},
        {"--headless --frames 1 --scene Nowhere", 1, "Unknown scene \"Nowhere\""},
        {"--headless --frames 1 --bench nothing-like-this", 2, "unknown benchmark \"nothing-like-this\""},
        {"--headless --frames 1 --cpu-policy policies/nowhere.json", 1,
         "--cpu-policy: policy \"policies/nowhere.json\" is neither an asset nor a file"},
        {"--headless --frames 1 --cpu-policy " + Path("script.jsonl"), 1, "--cpu-policy: " + Path("script.jsonl") + ":"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << c.args << "\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.args << "\n" << output;
    }
    // Checked once after all the cases: the files named as outputs must still hold their text, and
    // the pipe must still be a pipe and not a picture put in its place.
    EXPECT_EQ(Read("script.jsonl"), kScript);
    EXPECT_EQ(Read("recording.jsonl"), kScript);
    struct stat st {};
    ASSERT_EQ(::stat(Path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(BadInput, BrokenContentEndsTheRunNamingTheFileAndPlace) {
    struct Case {
        const char* file;  ///< in assets/
        const char* from;  ///< the first occurrence is replaced
        const char* to;
        const char* message;
    } cases[] = {
        {"animators/jony.json", "\"Idle\"", "\"Idel\"", "animators/jony.json: layers[0].default: unknown state \"Idel\""},
        {"templates/jony.json", "{", "{,", "templates/jony.json:1:2: parse error"},
        {"scenes/sandbox.json", "\"objects\"", "\"objects\": 1e999, \"x\"", "scenes/sandbox.json:2:"},
    };
    for (const Case& c : cases) {
        const fs::path assets = dir / "assets";
        // Starts each case from a whole set of assets, so only its own file is broken; fs::copy
        // would also throw on files that already exist.
        fs::remove_all(assets);
        fs::copy(TOVEK_SOURCE_ASSETS_FOR_TESTS, assets, fs::copy_options::recursive);
        std::string text;
        {
            std::ifstream in(assets / c.file);
            std::stringstream ss;
            ss << in.rdbuf();
            text = ss.str();
        }
        // Without a match the assets would stay intact and the case would test nothing, so a
        // missing `from` text stops the test before replace is given npos.
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.file;
        text.replace(at, std::string(c.from).size(), c.to);
        std::ofstream(assets / c.file) << text;
        // TOVEK_ASSETS points the game at the broken copy, leaving the source assets untouched.
        EXPECT_EQ(Run("--headless --seconds 1 --log-level off --scene Sandbox", "TOVEK_ASSETS=" + assets.string()), 1)
            << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.file << "\n" << output;
        // The scene must be named even when the broken file is an animator or a template.
        EXPECT_NE(output.find("\"Sandbox\""), std::string::npos) << "names the scene\n" << output;
    }
}

}  // namespace
