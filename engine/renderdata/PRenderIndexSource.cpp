/*
 * Manages the indices of a drawable: their storage, format, value range and restart value, their
 * binding to a render interface and their file form. indexData is either storage owned by the
 * object or a pointer lent by a caller, and ownsData tells which, so code that replaces the
 * pointer has to let go of owned storage first. When keepsLocalData is false, the set functions
 * can leave a source with a count and format but no index memory. Setting a new buffer resets the
 * range to 0, and updateIndexRange works it out again once the indices are filled in. The dynamic
 * variant records format, count and primitive and allocates nothing.
 */
#include "PRenderIndexSource.h"

#include <cstring>

#include "engine/core/PEnumTable.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PSceneParser.h"
#include "engine/scene/PTypeInfo.h"

namespace ZEMA {

namespace Attr {
int32_t RENDERINDEXSOURCE_primitive, RENDERINDEXSOURCE_minimumIndex, RENDERINDEXSOURCE_maximumIndex,
    RENDERINDEXSOURCE_primitiveRestart, RENDERINDEXSOURCE_format, RENDERINDEXSOURCE_count;
}

namespace {
// read requires format and count; the other attributes may be missing.
const PAttributeDefinition s_indexSourceAttributes[] = {
    {"primitive", &Attr::RENDERINDEXSOURCE_primitive, P_ATTR_STRING},
    {"minimumIndex", &Attr::RENDERINDEXSOURCE_minimumIndex, P_ATTR_INT},
    {"maximumIndex", &Attr::RENDERINDEXSOURCE_maximumIndex, P_ATTR_INT},
    {"primitiveRestart", &Attr::RENDERINDEXSOURCE_primitiveRestart, P_ATTR_INT},
    {"format", &Attr::RENDERINDEXSOURCE_format, P_ATTR_STRING},
    {"count", &Attr::RENDERINDEXSOURCE_count, P_ATTR_INT},
};

// These names are the file form of the primitives: read rejects a name that is not listed, so
// renaming an entry breaks files that use it. The null entry ends the table.
const PEnumEntry s_primitives[] = {
    {"points", P_PRIMITIVE_POINTS},
    {"lines", P_PRIMITIVE_LINES},
    {"lineloop", P_PRIMITIVE_LINE_LOOP},
    {"linestrip", P_PRIMITIVE_LINE_STRIP},
    {"triangles", P_PRIMITIVE_TRIANGLES},
    {"trianglestrip", P_PRIMITIVE_TRIANGLE_STRIP},
    {"trianglefan", P_PRIMITIVE_TRIANGLE_FAN},
    {"quads", P_PRIMITIVE_QUADS},
    {"quadstrip", P_PRIMITIVE_QUAD_STRIP},
    {"pointsprite", P_PRIMITIVE_POINT_SPRITE},
    {nullptr, P_PRIMITIVE_NONE},
};

constexpr size_t LOCAL_ALIGNMENT = 128;
constexpr size_t LOCAL_SLACK = 16;

// Null is accepted and refused as a format, so the result of a failed type lookup can be passed in
// directly. The three types are the ones whose widths updateIndexRange knows.
bool isIndexFormat(const PTypeInfo* format)
{
    return format && (format->id == P_TYPE_UINT || format->id == P_TYPE_USHORT || format->id == P_TYPE_UCHAR);
}

uint32_t indexAt(const void* data, uint32_t width, uint32_t i)
{
    // memcpy is used because a pointer lent by a caller need not be aligned for the index width.
    // Any width other than 4 or 2 is read as single bytes.
    switch (width) {
    case 4: { uint32_t v; std::memcpy(&v, static_cast<const uint8_t*>(data) + 4 * i, 4); return v; }
    case 2: { uint16_t v; std::memcpy(&v, static_cast<const uint8_t*>(data) + 2 * i, 2); return v; }
    default: return static_cast<const uint8_t*>(data)[i];
    }
}
} // namespace

int32_t primitiveFromName(const char* name)
{
    return PEnumTable::getValue(s_primitives, name);
}

const char* primitiveName(int32_t primitive)
{
    // The closing entry is never compared. A value that is not in the table gives null, which the
    // write functions take as a reason to leave the attribute out.
    for (const PEnumEntry* e = s_primitives; e->name; ++e)
        if (e->value == primitive)
            return e->name;
    return nullptr;
}

ZEMA_DEFINE_TYPE(PRenderIndexSource, "RENDERINDEXSOURCE", PObject::createInBlock<PRenderIndexSource>,
                 PRenderInterfaceBound, s_indexSourceAttributes);
ZEMA_DEFINE_TYPE(PDynamicIndexSource, "DYNAMICINDEXSOURCE", PObject::createInBlock<PDynamicIndexSource>,
                 PRenderIndexSource);

// The format starts as the P_TYPE_NULL record, which isIndexFormat refuses, so createLocalData
// allocates nothing until a real index format is set.
PRenderIndexSource::PRenderIndexSource(PDatabase* database, const char* name)
    : PRenderInterfaceBound(database, name), format(findTypeInfoById(P_TYPE_NULL))
{
}

PRenderIndexSource::~PRenderIndexSource()
{
    // The indices go first and ownsData is cleared with them, so a later releaseLocalData finds
    // nothing to free again. Virtual calls made by releaseRenderData from here still reach the
    // overrides of this class; from the base destructor they would not.
    freeOwnedIndices();
    releaseRenderData();
}

// Frees only storage the object owns. A pointer lent by a caller stays in indexData, so callers
// that want it gone have to overwrite it themselves.
void PRenderIndexSource::freeOwnedIndices()
{
    if (ownsData)
        alignedFree(indexData);
    if (ownsData)
        indexData = nullptr;
    ownsData = false;
}

// ---- bound data ---------------------------------------------------------------------------------

PRenderInterfaceBoundData* PRenderIndexSource::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface->createIndexBufferBinding(this);
}

