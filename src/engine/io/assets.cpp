/*
 * Finds asset files, reads them and parses them into JSON that is kept for later calls. LoadJson
 * goes from the cache to Resolve, ReadText and ParseText, and stores only what parsed.
 * LoadOverlayJson takes the same steps on the overlay's own file. ParseFile reads and parses with
 * no cache. The root, the overlay and the cache are shared by the whole process, and changing
 * either folder empties the cache.
 */
#include "engine/io/assets.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "engine/io/json_text.h"

namespace tovek {
namespace {

/// The folder of the running executable, or empty when the system does not say.
std::filesystem::path ExecutableDir() {
    std::error_code ec;
    // Linux keeps a link to the running program here; elsewhere the read fails and the path comes
    // back empty.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path& RootRef() {
    // Runs once, on first use, so a later change of the environment has no effect; SetRoot
    // overwrites the result.
    static std::filesystem::path root = [] {
        // The environment wins; then assets installed beside the binary (or in its share folder);
        // a binary in a build folder falls back to the source tree it was built from.
        if (const char* env = std::getenv("TOVEK_ASSETS"); env && *env) return std::filesystem::path(env);
        const auto exeDir = ExecutableDir();
        std::error_code ec;
        // The scene list marks a real assets folder; a folder that merely has the right name is
        // passed over.
        for (const auto& candidate : {exeDir / "assets", exeDir / ".." / "share" / "tovek" / "assets"})
            if (!exeDir.empty() && std::filesystem::is_regular_file(candidate / "scenes" / "scenes.json", ec))
                return candidate;
        return std::filesystem::path(TOVEK_SOURCE_ASSETS);
    }();
    return root;
}

// The loaders hand out pointers to these values, which hold until ClearCache destroys them.
std::map<std::string, std::unique_ptr<Json>>& Cache() {
    static std::map<std::string, std::unique_ptr<Json>> cache;
    return cache;
}
// Games on several threads share the parsed content: it is read-only once loaded.
std::recursive_mutex& CacheMutex() {
    static std::recursive_mutex m;
    return m;
}

}  // namespace

namespace {
std::filesystem::path& OverlayRef() {
    static std::filesystem::path overlay;
    return overlay;
}
}  // namespace

void Assets::SetRoot(std::filesystem::path root) {
    RootRef() = std::move(root);
    // Entries are keyed by relative name, so the old folder's content would otherwise be returned
    // for the new one.
    ClearCache();
}
void Assets::SetOverlay(std::filesystem::path overlay) {
    OverlayRef() = std::move(overlay);
    ClearCache();
}
const std::filesystem::path& Assets::Overlay() {
    return OverlayRef();
}
const std::filesystem::path& Assets::Root() {
    return RootRef();
}
void Assets::ClearCache() {
    std::lock_guard<std::recursive_mutex> lock(CacheMutex());
    Cache().clear();
}

// Checks the name, not that the file exists: a file found in neither folder still yields the
// root's path, and reading it then reports the error.
bool Assets::Resolve(const std::string& relative, std::filesystem::path& out, std::string& error) {
    std::filesystem::path rel(relative);
    if (relative.empty() || rel.is_absolute()) {
        error = "asset name " + QuoteText(relative) + " must be a relative path inside the assets folder";
        return false;
    }
    // Any ".." is refused, even in "a/../b", which would stay inside.
    for (const auto& part : rel)
        if (part == "..") {
            error = "asset name " + QuoteText(relative) + " must not leave the assets folder";
            return false;
        }
    out = Root() / rel;
    std::error_code ec;
    // The overlay is used only when the root has no such file.
    if (!Overlay().empty() && !std::filesystem::exists(out, ec) && std::filesystem::exists(Overlay() / rel, ec))
        out = Overlay() / rel;
    return true;
}

bool Assets::ReadText(const std::filesystem::path& file, std::string& out, std::string& error) {
    std::error_code ec;
    // Tested before opening so that a folder gets its own message; a missing file goes on to
    // "cannot open file".
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
        error = CutText(file.string()) + ": not a regular file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = CutText(file.string()) + ": cannot open file";
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

bool Assets::ParseText(const std::string& text, const std::string& name, Json& out, std::string& error) {
    JsonFault fault;
    if (ParseJson(text, out, fault)) return true;
    std::string what = fault.message;
    if (!fault.message.starts_with("parse error") && !fault.field.empty()) what += " (field " + fault.field + ")";
    error = name + ":" + std::to_string(fault.line) + ":" + std::to_string(fault.column) + ": " + what;
    return false;
}

bool Assets::ParseFile(const std::filesystem::path& file, Json& out, std::string& error) {
    std::string text;
    if (!ReadText(file, text, error)) return false;
    return ParseText(text, CutText(file.string()), out, error);
}

const Json* Assets::LoadOverlayJson(const std::string& relative, std::string& error) {
    // Cleared first, so that null with an empty error can only mean there is nothing to load.
    error.clear();
    if (Overlay().empty()) return nullptr;
    const std::string key = "\x01overlay/" + relative;  // not an asset name: keeps the root's entry apart
    std::lock_guard<std::recursive_mutex> lock(CacheMutex());
    if (auto it = Cache().find(key); it != Cache().end()) return it->second.get();
    std::filesystem::path ignored;
    // Only the check of the name matters here; the resolved path would prefer the root's file.
    if (!Resolve(relative, ignored, error)) return nullptr;
    const std::filesystem::path file = Overlay() / relative;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return nullptr;
    std::string text;
    if (!ReadText(file, text, error)) return nullptr;
    auto json = std::make_unique<Json>();
    if (!ParseText(text, CutText(file.string()), *json, error)) return nullptr;
    const Json* p = json.get();
    Cache()[key] = std::move(json);
    return p;
}

const Json* Assets::LoadJson(const std::string& relative, std::string& error) {
    // Held through the parse, so two threads asking for one file do not both parse it. Failures
    // are not stored, and the next call tries again.
    std::lock_guard<std::recursive_mutex> lock(CacheMutex());
    auto it = Cache().find(relative);
    if (it != Cache().end()) return it->second.get();
    std::filesystem::path file;
    if (!Resolve(relative, file, error)) return nullptr;
    std::string text;
    if (!ReadText(file, text, error)) return nullptr;
    auto json = std::make_unique<Json>();
    if (!ParseText(text, CutText(relative), *json, error)) return nullptr;
    const Json* p = json.get();
    Cache()[relative] = std::move(json);
    return p;
}

}  // namespace tovek
