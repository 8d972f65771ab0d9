/*
 * Runs a full-screen fade as a small state machine: a request stores colour, time and alpha rate,
 * update advances them and passes the result to the cover, and render draws it. A full cycle goes
 * CLEAR, COVERING, COVERED, UNCOVERING and back to CLEAR. The cover factory must be set before
 * init, and until init succeeds the requests do nothing. A countdown for the camera shake is
 * stepped by the same update.
 */
#include "BgEffect.h"

#include <algorithm>
#include <chrono>

#include "GameStateMachine/GameStateMachine.h"
#include "engine/core/PPlatform.h"
#include "Util.h"

namespace BgEffect {
namespace {

constexpr float kShakeAmplitude = 5.0f;

BgEffectCover* (*g_factory)() = nullptr;
void (*g_shake)(bool, float, float) = nullptr;
BgEffectCover* g_cover = nullptr;
bool g_ready = false;
int32_t g_state = CLEAR;
float g_timeLeft = 0.0f;
float g_alpha = 0.0f;
// Alpha change per unit of frame time: 1 / duration when covering, and the rate that brings the
// current alpha to 0 when uncovering.
float g_rate = 0.0f;
float g_colour[3] = {0.0f, 0.0f, 0.0f};
int32_t g_shakeCountdown = 0;

// Runs the work under the cover's lock; nothing when the effect is not ready or the lock fails.
template <typename Work>
void locked(Work work)
{
    // Dropped work is not kept for later: a fade asked for while the lock fails does not start.
    if (!g_ready || !g_cover || !g_cover->lock()) return;
    work(*g_cover);
    g_cover->unlock();
}

void showWithAlpha(BgEffectCover& cover, float level)
{
    cover.setGain(g_colour[0], g_colour[1], g_colour[2], level);
    cover.setVisible(level > 0.0f);
}

}  // namespace

void setCoverFactory(BgEffectCover* (*factory)()) { g_factory = factory; }
void setShakeHandler(void (*shake)(bool, float, float)) { g_shake = shake; }

bool init()
{
    // Scripted playback draws the same effects on every run.
    const auto ticks = ZEMA::PTimer::followsScript() ? static_cast<int64_t>(ZEMA::PTimer::scriptTime() * 1e6)
                                                     : std::chrono::steady_clock::now().time_since_epoch().count();
    // Seeding comes before the ready test, so a repeated init reseeds but leaves a running fade
    // alone.
    seedCheapRandom(static_cast<uint32_t>(ticks));
    if (g_ready) return true;
    g_cover = g_factory ? g_factory() : nullptr;
    if (!g_cover) return false;
    g_state = CLEAR;
    g_timeLeft = g_alpha = g_rate = 0.0f;
    g_colour[0] = g_colour[1] = g_colour[2] = 0.0f;
    g_shakeCountdown = 0;
    // locked would do nothing here, since g_ready is still false. If this lock fails the effect
    // still becomes ready, and the first update in CLEAR hides the quad.
    if (g_cover->lock()) {
        g_cover->setGain(0.0f, 0.0f, 0.0f, 0.5f);
        g_cover->setVisible(false);
        g_cover->unlock();
    }
    g_ready = true;
    return true;
}

void shutdown()
{
    g_ready = false;
    delete g_cover;
    g_cover = nullptr;
}

void update(float frameTime)
{
    // Fade and shake both stand still during preloading and behind the loading screen, so none of
    // their time is used up unseen.
    if (!g_ready || GameStateMachine::isPreloading() || GameStateMachine::isLoadingScreenShown()) return;
    locked([frameTime](BgEffectCover& cover) {
        switch (g_state) {
        case CLEAR: cover.setVisible(false); break;
        case COVERED: showWithAlpha(cover, 1.0f); break;
        default:
            // With a duration of 2 and frames of 0.5 the rate is 0.5 and alpha goes 0.25, 0.5,
            // 0.75, 1; the fourth frame also uses up the time, so the test below ends the fade in
            // that same frame.
            if (g_timeLeft > 0.0f) {
                g_timeLeft -= frameTime;
                g_alpha += frameTime * g_rate;
                showWithAlpha(cover, g_alpha);
            }
            if (g_timeLeft <= 0.0f) {
                if (g_state == COVERING) {
                    // Full cover is set outright, because the summed steps may stop short of 1 or
                    // pass it.
                    showWithAlpha(cover, 1.0f);
                    g_state = COVERED;
                } else {
                    cover.setGain(g_colour[0], g_colour[1], g_colour[2], 0.0f);
                    cover.setVisible(false);
                    g_state = CLEAR;
                }
            }
            break;
        }
    });
    // Counted in updates and outside the cover's lock: startCameraShake(3) stops in the third
    // update. A count of 0 or less is not counted down, so that shake lasts until stopCameraShake.
    if (g_shakeCountdown > 0) {
        const bool last = g_shakeCountdown == 1;
        --g_shakeCountdown;
        if (last) stopCameraShake();
    }
}

void render(ZEMA::PRenderInterface* renderInterface)
{
    if (g_ready && g_cover && renderInterface) g_cover->render(renderInterface);
}

void fadeToColour(float r, float g, float b, float duration, bool skip)
{
    if (skip) return;
    locked([&](BgEffectCover& cover) {
        if (g_state != CLEAR) return;
        g_colour[0] = r;
        g_colour[1] = g;
        g_colour[2] = b;
        if (duration > 0.0f) {
            g_timeLeft = duration;
            g_state = COVERING;
            g_alpha = 0.0f;
            g_rate = 1.0f / duration;
        } else {
            g_alpha = 1.0f;
            g_state = COVERED;
            showWithAlpha(cover, 1.0f);
        }
    });
}

void fadeFromColour(float, float, float, float duration, bool force, bool skip)
{
    if (skip) return;
    locked([&](BgEffectCover&) {
        if (g_state != COVERED && !force) return;
        if (duration > 0.0f) {
            g_timeLeft = duration;
            // With force a half-finished cover can be reversed, so the rate starts from the alpha
            // reached: 0.5 over a duration of 2 gives -0.25. The limit removes any overshoot from
            // covering.
            g_alpha = std::min(g_alpha, 1.0f);
            g_rate = -g_alpha / duration;
            g_state = UNCOVERING;
        } else {
            // The quad itself is hidden by the next update, which sees CLEAR.
            g_state = CLEAR;
            g_alpha = 0.0f;
        }
    });
}

void reset()
{
    locked([](BgEffectCover& cover) {
        // The state is kept, so the next update ends a running fade: COVERING settles at COVERED,
        // UNCOVERING at CLEAR.
        g_timeLeft = 0.0f;
        cover.setVisible(false);
    });
}

bool isReady() { return g_ready; }
bool isClear() { return g_ready && g_state == CLEAR; }
bool isFading() { return g_ready && g_state == COVERING; }
bool isUncovering() { return g_ready && g_state == UNCOVERING; }
bool isCovered() { return g_ready && g_state == COVERED; }
// Also true when no fade has been started yet.
bool isFadeTimeOver() { return g_ready && g_timeLeft <= 0.0f; }
float alpha() { return g_alpha; }

void startCameraShake(int32_t frames)
{
    if (!g_ready) return;
    g_shakeCountdown = frames;
    if (g_shake) g_shake(true, kShakeAmplitude, kShakeAmplitude);
}

void stopCameraShake()
{
    if (!g_ready) return;
    g_shakeCountdown = 0;
    if (g_shake) g_shake(false, kShakeAmplitude, kShakeAmplitude);
}

}  // namespace BgEffect
