// Where the game's level events go. The game reports its progress through the CPU levels as level
// events; the service that keeps them is a seam, so a build or a test can put its own behind it. The
// standard one appends each event as a JSON line to <data dir>/analytics.jsonl, stamped with the
// game clock and nothing else: no wall clock, no machine or user identifiers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace tovek::game {

class AnalyticsService {
  public:
    virtual ~AnalyticsService() = default;
    /// One level event ("LevelStart", "LevelFail", "LevelComplete", "LevelUp") for a level name.
    virtual void LevelEvent(std::string_view event, std::string_view level, float gameTime) = 0;

    /// The service events go to; null when analytics are off.
    static AnalyticsService* Current();
    /// Replaces the service (null turns analytics off); returns the previous one.
    static std::unique_ptr<AnalyticsService> Set(std::unique_ptr<AnalyticsService> service);
    /// The service a run starts with: the file in the data directory, or none when `enabled` is false.
    static void InstallDefault(bool enabled);
};

/// Appends `{"time": 12.34, "event": "LevelStart", "level": "Singles3"}` lines to a file; when the
/// file has reached `rotateBytes` it becomes "<file>.1" (replacing an older one) and a new file
/// begins. The file always ends in a whole line: a line that cannot be written whole (a full disk)
/// is taken back, and a partial line left by an earlier run is cut off before the next is appended.
/// A failure to write is logged once and the game goes on.
class JsonlAnalyticsService : public AnalyticsService {
  public:
    explicit JsonlAnalyticsService(std::filesystem::path file, uintmax_t rotateBytes = 1u << 20);
    void LevelEvent(std::string_view event, std::string_view level, float gameTime) override;
    const std::filesystem::path& file() const { return file_; }

    /// The line written for an event, newline included.
    static std::string Line(std::string_view event, std::string_view level, float gameTime);

  protected:
    /// One write(2) of the line's rest; a test puts a failing disk behind it.
    virtual ssize_t WriteSome(int fd, const char* data, size_t size);

  private:
    bool AppendWhole(int fd, const std::string& line, std::string& reason);

    std::filesystem::path file_;
    uintmax_t rotateBytes_;
    bool reportedFailure_ = false;
};

}  // namespace tovek::game
