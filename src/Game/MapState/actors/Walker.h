// Random enemies of the adventure map. Each arrival of the hero at a node that allows them counts
// down; when the count runs out an enemy of the node's faction jumps out near the hero and a button
// prompt gives the player two seconds to flee. Otherwise the enemy charges the hero and a battle
// against a random enemy profile starts.
#pragma once

#include <cstdint>

class Walker {
public:
    static constexpr float PROMPT_SECONDS = 2.0f;
    static constexpr float POOF_SECONDS = 0.333f;
    static constexpr float POOF_ENEMY_GONE = 0.01f;
    static constexpr float CHARGE_END_SECONDS = 5.0f;
    static constexpr int32_t ENEMY_SPEED = 80;
    static constexpr int32_t ENEMY_OFFSET = 80;

    // Called when the hero has arrived at a node and nothing scripted took over; true when an
    // encounter started.
    static bool createRandomEnemy();
    // Once a frame; true while the encounter owns the map.
    static bool update(float dt);

    // The draw of the arrival count: an integer from low to high - 1. By default the game's
    // shared generator; tests give their own.
    using RandomRange = int32_t (*)(int32_t low, int32_t high);
    static void setRandomRange(RandomRange range);   // null puts back the default
    static int32_t stepsLeft();
    static bool isActive();
    // Back to no encounter and an undrawn count, destroying the encounter's sprites.
    static void reset();
};

// The name of input action `index` ("" for -1 or an index outside the table).
const char* actionNameString(int32_t index);
