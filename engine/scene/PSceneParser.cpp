/*
 * Holds the checks and the link text shared by the scene-file encodings. Readers ask
 * elementCanHold before trusting a count, and writers pass strings and links through the other two
 * functions to get text in a form that can be read back.
 */
#include "PSceneParser.h"

#include <cstring>

#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/TextBuffer.h"

namespace ZEMA {

ZEMA_DEFINE_UNNAMED_TYPE(PSceneParser, PParser);

bool elementCanHold(const PParser* parser, uint64_t count, uint64_t entryBytes)
{
    const auto* scene = dynamic_cast<const PSceneParser*>(parser);
    const uint64_t left = scene ? scene->elementBytesLeft() : PSceneParser::MAXIMUM_XML_ELEMENT_BYTES;
    // Dividing the space left avoids the overflow that count * entryBytes could run into. Under
    // the XML limit of 67108864 bytes, entries of 12 bytes allow a count up to 5592405. An entry
    // size of 0 is taken as 1.
    return count <= left / (entryBytes ? entryBytes : 1);
}

PResult PSceneParser::checkWritableString(const char* text)
{
    if (!text)
        return P_ERR_NULL_POINTER;
    const size_t length = std::strlen(text);
    if (length > P_MAX_STRING_ATTRIBUTE || std::memchr(text, '"', length))
        return P_ERR_INVALID_ARGUMENT;
    return P_OK;
}

PResult PSceneParser::buildLinkText(uint32_t type, PLinkProxyBase* link, TextBuffer* text, bool* notSaved) const
{
    *notSaved = false;
    if (type != P_ATTR_LINK)
        return P_ERR_INSUFFICIENT_INFORMATION;
    *text = TextBuffer("");
    if (!link)
        return P_OK;
    PObject* target = link->get();
    if (!target) {
        // An unresolved link keeps the text it was read with; without one it is written empty.
        TextBuffer reference;
        if (PLinkProxyBase::getLinkReference(*link, &reference) == P_OK)
            *text = reference;
        return P_OK;
    }
    if (target->isNotSaved()) {
        *notSaved = true;
        return P_OK;
    }
    const char* targetName = target->getName();
    if (!targetName)
        return P_ERR_NOT_FOUND;
    TextBuffer built;
    // A target "lamp" in the parser's own database becomes "#lamp"; in a database named "common"
    // it becomes "common#lamp".
    if (target->getDatabase() != m_database) {
        const char* databaseName = target->getDatabase() ? target->getDatabase()->name() : nullptr;
        if (!databaseName)
            return P_ERR_NOT_FOUND;
        built = TextBuffer(databaseName);
        built.append("#", 1);
    } else {
        built = TextBuffer("#");
    }
    built.append(targetName, static_cast<uint32_t>(std::strlen(targetName)));
    // The text is built in a local, so a failure here leaves the caller with the empty text set
    // earlier.
    if (!built.text())
        return P_ERR_OUT_OF_MEMORY;
    *text = built;
    return P_OK;
}

} // namespace ZEMA
