/*
 * Builds, changes and takes apart single textured rectangles in the scene graph, handed out from
 * one fixed pool that the first creation makes. Creation builds the index data, vertex streams,
 * segment set, shader and node; the render instance that joins node, data and shader is added only
 * by the first setTexture. Position and scale are written straight into the node's matrix, the
 * texture rectangle into the third vertex stream. Release copes with a half-built quad, so a
 * failed creation and a normal destroy share one teardown, and the slot returns to the pool only
 * afterwards.
 */
#include "QuadRenderer.h"

#include <cstring>

#include "FixedPool.h"
#include "RenderWrappers.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/PMatrix4.h"
#include "engine/core/PObject.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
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

FixedPool<Quad>* s_pool = nullptr;

// A name that cannot be made is reported through result, as out of memory if it carries no code of
// its own; no object is created then.
template <class T>
T* createNamed(PDatabase* database, const char* baseName, PResult* result)
{
    PUniqueName name(database, "%s", baseName);
    if (!name.name()) {
        *result = name.result() ? name.result() : P_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    return static_cast<T*>(database->createNewObject(&T::s_typeRecord, name.name(), result));
}

// The block gets four vertices, so floats is four times the component count: 12 for float3, 8 for
// float2. A missing stream or refused sub-stream leaves the data unwritten without telling the
// caller.
void writeStream(PRenderDataSource* source, uint32_t index, const char* type, const char* name, const float* values,
                 uint32_t floats)
{
    PRenderStream* stream = source->getStream(index);
    PDataBlock* block = stream ? stream->dataBlock : nullptr;
    if (!block) return;
    if (block->addSubStream(4, type, name) != P_OK) return;
    if (void* data = block->getData()) std::memcpy(data, values, floats * sizeof(float));
    block->markDirty(0xFFFFFFFFu);
}

} // namespace

PMatrix4 makeScaleMatrix(float x, float y, float z)
{
    PMatrix4 m{};
    m.at(0, 0) = x;
    m.at(1, 1) = y;
    m.at(2, 2) = z;
    m.at(3, 3) = 1.0f;
    return m;
}

