#include "BattleView.h"

#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Sprite.h"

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
