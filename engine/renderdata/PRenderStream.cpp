/*
 * Refers to one sub-stream of a data block by a link and an index, and loads, saves and copies
 * that pair. The link is changed through link proxies and handlers instead of plain assignment to
 * the member. The index is stored unchecked and is only tested against the block when
 * getRenderDataType looks it up. On destruction the stream first leaves its owning data source and
 * then drops its link.
 */
#include "PRenderStream.h"

#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "PDataBlock.h"
#include "PRenderDataSource.h"

namespace ZEMA {

namespace Attr {
int32_t RENDERSTREAM_dataBlock, RENDERSTREAM_subStream;
}

namespace {
const PAttributeDefinition s_streamAttributes[] = {
    {"dataBlock", &Attr::RENDERSTREAM_dataBlock, P_ATTR_STRING},
    {"subStream", &Attr::RENDERSTREAM_subStream, P_ATTR_INT},
};
} // namespace

ZEMA_DEFINE_TYPE(PRenderStream, "RENDERSTREAM", PObject::createInBlock<PRenderStream>, PObject, s_streamAttributes);
ZEMA_DEFINE_TYPE(PDynamicStream, "DYNAMICSTREAM", PObject::createInBlock<PDynamicStream>, PRenderStream);

PRenderStream::PRenderStream(PDatabase* database, const char* name) : PObject(database, name) {}

PRenderStream::~PRenderStream()
{
    // The type test guards the static cast; an owner of another kind is not told.
    if (PObject* owner = getOwner())
        if (owner->isA(&PRenderDataSource::s_typeRecord))
            static_cast<PRenderDataSource*>(owner)->forgetStream(this);
    PRenderStream::releaseLinkRequests();
}

PResult PRenderStream::releaseLinkRequests()
{
    PObject::releaseLinkRequests();
    PLinkProxy<PDataBlock> proxy(&dataBlock);
    PLinkProxyBase::clearLink(this, proxy);
    return P_OK;
}

PResult PRenderStream::setDataBlock(PDataBlock* block, int32_t index, PLinkHandler* handler)
{
    if (!handler)
        return P_ERR_NULL_POINTER;
    // Stored before the link is made, so the new index stays even when the handler reports a
    // failure. A null handler changes nothing.
    subStream = index;
    PLinkProxy<PDataBlock> proxy(&dataBlock);
    return handler->handleLink(this, block, proxy);
}

const PRenderDataType* PRenderStream::getRenderDataType() const
{
    // The sign is tested before the cast, as the initial -1 would turn into 4294967295.
    if (!dataBlock || subStream < 0)
        return &RenderDataTypes::Null;
    const PDataBlockSubStream* entry = dataBlock->getSubStream(static_cast<uint32_t>(subStream));
    return entry ? entry->renderType : &RenderDataTypes::Null;
}

PResult PRenderStream::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const char* reference = nullptr;
    // A missing, null or empty reference is an error: a stream in a file has to name a block.
    if (!parser->readStringAttribute(Attr::RENDERSTREAM_dataBlock, &reference) || !reference || !*reference)
        return P_ERR_CORRUPT_DATA;
    PLinkProxy<PDataBlock> proxy(&dataBlock);
    PResult result = PLinkProxyBase::setLinkReference(this, reference, proxy);
    if (result != P_OK)
        return result;
    if (!parser->getAttribute(Attr::RENDERSTREAM_subStream, &subStream))
        return P_ERR_CORRUPT_DATA;
    return PObject::read(parser);
}

PResult PRenderStream::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PConstLinkProxy<PDataBlock> proxy(&dataBlock);
    PResult result = parser->writeLinkAttribute(Attr::RENDERSTREAM_dataBlock, P_ATTR_LINK, &proxy);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::RENDERSTREAM_subStream, P_ATTR_INT, &subStream);
    if (result == P_OK)
        result = PObject::write(parser);
    return result;
}

PResult PRenderStream::cloneInto(PObject* target, PLinkHandler* handler)
{
    const PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PRenderStream*>(target);
    // The handler sets the clone's link and must not be null, or the clone fails with
    // P_ERR_NULL_POINTER.
    return clone->setDataBlock(dataBlock, subStream, handler);
}

} // namespace ZEMA
