/*
 * Shortens and escapes text for messages. Both quoting functions let CutAt choose the cut and add
 * the full byte count only when something was dropped; the quoted form escapes after cutting, so
 * its limit counts bytes of the input, not of the output.
 */
#include "engine/core/quote.h"

namespace tovek {
namespace {

/// Whether byte `b` continues a UTF-8 sequence (so a cut before it would split a character).
bool Continues(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

size_t CutAt(std::string_view text, size_t max) {
    if (text.size() <= max) return text.size();
    size_t n = max;
    // A UTF-8 character has at most three continuation bytes, so three steps back suffice. If a
    // two-byte character starts at index 1 and max is 2, n drops to 1.
    for (int back = 0; back < 3 && n > 0 && Continues(static_cast<unsigned char>(text[n])); ++back) --n;
    return n;
}

void AppendEscaped(std::string& out, std::string_view text) {
    static const char* kHex = "0123456789abcdef";
    // Unsigned, so bytes from 0x80 up pass through instead of comparing as negative control codes.
    for (unsigned char ch : text) {
        if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch == '\\' || ch == '"') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch == 0x7f) {
            out += "\\x";
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        } else {
            out += static_cast<char>(ch);
        }
    }
}

std::string QuoteText(std::string_view text, size_t max) {
    const size_t keep = CutAt(text, max);
    std::string out(1, '"');
    AppendEscaped(out, text.substr(0, keep));
    if (keep == text.size()) {
        out += '"';
    } else {
        out += "...\" (";
        out += std::to_string(text.size());
        out += " bytes in all)";
    }
    return out;
}

std::string CutText(std::string_view text, size_t max) {
    const size_t keep = CutAt(text, max);
    if (keep == text.size()) return std::string(text);
    return std::string(text.substr(0, keep)) + "... (" + std::to_string(text.size()) + " bytes in all)";
}

}  // namespace tovek
