/*
 * Checks that a directory has one DirectoryLock holder at a time, and that a failed Acquire
 * returns false with its reason in the error string.
 */
#include "engine/io/directory_lock.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tovek {
namespace {

using std::chrono::milliseconds;

TEST(DirectoryLock, OneHolderAtATimeAndTheNextGetsItOnceReleased) {
    testing::TempDir dir("directory-lock");
    DirectoryLock first, second;
    std::string error;
    ASSERT_TRUE(first.Acquire(dir.path(), milliseconds(0), error)) << error;
    // The first lock is still held, so this gives up after its 10 ms; two objects exclude each
    // other even within one process.
    EXPECT_FALSE(second.Acquire(dir.path(), milliseconds(10), error));
    EXPECT_FALSE(second.held());
    EXPECT_EQ(error, "another process has held the lock on " + dir.path().string() + " for more than 10 ms");
    first.Release();
    EXPECT_TRUE(second.Acquire(dir.path(), milliseconds(0), error)) << error;
    EXPECT_TRUE(second.held());
}

TEST(DirectoryLock, AMissingDirectoryIsNamed) {
    testing::TempDir dir("directory-lock-missing");
    DirectoryLock lock;
    std::string error;
    EXPECT_FALSE(lock.Acquire(dir.path() / "nope", milliseconds(0), error));
    EXPECT_NE(error.find("cannot open " + (dir.path() / "nope").string() + " to lock it"), std::string::npos) << error;
}

}  // namespace
}  // namespace tovek
