/*
 * Ties a shader instance to numbered stream slots, keeps that pairing loadable, savable and
 * clonable, and sorts the resulting instances into depth- or state-ordered queues for drawing.
 * Files are read as link references by name, and prepare runs once the links resolve: it checks
 * the slot count against the shader group, binds, and builds the effective layer mask. Stream
 * instances add data sources and a map from slot to source and stream; bind fills empty slots from
 * that map, or updates the map from slots already filled. Replacing a source resets the map
 * entries that name it, so mapping must follow linking. A separate global buffer is managed at the
 * end.
 */
#include "PRenderInstance.h"

#include <cstring>

#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PSceneParser.h"
#include "PShaderGroup.h"
#include "PShaderInstance.h"

namespace ZEMA {

namespace Attr {
// The definition tables below store the addresses of these ids, and the read and write methods
// pass their values to the parser.
int32_t RENDERINSTANCE_streamCount, RENDERINSTANCE_shader;
int32_t RENDERSTREAMINSTANCE_sourceCount, RENDERSTREAMINSTANCE_indices;
int32_t RENDERSTREAMMULTIINSTANCE_instanceCount;
}

namespace {

const PAttributeDefinition s_instanceAttributes[] = {
    {"streamCount", &Attr::RENDERINSTANCE_streamCount, P_ATTR_INT},
    {"shader", &Attr::RENDERINSTANCE_shader, P_ATTR_STRING},
};
const PAttributeDefinition s_streamInstanceAttributes[] = {
    {"sourceCount", &Attr::RENDERSTREAMINSTANCE_sourceCount, P_ATTR_INT},
    {"indices", &Attr::RENDERSTREAMINSTANCE_indices, P_ATTR_STRING},
};
const PAttributeDefinition s_multiInstanceAttributes[] = {
    {"instanceCount", &Attr::RENDERSTREAMMULTIINSTANCE_instanceCount, P_ATTR_INT},
};

// The 16-bit name hash of one stream.
uint32_t streamNameHash(const char* name)
{
    // Only the low five bits of each character count, so ASCII letters hash alike in either case:
    // 'A' (0x41) and 'a' (0x61) both add 1. The name "a" gives 1973 * 33 + 1 = 65110. A null name
    // returns the seed, 1973.
    uint32_t hash = 1973;
    for (const char* c = name; c && *c; ++c)
        hash = (hash * 33 + (static_cast<uint8_t>(*c) & 31u)) & 0xFFFFu;
    return hash;
}

uint32_t floatBits(float value)
{
    // Copying the bytes gives the bit pattern without breaking the aliasing rules, as a pointer
    // cast would.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// 5 when the mask holds every bit already; else the bits are added.
PResult mergeLayerMask(uint64_t* mask, uint64_t bits)
{
    if ((*mask & bits) == bits)
        return P_ERR_INVALID_ARGUMENT;
    *mask |= bits;
    return P_OK;
}

// Slots of a source can be empty, so the first stream is the first non-null one, not simply number
// 0. Returns null when there is none.
PRenderStream* firstStream(const PRenderDataSource* source)
{
    for (uint32_t i = 0; i < source->streamCount(); ++i)
        if (PRenderStream* stream = source->getStream(i))
            return stream;
    return nullptr;
}

// A missing stream and a stream without a data block both count as 0 elements, so callers need no
// null checks of their own.
uint32_t elementCountOf(const PRenderStream* stream)
{
    return stream && stream->dataBlock ? stream->dataBlock->elementCount() : 0;
}

// The buffer handed out by getRenderInstanceBuffer. The owned flag is set only for memory
// allocated by setRenderInstanceBuffer, which frees just that kind; a caller's buffer stays the
// caller's.
struct RenderInstanceBuffer {
    void* data = nullptr;
    uint32_t length = 0;
    bool owned = false;
};
RenderInstanceBuffer g_instanceBuffer;

} // namespace

ZEMA_DEFINE_TYPE(PRenderInstance, "RENDERINSTANCE", nullptr, PRenderInterfaceBound, s_instanceAttributes);
ZEMA_DEFINE_TYPE(PRenderStreamInstance, "RENDERSTREAMINSTANCE", PObject::createInBlock<PRenderStreamInstance>,
                 PRenderInstance, s_streamInstanceAttributes);
ZEMA_DEFINE_TYPE(PRenderStreamMultiInstance, "RENDERSTREAMMULTIINSTANCE",
                 PObject::createInBlock<PRenderStreamMultiInstance>, PRenderStreamInstance, s_multiInstanceAttributes);

// ---- queues ---------------------------------------------------------------------------------------

uint32_t transparentQueueKey(float depth)
{
    // Maps depth to an unsigned key that grows as depth shrinks, so an ascending walk draws the
    // farthest first. Negating reverses the order; inverting negative floats and setting the top
    // bit of the others makes their bits compare like numbers. Depth 2 gives ~0xC0000000 =
    // 0x3FFFFFFF, depth 1 gives ~0xBF800000 = 0x407FFFFF, and depth -1 gives 0xBF800000.
    const uint32_t bits = floatBits(-depth);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// The bits of positive floats already rise with their value, so nearer instances get smaller keys:
// 1.0 gives 0x3F800000 and 2.0 gives 0x40000000. Negative depths would have the sign bit set and
// sort last, so they all become 0 and come first.
uint32_t opaqueDepthKey(float depth)
{
    return depth < 0.0f ? 0u : floatBits(depth);
}

PRenderQueue::PRenderQueue()
{
    m_pool.initialize(sizeof(Node), 100, "BTreeNodes");
}

// Drops the nodes with their pool, with no walk over the tree. The queue holds plain pointers to
// the instances and does not destroy them.
PRenderQueue::~PRenderQueue()
{
    m_pool.destroy();
}

// Adds a node to an unbalanced binary tree ordered by keyHigh, then keyLow. The shape follows the
// insertion order, so keys arriving already sorted build a chain and each insert walks all of it.
// Nothing stops the same instance from being queued twice.
PResult PRenderQueue::insert(PRenderInstance* instance, uint32_t keyLow, uint32_t keyHigh)
{
    Node* node = static_cast<Node*>(m_pool.allocate());
    if (!node)
        return P_ERR_OUT_OF_MEMORY;
    *node = Node{nullptr, nullptr, nullptr, instance, keyLow, keyHigh};
    // Following the address of the link, rather than the node, lets the root and both child cases
    // share one final store.
    Node** link = &m_root;
    Node* parent = nullptr;
    while (*link) {
        parent = *link;
        // Equal keys go to the left, so among equals the one inserted last is visited first.
        const bool greater = keyHigh > parent->keyHigh || (keyHigh == parent->keyHigh && keyLow > parent->keyLow);
        link = greater ? &parent->right : &parent->left;
    }
    // The parent stays null for the root, which is where next and clear stop climbing.
    node->parent = parent;
    *link = node;
    ++m_count;
    return P_OK;
}

// The leftmost node has the smallest key. An empty queue gives null, and next accepts null too, so
// a loop over both needs no special case.
PRenderQueue::Node* PRenderQueue::first() const
{
    Node* node = m_root;
    while (node && node->left)
        node = node->left;
    return node;
}

// In-order successor through the parent links, so walking needs neither a stack nor any state in
// the queue.
PRenderQueue::Node* PRenderQueue::next(const Node* node)
{
    if (!node)
        return nullptr;
    // With a right subtree, the next larger key is that subtree's leftmost node.
    if (node->right) {
        Node* n = node->right;
        while (n->left)
            n = n->left;
        return n;
    }
    // Without one, climb out of every right branch; the first ancestor reached from its left side
    // comes next. After the largest key the climb ends at the root, whose null parent ends the
    // walk.
    while (node->parent && node->parent->right == node)
        node = node->parent;
    return node->parent;
}

void PRenderQueue::clear()
{
    // Children before parents, so every node is freed once.
    Node* node = m_root;
    while (node) {
        if (node->left) {
            node = node->left;
        } else if (node->right) {
            node = node->right;
        } else {
            // The parent must be read before the node is freed, and its link to the node cleared,
            // or the loop would descend into freed memory again. The loop uses no recursion, so a
            // long chain costs no call stack.
            Node* parent = node->parent;
            if (parent)
                (parent->left == node ? parent->left : parent->right) = nullptr;
            m_pool.free(node);
            node = parent;
        }
    }
    m_root = nullptr;
    m_count = 0;
}

// ---- render instance ------------------------------------------------------------------------------

PRenderInstance::PRenderInstance(PDatabase* database, const char* name) : PRenderInterfaceBound(database, name)
{
    localDataManager = coreLocalDataManager();
    // Until a shader group adds its bits, the instance's own layers are the effective ones.
    m_effectiveLayerMask = layerMask;
}

// The node lets go of the instance first, while its links and render data still exist. The stream
// slots are cleared through the links before their storage is freed.
PRenderInstance::~PRenderInstance()
{
    if (renderNode)
        renderNode->removeRenderInstance(this);
    releaseInstanceLinks();
    releaseRenderData();
    m_streams.freeStorage();
}

// Called from the destructor as well as from releaseLinkRequests, so it has to cope with links
// that are already empty.
void PRenderInstance::releaseInstanceLinks()
{
    PLinkProxy<PShaderInstance> shader(&m_shaderInstance);
    PLinkProxyBase::clearLink(this, shader);
    m_streams.clearAll(this);
}

PResult PRenderInstance::releaseLinkRequests()
{
    releaseInstanceLinks();
    return PRenderInterfaceBound::releaseLinkRequests();
}

// Null either when no shader is linked or when the linked one reports no group; callers treat both
// as having no group.
PShaderGroup* PRenderInstance::getShaderGroup() const
{
    return m_shaderInstance ? m_shaderInstance->getShaderGroup() : nullptr;
}

PRenderInterfaceBoundData* PRenderInstance::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface ? renderInterface->createRenderInstanceData(this) : nullptr;
}

// Without an interface there is nothing to update, so the existing data is handed back unchanged
// instead of being lost.
PRenderInterfaceBoundData* PRenderInstance::updateBoundData(PRenderInterface* renderInterface,
                                                            PRenderInterfaceBoundData* data, uint32_t dirtyMask)
{
    return renderInterface ? renderInterface->updateRenderInstanceData(this, data, dirtyMask) : data;
}

void PRenderInstance::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    if (renderInterface)
        renderInterface->releaseRenderInstanceData(data);
}

PResult PRenderInstance::onLinksResolved()
{
    return prepare();
}

// Makes a fully linked instance ready to draw. A stream count that differs from the group's is
// refused before binding, because slots and stream definitions are matched by index.
PResult PRenderInstance::prepare()
{
    PShaderGroup* group = getShaderGroup();
    if (group && group->streamCount() != streamCount())
        return P_ERR_LINK_MODIFIED;
    const PResult result = bind();
    if (result != P_OK)
        return result;
    // Rebuilt from layerMask each time, so bits from an earlier shader group do not pile up. The
    // merge result is ignored because its error only means that the group's bits were there
    // already.
    m_effectiveLayerMask = layerMask;
    if (group)
        mergeLayerMask(&m_effectiveLayerMask, group->layerMask);
    return P_OK;
}

// Folds the stream names into a value of at most 12 bits, which queueForRender puts into the
// opaque sort key. XOR makes the order of the slots irrelevant, but two streams with equal name
// hashes cancel out. One stream named "a" gives 65110 >> 4 = 4069; no streams give 0.
uint32_t PRenderInstance::computeStreamHash()
{
    uint32_t hash = 0;
    for (uint32_t i = 0; i < m_streams.count(); ++i)
        if (const PRenderStream* stream = m_streams.get(i))
            hash ^= streamNameHash(stream->getName());
    m_streamHash = hash >> 4;
    return m_streamHash;
}

// Every change of a slot should go through here so that the stream hash keeps up. A null handler
// selects the default resolver, except when the stream is null as well.
PResult PRenderInstance::setStream(uint32_t index, PRenderStream* stream, PLinkHandler* handler)
{
    if (index >= m_streams.count())
        return P_ERR_OUT_OF_RANGE;
    PLinkProxy<PRenderStream> proxy(m_streams.field(index));
    // Emptying a slot without a handler also drops a reference still waiting in it.
    PResult result;
    if (!stream && !handler)
        result = PLinkProxyBase::clearLink(this, proxy);
    else
        result = (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, stream, proxy);
    // Recomputed even when the handler reports an error, so the hash matches whatever the slot now
    // holds.
    computeStreamHash();
    return result;
}

PResult PRenderInstance::setStreamCount(uint32_t count)
{
    const PResult result = m_streams.resize(this, count);
    if (result == P_OK)
        computeStreamHash();
    return result;
}

// Depth of the centre of the node's bounds, moved to world space before the camera measures it.
// Bounds from -1 to 3 on x have their centre at 1. Without a node or camera the result is 0, so
// the instance can still be queued.
float PRenderInstance::getDepth(PCameraNode* camera)
{
    const PNode* node = renderNode;
    if (!node || !camera)
        return 0.0f;
    const PVector3 centre{(node->boundsMin.x + node->boundsMax.x) * 0.5f, (node->boundsMin.y + node->boundsMax.y) * 0.5f,
                          (node->boundsMin.z + node->boundsMax.z) * 0.5f};
    return camera->computeDepth(node->worldMatrix.transformPoint(centre));
}

bool PRenderInstance::beginTraversal(int32_t, PCameraNode*)
{
    return true;
}

bool PRenderInstance::placeDynamicData(PRenderInterface*, void*, void*, uintptr_t* reservation)
{
    // Zeroing the reservation means a caller that ignores the false result does not pass on an
    // uninitialized value.
    if (reservation)
        *reservation = 0;
    return false;
}

bool PRenderInstance::evaluate(PCameraNode*, void*, void*)
{
    return true;
}

// The reservation is ignored here because placeDynamicData of this class reserves nothing.
bool PRenderInstance::draw(PRenderInterface* renderInterface, uintptr_t)
{
    return render(renderInterface);
}

// The second argument is unused here; the stream instance's version uses it to ask for its streams
// to be mapped again.
PResult PRenderInstance::setShaderInstance(PShaderInstance* shaderInstance, uint32_t)
{
    if (shaderInstance == m_shaderInstance)
        return P_OK;
    return linkShaderInstance(shaderInstance, PLinkHandler::defaultResolver());
}

PResult PRenderInstance::bind()
{
    m_drawing = 1;
    return P_OK;
}

void PRenderInstance::unbind()
{
    m_drawing = 0;
}

// Links a shader and fits the instance to its group. A shader without a group is refused before
// the old link is touched, since neither the slot count nor the layer bits could be known.
PResult PRenderInstance::linkShaderInstance(PShaderInstance* shaderInstance, PLinkHandler* handler)
{
    if (shaderInstance == m_shaderInstance)
        return P_OK;
    // Set before the checks below, so a refused or failed link also leaves the instance marked
    // dirty.
    markDirty(DIRTY_SHADER);
    PShaderGroup* group = shaderInstance ? shaderInstance->getShaderGroup() : nullptr;
    if (shaderInstance && !group)
        return P_ERR_INVALID_ARGUMENT;
    // Must be read before handleLink, which can replace the shader that getShaderGroup looks at.
    PShaderGroup* previous = getShaderGroup();
    PLinkProxy<PShaderInstance> proxy(&m_shaderInstance);
    const PResult result = (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, shaderInstance, proxy);
    if (result != P_OK)
        return result;
    // Within one group the slot count and layer bits stay the same, and clearing the shader leaves
    // both as they were.
    if (!shaderInstance || group == previous)
        return P_OK;
    m_effectiveLayerMask = layerMask | group->layerMask;
    return setStreamCount(group->streamCount());
}

// Puts the instance into one of the two queues. Transparent instances sort by depth alone, far to
// near. Opaque ones sort by shader key and stream hash first, so similar state is drawn together,
// and near to far only within equal state. An instance without a shader group is left out, and
// that counts as success.
PResult PRenderInstance::queueForRender(PRenderQueue& opaque, PRenderQueue& transparent, PCameraNode* camera)
{
    const PShaderGroup* group = getShaderGroup();
    if (!group)
        return P_OK;
    const float depth = getDepth(camera);
    if (group->instancesRequireSorting)
        return transparent.insert(this, 0, transparentQueueKey(depth));
    // The group came from m_shaderInstance, so that pointer cannot be null here.
    return opaque.insert(this, opaqueDepthKey(depth), m_shaderInstance->renderSortKey() | m_streamHash);
}

// ---- files ------------------------------------------------------------------------------------------

PResult PRenderInstance::read(PParser* parser)
{
    return readInstancePart(parser);
}

// Kept apart from read so that PRenderStreamInstance can read its own attributes first and then
// reuse this part. The sequence is attributes, base class data, RISTREAM elements, layers, and
// writeInstancePart must keep the same one.
PResult PRenderInstance::readInstancePart(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t count = 0;
    if (!parser->getAttribute(Attr::RENDERINSTANCE_streamCount, &count) || count < 0)
        return P_ERR_CORRUPT_DATA;
    // The slots must exist before the RISTREAM loop, which checks every id against their count.
    setStreamCount(static_cast<uint32_t>(count));
    const char* shader = nullptr;
    if (!parser->readStringAttribute(Attr::RENDERINSTANCE_shader, &shader) || !shader)
        return P_ERR_CORRUPT_DATA;
    // Only a reference by name is stored here; onLinksResolved runs prepare once the real objects
    // are known.
    PLinkProxy<PShaderInstance> shaderProxy(&m_shaderInstance);
    PResult result = PLinkProxyBase::setLinkReference(this, shader, shaderProxy);
    if (result != P_OK)
        return result;
    result = PRenderInterfaceBound::read(parser);
    if (result != P_OK)
        return result;

    // The number of these elements is not fixed: slots without one stay empty, which matches the
    // way writing skips them.
    while (parser->currentElement() == &Element::RISTREAM) {
        int32_t id = -1;
        const char* stream = nullptr;
        if (!parser->getAttribute(Attr::RISTREAM_id, &id) || !parser->readStringAttribute(Attr::RISTREAM_stream, &stream) ||
            !stream)
            return P_ERR_CORRUPT_DATA;
        // The id comes from the file: a slot the instance does not have is refused.
        if (id < 0 || static_cast<uint32_t>(id) >= m_streams.count())
            return P_ERR_CORRUPT_DATA;
        PLinkProxy<PRenderStream> proxy(m_streams.field(static_cast<uint32_t>(id)));
        result = PLinkProxyBase::setLinkReference(this, stream, proxy);
        if (result != P_OK)
            return result;
        parser->skipPastElement();
    }
    return readLayers(parser);
}

PResult PRenderInstance::write(PParser* parser)
{
    return writeInstancePart(parser);
}

// Each step runs only while the result is still P_OK, so the first failure stops the output and is
// the one returned.
PResult PRenderInstance::writeInstancePart(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_streams.count());
    PResult result = parser->writeAttribute(Attr::RENDERINSTANCE_streamCount, P_ATTR_INT, &count);
    PConstLinkProxy<PShaderInstance> shader(&m_shaderInstance);
    if (result == P_OK)
        result = parser->writeLinkAttribute(Attr::RENDERINSTANCE_shader, P_ATTR_LINK, &shader);
    if (result == P_OK)
        result = PRenderInterfaceBound::write(parser);
    for (uint32_t i = 0; i < m_streams.count() && result == P_OK; ++i) {
        // Empty slots and streams marked as not saved are skipped, but the id keeps the slot
        // number. With slots 0 and 2 filled out of three, the file holds streamCount 3 and ids 0
        // and 2.
        PRenderStream* stream = m_streams.get(i);
        if (!stream || stream->isNotSaved())
            continue;
        const int32_t id = static_cast<int32_t>(i);
        PConstLinkProxy<PRenderStream> proxy(m_streams.field(i));
        result = parser->beginElement(&Element::RISTREAM);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::RISTREAM_id, P_ATTR_INT, &id);
        if (result == P_OK)
            result = parser->writeLinkAttribute(Attr::RISTREAM_stream, P_ATTR_LINK, &proxy);
        if (result == P_OK)
            result = parser->closeElement();
    }
    if (result == P_OK)
        result = writeLayers(parser);
    return result;
}

