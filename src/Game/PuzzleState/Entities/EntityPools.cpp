/*
 * Routes work on an entity to the class behind its kind: taking and returning pool records,
 * looking up sprites and footprints, and loading the data tables. It also keeps the list of sprite
 * ids a battle wants loaded. requestResources() walks from one entity type to the sprites that its
 * shots, effects and spawned units may need, and puts each id on that list. The list is filled
 * first, read by index, then cleared; it lives in file-level variables, so all callers share it.
 */
#include "EntityPools.h"

#include <initializer_list>

#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "Blast.h"
#include "Boss.h"
#include "BossPart.h"
#include "Projectile.h"
#include "Target.h"
#include "Units.h"
#include "Wall.h"

namespace {
constexpr int32_t MAX_RESOURCES = 2048;
int32_t resourceIds[MAX_RESOURCES];
int32_t resourceCount = 0;
}

// Ids outside 0..959 are dropped, so callers can pass a lookup's -1 straight in without testing
// it. Duplicates are kept and each takes a slot; once 2048 slots are used, further requests are
// ignored without a sign to the caller.
void requestBattleResource(int32_t id) {
    if (id < 0 || id >= 960) return;
    if (resourceCount < MAX_RESOURCES) resourceIds[resourceCount++] = id;
}
int32_t battleResourceCount() { return resourceCount; }
int32_t battleResourceAt(int32_t index) { return (index >= 0 && index < resourceCount) ? resourceIds[index] : -1; }
// Only the count is reset. Old ids stay in the array, but battleResourceAt() checks against the
// count and answers -1 for them.
void clearBattleResources() { resourceCount = 0; }

int32_t EntityPools::usedCount(int32_t kind) {
    switch (kind) {
    case KIND_UNIT: return Units::poolUsed();
    case KIND_WALL: return Wall::poolUsed();
    case KIND_PROJECTILE: return Projectile::poolUsed();
    case KIND_BLAST: return Blast::poolUsed();
    case KIND_TARGET: return Target::poolUsed();
    case KIND_BOSS: return Boss::poolUsed();
    case KIND_BOSS_PART: return BossPart::poolUsed();
    default: return 0;
    }
}

// The result is null for an unknown kind, and whatever the kind's own pool answers otherwise, so
// callers have to test it.
Entity* Entity::allocate(int32_t kind) {
    Entity* e = nullptr;
    switch (kind) {
    case KIND_UNIT: e = Units::allocateUnit(); break;
    case KIND_WALL: e = Wall::allocateWall(); break;
    case KIND_PROJECTILE: e = Projectile::allocateFromPool(); break;
    case KIND_BLAST: e = Blast::allocateFromPool(); break;
    case KIND_TARGET: e = Target::allocateFromPool(); break;
    case KIND_BOSS: e = Boss::allocateFromPool(); break;
    case KIND_BOSS_PART: e = BossPart::allocateFromPool(); break;
    default: break;
    }
    // A record coming back into play carries no effects of its previous life, and knows its kind
    // (so it can be released even before it is set up).
    if (e) {
        StatusEffects::removeFromEntity(e, -1);
        e->kind = (int8_t)kind;
    }
    return e;
}

// Dispatches on the stored kind, so that field must still be intact at this point. Effects are
// removed before the record goes back, while it still belongs to this entity. The result is 0 in
// every case and carries no information.
int32_t Entity::release(Entity* entity) {
    if (!entity) return 0;
    StatusEffects::removeFromEntity(entity, -1);
    switch (entity->kind) {
    case KIND_UNIT: static_cast<Units*>(entity)->release(); break;
    case KIND_WALL: static_cast<Wall*>(entity)->release(); break;
    case KIND_PROJECTILE: Projectile::releaseToPool(entity); break;
    case KIND_BLAST: Blast::releaseToPool(entity); break;
    case KIND_TARGET: Target::releaseToPool(entity); break;
    case KIND_BOSS: Boss::releaseToPool(entity); break;
    case KIND_BOSS_PART: BossPart::releaseToPool(entity); break;
    default: break;
    }
    return 0;
}

