#include "engine/core/game_context.h"

#include <atomic>

#include "engine/core/log.h"

namespace tovek {
namespace {
thread_local GameContext* t_bound = nullptr;
std::atomic<size_t> g_slotCount{0};
// Its own increment keeps it a different sequence from the game's for the same seed.
constexpr uint64_t kCosmeticStream = 0x9e3779b97f4a7c15ULL;
}  // namespace

GameContext::GameContext() : logLevel(LogLevel::Info) {
    random.Seed(0);
    cosmetic.Seed(kCosmeticStream);
}

GameContext::~GameContext() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        Slot& s = slots_[*it];
        s.destroy(s.object);
        s.object = nullptr;
    }
}

GameContext& GameContext::Process() {
    // Never destroyed: static destructors of other files may still ask for it.
    static GameContext* process = new GameContext;
    return *process;
}

GameContext& GameContext::Current() {
    GameContext* c = t_bound;
    return c ? *c : Process();
}

GameContext::Scope::Scope(GameContext& context) : previous_(t_bound) {
    t_bound = &context;
}
GameContext::Scope::~Scope() {
    t_bound = previous_;
}

size_t GameContext::NewSlotIndex() {
    return g_slotCount.fetch_add(1);
}

void* GameContext::Install(size_t index, void* object, void (*destroy)(void*)) {
    if (index >= slots_.size()) slots_.resize(index + 1);
    slots_[index] = {object, destroy};
    made_.push_back(index);
    return object;
}

}  // namespace tovek
