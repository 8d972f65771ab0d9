// Text variables: the live game values that "Stat::<key>" items of the binding files and their
// conditions show. The keys are fixed here, once, for the binding reader, the rich-text builder and
// the resolver. The resolver reads the game through a source that the game installs; without one
// every key gives the empty text.
#pragma once

#include <cstdint>
#include <string>

namespace CEGUI { class Window; }

namespace TextVariable {
inline constexpr const char* UNIT_UNLOCK = "UnitUnlock";
inline constexpr const char* UNIT_LEVEL = "UnitLevel";
inline constexpr const char* UNIT_HP = "UnitHP";
inline constexpr const char* UNIT_ABSORB = "UnitAbsorb";
inline constexpr const char* UNIT_CHARGE = "UnitCharge";
inline constexpr const char* UNIT_CURRENT_EXP = "UnitCurrentExp";
inline constexpr const char* UNIT_MAX_EXP = "UnitMaxExp";
inline constexpr const char* UNIT_XP_BAR = "UnitXpBar";
inline constexpr const char* UNIT_QUANTITY_STR = "UnitQuantityStr";
inline constexpr const char* UNIT_QUANTITY = "UnitQuantity";
inline constexpr const char* UNIT_MAX_QUANTITY = "UnitMaxQuantity";
inline constexpr const char* UNIT_EQUIP = "UnitEquip";
inline constexpr const char* UNIT_SPRITE = "UnitSprite";
inline constexpr const char* UNIT_ICON_SPRITE = "UnitIconSprite";
inline constexpr const char* UNIT_SIZE_ICON = "UnitSizeIcon";
inline constexpr const char* ARTIFACT_UNLOCK = "ArtifactUnlock";
inline constexpr const char* ARTIFACT_EQUIP = "ArtifactEquip";
inline constexpr const char* ARTIFACT2_EQUIP = "Artifact2Equip";
inline constexpr const char* CURRENT_GOLD = "CurrentGold";
inline constexpr const char* CURRENT_ORE = "CurrentOre";
inline constexpr const char* CURRENT_GEM = "CurrentGem";
inline constexpr const char* XP_GAINED = "XpGained";
inline constexpr const char* HERO_NAME = "HeroName";
inline constexpr const char* HERO_INTRO_PORTRAIT = "HeroIntroPortrait";
inline constexpr const char* HERO_VICTORY_PORTRAIT = "HeroVictoryPortrait";
inline constexpr const char* HERO_LEVEL = "HeroLevel";
inline constexpr const char* HERO_CURRENT_XP = "HeroCurrentXP";
inline constexpr const char* HERO_MAX_XP = "HeroMaxXP";
inline constexpr const char* HERO_MAX_HP = "HeroMaxHP";
inline constexpr const char* HERO_MAX_UNITS = "HeroMaxUnits";
inline constexpr const char* WALL_STRENGTH = "WallStrength";
inline constexpr const char* CURRENT_CHECKPOINT_MAIN = "CurrentCheckPointMain";
inline constexpr const char* CURRENT_CHECKPOINT_SUB = "CurrentCheckPointSub";
inline constexpr const char* ACTIVE_SIDE_QUEST = "ActiveSideQuest";
inline constexpr const char* COLLECTING_BOUNTY = "CollectingBounty";
inline constexpr const char* ENEMY_NAME = "EnemyName";
inline constexpr const char* ENEMY_INTRO_PORTRAIT = "EnemyIntroPortrait";
inline constexpr const char* ENEMY_LEVEL = "EnemyLevel";
inline constexpr const char* CAMPAIGN_UNLOCK = "CampaignUnlock";
inline constexpr const char* CURRENT_FACTION = "CurrentFaction";
inline constexpr const char* NUM_MP_PLAYERS = "NUM_MP_PLAYERS";
inline constexpr const char* PLATFORM_XBOX = "Platform_xbox";
inline constexpr const char* SCREEN_SD = "Screen_SD";

// Unit types 0..8 named by the handle; 255 names none.
inline constexpr int32_t NO_UNIT_TYPE = 255;
// Sprite-path rows of the factions' unit-score sheets, factions 0..4.
inline constexpr int32_t UNIT_SCORE_SHEET_ROWS[5] = {721, 701, 594, 682, 952};
} // namespace TextVariable

