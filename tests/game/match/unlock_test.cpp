/*
 * Exercises how unlocked CPU levels are kept in one small file, ucl, in the data directory, and
 * what the player keeps when storing fails. The tests write that file through the manager or as
 * raw bytes, call an unlock or a load, then compare the file, the recorded LevelUp events and the
 * log. An unlock that cannot reach the disk returns false and sends no event, yet its level can
 * still be loaded for the rest of the session. That session state is static, so the fixture resets
 * it around each test.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "engine/core/log.h"
#include "engine/io/data_dir.h"
#include "engine/io/directory_lock.h"
#include "engine/io/nrbf.h"
#include "game/match/pallum_analytics_manager.h"
#include "game/match/persistent_cpu_level_manager.h"
#include "match_services_fixture.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

namespace fs = std::filesystem;
using Levels = PersistentCPULevelManager::UnlockedCPULevels;
using Manager = PersistentCPULevelManager;

// Stream buffer iterators skip no whitespace, so binary content arrives unchanged. A file that
// cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class Unlocks : public tovek::testing::WorldTest {
  protected:
    // The data directory is switched before the session reset and before a test body runs, so the
    // manager works in a directory named after the current test.
    Unlocks() : dir(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        previousDir = DataDir::Get();
        DataDir::Set(dir.path());
        Manager::ResetSession();
        analytics = world.CreateObject("Analytics")->AddComponent<PallumAnalyticsManager>();
    }
    // This body runs before the members are destroyed, so the data directory no longer points at
    // the temporary one when that goes. The lock wait is static too and would otherwise stay
    // shortened for later tests.
    ~Unlocks() override {
        DataDir::Set(previousDir);
        Manager::ResetSession();
        Manager::SetLockWait(Manager::kDefaultLockWait);
    }
    // A failed ASSERT leaves this helper but not the test that called it.
    void Store(int singles, int doubles) {
        std::string error;
        ASSERT_TRUE(Manager::SaveUnlockedCPULevel(singles, doubles, error)) << error;
    }
    // Reads the file itself rather than the session's levels, so it shows what really reached the
    // disk. The -99 pair matches no expected value, which keeps a failed read from passing as a
    // result.
    Levels Stored() {
        std::string reason;
        auto levels = Manager::ReadFile(reason);
        EXPECT_TRUE(levels) << reason;
        return levels.value_or(Levels{-99, -99});
    }

    // Declared first among these members and therefore destroyed last.
    tovek::testing::TempDir dir;
    fs::path previousDir;
    game::testing::AnalyticsRecorder recorder;
    PallumAnalyticsManager* analytics = nullptr;
    LogCapture logs;
};

TEST_F(Unlocks, BeatingTheHighestUnlockedLevelUnlocksTheNextAndNothingElseDoes) {
    struct Case {
        Levels stored;
        int beaten, maxActChar;
        bool unlocked;
        Levels after;
        const char* levelUp;
    };
    // A maxActChar of 1 plays for the singles level and 2 for the doubles level. With {1, 2}
    // stored, beating 2 in doubles matches the stored 2 and gives {1, 3}, while beating 1 falls
    // short and changes nothing. The other mode's value is left as stored, even a -3.
    const Case cases[] = {
        {{3, 1}, 3, 1, true, {4, 1}, "Singles4"},   {{3, 1}, 2, 1, false, {3, 1}, nullptr},
        {{1, 2}, 2, 2, true, {1, 3}, "Doubles3"},   {{1, 2}, 1, 2, false, {1, 2}, nullptr},
        {{5, 5}, 5, 1, false, {5, 5}, nullptr},      // the top level has no level above it
        {{6, 9}, 5, 2, false, {6, 9}, nullptr},      // above the top counts as all unlocked, and stays as stored
        {{0, -3}, 1, 1, true, {2, -3}, "Singles2"},  // below 1 counts as 1
        {{2, 2}, 2, 3, false, {2, 2}, nullptr},      // the demo's three characters are no mode
    };
    for (const Case& c : cases) {
        Store(c.stored._iSinglesCPULevel, c.stored._iDoublesCPULevel);
        // The recorder is shared by all cases, so events from the previous one have to go first.
        recorder.events.clear();
        EXPECT_EQ(Manager::UnlockWhenBeatCPU(c.beaten, c.maxActChar), c.unlocked)
            << c.stored._iSinglesCPULevel << "/" << c.stored._iDoublesCPULevel << " beat " << c.beaten;
        EXPECT_EQ(Stored(), c.after) << "beat " << c.beaten;
        if (c.levelUp)
            EXPECT_EQ(recorder.events, (std::vector<game::testing::RecordedEvent>{{"LevelUp", c.levelUp}}));
        else
            EXPECT_TRUE(recorder.events.empty());
    }
}

TEST_F(Unlocks, AFailedWriteIsNotReportedAndLeavesTheOldFile) {
    Store(3, 1);
    const auto before = ReadBytes(Manager::FilePath());
    // A directory where the temporary file must go makes the write fail, even for root.
    const std::string tmp = "ucl." + std::to_string(::getpid()) + ".tmp";
    // The name must be the one the writer builds from its own process id; with any other name the
    // write would succeed.
    fs::create_directory(dir.path() / tmp);
    EXPECT_FALSE(Manager::UnlockWhenBeatCPU(3, 1));
    EXPECT_TRUE(recorder.events.empty());
    // New contents go to the temporary file first, so a failure there leaves the stored file
    // untouched.
    EXPECT_EQ(ReadBytes(Manager::FilePath()), before);
    EXPECT_TRUE(logs.ContainsSubstring(tmp));
    // The level is still playable for the rest of the run.
    EXPECT_EQ(Manager::LoadUnlockedCPULevel(), (Levels{4, 1}));
}

TEST_F(Unlocks, ARewriteKeepsAnotherBuildsLibraryRecordAndChangesOnlyTheValues) {
    nrbf::Message m;
    m.libraryName = "AnotherBuild, Version=0.9.1.0, Culture=neutral, PublicKeyToken=null";
    m.libraryId = 5;
    m.className = Manager::kClassName;
    m.members = {nrbf::Member::Int32("_iSinglesCPULevel", 2), nrbf::Member::Int32("_iDoublesCPULevel", 1)};
    const auto original = nrbf::Write(m);
    WriteBytes(Manager::FilePath(), original);
    ASSERT_TRUE(Manager::UnlockWhenBeatCPU(2, 1));
    const auto after = ReadBytes(Manager::FilePath());
    // Equal sizes also keep the byte loop below within both vectors.
    ASSERT_EQ(after.size(), original.size());
    int changed = 0;
    for (size_t i = 0; i < after.size(); ++i) changed += after[i] != original[i];
    EXPECT_EQ(changed, 1);  // 2 -> 3 in the singles value's low byte
    // The file ends with two four-byte little-endian values and one closing byte, so the singles
    // value starts 4 + 4 + 1 = 9 bytes from the end.
    EXPECT_EQ(after[after.size() - 9], 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left
}

// Two game processes win a singles and a doubles set at the same moment from (1, 1); each runs the
// real unlock in a process of its own, released together. Every trial must end at (2, 2) with both
// unlocks reported. TOVEK_UNLOCK_RACE_TRIALS sets the number of trials.
TEST_F(Unlocks, TwoGamesUnlockingAtOnceBothKeepTheirUnlock) {
    int trials = 40;
    if (const char* n = std::getenv("TOVEK_UNLOCK_RACE_TRIALS")) trials = std::atoi(n);
    int lost = 0, unreported = 0;
    for (int t = 0; t < trials; ++t) {
        Store(1, 1);
        // The pipe carries no data. A read on it returns once every copy of the write end is
        // closed, which releases both children together.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        pid_t games[2];
        for (int mode = 1; mode <= 2; ++mode) {
            // The mode doubles as maxActChar: the first child wins in singles, the second in
            // doubles.
            games[mode - 1] = ::fork();
            ASSERT_GE(games[mode - 1], 0);
            // The child has to close its inherited write end, or its own copy would keep the read
            // waiting forever. It leaves through _exit, so the fixture's destructors do not run in
            // the child.
            if (games[mode - 1] == 0) {
                ::close(gate[1]);
                char c;
                (void)::read(gate[0], &c, 1);  // returns when the parent closes the gate
                ::_exit(Manager::UnlockWhenBeatCPU(1, mode) ? 0 : 1);
            }
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (pid_t game : games) {
            int status = 0;
            ASSERT_EQ(::waitpid(game, &status, 0), game);
            // A child that crashed counts as unreported, just like one whose unlock returned
            // false.
            unreported += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // A writer working from a stale (1, 1) would overwrite the other's unlock and leave (2, 1)
        // or (1, 2).
        lost += Stored() != Levels{2, 2};
    }
    EXPECT_EQ(lost, 0) << "of " << trials << " trials";
    EXPECT_EQ(unreported, 0) << "of " << trials << " trials";
}

TEST_F(Unlocks, AnUnlockClearsTheTemporaryFilesOfWritersThatDiedAndNothingElse) {
    Store(1, 1);
    // A stale name is ucl, a number and tmp. Each kept name breaks that pattern in one place: no
    // number, a missing part, another prefix or an extra ending.
    const char* stale[] = {"ucl.4242.tmp", "ucl.1.tmp"};
    const char* kept[] = {"ucl.notes.tmp", "ucl.tmp", "other.4242.tmp", "ucl.4242.tmp.bak"};
    for (const char* name : stale) WriteBytes(dir.path() / name, {1, 2});
    for (const char* name : kept) WriteBytes(dir.path() / name, {1, 2});
    ASSERT_TRUE(Manager::UnlockWhenBeatCPU(1, 1));
    for (const char* name : stale) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const char* name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_EQ(Stored(), (Levels{2, 1}));
}

TEST_F(Unlocks, AGameThatCannotHaveTheLockSaysSoAndKeepsTheLevelForTheRun) {
    Store(2, 1);
    const auto before = ReadBytes(Manager::FilePath());
    // The lock is held through a separate object in this same process, which shuts the manager out
    // just as another game would. Store has to come before it, since saving needs the lock as
    // well.
    DirectoryLock otherGame;
    std::string error;
    ASSERT_TRUE(otherGame.Acquire(dir.path(), std::chrono::milliseconds(0), error)) << error;
    // Keeps the test from sitting through the default wait; the destructor restores it.
    Manager::SetLockWait(std::chrono::milliseconds(20));
    EXPECT_FALSE(Manager::UnlockWhenBeatCPU(2, 1));
    EXPECT_EQ(ReadBytes(Manager::FilePath()), before);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(logs.ContainsSubstring("another process has held the lock on " + dir.path().string()));
    EXPECT_TRUE(logs.ContainsSubstring("CPU level 3 is unlocked for this run only"));
    // The file still says (2, 1), so this level comes from the session.
    EXPECT_EQ(Manager::LoadUnlockedCPULevel(), (Levels{3, 1}));
    // Once the other game is done, a save goes through again.
    otherGame.Release();
    EXPECT_TRUE(Manager::SaveUnlockedCPULevel(3, 1, error)) << error;
}

TEST_F(Unlocks, AnUnreadableFileIsKeptAsCorruptAndTheGameStartsAfresh) {
    // Has the right number of members but the wrong class name, so the class check alone must
    // refuse it.
    nrbf::Message foreign;
    foreign.libraryName = "x";
    foreign.className = "SomethingElse";
    foreign.members = {nrbf::Member::Int32("a", 1), nrbf::Member::Int32("b", 2)};
    // The reverse case: the expected class with one member too many.
    nrbf::Message three = foreign;
    three.className = Manager::kClassName;
    three.members = {nrbf::Member::Int32("_iSinglesCPULevel", 4), nrbf::Member::Int32("_iDoublesCPULevel", 4),
                     nrbf::Member::Int32("extra", 4)};
    auto truncated = nrbf::Write(three);
    // Thirty bytes keep the header at the start whole, so reading fails in a later record and not
    // at the header check.
    truncated.resize(30);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"holds an object of class \"SomethingElse\"", nrbf::Write(foreign)},
        {"3 members, not 2", nrbf::Write(three)},
        {"is past the end", truncated},
        {"does not start with a serialization header", {'h', 'e', 'l', 'l', 'o'}},
        {"/ucl is 5189 bytes, more than the 4096 it may hold", std::vector<uint8_t>(5189, 0)},
    };
    for (const auto& [reason, bytes] : cases) {
        // The session is not reset between cases, so each load has to read the file anew to notice
        // the new damage.
        WriteBytes(Manager::FilePath(), bytes);
        logs.Clear();
        EXPECT_EQ(Manager::LoadUnlockedCPULevel(), (Levels{1, 1})) << reason;
        // The previous case left a file of this name, so the newly damaged one must replace it.
        EXPECT_EQ(ReadBytes(dir.path() / "ucl.corrupt"), bytes) << reason;
        EXPECT_EQ(Stored(), (Levels{1, 1})) << reason;
        // Stops here if nothing was logged, since back() needs a message. The error also has to be
        // the last message, as that is the one searched.
        ASSERT_EQ(logs.Count(LogLevel::Error), 1) << reason;
        const std::string& text = logs.Messages().back().text;
        EXPECT_NE(text.find(Manager::FilePath().string()), std::string::npos) << text;
        EXPECT_NE(text.find(reason), std::string::npos) << text;
    }
}

TEST_F(Unlocks, AFirstStartCreatesTheFile) {
    // Shows that the fixture itself creates no save file.
    EXPECT_FALSE(fs::exists(Manager::FilePath()));
    EXPECT_EQ(Manager::LoadUnlockedCPULevel(), (Levels{1, 1}));
    EXPECT_EQ(Stored(), (Levels{1, 1}));
    // A missing file is a normal start and, unlike a damaged one, logs no error.
    EXPECT_EQ(logs.Count(LogLevel::Error), 0);
}

TEST_F(Unlocks, AnUnusableDataDirectoryRunsInMemoryWithOneError) {
    WriteBytes(dir.path() / "file", {1});
    // The parent of this path is a regular file, so the directory cannot be created, whatever
    // rights the process has.
    DataDir::Set(dir.path() / "file" / "sub");
    EXPECT_EQ(Manager::LoadUnlockedCPULevel(), (Levels{1, 1}));
    EXPECT_FALSE(Manager::UnlockWhenBeatCPU(1, 1));
    EXPECT_EQ(Manager::LoadUnlockedCPULevel(), (Levels{2, 1}));
    // Two loads and an unlock all met the unusable directory, but the log holds one error, not one
    // per call.
    EXPECT_EQ(logs.Count(LogLevel::Error), 1);
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(Unlocks, TheReaderLeavesAMissingFileMissing) {
    std::string reason;
    bool missing = false;
    // Loading creates a missing file, but this reader must not. The flag tells an absent file from
    // an unreadable one, as both return no levels.
    EXPECT_FALSE(Manager::ReadFile(reason, &missing));
    EXPECT_TRUE(missing);
    EXPECT_FALSE(fs::exists(Manager::FilePath()));
}

}  // namespace
}  // namespace tovek::game
