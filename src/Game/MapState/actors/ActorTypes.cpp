/*
 * Builds the actor-type table at compile time and answers lookups in it. Every row starts as the
 * placeholder, a few types then overwrite theirs by index, and the one-field accessors all read
 * through actorTypeRow, so its range check covers them too.
 */
#include "src/Game/MapState/actors/ActorTypes.h"

#include <array>
#include <cstddef>

namespace {

// Rows the game's content has not given yet stand as the placeholder.
constexpr ActorTypeRow PLACEHOLDER = {475, 0, 0, SPRITE_SMALL_CLOUD, -1};

constexpr std::array<ActorTypeRow, ACTOR_TYPE_COUNT> makeTable()
{
    std::array<ActorTypeRow, ACTOR_TYPE_COUNT> t{};
    // The fill writes the whole array, so it has to come before the overrides. Row 0 has no
    // override and stays the placeholder, which the fallback in actorTypeRow counts on.
    for (ActorTypeRow& row : t) row = PLACEHOLDER;
    t[12] = {907, 0, 0, SPRITE_SMALL_CLOUD, 483};
    t[19] = {881, 0, 0, SPRITE_SMALL_CLOUD, 483};
    t[27] = {943, 0, 0, SPRITE_SMALL_CLOUD, 483};
    t[31] = {896, 0, 0, SPRITE_SMALL_CLOUD, 483};
    t[52] = {SPRITE_SMALL_CLOUD, 0, 0, SPRITE_SMALL_CLOUD, -1};
    t[76] = {849, 45, -30, SPRITE_SMALL_CLOUD, -1};
    t[162] = {SPRITE_BIG_CLOUD, 0, 0, SPRITE_SMALL_CLOUD, -1};
    t[167] = {842, 10, 100, SPRITE_SMALL_CLOUD, 483};
    return t;
}

constexpr std::array<ActorTypeRow, ACTOR_TYPE_COUNT> TABLE = makeTable();

}  // namespace

// A type of -1 or 218 reads row 0, which gives sprite 475 and shadow -1.
const ActorTypeRow& actorTypeRow(int32_t type)
{
    return type >= 0 && type < ACTOR_TYPE_COUNT ? TABLE[static_cast<size_t>(type)] : TABLE[0];
}

int32_t actorTypeSprite(int32_t type) { return actorTypeRow(type).sprite; }
int32_t actorTypeIconOffsetX(int32_t type) { return actorTypeRow(type).iconOffsetX; }
int32_t actorTypeIconOffsetY(int32_t type) { return actorTypeRow(type).iconOffsetY; }
int32_t actorTypeCloudSprite(int32_t type) { return actorTypeRow(type).cloud; }
int32_t actorTypeShadowSprite(int32_t type) { return actorTypeRow(type).shadow; }
bool isCloudActorType(int32_t type) { return type == ACTOR_TYPE_SMALL_CLOUD || type == ACTOR_TYPE_BIG_CLOUD; }
