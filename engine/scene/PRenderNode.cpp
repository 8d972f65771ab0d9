/*
 * Hangs a list of render instances on a scene node and hands that list to the render walk when the
 * node is reached. Every visit variant ends in queueInstances, which lets a node through once per
 * traversal stamp; the derived classes only put a test in front of it, a box test or a check for
 * texture data. The list is singly linked through the instances, and each listed instance has its
 * renderNode and owner set to the node, so changes to the list must keep all three in step.
 */
#include "PRenderNode.h"

#include "engine/core/PParser.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PTexture.h"
#include "PVisibleTraversal.h"

namespace ZEMA {

ZEMA_DEFINE_TYPE(PVisibleRenderNode, "VISIBLERENDERNODE", PObject::createInBlock<PVisibleRenderNode>, PNode);
ZEMA_DEFINE_TYPE(PRenderNode, "RENDERNODE", PObject::createInBlock<PRenderNode>, PVisibleRenderNode);
ZEMA_DEFINE_TYPE(PTextureRenderNode, "TEXTURERENDERNODE", PObject::createInBlock<PTextureRenderNode>,
                 PVisibleRenderNode);

const PTypeRecord* PVisibleRenderNode::renderInstanceClass()
{
    return findClassByName("RENDERINSTANCE");
}

PVisibleRenderNode::PVisibleRenderNode(PDatabase* database, const char* name) : PNode(database, name)
{
    // Equal stamps mean "already queued", so a new node is not queued until a walk has given it a
    // different traversalStamp.
    lastQueuedStamp = traversalStamp;
}

PVisibleRenderNode::~PVisibleRenderNode()
{
    deleteRenderInstances();
}

uint32_t PVisibleRenderNode::renderInstanceCount() const
{
    uint32_t count = 0;
    for (const PRenderInstance* instance = renderInstances; instance; instance = instance->nextInstance)
        ++count;
    return count;
}

// ---- instance list ------------------------------------------------------------------------------

PResult PVisibleRenderNode::addRenderInstance(PRenderInstance* instance, PRenderInstance** list)
{
    if (!instance || !list)
        return P_ERR_NULL_POINTER;
    if (instance->renderNode == this)
        return P_OK;   // each instance is listed once
    // An instance on another node must be removed there first; it is not taken over silently. Node
    // and instance must also share a database.
    if (instance->renderNode || instance->getDatabase() != getDatabase())
        return P_ERR_INVALID_ARGUMENT;
    // The only step that can fail comes before any link is changed, so on an error the list and
    // the instance's renderNode are as before.
    const PResult result = instance->setOwner(this);
    if (result != P_OK)
        return result;
    instance->renderNode = this;
    instance->nextInstance = *list;
    *list = instance;
    return P_OK;
}

PResult PVisibleRenderNode::removeRenderInstance(PRenderInstance* instance)
{
    // Walks the links and not the instances, so removing the head needs no special case.
    for (PRenderInstance** link = &renderInstances; *link; link = &(*link)->nextInstance) {
        if (*link != instance)
            continue;
        *link = instance->nextInstance;
        instance->nextInstance = nullptr;
        instance->renderNode = nullptr;
        instance->setOwner(nullptr);
        return P_OK;
    }
    return P_ERR_NOT_FOUND;
}

// The instances also forget the node, so none refers to it after it is gone.
PResult PVisibleRenderNode::forgetRenderInstances()
{
    // Takes the head off before changing it, so the list is consistent at each step. The instances
    // themselves are not deleted.
    while (PRenderInstance* instance = renderInstances) {
        renderInstances = instance->nextInstance;
        instance->nextInstance = nullptr;
        instance->renderNode = nullptr;
        instance->setOwner(nullptr);
    }
    return P_OK;
}

PResult PVisibleRenderNode::deleteRenderInstances()
{
    // Deleting an instance takes it out of the list.
    while (PRenderInstance* instance = renderInstances) {
        // Must be read before the delete, since the instance is gone afterwards.
        PRenderInstance* next = instance->nextInstance;
        instance->releaseLinkRequests();
        delete instance;
        if (renderInstances == instance)   // not unlinked by its destructor: never loop on it
            renderInstances = next;
    }
    return P_OK;
}

PResult PVisibleRenderNode::moveRenderInstancesTo(PVisibleRenderNode* node)
{
    // Nothing to move, or nowhere to move it, counts as success. The check for an empty list also
    // guarantees that last is set after the loop.
    if (!node || node == this || node->getDatabase() != getDatabase() || !renderInstances)
        return P_OK;
    PRenderInstance* last = nullptr;
    for (PRenderInstance* instance = renderInstances; instance; instance = instance->nextInstance) {
        instance->renderNode = node;
        instance->setOwner(node);
        last = instance;
    }
    // The moved instances go in front and keep their order: moving A, B to a node holding C, D
    // gives it A, B, C, D.
    last->nextInstance = node->renderInstances;
    node->setRenderInstanceList(renderInstances);
    renderInstances = nullptr;
    return P_OK;
}

void PVisibleRenderNode::setRenderInstanceList(PRenderInstance* head)
{
    renderInstances = head;
}

// ---- visits -------------------------------------------------------------------------------------------

PTraversalContext* PVisibleRenderNode::queueInstances(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // A node can be reached several times in one walk, for example through portals; the stamp
    // keeps its instances from being queued twice.
    if (!enabled || lastQueuedStamp == traversalStamp)
        return context;
    lastQueuedStamp = traversalStamp;
    // A null context leaves the light context of an earlier visit in place.
    if (context)
        lightContext = context;
    if (traversal)
        traversal->queueRenderInstances(renderInstances);
    return context;
}

PTraversalContext* PVisibleRenderNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    return queueInstances(context, traversal);
}

