// Display scenes (a root node in a database, drawn through a camera), the six application layers,
// the fast render of a node tree, and the shader manager that turns precompiled program files into
// single-pass shader groups.
#pragma once

#include <cstdint>

namespace ZEMA {
class PCameraNode;
class PDatabase;
class PNode;
class PRenderInterface;
class PRootNode;
class PShaderGroup;
}

class Scene {
public:
    virtual ~Scene() = default;

    // A scene from the pool of 12, initialised in the database (returned even when init failed);
    // null when the pool is full.
    static Scene* acquire(ZEMA::PDatabase* database);
    // Every scene in use: its root deleted, back to the pool.
    static void releaseAll();
    static uint32_t inUse();

    // A new root "root" (made unique) registered as an update root; -1 when the engine refuses.
    int32_t init(ZEMA::PDatabase* database);
    // The tree under the root through the camera, every pass; -1 when the render interface fails.
    int32_t render(ZEMA::PRenderInterface* renderInterface, ZEMA::PCameraNode* camera, uint32_t width,
                   uint32_t height);
    int32_t attach(ZEMA::PNode* node);

    ZEMA::PDatabase* database = nullptr;
    ZEMA::PRootNode* root = nullptr;
};

// The application's layers, acquired once at start-up in this order.
extern Scene* worldScene;
extern Scene* menuScene;
extern Scene* movingHudScene;
extern Scene* fixedHudScene;
extern Scene* dialogueScene;
extern Scene* overlayScene;
// Acquires the six layers on the database; false when the pool cannot give them.
bool createApplicationScenes(ZEMA::PDatabase* database);
// The layer of a slot 0..5 in the order above, or null.
Scene* applicationScene(int32_t slot);

// Draws the tree under start through the camera (nodes with "stopTraversal" set are skipped with
// their subtree); the render interface's result, 0 on success.
int32_t renderSceneFast(ZEMA::PCameraNode* camera, ZEMA::PRenderInterface* renderInterface, ZEMA::PNode* start);

namespace ShaderManager {
// Queues a group of one pass whose programs come from folder/vertexFile(+"vpo") and
// folder/fragmentFile(+"fpo"); null when the group cannot be made or a file is missing.
ZEMA::PShaderGroup* createSinglePassShader(ZEMA::PDatabase* database, const char* shaderName, const char* vertexFile,
                                           const char* vertexEntry, const char* fragmentFile,
                                           const char* fragmentEntry, const char* folder);
void compilePendingShaders();
int32_t setDefaultShader(ZEMA::PDatabase* database, const char* groupName);
ZEMA::PShaderGroup* defaultShaderGroup();
uint32_t pendingCount();
void shutdown();
}
