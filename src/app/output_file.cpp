#include "app/output_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/options.h"
#include "engine/io/assets.h"
#include "engine/io/data_dir.h"

namespace tovek::app {
namespace {

namespace fs = std::filesystem;

/// Where a path leads once every link on it is followed: the file itself when it exists, else the
/// canonical folder it would be created in and its name. A link whose target is missing still leads
/// to that target, which a write would create.
fs::path Resolve(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    const fs::path name = p.filename();
    if (name.empty() || name == "." || name == "..") return fs::weakly_canonical(p, ec);
    return fs::weakly_canonical(p.parent_path(), ec) / name;
}

struct FileId {
    fs::path resolved;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
};

FileId Identify(const std::string& path) {
    FileId id;
    id.resolved = Resolve(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.links = st.st_nlink;
    }
    return id;
}

bool Same(const FileId& a, const FileId& b) {
    if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
    return a.resolved == b.resolved;
}

/// Whether `file` lies in the folder `dir` (or is it), by canonical path; a file with further hard
/// links is also looked for by identity among the folder's files.
bool Inside(const FileId& file, const fs::path& dir) {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (root.empty()) return false;
    if (root.filename().empty() && root.has_relative_path()) root = root.parent_path();  // "a/b/"
    if (std::mismatch(root.begin(), root.end(), file.resolved.begin(), file.resolved.end()).first == root.end())
        return true;
    if (!file.exists || file.links < 2 || !fs::is_directory(root, ec)) return false;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::stat(it->path().c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode) return true;
    }
    return false;
}

}  // namespace

bool CheckOutputPaths(const Options& o, std::string& error) {
    if (!o.recordTouches.empty() && o.headless) {
        error =
            "option --record-touches records the touch screen of a windowed session; a headless run has "
            "none, so " +
            o.recordTouches + " was left alone";
        return false;
    }
    if (!o.screenshot.empty()) {
        std::error_code ec;
        const fs::file_status st = fs::status(o.screenshot, ec);
        if (!ec && fs::exists(st) && !fs::is_regular_file(st)) {
            error = "option --screenshot: " + o.screenshot +
                    " exists and is not a regular file (a device, folder "
                    "or pipe); give the path of a PNG file";
            return false;
        }
    }
    struct Named {
        const char* option;
        const std::string* path;
    };
    const Named inputs[] = {
        {"--touch-script", &o.touchScript}, {"--cpu-script", &o.cpuScript}, {"--cpu-policy", &o.cpuPolicy}};
    // A screenshot is written beside its file first and renamed over it: that file is written too.
    const std::string screenshotPart = o.screenshot.empty() ? "" : o.screenshot + ".part";
    const Named outputs[] = {{"--trace", &o.trace},
                             {"--record-touches", &o.recordTouches},
                             {"--screenshot", &o.screenshot},
                             {"--screenshot (written first as)", &screenshotPart}};
    // The folders the game reads as a whole, and the data folder it also writes (unlocks, analytics).
    const std::pair<const char*, fs::path> folders[] = {
        {"the data directory", o.dataDir.empty() ? DataDir::Get() : fs::path(o.dataDir)},
        {"the assets folder", Assets::Root()},
        {"the assets overlay", Assets::Overlay()},
    };
    // The files the game itself writes in the data directory: an input there would be overwritten.
    static const char* const kDataFiles[] = {"ucl", "ucl.tmp", "ucl.corrupt", "analytics.jsonl", "analytics.jsonl.1"};
    for (const Named& in : inputs) {
        if (in.path->empty()) continue;
        const FileId id = Identify(*in.path);
        for (const char* name : kDataFiles)
            if (Same(id, Identify((folders[0].second / name).string()))) {
                error = std::string("option ") + in.option + " " + *in.path + " is the data directory's " + name +
                        ", which the game writes; give a copy of it elsewhere";
                return false;
            }
    }
    std::vector<std::pair<const Named*, FileId>> written;
    for (const Named& out : outputs) {
        if (out.path->empty()) continue;
        const FileId id = Identify(*out.path);
        const std::string what = std::string("option ") + out.option + " " + *out.path;
        for (const Named& in : inputs)
            if (!in.path->empty() && Same(id, Identify(*in.path))) {
                error = what + " names the same file as " + in.option + ", which would be overwritten";
                return false;
            }
        for (const auto& [before, beforeId] : written)
            if (Same(id, beforeId)) {
                error = what + " names the same file as " + before->option + "; give each its own file";
                return false;
            }
        for (const auto& [name, folder] : folders)
            if (!folder.empty() && Inside(id, folder)) {
                error = what + " lies in " + name + " " + folder.string() +
                        ", whose files the game reads; give a path outside it (nothing was written)";
                return false;
            }
        written.emplace_back(&out, id);
    }
    return true;
}

bool CloseOutput(std::FILE*& file, const char* what, const std::string& path, std::string& error) {
    if (file) {
        errno = 0;
        const bool flushed = std::fflush(file) == 0;
        const int flushErrno = errno;
        // fclose reports what the last write-back found, so its errno wins once the flush passed.
        const bool closed = std::fclose(file) == 0;
        if (error.empty() && (!flushed || !closed))
            error =
                std::string("cannot write ") + what + " " + path + ": " + std::strerror(flushed ? errno : flushErrno);
        file = nullptr;
    }
    return error.empty();
}

}  // namespace tovek::app
