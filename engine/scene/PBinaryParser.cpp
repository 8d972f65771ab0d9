// Binary scene files: the checked chunk reader and the two-pass writer.
#include "PBinaryParser.h"

#include <algorithm>
#include <cstring>

#include "PStream.h"
#include "PTypeInfo.h"
#include "engine/core/TextBuffer.h"

namespace ZEMA {

ZEMA_DEFINE_UNNAMED_TYPE(PBinaryParser, PSceneParser);

namespace {

constexpr uint8_t MAGIC[4] = {'Z', 'E', 'M', 'A'};

// Built from shifts, so the result does not depend on the host's byte order: 00 00 01 2C gives 256
// + 44 = 300. The casts keep a high first byte from being shifted into the sign bit of an int.
uint32_t fromBigEndian(const uint8_t* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

void toBigEndian(uint32_t value, uint8_t* bytes)
{
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

// Reverses every `width`-byte word of the block in place (width 2 or 4; others are left alone).
void swapWords(uint8_t* bytes, uint64_t length, uint32_t width)
{
    // The loop bounds leave a tail shorter than one word untouched, so callers must pass whole
    // words. Callers use this to turn file order into host order and back, which presumes a
    // little-endian host.
    if (width == 4) {
        for (uint64_t i = 0; i + 4 <= length; i += 4) {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
    } else if (width == 2) {
        for (uint64_t i = 0; i + 2 <= length; i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
}

// Bytes of a fixed-size value of an attribute type; 0 for strings and unknown types.
uint32_t fixedValueSize(uint32_t type)
{
    // The largest result, 16, is also the size of the local buffers in readAttributeValue and
    // writeAttribute; a wider type added here needs both enlarged.
    switch (type) {
    case P_ATTR_INT:
    case P_ATTR_FLOAT: return 4;
    case P_ATTR_FLOAT2: return 8;
    case P_ATTR_FLOAT3: return 12;
    case P_ATTR_FLOAT4: return 16;
    default: return 0;
    }
}

bool isStringType(uint32_t type)
{
    return type == P_ATTR_STRING || type == P_ATTR_STRING_ALT;
}

} // namespace

PBinaryParser::PBinaryParser(PStream* stream, PDatabase* database) : PSceneParser(stream, database) {}

PBinaryParser::~PBinaryParser() = default;

// ---- reading --------------------------------------------------------------------------------------

bool PBinaryParser::readExact(void* destination, uint32_t length)
{
    // A short read counts as failure, so callers never work on a partly filled buffer.
    return m_stream->read(destination, length) == length;
}

// The stream's own skip succeeds even when the data ends early; a cut file must not pass for whole.
bool PBinaryParser::skipExact(uint64_t length)
{
    uint8_t scratch[4096];
    while (length > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length, sizeof(scratch)));
        if (!readExact(scratch, piece))
            return false;
        length -= piece;
    }
    return true;
}

bool PBinaryParser::readWord(uint32_t* value)
{
    uint8_t bytes[4];
    if (!readExact(bytes, 4))
        return false;
    *value = fromBigEndian(bytes);
    return true;
}

// Reads the magic, the file length, the attribute and element counts, then one entry per element
// with its attributes nested inside. The names are resolved to this program's records once, so
// nextElement can look up chunks and attributes by number alone. It must succeed before the first
// nextElement call.
PResult PBinaryParser::readHeader()
{
    if (m_readError != P_OK)
        return m_readError;
    uint8_t start[8];
    if (!readExact(start, 8))
        return failRead(P_ERR_INSUFFICIENT_DATA), m_readError;
    if (std::memcmp(start, MAGIC, 4) != 0)
        return failRead(P_ERR_CORRUPT_DATA), m_readError;
    // The stored length covers what follows the length word itself, so the two count words read
    // next are part of it and are taken off below.
    uint64_t remaining = fromBigEndian(start + 4);
    uint32_t attributeCount, elementCount;
    if (!readWord(&attributeCount) || !readWord(&elementCount))
        return failRead(P_ERR_INSUFFICIENT_DATA), m_readError;
    if (remaining < 8)
        return failRead(P_ERR_CORRUPT_DATA), m_readError;
    remaining -= 8;
    // Every element entry takes at least 12 bytes and every attribute entry 8, so counts beyond
    // what the file holds are damage, not a reason to allocate.
    if (elementCount > remaining / 12 || (attributeCount > 0 && attributeCount - 1 > remaining / 8))
        return failRead(P_ERR_CORRUPT_DATA), m_readError;
    try {
        // File ids start at 1, so the maps get one extra slot and entry 0 stays null.
        m_elementMap.assign(static_cast<size_t>(elementCount) + 1, nullptr);
        m_attributeMap.assign(static_cast<size_t>(attributeCount) + 1, nullptr);
    } catch (...) {
        return failRead(P_ERR_OUT_OF_MEMORY), m_readError;
    }

    char name[MAXIMUM_NAME_LENGTH + 1];
    // Charges the entry's fixed bytes and its name against `remaining` in one go. For an element
    // the 12 bytes are id, name length and the attribute count, which is read only after this
    // returns; an attribute entry has just the first two words, 8 bytes.
    auto readName = [&](uint32_t* id, uint64_t entryBytes) -> PResult {
        uint32_t length;
        if (!readWord(id) || !readWord(&length))
            return P_ERR_INSUFFICIENT_DATA;
        if (length > MAXIMUM_NAME_LENGTH || length + entryBytes > remaining)
            return P_ERR_CORRUPT_DATA;
        if (!readExact(name, length))
            return P_ERR_INSUFFICIENT_DATA;
        name[length] = 0;
        remaining -= length + entryBytes;
        return P_OK;
    };

    for (uint32_t e = 0; e < elementCount; ++e) {
        uint32_t id;
        PResult result = readName(&id, 12);
        if (result != P_OK)
            return failRead(result), m_readError;
        if (id == 0 || id > elementCount)
            return failRead(P_ERR_CORRUPT_DATA), m_readError;
        const PTypeRecord* element = findClassByName(name);
        if (element == &Element::PATH)
            element = nullptr;   // no chunk may stand for an end
        // An unknown name leaves null here, which makes nextElement skip such chunks whole instead
        // of failing, so files with unfamiliar elements still load.
        m_elementMap[id] = element;
        uint32_t attributeEntries;
        if (!readWord(&attributeEntries))
            return failRead(P_ERR_INSUFFICIENT_DATA), m_readError;
        const int32_t entries = static_cast<int32_t>(attributeEntries);
        if (entries > 0 && static_cast<uint64_t>(entries) > remaining / 8)
            return failRead(P_ERR_CORRUPT_DATA), m_readError;
        for (int32_t a = 0; a < entries; ++a) {
            if ((result = readName(&id, 8)) != P_OK)
                return failRead(result), m_readError;
            if (id == 0 || id > attributeCount)
                return failRead(P_ERR_CORRUPT_DATA), m_readError;
            // Attribute ids are numbered across the whole file, not per element, so one map serves
            // every chunk. Null marks an attribute whose value is to be skipped.
            m_attributeMap[id] = element ? PTypeRecord::findAttribute(element, name) : nullptr;
        }
    }
    // What is left after the header is the total size of the top-level chunks; nextElement counts
    // it down to find the end of the file.
    m_remaining = remaining;
    m_enclosing.clear();
    return P_OK;
}

// Consumes exactly valueSize bytes on success, whether or not the value is kept, because the
// caller has already subtracted them. The attribute is marked present only after its value is
// stored.
bool PBinaryParser::readAttributeValue(const PAttributeDefinition* definition, uint32_t valueSize)
{
    const int32_t index = *definition->index;
    uint8_t* slot = static_cast<uint8_t*>(attributeSlot(index));
    const uint32_t type = definition->type;
    if (isStringType(type)) {
        uint32_t length;
        if (valueSize < 4 || !readWord(&length))
            return failRead(P_ERR_CORRUPT_DATA);
        // A string value holds its own length word, so the two sizes must agree: "abc" has a value
        // size of 7 and a length of 3. The upper limit protects the slot, which needs room for one
        // more byte for the terminator.
        if (length != valueSize - 4 || length > P_MAX_STRING_ATTRIBUTE)
            return failRead(P_ERR_CORRUPT_DATA);
        // With no slot to fill, the bytes are still read past so that the next attribute starts at
        // the right place.
        if (!slot)
            return skipExact(length) || failRead(P_ERR_CORRUPT_DATA);
        if (!readExact(slot, length))
            return failRead(P_ERR_CORRUPT_DATA);
        slot[length] = 0;
    } else {
        const uint32_t size = fixedValueSize(type);
        if (size == 0 || size != valueSize)
            return failRead(P_ERR_CORRUPT_DATA);
        uint8_t bytes[16];
        if (!readExact(bytes, size))
            return failRead(P_ERR_CORRUPT_DATA);
        swapWords(bytes, size, 4);
        if (!slot)
            return true;
        std::memcpy(slot, bytes, size);
    }
    markPresent(index);
    return true;
}

// Moves to the next known chunk and loads its attributes, leaving the stream at the start of its
// body. Unread body bytes are taken as child chunks, so raw data must be fetched with readData
// before the next call. With reportEnds set, each finished chunk produces one Element::PATH
// result.
bool PBinaryParser::nextElement(bool reportEnds)
{
    if (m_readError != P_OK)
        return false;
    for (;;) {
        // Several chunks can end at the same byte. The loop climbs through all of them, or, when
        // ends are reported, stops after one level and goes on from there at the next call.
        while (m_remaining == 0) {
            if (m_enclosing.empty()) {
                m_currentElement = nullptr;
                return false;
            }
            m_remaining = m_enclosing.back();
            m_enclosing.pop_back();
            if (reportEnds) {
                m_currentElement = &Element::PATH;
                return true;
            }
        }

        m_currentElement = nullptr;
        uint32_t id, chunkSize, attributeBytes;
        // The three words are the element id, the chunk size and the attribute size. The chunk
        // size counts from the attribute size word onwards, so an empty chunk has size 4 and
        // occupies 12 bytes.
        if (m_remaining < 12 || !readWord(&id) || !readWord(&chunkSize) || !readWord(&attributeBytes))
            return failRead(P_ERR_CORRUPT_DATA);
        // The chunk must fit in what encloses it, and its attributes in the chunk.
        if (chunkSize < 4 || static_cast<uint64_t>(chunkSize) + 8 > m_remaining || attributeBytes > chunkSize - 4)
            return failRead(P_ERR_CORRUPT_DATA);
        if (id == 0 || id >= m_elementMap.size())
            return failRead(P_ERR_CORRUPT_DATA);
        // The whole chunk is charged to its parent before the parent's rest is pushed. With 100
        // bytes left and a chunk size of 40, 48 are taken and 52 pushed; if 16 are attributes, the
        // body gets 40 - 16 - 4 = 20.
        m_remaining -= static_cast<uint64_t>(chunkSize) + 8;
        const PTypeRecord* element = m_elementMap[id];
        if (!element) {
            // The attribute size word is already read, so four bytes less remain. Children of an
            // unknown element go with it.
            if (!skipExact(chunkSize - 4))
                return failRead(P_ERR_CORRUPT_DATA);
            continue;
        }
        if (m_enclosing.size() >= MAXIMUM_DEPTH)
            return failRead(P_ERR_CORRUPT_DATA);
        m_enclosing.push_back(m_remaining);
        m_remaining = chunkSize - attributeBytes - 4;
        m_currentElement = element;
        // Drops the marks of the previous element, so an attribute missing here is not mistaken
        // for one read earlier.
        clearPresence();

        // Attribute bytes have a counter of their own, since m_remaining already covers the body
        // alone.
        uint32_t left = attributeBytes;
        while (left > 0) {
            uint32_t attributeId, valueSize;
            if (left < 8 || !readWord(&attributeId) || !readWord(&valueSize))
                return failRead(P_ERR_CORRUPT_DATA);
            left -= 8;
            if (valueSize > left || attributeId == 0 || attributeId >= m_attributeMap.size())
                return failRead(P_ERR_CORRUPT_DATA);
            left -= valueSize;
            const PAttributeDefinition* definition = m_attributeMap[attributeId];
            if (!definition) {
                if (!skipExact(valueSize))
                    return failRead(P_ERR_CORRUPT_DATA);
                continue;
            }
            if (!readAttributeValue(definition, valueSize))
                return false;
        }
        return true;
    }
}

// Reads raw values from the body of the current chunk. The file stores neither type nor count with
// them, so the caller must know both, as PBinaryObject does from its size attribute.
PResult PBinaryParser::readData(const PTypeInfo* type, void* destination, uint32_t count)
{
    if (!type || (!destination && count))
        return P_ERR_NULL_POINTER;
    if (m_readError != P_OK)
        return m_readError;
    const uint64_t bytes = static_cast<uint64_t>(count) * type->byteSize;
    if (bytes > m_remaining)
        return failRead(P_ERR_CORRUPT_DATA), m_readError;
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (uint64_t done = 0; done < bytes;) {
        // The stream takes 32-bit lengths, so larger blocks are read in pieces of at most 1 GiB.
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(bytes - done, 0x40000000u));
        if (!readExact(out + done, piece))
            return failRead(P_ERR_CORRUPT_DATA), m_readError;
        done += piece;
    }
    m_remaining -= bytes;
    m_currentElement = nullptr;
    // Swapping goes by component, not by whole value, so a vector of floats has each float
    // reversed separately.
    swapWords(out, bytes, type->componentSize);
    return P_OK;
}

// ---- writing --------------------------------------------------------------------------------------

PResult PBinaryParser::emit(const void* bytes, uint32_t length)
{
    // Counting happens in both passes, writing only in the second. The measuring pass therefore
    // runs the same code without touching the stream.
    m_count += length;
    if (m_measuring || length == 0)
        return P_OK;
    return m_stream->write(bytes, length) ? P_OK : P_ERR_SYSTEM;
}

PResult PBinaryParser::emitWord(uint32_t value)
{
    uint8_t bytes[4];
    toBigEndian(value, bytes);
    return emit(bytes, 4);
}

// Sizes stand in front of the data they describe, so they are collected in the measuring pass and
// numbered in order of opening. The writing pass takes them back by the same number; a call added,
// dropped or reordered between the passes would pair sizes with the wrong data.
PResult PBinaryParser::openSize()
{
    const uint32_t number = m_nextSize++;
    if (m_measuring) {
        try {
            // Saves the enclosing total with the 4 bytes of the size word already added, then
            // counts the inner part from zero. With 10 bytes so far, 14 is saved; after 3 inner
            // bytes closeSize records 3 and resumes at 17.
            m_openSizes.push_back({m_count + 4, number});
            if (m_sizes.size() <= number)
                m_sizes.resize(static_cast<size_t>(number) + 256, 0);
        } catch (...) {
            return P_ERR_OUT_OF_MEMORY;
        }
        m_count = 0;
        return P_OK;
    }
    // The writing pass must repeat the measuring pass call for call.
    if (number >= m_sizes.size())
        return P_ERR_INVALID_ARGUMENT;
    // Sizes are summed in 64 bits, but the file has one 32-bit word for each, so a larger one is
    // refused rather than cut.
    if (m_sizes[number] > UINT32_MAX)
        return P_ERR_OUT_OF_RANGE;
    return emitWord(static_cast<uint32_t>(m_sizes[number]));
}

PResult PBinaryParser::closeSize()
{
    // The writing pass has already put out the final size, so there is nothing to close.
    if (!m_measuring)
        return P_OK;
    if (m_openSizes.empty())
        return P_ERR_INVALID_ARGUMENT;
    const OpenSize open = m_openSizes.back();
    m_openSizes.pop_back();
    m_sizes[open.number] = m_count;
    m_count = open.enclosing + m_count;
    return P_OK;
}

// Attributes come before the body, so the block ends at the first child, raw data or element end,
// whichever comes first. The flag lets all of these call here while the size is closed once.
PResult PBinaryParser::closeAttributeBlock()
{
    if (!m_attributeBlockOpen)
        return P_OK;
    m_attributeBlockOpen = false;
    return closeSize();
}

// Relies on m_elements being sorted by address with std::less. The position plus one is the
// element's id in the file.
int64_t PBinaryParser::findElement(const PTypeRecord* element) const
{
    const auto at = std::lower_bound(m_elements.begin(), m_elements.end(), element, std::less<const PTypeRecord*>());
    if (at == m_elements.end() || *at != element)
        return -1;
    return at - m_elements.begin();
}

const PTypeRecord* PBinaryParser::ownerOfAttribute(int32_t index) const
{
    for (const PTypeRecord* element : m_elements)
        for (uint32_t a = 0; a < element->attributeCount; ++a)
            if (*element->attributes[a].index == index)
                return element;
    return nullptr;
}

// Starts a pass and resets its counters. The measuring pass has to come first, followed by the
// scene and writeFooter; then the same calls are repeated with `measuring` false. Which elements
// and attributes are used is known only after the first pass, so that pass counts a header with
// all of them and the second takes the surplus off.
PResult PBinaryParser::writeHeader(bool measuring)
{
    m_measuring = measuring;
    m_openSizes.clear();
    m_nextSize = 0;
    m_attributeBlockOpen = false;
    m_count = 4;
    const int32_t indexLimit = getAttributeIndexLimit();

    if (measuring) {
        try {
            m_elements.clear();
            // Element::PATH is left out because the reader uses it to report ends.
            for (const PTypeRecord* type = getFirstRegisteredType(); type; type = type->next)
                if (type->elementName() && type != &Element::PATH)
                    m_elements.push_back(type);
            std::sort(m_elements.begin(), m_elements.end(), std::less<const PTypeRecord*>());
            m_elements.erase(std::unique(m_elements.begin(), m_elements.end()), m_elements.end());
            m_elementUsed.assign(m_elements.size(), 0);
            m_attributeUsed.assign(static_cast<size_t>(std::max(indexLimit, 1)), 0);
            m_attributeFileId.assign(m_attributeUsed.size(), 0);
            m_sizes.clear();
        } catch (...) {
            return P_ERR_OUT_OF_MEMORY;
        }
        // This takes number 0, so m_sizes[0] is the file length, which the writing pass corrects
        // before putting it out.
        PResult result = openSize();   // the file length
        if (result != P_OK)
            return result;
        m_count += 8;
        for (const PTypeRecord* element : m_elements) {
            m_count += 12 + std::strlen(element->elementName());
            for (uint32_t a = 0; a < element->attributeCount; ++a)
                m_count += 8 + std::strlen(element->attributes[a].name);
        }
        return P_OK;
    }

    if (m_elementUsed.size() != m_elements.size() || m_sizes.empty())
        return P_ERR_INVALID_ARGUMENT;   // no measuring pass before
    PResult result = emit(MAGIC, 4);
    if (result != P_OK)
        return result;

    // Elements never written still go into the header when they declare a used attribute.
    for (size_t e = 0; e < m_elements.size(); ++e)
        for (uint32_t a = 0; a < m_elements[e]->attributeCount && !m_elementUsed[e]; ++a) {
            // The reader learns an attribute id from an entry under an element that declares it.
            // Without this step, an attribute declared only by elements that were never written
            // would have an id in the chunks but no name in the header.
            const int32_t index = *m_elements[e]->attributes[a].index;
            if (index > 0 && static_cast<size_t>(index) < m_attributeUsed.size() && m_attributeUsed[index])
                m_elementUsed[e] = 1;
        }
    // Adds up what the measuring pass counted for header entries that are now dropped. An unused
    // element with a four-letter name and one attribute of five letters gives back 12 + 4 + 8 + 5
    // = 29 bytes.
    uint64_t unusedBytes = 0;
    std::vector<const PTypeRecord*> used;
    try {
        for (size_t e = 0; e < m_elements.size(); ++e) {
            const PTypeRecord* element = m_elements[e];
            if (m_elementUsed[e]) {
                used.push_back(element);
                for (uint32_t a = 0; a < element->attributeCount; ++a) {
                    const int32_t index = *element->attributes[a].index;
                    if (!(index > 0 && static_cast<size_t>(index) < m_attributeUsed.size() && m_attributeUsed[index]))
                        unusedBytes += 8 + std::strlen(element->attributes[a].name);
                }
            } else {
                unusedBytes += 12 + std::strlen(element->elementName());
                for (uint32_t a = 0; a < element->attributeCount; ++a)
                    unusedBytes += 8 + std::strlen(element->attributes[a].name);
            }
        }
    } catch (...) {
        return P_ERR_OUT_OF_MEMORY;
    }
    // Element positions, and so ids, change here. The measured sizes still hold because an id
    // takes four bytes whatever its value, and the order by address that findElement needs is
    // kept.
    m_elements.swap(used);
    m_elementUsed.assign(m_elements.size(), 1);

    // Attributes get consecutive file ids from 1, since the reader treats 0 as damage.
    uint32_t attributeIds = 0;
    for (size_t index = 1; index < m_attributeUsed.size(); ++index)
        if (m_attributeUsed[index])
            m_attributeFileId[index] = ++attributeIds;
    // Corrects the length in place, so every writing pass needs a measuring pass of its own before
    // it.
    m_sizes[0] -= unusedBytes;

    // The attribute count is written one too high, which the reader allows for by subtracting one:
    // three attributes are stored as 4. The element count is exact.
    if ((result = openSize()) != P_OK || (result = emitWord(attributeIds + 1)) != P_OK ||
        (result = emitWord(static_cast<uint32_t>(m_elements.size()))) != P_OK)
        return result;
    for (size_t e = 0; e < m_elements.size(); ++e) {
        const PTypeRecord* element = m_elements[e];
        const char* name = element->elementName();
        const uint32_t length = static_cast<uint32_t>(std::strlen(name));
        // The count precedes the entries, so they are counted first. This test must match the one
        // used for unusedBytes, or the file length comes out wrong.
        uint32_t entries = 0;
        for (uint32_t a = 0; a < element->attributeCount; ++a) {
            const int32_t index = *element->attributes[a].index;
            if (index > 0 && static_cast<size_t>(index) < m_attributeUsed.size() && m_attributeUsed[index])
                ++entries;
        }
        if ((result = emitWord(static_cast<uint32_t>(e + 1))) != P_OK || (result = emitWord(length)) != P_OK ||
            (result = emit(name, length)) != P_OK || (result = emitWord(entries)) != P_OK)
            return result;
        for (uint32_t a = 0; a < element->attributeCount; ++a) {
            const int32_t index = *element->attributes[a].index;
            if (!(index > 0 && static_cast<size_t>(index) < m_attributeUsed.size() && m_attributeUsed[index]))
                continue;
            const char* attributeName = element->attributes[a].name;
            const uint32_t attributeLength = static_cast<uint32_t>(std::strlen(attributeName));
            if ((result = emitWord(m_attributeFileId[index])) != P_OK || (result = emitWord(attributeLength)) != P_OK ||
                (result = emit(attributeName, attributeLength)) != P_OK)
                return result;
        }
    }
    return P_OK;
}

// Closes the file length opened by writeHeader. In the measuring pass this is what stores it; in
// the writing pass it does nothing.
PResult PBinaryParser::writeFooter()
{
    return closeSize();
}

// Opens two nested sizes, one for the chunk and one for its attributes. An element with a single
// float attribute has 4 + 4 + 4 = 12 attribute bytes and a chunk size of 16. The parent's
// attribute block is closed first, so the parent's attributes must all be written before its first
// child.
PResult PBinaryParser::beginElement(const PTypeRecord* element)
{
    if (!element || !element->elementName())
        return P_ERR_SYSTEM;
    PResult result = closeAttributeBlock();
    if (result != P_OK)
        return result;
    const int64_t position = findElement(element);
    if (position < 0)
        return P_ERR_INVALID_ARGUMENT;   // not registered when the measuring pass began
    if (m_measuring)
        m_elementUsed[static_cast<size_t>(position)] = 1;
    m_currentElement = element;
    if ((result = emitWord(static_cast<uint32_t>(position + 1))) != P_OK || (result = openSize()) != P_OK)
        return result;
    m_attributeBlockOpen = true;
    return openSize();
}

// Valid only between beginElement and the first child, data or end, since those replace or clear
// m_currentElement. Strings take the path through writeLinkText, while numbers are swapped in a
// local copy so the caller's value stays as it was.
PResult PBinaryParser::writeAttribute(int32_t index, uint32_t type, const void* value)
{
    if (!m_currentElement)
        return P_ERR_CORRUPT_DATA;
    if (!value)
        return P_ERR_NULL_POINTER;
    if (!getAttributeDefinition(index) || static_cast<size_t>(index) >= m_attributeUsed.size())
        return P_ERR_CORRUPT_DATA;
    uint8_t bytes[16];
    uint32_t length = 0;
    if (type == P_ATTR_STRING) {
        const PResult check = checkWritableString(static_cast<const char*>(value));
        if (check != P_OK)
            return check;
        return writeLinkText(index, static_cast<const char*>(value),
                             static_cast<uint32_t>(std::strlen(static_cast<const char*>(value))));
    }
    length = fixedValueSize(type);
    if (length == 0)
        return P_ERR_INSUFFICIENT_INFORMATION;
    std::memcpy(bytes, value, length);
    swapWords(bytes, length, 4);
    // The mark is what gives the attribute a file id in the second pass. During measuring the id
    // written below is still 0, which does no harm as only its length counts.
    if (m_measuring)
        m_attributeUsed[index] = 1;
    PResult result;
    if ((result = emitWord(m_attributeFileId[index])) != P_OK || (result = openSize()) != P_OK ||
        (result = emit(bytes, length)) != P_OK)
        return result;
    return closeSize();
}

// The length is passed separately because the text may contain a zero byte, as writeLinkAttribute
// relies on. The value is stored as a length word plus the characters, without a terminator, and
// the length limit is the same one the reader enforces.
PResult PBinaryParser::writeLinkText(int32_t index, const char* text, uint32_t length)
{
    if (!m_currentElement)
        return P_ERR_CORRUPT_DATA;
    if (!text)
        return P_ERR_NULL_POINTER;
    if (!getAttributeDefinition(index) || static_cast<size_t>(index) >= m_attributeUsed.size())
        return P_ERR_CORRUPT_DATA;
    if (length > P_MAX_STRING_ATTRIBUTE || std::memchr(text, '"', length))
        return P_ERR_INVALID_ARGUMENT;
    if (m_measuring)
        m_attributeUsed[index] = 1;
    PResult result;
    if ((result = emitWord(m_attributeFileId[index])) != P_OK || (result = openSize()) != P_OK ||
        (result = emitWord(length)) != P_OK || (result = emit(text, length)) != P_OK)
        return result;
    return closeSize();
}

// The attribute block lies inside the chunk, so it has to be closed first. An element without
// attributes gets its attribute size of 0 this way.
PResult PBinaryParser::closeElement()
{
    m_currentElement = nullptr;
    const PResult result = closeAttributeBlock();
    if (result != P_OK)
        return result;
    return closeSize();
}

// The argument is ignored: the innermost open element is the one closed, so calls must be properly
// nested.
PResult PBinaryParser::endElement(const PTypeRecord*)
{
    return closeElement();
}

PResult PBinaryParser::writeData(const PTypeInfo* type, const void* source, uint32_t count)
{
    if (!type || (!source && count))
        return P_ERR_NULL_POINTER;
    PResult result = closeAttributeBlock();
    if (result != P_OK)
        return result;
    // No attribute may follow raw data, and clearing this makes writeAttribute refuse one.
    m_currentElement = nullptr;
    const uint64_t bytes = static_cast<uint64_t>(count) * type->byteSize;
    if (bytes > UINT32_MAX)
        return P_ERR_OUT_OF_RANGE;
    const uint32_t width = type->componentSize;
    // Measuring needs just the length, and single bytes have no order to change, so both skip the
    // buffer.
    if (m_measuring || width < 2)
        return emit(source, static_cast<uint32_t>(bytes));
    // Swapped through a small buffer, whole components at a time.
    uint8_t buffer[4096];
    const uint8_t* in = static_cast<const uint8_t*>(source);
    for (uint64_t done = 0; done < bytes;) {
        // The buffer size is a multiple of 2 and 4, so no component is split between two pieces.
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(bytes - done, sizeof(buffer)));
        std::memcpy(buffer, in + done, piece);
        swapWords(buffer, piece, width);
        if ((result = emit(buffer, piece)) != P_OK)
            return result;
        done += piece;
    }
    return P_OK;
}

// Turns a link into text and stores it like a string. A link that is not to be saved still writes
// its attribute, so both passes make the same number of size calls for it.
PResult PBinaryParser::writeLinkAttribute(int32_t index, uint32_t type, PLinkProxyBase* link)
{
    TextBuffer text;
    bool notSaved = false;
    const PResult result = buildLinkText(type, link, &text, &notSaved);
    if (result != P_OK)
        return result;
    if (notSaved)
        return writeLinkText(index, "", 1);   // one zero byte: reads back as an empty link
    const char* body = text.text() ? text.text() : "";
    return writeLinkText(index, body, static_cast<uint32_t>(std::strlen(body)));
}

} // namespace ZEMA
