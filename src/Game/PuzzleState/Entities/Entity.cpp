/*
 * Runs the shared life of the things on a battle board. init fills a pooled record and hands over
 * to the kind's initKind, update advances it one frame, and teardown strips it for reuse. Within
 * update the kind's updateKind goes first, then sprites and bar, motion, the check for a new cell,
 * death and the timers, so a state set by the kind takes effect in the same pass. Rules ask for
 * flags through hasFlags, which joins the entity's own bits with those from its status effects.
 * The strength bar, charging and launching code work on values or an owner passed in.
 */
#include "Entity.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "../BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "../Players/Player.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "Projectile.h"
#include "Units.h"

float battleStrengthTextScale = 1.0f;
float battleTurnsTextScale = 1.0f;
float battleClockValue = 0.0f;
int32_t battleFrameCounter = 0;
float battleMirrorHeight = 1080.0f;
float battleAreaWidth = 1920.0f;
float battleAreaHeight = 1080.0f;
float battleAreaOffsetX = 0.0f;
float battleAreaOffsetY = 0.0f;

namespace {
// Twice the default battle area in both directions, which keeps new sprites out of view until they
// are positioned.
constexpr float OFF_SCREEN_X = 3840.0f;
constexpr float OFF_SCREEN_Y = 2160.0f;

// step(v, t, s): t when within s, else v moved by s towards t.
float stepTowards(float v, float t, float s) {
    // Snapping to t matters because update compares positions with == to detect arrival. From 0 to
    // 40 at speed 18 the values are 18, 36, 40.
    if (std::fabs(t - v) < s) return t;
    return v < t ? v + s : v - s;
}
// ease(v, t, f, s): (t - v) * f clamped to -s..s; t once the step is below 0.1 in size.
float easeTowards(float v, float t, float f, float s) {
    // With f = 0.1 and s = 12, a distance of 200 asks for 20 and is cut to 12; below a distance of
    // 120 the step shrinks with the distance, and below 1 it jumps to t. An s of 0 also lands on t
    // at once, because the clamped step is 0.
    float d = (t - v) * f;
    if (d > s) d = s;
    if (d < -s) d = -s;
    if (std::fabs(d) < 0.1f) return t;
    return v + d;
}
}  // namespace

int32_t hitEffectSpriteId(int32_t type) {
    switch (type) {
    case 0: return 513;
    case 1: return 507;
    case 2: return 512;
    case 3: return 508;
    default: return 505;
    }
}

// ---------------------------------------------------------------- strength bar

void EntityHealthBar::clear() {
    BattlePresentation& v = battleView();
    v.destroySprite(background);
    v.destroySprite(fill);
    v.destroySprite(foreground);
    v.destroyText(strengthText);
    v.destroyText(turnsText);
    // The pointers must be nulled because clear runs again from create, teardown and the
    // destructor, which would otherwise destroy the same objects twice.
    background = fill = foreground = nullptr;
    strengthText = turnsText = nullptr;
    turnsFont = -1;
}

void EntityHealthBar::create() {
    clear();
    BattlePresentation& v = battleView();
    background = v.createSprite(501, 0, 0, 5);
    fill = v.createSprite(500, 0, 0, 6);
    foreground = v.createSprite(499, 0, 0, 7);
    v.setSpriteAnchor(background, 7);
    v.setSpriteAnchor(fill, 7);
    v.setSpriteAnchor(foreground, 7);
    strengthText = v.createText(battleEnv().shortWindow() ? 24 : 25);
    v.setTextAlignment(strengthText, 0, 3);
    v.setTextScale(strengthText, 0.8f);
    turnsFont = 28;
    turnsText = v.createText(28);
    v.setTextAlignment(turnsText, 0, 3);
    v.setTextScale(turnsText, 0.65f);
    sizeClass = 1;
}

