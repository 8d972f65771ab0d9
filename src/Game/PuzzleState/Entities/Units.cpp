/*
 * Runs the life of a battle unit, from pool slot and level-table statistics through charging,
 * fusing and launching to removal. initKind fills a unit from the static type table, the level
 * tables and its player, and setState then performs the entry actions of a state while updateKind
 * advances it frame by frame. The usual path is idle (0), charging (2), launch (5), run (6) with
 * blows (7), and leaving (1); fusing units pass through 3, and some launches end in the fixed
 * state 8. launchAttack, takeDamage, canStrike and startFusion push a unit between these states
 * from outside. Units without body sprites follow the same rules, with shortcuts wherever an
 * animation would otherwise have to finish.
 */
#include "Units.h"

#include <initializer_list>
#include <cstring>

#include "src/Game/PuzzleState/rules/BattleModifiers.h"
#include "../BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "../Players/Player.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "src/Util/FixedPool.h"
#include "Projectile.h"
#include "foundation/FileAccess.h"
#include "foundation/HIOStream.h"
#include "foundation/Util.h"

namespace {
FixedPool<Units> unitPool;
// Per faction: type x 25 + level x 5 + stat.
uint8_t levelTables[Wend::NUM_FACTIONS][225];

// launchMode steers state 5 and canStrike: 0, 3 and 4 send the body itself running, 1 throws a
// projectile and removes the unit, 2 throws and stays as a fixed unit, 5 is mode 1 with a wind-up
// first. A -1 in the sprite, hit effect or projectile columns means none.
struct UnitTypeRow {
    int16_t bodySprite, launchMode, runSpeed, hitEffect, effectSprite, projectile;
};
// Rows are ordered by faction x 9 + type, so row 22 is faction 2, type 4. Inserting or moving a
// row shifts the indexes that typeIndex tests elsewhere rely on.
const UnitTypeRow unitTypeTable[45] = {
    {430, 0, 12, 1, -1, -1}, {438, 0, 12, 1, -1, -1}, {460, 1, 12, 0, -1, 11}, {446, 3, 12, 1, -1, -1},
    {442, 1, 12, -1, 445, 1}, {442, 0, 12, -1, -1, -1}, {466, 1, 9, -1, 465, 2}, {450, 3, 20, 1, 453, -1},
    {433, 1, 9, 1, -1, 4},
    {386, 0, 12, 2, -1, -1}, {380, 0, 12, 2, -1, -1}, {383, 0, 12, 2, -1, -1}, {366, 5, 12, 0, -1, 6},
    {396, 3, 12, 5, 395, -1}, {370, 1, 9, 5, 374, 10}, {401, 1, 9, 5, -1, 8}, {376, 1, 9, 3, 379, 9},
    {376, 0, 12, 5, -1, -1},
    {227, 1, 12, 0, -1, 11}, {223, 1, 12, 0, -1, 12}, {251, 0, 12, 2, -1, -1}, {232, 1, 12, 0, 231, 13},
    {240, 0, 12, 2, -1, -1}, {212, 3, 12, 1, 215, -1}, {217, 2, 12, 0, -1, 14}, {237, 1, 12, 6, -1, 15},
    {217, 0, 12, 0, -1, -1},
    {343, 0, 9, 0, -1, -1}, {331, 0, 9, 3, -1, -1}, {349, 0, 12, 3, -1, -1}, {339, 3, 12, 3, 341, -1},
    {346, 4, 9, 2, -1, -1}, {346, 0, 12, 6, -1, -1}, {364, 1, 9, 6, -1, 16}, {354, 1, 9, 0, 352, 17},
    {334, 1, 9, 6, 337, 18},
    {572, 1, 12, 0, -1, 19}, {556, 1, 12, 0, -1, 20}, {559, 0, 12, 3, -1, -1}, {551, 1, 12, 0, 552, 21},
    {563, 1, 12, 0, -1, 22}, {563, 1, 12, 0, -1, -1}, {540, 1, 12, 3, -1, 23}, {535, 1, 12, 0, 537, 24},
    {544, 1, 12, 5, 547, 25},
};

bool validFaction(int32_t f) { return f >= 0 && f < Wend::NUM_FACTIONS; }
bool validType(int32_t t) { return t >= 0 && t < Units::NUM_TYPES; }
// Null for any index outside the table, including the 255 that typeIndexOf gives for a bad
// faction. A type of 9 or more could still land on the next faction's row, which is why callers
// holding a raw type check validType first.
const UnitTypeRow* typeRow(int32_t typeIndex) {
    return (typeIndex >= 0 && typeIndex < 45) ? &unitTypeTable[typeIndex] : nullptr;
}
// Level-table byte with every index checked: values from saves and peers reach this.
uint8_t stat(int32_t faction, int32_t type, int32_t level, int32_t s) {
    // Stats 0 to 4 are attack, base strength, turns to charge, ability amount and ability percent,
    // as initKind reads them. Type 3, level 2, stat 1 is byte 3 x 25 + 2 x 5 + 1 = 86 of the
    // faction's table.
    if (!validFaction(faction) || !validType(type) || level < 0 || level > 4 || s < 0 || s > 4) return 0;
    return levelTables[faction][type * 25 + level * 5 + s];
}
// Animations 6..12 of a side-0 unit are numbered 7 higher.
int32_t sideAnimation(const Units* u, int32_t a) { return (u->side == 0 && a >= 6 && a <= 12) ? a + 7 : a; }
}  // namespace

Units::Units() {
    leader = nullptr;
    highlightMode = 0;
}

Units* Units::allocateUnit() {
    unitPool.init(384);
    return unitPool.take();
}

int32_t Units::poolUsed() { return unitPool.count(); }

