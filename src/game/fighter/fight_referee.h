// What the fighters' hits ask of the match under way: whether hits count yet, and whether a side's
// hits land on its own fighters. The match controller is the referee; the fighter sits below the
// match and asks through this.
#pragma once

namespace tovek::game {

class FightReferee {
  public:
    /// The match's referee in the running game, or null (no match controller in the scene).
    static FightReferee* Current();
    /// How `Current` finds it; installed by the match layer from a static initialiser.
    using Finder = FightReferee* (*)();
    static void SetFinder(Finder finder);

    /// Whether hits count (the countdown is over).
    virtual bool HitsCount() const = 0;
    /// Whether a side's hits land on its own fighters.
    virtual bool OwnSideHits() const = 0;

  protected:
    ~FightReferee() = default;
};

}  // namespace tovek::game