// The target must be a PRenderInstance or derived from it, because the cast below is unchecked.
PResult PRenderInstance::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PRenderInterfaceBound::cloneInto(target, handler);
    if (result == P_OK)
        result = copyInto(static_cast<PRenderInstance*>(target), handler);
    return result;
}

// Copies the shader link and the masks but not the streams. A clone that already has a shader
// keeps it; otherwise linking also gives the clone as many slots as the group defines.
PResult PRenderInstance::copyInto(PRenderInstance* clone, PLinkHandler* handler)
{
    if (!clone->m_shaderInstance && m_shaderInstance) {
        const PResult result = clone->linkShaderInstance(m_shaderInstance, handler);
        if (result != P_OK)
            return result;
    }
    // The masks follow the link because linkShaderInstance works out the clone's effective mask
    // from the clone's own layerMask, which is not copied until here.
    clone->layerMask = layerMask;
    clone->m_effectiveLayerMask = m_effectiveLayerMask;
    return P_OK;
}

// ---- render stream instance ---------------------------------------------------------------------

PRenderStreamInstance::PRenderStreamInstance(PDatabase* database, const char* name) : PRenderInstance(database, name)
{
}

// Frees only what this class adds; the base destructor clears the stream slots afterwards and does
// not need the map.
PRenderStreamInstance::~PRenderStreamInstance()
{
    releaseStreamInstanceLinks();
    m_sources.freeStorage();
    alignedFree(m_streamMap);
    m_streamMap = nullptr;
    m_streamMapSize = 0;
}

