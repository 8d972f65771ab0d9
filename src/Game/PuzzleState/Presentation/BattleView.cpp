#include "BattleView.h"

#include "engine/core/PDatabase.h"
#include "engine/scene/PCameraNode.h"
#include "foundation/BgEffect.h"
#include "foundation/Camera/Camera.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/IEngine.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Sprite.h"
#include "src/Game/PuzzleState/PuzzleState.h"

// Battle sprites live in the world scene: the board camera and the HUD layers both draw from it.
// An index without a row in the sprite table gives no sprite, which every caller accepts.
Sprite* BattleView::createSprite(int32_t spriteId, float x, float y, int32_t layer)
{
    const char* path = spriteTablePath(spriteId);
    if (!path) return nullptr;
    return NewSpriteManager::createSprite(path, x, y, layer, true);
}

void BattleView::destroySprite(Sprite* sprite)
{
    if (sprite) NewSpriteManager::destroySprite(sprite);
}

void BattleView::setSpritePosition(Sprite* s, float x, float y, float depth)
{
    if (s) s->setPosition(x, y, depth);
}
void BattleView::setSpriteAlpha(Sprite* s, float alpha)
{
    if (s) s->setAlpha(alpha);
}
void BattleView::setSpriteLayer(Sprite* s, int32_t layer)
{
    if (s) s->setLayer(layer);
}
void BattleView::setSpriteVisible(Sprite* s, bool visible)
{
    if (s) s->setVisible(visible);
}
bool BattleView::isSpriteVisible(const Sprite* s) const { return s && s->isVisible(); }
void BattleView::setSpriteColour(Sprite* s, float r, float g, float b)
{
    if (s) s->setRGB(r, g, b);
}
void BattleView::setSpriteScale(Sprite* s, float x, float y)
{
    if (s) s->setScale(x, y);
}
void BattleView::setSpriteAnchor(Sprite* s, int32_t anchor)
{
    if (s) s->setAnchor(static_cast<uint32_t>(anchor));
}
void BattleView::playSpriteAnimation(Sprite* s, int32_t animation)
{
    if (s) s->playAnimation(animation);
}
int32_t BattleView::getSpriteAnimation(const Sprite* s) const { return s ? s->getAnimation() : -1; }
bool BattleView::isSpriteAnimationDone(const Sprite* s) const { return !s || s->isAnimationDone(); }
void BattleView::setSpriteIndex(Sprite* s, int32_t index)
{
    if (s) s->setSpriteIndex(index);
}
float BattleView::getSpriteX(const Sprite* s) const { return s ? s->getX() : 0.0f; }
float BattleView::getSpriteY(const Sprite* s) const { return s ? s->getY() : 0.0f; }
float BattleView::getSpriteWidth(const Sprite* s) const { return s ? s->getWidth() : 0.0f; }
float BattleView::getSpriteHeight(const Sprite* s) const { return s ? s->getHeight() : 0.0f; }

BitmapText* BattleView::createText(int32_t font)
{
    return BitmapTextPool::createByFontIndex(font, textPool, 0.0f);
}
// Drawn with the sprite shader, whose gain carries the text's alpha (the centre message fades).
BitmapText* BattleView::createHudText(int32_t font)
{
    BitmapText* text = createText(font);
    if (text) {
        ZEMA::PDatabaseLock lock(presentationDatabase(), false);
        text->setShaderGroupByName("SpriteShader");
    }
    return text;
}
void BattleView::destroyText(BitmapText* t)
{
    if (t) BitmapTextPool::destroy(t);
}
void BattleView::setText(BitmapText* t, const char* text)
{
    if (t) t->setTextUtf8(text ? text : "");
}
void BattleView::setTextPosition(BitmapText* t, float x, float y)
{
    if (t) t->setPosition(x, y);
}
void BattleView::setTextScale(BitmapText* t, float scale)
{
    if (t) t->setScale(scale);
}
void BattleView::setTextVisible(BitmapText* t, bool visible)
{
    if (t) t->setVisible(visible);
}
void BattleView::setTextAlignment(BitmapText* t, int32_t horizontal, int32_t vertical)
{
    if (t) t->setAlignment(horizontal, vertical);
}
void BattleView::setTextAlpha(BitmapText* t, float alpha)
{
    if (t) t->setAlpha(alpha);
}
float BattleView::getTextWidth(const BitmapText* t) const { return t ? t->getWidth() : 0.0f; }
float BattleView::getTextX(const BitmapText* t) const { return t ? t->getX() : 0.0f; }
float BattleView::getTextY(const BitmapText* t) const { return t ? t->getY() : 0.0f; }

// The battle's cues are fire and forget; a path no sound project knows stays silent.
void BattleView::playSound(const char* eventPath)
{
    if (eventPath) SoundSystem::playEvent(eventPath);
}

// Loops and charges end with their event's own fade-out.
void BattleView::stopSound(const char* eventPath)
{
    if (eventPath) SoundSystem::stopEventByName(eventPath, -1);
}

void BattleView::setSoundGroupMask(int32_t mask) { SoundSystem::setGroupMask(mask); }

// The battle's group slots are their own ids, and their samples are wanted in battle only.
void BattleView::loadSoundGroup(int32_t slot, const char* groupPath)
{
    if (groupPath) SoundSystem::loadGroup(groupPath, slot, SoundSystem::MODE_BATTLE, false);
}

