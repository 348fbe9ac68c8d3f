// One Arena game played in this process for the Python environment: its own context, the
// executable's headless set-up and frames, and a trainer link in place of the socket. A decision
// is one call (`Reset` or `Step`) that plays the game's steps up to its next decision and writes
// what a trainer over the socket would compute from the messages (the observation, reward, the
// episode's end and its figures) into the caller's arrays, allocating nothing once warm.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/pcg32.h"

namespace tovek {
class GameContext;
class LogCapture;
}  // namespace tovek
namespace tovek::app {
class Application;
class GameTools;
}  // namespace tovek::app
namespace tovek::game {
struct TrainerLink;
class PolicyNetwork;
}  // namespace tovek::game

namespace tovek::native {

inline constexpr int kStateSize = 102;
inline constexpr int kMoves = 18;  ///< Stay to LargeDownRight: the moves that act on a fighter
inline constexpr int kHeads = 2;   ///< Jony's move, Kross's move

struct GameSettings {
    std::string opponent = "cpu";  ///< cpu, idle or self
    int cpuLevel = 1;
    int frameSkip = 3;
    std::optional<double> koReward;
    int maxEpisodeSteps = 1000;  ///< 0: no limit
    std::string dataDir;         ///< the game's own folder for persistent data
    std::string scene = "Arena";
    std::string mode;                ///< --mode: empty, singles or doubles
    std::vector<std::string> modes;  ///< per game of a vector its own --mode, when given
    int reactionDelayMs = 0;         ///< --reaction-delay
    std::string opponentPolicies;    ///< --opponent-policies: where a policy opponent k reads k.json
    int sides() const { return opponent == "self" ? 2 : 1; }
};

/// The Arena's opponent for an episode, as its reset parameters "opponentLevel" (0 idle, 1 to 5 a
/// CPU level) and "opponentPolicy" (-1 none, k: the policy <opponentPolicies>/k.json) name it.
struct Opponent {
    int level = 1;
    int policy = -1;
};

/// Opponents that each episode of a rollout draws its own from, with their weights summed up
/// (`cumulative` rises to 1).
struct OpponentTable {
    std::vector<Opponent> choices;
    std::vector<double> cumulative;
};

/// The figures of one side's episode so far, read from the observations as the socket's trainer
/// reads them (damage and knock-outs from the active flags and damage numbers).
struct SideFigures {
    double damageDealt = 0, damageTaken = 0;
    int32_t hits = 0, kosDealt = 0, kosTaken = 0;
    bool wipedOut = false;  ///< the other side lost its last fighter in the last decision
    bool hasLast = false;
    std::array<float, kStateSize> last{};
    void Update(const float* obs, bool done);
};

/// Where one game's answer goes, per side (1, or 2 with opponent "self"), each a row of the
/// caller's arrays.
struct Row {
    float* obs = nullptr;     ///< sides x 102
    float* reward = nullptr;  ///< sides
    uint8_t* terminated = nullptr;
    uint8_t* truncated = nullptr;
    int32_t* agentId = nullptr;
    int32_t* step = nullptr;
    double* damageDealt = nullptr;
    double* damageTaken = nullptr;
    int32_t* hits = nullptr;
    int32_t* kosDealt = nullptr;
    int32_t* kosTaken = nullptr;
    uint8_t* ended = nullptr;  ///< the episode ended at this decision: the three below are set
    double* episodeReturn = nullptr;
    int32_t* episodeLength = nullptr;
    uint8_t* won = nullptr;
};

class NativeGame {
  public:
    NativeGame(const GameSettings& settings, int64_t seed, int index);
    ~NativeGame();
    NativeGame(const NativeGame&) = delete;
    NativeGame& operator=(const NativeGame&) = delete;

