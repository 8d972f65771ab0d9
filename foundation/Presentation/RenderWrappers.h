// The game's way of drawing 2-D things with the engine: a node wrapper, a branch that groups other
// nodes, and meshes that own a texture render node with its render data and shader binding
// (QuadMesh: one textured unit quad centred on its origin; FullscreenQuadMesh: a quad covering the
// screen). Sprites, texts, loading screens and the frame render build on these. Every function here
// takes the presentation lock itself (see the rule above the pools).
#pragma once

#include <cstdint>

#include "FixedPool.h"

namespace ZEMA {
class PDatabase;
class PDataBlock;
class PNode;
class PRenderDataSource;
class PRenderIndexSource;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderGroup;
class PShaderInstance;
class PTexture;
class PTextureRenderNode;
struct PMatrix4;
}

class INode {
public:
    virtual ~INode() = default;
    // No effect without a node.
    virtual void setTransform(const ZEMA::PMatrix4& matrix);
    // No effect when either node is missing.
    virtual void attachTo(ZEMA::PNode* parent);
    virtual void setVisible(bool visible);

    ZEMA::PNode* node = nullptr;
};

class SceneBranch : public INode {
public:
    // -1 when the engine node cannot be made. Starts hidden with an identity transform.
    int32_t init(ZEMA::PDatabase* database);
    // Hiding also stops every render walk below the branch.
    void setVisible(bool visible) override;
    // Unlinks the children (they survive), deletes the branch node.
    void release();

    ZEMA::PDatabase* database = nullptr;
};

class IShaderInstance {
public:
    virtual ~IShaderInstance();
    // A new owned instance of the group, bound in place of the current one. Always 0.
    virtual int32_t setShaderGroup(ZEMA::PShaderGroup* group);
    // -1 when the database holds no object of that name.
    virtual int32_t setShaderGroupByName(const char* name);
    virtual int32_t setShaderInstance(ZEMA::PShaderInstance* instance);
    // The parameter of the bound instance; 0 without one.
    int32_t setParameter(const char* name, float x, float y, float z, float w);

    ZEMA::PDatabase* shaderDatabase = nullptr;
    ZEMA::PShaderInstance* shaderInstance = nullptr;
    bool ownsShaderInstance = false;

protected:
    // Deletes the bound instance when this object made it.
    void dropOwnedInstance();
};

class ITexture {
public:
    virtual ~ITexture() = default;
    virtual int32_t setTexture(ZEMA::PTexture* texture);

    ZEMA::PTexture* texture = nullptr;
};

class IShaderInstanceAndTexture : public IShaderInstance, public ITexture {
public:
    int32_t setShaderInstance(ZEMA::PShaderInstance* instance) override;
    int32_t setTexture(ZEMA::PTexture* texture) override;
};

class Mesh : public INode, public IShaderInstanceAndTexture {
public:
    ~Mesh() override;
    void setVisible(bool visible) override;
    virtual ZEMA::PSegmentSet* createRenderData() = 0;
    // Builds the engine objects on first use; a built mesh is only attached (and answers -1).
    virtual int32_t create(ZEMA::PDatabase* database, ZEMA::PNode* parent);
    // Unlinks the node and clears texture and shader; the mesh stays built.
    virtual void detach();
    int32_t setShaderInstance(ZEMA::PShaderInstance* instance) override;
    int32_t setTexture(ZEMA::PTexture* texture) override;
    // The unit quad's edges as the last render walk placed it.
    void getBounds(float* top, float* left, float* right, float* bottom) const;
    bool isBuilt() const { return built; }

    ZEMA::PTextureRenderNode* renderNode = nullptr;
    ZEMA::PRenderStreamInstance* streamInstance = nullptr;
    ZEMA::PSegmentSet* renderData = nullptr;
    bool built = false;
};

class QuadMesh : public Mesh {
public:
    ZEMA::PSegmentSet* createRenderData() override;
    // The whole texture is (1, 0, 1, 0): v is 1 at the bottom edge.
    int32_t setUVRect(float vBottom, float uLeft, float uRight, float vTop);

    ZEMA::PDataBlock* stBlock = nullptr;
};

class FullscreenQuadMesh : public QuadMesh {
public:
    ZEMA::PSegmentSet* createRenderData() override;
};

// Deletes render data that no segment set holds yet: the source's streams with their blocks, the
// source and the index source (either may be null).
void deleteLooseRenderData(ZEMA::PRenderDataSource* source, ZEMA::PRenderIndexSource* indices);

// ---- the presentation lock ---------------------------------------------------------------------------
//
// A state's preload thread makes the next screen's sprites, texts and GUI quads while the main
// thread keeps drawing loading-screen frames and updating, hiding and giving back its own. Both
// threads draw on the same pools below and link nodes into the same singly linked child lists of
// the layers, so one rule holds for every thread:
//
//   The pools (quads, full-screen quads, branches, texts, sprites and their records), the scene
//   links, visibility, transforms, shaders, shader parameters and texture bindings of these objects
//   change only under the presentation database's lock (PresentationLock). The lock is recursive
//   per thread, and every wrapper function takes it itself, so callers need not but may hold it
//   around a whole step. It is never held across a texture load or release, a font load or anything
//   else that may wait for the main thread (render work is carried out there): the main thread may
//   itself be waiting for the lock. Locks are taken in one order: the GUI lock, then this one, then
//   the small locks of the sprite manager, fonts and animation controllers.
//
// Without the lock two threads editing one child list lose a node that still names its parent (its
// picture stays unseen until it is destroyed), and a pool count changed by both hands one quad to
// two owners, one of which hides it under the other.
class PresentationLock {
public:
    // Nothing is held when there is no presentation database (then nothing is shared either).
    PresentationLock();
    ~PresentationLock();
    PresentationLock(const PresentationLock&) = delete;
    PresentationLock& operator=(const PresentationLock&) = delete;
    ZEMA::PDatabase* get() const { return m_database; }
    // Lets go before the end of the scope (once).
    void release();

private:
    ZEMA::PDatabase* m_database;
};

// ---- pools -----------------------------------------------------------------------------------------

namespace SceneBranchPool {
constexpr uint32_t CAPACITY = 384;
SceneBranch* acquire();
void release(SceneBranch* branch);
void releaseAll();
uint32_t used();
}

namespace QuadMeshPool {
constexpr uint32_t CAPACITY = 1536;
// Builds every mesh in the database so that later acquisitions make no engine objects.
bool init(ZEMA::PDatabase* database, uint32_t capacity = CAPACITY);
// A mesh attached under parent with the shader group, texture and whole-texture rectangle; null
// when the pool is empty or a step fails.
QuadMesh* acquire(ZEMA::PTexture* texture, const char* shaderName, ZEMA::PDatabase* database, ZEMA::PNode* parent);
// Hides the mesh, unlinks it, drops its texture and shader and gives it back, in one locked step,
// so that no other thread sees it half given back. A mesh that is not in use is left alone: it may
// already belong to someone else.
void release(QuadMesh* mesh);
bool isInUse(const QuadMesh* mesh);
void releaseAll();
uint32_t used();
bool exists();
}

namespace FullscreenQuadMeshPool {
constexpr uint32_t CAPACITY = 8;
bool init(ZEMA::PDatabase* database);
FullscreenQuadMesh* acquire(ZEMA::PDatabase* database, ZEMA::PNode* parent, ZEMA::PTexture* texture,
                            const char* shaderName);
// Hides, unlinks and gives back in one locked step, as QuadMeshPool::release does.
void release(FullscreenQuadMesh* mesh);
void releaseAll();
}
