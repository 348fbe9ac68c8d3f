#include "game/match/analytics_service.h"

#include "engine/core/game_context.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/data_dir.h"

namespace tovek::game {
namespace {

struct Installed {
    std::unique_ptr<AnalyticsService> service;
};
std::unique_ptr<AnalyticsService>& Slot() {
    return GameContext::Current().Get<Installed>().service;
}

void AppendEscaped(std::string& out, std::string_view s) {
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
}

/// Other games appending to the same file hold it only for one line; a holder that never lets go
/// does not stop this one, whose single append is then still one write.
void LockForAppend(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/// The length of the file up to and including its last newline (0 when it has none); -1 on a
/// read error.
off_t WholeLinesLength(int fd, off_t size) {
    std::vector<char> chunk(4096);
    for (off_t end = size; end > 0;) {
        const off_t start = end > static_cast<off_t>(chunk.size()) ? end - static_cast<off_t>(chunk.size()) : 0;
        const ssize_t n = ::pread(fd, chunk.data(), static_cast<size_t>(end - start), start);
        if (n != end - start) return -1;
        for (ssize_t i = n - 1; i >= 0; --i)
            if (chunk[static_cast<size_t>(i)] == '\n') return start + i + 1;
        end = start;
    }
    return 0;
}

}  // namespace

AnalyticsService* AnalyticsService::Current() {
    return Slot().get();
}

std::unique_ptr<AnalyticsService> AnalyticsService::Set(std::unique_ptr<AnalyticsService> service) {
    std::swap(Slot(), service);
    return service;
}

void AnalyticsService::InstallDefault(bool enabled) {
    if (!enabled) {
        Set(nullptr);
        return;
    }
    Set(std::make_unique<JsonlAnalyticsService>(DataDir::Get() / "analytics.jsonl"));
}

JsonlAnalyticsService::JsonlAnalyticsService(std::filesystem::path file, uintmax_t rotateBytes)
    : file_(std::move(file)), rotateBytes_(rotateBytes) {}

std::string JsonlAnalyticsService::Line(std::string_view event, std::string_view level, float gameTime) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", static_cast<double>(gameTime));
    std::string line = "{\"time\": ";
    line += time;
    line += ", \"event\": \"";
    AppendEscaped(line, event);
    line += "\", \"level\": \"";
    AppendEscaped(line, level);
    line += "\"}\n";
    return line;
}

void JsonlAnalyticsService::LevelEvent(std::string_view event, std::string_view level, float gameTime) {
    std::error_code ec;
    // A match scene started directly may send the first event before anything made the data directory.
    if (!file_.parent_path().empty()) std::filesystem::create_directories(file_.parent_path(), ec);
    const uintmax_t size = std::filesystem::file_size(file_, ec);
    if (!ec && size >= rotateBytes_) {
        std::filesystem::path old = file_;
        old += ".1";
        std::filesystem::rename(file_, old, ec);
    }
    const std::string line = Line(event, level, gameTime);
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    std::string reason = ok ? std::string() : std::strerror(errno);
    if (ok) {
        LockForAppend(fd);
        ok = AppendWhole(fd, line, reason);
        ::close(fd);
    }
    if (!ok && !reportedFailure_) {
        reportedFailure_ = true;
        Log::Error("Analytics: cannot write " + file_.string() + ": " + reason + "; events are not recorded");
    }
}

bool JsonlAnalyticsService::AppendWhole(int fd, const std::string& line, std::string& reason) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    off_t size = st.st_size;
    // A run that stopped in the middle of a line (a full disk, a crash) left a fragment that this
    // line would be glued onto: the file is cut back to its last whole line first.
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) last = '\n';
    if (last != '\n') {
        const off_t whole = WholeLinesLength(fd, size);
        if (whole < 0 || ::ftruncate(fd, whole) != 0) {
            reason = std::string("cannot cut back a partial last line: ") + std::strerror(errno);
            return false;
        }
        Log::Warning("Analytics: " + file_.string() + " ended in a partial line of " + std::to_string(size - whole) +
                     " bytes; cut back to its last whole line");
        size = whole;
    }
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = WriteSome(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = n < 0 ? std::strerror(errno) : "nothing written";
            // What part of the line got out is taken back, so the file still ends in a whole line.
            if (done > 0 && ::ftruncate(fd, size) != 0) reason += " (and the part written could not be taken back)";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

ssize_t JsonlAnalyticsService::WriteSome(int fd, const char* data, size_t size) {
    return ::write(fd, data, size);
}

}  // namespace tovek::game
