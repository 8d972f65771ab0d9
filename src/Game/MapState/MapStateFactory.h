// Makes the program's one map state at start-up, with the real sprite layer, the game camera and the
// map's host over the state stack, the fades, the HUD and the game inputs; registered as a state
// factory by the program.
//
// The screens the map opens over itself (hero, quest, dwelling, pause ...), the resource reward
// popup and the battle belong to other modules: each registers how it is opened here. Until one
// is registered the map does without it (a reward is still added to the adventure's stock, a
// battle starts without its intro).
#pragma once

#include <cstdint>

class Engine;
class GameState;

void createMapState(Engine* application);
void forgetMapState(Engine* application);
// Whether the state is anywhere on the state stack.
bool isStateOnStack(const GameState* state);

// A screen of MapScreen (MapStateHost.h) pushed over the map; a and b as MapStateHost::pushScreen.
using MapScreenOpener = void (*)(int32_t a, int32_t b);
void setMapScreenOpener(int32_t screen, MapScreenOpener opener);
// The completion popup showing a resource gain, pushed over the map.
using MapRewardOpener = void (*)(int32_t gold, int32_t ore, int32_t gems);
void setMapRewardOpener(MapRewardOpener opener);
// The battle intro put in the map's place once the battle is set up (battle kind 0); without one the
// map goes straight into the battle.
using MapBattleOpener = void (*)(int32_t battleKind);
void setMapBattleOpener(MapBattleOpener opener);
