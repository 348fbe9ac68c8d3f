/*
 * On start, draws a port, then walks the template list and builds both sides of each character
 * index, the drawn port first. HasTemplate decides once per index, so a character it rejects is
 * missing on both sides. SpawnPair makes the badge, then the fighter, and gives both the same port
 * and index; CPU fighters also get their AI parts switched on. Positions come from the current
 * Level's tables, with the origin as the fallback.
 */
#include "game/match/initial_spawner.h"

#include <filesystem>

#include "engine/bt/behavior_tree.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/core/random.h"
#include "engine/io/assets.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "game/common/game_settings.h"
#include "game/common/level.h"
#include "game/cpu/ai_action_executer.h"
#include "game/fighter/player.h"
#include "game/fighter/player_ui.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(InitialSpawner, "InitialSpawner") {
    fields.Field("characterTemplatesList", &InitialSpawner::characterTemplatesList)
        .Field("playerUITemplate", &InitialSpawner::playerUITemplate)
        .Field("isLauncher", &InitialSpawner::isLauncher)
        .Field("isLogEnabled", &InitialSpawner::isLogEnabled)
        .Field("humanPort", &InitialSpawner::humanPort);
}

namespace {
/// The point of a stage table, or null when the table has no such entry.
const Object* TablePoint(const std::vector<std::vector<Ref<Object>>>& table, int port, int i) {
    // Both indexes are tested while still signed, since a negative one cast to size_t would become
    // huge. Rows may differ in length, so the second test uses the chosen row.
    if (port < 0 || port >= static_cast<int>(table.size())) return nullptr;
    const auto& row = table[static_cast<size_t>(port)];
    if (i < 0 || i >= static_cast<int>(row.size())) return nullptr;
    return row[static_cast<size_t>(i)].Get();
}
}  // namespace

void InitialSpawner::onStart() {
    if (isLauncher)
        CpuVsCpuSpawn();
    else
        HumanVsCpuSpawn();
}

int InitialSpawner::DrawHumanPort() {
    // The draw always happens, so a forced port leaves the rest of the random stream as it was.
    const int drawn = Random::Range(0, 2);
    const int given = GameSettings::Current().humanPort;
    // A setting of 0 or more overrides this component's field, and then only 0 or 1 forces a port.
    // With a setting of -1 and a field of 1 the port is 1; with a setting of 2 the field is
    // ignored and the draw stands.
    const int forced = given >= 0 ? given : humanPort;
    if (forced == 0 || forced == 1) {
        Log::Info(
            "InitialSpawner: human port forced to " + std::to_string(forced) + " (drawn " + std::to_string(drawn) + ")",
            &object());
        return forced;
    }
    return drawn;
}

// Trial load made before anything is spawned for the index; the parsed result is dropped. The
// index must be valid for characterTemplatesList, which both spawn loops ensure by passing their
// counter.
bool InitialSpawner::HasTemplate(int iCharacter) {
    const std::string& name = characterTemplatesList[static_cast<size_t>(iCharacter)];
    std::string error;
    const std::string file = "templates/" + name + ".json";
    if (Assets::LoadJson(file, error)) return true;
    std::filesystem::path path;
    std::string resolveError;
    std::error_code ec;
    // This form of exists returns false on a file system error instead of throwing, so a template
    // whose presence cannot be confirmed counts as left out.
    if (Assets::Resolve(file, path, resolveError) && std::filesystem::exists(path, ec)) {
        // A template that is there but broken is a content error of this scene, not a character left out.
        Log::Error("InitialSpawner: character " + std::to_string(iCharacter) + " (template " + QuoteText(name) +
                       ") cannot be made: " + error,
                   &object());
        world().FailSceneLoad("template " + QuoteText(name) + " cannot be read");
        return false;
    }
    Log::Warning("InitialSpawner: character " + std::to_string(iCharacter) + " (template " + QuoteText(name) +
                     ") cannot be made: " + error + "; skipped on both sides",
                 &object());
    return false;
}

