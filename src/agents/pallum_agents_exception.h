// The learning-agent framework's error. It carries the message and the process exit status that a
// run ends with when the error reaches the academy (2 for a bad trainer port, else 1). It does not
// touch the game clock: the academy that catches it reports it and ends the run.
#pragma once

#include <stdexcept>
#include <string>

namespace tovek::game {

class PallumAgentsException : public std::runtime_error {
  public:
    explicit PallumAgentsException(const std::string& message, int exitStatus = 1)
        : std::runtime_error(message), exitStatus_(exitStatus) {}
    int exitStatus() const { return exitStatus_; }

  private:
    int exitStatus_;
};

}  // namespace tovek::game
