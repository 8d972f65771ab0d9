/*
 * Keeps a vertex data buffer together with the table saying where each kind of value lies in it,
 * and moves both to and from files, clones and the render back end. A layout call fills the
 * sub-stream table, derives the byte size from it and ends in allocateData, which also supplies
 * the storage for read and cloneInto. Replacing the buffer or changing its size marks the render
 * bindings dirty. An ownership flag separates buffers allocated here from those lent by a caller,
 * which are not freed. File data is byte-swapped per component, so the layout must be known before
 * the data can be decoded.
 */
#include "PDataBlock.h"

#include <algorithm>
#include <cstring>

#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PSceneParser.h"

namespace ZEMA {

namespace Attr {
int32_t DATABLOCK_streamCount, DATABLOCK_size, DATABLOCK_elementCount;
}

namespace {
const PAttributeDefinition s_dataBlockAttributes[] = {
    {"streamCount", &Attr::DATABLOCK_streamCount, P_ATTR_INT},
    {"size", &Attr::DATABLOCK_size, P_ATTR_INT},
    {"elementCount", &Attr::DATABLOCK_elementCount, P_ATTR_INT},
};

// Local copies of element data are aligned to 128 bytes, with 16 bytes of slack for vector loads
// past the last element.
constexpr size_t LOCAL_ALIGNMENT = 128;
constexpr size_t LOCAL_SLACK = 16;

// Fresh entries point at the Null types and have stride and offset 0, so a table that was just
// sized holds defined values until a layout or a file fills it.
PDataBlockSubStream defaultSubStream()
{
    return {&RenderDataTypes::Null, findTypeInfoById(P_TYPE_NULL), 0, 0};
}

// Reverses the bytes of `count` elements of one sub-stream.
void swapComponents(uint8_t* base, const PDataBlockSubStream& s, uint32_t count)
{
    // An element of three 4-byte components at offset 12 with stride 24 has its third instance (e
    // = 2) at byte 60, and the bytes of 60, 64 and 68 are reversed each on their own. The order of
    // the components stays as it is.
    const uint32_t size = s.elementType->componentSize;
    for (uint32_t e = 0; e < count; ++e) {
        uint8_t* element = base + s.offset + static_cast<size_t>(e) * s.stride;
        for (uint32_t c = 0; c < s.elementType->componentCount; ++c) {
            uint8_t* component = element + c * size;
            std::reverse(component, component + size);
        }
    }
}
} // namespace

ZEMA_DEFINE_TYPE(PDataBlock, "DATABLOCK", PObject::createInBlock<PDataBlock>, PRenderInterfaceBound,
                 s_dataBlockAttributes);

PDataBlock::PDataBlock(PDatabase* database, const char* name) : PRenderInterfaceBound(database, name) {}

// A buffer lent through useExternalData stays with its caller. The render data is released here
// and not left to the base class, because virtual calls still reach this class's overrides while
// this destructor runs.
PDataBlock::~PDataBlock()
{
    if (m_ownsData)
        alignedFree(m_data);
    m_data = nullptr;
    alignedFree(m_subStreams);
    m_subStreams = nullptr;
    releaseRenderData();
}

// ---- bound data ---------------------------------------------------------------------------------

PRenderInterfaceBoundData* PDataBlock::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface->createVertexBufferBinding(this);
}

PRenderInterfaceBoundData* PDataBlock::updateBoundData(PRenderInterface* renderInterface,
                                                       PRenderInterfaceBoundData* data, uint32_t dirtyMask)
{
    return renderInterface->updateVertexBuffer(this, data, dirtyMask);
}

void PDataBlock::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    renderInterface->releaseVertexBufferBinding(data);
}

// Allocates again at the stored size, so the size bit is not raised. The new bytes are
// uninitialised, and a block of size 0 gets no buffer.
PResult PDataBlock::createLocalData()
{
    return m_dataSize != 0 ? allocateData(m_dataSize) : P_OK;
}