// The unit lets go of its sprites and its leader before the slot goes back, because the pool may
// hand the same object out again at once.
void Units::release() {
    teardown();
    destroyChargeSprites();
    leader = nullptr;
    active = 0;
    unitPool.release(this);
}

// Takes the last unit each time and relies on release() lowering the pool count; a release that
// kept the slot would make this loop endless.
void Units::releaseAll() {
    while (unitPool.count() > 0) unitPool.at(unitPool.count() - 1)->release();
}

void Units::loadLevelTables() {
    unitPool.init(384);
    static const char* const files[Wend::NUM_FACTIONS] = {
        "res/system/level.corvale", "res/system/level.kazmir", "res/system/level.thessil",
        "res/system/level.velg", "res/system/level.orrath"};
    // Clearing first means a missing file leaves its faction at all zeros and a short file leaves
    // zeros after its last whole group. It also discards earlier setLevelStat changes.
    std::memset(levelTables, 0, sizeof levelTables);
    for (int32_t f = 0; f < Wend::NUM_FACTIONS; ++f) {
        HIOStream* in = openHIOStream(files[f], byteOrderLittle);
        if (!in) continue;
        // One group is the five stats of one level, and five levels in a row make one type, so 45
        // groups fill the 225 bytes. A trailing piece shorter than five bytes is not read.
        for (int32_t group = 0; group < 45 && in->remaining() >= 5; ++group)
            in->read(&levelTables[f][group * 5], 1, 5);
        delete in;
    }
}

uint8_t Units::levelStat(int32_t faction, int32_t type, int32_t level, int32_t s) { return stat(faction, type, level, s); }

// Takes the same index ranges as stat(); a write outside them is dropped without notice.
void Units::setLevelStat(int32_t faction, int32_t type, int32_t level, int32_t s, uint8_t value) {
    if (!validFaction(faction) || !validType(type) || level < 0 || level > 4 || s < 0 || s > 4) return;
    levelTables[faction][type * 25 + level * 5 + s] = value;
}

// ---------------------------------------------------------------- type helpers

int32_t Units::sizeClassOf(int32_t t) {
    if (t >= 0 && t <= 2) return 0;
    if (t >= 3 && t <= 5) return 1;
    if (t >= 6 && t <= 8) return 2;
    return -1;
}

// Only the faction is checked here. The 255 for a bad one lies beyond the 45 rows, so typeRow
// turns it into null and the callers use their defaults.
int32_t Units::typeIndexOf(int32_t f, int32_t t) { return validFaction(f) ? f * 9 + t : 255; }

// The colour usually counts up from the body sprite, but two factions store theirs in another
// order. Faction 3, type 0 (base 343) gives 343, 344, 342 for colours 0 to 2; faction 4, type 0
// (base 572) gives 572, 570, 571. The side s is only range-checked, since both sides share the
// sprite and differ by animation number.
int32_t Units::spriteId(int32_t f, int32_t t, int32_t c, int32_t s) {
    if (t < 0 || c < 0 || c > 2 || s < 0 || s > 1 || !validFaction(f) || !validType(t)) return -1;
    int32_t base = unitTypeTable[f * 9 + t].bodySprite;
    if (f == 3 && c == 2) return base - 1;
    if (f == 4 && c == 1) return base - 2;
    if (f == 4 && c == 2) return base - 1;
    return base + c;
}

int32_t Units::projectileTypeOf(int32_t f, int32_t t) {
    const UnitTypeRow* r = validType(t) ? typeRow(typeIndexOf(f, t)) : nullptr;
    return r ? r->projectile : -1;
}

int32_t Units::projectileSpriteOf(int32_t f, int32_t t, int32_t s) {
    int32_t p = projectileTypeOf(f, t);
    return p < 0 ? -1 : Projectile::getDataValue(p, s);
}

int32_t Units::effectSpriteOf(int32_t f, int32_t t) {
    const UnitTypeRow* r = validType(t) ? typeRow(typeIndexOf(f, t)) : nullptr;
    return r ? r->effectSprite : -1;
}

int32_t Units::launchModeOf(int32_t ti) { const UnitTypeRow* r = typeRow(ti); return r ? r->launchMode : 0; }
int32_t Units::hitEffectOf(int32_t ti) { const UnitTypeRow* r = typeRow(ti); return r ? r->hitEffect : -1; }

int32_t Units::colourSlot(int32_t n, int32_t f) {
    if (f == 1) return n;
    if (f == 2 || f == 4) return 2 * n + 9;
    if (f == 0 || f == 3) return 2 * n + 10;
    return -3;
}

int32_t factionUnitCount(int32_t f) {
    if (f == 1 || f == 2) return 5;
    if (f == 0 || f == 3 || f == 4) return 8;
    return -1;
}

// The sprites of the size classes sit side by side around the core one: faction 0 gives 457 for
// class 0, 456 for class 1 and 458 for class 2.
int32_t Units::chargeSpriteId(int32_t f, int32_t sc) {
    static const int32_t core[5] = {457, 393, 246, 359, 567};
    if (!validFaction(f)) return -1;
    return core[f] + (sc == 1 ? -1 : sc == 2 ? 1 : 0);
}

int32_t Units::getTypeValue(int32_t t) {
    if (t == 3 || t == 4) return 10;
    if (t >= 5 && t <= 7) return 5;
    if (t == 8) return 3;
    return 0;
}

namespace {
// Adventure statistics (level, experience) of each unit type; 5 and 8 share one pair.
int32_t levelStatOfType(int32_t t) {
    // Each entry is the index of the level; the experience is the statistic right after it, which
    // is why getUnitExp adds 1.
    static const int32_t s[9] = {15, 17, 19, 21, 23, 29, 25, 27, 29};
    return validType(t) ? s[t] : -1;
}
}

