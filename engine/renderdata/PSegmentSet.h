// Segment sets: the render data sources (segments) that make up one drawable. Render instances draw
// a set's segments; every stored segment is owned by the set.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"

namespace ZEMA {

class PRenderDataSource;

namespace Attr {
extern int32_t SEGMENTSET_segmentCount;
}

class PSegmentSet : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PSegmentSet(PDatabase* database, const char* name);
    // Deletes every segment.
    ~PSegmentSet() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // Grows with empty slots (13 without memory, nothing changes) or shrinks; segments that fall
    // out are released: they lose the set as owner and stay in the database.
    PResult setSegmentCount(uint32_t count);
    uint32_t segmentCount() const { return m_segments.count(); }
    PRenderDataSource* getSegment(uint32_t index) const;
    // Stores a segment and owns it: 3 for a bad index, 5 when it already has an owner or lives in
    // another database.
    PResult setLink(uint32_t index, PRenderDataSource* segment);

private:
    POwnedLinks m_segments;
};

} // namespace ZEMA