// Gives up an owned buffer but keeps the size and the layout, which is what lets createLocalData
// allocate it again later. A lent buffer stays attached.
void PDataBlock::releaseLocalData()
{
    if (m_data && m_ownsData) {
        localDataManager->freeLocalData(this, m_data);
        m_data = nullptr;
        m_ownsData = false;
    }
}

PResult PDataBlock::allocateData(uint32_t size)
{
    // The new buffer is obtained before the old one is freed, so a failed allocation leaves data,
    // size and dirty bits as they were. Without local data only the size is recorded and the
    // bindings are marked. A size of 0 still yields a non-null buffer, made of the slack alone.
    if (keepsLocalData()) {
        void* buffer = alignedMalloc(static_cast<size_t>(size) + LOCAL_SLACK, LOCAL_ALIGNMENT);
        if (!buffer)
            return P_ERR_OUT_OF_MEMORY;
        if (m_ownsData)
            alignedFree(m_data);
        m_data = buffer;
        m_ownsData = true;
    }
    // The size is compared before it is overwritten on the next line; the other way round the size
    // bit would never be set. Going from 96 to 120 bytes with local data kept raises both bit 0
    // and bit 1.
    markDirty(DIRTY_CONTENT | (keepsLocalData() ? 1u : 0u) | (size != m_dataSize ? 2u : 0u));
    m_dataSize = size;
    return P_OK;
}

// ---- layout -------------------------------------------------------------------------------------

PResult PDataBlock::setSubStreamCount(uint32_t count)
{
    // With an equal count the entries keep their old values and are not reset to the defaults, so
    // callers that want a new layout overwrite each field themselves.
    if (count == m_subStreamCount)
        return P_OK;
    PDataBlockSubStream* entries = nullptr;
    if (count) {
        entries = static_cast<PDataBlockSubStream*>(alignedMalloc16(sizeof(PDataBlockSubStream) * count));
        if (!entries)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            entries[i] = defaultSubStream();
    }
    // The old table is dropped only once the new one exists. For a count of 0 the table pointer
    // becomes null.
    alignedFree(m_subStreams);
    m_subStreams = entries;
    m_subStreamCount = count;
    return P_OK;
}

// Validates every description before the table is resized, so a bad entry anywhere in the list
// leaves the old layout untouched. A count of 0 with a non-null pointer passes and empties the
// layout.
PResult PDataBlock::prepareLayout(uint32_t count, const PSubStreamDescription* descriptions)
{
    if (!descriptions)
        return P_ERR_NULL_POINTER;
    for (uint32_t i = 0; i < count; ++i)
        if (!descriptions[i].elementType || !descriptions[i].renderType)
            return P_ERR_NULL_POINTER;
    return setSubStreamCount(count);
}

PResult PDataBlock::setSubStreams(uint32_t elementCount, uint32_t count, const PSubStreamDescription* descriptions)
{
    PResult result = prepareLayout(count, descriptions);
    if (result != P_OK)
        return result;
    // Offsets are the running sum of the element sizes. Entries of 12, 12 and 8 bytes land at 0,
    // 12 and 24, and the final sum, 32, is the stride they share, so 100 elements need 3200 bytes.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        m_subStreams[i].renderType = descriptions[i].renderType;
        m_subStreams[i].elementType = descriptions[i].elementType;
        m_subStreams[i].offset = offset;
        offset += descriptions[i].elementType->byteSize;
    }
    // The stride is the size of a whole element, known only after the last entry was added, hence
    // the second pass.
    for (uint32_t i = 0; i < count; ++i)
        m_subStreams[i].stride = offset;
    // The element counts change only when the buffer for them was obtained.
    result = allocateData(elementCount * offset);
    if (result == P_OK)
        m_elementCount = m_allocatedElementCount = elementCount;
    return result;
}

PResult PDataBlock::addSubStream(uint32_t elementCount, const PTypeInfo* elementType, const PRenderDataType* renderType)
{
    // The description lists the render type first, the reverse of this method's parameter order.
    const PSubStreamDescription description{renderType, elementType};
    return setSubStreams(elementCount, 1, &description);
}

