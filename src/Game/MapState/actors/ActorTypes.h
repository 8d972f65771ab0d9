// The actor-type table: for each of the 218 map actor types, the sprite-table rows of its sprite,
// its encounter cloud and its shadow, and where its head icon sits. Types outside the table read
// as the placeholder row 0.
#pragma once

#include <cstdint>

constexpr int32_t ACTOR_TYPE_COUNT = 218;

// Types with a meaning of their own.
enum ActorTypeId : int32_t {
    ACTOR_TYPE_PLACEHOLDER = 0,
    ACTOR_TYPE_DEMON = 12,           // random enemy of factions 1, 2 and others
    ACTOR_TYPE_SWORDSMAN = 19,       // random enemy of faction 0
    ACTOR_TYPE_APPRENTICE = 27,      // random enemy of faction 4
    ACTOR_TYPE_GUARD = 31,           // random enemy of faction 3
    ACTOR_TYPE_SMALL_CLOUD = 52,
    ACTOR_TYPE_BIG_CLOUD = 162,
};

constexpr int32_t SPRITE_SMALL_CLOUD = 869;
constexpr int32_t SPRITE_BIG_CLOUD = 870;

struct ActorTypeRow {
    int16_t sprite;
    int16_t iconOffsetX;   // negated while the actor faces right
    int16_t iconOffsetY;   // added to the actor's y less the sprite height
    int16_t cloud;
    int16_t shadow;        // -1: none
};

const ActorTypeRow& actorTypeRow(int32_t type);
int32_t actorTypeSprite(int32_t type);
int32_t actorTypeIconOffsetX(int32_t type);
int32_t actorTypeIconOffsetY(int32_t type);
int32_t actorTypeCloudSprite(int32_t type);
int32_t actorTypeShadowSprite(int32_t type);
// The two encounter-cloud types, which sound when they appear and go.
bool isCloudActorType(int32_t type);
