// Builds both sides at the start of a match scene: for each character index and port a badge and
// then a fighter from the templates, placed at the stage's tables, marked human or CPU.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/component.h"

namespace tovek::game {

class InitialSpawner : public Component {
    TOVEK_COMPONENT(InitialSpawner, Component)
    /// Fighter template names; the position is the character index ("jony", "kross", "ken").
    std::vector<std::string> characterTemplatesList;
    std::string playerUITemplate = "player_ui";
    /// The menu's demo: CPU against CPU.
    bool isLauncher = false;
    bool isLogEnabled = false;
    /// 0 or 1 fixes the human's port in this scene; -1 draws it.
    int humanPort = -1;

    /// Ports chosen by the last spawn plan.
    int humanPortUsed = -1;

    void onStart() override;
    void HumanVsCpuSpawn();
    void CpuVsCpuSpawn();
    /// The fighter's object, or null (logged) when the template is missing.
    Object* InstantiateCharacter(int iPlayerPort, int iCharacter);
    Object* InstantiateDamageUI(int iPlayerPort, int iCharacter);

  private:
    int DrawHumanPort();
    void SpawnPair(int port, int iCharacter, bool isLocal, bool byPort);
    bool HasTemplate(int iCharacter);
};

}  // namespace tovek::game
