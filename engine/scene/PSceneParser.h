// What the two scene-file encodings share beyond the parser interface: a sticky read error, so that
// a damaged file is told apart from the end of the document (nextElement answers false for both),
// and the checks every writer makes so that each file it writes reads back.
#pragma once

#include "engine/core/PParser.h"

class TextBuffer;

namespace ZEMA {

class PSceneParser : public PParser {
    ZEMA_DECLARE_TYPE()

public:
    // The smallest element a binary file can hold: its id, its size and its attribute size.
    static constexpr uint64_t MINIMUM_ELEMENT_BYTES = 12;
    // XML states no sizes, so what one element may hold is bounded by this instead: no element of a
    // sound scene file comes near it, and a reader allocates no more for a count it was given.
    static constexpr uint64_t MAXIMUM_XML_ELEMENT_BYTES = 64u << 20;

    PSceneParser(PStream* stream, PDatabase* database) : PParser(stream, database) {}

    // Bytes the element being read may still hold: what a binary chunk has left, the limit above
    // for XML.
    virtual uint64_t elementBytesLeft() const { return MAXIMUM_XML_ELEMENT_BYTES; }

    // 0 while the input is sound; 6 once damage was found (and from then on every read fails),
    // 13 when memory ran out, 17 when the file stops inside its header.
    PResult readError() const { return m_readError; }

    // A string value the readers can take back: at most 4095 characters and no double quote (the
    // XML reader knows no escapes). 1 for null, 5 otherwise.
    static PResult checkWritableString(const char* text);

    // The text a link attribute is written as: "#name" for a target in the parser's database,
    // "database#name" for one elsewhere (19 when a name is missing), the pending request's text for
    // a link without target (empty when there is none). *notSaved is set for a target flagged not
    // to be saved, which is written as an empty link. 7 when `type` is not the link type.
    PResult buildLinkText(uint32_t type, PLinkProxyBase* link, TextBuffer* text, bool* notSaved) const;

protected:
    bool failRead(PResult code)
    {
        if (m_readError == P_OK)
            m_readError = code;
        return false;
    }

    PResult m_readError = P_OK;
};

// Whether the element being read can hold `count` entries (child elements or data values) of at
// least `entryBytes` bytes each. Readers ask before they allocate for a count a file states, so a
// small damaged file cannot ask for gigabytes; a parser of another kind is held to the XML limit.
bool elementCanHold(const PParser* parser, uint64_t count, uint64_t entryBytes);

} // namespace ZEMA
