/*
 * Runs a whole game inside this process and plays the part of its trainer. Reset and Step put a
 * command with its parameters or actions into the TrainerLink, Advance lets the game run until its
 * academy waits for the next command, and WriteReset or WriteStep copies the answer into the
 * caller's row. SideFigures derives hits, damage and knock-outs from successive observations. The
 * game lives in its own GameContext, which must be bound while its code runs. After an episode
 * ends, Step and CollectSteps reset the game themselves; a failure lasts until Reset rebuilds it.
 */
#include "native/native_game.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "agents/academy.h"
#include "agents/agent_run_settings.h"
#include "agents/policy_network.h"
#include "agents/trainer_link.h"
#include "app/application.h"
#include "app/game_tools.h"
#include "app/options.h"
#include "engine/core/game_context.h"
#include "engine/core/log.h"

namespace tovek::native {
namespace {

// Offsets in the fighter's observation: (active flag, damage / 200) per fighter.
constexpr int kMine[2][2] = {{2, 8}, {44, 50}};  // Jony, Kross
constexpr int kTheirs[2][2] = {{23, 29}, {73, 79}};
// An entry of 0.25 in the observation is a damage of 50.
constexpr double kDamageScale = 200.0;

/// A reward as the socket's trainer reads it: the float's shortest decimal text, read as a double.
/// Episode returns sum these, so that they match the socket's to the last bit.
double AsTrainerReads(float f) {
    // For 0.1f the text is "0.1", which reads back as the double 0.1, while a plain cast would
    // give about 0.1000000015.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0.0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

double Uniform(Pcg32& draws) {
    // 53 random bits: every double of [0, 1) on the grid of 2^-53.
    const uint64_t hi = draws.Next(), lo = draws.Next();
    // With 32-bit draws hi fills bits 21 to 52 and lo the 21 bits below, so they do not overlap.
    // The largest result is 1 - 2^-53, so 1 itself is not reached.
    return static_cast<double>((hi << 21) ^ (lo >> 11)) * 0x1p-53;
}

}  // namespace

// Adds to one side's figures what changed since its previous observation. The first call after a
// reset has nothing to compare with and just stores the observation.
void SideFigures::Update(const float* obs, bool done) {
    // The same reading as the socket's trainer, in doubles as it computes: a side whose fighters
    // are all out comes straight back in the message that reports it done.
    if (done && hasLast) {
        // The new observation already shows the fighters of the next life, so comparing would
        // mislead. Instead each own fighter that was still up counts as lost: one of two up adds
        // 1.
        for (const auto& f : kMine) kosTaken += last[static_cast<size_t>(f[0])] > 0 ? 1 : 0;
        std::copy(obs, obs + kStateSize, last.begin());
        return;
    }
    wipedOut = false;
    if (hasLast) {
        // Group 0 compares the opponents and fills the dealt figures, group 1 compares our own
        // fighters and fills the taken ones.
        for (int group = 0; group < 2; ++group) {
            const bool dealt = group == 0;
            const auto& fighters = dealt ? kTheirs : kMine;
            bool was[2], now[2];
            bool comeback = false;
            int up = 0;
            for (int k = 0; k < 2; ++k) {
                was[k] = last[static_cast<size_t>(fighters[k][0])] > 0;
                now[k] = obs[fighters[k][0]] > 0;
                // A fighter that was off and is on again means its side was put back. This must be
                // known for both fighters before the next loop, because it turns the one that was
                // still up into a knock-out too.
                comeback = comeback || (now[k] && !was[k]);
                up += was[k] ? 1 : 0;
            }
            int kos = 0;
            for (int k = 0; k < 2; ++k) {
                if (was[k] && now[k]) {
                    const int d = fighters[k][1];
                    const double gain =
                        (static_cast<double>(obs[d]) - static_cast<double>(last[static_cast<size_t>(d)])) *
                        kDamageScale;
                    // Going from 0.30 to 0.35 is a gain of 10 and one hit, while a fall from 0.30
                    // to 0 is a knock-out. Changes within 0.001 are taken as rounding. A fighter
                    // adds at most one hit per step, however many landed.
                    if (comeback || gain < -1e-3) {
                        ++kos;  // put back with its damage cleared
                    } else if (gain > 1e-3) {
                        if (dealt) {
                            damageDealt += gain;
                            ++hits;
                        } else {
                            damageTaken += gain;
                        }
                    }
                } else if (was[k] && !now[k]) {
                    ++kos;
                }
            }
            if (dealt) {
                kosDealt += kos;
                // With two opponents up and one lost, kos is 1 and up is 2, so the side still
                // stands; with one up and lost, both are 1 and it is wiped out. A comeback
                // together with a knock-out says the same.
                wipedOut = kos > 0 && (comeback || kos == up);
            } else {
                kosTaken += kos;
            }
        }
    }
    std::copy(obs, obs + kStateSize, last.begin());
    hasLast = true;
}

NativeGame::NativeGame(const GameSettings& settings, int64_t seed, int index)
    : settings_(settings), seed_(seed), index_(index) {
    // The scratch row points at this object's own members, so CollectSteps can call Step and Reset
    // and then read the results from them. The object must therefore stay at its address.
    scratch_.obs = obs_.data();
    scratch_.reward = &reward_;
    scratch_.terminated = &term_;
    scratch_.truncated = &trunc_;
    scratch_.agentId = &agentId_;
    scratch_.step = &step_;
    scratch_.damageDealt = &dealt_;
    scratch_.damageTaken = &taken_;
    scratch_.hits = &hits_;
    scratch_.kosDealt = &kosDealt_;
    scratch_.kosTaken = &kosTaken_;
    scratch_.ended = &ended_;
    scratch_.episodeReturn = &episodeReturn_;
    scratch_.episodeLength = &length_;
    scratch_.won = &won_;
}

NativeGame::~NativeGame() {
    Stop();
}

void NativeGame::Stop() {
    if (!context_) return;
    {
        GameContext::Scope bound(*context_);
        // QUIT can be delivered only while the academy waits for a command; a broken game is taken
        // down without it.
        if (app_ && !broken_ && link_->academy && link_->academy->awaitingCommand()) {
            // As a trainer's QUIT: the game ends its run in order.
            link_->command = game::ExternalCommand::QUIT;
            link_->academy->ContinueAfterCommand();
            app_->AdvanceHeadless();
            app_->FinishHeadless();
        }
        // These go while the context is still bound. link_ follows after the application, because
        // the game was given a raw pointer to it, and the context goes last, once the Scope has
        // ended.
        tools_.reset();
        app_.reset();
        errors_.reset();
    }
    link_.reset();
    context_.reset();
}

// Marks the game broken and joins the error messages logged so far to the reason, separated by ";
// ". It returns false so that callers can return its result directly.
bool NativeGame::Fail(const std::string& what) {
    broken_ = true;
    error_ = what;
    if (errors_)
        for (const LogMessage& m : errors_->Messages()) error_ += (error_.empty() ? "" : "; ") + m.text;
    return false;
}

bool NativeGame::Start() {
    // The link holds the first command already: the academy reads it as the scene wakes.
    GameContext::Scope bound(*context_);
    std::vector<std::string> args = {"--headless",
                                     "--scene",
                                     settings_.scene,
                                     "--seed",
                                     std::to_string(seed_),
                                     "--fps",
                                     "50",
                                     "--log-level",
                                     "error",
                                     "--cpu-level",
                                     std::to_string(startLevel_),
                                     "--frame-skip",
                                     std::to_string(settings_.frameSkip),
                                     "--opponent",
                                     settings_.opponent,
                                     "--data-dir",
                                     settings_.dataDir};
    if (!settings_.mode.empty()) args.insert(args.end(), {"--mode", settings_.mode});
    if (settings_.reactionDelayMs > 0)
        args.insert(args.end(), {"--reaction-delay", std::to_string(settings_.reactionDelayMs)});
    if (!settings_.opponentPolicies.empty())
        args.insert(args.end(), {"--opponent-policies", settings_.opponentPolicies});
    std::string error;
    std::optional<app::Options> options = app::ParseOptions(args, error);
    if (!options) return Fail("the game's options: " + error);
    app_ = std::make_unique<app::Application>(std::move(*options));
    tools_ = std::make_unique<app::GameTools>();
    if (!tools_->Install(*app_, error)) return Fail(error);
    // Has to be set before StartHeadless, where the scene wakes and the academy looks for its
    // link. Afterwards link_->academy tells whether one has attached itself.
    game::AgentRunSettings::Current().link = link_.get();
    if (!app_->StartHeadless()) return Fail("the game could not start");
    if (!link_->academy) return Fail("scene " + settings_.scene + " has no External brain for a trainer to drive");
    return Advance();
}

bool NativeGame::Advance() {
    GameContext::Scope bound(*context_);
    game::Academy* academy = link_->academy;
    // Remembered so that a pause without a new decision is seen as a failure; otherwise the old
    // states would be handed out as a new step.
    const int64_t before = link_->decisions;
    if (academy && academy->awaitingCommand()) academy->ContinueAfterCommand();
    const bool paused = app_->AdvanceHeadless();
    if (!paused || !academy || !academy->awaitingCommand() || link_->decisions == before)
        return Fail("the game ended its run (status " + std::to_string(app_->world().ExitStatus()) + ")");
    // Checked at every pause, because the writers index the link's arrays by these sizes without
    // looking again.
    const size_t agents = link_->agentIds.size();
    if (agents == 0) return Fail("brain " + link_->brain + " has no agent");
    if (agents < static_cast<size_t>(settings_.sides()))
        return Fail("self-play needs two agents on brain " + link_->brain + ", the game has " + std::to_string(agents));
    if (link_->stateSize != kStateSize || link_->actionSize != kHeads)
        return Fail("brain " + link_->brain + " takes " + std::to_string(link_->stateSize) + " states and " +
                    std::to_string(link_->actionSize) + " actions, not the fighter's 102 and 2");
    return true;
}

bool NativeGame::Reset(std::optional<uint64_t> seed, const Row& out) {
    if (broken_) {
        // A game that failed starts afresh.
        Stop();
        broken_ = false;
        error_.clear();
        episodes_ = 0;
        // The game starts afresh with the opponent it had, unless another is set.
        if (!next_) next_ = opponent_;
        opponent_.reset();
    }
    std::unordered_map<std::string, float> params;
    if (settings_.koReward) params["koReward"] = static_cast<float>(*settings_.koReward);
    // A draw from the league replaces an opponent that was set for this episode.
    if (league_ && leagueDraws_) {
        const std::vector<double>& c = league_->cumulative;
        const double u = Uniform(*leagueDraws_);
        // With sums 0.2, 0.7, 1.0 and u = 0.5 the search passes 0.2 and stops at index 1. It does
        // not go beyond the last choice, even if rounding leaves the last sum below u.
        size_t pick = 0;
        while (pick + 1 < c.size() && c[pick] <= u) ++pick;
        next_ = league_->choices[pick];
    }
    const bool first = !started();
    // A game that starts against a CPU level starts at it: the scene's trees take their level as
    // it wakes, before any reset parameter is read.
    startLevel_ = first && next_ && next_->level > 0 ? next_->level : settings_.cpuLevel;
    if (next_) {
        // The academy keeps parameters from reset to reset: the opponent stays until changed.
        params["opponentLevel"] = static_cast<float>(next_->level);
        params["opponentPolicy"] = static_cast<float>(next_->policy);
        opponent_ = next_;
        next_.reset();
    }
    // Without a given seed the first episode uses the game's own and later ones send none. A
    // rebuilt game has episodes_ back at 0, so it takes its own seed again.
    std::optional<uint64_t> s = seed;
    if (!s && episodes_ == 0) s = static_cast<uint64_t>(seed_);
    if (first) {
        context_ = std::make_unique<GameContext>();
        GameContext::Scope bound(*context_);
        link_ = std::make_unique<game::TrainerLink>();
        errors_ = std::make_unique<LogCapture>();
        errors_->level = LogLevel::Error;
    }
    // The link must be complete before Start or Advance, since the game reads it as soon as it
    // runs.
    link_->resetParameters = std::move(params);
    link_->resetSeed = s;
    link_->trainModel = true;
    link_->command = game::ExternalCommand::RESET;
    const bool ok = first ? Start() : Advance();
    if (!ok) return false;
    ++episodes_;
    steps_ = 0;
    return_[0] = return_[1] = 0;
    // Cleared before WriteReset, whose Update calls store the first observation as the base for
    // the next comparison.
    sides_[0] = SideFigures{};
    sides_[1] = SideFigures{};
    WriteReset(out);
    needsReset_ = false;
    return true;
}

void NativeGame::WriteReset(const Row& out) {
    const int sides = settings_.sides();
    const size_t agents = link_->agentIds.size();
    // Figures are kept for up to two agents, even when the row has a single side.
    for (size_t i = 0; i < std::min<size_t>(agents, 2); ++i)
        sides_[i].Update(link_->states.data() + i * kStateSize, false);
    for (int i = 0; i < sides; ++i) {
        const float* o = link_->states.data() + static_cast<size_t>(i) * kStateSize;
        std::memcpy(out.obs + static_cast<size_t>(i) * kStateSize, o, sizeof(float) * kStateSize);
        out.reward[i] = 0.f;
        out.terminated[i] = out.truncated[i] = 0;
        out.agentId[i] = link_->agentIds[static_cast<size_t>(i)];
        out.step[i] = 0;
        const SideFigures& f = sides_[i];
        out.damageDealt[i] = f.damageDealt;
        out.damageTaken[i] = f.damageTaken;
        out.hits[i] = f.hits;
        out.kosDealt[i] = f.kosDealt;
        out.kosTaken[i] = f.kosTaken;
        out.ended[i] = 0;
        out.episodeReturn[i] = 0;
        out.episodeLength[i] = 0;
        out.won[i] = 0;
    }
    // CollectSteps decides its next moves from this copy of agent 0's observation.
    std::memcpy(current_.data(), link_->states.data(), sizeof(float) * kStateSize);
}

bool NativeGame::Step(const int64_t* moves, const Row& out) {
    if (broken_) return false;
    // The call after an episode's end starts the next one: its moves are ignored, and the row
    // holds the first observation with reward 0 and step 0.
    if (needsReset_) return Reset(std::nullopt, out);
    const int sides = settings_.sides();
    link_->actions.resize(static_cast<size_t>(sides) * kHeads);
    // Flat by side, then head: with two heads the second side's first move is at index 2.
    for (int i = 0; i < sides * kHeads; ++i) link_->actions[static_cast<size_t>(i)] = static_cast<float>(moves[i]);
    link_->command = game::ExternalCommand::STEP;
    if (!Advance()) return false;
    ++steps_;
    WriteStep(out);
    return true;
}

void NativeGame::WriteStep(const Row& out) {
    const game::TrainerLink& l = *link_;
    const int sides = settings_.sides();
    const size_t agents = l.agentIds.size();
    // Summed before the end is decided, so the last step's reward is part of the episode's return.
    for (int i = 0; i < sides; ++i) return_[i] += AsTrainerReads(l.rewards[static_cast<size_t>(i)]);
    for (size_t i = 0; i < std::min<size_t>(agents, 2); ++i)
        sides_[i].Update(l.states.data() + i * kStateSize, l.dones[i] && steps_ > 0);
    // Agent 0's view, as the socket's environment decides it; self-play ends both sides' episode
    // when either side is done or the episode is cut.
    bool terminated = l.dones[0] != 0;
    // Agent 0's own done flag does not cover the opponents losing their last fighter, so that is
    // read from the figures.
    if (!terminated) terminated = sides_[0].wipedOut;
    // A limit of 0 or less means none. With a limit of 500, step 500 cuts the episode unless it
    // terminated on that very step.
    const bool truncated =
        !terminated && (l.academyDone || (settings_.maxEpisodeSteps > 0 && steps_ >= settings_.maxEpisodeSteps));
    bool ended = terminated || truncated;
    if (sides == 2) ended = l.dones[0] || l.dones[1] || truncated;
    for (int i = 0; i < sides; ++i) {
        const size_t a = static_cast<size_t>(i);
        std::memcpy(out.obs + a * kStateSize, l.states.data() + a * kStateSize, sizeof(float) * kStateSize);
        out.reward[i] = l.rewards[a];
        // Both sides of self-play get the same flags, and truncated takes precedence, so an ended
        // episode carries just one of the two.
        out.terminated[i] = sides == 2 ? (ended && !truncated) : terminated;
        out.truncated[i] = truncated;
        out.agentId[i] = l.agentIds[a];
        out.step[i] = steps_;
        const SideFigures& f = sides_[i];
        out.damageDealt[i] = f.damageDealt;
        out.damageTaken[i] = f.damageTaken;
        out.hits[i] = f.hits;
        out.kosDealt[i] = f.kosDealt;
        out.kosTaken[i] = f.kosTaken;
        out.ended[i] = ended;
        out.episodeReturn[i] = ended ? return_[i] : 0.0;
        out.episodeLength[i] = ended ? steps_ : 0;
        // Won: the other side lost its last fighter, or at the time limit more were knocked out of
        // it than of ours; our own side running out ends the episode as lost.
        out.won[i] = ended && !l.dones[a] && (f.wipedOut || (truncated && f.kosDealt > f.kosTaken));
    }
    std::memcpy(current_.data(), l.states.data(), sizeof(float) * kStateSize);
    needsReset_ = ended;
}

bool NativeGame::Collect(game::PolicyNetwork& policy, Pcg32& draws, const Rollout& into, std::vector<EpisodeEnd>& ended,
                         const OpponentTable* league) {
    // The table and the generator are borrowed for this call. The destructor clears both pointers
    // on every way out, exceptions included, so a later Reset cannot reach them.
    struct Drawing {
        NativeGame& game;
        ~Drawing() { game.league_ = nullptr, game.leagueDraws_ = nullptr; }
    } drawing{*this};
    league_ = league;
    leagueDraws_ = league ? &draws : nullptr;
    return CollectSteps(policy, draws, into, ended);
}

// Plays agent 0 with the policy for into.steps decisions and fills this game's column of the
// rollout. An ended episode is reset within the same step, so no row is spent on a reset.
bool NativeGame::CollectSteps(game::PolicyNetwork& policy, Pcg32& draws, const Rollout& into,
                              std::vector<EpisodeEnd>& ended) {
    if (broken_) return false;
    if (needsReset_ && !Reset(std::nullopt, scratch_)) return false;
    const size_t g = static_cast<size_t>(index_), games = static_cast<size_t>(into.games);
    float numbers[kHeads];
    int64_t moves[2 * kHeads] = {};
    for (int t = 0; t < into.steps; ++t) {
        // Rows are ordered by step, then game: step 2 of game 3 among 8 is row 19. Each game index
        // has rows of its own.
        const size_t at = static_cast<size_t>(t) * games + g;
        std::memcpy(into.obs + at * kStateSize, current_.data(), sizeof(float) * kStateSize);
        // Called for the logits it leaves in the policy; the choice it writes to numbers is not
        // used.
        policy.Decide(current_.data(), numbers);
        // Per head an output drawn from its softmax, one uniform number each.
        double logp = 0;
        for (int h = 0; h < kHeads; ++h) {
            const std::vector<float>& z = policy.Logits(static_cast<size_t>(h));
            const size_t n = z.size();
            // Subtracting the largest logit makes the highest exponent 0, so exp cannot overflow,
            // and the probabilities stay the same.
            double top = z[0];
            for (size_t k = 1; k < n; ++k) top = std::max(top, static_cast<double>(z[k]));
            // A head may have at most 64 outputs.
            double cumulative[64];
            double total = 0;
            for (size_t k = 0; k < n; ++k) cumulative[k] = total += std::exp(static_cast<double>(z[k]) - top);
            // Two equal logits give sums 1 and 2; a uniform 0.6 becomes 1.2 and picks output 1,
            // whose log probability is -log 2, about -0.693.
            const double u = Uniform(draws) * total;
            size_t pick = 0;
            while (pick < n && cumulative[pick] <= u) ++pick;
            // Rounding can bring u up to the total itself, which would put pick one past the end.
            pick = std::min(pick, n - 1);
            // The heads are drawn independently, so their log probabilities add up to that of the
            // whole move.
            logp += static_cast<double>(z[pick]) - top - std::log(total);
            moves[h] = static_cast<int64_t>(pick);
            into.actions[at * kHeads + static_cast<size_t>(h)] = moves[h];
        }
        into.logp[at] = static_cast<float>(logp);
        if (!Step(moves, scratch_)) return false;
        into.rewards[at] = reward_;
        into.terminated[at] = term_;
        into.truncated[at] = trunc_;
        if (ended_) {
            // The last observation and the episode's figures must be taken before the Reset below,
            // which writes into the same scratch members. Rows of finalObs for steps that end no
            // episode are left as they were.
            std::memcpy(into.finalObs + at * kStateSize, obs_.data(), sizeof(float) * kStateSize);
            // An episode without a set opponent reports -1 for both level and policy.
            ended.push_back({t, agentId_, length_, dealt_, taken_, episodeReturn_, hits_, kosDealt_, kosTaken_,
                             won_ != 0, opponent_.value_or(Opponent{-1, -1})});
            if (!Reset(std::nullopt, scratch_)) return false;
        }
    }
    // The observation after the last step, or the first of the new episode if that step ended one.
    std::memcpy(into.lastObs + g * kStateSize, current_.data(), sizeof(float) * kStateSize);
    return true;
}

}  // namespace tovek::native
