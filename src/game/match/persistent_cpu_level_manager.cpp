#include "game/match/persistent_cpu_level_manager.h"

#include "engine/core/game_context.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/io/atomic_file.h"
#include "engine/io/data_dir.h"
#include "engine/io/directory_lock.h"
#include "engine/io/nrbf.h"
#include "game/match/pallum_analytics_manager.h"

namespace tovek::game {
namespace {

using Levels = PersistentCPULevelManager::UnlockedCPULevels;
constexpr const char* kSingles = "_iSinglesCPULevel";
constexpr const char* kDoubles = "_iDoublesCPULevel";
constexpr size_t kMaxFileBytes = 4096;

/// Levels held for this run when the data directory cannot be used.
struct Held {
    std::optional<Levels> levels;
};
std::optional<Levels>& Memory() {
    return GameContext::Current().Get<Held>().levels;
}

std::chrono::milliseconds& LockWait() {
    static std::chrono::milliseconds wait = PersistentCPULevelManager::kDefaultLockWait;
    return wait;
}

/// The directory's lock, or where its file system keeps no locks, going on without one (as a game
/// alone on it would), said once.
bool LockOrUnsupported(DirectoryLock& lock, std::string& error) {
    if (lock.Acquire(DataDir::Get(), LockWait(), error)) return true;
    if (!lock.unsupported()) return false;
    static bool said = false;
    if (!said)
        Log::Warning("Unlock file: " + error + "; games sharing this directory may overwrite each other's unlocks");
    said = true;
    return true;
}

/// Every change of the file happens under the data directory's lock, so two games sharing the
/// directory read, change and write it one after the other.
bool Lock(DirectoryLock& lock, std::string& error) {
    return DataDir::Ensure(error) && LockOrUnsupported(lock, error);
}

nrbf::Message FreshMessage(const Levels& levels) {
    nrbf::Message m;
    m.libraryName = PersistentCPULevelManager::kLibraryName;
    m.className = PersistentCPULevelManager::kClassName;
    m.members = {nrbf::Member::Int32(kSingles, levels._iSinglesCPULevel),
                 nrbf::Member::Int32(kDoubles, levels._iDoublesCPULevel)};
    return m;
}

bool Decode(const nrbf::Message& m, Levels& out, std::string& reason) {
    if (m.className != PersistentCPULevelManager::kClassName) {
        reason = "it holds an object of class " + QuoteText(m.className);
        return false;
    }
    if (m.members.size() != 2) {
        reason = "the record has " + std::to_string(m.members.size()) + " members, not 2";
        return false;
    }
    const char* names[2] = {kSingles, kDoubles};
    for (int i = 0; i < 2; ++i) {
        if (m.members[i].name != names[i]) {
            reason = "member " + std::to_string(i + 1) + " is " + QuoteText(m.members[i].name) + ", not " +
                     QuoteText(names[i]);
            return false;
        }
        if (m.members[i].type != nrbf::PrimitiveType::Int32) {
            reason = std::string("member \"") + names[i] + "\" is not an Int32";
            return false;
        }
    }
    out._iSinglesCPULevel = m.members[0].AsInt32();
    out._iDoublesCPULevel = m.members[1].AsInt32();
    return true;
}

// Missing and Unreadable are kept apart because a missing file is simply created, while an
// unreadable one must first be moved out of the way.
enum class FileState { Ok, Missing, Unreadable };

FileState ReadMessage(nrbf::Message& message, Levels& levels, std::string& reason) {
    std::vector<uint8_t> bytes;
    std::string error;
    switch (ReadSmallFile(PersistentCPULevelManager::FilePath(), kMaxFileBytes, bytes, error)) {
        case ReadResult::Missing:
            reason = "there is no file";
            return FileState::Missing;
        case ReadResult::Failed:
            reason = error;
            return FileState::Unreadable;
        case ReadResult::Ok:
            break;
    }
    if (!nrbf::Read(bytes, message, reason, {kMaxFileBytes, 64})) return FileState::Unreadable;
    return Decode(message, levels, reason) ? FileState::Ok : FileState::Unreadable;
}

/// Temporary files of writers that died before their rename ("ucl.<pid>.tmp"). Called under the
/// lock, when no other writer can be between its write and its rename.
void RemoveStaleTemporaries() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(DataDir::Get(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= 8 || name.rfind("ucl.", 0) != 0 || name.substr(name.size() - 4) != ".tmp") continue;
        const std::string pid = name.substr(4, name.size() - 8);
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
    }
}

bool WriteMessage(const nrbf::Message& m, std::string& error) {
    RemoveStaleTemporaries();
    const std::vector<uint8_t> bytes = nrbf::Write(m);
    return WriteFileAtomically(PersistentCPULevelManager::FilePath(), bytes, error);
}

/// From now on this run keeps its levels in memory; said once, with why.
Levels UseMemory(const std::string& why) {
    // Memory starts at (1, 1), and the test keeps a second failure from logging again or wiping
    // levels unlocked since.
    if (!Memory()) {
        Log::Error("Unlock file: " + why + "; CPU levels are kept for this run only and unlocks are not stored");
        Memory() = Levels{};
    }
    return *Memory();
}

}  // namespace

std::filesystem::path PersistentCPULevelManager::FilePath() {
    // The data directory and the literal "/ucl", which supplies the separator.
    return std::filesystem::path(DataDir::Get().string() + "/ucl");
}

