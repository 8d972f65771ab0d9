/*
 * Holds a resizable float array in a database object and carries it through parsing, writing and
 * cloning. The array is replaced in setWeightCount alone, so read and cloneInto call that first
 * and then fill the buffer it leaves. Reading and writing follow the same sequence: the count
 * attribute, the base object's part, then the weights element, which is absent for a count of 0.
 */
#include "PKernelMorphWeights.h"

#include <cstring>

#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PSceneParser.h"
#include "engine/scene/PTypeInfo.h"

namespace ZEMA {

namespace Attr {
int32_t MORPHMODIFIERWEIGHTS_weightCount;
}

namespace {
const PAttributeDefinition s_weightsAttributes[] = {
    {"weightCount", &Attr::MORPHMODIFIERWEIGHTS_weightCount, P_ATTR_INT},
};
} // namespace

ZEMA_DEFINE_TYPE(PMorphModifierWeightsUserDataObject, "MORPHMODIFIERWEIGHTS",
                 PObject::createInBlock<PMorphModifierWeightsUserDataObject>, PObject, s_weightsAttributes);

PMorphModifierWeightsUserDataObject::PMorphModifierWeightsUserDataObject(PDatabase* database, const char* name)
    : PObject(database, name)
{
}

PMorphModifierWeightsUserDataObject::~PMorphModifierWeightsUserDataObject()
{
    alignedFree(m_weights);
}

PResult PMorphModifierWeightsUserDataObject::setWeightCount(uint32_t count)
{
    if (count == m_count)
        return P_OK;
    float* weights = nullptr;
    if (count) {
        // The new buffer is obtained before the old one is released, which is what leaves the
        // object intact when allocation fails.
        weights = static_cast<float*>(alignedMalloc16(sizeof(float) * count));
        if (!weights)
            return P_ERR_OUT_OF_MEMORY;
        // Growing from 2 to 5 copies two weights and zeroes entries 2 to 4; shrinking from 5 to 2
        // copies two and zeroes none. When nothing is kept the copy is skipped, as m_weights may
        // be null.
        const uint32_t kept = count < m_count ? count : m_count;
        if (kept)
            std::memcpy(weights, m_weights, sizeof(float) * kept);
        for (uint32_t i = kept; i < count; ++i)
            weights[i] = 0.0f;
    }
    // Pointers obtained earlier from weights() dangle from here on.
    alignedFree(m_weights);
    m_weights = weights;
    m_count = count;
    return P_OK;
}

PResult PMorphModifierWeightsUserDataObject::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t count = 0;
    // The sign test must precede the cast, which would turn -1 into a huge count. The capacity
    // test comes before any allocation, so a refused count costs no memory.
    if (!parser->getAttribute(Attr::MORPHMODIFIERWEIGHTS_weightCount, &count) || count < 0 ||
        !elementCanHold(parser, static_cast<uint64_t>(count), sizeof(float)))
        return P_ERR_CORRUPT_DATA;
    PResult result = setWeightCount(static_cast<uint32_t>(count));
    if (result == P_OK)
        result = PObject::read(parser);
    if (result != P_OK || m_count == 0)
        return result;
    // The base read has to leave the parser on the weights element, so its call cannot move below
    // this check.
    if (parser->currentElement() != &Element::WEIGHTS)
        return P_ERR_CORRUPT_DATA;
    result = parser->readData(findTypeInfoById(P_TYPE_FLOAT), m_weights, m_count);
    if (result == P_OK)
        parser->skipPastElement();
    return result;
}

PResult PMorphModifierWeightsUserDataObject::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_count);
    PResult result = parser->writeAttribute(Attr::MORPHMODIFIERWEIGHTS_weightCount, P_ATTR_INT, &count);
    if (result == P_OK)
        result = PObject::write(parser);
    if (result != P_OK || m_count == 0)
        return result;
    result = parser->beginElement(&Element::WEIGHTS);
    if (result == P_OK)
        result = parser->writeData(findTypeInfoById(P_TYPE_FLOAT), m_weights, m_count);
    if (result == P_OK)
        result = parser->endElement(&Element::WEIGHTS);
    return result;
}

PResult PMorphModifierWeightsUserDataObject::cloneInto(PObject* target, PLinkHandler* handler)
{
    // The target must already be of this class, since the cast below is unchecked.
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PMorphModifierWeightsUserDataObject*>(target);
    // Gives the clone its own buffer of equal length, so the two objects never share or doubly
    // free an array.
    result = clone->setWeightCount(m_count);
    if (result == P_OK && m_count)
        std::memcpy(clone->m_weights, m_weights, sizeof(float) * m_count);
    return result;
}

} // namespace ZEMA
