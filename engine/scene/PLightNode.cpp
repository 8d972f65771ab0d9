/*
 * Reads, writes and clones a light's description on top of the PNode data, and takes the light off
 * the root nodes above it on destruction. The type is a name in stored form and a number in
 * memory, with one table serving both directions. read and write deal with the light's own
 * attributes before calling PNode, because the base then moves on to elements and children.
 */
#include "PLightNode.h"

#include "engine/core/PEnumTable.h"
#include "engine/core/PParser.h"
#include "PRootNode.h"

namespace ZEMA {

namespace Attr {
int32_t LIGHTNODE_type, LIGHTNODE_color, LIGHTNODE_attenuation, LIGHTNODE_innerConeAngle, LIGHTNODE_outerConeAngle;
}

namespace {
const PAttributeDefinition s_lightAttributes[] = {
    {"type", &Attr::LIGHTNODE_type, P_ATTR_STRING},
    {"color", &Attr::LIGHTNODE_color, P_ATTR_FLOAT4},
    {"attenuation", &Attr::LIGHTNODE_attenuation, P_ATTR_FLOAT3},
    {"innerConeAngle", &Attr::LIGHTNODE_innerConeAngle, P_ATTR_FLOAT},
    {"outerConeAngle", &Attr::LIGHTNODE_outerConeAngle, P_ATTR_FLOAT},
};

// A new LightType needs a row here, otherwise its name is rejected by read. The row with the null
// name ends the table.
const PEnumEntry s_lightTypes[] = {
    {"point", PLightNode::POINT},
    {"directional", PLightNode::DIRECTIONAL},
    {"ambient", PLightNode::AMBIENT},
    {"spot", PLightNode::SPOT},
    {nullptr, -1},
};
} // namespace

ZEMA_DEFINE_TYPE(PLightNode, "LIGHTNODE", PObject::createInBlock<PLightNode>, PNode, s_lightAttributes);

PLightNode::PLightNode(PDatabase* database, const char* name) : PNode(database, name) {}

PLightNode::~PLightNode()
{
    // Each root node on the way up is told, not just the nearest. It has to happen here, because
    // ~PNode detaches the node and the path upwards is then gone.
    for (PNode* node = getParent(); node; node = node->getParent())
        if (node->isA(&PRootNode::s_typeRecord))
            static_cast<PRootNode*>(node)->removeLight(this);
}

int32_t PLightNode::lightTypeFromName(const char* name)
{
    return PEnumTable::getValue(s_lightTypes, name);
}

const char* PLightNode::lightTypeName(int32_t type)
{
    return PEnumTable::getName(s_lightTypes, type);
}

PResult PLightNode::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const char* typeName = nullptr;
    if (!parser->readStringAttribute(Attr::LIGHTNODE_type, &typeName))
        return P_ERR_CORRUPT_DATA;
    // A name outside the table gives -1 and fails the read before lightType is changed.
    const int32_t type = lightTypeFromName(typeName);
    if (type < 0)
        return P_ERR_CORRUPT_DATA;
    lightType = type;
    if (!parser->getAttribute(Attr::LIGHTNODE_color, &color))
        return P_ERR_CORRUPT_DATA;
    // Type and colour are required, but these three results are ignored, so data without them
    // still loads.
    parser->getAttribute(Attr::LIGHTNODE_attenuation, &attenuation);
    parser->getAttribute(Attr::LIGHTNODE_innerConeAngle, &innerConeAngle);
    parser->getAttribute(Attr::LIGHTNODE_outerConeAngle, &outerConeAngle);
    return PNode::read(parser);
}

PResult PLightNode::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = parser->writeAttribute(Attr::LIGHTNODE_type, P_ATTR_STRING, lightTypeName(lightType));
    if (result == P_OK)
        result = parser->writeAttribute(Attr::LIGHTNODE_color, P_ATTR_FLOAT4, &color);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::LIGHTNODE_attenuation, P_ATTR_FLOAT3, &attenuation);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::LIGHTNODE_innerConeAngle, P_ATTR_FLOAT, &innerConeAngle);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::LIGHTNODE_outerConeAngle, P_ATTR_FLOAT, &outerConeAngle);
    if (result == P_OK)
        result = PNode::write(parser);
    return result;
}

PResult PLightNode::cloneInto(PObject* target, PLinkHandler* handler)
{
    const PResult result = PNode::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    // The cast is unchecked: the target must already be a PLightNode.
    PLightNode* clone = static_cast<PLightNode*>(target);
    clone->color = color;
    clone->attenuation = attenuation;
    clone->lightType = lightType;
    clone->innerConeAngle = innerConeAngle;
    clone->outerConeAngle = outerConeAngle;
    return P_OK;
}

} // namespace ZEMA
