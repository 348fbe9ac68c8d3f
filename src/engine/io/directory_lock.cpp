/*
 * Holds an exclusive flock on a directory for as long as its descriptor stays open. Acquire stores
 * the descriptor only once the lock is won, and Release or the destructor closes it.
 */
#include "engine/io/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tovek {

DirectoryLock::~DirectoryLock() {
    Release();
}

void DirectoryLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);  // closing the only descriptor of the open file drops its lock
    fd_ = -1;
}

bool DirectoryLock::Acquire(const std::filesystem::path& dir, std::chrono::milliseconds wait, std::string& error) {
    // An flock taken through another open conflicts even within one process, so a lock still held
    // here would block the new one.
    Release();
    unsupported_ = false;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + dir.string() + " to lock it: " + std::strerror(errno);
        return false;
    }
    // Polled rather than a blocking flock, which no signal-free call can bound in time.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            // Tells a system that cannot lock this directory from other failures.
            unsupported_ = errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL;
            error = "cannot lock " + dir.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // Checked after the attempt, so a wait of 0 still tries once.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
    error = "another process has held the lock on " + dir.string() + " for more than " + std::to_string(wait.count()) +
            " ms";
    return false;
}

}  // namespace tovek
