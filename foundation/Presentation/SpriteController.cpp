/*
 * Steps a sprite's animation by elapsed time and turns the current frame into a texture rectangle,
 * size, offsets and visibility. The base class keeps the clock and sets due once a frame has run
 * out; the derived update answers with applyFrame, which takes the step and writes to the sprite,
 * or to the part quad when one is bound. Assign the animation set before calling playAnimation,
 * which shows frame 0 at once but leaves the sound to the next update. Sound and timeline services
 * may be absent.
 */
#include "SpriteController.h"

#include "Presentation.h"
#include "RenderWrappers.h"
#include "Sprite.h"
#include "SpriteMath.h"

namespace {
bool isNull(const std::string& name) { return name == "NULL"; }

int32_t playSound(const std::string& name)
{
    auto play = presentationServices().playSoundEvent;
    return play ? play(name.c_str()) : -1;
}

void stopSound(int32_t handle)
{
    if (auto stop = presentationServices().stopSoundEvent) stop(handle);
}
} // namespace

// ---- IAnimationController ---------------------------------------------------------------------------

bool IAnimationController::hasValidFrame() const
{
    // Both indices can lie outside the data: animation is -1 when nothing plays, and frame equals
    // the frame count once a non-looping animation has run out.
    if (!animSet || animation < 0 || animation >= static_cast<int32_t>(animSet->animations.size())) return false;
    return frame >= 0 && frame < static_cast<int32_t>(animSet->animations[animation].frames.size());
}

void IAnimationController::update(float frameTime)
{
    if (!animSet) return;
    time += frameTime;
    if (animation >= 0 && !due && hasValidFrame()) {
        const float duration = animSet->animations[animation].frames[frame].duration;
        if (duration < time || time < 0.0f) due = true;
    }
}

void IAnimationController::reset()
{
    animation = -1;
    frame = 0;
    time = 0.0f;
    animSet = nullptr;
    due = false;
}

void IAnimationController::advance()
{
    if (hasValidFrame()) {
        const SpriteAnimation& current = animSet->animations[animation];
        // Right after setAnimation the time is 0, so the first step keeps frame 0 instead of
        // skipping it. A frame with duration 0 is not left here and stays until another animation
        // is set. Surplus time is dropped, so one call moves at most one frame.
        if (time > 0.0f && current.frames[frame].duration > 0.0f) {
            time = 0.0f;
            ++frame;
        }
        const int32_t count = static_cast<int32_t>(current.frames.size());
        // With 3 frames, stepping on from frame 2 gives 3: PLAY_LOOP returns to 0, PLAY_LOOP_FROM
        // with loopFrame 1 returns to 1, with loopFrame 5 to 0. PLAY_ONCE_DONE stays at 3, which
        // applyFrame reads as the end.
        if (frame == count) {
            if (current.playMode == PLAY_LOOP)
                frame = 0;
            else if (current.playMode == PLAY_LOOP_FROM)
                frame = current.loopFrame < count ? current.loopFrame : 0;
        }
    }
    due = false;
}

void IAnimationController::setAnimation(int32_t index)
{
    const uint32_t count = animSet ? static_cast<uint32_t>(animSet->animations.size()) : 0;
    // The cast makes a negative index huge, so one comparison refuses both ends.
    animation = static_cast<uint32_t>(index) < count ? index : -1;
    frame = 0;
    time = 0.0f;
    due = true;
}

// ---- SpriteController -----------------------------------------------------------------------------------

void SpriteController::reset()
{
    // Pointers to cached files are dropped without giving back their references.
    IAnimationController::reset();
    animation = 0;
    currentFrame = nullptr;
    frameSet = nullptr;
    soundName = "NULL";
    soundHandle = 0;
    soundStarted = false;
    soundList = nullptr;
    mute = false;
    if (players)
        if (auto destroy = spriteTimelineServices().destroyPlayers) destroy(players);
    players = nullptr;
    timeline = nullptr;
    sprite = nullptr;
    partQuad = nullptr;
    playCount = 0;
    previousFrame = -1;
}

void SpriteController::bindTimeline(const SpriteTimeline* bound)
{
    const SpriteTimelineServices& fx = spriteTimelineServices();
    if (players && fx.destroyPlayers) fx.destroyPlayers(players);
    players = nullptr;
    timeline = bound;
    if (bound && bound->entries && fx.createPlayers) players = fx.createPlayers(bound->entries);
}

void SpriteController::playAnimation(int32_t index)
{
    playCount = 0;
    previousFrame = -1;
    if (players)
        if (auto start = spriteTimelineServices().startPlayers) start(players, index);
    setAnimation(index);
    // setAnimation left a step due at time 0, so this applies frame 0 immediately.
    applyFrame();
    time = 0.0f;
    if (soundList) {
        if (index >= 0 && index < static_cast<int32_t>(soundList->names.size())) {
            if (soundStarted && soundHandle > 0) stopSound(soundHandle);
            soundName = soundList->names[index];
        }
        // Clearing the flag lets startSound play the sound on the next update.
        soundStarted = false;
    }
}

void SpriteController::startSound()
{
    if (!soundList || mute || soundStarted) return;
    if (!isNull(soundName)) {
        soundHandle = playSound(soundName);
        // A failed start (-1) leaves the flag clear, so later updates try again.
        if (soundHandle != -1) soundStarted = true;
    } else {
        soundStarted = true;
    }
}

