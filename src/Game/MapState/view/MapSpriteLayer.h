// The map's view room: the camera and its bridge, the HUD and its texts, the markers and the
// sprite layer.
//
// The map's sprite layer over the presentation's managed sprites: what the map data, actors, HUD
// and markers make of their sprites, carried out on real sprites of the world scene (map sprites)
// or the HUD scene (layers 3 and 4 made by the HUD).
#pragma once

#include "src/Game/MapState/MapServices.h"

class MapSpriteLayer : public MapPresentation {
public:
    Sprite* createSprite(const char* path, float x, float y, int32_t layer) override;
    Sprite* createSpriteFromTable(int32_t index, float x, float y, int32_t layer) override;
    void destroySprite(Sprite* sprite) override;
    bool hasAnimationController(const Sprite* sprite) override;
    void setAnchor(Sprite* sprite, int32_t anchor) override;
    void playAnimation(Sprite* sprite, int32_t animation) override;
    void attachToHud(Sprite* sprite) override;
    bool isAnimationDone(const Sprite* sprite) override;
    void setFlip(Sprite* sprite, bool flipX, bool flipY) override;
    void attachToScene(Sprite* sprite) override;
    void setVisible(Sprite* sprite, bool visible) override;
    bool hasTexture(const Sprite* sprite) override;
    float getWidth(const Sprite* sprite) override;
    void setPosition(Sprite* sprite, float x, float y, float depth) override;
    float getX(const Sprite* sprite) override;
    float getY(const Sprite* sprite) override;
    float getHeight(const Sprite* sprite) override;
    bool isVisible(const Sprite* sprite) override;
    int32_t getAnimation(const Sprite* sprite) override;
    void setLayer(Sprite* sprite, int32_t layer) override;
    void setScale(Sprite* sprite, float scaleX, float scaleY) override;
    float getScaleX(const Sprite* sprite) override;
    float getScaleY(const Sprite* sprite) override;
    void setColour(Sprite* sprite, float r, float g, float b, float a) override;
    void getColour(const Sprite* sprite, float rgba[4]) override;
    float layerDepthAt(int32_t layer, float y) override;
    int32_t tableRowOf(const Sprite* sprite) override;
    bool containsPoint(const Sprite* sprite, float x, float y) override;
};
