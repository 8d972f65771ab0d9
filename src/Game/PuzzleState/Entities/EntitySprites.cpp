// Body and shadow sprites, highlight, strength bar and label of an entity. Every step does nothing
// for an entity without sprites (the computer opponent's simulation boards and headless battles).
#include <cmath>
#include <cstdio>

#include "../BattleServices.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "../Players/Player.h"
#include "Entity.h"
#include "Units.h"

namespace {
// Highlight copies are created at this point and stay out of view until updateSprites() gives them
// their real place.
constexpr float OFF_SCREEN_X = 3840.0f;
constexpr float OFF_SCREEN_Y = 2160.0f;
}

// A unit's figure is drawn at the size of one cell's figure; it is grown to fill its footprint of
// 95 x 72 cells, about the point its feet stand on: a cell's figure by a third (its reach stays in
// the cell's width), a two-row figure to the taller cells, a two-by-two one to its four.
float Entity::figureScale(int32_t kind, int32_t width, int32_t height) {
    if (kind != KIND_UNIT) return 1.0f;
    // Width is tested first because a two-by-two unit also has height 2 and would otherwise get
    // 1.8.
    if (width >= 2) return 2.4f;
    return height >= 2 ? 1.8f : 1.35f;
}

// Slot i shows sprite id spriteId + i, up to the six slots available. Handles already in the slots
// are overwritten, not destroyed, so destroyMainSprites() has to come first when sprites are made
// anew.
void Entity::createMainSprites(int32_t spriteId, float px, float py, int32_t layer) {
    BattlePresentation& v = battleView();
    const float scale = figureScale(kind, width, height);
    for (int32_t i = 0; i < spriteCount && i < 6; ++i) {
        mainSprites[i] = v.createSprite(spriteId + i, px, py, layer);
        if (mainSprites[i] && !v.hasAnimationController(mainSprites[i])) v.setSpriteAnchor(mainSprites[i], 7);
        if (mainSprites[i] && scale != 1.0f) v.setSpriteScale(mainSprites[i], scale, scale);
    }
}

// With spriteId -1 the shadow is chosen by kind, and kinds without a default get none. The offsets
// are only stored here; setSpritePosition() applies them. Unlike the body sprites, every slot uses
// the same id.
void Entity::createShadowSprites(float px, float py, int32_t spriteId) {
    shadowOffsetX = 0.0f;
    shadowOffsetY = 0.0f;
    float alpha = 0.5f;
    int32_t id = spriteId;
    if (spriteId == -1) {
        if (kind == KIND_UNIT) {
            int32_t sc = static_cast<Units*>(this)->sizeClass;
            id = sc == 0 ? 483 : sc == 1 ? 482 : 484;
            shadowOffsetY = -10.0f;
        } else if (kind == KIND_WALL) {
            id = 481;
            alpha = 1.0f;
        } else if (kind == KIND_BOSS) {
            alpha = 1.0f;
            id = 484;
            if (typeIndex == 5 || typeIndex == 6) shadowOffsetY = 72.0f;
            if (typeIndex == 2) {
                id = 186;
                shadowOffsetX = 30.0f;
            }
        } else {
            return;
        }
    } else {
        shadowOffsetY = -10.0f;
    }
    BattlePresentation& v = battleView();
    for (int32_t i = 0; i < spriteCount && i < 6; ++i) {
        shadowSprites[i] = v.createSprite(id, px, py, 0);
        if (!shadowSprites[i]) continue;
        v.setSpriteAlpha(shadowSprites[i], alpha);
        hasShadows = 1;
        if (!v.hasAnimationController(shadowSprites[i])) v.setSpriteAnchor(shadowSprites[i], 7);
    }
}

void Entity::destroyMainSprites() {
    for (Sprite*& s : mainSprites) {
        battleView().destroySprite(s);
        s = nullptr;
    }
}

void Entity::destroyShadowSprites() {
    for (Sprite*& s : shadowSprites) {
        battleView().destroySprite(s);
        s = nullptr;
    }
}

