/*
 * Maintains the scene tree and each node's transforms, and reads, writes and clones whole
 * subtrees. A parent points at its first child and the children chain through nextSibling, while
 * the parent is set as the child's owner; link and removeChild keep the two sides in step.
 * addChild, attachChild and insertChildAfter differ only in the place and the notification they
 * ask link for. A world matrix comes from localMatrix and the parent's world matrix, so ancestors
 * are refreshed first. The traversal hooks hand the context on unchanged unless a derived class
 * overrides them.
 */
#include "PNode.h"

#include <cstring>

#include "engine/core/EngineServices.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "PSceneCloner.h"
#include "PTraversal.h"
#include "PTypeInfo.h"

namespace ZEMA {

namespace Attr {
int32_t NODE_stopTraversal, NODE_nodeMask, NODE_nickname, NODE_isEnabled;
}

namespace {
const PAttributeDefinition s_nodeAttributes[] = {
    {"stopTraversal", &Attr::NODE_stopTraversal, P_ATTR_INT},
    {"nodeMask", &Attr::NODE_nodeMask, P_ATTR_INT},
    {"nickname", &Attr::NODE_nickname, P_ATTR_STRING},
    {"isEnabled", &Attr::NODE_isEnabled, P_ATTR_INT},
};
} // namespace

ZEMA_DEFINE_TYPE(PNode, "NODE", PObject::createInBlock<PNode>, PObject, s_nodeAttributes);

PNode::PNode(PDatabase* database, const char* name) : PObject(database, name)
{
    localMatrix.identity();
    worldMatrix.identity();
    inverseWorldMatrix.identity();
}

PNode::~PNode()
{
    // Detaching comes first, so the former ancestors get onChildRemoved and the node stands as the
    // root of its own subtree for the steps below.
    if (PNode* parent = getParent())
        removeChild(parent, this);
    if (firstChild) {
        // Links are released across the whole subtree before the delete traversal starts, while
        // all its nodes still exist. For this node the virtual call reaches no derived override,
        // because the derived destructors have already run.
        releaseSubtreeLinks(this);
        PTraversalDelete deleter;
        PTraversalContext* context = updateWorldForStamp(this, deleter.stamp, nullptr, 0);
        deleter.traverse(this, context);
    }
    PSmallBlockPool::free(m_nickname);
    m_nickname = nullptr;
}

// ---- reading, writing, cloning ------------------------------------------------------------------

PObject* readChildObject(PParser* parser, PDatabase* database, PResult* result)
{
    PResult ignored;
    // A caller may pass no result; the code then goes to a local and the rest of the function need
    // not check.
    PResult& code = result ? *result : ignored;
    code = P_OK;
    const PTypeRecord* type = parser ? parser->currentElement() : nullptr;
    if (!type || !database) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    PObject* object = database->createObject(type, PObject::OBJECT_BEING_LOADED, &code);
    if (!object)
        return nullptr;
    // The object enters the database only after a successful read. On failure it is deleted here,
    // so the caller gets either a registered object or null.
    code = object->read(parser);
    if (code != P_OK) {
        delete object;
        return nullptr;
    }
    database->addObject(object);
    return object;
}

PResult PNode::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t value = 0;
    if (parser->getAttribute(Attr::NODE_stopTraversal, &value))
        stopTraversal = value != 0;
    if (parser->getAttribute(Attr::NODE_nodeMask, &value))
        nodeMask = static_cast<uint32_t>(value);
    const char* nickname = nullptr;
    if (parser->readStringAttribute(Attr::NODE_nickname, &nickname)) {
        const PResult result = setNickname(nickname);
        if (result != P_OK)
            return result;
    }
    // A missing attribute means enabled, which matches write: it stores isEnabled only for a
    // disabled node.
    enabled = parser->getAttribute(Attr::NODE_isEnabled, &value) ? value != 0 : 1;

    PResult result = PObject::read(parser);
    if (result != P_OK)
        return result;

    // The order is fixed and both elements are required, just as write emits them: 16 floats of
    // the matrix, then 3 for the minimum and 3 for the maximum of the bounds.
    const PTypeInfo* floatType = findTypeInfoById(P_TYPE_FLOAT);
    if (parser->currentElement() != &Element::TRANSFORM)
        return P_ERR_CORRUPT_DATA;
    result = parser->readData(floatType, localMatrix.m, 16);
    if (result != P_OK)
        return result;
    parser->nextElement(false);
    if (parser->currentElement() != &Element::BOUNDINGBOX)
        return P_ERR_CORRUPT_DATA;
    result = parser->readData(floatType, &boundsMin, 3);
    if (result == P_OK)
        result = parser->readData(floatType, &boundsMax, 3);
    if (result != P_OK)
        return result;
    parser->nextElement(true);
    parser->nextElement(true);

