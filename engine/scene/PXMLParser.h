// The XML encoding of scene files: ISO-8859-1 text, one element per object, attributes written
// name="value" with no blanks around the equals sign, element data as blank-separated values.
//
// The reader understands exactly what the writer produces: no entities, comments or CDATA; a
// string value may hold anything but a double quote. A file that ends inside a tag or with
// elements still open is damaged (readError() 6).
#pragma once

#include <initializer_list>

#include "PSceneParser.h"

namespace ZEMA {

class PXMLParser : public PSceneParser {
    ZEMA_DECLARE_TYPE()

public:
    PXMLParser(PStream* stream, PDatabase* database);
    ~PXMLParser() override;

    PResult writeLinkAttribute(int32_t index, uint32_t type, PLinkProxyBase* link) override;
    PResult writeAttribute(int32_t index, uint32_t type, const void* value) override;
    PResult readData(const PTypeInfo* type, void* destination, uint32_t count) override;
    PResult readHeader() override;
    bool nextElement(bool reportEnds) override;
    PResult writeHeader(bool measuring) override;
    PResult writeFooter() override;
    PResult beginElement(const PTypeRecord* element) override;
    PResult closeElement() override;
    PResult endElement(const PTypeRecord* element) override;
    PResult writeData(const PTypeInfo* type, const void* source, uint32_t count) override;

    // Writes name="text": 1 for null text, 6 without an open start tag or for an unknown index, 5
    // for text that could not be read back, 9 when the stream refuses it.
    PResult writeTextAttribute(int32_t index, const char* text);

private:
    enum class Token { End, Text };
    Token readToken();
    bool storeTokenChar(char c);
    bool parseAttributeValue();
    PResult put(const char* bytes, size_t length);
    PResult putAll(std::initializer_list<const char*> pieces);
    PResult closeOpenStartTag();

    // token buffer
    char* m_token = nullptr;
    uint32_t m_tokenCapacity = 0;
    uint32_t m_tokenLength = 0;
    bool m_tokenQuoted = false;      // the token was (or began) a quoted value

    // reader state
    int m_state = 0;                 // 0 between tags, 1 inside a tag, 2 expecting a value
    bool m_inQuotes = false;
    bool m_selfClosedPending = false;
    uint32_t m_skipDepth = 0;
    int64_t m_openElements = 0;      // start tags not yet closed, to tell a cut file from its end
    bool m_tagIsInstruction = false; // "<?xml ...?>" opens nothing
    const PAttributeDefinition* m_pendingAttribute = nullptr;
};

} // namespace ZEMA
