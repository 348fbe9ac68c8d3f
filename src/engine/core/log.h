// Logging with three levels and an optional context object; tests capture what is written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovek {

class Object;

enum class LogLevel { Info = 0, Warning = 1, Error = 2, Off = 3 };

struct LogMessage {
    LogLevel level;
    std::string text;
    std::string context;  ///< name of the context object, empty when none was given
};

class Log {
  public:
    static void Info(std::string_view text, const Object* context = nullptr);
    static void Warning(std::string_view text, const Object* context = nullptr);
    static void Error(std::string_view text, const Object* context = nullptr);
    static void Write(LogLevel level, std::string_view text, const Object* context = nullptr);

    /// Messages below this level are not printed (captures still see them).
    static void SetLevel(LogLevel level);
    static LogLevel Level();
    /// Whether a message of `level` would be printed. Per-step messages that allocate to format are
    /// written only then, so captures see them only at that level too.
    static bool IsEnabled(LogLevel level);
    /// Parses "info", "warning", "error" or "off"; false for anything else.
    static bool ParseLevel(std::string_view name, LogLevel& out);

    /// How a context object is named in a message. The scene layer installs it (the log sits
    /// below the objects it names); without it a context reads as nameless.
    using ContextNamer = const std::string& (*)(const Object& context);
    static void SetContextNamer(ContextNamer namer);
};

class GameContext;

/// Collects every message written while it lives (nested captures all receive them), in the game
/// context current where it is made (the game that runs on this thread, else the process).
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogMessage>& Messages() const { return messages_; }
    bool Contains(std::string_view text, LogLevel level) const;
    bool ContainsSubstring(std::string_view text) const;
    int Count(LogLevel level) const;
    void Clear() { messages_.clear(); }
    /// When true (the default) captured messages are not printed.
    bool silence = true;
    /// Messages below this level are neither kept nor silenced (a capture that watches for faults
    /// in a counted allocation-free stretch keeps only warnings and errors).
    LogLevel level = LogLevel::Info;

  private:
    friend class Log;
    std::vector<LogMessage> messages_;
    GameContext* context_;
};

}  // namespace tovek
