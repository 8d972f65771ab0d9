/*
 * Keeps a pool of scenes, each with its own root node, and makes the shader groups that draw in
 * them. Six of the scenes are published through global pointers that applicationScene also reaches
 * by slot number. Shaders are made in two steps: createSinglePassShader loads the program files
 * and queues a request, and compilePendingShaders later turns the queued files into programs on
 * the group's pass. A group waits in one list and moves to another once processed, and shutdown
 * deletes the groups in both.
 */
#include "Scene.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "FixedPool.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PMemory.h"
#include "engine/core/PObject.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderPass.h"
#include "engine/materials/PShaderProgram.h"
#include "engine/renderdata/PRenderInterface.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRenderScene.h"
#include "engine/scene/PRootNode.h"
#include "foundation/IEngine.h"
#include "foundation/Util.h"

using namespace ZEMA;

// Null until createApplicationScenes fills them, and null again after Scene::releaseAll.
Scene* worldScene = nullptr;
Scene* menuScene = nullptr;
Scene* movingHudScene = nullptr;
Scene* fixedHudScene = nullptr;
Scene* dialogueScene = nullptr;
Scene* overlayScene = nullptr;

namespace {
constexpr uint32_t SCENE_POOL_CAPACITY = 12;
FixedPool<Scene>& scenePool()
{
    static FixedPool<Scene> pool(SCENE_POOL_CAPACITY);
    return pool;
}
} // namespace

Scene* Scene::acquire(PDatabase* database)
{
    Scene* scene = scenePool().acquire();
    // The result of init is not passed on: a scene whose root could not be made is still returned,
    // and its render and attach then answer -1. Null means the pool is empty.
    if (scene) scene->init(database);
    return scene;
}

uint32_t Scene::inUse() { return scenePool().used(); }

void Scene::releaseAll()
{
    FixedPool<Scene>& pool = scenePool();
    // Releasing the scene takes it out of the in-use list, so index 0 names the next one until
    // none is left. The root is deleted and cleared first, so the slot goes back without a stale
    // pointer.
    while (Scene* scene = pool.inUse(0)) {
        delete scene->root;
        scene->root = nullptr;
        scene->database = nullptr;
        pool.release(scene);
    }
    worldScene = menuScene = movingHudScene = fixedHudScene = dialogueScene = overlayScene = nullptr;
}

int32_t Scene::init(PDatabase* db)
{
    database = db;
    // Cleared before the checks, so a failure to make the root leaves null and not a pointer from
    // an earlier use of the pooled scene.
    root = nullptr;
    if (!db) return -1;
    PUniqueName name(db, "%s", "root");
    if (!name.name()) return -1;
    PResult result = P_OK;
    root = static_cast<PRootNode*>(db->createNewObject(&PRootNode::s_typeRecord, name.name(), &result));
    if (!root) return -1;
    root->localMatrix.identity();
    root->worldMatrix.identity();
    // If registration fails, -1 is returned but the root stays in place, and releaseAll still
    // deletes it.
    return db->registerUpdateNode(root) == P_OK ? 0 : -1;
}

int32_t Scene::render(PRenderInterface* renderInterface, PCameraNode* camera, uint32_t, uint32_t)
{
    if (!root || !camera || !renderInterface) return -1;
    // The camera is used as it stands; unlike renderSceneFast, this does not refresh its matrices.
    return renderScene(renderInterface, root, camera, 0xFFFFFFFFu, nullptr) == P_OK ? 0 : -1;
}

int32_t Scene::attach(PNode* node)
{
    return root && node && PNode::addChild(root, node) == P_OK ? 0 : -1;
}

bool createApplicationScenes(PDatabase* database)
{
    // The order must match the array in applicationScene, where slot 0 is the world and slot 5 the
    // overlay.
    Scene** slots[6] = {&worldScene, &menuScene, &movingHudScene, &fixedHudScene, &dialogueScene, &overlayScene};
    for (Scene** slot : slots) {
        *slot = Scene::acquire(database);
        // Scenes made before the failure stay in their globals until Scene::releaseAll.
        if (!*slot) return false;
    }
    return true;
}

Scene* applicationScene(int32_t slot)
{
    // Read anew on each call, so the answer follows the current globals. Slot 1 gives menuScene;
    // -1 and 6 give null.
    Scene* scenes[6] = {worldScene, menuScene, movingHudScene, fixedHudScene, dialogueScene, overlayScene};
    return slot >= 0 && slot < 6 ? scenes[slot] : nullptr;
}

