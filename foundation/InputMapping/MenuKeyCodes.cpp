/*
 * Translates a game input's name into the key code that menus compare with key events, by
 * searching a fixed table and adding the number found to a base of 255. The numbers are the same
 * set that buildActionGuiKeyTable uses.
 */
#include "MenuKeyCodes.h"

namespace {

// The number is written out in each row instead of being taken from the position, so rows can be
// moved without changing a code.
struct MenuKey {
    const char* name;
    int32_t number;
};

// Numbers 8..15 and 32 are not named: the table keeps the gaps the menu widgets expect.
constexpr MenuKey MENU_KEYS[] = {
    {"GrabLaunch", 0},        {"DeleteUnit", 1},           {"Select", 2},
    {"Start", 3},             {"Right", 4},                {"Left", 5},
    {"Up", 6},                {"Down", 7},                 {"BattleGridRight", 16},
    {"BattleGridLeft", 17},   {"ReinforceRight", 18},      {"ReinforceLeft", 19},
    {"EndTurn", 20},          {"HeroSpell", 21},           {"MenuOkContinue", 22},
    {"MenuCancelBack", 23},   {"CycleTabs", 24},           {"HeroMenu", 25},
    {"QuestMenu", 26},        {"PlayerList", 27},          {"Ready", 28},
    {"MenuCancelBackAlt", 29}, {"Lobby_Refresh", 30},      {"Lobby_PlayerProfile", 31},
    {"NewGame", 33},          {"KickPlayer", 34},          {"SelectProfile", 35},
    {"CycleLeft", 36},        {"CycleRight", 37},          {"ANY_KEY", 38},
    {"ControlConfig_Left", 39}, {"ControlConfig_Right", 40}, {"ControlConfig_Up", 41},
    {"ControlConfig_Down", 42},
};

} // namespace

int32_t getMenuKeyCode(const std::string& actionName)
{
    // The match is exact, including case: "Ready" gives 255 + 28 = 283, while "ready" gives -1.
    for (const MenuKey& key : MENU_KEYS)
        if (actionName == key.name) return MENU_KEY_CODE_BASE + key.number;
    return -1;
}
