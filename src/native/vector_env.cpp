/*
 * Runs many games on a pool of threads, in two ways that share one array of answers with a row per
 * game. In lockstep, a round's games are split into slices that the threads count through, and the
 * caller returns once the last one is done. Asynchronously, sent games wait in one ring per
 * thread, and finished ones go into a single ring in finishing order, from which batches are
 * copied out. The calling thread plays games too. A lockstep round is refused while sent games are
 * still out, since both ways write the same moves, answers and failure flags.
 */
#include "native/vector_env.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "agents/policy_network.h"

namespace tovek::native {

namespace {

// How long an idle thread keeps looking for work before it sleeps. A caller stepping in a loop
// comes back within tens of microseconds, sooner than a sleeping thread wakes up; one that thinks
// longer between calls gets its cores back after this.
constexpr auto kSpin = std::chrono::microseconds(200);

// Tells the processor that this is a busy wait, which eases the load on a sibling hardware thread.
// On other architectures it does nothing and the loop just spins.
inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

/// Spins until `ready()` or the spin's time is up; whether it is ready. It gives its core away now
/// and then: where the system put two of the pool's threads on one core, the one with a game to
/// finish should not wait for the other's time slice to end.
template <class F>
bool SpinUntil(F&& ready) {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 1;; ++i) {
        if (ready()) return true;
        Relax();
        // Reading the clock costs more than a turn of the loop, so it happens on every 64th turn
        // only. The time limit can thus be overrun slightly, and the last call to `ready()`
        // catches work that came in the meantime.
        if ((i & 63u) == 0) {
            if (std::chrono::steady_clock::now() - start > kSpin) return ready();
            std::this_thread::yield();
        }
    }
}

}  // namespace

// Zeroes every array and may move it, so rows handed out by `RowAt` before this call must not be
// used after it.
void Answers::Resize(size_t rows, int s) {
    sides = s;
    const size_t n = rows * static_cast<size_t>(s);
    obs.assign(n * kStateSize, 0.f);
    reward.assign(n, 0.f);
    // Each braced list must hold pointers of one type, hence a loop per element type.
    for (auto* v : {&terminated, &truncated, &ended, &won}) v->assign(n, 0);
    for (auto* v : {&agentId, &step, &hits, &kosDealt, &kosTaken, &episodeLength}) v->assign(n, 0);
    for (auto* v : {&damageDealt, &damageTaken, &episodeReturn}) v->assign(n, 0.0);
}

// Points into the arrays at the first side of row `r`. With two sides, row 3 starts at element 6
// and its observation at float 6 x 102 = 612. The initialisers are positional and must keep the
// order of the fields in `Row`; swapping two of the same type would compile and mix up the
// answers.
Row Answers::RowAt(size_t r) {
    const size_t i = r * static_cast<size_t>(sides);
    return Row{obs.data() + i * kStateSize, reward.data() + i,        terminated.data() + i,
               truncated.data() + i,        agentId.data() + i,       step.data() + i,
               damageDealt.data() + i,      damageTaken.data() + i,   hits.data() + i,
               kosDealt.data() + i,         kosTaken.data() + i,      ended.data() + i,
               episodeReturn.data() + i,    episodeLength.data() + i, won.data() + i};
}

