// Index sources: the indices and the primitive of a piece of geometry. The back end turns one into
// an index buffer. Dirty bits of its bindings are those of data blocks (PDataBlock.h).
#pragma once

#include <cstdint>

#include "PRenderInterfaceBound.h"

namespace ZEMA {

namespace Attr {
extern int32_t RENDERINDEXSOURCE_primitive, RENDERINDEXSOURCE_minimumIndex, RENDERINDEXSOURCE_maximumIndex,
    RENDERINDEXSOURCE_primitiveRestart, RENDERINDEXSOURCE_format, RENDERINDEXSOURCE_count;
}

// Primitive types and their names in files; NONE has no name and is never written.
enum PPrimitive : int32_t {
    P_PRIMITIVE_POINTS = 0,
    P_PRIMITIVE_LINES = 1,
    P_PRIMITIVE_LINE_LOOP = 2,
    P_PRIMITIVE_LINE_STRIP = 3,
    P_PRIMITIVE_TRIANGLES = 4,
    P_PRIMITIVE_TRIANGLE_STRIP = 5,
    P_PRIMITIVE_TRIANGLE_FAN = 6,
    P_PRIMITIVE_QUADS = 7,
    P_PRIMITIVE_QUAD_STRIP = 8,
    P_PRIMITIVE_POINT_SPRITE = 9,
    P_PRIMITIVE_NONE = 10,
};
// The primitive of a name; NONE for null or a name outside the table.
int32_t primitiveFromName(const char* name);
// The name of a primitive; null for NONE and values outside the table.
const char* primitiveName(int32_t primitive);

class PRenderIndexSource : public PRenderInterfaceBound {
    ZEMA_DECLARE_TYPE()
public:
    PRenderIndexSource(PDatabase* database, const char* name);
    // Frees owned indices and releases the index buffers of live render interfaces.
    ~PRenderIndexSource() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data,
                                               uint32_t dirtyMask) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;
    PResult createLocalData() override;
    void releaseLocalData() override;

    // Room for count indices of the format ("uint", "ushort" or "uchar"; 5 for another, nothing
    // changes) when local data is kept; the caller then writes the indices into indexData.
    virtual PResult setIndexData(const PTypeInfo* format, uint32_t count, int32_t primitive);
    // Takes the caller's indices without owning them.
    virtual PResult setIndexDataPointer(uint32_t count, const PTypeInfo* format, void* data);
    // No indices and no format.
    virtual PResult clearIndexData();

    // By format name, as in setIndexData("uint", 4, 5).
    PResult setIndexData(const char* format, uint32_t count, int32_t primitive);
    // With local data kept: fresh storage for count indices (13 without memory, nothing changed).
    // The bindings are marked in any case.
    PResult allocateIndexData(const PTypeInfo* format, uint32_t count);
    // Smallest and largest index used (restart values skipped). 7 without indices, 5 for an
    // unsupported format or when every index is the restart value.
    PResult updateIndexRange();
    // An indexed draw of this source, or without indices a draw of vertexCount vertices.
    bool render(PRenderInterface* renderInterface, uint32_t vertexCount);

    const PTypeInfo* format;
    void* indexData = nullptr;
    uint32_t indexCount = 0;
    uint32_t allocatedCount = 0;
    bool ownsData = false;
    uint32_t minimumIndex = 0;
    uint32_t maximumIndex = 0;
    int32_t primitive = P_PRIMITIVE_NONE;
    uint32_t restartIndex = 0xFFFFFFFFu;
    bool hasRestart = false;

protected:
    void freeOwnedIndices();
};

// An index source whose indices come from outside; its device data is never updated from local
// data.
class PDynamicIndexSource : public PRenderIndexSource {
    ZEMA_DECLARE_TYPE()
public:
    using PRenderIndexSource::PRenderIndexSource;
    using PRenderIndexSource::setIndexData;
    // Stores format, count and primitive without allocating.
    PResult setIndexData(const PTypeInfo* format, uint32_t count, int32_t primitive) override;
    // Keeps the device data as it is.
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data,
                                               uint32_t dirtyMask) override;
};

} // namespace ZEMA
