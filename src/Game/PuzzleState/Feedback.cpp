/*
 * Keeps the pictures and numbers that battle events put on screen for a moment. A spawner takes a
 * slot from a fixed pool and gives it a sprite or text, a position and FB_ flags; from then on
 * update() counts its life down, applyBehaviours turns the flags into motion, scale and alpha, and
 * removeExpired frees slots whose life has reached zero. Writing zero to life is therefore how a
 * popup is ended early. The pool can refuse a request, so spawners that go on to change a popup
 * test for null first. The impact functions combine popups with sound and camera shake.
 */
#include "Feedback.h"

#include <cmath>
#include <cstdio>

#include "BattleServices.h"
#include "Entities/Entity.h"
#include "Entities/Projectile.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "Hud.h"
#include "Players/Player.h"
#include "PuzzleState.h"
#include "Util.h"

namespace {
FeedbackPopup gPool[Feedback::POOL_SIZE];
// Equals the number of slots with inUse set; take() and giveBack() keep the two in step, so inUse
// should not be changed elsewhere.
int32_t gInUse = 0;
uint32_t gFrames = 0;

constexpr float kScreenWidth = 1920.0f;
constexpr float kScreenHeight = 1080.0f;
constexpr int32_t kNumberTextLayer = 20;
constexpr int32_t kAnchorCentre = 0;
constexpr int32_t kAnchorBottomCentre = 7;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// fmod keeps the sign of its first argument, hence the correction: -30 becomes 1050, 1100 becomes
// 20 and 1080 becomes 0.
float wrapY(float y) {
    float w = std::fmod(y, kScreenHeight);
    return w < 0.0f ? w + kScreenHeight : w;
}

// Decorative offsets draw from the cheap cosmetic sequence, never from the battle's shared
// generator: popups are spawned by presentation paths that need not run alike on every machine
// of a session, and a draw there would put the machines' generators out of step.
float randomOffset(int32_t low, int32_t span) {
    // Also keeps the modulo below from dividing by zero.
    if (span <= 0) return (float)low;
    // The result runs from low to low + span - 1, so (-40, 80) gives -40 to 39. The unsigned cast
    // keeps the remainder from being negative.
    return (float)(low + (int32_t)((uint32_t)cheapRandomStep() % (uint32_t)span));
}

// Returns a slot reset to its defaults, or null once SPAWN_LIMIT popups are in use. The pointer
// addresses the pool itself and the slot is reused after the popup expires, so a caller should not
// keep it beyond the popup's life.
FeedbackPopup* take() {
    if (gInUse >= Feedback::SPAWN_LIMIT) return nullptr;
    for (FeedbackPopup& p : gPool) {
        if (!p.inUse) {
            p = FeedbackPopup{};
            p.inUse = true;
            ++gInUse;
            return &p;
        }
    }
    return nullptr;
}

// The popup owns its sprite and text, and both are destroyed here. followed and attachedTo belong
// to others and are merely forgotten. Call it just once for a slot in use, or gInUse drifts from
// the real number.
void giveBack(FeedbackPopup& p) {
    BattlePresentation& view = battleView();
    if (p.sprite) view.destroySprite(p.sprite);
    if (p.text) view.destroyText(p.text);
    p = FeedbackPopup{};
    --gInUse;
}

// A popup usually has a sprite or a text but not both, so one of the two handles passed on here is
// normally null.
void setAlpha(FeedbackPopup& p, float a) {
    battleView().setSpriteAlpha(p.sprite, a);
    battleView().setTextAlpha(p.text, a);
}

void setScale(FeedbackPopup& p, float s) {
    battleView().setSpriteScale(p.sprite, s, s);
    battleView().setTextScale(p.text, s);
}

// Each tick the velocity loses 1/32 of itself and gains the remaining distance over divisor,
// within the limit. From rest, 640 pixels away with divisor 128, the first tick gives 5 and the
// second about 9.8. A smaller divisor pulls harder.
void homeAxis(float& velocity, float target, float position, float divisor, float limit) {
    velocity = clampf(velocity - velocity / 32.0f + (target - position) / divisor, -limit, limit);
}

// State 1 already counts as gone, so a popup ends when its entity starts to leave, not when active
// is cleared.
bool followedGone(const Entity* e) { return !e || !e->active || e->state == 1; }

// The tests run in a fixed order, and where several flags set the same scale or alpha, the later
// one wins.
void applyBehaviours(FeedbackPopup& p) {
    BattlePresentation& view = battleView();
    const uint32_t f = p.flags;
    // A copy taken before the branches below may set p.life to zero. They go on using this value
    // for the rest of the tick, and removeExpired then collects the popup at the end of the same
    // update.
    const int32_t life = p.life;
    if ((f & FB_END_WITH_ANIMATION) && p.sprite && view.isSpriteAnimationDone(p.sprite)) p.life = 0;
    p.bounceX = p.bounceY = 0.0f;
    if (f & FB_BOUNCE) {
        float r = (float)life / 60.0f;
        // Eases sideways up to 30 pixels: at life 30 the ratio is 0.5, so the offset is 30 * 0.875
        // = 26.25, cut to 26.
        p.bounceX = (float)(int32_t)(30.0f * (1.0f - r * r * r));
        // Counts ticks from a starting life of 60, so a bouncing popup must start there. A longer
        // life gives a negative step, which the test below skips, and from step 30 on the popup no
        // longer bounces.
        int32_t step = 60 - life;
        if (step >= 0 && step < 30) p.bounceY = 2.0f * (float)Feedback::kBounceTable[step];
    }
    if (f & FB_SLOW_DOWN) {
        if (p.sprite && view.isSpriteAnimationDone(p.sprite)) p.life = 0;
        // Sheds a sixteenth per tick, so -12 becomes -11.25. update() adds the velocity after
        // this.
        p.velocityX -= p.velocityX / 16.0f;
        p.velocityY -= p.velocityY / 16.0f;
    }
    if (f & (FB_HOME | FB_HOME_FAST)) {
        float tx = p.targetX, ty = p.targetY;
        // A live entity overrides the stored target. Once it is no longer active, the popup heads
        // for targetX and targetY instead.
        if (p.followed && p.followed->active) {
            tx = p.followed->getCenterX();
            ty = p.followed->getY(7);
        }
        if (f & FB_HOME) {
            homeAxis(p.velocityX, tx, p.x, 128.0f, 12.0f);
            homeAxis(p.velocityY, ty, p.y, 128.0f, 12.0f);
        }
        if (f & FB_HOME_FAST) {
            homeAxis(p.velocityX, tx, p.x, 64.0f, 20.0f);
            homeAxis(p.velocityY, ty, p.y, 64.0f, 20.0f);
        }
    }
    // Moves the stored target, which has no effect on homing while an active entity is being
    // followed.
    if (f & FB_TARGET_DRIFTS) p.targetX += 3.0f;
    // scaleOrDuration is a percentage for this flag but a number of ticks for the fade flags, so
    // FB_SCALE cannot sensibly be combined with those on one popup.
    if (f & FB_SCALE) view.setSpriteScale(p.sprite, p.scaleOrDuration / 100.0f, p.scaleOrDuration / 100.0f);
    // Ten ticks shown, then ten hidden.
    if (f & FB_BLINK) view.setSpriteVisible(p.sprite, life % 20 >= 10);
    if (f & FB_ALPHA) setAlpha(p, p.alpha / 255.0f);
    // Grows while fading over the last ticks: life 3 gives scale 1.5 and alpha 0.75, life 1 gives
    // scale 2.5 and alpha 0.25.
    if ((f & FB_POP_OUT) && life < 4) {
        setScale(p, 1.0f + (4 - life) / 2.0f);
        setAlpha(p, life / 4.0f);
    }
    if ((f & FB_SHRINK_OUT) && life < 4) {
        view.setSpriteScale(p.sprite, life / 4.0f, life / 4.0f);
        view.setSpriteAlpha(p.sprite, life / 4.0f);
    }
    if ((f & FB_FOLLOW_ENTITY) && followedGone(p.followed)) p.life = 0;
    // The difference is the number of ticks since the spawn, which holds only if the spawner
    // stored the starting life in scaleOrDuration. Full alpha is reached at tick 20.
    if ((f & FB_FADE_IN) && p.scaleOrDuration - life <= 20) setAlpha(p, (p.scaleOrDuration - life) / 20.0f);
    if ((f & FB_TEXT_POP_IN) && 60 - life >= 0 && 60 - life < 15)
        view.setTextScale(p.text, Feedback::kPopTable[60 - life] / 100.0f);
    // Reads the pop-in table backwards as life falls from 14 to 0, so the text ends at the table's
    // first entry, 40 percent.
    if ((f & FB_TEXT_POP_OUT) && life >= 0 && life < 15) view.setTextScale(p.text, Feedback::kPopTable[life] / 100.0f);
    // At life 5 the scale is 1.5, the alpha 0.5 and the sprite's colour factor 3.5.
    if ((f & FB_FLASH_OUT) && life < 10) {
        setScale(p, 1.0f + (10 - life) / 10.0f);
        setAlpha(p, life / 10.0f);
        float b = 1.0f + (10 - life) / 2.0f;
        (void)b;  // the text port has no brightness; the sprite gets it as colour
        view.setSpriteColour(p.sprite, b, b, b);
    }
    // The test for a positive duration keeps a popup that has none from dividing by zero.
    if ((f & FB_FADE_OUT) && p.scaleOrDuration > 0) setAlpha(p, (float)life / (float)p.scaleOrDuration);
    if ((f & FB_GLOW_OUT) && p.scaleOrDuration > 0) {
        view.setSpriteColour(p.sprite, 4.0f, 4.0f, 4.0f);
        setAlpha(p, (float)life / (float)p.scaleOrDuration);
    }
}

void printNumber(FeedbackPopup& p) {
    // The longest int32_t, with its minus sign, takes 11 characters, so the terminator fits as
    // well.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", p.shownValue);
    battleView().setText(p.text, buf);
    battleView().setTextPosition(p.text, p.x, p.y);
}

// Sprite-table entries of the bar popups (by bar type; 0 is the default bar, drawn by nothing) and
// of the factions' sparks.
const int32_t kBarSprites[8] = {-1, 540, 541, 542, 543, 544, 545, 546};
const int32_t kFactionSparks[5] = {550, 551, 552, 553, 554};

float entityTop(const Entity* e) { return e->getY(4); }
float entityMiddle(const Entity* e) { return e->getY(7); }
float entityFront(const Entity* e) { return e->getY(5); }
}  // namespace

