// Animation network instances tie one animation graph to the objects it animates. An instance links
// a target blender, whose set names the targets and whose input is the root of a graph of data
// sources and time controllers. Preparing the instance walks the graph, orders the data sources so
// that each runs after the sources it reads, gives each source's output one of a few reusable slot
// buffers and a piece of one instance-state block, resolves the set's target names to objects and
// writes an evaluation plan.
//
// Evaluation (a frame of animation) runs in three steps: the parameter blocks of every source are
// made on the calling thread (time controllers are read and events fired there), the kernels run in
// plan order (inline or on the worker pool, see PAnimationNetworkRunner), and the target blender
// writes the final slot array into the targets on the calling thread again.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/PThreadPool.h"
#include "PAnimationBlender.h"

namespace ZEMA {

class PNode;

namespace Attr {
extern int32_t ANIMATIONNETWORKINSTANCE_target;
extern int32_t ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY_rootOfTarget;
}

// Rename tables of files hold no more text than this.
constexpr uint32_t P_MAX_ANIMATION_RENAME_BYTES = 1u << 20;

// The object a target name resolved to, and a second word: 0, an array index, or the user-attribute
// semantic record (PSemantic) of an "attr:" target.
struct PAnimationTargetBinding {
    PObject* object;
    uintptr_t word;
};

// Object names of "#" targets that changed on cloning: pairs {from, to} cut from one buffer of
// zero-terminated texts.
struct PAnimationRenameTable {
    struct Pair {
        const char* from;
        const char* to;
    };
    uint32_t bufferSize = 0;
    char* buffer = nullptr;
    uint32_t pairCount = 0;
    Pair* pairs = nullptr;

    ~PAnimationRenameTable();
    // The to name of the pair whose from name is exactly the text (length bytes), or null.
    const char* find(const char* text, size_t length) const;
};

struct PAnimationNetworkPlanEntry {
    uint32_t parameterWords[3];
    uint32_t inputCount;
    int32_t inputBuffers[PAnimationDataSourceRecord::MAX_INPUTS];
    int32_t outputBuffer;
    uint32_t reserved[2];
    uint32_t stateOffset;
    PAnimationDataSource* dataSource;
};

struct PAnimationNetworkPlan {
    int32_t marker;              // -1
    void* stateBlock;
    uint32_t stateSize;
    uint32_t reserved0;
    uint32_t slotArrayBytes;     // one slot array
    uint32_t slotCount;          // slots per array
    uint32_t bufferCount;
    uint32_t reserved1;
    uint32_t entryCount;
    PAnimationNetworkPlanEntry* entries;   // in schedule order
};

class PAnimationNetworkInstance : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationNetworkInstance(PDatabase* database, const char* name) : PObject(database, name) {}
    ~PAnimationNetworkInstance() override;

    // "target" is required (6); then an optional "ANIMCLONERENAME" element.
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;
    // Prepares the target's set when it has no table yet, then builds.
    PResult onLinksResolved() override;

    // Base: every binding emptied, each name resolved (a failure leaves its binding empty). 1 for
    // null arrays.
    virtual PResult bindTargets(const char* const* names, PAnimationTargetBinding* bindings, uint32_t count);
    // Base: 24, an instance of this class cannot resolve names.
    virtual PResult resolveTarget(const char* name, PAnimationTargetBinding* binding);
    virtual void reservedHook(void* first, void* second, void* third);

    PResult prepare() { return onLinksResolved(); }
    // Collects, schedules and lays out the graph, binds the targets when the set changed and writes
    // the plan. 13 without memory; 5 for a graph whose sources drive another set than the target's.
    PResult build();
    PResult setTarget(PAnimationTargetBlenderController* target, PLinkHandler* handler = nullptr);
    PAnimationTargetBlenderController* getTarget() const { return m_target; }
    // Takes ownership (null frees the table).
    void setRenameTable(PAnimationRenameTable* table);
    const PAnimationRenameTable* renameTable() const { return m_renameTable; }

    uint32_t timeControllerCount() const { return static_cast<uint32_t>(m_timeControllers.size()); }
    PTimeController* timeController(uint32_t index) const { return m_timeControllers[index]; }
    uint32_t recordCount() const { return m_recordCount; }
    const PAnimationDataSourceRecord& record(uint32_t index) const { return m_records[index]; }
    uint32_t targetBindingCount() const { return m_bindingCount; }
    const PAnimationTargetBinding& targetBinding(uint32_t index) const { return m_bindings[index]; }
    const PAnimationSet* boundSet() const { return m_boundSet; }
    uint32_t bufferCount() const { return m_bufferCount; }
    uint32_t slotEntryCount() const { return m_slotEntryCount; }
    uint32_t instanceStateSize() const { return m_stateSize; }
    const PAnimationNetworkPlan* plan() const { return m_plan; }

