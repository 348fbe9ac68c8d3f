/*
 * Holds the untemplated half of the table-driven command line: strict number reading for the
 * parser, and the wording of usage and errors. UsageOf passes each entry's label through
 * UsageLabel into UsageEntry, while ParseByTable reads with ReadInteger and ReadNumber and turns a
 * refusal into KindError's message. No state is kept between calls.
 */
#include "app/option_table.h"

#include <charconv>
#include <cmath>

#include "engine/core/quote.h"

namespace tovek::app {
namespace {

constexpr size_t kIndent = 2;
constexpr size_t kColumn = 25;  ///< where help text starts
/// A label longer than this pushes its first help line along; a longer one puts it below.
constexpr size_t kLongestInlineLabel = 30;

}  // namespace

std::string JoinAlternatives(const std::vector<std::string>& words, const std::string& last) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? last : ", ";
        text += words[i];
    }
    return text;
}

std::string UsageLabel(const std::string& name, const std::string& argument, const std::string& label) {
    if (!label.empty()) return label;
    return argument.empty() ? name : name + " " + argument;
}

std::string UsageEntry(const std::string& label, const std::string& help) {
    std::string text(kIndent, ' ');
    text += label;
    // At least two spaces must part label and help. Labels of up to 21 characters are padded to
    // the column ("--seed N" has 8 and gets 15 spaces), those of 22 to 30 get two spaces, longer
    // ones a new line.
    if (kIndent + label.size() + 2 <= kColumn)
        text.append(kColumn - kIndent - label.size(), ' ');
    else if (label.size() <= kLongestInlineLabel)
        text += "  ";
    else
        text += "\n" + std::string(kColumn, ' ');
    for (size_t start = 0;;) {
        const size_t end = help.find('\n', start);
        text += help.substr(start, end == std::string::npos ? std::string::npos : end - start);
        text += "\n";
        if (end == std::string::npos) break;
        start = end + 1;
        text.append(kColumn, ' ');
    }
    return text;
}

// The whole text must be used up: "12x" fails but leaves 12 in `out`, so test the result first.
// Empty text and values beyond int64 fail too.
bool ReadInteger(const std::string& text, int64_t& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ReadNumber(const std::string& text, double& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars also reads "inf" and "nan"; isfinite refuses them.
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(out);
}

std::string KindError(const std::string& name, ArgKind kind, int64_t lo, int64_t hi,
                      const std::vector<std::string>& choices, const std::string& given) {
    std::string expected;
    switch (kind) {
        case ArgKind::Integer:
            expected = "an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
            break;
        case ArgKind::Number:
            expected = "a number of at least " + std::to_string(lo);
            break;
        case ArgKind::Choice:
            expected = JoinAlternatives(choices);
            break;
        // ParseByTable itself never refuses the remaining kinds, so this is a fallback.
        default:
            expected = "a value";
            break;
    }
    return "option " + name + " expects " + expected + ", got " + QuoteText(given);
}

}  // namespace tovek::app
