/*
 * Builds engine nodes and textured quads, and recycles them through fixed pools. A pool's acquire
 * calls Mesh::create, which makes the render data, the render node and the stream instance once,
 * and on later uses only links the node to a new parent. Shader and texture calls pass down a
 * chain of overrides: Mesh updates the engine objects first, then the base classes record the
 * binding and delete a shader instance the mesh made itself. Release hides and unlinks a mesh
 * before the pool may hand it out again. The presentation lock is taken at each level, so these
 * calls nest.
 */
#include "RenderWrappers.h"

#include <cstring>

#include "Presentation.h"
#include "Scene.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PEngine.h"
#include "engine/core/PLink.h"
#include "engine/core/PObject.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/renderdata/PSegmentSet.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PRenderNode.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"

using namespace ZEMA;

namespace {

// An object of the class under a name made unique in the database (any number of meshes share one).
template <class T>
T* createUnique(PDatabase* database, const char* baseName)
{
    // A null database, a failed name and a failed creation all end as null, so callers test just
    // the pointer; the result code is dropped.
    if (!database) return nullptr;
    PUniqueName name(database, "%s", baseName);
    if (!name.name()) return nullptr;
    PResult result = P_OK;
    return static_cast<T*>(database->createNewObject(&T::s_typeRecord, name.name(), &result));
}

PMatrix4 identityMatrix()
{
    PMatrix4 m;
    m.identity();
    return m;
}

} // namespace

// For use while nothing else holds the data, as on the failure path of QuadMesh::createRenderData.
// A null source skips the stream loop, and deleting null indices does nothing.
void deleteLooseRenderData(PRenderDataSource* source, PRenderIndexSource* indices)
{
    if (source) {
        for (uint32_t s = 0; s < source->streamCount(); ++s)
            if (PRenderStream* stream = source->getStream(s)) {
                // The pointer is kept before the stream is unlinked, because the link is the way
                // to reach the block. Unlinking comes before the delete so that the stream does
                // not name a dead block when the source is deleted.
                PDataBlock* block = stream->dataBlock;
                stream->setDataBlock(nullptr, -1, PLinkHandler::defaultResolver());
                delete block;
            }
        delete source;
    }
    delete indices;
}

// ---- the presentation lock ----------------------------------------------------------------------------

PresentationLock::PresentationLock() : m_database(nullptr)
{
    // An identity of 0 means there is no presentation database; m_database then stays null and the
    // unlock is skipped too.
    if (const uint32_t identity = presentationDatabase()) m_database = PDatabase::lockDatabase(identity, false);
}

PresentationLock::~PresentationLock() { release(); }

void PresentationLock::release()
{
    // Clearing the pointer after the unlock makes a second call, including the destructor's after
    // an early release, do nothing. One lock is thus matched by one unlock.
    if (m_database) PDatabase::unlockDatabase(m_database);
    m_database = nullptr;
}

// ---- INode -------------------------------------------------------------------------------------------

void INode::setTransform(const PMatrix4& matrix)
{
    PresentationLock lock;
    if (node) node->localMatrix.assign(matrix);
}

void INode::attachTo(PNode* parent)
{
    PresentationLock lock;
    if (node && parent) PNode::addChild(parent, node);
}

void INode::setVisible(bool visible)
{
    PresentationLock lock;
    if (node) node->enabled = visible ? 1 : 0;
}

// ---- SceneBranch -------------------------------------------------------------------------------------

int32_t SceneBranch::init(PDatabase* db)
{
    PresentationLock lock;
    // The database is stored even when the node cannot be made; a null node is what marks a branch
    // as unusable, and the other methods test for it.
    database = db;
    node = createUnique<PNode>(db, "SceneBranchNode");
    if (!node) return -1;
    setTransform(identityMatrix());
    setVisible(false);
    return 0;
}

void SceneBranch::setVisible(bool visible)
{
    PresentationLock lock;
    if (!node) return;
    // The two flags are kept opposite: shown is enabled 1 and stopTraversal 0, hidden is enabled 0
    // and stopTraversal 1. Changing just enabled would leave the children to be walked.
    node->enabled = visible ? 1 : 0;
    node->stopTraversal = visible ? 0 : 1;
}

void SceneBranch::release()
{
    PresentationLock lock;
    // Once released, the node is null and a second call returns here. The loop below takes the
    // first child until the list is empty, so the children no longer name this node as parent when
    // it is deleted.
    if (!node) return;
    while (PNode* child = node->firstChild) PNode::removeChild(node, child);
    if (PNode* parent = node->getParent()) PNode::removeChild(parent, node);
    delete node;
    node = nullptr;
}