int32_t Units::getUnitLevel(int32_t t) {
    if (!validType(t))
        logAssert("unitType >= 0 && unitType < NUM_TYPES", __FILE__, "Units::getUnitLevel", __LINE__,
                  "[Units::getUnitLevel()] ERROR: Index is out of bounds!\n");
    // Outside game mode 0 the saved progress is ignored and units count as the top level, 4.
    if (battleEnv().gameMode() != 0) return 4;
    // Tested again in case logAssert returns, so a bad type never reaches the statistics.
    if (!validType(t)) return 0;
    return battleEnv().getAdventureStat(levelStatOfType(t));
}

int32_t Units::getUnitExp(int32_t f, int32_t t) {
    if (!validFaction(f) || !validType(t)) {
        logAssert("faction >= 0 && faction < Wend::NUM_FACTIONS && unitType >= 0 && unitType < NUM_TYPES", __FILE__,
                  "Units::getUnitExp", __LINE__, "[Units::getUnitExp()] ERROR: Index is out of bounds!\n");
        return 0;
    }
    return battleEnv().getAdventureStat(levelStatOfType(t) + 1);
}

int32_t Units::getUnitStat(int32_t f, int32_t t, int32_t s, int32_t lv) {
    // A negative level asks for the unit's current one; what is still out of range after that
    // becomes 4, so the table lookup below gets a valid level.
    if (lv < 0) lv = getUnitLevel(t);
    if (lv < 0 || lv > 4) lv = 4;
    switch (s) {
    case 0: case 1: case 2: return stat(f, t, lv, s);
    case 3: return lv;
    case 4: return (uint16_t)getUnitExp(f, t);
    case 5: return 0;  // experience of the next level: the menus' table
    case 6: return (t >= 3 && t <= 8) ? battleEnv().getAdventureStat(t) : 0;
    case 7: return getTypeValue(t);
    default: return 0;
    }
}

// The player's own army decides first, with the first slot of a matching type winning. Only a type
// absent from the army, or a null player, falls back to the saved adventure level. The result is
// not clamped here; initKind does that.
int32_t Units::getLevelForPlayer(int32_t t, Player* p) {
    if (p)
        for (const ArmySlot& slot : p->army)
            if (slot.type == t) return slot.level;
    if (!validType(t)) return 0;
    return battleEnv().getAdventureStat(levelStatOfType(t));
}

bool isAnyUnitUnlocked() { return battleEnv().getAdventureStat(12) != 0; }

bool isUnitUnlocked(int32_t n) {
    return n >= 0 && n < 384 && ((uint32_t)battleEnv().getAdventureStat(12) & (1u << (n % 32))) != 0;
}

void unlockUnit(int32_t n) {
    if (n < 0 || n >= 384) return;
    BattleEnvironment& env = battleEnv();
    env.setAdventureStat(12, (int32_t)((uint32_t)env.getAdventureStat(12) | (1u << (n % 32))));
    int32_t f = env.getProfileStat(1, 0);
    // Reaching the faction's last unit number marks that faction as complete, and the achievement
    // follows once the bits of all five factions are set. A bad faction counts -1, which n can
    // never equal here.
    if (n == factionUnitCount(f)) {
        env.setGlobalInfoBit(f);
        bool all = true;
        for (int32_t i = 0; i < Wend::NUM_FACTIONS; ++i) all = all && env.isGlobalInfoBit(i);
        if (all) env.unlockAchievement(0, 6);
    }
}

namespace {
// typeStat is the profile statistic holding the slot's unit type; the level is kept in the next
// one, so levelFromName reads typeStat + 1.
struct NamedSlot { const char* suffix; int32_t typeStat; };
const NamedSlot slotNames[5] = {{"1", 8}, {"2", 10}, {"3", 12}, {"SP1", 14}, {"SP2", 17}};

// Resolves the slot names to (profile slot, statistic); false for unknown names. The unique slots
// answer through `unique`.
bool resolveSlotName(const char* name, int32_t& slot, int32_t& typeStat, int32_t& unique) {
    unique = -1;
    struct Prefix { const char* text; int32_t slot; };
    // -2 and -3 are markers rather than profile slots: both resolve to slot 1, and -3 also reports
    // the slot number through unique. For example PROFILEINDEX_3_EQUIP_SLOT_SP1 gives slot 2,
    // statistic 14.
    static const Prefix prefixes[] = {
        {"ENEMY_EQUIP_SLOT_", 0}, {"PROFILEINDEX_1_EQUIP_SLOT_", 0}, {"PROFILEINDEX_2_EQUIP_SLOT_", 1},
        {"PROFILEINDEX_3_EQUIP_SLOT_", 2}, {"PROFILEINDEX_4_EQUIP_SLOT_", 3}, {"EQUIP_SLOT_", -2},
        {"UNIQUE_SLOT_", -3}};
    for (const Prefix& p : prefixes) {
        size_t n = std::strlen(p.text);
        if (std::strncmp(name, p.text, n) != 0) continue;
        for (int32_t i = 0; i < 5; ++i) {
            if (std::strcmp(name + n, slotNames[i].suffix) != 0) continue;
            typeStat = slotNames[i].typeStat;
            if (p.slot == -3) {
                slot = 1;
                unique = i;
            } else {
                slot = p.slot == -2 ? 1 : p.slot;
            }
            return true;
        }
    }
    return false;
}

// Offset 0 reads the type and 1 the level. The tests below look at the type statistics whatever
// the offset, so type and level come from the same slot.
int32_t uniqueStat(int32_t index, int32_t offset) {
    BattleEnvironment& env = battleEnv();
    switch (index) {
    case 0: return env.getProfileStat(1, 8 + offset);
    // When the second slot repeats the first one's type, the third slot answers instead: types 0,
    // 0, 2 make unique slot 2 report type 2.
    case 1: return env.getProfileStat(1, 10) == env.getProfileStat(1, 8) ? env.getProfileStat(1, 12 + offset)
                                                                         : env.getProfileStat(1, 10 + offset);
    case 2: return env.getProfileStat(1, 12 + offset);
    // A type of 255 marks the first special slot as empty, and the second one then answers for it.
    case 3: return env.getProfileStat(1, 14) == 255 ? env.getProfileStat(1, 17 + offset)
                                                    : env.getProfileStat(1, 14 + offset);
    default: return env.getProfileStat(1, 17 + offset);
    }
}
const char* const typeNames[9] = {"TYPE_CORE_A", "TYPE_CORE_B", "TYPE_CORE_C", "TYPE_MEDIUM_A", "TYPE_MEDIUM_B",
                                  "TYPE_MEDIUM_C", "TYPE_POWER_A", "TYPE_POWER_B", "TYPE_POWER_C"};
}  // namespace

