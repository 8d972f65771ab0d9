// What the map data, tables and dialogue portraits need from presentation: sprites made from a
// path or from the sprite-path table, and a few operations on them. Everything does nothing and
// answers neutral values until the application installs the real sprite layer with
// setMapPresentation; tests install fakes the same way. A null Sprite* means "none" everywhere and
// every operation accepts it.
#pragma once

#include <cstdint>

class Sprite;

class MapPresentation {
public:
    virtual ~MapPresentation() = default;

    // A managed sprite from a texture path (NewSpriteManager) on the layer, at x, y (map pixels).
    virtual Sprite* createSprite(const char* /*path*/, float /*x*/, float /*y*/, int32_t /*layer*/) {
        return nullptr;
    }
    // A managed sprite from the sprite-path table (-1 = empty path).
    virtual Sprite* createSpriteFromTable(int32_t /*index*/, float /*x*/, float /*y*/, int32_t /*layer*/) {
        return nullptr;
    }
    virtual void destroySprite(Sprite* /*sprite*/) {}
    virtual bool hasAnimationController(const Sprite* /*sprite*/) { return false; }
    virtual void setAnchor(Sprite* /*sprite*/, int32_t /*anchor*/) {}
    virtual void playAnimation(Sprite* /*sprite*/, int32_t /*animation*/) {}
    virtual bool isAnimationDone(const Sprite* /*sprite*/) { return true; }
    virtual void setFlip(Sprite* /*sprite*/, bool /*flipX*/, bool /*flipY*/) {}
    virtual void attachToScene(Sprite* /*sprite*/) {}
    // Moves the sprite into the screen-fixed HUD scene (HUD pixels of the 1920 x 1080 frame).
    virtual void attachToHud(Sprite* /*sprite*/) {}
    virtual void setVisible(Sprite* /*sprite*/, bool /*visible*/) {}
    virtual bool hasTexture(const Sprite* /*sprite*/) { return true; }
    virtual float getWidth(const Sprite* /*sprite*/) { return 0.0f; }
    virtual void setPosition(Sprite* /*sprite*/, float /*x*/, float /*y*/, float /*depth*/) {}

    // What the map actors read and change of their sprites.
    virtual float getX(const Sprite* /*sprite*/) { return 0.0f; }   // world position
    virtual float getY(const Sprite* /*sprite*/) { return 0.0f; }
    virtual float getHeight(const Sprite* /*sprite*/) { return 0.0f; }
    virtual bool isVisible(const Sprite* /*sprite*/) { return false; }
    virtual int32_t getAnimation(const Sprite* /*sprite*/) { return -1; }
    virtual void setLayer(Sprite* /*sprite*/, int32_t /*layer*/) {}
    // A flipped sprite has a negative x scale.
    virtual void setScale(Sprite* /*sprite*/, float /*scaleX*/, float /*scaleY*/) {}
    virtual float getScaleX(const Sprite* /*sprite*/) { return 1.0f; }
    virtual float getScaleY(const Sprite* /*sprite*/) { return 1.0f; }
    virtual void setColour(Sprite* /*sprite*/, float /*r*/, float /*g*/, float /*b*/, float /*a*/) {}
    virtual void getColour(const Sprite* /*sprite*/, float rgba[4]) { rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f; }
    // The depth a sprite of the layer takes at map row y.
    virtual float layerDepthAt(int32_t /*layer*/, float /*y*/) { return 0.0f; }
    // The sprite-table row a sprite was made from; -1 when it came from a path or is none.
    virtual int32_t tableRowOf(const Sprite* /*sprite*/) { return -1; }
    // Whether the world point lies inside the sprite's rectangle.
    virtual bool containsPoint(const Sprite* /*sprite*/, float /*x*/, float /*y*/) { return false; }
};

MapPresentation& mapPresentation();
// Null puts back the neutral presentation.
void setMapPresentation(MapPresentation* presentation);