// Puts all slots on one point, with a depth that grows with x: px 960 gives 0.096. Anything that
// spreads the slots out has to run afterwards, as updateSprites() does for highlight mode 1.
void Entity::setSpritePosition(float px, float py) {
    BattlePresentation& v = battleView();
    for (int32_t i = 0; i < 6; ++i) {
        v.setSpritePosition(mainSprites[i], px, py, px / 10000.0f);
        v.setSpritePosition(shadowSprites[i], px + shadowOffsetX, py + shadowOffsetY, px / 10000.0f);
    }
}

void Entity::setSpriteAlpha(float a) {
    for (Sprite* s : mainSprites) battleView().setSpriteAlpha(s, a);
}

void Entity::setSpriteLayer(int32_t layer) {
    for (Sprite* s : mainSprites) battleView().setSpriteLayer(s, layer);
}

void Entity::setSpritesVisible(bool visible) {
    for (int32_t i = 0; i < 6; ++i) {
        battleView().setSpriteVisible(mainSprites[i], visible);
        battleView().setSpriteVisible(shadowSprites[i], visible);
    }
}

void Entity::setSpriteIndex(int32_t base) {
    for (int32_t i = 0; i < 6; ++i) battleView().setSpriteIndex(mainSprites[i], base + i);
}

// Animation numbers are relative to animationBase: with base 10, a request for 3 plays 13. Unless
// forced, an animation that is already running is not restarted. lastAnimation keeps the absolute
// number, base included.
void Entity::playAnimation(int32_t a, bool force) {
    BattlePresentation& v = battleView();
    for (Sprite* s : mainSprites) {
        if (!s) continue;
        int32_t current = v.getSpriteAnimation(s);
        if (force || current != a + animationBase) {
            lastAnimation = (int8_t)current;
            v.playSpriteAnimation(s, a + animationBase);
            animationFrames = 0;
        }
    }
    // Any direct request cancels a queued follow-up, even when nothing was restarted.
    queuedAnimation = -1;
}

void Entity::playAnimationThen(int32_t a, int32_t next, bool force) {
    playAnimation(a, force);
    // Has to come after playAnimation(), which resets the queue to -1.
    queuedAnimation = (int8_t)next;
}

int32_t Entity::getAnimation() const {
    if (!mainSprites[0]) return -1;
    return battleView().getSpriteAnimation(mainSprites[0]) - animationBase;
}

bool Entity::isAnimationDone() const {
    for (Sprite* s : mainSprites)
        if (s && !battleView().isSpriteAnimationDone(s)) return false;
    return true;
}

// Answers true when there is nothing to wait for: no front sprite, no sprite count, or a temporary
// sprite reached in the loop. Otherwise each sprite must be playing animation a and be done with
// it; a sprite on a different animation gives false.
bool Entity::hasFinishedAnimation(int32_t a) {
    if (!mainSprites[0] || spriteCount < 1) return true;
    BattlePresentation& v = battleView();
    for (int32_t i = 0; i < spriteCount && i < 6; ++i) {
        Sprite* s = mainSprites[i];
        if (!s) continue;
        if (v.isTempSprite(s)) return true;
        if (v.getSpriteAnimation(s) == a + animationBase && v.isSpriteAnimationDone(s)) continue;
        return false;
    }
    return true;
}

void Entity::setHighlightMode(int32_t mode) {
    if (!mainSprites[0] || mode == highlightMode) return;
    BattlePresentation& v = battleView();
    // The front sprite in slot 0 stays. Body copies are rebuilt on every change of mode, while
    // shadow copies are left alone and reused by the null test further down.
    for (int32_t i = 1; i < 6; ++i) {
        v.destroySprite(mainSprites[i]);
        mainSprites[i] = nullptr;
    }
    highlightMode = mode;
    if (mode != 1) return;
    int32_t layer = 2;
    for (int32_t i = 1; i <= 2; ++i) {
        // The copies stand on the front unit's foot point like the front unit itself: hung from
        // their corner they stood half a column aside, across the next column.
        if (!mainSprites[i]) {
            mainSprites[i] = v.createSprite(getSpriteId(), OFF_SCREEN_X, OFF_SCREEN_Y, layer);
            if (mainSprites[i] && !v.hasAnimationController(mainSprites[i])) v.setSpriteAnchor(mainSprites[i], 7);
            const float scale = figureScale(kind, width, height);
            if (mainSprites[i] && scale != 1.0f) v.setSpriteScale(mainSprites[i], scale, scale);
        }
        if (!shadowSprites[i]) {
            shadowSprites[i] = v.createSprite(483, OFF_SCREEN_X, OFF_SCREEN_Y, 0);
            if (shadowSprites[i] && !v.hasAnimationController(shadowSprites[i])) v.setSpriteAnchor(shadowSprites[i], 7);
            v.setSpriteAlpha(shadowSprites[i], 0.5f);
        }
    }
    for (int32_t i = 1; i < 6; ++i) v.setSpriteFollower(mainSprites[i], mainSprites[0]);
}

