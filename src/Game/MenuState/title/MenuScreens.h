// Makes the menu screens the engine owns and connects them to each other.
#pragma once

class Engine;
class GameState;

void createMenuScreens(Engine* application);
// The save-slot and controls screens (an engine state factory: made with the states, gone at shutdown).
void createSlotAndControlScreens(Engine* application);
void forgetSlotAndControlScreens(Engine* application);
// Campaign 0 on the adventure map: a new game, or the prologue of a loaded save.
void startNewGameOnMap();
void continuePrologueOnMap();
// The adventure's state back to the start (an accepted invitation leaves the campaign).
void resetAdventureMap(GameState* map);