bool PVisibleRenderNode::isVisible(PVisibleTraversal*)
{
    return enabled != 0;
}

PTraversalContext* PVisibleRenderNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    return queueInstances(context, traversal);
}

bool PVisibleRenderNode::isRenderable()
{
    return true;
}

bool PRenderNode::boxInView(PVisibleTraversal* traversal) const
{
    PMatrix4 m;
    m.multiply(traversal->viewProjection, worldMatrix);
    // A clip code of 0 is taken as "in view"; any other value culls the node. The matrix takes the
    // local box straight to clip space, so worldMatrix must be current.
    return computeBoxClipCode(boundsMin, boundsMax, m) == 0;
}

PTraversalContext* PRenderNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // A nonzero visited skips the box test. The result is kept in visited, so once the box is
    // accepted, further visits go straight to queueing while the flag stays set.
    if (!visited && traversal) {
        visited = boxInView(traversal) ? 1 : 0;
        if (!visited)
            return context;
    }
    return queueInstances(context, traversal);
}

bool PRenderNode::isVisible(PVisibleTraversal* traversal)
{
    // Always tests the box, whatever visited says, and without a traversal the answer is false. A
    // disabled node is invisible even with its box in view.
    return traversal && boxInView(traversal) ? enabled != 0 : false;
}

PTraversalContext* PRenderNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // The caller has already settled visibility, so the box counts as accepted for later visits
    // too.
    visited = 1;
    return queueInstances(context, traversal);
}

PTraversalContext* PTextureRenderNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // Without a texture, or while its first binding holds no data, the node is skipped and its
    // stamp stays untouched, so a later visit in the same walk can still queue it.
    if (!texture || !texture->firstBinding()->data)
        return context;
    return queueInstances(context, traversal);
}

// ---- files and clones -----------------------------------------------------------------------------

PResult PVisibleRenderNode::read(PParser* parser)
{
    PResult result = PNode::read(parser);
    if (result != P_OK)
        return result;
    const PTypeRecord* instanceClass = renderInstanceClass();
    // Instance elements follow the node part directly. The loop ends at the first element of
    // another class or at the end marker and leaves that element to the caller.
    for (const PTypeRecord* element = parser->currentElement();
         instanceClass && element && element != PParser::endMarker() && PTypeRecord::isA(element, instanceClass);
         element = parser->currentElement()) {
        PObject* object = readChildObject(parser, getDatabase(), &result);
        if (result != P_OK)
            return result;
        // Checked on the object itself, because the cast below is unchecked.
        if (object && object->isA(instanceClass)) {
            result = addRenderInstance(static_cast<PRenderInstance*>(object));
            if (result != P_OK)
                return result;
        }
        parser->nextElement(true);
    }
    return P_OK;
}

PResult PVisibleRenderNode::write(PParser* parser)
{
    PResult result = PNode::write(parser);
    // Stops at the first instance that fails and returns its error; if the node part failed, no
    // instance is written.
    for (PRenderInstance* instance = renderInstances; instance && result == P_OK; instance = instance->nextInstance)
        result = instance->writeElement(parser);
    return result;
}

PResult PVisibleRenderNode::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PNode::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PVisibleRenderNode*>(target);
    const PTypeRecord* instanceClass = renderInstanceClass();
    for (PRenderInstance* instance = renderInstances; instance; instance = instance->nextInstance) {
        result = P_OK;
        PObject* copy = handler->clone(instance, clone->getDatabase(), &result);
        // A handler that returns no copy but reports success is still treated as a failure, so the
        // clone never silently lacks an instance.
        if (!copy)
            return result != P_OK ? result : P_ERR_OUT_OF_MEMORY;
        if (!instanceClass || !copy->isA(instanceClass))
            return P_ERR_WRONG_TYPE;
        // Goes through addRenderInstance so that the copy's owner and renderNode point at the
        // clone and not at this node.
        result = clone->addRenderInstance(static_cast<PRenderInstance*>(copy));
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

PResult PVisibleRenderNode::releaseLinkRequests()
{
    const PResult result = PNode::releaseLinkRequests();
    // The instances hold requests of their own, so they are released along with the node's; only
    // the node's result is returned.
    for (PRenderInstance* instance = renderInstances; instance; instance = instance->nextInstance)
        instance->releaseLinkRequests();
    return result;
}

} // namespace ZEMA