PResult PDataBlock::addSubStream(uint32_t elementCount, const char* elementType, const char* renderType)
{
    // An unknown element type is an error because no size could be derived from it. An unknown
    // render type costs only the meaning, so it falls back to Null.
    const PTypeInfo* type = findTypeInfoById(findTypeIdByName(elementType));
    if (!type)
        return P_ERR_INVALID_ARGUMENT;
    const PRenderDataType* meaning = PRenderDataType::find(renderType);
    return addSubStream(elementCount, type, meaning ? meaning : &RenderDataTypes::Null);
}

PResult PDataBlock::setSeparateSubStreams(uint32_t elementCount, uint32_t count,
                                          const PSubStreamDescription* descriptions, uint32_t alignment)
{
    PResult result = prepareLayout(count, descriptions);
    if (result != P_OK)
        return result;
    // Rounding up with a mask works for powers of two; an alignment of 0 gives mask 0 and no
    // rounding. Five elements of 12 and 8 bytes with alignment 16: the first array fills bytes 0
    // to 59, the second starts at (60 + 15) & ~15 = 64 and ends at 104, which is the size
    // allocated. The end is not rounded.
    const uint32_t mask = alignment ? alignment - 1 : 0;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        offset = (offset + mask) & ~mask;
        m_subStreams[i] = {descriptions[i].renderType, descriptions[i].elementType, descriptions[i].elementType->byteSize,
                           offset};
        offset += elementCount * descriptions[i].elementType->byteSize;
    }
    result = allocateData(offset);
    if (result == P_OK)
        m_elementCount = m_allocatedElementCount = elementCount;
    return result;
}

void PDataBlock::useExternalData(void* data, uint32_t size)
{
    // If the caller passes the very buffer the block owns, it is not freed; its ownership moves to
    // the caller instead.
    if (m_ownsData && m_data != data)
        alignedFree(m_data);
    m_data = data;
    m_ownsData = false;
    // The content bit is raised even when pointer and size are the same as before, since the bytes
    // behind them may differ.
    markDirty(DIRTY_CONTENT | 1u | (size != m_dataSize ? 2u : 0u));
    m_dataSize = size;
}

// Goes through the local data manager before the pointer is handed out, so code outside this class
// should fetch the pointer here each time and not keep an old one: allocateData, useExternalData
// and releaseLocalData all replace it.
void* PDataBlock::getData()
{
    localDataManager->prepareLocalData(this, m_data);
    return m_data;
}

const PDataBlockSubStream* PDataBlock::getSubStream(uint32_t index) const
{
    return index < m_subStreamCount ? &m_subStreams[index] : nullptr;
}

bool PDataBlock::layoutFits() const
{
    // Without this exit the count minus one below would wrap around for an empty block.
    if (m_elementCount == 0)
        return true;
    for (uint32_t i = 0; i < m_subStreamCount; ++i) {
        const PDataBlockSubStream& s = m_subStreams[i];
        // The end is that of the last element's own bytes, not of a full last stride. Four 12-byte
        // elements at offset 12 with stride 24 end at 12 + 72 + 12 = 96 and fit a 96-byte block
        // exactly. The 64-bit product keeps large file values from wrapping into a small,
        // acceptable end.
        const uint64_t end = s.offset + static_cast<uint64_t>(m_elementCount - 1) * s.stride + s.elementType->byteSize;
        if (end > m_dataSize)
            return false;
    }
    return true;
}

// Reversal is its own inverse, so read and write share this method. The buffer must hold at least
// the block's data size, because the bounds below are taken from that size.
PResult PDataBlock::swapEndian(void* buffer) const
{
    if (!buffer)
        return P_ERR_NULL_POINTER;
    for (uint32_t i = 0; i < m_subStreamCount; ++i) {
        const PDataBlockSubStream& s = m_subStreams[i];
        const uint32_t size = s.elementType ? s.elementType->componentSize : 0;
        // Single bytes have no order to reverse, and a missing element type counts as size 0 and
        // is skipped too.
        if (size != 2 && size != 4)
            continue;
        // Only elements that lie wholly inside the data are touched.
        const uint64_t elementEnd = s.offset + static_cast<uint64_t>(size) * s.elementType->componentCount;
        uint32_t count = 0;
        if (elementEnd <= m_dataSize) {
            // In 100 bytes, elements ending at 24 with stride 24 give (100 - 24) / 24 + 1 = 4, the
            // last one ending at 96. With stride 0 all elements share one place, so it is swapped
            // once; an even number of swaps would cancel out.
            const uint64_t room = s.stride ? (m_dataSize - elementEnd) / s.stride + 1 : 1;
            count = static_cast<uint32_t>(std::min<uint64_t>(m_elementCount, room));
        }
        swapComponents(static_cast<uint8_t*>(buffer), s, count);
    }
    return P_OK;
}