// Copies all sides of row `from` in `o` to row `to` here. Both offsets use this object's `sides`,
// so the two must have been sized with the same number. A new array in `Answers` has to be added
// here as well, or batches would keep old values for it.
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
        if (static_cast<size_t>(i) < settings.modes.size()) own.mode = settings.modes[static_cast<size_t>(i)];
        // Consecutive seeds give each game its own random course: with seed 10, game 2 gets 12.
        games_.push_back(std::make_unique<NativeGame>(own, seed + i, i));
    }
    // From here on, arrays of length `n` are indexed by game. Threads write only the entries of
    // the game they have claimed, which is why these need no lock.
    moves_.assign(n * static_cast<size_t>(sides()) * kHeads, 0);
    seeds_.assign(n, std::nullopt);
    failed_.assign(n, 0);
    pending_.assign(n, 0);
    failure_.assign(n, std::string());
    seen_.assign(n, 0);
    taken_.reserve(n);
    good_.reserve(n);
    episodes_.resize(n);
    all.Resize(n, sides());
    batch.Resize(static_cast<size_t>(batchSize), sides());
    batchIds.assign(static_cast<size_t>(batchSize), 0);
    // The calling thread is one of the threads: it takes games of a lockstep round, and sent games
    // while it waits in Recv.
    const size_t threads = static_cast<size_t>(numThreads);
    slices_ = std::make_unique<Slice[]>(threads);
    rings_ = std::make_unique<Ring[]>(threads);
    home_.assign(n, 0);
    for (size_t t = 0; t < threads; ++t) {
        // Splits the games into contiguous, nearly equal ranges. Five games on two threads give 0
        // to 1 and 2 to 4; with more threads than games some ranges are empty.
        const size_t begin = n * t / threads, end = n * (t + 1) / threads;
        slices_[t].end = static_cast<int>(end);
        // A counter that starts at its end has nothing to claim, so a thread looking at the slices
        // before the first round finds no game.
        slices_[t].next.store(static_cast<int>(end), std::memory_order_relaxed);
        // A game can be out only once, so a slot for each game of the range is enough. The minimum
        // of 1 keeps the modulus from being zero for an empty range.
        rings_[t].size = std::max<size_t>(1, end - begin);
        rings_[t].slot = std::make_unique<std::atomic<int>[]>(rings_[t].size);
        for (size_t g = begin; g < end; ++g) home_[g] = static_cast<int>(t);
    }
    done_ = std::make_unique<std::atomic<int>[]>(n);
    // -1 marks a slot without a finished game; game indices start at 0.
    for (size_t g = 0; g < n; ++g) done_[g].store(-1, std::memory_order_relaxed);
    carried_.reserve(n);
    // Started last, because the workers use everything set up above. Index 0 is the calling
    // thread's, so with one thread no worker exists and the games are played inside `RunAll` and
    // `Recv`.
    for (int t = 1; t < numThreads; ++t) threads_.emplace_back([this, t] { Worker(t); });
}