    // Stops at the end marker or at the first element that is not a node type, leaving the parser
    // there. PLightInfluenceNode::read depends on this to find its own elements after the
    // children.
    for (const PTypeRecord* element = parser->currentElement();
         element && element != PParser::endMarker() && PTypeRecord::isA(element, &PNode::s_typeRecord);
         element = parser->currentElement()) {
        // The child's read handles its own children, so the recursion is as deep as the tree. One
        // failing child ends the read, with the earlier children still attached.
        PObject* child = readChildObject(parser, getDatabase(), &result);
        if (result != P_OK)
            return result;
        // Unlike addChild, attachChild sends no onChildAdded calls to the ancestors.
        if (PObject* node = castToNode(child))
            attachChild(this, static_cast<PNode*>(node));
        else
            emptyFunction(element->elementName());
        parser->nextElement(true);
    }
    return P_OK;
}

PResult PNode::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t stop = stopTraversal;
    PResult result = parser->writeAttribute(Attr::NODE_stopTraversal, P_ATTR_INT, &stop);
    if (result == P_OK && nodeMask != 0) {
        // The cast keeps the bits: a mask of 0xFFFFFFFF is stored as -1 and read turns it back
        // into the same mask.
        const int32_t mask = static_cast<int32_t>(nodeMask);
        result = parser->writeAttribute(Attr::NODE_nodeMask, P_ATTR_INT, &mask);
    }
    if (result == P_OK && m_nickname)
        result = parser->writeAttribute(Attr::NODE_nickname, P_ATTR_STRING, m_nickname);
    if (result == P_OK && !enabled) {
        const int32_t off = 0;
        result = parser->writeAttribute(Attr::NODE_isEnabled, P_ATTR_INT, &off);
    }
    if (result == P_OK)
        result = PObject::write(parser);

    const PTypeInfo* floatType = findTypeInfoById(P_TYPE_FLOAT);
    if (result == P_OK)
        result = parser->beginElement(&Element::TRANSFORM);
    if (result == P_OK)
        result = parser->writeData(floatType, localMatrix.m, 16);
    if (result == P_OK)
        result = parser->endElement(&Element::TRANSFORM);
    if (result == P_OK)
        result = parser->beginElement(&Element::BOUNDINGBOX);
    if (result == P_OK)
        result = parser->writeData(floatType, &boundsMin, 3);
    if (result == P_OK)
        result = parser->writeData(floatType, &boundsMax, 3);
    if (result == P_OK)
        result = parser->endElement(&Element::BOUNDINGBOX);
    // Children follow the bounds directly, where the loop in read looks for them.
    for (PNode* child = firstChild; child && result == P_OK; child = child->nextSibling)
        result = child->writeElement(parser);
    return result;
}

PResult PNode::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    PNode* clone = static_cast<PNode*>(target);
    clone->localMatrix = localMatrix;
    clone->boundsMin = boundsMin;
    clone->boundsMax = boundsMax;
    clone->traversalStamp = traversalStamp;
    clone->stopTraversal = stopTraversal;
    result = clone->setNickname(m_nickname);
    if (result != P_OK)
        return result;
    clone->enabled = enabled;
    clone->nodeMask = nodeMask;

    // Each copy is inserted after the one before, which keeps the order: A, B, C gives A, then A
    // B, then A B C. Using addChild throughout would reverse it, since that inserts at the front.
    PNode* previous = nullptr;
    for (PNode* child = firstChild; child; child = child->nextSibling) {
        result = P_OK;
        PObject* copy = handler->clone(child, clone->getDatabase(), &result);
        // A handler that returns no copy and no error code is reported as out of memory, so a
        // missing child never passes for success.
        if (!copy)
            return result != P_OK ? result : P_ERR_OUT_OF_MEMORY;
        PNode* childClone = static_cast<PNode*>(castToNode(copy));
        if (!childClone)
            return P_ERR_WRONG_TYPE;
        result = previous ? insertChildAfter(clone, previous, childClone) : addChild(clone, childClone);
        if (result != P_OK)
            return result;
        previous = childClone;
    }
    return P_OK;
}

