#include "native/vector_env.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "agents/policy_network.h"

namespace tovek::native {

void Answers::Resize(size_t rows, int s) {
    sides = s;
    const size_t n = rows * static_cast<size_t>(s);
    obs.assign(n * kStateSize, 0.f);
    reward.assign(n, 0.f);
    for (auto* v : {&terminated, &truncated, &ended, &won}) v->assign(n, 0);
    for (auto* v : {&agentId, &step, &hits, &kosDealt, &kosTaken, &episodeLength}) v->assign(n, 0);
    for (auto* v : {&damageDealt, &damageTaken, &episodeReturn}) v->assign(n, 0.0);
}

Row Answers::RowAt(size_t r) {
    const size_t i = r * static_cast<size_t>(sides);
    return Row{obs.data() + i * kStateSize, reward.data() + i,        terminated.data() + i,
               truncated.data() + i,        agentId.data() + i,       step.data() + i,
               damageDealt.data() + i,      damageTaken.data() + i,   hits.data() + i,
               kosDealt.data() + i,         kosTaken.data() + i,      ended.data() + i,
               episodeReturn.data() + i,    episodeLength.data() + i, won.data() + i};
}

void Answers::CopyRow(const Answers& o, size_t from, size_t to) {
    const size_t s = static_cast<size_t>(sides), a = from * s, b = to * s;
    std::memcpy(obs.data() + b * kStateSize, o.obs.data() + a * kStateSize, sizeof(float) * kStateSize * s);
    auto copy = [&](auto& mine, const auto& theirs) {
        std::copy(theirs.begin() + static_cast<ptrdiff_t>(a), theirs.begin() + static_cast<ptrdiff_t>(a + s),
                  mine.begin() + static_cast<ptrdiff_t>(b));
    };
    copy(reward, o.reward);
    copy(terminated, o.terminated);
    copy(truncated, o.truncated);
    copy(ended, o.ended);
    copy(won, o.won);
    copy(agentId, o.agentId);
    copy(step, o.step);
    copy(hits, o.hits);
    copy(kosDealt, o.kosDealt);
    copy(kosTaken, o.kosTaken);
    copy(episodeLength, o.episodeLength);
    copy(damageDealt, o.damageDealt);
    copy(damageTaken, o.damageTaken);
    copy(episodeReturn, o.episodeReturn);
}

VectorEnv::VectorEnv(const GameSettings& settings, int numEnvs, int numThreads, int batchSize, int64_t seed)
    : settings_(settings), batchSize_(batchSize), numThreads_(numThreads) {
    const size_t n = static_cast<size_t>(numEnvs);
    for (int i = 0; i < numEnvs; ++i) {
        GameSettings own = settings;
        // Each game its own folder: persistent data is per game, as with one process per game.
        own.dataDir = (std::filesystem::path(settings.dataDir) / ("game-" + std::to_string(i))).string();
        games_.push_back(std::make_unique<NativeGame>(own, seed + i, i));
    }
    moves_.assign(n * static_cast<size_t>(sides()) * kHeads, 0);
    seeds_.assign(n, std::nullopt);
    failed_.assign(n, 0);
    pending_.assign(n, 0);
    failure_.assign(n, std::string());
    episodes_.resize(n);
    all.Resize(n, sides());
    batch.Resize(static_cast<size_t>(batchSize), sides());
    batchIds.assign(static_cast<size_t>(batchSize), 0);
    // The calling thread is one of the threads: it takes games of a lockstep round, and sent games
    // while it waits in Recv.
    for (int t = 1; t < numThreads; ++t) threads_.emplace_back([this] { Worker(); });
}

VectorEnv::~VectorEnv() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
    games_.clear();
}

void VectorEnv::Worker() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t round = 0;  // the last lockstep round this thread took part in
    for (;;) {
        if (queue_.empty() && syncRound_ == round && !stopping_) {
            ++sleeping_;
            work_.wait(lock, [&] { return stopping_ || !queue_.empty() || syncRound_ != round; });
            --sleeping_;
        }
        if (syncRound_ != round) {
            // A lockstep round: the games are claimed by counting, not through the queue's lock.
            round = syncRound_;
            lock.unlock();
            RunRoundShare();
            lock.lock();
            continue;
        }
        if (queue_.empty()) return;
        const Task t = queue_.front();
        queue_.pop_front();
        lock.unlock();
        RunTask(t);
        lock.lock();
        // The waiter is woken once, when what it waits for is complete.
        done_.push_back(t.game);
        if (recvWant_ && done_.size() >= recvWant_) finished_.notify_all();
    }
}