void EntityHealthBar::setSize(int32_t width) {
    if (width == sizeClass) return;
    sizeClass = width;
    BattlePresentation& v = battleView();
    auto recreate = [&](Sprite*& slot, int32_t id, int32_t layer) {
        // Read before the old sprite is destroyed, so a hidden bar stays hidden after a change of
        // size.
        bool visible = slot ? v.isSpriteVisible(slot) : true;
        if (!slot && !strengthText) return;  // a bar that was never created stays empty
        v.destroySprite(slot);
        slot = v.createSprite(id, 0, 0, layer);
        v.setSpriteAnchor(slot, 7);
        v.setSpriteVisible(slot, visible);
    };
    recreate(background, width < 2 ? 501 : 504, 5);
    recreate(fill, 500, 6);
    recreate(foreground, width < 2 ? 499 : 502, 7);
}

void EntityHealthBar::setTurnsFont(int32_t font) {
    if (font == turnsFont) return;
    BattlePresentation& v = battleView();
    turnsFont = font;
    v.destroyText(turnsText);
    // The new text has no number or position until setTurns and layout run again.
    turnsText = v.createText(font);
    v.setTextAlignment(turnsText, 0, 3);
    v.setTextScale(turnsText, 0.65f);
}

void EntityHealthBar::setValue(int32_t n) {
    if (!strengthText) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    battleView().setText(strengthText, text);
}

void EntityHealthBar::setTurns(int32_t n) {
    if (!turnsText) return;
    char text[16] = "";
    // Only counts above 0 are printed; updateTurnsDisplay passes 0 when no number should show.
    if (n > 0) std::snprintf(text, sizeof text, "%d", n);
    battleView().setText(turnsText, text);
}

void EntityHealthBar::setVisible(bool visible) {
    setSpritesVisible(visible);
    battleView().setTextVisible(strengthText, visible);
    battleView().setTextVisible(turnsText, visible);
}

void EntityHealthBar::setSpritesVisible(bool visible) {
    battleView().setSpriteVisible(background, visible);
    battleView().setSpriteVisible(fill, visible);
    battleView().setSpriteVisible(foreground, visible);
}

void EntityHealthBar::setFillAnimation(int32_t animation) { battleView().playSpriteAnimation(fill, animation); }

int32_t EntityHealthBar::getTurnsTextX() const { return turnsText ? (int32_t)battleView().getTextX(turnsText) : 0; }
int32_t EntityHealthBar::getTurnsTextY() const { return turnsText ? (int32_t)battleView().getTextY(turnsText) : 0; }

void EntityHealthBar::layout(float x, float y, float ratio) {
    if (!background || !fill || !foreground || !strengthText) return;
    BattlePresentation& v = battleView();
    float bw = v.getSpriteWidth(background);
    float fw = v.getSpriteWidth(fill);
    float r = fw != 0.0f ? bw / fw : 1.0f;
    // The fill is scaled about its centre, so it also shifts left by half the width it loses,
    // which keeps its left end in place. With a background 100 wide and ratio 0.5 it is 50 wide
    // and centred at x - 25, covering x - 50 to x. The ratio is not clamped here.
    v.setSpritePosition(fill, bw * (ratio - 1.0f) / 2.0f + x, y, 0.0f);
    v.setSpriteScale(fill, r * ratio, 1.0f);
    v.setSpritePosition(background, x, y + 3.0f, 0.0f);
    v.setSpritePosition(foreground, x, y + 6.0f, 0.0f);
    v.setTextScale(strengthText, 0.8f * battleStrengthTextScale);
    v.setTextPosition(strengthText, x + bw / 2.0f - v.getTextWidth(strengthText) / 2.0f, y + 18.0f);
    if (turnsText) {
        v.setTextScale(turnsText, 0.65f * battleTurnsTextScale);
        v.setTextPosition(turnsText, x, y - 12.0f);
    }
}

// ---------------------------------------------------------------- life cycle

Entity::Entity() {
    hasShadows = 0;
    labelShown = 0;
    // Allocated once per record and kept while the entity is reused; teardown only empties it.
    healthBar = new EntityHealthBar();
}

Entity::~Entity() { delete healthBar; }

