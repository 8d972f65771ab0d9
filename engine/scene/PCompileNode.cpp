/*
 * Flattens the subtree below a node into one array, so that its visibility tests can run as a
 * thread pool job instead of in the main walk. compile builds the array; on a visit, enterVisit
 * links an unfilled visit list into the traversal, submits a job to fill it and closes the node to
 * the walk. Jobs gather in two alternating batches shared by all nodes, and their results may be
 * used only after the wait in releaseBatch. Without a pool, a compiled form or memory for the
 * visit, the node stays open and the walk enters the subtree itself.
 */
#include "PCompileNode.h"

#include <new>

#include "engine/core/PObject.h"
#include "engine/core/PParser.h"
#include "PSkinNode.h"
#include "PTraversal.h"
#include "PVisibleTraversal.h"

namespace ZEMA {

ZEMA_DEFINE_TYPE(PCompileNode, "COMPILENODE", PObject::createInBlock<PCompileNode>, PNode);

namespace {

// Job bookkeeping of the main thread: the pool, the job list and two batches of up to 32 nodes.
// A batch is started on the pool as one job list; the pool takes a new list only after the one
// started before it has been waited for.
struct Batch {
    PCompileNode* nodes[PCompileNode::BATCH_SIZE];
    uint32_t count;
    // Set once the pool has been started on this batch; releaseBatch leaves a batch without it
    // alone.
    uint8_t started;
};

struct JobBookkeeping {
    PThreadPoolBase* pool = nullptr;
    PPool jobs;
    Batch batches[2] = {};
    // The batch being filled. The other one is either empty or already started.
    uint32_t current = 0;
};

JobBookkeeping& bookkeeping()
{
    // Built on the first call, so it does not depend on the order in which static objects are
    // initialised.
    static JobBookkeeping state;
    return state;
}

using Job = PCompileNode::PCompileNodeThreadPoolJob;

// Walks depth first through the parent and sibling links, without recursion, so deep trees cost no
// stack.
uint32_t countSubtreeNodes(const PNode* top)
{
    uint32_t count = 0;
    const PNode* node = top;
    while (node) {
        ++count;
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling, but not past top, whose own siblings
        // are not part of the subtree.
        while (node != top && !node->nextSibling)
            node = node->getParent();
        node = node == top ? nullptr : node->nextSibling;
    }
    return count;
}

// Node pointer -> entry index, open addressing; sized for at most 65,536 nodes.
class EntryIndex {
public:
    explicit EntryIndex(uint32_t count)
    {
        // m_mask holds the slot count until the end of the constructor: the smallest power of two
        // that is at least twice count. Five nodes give 16 slots and a mask of 15. The table is
        // thus at most half full, which leaves the empty slots that end each probe.
        m_mask = 1;
        while (m_mask < count * 2)
            m_mask <<= 1;
        m_slots = static_cast<Slot*>(alignedMalloc16(sizeof(Slot) * m_mask));
        if (m_slots)
            for (uint32_t i = 0; i < m_mask; ++i)
                m_slots[i] = Slot{nullptr, 0};
        --m_mask;
    }
    ~EntryIndex() { alignedFree(m_slots); }
    EntryIndex(const EntryIndex&) = delete;
    EntryIndex& operator=(const EntryIndex&) = delete;