void VectorEnv::RunRoundShare() {
    const int n = numEnvs();
    for (;;) {
        const int g = syncNext_.fetch_add(1, std::memory_order_acq_rel);
        if (g >= n) return;
        RunTask({g, syncKind_, false});
        if (syncLeft_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);  // the waiter checks under the lock: no lost wake-up
            finished_.notify_all();
        }
    }
}

void VectorEnv::RunTask(const Task& t) {
    const size_t g = static_cast<size_t>(t.game);
    NativeGame& game = *games_[g];
    bool ok = false;
    try {
        switch (t.kind) {
            case Kind::Reset:
                ok = game.Reset(seeds_[g], all.RowAt(g));
                break;
            case Kind::Step:
                ok = game.Step(moves_.data() + g * static_cast<size_t>(sides()) * kHeads, all.RowAt(g));
                break;
            case Kind::Collect:
                episodes_[g].clear();
                ok = game.Collect(*policies_[g], draws_[g], *rollout_, episodes_[g]);
                break;
        }
        failure_[g] = ok ? std::string() : game.error();
    } catch (const std::exception& e) {
        failure_[g] = e.what();
    }
    failed_[g] = ok ? 0 : 1;
}

void VectorEnv::RunAll(Kind kind) {
    if (PendingCount() > 0)
        throw std::logic_error("games sent with send() are still out: recv() them before reset(), step() or collect()");
    const int n = numEnvs();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        syncKind_ = kind;
        syncLeft_.store(n, std::memory_order_relaxed);
        // Released last: a thread that claims a game of this round (even one still finishing the
        // last round's share) sees the round's kind, moves and seeds.
        syncNext_.store(0, std::memory_order_release);
        ++syncRound_;
    }
    if (!threads_.empty()) work_.notify_all();
    // This thread starts on the games at once; the others join as they wake.
    RunRoundShare();
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return syncLeft_.load(std::memory_order_acquire) == 0; });
    for (int g = 0; g < n; ++g)
        if (failed_[static_cast<size_t>(g)]) throw GameFailure(g, failure_[static_cast<size_t>(g)]);
}

void VectorEnv::RaiseFirstFailure(const std::vector<int>& games) {
    for (int g : games)
        if (failed_[static_cast<size_t>(g)]) throw GameFailure(g, failure_[static_cast<size_t>(g)]);
}

void VectorEnv::Reset(const std::vector<std::optional<uint64_t>>& seeds) {
    for (size_t g = 0; g < seeds_.size(); ++g) seeds_[g] = g < seeds.size() ? seeds[g] : std::nullopt;
    RunAll(Kind::Reset);
}

void VectorEnv::CheckMoves(const int64_t* moves, size_t rows, const char* what) const {
    const size_t per = static_cast<size_t>(sides()) * kHeads;
    for (size_t i = 0; i < rows * per; ++i)
        if (moves[i] < 0 || moves[i] >= kMoves) {
            const size_t row = i / per, side = i % per / kHeads, head = i % kHeads;
            throw std::invalid_argument(std::string(what) + ": move indices lie in 0.." + std::to_string(kMoves - 1) +
                                        ", got " + std::to_string(moves[i]) + " at (" + std::to_string(row) + ", " +
                                        (sides() == 2 ? std::to_string(side) + ", " : std::string()) +
                                        std::to_string(head) + ")");
        }
}

void VectorEnv::Step(const int64_t* moves) {
    CheckMoves(moves, games_.size(), "step()");
    std::memcpy(moves_.data(), moves, sizeof(int64_t) * moves_.size());
    RunAll(Kind::Step);
}

size_t VectorEnv::PendingCount() const {
    size_t n = 0;
    for (uint8_t p : pending_) n += p;
    return n;
}