// The engine's own walk already skips subtrees whose "stopTraversal" is set and lets render nodes
// cull themselves, which is all the layers need; the camera is brought up to date first.
int32_t renderSceneFast(PCameraNode* camera, PRenderInterface* renderInterface, PNode* start)
{
    if (!camera || !renderInterface || !start) return -1;
    // The world matrix goes first because the view matrices are derived from it; the other way
    // round the view would lag behind a camera that has moved.
    PNode::updateWorldMatrix(camera);
    camera->updateViewMatrices();
    return renderScene(renderInterface, start, camera, 0xFFFFFFFFu, nullptr);
}

// ---- shader manager ------------------------------------------------------------------------------------

namespace {

// Has no destructor, so a copy shares the same block and exactly one holder may call release.
// Calling it again on that holder does nothing, as data is null by then.
struct ProgramFile {
    void* data = nullptr;
    uint32_t length = 0;   // the file's bytes; the block holds one zero byte more
    char path[260] = {};
    void release()
    {
        if (data) alignedFree(data);
        data = nullptr;
        length = 0;
    }
};

// Copied by value into the pending list, after which the list's copy is the one that frees the
// files. The group pointer is deleted by ShaderManager::shutdown, not by the request.
struct ShaderRequest {
    PDatabase* database = nullptr;
    PShaderGroup* group = nullptr;
    ProgramFile vertexSource, vertexObject, fragmentSource, fragmentObject;
    char vertexEntry[64] = {};
    char fragmentEntry[64] = {};
    void releaseFiles()
    {
        vertexSource.release();
        vertexObject.release();
        fragmentSource.release();
        fragmentObject.release();
    }
};

// A queued group is in s_pending until compilePendingShaders moves it to s_created; being in one
// list at a time keeps shutdown from deleting it twice.
std::vector<ShaderRequest> s_pending;
std::vector<PShaderGroup*> s_created;
PShaderGroup* s_defaultGroup = nullptr;
PDatabase* s_defaultDatabase = nullptr;

bool openProgramFile(ProgramFile* file, const char* format, const char* folder, const char* name)
{
    // A path longer than 259 characters is cut off, and the load is then tried with the shortened
    // path.
    std::snprintf(file->path, sizeof file->path, format, folder, name);
    uint32_t length = 0;
    file->data = IEngine::loadFile(file->path, &length, nullptr, 0, false);
    // The loaded length counts the closing zero byte, so 101 becomes 100. A length of 0 is kept as
    // 0, since subtracting would wrap to the largest unsigned value.
    file->length = length ? length - 1 : 0;
    return file->data != nullptr;
}

constexpr uint32_t tag(char a, char b, char c, char d)
{
    // The first character lands in the top byte: V, S, 3, 0 gives 0x56533330. Going through
    // uint8_t keeps a negative char from spreading its sign into the higher bytes.
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

// Object code wins over source text; null when neither file has data.
PShaderProgram* createProgram(PDatabase* database, const ProgramFile& source, const ProgramFile& object, bool vertex)
{
    PResult result = P_OK;
    // Several groups share a program file; each gets a program of its own.
    if (object.data && object.length) {
        PUniqueName name(database, "%s", object.path);
        if (!name.name()) return nullptr;
        // Compiled code may contain zero bytes, so its length is passed along with the data.
        return PShaderProgram::create(database, name.name(), object.data, nullptr,
                                      vertex ? tag('V', 'S', '3', '0') : tag('P', 'S', '3', '0'), vertex ? 1 : 2,
                                      findCodeType("HLSLProgram"), &result, object.length);
    }
    if (source.data && source.length) {
        PUniqueName name(database, "%s", source.path);
        if (!name.name()) return nullptr;
        return PShaderProgram::create(database, name.name(), source.data, nullptr, 0x1801, vertex ? 1 : 2,
                                      findCodeType("CgSource"), &result, 0);
    }
    return nullptr;
}

} // namespace

PShaderGroup* ShaderManager::createSinglePassShader(PDatabase* database, const char* shaderName,
                                                    const char* vertexFile, const char* vertexEntry,
                                                    const char* fragmentFile, const char* fragmentEntry,
                                                    const char* folder)
{
    const char* source = "ShaderManager";
    const char* function = "ShaderManager::createSinglePassShader";
    if (!database) logAssert("database", source, function, 0, "no database\n");
    if (!shaderName) logAssert("shaderName", source, function, 0, "no shader name\n");
    if (!vertexFile) logAssert("vertexFile", source, function, 0, "no vertex program file\n");
    if (!vertexEntry) logAssert("vertexEntry", source, function, 0, "no vertex entry\n");
    if (!fragmentFile) logAssert("fragmentFile", source, function, 0, "no fragment program file\n");
    if (!fragmentEntry) logAssert("fragmentEntry", source, function, 0, "no fragment entry\n");
    if (!folder) logAssert("folder", source, function, 0, "no folder\n");
    // The entry names are not part of this test; a null one becomes empty text further down.
    if (!database || !shaderName || !vertexFile || !fragmentFile || !folder) return nullptr;

    PResult result = P_OK;
    PShaderGroup* group = PShaderGroup::createNew(database, shaderName, &result);
    if (!group) return nullptr;
    if (group->setPassCount(1) != P_OK || group->passCount() != 1) return group;

    ShaderRequest request;
    request.database = database;
    request.group = group;
    // All four files must load, although createProgram uses either the object or the source of
    // each stage. The object name is the source name with a suffix: for folder f and file a.cg the
    // vertex object is f/a.cgvpo. The chain stops at the first file that cannot be loaded.
    const bool complete = openProgramFile(&request.vertexSource, "%s/%s", folder, vertexFile) &&
                          openProgramFile(&request.vertexObject, "%s/%svpo", folder, vertexFile) &&
                          openProgramFile(&request.fragmentSource, "%s/%s", folder, fragmentFile) &&
                          openProgramFile(&request.fragmentObject, "%s/%sfpo", folder, fragmentFile);
    if (!complete) {
        // Works for a partly loaded request too, since files not reached still have null data.
        request.releaseFiles();
        delete group;
        return nullptr;
    }
    std::snprintf(request.vertexEntry, sizeof request.vertexEntry, "%s", vertexEntry ? vertexEntry : "");
    std::snprintf(request.fragmentEntry, sizeof request.fragmentEntry, "%s", fragmentEntry ? fragmentEntry : "");
    // The group is returned at once but has no programs on its pass until compilePendingShaders
    // runs.
    s_pending.push_back(request);
    return group;
}

void ShaderManager::compilePendingShaders()
{
    for (ShaderRequest& request : s_pending) {
        PShaderProgram* vertex =
            createProgram(request.database, request.vertexSource, request.vertexObject, true);
        // Skipped when the vertex program failed, as a pass gets both programs or neither.
        PShaderProgram* fragment =
            vertex ? createProgram(request.database, request.fragmentSource, request.fragmentObject, false) : nullptr;
        if (vertex && fragment) {
            PShaderPass* pass = request.group->getPass(0);
            if (pass) {
                pass->setVertexProgram(vertex);
                pass->setFragmentProgram(fragment);
                // Ordinary alpha blending: at alpha 0.25 the pixel becomes a quarter of the new
                // colour and three quarters of the old.
                pass->setBlend(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
            }
            request.group->instancesRequireSorting = true;
            // Comes after both programs are on the pass, because the linking works from their
            // parameters.
            request.group->linkProgramParameters();
        }
        request.releaseFiles();
        // A group whose programs failed is recorded as well, so that shutdown deletes it; its pass
        // just stays without programs.
        s_created.push_back(request.group);
    }
    s_pending.clear();
}

int32_t ShaderManager::setDefaultShader(PDatabase* database, const char* groupName)
{
    if (!database || !groupName) return 0;
    PObject* object = database->findObject(groupName);
    // An unknown name or an object of another type keeps the previous default, and the answer is 0
    // either way.
    if (object && object->isA(&PShaderGroup::s_typeRecord)) {
        s_defaultGroup = static_cast<PShaderGroup*>(object);
        s_defaultDatabase = database;
    }
    return 0;
}

// Null until setDefaultShader has found a group; Mesh::setVisible uses it for meshes shown without
// a shader.
PShaderGroup* ShaderManager::defaultShaderGroup() { return s_defaultGroup; }
uint32_t ShaderManager::pendingCount() { return static_cast<uint32_t>(s_pending.size()); }

void ShaderManager::shutdown()
{
    for (ShaderRequest& request : s_pending) {
        // A request that was not compiled still owns its files, so both the group and the file
        // blocks are freed here.
        delete request.group;
        request.releaseFiles();
    }
    s_pending.clear();
    for (PShaderGroup* group : s_created) delete group;
    s_created.clear();
    // The default is a borrowed pointer, so it is cleared and not deleted; left set, it could name
    // a group deleted just above.
    s_defaultGroup = nullptr;
    s_defaultDatabase = nullptr;
}