VectorEnv::~VectorEnv() {
    {
        // Set under the lock so that a worker between its check and its sleep cannot miss the
        // change.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    // Joined before the games are destroyed, since a worker may still be playing one. Workers
    // leave only once no queued game is left.
    for (auto& t : threads_) t.join();
    games_.clear();
}

// Looks for a lockstep round first, then for a sent game, and sleeps only when spinning found
// neither. A thread that missed several rounds joins just the newest; if the others have already
// finished it, its slices hold nothing more to claim.
void VectorEnv::Worker(int self) {
    uint64_t round = 0;  // the last lockstep round this thread took part in
    for (;;) {
        const bool busy = SpinUntil([&] { return WorkFor(round); });
        const uint64_t now = syncRound_.load(std::memory_order_acquire);
        if (now != round) {
            // A lockstep round: the games are claimed by counting, not through the lock.
            round = now;
            RunRoundShare(self);
            continue;
        }
        int game;
        if (TakeSent(self, game)) {
            PlaySent(game);
            continue;
        }
        if (busy) continue;  // another thread took the game this one saw
        std::unique_lock<std::mutex> lock(mutex_);
        // Checked under the same lock under which `RunAll`, `Send` and the destructor announce
        // work. Either this thread sees the news here or it is already counted in `sleeping_` and
        // gets notified.
        const auto woken = [&] {
            return stopping_ || queued_.load(std::memory_order_acquire) > 0 ||
                   syncRound_.load(std::memory_order_relaxed) != round;
        };
        if (!woken()) {
            ++sleeping_;
            work_.wait(lock, woken);
            --sleeping_;
        }
        // The count can be below zero for a moment: `Send` fills the rings before it raises
        // `queued_`, so a spinning thread may take a game and subtract first. Hence the comparison
        // with `<= 0`.
        if (stopping_ && queued_.load(std::memory_order_acquire) <= 0 &&
            syncRound_.load(std::memory_order_relaxed) == round)
            return;
    }
}

// Tries the thread's own ring first, then the others in turn, so games tend to stay with one
// thread while an idle one still helps out. With 4 threads, thread 2 looks at rings 2, 3, 0, 1.
bool VectorEnv::TakeSent(int self, int& game) {
    for (int k = 0; k < numThreads_; ++k) {
        Ring& r = rings_[static_cast<size_t>((self + k) % numThreads_)];
        uint64_t h = r.head.load(std::memory_order_acquire);
        while (h < r.tail.load(std::memory_order_acquire)) {
            // Read before the claim: the slot cannot be refilled while its game is still out.
            const int g = r.slot[h % r.size].load(std::memory_order_relaxed);
            // If another thread claimed this position first, the exchange fails and loads the
            // current head into `h`, and the loop tests that against the tail again.
            if (r.head.compare_exchange_weak(h, h + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                queued_.fetch_sub(1, std::memory_order_acq_rel);
                game = g;
                return true;
            }
        }
    }
    return false;
}

void VectorEnv::PlaySent(int game) {
    RunTask({game, Kind::Step, true});
    // Reserves the next place in finishing order. At most one entry per game is outstanding, so
    // the ring of `n` slots cannot overtake the reader.
    const uint64_t at = doneTail_.fetch_add(1, std::memory_order_acq_rel);
    // This store and the load below pair with `Recv`, which sets `recvWaiting_` and then reads the
    // slot. With sequential consistency at least one side sees the other's write; weaker orders
    // would allow both to miss it, leaving `Recv` asleep with an answer ready.
    done_[at % games_.size()].store(game, std::memory_order_seq_cst);
    if (recvWaiting_.load(std::memory_order_seq_cst)) {
        std::lock_guard<std::mutex> lock(mutex_);  // Recv checks under the lock: no lost wake-up
        finished_.notify_all();
    }
}

// Empties the thread's own slice and then helps with the others. Counters run past their end as
// threads find a slice used up, which does no harm because each round sets them anew.
void VectorEnv::RunRoundShare(int self) {
    for (int k = 0; k < numThreads_; ++k) {
        Slice& slice = slices_[static_cast<size_t>((self + k) % numThreads_)];
        for (;;) {
            const int g = slice.next.fetch_add(1, std::memory_order_acq_rel);
            if (g >= slice.end) break;
            RunTask({g, syncKind_, false});
            // `fetch_sub` returns the value before the subtraction, so 1 means that this was the
            // round's last game.
            if (syncLeft_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);  // the waiter checks under the lock: no lost wake-up
                finished_.notify_all();
            }
        }
    }
}

// Plays one game's task and records its outcome by game. Exceptions are turned into a failure text
// here, because one leaving a worker's thread function would end the process; the calling thread
// raises it later as `GameFailure`.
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
                *policies_[g] = *shared_;
                ok = game.Collect(*policies_[g], draws_[g], *rollout_, episodes_[g],
                                  leagueTable_ ? &*leagueTable_ : nullptr);
                break;
        }
        failure_[g] = ok ? std::string() : game.error();
    } catch (const std::exception& e) {
        failure_[g] = e.what();
    }
    failed_[g] = ok ? 0 : 1;
}

// Plays one round over all games and returns when every one has finished, failed or not. Only then
// is the failed game with the lowest index reported, so no thread is still writing answers when
// the exception leaves.
void VectorEnv::RunAll(Kind kind) {
    if (PendingCount() > 0)
        throw std::logic_error("games sent with send() are still out: recv() them before reset(), step() or collect()");
    const int n = numEnvs();
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        syncKind_ = kind;
        // Set before the slices open: a thread still leaving the last round may claim a game at
        // once, and its countdown must start from the full number.
        syncLeft_.store(n, std::memory_order_relaxed);
        // Released last: a thread that claims a game of this round (even one still finishing the
        // last round's share) sees the round's kind, moves and seeds.
        for (int t = 0; t < numThreads_; ++t)
            slices_[static_cast<size_t>(t)].next.store(t == 0 ? 0 : slices_[static_cast<size_t>(t - 1)].end,
                                                       std::memory_order_release);
        syncRound_.fetch_add(1, std::memory_order_release);
        wake = sleeping_ > 0;  // threads still spinning see the round without a wake-up
    }
    if (wake) work_.notify_all();
    // This thread starts on the games at once; the others join as they see the round.
    RunRoundShare(0);
    const auto over = [&] { return syncLeft_.load(std::memory_order_acquire) == 0; };
    if (!SpinUntil(over)) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, over);
    }
    for (int g = 0; g < n; ++g)
        if (failed_[static_cast<size_t>(g)]) throw GameFailure(g, failure_[static_cast<size_t>(g)]);
}

