// Data blocks: one buffer of interleaved elements, described by sub-streams that each name a render
// data type (what the values mean) and an element type (how one is stored) with its offset and
// stride. Render streams point at one sub-stream; the back end turns the block into a vertex buffer.
//
// Dirty bits of a block's bindings: 0 the local data changed, 1 the size changed, 4 and up any
// layout or storage change.
#pragma once

#include <cstdint>

#include "PRenderDataType.h"
#include "PRenderInterfaceBound.h"

namespace ZEMA {

namespace Attr {
extern int32_t DATABLOCK_streamCount, DATABLOCK_size, DATABLOCK_elementCount;
}

struct PDataBlockSubStream {
    const PRenderDataType* renderType;
    const PTypeInfo* elementType;
    uint32_t stride;
    uint32_t offset;
};

// One entry of a layout: what a sub-stream means and how it is stored.
struct PSubStreamDescription {
    const PRenderDataType* renderType;
    const PTypeInfo* elementType;
};

class PDataBlock : public PRenderInterfaceBound {
    ZEMA_DECLARE_TYPE()
public:
    PDataBlock(PDatabase* database, const char* name);
    // Frees the data and the layout and releases the vertex buffers of live render interfaces.
    ~PDataBlock() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data,
                                               uint32_t dirtyMask) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;
    PResult createLocalData() override;
    void releaseLocalData() override;
    // With local data kept: a fresh buffer of size bytes (aligned to 128; the old contents are not
    // kept; 13 without memory, nothing changed). In every case the bindings are marked and the size
    // stored.
    virtual PResult allocateData(uint32_t size);

    // n default entries ("NULL" types, stride and offset 0); the current count changes nothing.
    // 13 without memory (the old layout stays).
    PResult setSubStreamCount(uint32_t count);
    // Lays the entries out one after the other in each element and allocates elementCount elements.
    // 1 for null descriptions.
    PResult setSubStreams(uint32_t elementCount, uint32_t count, const PSubStreamDescription* descriptions);
    // Replaces the layout with a single sub-stream.
    PResult addSubStream(uint32_t elementCount, const PTypeInfo* elementType, const PRenderDataType* renderType);
    // By names, as in addSubStream(4, "float3", "Vertex"). 5 for an unknown element type name; an
    // unregistered render data type name gives "NULL".
    PResult addSubStream(uint32_t elementCount, const char* elementType, const char* renderType);
    // Lays the entries out as separate arrays: each tightly packed (stride = its element size) from
    // an offset rounded up to `alignment` (a power of two) after the previous array, and allocates
    // elementCount elements of each. 1 for null descriptions. (Modifier networks' dynamic blocks.)
    PResult setSeparateSubStreams(uint32_t elementCount, uint32_t count, const PSubStreamDescription* descriptions,
                                  uint32_t alignment);
    // Makes the caller's buffer of `size` bytes the block's data without owning it; owned data held
    // before is freed and the bindings are marked.
    void useExternalData(void* data, uint32_t size);

    // The local data (null when none is kept), prepared for reading and writing.
    void* getData();
    const PDataBlockSubStream* getSubStream(uint32_t index) const;
    // Reverses the bytes of every 2- and 4-byte component of every element, in place. 1 for null.
    PResult swapEndian(void* buffer) const;

    uint32_t subStreamCount() const { return m_subStreamCount; }
    uint32_t dataSize() const { return m_dataSize; }
    uint32_t elementCount() const { return m_elementCount; }
    uint32_t allocatedElementCount() const { return m_allocatedElementCount; }
    bool ownsData() const { return m_ownsData; }

private:
    // Checks a layout's descriptions (1 for null ones) and sizes the entries for it.
    PResult prepareLayout(uint32_t count, const PSubStreamDescription* descriptions);
    // Whether every sub-stream's elements lie inside the data.
    bool layoutFits() const;

    PDataBlockSubStream* m_subStreams = nullptr;
    uint32_t m_subStreamCount = 0;
    uint32_t m_dataSize = 0;
    void* m_data = nullptr;
    uint32_t m_elementCount = 0;
    uint32_t m_allocatedElementCount = 0;
    bool m_ownsData = false;
};

} // namespace ZEMA
