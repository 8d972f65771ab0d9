// Short-lived battle feedback: impact sprites, labels, markers that fly to the life displays and
// floating numbers, all from one pre-allocated pool so that a running battle never allocates.
// Sprites and texts go through the battle's presentation port, so everything here also runs
// headless (the port then hands out no sprites and the items only keep their motion).
#pragma once

#include <cstdint>

class Sprite;
class BitmapText;
class Entity;
class Player;

// Behaviour bits; each set bit applies every tick, lowest bit first.
enum FeedbackBehaviour : uint32_t {
    FB_END_WITH_ANIMATION = 0x1,
    FB_BOUNCE = 0x4,
    FB_SLOW_DOWN = 0x8,
    FB_HOME = 0x10,
    FB_HOME_FAST = 0x20,
    FB_TARGET_DRIFTS = 0x40,
    FB_SCALE = 0x80,
    FB_BLINK = 0x100,
    FB_ALPHA = 0x200,
    FB_POP_OUT = 0x400,
    FB_SHRINK_OUT = 0x800,
    FB_FOLLOW_ENTITY = 0x1000,
    FB_FADE_IN = 0x2000,
    FB_TEXT_POP_IN = 0x4000,
    FB_TEXT_POP_OUT = 0x8000,
    FB_FLASH_OUT = 0x10000,
    FB_FADE_OUT = 0x20000,
    FB_GLOW_OUT = 0x40000,
};

struct FeedbackPopup {
    uint32_t flags = 0;
    float x = 0, y = 0;
    float velocityX = 0, velocityY = 0;
    int32_t life = 180;
    int32_t delay = 0;
    int32_t targetValue = 0;
    int32_t shownValue = 0;
    float targetX = 0, targetY = 0;
    int32_t alpha = 255;
    int32_t scaleOrDuration = 100;
    Sprite* sprite = nullptr;
    BitmapText* text = nullptr;
    Entity* followed = nullptr;
    Player* owner = nullptr;
    Sprite* attachedTo = nullptr;
    int32_t key = -1;
    int32_t extra = 0;
    // Last drawn offsets of the bounce (tests read them).
    float bounceX = 0, bounceY = 0;
    bool inUse = false;
};

namespace Feedback {
constexpr int32_t POOL_SIZE = 768;
// Spawning stops one short of the pool's end.
constexpr int32_t SPAWN_LIMIT = 767;

void init();
void update();
void clearAll();
void removeExpired();
int32_t inUseCount();
uint32_t frameCounter();
// Items in pool order (tests and the HUD read them); null past the end.
FeedbackPopup* itemAt(int32_t index);

// Tables of the behaviours.
extern const int8_t kBounceTable[30];
extern const int16_t kPopTable[15];
// One step of a number's shown value toward its target.
int32_t stepShownValue(int32_t shown, int32_t target);
}  // namespace Feedback

FeedbackPopup* spawnPopup(int32_t spriteId, int32_t animation, uint32_t flags, float x, float y, float velocityX,
                          float velocityY, int32_t layer);
FeedbackPopup* spawnFloatingNumber(int32_t font, int32_t value, uint32_t flags, float x, float y, float velocityX,
                                   float velocityY);
FeedbackPopup* addToFloatingNumber(int32_t font, int32_t value, float x, float y, float velocityX, float velocityY,
                                   uint32_t flags, int32_t scalePercent, int32_t extra, Player* owner);

// Spawners by event.
FeedbackPopup* spawnAttackPuff(Entity* entity);
FeedbackPopup* spawnEffectToPlayer(Entity* entity, Player* player, int32_t life, int32_t spriteId);
FeedbackPopup* spawnEffectToEntity(Entity* entity, Entity* target, int32_t life, int32_t spriteId, int32_t animation);
FeedbackPopup* spawnDriftMarker(float x, float y, float vx, float vy, int32_t life, Entity* entity);
FeedbackPopup* spawnPlainPopup(int32_t spriteId, int32_t animation, float x, float y, int32_t layer);
FeedbackPopup* spawnScaledPopup(float x, float y, int32_t spriteId, int32_t animation, float scale, int32_t life);
FeedbackPopup* spawnPopupAtSprite(Sprite* sprite, int32_t life);
FeedbackPopup* spawnFlashAtSprite(Sprite* sprite);
FeedbackPopup* spawnGlowAtSprite(Sprite* sprite, int32_t life);
FeedbackPopup* spawnFormationPopup(Entity* entity);
FeedbackPopup* spawnLinkedLabel(Entity* entity);
FeedbackPopup* spawnChainLabel(Entity* entity);
FeedbackPopup* spawnFusionLabel(Entity* entity);
FeedbackPopup* spawnPartnerSignal(Entity* entity, int32_t animation, Player* player);
FeedbackPopup* spawnEntityMarker(Entity* entity);
FeedbackPopup* spawnSmallBurst(Entity* entity);
FeedbackPopup* spawnSpark(Entity* entity, Entity* target);
FeedbackPopup* spawnBossDeath(Entity* entity);
FeedbackPopup* spawnDamageNumber(Entity* entity, int32_t value);
FeedbackPopup* spawnEntityNumber(Entity* entity, int32_t value);
FeedbackPopup* spawnPlayerNumber(Player* player, int32_t value);
FeedbackPopup* spawnPlayerDamageNumber(Player* player, int32_t value);

FeedbackPopup* spawnBarPopup(int32_t barType, Entity* entity, int32_t side);
FeedbackPopup* spawnFactionSpark(Entity* entity, Entity* target);
FeedbackPopup* spawnPlayerMarker(Player* player, int32_t spriteId, int32_t animation);
struct PlayerHudElement;
FeedbackPopup* spawnHudElementPopup(const PlayerHudElement* element, int32_t index, int32_t spriteId,
                                    int32_t animation);
