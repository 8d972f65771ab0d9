// The program's answers to the profiles and saves: the map's parts of a campaign save, unit unlocks
// through the battle's unit code (which also records completed factions), and the critical-message
// popup that reports a failed save or load.
#pragma once

#include <functional>

#include "src/Game/MapState/ProgramSaves.h"

class ProgramSaveHooks : public MapSaveHooks {
public:
    void unlockUnit(int32_t n) override;
    // The popup with the localized message and button texts, over whatever screen is open; the
    // callback runs when the player closes it. Without the popup the message is only logged.
    void showCriticalMessage(int32_t textId, int32_t buttonTextId, std::function<void()> onClose) override;
    bool isCriticalMessageTop() override;
    void resetBackgroundEffect() override;
};

// Installs the hooks for the program's saves.
void installProgramSaves();
