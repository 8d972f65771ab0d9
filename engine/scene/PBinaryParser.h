// The binary encoding of scene files: big-endian, "ZEMA", the file length less 8, a header that
// declares element and attribute names with small ids, then nested chunks that each begin with
// their size. Writing takes two passes over the same calls: the first measures every size, the
// second writes each size in front of what it covers.
//
// The reader trusts nothing: names, strings, ids, value sizes and chunk sizes are checked against
// the header and against the bytes that enclose them, and a file that breaks any of these rules is
// rejected (readError() 6) without reading past the data it claims.
#pragma once

#include <cstdint>
#include <vector>

#include "PSceneParser.h"

namespace ZEMA {

class PBinaryParser : public PSceneParser {
    ZEMA_DECLARE_TYPE()

public:
    static constexpr uint32_t MAXIMUM_NAME_LENGTH = 1023;
    // Deeper nesting is taken as damage: class readers recurse once per level.
    static constexpr uint32_t MAXIMUM_DEPTH = 1024;

    PBinaryParser(PStream* stream, PDatabase* database);
    ~PBinaryParser() override;

    PResult writeLinkAttribute(int32_t index, uint32_t type, PLinkProxyBase* link) override;
    PResult writeAttribute(int32_t index, uint32_t type, const void* value) override;
    PResult readData(const PTypeInfo* type, void* destination, uint32_t count) override;
    // 17 for a short header or table, 6 for a wrong magic or a header that breaks the limits, 13
    // without memory.
    PResult readHeader() override;
    bool nextElement(bool reportEnds) override;
    PResult writeHeader(bool measuring) override;
    PResult writeFooter() override;
    PResult beginElement(const PTypeRecord* element) override;
    PResult closeElement() override;
    PResult endElement(const PTypeRecord* element) override;
    PResult writeData(const PTypeInfo* type, const void* source, uint32_t count) override;

    // Bytes the current element may still hold (its content not yet read).
    uint64_t elementBytesLeft() const override { return m_remaining; }

    // Writes a link attribute's text as a string value; shared by the link writer.
    PResult writeLinkText(int32_t index, const char* text, uint32_t length);

private:
    // reading
    bool readExact(void* destination, uint32_t length);
    bool readWord(uint32_t* value);
    bool skipExact(uint64_t length);
    bool readAttributeValue(const PAttributeDefinition* definition, uint32_t valueSize);

    std::vector<const PTypeRecord*> m_elementMap;        // file id -> descriptor (entry 0 null)
    std::vector<const PAttributeDefinition*> m_attributeMap;
    uint64_t m_remaining = 0;                            // of the innermost open chunk (or the file)
    std::vector<uint64_t> m_enclosing;                   // remaining counts of the enclosing chunks

    // writing
    PResult emit(const void* bytes, uint32_t length);
    PResult emitWord(uint32_t value);
    PResult openSize();
    PResult closeSize();
    PResult closeAttributeBlock();
    int64_t findElement(const PTypeRecord* element) const;
    const PTypeRecord* ownerOfAttribute(int32_t index) const;

    struct OpenSize {
        uint64_t enclosing;
        uint32_t number;
    };
    bool m_measuring = false;
    uint64_t m_count = 0;
    std::vector<OpenSize> m_openSizes;
    std::vector<uint64_t> m_sizes;
    uint32_t m_nextSize = 0;
    std::vector<const PTypeRecord*> m_elements;          // by address; compacted when writing
    std::vector<uint8_t> m_elementUsed;
    std::vector<uint8_t> m_attributeUsed;                // by attribute index
    std::vector<uint32_t> m_attributeFileId;             // by attribute index
    bool m_attributeBlockOpen = false;
};

} // namespace ZEMA
