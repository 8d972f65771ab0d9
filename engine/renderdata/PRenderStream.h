// Render streams: one sub-stream of a data block, by a link to the block and the sub-stream's
// index. A render data source owns its streams; dynamic streams are the ones modifier networks
// write.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"
#include "PRenderDataType.h"

namespace ZEMA {

class PDataBlock;

namespace Attr {
extern int32_t RENDERSTREAM_dataBlock, RENDERSTREAM_subStream;
}

class PRenderStream : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PRenderStream(PDatabase* database, const char* name);
    // Leaves the slots of the data source that owns it, then releases its links.
    ~PRenderStream() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    // Stores the index and links the block through the handler; the handler's result.
    PResult setDataBlock(PDataBlock* block, int32_t subStream, PLinkHandler* handler);
    // The render data type of the linked block's sub-stream; "NULL" without a block or for an
    // index outside the block's sub-streams.
    const PRenderDataType* getRenderDataType() const;

    PDataBlock* dataBlock = nullptr;   // a link
    int32_t subStream = -1;
};

class PDynamicStream : public PRenderStream {
    ZEMA_DECLARE_TYPE()
public:
    using PRenderStream::PRenderStream;
};

} // namespace ZEMA
