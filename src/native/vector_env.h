// Many Arena games in one process, stepped by a pool of threads: all of them at once (`Reset`,
// `Step`, `Collect`) or asynchronously (`Send` some, `Recv` the first to finish), each game writing
// its answer into its own row of preallocated arrays. A game is a state machine that any pool
// thread can advance, so the number of threads never changes a result. The calling thread counts
// as one of `numThreads`: it plays games of a lockstep call, and sent games while it waits in
// `Recv`, so no call waits for a thread to wake before the first game starts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "native/native_game.h"

namespace tovek::game {
class PolicyNetwork;
}

namespace tovek::native {

/// A failure inside one game, named by its index; the other games' answers stand.
class GameFailure : public std::runtime_error {
  public:
    GameFailure(int index, const std::string& what)
        : std::runtime_error("game " + std::to_string(index) + ": " + what), index(index) {}
    int index;
};

/// One set of answer arrays: `rows` games (or batch slots) x `sides`.
struct Answers {
    void Resize(size_t rows, int sides);
    Row RowAt(size_t r);
    int sides = 1;
    std::vector<float> obs, reward;
    std::vector<uint8_t> terminated, truncated, ended, won;
    std::vector<int32_t> agentId, step, hits, kosDealt, kosTaken, episodeLength;
    std::vector<double> damageDealt, damageTaken, episodeReturn;
    /// Copies row `from` of `other` into row `to` of this.
    void CopyRow(const Answers& other, size_t from, size_t to);
};

class VectorEnv {
  public:
    VectorEnv(const GameSettings& settings, int numEnvs, int numThreads, int batchSize, int64_t seed);
    ~VectorEnv();
    VectorEnv(const VectorEnv&) = delete;
    VectorEnv& operator=(const VectorEnv&) = delete;

    int numEnvs() const { return static_cast<int>(games_.size()); }
    int sides() const { return settings_.sides(); }
    int batchSize() const { return batchSize_; }

    /// Every game (per game a seed, or none); answers in `all`. Throws GameFailure.
    void Reset(const std::vector<std::optional<uint64_t>>& seeds);
    /// Every game one decision: `moves` holds numEnvs x sides x 2 checked move indices.
    void Step(const int64_t* moves);
    /// Queues one decision for each game of `ids`; `moves` holds ids x sides x 2. Throws
    /// std::invalid_argument, queuing nothing, for an id that is unknown, given twice or pending.
    void Send(const int64_t* moves, const int32_t* ids, size_t count);
    /// Waits for the first `batchSize` games sent to finish (or every one still out, when fewer
    /// are); their answers in `batch`, their ids in `batchIds`. Returns how many.
    size_t Recv();
    /// Whether the game is sent and not yet received.
    bool Pending(int id) const { return pending_[static_cast<size_t>(id)] != 0; }
    size_t PendingCount() const { return pendingCount_; }

    /// A rollout of `steps` decisions per game with moves drawn from `policyJson`'s heads; game i
    /// draws from its own stream seeded by (`seed`, i) when a seed is given, else going on.
    /// With a league set, each episode that starts draws its opponent from it with the game's stream.
    void Collect(const std::string& policyJson, const NativeGame::Rollout& into, std::optional<uint64_t> seed,
                 std::vector<NativeGame::EpisodeEnd>& ended, std::vector<int>& endedGame);
    /// The table the episodes of the next rollouts draw their opponents from; none: no draws.
    void SetLeague(std::optional<OpponentTable> table) { leagueTable_ = std::move(table); }
    /// The opponent of game `games[k]`'s next episode: `opponents[k]`. Throws std::logic_error while
    /// games are pending.
    void SetNextOpponents(const std::vector<int>& games, const std::vector<Opponent>& opponents);
    /// The current episode's opponent of game `g`, level -1 when none was set or drawn.
    Opponent OpponentOf(int g) const { return games_[static_cast<size_t>(g)]->opponent().value_or(Opponent{-1, -1}); }

    Answers all, batch;
    std::vector<int32_t> batchIds;