// One entry per tick, doubled into pixels by applyBehaviours; its limit of 30 must change with the
// length.
const int8_t Feedback::kBounceTable[30] = {0,  -6, -12, -16, -18, -19, -19, -18, -16, -12, -6, 0, -4, -7, -9,
                                           -10, -9, -7, -4, 0,   -2,  -4,  -5,  -4,  -2,  0,  0, 0,  0,  0};
const int16_t Feedback::kPopTable[15] = {40, 80, 120, 130, 120, 110, 100, 100, 100, 100, 100, 100, 100, 100, 100};

// Moves a displayed number a quarter of the way to its target per call. From 0 to 100 it shows 25,
// 43, 57 and so on.
int32_t Feedback::stepShownValue(int32_t shown, int32_t target) {
    // The subtraction goes through unsigned because signed overflow is undefined in C++.
    int32_t diff = (int32_t)((uint32_t)target - (uint32_t)shown);
    if (diff == 0) return shown;
    int32_t step = diff >= 0 ? diff / 4 : -((-diff + 3) / 4);  // a quarter, rounded down
    // A rise of 1 to 3 has a quarter of zero, and without this step the count would stop short of
    // its target. Falls do not need it: -1 already gives -1.
    if (step == 0) step = diff > 0 ? 1 : -1;
    int32_t next = (int32_t)((uint32_t)shown + (uint32_t)step);
    int32_t left = (int32_t)((uint32_t)target - (uint32_t)next);
    // Closes a gap of one at once instead of spending another tick on it.
    return (left >= -1 && left <= 1) ? target : next;
}