PObject* PNode::clone(PDatabase* database, PResult* result)
{
    PResult ignored;
    PResult& code = result ? *result : ignored;
    // Without a database the copy goes into the node's own.
    if (!database)
        database = getDatabase();
    PSceneCloner cloner(getDatabase(), database);
    cloner.setCloneScenes(true);
    PObject* copy = cloneWithHandler(database, &cloner, &code);
    cloner.setCloneScenes(false);
    if (!copy)
        return nullptr;
    // Pending links are resolved once the whole tree has been copied. If that fails the copy is
    // still returned along with the error, so a non-null result alone does not mean success.
    code = cloner.resolvePendingLinks();
    return copy;
}

// ---- node slots ---------------------------------------------------------------------------------

PResult PNode::setParent(PNode* parent)
{
    // Changes only the child's side. The caller has to update the parent's child list, as link and
    // removeChild do.
    return setOwner(parent);
}

PTraversalContext* PNode::visit(PTraversalContext* context, PVisibleTraversal*) { return context; }
bool PNode::isVisible(PVisibleTraversal*) { return false; }
PTraversalContext* PNode::visitUnculled(PTraversalContext* context, PVisibleTraversal*) { return context; }
bool PNode::isRenderable() { return false; }
PTraversalContext* PNode::getChildContext(PTraversalContext* context, uintptr_t) { return context; }
PTraversalContext* PNode::onTraverse(PTraversal*, PTraversalContext* context) { return context; }
PTraversalContext* PNode::onVisible(PVisibleTraversal*, PTraversalContext* context) { return context; }
void PNode::onChildAdded(PNode*, PNode*) {}
void PNode::onChildRemoved(PNode*, PNode*) {}

// ---- tree changes -------------------------------------------------------------------------------

bool PNode::isAncestorOf(const PNode* node) const
{
    // The walk starts at the node itself, so a node counts as its own ancestor, and link refuses
    // parent == child with the same test.
    for (; node; node = node->getParent())
        if (node == this)
            return true;
    return false;
}

void PNode::notifyAdded(PNode* parent, PNode* child)
{
    // Runs from the parent up to the root. Each ancestor receives the direct parent and the child,
    // not its own position in the chain.
    for (PNode* node = parent; node; node = node->getParent())
        node->onChildAdded(parent, child);
}

PResult PNode::link(PNode* parent, PNode* after, PNode* child, bool notify)
{
    if (!parent || !child)
        return P_ERR_NULL_POINTER;
    // A node attached below itself would close a cycle that no walk leaves.
    if (parent->getDatabase() != child->getDatabase() || child->isAncestorOf(parent))
        return P_ERR_INVALID_ARGUMENT;
    // Without the after == child test, the child would be taken out of the list and then chained
    // to itself. All checks come before the first change, so a refused call leaves both trees as
    // they were.
    if (after && (after == child || after->getParent() != parent || after->getDatabase() != parent->getDatabase()))
        return P_ERR_INVALID_ARGUMENT;
    // A move within one parent also passes through here. In A, B, C, putting C after A first
    // leaves A, B and then gives A, C, B. The old ancestors get onChildRemoved even when notify is
    // false.
    if (PNode* old = child->getParent())
        removeChild(old, child);
    if (after) {
        child->nextSibling = after->nextSibling;
        after->nextSibling = child;
    } else {
        // Without a sibling the child goes to the front: adding A and then B gives B, A.
        child->nextSibling = parent->firstChild;
        parent->firstChild = child;
    }
    // The parent is set before the notification, so onChildAdded sees a finished tree.
    child->setParent(parent);
    if (notify)
        notifyAdded(parent, child);
    return P_OK;
}

PResult PNode::addChild(PNode* parent, PNode* child)
{
    return link(parent, nullptr, child, true);
}

PResult PNode::attachChild(PNode* parent, PNode* child)
{
    return link(parent, nullptr, child, false);
}

PResult PNode::insertChildAfter(PNode* parent, PNode* sibling, PNode* child)
{
    if (!sibling)
        return P_ERR_INVALID_ARGUMENT;
    return link(parent, sibling, child, true);
}

// The link that points at child in parent's list (the terminating null link when it is not there).
static PNode** findLink(PNode* parent, const PNode* child)
{
    // Returning the address of the pointer lets callers unlink a first child and a later one with
    // the same assignment.
    PNode** link = &parent->firstChild;
    while (*link && *link != child)
        link = &(*link)->nextSibling;
    return link;
}

