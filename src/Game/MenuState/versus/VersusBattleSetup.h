// Versus battles at one machine or against the computer: the four set-ups that the artifact
// screen starts (through the multiplayer screen) once heroes and artifacts are chosen, and the
// battle scenery, which networked battles choose the same way.
//
// Each set-up picks the next battle track, empties the single-player action queue, writes the
// battle settings of the board slots, applies the difficulty or hero level, chooses the scenery,
// hands the players to the battle state and sets its turn clock.
#pragma once

#include <cstdint>

class PuzzleState;

// Match types of the multiplayer screen that these set-ups serve.
enum VersusMatchType : int32_t {
    MATCH_ONE_VS_ONE = 2,
    MATCH_TWO_VS_TWO = 4,
    MATCH_COOP_VS_COMPUTER = 6,
    MATCH_ONE_VS_COMPUTER = 7,
};

// What the set-ups read of the multiplayer and hero-select screens.
struct VersusSettings {
    int32_t matchType = MATCH_ONE_VS_ONE;
    // The multiplayer screen's turn clock for its match type (0: no clock).
    int32_t turnSeconds = 0;
    bool artifactsEnabled = true;
    // The hero-select screen's two team lists: board slots of the first and second entries.
    int32_t team1[2] = {-1, -1};
    int32_t team2[2] = {-1, -1};
};

// The set-ups write into the battle state given (the application's one by default).
void setupOneVsOneBattle(const VersusSettings& settings, PuzzleState& battle);
void setupOneVsComputerBattle(const VersusSettings& settings, PuzzleState& battle);
void setupTwoVsTwoBattle(const VersusSettings& settings, PuzzleState& battle);
void setupCoopVsComputerBattle(const VersusSettings& settings, PuzzleState& battle);
// The set-up the artifact screen asks for by match type: 7, 4, 6, anything else one against one.
void setupVersusBattle(const VersusSettings& settings, PuzzleState& battle);

// The scenery of a battle: draws one number from the shared generator (every machine of an online
// match draws alike). Sceneries 202 and 203 serve two against two (match types 4 and 6); other
// matches take one of the faction's sceneries. A faction outside 0 to 4 (the host's faction comes
// from a peer) gets the default scenery 190 after the same single draw.
int32_t pickBattleScenery(int32_t faction, int32_t matchType);
// The ambience sound event of a scenery; "" for sceneries without one.
const char* getSceneryAmbience(int32_t sceneryId);
// Starts a scenery's ambience (none for sceneries without one) with its voices switched on.
void startSceneryAmbience(int32_t sceneryId);
// The music a battle ends with ("Victory" or "Defeat"): started unless it is the music already
// playing, so that asking on every frame of the end banner starts it once.
void changeBattleMusic(const char* cue);