void PRenderStreamInstance::releaseStreamInstanceLinks()
{
    m_sources.clearAll(this);
    PLinkProxy<PRenderDataSource> indices(&m_indexSource);
    PLinkProxyBase::clearLink(this, indices);
}

PResult PRenderStreamInstance::releaseLinkRequests()
{
    releaseStreamInstanceLinks();
    return PRenderInstance::releaseLinkRequests();
}

// Keeps m_streamMap at least as long as the slot array, since other methods index both with the
// same number. Growing allocates a new map before the slots are resized, so a failed allocation
// leaves both as they were. Shrinking keeps the longer map.
PResult PRenderStreamInstance::setStreamCount(uint32_t count)
{
    if (count == 0) {
        alignedFree(m_streamMap);
        m_streamMap = nullptr;
        m_streamMapSize = 0;
    } else if (count > streamCount()) {
        auto* map = static_cast<StreamMapEntry*>(alignedMalloc16(sizeof(StreamMapEntry) * count));
        if (!map)
            return P_ERR_OUT_OF_MEMORY;
        // Entries beyond the current slot count are leftovers from a shrink and must not come
        // back. Going from 4 slots to 2 and then to 3 keeps entries 0 and 1 and sets entry 2 to
        // {-1, -1}.
        const uint32_t kept = streamCount() < m_streamMapSize ? streamCount() : m_streamMapSize;
        for (uint32_t i = 0; i < count; ++i)
            map[i] = i < kept ? m_streamMap[i] : StreamMapEntry{-1, -1};
        alignedFree(m_streamMap);
        m_streamMap = map;
        m_streamMapSize = count;
    }
    return PRenderInstance::setStreamCount(count);
}

