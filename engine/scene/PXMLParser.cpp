// XML scene files: the token reader and the writer.
#include "PXMLParser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PStream.h"
#include "PTypeInfo.h"
#include "engine/core/PEngine.h"
#include "engine/core/PMemory.h"
#include "engine/core/TextBuffer.h"
#include "engine/core/PTypeRecordElements.h"

namespace ZEMA {

// Reads and writes scenes as XML text over one stream. When reading, nextElement pulls tokens from
// readToken, stores attribute values as a tag goes by and stops at a start tag, a data value or,
// on request, an end tag; readData then collects the values that follow a start tag. When writing,
// beginElement leaves its start tag open for attributes, and the next call decides how that tag is
// finished. Both directions share m_currentElement with different meanings: the element just met
// when reading, the element whose start tag is still open when writing.
ZEMA_DEFINE_UNNAMED_TYPE(PXMLParser, PSceneParser);

namespace {

// A power of two, so doubling it 13 times lands exactly on MAXIMUM_TOKEN_LENGTH, where
// storeTokenChar stops growing the buffer.
constexpr uint32_t INITIAL_TOKEN_CAPACITY = 2048;
// No token of a sound file comes near this; a longer one means the file is damaged.
constexpr uint32_t MAXIMUM_TOKEN_LENGTH = 16u << 20;

constexpr char DECLARATION[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n";

bool endsWith(const char* text, uint32_t length, const char* tail)
{
    const size_t n = std::strlen(tail);
    return length >= n && std::memcmp(text + length - n, tail, n) == 0;
}

// Keeps the low 32 bits, so signed and unsigned values share one path: "-1" and "4294967295" both
// give the bits 0xFFFFFFFF. Text without a leading number gives 0.
int32_t parseInt(const char* text)
{
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text, nullptr, 10)));
}

// Reads hex digits without a prefix up to the first other character and keeps the low eight bits:
// "7f" gives 7 * 16 + 15 = 127, "1ff" gives 255, empty text gives 0.
uint8_t parseHexByte(const char* text)
{
    uint32_t value = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        value = (value << 4) | digit;
    }
    return static_cast<uint8_t>(value);
}

// Values per line of element data, by base type; 0 for types that cannot be written.
uint32_t valuesPerLine(uint32_t baseType)
{
    switch (baseType) {
    case P_TYPE_FLOAT:
    case P_TYPE_HALF: return 8;
    case P_TYPE_UINT:
    case P_TYPE_INT:
    case P_TYPE_SHORT:
    case P_TYPE_USHORT:
    case P_TYPE_SHORTUN: return 16;
    case P_TYPE_UCHAR: return 32;
    // Characters land here too; writeData tests for them separately before it takes 0 as a
    // refusal.
    default: return 0;
    }
}

} // namespace

PXMLParser::PXMLParser(PStream* stream, PDatabase* database) : PSceneParser(stream, database)
{
    m_token = static_cast<char*>(alignedMalloc16(INITIAL_TOKEN_CAPACITY));
    if (m_token) {
        m_tokenCapacity = INITIAL_TOKEN_CAPACITY;
        m_token[0] = 0;
    } else {
        // A constructor cannot return the failure, so it waits in m_readError. The public reading
        // methods test that before they touch m_token; writing does not use the buffer at all.
        m_readError = P_ERR_OUT_OF_MEMORY;
    }
}

PXMLParser::~PXMLParser()
{
    alignedFree(m_token);
}

// ---- reading --------------------------------------------------------------------------------------

bool PXMLParser::storeTokenChar(char c)
{
    // Keeps room for the terminating zero that readToken adds: with 2048 bytes the buffer grows
    // once 2046 characters are stored.
    if (m_tokenLength + 2 >= m_tokenCapacity) {
        if (m_tokenCapacity >= MAXIMUM_TOKEN_LENGTH)
            return failRead(P_ERR_CORRUPT_DATA);
        // The old buffer is released only after the new one exists, so on failure m_token is still
        // valid and readToken can terminate it.
        char* grown = static_cast<char*>(alignedMalloc16(m_tokenCapacity * 2));
        if (!grown)
            return failRead(P_ERR_OUT_OF_MEMORY);
        std::memcpy(grown, m_token, m_tokenLength);
        alignedFree(m_token);
        m_token = grown;
        m_tokenCapacity *= 2;
    }
    m_token[m_tokenLength++] = c;
    return true;
}

