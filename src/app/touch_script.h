// Touch scripts: a JSON Lines file of finger samples that feeds the touch screen frame by frame, and
// the recorder that writes a session's real touches in the same format.
//
// One sample per line: {"frame": 12, "finger": 0, "phase": "Moved", "x": 640, "y": 300, "dx": 0, "dy": 25}
// The position is "x"/"y" (pixels, y up), "wx"/"wy" (world units, through the main camera) or
// "at": "OBJECT NAME" (that object's screen point when the sample is fed, plus "wx"/"wy" as a world
// offset; a path "A/B" names a child); a missing position is the finger's previous position plus the
// delta; a missing delta is the difference to the finger's previous position (0 for Began).
// A line {"frame": 40, "key": "R"} is the restart key pressed in that frame (the scene reloads at its
// end), so a session with restarts replays step for step.
//
// A press line {"frame": 40, "press": "GameUI/Canvas/Leave Button"} touches the centre of the UI
// element at that object path: Began at that frame, Ended at the next, through the UI's own hit
// test, so a hidden or non-interactable button gets no click.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/input/touch_sample.h"

namespace tovek::app {

class TouchScript {
  public:
    struct Entry {
        int64_t frame = 0;
        int32_t finger = 0;
        FingerPhase phase = FingerPhase::Began;
        std::optional<Vec2> screen;  ///< pixels
        std::optional<Vec2> world;   ///< world units, converted when fed
        std::optional<Vec2> delta;   ///< pixels
        std::string press;           ///< a press line: the UI element's object path
        std::string at;              ///< an object whose screen point is the position; empty: none
        Vec2 atOffset{};             ///< world units added to the object's position
        int line = 0;
    };
    /// Finger ids of press lines: this plus the line number, clear of any real finger.
    static constexpr int32_t kPressFingerBase = 1 << 24;
    /// The screen centre (pixels) of the UI element at an object path, or a message why there is none.
    using UiLocator = std::function<std::optional<Vec2>(const std::string& path, std::string& why)>;

    /// Parses the whole file; on a malformed line returns false with "FILE:LINE: message".
    bool Load(const std::string& path, std::string& error);
    bool Parse(const std::string& text, const std::string& name, std::string& error);

    /// Appends the samples of `frame` to `out`. `worldToScreen` converts "wx"/"wy" positions.
    void Feed(int64_t frame, const std::function<Vec2(Vec2)>& worldToScreen, std::vector<TouchSample>& out);
    /// The screen point of a named object plus a world offset, or none when no such object is active.
    using ObjectToScreen = std::function<std::optional<Vec2>(const std::string& name, Vec2 worldOffset)>;
    /// As above, resolving "at" samples and press lines; a sample whose object or UI element cannot be
    /// found is dropped and false returned with "FILE:LINE: message" in `error`.
    bool Feed(int64_t frame, const std::function<Vec2(Vec2)>& worldToScreen, const ObjectToScreen& objectToScreen,
              const UiLocator& locate, std::vector<TouchSample>& out, std::string& error);
    /// Without press lines' UI look-up (a press then fails, naming its line).
    bool Feed(int64_t frame, const std::function<Vec2(Vec2)>& worldToScreen, const ObjectToScreen& objectToScreen,
              std::vector<TouchSample>& out, std::string& error) {
        return Feed(frame, worldToScreen, objectToScreen, nullptr, out, error);
    }
    /// Whether the restart key was pressed in `frame`.
    bool RestartsAt(int64_t frame) const;
    bool Finished() const { return next_ >= entries_.size(); }
    int64_t LastFrame() const { return entries_.empty() ? -1 : entries_.back().frame; }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<int64_t>& restartFrames() const { return restartFrames_; }

  private:
    std::vector<Entry> entries_;
    std::vector<int64_t> restartFrames_;  ///< in frame order
    size_t next_ = 0;
    /// Each finger's last position; a short flat list, so that feeding a frame never allocates once
    /// every finger of the script has been seen.
    std::vector<std::pair<int32_t, Vec2>> lastPosition_;
    std::string name_;
    struct PendingEnd {
        int64_t frame;
        TouchSample sample;
    };
    std::vector<PendingEnd> pendingEnds_;
};

/// Writes every frame's samples as touch-script lines.
class TouchRecorder {
  public:
    ~TouchRecorder();
    bool Open(const std::string& path, std::string& error);
    /// Appends the frame's samples. False once a write has failed (a full disk): `error()` then names
    /// the file and the reason, and nothing more is written.
    bool Write(int64_t frame, const std::vector<TouchSample>& samples);
    /// Records the restart key pressed in `frame`; false as Write.
    bool WriteRestart(int64_t frame);
    /// Closes the file; false with the reason when that fails or a write failed before.
    bool Close(std::string& error);
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }

  private:
    bool Put(const char* text, size_t size);
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace tovek::app
