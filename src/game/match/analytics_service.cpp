#include "game/match/analytics_service.h"

#include "engine/core/game_context.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "engine/core/log.h"
#include "engine/io/data_dir.h"

namespace tovek::game {
namespace {

struct Installed {
    std::unique_ptr<AnalyticsService> service;
};
std::unique_ptr<AnalyticsService>& Slot() { return GameContext::Current().Get<Installed>().service; }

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

}  // namespace

AnalyticsService* AnalyticsService::Current() { return Slot().get(); }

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
    // One write per line on an append-only descriptor: a line is never split by another writer or
    // left half-written by a later one.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    std::string reason = ok ? std::string() : std::strerror(errno);
    if (ok) {
        const ssize_t n = ::write(fd, line.data(), line.size());
        if (n != static_cast<ssize_t>(line.size())) {
            ok = false;
            reason = n < 0 ? std::strerror(errno) : "short write";
        }
        ::close(fd);
    }
    if (!ok && !reportedFailure_) {
        reportedFailure_ = true;
        Log::Error("Analytics: cannot write " + file_.string() + ": " + reason + "; events are not recorded");
    }
}

}  // namespace tovek::game
