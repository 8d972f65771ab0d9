/*
 * Walks a node tree under one stamp, calls the nodes' visits and collects render instances into
 * the opaque and transparent queues. A run copies the camera matrices, prepares the root, walks,
 * and then finishes the visits that compile nodes deferred. The context returned by a node's visit
 * is what its children receive. The number of linked visit lists doubles as a signal: when it
 * changes across a visit, that node's subtree now belongs to a job and the walks that check it do
 * not descend.
 */
#include "PVisibleTraversal.h"

#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "PCameraNode.h"
#include "PCompileNode.h"
#include "PNode.h"

namespace ZEMA {

namespace {
constexpr uint32_t ARENA_MINIMUM_CHUNK = 4096;
constexpr uint32_t ARENA_ALIGNMENT = 16;
// Pending siblings a walk keeps before it recurses.
constexpr uint32_t PENDING_SIBLINGS = 15;
} // namespace

PVisibleTraversal::PVisibleTraversal(PCameraNode* camera, uint32_t) : camera(camera)
{
    viewProjection.identity();
    projection.identity();
    m_arena.initialize(ARENA_MINIMUM_CHUNK, ARENA_ALIGNMENT);
}

PVisibleTraversal::~PVisibleTraversal()
{
    // Lists still linked (a walk that never finished) point into the arena: let them go before it.
    while (m_visitListHead)
        removeVisitList(m_visitListHead);
    m_arena.freeAll();
}

void* PVisibleTraversal::allocateScratch(size_t bytes)
{
    return m_arena.allocate(bytes);
}

// ---- culling walks ---------------------------------------------------------------------------------

PTraversalContext* PVisibleTraversal::processNode(PNode* node, PTraversalContext* context)
{
    // The first meeting under this stamp resets visited. A node met again under the same stamp
    // gets its visit again, but onVisible at most once.
    if (node->traversalStamp != stamp) {
        node->visited = 0;
        node->traversalStamp = stamp;
    }
    if (!node->visited && isBoxInView(*node, *this)) {
        node->visited = 1;
        node->onVisible(this, context);
        onNodeVisible(node, context);
    }
    // Runs for nodes outside the view too; culling only withholds the two visibility calls above.
    return node->visit(context, this);
}

void PVisibleTraversal::walkChildrenCulled(PNode* parent, PTraversalContext* context)
{
    for (PNode* child = parent->firstChild; child; child = child->nextSibling) {
        PTraversalContext* result = processNode(child, context);
        // A stopping child has itself been processed already; only its descendants are skipped,
        // and the loop goes on with its siblings.
        if (!(honourStop && child->stopTraversal))
            walkChildrenCulled(child, result);
    }
}

void PVisibleTraversal::walkSubtree(PNode* node, PTraversalContext* context)
{
    if (!node)
        return;
    const uint32_t lists = m_visitListCount;
    PTraversalContext* result = processNode(node, context);
    // A compile node that handed its subtree to a job is not walked again from here.
    if (m_visitListCount == lists)
        walkChildrenCulled(node, result);
}

void PVisibleTraversal::walkSiblingsFirst(PNode* node, PTraversalContext* context)
{
    // process(n); walkSiblingsFirst(n's next sibling); walk n's children: the siblings of one run
    // are processed first and their children walked afterwards, the last sibling's first.
    struct Processed {
        PNode* node;
        PTraversalContext* result;
    };
    Processed processed[PENDING_SIBLINGS + 1];
    uint32_t count = 0;
    for (; node; node = node->nextSibling) {
        const uint32_t lists = m_visitListCount;
        PTraversalContext* result = processNode(node, context);
        // Ends the whole run: this node's children and its later siblings are skipped, but
        // siblings already recorded still have their children walked below.
        if (honourStop && node->stopTraversal)
            break;
        // A null node marks a subtree handed to a job, so the second loop passes over it.
        processed[count++] = {m_visitListCount == lists ? node : nullptr, result};
        // With all 16 slots full, the recursion takes the remaining siblings before the children
        // here are walked, which keeps the order. Of 20 siblings, 17 to 20 are handled in the
        // recursion, children included, and then the children of 16 down to 1 follow.
        if (count == PENDING_SIBLINGS + 1) {
            walkSiblingsFirst(node->nextSibling, context);
            break;
        }
    }
    while (count > 0) {
        const Processed& entry = processed[--count];
        if (entry.node && entry.node->firstChild)
            walkSiblingsFirst(entry.node->firstChild, entry.result);
    }
}

void PVisibleTraversal::onNodeVisible(PNode*, PTraversalContext*) {}

// Both calls are virtual, so a derived class's walk is used here even when runWalk started it.
void PVisibleTraversal::walk(PNode* node, PTraversalContext* context)
{
    if (useSubtreeWalk)
        walkSubtree(node, context);
    else
        walkSiblingsFirst(node, context);
}

void PVisibleTraversal::takeCameraMatrices()
{
    if (camera) {
        projection = camera->projectionMatrix;
        viewProjection = camera->viewProjectionMatrix;
    } else {
        projection.identity();
        viewProjection.identity();
    }
}

PTraversalContext* PVisibleTraversal::prepareRoot(PNode* root, ContextFactory factory)
{
    PTraversalContext* context = factory ? factory() : nullptr;
    return PNode::updateWorldForStamp(root, stamp, context, 0);
}

void PVisibleTraversal::runWalk(PNode* root, ContextFactory factory, bool subtree)
{
    if (!root)
        return;
    // The matrices and the flag must be set before the walk, since isBoxInView reads
    // viewProjection and walk() reads useSubtreeWalk. A null root leaves them all as they were.
    takeCameraMatrices();
    useSubtreeWalk = subtree ? 1 : 0;
    walk(root, prepareRoot(root, factory));
    finishDeferredVisits();
}

void PVisibleTraversal::runSiblingsFirst(PNode* root, ContextFactory factory)
{
    runWalk(root, factory, false);
}

void PVisibleTraversal::runSubtree(PNode* root, ContextFactory factory)
{
    runWalk(root, factory, true);
}

// ---- deferred visits ----------------------------------------------------------------------------------

void PVisibleTraversal::addVisitList(PCompiledVisitListLink* link)
{
    // The link must not be in a list already, because overwriting its next would cut off whatever
    // followed it.
    link->next = nullptr;
    link->linked = 1;
    if (m_visitListTail)
        m_visitListTail->next = link;
    else
        m_visitListHead = link;
    m_visitListTail = link;
    ++m_visitListCount;
}

// Expects a link that is already unlinked. An owned one no longer exists afterwards; an inline one
// is cleared for reuse.
void PVisibleTraversal::releaseVisitList(PCompiledVisitListLink* link)
{
    if (link->owned) {
        alignedFree(link);
        return;
    }
    link->next = nullptr;
    link->list = nullptr;
    link->value = 0;
    link->linked = 0;
}

bool PVisibleTraversal::removeVisitList(PCompiledVisitListLink* link)
{
    PCompiledVisitListLink* previous = nullptr;
    for (PCompiledVisitListLink* walk = m_visitListHead; walk; previous = walk, walk = walk->next) {
        if (walk != link)
            continue;
        (previous ? previous->next : m_visitListHead) = link->next;
        // Removing the last link moves the tail back to its predecessor, or to null when the list
        // becomes empty, so the next append still works.
        if (m_visitListTail == link)
            m_visitListTail = previous;
        --m_visitListCount;
        releaseVisitList(link);
        return true;
    }
    return false;
}

void PVisibleTraversal::finishDeferredVisits()
{
    // No pair may be read before the jobs are done.
    PCompileNode::waitForJobs();
    PCompiledVisitListLink* link = m_visitListHead;
    // Detached before the loop, so a link added by one of the visits below starts a new list and
    // does not disturb this one.
    m_visitListHead = m_visitListTail = nullptr;
    m_visitListCount = 0;
    while (link) {
        PCompiledVisitPair* pairs = link->list;
        // Entry 0 is not visited; it supplies the context for pairs whose parent index is 0. A
        // null node ends the array.
        for (uint32_t i = 1; pairs && pairs[i].node; ++i) {
            PNode* node = pairs[i].node;
            node->visited = 0;
            node->traversalStamp = stamp;
            // A pair's value starts as the index of its parent's pair and is then replaced by the
            // node's own result. If pair 3 holds 1, it is visited with the result stored in pair
            // 1, so parents must come before their children in the array.
            auto* parentResult = reinterpret_cast<PTraversalContext*>(pairs[pairs[i].value].value);
            pairs[i].value = reinterpret_cast<uintptr_t>(node->visitUnculled(parentResult, this));
        }
        // Read before the release, which frees the link or clears its next.
        PCompiledVisitListLink* next = link->next;
        releaseVisitList(link);
        link = next;
    }
}

// ---- the transform-and-visit walk ---------------------------------------------------------------------

PTraversalContext* PVisibleTraversalTransformAndRender::enterNode(PNode* node, PTraversalContext* context)
{
    if (node->traversalStamp != stamp) {
        node->traversalStamp = stamp;
        node->visited = 0;
        node->updateWorldFromParent();
    }
    return node->visit(context, this);
}

void PVisibleTraversalTransformAndRender::walkChildren(PNode* node, PTraversalContext* context)
{
    // Descending into a node's children leaves its next sibling pending; up to 15 wait on this
    // stack, and only a sixteenth costs a recursion, so deep trees need no deep recursion.
    struct Pending {
        PNode* node;
        PTraversalContext* context;
    };
    Pending pending[PENDING_SIBLINGS];
    uint32_t depth = 0;
    for (;;) {
        while (node) {
            PNode* child = node->firstChild;
            PTraversalContext* result = enterNode(node, context);
            if (!child || (honourStop && node->stopTraversal)) {
                node = node->nextSibling;
                continue;
            }
            // A last sibling leaves nothing pending, so a long chain of only children uses no
            // slots at all.
            if (node->nextSibling) {
                if (depth == PENDING_SIBLINGS) {
                    // The recursion finishes the child's whole subtree before returning, so the
                    // sibling can follow directly without a slot.
                    walkChildren(child, result);
                    node = node->nextSibling;
                    continue;
                }
                // The sibling is stored with the context of this level, not with the result of
                // this node's visit, which is meant for the node's children.
                pending[depth++] = {node->nextSibling, context};
            }
            node = child;
            context = result;
        }
        if (depth == 0)
            return;
        --depth;
        node = pending[depth].node;
        context = pending[depth].context;
    }
}

void PVisibleTraversalTransformAndRender::transformAndVisit(PNode* start, PTraversalContext* context)
{
    if (!start)
        return;
    PNode* child = start->firstChild;
    // Taken before the visit, as the comparison below must show whether this visit added a list.
    const uint32_t lists = visitListCount();
    PTraversalContext* result = enterNode(start, context);
    // The start node's stopTraversal does not close its subtree (cells are walked from their top
    // node), but a compile node that handed its subtree to a job has taken it off this walk.
    if (child && visitListCount() == lists)
        walkChildren(child, result);
}

void PVisibleTraversalTransformAndRender::walkSubtree(PNode* node, PTraversalContext* context)
{
    transformAndVisit(node, context);
}

// Unlike the base version, this does not go on to the start node's siblings.
void PVisibleTraversalTransformAndRender::walkSiblingsFirst(PNode* node, PTraversalContext* context)
{
    transformAndVisit(node, context);
}

void PVisibleTraversalTransformAndRender::runFresh(PNode* root, ContextFactory factory, bool subtree)
{
    contextFactory = factory;
    // Portals narrow the rectangle during a walk, so a run begins from the full view again.
    clipX0 = clipY0 = -1.0f;
    clipX1 = clipY1 = 1.0f;
    runWalk(root, factory, subtree);
}

void PVisibleTraversalTransformAndRender::runSiblingsFirst(PNode* root, ContextFactory factory)
{
    runFresh(root, factory, false);
}

void PVisibleTraversalTransformAndRender::runSubtree(PNode* root, ContextFactory factory)
{
    runFresh(root, factory, true);
}

void PVisibleTraversalTransformAndRender::queueRenderInstances(PRenderInstance* list)
{
    for (PRenderInstance* instance = list; instance; instance = instance->nextInstance) {
        const PShaderGroup* group = instance->getShaderGroup();
        // Tests the group's combined pass bits: with a layer mask of 2, a union of 5 shares no bit
        // and the instance is skipped, while a union of 6 passes.
        if (!group || (group->passConfigUnion() & layerMask) == 0)
            continue;
        if (instance->beginTraversal(stamp, camera))
            instance->queueForRender(opaqueQueue, transparentQueue, camera);
    }
}

} // namespace ZEMA
