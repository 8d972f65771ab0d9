/*
 * Stores an aligned array of matrices and carries it through reading, writing and cloning. Both
 * read and cloneInto size the array through setMatrixCount before filling it, so the array has
 * room for at least m_matrixCount entries. The base object's data comes before the matrix elements
 * in read and write alike, and the two must keep the same order.
 */
#include "PSkeleton.h"

#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "PSceneParser.h"
#include "PTypeInfo.h"

namespace ZEMA {

namespace Attr {
int32_t SKELETON_matrixCount;
}

namespace {
const PAttributeDefinition s_skeletonAttributes[] = {
    {"matrixCount", &Attr::SKELETON_matrixCount, P_ATTR_INT},
};
} // namespace

ZEMA_DEFINE_TYPE(PSkeleton, "SKELETON", PObject::createInBlock<PSkeleton>, PObject, s_skeletonAttributes);

PSkeleton::PSkeleton(PDatabase* database, const char* name) : PObject(database, name) {}

PSkeleton::~PSkeleton()
{
    alignedFree(m_matrices);
}

PResult PSkeleton::setMatrixCount(uint32_t count)
{
    if (count > m_matrixCount) {
        // The new array is filled before the old one is freed, so a failed allocation leaves the
        // skeleton as it was. Growing from 2 to 5 copies entries 0 and 1 and sets 2 to 4 to
        // identity. Pointers obtained from matrices() are stale afterwards.
        auto* matrices = static_cast<PMatrix4*>(alignedMalloc16(sizeof(PMatrix4) * count));
        if (!matrices)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i) {
            if (i < m_matrixCount)
                matrices[i] = m_matrices[i];
            else
                matrices[i].identity();
        }
        alignedFree(m_matrices);
        m_matrices = matrices;
    }
    m_matrixCount = count;
    return P_OK;
}

PResult PSkeleton::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t count = 0;
    if (!parser->getAttribute(Attr::SKELETON_matrixCount, &count) || count < 0)
        return P_ERR_CORRUPT_DATA;
    // Each matrix is an element of sixteen floats.
    if (!elementCanHold(parser, static_cast<uint64_t>(count), PSceneParser::MINIMUM_ELEMENT_BYTES + 64))
        return P_ERR_CORRUPT_DATA;
    PResult result = setMatrixCount(static_cast<uint32_t>(count));
    if (result != P_OK)
        return result;
    result = PObject::read(parser);
    if (result != P_OK)
        return result;
    const PTypeInfo* floatType = findTypeInfoById(P_TYPE_FLOAT);
    for (uint32_t i = 0; i < m_matrixCount; ++i) {
        // Fewer elements than the count promised, or a different element in between, ends the read
        // with an error; matrices read up to then stay in place.
        if (parser->currentElement() != &Element::INVERSEBINDMATRIX)
            return P_ERR_CORRUPT_DATA;
        result = parser->readData(floatType, m_matrices[i].m, 16);
        if (result != P_OK)
            return result;
        parser->skipPastElement();
    }
    return P_OK;
}

PResult PSkeleton::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_matrixCount);
    PResult result = parser->writeAttribute(Attr::SKELETON_matrixCount, P_ATTR_INT, &count);
    if (result == P_OK)
        result = PObject::write(parser);
    const PTypeInfo* floatType = findTypeInfoById(P_TYPE_FLOAT);
    for (uint32_t i = 0; i < m_matrixCount && result == P_OK; ++i) {
        result = parser->beginElement(&Element::INVERSEBINDMATRIX);
        if (result == P_OK)
            result = parser->writeData(floatType, m_matrices[i].m, 16);
        if (result == P_OK)
            result = parser->endElement(&Element::INVERSEBINDMATRIX);
    }
    return result;
}

PResult PSkeleton::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PSkeleton*>(target);
    // The target gets its own array, so later changes to one skeleton's matrices do not reach the
    // other.
    result = clone->setMatrixCount(m_matrixCount);
    if (result != P_OK)
        return result;
    for (uint32_t i = 0; i < m_matrixCount; ++i)
        clone->m_matrices[i] = m_matrices[i];
    return P_OK;
}

} // namespace ZEMA
