// The characters of a side as the condition tasks name them, and picking one from a holder.
#pragma once

#include "engine/scene/fields.h"
#include "game/cpu/task_support.h"

namespace tovek::game {

class Player;
class PlayerHolder;

enum class CharName : int { Jony = 0, Kross = 1, Ken = 2 };

/// The holder's fighter of that character, or null (also for a name out of range).
Player* HolderPc(const PlayerHolder& holder, CharName name);
/// The holder's fighter object of that character, or null.
Object* HolderGo(const PlayerHolder& holder, CharName name);

}  // namespace tovek::game

namespace tovek {
template <>
struct FieldCodec<game::CharName> {
    static void Read(const Json& j, game::CharName& v, LoadContext&) {
        static constexpr const char* names[] = {"Jony", "Kross", "Ken"};
        game::ReadNamedEnum(j, v, names);
    }
};
}  // namespace tovek