// Goes to each pool directly and not through release(), so the effect removal done there is not
// run from here. allocate() strips effects again when a record is reused.
void Entity::releaseAll() {
    Units::releaseAll();
    Wall::releaseAll();
    Projectile::releaseAllInPool();
    Blast::releaseAllInPool();
    Target::releaseAllInPool();
    Boss::releaseAllInPool();
    BossPart::releaseAllInPool();
}

// A negative type or unknown kind gives -1, which requestBattleResource() ignores. Colour matters
// for units only, and side for units and projectiles.
int32_t Entity::getKindSpriteId(int32_t faction, int32_t kind, int32_t type, int32_t colour, int32_t side) {
    if (type < 0) return -1;
    switch (kind) {
    case KIND_UNIT: return Units::spriteId(faction, type, colour, side);
    case KIND_WALL: return Wall::spriteIdOf(faction, type);
    case KIND_PROJECTILE: return Projectile::getDataValue(type, side);
    case KIND_BLAST: return Blast::getDataSpriteId(type);
    case KIND_TARGET: return Target::getDataSpriteId(type);
    case KIND_BOSS: return Boss::getDataSpriteId(type);
    case KIND_BOSS_PART: return BossPart::getDataSpriteId(type);
    default: return -1;
    }
}

// Widths are in cells. Walls have no case of their own and take the default of 1.
int32_t Entity::getKindWidth(int32_t kind, int32_t type) {
    switch (kind) {
    case KIND_UNIT: return (type >= 6 && type <= 8) ? 2 : 1;
    case KIND_PROJECTILE: return Projectile::getDataWidth(type);
    case KIND_BLAST: return Blast::getDataWidth(type);
    case KIND_TARGET: return Target::getDataWidth(type);
    case KIND_BOSS: return Boss::getDataWidth(type);
    case KIND_BOSS_PART: return BossPart::getDataWidth(type);
    default: return 1;
    }
}

// Unit types 3 to 5 are one column wide and two rows high, 6 to 8 are two by two, and the rest
// fill one cell. This has to agree with getKindWidth().
int32_t Entity::getKindHeight(int32_t kind, int32_t type) {
    switch (kind) {
    case KIND_UNIT: return (type >= 3 && type <= 8) ? 2 : 1;
    case KIND_BLAST: return Blast::getDataHeight(type);
    case KIND_TARGET: return Target::getDataHeight(type);
    case KIND_BOSS: return Boss::getDataHeight(type);
    case KIND_BOSS_PART: return BossPart::getDataHeight(type);
    default: return 1;
    }
}

void Entity::initAllEntityData() {
    Units::loadLevelTables();
    Wall::initWallData();
    Projectile::initProjectileData();
    Blast::initBlastData();
    Target::initTargetData();
    Boss::initBossData();
    BossPart::initBossPartData();
}