void Entity::init(Player* owner, int32_t newKind, int32_t newType, int32_t colour, bool sprites) {
    withSprites_ = sprites;
    kind = (int8_t)newKind;
    type = (int8_t)newType;
    player = owner;
    controller = owner;
    faction = owner ? (int8_t)owner->faction : 0;
    side = (owner && owner->getBoard()) ? (int8_t)owner->getBoard()->side : 0;
    // Stored before the virtual getters below run, so they can already read it. In the same way
    // typeIndex has to be set before getSpriteId, which for a boss part looks it up.
    if (kind == KIND_UNIT) static_cast<Units*>(this)->colour = (int8_t)colour;
    typeIndex = (int16_t)getTypeIndex();
    x = y = targetX = targetY = 0.0f;
    speed = 12.0f;
    active = 1;
    deathHandled = 0;
    width = (uint8_t)getWidth();
    height = (uint8_t)getHeight();
    framesInCell = animationFrames = effectTimer = highlightMode = idleFrames = 0;
    stateTimer = 0;
    maxStrength = strength = (int16_t)getStrength();
    chargeDamage = 0;
    hitEffect = lastAnimation = queuedAnimation = -1;
    destroyMainSprites();
    destroyShadowSprites();
    shadowOffsetX = shadowOffsetY = 0.0f;
    spriteCount = 1;
    animationBase = barOffsetY = labelOffsetY = 0;
    effectMark = 0;
    if (withSprites_) {
        int32_t layer = (kind == KIND_PROJECTILE || kind == KIND_BLAST || kind == KIND_BOSS_PART) ? 3 : 2;
        int32_t sprite = getSpriteId();
        if (sprite >= 0) createMainSprites(sprite, OFF_SCREEN_X, OFF_SCREEN_Y, layer);
        if (kind == KIND_TARGET || kind == KIND_BOSS || kind == KIND_BOSS_PART) {
            createHealthBar();
            healthBar->setSize(width);
        }
    }
    // Runs after the base fields so that the kind can override them, as a boss part does with its
    // strength. flags, state and motionMode have not been set by init, so initKind must do it. The
    // label test below reads the flags it leaves.
    initKind(colour);
    if (withSprites_) {
        createShadowSprites(OFF_SCREEN_X, OFF_SCREEN_Y);
        if (!hasFlags(EF_LEAVING) && !hasFlags(EF_INVISIBLE) && !hasFlags(EF_BLOCKER)) createStrengthLabel();
        Combat::onEntityCreated(this);
    }
}

void Entity::teardown() {
    player = nullptr;
    controller = nullptr;
    destroyMainSprites();
    destroyShadowSprites();
    if (healthBar) healthBar->clear();
    destroyLabelIcon();
    battleView().destroyText(labelText);
    labelText = nullptr;
    flags = 0;
    labelShown = 0;
}

Entity* Entity::clone() {
    Entity* copy = Entity::allocate(kind);
    if (!copy) return nullptr;
    // Without sprites, init also skips Combat::onEntityCreated, so making a copy does not count as
    // a new entity there. The fields set by initKind are then overwritten with the source's
    // values.
    copy->init(player, kind, type, kind == KIND_UNIT ? getColour() : -1, false);
    copy->maxStrength = maxStrength;
    copy->strength = strength;
    copy->chargeDamage = chargeDamage;
    copy->x = x;
    copy->y = y;
    copy->targetX = targetX;
    copy->targetY = targetY;
    copy->speed = speed;
    copy->state = state;
    copy->motionMode = motionMode;
    copy->framesInCell = framesInCell;
    copy->animationFrames = animationFrames;
    copy->stateTimer = stateTimer;
    copy->effectTimer = effectTimer;
    copy->idleFrames = idleFrames;
    copy->flags = flags;
    copy->previousState = previousState;
    copy->hitEffect = hitEffect;
    // The footprint too: a charging core formation is taller than its type, and the copy must
    // cover the same cells and give the same checksum.
    copy->width = width;
    copy->height = height;
    copy->copyKindFields(*this);
    return copy;
}

