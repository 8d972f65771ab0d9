/*
 * Walks an animation graph depth first and flattens it into arrays. visitWithInputs drives the
 * walk: it calls the visitor on a node, goes into the inputs through their own visit, then calls
 * leave. The counting visitor gives an upper bound for the array sizes, and the populating visitor
 * fills those arrays in a second walk of the same graph.
 */
#include "PAnimationHierarchy.h"

#include <cstring>

#include "PAnimationDataSource.h"
#include "PTimeController.h"

namespace ZEMA {

ZEMA_DEFINE_TYPE(PAnimationHierarchyNode, "ANIMATIONHIERARCHYNODE", nullptr, PObject);

PResult copyPortName(const char* name, char* buffer, uint32_t bufferSize)
{
    if (!buffer)
        return P_ERR_NULL_POINTER;
    const size_t length = std::strlen(name);
    if (bufferSize < length + 1)
        return P_ERR_INSUFFICIENT_DATA;
    std::memcpy(buffer, name, length + 1);
    return P_OK;
}

void PAnimationHierarchyVisitContext::leave(PAnimationHierarchyNode*, PAnimationHierarchyNode*) {}

uint32_t PAnimationHierarchyNode::getOutputCount()
{
    return 1;
}

PObject* PAnimationHierarchyNode::getOutput(uint32_t)
{
    return this;
}

PResult PAnimationHierarchyNode::getOutputName(uint32_t, char* buffer, uint32_t bufferSize)
{
    return copyPortName("Output", buffer, bufferSize);
}

bool PAnimationHierarchyNode::visitWithInputs(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* parent)
{
    // A graph that loops (files can link one) ends the walk instead of recursing without end.
    thread_local uint32_t depth = 0;
    // The counter is per thread and shared by the nested calls of all nodes, so it measures the
    // length of the current path, not the number of nodes visited. The false returned here passes
    // up through the callers, so the rest of the graph is left unwalked too.
    if (depth >= P_MAX_ANIMATION_GRAPH_DEPTH)
        return false;
    if (!visitor->visit(this, parent))
        return false;
    ++depth;
    const uint32_t count = getInputCount();
    for (uint32_t i = 0; i < count; ++i) {
        const PAnimationPortType type = getInputType(i);
        if (type != PORT_TIME_CONTROLLER && type != PORT_SLOT_ARRAY)
            continue;
        PAnimationHierarchyNode* input = getInput(i);
        if (input && !input->visit(visitor, this)) {
            // Undone on this exit too, or the next walk on this thread would start with a depth
            // above zero.
            --depth;
            return false;
        }
    }
    --depth;
    visitor->leave(this, parent);
    return true;
}

bool PAnimationHierarchyCountNodes::visit(PAnimationHierarchyNode* node, PAnimationHierarchyNode*)
{
    if (node->isA(&PTimeController::s_typeRecord))
        ++timeControllerCount;
    else if (node->isA(&PAnimationDataSource::s_typeRecord))
        ++dataSourceCount;
    return true;
}

bool PAnimationHierarchyPopulateArrays::visit(PAnimationHierarchyNode* node, PAnimationHierarchyNode*)
{
    if (node->isA(&PTimeController::s_typeRecord)) {
        auto* controller = static_cast<PTimeController*>(node);
        uint32_t at = 0;
        while (at < timeControllerFill && m_timeControllers[at] != controller)
            ++at;
        if (at == timeControllerFill) {
            if (timeControllerFill < m_timeCapacity)
                m_timeControllers[timeControllerFill++] = controller;
            return true;
        }
        // Closes the gap and puts the node last: A, B, C with A met again becomes B, C, A.
        // Returning true lets the walk enter its inputs again, so they move behind it in turn.
        for (; at + 1 < timeControllerFill; ++at)
            m_timeControllers[at] = m_timeControllers[at + 1];
        m_timeControllers[timeControllerFill - 1] = controller;
    } else if (node->isA(&PAnimationDataSource::s_typeRecord)) {
        auto* source = static_cast<PAnimationDataSource*>(node);
        uint32_t at = 0;
        while (at < dataSourceFill && m_dataSources[at].dataSource != source)
            ++at;
        if (at == dataSourceFill) {
            if (dataSourceFill < m_dataCapacity)
                m_dataSources[dataSourceFill++].dataSource = source;
            return true;
        }
        for (; at + 1 < dataSourceFill; ++at)
            m_dataSources[at] = m_dataSources[at + 1];
        m_dataSources[dataSourceFill - 1].dataSource = source;
    }
    return true;
}

} // namespace ZEMA