// Fixed type names are tried before the slot names, which need a profile lookup. 255 stands for a
// null or unknown name, and is also what an empty slot can hold.
int32_t Units::typeFromName(const char* name) {
    if (!name) return 255;
    for (int32_t t = 0; t < 9; ++t)
        if (std::strcmp(name, typeNames[t]) == 0) return t;
    int32_t slot, typeStat, unique;
    if (!resolveSlotName(name, slot, typeStat, unique)) return 255;
    if (unique >= 0) return uniqueStat(unique, 0);
    return battleEnv().getProfileStat(slot, typeStat);
}

int32_t Units::levelFromName(const char* name) {
    if (!name) return 0;
    for (int32_t t = 0; t < 9; ++t)
        if (std::strcmp(name, typeNames[t]) == 0) return battleEnv().getAdventureStat(levelStatOfType(t));
    int32_t slot, typeStat, unique;
    if (!resolveSlotName(name, slot, typeStat, unique)) return 0;
    if (unique >= 0) return uniqueStat(unique, 1);
    return battleEnv().getProfileStat(slot, typeStat + 1);
}

// ---------------------------------------------------------------- virtual operations

int32_t Units::getSpriteId() { return spriteId(faction, type, colour, side); }
int32_t Units::getTypeIndex() { return typeIndexOf(faction, type); }
int32_t Units::getWidth() { return widthOfType(type); }
int32_t Units::getHeight() { return heightOfType(type); }
void Units::attack(Entity* target, int32_t share) { Combat::attackTarget(this, target, share); }

// Needs type, faction, typeIndex and player to be set already, since each value below is derived
// from them. Without a player the fusion percent is 0 and the link percent is left as it was.
void Units::initKind(int32_t) {
    sizeClass = (int8_t)sizeClassOf(type);
    variant = validType(type) ? (int8_t)(type % 3) : (int8_t)-1;
    int32_t lv = getLevelForPlayer(type, player);
    // The army or the save may hold any number; clamping to 0..4 keeps stat() from answering 0 for
    // every value.
    if (lv < 0 || lv > 4) lv = lv < 0 ? 0 : 4;
    level = (int8_t)lv;
    refundOnRemoval = 0;
    baseStrength = stat(faction, type, level, 1);
    attackValue = stat(faction, type, level, 0);
    launchStrength = attackValue;
    launchDelay = 0;
    launchCountdown = -1;
    turnsToCharge = stat(faction, type, level, 2);
    turnsCharged = 0;
    startPercent = 50;
    fusions = 0;
    mixedFusion = 0;
    lastProjectile = nullptr;
    launchCount = 0;
    // A typeIndex outside the table gives a plain runner: mode 0, speed 12, no hit effect and no
    // projectile.
    const UnitTypeRow* row = typeRow(typeIndex);
    launchMode = row ? (int8_t)row->launchMode : 0;
    runSpeed = row ? row->runSpeed : 12;
    hitEffect = row ? (int8_t)row->hitEffect : -1;
    projectileType = row ? row->projectile : -1;
    wallPercent = 100;
    leader = nullptr;
    fusionPercent = player ? (int16_t)player->fusionPercent : 0;
    if (player)
        linkPercent = (int16_t)(sizeClass == 0 ? player->linkPercentCore
                                : sizeClass == 1 ? player->linkPercentMedium : player->linkPercentPower);
    destroyChargeSprites();
    abilityAmount = stat(faction, type, level, 3);
    abilityPercent = stat(faction, type, level, 4);
    // Must come after the fields above are filled, which would overwrite its changes, and before
    // strength and maxStrength are taken from baseStrength on the next line.
    BattleModifiers::applyUnitModifiers(player, this);
    strength = maxStrength = baseStrength;
    // setState(0) selects motion mode 1, so the mode 0 call has to follow it. The flags are
    // rebuilt last, leaving a new unit takeable, deletable and fragile: until state 2 drops
    // EF_FRAGILE, a hit destroys it whatever its strength.
    setState(0);
    setMotionMode(0);
    flags = 0;
    flags |= EF_TAKEABLE | EF_FRAGILE | EF_DELETABLE;
    if (player && StatusEffects::has(player, EFFECT_UNIT_MARK_AURA, false)) refundOnRemoval = 1;
}

// The kind test guards the cast; a source of another kind copies nothing.
void Units::copyKindFields(const Entity& source) {
    if (source.kind == KIND_UNIT) copyUnitFields(static_cast<const Units&>(source), *this);
}

