// Traces: one JSON line after every physics step with the state of every fighter in the scene, the
// scene and its load count, the preferences, the match, the advert overlay, the camera's viewport,
// the objects kept across loads, and the UI texts and buttons that changed since the line before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace tovek {
class World;
}

namespace tovek::app {

class TraceWriter {
  public:
    ~TraceWriter();
    bool Open(const std::string& path, std::string& error);
    /// Writes the line for the step that just ended. False once a write has failed (a full disk):
    /// `error()` then names the file and the reason, and nothing more is written.
    bool WriteStep(World& world);
    /// Flushes and closes the file; false with the reason when that fails or a write failed before.
    bool Close(std::string& error);
    const std::string& error() const { return error_; }

  private:
    void AppendMatch(World& world);
    void AppendUi(World& world);
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string line_;  ///< reused between steps
    int lastLoad_ = -1;
    std::map<std::string, std::string> lastUi_;  ///< object path -> its last written entry
    std::string error_;
    int64_t lastSceneLoad_ = -1;  ///< the scene load whose first line carried the globals
};

}  // namespace tovek::app
