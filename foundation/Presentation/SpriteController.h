// Plays the animations of one sprite (or one part of it): steps through the frames of the current
// animation at their durations, applies each frame (texture rectangle, size, offsets, depth offset,
// visibility), plays the animation's sound event, counts completed passes and drives the effect
// timelines bound to the animation.
#pragma once

#include <cstdint>
#include <string>

#include "SpriteAnimation.h"

class IAnimationController {
public:
    virtual ~IAnimationController() = default;
    virtual void update(float frameTime);
    virtual void reset();
    // One step: the next frame, and the end of the animation by its play mode.
    virtual void advance();
    // The index when the set has it, else -1; frame 0, time 0, a step due.
    void setAnimation(int32_t index);

    int32_t animation = -1;
    int32_t frame = 0;
    float time = 0.0f;
    const SpriteAnimSet* animSet = nullptr;
    bool due = false;

protected:
    bool hasValidFrame() const;
};

class SpriteController : public IAnimationController {
public:
    SpriteController() { reset(); }
    ~SpriteController() override { reset(); }

    void update(float frameTime) override;
    void reset() override;
    // Steps when due and applies the current frame to the sprite or the part quad.
    void advance() override { applyFrame(); }
    void applyFrame();
    void playAnimation(int32_t index);
    void bindTimeline(const SpriteTimeline* timeline);
    void clear();
    // Places the part quad for its current frame (a part ignores the sprite's scale and anchor).
    void placePart();

    const SpriteCoordFrame* currentFrame = nullptr;
    const SpriteCoordSet* frameSet = nullptr;
    std::string soundName = "NULL";
    int32_t soundHandle = 0;
    bool soundStarted = false;
    const SpriteSoundList* soundList = nullptr;
    bool mute = false;
    const SpriteTimeline* timeline = nullptr;
    void* players = nullptr;
    Sprite* sprite = nullptr;
    QuadMesh* partQuad = nullptr;
    int32_t playCount = 0;
    int32_t previousFrame = -1;

private:
    void startSound();
};