bool PRenderStreamInstance::prepareEvaluation(PCameraNode*, void*, void*)
{
    return true;
}

bool PRenderStreamInstance::isEvaluationDone()
{
    return true;
}

// Takes the count from the first non-empty stream whose type is unknown or has flag 0. If a
// flagged stream has 10 elements and the next, unflagged one has 24, the result is 24. Returns 0
// when no stream qualifies.
uint32_t PRenderStreamInstance::vertexCount() const
{
    for (uint32_t i = 0; i < m_streams.count(); ++i) {
        const PRenderStream* stream = m_streams.get(i);
        if (!stream)
            continue;
        const PRenderDataType* type = stream->getRenderDataType();
        const uint32_t count = elementCountOf(stream);
        if ((!type || type->flag() == 0) && count != 0)
            return count;
    }
    return 0;
}

// The index source decides how to draw. Real indices draw themselves and get the vertex count; a
// source without indices can still name a primitive, which draws the vertices in sequence. False
// means nothing was drawn.
bool PRenderStreamInstance::render(PRenderInterface* renderInterface)
{
    if (!m_indexSource || !renderInterface)
        return false;
    const uint32_t vertices = vertexCount();
    if (PRenderIndexSource* indices = m_indexSource->getIndexSource())
        return indices->render(renderInterface, vertices);
    if (m_indexSource->primitive != P_PRIMITIVE_NONE)
        return renderInterface->drawArrays(m_indexSource->primitive, 0, vertices);
    return false;
}

