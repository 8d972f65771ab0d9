/*
 * Keeps typed scene values tagged with interned semantic names, and loads, saves and clones the
 * lists that hold them. Loading goes from read, which grows the array through setCount, to
 * readAttribute, which interns the semantic and hands the parsed value to the setter for its type;
 * write and writeAttribute take the reverse path. Semantic records live in one mutex-guarded
 * linked list, and values hold plain pointers to them, so comparing addresses is enough to match a
 * name. Those pointers end with releaseSemantics, so it has to run after the last use of a
 * semantic.
 */
#include "PUserAttribute.h"

#include <cstring>
#include <new>

#include "PBinaryParser.h"
#include "engine/core/PMemory.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"

namespace ZEMA {

namespace Attr {
// Index that read and write pass to the parser for the list's "count"; the table below pairs it
// with that name.
int32_t USERATTRIBUTELIST_count;
}

static const PAttributeDefinition s_userAttributeListAttributes[] = {
    {"count", &Attr::USERATTRIBUTELIST_count, P_ATTR_INT},
};
ZEMA_DEFINE_TYPE(PUserAttributeList, "USERATTRIBUTELIST", PObject::createInBlock<PUserAttributeList>, PObject,
                 s_userAttributeListAttributes);

// ---- semantics ----------------------------------------------------------------------------------

namespace {

// The pool's name is spelled as the engine has always spelled it.
PSharedPool s_semanticPool("DyanmicallyCreateTextureImageBlockTypes", sizeof(PSemantic), 10);
// Guards the record list and the pool together: allocating, linking, unlinking and freeing records
// all happen while it is held.
PMutex s_semanticMutex;
// Head of the singly linked record list, newest record first.
PSemantic* s_semantics = nullptr;

// The caller must hold s_semanticMutex, or releaseSemantics could free a record during the scan.
// Names match by exact, case-sensitive text.
PSemantic* findLocked(const char* name)
{
    for (PSemantic* record = s_semantics; record; record = record->next)
        if (std::strcmp(record->name, name) == 0)
            return record;
    return nullptr;
}

char* copyText(const char* text)
{
    // The extra byte carries the terminator along. The caller owns the block and gives it back
    // with alignedFree.
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(alignedMalloc16(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// Indexed by PUserAttribute::Type, so the order must follow the enum. These are also the spellings
// written to and read from the "type" attribute: changing one makes data saved with the old word
// unreadable.
const char* const s_typeNames[PUserAttribute::TYPE_COUNT] = {
    "unknown", "bool", "int", "float", "static", "dynamic", "vector", "matrix",
};

} // namespace

PSemantic* internSemantic(const char* name)
{
    if (!name)
        return nullptr;
    // Held from the search to the insertion, so two threads asking for the same new name cannot
    // both add a record and break comparison by address.
    ScopedLock guard(s_semanticMutex);
    if (PSemantic* record = findLocked(name))
        return record;
    char* copy = copyText(name);
    void* block = copy ? s_semanticPool.allocate() : nullptr;
    // One test covers both failures, since block is also null when the text could not be copied.
    // No record will own the copy at this point, so it is released here.
    if (!block) {
        alignedFree(copy);
        return nullptr;
    }
    // The new record points at the old head and then becomes the head. Setting owned to true lets
    // releaseSemantics free the record and its name.
    PSemantic* record = new (block) PSemantic{copy, s_semantics, true};
    s_semantics = record;
    return record;
}

// Never adds a record, so asking for an unknown name does not grow the table. The result stays
// valid after the lock is dropped, until releaseSemantics frees it.
PSemantic* findSemantic(const char* name)
{
    if (!name)
        return nullptr;
    ScopedLock guard(s_semanticMutex);
    return findLocked(name);
}

void releaseSemantics()
{
    ScopedLock guard(s_semanticMutex);
    // Points at whichever pointer leads to the current record, the head or a predecessor's next,
    // so unlinking needs no special case for the first record.
    PSemantic** link = &s_semantics;
    while (PSemantic* record = *link) {
        if (!record->owned) {
            link = &record->next;
            continue;
        }
        *link = record->next;
        // The name goes first because the record holds the pointer to it.
        alignedFree(const_cast<char*>(record->name));
        s_semanticPool.free(record);
    }
    s_semanticPool.destroy();
}

// ---- one value ----------------------------------------------------------------------------------

void PUserAttribute::clear()
{
    // Must run before anything is written to the union: ownedText shares its bytes with the other
    // members, and overwriting it would lose the block. The semantic is left as it was.
    if (m_type == DYNAMIC_STRING)
        alignedFree(m_value.ownedText);
    std::memset(&m_value, 0, sizeof(m_value));
    m_type = UNKNOWN;
}

PResult PUserAttribute::setBool(bool value)
{
    clear();
    m_value.flag = value ? 1 : 0;
    m_type = BOOL;
    return P_OK;
}

PResult PUserAttribute::setInt(int32_t value)
{
    clear();
    m_value.integer = value;
    m_type = INT;
    return P_OK;
}

PResult PUserAttribute::setFloat(float value)
{
    clear();
    m_value.real = value;
    m_type = FLOAT;
    return P_OK;
}

PResult PUserAttribute::setVector(const float* values)
{
    // Rejected before clear(), so a null argument leaves the old value in place.
    if (!values)
        return P_ERR_NULL_POINTER;
    clear();
    std::memcpy(m_value.floats, values, 4 * sizeof(float));
    m_type = VECTOR;
    return P_OK;
}

PResult PUserAttribute::setMatrix(const float* values)
{
    if (!values)
        return P_ERR_NULL_POINTER;
    clear();
    std::memcpy(m_value.floats, values, 16 * sizeof(float));
    m_type = MATRIX;
    return P_OK;
}

PResult PUserAttribute::setString(const char* text)
{
    if (!text)
        return P_ERR_NULL_POINTER;
    const size_t length = std::strlen(text);
    // 63 characters plus the terminator exactly fill the 64-byte inline buffer; a text of 64
    // characters takes the path below.
    if (length <= INLINE_TEXT) {
        char inlineCopy[INLINE_TEXT + 1];
        std::memcpy(inlineCopy, text, length + 1);   // the text may be this record's own
        clear();
        std::memcpy(m_value.text, inlineCopy, length + 1);
        m_type = STATIC_STRING;
        return P_OK;
    }
    // Copied before clear(), so the old value survives a failed allocation and the text may be the
    // one this record owns already.
    char* copy = copyText(text);
    if (!copy)
        return P_ERR_OUT_OF_MEMORY;
    clear();
    m_value.ownedText = copy;
    m_type = DYNAMIC_STRING;
    return P_OK;
}

// Hands out a pointer into the record or to its owned block, good only until the value is changed,
// moved or destroyed. An inline text therefore does not survive a setCount on the list. For other
// types *text is left untouched.
PResult PUserAttribute::getString(const char** text) const
{
    if (m_type == STATIC_STRING)
        *text = m_value.text;
    else if (m_type == DYNAMIC_STRING)
        *text = m_value.ownedText;
    else
        return P_ERR_INSUFFICIENT_INFORMATION;
    return P_OK;
}

// The other record must be a different one, because clear() runs before its bytes are read.
void PUserAttribute::takeFrom(PUserAttribute& other)
{
    clear();
    std::memcpy(&m_value, &other.m_value, sizeof(m_value));
    m_type = other.m_type;
    m_semantic = other.m_semantic;
    // An owned text now has two pointers to it; wiping this one and marking the record UNKNOWN
    // keeps its destructor from freeing the moved block.
    std::memset(&other.m_value, 0, sizeof(other.m_value));
    other.m_type = UNKNOWN;
}

PResult PUserAttribute::copyFrom(const PUserAttribute& other)
{
    // An owned text needs a block of its own, or both records would free the same one. If that
    // fails, this record keeps its old value and semantic.
    if (other.m_type == DYNAMIC_STRING) {
        const PResult result = setString(other.m_value.ownedText);
        if (result != P_OK)
            return result;
    } else {
        clear();
        // No pointer is held by the remaining types, so copying the bytes copies the value.
        std::memcpy(&m_value, &other.m_value, sizeof(m_value));
        m_type = other.m_type;
    }
    m_semantic = other.m_semantic;
    return P_OK;
}

const char* PUserAttribute::typeName(int32_t type)
{
    return type >= 0 && type < TYPE_COUNT ? s_typeNames[type] : "UNKNOWN";
}

// Case matters: "unknown" gives 0, while the "UNKNOWN" that typeName returns for a number outside
// the table gives -1.
int32_t PUserAttribute::typeFromName(const char* name)
{
    if (!name)
        return -1;
    for (int32_t type = 0; type < TYPE_COUNT; ++type)
        if (std::strcmp(s_typeNames[type], name) == 0)
            return type;
    return -1;
}

// ---- the list -----------------------------------------------------------------------------------

PUserAttributeList::PUserAttributeList(PDatabase* database, const char* name) : PObject(database, name) {}

PUserAttributeList::~PUserAttributeList()
{
    // Destroys the records, which frees their owned texts, and then the array.
    setCount(0);
}

// Builds the new array completely before touching the old one, which is why a failed allocation
// changes nothing. Pointers to records obtained earlier are invalid after success, even if the
// count stays the same.
PResult PUserAttributeList::setCount(uint32_t count)
{
    PUserAttribute* array = nullptr;
    if (count) {
        // A 32-bit count times a record size cannot overflow a 64-bit size.
        static_assert(sizeof(size_t) >= 8);
        void* block = alignedMalloc16(static_cast<size_t>(count) * sizeof(PUserAttribute));
        if (!block)
            return P_ERR_OUT_OF_MEMORY;
        array = static_cast<PUserAttribute*>(block);
        for (uint32_t i = 0; i < count; ++i)
            new (&array[i]) PUserAttribute();
        // Going from 32 to 50 moves records 0 to 31 and leaves 32 to 49 UNKNOWN; going from 50 to
        // 32 moves 32 and drops the rest.
        const uint32_t kept = count < m_count ? count : m_count;
        for (uint32_t i = 0; i < kept; ++i)
            array[i].takeFrom(m_attributes[i]);
    }
    // Moved records are UNKNOWN by now and free nothing; records beyond the kept range still
    // release their texts here.
    for (uint32_t i = 0; i < m_count; ++i)
        m_attributes[i].~PUserAttribute();
    alignedFree(m_attributes);
    m_attributes = array;
    m_count = count;
    return P_OK;
}

const PUserAttribute* PUserAttributeList::find(const char* semantic) const
{
    // The name is resolved once and the loop compares addresses, which works because interning
    // keeps one record per name. A name nobody interned ends the search at once.
    const PSemantic* record = findSemantic(semantic);
    if (!record)
        return nullptr;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_attributes[i].semantic() == record)
            return &m_attributes[i];
    return nullptr;
}

// Expects the parser on a USERATTRIBUTE element and moves past it only on success. After a failure
// the attribute may already carry the new semantic.
PResult PUserAttributeList::readAttribute(PParser* parser, PUserAttribute* attribute)
{
    if (parser->currentElement() != &Element::USERATTRIBUTE)
        return P_ERR_CORRUPT_DATA;
    const char* typeText = nullptr;
    if (!parser->readStringAttribute(Attr::USERATTRIBUTE_type, &typeText))
        return P_ERR_CORRUPT_DATA;
    const int32_t type = PUserAttribute::typeFromName(typeText);
    if (type < 0)
        return P_ERR_CORRUPT_DATA;
    const char* semanticName = nullptr;
    // The semantic is optional; without one the attribute keeps what it had, which is null for a
    // fresh record.
    if (parser->readStringAttribute(Attr::USERATTRIBUTE_semantic, &semanticName)) {
        PSemantic* semantic = internSemantic(semanticName);
        if (!semantic)
            return P_ERR_OUT_OF_MEMORY;
        attribute->setSemantic(semantic);
    }
    int32_t integer = 0;
    float real = 0.0f;
    const char* text = nullptr;
    float rows[16];
    PResult result = P_OK;
    switch (type) {
    case PUserAttribute::BOOL:
    case PUserAttribute::INT:
        if (!parser->getAttribute(Attr::USERATTRIBUTE_ivalue, &integer))
            return P_ERR_CORRUPT_DATA;
        // Both types are stored as an integer, and for a bool any nonzero number counts as true.
        result = type == PUserAttribute::BOOL ? attribute->setBool(integer != 0) : attribute->setInt(integer);
        break;
    case PUserAttribute::FLOAT:
        if (!parser->getAttribute(Attr::USERATTRIBUTE_fvalue, &real))
            return P_ERR_CORRUPT_DATA;
        result = attribute->setFloat(real);
        break;
    case PUserAttribute::STATIC_STRING:
    case PUserAttribute::DYNAMIC_STRING:
        // Either type name accepts any length: a "static" text of 100 characters ends up as
        // DYNAMIC_STRING.
        if (!parser->readStringAttribute(Attr::USERATTRIBUTE_svalue, &text))
            return P_ERR_CORRUPT_DATA;
        result = attribute->setString(text);   // inline or owned by the text's length
        break;
    case PUserAttribute::VECTOR:
        if (!parser->getAttribute(Attr::USERATTRIBUTE_row0, rows))
            return P_ERR_CORRUPT_DATA;
        result = attribute->setVector(rows);
        break;
    case PUserAttribute::MATRIX:
        // Row r fills the four floats from rows + 4 * r, so row3 lands in 12 to 15. All four rows
        // are required.
        if (!parser->getAttribute(Attr::USERATTRIBUTE_row0, rows) ||
            !parser->getAttribute(Attr::USERATTRIBUTE_row1, rows + 4) ||
            !parser->getAttribute(Attr::USERATTRIBUTE_row2, rows + 8) ||
            !parser->getAttribute(Attr::USERATTRIBUTE_row3, rows + 12))
            return P_ERR_CORRUPT_DATA;
        result = attribute->setMatrix(rows);
        break;
    // Reached by "unknown", which is a valid type name with no value to read.
    default: break;
    }
    if (result != P_OK)
        return result;
    // Leaves the parser at what follows, where the next call from read expects to find its
    // element.
    parser->skipPastElement();
    return P_OK;
}

PResult PUserAttributeList::writeAttribute(PParser* parser, const PUserAttribute* attribute)
{
    PResult result = parser->beginElement(&Element::USERATTRIBUTE);
    // Does nothing once an error is held, so the calls below can run unchecked and the first error
    // is the one returned.
    auto put = [&](int32_t index, uint32_t type, const void* value) {
        if (result == P_OK)
            result = parser->writeAttribute(index, type, value);
    };
    put(Attr::USERATTRIBUTE_type, P_ATTR_STRING, PUserAttribute::typeName(attribute->type()));
    if (attribute->semantic())
        put(Attr::USERATTRIBUTE_semantic, P_ATTR_STRING, attribute->semantic()->name);
    // The writer takes an address, so the candidates are copied to locals first; the switch then
    // uses just the one that matches the type.
    const int32_t flag = attribute->boolValue() ? 1 : 0;
    const int32_t integer = attribute->intValue();
    const float real = attribute->floatValue();
    const char* text = nullptr;
    switch (attribute->type()) {
    case PUserAttribute::BOOL: put(Attr::USERATTRIBUTE_ivalue, P_ATTR_INT, &flag); break;
    case PUserAttribute::INT: put(Attr::USERATTRIBUTE_ivalue, P_ATTR_INT, &integer); break;
    case PUserAttribute::FLOAT: put(Attr::USERATTRIBUTE_fvalue, P_ATTR_FLOAT, &real); break;
    case PUserAttribute::STATIC_STRING:
    case PUserAttribute::DYNAMIC_STRING:
        attribute->getString(&text);
        put(Attr::USERATTRIBUTE_svalue, P_ATTR_STRING, text);
        break;
    case PUserAttribute::VECTOR: put(Attr::USERATTRIBUTE_row0, P_ATTR_FLOAT4, attribute->floats()); break;
    case PUserAttribute::MATRIX:
        put(Attr::USERATTRIBUTE_row0, P_ATTR_FLOAT4, attribute->floats());
        put(Attr::USERATTRIBUTE_row1, P_ATTR_FLOAT4, attribute->floats() + 4);
        put(Attr::USERATTRIBUTE_row2, P_ATTR_FLOAT4, attribute->floats() + 8);
        put(Attr::USERATTRIBUTE_row3, P_ATTR_FLOAT4, attribute->floats() + 12);
        break;
    default: break;
    }
    if (result == P_OK)
        result = parser->closeElement();
    return result;
}

PResult PUserAttributeList::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t count = 0;
    if (!parser->getAttribute(Attr::USERATTRIBUTELIST_count, &count) || count < 0)
        return P_ERR_CORRUPT_DATA;
    // Each value is an element of its own.
    if (!elementCanHold(parser, static_cast<uint64_t>(count), PSceneParser::MINIMUM_ELEMENT_BYTES))
        return P_ERR_CORRUPT_DATA;
    PResult result = PObject::read(parser);
    if (result != P_OK)
        return result;
    // The array grows with the values actually read, so a count that the file does not back
    // costs no memory; it ends at exactly `count` records.
    if ((result = setCount(0)) != P_OK)
        return result;
    const uint32_t wanted = static_cast<uint32_t>(count);
    for (uint32_t i = 0; i < wanted; ++i) {
        if (i == m_count) {
            // Doubles from 32 and is capped at the wanted count: for 100 values the array grows to
            // 32, 64 and then 100.
            const uint32_t grown = m_count < 32 ? 32 : m_count * 2;
            if ((result = setCount(grown < wanted ? grown : wanted)) != P_OK)
                return result;
        }
        // An error here leaves the list with the values read so far, and its count may already be
        // larger than their number.
        if ((result = readAttribute(parser, &m_attributes[i])) != P_OK)
            return result;
    }
    return setCount(wanted);
}

PResult PUserAttributeList::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_count);
    PResult result = parser->writeAttribute(Attr::USERATTRIBUTELIST_count, P_ATTR_INT, &count);
    if (result == P_OK)
        result = PObject::write(parser);
    for (uint32_t i = 0; i < m_count && result == P_OK; ++i)
        result = writeAttribute(parser, &m_attributes[i]);
    return result;
}

// The target must be a PUserAttributeList, as the cast is unchecked. Owned texts are duplicated
// while semantic records are shared. A failure part way leaves the clone sized but only partly
// filled.
PResult PUserAttributeList::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    PUserAttributeList* clone = static_cast<PUserAttributeList*>(target);
    if ((result = clone->setCount(m_count)) != P_OK)
        return result;
    for (uint32_t i = 0; i < m_count; ++i)
        if ((result = clone->m_attributes[i].copyFrom(m_attributes[i])) != P_OK)
            return result;
    return P_OK;
}

} // namespace ZEMA