FeedbackPopup* spawnEntityPopup(Entity* entity, int32_t spriteId, int32_t animation, float scale, bool eachSlot);
FeedbackPopup* spawnProjectileImpact(Entity* entity, int32_t spriteId);
FeedbackPopup* spawnSpellPopup(Entity* entity, int32_t spriteId, int32_t animation);
FeedbackPopup* spawnUnitCounter(Entity* unit, int32_t value, Sprite* counterSprite);

// Impacts.
const char* impactCueFor(int32_t width, int32_t height);
void playImpactCue(Entity* attacker);
void playFormationCue();
// Hero-hit strength by damage (20, 35 or 50).
int32_t heroHitStrength(int32_t damage);
void impactOnEntity(Entity* target, int32_t damage, int32_t barType);
void impactByProjectile(Entity* target, Entity* projectile, int32_t damage);
void impactOnWall(Entity* wall, Entity* attacker, int32_t damage);
void impactOnHero(Entity* attacker, int32_t damage);
void dispatchImpact(Entity* attacker, Entity* target, int32_t damage);
void healOnPlayer(Player* player, int32_t value);
// Where a player's life display stands on screen (its board's edge side).
void lifeDisplayPoint(const Player* player, float& x, float& y);

#include "BattleServices.h"
#include "BattleBanner.h"
#include "Hud.h"

// The battle's feedback, banner and HUD hooks served by this module, the banner and the HUD. A
// real presentation back end derives from it (and supplies the sprite and text calls), so the
// battle rules reach the popups by their own names while one implementation serves both.
class FeedbackHooks : public BattlePresentation {
public:
    void spawnFormationPopup(Entity* e) override { ::spawnFormationPopup(e); }
    void spawnChainPopup(Entity* e) override { spawnChainLabel(e); }
    void spawnLinkedPopup(Entity* e) override { spawnLinkedLabel(e); }
    void spawnFusionPopup(Entity* e) override { spawnFusionLabel(e); }
    void spawnLinkFlight(Entity* from, Entity* to) override { spawnEffectToEntity(from, to, 60, 249, 0); }
    void spawnEntityMarker(Entity* e) override { ::spawnEntityMarker(e); }
    void spawnPopupAtSprite(Sprite* s, int32_t frames) override { ::spawnPopupAtSprite(s, frames); }
    void spawnFloatingMarker(Player* p, int32_t spriteId) override { spawnPlayerMarker(p, spriteId, 0); }
    void spawnLifeNumber(Player* p, int32_t amount) override { spawnPlayerDamageNumber(p, amount); }
    void sweepFinishedPopups() override { Feedback::removeExpired(); }
    void showPartnerSignal(Player* p, Entity* e, int32_t kind) override { spawnPartnerSignal(e, kind, p); }
    void advanceFeedback() override { Feedback::update(); }
    void spawnDamageNumber(Entity* e) override { ::spawnDamageNumber(e, 0); }
    void spawnEntityNumber(Entity* e, int32_t amount, int32_t scalePercent) override;
    void showAttackFeedback(Entity* attacker, Entity* target, int32_t dealt) override {
        dispatchImpact(attacker, target, dealt);
    }
    void showWallHitFeedback(Entity* wall, Entity* attacker, int32_t dealt) override {
        impactOnWall(wall, attacker, dealt);
    }
    void spawnHeroHitFeedback(Entity* attacker, Player* struck, int32_t amount) override {
        impactOnHero(attacker, amount);
        Hud::playHeroAction(struck, Hud::HERO_STRUCK);
    }
    void showHeroCasting(Player* caster) override { Hud::playHeroAction(caster, Hud::HERO_CASTS); }
    void spawnTriggerPopup(Entity* e, int32_t spriteId) override;
    void spawnEntityPopup(Entity* e, int32_t spriteId, float scale) override {
        ::spawnEntityPopup(e, spriteId, 0, scale, true);
    }
    void spawnEntityAnimationPopup(Entity* e, int32_t spriteId, int32_t animation, float scale,
                                   int32_t frames) override;
    void spawnBossDeathExplosion(Entity* e) override { spawnBossDeath(e); }
    // Board properties switch HUD groups on (shown) and off (hidden).
    void setHudFlags(Player* p, uint32_t mask, bool on) override {
        Hud::setHudFlags(p, mask, on ? HUD_SHOWN : HUD_HIDDEN);
    }
    bool isHudElementShown(const Player* p, int32_t element) const override {
        const PlayerHud* hud = Hud::hudOf(p);
        return hud && element >= 0 && element < HUD_ELEMENT_COUNT && hud->elements[element].state != HUD_HIDDEN;
    }
    void spawnHudElementPopup(Player* p, int32_t element, int32_t spriteId) override {
        if (PlayerHud* hud = Hud::hudOf(p); hud && element >= 0 && element < HUD_ELEMENT_COUNT)
            ::spawnHudElementPopup(&hud->elements[element], element, spriteId, 0);
    }
    void enableBanner(bool on, int32_t textId, int32_t font, int32_t item) override {
        banner.enable(on, textId, font, item);
    }
    void updateBanner(float frameTime) override { banner.update(frameTime); }
    bool bannerActive() const override { return banner.isActive(); }
    void setupHud(Player* p) override { Hud::setupHud(p); }
    void updateLauncher(Player* p, float frameTime) override { Hud::updateLauncher(p, frameTime); }
    void destroyHud(Player* p) override { Hud::destroyHud(p); }

    BattleBanner banner;
};
