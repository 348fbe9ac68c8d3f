// CPU scripts: named actions for CPU fighters, one JSON object a line,
//   {"step": 120, "fighter": "P1 Jony", "action": "LargeRight"}
// with the action by name or number (0..20). Each action is issued in the tree relay's slot of its
// physics step, as a tree would issue it; lines of one step apply in file order. A fighter named in
// the script has its tree disabled and its action executer enabled, so the script alone drives it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tovek {
class World;
}

namespace tovek::app {

class CpuScript {
  public:
    /// Reads the file; false with "FILE:LINE: message" for the first bad line.
    bool Load(const std::string& path, std::string& error);
    /// Takes over the named fighters and issues the actions due at `step`. False with
    /// "FILE:LINE: message" when a due line names a fighter the scene does not have, or with
    /// `refused()` set when a named object is in the scene but has no action executer to drive.
    bool Apply(World& world, int64_t step, std::string& error);
    /// The script names an object that no script can drive (a usage error, not a failed run).
    bool refused() const { return refused_; }

    struct Entry {
        int64_t step = 0;
        std::string fighter;
        int action = 0;
        int line = 0;
    };
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::string path_;
    std::vector<Entry> entries_;
    std::set<std::string> fighters_;
    size_t next_ = 0;
    int64_t lastStep_ = -1;
    bool refused_ = false;
};

}  // namespace tovek::app