void BattleView::unloadSoundGroup(int32_t slot) { SoundSystem::unloadGroup(slot); }

void BattleView::startCameraShake(int32_t frames) { BgEffect::startCameraShake(frames); }

// ---- the screen around the boards ----

namespace {

constexpr float kFieldWidth = 1920.0f;
constexpr float kFieldHeight = 1080.0f;
// Every backdrop is drawn this wide, whatever the size of its picture.
constexpr float kBackdropWidth = 2150.0f;

class FieldFrame final : public CameraSceneActor {
public:
    float getWidth() const override { return kFieldWidth; }
    float getHeight() const override { return kFieldHeight; }
    void setPosition(float, float) override {}
};

}  // namespace

void BattleView::showBackdrop(int32_t picture)
{
    if (backdrop) SceneActorPool::release(backdrop);
    backdrop = SceneActorPool::createByIndex(picture, 0.0f, 0.0f);
    if (backdrop && backdrop->getWidth() > 0.0f) {
        const float scale = kBackdropWidth / backdrop->getWidth();
        backdrop->setScale(scale, scale);
        backdrop->setPosition(kFieldWidth / 2.0f, kFieldHeight / 2.0f);
    }
    frameField();
}

void BattleView::releaseBackdrop()
{
    if (backdrop) SceneActorPool::release(backdrop);
    backdrop = nullptr;
    restoreCamera();
}

// The boards, the HUD and the banner all stand in the 1920 x 1080 field of the world scene: the
// main camera looks at its centre and shows it as every screen shows the frame (IEngine's frame
// rule), so that the field stands where the HUD cameras show the HUD.
void BattleView::frameField()
{
    Camera* camera = gameCamera();
    ZEMA::PCameraNode* node = camera ? camera->getCameraNode() : nullptr;
    if (!node) return;
    if (!savedCamera.saved) {
        savedCamera.saved = true;
        savedCamera.slideState = hudSlideState;
        savedCamera.slideAmount = hudSlideAmount;
        savedCamera.mode = camera->mode;
        savedCamera.x = camera->position.x;
        savedCamera.y = camera->position.y;
        savedCamera.z = camera->position.z;
        for (int32_t i = 0; i < 4; ++i) savedCamera.bounds[i] = camera->bounds[i];
    }
    FieldFrame frame;
    camera->fitToSceneActor(&frame);
    const float distance = IEngine::frameDistance(node->fov, node->aspect) * (kFieldHeight / IEngine::FRAME_HEIGHT);
    camera->position.z = camera->target.z = distance;
    camera->updateProjection(distance);
    camera->setShake(false, 0.0f, 0.0f);
    // The texts stand in the moving HUD scene: its camera sees the field as the main camera does,
    // not slid away as the map leaves it.
    hudSlideState = 1;
    hudSlideAmount = 0.6f;
    applyCameraPosition(ZEMA::PVector4{kFieldWidth / 2.0f, -kFieldHeight / 2.0f, distance, 0.0f}, camera);
    camera->update(0.0f);
}

void BattleView::restoreCamera()
{
    if (!savedCamera.saved) return;
    savedCamera.saved = false;
    Camera* camera = gameCamera();
    if (!camera) return;
    for (int32_t i = 0; i < 4; ++i) camera->bounds[i] = savedCamera.bounds[i];
    camera->setPosition(savedCamera.x, savedCamera.y);
    camera->position.z = camera->target.z = savedCamera.z;
    camera->updateProjection(savedCamera.z);
    camera->mode = savedCamera.mode;
    hudSlideState = savedCamera.slideState;
    hudSlideAmount = savedCamera.slideAmount;
    const float hudDistance = IEngine::published() ? IEngine::published()->cameraDistance : savedCamera.z;
    applyCameraPosition(ZEMA::PVector4{kFieldWidth / 2.0f, -kFieldHeight / 2.0f, hudDistance, 0.0f}, camera);
    camera->update(0.0f);
}

void BattleView::fadeScreenIn(float seconds) { BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, seconds, false, false); }

void BattleView::fadeScreenOut(float seconds) { BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, seconds, false); }

// ---- the battle's sprites under popups ----

namespace {

void (*g_otherStateCountHook)(int32_t delta, int32_t depthAfter) = nullptr;

// A return to a single state wipes every sprite (the title flow). The battle stands alone under its
// questions and pause menu, and a return to it must keep its boards, HUD and banner.
void battleStateCountChanged(int32_t delta, int32_t depthAfter)
{
    PuzzleState* battle = PuzzleState::instance();
    if (delta < 0 && depthAfter == 1 && battle && GameStateMachine::stateAt(0) == battle) {
        NewSpriteManager::addStateCount(delta);
        return;
    }
    if (g_otherStateCountHook) g_otherStateCountHook(delta, depthAfter);
}

}  // namespace

void BattleView::keepSpritesUnderPopups()
{
    IEngine::Hooks& hooks = IEngine::hooks();
    if (hooks.spriteStateCountChanged == &battleStateCountChanged) return;
    g_otherStateCountHook = hooks.spriteStateCountChanged;
    hooks.spriteStateCountChanged = &battleStateCountChanged;
}