// ---- IShaderInstance / ITexture ----------------------------------------------------------------------

IShaderInstance::~IShaderInstance() = default;

// A borrowed instance is only forgotten; the ownership flag decides whether it is deleted.
void IShaderInstance::dropOwnedInstance()
{
    PresentationLock lock;
    if (ownsShaderInstance && shaderInstance) delete shaderInstance;
    ownsShaderInstance = false;
    shaderInstance = nullptr;
}

int32_t IShaderInstance::setShaderGroup(PShaderGroup* group)
{
    PresentationLock lock;
    auto* instance = createUnique<PShaderInstance>(shaderDatabase, "Mesh_ShaderInstance");
    // Failure keeps the present binding and still answers 0, so a caller cannot tell it from
    // success by the result.
    if (!instance) return 0;
    instance->setShaderGroup(group);
    // This virtual call reaches Mesh::setShaderInstance for a mesh, which also binds the stream
    // instance. It clears the ownership flag for a new instance, so the flag must be set after it,
    // not before.
    setShaderInstance(instance);
    ownsShaderInstance = true;
    return 0;
}

int32_t IShaderInstance::setShaderGroupByName(const char* name)
{
    PresentationLock lock;
    PObject* object = shaderDatabase && name ? shaderDatabase->findObject(name) : nullptr;
    // A null name, a missing database, an unknown name and an object of another type all give -1
    // and leave the current shader bound. The type test must come before the cast below.
    if (!object || !object->isA(&PShaderGroup::s_typeRecord)) return -1;
    return setShaderGroup(static_cast<PShaderGroup*>(object));
}

int32_t IShaderInstance::setShaderInstance(PShaderInstance* instance)
{
    PresentationLock lock;
    // Binding the same instance again keeps its ownership, so an owned instance is neither deleted
    // under its user nor leaked. A different instance, or null, ends ownership of the old one and
    // deletes it if it was owned.
    if (instance != shaderInstance || !instance) {
        PShaderInstance* old = shaderInstance;
        if (ownsShaderInstance && old && old != instance) delete old;
        ownsShaderInstance = false;
    }
    shaderInstance = instance;
    return 0;
}

int32_t IShaderInstance::setParameter(const char* name, float x, float y, float z, float w)
{
    PresentationLock lock;
    if (!shaderInstance) return 0;
    return shaderInstance->setParameter(name, x, y, z, w);
}

int32_t ITexture::setTexture(PTexture* t)
{
    texture = t;
    return 0;
}

int32_t IShaderInstanceAndTexture::setShaderInstance(PShaderInstance* instance)
{
    PresentationLock lock;
    IShaderInstance::setShaderInstance(instance);
    // A fresh instance does not yet have the texture in its parameters, so the remembered one is
    // applied again. The call is virtual and so runs Mesh::setTexture for a mesh.
    if (texture) setTexture(texture);
    return 0;
}

int32_t IShaderInstanceAndTexture::setTexture(PTexture* t)
{
    PresentationLock lock;
    // Without a shader instance the texture is just remembered, and setShaderInstance applies it
    // later, so texture and shader may be set in either order. The sort key is recomputed after
    // the parameter changes, not before.
    if (shaderInstance) {
        shaderInstance->setTextureParameterByName("tex", shaderInstance, t);
        shaderInstance->computeSortKey();
    }
    texture = t;
    return 0;
}

// ---- Mesh --------------------------------------------------------------------------------------------

Mesh::~Mesh()
{
    // Teardown runs from user to used: the stream instance lets go of the shader instance before
    // that is deleted, the render instances and the node go next, and the segment set they draw
    // from goes last.
    PresentationLock lock;
    if (streamInstance) {
        // The base version is named directly, as it just deletes and clears; the Mesh override
        // would go on to apply the texture again. If the stream instance refuses to unbind, the
        // shader instance is not deleted.
        if (streamInstance->setShaderInstance(nullptr, 1) == P_OK) IShaderInstance::setShaderInstance(nullptr);
    } else {
        IShaderInstance::setShaderInstance(nullptr);
    }
    if (renderNode) {
        renderNode->deleteRenderInstances();
        if (PNode* parent = renderNode->getParent()) PNode::removeChild(parent, renderNode);
        delete renderNode;
    }
    streamInstance = nullptr;
    renderNode = nullptr;
    node = nullptr;
    if (renderData) ThreadedRenderInterfaceAction::destroySegmentSet(renderData);
    renderData = nullptr;
}