PRenderInterfaceBoundData* PRenderIndexSource::updateBoundData(PRenderInterface* renderInterface,
                                                               PRenderInterfaceBoundData* data, uint32_t dirtyMask)
{
    return renderInterface->updateIndexBuffer(this, data, dirtyMask);
}

void PRenderIndexSource::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    renderInterface->releaseIndexBufferBinding(data);
}

PResult PRenderIndexSource::createLocalData()
{
    // Having nothing to do counts as success: the data is already there, there are no indices, or
    // the format is not an index format. Storage allocated here is not filled.
    if (indexData || indexCount == 0 || !isIndexFormat(format))
        return P_OK;
    return allocateIndexData(format, indexCount);
}

void PRenderIndexSource::releaseLocalData()
{
    // Lent pointers are left alone. indexCount and format are kept, so createLocalData can later
    // allocate the same size again.
    if (indexData && ownsData) {
        localDataManager->freeLocalData(this, indexData);
        indexData = nullptr;
        ownsData = false;
    }
}

// ---- indices ------------------------------------------------------------------------------------

PResult PRenderIndexSource::setIndexData(const PTypeInfo* newFormat, uint32_t count, int32_t newPrimitive)
{
    // Tested before anything changes, so a refused format leaves the source as it was.
    if (!isIndexFormat(newFormat))
        return P_ERR_INVALID_ARGUMENT;
    primitive = newPrimitive;
    minimumIndex = maximumIndex = 0;
    // With local data the caller gets uninitialised storage to fill through indexData; without it
    // only the count and format are recorded. Either way the old range no longer applies, which is
    // why it was reset above.
    if (keepsLocalData())
        return allocateIndexData(newFormat, count);
    return setIndexDataPointer(count, newFormat, nullptr);
}

PResult PRenderIndexSource::setIndexData(const char* formatName, uint32_t count, int32_t newPrimitive)
{
    // A name that does not lead to an index format is refused by the overload called here.
    return setIndexData(findTypeInfoById(findTypeIdByName(formatName)), count, newPrimitive);
}

PResult PRenderIndexSource::allocateIndexData(const PTypeInfo* newFormat, uint32_t count)
{
    if (!newFormat)
        return P_ERR_NULL_POINTER;
    if (keepsLocalData()) {
        // 100 two-byte indices take 216 bytes. The extra bytes also keep the request above zero
        // when count is 0.
        const size_t bytes = static_cast<size_t>(count) * newFormat->byteSize + LOCAL_SLACK;
        void* storage = alignedMalloc(bytes, LOCAL_ALIGNMENT);
        if (!storage)
            return P_ERR_OUT_OF_MEMORY;
        // The old indices are freed only after the new allocation has succeeded, so running out of
        // memory leaves them intact. Their contents are not carried over.
        freeOwnedIndices();
        indexData = storage;
        allocatedCount = count;
        ownsData = true;
    }
    // Must be worked out before the fields are overwritten below. Going from 300 to 360 indices of
    // the same format adds the 2 bit; allocating 300 again does not.
    const bool changed = newFormat != format || count != indexCount;
    markDirty(DIRTY_CONTENT | (keepsLocalData() ? 1u : 0u) | (changed ? 2u : 0u));
    indexCount = count;
    format = newFormat;
    return P_OK;
}

// Stores the pointer without taking ownership, so the caller has to keep the memory alive while it
// is set. data must not be the storage the object currently owns, since that is freed before the
// pointer is stored. Null leaves a source with just a count and a format.
PResult PRenderIndexSource::setIndexDataPointer(uint32_t count, const PTypeInfo* newFormat, void* data)
{
    minimumIndex = maximumIndex = 0;
    freeOwnedIndices();
    markDirty(DIRTY_CONTENT | (data ? 1u : 0u) | (count != allocatedCount ? 2u : 0u));
    indexData = data;
    ownsData = false;
    indexCount = allocatedCount = count;
    format = newFormat;
    return P_OK;
}