// The leader, the last projectile and the charge sprites are left out, so the copy does not come
// to share the source's objects.
void Units::copyUnitFields(const Units& s, Units& c) {
    c.baseStrength = s.baseStrength;
    c.attackValue = s.attackValue;
    c.level = s.level;
    c.turnsToCharge = s.turnsToCharge;
    c.turnsCharged = s.turnsCharged;
    c.fusions = s.fusions;
    c.launchCount = s.launchCount;
    c.wallPercent = s.wallPercent;
    c.fusionPercent = s.fusionPercent;
    c.linkPercent = s.linkPercent;
    c.framesInCell = s.framesInCell;
}

// Callers pass side-neutral numbers and the shift happens here, while getAnimation() gives back
// the shifted one. Comparisons with it therefore need sideAnimation() for 6 to 12: animation 10 of
// a side-0 unit reads as 17.
bool Units::hasFinishedAnimation(int32_t a) { return Entity::hasFinishedAnimation(sideAnimation(this, a)); }

void Units::playAnimation(int32_t a, bool force) {
    Entity::playAnimation(sideAnimation(this, a), force);
    if (a >= 10 && mainSprites[0]) {
        // The launch's flash plays once over the unit and is let go when it ends.
        int32_t effect = effectSpriteOf(faction, type);
        if (effect >= 0) battleView().spawnEntityAnimationPopup(this, effect, 0, 1.0f, -1);
    }
}

void Units::setState(int32_t s) {
    // Kept before the change because state 1 picks its animation by the state being left.
    previousState = state;
    state = (int8_t)s;
    stateTimer = 0;
    GameBoard* board = getBoard();
    switch (s) {
    case 0:
        setMotionMode(1);
        setAnimation(0);
        setHealthBarVisible(false);
        break;
    // Leaving: the unit gives up its cell at once but stays active until updateKind sees the timer
    // run out. A unit already leaving, or caught in states 5 to 8, keeps its current animation so
    // that a blow or throw in progress can finish.
    case 1: {
        addFlags(EF_LEAVING);
        flags &= ~(EF_TAKEABLE | EF_DELETABLE);
        int32_t prev = previousState;
        if (prev == 2) setAnimation(3);
        else if (prev == 3 || prev == 4) setAnimation(1);
        else if (prev == 1 || (prev >= 5 && prev <= 8)) {
        } else setAnimation(1);
        setMotionMode(0);
        stateTimer = 5;
        if (board) board->removeFromGrid(this);
        setHealthBarVisible(false);
        break;
    }
    // Charging begins. The unit stops being fragile, so from here damage counts against its
    // strength. Cores take the formation's height and pose at once and wait 2 ticks of the timer;
    // bigger units get 24, during which updateKind shows them walking or standing.
    case 2:
        flags &= ~(EF_TAKEABLE | EF_DELETABLE | EF_FRAGILE);
        if (sizeClass != 0) {
            setHighlightMode(0);
            stateTimer = 24;
        } else {
            setHighlightMode(1);
            stateTimer = 2;
            setAnimation(2);
            height = (uint8_t)Layout::getFormationHeight(2);
            updateSprites();
        }
        break;
    case 3:
        refundOnRemoval = 1;
        addFlags(EF_LEAVING);
        setAnimation(2);
        setHealthBarVisible(false);
        destroyChargeSprites();
        break;
    // A linked unit vanishes into its leader. With a medium or power leader it only flies over as
    // an effect; a core leader takes over this unit's cell in the grid.
    case 4:
        for (int32_t i = 0; i < 6; ++i) {
            battleView().setSpriteVisible(mainSprites[i], false);
            battleView().setSpriteVisible(shadowSprites[i], false);
        }
        setHealthBarVisible(false);
        if (leader && leader->sizeClass != 0) {
            battleView().spawnFormationPopup(this);
            battleView().spawnLinkFlight(this, leader);
        } else if (leader) {
            if (board) board->replaceInGrid(this, leader);
            leader->setHighlightMode(1);
        }
        stateTimer = 1;
        break;
    case 5:
        setMotionMode(0);
        setAnimation(launchMode == 5 ? 12 : 10);
        if (sizeClass == 0)
            for (int32_t i = 0; i < 3; ++i) battleView().setSpriteLayer(mainSprites[i], 3);
        break;
    case 6:
        setMotion(1, (float)runSpeed);
        setAnimation(launchMode == 3 ? 7 : 6);
        targetY = 2160.0f;
        break;
    case 7:
        // Type 22 does not stop for a blow while its animation 12 plays. The state is set
        // directly, since setState(6) would restart the motion and replace the animation.
        if (typeIndex == 22 && getAnimation() == sideAnimation(this, 12)) {
            state = 6;
            break;
        }
        setMotionMode(0);
        setAnimation(7);
        break;
    // A unit that has thrown and stays on the board: the earlier flags are wiped, leaving it fixed
    // and no longer fragile or takeable.
    case 8:
        flags = 0;
        flags &= ~EF_LEAVING;
        flags |= EF_FIXED;
        setMotionMode(0);
        setAnimation(12);
        break;
    default:
        break;
    }
}

