#include "game/fighter/fight_referee.h"

namespace tovek::game {
namespace {

FightReferee* NoReferee() {
    return nullptr;
}
// Written by one static initialiser of the match layer, before any game runs.
FightReferee::Finder finder = NoReferee;

}  // namespace

FightReferee* FightReferee::Current() {
    return finder();
}

void FightReferee::SetFinder(Finder f) {
    finder = f ? f : NoReferee;
}

}  // namespace tovek::game
