// Render instances: what the visible traversal draws. A render instance is a shader instance plus
// the render streams that feed it. A render stream instance takes its streams from render data
// sources, matched to the stream definitions of the shader group, and draws through the index
// source of one of them; a multi-instance draws the same data several times with hardware
// instancing.
//
// Render instances belong to the materials library because matching, sorting and linking need the
// shader groups and instances defined here; render nodes reach them through the virtual
// operations and the plain fields below.
#pragma once

#include <cstdint>

#include "engine/core/PLayer.h"
#include "engine/core/PLink.h"
#include "engine/renderdata/PRenderInterfaceBound.h"
#include "engine/scene/PRenderNodeLinks.h"

namespace ZEMA {

class PCameraNode;
class PRenderDataSource;
class PRenderStream;
class PShaderGroup;
class PShaderInstance;
class PVisibleRenderNode;

namespace Attr {
extern int32_t RENDERINSTANCE_streamCount, RENDERINSTANCE_shader;
extern int32_t RENDERSTREAMINSTANCE_sourceCount, RENDERSTREAMINSTANCE_indices;
extern int32_t RENDERSTREAMMULTIINSTANCE_instanceCount;
}

// A sorted draw queue: a binary search tree of instances by (high, low) key. An equal key goes to
// the left of the node already there, so among equal keys the later instance comes first. Nodes
// come from the queue's own "BTreeNodes" pool.
class PRenderQueue {
public:
    struct Node {
        Node* left;
        Node* right;
        Node* parent;
        class PRenderInstance* instance;
        uint32_t keyLow;
        uint32_t keyHigh;
    };

    PRenderQueue();
    ~PRenderQueue();
    PRenderQueue(const PRenderQueue&) = delete;
    PRenderQueue& operator=(const PRenderQueue&) = delete;

    // 13 when no node can be had.
    PResult insert(PRenderInstance* instance, uint32_t keyLow, uint32_t keyHigh);
    // In ascending key order; null after the last.
    Node* first() const;
    static Node* next(const Node* node);
    uint32_t count() const { return m_count; }
    // Forgets every node (their memory goes back to the pool).
    void clear();

private:
    PPool m_pool;
    Node* m_root = nullptr;
    uint32_t m_count = 0;
};

// Order-preserving bit patterns of the queue keys.
uint32_t transparentQueueKey(float depth);   // of -depth: farther first
uint32_t opaqueDepthKey(float depth);        // the depth's bits, 0 for a negative depth

class PRenderInstance : public PRenderInterfaceBound, public PLayerUser {
    ZEMA_DECLARE_TYPE()
public:
    // All bits but 1 to 3: what a change of shader instance asks the back end to rebuild.
    static constexpr uint32_t DIRTY_SHADER = ~0xEu;

    PRenderInstance(PDatabase* database, const char* name);
    // Leaves its node, releases every link and the device data of live render interfaces.
    ~PRenderInstance() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;
    // After loading: prepare().
    PResult onLinksResolved() override;

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data,
                                               uint32_t dirtyMask) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;

    // 22 when the shader group's stream definition count differs from the stream count; else binds
    // (its error returned) and merges the group's layers into the effective mask.
    virtual PResult prepare();
    // The 12-bit hash of the names of the linked streams.
    virtual uint32_t computeStreamHash();
    // 3 for an index not below the stream count; else links the slot through the handler and
    // returns its result.
    virtual PResult setStream(uint32_t index, PRenderStream* stream, PLinkHandler* handler);
    // 13 when a larger array cannot be allocated (nothing changes).
    virtual PResult setStreamCount(uint32_t count);
    // Depth of the centre of the node's box for the camera (0 without node or camera).
    virtual float getDepth(PCameraNode* camera);
    // Per-traversal update when the instance is queued; false keeps it out of the queues.
    virtual bool beginTraversal(int32_t stamp, PCameraNode* camera);
    // Writes generated data straight into an interface's buffers; stores 0 and answers false here.
    virtual bool placeDynamicData(PRenderInterface* renderInterface, void* vertices, void* indices,
                                  uintptr_t* reservation);
    virtual bool evaluate(PCameraNode* renderContext, void* completion, void* drawInformation);
    // Calls render.
    virtual bool draw(PRenderInterface* renderInterface, uintptr_t argument = 0);
    // Generated data written to the given destinations; a render stream instance has none.
    virtual bool prepareEvaluation(PCameraNode* renderContext, void* vertices, void* indices) = 0;
    virtual bool isEvaluationDone() = 0;
    virtual bool render(PRenderInterface* renderInterface) = 0;
    // 0 when already linked; otherwise linkShaderInstance with the default link handler.
    virtual PResult setShaderInstance(PShaderInstance* shaderInstance, uint32_t flag);
    virtual PResult bind();
    virtual void unbind();

    // 0 when already linked. Marks the device data for rebuilding, refuses (5) a shader instance
    // without a group, links through the handler and, when the group changes, takes the group's
    // layers and sizes the stream slots to its stream definitions.
    PResult linkShaderInstance(PShaderInstance* shaderInstance, PLinkHandler* handler);

    // Enters the traversal's opaque or transparent queue by sort key and depth; nothing without a
    // shader group. 13 when a queue has no room.
    PResult queueForRender(PRenderQueue& opaque, PRenderQueue& transparent, PCameraNode* camera);