void Entity::update() {
    // Taken before updateKind, which may change position or height; either change counts as
    // entering a new cell further down.
    int32_t oldRow = getRow(), oldCol = getCol(), oldHeight = height;
    updateKind();
    BattlePresentation& v = battleView();
    for (Sprite* s : mainSprites) {
        if (!s) continue;
        // Tests the entity's own bits only, so invisibility that comes from a status effect does
        // not hide the sprites here.
        if (flags & EF_INVISIBLE) v.setSpriteVisible(s, false);
        else if (!v.isSpriteVisible(s)) v.setSpriteVisible(s, true);
    }
    updateSprites();
    updateHealthBar();
    if (labelShown) updateStrengthLabel();

    switch (motionMode) {
    case 1:
        x = stepTowards(x, targetX, speed);
        y = stepTowards(y, targetY, speed);
        break;
    case 2:
        x = stepTowards(x, targetX, speed);
        y = stepTowards(y, targetY, speed);
        if (x == targetX && y == targetY) {
            setMotion(1, 18.0f);
            battleView().playSound("Orvix_SFX/Battle/Common/Unit_Arrives");
        }
        break;
    case 3:
        x = stepTowards(x, targetX, speed);
        y = stepTowards(y, targetY, speed);
        if (x == targetX && y == targetY) setMotion(0, 0.0f);
        break;
    case 4:
    case 7: {
        float f = motionMode == 4 ? 0.1f : 0.2f;
        x = easeTowards(x, targetX, f, speed);
        y = easeTowards(y, targetY, f, speed);
        if (x == targetX && y == targetY) setMotion(0, 0.0f);
        break;
    }
    // Modes 5 and 6 move along one axis at a time and hand over to each other, giving an L-shaped
    // path at speed 6. Once both coordinates match, mode 1 takes over.
    case 5:
        y = stepTowards(y, targetY, speed);
        if (y == targetY) {
            if (x == targetX) setMotion(1, 18.0f);
            else setMotion(6, 6.0f);
        }
        break;
    case 6:
        x = stepTowards(x, targetX, speed);
        if (x == targetX) {
            if (y == targetY) setMotion(1, 18.0f);
            else setMotion(5, 6.0f);
        }
        break;
    default:
        break;
    }

    // The increment that follows turns -1 into 0.
    if (holdsCellCounter()) framesInCell = -1;
    framesInCell += 1;
    if (getRow() != oldRow || getCol() != oldCol || height != oldHeight) {
        framesInCell = 0;
        onCellChanged();
    }
    // Zero strength or going inactive is not enough without state 1. deathHandled keeps onDeath
    // from running again while the entity waits to be released.
    if ((strength < 1 || active == 0) && deathHandled == 0 && state == 1) {
        deathHandled = 1;
        onDeath();
    }
    if (effectTimer > 0) effectTimer -= 1;
    if (kind == KIND_PROJECTILE || kind == KIND_BLAST) idleFrames = 0;
    else if (state == 0 && x == targetX && y == targetY) idleFrames += 1;
    else idleFrames = 0;
    // Lowered last and allowed to go below 0, so updateKind sees a freshly set value unchanged on
    // its next call.
    stateTimer -= 1;
}

void Entity::onCellChanged() {
    idleFrames = 0;
    GameBoard* board = getBoard();
    int32_t d = getDistanceToEnemy();
    // Holds only while the front of the entity is on the opponent's rows; without a board d is -1.
    // The cell effects below are processed in either case.
    if (board && d >= 0 && d < board->rows) {
        StatusEffects::processEntityTriggerAll(this, TRIGGER_ON_STEP);
        Combat::onEnterCell(this, getCol(), d);
    }
    StatusEffects::processCellsUnder(this);
}

void Entity::onDeath() {
    idleFrames = 0;
    if (hasFlags(EF_VITAL) && player) player->changeLife(player->getTeamLife());
    if (hasFlags(EF_REMOVED)) StatusEffects::processEntityTriggerAll(this, TRIGGER_ON_DEATH_MARKED);
    Combat::onEntityRemoved(this);
    // The death triggers have to run before the two removals, which take away the effects they
    // work on.
    StatusEffects::processEntityTriggerAll(this, TRIGGER_ON_DEATH);
    StatusEffects::removeFromEntity(this, -1);
    StatusEffects::removeFromSource(this, -1);
}

