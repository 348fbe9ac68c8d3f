#include "engine/io/json_text.h"

namespace tovek {
namespace {

using Json = nlohmann::json;

/// Builds the document like the library's own parser, but keeps where and in which field a value
/// failed (a number too large for a double, 1e400, is reported like any other bad value instead of
/// escaping as an exception without a place) and stops at the first level past kMaxJsonDepth.
class LimitedParser : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    explicit LimitedParser(Json& out) : json_sax_dom_parser(out, false) {}
    bool key(std::string& k) {
        lastKey = k;
        return json_sax_dom_parser::key(k);
    }
    bool start_object(std::size_t n) { return Enter() && json_sax_dom_parser::start_object(n); }
    bool start_array(std::size_t n) { return Enter() && json_sax_dom_parser::start_array(n); }
    bool end_object() {
        --depth;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth;
        return json_sax_dom_parser::end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
        failed = true;
        byte = position;
        message = ex.what();
        lastToken = token;
        return false;
    }
    bool failed = false, tooDeep = false;
    int depth = 0;
    std::size_t byte = 0;
    std::string message, lastKey, lastToken;

  private:
    bool Enter() {
        if (++depth <= kMaxJsonDepth) return true;
        failed = tooDeep = true;
        return false;
    }
};

/// The byte offset of the opening bracket that goes one level past kMaxJsonDepth. The parser read
/// the text up to there as valid JSON, so strings are told apart from structure exactly.
size_t TooDeepOffset(std::string_view text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '{' || ch == '[') {
            if (++depth > kMaxJsonDepth) return i;
        } else if (ch == '}' || ch == ']') {
            --depth;
        }
    }
    return text.size();
}

/// Compact JSON of `v` into `out` until `out` passes `max`; each level writes a bracket before it
/// descends, so the recursion is no deeper than `max`.
void WriteShortString(std::string_view s, std::string& out, size_t max) {
    out += '"';
    AppendEscaped(out, s.substr(0, CutAt(s, max >= out.size() ? max - out.size() + 1 : 0)));
    out += '"';
}

void WriteShort(const Json& v, std::string& out, size_t max) {
    if (out.size() > max) return;
    switch (v.type()) {
        case Json::value_t::string:
            WriteShortString(v.get_ref<const std::string&>(), out, max);
            return;
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end() && out.size() <= max; ++it) {
                if (!first) out += ',';
                first = false;
                WriteShortString(it.key(), out, max);
                out += ':';
                WriteShort(it.value(), out, max);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (auto it = v.begin(); it != v.end() && out.size() <= max; ++it) {
                if (!first) out += ',';
                first = false;
                WriteShort(*it, out, max);
            }
            out += ']';
            return;
        }
        default:
            out += v.dump();  // numbers, booleans, null, binary: short by nature
    }
}

}  // namespace

bool ParseJson(std::string_view text, Json& out, JsonFault& fault) {
    Json parsed;
    LimitedParser sax(parsed);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &sax) && !sax.failed;
    if (ok) {
        out = std::move(parsed);
        return true;
    }
    fault = JsonFault{};
    fault.tooDeep = sax.tooDeep;
    if (!sax.lastKey.empty()) fault.field = QuoteText(sax.lastKey);
    // Turn the byte offset into a line and column a person can find.
    const size_t offset = sax.tooDeep ? TooDeepOffset(text) : sax.byte > 0 ? sax.byte - 1 : 0;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++fault.line;
            fault.column = 1;
        } else {
            ++fault.column;
        }
    }
    if (sax.tooDeep) {
        fault.message = "arrays and objects nest deeper than the limit of " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }
    std::string what = sax.message;
    // The parser echoes what it read last, which may be a whole unterminated 50 MB string.
    if (sax.lastToken.size() > kQuoteChars) {
        const std::string quoted = "'" + sax.lastToken + "'";
        if (auto at = what.find(quoted); at != std::string::npos) {
            const size_t keep = CutAt(sax.lastToken, kQuoteChars);
            what.replace(at, quoted.size(),
                         "'" + sax.lastToken.substr(0, keep) + "...' (" + std::to_string(sax.lastToken.size()) +
                             " bytes in all)");
        }
    }
    if (auto p = what.find("parse error"); p != std::string::npos)
        what = what.substr(p);
    else if (auto q = what.find("] "); q != std::string::npos)
        what = what.substr(q + 2);
    fault.message = std::move(what);
    return false;
}

std::string DescribeLineFault(const JsonFault& fault) {
    std::string what = fault.message;
    if (!fault.message.starts_with("parse error") && !fault.field.empty()) what += " (field " + fault.field + ")";
    const std::string column = "column " + std::to_string(fault.column) + ": " + what;
    return fault.tooDeep ? column : "not valid JSON (" + column + ")";
}

std::string QuoteJson(const Json& value, size_t max) {
    if (value.is_string()) return QuoteText(value.get_ref<const std::string&>(), max);
    std::string out;
    WriteShort(value, out, max);
    if (out.size() <= max) return out;
    out.resize(CutAt(out, max));
    out += "... (cut)";
    return out;
}

}  // namespace tovek
