// Reading JSON that comes from outside (assets, scripts, trainer messages) and quoting it back in
// error texts. Every reader goes through ParseJson, so no document the game holds nests deeper than
// kMaxJsonDepth and the library's recursive walks (copies, comparisons, dumps) stay shallow; every
// error that echoes an outside name or value goes through QuoteText or QuoteJson, so a 50 MB name
// costs a line of log, not 50 MB of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/quote.h"

namespace tovek {

/// Arrays and objects inside each other that a document may have. The deepest shipped asset nests
/// 23; a scene's 64 levels of objects, each with its children array, fit well inside.
constexpr int kMaxJsonDepth = 256;

/// Where and why a text did not parse.
struct JsonFault {
    int line = 1;          ///< 1-based
    int column = 1;        ///< 1-based, in bytes
    std::string message;   ///< the parser's words ("parse error at line 1, column 3: ..."), quotes cut short
    std::string field;     ///< the last object key read before the fault (quoted short), empty when none
    bool tooDeep = false;  ///< nesting past kMaxJsonDepth, the text itself may be valid JSON
};

/// Parses one JSON value from `text`; false with `fault` filled when it is not JSON, a number does
/// not fit a double, or it nests deeper than kMaxJsonDepth. `out` is left alone on failure.
bool ParseJson(std::string_view text, nlohmann::json& out, JsonFault& fault);

/// The fault of a one-line document (a line of a JSON Lines file) for "FILE:LINE: " to precede:
/// "not valid JSON (column C: ...)", or "column C: arrays and objects nest deeper than ..." for a
/// line that is JSON but too deep; a fault in a value names the field.
std::string DescribeLineFault(const JsonFault& fault);

/// A value as compact JSON text, at most about `max` characters of it; a longer one ends in
/// "... (cut)". Strings are quoted as QuoteText quotes them. Never walks deeper than `max` levels.
std::string QuoteJson(const nlohmann::json& value, size_t max = kQuoteChars);

}  // namespace tovek