int32_t Mesh::create(PDatabase* database, PNode* parent)
{
    PresentationLock lock;
    // A built mesh keeps the database of its first build; the argument is ignored here. The -1
    // therefore does not mean failure, which is why the pools ignore the result. A null parent
    // leaves the links alone.
    if (built) {
        attachTo(parent);
        return -1;
    }
    // Must be set before createRenderData, which takes its database from this field.
    shaderDatabase = database;
    renderData = createRenderData();
    if (!renderData) return -1;
    renderNode = createUnique<PTextureRenderNode>(database, "Mesh_renderNode");
    if (!renderNode) {
        ThreadedRenderInterfaceAction::destroySegmentSet(renderData);
        renderData = nullptr;
        return -1;
    }
    // attachTo, setTransform and setVisible work through node, so it has to point at the render
    // node before they are called.
    node = renderNode;
    attachTo(parent);
    setTransform(identityMatrix());
    // INode's version is called because Mesh::setVisible returns early while built is still false.
    INode::setVisible(false);
    // A set without segments still counts as built; the mesh then has no stream instance, and
    // setShaderInstance skips that step.
    if (renderData->segmentCount() > 0) {
        PRenderDataSource* source = renderData->getSegment(0);
        streamInstance = createUnique<PRenderStreamInstance>(database, "Mesh_renderStreamInstance");
        if (!streamInstance) return -1;
        streamInstance->setOwner(renderNode);
        // The data source is passed both times since it also carries the index source linked to it
        // in createRenderData.
        if (streamInstance->addSource(source, PLinkHandler::defaultResolver()) != P_OK ||
            streamInstance->setIndexSource(source, PLinkHandler::defaultResolver()) != P_OK ||
            renderNode->addRenderInstance(streamInstance) != P_OK)
            return -1;
    }
    built = true;
    return 0;
}

void Mesh::setVisible(bool visible)
{
    PresentationLock lock;
    if (!built) return;
    // A mesh shown without a shader gets an instance of the default group now. This happens before
    // the node is enabled, so it is not drawn unbound in between.
    if (visible && !shaderInstance) IShaderInstance::setShaderGroup(ShaderManager::defaultShaderGroup());
    INode::setVisible(visible);
}

int32_t Mesh::setShaderInstance(PShaderInstance* instance)
{
    PresentationLock lock;
    // The stream instance is switched first, because the base call may delete the old instance. If
    // the switch fails, -1 is returned with the old binding and its ownership untouched.
    if (streamInstance && streamInstance->getShaderInstance() != instance) {
        if (streamInstance->setShaderInstance(instance, 1) != P_OK) return -1;
    }
    return IShaderInstanceAndTexture::setShaderInstance(instance);
}

int32_t Mesh::setTexture(PTexture* t)
{
    PresentationLock lock;
    // The render node keeps its own texture pointer beside the shader's "tex" parameter; both must
    // change together.
    if (renderNode) renderNode->texture = t;
    return IShaderInstanceAndTexture::setTexture(t);
}

void Mesh::detach()
{
    PresentationLock lock;
    if (renderNode)
        if (PNode* parent = renderNode->getParent()) PNode::removeChild(parent, renderNode);
    // Texture before shader: the instance, which may belong to someone else, loses the texture
    // while it is still bound, and the following setShaderInstance finds no texture to apply
    // again.
    setTexture(nullptr);
    setShaderInstance(nullptr);
}

void Mesh::getBounds(float* top, float* left, float* right, float* bottom) const
{
    PresentationLock lock;
    if (!renderNode) return;
    const PMatrix4& w = renderNode->worldMatrix;
    // Column 3 holds the position and the diagonal the size, so the result fits a scaled and moved
    // quad, not a rotated one. With x = 10 and sx = 4, left is 8 and right is 12. Null outputs are
    // skipped, and without a render node nothing is written.
    const float x = w.at(0, 3), y = w.at(1, 3), sx = w.at(0, 0), sy = w.at(1, 1);
    if (left) *left = x - sx / 2.0f;
    if (right) *right = x + sx / 2.0f;
    if (top) *top = y + sy / 2.0f;
    if (bottom) *bottom = y - sy / 2.0f;
}

// ---- QuadMesh ----------------------------------------------------------------------------------------

