// The unlocked CPU levels of both modes and the unlock file that keeps them across runs:
// <data dir>/ucl, one serialized `PersistentCPULevelManager+UnlockedCPULevels` record.
//
// Every change of the file is made under an advisory lock on the data directory, so games sharing
// the directory unlock one after the other and none loses another's unlock; a game that cannot have
// the lock within `kDefaultLockWait` says so and keeps its unlock for the run.
// A rewrite goes through "ucl.<pid>.tmp" and a rename, so the old file survives any failure. A file that
// cannot be read as the record is kept as "ucl.corrupt" and replaced by a fresh one. When the data
// directory cannot be used at all, the game runs on levels held in memory for the run.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tovek {
class DirectoryLock;
}

namespace tovek::game {

class PersistentCPULevelManager {
  public:
    /// The CPU levels that have strength settings.
    static constexpr int kMinLevel = 1;
    static constexpr int kMaxLevel = 5;
    static constexpr const char* kClassName = "PersistentCPULevelManager+UnlockedCPULevels";
    static constexpr const char* kLibraryName = "Tovek, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
    /// How long a change of the file waits for another game's to finish (which takes milliseconds).
    static constexpr std::chrono::milliseconds kDefaultLockWait{2000};

    struct UnlockedCPULevels {
        int _iSinglesCPULevel = 1;
        int _iDoublesCPULevel = 1;
        bool operator==(const UnlockedCPULevels&) const = default;
    };

    /// <data dir>/ucl.
    static std::filesystem::path FilePath();

    /// Writes a fresh record (1, 1), replacing whatever is there. False with a message on failure.
    static bool FirstCreate(std::string& error);
    /// Writes the record (singles, doubles). A readable existing file keeps its library record, so
    /// only the value bytes change. False with a message on failure; the old file then stays.
    static bool SaveUnlockedCPULevel(int fiSinglesLevel, int fiDoublesLevel, std::string& error);
    /// Reads the file without changing anything: the record, or nothing with `reason` set (for a
    /// missing file `reason` says so and `missing` is true).
    static std::optional<UnlockedCPULevels> ReadFile(std::string& reason, bool* missing = nullptr);

    /// The game's view of the stored levels: creates a missing file, sets a corrupt one aside as
    /// "ucl.corrupt" and starts afresh, and falls back to the levels held in memory when the data
    /// directory is unusable (reported once). The values are as stored, unclamped.
    static UnlockedCPULevels LoadUnlockedCPULevel();

    /// The highest level of a mode the menu may start: stored values above 5 mean all are
    /// unlocked, below 1 mean level 1.
    static int Playable(int stored);

    /// After the human won a set at `iCpuLevelBeated` with `maxActPlayer` characters a side: when
    /// that was the highest unlocked level of the mode and below the top level, stores the next one
    /// and, once it is stored, reports it (analytics "LevelUp") and returns true. False in every other
    /// case, and when the record could not be written (the level is then unlocked for this run only).
    static bool UnlockWhenBeatCPU(int iCpuLevelBeated, int maxActPlayer);

    /// Forgets the levels held in memory and the reported failure (tests, a changed data directory).
    static void ResetSession();
    /// How long changes wait for the data directory's lock (tests shorten it).
    static void SetLockWait(std::chrono::milliseconds wait);

  private:
    static bool Unlock(int iCpuLevelBeated, int maxActPlayer);
    /// `held`: the caller holds the lock, so a missing or corrupt file is replaced without taking it.
    static UnlockedCPULevels Load(const DirectoryLock* held);
    static bool SaveLocked(int fiSinglesLevel, int fiDoublesLevel, std::string& error);
};

}  // namespace tovek::game