void Units::updateKind() {
    for (Sprite* s : chargeSprites) battleView().setSpriteVisible(s, (flags & EF_INVISIBLE) == 0);
    updateTurnsDisplay(this);
    placeChargeSprites();
    if ((flags & EF_INVISIBLE) && healthBar) battleView().setText(healthBar->turnsText, "");
    // Second half of a delayed launch: launchAttack set the countdown and returned, and is called
    // again when it reaches 0. This runs before the switch, so the new state 5 is already handled
    // in the same frame.
    if (launchCountdown > 0) {
        launchCountdown -= 1;
        if (launchCountdown == 0) launchAttack();
    }
    GameBoard* board = getBoard();
    switch (state) {
    case 0:
        setAnimation((x == targetX && y == targetY) ? 0 : 6);
        break;
    case 1: {
        int32_t a = getAnimation();
        bool striking = a == sideAnimation(this, 7) || a == sideAnimation(this, 8) || a == sideAnimation(this, 10) ||
                        a == sideAnimation(this, 11);
        // Holds the timer up while a blow or throw is still playing, so a dying attacker is not
        // removed in mid-strike. Launch mode 3 does not wait.
        if (striking && launchMode != 3 && !isAnimationDone()) stateTimer = 2;
        if (stateTimer <= 0) {
            battleView().spawnFormationPopup(this);
            active = 0;
        }
        break;
    }
    case 2:
        if (stateTimer > 0 && getAnimation() != 2) setAnimation((x != targetX || y != targetY) ? 6 : 0);
        // The wait is over: the charge sprites and health bar are made only now, just before the
        // charge itself starts.
        if (stateTimer == 0) {
            setAnimation(2);
            createChargeSprites();
            createHealthBar();
            setHealthBarVisible(true);
            Combat::startCharge(this);
            battleView().playSound("Orvix_SFX/Battle/Common/Formation_Small");
        }
        break;
    case 3:
        // The target is the leader's position copied by startFusion. The merge happens on arrival,
        // and this unit disappears with it.
        if (x == targetX && y == targetY) {
            if (leader) completeFusion(leader);
            active = 0;
        }
        break;
    case 4:
        if (stateTimer < 1) active = 0;
        break;
    case 5: {
        // The wind-up of launch mode 5 comes before the throw: nothing leaves until it is over.
        if (launchMode == 5) {
            if (hasFinishedAnimation(12)) {
                // Changing the unit's own mode means the wind-up plays once; later entries into
                // state 5 for further projectile parts go straight to animation 10.
                launchMode = 1;
                setAnimation(10);
            }
            break;
        }
        // Comes before the switch, which decides by lastProjectile and launchCount how the throw
        // ends.
        if (hasFinishedAnimation(10)) Combat::launch(this);
        // Without body sprites (a headless battle) the throw has no frames to play: it ends on the
        // frame it starts, so the attack comes out the same whether sprites are loaded or not.
        const bool body = mainSprites[0] != nullptr;
        switch (launchMode) {
        case 0: case 3: case 4:
            if (hasFinishedAnimation(10)) {
                // The runner must free its cell before it starts moving through the field.
                if (board) board->removeFromGrid(this);
                setState(6);
            }
            break;
        case 1:
            if (body && getAnimation() == sideAnimation(this, 10) && hasFinishedAnimation(10)) {
                setAnimation(11);
            } else if (!body || (getAnimation() == sideAnimation(this, 11) && hasFinishedAnimation(11))) {
                // A projectile of several parts repeats the throw: with 3 parts and a launchCount
                // of 1 the unit enters state 5 again, and it leaves once the count reaches 3.
                // Without a projectile it ends at once, with no popup.
                int32_t parts = Projectile::getPartsCount(projectileType);
                if (!lastProjectile) active = 0;
                else if (parts > 1 && launchCount < parts) setState(5);
                else {
                    battleView().spawnFormationPopup(this);
                    active = 0;
                }
            }
            break;
        case 2:
            if (body && getAnimation() == sideAnimation(this, 10) && hasFinishedAnimation(10)) setAnimation(11);
            else if (!body || (getAnimation() == sideAnimation(this, 11) && hasFinishedAnimation(11))) setState(8);
            break;
        default:
            break;
        }
        break;
    }
    case 6:
        if (getAnimation() == sideAnimation(this, 12) && hasFinishedAnimation(12)) setAnimation(launchMode == 3 ? 7 : 6);
        break;
    case 7:
        if (!mainSprites[0]) setState(6);  // no blow to play out
        else if (getAnimation() == sideAnimation(this, 7) && hasFinishedAnimation(7)) setAnimation(8);
        else if (getAnimation() == sideAnimation(this, 8) && hasFinishedAnimation(8)) setState(6);
        break;
    default:
        break;
    }
}

// The order matters: the shield absorbs first, then fragility and the half-strength rule may raise
// the rest to a kill, and only then do the charge damage and faction 1's sharing see the final
// number. Negative damage heals, skips the shield and can raise maxStrength.
void Units::takeDamage(int32_t d) {
    idleFrames = 0;
    if (d > 0) {
        if (StatusEffect* shield = StatusEffects::findOnEntity(this, EFFECT_SHIELD, false)) {
            // The shield takes as much as it has left: a value of 5 against 8 damage is used up
            // and removed, and 3 goes on to the unit.
            int32_t a = shield->value < d ? shield->value : d;
            shield->value -= a;
            if (shield->value <= 0) StatusEffects::remove(shield);
            d -= a;
            if (d < 0) d = 0;
        }
    }
    if (hasFlags(EF_FRAGILE)) d = strength;
    // The threshold is half the strength rounded up: at strength 9, (10 x 50) / 100 = 5, so a hit
    // of 5 or more kills.
    if (hasFlags(EF_HALF_KILLS) && d >= ((strength + 1) * 50) / 100) d = strength;
    if (state == 2) {
        // Running total of what the unit lost while charging; healing lowers it, but not below 0.
        // completeFusion subtracts it from the maximum strength.
        int32_t c = chargeDamage + d;
        chargeDamage = (int16_t)(c < 0 ? 0 : c);
    }
    GameBoard* board = getBoard();
    // A charging faction 1 unit facing a deadly hit draws on the other charging units before it
    // falls. Partners are collected first because each share depends on their number.
    if (d >= strength && faction == 1 && state == 2 && board) {
        Units* partners[BOARD_ENTITY_SLOTS];
        int32_t n = 0;
        for (int32_t i = 0;; ++i) {
            Entity* e = board->getEntityByIndex(KIND_UNIT, 6, i, -1);
            if (!e) break;
            if (e != this && e->state == 2 && !e->hasFlags(EF_UNTOUCHABLE) && n < BOARD_ENTITY_SLOTS)
                partners[n++] = static_cast<Units*>(e);
        }
        for (int32_t i = 0; i < n; ++i) {
            // The percentage is cut to a whole number before rounding: 10 damage over 3 partners
            // is (10 x 33 + 50) / 100 = 3 each. Small hits still cost each partner at least 1.
            int32_t share = (d * (100 / n) + 50) / 100;
            if (share < 1) share = 1;
            StatusEffect* e = StatusEffects::addToEntity(EFFECT_SIPHON, share, 1, 6, this, false);
            if (e) {
                e->source = partners[i];
                StatusEffects::process(e, nullptr);
            }
        }
    }
    // strength is read only now, after the siphon effects have been processed, so any change they
    // made to it counts towards survival.
    int32_t r = strength - d;
    if (r > maxStrength) maxStrength = (int16_t)r;
    strength = (int16_t)r;
    if (r < 1) {
        setState(1);
        strength = 0;
    }
}

