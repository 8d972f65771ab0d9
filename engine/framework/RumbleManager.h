// Timed rumble requests from game code, turned once per frame into the two motor strengths of each
// of the application's seven pads. Where requests overlap, each motor takes the strongest.
#pragma once

#include <cstdint>

class FWInputDevice;

struct RumbleRequest {
    int32_t pad;        // 0..6
    float delay;        // seconds before it starts
    float duration;     // seconds it lasts once started
    uint8_t first;
    uint8_t second;
};

class RumbleManager {
public:
    static constexpr int32_t PAD_COUNT = 7;

    static void add(int32_t pad, float delay, float duration, uint8_t first, uint8_t second);
    // Once per frame: counts the requests down, drops the finished ones and sets every pad's
    // strengths (all 0 while the game-input layer says no controller is in use).
    static void update(float frameTime, FWInputDevice* const pads[PAD_COUNT]);

    // The game-input layer's "a controller is in use" flag; without one the pads stay still.
    using ControllerInUseQuery = bool (*)();
    static void setControllerInUseQuery(ControllerInUseQuery query);

    static int32_t requestCount();
    static void clear();
};