// Splits the stream at blanks, after "=" or ">", and at a closing quote. For <NODE name="a b" >
// the tokens are "<NODE", "name=", "a b" and ">". The quotes are not stored, the "=" and ">" are,
// because nextElement recognises the kind of token by its last character.
PXMLParser::Token PXMLParser::readToken()
{
    m_tokenLength = 0;
    m_tokenQuoted = false;
    for (;;) {
        // Collapsing is turned off inside quotes so that a string value keeps its blanks as
        // written.
        const int c = m_stream->readCharCollapsed(!m_inQuotes);
        if (c < 0) {
            m_token[m_tokenLength] = 0;
            return Token::End;
        }
        if (c == '"') {
            if (m_inQuotes) {
                m_inQuotes = false;
                // Ends the token even when it is empty, so that name="" still delivers a value; a
                // blank, by contrast, ends a token only if something has been stored.
                break;
            }
            m_inQuotes = true;
            m_tokenQuoted = true;
            continue;
        }
        if (!m_inQuotes && c == ' ') {
            if (m_tokenLength)
                break;
            continue;
        }
        // A character that cannot be stored ends reading like the end of the stream; nextElement
        // tells the two apart by m_readError.
        if (!storeTokenChar(static_cast<char>(c))) {
            m_token[m_tokenLength] = 0;
            return Token::End;
        }
        if (!m_inQuotes && (c == '=' || c == '>'))
            break;
    }
    m_token[m_tokenLength] = 0;
    return Token::Text;
}

// Converts the current token for the attribute whose name came just before it. The pending
// definition is cleared first, so it serves one value only.
bool PXMLParser::parseAttributeValue()
{
    const PAttributeDefinition* definition = m_pendingAttribute;
    m_pendingAttribute = nullptr;
    if (!definition)
        return true;   // values of unknown attributes are dropped
    const int32_t index = *definition->index;
    void* slot = attributeSlot(index);
    if (!slot)
        return true;
    switch (definition->type) {
    case P_ATTR_INT: {
        const int32_t value = parseInt(m_token);
        std::memcpy(slot, &value, 4);
        break;
    }
    case P_ATTR_STRING:
    case P_ATTR_STRING_ALT: {
        // Longer values are cut to what the slot holds, and always terminated.
        const uint32_t length = m_tokenLength < P_MAX_STRING_ATTRIBUTE ? m_tokenLength : P_MAX_STRING_ATTRIBUTE;
        // The slot must have room for P_MAX_STRING_ATTRIBUTE characters and the zero after them.
        std::memcpy(slot, m_token, length);
        static_cast<char*>(slot)[length] = 0;
        break;
    }
    case P_ATTR_FLOAT: {
        const float value = static_cast<float>(std::strtod(m_token, nullptr));
        std::memcpy(slot, &value, 4);
        break;
    }
    case P_ATTR_FLOAT2:
    case P_ATTR_FLOAT3:
    case P_ATTR_FLOAT4: {
        // Components missing from the text stay 0: "1 2" for a three-float attribute stores 1, 2,
        // 0 and still counts as present.
        float values[4] = {0, 0, 0, 0};
        std::sscanf(m_token, "%e %e %e %e", &values[0], &values[1], &values[2], &values[3]);
        const uint32_t count = definition->type == P_ATTR_FLOAT2 ? 2 : definition->type == P_ATTR_FLOAT3 ? 3 : 4;
        std::memcpy(slot, values, count * sizeof(float));
        break;
    }
    default: return failRead(P_ERR_CORRUPT_DATA);
    }
    // Reached only once a value has been stored, so dropped values leave no presence mark.
    markPresent(index);
    return true;
}