PResult PRenderIndexSource::clearIndexData()
{
    minimumIndex = maximumIndex = 0;
    // This already gives back owned storage and clears ownsData, so freeOwnedIndices has nothing
    // left to free. The assignment after them is still needed, because neither call removes a lent
    // pointer.
    releaseLocalData();
    freeOwnedIndices();
    indexData = nullptr;
    format = findTypeInfoById(P_TYPE_NULL);
    indexCount = allocatedCount = 0;
    return P_OK;
}

PResult PRenderIndexSource::updateIndexRange()
{
    // Needs the indices in memory. The range is stored only at the very end, so every failure
    // leaves the previous one in place.
    if (!indexData || indexCount == 0)
        return P_ERR_INSUFFICIENT_INFORMATION;
    uint32_t width;
    switch (format ? format->id : P_TYPE_UNKNOWN) {
    case P_TYPE_UINT: width = 4; break;
    case P_TYPE_USHORT: width = 2; break;
    case P_TYPE_UCHAR: width = 1; break;
    default: return P_ERR_INVALID_ARGUMENT;
    }
    // The restart value is cut down to the index width, otherwise a full 32-bit value would never
    // match a narrow index. With 0xFFFFFFFF, two-byte indices compare against 65535 and one-byte
    // indices against 255. Width 4 is kept apart because shifting a 32-bit value by 32 is
    // undefined. The two-byte indices 5, 2, 65535, 9 with that restart value give the range 2 to
    // 9.
    const uint32_t restart = width == 4 ? restartIndex : (restartIndex & ((1u << (8 * width)) - 1u));
    bool found = false;
    uint32_t low = 0, high = 0;
    for (uint32_t i = 0; i < indexCount; ++i) {
        const uint32_t v = indexAt(indexData, width, i);
        if (hasRestart && v == restart)
            continue;
        // The first real index sets both bounds, so no artificial starting values are needed.
        if (!found) {
            low = high = v;
            found = true;
        } else if (v < low) {
            low = v;
        } else if (v > high) {
            high = v;
        }
    }
    // Every index was a restart marker, so there is no range to report.
    if (!found)
        return P_ERR_INVALID_ARGUMENT;
    minimumIndex = low;
    maximumIndex = high;
    return P_OK;
}

bool PRenderIndexSource::render(PRenderInterface* renderInterface, uint32_t vertexCount)
{
    // vertexCount matters only without indices; the vertices are then drawn in order, starting at
    // 0.
    if (indexCount != 0)
        return renderInterface->drawIndexSource(this);
    return renderInterface->drawArrays(primitive, 0, vertexCount);
}

// ---- file form ----------------------------------------------------------------------------------

PResult PRenderIndexSource::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const char* name = nullptr;
    if (parser->readStringAttribute(Attr::RENDERINDEXSOURCE_primitive, &name)) {
        // An unknown name is damage, while a missing attribute keeps the current primitive.
        if (!PEnumTable::contains(s_primitives, name))
            return P_ERR_CORRUPT_DATA;
        primitive = primitiveFromName(name);
    }
    int32_t low = 0, high = 0;
    // Missing bounds count as 0. A reversed pair such as 7 and 3 is replaced by 0 and 0, which
    // makes the end of this function compute the range from the indices.
    parser->getAttribute(Attr::RENDERINDEXSOURCE_minimumIndex, &low);
    parser->getAttribute(Attr::RENDERINDEXSOURCE_maximumIndex, &high);
    minimumIndex = static_cast<uint32_t>(low);
    maximumIndex = static_cast<uint32_t>(high);
    if (maximumIndex < minimumIndex)
        minimumIndex = maximumIndex = 0;
    int32_t restart = 0;
    // Presence of the attribute is what switches restart on, so a restart value of 0 is valid. The
    // value is stored as signed: 0xFFFFFFFF appears as -1 and the cast restores it.
    if (parser->getAttribute(Attr::RENDERINDEXSOURCE_primitiveRestart, &restart)) {
        hasRestart = true;
        restartIndex = static_cast<uint32_t>(restart);
    }
    int32_t count = 0;
    if (!parser->getAttribute(Attr::RENDERINDEXSOURCE_count, &count) || count < 0)
        return P_ERR_CORRUPT_DATA;
    if (!parser->readStringAttribute(Attr::RENDERINDEXSOURCE_format, &name))
        return P_ERR_CORRUPT_DATA;
    const PTypeInfo* readFormat = findTypeInfoById(findTypeIdByName(name));
    if (!readFormat)
        return P_ERR_CORRUPT_DATA;
    format = readFormat;
    indexCount = static_cast<uint32_t>(count);

    PResult result = PRenderInterfaceBound::read(parser);
    if (result != P_OK)
        return result;
    // The size is checked before allocating, so a damaged count cannot ask for more memory than
    // the element could fill: 1000 two-byte indices need 2000 bytes in it.
    if (keepsLocalData() && indexCount != 0) {
        if (parser->currentElement() != &Element::INDEXSOURCEDATA ||
            !elementCanHold(parser, indexCount, format->byteSize))
            return P_ERR_CORRUPT_DATA;
        result = allocateIndexData(format, indexCount);
        if (result == P_OK)
            result = parser->readData(format, indexData, indexCount);
        if (result != P_OK)
            return result;
        parser->skipPastElement();
    }
    // Equal bounds include the case of a missing range. The result is ignored because a source
    // without index memory cannot be scanned, and that is not a read error.
    if (minimumIndex == maximumIndex)
        updateIndexRange();
    return P_OK;
}

