// The strip that sweeps across the battle screen to announce a turn, a result or the spell just
// cast: slides in, holds while its text fades in and out, slides out, then switches itself off.
#pragma once

#include <cstdint>
#include <string>

class Sprite;
class BitmapText;

class BattleBanner {
public:
    enum Phase : uint8_t { SLIDING_IN = 0, HOLDING = 1, SLIDING_OUT = 2 };
    // Seconds of each phase.
    static constexpr float kPhaseSeconds[3] = {1.0f, 1.5f, 1.0f};
    static constexpr float kOffscreenX = 3840.0f;
    static constexpr float kOffscreenY = 2160.0f;
    // The banner's words stand out over the board: the font drawn this much larger.
    static constexpr float kTextScale = 2.5f;

    // Sprites in creation order.
    enum SpriteSlot { GLINT_A, GLINT_B, LEFT_END, RIGHT_END, BODY, ICON, ICON_FRAME, NUM_SPRITES };
    struct SpriteSpec {
        int32_t spriteId;
        int32_t animation;  // -1: chosen at enable
        int32_t layer;
        int32_t anchor;     // 0 centre, 1 top-left, 2 bottom-right
    };
    static const SpriteSpec kSprites[NUM_SPRITES];

    BattleBanner();
    ~BattleBanner();
    BattleBanner(const BattleBanner&) = delete;
    BattleBanner& operator=(const BattleBanner&) = delete;

    void enable(bool on, int32_t textId, int32_t font, int32_t item);
    void update(float frameTime);
    void reset();
    bool isActive() const { return active != 0; }

    // The HUD frame: view height and whether the display is wide (16/9, else 1.6).
    static void setHudView(float viewHeight, bool wide);
    static float hudFrameWidth();

    float x = 0.0f;
    float y = 540.0f;
    uint8_t active = 0;
    uint8_t phase = SLIDING_IN;
    int16_t textWidth = 0;
    int16_t textX = 1920;
    int32_t font = 0;
    float time = 0.0f;
    float timeInPhase = 0.0f;
    std::u16string text;
    BitmapText* bitmapText = nullptr;
    Sprite* sprites[NUM_SPRITES] = {};
    int32_t item = -1;
    float textAlpha = 0.0f;
    float flash = 0.0f;

private:
    void placeElements(float drift);
};