// Resets the slots without destroying their sprites and texts, so it suits a pool with nothing on
// screen. clearAll is the one that destroys them first.
void Feedback::init() {
    for (FeedbackPopup& p : gPool) p = FeedbackPopup{};
    gInUse = 0;
    gFrames = 0;
}

int32_t Feedback::inUseCount() { return gInUse; }
uint32_t Feedback::frameCounter() { return gFrames; }
FeedbackPopup* Feedback::itemAt(int32_t index) {
    return (index >= 0 && index < POOL_SIZE && gPool[index].inUse) ? &gPool[index] : nullptr;
}

void Feedback::clearAll() {
    for (FeedbackPopup& p : gPool)
        if (p.inUse) giveBack(p);
}

void Feedback::removeExpired() {
    for (FeedbackPopup& p : gPool)
        if (p.inUse && p.life <= 0) giveBack(p);
}

// Runs one tick for the whole pool. A popup is drawn before its velocity is added, so it first
// appears at its spawn position unless it is attached to a sprite, and one whose life has run out
// is drawn a last time before removeExpired takes it.
void Feedback::update() {
    BattlePresentation& view = battleView();
    for (FeedbackPopup& p : gPool) {
        if (!p.inUse) continue;
        // During the delay neither life nor motion advances; the popup stays hidden and starts its
        // full life afterwards.
        if (p.delay > 0) {
            view.setSpriteVisible(p.sprite, false);
            if (--p.delay == 0) view.setSpriteVisible(p.sprite, true);
            continue;
        }
        p.life -= 1;
        applyBehaviours(p);
        // Overwrites the position each tick, so homing and velocity have no lasting effect on an
        // attached popup.
        if (p.attachedTo) {
            p.x = view.getSpriteX(p.attachedTo);
            p.y = view.getSpriteY(p.attachedTo);
        }
        view.setSpritePosition(p.sprite, p.x + p.bounceX, p.y + p.bounceY, 0.0f);
        if (p.text) {
            p.shownValue = stepShownValue(p.shownValue, p.targetValue);
            printNumber(p);
        }
        p.x += p.velocityX;
        p.y += p.velocityY;
    }
    removeExpired();
    ++gFrames;
}

// Leaves life at the struct's default, so spawners that need a definite length set it afterwards.
// y is wrapped onto the screen, x is not.
FeedbackPopup* spawnPopup(int32_t spriteId, int32_t animation, uint32_t flags, float x, float y, float velocityX,
                          float velocityY, int32_t layer) {
    FeedbackPopup* p = take();
    if (!p) return nullptr;
    BattlePresentation& view = battleView();
    p->flags = flags;
    p->x = x;
    p->y = wrapY(y);
    p->velocityX = velocityX;
    p->velocityY = velocityY;
    p->sprite = view.createSprite(spriteId, p->x, p->y, layer);
    view.setSpriteAnchor(p->sprite, kAnchorBottomCentre);
    view.playSpriteAnimation(p->sprite, animation);
    return p;
}