// With a nonzero flag and a new shader group, the streams are matched to the new definitions and
// loaded again. The old group is read before linking, because afterwards it can no longer be
// found.
PResult PRenderStreamInstance::setShaderInstance(PShaderInstance* shaderInstance, uint32_t flag)
{
    PShaderGroup* previous = getShaderGroup();
    PResult result = linkShaderInstance(shaderInstance, PLinkHandler::defaultResolver());
    if (result != P_OK)
        return result;
    if (!shaderInstance || shaderInstance->getShaderGroup() == previous || flag == 0)
        return P_OK;
    result = mapStreamsToShader(true);
    if (result != P_OK)
        return result;
    // Needed before bind, which returns at once while m_drawing is set. Emptying the slots also
    // makes bind fill them from the new map; streams left in place would overwrite that map with
    // their old positions.
    unbind();
    return bind();
}

// Brings slots and map into agreement, in either direction for each slot. m_drawing is set only at
// the end, so a call that fails can be repeated.
PResult PRenderStreamInstance::bind()
{
    if (m_drawing)
        return P_OK;
    for (uint32_t i = 0; i < m_streams.count(); ++i) {
        StreamMapEntry& entry = m_streamMap[i];
        PRenderStream* stream = m_streams.get(i);
        PObject* owner = stream ? stream->getOwner() : nullptr;
        // A slot already holding a stream from a data source wins over the map. Its position is
        // recorded instead: the third stream of source 1 becomes {1, 2}. The type check must come
        // before the cast, since an owner may be another kind of object.
        if (owner && owner->isA(&PRenderDataSource::s_typeRecord)) {
            const auto* source = static_cast<const PRenderDataSource*>(owner);
            for (uint32_t s = 0; s < m_sources.count(); ++s)
                if (m_sources.get(s) == source) {
                    entry.source = static_cast<int32_t>(s);
                    break;
                }
            for (uint32_t k = 0; k < source->streamCount(); ++k)
                if (source->getStream(k) == stream) {
                    entry.stream = static_cast<int32_t>(k);
                    break;
                }
            continue;
        }
        // An unset or out-of-range source number leaves the slot as it is. Once the source is
        // found, though, a stream number it cannot supply is an error.
        if (entry.source < 0 || static_cast<uint32_t>(entry.source) >= m_sources.count())
            continue;
        const PRenderDataSource* source = m_sources.get(static_cast<uint32_t>(entry.source));
        if (!source)
            continue;
        if (entry.stream < 0 || static_cast<uint32_t>(entry.stream) >= source->streamCount())
            return P_ERR_INSUFFICIENT_DATA;
        PRenderStream* mapped = source->getStream(static_cast<uint32_t>(entry.stream));
        if (!mapped)
            return P_ERR_INSUFFICIENT_DATA;
        setStream(i, mapped, PLinkHandler::defaultResolver());
    }
    m_drawing = 1;
    return P_OK;
}

