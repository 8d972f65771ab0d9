/*
 * Builds an instance in steps that each run only while the result is still P_OK, so the first
 * failure skips the rest and reaches one shared clean-up block. The segment-set function just
 * repeats this per segment. The shader is not checked for null here but handed on as it is.
 */
#include "PSegmentSetInstances.h"

#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/renderdata/PSegmentSet.h"
#include "engine/scene/PRenderNode.h"

namespace ZEMA {

PResult addSegmentSetRenderInstances(PVisibleRenderNode* node, PSegmentSet* segments, PShaderInstance* shader)
{
    if (!node || !segments) return P_ERR_NULL_POINTER;
    for (uint32_t i = 0; i < segments->segmentCount(); ++i) {
        // If segment 2 fails, the instances already added for segments 0 and 1 stay on the node.
        const PResult result = addRenderStreamInstance(node, segments->getSegment(i), shader);
        if (result != P_OK) return result;
    }
    return P_OK;
}

PResult addRenderStreamInstance(PVisibleRenderNode* node, PRenderDataSource* source, PShaderInstance* shader)
{
    if (!node || !source) return P_ERR_NULL_POINTER;
    PDatabase* database = node->getDatabase();
    if (!database) return P_ERR_NULL_POINTER;
    PUniqueName name(database, "%s", "instance");
    if (!name.name()) return name.result() != P_OK ? name.result() : P_ERR_OUT_OF_MEMORY;
    PResult result = P_OK;
    auto* instance = static_cast<PRenderStreamInstance*>(
        database->createNewObject(&PRenderStreamInstance::s_typeRecord, name.name(), &result));
    // A null object with a P_OK result must still fail, so out of memory is reported.
    if (!instance) return result != P_OK ? result : P_ERR_OUT_OF_MEMORY;
    PLinkHandler* links = PLinkHandler::defaultResolver();
    result = node->addRenderInstance(instance);
    if (result == P_OK) result = instance->addSource(source, links);
    if (result == P_OK) result = instance->setIndexSource(source, links);
    if (result == P_OK) result = instance->setShaderInstance(shader, 1);
    if (result != P_OK) {
        // Must come before the delete, or the node's list could keep a dangling pointer.
        node->removeRenderInstance(instance);
        instance->releaseLinkRequests();
        delete instance;
    }
    return result;
}

} // namespace ZEMA