void SpriteController::update(float frameTime)
{
    // Time stands still until the texture is loaded, so no frames pass unseen.
    if (sprite && !sprite->hasTextureLoaded) return;
    IAnimationController::update(frameTime);
    if (players && sprite)
        if (auto step = spriteTimelineServices().updatePlayers)
            step(players, animation, frameTime, sprite->x, sprite->getY(), sprite->depth, sprite->scaleX, sprite->scaleY);
    if (due) {
        // A pass is counted when frame 0 runs out again, not when the last frame ends. In a
        // two-frame loop previousFrame is -1, 0 and 1 at the first three steps; the third finds
        // frame back at 0 and raises playCount to 1. A single-frame loop needs its own case, as
        // its previousFrame never exceeds 0.
        const bool wrapped = frame == 0 && (previousFrame > 0 ||
                                            (previousFrame == 0 && animSet && animation >= 0 &&
                                             animSet->animations[animation].frames.size() == 1));
        if (wrapped) {
            ++playCount;
            if (players)
                if (auto restart = spriteTimelineServices().restartPlayers) restart(players, animation);
            if (soundList && !mute && !isNull(soundName)) soundHandle = playSound(soundName);
        }
        previousFrame = frame;
        applyFrame();
    }
    startSound();
}

void SpriteController::applyFrame()
{
    const bool wasDue = due;
    // The qualified call avoids endless recursion, since this class's advance calls applyFrame. It
    // also clears due, hence the copy above.
    IAnimationController::advance();
    if (!wasDue) return;
    currentFrame = nullptr;
    bool show = true;
    const bool validAnimation = animSet && animation >= 0 && animation < static_cast<int32_t>(animSet->animations.size());
    const SpriteAnimation* current = validAnimation ? &animSet->animations[animation] : nullptr;
    // An empty animation in this mode ends at once, since frame 0 equals its size. Setting
    // animation to -1 keeps update from making another step due, so the last picture stays.
    if (current && frame == static_cast<int32_t>(current->frames.size()) && current->playMode == PLAY_ONCE_DONE) {
        if (!current->frames.empty() && frameSet) {
            const int32_t index = current->frames.back().coordIndex;
            if (index >= 0 && index < static_cast<int32_t>(frameSet->frames.size())) currentFrame = &frameSet->frames[index];
        }
        playCount = 1;
        animation = -1;
    } else if (frameSet && current && frame >= 0 && frame < static_cast<int32_t>(current->frames.size())) {
        const int32_t index = current->frames[frame].coordIndex;
        if (index < 0)
            show = false;
        else if (index < static_cast<int32_t>(frameSet->frames.size()))
            currentFrame = &frameSet->frames[index];
    }
    if (!sprite) return;
    if (!sprite->visible) show = false;

    if (!partQuad) {
        if (currentFrame) {
            const float width = currentFrame->uw * static_cast<float>(frameSet->sheetWidth);
            const float height = currentFrame->vh * static_cast<float>(frameSet->sheetHeight);
            sprite->setUVRect(currentFrame->u, currentFrame->v, currentFrame->uw, currentFrame->vh);
            float offsetX = currentFrame->offsetX;
            // Mirroring flips the offset about the origin: offset 10 with width 40 becomes -50. An
            // offset of 0 stays 0.
            if (sprite->scaleX < 0.0f && !sprite->menuSprite) offsetX = offsetX == 0.0f ? 0.0f : -(offsetX + width);
            sprite->offsetX = offsetX;
            sprite->offsetY = -currentFrame->offsetY;
            sprite->zOffset = currentFrame->zOffset / 250.0f;
            sprite->setSize(width, height);
        }
        if (sprite->quad) sprite->quad->setVisible(show);
        return;
    }
    if (currentFrame) placePart();
    // Must follow placePart, which ends by showing the quad.
    if (!show) partQuad->setVisible(false);
}

void SpriteController::placePart()
{
    if (!partQuad || !currentFrame || !sprite || !frameSet) return;
    const float w = static_cast<float>(frameSet->sheetWidth) * currentFrame->uw;
    const float h = static_cast<float>(frameSet->sheetHeight) * currentFrame->vh;
    partQuad->setUVRect(currentFrame->v + currentFrame->vh, currentFrame->u, currentFrame->u + currentFrame->uw,
                        currentFrame->v);
    // The matrix places the quad's centre, hence the half sizes: x 100, offset 10 and width 40
    // give 130.
    partQuad->setTransform(makeSpriteMatrix(sprite->x + currentFrame->offsetX + w / 2.0f,
                                            sprite->ys - currentFrame->offsetY - h / 2.0f,
                                            sprite->depth + currentFrame->zOffset / 250.0f, w, h, 1.0f, 1.0f));
    partQuad->setVisible(true);
}

void SpriteController::clear()
{
    // Runs before the list, handle and flag it tests are cleared.
    if (soundList && soundStarted && soundHandle > 0) stopSound(soundHandle);
    soundName = "NULL";
    soundHandle = 0;
    soundStarted = false;
    mute = false;
    currentFrame = nullptr;
    frameSet = nullptr;
    sprite = nullptr;
    if (players)
        if (auto destroy = spriteTimelineServices().destroyPlayers) destroy(players);
    players = nullptr;
    timeline = nullptr;
    partQuad = nullptr;
    soundList = nullptr;
}
