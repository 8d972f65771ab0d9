// Compile nodes take their whole subtree off the main thread's render walk. Whenever the subtree
// changes, the node flattens it into an array (parents before children, with parent indices). When
// the render walk reaches the node, a worker job brings every node of the array up to date, asks
// each drawable node whether it accepts the walk and writes the accepted ones into a visit list;
// once every such job has finished, the walk calls each listed node's visitUnculled with its
// nearest accepted ancestor's result (PVisibleTraversal::finishDeferredVisits).
//
// Jobs start in batches of up to 32: the 33rd compile node of a walk starts the first 32 jobs, the
// 65th waits for those before it starts the next 32, and the walk waits for the rest when it ends.
// Without a worker pool, without children or without a compiled subtree, a compile node is a plain
// node and the walk visits its subtree itself.
#pragma once

#include <cstdint>

#include "engine/core/PThreadPool.h"
#include "PNode.h"

namespace ZEMA {

class PVisibleTraversal;

// One pair of a visit list. Pair 0 is {null, the context the walk passed in}; every further pair is
// {node, index of its nearest accepted ancestor's pair} until a pair with a null node; once the
// walk has run a pair, `value` holds that node's visit result.
struct PCompiledVisitPair {
    PNode* node;
    uintptr_t value;
};

// A visit list handed to a traversal. The node's inline link serves its first list in a walk;
// further lists (the same node reached twice) get a heap link with `owned` set.
struct PCompiledVisitListLink {
    PCompiledVisitListLink* next = nullptr;
    PCompiledVisitPair* list = nullptr;
    uint32_t value = 0;
    uint8_t owned = 0;
    uint8_t linked = 0;   // in a traversal's list now
};

// The flattened subtree: a header, then nodeCount entries, then candidateCount entry indices of the
// nodes that may draw (isRenderable). Entry 0 is the compile node.
struct PCompiledSubtree {
    struct Entry {
        PNode* node;
        uint16_t parentIndex;        // among the entries before this one
        uint16_t visitParentIndex;   // nearest ancestor that is the compile node or a candidate
    };

    uint32_t nodeCount;
    uint32_t candidateCount;
    uintptr_t incomingValue;        // the context of the current visit
    PCompiledVisitPair* visitList;  // of the current visit
    // The view of the current visit as the job sees it: a copy taken on the main thread when the
    // visit handed the subtree over, so a portal narrowing or restoring the walk's view meanwhile
    // changes nothing under the job, and a job started inside a portal culls against its opening.
    PVisibleTraversal* traversal;
    // Skin nodes among the entries (after the candidates): their joints may lie outside the subtree,
    // so the main thread brings them up to date before the job runs.
    uint32_t skinCount;

    Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
    const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }
    uint32_t* candidates() { return reinterpret_cast<uint32_t*>(entries() + nodeCount); }
    const uint32_t* candidates() const { return reinterpret_cast<const uint32_t*>(entries() + nodeCount); }
    uint32_t* skins() { return candidates() + candidateCount; }

    static constexpr uint32_t MAX_NODES = 65536;
};

class PCompileNode : public PNode {
    ZEMA_DECLARE_TYPE()
public:
    class PCompileNodeThreadPoolJob : public PFreelistAllocatedThreadPoolJob {
    public:
        explicit PCompileNodeThreadPoolJob(PCompileNode* node) : m_node(node) {}
        // The job body on a worker; the scratch holds one 32-bit value per subtree node.
        void run(void* scratch, uint32_t scratchBytes) override;

    private:
        PCompileNode* m_node;
    };

    static constexpr uint32_t BATCH_SIZE = 32;

    PCompileNode(PDatabase* database, const char* name);
    // Waits for a job still running on the subtree, then frees the compiled subtree.
    ~PCompileNode() override;

    // The node part, then a compile.
    PResult read(PParser* parser) override;
    PResult onLinksResolved() override;
    // The visit entry: hands the subtree to a job and closes it to the walk.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    // Any change below the node recompiles it.
    void onChildAdded(PNode* parent, PNode* child) override;
    void onChildRemoved(PNode* parent, PNode* child) override;

    // Rebuilds the compiled subtree. 0 (a subtree that cannot be compiled, too large or without
    // memory, leaves the node plain).
    PResult compile();
    PResult onChange() { return compile(); }
    // Returns the context unchanged. With a pool, children and a compiled subtree: a visit list from
    // the traversal's arena is added to the traversal, a job is submitted and the node's
    // stopTraversal is set. When the list or the job cannot be had, the node stays open to the walk
    // for this visit, so its subtree is visited the plain way.
    PTraversalContext* enterVisit(PTraversalContext* context, PVisibleTraversal* traversal);

    const PCompiledSubtree* compiledSubtree() const { return m_compiled; }
    bool hasPendingJob() const { return m_pendingJob != nullptr; }

    // ---- the engine-wide job bookkeeping (main thread) --------------------------------------------
    // The shared worker pool (none: compile nodes stay plain, 0); else the job list
    // "compileNodeThreadPoolJobs" (13 when it cannot be made) and two empty batches.
    static PResult initJobs();
    // The same with a given pool (null: no pool).
    static PResult initJobs(PThreadPoolBase* pool);
    // Waits for every job, forgets the pool and frees the job list.
    static void terminateJobs();
    // Waits until every submitted job has finished and recycles the jobs. 0.
    static PResult waitForJobs();
    static PThreadPoolBase* jobPool();

private:
    // 21 without a pool, 13 without a job, 14 when the pool takes no more jobs.
    PResult submitJob();
    static void releaseBatch(uint32_t index);
    // Undoes what a visit did when no job ran for it.
    void stayOpen(PVisibleTraversal* traversal, PCompiledVisitListLink* link);
    void freeCompiled();
    // Copies the walk's view into the job's own traversal (made on first use); false without memory.
    bool takeJobView(PVisibleTraversal* traversal);

    PCompiledVisitListLink m_visitListLink;
    PVisibleTraversal* m_jobView = nullptr;
    PCompileNodeThreadPoolJob* m_pendingJob = nullptr;
    PCompiledSubtree* m_compiled = nullptr;
    uint8_t m_closedByVisit = 0;   // stopTraversal was set by a visit, not by a file
};

} // namespace ZEMA