// Follows the order of the list given, not that of the game indices.
void VectorEnv::RaiseFirstFailure(const std::vector<int>& games) {
    for (int g : games)
        if (failed_[static_cast<size_t>(g)]) throw GameFailure(g, failure_[static_cast<size_t>(g)]);
}

void VectorEnv::Reset(const std::vector<std::optional<uint64_t>>& seeds) {
    // Games beyond the end of a shorter list get no seed.
    for (size_t g = 0; g < seeds_.size(); ++g) seeds_[g] = g < seeds.size() ? seeds[g] : std::nullopt;
    RunAll(Kind::Reset);
}

void VectorEnv::CheckMoves(const int64_t* moves, size_t rows, const char* what) const {
    const size_t per = static_cast<size_t>(sides()) * kHeads;
    for (size_t i = 0; i < rows * per; ++i)
        if (moves[i] < 0 || moves[i] >= kMoves) {
            // With two sides a row has 4 moves, so index 7 is reported as row 1, side 1, head 1.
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

// Queues the given games and returns without waiting for them. All checks come before the first
// change to the queue, so a refused call sends nothing. Row `k` of `moves` belongs to game
// `ids[k]`, not to game `k`.
void VectorEnv::Send(const int64_t* moves, const int32_t* ids, size_t count) {
    const size_t per = static_cast<size_t>(sides()) * kHeads;
    std::string unknown, twice, out;
    auto add = [](std::string& list, int32_t id) { list += (list.empty() ? "" : ", ") + std::to_string(id); };
    for (size_t k = 0; k < count; ++k) {
        const int32_t id = ids[k];
        if (id < 0 || static_cast<size_t>(id) >= games_.size()) {
            add(unknown, id);
        } else if (seen_[static_cast<size_t>(id)]++) {
            add(twice, id);
        } else if (pending_[static_cast<size_t>(id)]) {
            add(out, id);
        }
    }
    // Cleared before any of the throws below, or the next call would take these ids for
    // duplicates.
    for (size_t k = 0; k < count; ++k)
        if (ids[k] >= 0 && static_cast<size_t>(ids[k]) < games_.size()) seen_[static_cast<size_t>(ids[k])] = 0;
    if (!unknown.empty())
        throw std::invalid_argument("send(): unknown env ids [" + unknown + "] (the games are 0.." +
                                    std::to_string(games_.size() - 1) + ")");
    if (!twice.empty()) throw std::invalid_argument("send(): env ids [" + twice + "] are given more than once");
    if (!out.empty()) throw std::invalid_argument("send(): games [" + out + "] are already pending: recv() them first");
    CheckMoves(moves, count, "send()");
    for (size_t k = 0; k < count; ++k) {
        const size_t g = static_cast<size_t>(ids[k]);
        std::memcpy(moves_.data() + g * per, moves + k * per, sizeof(int64_t) * per);
        pending_[g] = 1;
        Ring& r = rings_[static_cast<size_t>(home_[g])];
        const uint64_t t = r.tail.load(std::memory_order_relaxed);
        r.slot[t % r.size].store(ids[k], std::memory_order_relaxed);
        r.tail.store(t + 1, std::memory_order_release);  // the game's moves with it
    }
    pendingCount_ += count;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.fetch_add(static_cast<int>(count), std::memory_order_acq_rel);
        wake = sleeping_ > 0;
    }
    if (wake) work_.notify_all();
}

// Waits for up to `batchSize_` games and returns how many rows of `batch` are filled. With 10
// games out and a batch size of 8, the first call gives 8 and the next 2 if nothing is sent in
// between. Rows past the returned count keep their old contents.
size_t VectorEnv::Recv() {
    const size_t out = PendingCount();
    if (out == 0) throw std::logic_error("recv() with no game sent: send() actions first");
    const size_t want = std::min(out, static_cast<size_t>(batchSize_));
    const size_t n = games_.size();
    // Good answers held back by an earlier failure come first; they are still counted as pending.
    const size_t held = std::min(want, carried_.size());
    taken_.assign(carried_.begin(), carried_.begin() + static_cast<ptrdiff_t>(held));
    carried_.erase(carried_.begin(), carried_.begin() + static_cast<ptrdiff_t>(held));
    while (taken_.size() < want) {
        // Reads strictly in the order in which places were reserved: a later slot that is already
        // filled waits until this one is.
        std::atomic<int>& slot = done_[doneHead_ % n];
        const int g = slot.load(std::memory_order_acquire);
        if (g >= 0) {
            slot.store(-1, std::memory_order_relaxed);
            ++doneHead_;
            taken_.push_back(g);
            continue;
        }
        // While it waits, this thread plays sent games too.
        int mine;
        if (TakeSent(0, mine)) {
            PlaySent(mine);
            continue;
        }
        if (SpinUntil([&] {
                return slot.load(std::memory_order_acquire) >= 0 || queued_.load(std::memory_order_acquire) > 0;
            }))
            continue;
        std::unique_lock<std::mutex> lock(mutex_);
        recvWaiting_.store(true, std::memory_order_seq_cst);
        finished_.wait(lock, [&] { return slot.load(std::memory_order_seq_cst) >= 0; });
        recvWaiting_.store(false, std::memory_order_relaxed);
    }
    for (int g : taken_) pending_[static_cast<size_t>(g)] = 0;
    pendingCount_ -= taken_.size();
    good_.clear();
    for (int g : taken_)
        if (!failed_[static_cast<size_t>(g)]) good_.push_back(g);
    // If games 4, 7 and 2 were taken and 7 failed, 4 and 2 go back to the front as pending and the
    // call throws for 7. The next `Recv` then starts with 4 and 2, while 7 may be sent again.
    if (good_.size() != taken_.size()) {
        // The others' answers wait for the next recv(); the failed game is no longer out.
        carried_.insert(carried_.begin(), good_.begin(), good_.end());
        for (int g : good_) pending_[static_cast<size_t>(g)] = 1;
        pendingCount_ += good_.size();
        RaiseFirstFailure(taken_);
    }
    // Copied because a game's row in `all` is overwritten as soon as that game is sent again.
    for (size_t k = 0; k < taken_.size(); ++k) {
        batch.CopyRow(all, static_cast<size_t>(taken_[k]), k);
        batchIds[k] = taken_[k];
    }
    return taken_.size();
}

// Plays one rollout with every game at once and appends the ended episodes, grouped by game and in
// playing order within each. `ended` and `endedGame` grow in parallel: entry `i` of one belongs to
// entry `i` of the other.
void VectorEnv::Collect(const std::string& policyJson, const NativeGame::Rollout& into, std::optional<uint64_t> seed,
                        std::vector<NativeGame::EpisodeEnd>& ended, std::vector<int>& endedGame) {
    const size_t n = games_.size();
    nlohmann::json parsed = nlohmann::json::parse(policyJson);
    // Read once; each game copies it (in its own thread) into the network it plays, whose scratch
    // is its own.
    auto loaded = std::make_unique<game::PolicyNetwork>();
    std::string error;
    if (!loaded->Load(parsed, error)) throw std::invalid_argument("the policy: " + error);
    shared_ = std::move(loaded);
    policies_.resize(n);
    for (auto& p : policies_)
        if (!p) p = std::make_unique<game::PolicyNetwork>();
    // Without a seed the games' random streams continue from the last rollout; the first one then
    // uses base 0. Mixing in the game's number gives each its own stream, independent of which
    // thread plays it.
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

namespace tovek::native {

// Writes straight into the games from the calling thread, so it is refused while a worker might be
// playing one. The lists are paired up to the shorter one's length, and the game indices must be
// valid, as they are used unchecked.
void VectorEnv::SetNextOpponents(const std::vector<int>& games, const std::vector<Opponent>& opponents) {
    if (PendingCount() > 0) throw std::logic_error("games sent with send() are still out: recv() them first");
    for (size_t k = 0; k < games.size() && k < opponents.size(); ++k)
        games_[static_cast<size_t>(games[k])]->SetNextOpponent(opponents[k]);
}

}  // namespace tovek::native
