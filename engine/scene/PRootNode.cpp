/*
 * Keeps a linked list of the light nodes below a root and turns it into the light array of a
 * traversal context. Reading the tree or attaching a subtree walks it and lists its lights;
 * detaching walks it again and unlists them, so a traversal goes through the list instead of
 * searching the tree. The enabled flag is tested only when a context is made, so switching a light
 * needs no change to the list. The list owns its entries but not the lights they point to.
 */
#include "PRootNode.h"

#include "engine/core/PDatabase.h"
#include "PLightNode.h"
#include "PTraversal.h"

namespace ZEMA {

ZEMA_DEFINE_TYPE(PRootNode, "ROOTNODE", PObject::createInBlock<PRootNode>, PNode);

PRootNode::PRootNode(PDatabase* database, const char* name) : PNode(database, name)
{
    initList(&m_lights);
}

PRootNode::~PRootNode()
{
    if (!getParent() && getDatabase())
        getDatabase()->unregisterUpdateNode(this);
    while (!isListEmpty(&m_lights)) {
        // The link is the first member of LightEntry, so its address is also that of the allocated
        // block and can be freed directly.
        PListLink* link = m_lights.next;
        unlinkRecord(link);
        alignedFree(link);
    }
}

PResult PRootNode::read(PParser* parser)
{
    const PResult result = PNode::read(parser);
    if (result != P_OK)
        return result;
    // The walk starts at this node once PNode::read has succeeded; a light listed before is
    // refused by addLight and so stays listed once.
    onChildAdded(this, this);
    return P_OK;
}

PRootNode::LightEntry* PRootNode::findLight(const PLightNode* light) const
{
    for (PListLink* link = m_lights.next; link != &m_lights; link = link->next) {
        LightEntry* entry = reinterpret_cast<LightEntry*>(link);
        if (entry->light == light)
            return entry;
    }
    return nullptr;
}

PResult PRootNode::addLight(PLightNode* light)
{
    if (!light)
        return P_ERR_NULL_POINTER;
    if (findLight(light))
        return P_ERR_INVALID_ARGUMENT;
    auto* entry = static_cast<LightEntry*>(alignedMalloc16(sizeof(LightEntry)));
    if (!entry)
        return P_ERR_OUT_OF_MEMORY;
    entry->light = light;
    // Inserting before the list head appends at the tail, which keeps the lights in the order they
    // were added.
    linkBefore(&m_lights, &entry->link);
    return P_OK;
}

PResult PRootNode::removeLight(PLightNode* light)
{
    LightEntry* entry = findLight(light);
    if (!entry)
        return P_ERR_INVALID_ARGUMENT;
    unlinkRecord(&entry->link);
    alignedFree(entry);
    return P_OK;
}

uint32_t PRootNode::lightCount() const
{
    uint32_t count = 0;
    for (PListLink* link = m_lights.next; link != &m_lights; link = link->next)
        ++count;
    return count;
}

// Counting goes on past the capacity: with 5 lights and a capacity of 3, three pointers are
// written and 5 is returned, so a capacity of 0 just asks for the size.
uint32_t PRootNode::getLights(PLightNode** out, uint32_t capacity) const
{
    uint32_t count = 0;
    for (PListLink* link = m_lights.next; link != &m_lights; link = link->next, ++count)
        if (count < capacity)
            out[count] = reinterpret_cast<LightEntry*>(link)->light;
    return count;
}

void PRootNode::forEachLight(PNode* subtree, PResult (PRootNode::*fn)(PLightNode*))
{
    if (subtree->isA(&PLightNode::s_typeRecord))
        (this->*fn)(static_cast<PLightNode*>(subtree));   // duplicates and misses are not errors here
    for (PNode* child = subtree->firstChild; child; child = child->nextSibling)
        forEachLight(child, fn);
}

void PRootNode::onChildAdded(PNode*, PNode* child)
{
    forEachLight(child, &PRootNode::addLight);
}

void PRootNode::onChildRemoved(PNode*, PNode* child)
{
    forEachLight(child, &PRootNode::removeLight);
}

PTraversalContext* PRootNode::getChildContext(PTraversalContext* context, uintptr_t)
{
    if (!context)
        return nullptr;
    PTraversalContext* clone = context->cloneContext(nullptr);
    if (!clone)
        return nullptr;
    // The first pass only counts, to size the array; the second must apply the same enabled test
    // or the two would disagree. With three lights and the second disabled, count is 2 and the
    // array holds the first and third.
    uint32_t count = 0;
    for (PListLink* link = m_lights.next; link != &m_lights; link = link->next)
        count += reinterpret_cast<LightEntry*>(link)->light->enabled ? 1 : 0;
    PLightNode** lights = PTraversalContext::allocateLights(count);
    // A null array is a failure only when there are lights to store.
    if (count && !lights)
        return nullptr;
    uint32_t i = 0;
    for (PListLink* link = m_lights.next; link != &m_lights; link = link->next) {
        PLightNode* light = reinterpret_cast<LightEntry*>(link)->light;
        if (!light->enabled)
            continue;
        updateWorldForStamp(light, traversalStamp, nullptr, 0);
        lights[i++] = light;
    }
    clone->lightCount = count;
    clone->lights = lights;
    return clone;
}

} // namespace ZEMA
