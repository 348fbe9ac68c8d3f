// An advisory lock on a directory that one process at a time holds, so a read-modify-write of a file
// in it by one game cannot interleave with another game's sharing the directory. Released when the
// holder is destroyed or the process ends (also by a crash: the kernel drops it with the descriptor).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tovek {

class DirectoryLock {
  public:
    DirectoryLock() = default;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock();

    /// Waits up to `wait` for the lock on `dir`. False with a message naming the directory when the
    /// directory cannot be opened or another holder keeps the lock for longer than that.
    bool Acquire(const std::filesystem::path& dir, std::chrono::milliseconds wait, std::string& error);
    bool held() const { return fd_ >= 0; }
    /// After a failed Acquire: the file system keeps no such locks (some network file systems), so
    /// nobody can hold one there.
    bool unsupported() const { return unsupported_; }
    void Release();

  private:
    int fd_ = -1;
    bool unsupported_ = false;
};

}  // namespace tovek
