/*
 * Writes a file by way of a temporary one beside it, and reads files up to a size limit. The
 * writer's order is fixed: write all bytes, flush, close, rename, then flush the directory. A
 * failure up to the rename removes the temporary file and leaves the target alone. Both functions
 * go on after a call interrupted by a signal.
 */
#include "engine/io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tovek {
namespace {

// Reads errno, so it must come before any other system call that could change it.
std::string Reason() {
    return std::strerror(errno);
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error) {
    // A name of this process's own, so two processes replacing the same file never write into one
    // temporary file or rename each other's.
    std::filesystem::path tmp = path;
    tmp += "." + std::to_string(::getpid()) + ".tmp";
    // O_TRUNC empties a leftover from an earlier process that had the same id.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + tmp.string() + ": " + Reason();
        return false;
    }
    // The message is built before close and unlink, which may overwrite errno.
    auto fail = [&](const std::string& step) {
        error = "cannot " + step + " " + tmp.string() + ": " + Reason();
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    };
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An empty
    // span skips it and gives an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write");
        }
        done += static_cast<size_t>(n);
    }
    // Without this flush a crash after the rename could leave the new name on incomplete content.
    if (::fsync(fd) != 0) return fail("flush");
    if (::close(fd) != 0) {
        error = "cannot close " + tmp.string() + ": " + Reason();
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + tmp.string() + " to " + path.string() + ": " + Reason();
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename itself is made durable with the directory; failing that the file is still whole.
    std::filesystem::path dir = path.parent_path();
    // A bare file name has no parent part; its directory is the current one.
    if (dir.empty()) dir = ".";
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

ReadResult ReadSmallFile(const std::filesystem::path& path, size_t maxBytes, std::vector<uint8_t>& out,
                         std::string& error) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an ordinary result and sets no message.
        if (errno == ENOENT) return ReadResult::Missing;
        error = "cannot open " + path.string() + ": " + Reason();
        return ReadResult::Failed;
    }
    // The extra byte reveals a file that is too large: with a limit of 100, reading 101 bytes
    // fails and exactly 100 passes.
    out.resize(maxBytes + 1);
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot read " + path.string() + ": " + Reason();
            ::close(fd);
            out.clear();
            return ReadResult::Failed;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > maxBytes) {
        // One byte over is all that was read: the size reported is the file's own.
        struct stat st {};
        const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        error = path.string() + " is " +
                (sized ? std::to_string(st.st_size) + " bytes" : "more than " + std::to_string(maxBytes) + " bytes") +
                ", more than the " + std::to_string(maxBytes) + " it may hold";
        ::close(fd);
        out.clear();
        return ReadResult::Failed;
    }
    ::close(fd);
    out.resize(got);
    return ReadResult::Ok;
}

}  // namespace tovek