    // ---- evaluation -------------------------------------------------------------------------------
    // Calling thread: reads the clocks, fires events to the listener, makes the parameter blocks.
    // 21 when the instance is not built for its set as it is now.
    PResult beginEvaluation(PAnimationEventListener* listener);
    // Any thread: the kernels in plan order. Touches only this instance's buffers and state.
    void runKernels();
    // Calling thread: the target blender writes the final slot array into the targets.
    PResult applyToTargets();
    // All three in one go.
    PResult evaluate(PAnimationEventListener* listener = nullptr);
    // The slot array of a buffer after runKernels (null out of range).
    const PAnimationSlot* slotBuffer(uint32_t buffer) const;

protected:
    PResult setRecordCount(uint32_t count);
    PResult schedule();
    PResult writePlan();
    void freeEvaluationData();
    // The rename table of the current bindings (null when no name changed).
    PAnimationRenameTable* buildRenameTable() const;

    PAnimationRenameTable* m_renameTable = nullptr;

private:
    PResult readRenameTable(PParser* parser);

    std::vector<PTimeController*> m_timeControllers;
    PAnimationDataSourceRecord* m_records = nullptr;
    uint32_t m_recordCount = 0;
    PAnimationTargetBinding* m_bindings = nullptr;
    uint32_t m_bindingCount = 0;
    const PAnimationSet* m_boundSet = nullptr;
    PAnimationTargetBlenderController* m_target = nullptr;
    uint32_t m_slotEntryCount = 0;
    uint8_t* m_state = nullptr;
    uint32_t m_stateSize = 0;
    uint32_t m_bufferCount = 0;
    PAnimationNetworkPlan* m_plan = nullptr;
    // Evaluation memory, made by build so that kernels take none.
    PAnimationSlot* m_slots = nullptr;
    uint32_t m_builtSlotCount = 0;
    void** m_parameters = nullptr;
    PAnimationKernel* m_kernels = nullptr;
    bool m_begun = false;
};

class PAnimationNetworkInstanceSimpleHierarchy : public PAnimationNetworkInstance {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationNetworkInstanceSimpleHierarchy(PDatabase* database, const char* name)
        : PAnimationNetworkInstance(database, name) {}
    ~PAnimationNetworkInstanceSimpleHierarchy() override;

    // "rootOfTarget" is required (6), then the instance's part.
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    // 21 without a root, 1 for null arrays. Plain names bind nodes by nickname under the root (the
    // first node found for a name), "#" names objects of the database.
    PResult bindTargets(const char* const* names, PAnimationTargetBinding* bindings, uint32_t count) override;
    // 19 when nothing was found.
    PResult resolveTarget(const char* name, PAnimationTargetBinding* binding) override;

    // "#object", "#object#index" or "#object#attr:semantic" in the database (the object name
    // renamed by the rename table). 0.
    PResult resolveDatabaseTarget(PDatabase* database, const char* name, PAnimationTargetBinding* binding);
    // The first node under the root, in pre-order, whose nickname is the name up to its first "#";
    // null for a "#" name.
    PNode* findNodeByNickname(const char* name) const;

    PResult setRoot(PNode* root, PLinkHandler* handler = nullptr);
    PNode* getRoot() const { return m_root; }

private:
    PNode* m_root = nullptr;
};

// Targets are objects of the instance's database named exactly as the target names.
class PAnimationNetworkInstanceMorphTarget : public PAnimationNetworkInstance {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationNetworkInstanceMorphTarget(PDatabase* database, const char* name)
        : PAnimationNetworkInstance(database, name) {}
    // 1 for null, 19 when the database has no object of that name.
    PResult resolveTarget(const char* name, PAnimationTargetBinding* binding) override;
};

// Evaluates instances, inline on the calling thread (no pool) or one job per instance on a worker
// pool; both give the same results. The runner starts a batch of the pool and waits for it, so it
// must not run while another batch of that pool (modifier networks share it) is still unwaited.
class PAnimationNetworkRunner {
public:
    explicit PAnimationNetworkRunner(PThreadPoolBase* pool) : m_pool(pool) {}
    // The pool the engine started for animation jobs (null: inline).
    PAnimationNetworkRunner();
    // The first failure of an instance's evaluation; every instance is evaluated regardless.
    PResult evaluate(PAnimationNetworkInstance* const* instances, uint32_t count,
                     PAnimationEventListener* listener = nullptr);

private:
    class Job : public PThreadPoolJob {
    public:
        void run(void*, uint32_t) override;
        PAnimationNetworkInstance* instance = nullptr;
    };
    PThreadPoolBase* m_pool;
    std::vector<Job> m_jobs;
};

// Engine start-up and shut-down of the animation jobs: the shared worker pool's handle and the
// "ANIThreadPoolJobs" pool (13 when it cannot be made; nothing without worker threads).
PResult initAnimationJobs();
void terminateAnimationJobs();
PThreadPoolBase* animationJobPool();

// A caller-owned buffer of `entryCount` slots for animation evaluation, sized by the application for
// the largest slot-entry count of its instances.
void setAnimationSlotBuffer(PAnimationSlot* buffer, uint32_t entryCount);
PAnimationSlot* getAnimationSlotBuffer(uint32_t* entryCount);

} // namespace ZEMA