void Entity::updateSprites() {
    // Shifts from the first column to the middle of the footprint. With cells 95 wide, width 1
    // adds nothing and width 2 adds 47.5; the result is then cut to a whole pixel.
    float cx = std::trunc(x + (float)(width * CELL_WIDTH - CELL_WIDTH) / 2.0f);
    if (kind == KIND_TARGET) cx -= 2.0f;
    float cy = getY(5);
    if (kind == KIND_PROJECTILE && side == 0 && typeIndex != 52) cy -= (float)(height * CELL_HEIGHT);
    if (kind == KIND_BLAST) cy += side == 0 ? 72.0f : -72.0f;
    // Counted before the sprite test, so the counter also advances for entities without sprites.
    // playAnimation() sets it back to 0.
    animationFrames += 1;
    cy += 36.0f;
    if (!mainSprites[0]) return;
    BattlePresentation& v = battleView();
    setSpritePosition(cx, cy);
    setSpriteAlpha(state == -1 ? 0.7529412f : 1.0f);
    switch (highlightMode) {
    case 1:
        // setSpritePosition() has just stacked all slots on the front unit, so the copies are now
        // lifted by one and two cells: cy 500 gives 428 and 356.
        for (int32_t i = 1; i <= 2; ++i) {
            v.setSpritePosition(mainSprites[i], cx, cy - 72.0f * (float)i, cx / 10000.0f);
            v.setSpritePosition(shadowSprites[i], cx, cy - 72.0f * (float)i, cx / 10000.0f);
        }
        break;
    case 2:
    case 3: {
        // Mode 2 swings between normal and 1.5 times brightness, mode 3 between half and normal.
        // The clock is truncated, so the colour changes only when its whole part does.
        float t = std::trunc(battleClockValue) * 0.2f;
        float c = std::cos(t);
        float val = highlightMode == 2 ? 1.0f + (c * 0.5f + 0.5f) * 0.5f : 1.0f - (c * 0.5f + 0.5f) * 0.5f;
        v.setSpriteColour(mainSprites[0], val, val, val);
        break;
    }
    case 5:
    case 6: {
        // Both modes swing between 0.5 and 1.0, half a cycle apart: at frame 0 mode 5 is at 1.0
        // and mode 6 at about 0.5. One cycle takes about 75 frames.
        float t = (float)battleFrameCounter / 12.0f + (highlightMode == 6 ? 3.1416f : 0.0f);
        float val = std::cos(t) * 0.25f + 0.75f;
        v.setSpriteColour(mainSprites[0], val, val, val);
        break;
    }
    default:
        break;
    }
    if (queuedAnimation != -1 && hasFinishedAnimation(getAnimation())) {
        int32_t next = queuedAnimation;
        // Forced, so a follow-up with the same number as the finished animation starts again.
        playAnimation(next, true);
        queuedAnimation = -1;
    }
}

void Entity::updateHealthBar() {
    if (healthBar) healthBar->setSize(width);
    // Done before the bar test, so a linked player's life follows this entity even when it has no
    // bar.
    if ((flags & EF_LIFE_LINK) && player) {
        player->setMaxLife(maxStrength);
        player->setLife(strength);
    }
    if (!healthBar || !healthBar->strengthText) return;
    int32_t top = maxStrength, value = strength;
    if (kind == KIND_UNIT && state == 0) {
        const Units* u = static_cast<const Units*>(this);
        top = u->attackValue;
        // A unit in state 0 shows the strength it would start with, rounded and at least 1:
        // attackValue 30 at 25 percent gives (750 + 50) / 100 = 8.
        value = (top * u->startPercent + 50) / 100;
        if (value < 1) value = 1;
    }
    // chargeDamage shrinks the full length of the bar, but never below the value, so the ratio
    // stays at or below 1. Top 100 with chargeDamage 30 and value 50 gives 50 / 70; with value 80
    // it gives 1. A length of 0 is divided as 1.
    int32_t d = top - chargeDamage;
    if (d < value) d = value;
    float ratio = (float)value / (float)(d == 0 ? 1 : d);
    if (hasFlags(EF_BAR_HIDDEN)) ratio = -1.0f;
    healthBar->setValue(value);
    float cx = std::trunc(x + (float)(width * CELL_WIDTH - CELL_WIDTH) / 2.0f);
    healthBar->layout(cx, getY(5) + (float)barOffsetY + 16.0f, ratio);
}

