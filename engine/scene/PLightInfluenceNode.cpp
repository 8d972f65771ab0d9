/*
 * Works out the lights a subtree is lit with and keeps the list they come from. visit,
 * visitUnculled and getChildContext all end in applyBehavior, which clones the incoming context
 * and lets the node's behaviour function fill the clone's lights from the inherited context and
 * the influence list. Behaviours sit in one process-wide linked list that read searches by name.
 * Influence entries belong to the node, and their light pointers are set and cleared through link
 * proxies. In stored form the two attributes come first, then the PNode part with its children,
 * then one element for each influence.
 */
#include "PLightInfluenceNode.h"

#include <cstring>

#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "PLightNode.h"
#include "PTraversal.h"

namespace ZEMA {

namespace Attr {
int32_t LIGHTINFLUENCENODE_lightCount, LIGHTINFLUENCENODE_behavior;
}

namespace {
const PAttributeDefinition s_influenceAttributes[] = {
    {"lightCount", &Attr::LIGHTINFLUENCENODE_lightCount, P_ATTR_INT},
    {"behavior", &Attr::LIGHTINFLUENCENODE_behavior, P_ATTR_STRING},
};

// Constant-initialised to null, so a static object in another source file can register a behaviour
// before the dynamic initialisation of this one has run.
PInfluenceBehavior* s_behaviors = nullptr;

bool contains(PLightNode* const* lights, uint32_t count, const PLightNode* light)
{
    for (uint32_t i = 0; i < count; ++i)
        if (lights[i] == light)
            return true;
    return false;
}

// Compares pointers and ignores the enabled flag, so subtractLights removes a light even while it
// is disabled.
bool isInfluence(const PLightInfluenceNode* node, const PLightNode* light)
{
    for (const PLightInfluenceNode::Influence* e = node->influences; e; e = e->next)
        if (e->light == light)
            return true;
    return false;
}

// The enabled influence lights, world matrices brought up to date for the node's stamp, appended to
// `out` (room for them is there) unless `skip` already holds them. Returns the new count.
uint32_t appendEnabledInfluences(PLightInfluenceNode* node, PLightNode** out, uint32_t count,
                                 PLightNode* const* skip, uint32_t skipCount)
{
    for (PLightInfluenceNode::Influence* e = node->influences; e; e = e->next) {
        PLightNode* light = e->light;
        // The test against out as well as skip keeps a light that is listed twice among the
        // influences from entering the set twice.
        if (!light || !light->enabled || contains(skip, skipCount, light) || contains(out, count, light))
            continue;
        // With a null context, applyBehavior returns at once in an influence node above the light,
        // so refreshing the matrices builds no further light sets.
        PNode::updateWorldForStamp(light, node->traversalStamp, nullptr, 0);
        out[count++] = light;
    }
    return count;
}

// The influence count is an upper bound for the array, as filtering can only shrink the set. An
// empty result or a failed allocation gives count 0 with a null pointer, a pairing that all three
// behaviours keep.
void replaceLights(PTraversalContext* context, PTraversalContext*, PLightInfluenceNode* node)
{
    PLightNode** lights = PTraversalContext::allocateLights(node->influenceCount());
    context->lightCount = lights ? appendEnabledInfluences(node, lights, 0, nullptr, 0) : 0;
    context->lights = context->lightCount ? lights : nullptr;
}

// Inherited lights stay in front in their order. With A, B inherited and influences B, C
// (disabled) and D, the array has room for 2 + 3 = 5 and ends as A, B, D with count 3.
void addLights(PTraversalContext* context, PTraversalContext* inherited, PLightInfluenceNode* node)
{
    const uint32_t inheritedCount = inherited->lightCount;
    PLightNode** lights = PTraversalContext::allocateLights(inheritedCount + node->influenceCount());
    if (!lights) {
        context->lightCount = 0;
        context->lights = nullptr;
        return;
    }
    for (uint32_t i = 0; i < inheritedCount; ++i)
        lights[i] = inherited->lights[i];
    context->lightCount = appendEnabledInfluences(node, lights, inheritedCount, inherited->lights, inheritedCount);
    context->lights = context->lightCount ? lights : nullptr;
}

// With A, B, C inherited and influences B and D the result is A, C: order is kept, and D has no
// effect because it was not inherited. If the allocation fails the loop does not run and the set
// is empty.
void subtractLights(PTraversalContext* context, PTraversalContext* inherited, PLightInfluenceNode* node)
{
    // A new array: the inherited one stays as its other users see it.
    PLightNode** lights = PTraversalContext::allocateLights(inherited->lightCount);
    uint32_t count = 0;
    for (uint32_t i = 0; lights && i < inherited->lightCount; ++i)
        if (!isInfluence(node, inherited->lights[i]))
            lights[count++] = inherited->lights[i];
    context->lightCount = count;
    context->lights = count ? lights : nullptr;
}

PInfluenceBehavior s_replace{"Replace", nullptr, replaceLights};
PInfluenceBehavior s_add{"Add", nullptr, addLights};
PInfluenceBehavior s_subtract{"Subtract", nullptr, subtractLights};

// Each registration goes to the front, so the list afterwards begins Subtract, Add, Replace.
struct BuiltInBehaviors {
    BuiltInBehaviors()
    {
        registerInfluenceBehavior(&s_replace);
        registerInfluenceBehavior(&s_add);
        registerInfluenceBehavior(&s_subtract);
    }
} s_builtInBehaviors;
} // namespace

// The object is linked in, not copied: it has to outlive all lookups, its next field belongs to
// the list, and its name must be non-null because lookups hand it to strcmp. The first
// registration of a name wins, and a later one is dropped without notice.
void registerInfluenceBehavior(PInfluenceBehavior* behavior)
{
    if (!behavior || findInfluenceBehavior(behavior->name))
        return;
    behavior->next = s_behaviors;
    s_behaviors = behavior;
}

PInfluenceBehavior* findInfluenceBehavior(const char* name)
{
    if (!name)
        return nullptr;
    for (PInfluenceBehavior* b = s_behaviors; b; b = b->next)
        if (std::strcmp(b->name, name) == 0)
            return b;
    return nullptr;
}

ZEMA_DEFINE_TYPE(PLightInfluenceNode, "LIGHTINFLUENCENODE", PObject::createInBlock<PLightInfluenceNode>, PNode,
                 s_influenceAttributes);

// Starting with Replace lets a node built in code work without a read. The behaviour is a shared
// static object that the node does not own.
PLightInfluenceNode::PLightInfluenceNode(PDatabase* database, const char* name)
    : PNode(database, name), behavior(&s_replace)
{
}

// The influences have to go here: once ~PNode runs, its releaseSubtreeLinks call no longer reaches
// this class's releaseLinkRequests.
PLightInfluenceNode::~PLightInfluenceNode()
{
    freeInfluences();
}

void PLightInfluenceNode::freeInfluences()
{
    while (Influence* e = influences) {
        // The head moves on before the entry is freed, and the link is cleared while the entry
        // still exists, because the proxy points into it.
        influences = e->next;
        PLinkProxy<PLightNode> proxy(&e->light);
        PLinkProxyBase::clearLink(this, proxy);
        alignedFree(e);
    }
}

// Clears the links but keeps the entries, so influenceCount stays the same; freeInfluences
// releases the memory later.
PResult PLightInfluenceNode::releaseLinkRequests()
{
    PObject::releaseLinkRequests();
    for (Influence* e = influences; e; e = e->next) {
        PLinkProxy<PLightNode> proxy(&e->light);
        PLinkProxyBase::clearLink(this, proxy);
    }
    return P_OK;
}

PLightInfluenceNode::Influence* PLightInfluenceNode::appendInfluence()
{
    auto* entry = static_cast<Influence*>(alignedMalloc16(sizeof(Influence)));
    if (!entry)
        return nullptr;
    // The memory is raw and no constructor runs, so both fields are set by hand before the entry
    // becomes reachable.
    entry->next = nullptr;
    entry->light = nullptr;
    // Walking the address of the next pointer makes an empty list an ordinary case: tail is then
    // &influences itself.
    Influence** tail = &influences;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
    return entry;
}

PResult PLightInfluenceNode::addInfluence(PLightNode* light)
{
    Influence* entry = appendInfluence();
    if (!entry)
        return P_ERR_OUT_OF_MEMORY;
    PLinkProxy<PLightNode> proxy(&entry->light);
    return PLinkProxyBase::setLinkTarget(proxy, this, light);
}

uint32_t PLightInfluenceNode::influenceCount() const
{
    uint32_t count = 0;
    for (const Influence* e = influences; e; e = e->next)
        ++count;
    return count;
}

PTraversalContext* PLightInfluenceNode::applyBehavior(PTraversalContext* context)
{
    if (!context || !behavior || !enabled)
        return context;
    PTraversalContext* clone = context->cloneContext(nullptr);
    if (!clone)
        return nullptr;
    // Both contexts are passed because the behaviour reads the inherited lights while it
    // overwrites those of the clone.
    behavior->apply(clone, context, this);
    return clone;
}

PTraversalContext* PLightInfluenceNode::visit(PTraversalContext* context, PVisibleTraversal*)
{
    return applyBehavior(context);
}

PTraversalContext* PLightInfluenceNode::visitUnculled(PTraversalContext* context, PVisibleTraversal*)
{
    return applyBehavior(context);
}

// PNode::updateWorldForStamp calls this for the nodes it refreshes, so a context built on that
// path gets the same light set as one built by visit.
PTraversalContext* PLightInfluenceNode::getChildContext(PTraversalContext* context, uintptr_t)
{
    return applyBehavior(context);
}

// PNode answers false to both questions; this node answers true whatever the traversal or its own
// state.
bool PLightInfluenceNode::isVisible(PVisibleTraversal*) { return true; }
bool PLightInfluenceNode::isRenderable() { return true; }

PResult PLightInfluenceNode::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t lightCount = 0;
    if (!parser->getAttribute(Attr::LIGHTINFLUENCENODE_lightCount, &lightCount))
        return P_ERR_CORRUPT_DATA;
    const char* behaviorName = nullptr;
    parser->readStringAttribute(Attr::LIGHTINFLUENCENODE_behavior, &behaviorName);
    // A missing or unknown name selects Replace and does not fail the read.
    PInfluenceBehavior* found = findInfluenceBehavior(behaviorName);
    behavior = found ? found : &s_replace;