// Empties the slots but keeps the map, from which the next bind can fill them again.
void PRenderStreamInstance::unbind()
{
    if (!m_drawing)
        return;
    m_drawing = 0;
    for (uint32_t i = 0; i < m_streams.count(); ++i)
        setStream(i, nullptr, nullptr);
}

// Tests whether a source fits beside the others without changing anything. The entry at index is
// skipped because it is about to be replaced. Null passes, so a slot can always be emptied.
PResult PRenderStreamInstance::checkSource(uint32_t index, PRenderDataSource* source, bool compareElements) const
{
    if (index >= m_sources.count())
        return P_ERR_OUT_OF_RANGE;
    if (!source)
        return P_OK;
    const PRenderStream* first = firstStream(source);
    for (uint32_t i = 0; i < m_sources.count(); ++i) {
        const PRenderDataSource* other = m_sources.get(i);
        if (i == index || !other)
            continue;
        // Sources without packets must also agree on the element count of their first stream: 24
        // beside 36 is refused. A source with no stream at all has nothing to compare and passes
        // this test.
        if (compareElements && source->packetCount() == 0) {
            const PRenderStream* otherFirst = firstStream(other);
            if (first && otherFirst && elementCountOf(first) != elementCountOf(otherFirst))
                return P_ERR_INVALID_ARGUMENT;
        }
        if (source->packetCount() != other->packetCount())
            return P_ERR_INVALID_ARGUMENT;
    }
    return P_OK;
}

// Does not check the index itself; both setSource versions call checkSource first. Slots fed by
// the old source are emptied before the link changes, so none of them keeps a stream of a source
// that is no longer listed.
PResult PRenderStreamInstance::linkSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler)
{
    forgetSource(index);
    PLinkProxy<PRenderDataSource> proxy(m_sources.field(index));
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, source, proxy);
}

PResult PRenderStreamInstance::setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler)
{
    const PResult result = checkSource(index, source, true);
    return result != P_OK ? result : linkSource(index, source, handler);
}

PResult PRenderStreamInstance::setIndexSource(PRenderDataSource* source, PLinkHandler* handler)
{
    PLinkProxy<PRenderDataSource> proxy(&m_indexSource);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, source, proxy);
}

PResult PRenderStreamInstance::setSourceCount(uint32_t count, bool keep)
{
    if (!keep && count < m_sources.count())
        m_sources.clearAll(this);
    return m_sources.resize(this, count);
}

// Grows the list by one and fills the new entry; a refused source takes the list back to its
// former length.
PResult PRenderStreamInstance::addSource(PRenderDataSource* source, PLinkHandler* handler)
{
    const uint32_t index = m_sources.count();
    PResult result = setSourceCount(index + 1, true);
    if (result != P_OK)
        return result;
    result = setSource(index, source, handler);
    if (result != P_OK)
        setSourceCount(index, true);
    return result;
}

// Resets the map entries that name this source and empties their slots. They stay unset until
// mapStreamsToShader or a bind with filled slots records a new position.
void PRenderStreamInstance::forgetSource(uint32_t index)
{
    for (uint32_t i = 0; i < m_streams.count(); ++i) {
        if (m_streamMap[i].source != static_cast<int32_t>(index))
            continue;
        m_streamMap[i] = StreamMapEntry{-1, -1};
        setStream(i, nullptr, nullptr);
    }
}