FeedbackPopup* spawnFloatingNumber(int32_t font, int32_t value, uint32_t flags, float x, float y, float velocityX,
                                   float velocityY) {
    FeedbackPopup* p = take();
    if (!p) return nullptr;
    BattlePresentation& view = battleView();
    p->flags = flags;
    p->x = x;
    p->y = y;
    p->velocityX = velocityX;
    p->velocityY = velocityY;
    // FB_BOUNCE and FB_TEXT_POP_IN measure elapsed ticks as 60 - life, so a different start would
    // shift those effects.
    p->life = 60;
    // The font doubles as the merge key by which addToFloatingNumber and spawnPlayerDamageNumber
    // find existing numbers.
    p->key = font;
    p->targetValue = value;
    p->text = view.createText(font);
    view.setTextAlignment(p->text, 1, 2);
    printNumber(*p);
    return p;
}

// Adds to a number already showing at the same place, or starts a new one. If 40 is on display and
// 25 arrives within a pixel, the target becomes 65 and the life goes back to 60. On a merge the
// flags, scale, extra and owner of the new call are dropped.
FeedbackPopup* addToFloatingNumber(int32_t font, int32_t value, float x, float y, float velocityX, float velocityY,
                                   uint32_t flags, int32_t scalePercent, int32_t extra, Player* owner) {
    x = clampf(x, 0.0f, kScreenWidth);
    y = clampf(y, 0.0f, kScreenHeight);
    for (FeedbackPopup& p : gPool) {
        // A number in the second half of its life is left to finish, and the new value gets its
        // own popup.
        if (!p.inUse || p.key != font || p.key < 0 || p.life < 30) continue;
        if (std::fabs(p.x - x) <= 1.0f && std::fabs(p.y - y) <= 1.0f) {
            p.targetValue = (int32_t)((uint32_t)p.targetValue + (uint32_t)value);
            p.life = 60;
            return &p;
        }
    }
    uint32_t all = flags | 0xc080u;
    // Compares the caller's flags, not `all`, which already carries the extra bits. Bounce
    // combined with another flag keeps its velocity.
    if (flags == FB_BOUNCE) velocityX = velocityY = 0.0f;
    FeedbackPopup* p = spawnFloatingNumber(font, value < 0 ? (int32_t)(0u - (uint32_t)value) : value, all, x, y,
                                           velocityX, velocityY);
    if (!p) return nullptr;
    p->scaleOrDuration = scalePercent;
    p->extra = extra;
    p->owner = owner;
    return p;
}

// ---------------------------------------------------------------- spawners by event

void lifeDisplayPoint(const Player* player, float& x, float& y) {
    // A null player, or one without a board, is treated as side 0.
    const GameBoard* b = player ? player->getBoard() : nullptr;
    int32_t side = b ? b->side : 0;
    // Side 0's board is at the bottom of the screen; its edge is further down.
    const float towardEdge = side == 0 ? 100.0f : -100.0f;
    const PlayerHud* hud = Hud::hudOf(player);
    if (hud && hud->built) {
        x = Hud::getHudElementX(player, HUD_LIFE);
        y = Hud::getHudElementY(player, HUD_LIFE) + towardEdge;
        return;
    }
    // Without a built HUD the point is a fixed one near the left edge, or near the right for slot
    // 1. Slot 0 on side 0 gives (160, 640).
    int32_t slot = player ? player->getBoardPlayerIndex() : 0;
    x = slot == 1 ? kScreenWidth - 160.0f : 160.0f;
    y = kScreenHeight / 2.0f + towardEdge;
}

FeedbackPopup* spawnAttackPuff(Entity* e) {
    if (!e) return nullptr;
    FeedbackPopup* p = spawnPopup(250, 0, FB_SLOW_DOWN | FB_FOLLOW_ENTITY, e->getCenterX(), entityTop(e), 0.0f,
                                  -12.0f, 20);
    // Without this the popup would end on its first update, because followedGone counts a null
    // entity as gone.
    if (p) p->followed = e;
    return p;
}

FeedbackPopup* spawnEffectToPlayer(Entity* e, Player* player, int32_t life, int32_t spriteId) {
    if (!e) return nullptr;
    float ox = randomOffset(-40, 80), oy = randomOffset(-40, 80);
    FeedbackPopup* p = spawnPopup(spriteId >= 0 ? spriteId : 522, 0, FB_SHRINK_OUT | FB_HOME_FAST,
                                  e->getCenterX() + ox, entityTop(e) + oy, 0.0f, 0.0f, 20);
    if (!p) return nullptr;
    // The point is read once at the spawn; the popup does not follow the display if that moves
    // later.
    lifeDisplayPoint(player, p->targetX, p->targetY);
    p->life = life;
    return p;
}

FeedbackPopup* spawnEffectToEntity(Entity* e, Entity* target, int32_t life, int32_t spriteId, int32_t animation) {
    if (!e) return nullptr;
    float ox = randomOffset(-16, 32), oy = randomOffset(-16, 32);
    int32_t id = spriteId >= 0 ? spriteId : 522;
    FeedbackPopup* p = spawnPopup(id, animation, FB_SHRINK_OUT | FB_HOME, e->getCenterX() + ox, entityTop(e) + oy,
                                  0.0f, 0.0f, 20);
    if (!p) return nullptr;
    // Tied to the sprite number, so the sound plays whether 522 was the default or asked for by
    // the caller.
    if (id == 522) battleView().playSound("Orvix_SFX/Battle/Velg/Spell1_Skull");
    p->followed = target;
    p->life = life;
    return p;
}

