// The game's one full-screen fade: a quad over the whole 1920 x 1080 frame in a colour whose alpha
// changes, so that a state can cover the picture, switch what lies beneath and uncover it again.
// It also times the game camera's shake.
//
// The fade itself is kept here; the quad, its database and its scene belong to the presentation
// layer, which hands one in through a cover factory (without one the effect never becomes ready and
// every call does nothing). Main thread only, except init, which the start-up loader runs.
#pragma once

#include <cstdint>

namespace ZEMA { class PRenderInterface; }

// The drawn part of the effect.
class BgEffectCover {
public:
    virtual ~BgEffectCover() = default;
    // The database lock around every change of the quad; false: the call does nothing.
    virtual bool lock() = 0;
    virtual void unlock() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setGain(float r, float g, float b, float a) = 0;
    virtual void render(ZEMA::PRenderInterface* renderInterface) = 0;
};

namespace BgEffect {

enum FadeState : int32_t { CLEAR = 0, COVERING = 1, UNCOVERING = 2, COVERED = 3 };

// The factory returns null when the quad cannot be built.
void setCoverFactory(BgEffectCover* (*factory)());
// The game camera's shake (on, both amplitudes); null: no camera to shake.
void setShakeHandler(void (*shake)(bool on, float amplitudeX, float amplitudeY));

bool init();
void shutdown();
void update(float frameTime);
void render(ZEMA::PRenderInterface* renderInterface);
void fadeToColour(float r, float g, float b, float duration, bool skip);
// The colour is not used: the cover keeps the colour of the last fadeToColour.
void fadeFromColour(float r, float g, float b, float duration, bool force, bool skip);
void reset();

bool isReady();
bool isClear();
bool isFading();
bool isUncovering();
bool isCovered();
bool isFadeTimeOver();
float alpha();

void startCameraShake(int32_t frames);
void stopCameraShake();

}  // namespace BgEffect