// Returns true with m_currentElement set to the element for a start tag, to Element::PATH for any
// end tag, or to null for a data value, whose text is then in m_token. False means the end of the
// document or an error, and m_readError tells which.
bool PXMLParser::nextElement(bool reportEnds)
{
    if (m_readError != P_OK)
        return false;
    // A self-closed element is reported twice: the earlier call returned its start, this one
    // returns its end without reading anything. A caller that does not want ends just loses the
    // mark.
    if (m_selfClosedPending && reportEnds) {
        m_selfClosedPending = false;
        m_currentElement = &Element::PATH;
        return true;
    }
    // Everything reset here belongs to a single call. m_openElements is left alone, because it
    // counts over the whole document.
    m_selfClosedPending = false;
    m_currentElement = nullptr;
    m_state = 0;
    m_skipDepth = 0;
    m_inQuotes = false;
    bool tagIsEnd = false;

    for (;;) {
        if (readToken() == Token::End) {
            // The end of the stream is the end of the document only between complete elements.
            if (m_readError == P_OK && (m_tokenLength || m_inQuotes || m_state != 0 || m_openElements != 0))
                failRead(P_ERR_CORRUPT_DATA);
            m_currentElement = nullptr;
            return false;
        }
        // Must come before the empty-token test below, since an empty token is a valid value here.
        if (m_state == 2) {
            if (!parseAttributeValue())
                return false;
            m_state = 1;
            continue;
        }
        if (m_tokenLength == 0)
            continue;

        // 0: a complete start tag, 1: a self-closed start tag, 2: a complete end tag, -1: none yet
        int finished = -1;
        if (m_state == 0) {
            if (m_token[0] != '<') {
                if (m_skipDepth == 0)
                    return true;   // a value: readData takes it from the token
                continue;
            }
            // Presence marks last only until the next tag, so attributes have to be fetched before
            // nextElement is called again.
            clearPresence();
            const bool closed = m_token[m_tokenLength - 1] == '>';
            if (closed)
                m_token[--m_tokenLength] = 0;
            const char* name = m_token + 1;
            tagIsEnd = name[0] == '/';
            m_tagIsInstruction = name[0] == '?';
            if (tagIsEnd) {
                // End tags are matched by count, not by name, and all are reported as the same
                // element.
                if (m_skipDepth == 0)
                    m_currentElement = &Element::PATH;
            } else if (m_skipDepth > 0) {
                // Counts nesting inside an unknown element. With B inside an unknown A, the depth
                // goes 1 at A, 2 at B, 1 at the end of B and 0 at the end of A, where normal
                // reading resumes.
                ++m_skipDepth;
            } else {
                m_currentElement = findClassByName(name);
                if (!m_currentElement)
                    m_skipDepth = 1;   // unknown elements are passed over with all they hold
            }
            if (closed)
                finished = tagIsEnd ? 2 : 0;
            else
                m_state = 1;
        } else {
            // Tested before the plain ">" because "/>" ends in that character too.
            if (endsWith(m_token, m_tokenLength, "/>")) {
                finished = tagIsEnd ? 2 : 1;
            } else if (m_token[m_tokenLength - 1] == '>') {
                finished = tagIsEnd ? 2 : 0;
            } else {
                if (m_token[m_tokenLength - 1] == '=')
                    m_token[--m_tokenLength] = 0;
                // Null for end tags, skipped elements and unknown names; the value that follows is
                // still consumed, so that it is not mistaken for another name.
                m_pendingAttribute = (m_skipDepth == 0 && !tagIsEnd && m_currentElement)
                                         ? PTypeRecord::findAttribute(m_currentElement, m_token)
                                         : nullptr;
                m_state = 2;
                continue;
            }
        }
        if (finished < 0)
            continue;

        m_state = 0;
        switch (finished) {
        case 0:
            if (!m_tagIsInstruction)
                ++m_openElements;
            if (m_skipDepth == 0)
                return true;
            break;
        case 1:
            // A self-closed element never entered m_openElements, so only the skip depth needs
            // undoing.
            if (m_skipDepth > 0) {
                --m_skipDepth;
                break;
            }
            m_selfClosedPending = true;
            return true;
        default:
            // A negative count means an end tag without a start tag.
            if (--m_openElements < 0)
                return failRead(P_ERR_CORRUPT_DATA);
            if (m_skipDepth > 0) {
                --m_skipDepth;
                break;
            }
            if (reportEnds)
                return true;
            // An unreported end tag is passed over and the loop reads on; null makes a value found
            // next look like data.
            m_currentElement = nullptr;
            break;
        }
    }
}