    // Must be checked before insert or find, which use the slots without a test.
    bool valid() const { return m_slots != nullptr; }
    void insert(const PNode* node, uint32_t index)
    {
        uint32_t slot = hash(node);
        while (m_slots[slot].node)
            slot = (slot + 1) & m_mask;
        m_slots[slot] = Slot{node, index};
    }
    // UINT32_MAX when the node is not listed.
    uint32_t find(const PNode* node) const
    {
        // The first empty slot ends the search. A null node is never matched and also yields
        // UINT32_MAX, which compile relies on for a node without a parent.
        for (uint32_t slot = hash(node); m_slots[slot].node; slot = (slot + 1) & m_mask)
            if (m_slots[slot].node == node)
                return m_slots[slot].index;
        return UINT32_MAX;
    }

private:
    struct Slot {
        const PNode* node;
        uint32_t index;
    };
    uint32_t hash(const PNode* node) const
    {
        // The low four address bits vary little between aligned objects, so they are dropped; the
        // upper half of the product is better mixed than the lower.
        const uint64_t bits = reinterpret_cast<uintptr_t>(node) >> 4;
        return static_cast<uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }
    Slot* m_slots = nullptr;
    uint32_t m_mask = 0;
};

} // namespace

PCompileNode::PCompileNode(PDatabase* database, const char* name) : PNode(database, name) {}

PCompileNode::~PCompileNode()
{
    // A job still running reads the compiled subtree and writes the nodes' matrices.
    if (m_pendingJob)
        waitForJobs();
    freeCompiled();
    if (m_jobView) {
        // The view was built with placement new in aligned memory, so its destructor is called by
        // hand before the memory goes.
        m_jobView->~PVisibleTraversal();
        alignedFree(m_jobView);
    }
}

// Copies the walk's view settings into a traversal owned by this node, so the job does not depend
// on the walk's own object. It is allocated once and reused by later visits, so no job of this
// node may be running when it is overwritten.
bool PCompileNode::takeJobView(PVisibleTraversal* traversal)
{
    if (!m_jobView) {
        void* memory = alignedMalloc16(sizeof(PVisibleTraversal));
        if (!memory)
            return false;
        m_jobView = new (memory) PVisibleTraversal(traversal->camera);
    }
    PVisibleTraversal& view = *m_jobView;
    view.stamp = traversal->stamp;
    view.camera = traversal->camera;
    view.clipX0 = traversal->clipX0;
    view.clipY0 = traversal->clipY0;
    view.clipX1 = traversal->clipX1;
    view.clipY1 = traversal->clipY1;
    view.viewProjection = traversal->viewProjection;
    view.projection = traversal->projection;
    view.useSubtreeWalk = traversal->useSubtreeWalk;
    view.honourStop = traversal->honourStop;
    return true;
}

// A running job reads this memory, so callers wait for a pending job first.
void PCompileNode::freeCompiled()
{
    alignedFree(m_compiled);
    m_compiled = nullptr;
}

// ---- reading and changes ----------------------------------------------------------------------------

PResult PCompileNode::read(PParser* parser)
{
    const PResult result = PNode::read(parser);
    if (result != P_OK)
        return result;
    return compile();
}

PResult PCompileNode::onLinksResolved()
{
    return onChange();
}

void PCompileNode::onChildAdded(PNode*, PNode*)
{
    onChange();
}

void PCompileNode::onChildRemoved(PNode*, PNode*)
{
    onChange();
}

// Rebuilds the flat form from the current subtree. Returning P_OK without one is a normal outcome:
// m_compiled is null then, and enterVisit leaves the subtree to the walk.
PResult PCompileNode::compile()
{
    if (m_pendingJob)
        waitForJobs();
    freeCompiled();

    const uint32_t count = countSubtreeNodes(this);
    // Entries keep parent indices in 16 bits, which limits how many nodes can be compiled.
    if (count > PCompiledSubtree::MAX_NODES)
        return P_OK;

    // Collected level by level: every sibling list whole and in list order, after its parent and
    // before the children of its members.
    PNodeListTraversal list;
    PTraversalContext* context = updateWorldForStamp(this, list.stamp, nullptr, 0);
    const int32_t action = list.preVisit(this, context);
    PTraversalContext* childContext = onTraverse(&list, context);
    if (action != PTraversal::STOP && action != PTraversal::SKIP_CHILDREN && firstChild &&
        list.postVisit(this, context))
        list.traverseLevels(firstChild, childContext);
    // A node that stops or skips the descent leaves the list shorter than count. A form built from
    // it would miss nodes, so none is kept.
    if (list.outOfMemory || list.count != count)
        return P_OK;

    EntryIndex index(count);
    auto* candidate = static_cast<uint8_t*>(alignedMalloc16(count));
    if (!index.valid() || !candidate) {
        alignedFree(candidate);
        return P_OK;
    }
    uint32_t candidates = 0;
    uint32_t skins = 0;
    for (uint32_t i = 0; i < count; ++i) {
        index.insert(list.nodes[i], i);
        // Entry 0 is this node itself, which the walk visits, so it is never a candidate for the
        // job.
        candidate[i] = i > 0 && list.nodes[i]->isRenderable();
        candidates += candidate[i];
        skins += i > 0 && list.nodes[i]->isA(&PSkinNode::s_typeRecord);
    }

    // One block holds the header, the entries, the candidate indices and the skin indices, so one
    // free releases them all. Ten nodes with four candidates and one skin take ten entries and
    // five indices.
    const size_t bytes = sizeof(PCompiledSubtree) + sizeof(PCompiledSubtree::Entry) * count +
                         sizeof(uint32_t) * (candidates + skins);
    auto* compiled = static_cast<PCompiledSubtree*>(alignedMalloc16(bytes));
    if (!compiled) {
        alignedFree(candidate);
        return P_OK;
    }
    compiled->nodeCount = count;
    compiled->candidateCount = candidates;
    compiled->incomingValue = 0;
    compiled->visitList = nullptr;
    compiled->traversal = nullptr;
    compiled->skinCount = skins;
    PCompiledSubtree::Entry* entries = compiled->entries();
    uint32_t* candidateIndices = compiled->candidates();
    uint32_t* skinIndices = compiled->skins();
    uint32_t nextSkin = 0;
    entries[0] = {this, 0, 0};
    uint32_t next = 0;
    bool consistent = true;
    for (uint32_t i = 1; i < count && consistent; ++i) {
        PNode* node = list.nodes[i];
        const uint32_t parent = index.find(node->getParent());
        // Parents must come before their children: the next step reads the parent's entry, and the
        // job updates world matrices in this order. A parent not found is UINT32_MAX and fails
        // here too.
        consistent = parent < i;
        if (!consistent)
            break;
        // The nearest renderable ancestor, or 0 for this node. If 1 is renderable, 2 below it is
        // not and 3 is below 2, then 2 gets 1 directly and 3 inherits 1 from entry 2.
        const uint16_t visitParent = parent == 0 ? 0 : candidate[parent] ? static_cast<uint16_t>(parent)
                                                                           : entries[parent].visitParentIndex;
        entries[i] = {node, static_cast<uint16_t>(parent), visitParent};
        if (candidate[i])
            candidateIndices[next++] = i;
        if (node->isA(&PSkinNode::s_typeRecord))
            skinIndices[nextSkin++] = i;
    }
    alignedFree(candidate);
    if (!consistent) {
        alignedFree(compiled);
        return P_OK;
    }
    // Set only when the form is complete, so enterVisit never sees a partial one.
    m_compiled = compiled;
    return P_OK;
}

// ---- visits --------------------------------------------------------------------------------------------

PTraversalContext* PCompileNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    return enterVisit(context, traversal);
}