FeedbackPopup* spawnDriftMarker(float x, float y, float vx, float vy, int32_t life, Entity* e) {
    FeedbackPopup* p = spawnPopup(198, 0, FB_SHRINK_OUT | FB_FADE_IN | FB_HOME, x, y, vx, vy, 20);
    if (!p) return nullptr;
    p->followed = e;
    p->life = life;
    // FB_FADE_IN needs the starting life here to work out how many ticks have passed.
    p->scaleOrDuration = life;
    return p;
}

FeedbackPopup* spawnPlainPopup(int32_t spriteId, int32_t animation, float x, float y, int32_t layer) {
    return spawnPopup(spriteId, animation, FB_END_WITH_ANIMATION, x, y, 0.0f, 0.0f, layer);
}

FeedbackPopup* spawnScaledPopup(float x, float y, int32_t spriteId, int32_t animation, float scale, int32_t life) {
    // A life of 500 or more selects the other flag value. spawnEntityPopup passes exactly 500 and
    // so relies on this boundary.
    FeedbackPopup* p = spawnPopup(spriteId, animation, life < 500 ? 2u : 1u, x, y, 0.0f, 0.0f, 4);
    if (!p) return nullptr;
    battleView().setSpriteScale(p->sprite, scale, scale);
    p->life = life;
    return p;
}

namespace {
// Lays a copy over an existing sprite. Since attachedTo is read on each update, the source sprite
// has to stay valid for as long as the popup lives.
FeedbackPopup* copyOfSprite(Sprite* s, uint32_t flags, int32_t life) {
    if (!s) return nullptr;
    BattlePresentation& view = battleView();
    FeedbackPopup* p = take();
    if (!p) return nullptr;
    p->flags = flags;
    p->x = view.getSpriteX(s);
    p->y = view.getSpriteY(s);
    p->life = life;
    // Starting both values equal makes the life / duration fades begin near full alpha and end at
    // zero.
    p->scaleOrDuration = life;
    p->sprite = view.createSprite(-1, p->x, p->y, 0);
    view.playSpriteAnimation(p->sprite, view.getSpriteAnimation(s));
    p->attachedTo = s;
    return p;
}
}  // namespace

FeedbackPopup* spawnPopupAtSprite(Sprite* s, int32_t life) { return copyOfSprite(s, FB_FADE_OUT, life); }
// The flash scales over a life below 10, so a life of 10 starts it on the first update.
FeedbackPopup* spawnFlashAtSprite(Sprite* s) { return copyOfSprite(s, FB_FLASH_OUT, 10); }
FeedbackPopup* spawnGlowAtSprite(Sprite* s, int32_t life) { return copyOfSprite(s, FB_GLOW_OUT, life); }

FeedbackPopup* spawnFormationPopup(Entity* e) {
    if (!e) return nullptr;
    int32_t id = e->width == 1 ? 486 : 487;
    FeedbackPopup* first = spawnPlainPopup(id, 0, e->getCenterX(), entityFront(e), 3);
    if (e->height >= 3) {
        // The extra bursts lie 72 pixels apart, up the screen for side 0 and down it otherwise.
        // Only the first popup is returned.
        float dir = e->side == 0 ? -1.0f : 1.0f;
        spawnPlainPopup(id, 0, e->getCenterX(), entityFront(e) + dir * 72.0f, 3);
        spawnPlainPopup(id, 0, e->getCenterX(), entityFront(e) + dir * 144.0f, 3);
    }
    return first;
}

FeedbackPopup* spawnLinkedLabel(Entity* e) {
    if (!e) return nullptr;
    battleView().playSound("Orvix_SFX/Battle/Common/Text_Linked");
    return spawnPlainPopup(495, 0, e->getCenterX(), entityTop(e) - 20.0f, 4);
}

FeedbackPopup* spawnChainLabel(Entity* e) {
    if (!e) return nullptr;
    battleView().playSound("Orvix_SFX/Battle/Common/Text_Chain");
    return spawnPlainPopup(497, 0, e->getCenterX(), entityTop(e) - (e->side == 0 ? 36.0f : 0.0f), 4);
}

FeedbackPopup* spawnFusionLabel(Entity* e) {
    if (!e) return nullptr;
    battleView().playSound("Orvix_SFX/Battle/Common/Text_Fusion");
    return spawnPlainPopup(496, 0, e->getCenterX(), entityTop(e) - 72.0f, 4);
}

// Allows one signal per player: earlier ones have their life set to zero and disappear in the next
// update.
FeedbackPopup* spawnPartnerSignal(Entity* e, int32_t animation, Player* player) {
    if (!e) return nullptr;
    for (FeedbackPopup& p : gPool)
        if (p.inUse && p.owner == player && p.key == -1 && p.extra == 427) p.life = 0;
    battleView().playSound("Orvix_SFX/UI/Invitation");
    FeedbackPopup* p = spawnPlainPopup(427, animation, e->getCenterX(), entityMiddle(e), 20);
    if (!p) return nullptr;
    p->life = 300;
    p->owner = player;
    // The tag by which the loop above recognises an earlier signal.
    p->extra = 427;
    return p;
}