void Units::onAttackHit(Player* target, int32_t damage) {
    int32_t dealt = Combat::hitPlayer(this, target, damage);
    if (!player || !target) return;
    player->damageDealt += dealt;
    // A colour outside 0..2 is counted as 0 to stay inside the array.
    int32_t c = (colour >= 0 && colour <= 2) ? colour : 0;
    player->hitsByColour[c] += 1;
    GameBoard* tb = target->getBoard();
    if (tb && tb->hasProperty(BP_THIRD_HIT_KILLS, 0) && player->hitsByColour[c] >= 3) {
        // The property is removed before the life is set, so it takes effect once. It needs three
        // hits of the same colour, not three in total.
        tb->removeProperty(BP_THIRD_HIT_KILLS, 0);
        target->setLife(0);
    }
}

// Adds up the link percents of the other units in the group; its own does not count. Strength 20
// with partners of 10 and 15 percent gets (25 x 20 + 50) / 100 = 5, so 25. A bonus that rounds to
// 0 becomes 1, and a unit without a group keeps its plain strength.
int32_t Units::getLinkedStrength() {
    GameBoard* board = getBoard();
    FormationGroup* group = board ? board->findFormationGroup(this) : nullptr;
    if (!group || group->count <= 1) return strength;
    int32_t percent = 0;
    for (int32_t i = 0; i < group->count && i < GROUP_LEADERS; ++i) {
        Entity* other = group->leaders[i];
        if (other && other != this && other->kind == KIND_UNIT) percent += static_cast<Units*>(other)->linkPercent;
    }
    int32_t bonus = (percent * strength + 50) / 100;
    if (bonus == 0) bonus = 1;
    return strength + bonus;
}

// Raising the strength past the maximum lifts the maximum too; a value below 1 sends the unit into
// the leaving state.
void Units::setStrength(int32_t n) {
    if (n > maxStrength) maxStrength = (int16_t)n;
    strength = (int16_t)n;
    if (n < 1) {
        setState(1);
        strength = 0;
    }
}

// The board calls this for a removed unit whose refund mark is set.
void Units::returnToReserve() {
    // Nothing goes back for discarded units, cores or units without a player, nor when the board
    // grants the player free elites.
    if (hasFlags(EF_DISCARDED) || !player) return;
    if (isCore(type)) return;
    GameBoard* b = getBoard();
    if (b && b->hasProperty(BP_FREE_ELITES, b->getPlayerIndexOnBoard(player))) return;
    player->returnArmyUnit(type);
}

// Asked while the unit runs; true means the strike lands now. Mode 3 strikes on entering a cell,
// as does mode 0 when flag is false; otherwise modes 0 and 4 must play out a blow first. Other
// modes never strike with the body. The call can change the state, so it is not a pure query.
bool Units::canStrike(bool flag) {
    int32_t s = side == 1 ? 12 : 19;
    int32_t a = getAnimation();
    // 12 and 19 are the same animation on the two sides. While it plays, a mode 0 unit strikes
    // without stopping for a blow.
    if (a == s) flag = false;
    switch (launchMode) {
    case 3: return framesInCell == 0;
    case 0: if (!flag) return framesInCell == 0; break;
    case 4: break;
    default: return false;
    }
    // The strike waits for the body's run, wind-up and blow animations. A unit without body
    // sprites (a headless battle, the computer's simulation copies) has none to wait for: it
    // strikes as it enters the cell, where the wind-up would start, and keeps running.
    if (!mainSprites[0]) return framesInCell == 0;
    // Entering the cell starts the blow: state 7 plays animation 7, updateKind follows with 8, and
    // the strike counts on frame 1 of that one.
    if (a == sideAnimation(this, 6) && framesInCell == 0) {
        setState(7);
        return false;
    }
    if (a == sideAnimation(this, 7)) return false;
    if (a == sideAnimation(this, 8) && animationFrames == 1) return true;
    return false;
}

