// The game's way of drawing 2-D things with the engine: a node wrapper, a branch that groups other
// nodes, and meshes that own a texture render node with its render data and shader binding
// (QuadMesh: one textured unit quad centred on its origin; FullscreenQuadMesh: a quad covering the
// screen). Sprites, texts, loading screens and the frame render build on these. Every object is
// created and changed by a thread that holds its database's lock.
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
void release(QuadMesh* mesh);
void releaseAll();
uint32_t used();
bool exists();
}

namespace FullscreenQuadMeshPool {
constexpr uint32_t CAPACITY = 8;
bool init(ZEMA::PDatabase* database);
FullscreenQuadMesh* acquire(ZEMA::PDatabase* database, ZEMA::PNode* parent, ZEMA::PTexture* texture,
                            const char* shaderName);
void release(FullscreenQuadMesh* mesh);
void releaseAll();
}
