// A full-screen 2-D layer of its own: a database, a scene from the pool, an orthographic camera at
// (0, 0, 500) looking at the 1920 x 1080 frame centred on the origin, and one shared sprite shader
// instance. The background fade, the loading screen and the text overlay are built on it.
#pragma once

#include <cstdint>

namespace ZEMA {
class PCameraNode;
class PDatabase;
class PRenderInterface;
class PShaderInstance;
class PTexture;
}
class Scene;

struct OverlayLayer {
    // Creates the database; 0 when it cannot be made.
    uint32_t createDatabase(const char* name);
    // Takes a scene and places the camera (extents in the engine camera's order); false when the pool
    // is empty or the camera cannot be made.
    bool createScene(ZEMA::PDatabase* database, float aspect, float top, float bottom, float left, float right);
    // A shader instance (unique name "SpriteShader") of a group built from the sprite programs;
    // the instance exists even when the program files are missing.
    ZEMA::PShaderInstance* createShader(ZEMA::PDatabase* database, const char* groupName);
    // Draws the scene into the default target at the screen size, under the database lock.
    void render(ZEMA::PRenderInterface* renderInterface, bool depthTest);
    // Deletes the shader instance (call under the lock).
    void releaseShader();

    uint32_t databaseId = 0;
    Scene* scene = nullptr;
    ZEMA::PCameraNode* camera = nullptr;
    ZEMA::PShaderInstance* shader = nullptr;
};

// The opaque white 32 x 32 texture a fade cover is tinted from, uploaded at once; null when it
// cannot be set up (nothing is left behind then).
ZEMA::PTexture* createFadeTexture(ZEMA::PDatabase* database);
void releaseFadeTexture(ZEMA::PTexture* texture);

// The application's render size (1920 x 1080 without an application).
void overlayScreenSize(uint32_t* width, uint32_t* height);
bool overlayIsWidescreen();
