// Routines whose frames come from the block pool: failures still name their owner, even one that
// destroyed itself first, and frames of any size run and are reused.
#include <stdexcept>
#include <string>

#include "engine/core/log.h"
#include "engine/scene/fields.h"
#include "engine/time/block_pool.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

class Faulty : public Component {
    TOVEK_COMPONENT(Faulty, Component)
    bool destroyFirst = false;
    int finished = 0;

    TimedSequence Nested() {
        co_await NextStep{};
        if (destroyFirst) world().Destroy(&object());
        throw std::runtime_error("bad step");
    }
    TimedSequence Failing() {
        co_await Nested();
        ++finished;  // never reached: a failing nested part ends the whole routine
    }
    /// A frame far larger than the pool's classes, and small ones next to it.
    TimedSequence Big() {
        volatile char scratch[8192];
        scratch[0] = 1;
        co_await NextStep{};
        scratch[8191] = scratch[0];
        ++finished;
    }
    TimedSequence Small() {
        co_await NextStep{};
        ++finished;
    }
};
TOVEK_DEFINE_COMPONENT(Faulty, "Faulty") {}

using Routines = testing::WorldTest;

TEST_F(Routines, AFailureNamesTheOwnerOrItsKindWhenTheOwnerIsGone) {
    struct Case {
        bool destroyFirst;
        const char* named;
    } cases[] = {{false, "Exception in routine of Faulty on 'Robot': bad step"},
                 {true, "Exception in routine of a destroyed Faulty: bad step"}};
    for (const Case& c : cases) {
        LogCapture logs;
        auto* f = world.CreateObject("Robot")->AddComponent<Faulty>();
        f->destroyFirst = c.destroyFirst;
        Ref<Faulty> ref = f;
        f->StartSequence(f->Failing());
        Steps(3);
        EXPECT_TRUE(logs.Contains(c.named, LogLevel::Error)) << c.named;
        if (ref) {
            EXPECT_EQ(ref->finished, 0);
        }
        EXPECT_EQ(world.RunningSequenceCount(), 0u);
    }
}

TEST_F(Routines, FramesOfEverySizeRunAndAreReused) {
    auto* f = world.CreateObject("Robot")->AddComponent<Faulty>();
    for (int round = 0; round < 3; ++round) {
        f->StartSequence(f->Big());
        for (int i = 0; i < 5; ++i) f->StartSequence(f->Small());
        Steps(2);
    }
    EXPECT_EQ(f->finished, 18);
    const size_t kept = BlockPool::CachedBlocks();
    EXPECT_GT(kept, 0u);
    for (int i = 0; i < 5; ++i) f->StartSequence(f->Small());
    Steps(2);
    EXPECT_EQ(BlockPool::CachedBlocks(), kept) << "the same blocks serve the next routines";
}

}  // namespace
}  // namespace tovek
