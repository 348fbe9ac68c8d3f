// Traces: one JSON line after every physics step with the state of every fighter in the scene.
#pragma once

#include <cstdio>
#include <string>

namespace tovek {
class World;
}

namespace tovek::app {

class TraceWriter {
public:
    ~TraceWriter();
    bool Open(const std::string& path, std::string& error);
    /// Writes the line for the step that just ended.
    void WriteStep(World& world);

private:
    std::FILE* file_ = nullptr;
    std::string line_;  ///< reused between steps
};

}  // namespace tovek::app
