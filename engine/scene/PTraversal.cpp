/*
 * Drives hook-based walks over node trees and supplies the light contexts they hand down. A
 * depth-first walk calls preVisit, the node's own onTraverse, then the children with the context
 * the node returns, and postVisit last; a 0 from either hook passes back up through the recursion
 * and ends the walk. The search visitors leave their findings in fields, which the free functions
 * read once the walk returns. Contexts and light arrays come from one mutex-guarded arena and
 * become invalid together when it is reset or freed.
 */
#include "PTraversal.h"

#include <atomic>
#include <new>

#include "engine/core/PPlatform.h"
#include "PCameraNode.h"
#include "PNode.h"

namespace ZEMA {

namespace {
std::atomic<int32_t> s_stampCounter{0};

// The traversal context arena. Render walks run on the main thread, but compile jobs may take
// contexts on worker threads, so allocation is serialised.
PMutex s_arenaMutex;
PBucketArena& contextArena()
{
    static PBucketArena arena;
    return arena;
}
} // namespace

int32_t newTraversalStamp()
{
    // Wrap-around keeps stamps non-negative, so a fresh node's -1 never matches.
    int32_t stamp = s_stampCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    return stamp & 0x7fffffff;
}

// ---- contexts -----------------------------------------------------------------------------------

PTraversalContext* PTraversalContext::reinitialize()
{
    value = -1.0f;
    lightCount = 0;
    lights = nullptr;
    return this;
}

PTraversalContext* PTraversalContext::cloneContext(PTraversalContext* target)
{
    // A given target is overwritten in place. Either way both contexts then point at one light
    // array, so a changed element shows through both.
    if (!target) {
        void* memory = allocate(sizeof(PTraversalContext));
        if (!memory)
            return nullptr;
        target = new (memory) PTraversalContext();
    }
    target->value = value;
    target->lightCount = lightCount;
    target->lights = lights;
    return target;
}

PTraversalContext* PTraversalContext::createDefault()
{
    void* memory = allocate(sizeof(PTraversalContext));
    return memory ? new (memory) PTraversalContext() : nullptr;
}

void* PTraversalContext::allocate(size_t bytes)
{
    s_arenaMutex.lock();
    void* memory = contextArena().allocate(bytes);
    s_arenaMutex.unlock();
    return memory;
}

PLightNode** PTraversalContext::allocateLights(uint32_t count)
{
    if (count == 0)
        return nullptr;
    return static_cast<PLightNode**>(allocate(sizeof(PLightNode*) * count));
}

void PTraversalContext::resetArena()
{
    s_arenaMutex.lock();
    contextArena().reset();
    s_arenaMutex.unlock();
}

void PTraversalContext::freeArena()
{
    s_arenaMutex.lock();
    contextArena().freeAll();
    s_arenaMutex.unlock();
}

// ---- walks --------------------------------------------------------------------------------------

int32_t PTraversal::preVisit(PNode*, PTraversalContext*) { return CONTINUE; }
int32_t PTraversal::postVisit(PNode*, PTraversalContext*) { return 1; }

int32_t PTraversal::traverse(PNode* node, PTraversalContext* context)
{
    if (!node)
        return 1;
    return traverseSiblings(node, context);
}

// Walks `first` and, below depth 0, its following siblings.
int32_t PTraversal::traverseSiblings(PNode* first, PTraversalContext* context)
{
    for (PNode* node = first; node;) {
        const int32_t action = preVisit(node, context);
        // A node answered with STOP gets neither onTraverse nor postVisit, and its ancestors lose
        // their post-visits too as the 0 returns through them.
        if (action == STOP)
            return 0;
        node->onTraverse(this, context);
        // STOP_AFTER still descends here and takes effect only after this node's postVisit. The
        // children all share the one context fetched for them.
        if (action != SKIP_CHILDREN && node->firstChild) {
            PTraversalContext* childContext = node->getChildContext(context, 0);
            ++depth;
            const int32_t result = traverseSiblings(node->firstChild, childContext);
            --depth;
            if (result == 0)
                return 0;
        }
        // The post-visit may delete the node's children, never the node itself.
        PNode* next = node->nextSibling;
        if (postVisit(node, context) == 0 || action == STOP_AFTER)
            return 0;
        if (depth == 0)
            break;
        node = next;
    }
    return 1;
}

int32_t PTraversal::traverseLevels(PNode* node, PTraversalContext* context)
{
    struct Entry {
        PNode* node;
        int32_t action;
        PTraversalContext* childContext;
    };
    // The row is counted first because each sibling's action and child context must be kept until
    // the second pass. For A with child A1 and sibling B the hooks run pre A, pre B, pre A1, post
    // A1, post A, post B.
    uint32_t count = 0;
    for (PNode* n = node; n; n = n->nextSibling)
        ++count;
    if (count == 0)
        return 1;

    Entry local[16];
    Entry* entries = local;
    // Rows of up to 16 siblings stay on the stack. A failed allocation returns 0, the same answer
    // as a hook's stop.
    if (count > 16) {
        entries = static_cast<Entry*>(alignedMalloc16(sizeof(Entry) * count));
        if (!entries)
            return 0;
    }

    int32_t result = 1;
    uint32_t i = 0;
    for (PNode* n = node; n; n = n->nextSibling, ++i) {
        const int32_t action = preVisit(n, context);
        if (action == STOP) {
            // Breaks instead of returning so that a heap-allocated row is still freed below; this
            // row then gets no child walks or post-visits.
            result = 0;
            break;
        }
        n->onTraverse(this, context);
        PTraversalContext* childContext =
            (action != SKIP_CHILDREN && n->firstChild) ? n->getChildContext(context, 0) : nullptr;
        entries[i] = {n, action, childContext};
    }
    if (result != 0) {
        ++depth;
        for (i = 0; i < count; ++i) {
            const Entry& e = entries[i];
            if (e.action != SKIP_CHILDREN && e.node->firstChild) {
                result = traverseLevels(e.node->firstChild, e.childContext);
                if (result == 0)
                    break;
            }
            result = postVisit(e.node, context);
            if (result == 0)
                break;
        }
        --depth;
    }
    if (entries != local)
        alignedFree(entries);
    return result;
}

int32_t PTraversalDelete::postVisit(PNode* node, PTraversalContext*)
{
    // By now the children have had their own post-visits and lost their children, so the tree goes
    // from the leaves up. The start node survives, since only its parent's post-visit would delete
    // it.
    PNode* child = node->firstChild;
    while (child) {
        PNode* next = child->nextSibling;
        delete child;   // unlinks itself from node
        child = next;
    }
    return 1;
}

// ---- node lists ---------------------------------------------------------------------------------

PNodeListTraversal::~PNodeListTraversal()
{
    alignedFree(nodes);
}

PResult appendNode(PNodeListTraversal* list, PNode* node)
{
    if (list->count == list->capacity) {
        // Capacity runs 16, 32, 64 and so on. The list is changed only once the new block is in
        // hand, so a failed allocation leaves the nodes collected so far intact.
        const uint32_t capacity = list->capacity ? list->capacity * 2 : 16;
        auto* grown = static_cast<PNode**>(alignedMalloc16(sizeof(PNode*) * capacity));
        if (!grown)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < list->count; ++i)
            grown[i] = list->nodes[i];
        alignedFree(list->nodes);
        list->nodes = grown;
        list->capacity = capacity;
    }
    list->nodes[list->count++] = node;
    return P_OK;
}

