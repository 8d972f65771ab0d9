/*
 * Answers the text variables' questions by forwarding each one to the tables, profiles, scripts or
 * screens that hold the value, so the source itself keeps no state. Where a lookup depends on
 * something that may not exist yet, such as the hero-select screen, a portrait record, the engine
 * or a ready map, it is checked first and a neutral -1 or false is returned. Installation
 * registers one shared source and then the resolver that reads it.
 */
#include "src/Game/MenuState/common/GameTextVariables.h"

#include "src/Game/MenuState/campaign/CampaignLevelling.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "foundation/IEngine.h"
#include "foundation/Menu/RichText.h"
#include "src/Game/MapState/CampaignObjectives.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/dialogue/Portrait.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/Script/Script.h"

// The leading :: reaches the global of the same name; without it the name would mean this method.
// The same holds for isUnitUnlocked and levelXpThreshold below, which would otherwise call
// themselves without end.
int32_t GameTextVariableSource::gameMode() const { return ::gameMode; }

int32_t GameTextVariableSource::unitTypeFromName(const char* name) const { return Units::typeFromName(name); }

int32_t GameTextVariableSource::unitLevelFromName(const char* name) const { return Units::levelFromName(name); }

int32_t GameTextVariableSource::profileFromName(const char* name) const { return Profile::indexFromName(name); }

int32_t GameTextVariableSource::profileStat(int32_t slot, int32_t stat) const
{
    return Profile::getProfileStat(slot, stat);
}

int32_t GameTextVariableSource::localHeroSelectFaction() const
{
    // -1 stands for no faction while no hero-select screen exists.
    const MenuHeroSelectState* heroSelect = MenuHeroSelectState::instance();
    return heroSelect ? heroSelect->getLocalProfile() : -1;
}

// The experience a unit type needs for its next level lives in the menus' threshold table, which the
// unit table does not hold; -1 past the last level.
int32_t GameTextVariableSource::unitStat(int32_t faction, int32_t type, int32_t stat) const
{
    // The level is looked up by type alone, so the faction affects the stats but not stat 5, which
    // is diverted before the unit table is asked.
    const int32_t level = Units::getUnitLevel(type);
    if (stat == 5) return unitLevelXpThreshold(type, level);
    return Units::getUnitStat(faction, type, stat, level);
}

bool GameTextVariableSource::isUnitUnlocked(int32_t type) const { return ::isUnitUnlocked(type); }

int32_t GameTextVariableSource::unitTypeValue(int32_t type) const { return Units::getTypeValue(type); }

int32_t GameTextVariableSource::unitNameTextId(int32_t faction, int32_t type) const
{
    return Units::nameTextId(faction, type);
}

int32_t GameTextVariableSource::unitSpriteId(int32_t faction, int32_t type) const
{
    return Units::spriteId(faction, type, 0, 1);
}

// Type comes before faction here, the reverse of the name and sprite lookups above; both are
// int32_t, so the compiler won't catch a swap.
int32_t GameTextVariableSource::unitColourSlot(int32_t type, int32_t faction) const
{
    return Units::colourSlot(type, faction);
}

int32_t GameTextVariableSource::adventureStat(int32_t stat) const { return Profile::getAdventureProfileStat(stat); }

int32_t GameTextVariableSource::scriptGlobal(int32_t index) const { return Script::getGlobal(index); }

int32_t GameTextVariableSource::introPortraitRow(int32_t portrait) const
{
    // The table is requested before every lookup, so this works whichever screen asks first.
    Portrait::loadTable();
    const PortraitRecord* record = Portrait::getRecord(portrait);
    return record ? record->menuSprite : -1;
}

int32_t GameTextVariableSource::levelXpThreshold(int32_t level) const { return ::levelXpThreshold(level); }

int32_t GameTextVariableSource::heroLevelValue(int32_t faction, int32_t stat, int32_t level) const
{
    return Profile::getHeroProfileStat(faction, stat, level);
}

int32_t GameTextVariableSource::sideQuestState(int32_t quest) const { return CampaignObjectives::get(quest); }

bool GameTextVariableSource::isGlobalInfoEmpty() const { return SaveData::isGlobalInfoEmpty(); }

int32_t GameTextVariableSource::maxOnlinePlayers() const
{
    return maxPlayersOfMatchType(MenuHeroSelectState::getMatchType());
}

bool GameTextVariableSource::isNarrowScreen() const
{
    const IEngine* engine = IEngine::published();
    return engine && engine->isNarrowScreen();
}

// The first portrait's variant follows the loaded campaign's progress; with no map ready there is no
// campaign to follow.
bool GameTextVariableSource::victoryPortraitVariant(int32_t faction) const
{
    // Both checks are needed: an instance can exist before its map is ready. Faction 2 and unknown
    // factions have no variant and give false.
    const MapState* map = MapState::instance();
    if (!map || !map->isMapReady()) return false;
    switch (faction) {
    case 0: return map->shiftsEarlyDialogue();
    case 1: return map->forcesDialogue45(-1);
    case 3: return map->forcesDialogue34();
    default: return false;
    }
}

int32_t maxPlayersOfMatchType(int32_t matchType)
{
    // Unlisted types fall to 0, so callers must not take the result as a usable divisor or seat
    // count unchecked.
    switch (matchType) {
    case 2:
    case 7: return 2;
    case 4:
    case 6: return 4;
    default: return 0;
    }
}

void installGameTextVariables()
{
    // Static because its address is handed out below and must stay valid after this function
    // returns.
    static const GameTextVariableSource source;
    setTextVariableSource(&source);
    RichText::setTextVariableResolver(&resolveTextVariable);
}
