// Render data sources: one drawable piece of geometry. An optional owned index source (indices and
// primitive), owned render streams each pointing at one sub-stream of a data block, a primitive,
// and for partitioned meshes packet lists.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"
#include "PRenderDataType.h"

namespace ZEMA {

class PRenderIndexSource;
class PRenderInterface;
class PRenderStream;

namespace Attr {
extern int32_t RENDERDATASOURCE_streamCount, RENDERDATASOURCE_packetCount, RENDERDATASOURCE_packetListCount,
    RENDERDATASOURCE_primitive;
}

class PRenderDataSource : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PRenderDataSource(PDatabase* database, const char* name);
    // Deletes the index source and the streams, frees the packets.
    ~PRenderDataSource() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    virtual PRenderIndexSource* getIndexSource();
    // Makes `source` the owned index source (the previous one loses its owner).
    void setIndexSource(PRenderIndexSource* source);

    // count stream slots; with keep the first min(old, count) streams stay, every other old stream
    // is deleted; new slots are empty. 13 without memory (nothing changes).
    PResult resizeStreams(uint32_t count, bool keep);
    // resizeStreams, then for every new slot a stream "stream" linked to sub-stream 0 of a new block
    // "block" (names made unique) that has one default sub-stream. The first failure.
    PResult createStreams(uint32_t count, bool keep);
    // Stores an unowned stream of this database in a slot and owns it. 3 for a bad index, 5 for a
    // stream that has an owner.
    PResult setStream(uint32_t index, PRenderStream* stream);
    PRenderStream* getStream(uint32_t index) const;
    uint32_t streamCount() const { return m_streams.count(); }
    // The first slot at or after start whose stream has that render data type; the count when none.
    uint32_t findStream(const PRenderDataType* type, uint32_t start) const;
    // Clears the slots holding the stream (streams call it as they go).
    void forgetStream(const PRenderStream* stream);

    // Packet lists: listCount lists of packetCount entries. 4 for a zero count, 13 without memory.
    PResult allocatePackets(uint32_t packetCount, uint32_t listCount);
    // Copies packetCount entries into a list and keeps their largest value. 1 for null, 3 for a bad
    // list index.
    PResult setPacketList(uint32_t listIndex, const uint32_t* entries);
    // The list feeding a stream, -1 when none. 3 for a bad stream index or list.
    PResult setPacketSource(uint32_t streamIndex, int32_t listIndex);
    uint32_t packetCount() const { return m_packetCount; }
    uint32_t packetListCount() const { return m_packetListCount; }
    const uint32_t* packetList(uint32_t index) const { return index < m_packetListCount ? m_packetLists[index] : nullptr; }
    uint32_t maximumElementCount(uint32_t index) const { return index < m_packetListCount ? m_maxElementCounts[index] : 0; }
    int32_t packetSource(uint32_t streamIndex) const;

    // Device data for the index source and every stream's block; 0.
    PResult bind(PRenderInterface* renderInterface);

    int32_t primitive = 10;

private:
    void freePackets();

    POwnedLinks m_streams;
    PRenderIndexSource* m_indexSource = nullptr;
    uint32_t** m_packetLists = nullptr;
    uint32_t* m_maxElementCounts = nullptr;
    int32_t* m_packetSources = nullptr;
    uint32_t* m_packetBuffer = nullptr;
    uint32_t m_packetCount = 0;
    uint32_t m_packetListCount = 0;
};

} // namespace ZEMA
