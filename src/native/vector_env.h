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
#include <deque>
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
    size_t PendingCount() const;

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
    void Worker();
    /// Runs games of the current lockstep round until none is left to claim.
    void RunRoundShare();
    /// Runs `tasks` to the end (on the pool, or here with one thread); then raises the first failure.
    void RunAll(Kind kind);
    void RaiseFirstFailure(const std::vector<int>& games);
    /// Throws std::invalid_argument naming the first move outside 0 to 17 (`rows` x sides x 2).
    void CheckMoves(const int64_t* moves, size_t rows, const char* what) const;

    GameSettings settings_;
    int batchSize_;
    int numThreads_;
    std::vector<std::unique_ptr<NativeGame>> games_;
    std::vector<int64_t> moves_;                  ///< per game its pending moves
    std::vector<std::optional<uint64_t>> seeds_;  ///< per game, for a reset
    std::vector<uint8_t> failed_, pending_;
    std::vector<std::string> failure_;
    // Collect's shared inputs.
    const NativeGame::Rollout* rollout_ = nullptr;
    std::optional<OpponentTable> leagueTable_;
    std::vector<std::unique_ptr<game::PolicyNetwork>> policies_;
    std::vector<Pcg32> draws_;
    std::vector<std::vector<NativeGame::EpisodeEnd>> episodes_;

    mutable std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<Task> queue_;
    std::deque<int> done_;  ///< games finished asynchronously, not yet received
    // A lockstep round: every game once, claimed by counting.
    uint64_t syncRound_ = 0;  ///< under the lock: bumped to start a round
    Kind syncKind_ = Kind::Step;
    std::atomic<int> syncNext_{0}, syncLeft_{0};
    size_t recvWant_ = 0;  ///< finished games a waiting Recv needs; 0: nobody waits
    int sleeping_ = 0;     ///< workers asleep on `work_`
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tovek::native