void PCompileNode::stayOpen(PVisibleTraversal* traversal, PCompiledVisitListLink* link)
{
    // An unfilled list must never be walked: it goes, and the walk enters the subtree itself.
    if (link)
        traversal->removeVisitList(link);
    // Reopens the node only if enterVisit closed it; a stopTraversal set elsewhere is kept.
    if (m_closedByVisit) {
        stopTraversal = 0;
        m_closedByVisit = 0;
    }
}

PTraversalContext* PCompileNode::enterVisit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // A subtree that a job no longer takes (no pool, no compiled form) goes back to the walk, or it
    // would stay closed and silently stop being drawn.
    if (!bookkeeping().pool || !firstChild || !m_compiled || !traversal) {
        stayOpen(traversal, nullptr);
        return context;
    }
    // An earlier job may still be using the view and the fields of m_compiled that are overwritten
    // below.
    if (m_pendingJob)
        waitForJobs();

    if (!takeJobView(traversal)) {
        stayOpen(traversal, nullptr);
        return context;
    }
    const uint32_t count = m_compiled->nodeCount;
    // One pair for this node, up to count - 1 accepted nodes and the terminator: three nodes need
    // four pairs.
    auto* pairs = static_cast<PCompiledVisitPair*>(traversal->allocateScratch(sizeof(PCompiledVisitPair) * (count + 1)));
    if (!pairs) {
        stayOpen(traversal, nullptr);
        return context;
    }
    PCompiledVisitListLink* link = &m_visitListLink;
    // A link can sit in only one list at a time. While the embedded one is still in use, a
    // separate one is allocated and marked as owned.
    if (link->linked) {
        void* memory = alignedMalloc16(sizeof(PCompiledVisitListLink));
        if (!memory) {
            stayOpen(traversal, nullptr);
            return context;
        }
        link = new (memory) PCompiledVisitListLink();
        link->owned = 1;
    }
    // A skin node's joints may lie outside the subtree, where the job must not write: they are
    // brought up to date here, so the job finds them current for the walk's stamp.
    for (uint32_t s = 0; s < m_compiled->skinCount; ++s)
        static_cast<PSkinNode*>(m_compiled->entries()[m_compiled->skins()[s]].node)->updateJointWorlds(traversal->stamp);
    link->list = pairs;
    // Linked before the job has filled it, so the job must be waited for before the list is
    // walked.
    traversal->addVisitList(link);

    // The job reads these three fields, so they are set before it is submitted. The context
    // travels as an integer and ends up in the first pair.
    m_compiled->incomingValue = reinterpret_cast<uintptr_t>(context);
    m_compiled->traversal = m_jobView;
    m_compiled->visitList = pairs;
    if (submitJob() != P_OK) {
        stayOpen(traversal, link);
        return context;
    }
    // If something else has already closed the node, m_closedByVisit is left as it is, so stayOpen
    // will not undo that.
    if (!stopTraversal) {
        stopTraversal = 1;
        m_closedByVisit = 1;
    }
    return context;
}

