// What a run's set came to, port by port, for tools that play sets headless (--end-after-set): the
// games each side won, its fighters knocked out and the damage they took. It lives outside the scene
// because every game of a set is a fresh load of it.
#pragma once

#include <string>

namespace tovek::game {

class SetRecord {
  public:
    static SetRecord& current();

    /// A fighter of `port` left through the blast zone with `damage` percent.
    void KnockOut(int port, float damage);
    /// Damage a fighter of `port` still on stage had when its game ended.
    void AddSurvivorDamage(int port, float damage);
    /// The game ended with `losingPort`'s side out; `setOver` when that decided the set.
    void GameLost(int losingPort, bool setOver);
    /// A new set begins (restarted or left): the record starts again.
    void Reset();

    bool decided() const { return winnerPort_ >= 0; }
    int winnerPort() const { return winnerPort_; }
    int gamesWon(int port) const { return Valid(port) ? gamesWon_[port] : 0; }
    int knockedOut(int port) const { return Valid(port) ? knockedOut_[port] : 0; }
    double damageTaken(int port) const { return Valid(port) ? damageTaken_[port] : 0.0; }
    /// One JSON object: {"decided", "winnerPort" (-1 while undecided), "gamesWon", "knockedOut",
    /// "damageTaken"}, the last three per port.
    std::string ToJson() const;

  private:
    static bool Valid(int port) { return port == 0 || port == 1; }
    int winnerPort_ = -1;
    int gamesWon_[2] = {0, 0};
    int knockedOut_[2] = {0, 0};
    double damageTaken_[2] = {0.0, 0.0};
};

}  // namespace tovek::game
