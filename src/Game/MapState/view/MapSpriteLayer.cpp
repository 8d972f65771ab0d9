/*
 * Carries out the map's sprite requests on managed sprites. Creation and destruction go through
 * NewSpriteManager, and the remaining calls mostly forward to the sprite. A null sprite is
 * accepted throughout: setters do nothing and getters give a neutral answer, so map code can go on
 * when a picture failed to load. The table row stored at creation is what tableRowOf later
 * reports.
 */
#include "src/Game/MapState/view/MapSpriteLayer.h"

#include <cstring>

#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/Sprite.h"
#include "engine/scene/PRootNode.h"

Sprite* MapSpriteLayer::createSprite(const char* path, float x, float y, int32_t layer)
{
    // A null or empty path means no picture and is turned away before the manager is asked.
    if (!path || !*path) return nullptr;
    Sprite* s = NewSpriteManager::createSprite(path, x, y, layer, true);
    // A path of the sprite table keeps its row, so resource piles are known by it.
    for (int32_t row = 0; s && row < SPRITE_PATH_FIRST_FONT_ROW; ++row)
        if (std::strcmp(spritePathTable[row], path) == 0) {
            s->setSpriteIndex(row);
            break;
        }
    return s;
}

Sprite* MapSpriteLayer::createSpriteFromTable(int32_t index, float x, float y, int32_t layer)
{
    // Rows from SPRITE_PATH_FIRST_FONT_ROW on belong to fonts and are refused like negative ones.
    if (index < 0 || index >= SPRITE_PATH_FIRST_FONT_ROW) return nullptr;
    Sprite* s = NewSpriteManager::createSprite(spritePathOfRow(index), x, y, layer, true);
    if (s) s->setSpriteIndex(index);
    return s;
}

void MapSpriteLayer::destroySprite(Sprite* s)
{
    if (s) NewSpriteManager::destroySprite(s);
}

bool MapSpriteLayer::hasAnimationController(const Sprite* s) { return s && s->getAnimationController(); }
void MapSpriteLayer::setAnchor(Sprite* s, int32_t anchor)
{
    // A negative anchor keeps the present one; the cast would otherwise turn -1 into a huge
    // unsigned value.
    if (s && anchor >= 0) s->setAnchor(static_cast<uint32_t>(anchor));
}
void MapSpriteLayer::playAnimation(Sprite* s, int32_t animation)
{
    if (s) s->playAnimation(animation);
}
// A missing sprite counts as done, so code waiting for its animation does not wait forever.
bool MapSpriteLayer::isAnimationDone(const Sprite* s) { return !s || s->isAnimationDone(); }
void MapSpriteLayer::setFlip(Sprite* s, bool flipX, bool flipY)
{
    if (s) s->setFlip(flipX, flipY);
}
void MapSpriteLayer::attachToScene(Sprite* s)
{
    // Uses the scene flag the sprite already carries. After attachToHud that flag is false, so
    // this call does not move a HUD sprite into the world scene.
    if (s) s->attachToScene(s->inWorldScene);
}
void MapSpriteLayer::setVisible(Sprite* s, bool visible)
{
    if (s) s->setVisible(visible);
}
// The HUD scene whose opacity the engine's HUD fade level sets.
void MapSpriteLayer::attachToHud(Sprite* s)
{
    // Without a HUD scene or its root the sprite keeps its present scene and flag.
    if (!s || !movingHudScene || !movingHudScene->root) return;
    s->inWorldScene = false;
    s->attachTo(movingHudScene->root, true);
}
bool MapSpriteLayer::hasTexture(const Sprite* s) { return s && s->hasTexture(); }
float MapSpriteLayer::getWidth(const Sprite* s) { return s ? s->getWidth() : 0.0f; }
void MapSpriteLayer::setPosition(Sprite* s, float x, float y, float depth)
{
    if (s) s->setPosition(x, y, depth);
}
float MapSpriteLayer::getX(const Sprite* s) { return s ? s->getWorldX() : 0.0f; }
float MapSpriteLayer::getY(const Sprite* s) { return s ? s->getWorldY() : 0.0f; }
float MapSpriteLayer::getHeight(const Sprite* s) { return s ? s->getHeight() : 0.0f; }
bool MapSpriteLayer::isVisible(const Sprite* s) { return s && s->visible; }
// -1 stands for no sprite, which keeps it apart from animation 0.
int32_t MapSpriteLayer::getAnimation(const Sprite* s) { return s ? s->getAnimation() : -1; }
void MapSpriteLayer::setLayer(Sprite* s, int32_t layer)
{
    if (s) s->setLayer(layer);
}
void MapSpriteLayer::setScale(Sprite* s, float sx, float sy)
{
    if (s) s->setScale(sx, sy);
}
float MapSpriteLayer::getScaleX(const Sprite* s) { return s ? s->getScaleX() : 1.0f; }
float MapSpriteLayer::getScaleY(const Sprite* s) { return s ? s->getScaleY() : 1.0f; }
void MapSpriteLayer::setColour(Sprite* s, float r, float g, float b, float a)
{
    if (s) s->setColor(r, g, b, a);
}
void MapSpriteLayer::getColour(const Sprite* s, float rgba[4])
{
    // A missing sprite reads as opaque white, the neutral colour for multiplying.
    for (int i = 0; i < 4; ++i) rgba[i] = s ? s->getColor()[i] : 1.0f;
}

float MapSpriteLayer::layerDepthAt(int32_t layer, float y)
{
    // A scratch sprite answers the layer's depth rule at that row.
    Sprite probe;
    probe.layer = layer;
    // The row is negated because the sprite stores its y with the opposite sign to the map's.
    probe.ys = -y;
    probe.depthByY = true;
    return probe.computeDepth();
}

int32_t MapSpriteLayer::tableRowOf(const Sprite* s) { return s ? s->getSpriteIndex() : -1; }

bool MapSpriteLayer::containsPoint(const Sprite* s, float x, float y)
{
    if (!s) return false;
    // The pivot is subtracted across but added downward. With no offsets, x 100, width 40 and
    // pivotX 10 give 70 to 110; y 200, height 20 and pivotY 5 give 195 to 215. Points on the edges
    // count as inside.
    const float left = s->getWorldX() + s->getOffsetX() - s->pivotX - s->getWidth() / 2.0f;
    const float top = s->getWorldY() + s->getOffsetY() - s->getHeight() / 2.0f + s->pivotY;
    return x >= left && x <= left + s->getWidth() && y >= top && y <= top + s->getHeight();
}