// Chooses a source stream of the right render type for each stream definition of the shader group.
// Only the map is written; bind puts the streams into the slots. In strict mode a definition
// without a match stops the mapping with an error, but entries set before it stay. Otherwise the
// unmatched entry keeps its old value.
PResult PRenderStreamInstance::mapStreamsToShader(bool strict)
{
    if (!m_shaderInstance)
        return P_ERR_NOT_INITIALIZED;
    if (m_sources.count() == 0)
        return P_ERR_INSUFFICIENT_DATA;
    const PShaderGroup* group = getShaderGroup();

    // One stream on offer: its type, its position, and the last definition that took it, or -1
    // while it is free.
    struct Candidate {
        const PRenderDataType* type;
        int32_t source;
        int32_t stream;
        int32_t claim;
    };
    // An upper bound that includes empty stream positions. Sources with packets are left out here
    // and in the filling loop; both must use the same test or the array could overflow.
    uint32_t total = 0;
    for (uint32_t s = 0; s < m_sources.count(); ++s)
        if (const PRenderDataSource* source = m_sources.get(s); source && source->packetCount() == 0)
            total += source->streamCount();
    Candidate* candidates = total ? static_cast<Candidate*>(alignedMalloc16(sizeof(Candidate) * total)) : nullptr;
    if (total && !candidates)
        return P_ERR_OUT_OF_MEMORY;
    uint32_t count = 0;
    for (uint32_t s = 0; s < m_sources.count(); ++s) {
        const PRenderDataSource* source = m_sources.get(s);
        if (!source || source->packetCount() != 0)
            continue;
        for (uint32_t k = 0; k < source->streamCount(); ++k)
            if (const PRenderStream* stream = source->getStream(k))
                candidates[count++] = Candidate{stream->getRenderDataType(), static_cast<int32_t>(s),
                                                static_cast<int32_t>(k), -1};
    }
    if (count == 0) {
        alignedFree(candidates);
        return P_ERR_INSUFFICIENT_DATA;
    }

    PResult result = P_OK;
    const uint32_t definitions = group ? group->streamCount() : 0;
    for (uint32_t i = 0; i < definitions && i < m_streams.count(); ++i) {
        const PRenderDataType* wanted = group->streamDefinition(i)->renderType;
        Candidate* best = nullptr;
        // The lowest claim wins, and the first found wins a tie. With two streams of one type and
        // three definitions wanting it, definition 0 takes the first, 1 takes the second, and 2
        // returns to the first, since claim 0 is lower than claim 1.
        for (uint32_t c = 0; c < count; ++c) {
            Candidate& candidate = candidates[c];
            // Unclaimed streams go first; once every stream of a type is claimed, the one claimed by
            // the earliest definition serves again.
            if (wanted && candidate.type == wanted && candidate.claim < 1000 &&
                (!best || candidate.claim < best->claim))
                best = &candidate;
        }
        if (!best) {
            if (strict) {
                result = P_ERR_INSUFFICIENT_INFORMATION;
                break;
            }
            continue;
        }
        best->claim = static_cast<int32_t>(i);
        m_streamMap[i] = StreamMapEntry{best->source, best->stream};
    }
    alignedFree(candidates);
    return result;
}

// Reads attributes, the inherited part, one element per source and one per stream slot, in that
// sequence. A different element where one is expected makes the data corrupt.
PResult PRenderStreamInstance::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t sources = 0;
    if (!parser->getAttribute(Attr::RENDERSTREAMINSTANCE_sourceCount, &sources) || sources < 0)
        return P_ERR_CORRUPT_DATA;
    // Every source and every stream is an element of its own.
    int32_t streams = 0;
    parser->getAttribute(Attr::RENDERINSTANCE_streamCount, &streams);
    // Both counts are checked against what the element can hold before anything is allocated for
    // them. The sum is made in 64 bits, as two large 32-bit counts could overflow.
    if (streams < 0 ||
        !elementCanHold(parser, static_cast<uint64_t>(sources) + static_cast<uint64_t>(streams),
                        PSceneParser::MINIMUM_ELEMENT_BYTES))
        return P_ERR_CORRUPT_DATA;
    setSourceCount(static_cast<uint32_t>(sources), true);
    const char* indices = nullptr;
    // The index source is optional, so a missing attribute is not an error.
    if (parser->readStringAttribute(Attr::RENDERSTREAMINSTANCE_indices, &indices) && indices && *indices) {
        PLinkProxy<PRenderDataSource> proxy(&m_indexSource);
        const PResult result = PLinkProxyBase::setLinkReference(this, indices, proxy);
        if (result != P_OK)
            return result;
    }
    PResult result = readInstancePart(parser);
    if (result != P_OK)
        return result;

    // These elements carry no index; their position in the file is the source number that the map
    // entries refer to.
    for (uint32_t s = 0; s < m_sources.count(); ++s) {
        const char* source = nullptr;
        if (parser->currentElement() != &Element::RENDERINSTANCESOURCE ||
            !parser->readStringAttribute(Attr::RENDERINSTANCESOURCE_source, &source) || !source)
            return P_ERR_CORRUPT_DATA;
        PLinkProxy<PRenderDataSource> proxy(m_sources.field(s));
        result = PLinkProxyBase::setLinkReference(this, source, proxy);
        if (result != P_OK)
            return result;
        parser->skipPastElement();
    }
    for (uint32_t i = 0; i < m_streams.count(); ++i) {
        int32_t sourceId = -1, streamId = -1;
        if (parser->currentElement() != &Element::RENDERINSTANCESTREAM ||
            !parser->getAttribute(Attr::RENDERINSTANCESTREAM_sourceID, &sourceId) ||
            !parser->getAttribute(Attr::RENDERINSTANCESTREAM_streamID, &streamId))
            return P_ERR_CORRUPT_DATA;
        // Stored as read, without a range check: bind compares both numbers with the actual counts
        // before using them.
        m_streamMap[i] = StreamMapEntry{sourceId, streamId};
        parser->skipPastElement();
    }
    return P_OK;
}

// Must produce the sequence that read expects, with this class's attributes ahead of the inherited
// part.
PResult PRenderStreamInstance::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t sources = static_cast<int32_t>(m_sources.count());
    PResult result = parser->writeAttribute(Attr::RENDERSTREAMINSTANCE_sourceCount, P_ATTR_INT, &sources);
    if (result == P_OK && m_indexSource) {
        PConstLinkProxy<PRenderDataSource> proxy(&m_indexSource);
        result = parser->writeLinkAttribute(Attr::RENDERSTREAMINSTANCE_indices, P_ATTR_LINK, &proxy);
    }
    if (result == P_OK)
        result = writeInstancePart(parser);
    for (uint32_t s = 0; s < m_sources.count() && result == P_OK; ++s) {
        PConstLinkProxy<PRenderDataSource> proxy(m_sources.field(s));
        result = parser->beginElement(&Element::RENDERINSTANCESOURCE);
        if (result == P_OK)
            result = parser->writeLinkAttribute(Attr::RENDERINSTANCESOURCE_source, P_ATTR_LINK, &proxy);
        if (result == P_OK)
            result = parser->closeElement();
    }
    // Unlike the RISTREAM elements, every slot is written, unset ones as -1 and -1, because read
    // expects exactly one element per slot.
    for (uint32_t i = 0; i < m_streams.count() && result == P_OK; ++i) {
        result = parser->beginElement(&Element::RENDERINSTANCESTREAM);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::RENDERINSTANCESTREAM_sourceID, P_ATTR_INT, &m_streamMap[i].source);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::RENDERINSTANCESTREAM_streamID, P_ATTR_INT, &m_streamMap[i].stream);
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