// Brings the subtree's world matrices up to date, then tests the candidates and writes the
// accepted ones as pairs of node and parent position, ended by a null node.
void PCompileNode::PCompileNodeThreadPoolJob::run(void* scratch, uint32_t scratchBytes)
{
    PCompiledSubtree* subtree = m_node->m_compiled;
    PCompiledVisitPair* pairs = subtree->visitList;
    const uint32_t count = subtree->nodeCount;
    pairs[0] = {nullptr, subtree->incomingValue};

    // One position per entry: the pair of the entry itself when accepted, else that of its nearest
    // accepted ancestor, so accepted descendants attach there.
    auto* positions = static_cast<uint32_t*>(scratch);
    void* own = nullptr;
    // The worker's scratch is used when it fits one 32-bit position per entry; 1000 nodes need
    // 4000 bytes.
    if (!positions || scratchBytes / sizeof(uint32_t) < count) {
        own = alignedMalloc16(sizeof(uint32_t) * count);
        positions = static_cast<uint32_t*>(own);
        if (!positions) {
            // Without memory the list ends right after the first pair, so it can still be walked
            // but names no nodes.
            pairs[1] = {nullptr, 0};
            return;
        }
    }
    positions[0] = 0;

    PVisibleTraversal* traversal = subtree->traversal;
    const int32_t stamp = traversal->stamp;
    const PCompiledSubtree::Entry* entries = subtree->entries();
    for (uint32_t i = 1; i < count; ++i) {
        PNode* node = entries[i].node;
        // Nodes already updated for this stamp are skipped. The rest go in entry order, so each
        // parent in the subtree is current before its children read it.
        if (node->traversalStamp != stamp) {
            node->traversalStamp = stamp;
            node->visited = 0;
            node->updateWorldFromParent();
        }
    }

    uint32_t next = 1;
    const uint32_t* candidates = subtree->candidates();
    for (uint32_t c = 0; c < subtree->candidateCount; ++c) {
        const uint32_t i = candidates[c];
        // Candidates run in ascending order and a visit parent is 0 or an earlier candidate, so
        // its position is already written. Positions of other entries are never set and must not
        // be read.
        const uint32_t parentPosition = positions[entries[i].visitParentIndex];
        if (entries[i].node->isVisible(traversal)) {
            positions[i] = next;
            pairs[next++] = {entries[i].node, parentPosition};
        } else {
            // Children of a rejected node attach to its parent. If 1 is accepted, 2 below it
            // rejected and 3 below 2 accepted, then 3 lands in pair 2 with parent position 1.
            positions[i] = parentPosition;
        }
    }
    pairs[next] = {nullptr, 0};
    alignedFree(own);
}

