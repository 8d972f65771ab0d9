// The versus room: hero select, unit select, artifacts, the battle intro and the versus set-up.
//
// Steps the match screens between the hero choice and the battle (unit selection, artifacts, battle
// intro) share: loading and releasing a screen's own layout, the display width, and moving on; and
// what the unit and artifact tabs over the map ask of it.
#pragma once

#include <string>

class GameState;
class IMenuState;

// The display is not widescreen (the "_SD" layouts serve it).
bool isNarrowDisplay();
// A screen over the map changed what the map's HUD shows (the army, the artifact): the HUD is built
// again when the map is on the state stack.
void rebuildMapHudIfStacked();
// Puts the screen in place of the top one; nothing without a screen.
void replaceTopScreen(GameState* screen);
// Creates the scheme (unless createScheme is false) and loads the layout as the screen's root,
// hidden until the screen enters; false when the layout could not be loaded.
bool loadScreenLayout(IMenuState& screen, const std::string& scheme, const std::string& layout, bool createScheme);
// Gives back the root's attachments and destroys it, then the scheme unless keepScheme.
void releaseScreenLayout(IMenuState& screen, const std::string& scheme, bool keepScheme);
// The pause input (or, online, the player-list input) pressed while the screen is on top opens the
// pause menu over it for controller 0; true when it did, and the screen's frame ends there.
bool openMatchPause(const GameState* screen);
// Where openMatchPause reads the pause and select inputs; null gives the application's.
void setMatchPauseInputs(bool (*pausePressed)(), bool (*selectPressed)());
// A return to a single state wipes every sprite (the title flow). A match screen (hero select, unit
// selection, artifacts, battle intro) stands alone under its pause menu and questions, and a return
// to it keeps its pictures. Installed once, in front of the state-count hook found then.
void keepMatchScreenSpritesUnderPopups();