// ---- file form ----------------------------------------------------------------------------------

PResult PDataBlock::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t streamCount = 0, elementCount = 0, size = 0;
    // The attributes are signed, so negative values are refused here before they are cast to
    // unsigned.
    if (!parser->getAttribute(Attr::DATABLOCK_streamCount, &streamCount) ||
        !parser->getAttribute(Attr::DATABLOCK_elementCount, &elementCount) ||
        !parser->getAttribute(Attr::DATABLOCK_size, &size) || streamCount < 0 || elementCount < 0 || size < 0)
        return P_ERR_CORRUPT_DATA;
    // Every stream is an element, and a block that keeps its data holds it in the file: claims the
    // element cannot hold are damage, not a reason to allocate.
    int32_t local = 1;
    // The default of 1 stays in place when the attribute is absent, so the size is then checked
    // against the element as well.
    parser->getAttribute(Attr::RENDERINTERFACEBOUND_localData, &local);
    if (!elementCanHold(parser, static_cast<uint64_t>(streamCount), PSceneParser::MINIMUM_ELEMENT_BYTES) ||
        (local != 0 && !elementCanHold(parser, static_cast<uint64_t>(size), 1)))
        return P_ERR_CORRUPT_DATA;
    m_elementCount = m_allocatedElementCount = static_cast<uint32_t>(elementCount);
    // The file's own choice of keeping the data decides whether the size is allocated here.
    PResult result = PRenderInterfaceBound::read(parser);
    if (result == P_OK)
        result = allocateData(static_cast<uint32_t>(size));
    if (result == P_OK)
        result = setSubStreamCount(static_cast<uint32_t>(streamCount));
    if (result != P_OK)
        return result;

    for (uint32_t i = 0; i < m_subStreamCount; ++i) {
        if (parser->currentElement() != &Element::DATABLOCKSTREAM)
            return P_ERR_CORRUPT_DATA;
        PDataBlockSubStream& s = m_subStreams[i];
        const char* name = nullptr;
        // An unregistered name is tolerated and leaves the entry's current type, which is Null in
        // a newly made table.
        if (parser->readStringAttribute(Attr::DATABLOCKSTREAM_renderType, &name))
            if (const PRenderDataType* type = PRenderDataType::find(name))
                s.renderType = type;
        int32_t stride = 0, offset = 0;
        if (!parser->getAttribute(Attr::DATABLOCKSTREAM_stride, &stride) ||
            !parser->getAttribute(Attr::DATABLOCKSTREAM_offset, &offset) || stride < 0 || offset < 0)
            return P_ERR_CORRUPT_DATA;
        s.stride = static_cast<uint32_t>(stride);
        s.offset = static_cast<uint32_t>(offset);
        if (!parser->readStringAttribute(Attr::DATABLOCKSTREAM_dataType, &name))
            return P_ERR_CORRUPT_DATA;
        // Here an unknown name is fatal: layoutFits and swapEndian both depend on the element
        // type's sizes.
        const PTypeInfo* elementType = findTypeInfoById(findTypeIdByName(name));
        if (!elementType)
            return P_ERR_CORRUPT_DATA;
        s.elementType = elementType;
        parser->skipPastElement();
    }
    // A layout reaching past the data would make every reader of the block overrun it.
    if (!layoutFits())
        return P_ERR_CORRUPT_DATA;

    // The same condition decides in write whether the data element is produced; the two must stay
    // in step.
    if (keepsLocalData() && m_data && m_dataSize) {
        if (parser->currentElement() != &Element::DATABLOCKDATA)
            return P_ERR_CORRUPT_DATA;
        // The data is read as plain bytes. Component widths come from the streams read above, and
        // swapEndian then turns the bytes around in place.
        result = parser->readData(findTypeInfoById(P_TYPE_UCHAR), m_data, m_dataSize);
        if (result != P_OK)
            return result;
        swapEndian(m_data);
        parser->skipPastElement();
    }
    return P_OK;
}