bool PNode::removeChild(PNode* parent, PNode* child)
{
    if (!parent || !child)
        return false;
    PNode** link = findLink(parent, child);
    // A node that is not in the parent's list changes nothing and triggers no notification.
    if (!*link)
        return false;
    *link = child->nextSibling;
    child->setParent(nullptr);
    child->nextSibling = nullptr;
    // The walk starts from the parent argument, because the child no longer leads upwards. The
    // hooks therefore run after the child has been detached.
    for (PNode* node = parent; node; node = node->getParent())
        node->onChildRemoved(parent, child);
    return true;
}

PNode* PNode::getLastChild() const
{
    PNode* child = firstChild;
    while (child && child->nextSibling)
        child = child->nextSibling;
    return child;
}

PResult PNode::moveToEnd(PNode* node)
{
    PNode* parent = node ? node->getParent() : nullptr;
    // A null node, a node without a parent and one that is already last all count as success.
    if (!parent || !node->nextSibling)
        return P_OK;
    PNode** link = findLink(parent, node);
    if (!*link)
        return P_ERR_INSUFFICIENT_DATA;
    *link = node->nextSibling;
    // Not null, because the node had a next sibling. For A, B, C with A moving, last runs from B
    // to C and the list becomes B, C, A. The parent stays the same, so no hooks are called.
    PNode* last = *link;
    while (last->nextSibling)
        last = last->nextSibling;
    last->nextSibling = node;
    node->nextSibling = nullptr;
    return P_OK;
}

PResult PNode::moveToFront(PNode* node)
{
    PNode* parent = node ? node->getParent() : nullptr;
    if (!parent || parent->firstChild == node)
        return P_OK;
    PNode** link = findLink(parent, node);
    if (!*link)
        return P_ERR_INSUFFICIENT_DATA;
    *link = node->nextSibling;
    // The node is unlinked before this point, so firstChild is a different node and no loop can
    // form.
    node->nextSibling = parent->firstChild;
    parent->firstChild = node;
    return P_OK;
}

PResult PNode::setEnabled(bool flag)
{
    // Stored as 1 or 0. The flag is not passed on to the children.
    enabled = flag ? 1 : 0;
    return P_OK;
}

PResult PNode::setNickname(const char* text)
{
    char* copy = nullptr;
    // The copy is made before the old name is freed, so text may be the current nickname, and a
    // failed allocation leaves the old name in place. Null clears the nickname.
    if (text) {
        const size_t length = std::strlen(text);
        copy = static_cast<char*>(PSmallBlockPool::allocate(length + 1));
        if (!copy)
            return P_ERR_OUT_OF_MEMORY;
        std::memcpy(copy, text, length + 1);
    }
    PSmallBlockPool::free(m_nickname);
    m_nickname = copy;
    return P_OK;
}

// ---- world transforms ---------------------------------------------------------------------------

void PNode::updateWorldFromParent()
{
    // Only one level is computed: the parent's world matrix is taken as it stands and must already
    // be current.
    if (PNode* parent = getParent())
        worldMatrix.multiplyAffine(parent->worldMatrix, localMatrix);
    else
        worldMatrix = localMatrix;
    inverseWorldMatrix.affineInverse(worldMatrix);
}

void PNode::updateWorldMatrix(PNode* node)
{
    if (!node)
        return;
    // Recurses to the root before computing, so all ancestors are recalculated from the top down
    // whatever their stamps say.
    if (PNode* parent = node->getParent())
        updateWorldMatrix(parent);
    node->updateWorldFromParent();
}

PTraversalContext* PNode::updateWorldForStamp(PNode* node, int32_t stamp, PTraversalContext* context,
                                              uintptr_t argument)
{
    // -1 marks a node no traversal has reached: such a parent is never trusted.
    PNode* parent = node->getParent();
    // The climb stops at the first parent carrying the stamp. With stamp 7, a parent at 3 and a
    // grandparent at 7, the parent is recomputed from the grandparent and then the node from the
    // parent. A negative stamp climbs to the root.
    if (parent && (parent->traversalStamp != stamp || stamp < 0))
        context = updateWorldForStamp(parent, stamp, context, 0);
    node->updateWorldFromParent();
    // The context passes through each refreshed node from the top down. The argument reaches only
    // the node first asked for, while its ancestors get 0.
    return node->getChildContext(context, argument);
}

void PNode::releaseSubtreeLinks(PNode* node)
{
    if (!node)
        return;
    // Changes no parent or sibling pointers, so the tree can still be walked afterwards, as ~PNode
    // does.
    node->releaseLinkRequests();
    for (PNode* child = node->firstChild; child; child = child->nextSibling)
        releaseSubtreeLinks(child);
}

} // namespace ZEMA