void Units::launchAttack() {
    bool ready = true;
    // With a delay this method runs twice. For launchDelay 10 the first call sets the countdown to
    // 10, applies the link bonus and returns further down; ten updates later the countdown is 0
    // and the second call launches. ready is false then, so the bonus and the popups are not given
    // twice.
    if (launchDelay > 0) {
        ready = false;
        if (launchCountdown == -1) {
            launchCountdown = launchDelay;
            ready = true;
        }
    }
    refundOnRemoval = 1;
    GameBoard* board = getBoard();
    if (board && ready) {
        FormationGroup* group = board->findFormationGroup(this);
        if (group && group->count > 1) {
            strength = (int16_t)getLinkedStrength();
            if (maxStrength < strength) maxStrength = strength;
            battleView().spawnLinkedPopup(this);
        }
    }
    // Fixed after the link bonus, so the launch strength includes it.
    launchStrength = strength;
    if (fusions > 0 && ready) battleView().spawnFusionPopup(this);
    if (launchDelay > 0 && launchCountdown > 0) return;
    destroyChargeSprites();
    setState(5);
    // Row 44, faction 4's type 8, gets two extra sprites at its launch and loses its charge icon.
    if (typeIndex == 44) {
        for (int32_t id : {545, 546}) {
            Sprite* s = battleView().createSprite(id, getCenterX(), getY(5), 3);
            battleView().playSpriteAnimation(s, side == 0 ? 17 : 10);
            battleView().setSpriteScale(s, 2.0f, 2.0f);
        }
        StatusEffects::removeFromEntity(this, EFFECT_CHARGE_ICON);
    }
}

// The target is copied once, so the unit heads for where the leader was bound at this moment;
// completeFusion follows on arrival.
void Units::startFusion(Units* newLeader) {
    setState(3);
    leader = newLeader;
    if (newLeader) {
        targetX = newLeader->targetX;
        targetY = newLeader->targetY;
    }
}

void Units::completeFusion(Units* L) {
    if (!L) return;
    // The fused unit keeps the charge progress of whichever unit has fewer turns left.
    if (turnsLeft() < L->turnsLeft()) {
        L->turnsToCharge = turnsToCharge;
        L->turnsCharged = turnsCharged;
    }
    // The leader gains fp percent of this unit's undamaged maximum and takes the better health
    // ratio of the two. Take 15 of 20 here with 5 charge damage (d1 = 15, ratio 100), a leader
    // with 10 of 30 and 10 damage (ratio 50), and fp 50: the maximum becomes 30 + 7 = 37 and the
    // strength (27 x 100 + 50) / 100 = 27. The zero tests avoid a division by zero.
    int32_t d1 = maxStrength - chargeDamage, d2 = L->maxStrength - L->chargeDamage;
    int32_t r1 = d1 != 0 ? strength * 100 / d1 : 0;
    int32_t r2 = d2 != 0 ? L->strength * 100 / d2 : 0;
    int32_t r = r1 > r2 ? r1 : r2;
    int32_t fp = fusionPercent > L->fusionPercent ? fusionPercent : L->fusionPercent;
    L->maxStrength = (int16_t)(L->maxStrength + fp * d1 / 100);
    L->strength = (int16_t)(((L->maxStrength - L->chargeDamage) * r + 50) / 100);
    L->fusions += 1;
    L->abilityAmount = (int16_t)(L->abilityAmount + abilityAmount);
    if (controller != L->controller) L->mixedFusion = 1;
    L->setTurnsFont(16);
    if (L->healthBar) L->healthBar->setFillAnimation(L->fusions > 0 ? 1 : 0);
    // From the second fusion on, a human controller earns the achievement, and so does a human
    // partner if units of different controllers were mixed. A negative pad slot is credited to pad
    // 0.
    if (L->fusions >= 2 && L->controller) {
        Player* c = L->controller;
        if (c->kind == PLAYER_HUMAN) battleEnv().unlockAchievement(c->padSlot < 0 ? 0 : c->padSlot, 9);
        Player* mate = c->getPartner();
        if (L->mixedFusion && mate && mate->kind == PLAYER_HUMAN)
            battleEnv().unlockAchievement(mate->padSlot < 0 ? 0 : mate->padSlot, 9);
    }
    battleView().spawnFusionPopup(this);
    battleView().playSound("Orvix_SFX/Battle/Common/Formation_Small");
    if (GameBoard* b = getBoard()) b->settleDelay = 10;
}

// Cores get one ring per figure, three in all, and other sizes a single one. Filled slots are
// skipped, so repeated calls add nothing, and units without body sprites get none. The starting
// position is provisional: placeChargeSprites sets the real one on each update.
void Units::createChargeSprites() {
    BattlePresentation& v = battleView();
    if (!mainSprites[0]) return;
    int32_t n = sizeClass == 0 ? 3 : 1;
    for (int32_t i = 0; i < n; ++i) {
        if (chargeSprites[i]) continue;
        chargeSprites[i] = v.createSprite(chargeSpriteId(faction, sizeClass), 3840.0f, 2160.0f, 2);
        // Each ring stands on the foot point of the figure it circles, as the figures do.
        if (chargeSprites[i] && !v.hasAnimationController(chargeSprites[i])) v.setSpriteAnchor(chargeSprites[i], 7);
        v.playSpriteAnimation(chargeSprites[i], 0);
    }
}

void Units::placeChargeSprites() {
    // The rings stand 72 apart, at offsets +36, -36 and -108 from the unit's own height.
    for (int32_t i = 0; i < 3; ++i)
        battleView().setSpritePosition(chargeSprites[i], getCenterX(), getY(5) - 72.0f * (float)i + 36.0f, x / 10000.0f);
}

void Units::destroyChargeSprites() {
    // The loop takes the pointers by reference so the slots are really cleared;
    // createChargeSprites would otherwise take a destroyed sprite for a live one.
    for (Sprite*& s : chargeSprites) {
        battleView().destroySprite(s);
        s = nullptr;
    }
}
