// The program's 2-D picture: one texture on one quad mesh in a display scene, placed in the
// 1920 x 1080 screen frame, sized from its texture or its animation's current frame, tinted,
// ordered in depth by layer and vertical position, optionally animated by a SpriteController and
// extended by part quads. Sprites come from NewSpriteManager; game code never constructs one.
#pragma once

#include <cstdint>
#include <vector>

namespace ZEMA {
class PNode;
class PTexture;
}
class QuadMesh;
class SpriteController;

struct SpritePart {
    float unused[2] = {0.0f, 0.0f};
    QuadMesh* quad = nullptr;
    SpriteController* controller = nullptr;
};

constexpr int32_t SPRITE_TABLE_SIZE = 1259;
// Texture paths by sprite index ("res/sprites/<group>/<name>/sprite.dds", then font pages); the rows
// are the game's content, filled by the game's data set-up.
extern const char* spriteTable[SPRITE_TABLE_SIZE];
// The row of an index, or null for -1, an index outside the table or an empty row.
const char* spriteTablePath(int32_t index);

class Sprite {
public:
    Sprite() { reset(); }
    ~Sprite() { release(); }
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    bool load(const char* path, float x, float y, int32_t layer, bool inWorldScene, bool depthByY);
    void release();
    void reset();
    void destroy();
    void setSpriteIndex(int32_t index);
    void loadAnimation(int32_t partCount, const char* folder);
    void setController(SpriteController* controller);

    void update(float frameTime);

    void setPosition(float x, float y, float z = 0.0f);
    void setScale(float scaleX, float scaleY);
    void setFlip(bool flipX, bool flipY);
    void setRotation(float radians) { rotation = radians; }
    void setOffsetX(float value) { offsetX = value; }
    void setOffsetY(float value) { offsetY = -value; }
    bool isFlippedX() const { return scaleX < 0.0f; }
    void setLayer(int32_t layer);
    void setSize(float width, float height);
    void setAnchor(uint32_t anchor);
    bool setUVRect(float x, float y, float w, float h);
    void setVisible(bool visible);
    bool isVisible() const { return visible; }
    void setColor(float r, float g, float b, float a);
    void setRed(float r) { setColor(r, colour[1], colour[2], colour[3]); }
    void setGreen(float g) { setColor(colour[0], g, colour[2], colour[3]); }
    void setBlue(float b) { setColor(colour[0], colour[1], b, colour[3]); }
    void setAlpha(float a) { setColor(colour[0], colour[1], colour[2], a); }
    void setRGB(float r, float g, float b) { setColor(r, g, b, colour[3]); }
    const float* getColor() const { return colour; }
    float getAlpha() const { return colour[3]; }
    void attachToScene(bool world);
    void attachTo(ZEMA::PNode* node, bool withParts);
    void playAnimation(int32_t index);
    int32_t getAnimation() const { return animation; }
    bool isAnimationDone() const;
    void setDestroyWhenDone(bool flag) { destroyWhenDone = flag; }
    void muteAnimationSounds();

    float getX() const { return x; }
    float getY() const { return -ys; }
    float getDepth() const { return depth; }
    float getWorldX() const;
    float getWorldY() const;
    float getWidth() const { return width; }
    float getHeight() const { return height; }
    float getScaleX() const { return scaleX; }
    float getScaleY() const { return scaleY; }
    float getOffsetX() const { return offsetX; }
    float getOffsetY() const { return -offsetY; }
    int32_t getLayer() const { return layer; }
    int32_t getSpriteIndex() const { return spriteIndex; }
    QuadMesh* getQuadMesh() const { return quad; }
    SpriteController* getAnimationController() const { return controller; }
    bool hasTexture() const { return hasTextureLoaded; }
    void getBounds(float* top, float* left, float* right, float* bottom) const;

    // The depth of a layer at the stored y.
    float computeDepth() const;

    char name[128];
    float x, ys, depth, width, height, scaleX, scaleY, rotation;
    ZEMA::PTexture* texture;
    ZEMA::PTexture* normalMap;
    QuadMesh* quad;
    SpriteController* controller;
    bool inWorldScene, depthByY, transformDirty, visible, destroyWhenDone, hasTextureLoaded, menuSprite;
    int32_t layer, spriteIndex;
    void* owner;
    int32_t animation;
    float colour[4];
    uint32_t anchor;
    float pivotX, pivotY, offsetX, offsetY, zOffset;
    Sprite* parent;
    std::vector<SpritePart> parts;

private:
    void pushTransform(float z);
    void releaseParts();
    // Everything but the textures, with the presentation lock held.
    void releaseLocked();
};

void preloadSpriteResources(int32_t index);
void releaseSpriteResources(int32_t index);
