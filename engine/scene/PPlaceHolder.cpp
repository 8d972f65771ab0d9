/*
 * Stores a 4x4 transform and three sizes as a plain database object and carries them through
 * reading, writing and cloning. The three shape classes add only their type records, so
 * PPlaceHolder does the work for all of them. Reading and writing share one layout: size
 * attributes, then the PObject part, then a transform element with 16 floats.
 */
#include "PPlaceHolder.h"

#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "PTypeInfo.h"

namespace ZEMA {

namespace Attr {
int32_t PLACEHOLDER_sizeX, PLACEHOLDER_sizeY, PLACEHOLDER_sizeZ;
}

namespace {
const PAttributeDefinition s_placeHolderAttributes[] = {
    {"sizeX", &Attr::PLACEHOLDER_sizeX, P_ATTR_FLOAT},
    {"sizeY", &Attr::PLACEHOLDER_sizeY, P_ATTR_FLOAT},
    {"sizeZ", &Attr::PLACEHOLDER_sizeZ, P_ATTR_FLOAT},
};
} // namespace

ZEMA_DEFINE_TYPE(PPlaceHolder, "PLACEHOLDER", PObject::createInBlock<PPlaceHolder>, PObject, s_placeHolderAttributes);
ZEMA_DEFINE_TYPE(PPlaceHolderPoint, "PLACEHOLDERPOINT", PObject::createInBlock<PPlaceHolderPoint>, PPlaceHolder);
ZEMA_DEFINE_TYPE(PPlaceHolderCube, "PLACEHOLDERCUBE", PObject::createInBlock<PPlaceHolderCube>, PPlaceHolder);
ZEMA_DEFINE_TYPE(PPlaceHolderSphere, "PLACEHOLDERSPHERE", PObject::createInBlock<PPlaceHolderSphere>, PPlaceHolder);

PPlaceHolder::PPlaceHolder(PDatabase* database, const char* name) : PObject(database, name)
{
    transform.identity();
}

PResult PPlaceHolder::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // The sizes are attributes of the object's own element, so they are fetched before
    // PObject::read moves the parser on to the transform element. All three are required; one
    // missing size fails the read.
    if (!parser->getAttribute(Attr::PLACEHOLDER_sizeX, &sizeX) || !parser->getAttribute(Attr::PLACEHOLDER_sizeY, &sizeY) ||
        !parser->getAttribute(Attr::PLACEHOLDER_sizeZ, &sizeZ))
        return P_ERR_CORRUPT_DATA;
    PResult result = PObject::read(parser);
    if (result != P_OK)
        return result;
    // The transform element is mandatory and must directly follow the PObject part, so an object
    // without it is rejected instead of keeping the identity from the constructor.
    if (parser->currentElement() != &Element::PLACEHOLDERTRANSFORM)
        return P_ERR_CORRUPT_DATA;
    result = parser->readData(findTypeInfoById(P_TYPE_FLOAT), transform.m, 16);
    if (result != P_OK)
        return result;
    // Leaves the parser past the transform element, for whoever reads next.
    parser->nextElement(true);
    return P_OK;
}

PResult PPlaceHolder::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = parser->writeAttribute(Attr::PLACEHOLDER_sizeX, P_ATTR_FLOAT, &sizeX);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::PLACEHOLDER_sizeY, P_ATTR_FLOAT, &sizeY);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::PLACEHOLDER_sizeZ, P_ATTR_FLOAT, &sizeZ);
    // The order has to match read: attributes first, base part second, transform last. Each step
    // runs only while the earlier ones succeeded, so the first error is the one returned.
    if (result == P_OK)
        result = PObject::write(parser);
    if (result == P_OK)
        result = parser->beginElement(&Element::PLACEHOLDERTRANSFORM);
    if (result == P_OK)
        result = parser->writeData(findTypeInfoById(P_TYPE_FLOAT), transform.m, 16);
    if (result == P_OK)
        result = parser->endElement(&Element::PLACEHOLDERTRANSFORM);
    return result;
}

PResult PPlaceHolder::cloneInto(PObject* target, PLinkHandler* handler)
{
    const PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    // The cast is unchecked, so target must already be a PPlaceHolder or a class derived from it.
    PPlaceHolder* clone = static_cast<PPlaceHolder*>(target);
    clone->transform = transform;
    clone->sizeX = sizeX;
    clone->sizeY = sizeY;
    clone->sizeZ = sizeZ;
    return P_OK;
}

} // namespace ZEMA