void Entity::createHealthBar() {
    if (!healthBar) return;
    healthBar->create();
    healthBar->setSize(1);
    healthBar->setSize(width);
}

void Entity::setHealthBarVisible(bool visible) {
    if (healthBar) healthBar->setVisible(visible);
}

void Entity::setHealthBarTurns(int32_t n) {
    if (healthBar) healthBar->setTurns(n);
}

void Entity::setTurnsFont(int32_t font) {
    if (healthBar) healthBar->setTurnsFont(font);
}

// Each part is made only if missing, so a repeated call keeps the existing ones. Both start hidden
// until showStrengthLabel() asks for them.
void Entity::createStrengthLabel() {
    BattlePresentation& v = battleView();
    if (!labelIcon) {
        labelIcon = v.createSprite(526, x, getY(6), 7);
        v.playSpriteAnimation(labelIcon, kind == KIND_WALL ? 0 : 1);
        v.setSpriteVisible(labelIcon, false);
    }
    if (!labelText) {
        labelText = v.createText(kind == KIND_WALL ? 33 : 32);
        v.setTextPosition(labelText, x, getY(6) + 53.0f);
        v.setTextAlignment(labelText, 1, 3);
        v.setTextVisible(labelText, false);
    }
}

void Entity::showStrengthLabel(bool visible) {
    labelShown = visible ? 1 : 0;
    battleView().setSpriteVisible(labelIcon, visible);
    battleView().setTextVisible(labelText, visible);
    if (visible) updateStrengthLabel();
}

void Entity::updateStrengthLabel() {
    BattlePresentation& v = battleView();
    float lx = std::trunc(x) - 47.0f;
    float ly = getY(6) + (float)labelOffsetY - 36.0f;
    if (labelText) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", strength);
        v.setText(labelText, text);
        v.setTextScale(labelText, battleTurnsTextScale);
        v.setTextPosition(labelText, lx, ly + 65.0f);
    }
    v.setSpritePosition(labelIcon, lx, ly, 0.0f);
    // labelShown is only the request; the tests below can turn it off but never on. Units keep
    // their label in state 0 only, and bosses only with EF_LIFE_LINK.
    bool show = labelShown != 0;
    if (kind == KIND_BOSS_PART) show = false;
    if (hasFlags(EF_NO_LABEL)) show = false;
    if (kind == KIND_UNIT && state != 0) show = false;
    if (kind == KIND_BOSS && !hasFlags(EF_LIFE_LINK)) show = false;
    if (kind == KIND_UNIT && show) {
        GameBoard* b = getBoard();
        // A human player's cursor over the unit hides the label. A unit at column 3 with width 2
        // is covered by cursor columns 3 and 4. Without a board the loop does not run.
        for (int32_t slot = 0; b && slot < GAMEBOARD_MAX_PLAYERS; ++slot) {
            Player* p = b->getPlayer(slot);
            if (p && p->kind == PLAYER_HUMAN && p->cursorColumn >= getCol() && p->cursorColumn < getCol() + width)
                show = false;
        }
    }
    v.setSpriteVisible(labelIcon, show);
    v.setTextVisible(labelText, show);
    // Dims the body behind a visible label. updateSprites() sets the same alpha, so whichever of
    // the two runs last decides.
    setSpriteAlpha(show ? 0.65f : 1.0f);
}

// Removes the icon only and leaves labelText. The null lets createStrengthLabel() make a new icon.
void Entity::destroyLabelIcon() {
    battleView().destroySprite(labelIcon);
    labelIcon = nullptr;
}
