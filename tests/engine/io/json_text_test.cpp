// Outside JSON: the parse refuses nesting past the limit with its place, and error texts quote
// outside names and values as short prefixes.
#include <gtest/gtest.h>

#include <string>

#include "engine/io/json_text.h"

namespace tovek {
namespace {

using Json = nlohmann::json;

std::string Nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

TEST(JsonText, TheParseTakesNestingUpToTheLimitAndRefusesOneLevelMoreWithItsPlace) {
    struct Case {
        std::string text;
        bool ok;
        int line, column;
        std::string field;
    } cases[] = {
        {Nested(kMaxJsonDepth), true, 0, 0, ""},
        {Nested(kMaxJsonDepth + 1), false, 1, kMaxJsonDepth + 1, ""},
        {Nested(200000), false, 1, kMaxJsonDepth + 1, ""},
        // The fault names the line, the column of the bracket one level too deep (the object is the
        // first level, so the 256th bracket), and the field.
        {"{\"a\": 1,\n \"wx\": " + Nested(kMaxJsonDepth + 5) + "}", false, 2, 8 + kMaxJsonDepth - 1, "\"wx\""},
        // Brackets inside strings are text, not nesting.
        {"{\"s\": \"" + std::string(1000, '[') + "\", \"t\": " + Nested(kMaxJsonDepth - 1) + "}", true, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        Json out = "untouched";
        JsonFault fault;
        ASSERT_EQ(ParseJson(c.text, out, fault), c.ok) << fault.message;
        if (c.ok) continue;
        EXPECT_TRUE(fault.tooDeep);
        EXPECT_EQ(out, "untouched");
        EXPECT_EQ(fault.line, c.line);
        EXPECT_EQ(fault.column, c.column);
        EXPECT_EQ(fault.field, c.field);
        EXPECT_EQ(fault.message, "arrays and objects nest deeper than the limit of 256 levels");
    }
}

TEST(JsonText, ParseFaultsQuoteWhatWasReadAsAShortPrefix) {
    const std::string unterminated = "{\"name\": \"" + std::string(1 << 20, 'N');
    JsonFault fault;
    Json out;
    ASSERT_FALSE(ParseJson(unterminated, out, fault));
    EXPECT_FALSE(fault.tooDeep);
    EXPECT_LT(fault.message.size(), 400u) << fault.message.substr(0, 400);
    EXPECT_NE(fault.message.find("parse error at line 1"), std::string::npos) << fault.message;
    EXPECT_NE(fault.message.find("...' (1048577 bytes in all)"), std::string::npos) << fault.message;

    const std::string hugeNumber = "{\"x\": 1" + std::string(5000, '0') + "e999}";
    ASSERT_FALSE(ParseJson(hugeNumber, out, fault));
    EXPECT_LT(fault.message.size(), 400u) << fault.message.substr(0, 400);
    EXPECT_NE(fault.message.find("number overflow parsing '1000"), std::string::npos) << fault.message;
    EXPECT_EQ(fault.field, "\"x\"");
}

TEST(JsonText, QuoteTextCutsLongTextAtACharacterAndSaysSo) {
    struct Case {
        std::string text;
        size_t max;
        std::string quoted;
    } cases[] = {
        {"P0 Jony", 100, "\"P0 Jony\""},
        {"a\"b\\c\nd\x01", 100, "\"a\\\"b\\\\c\\nd\\x01\""},
        {std::string(1 << 20, 'N'), 5, "\"NNNNN...\" (1048576 bytes in all)"},
        // "é" is two bytes: a cut after three bytes keeps "aé" rather than half a character.
        {"a\xc3\xa9\xc3\xa9", 4, "\"a\xc3\xa9...\" (5 bytes in all)"},
        {"exactly", 7, "\"exactly\""},
    };
    for (const Case& c : cases) EXPECT_EQ(QuoteText(c.text, c.max), c.quoted);
    EXPECT_EQ(CutText(std::string(10, 'p'), 4), "pppp... (10 bytes in all)");
    EXPECT_EQ(CutText("/tmp/a.json", 100), "/tmp/a.json");
}

TEST(JsonText, QuoteJsonWritesAShortPrefixOfAnyValueWithoutWalkingItDeeply) {
    // Built in memory, so deeper than any parse lets through: the quote must not recurse down it.
    Json deep = Json::array();
    Json* at = &deep;
    for (int i = 0; i < 200000; ++i) at = &(at->emplace_back(Json::array()));
    Json wide = Json::object();
    wide[std::string(1 << 20, 'k')] = std::string(1 << 20, 'v');
    struct Case {
        const Json* value;
        std::string quoted;
    } cases[] = {
        {&deep, std::string(20, '[') + "... (cut)"},
        {&wide, "{\"" + std::string(18, 'k') + "... (cut)"},
    };
    for (const Case& c : cases) EXPECT_EQ(QuoteJson(*c.value, 20), c.quoted);
    EXPECT_EQ(QuoteJson(Json::parse(R"({"a": [1, 2.5, true, null]})")), R"({"a":[1,2.5,true,null]})");
    EXPECT_EQ(QuoteJson(Json(std::string(300, 'x'))), QuoteText(std::string(300, 'x')));
}

}  // namespace
}  // namespace tovek
