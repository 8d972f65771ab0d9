/*
 * Gives each registered attribute index a typed slot in one storage block, with a pointer table
 * and a presence flag beside it. The constructor measures the layout, allocates, then runs the
 * same layout again to fill in the pointers. Derived parsers write values through the slots and
 * mark them present, and getAttribute answers only for marked indices. The index limit guards each
 * table lookup and stays 0 until all three blocks exist, so a parser without memory reports every
 * attribute as absent.
 */
#include "PParser.h"

#include <cstring>

#include "PMemory.h"

ZEMA_DEFINE_UNNAMED_TYPE(ZEMA::PParser, ZEMA::PBase);

namespace ZEMA {

namespace {

uint32_t valueAlignment(uint32_t type)
{
    switch (type) {
    case P_ATTR_FLOAT2: return 8;
    case P_ATTR_FLOAT3:
    case P_ATTR_FLOAT4: return 16;
    case P_ATTR_STRING:
    case P_ATTR_STRING_ALT: return 1;
    default: return 4;
    }
}

constexpr size_t roundUp16(size_t n) { return (n + 15) & ~size_t(15); }

} // namespace

uint32_t PParser::valueSize(uint32_t type)
{
    // Strings reserve the terminator too: 4095 + 1 = 4096 bytes each.
    if (type == P_ATTR_STRING || type == P_ATTR_STRING_ALT)
        return P_MAX_STRING_ATTRIBUTE + 1;
    return type == P_ATTR_FLOAT3 ? 16 : copiedValueSize(type);
}

uint32_t PParser::copiedValueSize(uint32_t type)
{
    switch (type) {
    case P_ATTR_INT:
    case P_ATTR_FLOAT: return 4;
    case P_ATTR_FLOAT2: return 8;
    case P_ATTR_FLOAT3: return 12;
    case P_ATTR_FLOAT4: return 16;
    default: return 0;
    }
}

// Places every registered index's slot at the next offset aligned for its type; with `values`
// null it only measures. Returns the bytes the slots take.
static size_t layOutSlots(int32_t limit, void** values, uint8_t* storage)
{
    size_t offset = 0;
    for (int32_t i = 1; i < limit; ++i) {
        const PAttributeDefinition* definition = getAttributeDefinition(i);
        const uint32_t size = definition ? PParser::valueSize(definition->type) : 0;
        // Unregistered indices and unknown types take no room; their table entry stays null, which
        // the accessors read as "no slot".
        if (size == 0)
            continue;
        const size_t align = valueAlignment(definition->type);
        // Rounds up to a power-of-two alignment: after an int at 0, offset 4 becomes (4 + 15) &
        // ~15 = 16 for a FLOAT3.
        offset = (offset + align - 1) & ~(align - 1);
        if (values)
            values[i] = storage + offset;
        offset += size;
    }
    return offset;
}

PParser::PParser(PStream* stream, PDatabase* database)
    : m_stream(stream), m_database(database)
{
    const int32_t limit = getAttributeIndexLimit();
    if (limit <= 0)
        return;
    const size_t tableBytes = roundUp16(sizeof(void*) * size_t(limit));
    const size_t presenceBytes = roundUp16(size_t(limit));
    // The extra byte keeps the size above zero when no index has a slot, so null can only mean
    // failure.
    const size_t storageBytes = roundUp16(layOutSlots(limit, nullptr, nullptr) + 1);
    m_values = static_cast<void**>(alignedMalloc16(tableBytes));
    m_present = static_cast<uint8_t*>(alignedMalloc16(presenceBytes));
    m_storage = static_cast<uint8_t*>(alignedMalloc16(storageBytes));
    if (!m_values || !m_present || !m_storage) {
        alignedFree(m_values);
        alignedFree(m_present);
        alignedFree(m_storage);
        m_values = nullptr;
        m_present = nullptr;
        m_storage = nullptr;
        return;
    }
    std::memset(m_values, 0, tableBytes);
    std::memset(m_present, 0, presenceBytes);
    std::memset(m_storage, 0, storageBytes);
    // Must see the same definitions as the measuring pass, or slots could run past the block.
    layOutSlots(limit, m_values, m_storage);
    m_indexLimit = limit;
}

PParser::~PParser()
{
    alignedFree(m_values);
    alignedFree(m_present);
    alignedFree(m_storage);
}

uint32_t PParser::attributeType(int32_t index) const
{
    const PAttributeDefinition* definition =
        (index > 0 && index < m_indexLimit) ? getAttributeDefinition(index) : nullptr;
    return definition ? definition->type : 0;
}

void* PParser::attributeSlot(int32_t index) const
{
    return (index > 0 && index < m_indexLimit) ? m_values[index] : nullptr;
}

void PParser::markPresent(int32_t index)
{
    if (index > 0 && index < m_indexLimit && m_values[index])
        m_present[index] = 1;
}

void PParser::clearPresence()
{
    // Old values stay in their slots; without their flags getAttribute no longer returns them.
    if (m_present)
        std::memset(m_present, 0, size_t(m_indexLimit));
}

bool PParser::getAttribute(int32_t index, void* out)
{
    if (!out || index <= 0 || index >= m_indexLimit || !m_values[index] || !m_present[index])
        return false;
    const uint32_t type = attributeType(index);
    if (type == P_ATTR_STRING || type == P_ATTR_STRING_ALT) {
        *static_cast<const char**>(out) = static_cast<const char*>(m_values[index]);
        return true;
    }
    const uint32_t size = copiedValueSize(type);
    if (size == 0)
        return false;
    // A FLOAT3 copies 12 bytes of its 16-byte slot, so a caller's three floats are not overrun.
    std::memcpy(out, m_values[index], size);
    return true;
}

bool PParser::readStringAttribute(int32_t index, const char** out)
{
    const uint32_t type = attributeType(index);
    // Checked first because getAttribute would copy a number's bytes into the caller's pointer.
    if (type != P_ATTR_STRING && type != P_ATTR_STRING_ALT)
        return false;
    return getAttribute(index, out);
}

void PParser::skipPastElement()
{
    nextElement(true);
    nextElement(true);
}

} // namespace ZEMA