    uint32_t streamCount() const { return m_streams.count(); }
    PRenderStream* getStream(uint32_t index) const { return m_streams.get(index); }
    PShaderInstance* getShaderInstance() const { return m_shaderInstance; }
    PShaderGroup* getShaderGroup() const;
    bool isBound() const { return m_drawing != 0; }
    uint32_t streamHash() const { return m_streamHash; }
    uint64_t effectiveLayerMask() const { return m_effectiveLayerMask; }

    // Set by the render node that owns the instance (the owner link points at it too).
    PVisibleRenderNode* renderNode = nullptr;
    // The next instance of the owning node's list.
    PRenderInstance* nextInstance = nullptr;
    // Generated data the instance needs per draw: vertex bytes, and indices (negative: that many
    // 16-bit indices, positive: 32-bit ones).
    uint32_t dynamicVertexBytes = 0;
    int32_t dynamicIndexCount = 0;

protected:
    // Copies the shader link (sizing the clone's slots) and both layer masks into the clone.
    PResult copyInto(PRenderInstance* clone, PLinkHandler* handler);
    // The RENDERINSTANCE part of a file element, after the attributes of derived classes.
    PResult readInstancePart(PParser* parser);
    PResult writeInstancePart(PParser* parser);
    void releaseInstanceLinks();

    PLinkArray<PRenderStream> m_streams;
    PShaderInstance* m_shaderInstance = nullptr;
    uint8_t m_drawing = 0;
    uint32_t m_streamHash = 0;
    uint64_t m_effectiveLayerMask = 0;
};

class PRenderStreamInstance : public PRenderInstance {
    ZEMA_DECLARE_TYPE()
public:
    // Which stream of which source feeds a stream slot; {-1, -1} when none.
    struct StreamMapEntry {
        int32_t source;
        int32_t stream;
    };

    PRenderStreamInstance(PDatabase* database, const char* name);
    ~PRenderStreamInstance() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    // Sizes the stream map first: new entries {-1, -1}, 0 frees it, shrinking keeps it.
    PResult setStreamCount(uint32_t count) override;
    bool prepareEvaluation(PCameraNode* renderContext, void* vertices, void* indices) override;
    bool isEvaluationDone() override;
    // Draws the index data source's index source, or its primitive without indices; false when
    // nothing was drawn.
    bool render(PRenderInterface* renderInterface) override;
    // Links the shader instance; when its group changes and flag is not 0, matches the streams
    // (strictly) and binds again.
    PResult setShaderInstance(PShaderInstance* shaderInstance, uint32_t flag) override;
    // Links every stream slot to the stream its map entry names; 17 when that stream is missing.
    PResult bind() override;
    // Clears every stream slot.
    void unbind() override;
    // 3 for a bad index, 5 for a source that does not match the others (element and packet
    // counts); forgets the streams taken from the old source of the slot, then links the source.
    virtual PResult setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler);
    virtual PResult setIndexSource(PRenderDataSource* source, PLinkHandler* handler);

    // Growing keeps the links (13 on failure); shrinking clears the dropped ones, or every link when
    // keep is false.
    PResult setSourceCount(uint32_t count, bool keep);
    // One more source slot set through setSource; undone on failure.
    PResult addSource(PRenderDataSource* source, PLinkHandler* handler);
    // Every stream slot taken from that source slot is emptied and unmapped.
    void forgetSource(uint32_t index);
    // Fills the stream map from the sources: for each stream definition of the shader group, an
    // unclaimed stream of its render type first. 21 without a shader instance, 17 without sources
    // or streams, 7 (strict) when a definition finds no stream.
    PResult mapStreamsToShader(bool strict);

    uint32_t sourceCount() const { return m_sources.count(); }
    PRenderDataSource* getSource(uint32_t index) const { return m_sources.get(index); }
    PRenderDataSource* getIndexSource() const { return m_indexSource; }
    const StreamMapEntry* streamMap() const { return m_streamMap; }

protected:
    // The element count of the first stream that gives vertices (0 when none).
    uint32_t vertexCount() const;
    // The source checks of setSource; 0 when the source may go into the slot.
    PResult checkSource(uint32_t index, PRenderDataSource* source, bool compareElements) const;
    PResult linkSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler);
    void releaseStreamInstanceLinks();

    PLinkArray<PRenderDataSource> m_sources;
    PRenderDataSource* m_indexSource = nullptr;
    StreamMapEntry* m_streamMap = nullptr;
    uint32_t m_streamMapSize = 0;
};

class PRenderStreamMultiInstance : public PRenderStreamInstance {
    ZEMA_DECLARE_TYPE()
public:
    PRenderStreamMultiInstance(PDatabase* database, const char* name);

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    bool render(PRenderInterface* renderInterface) override;
    // Sources with packets are refused (5); element counts are not compared.
    PResult setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler) override;

    uint32_t instanceCount = 0;
};

// The process-wide buffer of generated render-instance data, set once at start-up: an owned buffer
// held before is freed; length 0 leaves none; a given buffer is used without being owned; without
// one, length bytes aligned to 128 are allocated and owned (13 when they cannot be).
PResult setRenderInstanceBuffer(uint32_t length, void* buffer);
void* getRenderInstanceBuffer(uint32_t* length);

} // namespace ZEMA
