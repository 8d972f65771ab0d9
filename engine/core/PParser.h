// The scene-file parser interface. Every engine class reads and writes itself through it, whatever
// the encoding (XML or binary) behind it.
//
// Reading: the parser walks elements with nextElement(); after an element's start tag has been read,
// getAttribute() answers for the attributes that element carried. An element's end is reported as
// the end marker (Element::PATH, the descriptor of every name beginning with "/") when nextElement
// is asked to report ends; a self-closed element also reports one.
//
// Writing: beginElement, writeAttribute / writeLinkAttribute, then either closeElement (nothing
// inside) or content followed by endElement.
#pragma once

#include <cstdint>

#include "PTypeRecord.h"

namespace ZEMA {

class PStream;
class PDatabase;
class PLinkProxyBase;
struct PTypeInfo;

// Attribute value types beyond those the registry declares (PTypeRecord.h): two floats, and the
// link type the writers use for link attributes (it reads back as a string).
constexpr uint32_t P_ATTR_FLOAT2 = 4;
constexpr uint32_t P_ATTR_LINK = P_ATTR_STRING_ALT;

// The longest string value a parser keeps, terminator excluded.
constexpr uint32_t P_MAX_STRING_ATTRIBUTE = 4095;

class PParser : public PBase {
    ZEMA_DECLARE_TYPE()
public:
    // Sizes one value slot for every attribute index registered now (the registry's attribute
    // table must be built).
    PParser(PStream* stream, PDatabase* database);
    ~PParser() override;
    PParser(const PParser&) = delete;
    PParser& operator=(const PParser&) = delete;

    // True when the current element carried the attribute. Integers and floats are copied (4, 8,
    // 12 or 16 bytes by type); for a string `out` receives a const char* to the parser's copy,
    // valid until the next nextElement. False for an unregistered index or an absent attribute.
    virtual bool getAttribute(int32_t index, void* out);
    // Writes a link attribute (type P_ATTR_LINK) of the current element: "#name", or
    // "database#name" for a target in another database, or the pending request's text.
    virtual PResult writeLinkAttribute(int32_t index, uint32_t type, PLinkProxyBase* link) = 0;
    virtual PResult writeAttribute(int32_t index, uint32_t type, const void* value) = 0;
    virtual PResult readData(const PTypeInfo* type, void* destination, uint32_t count) = 0;
    virtual PResult readHeader() = 0;
    // False at the end of the document.
    virtual bool nextElement(bool reportEnds) = 0;
    virtual PResult writeHeader(bool measuring) = 0;
    virtual PResult writeFooter() = 0;
    virtual PResult beginElement(const PTypeRecord* element) = 0;
    // Closes the element just begun when nothing follows inside it.
    virtual PResult closeElement() = 0;
    virtual PResult endElement(const PTypeRecord* element) = 0;
    virtual PResult writeData(const PTypeInfo* type, const void* source, uint32_t count) = 0;

    // getAttribute for indices declared as strings or links only.
    bool readStringAttribute(int32_t index, const char** out);

    // The end of the element just entered: one nextElement(true) reports the element's end, a
    // second one reaches its next sibling (or the end of the enclosing element).
    void skipPastElement();

    PStream* stream() const { return m_stream; }
    PDatabase* database() const { return m_database; }
    const PTypeRecord* currentElement() const { return m_currentElement; }
    bool isAtEnd() const { return m_currentElement == &Element::PATH; }
    static const PTypeRecord* endMarker() { return &Element::PATH; }

    // Slot size of a value type (0 for an unknown type).
    static uint32_t valueSize(uint32_t type);
    // Bytes getAttribute copies for a fixed-size type (4, 8, 12 or 16); 0 for strings and
    // unknown types.
    static uint32_t copiedValueSize(uint32_t type);

protected:
    // Encodings store what they read here: the slot of an attribute index (null when it has none)
    // and its presence flag.
    void* attributeSlot(int32_t index) const;
    void markPresent(int32_t index);
    void clearPresence();
    uint32_t attributeType(int32_t index) const;

    PStream* m_stream;
    PDatabase* m_database;
    const PTypeRecord* m_currentElement = nullptr;

private:
    void** m_values = nullptr;      // slot pointer per attribute index
    uint8_t* m_present = nullptr;   // one flag per attribute index
    uint8_t* m_storage = nullptr;   // every slot, in one block
    int32_t m_indexLimit = 0;       // indices below this have table entries
};

} // namespace ZEMA