PResult PXMLParser::readHeader()
{
    if (m_readError != P_OK)
        return m_readError;
    // A wrong element is not a read error in itself, so corrupt data is returned when m_readError
    // is still clear. ZEMAFILE stays open afterwards and counts as one open element until its end
    // tag.
    if (!nextElement(false) || m_currentElement != &Element::XML_DECLARATION)
        return m_readError != P_OK ? m_readError : P_ERR_CORRUPT_DATA;
    if (!nextElement(false) || m_currentElement != &Element::ZEMAFILE)
        return m_readError != P_OK ? m_readError : P_ERR_CORRUPT_DATA;
    return P_OK;
}

// Expects the stream to stand just behind the start tag of the element that holds the data.
PResult PXMLParser::readData(const PTypeInfo* type, void* destination, uint32_t count)
{
    if (!type || (!destination && count))
        return P_ERR_NULL_POINTER;
    if (m_readError != P_OK)
        return m_readError;
    const uint32_t base = type->scalarTypeId;
    uint8_t* out = static_cast<uint8_t*>(destination);

    if (base == P_TYPE_CHAR) {
        // The characters stand between double quotes, read as they are.
        auto skipPastQuote = [this]() {
            for (int c; (c = m_stream->readByte()) >= 0;)
                if (c == '"')
                    return true;
            return false;
        };
        if (!skipPastQuote())
            return failRead(P_ERR_CORRUPT_DATA), P_ERR_CORRUPT_DATA;
        // The length is known beforehand, so a double quote among the characters does not end
        // them. The product is formed in 64 bits and refused if the stream's 32-bit length cannot
        // hold it.
        const uint64_t bytes = static_cast<uint64_t>(count) * type->byteSize;
        if (bytes > UINT32_MAX || m_stream->read(out, static_cast<uint32_t>(bytes)) != bytes || !skipPastQuote())
            return failRead(P_ERR_CORRUPT_DATA), P_ERR_CORRUPT_DATA;
        return P_OK;
    }

    const uint64_t values = static_cast<uint64_t>(count) * type->componentCount;
    const uint32_t step = type->componentSize;
    for (uint64_t i = 0; i < values; ++i, out += step) {
        // Meeting a tag here means that the element holds fewer values than the caller asked for.
        if (!nextElement(false) || m_currentElement != nullptr) {
            failRead(P_ERR_CORRUPT_DATA);
            return m_readError;
        }
        switch (base) {
        case P_TYPE_FLOAT: {
            const float value = static_cast<float>(std::strtod(m_token, nullptr));
            std::memcpy(out, &value, 4);
            break;
        }
        case P_TYPE_INT:
        case P_TYPE_UINT: {
            const int32_t value = parseInt(m_token);
            std::memcpy(out, &value, 4);
            break;
        }
        case P_TYPE_SHORT:
        case P_TYPE_USHORT:
        case P_TYPE_SHORTUN: {
            // Signed and unsigned shorts need no separate handling: "-1" and "65535" both store
            // 0xFFFF.
            const uint16_t value = static_cast<uint16_t>(parseInt(m_token));
            std::memcpy(out, &value, 2);
            break;
        }
        case P_TYPE_UCHAR: *out = parseHexByte(m_token); break;
        case P_TYPE_HALF: {
            const uint16_t value = floatToHalf(static_cast<float>(std::strtod(m_token, nullptr)));
            std::memcpy(out, &value, 2);
            break;
        }
        default: return P_ERR_INVALID_ARGUMENT;
        }
    }
    return P_OK;
}

// ---- writing --------------------------------------------------------------------------------------

PResult PXMLParser::put(const char* bytes, size_t length)
{
    // The length is tested before it is narrowed, so an oversized block is refused instead of
    // being written in part.
    if (length > UINT32_MAX || !m_stream->write(bytes, static_cast<uint32_t>(length)))
        return P_ERR_SYSTEM;
    return P_OK;
}