  private:
    enum class Kind { Reset, Step, Collect };
    struct Task {
        int game;
        Kind kind;
        bool async;
    };
    void RunTask(const Task& t);
    void Worker(int self);
    /// Runs games of the current lockstep round until none is left to claim: those of the thread's
    /// own share first, then what is left of the others'.
    void RunRoundShare(int self);
    /// Runs `tasks` to the end (on the pool, or here with one thread); then raises the first failure.
    void RunAll(Kind kind);
    void RaiseFirstFailure(const std::vector<int>& games);
    /// Whether there is work for a pool thread that last took part in lockstep round `round`.
    bool WorkFor(uint64_t round) const {
        return syncRound_.load(std::memory_order_acquire) != round || queued_.load(std::memory_order_acquire) > 0;
    }
    /// Takes a sent game to play, its own slice's first; false when none waits.
    bool TakeSent(int self, int& game);
    /// Plays a sent game taken, and hands it to Recv.
    void PlaySent(int game);
    /// Throws std::invalid_argument naming the first move outside 0 to 17 (`rows` x sides x 2).
    void CheckMoves(const int64_t* moves, size_t rows, const char* what) const;

    GameSettings settings_;
    int batchSize_;
    int numThreads_;
    std::vector<std::unique_ptr<NativeGame>> games_;
    std::vector<int64_t> moves_;                  ///< per game its pending moves
    std::vector<std::optional<uint64_t>> seeds_;  ///< per game, for a reset
    std::vector<uint8_t> failed_, pending_;
    size_t pendingCount_ = 0;  ///< games sent and not received; the caller's thread alone counts them
    // Send's and Recv's scratch, so that neither allocates.
    std::vector<uint8_t> seen_;
    std::vector<int> taken_, good_;
    std::vector<int> carried_;  ///< answers a failure held back: the next Recv's first
    std::vector<std::string> failure_;
    // Collect's shared inputs.
    const NativeGame::Rollout* rollout_ = nullptr;
    std::unique_ptr<game::PolicyNetwork> shared_;  ///< the policy as read
    std::optional<OpponentTable> leagueTable_;
    std::vector<std::unique_ptr<game::PolicyNetwork>> policies_;
    std::vector<Pcg32> draws_;
    std::vector<std::vector<NativeGame::EpisodeEnd>> episodes_;

    mutable std::mutex mutex_;
    std::condition_variable work_, finished_;
    // A lockstep round: every game once, claimed by counting. Thread t's share is the games of
    // slice t, so that a game stays in one core's cache from round to round and neighbouring
    // answer rows are written by one thread; a thread done with its own takes from the others'.
    struct alignas(64) Slice {
        std::atomic<int> next{0};
        int end = 0;
    };
    std::unique_ptr<Slice[]> slices_;
    std::vector<int> home_;  ///< per game its slice
    // Sent games wait in their slice's ring, filled by the caller's thread alone and taken from by
    // any thread, without a lock: a game is out at most once, so a ring of the slice's size holds
    // every game of it that waits.
    struct alignas(64) Ring {
        std::unique_ptr<std::atomic<int>[]> slot;
        uint64_t size = 0;
        alignas(64) std::atomic<uint64_t> head{0};
        alignas(64) std::atomic<uint64_t> tail{0};
    };
    std::unique_ptr<Ring[]> rings_;
    // Sent games that finished, in the order they did; -1: a slot not written yet. Any thread
    // writes, the caller's thread reads.
    std::unique_ptr<std::atomic<int>[]> done_;
    alignas(64) std::atomic<uint64_t> doneTail_{0};
    uint64_t doneHead_ = 0;
    std::atomic<bool> recvWaiting_{false};  ///< Recv sleeps on `finished_`
    std::atomic<uint64_t> syncRound_{0};    ///< bumped under the lock to start a round
    Kind syncKind_ = Kind::Step;
    std::atomic<int> syncLeft_{0};
    /// Sent games not yet taken (raised under the lock, lowered by whoever takes one).
    alignas(64) std::atomic<int> queued_{0};
    int sleeping_ = 0;  ///< workers asleep on `work_`
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tovek::native