PResult PDataBlock::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // Integer attributes are passed by address with a 32-bit type, so the unsigned members are
    // copied to signed locals first. String attributes further down pass the character pointer
    // itself.
    const int32_t streamCount = static_cast<int32_t>(m_subStreamCount);
    const int32_t size = static_cast<int32_t>(m_dataSize);
    const int32_t elementCount = static_cast<int32_t>(m_elementCount);
    PResult result = parser->writeAttribute(Attr::DATABLOCK_streamCount, P_ATTR_INT, &streamCount);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::DATABLOCK_size, P_ATTR_INT, &size);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::DATABLOCK_elementCount, P_ATTR_INT, &elementCount);
    if (result == P_OK)
        result = PRenderInterfaceBound::write(parser);

    for (uint32_t i = 0; i < m_subStreamCount && result == P_OK; ++i) {
        const PDataBlockSubStream& s = m_subStreams[i];
        if (!s.elementType || !s.elementType->name)
            return P_ERR_NOT_INITIALIZED;
        result = parser->beginElement(&Element::DATABLOCKSTREAM);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::DATABLOCKSTREAM_renderType, P_ATTR_STRING, s.renderType->name());
        if (result == P_OK)
            result = parser->writeAttribute(Attr::DATABLOCKSTREAM_dataType, P_ATTR_STRING, s.elementType->name);
        const int32_t offset = static_cast<int32_t>(s.offset);
        const int32_t stride = static_cast<int32_t>(s.stride);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::DATABLOCKSTREAM_offset, P_ATTR_INT, &offset);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::DATABLOCKSTREAM_stride, P_ATTR_INT, &stride);
        if (result == P_OK)
            result = parser->closeElement();
    }

    if (result == P_OK && keepsLocalData() && m_data && m_dataSize) {
        // Files hold every component big-endian.
        void* copy = alignedMalloc16(m_dataSize);
        if (!copy)
            return P_ERR_OUT_OF_MEMORY;
        // The swap runs on a copy so that the live data keeps its native byte order.
        std::memcpy(copy, m_data, m_dataSize);
        swapEndian(copy);
        result = parser->beginElement(&Element::DATABLOCKDATA);
        if (result == P_OK)
            result = parser->writeData(findTypeInfoById(P_TYPE_UCHAR), copy, m_dataSize);
        if (result == P_OK)
            result = parser->endElement(&Element::DATABLOCKDATA);
        // From the allocation on, errors travel in result and not through an early return, so the
        // copy is freed on failure too.
        alignedFree(copy);
    }
    return result;
}

PResult PDataBlock::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PRenderInterfaceBound::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PDataBlock*>(target);
    result = clone->setSubStreamCount(m_subStreamCount);
    if (result != P_OK)
        return result;
    for (uint32_t i = 0; i < m_subStreamCount; ++i)
        clone->m_subStreams[i] = m_subStreams[i];
    // Both counts of the clone come from the source's allocated count; this class sets the two
    // together wherever it changes them.
    clone->m_elementCount = clone->m_allocatedElementCount = m_allocatedElementCount;
    result = clone->allocateData(m_dataSize);
    if (result != P_OK)
        return result;
    // The clone gets its own bytes even when the source's buffer is a lent one. If the clone keeps
    // no local data, getData gives null and only layout and size are carried over.
    if (m_data) {
        if (void* data = clone->getData())
            std::memcpy(data, m_data, m_dataSize);
    }
    return P_OK;
}

} // namespace ZEMA