FeedbackPopup* spawnEntityMarker(Entity* e) {
    if (!e || (e->flags & 0x4000u)) return nullptr;
    return spawnPlainPopup(524, 0, e->getCenterX(), entityTop(e) - 16.0f, 8);
}

FeedbackPopup* spawnSmallBurst(Entity* e) {
    return e ? spawnPlainPopup(854, 0, e->getCenterX(), entityMiddle(e), 20) : nullptr;
}

FeedbackPopup* spawnSpark(Entity* e, Entity* target) {
    if (!e) return nullptr;
    float ox = randomOffset(-16, 32), oy = randomOffset(-16, 32);
    FeedbackPopup* p = spawnDriftMarker(e->getCenterX() + ox, entityMiddle(e) + oy, 0.0f, 0.0f, 60, target);
    return p;
}

FeedbackPopup* spawnBossDeath(Entity* e) {
    if (!e) return nullptr;
    // Scatters the burst over the whole body: for a 1x1 entity ox - 47 runs from -47 to 47 and oy
    // - 36 from -36 to 35.
    float ox = randomOffset(0, e->width * 95);
    float oy = randomOffset(0, e->height * 72);
    battleView().startCameraShake(15);
    battleView().playSound("Orvix_SFX/SpecialBattle/Common/BossDeath_Small");
    return spawnPlainPopup(854, 0, e->getX(0) - 47.0f + ox, entityTop(e) - 36.0f + oy, 20);
}

FeedbackPopup* spawnEntityNumber(Entity* e, int32_t value) {
    if (!e) return nullptr;
    return addToFloatingNumber(27, value, e->getCenterX(), entityFront(e), 0.0f, 0.0f, FB_BOUNCE, 100, 0, nullptr);
}

FeedbackPopup* spawnDamageNumber(Entity* e, int32_t value) {
    if (!e) return nullptr;
    // The burst appears even for zero damage; just the number needs a positive value.
    FeedbackPopup* p = spawnPlainPopup(521, e->width > 1 ? 3 : 0, e->getCenterX(), entityMiddle(e), 20);
    if (value > 0)
        addToFloatingNumber(22, value, e->getCenterX(), entityMiddle(e) - 8.0f, 0.0f, 0.0f, FB_BOUNCE, 100, 0,
                            nullptr);
    return p;
}

FeedbackPopup* spawnPlayerNumber(Player* player, int32_t value) {
    float x, y;
    lifeDisplayPoint(player, x, y);
    return addToFloatingNumber(22, value, x, y, 0.0f, 0.0f, FB_BOUNCE, 100, 0, player);
}

FeedbackPopup* spawnPlayerDamageNumber(Player* player, int32_t value) {
    // Earlier numbers of this player fold into the new one, so one display shows the tick's total.
    for (FeedbackPopup& p : gPool) {
        // Position plays no part here, unlike in addToFloatingNumber. targetValue is added rather
        // than shownValue, so an amount still counting up is carried over in full.
        if (p.inUse && p.key == 27 && p.owner == player && p.life > 0) {
            value = (int32_t)((uint32_t)value + (uint32_t)p.targetValue);
            p.life = 0;
        }
    }
    // The ended numbers (life 0) are past the merge's 30-tick rule, so the new one stands alone.
    float x, y;
    lifeDisplayPoint(player, x, y);
    return addToFloatingNumber(27, value, x, y, 0.0f, 0.0f, FB_BOUNCE, 100, 0, player);
}

// ---------------------------------------------------------------- impacts

const char* impactCueFor(int32_t width, int32_t height) {
    // Must come before the height test, which a 2x2 attacker would also pass. A height of 3 with
    // width 1 falls through to the core sound.
    if (width >= 2 && height >= 2) return "Orvix_SFX/Battle/Common/AttackImpact_Power";
    if (height == 2) return "Orvix_SFX/Battle/Common/AttackImpact_Medium";
    return "Orvix_SFX/Battle/Common/AttackImpact_Core";
}

void playImpactCue(Entity* attacker) {
    if (!attacker) return;
    battleView().playSound(impactCueFor(attacker->width, attacker->height));
}

void playFormationCue() { battleView().playSound("Orvix_SFX/Battle/Common/Formation_Small"); }

// Steps rather than scales: 24 gives 20, 25 gives 35, and 50 or more gives 50.
int32_t heroHitStrength(int32_t damage) { return damage < 25 ? 20 : (damage < 50 ? 35 : 50); }

namespace {
void rumbleHumans(float seconds) {
    if (PuzzleState* battle = PuzzleState::instance()) battle->rumbleHumanPlayers(0.0f, seconds, 100, 100);
}

}  // namespace

void impactOnEntity(Entity* target, int32_t damage, int32_t barType) {
    if (!target) return;
    battleView().startCameraShake(8);
    rumbleHumans(0.13333334f);
    if (damage > 0) spawnEntityNumber(target, damage);
    spawnPlainPopup(505, 0, target->getCenterX(), entityFront(target) - 36.0f, 20);
    // A unit in state 6 gets bar type 0, for which spawnBarPopup has no picture.
    spawnBarPopup(target->kind == KIND_UNIT && target->state == 6 ? 0 : barType, target, target->side);
    playImpactCue(target);
}

