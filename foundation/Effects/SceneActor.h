// Screen backdrops: an effect scene read from the picture's map area (or the shared battle scene
// showing the picture), or the picture itself on one quad in the world scene; ten in one pool.
#pragma once

#include <cstdint>

#include "foundation/Effects/FXObject.h"

class FXScene;
class QuadMesh;
namespace ZEMA {
class PTexture;
}

class SceneActor {
public:
    void reset();
    void setPosition(float newX, float newY);
    void setScale(float sx, float sy);
    void setVisible(bool visible);
    float getX() const { return x; }
    float getWidth() const { return width; }
    float getHeight() const { return height; }

    float x = 0.0f;
    float y = 0.0f;  // stored negated, as a sprite's y
    float width = 0.0f;
    float height = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    ZEMA::PTexture* texture = nullptr;
    QuadMesh* quad = nullptr;
    FXRef<FXScene> effectScene;

    // The quad at the stored centre, size and scale.
    void placeQuad();

private:
    void fitToScene();
};

constexpr int32_t MAP_PICTURE_COUNT = 248;
// The map pictures by index; -1 (and any index outside the table) is the empty path.
const char* mapPicturePath(int32_t index);

namespace SceneActorPool {
constexpr int32_t CAPACITY = 10;
SceneActor* createByIndex(int32_t pictureIndex, float x, float y);
SceneActor* load(const char* path, float x, float y);
void release(SceneActor* actor);
void releaseAll();
int32_t used();
// The ".\Data\<area>.scene" path of a map picture path; empty for paths of 9 characters or fewer.
void scenePathOf(const char* path, char* out, size_t size);
}
