// The engine-wide values the menus set for what comes next: the game mode, whether the battles to
// come belong to the campaign or are versus battles between players, and the set-up words the
// battle board, the computer opponent (11 to 13) and the profile code (14) read.
#pragma once

#include <cstdint>

struct GameSetup {
    int32_t gameMode = 0;
    bool campaignBattleFlag = false;
    bool versusBattleFlag = false;
    int32_t words[16] = {};
};
GameSetup& gameSetup();