void impactOnWall(Entity* wall, Entity* attacker, int32_t damage) {
    if (!wall) return;
    battleView().startCameraShake(8);
    rumbleHumans(0.13333334f);
    if (damage > 0) spawnEntityNumber(wall, damage);
    // Expects a faction of 0 to 4, giving sprites 506 to 510; there is no range check here.
    spawnPlainPopup(506 + wall->faction, 0, wall->getCenterX(), entityMiddle(wall), 20);
    if (attacker) playImpactCue(attacker);
    else battleView().playSound("Orvix_SFX/Battle/Common/AttackImpact_Medium");
}

void impactOnHero(Entity* attacker, int32_t damage) {
    if (!attacker) return;
    int32_t strength = heroHitStrength(damage);
    GameBoard* own = attacker->getBoard();
    GameBoard* other = own ? own->getOpponentBoard() : nullptr;
    // The hit is drawn at the hero's edge, not at the attacker: y = 1050 for side 1 and y = 30
    // otherwise.
    float heroLine = attacker->side == 1 ? kScreenHeight - 60.0f + 30.0f : 60.0f - 30.0f;
    spawnPlainPopup(511, attacker->side == 1 ? 1 : 0, attacker->getCenterX(), heroLine, 5);
    battleView().playSound("Orvix_SFX/Battle/Common/AttackImpact_Hero");
    battleView().startCameraShake(strength);
    rumbleHumans((float)strength / 60.0f);
    // For a damage of 30 the strength is 35: the camera shakes for 35, the rumble lasts about 0.58
    // seconds and the opposing board gets 17.
    if (other) other->shakeFrames = (int8_t)(strength / 2);
    if (damage >= 0) spawnEntityNumber(attacker, damage);
}

// The order of the tests decides: a wall is handled first, so a projectile striking a wall gets
// the wall's effects, not those of impactByProjectile.
void dispatchImpact(Entity* attacker, Entity* target, int32_t damage) {
    if (!target) return;
    if (target->kind == KIND_WALL) {
        impactOnWall(target, attacker, damage);
        return;
    }
    if (attacker && (attacker->kind == KIND_PROJECTILE || attacker->kind == KIND_BLAST)) {
        impactByProjectile(target, attacker, damage);
        return;
    }
    int32_t barType = 0;
    if (target->flags & 0x1000000u) {
        if (target->kind == KIND_TARGET || target->kind == KIND_BOSS) playImpactCue(target);
        barType = 7;
    }
    impactOnEntity(target, damage, barType);
}

void healOnPlayer(Player* player, int32_t value) {
    float x, y;
    lifeDisplayPoint(player, x, y);
    spawnPlainPopup(505, 0, x, y, 20);
    spawnPlayerDamageNumber(player, value);
}

// ---------------------------------------------------------------- the battle's hooks

void FeedbackHooks::spawnEntityNumber(Entity* e, int32_t amount, int32_t scalePercent) {
    if (!e) return;
    addToFloatingNumber(27, amount, e->getCenterX(), entityFront(e), 0.0f, 0.0f, FB_BOUNCE, scalePercent, 0, nullptr);
}

void FeedbackHooks::spawnTriggerPopup(Entity* e, int32_t spriteId) {
    if (!e) return;
    spawnPlainPopup(spriteId, e->side == 1 ? 1 : 0, e->getCenterX(), entityFront(e), 3);
}

void FeedbackHooks::spawnEntityAnimationPopup(Entity* e, int32_t spriteId, int32_t animation, float scale,
                                              int32_t frames) {
    if (!e) return;
    FeedbackPopup* p = spawnScaledPopup(e->getCenterX(), entityMiddle(e), spriteId, animation, scale,
                                        frames < 0 ? 500 : frames);
    // A negative frame count means the popup lasts until its animation ends; 500 is passed above
    // as its upper limit.
    if (p && frames < 0) p->flags = FB_END_WITH_ANIMATION;
}

// ---------------------------------------------------------------- more spawners

FeedbackPopup* spawnBarPopup(int32_t barType, Entity* e, int32_t side) {
    if (!e) return nullptr;
    // A bar type outside 1..7 yields sprite -1 but still takes up a slot.
    FeedbackPopup* p = spawnPopup(barType > 0 ? kBarSprites[barType < 8 ? barType : 0] : -1, 0, FB_END_WITH_ANIMATION,
                                  e->getCenterX(), e->getBottomY(), 0.0f, 0.0f, 8);
    if (!p) return nullptr;
    battleView().setSpriteScale(p->sprite, 1.5f, 1.5f);
    // Side 1 needs its own placement: type 1 moves 72 pixels down and is flipped, type 2 moves 72
    // up. The new y shows when update() next places the sprite.
    if (barType == 1 && side == 1) {
        p->y += 72.0f;
        battleView().setSpriteScale(p->sprite, 1.5f, -1.5f);
    } else if (barType == 2 && side == 1) {
        p->y -= 72.0f;
    }
    return p;
}