// Makes one side's badge and fighter for an index that passed HasTemplate. isLocal marks the
// human's fighter and skips the AI part at the end. A badge that cannot be made does not stop the
// fighter.
void InitialSpawner::SpawnPair(int port, int iCharacter, bool isLocal, bool byPort) {
    Object* badge = InstantiateDamageUI(port, iCharacter);
    if (PlayerUI* ui = badge ? badge->GetComponent<PlayerUI>() : nullptr) {
        ui->iPlayerPort = port;
        ui->iCharacter = iCharacter;
    } else if (badge) {
        Log::Error("InitialSpawner: the badge template " + QuoteText(playerUITemplate) + " has no PlayerUI", &object());
        world().FailSceneLoad("the badge template " + QuoteText(playerUITemplate) + " has no PlayerUI");
    }
    Object* go = InstantiateCharacter(port, iCharacter);
    Player* pc = go ? go->GetComponent<Player>() : nullptr;
    // Covers both a failed instantiation and an object without a Player; everything below writes
    // through pc, so the pair ends here.
    if (!pc) {
        Log::Error("InitialSpawner: template " + QuoteText(characterTemplatesList[static_cast<size_t>(iCharacter)]) +
                       " has no fighter component",
                   &object());
        world().FailSceneLoad("template " + QuoteText(characterTemplatesList[static_cast<size_t>(iCharacter)]) +
                              " has no fighter component");
        return;
    }
    pc->isLocalPlayer = isLocal;
    pc->iPlayerPort = port;
    pc->iCharacter = iCharacter;
    if (byPort) pc->isFindingHolderByPlayerPort = true;
    // Built in place: GCC 12 at -O3 reports a false overlap inside "literal" + temporary string.
    std::string label = std::to_string(port);
    // With port 1 and the character name Ken the label is "P1 Ken", and the badge's is "P1 Ken
    // Badge".
    label.insert(label.begin(), 'P');
    label += ' ';
    label += pc->CharacterName();
    go->SetName(label);
    if (badge) badge->SetName(label + " Badge");
    // A human's fighter keeps the two components below as its template set them. For a CPU either
    // may be absent: that is logged and spawning goes on.
    if (isLocal) return;
    if (auto* executer = go->GetComponent<AIActionExecuter>())
        executer->SetEnabled(true);
    else
        Log::Warning("InitialSpawner: " + label + " has no AIActionExecuter; the CPU cannot drive it", &object());
    if (pc->behaviorTree)
        pc->behaviorTree->SetEnabled(true);
    else
        Log::Warning("InitialSpawner: " + label + " has no BehaviorTree", &object());
}

void InitialSpawner::HumanVsCpuSpawn() {
    const int p = DrawHumanPort();
    const int q = p == 0 ? 1 : 0;
    humanPortUsed = p;
    for (int i = 0; i < static_cast<int>(characterTemplatesList.size()); ++i) {
        if (!HasTemplate(i)) continue;
        SpawnPair(p, i, true, false);
        SpawnPair(q, i, false, false);
    }
}

void InitialSpawner::CpuVsCpuSpawn() {
    const int p = DrawHumanPort();
    const int q = p == 0 ? 1 : 0;
    // No side is human here, so no port is recorded; p only settles which side is built first.
    humanPortUsed = -1;
    for (int i = 0; i < static_cast<int>(characterTemplatesList.size()); ++i) {
        if (!HasTemplate(i)) continue;
        SpawnPair(p, i, false, true);
        SpawnPair(q, i, false, true);
    }
}

Object* InitialSpawner::InstantiateDamageUI(int port, int i) {
    Level* level = Level::level();
    // Null covers a missing Level, a missing row for the port and a missing entry for the
    // character. The badge is still made in these cases.
    const Object* point = level ? TablePoint(level->damageUITransformListList, port, i) : nullptr;
    if (!point)
        Log::Warning("InitialSpawner: no badge point for port " + std::to_string(port) + ", character " +
                         std::to_string(i) + "; the badge sits at the origin",
                     &object());
    Object* o = SceneBuilder::Instantiate(world(), playerUITemplate, point ? point->position() : Vec3{}, 0.f);
    if (!o)
        Log::Error("InitialSpawner: the badge template " + QuoteText(playerUITemplate) + " cannot be made", &object());
    return o;
}

Object* InitialSpawner::InstantiateCharacter(int port, int i) {
    if (i < 0 || i >= static_cast<int>(characterTemplatesList.size())) return nullptr;
    Level* level = Level::level();
    const Object* point = level ? TablePoint(level->spawnTransformListList, port, i) : nullptr;
    if (!point)
        Log::Info("InitialSpawner: no spawn point for port " + std::to_string(port) + ", character " +
                      std::to_string(i) + "; placed at the origin",
                  &object());
    // Unlike the badge, the fighter also takes the point's yaw. A null result is passed on for
    // SpawnPair to report.
    Object* o = SceneBuilder::Instantiate(world(), characterTemplatesList[static_cast<size_t>(i)],
                                          point ? point->position() : Vec3{}, point ? point->yaw() : 0.f);
    return o;
}

}  // namespace tovek::game
