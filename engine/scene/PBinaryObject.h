// A raw block of bytes as an engine object: files of any kind that are not scene files are kept
// whole in one of these ("object"), and scene files can carry such blocks too.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"

namespace ZEMA {

namespace Attr {
extern int32_t BINARYOBJECT_binaryDataSize;
}

class PBinaryObject : public PObject {
    ZEMA_DECLARE_TYPE()

public:
    PBinaryObject(PDatabase* database, const char* name);
    ~PBinaryObject() override;

    // "binaryDataSize" is required (6); the bytes follow in a "BINARYDATA" element.
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    // The clone owns a copy of the bytes.
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // Frees owned old data, then adopts `data` (owned when `adopt` is set) or, without data,
    // allocates `size` bytes of its own. 13 when that allocation fails.
    PResult setData(uint32_t size, void* data, bool adopt);

    const uint8_t* data() const { return m_data; }
    uint8_t* data() { return m_data; }
    uint32_t size() const { return m_size; }

private:
    void freeData();

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    bool m_ownsData = false;
};

} // namespace ZEMA