// The base step comes first because linking the shader gives the clone its slots and therefore its
// map. Streams are not copied; the copied map lets a later bind on the clone fetch them.
PResult PRenderStreamInstance::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PRenderInstance::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PRenderStreamInstance*>(target);
    result = clone->setIndexSource(m_indexSource, handler);
    if (result != P_OK)
        return result;
    result = clone->setSourceCount(m_sources.count(), true);
    if (result != P_OK)
        return result;
    for (uint32_t s = 0; s < m_sources.count(); ++s)
        clone->setSource(s, m_sources.get(s), handler);
    // Must follow the setSource calls, since each of them resets the map entries that name its
    // source. Entries naming a source beyond the clone's list are not copied.
    for (uint32_t i = 0; i < m_streams.count() && i < clone->streamCount(); ++i)
        if (m_streamMap[i].source < static_cast<int32_t>(clone->sourceCount()))
            clone->m_streamMap[i] = m_streamMap[i];
    return P_OK;
}

// ---- multi-instance ---------------------------------------------------------------------------------

PRenderStreamMultiInstance::PRenderStreamMultiInstance(PDatabase* database, const char* name)
    : PRenderStreamInstance(database, name)
{
}

// Accepts only sources without packets and skips the element comparison, so sources of different
// lengths can stand side by side, for example 24 vertices next to 100 per-instance entries.
PResult PRenderStreamMultiInstance::setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler)
{
    if (index >= m_sources.count())
        return P_ERR_OUT_OF_RANGE;
    if (source && source->packetCount() != 0)
        return P_ERR_INVALID_ARGUMENT;
    const PResult result = checkSource(index, source, false);
    return result != P_OK ? result : linkSource(index, source, handler);
}

// Draws like the base version but passes instanceCount along. What falls through lacks an index
// source, an interface, or both indices and a primitive, and the base version returns false for
// these.
bool PRenderStreamMultiInstance::render(PRenderInterface* renderInterface)
{
    if (m_indexSource && renderInterface) {
        if (PRenderIndexSource* indices = m_indexSource->getIndexSource())
            return renderInterface->drawIndexSourceInstanced(indices, instanceCount);
        if (m_indexSource->primitive != P_PRIMITIVE_NONE)
            return renderInterface->drawSequential(m_indexSource->primitive, 0, vertexCount(), instanceCount);
    }
    return PRenderStreamInstance::render(renderInterface);
}

// The instance count is required and is read first, as write puts it ahead of everything
// inherited.
PResult PRenderStreamMultiInstance::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t count = 0;
    if (!parser->getAttribute(Attr::RENDERSTREAMMULTIINSTANCE_instanceCount, &count))
        return P_ERR_CORRUPT_DATA;
    instanceCount = static_cast<uint32_t>(count);
    return PRenderStreamInstance::read(parser);
}

PResult PRenderStreamMultiInstance::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(instanceCount);
    const PResult result = parser->writeAttribute(Attr::RENDERSTREAMMULTIINSTANCE_instanceCount, P_ATTR_INT, &count);
    return result == P_OK ? PRenderStreamInstance::write(parser) : result;
}

// The count is copied only after the inherited part succeeds; the target must be a multi-instance,
// as the cast is unchecked.
PResult PRenderStreamMultiInstance::cloneInto(PObject* target, PLinkHandler* handler)
{
    const PResult result = PRenderStreamInstance::cloneInto(target, handler);
    if (result == P_OK)
        static_cast<PRenderStreamMultiInstance*>(target)->instanceCount = instanceCount;
    return result;
}

// ---- the render-instance buffer ----------------------------------------------------------------------

PResult setRenderInstanceBuffer(uint32_t length, void* buffer)
{
    // The old buffer goes first, whatever the request, so pointers fetched earlier from an owned
    // buffer become invalid. Length 0 therefore just releases it, and a failed allocation leaves
    // no buffer instead of the old one.
    if (g_instanceBuffer.owned)
        alignedFree(g_instanceBuffer.data);
    g_instanceBuffer = RenderInstanceBuffer{};
    if (length == 0)
        return P_OK;
    // A caller's buffer is only referenced, so it must stay alive until it is replaced here. Its
    // alignment is not checked, whereas the buffer allocated below is aligned to 128 bytes.
    if (buffer) {
        g_instanceBuffer = RenderInstanceBuffer{buffer, length, false};
        return P_OK;
    }
    void* data = alignedMalloc(length, 128);
    if (!data)
        return P_ERR_OUT_OF_MEMORY;
    g_instanceBuffer = RenderInstanceBuffer{data, length, true};
    return P_OK;
}

// Returns null and length 0 when no buffer is set. The length pointer may be null if only the
// address is wanted.
void* getRenderInstanceBuffer(uint32_t* length)
{
    if (length)
        *length = g_instanceBuffer.length;
    return g_instanceBuffer.data;
}

} // namespace ZEMA