PSegmentSet* QuadMesh::createRenderData()
{
    PDatabase* database = shaderDatabase;
    auto* indices = createUnique<PRenderIndexSource>(database, "QuadMesh_indexSource");
    if (!indices) return nullptr;
    auto* source = createUnique<PRenderDataSource>(database, "QuadMesh_DataSrc");
    auto* set = source ? createUnique<PSegmentSet>(database, "QuadMesh_segmentSet") : nullptr;
    // Undoes a partial build. The set goes first because it may already link the source.
    auto fail = [&]() -> PSegmentSet* {
        if (set) delete set;
        deleteLooseRenderData(source, indices);
        stBlock = nullptr;
        return nullptr;
    };
    if (!source || !set) return fail();
    if (indices->setIndexData("uint", 4, P_PRIMITIVE_TRIANGLE_STRIP) != P_OK) return fail();
    // As a strip, indices 0 to 3 give two triangles, 0-1-2 and 1-2-3, which share the diagonal
    // from top-left to bottom-right.
    for (uint32_t i = 0; i < 4; ++i) static_cast<uint32_t*>(indices->indexData)[i] = i;
    source->setIndexSource(indices);
    if (source->createStreams(3, false) != P_OK) return fail();
    PDataBlock* blocks[3] = {};
    for (uint32_t s = 0; s < 3; ++s) {
        PRenderStream* stream = source->getStream(s);
        blocks[s] = stream ? stream->dataBlock : nullptr;
        if (!blocks[s]) return fail();
    }
    // Each block is sized for four vertices: 12 floats for positions, 12 for normals and 8 for
    // texture coordinates. The copies below rely on these sizes.
    if (blocks[0]->addSubStream(4, "float3", "Vertex") != P_OK || blocks[1]->addSubStream(4, "float3", "Normal") != P_OK ||
        blocks[2]->addSubStream(4, "float2", "ST") != P_OK)
        return fail();
    // Vertex 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right; y grows upwards.
    const float positions[12] = {-0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0};
    const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    std::memcpy(blocks[0]->getData(), positions, sizeof positions);
    std::memcpy(blocks[1]->getData(), normals, sizeof normals);
    std::memset(blocks[2]->getData(), 0, 8 * sizeof(float));
    if (set->setSegmentCount(1) != P_OK || set->setLink(0, source) != P_OK) return fail();
    // Set only once the whole build has succeeded, so a non-null stBlock belongs to live render
    // data.
    stBlock = blocks[2];
    return set;
}

int32_t QuadMesh::setUVRect(float vBottom, float uLeft, float uRight, float vTop)
{
    PresentationLock lock;
    if (!stBlock) return 0;
    float* st = static_cast<float*>(stBlock->getData());
    if (!st) return 0;
    // The values follow the vertex order of createRenderData. The call (1, 0, 1, 0) writes (0, 1),
    // (0, 0), (1, 1), (1, 0), so the bottom vertices get v = 1 and the top ones v = 0.
    const float values[8] = {uLeft, vBottom, uLeft, vTop, uRight, vBottom, uRight, vTop};
    std::memcpy(st, values, sizeof values);
    stBlock->markDirty(0xFFFFFFFFu);
    return 0;
}

// Leaves stBlock null, so setUVRect on such a mesh changes nothing and answers 0; the texture
// coordinates are the ones made with the segment set.
PSegmentSet* FullscreenQuadMesh::createRenderData()
{
    if (!shaderDatabase) return nullptr;
    PResult result = P_OK;
    return PUtility::createFullscreenSegmentSet(shaderDatabase, 1.0f, 1.0f, &result, true);
}

// ---- pools -------------------------------------------------------------------------------------------

namespace {
FixedPool<SceneBranch>& branchPool()
{
    static FixedPool<SceneBranch> pool(SceneBranchPool::CAPACITY);
    return pool;
}
// Made at start-up and ended by releaseAll while the database lives; never by a static destructor,
// which would run after the engine is gone.
FixedPool<QuadMesh>* s_quadPool = nullptr;
FixedPool<FullscreenQuadMesh>* s_fullscreenPool = nullptr;
} // namespace

// Makes no engine node: the caller has to run SceneBranch::init on the branch.
SceneBranch* SceneBranchPool::acquire()
{
    PresentationLock lock;
    return branchPool().acquire();
}
// Returns just the slot. The node must be released first with SceneBranch::release, as releaseAll
// does.
void SceneBranchPool::release(SceneBranch* branch)
{
    PresentationLock lock;
    branchPool().release(branch);
}
uint32_t SceneBranchPool::used()
{
    PresentationLock lock;
    return branchPool().used();
}
void SceneBranchPool::releaseAll()
{
    PresentationLock lock;
    FixedPool<SceneBranch>& pool = branchPool();
    while (SceneBranch* branch = pool.inUse(0)) {
        branch->release();
        pool.release(branch);
    }
}