    // The base read consumes the transform, the bounds and the child nodes, and stops at the first
    // element that is not a node, which is where the influences begin.
    PResult result = PNode::read(parser);
    if (result != P_OK)
        return result;
    // A zero or negative count reads no influences. After an error midway, the entries appended so
    // far stay in the list for the destructor to free.
    for (int32_t i = 0; i < lightCount; ++i) {
        if (parser->currentElement() != &Element::LIGHTINFLUENCE)
            return P_ERR_CORRUPT_DATA;
        Influence* entry = appendInfluence();
        if (!entry)
            return P_ERR_OUT_OF_MEMORY;
        const char* reference = nullptr;
        if (!parser->readStringAttribute(Attr::LIGHTINFLUENCE_influence, &reference))
            return P_ERR_CORRUPT_DATA;
        // Entries are allocated one by one, so the address given to the proxy stays put as the
        // list grows.
        PLinkProxy<PLightNode> proxy(&entry->light);
        result = PLinkProxyBase::setLinkReference(this, reference, proxy);
        if (result != P_OK)
            return result;
        parser->nextElement(true);
        parser->nextElement(true);
    }
    return P_OK;
}

PResult PLightInfluenceNode::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // The count includes entries without a light, and the loop below writes an element for those
    // too, so the number stored matches what read will expect.
    const int32_t count = static_cast<int32_t>(influenceCount());
    PResult result = parser->writeAttribute(Attr::LIGHTINFLUENCENODE_lightCount, P_ATTR_INT, &count);
    // A null behaviour is stored under Replace's name and therefore comes back as Replace.
    if (result == P_OK)
        result = parser->writeAttribute(Attr::LIGHTINFLUENCENODE_behavior, P_ATTR_STRING,
                                        behavior ? behavior->name : s_replace.name);
    if (result == P_OK)
        result = PNode::write(parser);
    for (Influence* e = influences; e && result == P_OK; e = e->next) {
        result = parser->beginElement(&Element::LIGHTINFLUENCE);
        PConstLinkProxy<PLightNode> proxy(&e->light);
        if (result == P_OK)
            result = parser->writeLinkAttribute(Attr::LIGHTINFLUENCE_influence, P_ATTR_LINK, &proxy);
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

PResult PLightInfluenceNode::cloneInto(PObject* target, PLinkHandler* handler)
{
    const PResult result = PNode::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    PLightInfluenceNode* clone = static_cast<PLightInfluenceNode*>(target);
    clone->behavior = behavior;
    for (Influence* e = influences; e; e = e->next) {
        // Entries without a light are not copied, so the clone's list can be shorter than this
        // one.
        if (!e->light)
            continue;
        Influence* entry = clone->appendInfluence();
        if (!entry)
            return P_ERR_OUT_OF_MEMORY;
        PLinkProxy<PLightNode> proxy(&entry->light);
        // A refused link costs the clone only this one influence: the loop goes on and the result
        // is still P_OK.
        if (handler->handleLink(clone, e->light, proxy) != P_OK) {
            // The entry is the list's tail: drop it again.
            Influence** link = &clone->influences;
            while (*link != entry)
                link = &(*link)->next;
            *link = nullptr;
            alignedFree(entry);
        }
    }
    return P_OK;
}

} // namespace ZEMA
