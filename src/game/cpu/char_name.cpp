/*
 * Maps a character name to the matching reference in a side's holder, once for the fighter
 * component and once for its object.
 */
#include "game/cpu/char_name.h"

#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"

namespace tovek::game {

Player* HolderPc(const PlayerHolder& holder, CharName name) {
    switch (name) {
        case CharName::Jony:
            return holder.jonyPc.Get();
        case CharName::Kross:
            return holder.krossPc.Get();
        case CharName::Ken:
            return holder.kenPc.Get();
    }
    // Reached only by a value outside the enumerators, such as a cast from 3.
    return nullptr;
}

Object* HolderGo(const PlayerHolder& holder, CharName name) {
    switch (name) {
        case CharName::Jony:
            return holder.jonyGo.Get();
        case CharName::Kross:
            return holder.krossGo.Get();
        case CharName::Ken:
            return holder.kenGo.Get();
    }
    return nullptr;
}

}  // namespace tovek::game