bool QuadMeshPool::init(PDatabase* database, uint32_t capacity)
{
    PresentationLock lock;
    delete s_quadPool;
    s_quadPool = new FixedPool<QuadMesh>;
    if (!s_quadPool->create(capacity)) return false;
    // No parent yet, so the meshes are built hidden and unlinked. A failed build is not reported
    // here; acquire calls create again.
    for (uint32_t i = 0; i < capacity; ++i) s_quadPool->object(i)->create(database, nullptr);
    return true;
}

QuadMesh* QuadMeshPool::acquire(PTexture* texture, const char* shaderName, PDatabase* database, PNode* parent)
{
    PresentationLock lock;
    QuadMesh* mesh = s_quadPool ? s_quadPool->acquire() : nullptr;
    if (!mesh) return nullptr;
    // The mesh is still hidden after this, and a reused one keeps the local matrix of its last
    // owner, so the caller sets the transform and then shows it.
    mesh->create(database, parent);
    bool ok = true;
    // A null shader name is no error: the mesh stays without a shader until setVisible(true) binds
    // the default group.
    if (shaderName) ok = mesh->setShaderGroupByName(shaderName) >= 0;
    if (ok && texture) ok = mesh->setTexture(texture) >= 0;
    if (ok) ok = mesh->setUVRect(1, 0, 1, 0) >= 0;
    if (!ok) {
        // Unlinked again: a failed mesh must not stay under the parent it was attached to.
        release(mesh);
        return nullptr;
    }
    return mesh;
}

void QuadMeshPool::release(QuadMesh* mesh)
{
    PresentationLock lock;
    // Makes a second release of the same mesh harmless while it lies in the pool.
    if (!s_quadPool || !s_quadPool->isInUse(mesh)) return;
    mesh->setVisible(false);
    mesh->detach();
    s_quadPool->release(mesh);
}
bool QuadMeshPool::isInUse(const QuadMesh* mesh)
{
    PresentationLock lock;
    return s_quadPool && s_quadPool->isInUse(mesh);
}
uint32_t QuadMeshPool::used()
{
    PresentationLock lock;
    return s_quadPool ? s_quadPool->used() : 0;
}
bool QuadMeshPool::exists()
{
    PresentationLock lock;
    return s_quadPool != nullptr;
}

void QuadMeshPool::releaseAll()
{
    PresentationLock lock;
    if (!s_quadPool) return;
    while (QuadMesh* mesh = s_quadPool->inUse(0)) release(mesh);
    // By now the loop has hidden and unlinked the meshes in use. With the pointer null, acquire
    // gives null and release returns at once.
    delete s_quadPool;
    s_quadPool = nullptr;
}

bool FullscreenQuadMeshPool::init(PDatabase*)
{
    PresentationLock lock;
    delete s_fullscreenPool;
    s_fullscreenPool = new FixedPool<FullscreenQuadMesh>;
    // Unlike the quad pool, this builds no meshes ahead; each is built by create when first
    // acquired.
    return s_fullscreenPool->create(CAPACITY);
}

FullscreenQuadMesh* FullscreenQuadMeshPool::acquire(PDatabase* database, PNode* parent, PTexture* texture,
                                                    const char* shaderName)
{
    PresentationLock lock;
    FullscreenQuadMesh* mesh = s_fullscreenPool ? s_fullscreenPool->acquire() : nullptr;
    if (!mesh) return nullptr;
    mesh->create(database, parent);
    bool ok = true;
    if (shaderName) ok = mesh->setShaderGroupByName(shaderName) >= 0;
    if (ok && texture) ok = mesh->setTexture(texture) >= 0;
    if (ok) ok = mesh->setUVRect(0, 0, 1, 1) >= 0;
    // Runs the normal release, so a mesh that failed halfway is unlinked and back in the pool
    // before null is returned.
    if (!ok) {
        release(mesh);
        return nullptr;
    }
    return mesh;
}

void FullscreenQuadMeshPool::release(FullscreenQuadMesh* mesh)
{
    PresentationLock lock;
    if (!s_fullscreenPool || !s_fullscreenPool->isInUse(mesh)) return;
    mesh->setVisible(false);
    mesh->detach();
    s_fullscreenPool->release(mesh);
}

void FullscreenQuadMeshPool::releaseAll()
{
    PresentationLock lock;
    if (!s_fullscreenPool) return;
    while (FullscreenQuadMesh* mesh = s_fullscreenPool->inUse(0)) release(mesh);
    delete s_fullscreenPool;
    s_fullscreenPool = nullptr;
}