// ---------------------------------------------------------------- flags and motion

uint32_t Entity::effectiveFlags() const { return flags | StatusEffects::statusFlags(this); }

bool Entity::hasFlags(uint32_t mask) const { return (effectiveFlags() & mask) == mask; }

void Entity::addFlags(uint32_t mask) {
    flags |= mask;
    if (mask & EF_BAR_HIDDEN) setHealthBarVisible(false);
    if ((mask & EF_BAR_SPRITES_HIDDEN) && healthBar) {
        healthBar->setSpritesVisible(false);
        battleView().setTextVisible(healthBar->strengthText, false);
    }
    // Done after the bits are set, so passing both flags in one call still leaves EF_TAKEABLE off.
    if (mask & EF_CLEARS_TAKEABLE) flags &= ~EF_TAKEABLE;
}

// Only EF_BAR_HIDDEN has a visible counterpart here; for EF_BAR_SPRITES_HIDDEN and
// EF_CLEARS_TAKEABLE just the bit goes.
void Entity::removeFlags(uint32_t mask) {
    flags &= ~mask;
    if (mask & EF_BAR_HIDDEN) setHealthBarVisible(true);
}

void Entity::setMotionMode(int32_t mode) {
    motionMode = (int8_t)mode;
    switch (mode) {
    case 0: speed = 0.0f; break;
    case 1: speed = 18.0f; break;
    case 2: case 7: speed = 24.0f; break;
    case 3: speed = 60.0f; break;
    case 4: speed = 12.0f; break;
    case 5: case 6: speed = 6.0f; break;
    default: speed = 12.0f; break;
    }
}

// ---------------------------------------------------------------- geometry

GameBoard* Entity::getBoard() const { return player ? player->getBoard() : nullptr; }

int32_t Entity::getCol() const {
    GameBoard* b = getBoard();
    int32_t bx = b ? (int32_t)b->getBoardX() : 0;
    return (int32_t)((x - (float)bx) / (float)CELL_WIDTH);
}

int32_t Entity::getRow() const {
    GameBoard* b = getBoard();
    int32_t by = b ? (int32_t)b->getBoardY() : 0;
    // y lies in the highest row the entity covers, and the result is the lowest. With the board at
    // 0, y = 216 and height 2 give 3 - 2 + 1 = 2, so rows 2 and 3 are covered.
    return (int32_t)((y - (float)by) / (float)CELL_HEIGHT) - height + 1;
}

float Entity::getX(int32_t edge) const {
    float span = (float)(width * CELL_WIDTH - CELL_WIDTH);
    if (edge == 1) return x + span;
    if (edge == 2) return x + span / 2.0f;
    return x;
}

float Entity::getCenterX() const { return x + (float)(width * CELL_WIDTH - CELL_WIDTH) / 2.0f; }

float Entity::getY(int32_t edge) const {
    // Edges 5 and 6 depend on the side and become 3 or 4 first. The edge is then worked out in
    // board coordinates, and the mirroring for side 1 comes last: height 2 puts edge 4 at y - 72
    // and edge 7 at y - 36.
    if (edge == 5) edge = side == 0 ? 3 : 4;
    else if (edge == 6) edge = side == 0 ? 4 : 3;
    float v = y;
    if (edge == 4) v = y + (float)(CELL_HEIGHT - height * CELL_HEIGHT);
    else if (edge == 7) v = y + (float)(CELL_HEIGHT - height * CELL_HEIGHT) / 2.0f;
    return side == 1 ? battleMirrorHeight - v : v;
}

int32_t Entity::getDistanceToEnemy() const {
    GameBoard* own = getBoard();
    if (!own) return -1;
    GameBoard* other = own->getOpponentBoard();
    int32_t otherRows = other ? other->rows : own->rows;
    // Counts the rows left between the entity's front and the far end of the opponent's board.
    // With 8 rows each and height 1, row 7 gives 8, row 8 gives 7 and row 15 gives 0.
    return otherRows + own->rows - height - getRow();
}