// The game data behind the keys. Every query has a neutral answer here, so a partial source (a test
// double, a game without some subsystem) still resolves the keys it can.
class TextVariableSource {
public:
    virtual ~TextVariableSource() = default;
    // 0 single-player campaign, 1 local multiplayer, 2 and 3 online.
    virtual int32_t gameMode() const { return 0; }
    // A unit-type name, an equip-slot name (the type its profile holds there), or 255.
    virtual int32_t unitTypeFromName(const char* name) const { (void)name; return TextVariable::NO_UNIT_TYPE; }
    virtual int32_t unitLevelFromName(const char* name) const { (void)name; return 0; }
    // The profile slot 0..3 a name stands for.
    virtual int32_t profileFromName(const char* name) const { (void)name; return 0; }
    virtual int32_t profileStat(int32_t slot, int32_t stat) const { (void)slot; (void)stat; return 0; }
    // Outside the campaign, the faction of the local player's profile in hero select (-1 none).
    virtual int32_t localHeroSelectFaction() const { return 0; }
    // A unit statistic at the unit type's level.
    virtual int32_t unitStat(int32_t faction, int32_t type, int32_t stat) const { (void)faction; (void)type; (void)stat; return 0; }
    virtual bool isUnitUnlocked(int32_t type) const { (void)type; return false; }
    virtual int32_t unitTypeValue(int32_t type) const { (void)type; return 0; }
    virtual int32_t unitNameTextId(int32_t faction, int32_t type) const { (void)faction; (void)type; return -1; }
    virtual int32_t unitSpriteId(int32_t faction, int32_t type) const { (void)faction; (void)type; return -1; }
    virtual int32_t unitColourSlot(int32_t type, int32_t faction) const { (void)type; (void)faction; return 0; }
    virtual int32_t adventureStat(int32_t stat) const { (void)stat; return 0; }
    virtual int32_t scriptGlobal(int32_t index) const { (void)index; return 0; }
    // The sprite row of an entry of the portrait table (its third field); negative for none.
    virtual int32_t introPortraitRow(int32_t portrait) const { (void)portrait; return -1; }
    virtual int32_t levelXpThreshold(int32_t level) const { (void)level; return 0; }
    // Hero-level values: 0 life, 1 unit capacity, 2 wall strength.
    virtual int32_t heroLevelValue(int32_t faction, int32_t stat, int32_t level) const { (void)faction; (void)stat; (void)level; return 0; }
    // The state byte of side quest n (from 1).
    virtual int32_t sideQuestState(int32_t quest) const { (void)quest; return 0; }
    virtual bool isGlobalInfoEmpty() const { return true; }
    virtual int32_t maxOnlinePlayers() const { return 2; }
    virtual bool isNarrowScreen() const { return false; }
    // The artifact masks the hero-select state holds for its left and right side.
    virtual uint32_t sideArtifactMask(bool left) const { (void)left; return 0; }
    // The online availability of artifact n (10 and above) for a side: 1 or 0.
    virtual int32_t onlineArtifactUnlock(int32_t artifact, bool left) const { (void)artifact; (void)left; return 0; }
    // Whether the campaign's progress swaps the faction's first victory portrait for its variant.
    virtual bool victoryPortraitVariant(int32_t faction) const { (void)faction; return false; }
};

void setTextVariableSource(const TextVariableSource* source);
const TextVariableSource* textVariableSource();

// Writes the key's value for the handle into output (replacing it); an unknown key writes nothing.
// "UnitIconSprite" writes no text: it attaches the unit-score sheet to the window instead.
void resolveTextVariable(const char* handle, const char* key, std::u16string& output, CEGUI::Window* window);
