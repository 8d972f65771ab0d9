/*
 * Holds the table that turns an action index into its name, with a bounds-checked lookup over it.
 */
#include "InputActionNames.h"

// The position in the list is the index: "Left" is 0 and "Start" is 12, so a name added or removed
// in the middle shifts all those after it.
const char* const InputActionNames[INPUT_ACTION_NAME_COUNT] = {
    "Left", "Right", "Up", "Down", "ReinforceLeft", "ReinforceRight", "BattleGridLeft", "BattleGridRight",
    "GrabLaunch", "DeleteUnit", "EndTurn", "HeroSpell", "Start", "Select", "MousePos", "MouseScroll",
    "LeftSelect", "MiddleSelect", "RightSelect", "MenuCancelBack", "MenuOkContinue", "CycleTabs", "HeroMenu",
    "QuestMenu", "PlayerList", "Ready", "MenuCancelBackAlt", "AdvHud", "ControlConfig_Reset",
    "ControlConfig_Save", "Invite", "Lobby_Refresh", "Lobby_PlayerProfile",
    "",   // keeps the indices after it where callers expect them
    "NewGame", "KickPlayer", "SelectProfile", "CycleLeft", "CycleRight", "ANY_KEY", "ControlConfig_Left",
    "ControlConfig_Right", "ControlConfig_Up", "ControlConfig_Down",
};

const char* inputActionNameAt(int32_t index)
{
    return index >= 0 && index < INPUT_ACTION_NAME_COUNT ? InputActionNames[index] : "";
}