int32_t PNodeListTraversal::preVisit(PNode* node, PTraversalContext*)
{
    if (appendNode(this, node) != P_OK) {
        outOfMemory = true;
        return STOP;
    }
    return CONTINUE;
}

// ---- cameras and cells --------------------------------------------------------------------------

int32_t PVisitorFindCamera::preVisit(PNode* node, PTraversalContext*)
{
    // Disabled cameras and rejected orthographic ones do not cut off the walk: their children are
    // still searched. The isA test is what makes the cast below valid.
    if (!node->isA(&PCameraNode::s_typeRecord) || !node->enabled)
        return CONTINUE;
    PCameraNode* candidate = static_cast<PCameraNode*>(node);
    if (!candidate->isPerspective && !allowOrthographic)
        return CONTINUE;
    camera = candidate;
    return STOP;
}

PCameraNode* findCamera(PNode* root, bool allowOrthographic)
{
    PVisitorFindCamera finder(allowOrthographic);
    finder.traverse(root, nullptr);
    if (PCameraNode* camera = finder.camera) {
        PNode::updateWorldMatrix(camera);
        camera->viewMatrix.affineInverse(camera->worldMatrix);
        return camera;
    }
    return nullptr;
}

int32_t PVisitorFindPoint::preVisit(PNode* node, PTraversalContext*)
{
    if (!node->stopTraversal)
        return CONTINUE;
    PNode::updateWorldMatrix(node);
    // The point is brought into the node's space, so a plain box test works for rotated cells as
    // well. Points exactly on a face count as inside, and the walk goes on after a hit, so nested
    // cells are collected too.
    const PVector3 local = node->inverseWorldMatrix.transformPoint(point);
    if (local.x >= node->boundsMin.x && local.x <= node->boundsMax.x && local.y >= node->boundsMin.y &&
        local.y <= node->boundsMax.y && local.z >= node->boundsMin.z && local.z <= node->boundsMax.z) {
        result = appendNode(list, node);
        if (result != P_OK)
            return STOP;
    }
    return CONTINUE;
}

PResult findCellsAtCamera(PCameraNode* camera, PNodeListTraversal* list, PNode* root)
{
    if (!camera || !list)
        return P_ERR_NULL_POINTER;
    if (!root)
        root = PNode::getRoot(camera);
    PNode::updateWorldMatrix(camera);
    const PMatrix4& w = camera->worldMatrix;
    const float nearPlane = camera->nearPlane;
    // Moves from the camera position (elements 12 to 14) by nearPlane against its z axis (8 to
    // 10). An unrotated camera at (0, 0, 5) with a near plane of 0.5 tests (0, 0, 4.5).
    const PVector3 point{w.m[12] - nearPlane * w.m[8], w.m[13] - nearPlane * w.m[9], w.m[14] - nearPlane * w.m[10]};
    PVisitorFindPoint finder(point, list);
    finder.traverse(root, nullptr);
    return finder.result;
}

} // namespace ZEMA