namespace {
// A colour of -1 stands for all three colours, 0 to 2. The shot, effect and charge sprites are
// requested once, whatever the colour.
void requestUnitSprites(int32_t faction, int32_t type, int32_t colour, int32_t side) {
    if (colour == -1) {
        for (int32_t c = 0; c < 3; ++c) requestBattleResource(Units::spriteId(faction, type, c, side));
    } else {
        requestBattleResource(Units::spriteId(faction, type, colour, side));
    }
    int32_t projectile = Units::projectileTypeOf(faction, type);
    if (projectile >= 0) {
        requestBattleResource(Projectile::getDataValue(projectile, side));
        int32_t sprite = Projectile::getDataValue(projectile, side);
        // The sprite after the projectile's own is needed too: 222 also brings 223. The test
        // matters because a missing sprite is -1, and -1 + 1 would request the valid id 0.
        if (sprite >= 0) requestBattleResource(sprite + 1);
    }
    requestBattleResource(Units::effectSpriteOf(faction, type));
    requestBattleResource(Units::chargeSpriteId(faction, Units::sizeClassOf(type)));
    requestBattleResource(249);
    struct Extra { int32_t faction, type, ids[3]; };
    // Additional sprites for particular faction and type pairs. Unused places hold -1, which the
    // request drops; faction 4 type 8 fills all three with 546, 545 and 463.
    static const Extra extras[] = {
        {0, 3, {449, -1, -1}}, {2, 3, {250, -1, -1}}, {2, 5, {216, -1, -1}}, {2, 6, {221, -1, -1}},
        {2, 7, {235, -1, -1}}, {1, 6, {400, -1, -1}}, {1, 7, {531, -1, -1}}, {3, 1, {476, -1, -1}},
        {3, 7, {475, -1, -1}}, {3, 8, {475, -1, -1}}, {4, 3, {520, -1, -1}}, {4, 4, {477, -1, -1}},
        {4, 8, {546, 545, 463}},
    };
    for (const Extra& e : extras)
        if (e.faction == faction && e.type == type)
            for (int32_t id : e.ids) requestBattleResource(id);
    if (faction == 0 && type == 8) requestBattleResource(Projectile::getDataValue(5, 0));
}
}  // namespace

// Adds the entity's own sprite first, then what its kind and type can bring into play. Ids may be
// requested twice on the way, which costs only list slots.
void Entity::requestResources(int32_t faction, int32_t kind, int32_t type, int32_t colour, int32_t side) {
    requestBattleResource(getKindSpriteId(faction, kind, type, colour, side));
    switch (kind) {
    case KIND_UNIT:
        requestUnitSprites(faction, type, colour, side);
        break;
    case KIND_BLAST:
        if (type == 0) requestBattleResource(126);
        break;
    case KIND_TARGET:
        if (type == 17 || type == 18 || type == 19) requestBattleResource(Projectile::getDataValue(0, side));
        if (type == 26) requestBattleResource(Projectile::getDataValue(39, side));
        if (type == 43) requestBattleResource(Projectile::getDataValue(37, side));
        if (type == 28) { requestBattleResource(264); requestBattleResource(854); }
        if (type == 27) {
            requestBattleResource(261);
            // Requests four unit types in all colours for the target's own faction and side. The
            // recursion ends there, since the unit case does not call back into this method.
            for (int32_t t : {3, 4, 6, 7}) requestResources(faction, KIND_UNIT, t, -1, side);
        }
        if (type == 41) {
            // These units are of faction 3 whatever faction was passed in, and belong to the other
            // side: side 0 requests the sprites of side 1, and the reverse.
            for (int32_t t : {3, 4, 6, 7}) requestResources(3, KIND_UNIT, t, -1, 1 - side);
            requestBattleResource(Target::getDataSpriteId(39));
        }
        if (type == 51) { requestBattleResource(Blast::getDataSpriteId(8)); requestBattleResource(Blast::getDataSpriteId(9)); }
        break;
    case KIND_BOSS:
        // The boss's own part and effect sprites come with the boss tables.
        requestBattleResource(854);
        if (type == 0 || type == 1) { requestBattleResource(Target::getDataSpriteId(10)); requestBattleResource(210); }
        if (type == 2) {
            for (int32_t id : {180, 182, 186}) requestBattleResource(id);
            for (int32_t t : {48, 59, 60}) requestBattleResource(Target::getDataSpriteId(t));
            requestBattleResource(Projectile::getDataValue(43, side));
            requestBattleResource(Projectile::getDataValue(44, side));
        }
        if (type == 3) {
            requestBattleResource(176);
            requestBattleResource(171);
            for (int32_t t : {6, 7})
                for (int32_t c : {0, 1}) requestBattleResource(Units::spriteId(3, t, c, side));
        }
        if (type == 4) { requestBattleResource(200); requestBattleResource(198); requestBattleResource(Target::getDataSpriteId(66)); }
        break;
    default:
        break;
    }
}
