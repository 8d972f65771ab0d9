// User attributes: typed values tagged with a semantic name that tools attach to a scene (flags,
// numbers, texts, vectors, matrices), kept in a named list object. Semantic names are interned in
// one process-wide table shared by every list, so two lists naming the same semantic share one
// record and semantics compare by address.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"

namespace ZEMA {

namespace Attr {
extern int32_t USERATTRIBUTELIST_count;
}

// An interned semantic name.
struct PSemantic {
    const char* name;
    PSemantic* next;
    bool owned;
};

// The registered record of that name, or a new one (the name copied); null without memory.
PSemantic* internSemantic(const char* name);
// The registered record or null (null for a null name).
PSemantic* findSemantic(const char* name);
// Engine shut-down: frees every owned record and the record pool.
void releaseSemantics();

class PUserAttribute {
public:
    enum Type : int32_t {
        UNKNOWN = 0,
        BOOL = 1,
        INT = 2,
        FLOAT = 3,
        STATIC_STRING = 4,    // inline, at most 63 characters
        DYNAMIC_STRING = 5,   // owned, longer than 63 characters
        VECTOR = 6,           // four floats
        MATRIX = 7,           // sixteen floats, column-major
        TYPE_COUNT = 8
    };
    static constexpr uint32_t INLINE_TEXT = 63;

    PUserAttribute() = default;
    ~PUserAttribute() { clear(); }
    PUserAttribute(const PUserAttribute&) = delete;
    PUserAttribute& operator=(const PUserAttribute&) = delete;

    // Each setter frees an owned text held before.
    PResult setBool(bool value);
    PResult setInt(int32_t value);
    PResult setFloat(float value);
    PResult setVector(const float* values);   // 1 for null
    // Up to 63 characters inline, a longer text in a block of its own (13 when it cannot be had,
    // leaving the old value); 1 for null.
    PResult setString(const char* text);
    PResult setMatrix(const float* values);   // 1 for null
    // The text of a string value; 7 for every other type.
    PResult getString(const char** text) const;

    int32_t type() const { return m_type; }
    bool boolValue() const { return m_value.flag != 0; }
    int32_t intValue() const { return m_value.integer; }
    float floatValue() const { return m_value.real; }
    const float* floats() const { return m_value.floats; }
    PSemantic* semantic() const { return m_semantic; }
    void setSemantic(PSemantic* semantic) { m_semantic = semantic; }

    // Moves the value (and an owned text) from another record, leaving that one unknown.
    void takeFrom(PUserAttribute& other);
    // Copies the value; an owned text is copied (13 without memory).
    PResult copyFrom(const PUserAttribute& other);

    // The type's name ("UNKNOWN" outside the table), and the type of a name (-1 when none).
    static const char* typeName(int32_t type);
    static int32_t typeFromName(const char* name);

private:
    void clear();

    PSemantic* m_semantic = nullptr;
    union Value {
        uint8_t flag;
        int32_t integer;
        float real;
        char text[INLINE_TEXT + 1];
        char* ownedText;
        float floats[16];
    } m_value = {};
    int32_t m_type = UNKNOWN;
};

class PUserAttributeList : public PObject {
    ZEMA_DECLARE_TYPE()

public:
    PUserAttributeList(PDatabase* database, const char* name);
    ~PUserAttributeList() override;

    // "count" is required (6); then that many "USERATTRIBUTE" elements. The first error is
    // returned.
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // A new array of `count` records keeping the first min(old, new) (owned texts move with them);
    // 13 when it cannot be had (the list is unchanged). 0 leaves no array.
    PResult setCount(uint32_t count);
    uint32_t count() const { return m_count; }
    PUserAttribute* attribute(uint32_t index) { return index < m_count ? &m_attributes[index] : nullptr; }
    const PUserAttribute* attribute(uint32_t index) const { return index < m_count ? &m_attributes[index] : nullptr; }
    // The first value tagged with that semantic, or null.
    const PUserAttribute* find(const char* semantic) const;

    static PResult readAttribute(PParser* parser, PUserAttribute* attribute);
    static PResult writeAttribute(PParser* parser, const PUserAttribute* attribute);

private:
    uint32_t m_count = 0;
    PUserAttribute* m_attributes = nullptr;
};

} // namespace ZEMA