Quad* QuadRenderer::create(PDatabase* database, PNode* parent, int32_t* outResult)
{
    int32_t ignored = 0;
    int32_t& code = outResult ? *outResult : ignored;
    if (!s_pool) {
        s_pool = new FixedPool<Quad>(CAPACITY);
    }
    Quad* quad = s_pool->acquire();
    if (!quad) {
        code = P_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    quad->database = database;
    quad->parent = parent;
    PResult result = P_OK;
    // Every failure after the slot is taken must leave through here, otherwise the slot stays in
    // use. The code falls back to out of memory so that a null quad is never reported as success.
    auto fail = [&]() -> Quad* {
        code = result ? result : P_ERR_OUT_OF_MEMORY;
        quad->release();
        s_pool->release(quad);
        return nullptr;
    };
    if (!database) {
        result = P_ERR_OUT_OF_MEMORY;
        return fail();
    }
    quad->indexSource = createNamed<PRenderIndexSource>(database, "quadIndexSource", &result);
    if (!quad->indexSource) {
        result = P_ERR_OUT_OF_MEMORY;
        return fail();
    }
    result = quad->indexSource->setIndexData("uint", 4, P_PRIMITIVE_TRIANGLE_STRIP);
    if (result != P_OK) return fail();
    // As a strip, indices 0 to 3 give two triangles, 0-1-2 and 1-2-3, which share the edge between
    // corners 1 and 2.
    for (uint32_t i = 0; i < 4; ++i) static_cast<uint32_t*>(quad->indexSource->indexData)[i] = i;
    quad->dataSource = createNamed<PRenderDataSource>(database, "quadDataSrc", &result);
    if (!quad->dataSource) return fail();
    quad->dataSource->setIndexSource(quad->indexSource);
    result = quad->dataSource->createStreams(3, false);
    if (result != P_OK) return fail();
    // A unit square with its origin in a corner, so scale acts as size and position places that
    // corner: scale 64 by 32 at (10, 20) covers x 10 to 74 and y 20 to 52, in the parent's space.
    const float vertices[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float st[8] = {0, 1, 0, 0, 1, 1, 1, 0};
    writeStream(quad->dataSource, 0, "float3", "Vertex", vertices, 12);
    writeStream(quad->dataSource, 1, "float3", "Normal", normals, 12);
    writeStream(quad->dataSource, 2, "float2", "ST", st, 8);
    quad->segmentSet = createNamed<PSegmentSet>(database, "quadSegmentSet", &result);
    if (!quad->segmentSet) return fail();
    result = quad->segmentSet->setSegmentCount(1);
    if (result == P_OK) result = quad->segmentSet->setLink(0, quad->dataSource);
    if (result != P_OK) return fail();
    if (PShaderGroup* group = getDefaultShaderGroup(P_DEFAULT_TEXTURED_TRANSPARENT)) {
        quad->shader = createNamed<PShaderInstance>(database, "quadImageShader", &result);
        if (quad->shader) quad->shader->setShaderGroup(group);
        // The shader is optional, as the setters check for null, so a failure to create it is
        // cleared here.
        result = P_OK;
    }
    quad->renderNode = createNamed<PVisibleRenderNode>(database, "quadRenderNode", &result);
    if (!quad->renderNode) return fail();
    quad->renderNode->localMatrix.identity();
    if (parent) PNode::addChild(parent, quad->renderNode);
    code = P_OK;
    return quad;
}

// A null pointer, or a quad no longer in use, is ignored, so a repeated destroy does nothing; the
// result is 0 either way.
int32_t QuadRenderer::destroy(Quad* quad)
{
    if (s_pool && quad && s_pool->isInUse(quad)) {
        quad->release();
        s_pool->release(quad);
    }
    return 0;
}

void QuadRenderer::destroyAll()
{
    if (!s_pool) return;
    // Giving back the first entry swaps the last used one into its place, so slot 0 stays filled
    // until the pool is empty and inUse answers null.
    while (Quad* quad = s_pool->inUse(0)) {
        quad->release();
        s_pool->release(quad);
    }
    delete s_pool;
    s_pool = nullptr;
}

uint32_t QuadRenderer::used() { return s_pool ? s_pool->used() : 0; }

// Works on whatever creation got done, since each part is checked before use. Resetting the whole
// object at the end leaves no stale pointers for the slot's next user.
void Quad::release()
{
    // The shader instance stays in the database; it must not keep a link to a texture that its
    // cache may delete.
    if (shader && texture) shader->setTextureParameter(0, shader, nullptr);
    // The node leaves its parent and drops its render instances before it is deleted; the render
    // data they draw from goes last.
    if (renderNode) {
        if (PNode* p = renderNode->getParent()) PNode::removeChild(p, renderNode);
        renderNode->deleteRenderInstances();
        delete renderNode;
    }
    if (segmentSet) {
        ThreadedRenderInterfaceAction::destroySegmentSet(segmentSet);
    } else {
        // Made before the segment set could hold them.
        deleteLooseRenderData(dataSource, indexSource);
    }
    *this = Quad{};
    visible = 0;
}

void Quad::setVisible(bool flag)
{
    visible = flag ? 1 : 0;
    if (renderNode) renderNode->enabled = visible;
}

// The shader takes the texture before the instance is built or refreshed. A null texture unbinds
// the current one but keeps the render instance.
bool Quad::setTexture(PTexture* t)
{
    if (shader) {
        shader->setTextureParameter(0, shader, t);
        shader->computeSortKey();
    }
    texture = t;
    if (renderInstance) {
        renderInstance->setShaderInstance(shader, 1);
        return true;
    }
    if (!renderNode || !dataSource) return false;
    PResult result = P_OK;
    renderInstance = createNamed<PRenderStreamInstance>(renderNode->getDatabase(), "WendQuad_renderStreamInstance", &result);
    if (!renderInstance) return false;
    renderInstance->setOwner(renderNode);
    if (renderInstance->addSource(dataSource, PLinkHandler::defaultResolver()) != P_OK ||
        renderInstance->setIndexSource(dataSource, PLinkHandler::defaultResolver()) != P_OK ||
        (shader && renderInstance->setShaderInstance(shader, 1) != P_OK) ||
        renderNode->addRenderInstance(renderInstance) != P_OK) {
        renderNode->removeRenderInstance(renderInstance);
        delete renderInstance;
        renderInstance = nullptr;
    }
    return true;
}

// The old shader lets go of the texture but is not deleted; the new one takes over the current
// texture. An existing render instance is handed the new shader only by the next setTexture.
bool Quad::setShader(PShaderInstance* instance)
{
    if (shader) {
        shader->setTextureParameterByName("tex", shader, nullptr);
        shader->computeSortKey();
    }
    shader = instance;
    if (shader) {
        shader->setTextureParameterByName("tex", shader, texture);
        shader->computeSortKey();
    }
    return true;
}

void Quad::setPosition(float x, float y, float z)
{
    position[0] = x;
    position[1] = y;
    position[2] = z;
    if (renderNode) {
        renderNode->localMatrix.at(0, 3) = x;
        renderNode->localMatrix.at(1, 3) = y;
        renderNode->localMatrix.at(2, 3) = z;
    }
}

void Quad::setScale(float x, float y, float z)
{
    scale[0] = x;
    scale[1] = y;
    scale[2] = z;
    if (!renderNode) return;
    PMatrix4 m = makeScaleMatrix(x, y, z);
    // The matrix is built afresh, so the translation in the last column has to be carried over, or
    // scaling would move the quad to its parent's origin.
    m.at(0, 3) = renderNode->localMatrix.at(0, 3);
    m.at(1, 3) = renderNode->localMatrix.at(1, 3);
    m.at(2, 3) = renderNode->localMatrix.at(2, 3);
    renderNode->localMatrix = m;
}

// The corner at the origin gets (u, v) and the opposite one (u + width, v + height). A negative
// size mirrors the image: (0, 1, 1, -1) gives the same coordinates that creation writes.
void Quad::setRect(float u, float v, float width, float height)
{
    rect[0] = u;
    rect[1] = v;
    rect[2] = width;
    rect[3] = height;
    if (!dataSource) return;
    PRenderStream* stream = dataSource->getStream(2);
    PDataBlock* block = stream ? stream->dataBlock : nullptr;
    if (!block) return;
    // The old layout is dropped first, so that the coordinates are described once and not added
    // again with each call.
    block->setSubStreamCount(0);
    block->addSubStream(4, "float2", "ST");
    const float st[8] = {u, v, u, v + height, u + width, v, u + width, v + height};
    if (void* data = block->getData()) std::memcpy(data, st, sizeof st);
    block->markDirty(0xFFFFFFFFu);
}
