// Quoting outside names and values in error texts: a short prefix, marked when cut, so a 50 MB
// name costs a line of log, not 50 MB of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovek {

/// The most characters of an outside name or value an error text quotes.
constexpr size_t kQuoteChars = 100;
/// The most bytes of an outside path an error text writes (longer than the system opens anyway).
constexpr size_t kPathChars = 4096;

/// `text` in double quotes with quotes, backslashes and control bytes escaped; longer than `max`
/// bytes, it is cut at a character boundary and marked: "abc..." (1048576 bytes in all).
std::string QuoteText(std::string_view text, size_t max = kQuoteChars);
/// `text` as it is when it has at most `max` bytes, else its first `max` bytes (at a character
/// boundary) and "... (N bytes in all)": for outside names that a message writes unquoted, such as
/// file paths before ":line:".
std::string CutText(std::string_view text, size_t max = kPathChars);
/// An outside name (an object's, a brain's) that a message writes unquoted, cut to kQuoteChars.
inline std::string ShortName(std::string_view name) {
    return CutText(name, kQuoteChars);
}
/// The length of the longest prefix of `text` of at most `max` bytes that ends on a character boundary.
size_t CutAt(std::string_view text, size_t max);
/// Appends `text` with quotes, backslashes and control bytes escaped.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace tovek
