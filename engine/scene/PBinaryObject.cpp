/*
 * Keeps a block of raw bytes and moves it between memory and a scene parser. Loading, cloning and
 * replacing the bytes all go through setData, which drops the old block first and records whether
 * the new one is owned, so the release code knows what to free. In a file the size travels as an
 * attribute and the bytes follow in a child element, which is left out when the size is zero.
 */
#include "PBinaryObject.h"

#include <cstring>

#include "PBinaryParser.h"
#include "PTypeInfo.h"
#include "engine/core/PMemory.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"

namespace ZEMA {

namespace Attr {
int32_t BINARYOBJECT_binaryDataSize;
}

static const PAttributeDefinition s_binaryObjectAttributes[] = {
    {"binaryDataSize", &Attr::BINARYOBJECT_binaryDataSize, P_ATTR_INT},
};
ZEMA_DEFINE_TYPE(PBinaryObject, "BINARYOBJECT", PObject::createInBlock<PBinaryObject>, PObject,
                 s_binaryObjectAttributes);

PBinaryObject::PBinaryObject(PDatabase* database, const char* name) : PObject(database, name) {}

PBinaryObject::~PBinaryObject()
{
    freeData();
}

void PBinaryObject::freeData()
{
    if (m_ownsData)
        alignedFree(m_data);
    m_data = nullptr;
    m_size = 0;
    m_ownsData = false;
}

// The old block goes first, so `data` must not point into a block this object owns. An adopted
// block is later released with alignedFree and has to come from the matching allocator. If
// allocation fails the object is left empty.
PResult PBinaryObject::setData(uint32_t size, void* data, bool adopt)
{
    freeData();
    if (data) {
        m_data = static_cast<uint8_t*>(data);
        m_ownsData = adopt;
    } else {
        // A size of zero still allocates one byte, so the pointer is non-null on success.
        m_data = static_cast<uint8_t*>(alignedMalloc16(size ? size : 1));
        if (!m_data)
            return P_ERR_OUT_OF_MEMORY;
        m_ownsData = true;
    }
    m_size = size;
    return P_OK;
}

PResult PBinaryObject::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t size = 0;
    if (!parser->getAttribute(Attr::BINARYOBJECT_binaryDataSize, &size) || size < 0)
        return P_ERR_CORRUPT_DATA;
    // A size the element cannot hold is damage, and no reason to allocate.
    if (!elementCanHold(parser, static_cast<uint64_t>(size), 1))
        return P_ERR_CORRUPT_DATA;
    PResult result = setData(static_cast<uint32_t>(size), nullptr, true);
    if (result != P_OK)
        return result;
    if ((result = PObject::read(parser)) != P_OK)
        return result;
    if (size == 0)
        return P_OK;
    // The base class read has to leave the parser on the child element that holds the bytes;
    // anything else there means the file is damaged.
    if (parser->currentElement() != &Element::BINARYDATA)
        return P_ERR_CORRUPT_DATA;
    if ((result = parser->readData(findTypeInfoById(P_TYPE_UCHAR), m_data, m_size)) != P_OK)
        return result;
    parser->skipPastElement();
    return P_OK;
}

PResult PBinaryObject::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t size = static_cast<int32_t>(m_size);
    PResult result = parser->writeAttribute(Attr::BINARYOBJECT_binaryDataSize, P_ATTR_INT, &size);
    if (result == P_OK)
        result = PObject::write(parser);
    if (result != P_OK || m_size == 0)
        return result;
    if ((result = parser->beginElement(&Element::BINARYDATA)) != P_OK)
        return result;
    if ((result = parser->writeData(findTypeInfoById(P_TYPE_UCHAR), m_data, m_size)) != P_OK)
        return result;
    return parser->endElement(&Element::BINARYDATA);
}

PResult PBinaryObject::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    PBinaryObject* clone = static_cast<PBinaryObject*>(target);
    if ((result = clone->setData(m_size, nullptr, true)) != P_OK)
        return result;
    // An empty source may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (m_size)
        std::memcpy(clone->m_data, m_data, m_size);
    return P_OK;
}

} // namespace ZEMA