    /// Starts a new episode (the first loads the game): `seed` reseeds its random source, and the
    /// first reset without one uses the game's seed. False with `error()` when the game failed.
    bool Reset(std::optional<uint64_t> seed, const Row& out);
    /// One decision: `moves` holds sides x 2 move indices (0 to 17, checked by the caller). After an
    /// episode ended the next call resets instead and answers with the new episode's first
    /// observation (reward 0, no end): the actions it was given are not played.
    bool Step(const int64_t* moves, const Row& out);
    /// The opponent of this game's next episode, whichever reset starts it (one asked for, or the
    /// one that follows an end); later episodes keep it until another is set.
    void SetNextOpponent(const Opponent& o) { next_ = o; }
    /// The current episode's opponent, when one was set or drawn for it.
    const std::optional<Opponent>& opponent() const { return opponent_; }
    /// Plays `steps` decisions with moves drawn from `policy` (side 0 only), ended episodes reset at
    /// once, into the rollout's arrays at column `index()`.
    struct Rollout {
        int steps = 0, games = 0;
        float* obs = nullptr;        ///< steps x games x 102
        int64_t* actions = nullptr;  ///< steps x games x 2
        float* logp = nullptr;
        double* rewards = nullptr;
        uint8_t* terminated = nullptr;
        uint8_t* truncated = nullptr;
        float* finalObs = nullptr;
        float* lastObs = nullptr;  ///< games x 102
    };
    struct EpisodeEnd {
        int step;
        int32_t agentId, length;
        double damageDealt, damageTaken, episodeReturn;
        int32_t hits, kosDealt, kosTaken;
        bool won;
        Opponent opponent;  ///< level -1: the scene's own, none set or drawn
    };
    /// With `league`, every episode that starts in the rollout draws its opponent from it with
    /// `draws`, after the moves of the decision that ended the last one.
    bool Collect(game::PolicyNetwork& policy, Pcg32& draws, const Rollout& into, std::vector<EpisodeEnd>& ended,
                 const OpponentTable* league = nullptr);

    bool broken() const { return broken_; }
    const std::string& error() const { return error_; }
    int index() const { return index_; }
    /// The episode ended at the last decision; the next `Step` resets.
    bool needsReset() const { return needsReset_; }
    bool started() const { return app_ != nullptr; }

  private:
    bool Start();
    /// Hands the link's command to the academy and plays up to the next decision.
    bool Advance();
    bool Fail(const std::string& what);
    void WriteReset(const Row& out);
    void WriteStep(const Row& out);
    void Stop();
    bool CollectSteps(game::PolicyNetwork& policy, Pcg32& draws, const Rollout& into, std::vector<EpisodeEnd>& ended);

    GameSettings settings_;
    int64_t seed_;
    int index_;
    std::unique_ptr<GameContext> context_;
    std::unique_ptr<game::TrainerLink> link_;
    std::unique_ptr<LogCapture> errors_;
    std::unique_ptr<app::Application> app_;
    std::unique_ptr<app::GameTools> tools_;
    int episodes_ = 0;
    int32_t steps_ = 0;
    double return_[2] = {0, 0};
    SideFigures sides_[2];
    bool needsReset_ = false;
    bool broken_ = false;
    std::string error_;
    std::array<float, kStateSize> current_{};  ///< side 0's observation the game waits on
    std::optional<Opponent> next_, opponent_;
    int startLevel_ = 1;  ///< the CPU level the game starts at
    // Collect's draw of each episode's opponent, while it runs.
    const OpponentTable* league_ = nullptr;
    Pcg32* leagueDraws_ = nullptr;
    // Collect's scratch answer, one side.
    std::array<float, kStateSize> obs_{};
    float reward_ = 0;
    uint8_t term_ = 0, trunc_ = 0, ended_ = 0, won_ = 0;
    int32_t agentId_ = 0, step_ = 0, hits_ = 0, kosDealt_ = 0, kosTaken_ = 0, length_ = 0;
    double dealt_ = 0, taken_ = 0, episodeReturn_ = 0;
    Row scratch_;
};

}  // namespace tovek::native