int32_t Entity::getEffectiveStrength() const {
    int32_t s = strength;
    if (StatusEffect* shield = StatusEffects::findOnEntity(this, EFFECT_SHIELD, false)) s += shield->value;
    return s;
}

int32_t Entity::getLevel() const {
    if (kind == KIND_UNIT) return static_cast<const Units*>(this)->level;
    return 0;
}

int32_t Entity::getLinkCount() const {
    GameBoard* board = getBoard();
    FormationGroup* group = board ? board->findFormationGroup(this) : nullptr;
    return group ? group->count : 1;
}

// Wraps in 32 bits: the machines of an online match compare these sums.
int32_t Entity::checksum() const {
    // Summed as unsigned because signed overflow is undefined in C++. Position enters as whole
    // cells, so movement within a cell does not alter the sum.
    uint32_t sum = (uint32_t)(int32_t)kind + (uint32_t)(int32_t)type + (uint32_t)getCol() + (uint32_t)getRow() +
                   (uint32_t)(int32_t)strength + (uint32_t)(int32_t)chargeDamage + (uint32_t)(int32_t)maxStrength +
                   (uint32_t)(int32_t)motionMode + (uint32_t)(int32_t)state + flags;
    return (int32_t)sum;
}

// ---------------------------------------------------------------- charging and launching

void Chargable::chargeTurn(Entity* owner) {
    if (owner->hasFlags(EF_CHARGE_PAUSED)) return;
    int32_t gain = 0;
    if (turnsCharged < turnsToCharge) {
        // Spreads what is still missing over the turns left, in 1/256 steps with rounding. From 10
        // to 20 in 3 turns: 2560 / 3 = 853 gives 3, then 7 over 2 turns gives 4, then the last 3,
        // so strength goes 13, 17, 20. Subtracting chargeDamage keeps lost strength from being
        // charged back: after 4 damage, 20 - 4 - 6 is still 10. The if above keeps n from being 0.
        int32_t x = owner->maxStrength - owner->chargeDamage - owner->strength;
        int32_t n = (int32_t)turnsToCharge - (int32_t)turnsCharged;
        int32_t q = (x * 256) / n;
        gain = owner->hasFlags(EF_NO_CHARGE_GAIN) ? 0 : (int32_t)std::floor((q + 128) / 256.0);
        int32_t s = owner->strength + gain;
        if (s > owner->maxStrength) s = owner->maxStrength;
        owner->strength = (int16_t)s;
        turnsCharged += 1;
    }
    // Also reached when charging is complete, with a gain of 0.
    Combat::onChargeTurn(owner, gain);
    battleView().spawnEntityMarker(owner);
}

void Chargable::updateTurnsDisplay(Entity* owner) const {
    int32_t left = turnsLeft();
    // Makes the last turn blink, 8 frames without the number and 8 with it.
    if (left == 1 && (battleFrameCounter % 16) < 8) left = 0;
    if (owner->hasFlags(EF_TURNS_HIDDEN)) left = 0;
    owner->setHealthBarTurns(left);
}

Entity* Projectable::launchProjectile(Entity* owner, int32_t projectileType, int32_t columnOffset,
                                      int32_t rowOffset, int32_t extraWidth) {
    GameBoard* board = owner->getBoard();
    if (!board || !owner->player) return nullptr;
    Entity* p = board->createEntity(KIND_PROJECTILE, projectileType, -1, true,
                                    board->getPlayerIndexOnBoard(owner->player));
    if (!p) return nullptr;
    p->width = (uint8_t)(p->width + extraWidth);
    static_cast<Projectile*>(p)->source = owner;
    // Adding the owner's height places the projectile just in front: an owner at row 2 with height
    // 2 and no offset fires into row 4.
    board->insertEntity(p, owner->getCol() + columnOffset, owner->getRow() + rowOffset + owner->height, false);
    launchCount += 1;
    lastProjectile = p;
    return p;
}
