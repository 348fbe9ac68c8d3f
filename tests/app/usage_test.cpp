// The README's command-line block and --help name the same options.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/options.h"

namespace tovek::app {
namespace {

std::set<std::string> OptionsIn(const std::string& text) {
    std::set<std::string> found;
    // A letter must follow the two dashes, so a bare run of dashes is no option. The name ends at
    // the first character that is neither a lower-case letter nor a dash: "--port 5005" gives
    // "--port".
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

TEST(Usage, TheReadmesCommandLineBlockListsEveryOptionOfHelpAndNoOther) {
    std::ifstream in(std::string(TOVEK_SOURCE_ROOT) + "/README.md");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string readme = ss.str();
    const auto heading = readme.find("## Command line");
    ASSERT_NE(heading, std::string::npos);
    const auto open = readme.find("```", heading);
    // Searching from open + 3 steps past the opening fence; from open itself it would find that
    // same fence again and the block would be empty.
    const auto close = readme.find("```", open + 3);
    ASSERT_NE(close, std::string::npos);
    const std::set<std::string> block = OptionsIn(readme.substr(open, close - open));
    std::set<std::string> help = OptionsIn(UsageText());
    for (const std::string& o : help) EXPECT_TRUE(block.count(o)) << o << " is in --help but not in the README's block";
    for (const std::string& o : block) EXPECT_TRUE(help.count(o)) << o << " is in the README's block but not in --help";
    // Two empty sets would pass both loops above, so these named options prove that the block was
    // really read.
    EXPECT_TRUE(block.count("--cpu-policy"));
    EXPECT_TRUE(block.count("--endless"));
}

}  // namespace
}  // namespace tovek::app
