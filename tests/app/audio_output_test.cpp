// A windowed run on a machine whose sound device cannot be opened says so in one line of its own
// instead of the audio library's; a developer who sets ALSOFT_LOGLEVEL gets the library's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

int CountLines(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
    return n;
}

TEST(AudioOutput, AWindowedRunWithoutASoundDeviceSaysSoInOneLineOfItsOwn) {
    tovek::testing::TempDir dir("audio-output");
    // The ALSA back-end alone, pointed at a device no machine has: the open fails everywhere alike.
    std::ofstream(dir.path() / "alsoft.conf") << "[alsa]\ndevice = tovek-no-such-device\n";
    std::ofstream(dir.path() / "jab.jsonl")
        << "{\"frame\": 3, \"finger\": 0, \"phase\": \"Began\", \"wx\": -0.75, \"wy\": 0.7}\n"
           "{\"frame\": 5, \"finger\": 0, \"phase\": \"Ended\", \"dx\": 0, \"dy\": 0}\n";
    struct Case {
        const char* env;
        int ours, library;  // library: -1 for "at least one"
    };
    const Case cases[] = {
        {"env -u ALSOFT_LOGLEVEL", 1, 0},
        {"env ALSOFT_LOGLEVEL=3", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        const std::string cmd =
            std::string(c.env) +
            " SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=alsa ALSOFT_CONF=" + (dir.path() / "alsoft.conf").string() + " " +
            TOVEK_BINARY + " --scene Sandbox --fps 50 --seconds 0.6 --no-analytics --data-dir " + dir.path().string() +
            " --touch-script " + (dir.path() / "jab.jsonl").string() + " 2>&1 >/dev/null";
        std::string err;
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) err += buf;
        EXPECT_EQ(::pclose(p), 0) << err;
        EXPECT_EQ(CountLines(err, "[warning] Audio: no output device; running silent"), c.ours) << err;
        const int library = CountLines(err, "ALSA lib") + CountLines(err, "AL lib");
        if (c.library < 0) {
            EXPECT_GT(library, 0) << err;
        } else {
            EXPECT_EQ(library, c.library) << err;
            EXPECT_EQ(err, "[warning] Audio: no output device; running silent\n");
        }
    }
}

}  // namespace
