/*
 * Keeps the tally in the current GameContext, ignores ports other than 0 and 1, and takes no
 * further game results once a winner is set.
 */
#include "game/match/set_record.h"

#include "engine/core/game_context.h"

#include <cstdio>

namespace tovek::game {

SetRecord& SetRecord::current() {
    return GameContext::Current().Get<SetRecord>();
}

void SetRecord::KnockOut(int port, float damage) {
    if (!Valid(port)) return;
    ++knockedOut_[port];
    damageTaken_[port] += static_cast<double>(damage);
}

void SetRecord::AddSurvivorDamage(int port, float damage) {
    if (Valid(port)) damageTaken_[port] += static_cast<double>(damage);
}

void SetRecord::GameLost(int losingPort, bool setOver) {
    if (!Valid(losingPort) || decided()) return;
    // With ports 0 and 1 the other side is 1 - port: port 1 losing gives winner 0.
    const int winner = 1 - losingPort;
    ++gamesWon_[winner];
    // The deciding game is counted above first; from here on decided() blocks later calls until
    // Reset.
    if (setOver) winnerPort_ = winner;
}

void SetRecord::Reset() {
    *this = SetRecord();
}

std::string SetRecord::ToJson() const {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"decided\": %s, \"winnerPort\": %d, \"gamesWon\": [%d, %d], \"knockedOut\": [%d, %d], "
                  "\"damageTaken\": [%.1f, %.1f]}",
                  decided() ? "true" : "false", winnerPort_, gamesWon_[0], gamesWon_[1], knockedOut_[0], knockedOut_[1],
                  damageTaken_[0], damageTaken_[1]);
    return buf;
}

}  // namespace tovek::game