PResult PXMLParser::putAll(std::initializer_list<const char*> pieces)
{
    for (const char* piece : pieces) {
        const PResult result = put(piece, std::strlen(piece));
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

PResult PXMLParser::closeOpenStartTag()
{
    // Null means that no start tag is waiting for its ">". Since each step that adds content or an
    // end tag comes through here first, attributes can be added until then.
    if (!m_currentElement)
        return P_OK;
    m_currentElement = nullptr;
    return put(">\n", 2);
}

PResult PXMLParser::writeHeader(bool)
{
    PResult result = put(DECLARATION, sizeof(DECLARATION) - 1);
    if (result != P_OK)
        return result;
    // Without this, an element left over from earlier would make beginElement put a ">" right
    // after the declaration.
    m_currentElement = nullptr;
    if ((result = beginElement(&Element::ZEMAFILE)) != P_OK)
        return result;
    // The version is the version string up to its first blank.
    const char* version = getVersionString();
    const char* blank = std::strchr(version, ' ');
    char text[64] = "0.0.0";
    // "1.2.3 beta" gives "1.2.3". Without a blank, or with 64 or more characters before it,
    // "0.0.0" stays.
    if (blank && static_cast<size_t>(blank - version) < sizeof(text)) {
        std::memcpy(text, version, static_cast<size_t>(blank - version));
        text[blank - version] = 0;
    }
    return writeAttribute(Attr::ZEMAFILE_version, P_ATTR_STRING, text);
}

PResult PXMLParser::writeFooter()
{
    return endElement(&Element::ZEMAFILE);
}

PResult PXMLParser::beginElement(const PTypeRecord* element)
{
    if (!element || !element->elementName())
        return P_ERR_SYSTEM;
    PResult result = closeOpenStartTag();
    // The blank ends the name for the reader, so that an attribute or "/>" behind it becomes a
    // token of its own.
    if (result == P_OK)
        result = putAll({"<", element->elementName(), " "});
    m_currentElement = element;
    return result;
}

PResult PXMLParser::writeAttribute(int32_t index, uint32_t type, const void* value)
{
    if (!value)
        return P_ERR_NULL_POINTER;
    if (type == P_ATTR_STRING)
        return writeTextAttribute(index, static_cast<const char*>(value));
    char text[160];
    const float* floats = static_cast<const float*>(value);
    switch (type) {
    case P_ATTR_INT: std::snprintf(text, sizeof(text), "%d", *static_cast<const int32_t*>(value)); break;
    // Nine decimals make ten significant digits, one more than a float needs to come back exactly.
    case P_ATTR_FLOAT: std::snprintf(text, sizeof(text), "%.9e", floats[0]); break;
    case P_ATTR_FLOAT2: std::snprintf(text, sizeof(text), "%.9e %.9e", floats[0], floats[1]); break;
    case P_ATTR_FLOAT3: std::snprintf(text, sizeof(text), "%.9e %.9e %.9e", floats[0], floats[1], floats[2]); break;
    case P_ATTR_FLOAT4:
        std::snprintf(text, sizeof(text), "%.9e %.9e %.9e %.9e", floats[0], floats[1], floats[2], floats[3]);
        break;
    default: return m_currentElement && getAttributeDefinition(index) ? P_ERR_INSUFFICIENT_INFORMATION : P_ERR_CORRUPT_DATA;
    }
    return writeTextAttribute(index, text);
}

PResult PXMLParser::writeTextAttribute(int32_t index, const char* text)
{
    if (!text)
        return P_ERR_NULL_POINTER;
    if (!m_currentElement)
        return P_ERR_CORRUPT_DATA;
    const PAttributeDefinition* definition = getAttributeDefinition(index);
    if (!definition)
        return P_ERR_CORRUPT_DATA;
    // Checked before anything is put, so refused text leaves the stream as it was.
    const PResult check = checkWritableString(text);
    if (check != P_OK)
        return check;
    return putAll({definition->name, "=\"", text, "\" "});
}

PResult PXMLParser::closeElement()
{
    // Finishes the open start tag itself, so no endElement may follow for this element. Call it
    // only while a start tag is open; that is not checked here.
    m_currentElement = nullptr;
    return put(" />\n", 4);
}

PResult PXMLParser::endElement(const PTypeRecord* element)
{
    if (!element || !element->elementName())
        return P_ERR_SYSTEM;
    // An element without content still has its start tag open at this point and gets its ">"
    // first.
    PResult result = closeOpenStartTag();
    if (result == P_OK)
        result = putAll({"</", element->elementName(), ">\n"});
    return result;
}

PResult PXMLParser::writeData(const PTypeInfo* type, const void* source, uint32_t count)
{
    if (!type || (!source && count))
        return P_ERR_NULL_POINTER;
    const uint32_t base = type->scalarTypeId;
    const uint32_t perLine = valuesPerLine(base);
    // Refused before the start tag is closed, so the caller can still add attributes or close the
    // element.
    if (base != P_TYPE_CHAR && perLine == 0)
        return P_ERR_INVALID_ARGUMENT;
    PResult result = closeOpenStartTag();
    if (result != P_OK)
        return result;

    const uint8_t* in = static_cast<const uint8_t*>(source);
    if (base == P_TYPE_CHAR) {
        // Every character is written, zeros included, so the reader gets back exactly `count`.
        const uint64_t bytes = static_cast<uint64_t>(count) * type->byteSize;
        result = put("\"", 1);
        if (result == P_OK)
            result = put(reinterpret_cast<const char*>(in), bytes);
        if (result == P_OK)
            result = put("\"", 1);
        return result;
    }

    const uint64_t values = static_cast<uint64_t>(count) * type->componentCount;
    // The longest entry is a line break, a 16-character float such as -1.234567890e+38, a blank
    // and the zero: 19 bytes.
    char text[48];
    for (uint64_t i = 0; i < values && result == P_OK; ++i, in += type->componentSize) {
        char* p = text;
        // The break goes before a value, not after: floats break ahead of values 8, 16 and so on,
        // counted from 0, and no empty line follows the last one.
        if (i != 0 && i % perLine == 0)
            *p++ = '\n';
        const size_t room = sizeof(text) - static_cast<size_t>(p - text);
        int length = 0;
        switch (base) {
        case P_TYPE_FLOAT: {
            float value;
            std::memcpy(&value, in, 4);
            // The blank after each value also parts the last one from the end tag; without it the
            // reader would take both as one token.
            length = std::snprintf(p, room, "%.9e ", value);
            break;
        }
        case P_TYPE_HALF: {
            uint16_t value;
            std::memcpy(&value, in, 2);
            length = std::snprintf(p, room, "%.9e ", halfToFloat(value));
            break;
        }
        case P_TYPE_INT:
        case P_TYPE_UINT: {
            int32_t value;
            std::memcpy(&value, in, 4);
            // Unsigned values above 2147483647 come out negative, and parseInt restores the same
            // bits.
            length = std::snprintf(p, room, "%d ", value);
            break;
        }
        case P_TYPE_SHORT:
        case P_TYPE_SHORTUN: {
            int16_t value;
            std::memcpy(&value, in, 2);
            length = std::snprintf(p, room, "%d ", value);
            break;
        }
        case P_TYPE_USHORT: {
            uint16_t value;
            std::memcpy(&value, in, 2);
            length = std::snprintf(p, room, "%d ", value);
            break;
        }
        // Hex without a prefix, as parseHexByte expects: 255 becomes "ff".
        default: length = std::snprintf(p, room, "%x ", *in); break;   // uchar
        }
        result = put(text, static_cast<size_t>(p - text) + static_cast<size_t>(length));
    }
    return result;
}

PResult PXMLParser::writeLinkAttribute(int32_t index, uint32_t type, PLinkProxyBase* link)
{
    TextBuffer text;
    bool notSaved = false;
    const PResult result = buildLinkText(type, link, &text, &notSaved);
    if (result != P_OK)
        return result;
    // A link that is not saved, or has no text, is still written, as an empty value.
    return writeTextAttribute(index, notSaved || !text.text() ? "" : text.text());
}

} // namespace ZEMA
