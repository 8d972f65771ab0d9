/*
 * Turns screen points back into world points, and builds or destroys small render objects inside a
 * database. The builders rest on one another: the full-screen triangle asks for a segment set,
 * which asks for a render data source, which makes its index source first if there are indices.
 * These three share one result code, handed down the chain, and a failure comes back as null.
 * Destroying a set works the other way round: streams let go of their blocks, the blocks are
 * deleted, then the set, while the data sources stay in the database.
 */
#include "PSceneUtility.h"

#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/PObject.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderDataType.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/renderdata/PSegmentSet.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PTypeInfo.h"

namespace ZEMA {

namespace StreamNames {
const char* const Vertex = "Vertex";
const char* const ST = "ST";
}

// ---- unprojection -----------------------------------------------------------------------------------

void unprojectNormalizedPoint(const PVector4& point, const PMatrix4& view, const PMatrix4& projection, PVector4* out)
{
    PMatrix4 combined;
    combined.multiply(projection, view);
    PMatrix4 inverse;
    invertMatrix4x4(&inverse, combined);
    PVector4 p;
    matrixTransformVector(&inverse, &p, &point);
    // Multiplying all four components by 1 / w also brings the written w to 1: (2, 4, 6, 2)
    // becomes (1, 2, 3, 1).
    const float s = 1.0f / p.w;
    *out = PVector4{p.x * s, p.y * s, p.z * s, p.w * s};
}

void unprojectPoint(int32_t x, int32_t y, float depth, const PMatrix4& view, const PMatrix4& projection,
                    const int32_t* viewport, PVector4* out)
{
    if (!viewport || !out)
        return;
    // The viewport origin is subtracted in integers, the scaling is done in double, and only the
    // result is narrowed to float. With a viewport of {0, 0, 1920, 1080}, pixel (960, 270) at
    // depth 0 becomes (0, -0.5, -1, 1).
    const double dx = static_cast<double>(x - viewport[0]);
    const double dy = static_cast<double>(y - viewport[1]);
    const PVector4 ndc{static_cast<float>(dx * 2.0 / viewport[2] - 1.0), static_cast<float>(dy * 2.0 / viewport[3] - 1.0),
                       2.0f * depth - 1.0f, 1.0f};
    unprojectNormalizedPoint(ndc, view, projection, out);
}

// ---- creators ----------------------------------------------------------------------------------------

namespace {

// Lets the creators write a code without testing for null each time: with no result the writes
// land in the caller's local, which must outlive the returned reference.
PResult& resultSlot(PResult* result, PResult& local)
{
    return result ? *result : local;
}

// The element type of a description: built-in or registered; null for an unknown id.
const PTypeInfo* elementTypeOf(uint32_t id)
{
    return findTypeInfoById(id);
}

} // namespace

// Puts the camera in the parent's own database under a generated name. Null comes back when the
// parent is null or has no database, or when naming, creating or attaching fails; there is no code
// to tell which.
PCameraNode* PUtility::createSimpleCamera(PNode* parent, float x, float y, float z)
{
    PDatabase* database = parent ? parent->getDatabase() : nullptr;
    if (!database)
        return nullptr;
    PUniqueName name(database, "simpleCamera");
    if (!name.name())
        return nullptr;
    PResult result = P_OK;
    auto* camera = static_cast<PCameraNode*>(database->createNewObject(&PCameraNode::s_typeRecord, name.name(), &result));
    if (!camera)
        return nullptr;
    if (PNode::addChild(parent, camera) != P_OK) {
        // The parent did not take the camera, so it is deleted here; otherwise it would stay in
        // the database with nobody holding it.
        delete camera;
        return nullptr;
    }
    // Elements 12 to 14 are the translation. The position is added to what creation left there,
    // and only the local matrix is changed here.
    camera->localMatrix.m[12] += x;
    camera->localMatrix.m[13] += y;
    camera->localMatrix.m[14] += z;
    camera->localMatrix.m[15] += 0.0f;
    return camera;
}

PRenderDataSource* PUtility::createRenderDataSource(PDatabase* database, const char* name, uint32_t vertexCount,
                                                   uint32_t indexCount, uint32_t indexType, uint32_t primitive,
                                                   uint32_t streamCount, const PElementDescription* streams,
                                                   PResult* result)
{
    PResult local = P_OK;
    PResult& code = resultSlot(result, local);
    if (!database || !name || !streams) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    if (vertexCount == 0) {
        code = P_ERR_INVALID_ARGUMENT;
        return nullptr;
    }
    code = P_OK;
    // Every description is tested before the first object is made, so a bad one leaves nothing to
    // undo. A stream count of 0 passes, but streams itself must still not be null.
    for (uint32_t i = 0; i < streamCount; ++i) {
        if (!elementTypeOf(streams[i].renderDataTypeId) || !streams[i].streamName) {
            code = P_ERR_INVALID_ARGUMENT;
            return nullptr;
        }
    }

    PRenderIndexSource* indexSource = nullptr;
    if (indexCount != 0) {
        PUniqueName indexName(database, "indexSource");
        if (indexName.name())
            indexSource = static_cast<PRenderIndexSource*>(
                database->createNewObject(&PRenderIndexSource::s_typeRecord, indexName.name(), &code));
        if (!indexSource) {
            // Replaces whatever code creation gave, so a missing index source is reported as
            // P_ERR_RESOURCE, also when no name could be made for it.
            code = P_ERR_RESOURCE;
            return nullptr;
        }
        code = indexSource->setIndexData(elementTypeOf(indexType), indexCount, static_cast<int32_t>(primitive));
        if (code != P_OK) {
            // No data source links to the index source yet, so it has to be deleted by hand.
            delete indexSource;
            return nullptr;
        }
    }

    auto* source = static_cast<PRenderDataSource*>(database->createNewObject(&PRenderDataSource::s_typeRecord, name, &code));
    if (!source)
        return nullptr;
    // The primitive is kept in one place: with indices it already went into setIndexData, without
    // them the data source holds it.
    if (indexSource)
        source->setIndexSource(indexSource);
    else
        source->primitive = static_cast<int32_t>(primitive);

    code = source->createStreams(streamCount, false);
    // The condition also tests the code, so the first failing stream ends the loop and the source
    // is deleted below.
    for (uint32_t i = 0; i < streamCount && code == P_OK; ++i) {
        PRenderStream* stream = source->getStream(i);
        if (!stream)
            continue;
        PDataBlock* block = stream->dataBlock;
        if (!block) {
            code = P_ERR_NOT_INITIALIZED;
            break;
        }
        // An unknown stream name is no error: the data is tagged with RenderDataTypes::Null
        // instead.
        const PRenderDataType* meaning = PRenderDataType::find(streams[i].streamName);
        code = block->addSubStream(vertexCount, elementTypeOf(streams[i].renderDataTypeId),
                                   meaning ? meaning : &RenderDataTypes::Null);
        // Success without a sub-stream would leave index 0 pointing at nothing, so it is turned
        // into an error before the stream is given that index.
        if (code == P_OK && block->subStreamCount() == 0)
            code = P_ERR_OUT_OF_RANGE;
        if (code == P_OK)
            stream->subStream = 0;
    }
    if (code != P_OK) {
        delete source;
        return nullptr;
    }
    return source;
}

// Makes a set of one segment and links a new data source into it. The vertex, index and stream
// arguments go on unchanged to createRenderDataSource, so a null streams or a vertex count of 0
// fails there and comes back through the same code.
PSegmentSet* PUtility::createSegmentSet(PDatabase* database, const char* name, uint32_t vertexCount,
                                        uint32_t indexCount, uint32_t indexType, uint32_t primitive,
                                        uint32_t streamCount, const PElementDescription* streams, PResult* result)
{
    PResult local = P_OK;
    PResult& code = resultSlot(result, local);
    if (!database || !name) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    auto* set = static_cast<PSegmentSet*>(database->createNewObject(&PSegmentSet::s_typeRecord, name, &code));
    if (!set)
        return nullptr;
    code = set->setSegmentCount(1);
    PRenderDataSource* source = nullptr;
    if (code == P_OK) {
        PUniqueName sourceName(database, "source");
        source = sourceName.name() ? createRenderDataSource(database, sourceName.name(), vertexCount, indexCount,
                                                            indexType, primitive, streamCount, streams, &code)
                                   : nullptr;
        // When no name could be made, the source was not attempted and the code is still P_OK;
        // this gives the failure a code, the name's own where it has one.
        if (!source && code == P_OK)
            code = sourceName.result() != P_OK ? sourceName.result() : P_ERR_OUT_OF_MEMORY;
    }
    if (source) {
        code = set->setLink(0, source);
        if (code != P_OK)
            delete source;   // not the set's, so deleting the set would leave it behind
    }
    // No source is left at this point: it was never made, or it was deleted just above because the
    // link failed.
    if (code != P_OK) {
        delete set;
        return nullptr;
    }
    return set;
}

PSegmentSet* PUtility::createFullscreenSegmentSet(PDatabase* database, float uScale, float vScale, PResult* result,
                                                  bool flipY)
{
    PResult local = P_OK;
    PResult& code = resultSlot(result, local);
    if (!database) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    PUniqueName name(database, "fullscreenSegmentSet");
    if (!name.name()) {
        code = name.result() != P_OK ? name.result() : P_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    const PElementDescription streams[2] = {{P_TYPE_FLOAT3, StreamNames::Vertex}, {P_TYPE_FLOAT2, StreamNames::ST}};
    // With 0 indices no index source is made, so the index type is not used. The order of the
    // descriptions makes stream 0 the positions and stream 1 the texture coordinates, which the
    // fill loop below relies on.
    PSegmentSet* set = createSegmentSet(database, name.name(), 3, 0, P_TYPE_USHORT, P_PRIMITIVE_TRIANGLES, 2, streams, &code);
    if (!set)
        return nullptr;

    // One triangle over [-1, 3] x [-3h, h]: it covers the square [-1, 1] x [-1, 1] at depth 1, and
    // inside it the texture coordinates run from (0, 0) to (uScale, vScale).
    const float h = flipY ? 1.0f : -1.0f;
    // Without flipY, h is -1 and the corners are (-1, -1), (3, -1) and (-1, 3), so v grows with y;
    // with it they are (-1, 1), (3, 1) and (-1, -3), and v grows downwards. The doubled
    // coordinates fit because the far corner of the square is the midpoint of the long edge.
    const float positions[3][3] = {{-1.0f, h, 1.0f}, {3.0f, h, 1.0f}, {-1.0f, -3.0f * h, 1.0f}};
    const float st[3][2] = {{0.0f, 0.0f}, {2.0f * uScale, 0.0f}, {0.0f, 2.0f * vScale}};
    const PRenderDataSource* source = set->getSegment(0);
    for (uint32_t s = 0; s < 2; ++s) {
        PRenderStream* stream = source ? source->getStream(s) : nullptr;
        PDataBlock* block = stream ? stream->dataBlock : nullptr;
        const PDataBlockSubStream* layout = block ? block->getSubStream(static_cast<uint32_t>(stream->subStream)) : nullptr;
        auto* data = block ? static_cast<uint8_t*>(block->getData()) : nullptr;
        if (!layout || !data)
            continue;
        for (uint32_t v = 0; v < 3; ++v) {
            // The block decides its own layout: offset finds the first element and stride leads
            // from vertex to vertex. Three floats are written for a position and two for a texture
            // coordinate, as the descriptions above declare.
            auto* element = reinterpret_cast<float*>(data + layout->offset + v * layout->stride);
            for (uint32_t c = 0; c < (s == 0 ? 3u : 2u); ++c)
                element[c] = s == 0 ? positions[v][c] : st[v][c];
        }
    }
    return set;
}

void PUtility::destroySegmentSet(PSegmentSet* segmentSet)
{
    if (!segmentSet)
        return;
    // Every stream lets go of its block first; a block shared by several streams is deleted once.
    uint32_t blockCount = 0;
    // An upper bound for the list, counting shared blocks repeatedly: two segments linked to one
    // source of 2 streams give 4 places, though at most 2 are filled.
    uint32_t capacity = 0;
    for (uint32_t i = 0; i < segmentSet->segmentCount(); ++i)
        if (const PRenderDataSource* source = segmentSet->getSegment(i))
            capacity += source->streamCount();
    auto** blocks = capacity ? static_cast<PDataBlock**>(alignedMalloc16(sizeof(PDataBlock*) * capacity)) : nullptr;
    for (uint32_t i = 0; i < segmentSet->segmentCount(); ++i) {
        const PRenderDataSource* source = segmentSet->getSegment(i);
        for (uint32_t s = 0; source && s < source->streamCount(); ++s) {
            PRenderStream* stream = source->getStream(s);
            PDataBlock* block = stream ? stream->dataBlock : nullptr;
            // A source linked to two segments comes round twice; the second time its streams have
            // already let go of their blocks.
            if (!block)
                continue;
            stream->setDataBlock(nullptr, -1, PLinkHandler::defaultResolver());
            bool listed = false;
            for (uint32_t b = 0; b < blockCount && !listed; ++b)
                listed = blocks[b] == block;
            if (!listed && blocks)
                blocks[blockCount++] = block;
        }
    }
    for (uint32_t b = 0; b < blockCount; ++b)
        delete blocks[b];
    alignedFree(blocks);
    // The sources stay in their database: the set lets go of them before it goes.
    segmentSet->setSegmentCount(0);
    delete segmentSet;
}

} // namespace ZEMA