bool PersistentCPULevelManager::FirstCreate(std::string& error) {
    DirectoryLock lock;
    return Lock(lock, error) && WriteMessage(FreshMessage({}), error);
}

bool PersistentCPULevelManager::SaveUnlockedCPULevel(int fiSinglesLevel, int fiDoublesLevel, std::string& error) {
    DirectoryLock lock;
    return Lock(lock, error) && SaveLocked(fiSinglesLevel, fiDoublesLevel, error);
}

bool PersistentCPULevelManager::SaveLocked(int fiSinglesLevel, int fiDoublesLevel, std::string& error) {
    nrbf::Message m;
    Levels old;
    std::string reason;
    if (ReadMessage(m, old, reason) != FileState::Ok) m = FreshMessage({});
    m.Find(kSingles)->bits = static_cast<uint32_t>(fiSinglesLevel);
    m.Find(kDoubles)->bits = static_cast<uint32_t>(fiDoublesLevel);
    return WriteMessage(m, error);
}

std::optional<PersistentCPULevelManager::UnlockedCPULevels> PersistentCPULevelManager::ReadFile(std::string& reason,
                                                                                                bool* missing) {
    nrbf::Message m;
    Levels levels;
    // Unlike LoadUnlockedCPULevel, this neither creates nor renames a file and ignores Memory(),
    // so it can differ from the levels the game is using.
    const FileState state = ReadMessage(m, levels, reason);
    if (missing) *missing = state == FileState::Missing;
    if (state != FileState::Ok) return std::nullopt;
    return levels;
}

PersistentCPULevelManager::UnlockedCPULevels PersistentCPULevelManager::LoadUnlockedCPULevel() {
    return Load(nullptr);
}

PersistentCPULevelManager::UnlockedCPULevels PersistentCPULevelManager::Load(const DirectoryLock* held) {
    if (Memory()) return *Memory();
    std::string error;
    if (!DataDir::Ensure(error)) return UseMemory(error);
    nrbf::Message m;
    Levels levels;
    std::string reason;
    FileState state = ReadMessage(m, levels, reason);
    if (state == FileState::Ok) return levels;
    // Creating or repairing the file changes it: under the lock, and only if another game did not
    // do it first while this one waited.
    DirectoryLock lock;
    if (!held) {
        if (!Lock(lock, error)) return UseMemory(error);
        state = ReadMessage(m, levels, reason);
        if (state == FileState::Ok) return levels;
    }
    const std::string path = FilePath().string();
    if (state == FileState::Unreadable) {
        std::filesystem::path corrupt = FilePath();
        corrupt += ".corrupt";
        std::error_code ec;
        std::filesystem::rename(FilePath(), corrupt, ec);
        if (ec) return UseMemory(path + " cannot be read (" + reason + ") nor set aside (" + ec.message() + ")");
        Log::Error("Unlock file " + path + " cannot be read: " + reason + "; kept as " + corrupt.string() +
                   ", starting again at CPU level 1");
    }
    if (!WriteMessage(FreshMessage({}), error)) return UseMemory(error);
    return Levels{};
}

int PersistentCPULevelManager::Playable(int stored) {
    return std::clamp(stored, kMinLevel, kMaxLevel);
}

bool PersistentCPULevelManager::UnlockWhenBeatCPU(int iCpuLevelBeated, int maxActPlayer) {
    // Nothing here may end the set without its buttons: whatever fails is logged and counts as no unlock.
    try {
        return Unlock(iCpuLevelBeated, maxActPlayer);
    } catch (const std::exception& e) {
        Log::Error(std::string("Unlock file: ") + e.what());
        return false;
    }
}

bool PersistentCPULevelManager::Unlock(int iCpuLevelBeated, int maxActPlayer) {
    if (maxActPlayer != 1 && maxActPlayer != 2) return false;
    // The lock is held from the read to the rename, so another game's unlock in between cannot be
    // overwritten with the levels read before it.
    DirectoryLock lock;
    std::string error;
    bool locked = false;
    // An unusable directory is reported by the load, which then keeps the levels in memory.
    if (!Memory() && DataDir::Ensure(error)) {
        locked = LockOrUnsupported(lock, error);
        if (!locked) Log::Error("Unlock file: " + error);
    }
    Levels levels = Load(locked ? &lock : nullptr);
    int& stored = maxActPlayer == 1 ? levels._iSinglesCPULevel : levels._iDoublesCPULevel;
    if (iCpuLevelBeated != Playable(stored) || iCpuLevelBeated >= kMaxLevel) return false;
    const int next = iCpuLevelBeated + 1;
    stored = next;
    if (!locked || !SaveLocked(levels._iSinglesCPULevel, levels._iDoublesCPULevel, error)) {
        if (locked) Log::Error("Unlock file: " + error);
        Memory() = levels;
        Log::Warning("CPU level " + std::to_string(next) + " is unlocked for this run only: it could not be stored");
        return false;
    }
    lock.Release();
    if (PallumAnalyticsManager* analytics = PallumAnalyticsManager::analyticsManager())
        analytics->LevelUp(maxActPlayer, next);
    return true;
}

void PersistentCPULevelManager::ResetSession() {
    Memory().reset();
}

void PersistentCPULevelManager::SetLockWait(std::chrono::milliseconds wait) {
    LockWait() = wait;
}

}  // namespace tovek::game