FeedbackPopup* spawnFactionSpark(Entity* e, Entity* target) {
    if (!e) return nullptr;
    float ox = randomOffset(-16, 32), oy = randomOffset(-16, 32);
    // A faction outside 0..4 falls back to the first spark instead of reading beyond the table.
    FeedbackPopup* p = spawnPopup(kFactionSparks[e->faction >= 0 && e->faction < 5 ? e->faction : 0], 0,
                                  FB_POP_OUT | FB_HOME_FAST | 0x2u, e->getCenterX() + ox, e->getY(4) + oy, 0.0f,
                                  0.0f, 20);
    if (!p) return nullptr;
    p->followed = target;
    p->life = 30;
    return p;
}

FeedbackPopup* spawnPlayerMarker(Player* player, int32_t spriteId, int32_t animation) {
    Sprite* launcher = Hud::launcherSprite(player);
    BattlePresentation& view = battleView();
    FeedbackPopup* p = spawnPlainPopup(spriteId, animation, view.getSpriteX(launcher), view.getSpriteY(launcher), 20);
    if (!p) return nullptr;
    p->life = 300;
    p->attachedTo = launcher;
    p->owner = player;
    // These two combinations are drawn as animation 0 turned upside down.
    if ((spriteId == 488 && animation == 1) || (spriteId == 490 && animation == 0)) {
        view.playSpriteAnimation(p->sprite, 0);
        view.setSpriteScale(p->sprite, 1.0f, -1.0f);
    }
    return p;
}

FeedbackPopup* spawnHudElementPopup(const PlayerHudElement* element, int32_t index, int32_t spriteId,
                                    int32_t animation) {
    if (!element || index < 0 || index >= HUD_ELEMENT_COUNT) return nullptr;
    FeedbackPopup* p = spawnPlainPopup(spriteId, animation, (float)element->currentX, (float)element->currentY, 20);
    if (!p) return nullptr;
    p->life = 300;
    // currentX and currentY serve just for the spawn; from the first update the position comes
    // from this sprite.
    p->attachedTo = element->sprite;
    return p;
}

FeedbackPopup* spawnEntityPopup(Entity* e, int32_t spriteId, int32_t animation, float scale, bool eachSlot) {
    if (!e) return nullptr;
    FeedbackPopup* first = nullptr;
    BattlePresentation& view = battleView();
    bool any = false;
    for (int32_t i = 0; eachSlot && i < 6; ++i) {
        Sprite* s = e->mainSprites[i];
        if (!s) continue;
        any = true;
        FeedbackPopup* p = spawnScaledPopup(view.getSpriteX(s), view.getSpriteY(s), spriteId, animation, scale, 500);
        if (!first) first = p;
    }
    // Used when eachSlot is false or no sprite slot is filled. It tests any rather than first, so
    // a full pool does not trigger a further attempt.
    if (!any) first = spawnScaledPopup(e->getCenterX(), entityMiddle(e), spriteId, animation, scale, 500);
    return first;
}

FeedbackPopup* spawnProjectileImpact(Entity* e, int32_t spriteId) {
    if (!e) return nullptr;
    return spawnPlainPopup(spriteId, e->side == 1 ? 1 : 0, e->getCenterX(), entityFront(e), 3);
}

FeedbackPopup* spawnSpellPopup(Entity* e, int32_t spriteId, int32_t animation) {
    if (!e) return nullptr;
    BattlePresentation& view = battleView();
    Sprite* s = e->mainSprites[0];
    float x = s ? view.getSpriteX(s) : e->getCenterX(), y = s ? view.getSpriteY(s) : entityMiddle(e);
    return spawnPlainPopup(spriteId, animation, x, y, 3);
}

FeedbackPopup* spawnUnitCounter(Entity* unit, int32_t value, Sprite* counterSprite) {
    if (!unit) return nullptr;
    BattlePresentation& view = battleView();
    float x = counterSprite ? view.getSpriteX(counterSprite) : unit->getCenterX();
    float y = counterSprite ? view.getSpriteY(counterSprite) : entityTop(unit);
    FeedbackPopup* p = take();
    if (!p) return nullptr;
    p->flags = FB_FLASH_OUT;
    p->x = x;
    p->y = y;
    // Too short for addToFloatingNumber, which wants at least 30 ticks left, so later numbers do
    // not merge into this one.
    p->life = 10;
    p->key = 16;
    p->targetValue = p->shownValue = value;  // shown at once
    p->text = view.createHudText(16);
    view.setTextAlignment(p->text, 1, 2);
    printNumber(*p);
    return p;
}

void impactByProjectile(Entity* target, Entity* projectile, int32_t damage) {
    if (!target) return;
    battleView().startCameraShake(8);
    if (damage > 0) spawnEntityNumber(target, damage);
    spawnPlainPopup(505, 0, target->getCenterX(), entityFront(target) - 36.0f, 20);
    if (projectile) spawnBarPopup(0, projectile, projectile->side);
    // The cast holds only for KIND_PROJECTILE, so the kind is tested first. The sound follows the
    // size of the formation that fired; a blast, or a projectile without a source, gets the power
    // sound.
    Entity* formation = projectile && projectile->kind == KIND_PROJECTILE ? static_cast<Projectile*>(projectile)->source
                                                                           : nullptr;
    battleView().playSound(formation ? impactCueFor(formation->width, formation->height)
                                     : "Orvix_SFX/Battle/Common/AttackImpact_Power");
}