PResult PRenderIndexSource::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = P_OK;
    if (const char* name = primitiveName(primitive))
        result = parser->writeAttribute(Attr::RENDERINDEXSOURCE_primitive, P_ATTR_STRING, name);
    // Bounds of 0 are left out, since read takes a missing bound as 0.
    const int32_t low = static_cast<int32_t>(minimumIndex), high = static_cast<int32_t>(maximumIndex);
    if (result == P_OK && low != 0)
        result = parser->writeAttribute(Attr::RENDERINDEXSOURCE_minimumIndex, P_ATTR_INT, &low);
    if (result == P_OK && high != 0)
        result = parser->writeAttribute(Attr::RENDERINDEXSOURCE_maximumIndex, P_ATTR_INT, &high);
    if (result == P_OK && hasRestart) {
        const int32_t restart = static_cast<int32_t>(restartIndex);
        result = parser->writeAttribute(Attr::RENDERINDEXSOURCE_primitiveRestart, P_ATTR_INT, &restart);
    }
    if (result == P_OK && format && format->name)
        result = parser->writeAttribute(Attr::RENDERINDEXSOURCE_format, P_ATTR_STRING, format->name);
    const int32_t count = static_cast<int32_t>(indexCount);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::RENDERINDEXSOURCE_count, P_ATTR_INT, &count);
    if (result == P_OK)
        result = PRenderInterfaceBound::write(parser);
    // The index element is written only when there are indices in memory to put in it; count and
    // format have gone out as attributes in any case.
    if (result == P_OK && keepsLocalData() && format && indexData && indexCount) {
        result = parser->beginElement(&Element::INDEXSOURCEDATA);
        if (result == P_OK)
            result = parser->writeData(format, indexData, indexCount);
        if (result == P_OK)
            result = parser->endElement(&Element::INDEXSOURCEDATA);
    }
    return result;
}

PResult PRenderIndexSource::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PRenderInterfaceBound::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PRenderIndexSource*>(target);
    clone->primitive = primitive;
    clone->restartIndex = restartIndex;
    clone->hasRestart = hasRestart;
    if (indexData) {
        result = clone->allocateIndexData(format, indexCount);
        if (result != P_OK)
            return result;
        // The clone may not keep local data, in which case it has no buffer and takes over just
        // the count and format. The extra bytes at the end of the allocation are not copied.
        if (clone->indexData)
            std::memcpy(clone->indexData, indexData, static_cast<size_t>(indexCount) * format->byteSize);
    } else {
        clone->setIndexDataPointer(indexCount, format, nullptr);
    }
    // Copied after the data, because setIndexDataPointer resets the range to 0.
    clone->minimumIndex = minimumIndex;
    clone->maximumIndex = maximumIndex;
    // Sets every dirty bit except 4 and 8.
    clone->markDirty(~0xCu);
    return P_OK;
}

// ---- dynamic index sources ----------------------------------------------------------------------

PResult PDynamicIndexSource::setIndexData(const PTypeInfo* newFormat, uint32_t count, int32_t newPrimitive)
{
    // Compared before the fields are overwritten. No storage is allocated and the format is not
    // checked here, unlike in the base class, and the index range is left as it was.
    const bool changed = newFormat != format || count != indexCount;
    format = newFormat;
    indexCount = count;
    primitive = newPrimitive;
    markDirty(DIRTY_CONTENT | 1u | (changed ? 2u : 0u));
    return P_OK;
}

PRenderInterfaceBoundData* PDynamicIndexSource::updateBoundData(PRenderInterface*, PRenderInterfaceBoundData* data,
                                                                uint32_t)
{
    // The existing binding is handed back unchanged whatever the dirty mask says; the base class
    // would call updateIndexBuffer here.
    return data;
}

} // namespace ZEMA
