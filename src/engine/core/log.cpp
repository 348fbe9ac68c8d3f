/*
 * Hands each message first to the captures of the current game context and then to stderr, with a
 * separate level test for each. The print level and the list of captures live in the context, so
 * games on different threads log apart, while the function that names context objects is shared by
 * the whole process. A capture adds itself to the list when made and takes itself off when
 * destroyed.
 */
#include "engine/core/log.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/game_context.h"
#include "engine/core/quote.h"

namespace tovek {
namespace {

std::vector<LogCapture*>& Captures() {
    return GameContext::Current().captures;
}
const char* LevelName(LogLevel l) {
    switch (l) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
        default:
            return "off";
    }
}

const std::string& NoName(const Object&) {
    // The namer returns a reference, so the empty name needs storage that outlives the call.
    static const std::string kNone;
    return kNone;
}
// Written by one static initialiser of the scene layer, before any object exists.
Log::ContextNamer contextNamer = NoName;

}  // namespace

void Log::SetContextNamer(ContextNamer namer) {
    // Null puts the nameless default back, so Write can call the pointer without a check.
    contextNamer = namer ? namer : NoName;
}

void Log::Info(std::string_view t, const Object* c) {
    Write(LogLevel::Info, t, c);
}
void Log::Warning(std::string_view t, const Object* c) {
    Write(LogLevel::Warning, t, c);
}
void Log::Error(std::string_view t, const Object* c) {
    Write(LogLevel::Error, t, c);
}

void Log::Write(LogLevel level, std::string_view text, const Object* context) {
    // A message that nobody prints or keeps costs nothing: the game's per-step messages at a level
    // that is off must not reach the heap.
    bool kept = false;
    for (const LogCapture* cap : Captures()) kept = kept || level >= cap->level;
    const LogLevel printed = GameContext::Current().logLevel;
    // With printing at Warning, an Info message ends here unless some capture accepts Info.
    if (!kept && level < printed) return;
    bool silenced = false;
    for (LogCapture* cap : Captures()) {
        if (level < cap->level) continue;
        cap->messages_.push_back(
            LogMessage{level, std::string(text), context ? contextNamer(*context) : std::string()});
        // One silencing capture is enough to keep the message off stderr; the remaining captures
        // still receive it.
        silenced = silenced || cap->silence;
    }
    // The level is tested again because a message kept by a capture may still be below the print
    // level.
    if (silenced || level < printed) return;
    // A string_view need not end in a null byte, so the length is passed to the format explicitly.
    const int length = static_cast<int>(text.size());
    if (!context || contextNamer(*context).empty())
        std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), length, text.data());
    else
        std::fprintf(stderr, "[%s] %.*s (%s)\n", LevelName(level), length, text.data(),
                     ShortName(contextNamer(*context)).c_str());
}

void Log::SetLevel(LogLevel level) {
    GameContext::Current().logLevel = level;
}
LogLevel Log::Level() {
    return GameContext::Current().logLevel;
}
bool Log::IsEnabled(LogLevel level) {
    return level >= GameContext::Current().logLevel;
}

bool Log::ParseLevel(std::string_view name, LogLevel& out) {
    static constexpr std::pair<std::string_view, LogLevel> kNames[] = {
        {"info", LogLevel::Info}, {"warning", LogLevel::Warning}, {"error", LogLevel::Error}, {"off", LogLevel::Off}};
    for (auto& [n, l] : kNames)
        if (n == name) {
            // Written only on a match; an unknown name leaves the caller's value as it was.
            out = l;
            return true;
        }
    return false;
}

// The context is remembered because another one may be bound when the capture ends; it must
// outlive the capture.
LogCapture::LogCapture() : context_(&GameContext::Current()) {
    context_->captures.push_back(this);
}
LogCapture::~LogCapture() {
    auto& c = context_->captures;
    // Removes by value, not from the end, so captures may be destroyed in any order.
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}
bool LogCapture::Contains(std::string_view text, LogLevel level) const {
    // Matches the whole text and the exact level; a higher level does not count.
    return std::any_of(messages_.begin(), messages_.end(),
                       [&](const LogMessage& m) { return m.level == level && m.text == text; });
}
bool LogCapture::ContainsSubstring(std::string_view text) const {
    return std::any_of(messages_.begin(), messages_.end(),
                       [&](const LogMessage& m) { return m.text.find(text) != std::string::npos; });
}
int LogCapture::Count(LogLevel level) const {
    return static_cast<int>(
        std::count_if(messages_.begin(), messages_.end(), [&](const LogMessage& m) { return m.level == level; }));
}

}  // namespace tovek