void VectorEnv::Send(const int64_t* moves, const int32_t* ids, size_t count) {
    const size_t per = static_cast<size_t>(sides()) * kHeads;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<uint8_t> seen(games_.size(), 0);
        std::string unknown, twice, out;
        auto add = [](std::string& list, int32_t id) { list += (list.empty() ? "" : ", ") + std::to_string(id); };
        for (size_t k = 0; k < count; ++k) {
            const int32_t id = ids[k];
            if (id < 0 || static_cast<size_t>(id) >= games_.size()) {
                add(unknown, id);
            } else if (seen[static_cast<size_t>(id)]++) {
                add(twice, id);
            } else if (pending_[static_cast<size_t>(id)]) {
                add(out, id);
            }
        }
        if (!unknown.empty())
            throw std::invalid_argument("send(): unknown env ids [" + unknown + "] (the games are 0.." +
                                        std::to_string(games_.size() - 1) + ")");
        if (!twice.empty()) throw std::invalid_argument("send(): env ids [" + twice + "] are given more than once");
        if (!out.empty())
            throw std::invalid_argument("send(): games [" + out + "] are already pending: recv() them first");
        CheckMoves(moves, count, "send()");
        for (size_t k = 0; k < count; ++k) {
            const size_t g = static_cast<size_t>(ids[k]);
            std::memcpy(moves_.data() + g * per, moves + k * per, sizeof(int64_t) * per);
            pending_[g] = 1;
            queue_.push_back({ids[k], Kind::Step, true});
        }
        wake = sleeping_ > 0;
    }
    if (wake) work_.notify_all();
}

size_t VectorEnv::Recv() {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t out = PendingCount();
    if (out == 0) throw std::logic_error("recv() with no game sent: send() actions first");
    const size_t want = std::min(out, static_cast<size_t>(batchSize_));
    while (done_.size() < want) {
        if (!queue_.empty()) {
            // While it waits, this thread plays sent games too.
            const Task t = queue_.front();
            queue_.pop_front();
            lock.unlock();
            RunTask(t);
            lock.lock();
            done_.push_back(t.game);
            continue;
        }
        recvWant_ = want;
        finished_.wait(lock, [&] { return done_.size() >= want; });
        recvWant_ = 0;
    }
    std::vector<int> taken(done_.begin(), done_.begin() + static_cast<ptrdiff_t>(want));
    done_.erase(done_.begin(), done_.begin() + static_cast<ptrdiff_t>(want));
    for (int g : taken) pending_[static_cast<size_t>(g)] = 0;
    std::vector<int> good;
    for (int g : taken)
        if (!failed_[static_cast<size_t>(g)]) good.push_back(g);
    if (good.size() != taken.size()) {
        // The others' answers wait for the next recv(); the failed game is no longer out.
        for (auto it = good.rbegin(); it != good.rend(); ++it) {
            done_.push_front(*it);
            pending_[static_cast<size_t>(*it)] = 1;
        }
        lock.unlock();
        RaiseFirstFailure(taken);
    }
    for (size_t k = 0; k < taken.size(); ++k) {
        batch.CopyRow(all, static_cast<size_t>(taken[k]), k);
        batchIds[k] = taken[k];
    }
    return taken.size();
}

void VectorEnv::Collect(const std::string& policyJson, const NativeGame::Rollout& into, std::optional<uint64_t> seed,
                        std::vector<NativeGame::EpisodeEnd>& ended, std::vector<int>& endedGame) {
    const size_t n = games_.size();
    nlohmann::json parsed = nlohmann::json::parse(policyJson);
    policies_.resize(n);
    for (size_t g = 0; g < n; ++g) {
        auto p = std::make_unique<game::PolicyNetwork>();
        std::string error;
        if (!p->Load(parsed, error)) throw std::invalid_argument("the policy: " + error);
        policies_[g] = std::move(p);
    }
    if (seed || draws_.size() != n) {
        const uint64_t base = seed.value_or(0);
        draws_.assign(n, Pcg32{});
        for (size_t g = 0; g < n; ++g) draws_[g].Seed(base * 0x9e3779b97f4a7c15ULL ^ (g + 1) * 0xbf58476d1ce4e5b9ULL);
    }
    rollout_ = &into;
    RunAll(Kind::Collect);
    rollout_ = nullptr;
    for (size_t g = 0; g < n; ++g)
        for (const auto& e : episodes_[g]) {
            ended.push_back(e);
            endedGame.push_back(static_cast<int>(g));
        }
}

}  // namespace tovek::native