// ---- jobs ------------------------------------------------------------------------------------------------

PResult PCompileNode::submitJob()
{
    JobBookkeeping& state = bookkeeping();
    if (!state.pool)
        return P_ERR_NOT_INITIALIZED;
    Job* job = new (state.jobs) Job(this);
    if (!job)
        return P_ERR_OUT_OF_MEMORY;
    // enterVisit has waited for any earlier job, so this node is in neither batch at this point.
    m_pendingJob = job;
    Batch* batch = &state.batches[state.current];
    // The 33rd node finds the batch full. The other batch is waited for first, because the pool
    // takes a new list only after that; then the full batch starts and the emptied one takes this
    // node.
    if (batch->count == BATCH_SIZE) {
        const uint32_t other = state.current ^ 1u;
        releaseBatch(other);
        state.pool->start();
        batch->started = 1;
        state.current = other;
        batch = &state.batches[other];
    }
    batch->nodes[batch->count++] = this;
    if (state.pool->addJob(job) != P_OK) {
        // Takes back the entry and the pending mark, so nothing later waits for a job the pool did
        // not accept.
        --batch->count;
        m_pendingJob = nullptr;
        PFreelistAllocatedThreadPoolJob::release(job, state.jobs);
        return P_ERR_RESOURCE;
    }
    return P_OK;
}

void PCompileNode::releaseBatch(uint32_t index)
{
    JobBookkeeping& state = bookkeeping();
    Batch& batch = state.batches[index];
    if (!batch.started)
        return;
    for (uint32_t i = 0; i < batch.count; ++i) {
        PCompileNode* node = batch.nodes[i];
        if (Job* job = node->m_pendingJob) {
            state.pool->waitForJob(job);
            // The job's memory may be reused only after the wait, since a worker could still be
            // running it.
            PFreelistAllocatedThreadPoolJob::release(job, state.jobs);
            node->m_pendingJob = nullptr;
        }
        batch.nodes[i] = nullptr;
    }
    batch.count = 0;
    batch.started = 0;
}

// Finishes the jobs of all nodes, not just the caller's, and leaves both batches empty.
PResult PCompileNode::waitForJobs()
{
    JobBookkeeping& state = bookkeeping();
    if (!state.pool)
        return P_OK;
    // The batch already started goes first; only then can the partly filled one be started and
    // waited for.
    releaseBatch(state.current ^ 1u);
    Batch& batch = state.batches[state.current];
    if (batch.count) {
        state.pool->start();
        batch.started = 1;
        releaseBatch(state.current);
    }
    return P_OK;
}

PResult PCompileNode::initJobs()
{
    return initJobs(PThreadPoolQueued::getShared());
}

PResult PCompileNode::initJobs(PThreadPoolBase* pool)
{
    // Ends an earlier setup first, so passing a null pool simply switches jobs off.
    terminateJobs();
    if (!pool)
        return P_OK;
    JobBookkeeping& state = bookkeeping();
    state.jobs.initialize(sizeof(Job), 128, "compileNodeThreadPoolJobs");
    // Reserved up front: two full batches hold 64 jobs, and submitJob creates one more before it
    // releases a batch.
    if (!state.jobs.grow(128)) {
        state.jobs.destroy();
        return P_ERR_OUT_OF_MEMORY;
    }
    state.batches[0] = Batch{};
    state.batches[1] = Batch{};
    state.current = 0;
    // Set last, because the other methods take a non-null pool to mean that the jobs can be used.
    state.pool = pool;
    return P_OK;
}

void PCompileNode::terminateJobs()
{
    JobBookkeeping& state = bookkeeping();
    if (!state.pool)
        return;
    // Needs the pool still set, and must come before the job memory is destroyed. It also clears
    // each node's pending job, so later destructors do not wait.
    waitForJobs();
    state.pool = nullptr;
    state.jobs.destroy();
}

PThreadPoolBase* PCompileNode::jobPool()
{
    return bookkeeping().pool;
}

} // namespace ZEMA
