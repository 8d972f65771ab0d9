/*
 * Draws a scene through a camera: a walk over the whole graph, or over the cells at the camera,
 * fills two queues, and the opaque one is drawn before the transparent one. A QueueDrawer totals
 * the dynamic data of its queue, then draws one instance at a time, in two alternating batches
 * evaluated on the worker pool, or by placing data directly through the render interface.
 * BatchSpace hands out the memory, Evaluation runs the jobs, and PassBinding keeps equal shader
 * state begun between draws. Other entry points draw one instance or bind sources and shaders to
 * an interface.
 */
#include "PRenderScene.h"

#include <algorithm>

#include "engine/core/EngineServices.h"
#include "engine/core/PPlatform.h"
#include "engine/core/PThreadPool.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShader.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/renderdata/PModifierNetworkJob.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderInterface.h"
#include "PCameraNode.h"
#include "PNode.h"
#include "PTraversal.h"

namespace ZEMA {

namespace {

// False evaluates dynamic data into the halves of the render-instance buffer, true into the render
// interface's dynamic buffers. QueueDrawer::draw reads it once, so a change takes effect with the
// next queue.
bool s_renderInterfaceBuffers = false;

// Largest dynamic buffers a frame asks for: vertex bytes, 16-bit and 32-bit indices.
constexpr uint64_t MAX_DYNAMIC_VERTEX_BYTES = 16777216;
// Both index limits count indices, not bytes: 524288 of 2 bytes and 262144 of 4 bytes are 1048576
// bytes each. An instance above a limit fits no set and is skipped.
constexpr uint64_t MAX_DYNAMIC_INDICES_16 = 524288;
constexpr uint64_t MAX_DYNAMIC_INDICES_32 = 262144;
// A batch closes at this many entries even when its buffer set still has room.
constexpr uint32_t RENDER_LIST_SIZE = 256;
// Space of one instance in the render-instance buffer is kept 16-byte aligned, so the next
// instance's vertices start aligned whatever the index count before them.
constexpr uint32_t INSTANCE_BUFFER_ALIGNMENT = 16;

// The sign of dynamicIndexCount tells the index width: negative counts 16-bit indices, positive
// 32-bit ones. A count of -300 gives 300 here and 0 from indices32Of. Widening to 64 bits before
// negating keeps the most negative 32-bit value from overflowing.
uint32_t indices16Of(const PRenderInstance* instance)
{
    return instance->dynamicIndexCount < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(instance->dynamicIndexCount)) : 0;
}

uint32_t indices32Of(const PRenderInstance* instance)
{
    return instance->dynamicIndexCount > 0 ? static_cast<uint32_t>(instance->dynamicIndexCount) : 0;
}

// ---- drawing one instance through the passes of its compiled shader -----------------------------------

// The per-instance part of a draw inside a begun pass: false when the instance's render operation
// failed.
bool drawInPass(PShaderInterface* shader, PShaderContext* context, PRenderInstance* instance,
                PRenderInterface* renderInterface)
{
    // False leaves the instance out of this pass without being an error, so the draw still counts
    // as successful.
    if (!shader->bindAutomaticParameters(context, instance))
        return true;
    bool rendered = true;
    if (shader->bindRenderInstance(context, instance)) {
        // The unbind below runs whether or not the render operation succeeded, so a failure leaves
        // no instance bound.
        rendered = instance->render(renderInterface);
        shader->unbindRenderInstance(context, instance);
    }
    shader->isPassActive(context, instance);
    return rendered;
}

// What is begun and bound while one queue is drawn, so that consecutive draws with the same shader,
// pass or shader instance begin and bind nothing again.
class PassBinding {
public:
    PassBinding(PRenderInterface* renderInterface, PShaderContext* context, int32_t stamp)
        : m_renderInterface(renderInterface), m_context(context), m_stamp(stamp) {}
    PassBinding(const PassBinding&) = delete;
    PassBinding& operator=(const PassBinding&) = delete;
    // The shader context must still be alive here; renderQueues ends the drawer before it destroys
    // the context.
    ~PassBinding() { finish(); }

    // 7 without a shader group or compiled shader, 9 when a render operation failed, else 0.
    PResult draw(PRenderInstance* instance, PShaderInstance* shaderInstance);
    // Unbinds, ends the pass and ends the compiled shader still begun.
    void finish();

private:
    // Does nothing when no pass is begun, so callers need not check. The shader instance is
    // finished while its pass is still open.
    void endPass()
    {
        if (m_boundInstance)
            m_begun->finishShaderInstance(m_context, m_boundInstance);
        m_boundInstance = nullptr;
        if (m_pass >= 0)
            m_begun->endPass(m_context, static_cast<uint32_t>(m_pass));
        m_pass = -1;
    }

    PRenderInterface* m_renderInterface;
    PShaderContext* m_context;
    int32_t m_stamp;
    // The last group asked for and the compiled shader it gave, null included, so a run of
    // instances with one group calls createShader once.
    PShaderGroup* m_lastGroup = nullptr;
    PShaderInterface* m_lastShader = nullptr;
    // Null when no compiled shader is begun; m_pass is then -1 and m_boundInstance null.
    PShaderInterface* m_begun = nullptr;
    uint32_t m_begunPasses = 0;
    PShaderInstance* m_boundInstance = nullptr;
    // -1 when no pass is begun; otherwise m_boundInstance is bound in this pass.
    int32_t m_pass = -1;
};

// Runs the instance through the enabled passes of its group, reusing what the previous draw left
// begun. With one enabled pass, neighbours sharing a shader stay inside that pass. With passes 0
// and 1 enabled, two instances go 0, 1, 0, 1, because an instance completes its passes before the
// next is drawn, and each step ends one pass and begins another.
PResult PassBinding::draw(PRenderInstance* instance, PShaderInstance* shaderInstance)
{
    PShaderGroup* group = shaderInstance ? shaderInstance->getShaderGroup() : nullptr;
    if (!group)
        return P_ERR_INSUFFICIENT_INFORMATION;
    if (group != m_lastGroup) {
        m_lastGroup = group;
        m_lastShader = m_renderInterface->createShader(group);
    }
    PShaderInterface* shader = m_lastShader;
    if (!shader)
        return P_ERR_INSUFFICIENT_INFORMATION;

    PResult result = P_OK;
    for (uint32_t pass = 0; pass < group->passCount(); ++pass) {
        if (!shader->isPassEnabled(m_context, pass))
            continue;
        bool bound = false;
        if (m_begun == shader) {
            if (m_pass == static_cast<int32_t>(pass) && m_boundInstance) {
                // Same shader and pass but another shader instance: the binding is swapped and the
                // pass stays open.
                if (m_boundInstance != shaderInstance) {
                    shader->finishShaderInstance(m_context, m_boundInstance);
                    shader->bindShaderInstance(m_context, shaderInstance);
                    m_boundInstance = shaderInstance;
                }
                bound = true;
            } else {
                endPass();
            }
        } else {
            // Another shader, or none, is begun. It must be fully closed first, since m_begun,
            // m_pass and m_boundInstance describe one shader at a time.
            finish();
            m_begunPasses = shader->beginShader(m_context, static_cast<uint32_t>(m_stamp));
            // With no passes the shader is not recorded as begun, so finish() will not call
            // endShader for it.
            if (m_begunPasses == 0)
                continue;
            m_begun = shader;
        }
        if (!bound) {
            // A pass that is refused leaves m_pass at -1 while the shader stays begun, so a later
            // pass can begin without another beginShader.
            if (pass >= m_begunPasses || !shader->beginPass(m_context, pass))
                continue;
            m_pass = static_cast<int32_t>(pass);
            shader->bindShaderInstance(m_context, shaderInstance);
            m_boundInstance = shaderInstance;
        }
        // A failed render operation is remembered, but the remaining passes still run.
        if (!drawInPass(shader, m_context, instance, m_renderInterface))
            result = P_ERR_SYSTEM;
    }
    return result;
}

void PassBinding::finish()
{
    // Makes repeated calls harmless: QueueDrawer::draw finishes explicitly and the destructor
    // comes here again.
    if (!m_begun)
        return;
    endPass();
    m_begun->endShader(m_context);
    m_begun = nullptr;
    m_begunPasses = 0;
}

// ---- evaluation on the worker pool ----------------------------------------------------------------------

// Does nothing: it rides with a batch of evaluation jobs so that the whole batch can be waited for.
class BatchMarker : public PThreadPoolJob {
public:
    void run(void*, uint32_t) override {}
};

// Starts the evaluation jobs that the preparations of a batch queued on the worker pool, and waits
// for them. The pool takes a new batch only after the one started before has been waited for in
// full: an instance reporting its result does not mean the workers have left the batch.
class Evaluation {
public:
    Evaluation() : m_pool(modifierJobPool()) {}
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;
    // The pool was given pointers to m_markers, so both sets must be waited for before these
    // members go.
    ~Evaluation()
    {
        wait(0);
        wait(1);
    }

    // Hands the workers the jobs queued by the preceding prepareEvaluation calls. Without a pool,
    // or with nothing queued, m_started stays false and the matching wait returns at once.
    void start(uint32_t set)
    {
        if (!m_pool)
            return;
        if (auto* queued = dynamic_cast<PThreadPoolQueued*>(m_pool); queued && queued->fillingCount() == 0)
            return;
        // Must come before start(), or the marker would not belong to the batch that wait() waits
        // for.
        if (m_pool->addJob(&m_markers[set]) != P_OK)
            return;
        m_pool->start();
        m_started[set] = true;
    }
    // A second call for the same set does nothing, so the destructor can wait for both sets
    // whatever was waited for before.
    void wait(uint32_t set)
    {
        if (!m_started[set])
            return;
        m_pool->waitForJob(&m_markers[set]);
        m_started[set] = false;
    }

private:
    PThreadPoolBase* m_pool;
    BatchMarker m_markers[2];
    bool m_started[2] = {false, false};
};

// Polls the instance, sleeping for zero time between checks. Call it after Evaluation::start for
// the batch holding the instance's jobs, because it returns only once the instance reports done.
void waitUntilEvaluated(PRenderInstance* instance)
{
    while (!instance->isEvaluationDone())
        PThread::sleep(0);
}

// ---- drawing the queues --------------------------------------------------------------------------------

struct RenderListEntry {
    PRenderInstance* instance;
    // Fetched when the instance is prepared and kept until its batch is drawn.
    PShaderInstance* shaderInstance;
};

struct RenderList {
    RenderListEntry entries[RENDER_LIST_SIZE];
    uint32_t count = 0;
};

// The per-frame space the instances of one batch are evaluated into: the two sets of the render
// interface's dynamic buffers, or the two halves of the render-instance buffer.
class BatchSpace {
public:
    // The sizes are budgets per set. In the render-instance buffer the half is rounded down to a
    // multiple of 16: a length of 1000 gives 500, then 496, so the second half starts at offset
    // 496. Without that buffer the half size is 0 and instances with dynamic data fit nowhere.
    BatchSpace(PRenderInterface* renderInterface, bool interfaceBuffers, uint64_t vertexBytes, uint64_t indices16,
               uint64_t indices32)
        : m_renderInterface(renderInterface), m_interfaceBuffers(interfaceBuffers), m_vertexSize(vertexBytes),
          m_index16Size(indices16), m_index32Size(indices32)
    {
        if (!interfaceBuffers) {
            uint32_t length = 0;
            m_instanceBuffer = static_cast<uint8_t*>(getRenderInstanceBuffer(&length));
            m_halfSize = m_instanceBuffer ? (length / 2) & ~(INSTANCE_BUFFER_ALIGNMENT - 1) : 0;
        }
    }

    // Resets positions and budgets to a whole empty set. The batch that used the set before must
    // have been drawn by then, since its data is about to be overwritten. Interface buffers stay
    // locked from here until close.
    void open(uint32_t set)
    {
        if (m_interfaceBuffers) {
            // These start as null so that a lock that fills nothing in yields null positions,
            // which advance leaves alone.
            void* vertices = nullptr;
            uint16_t* indices16 = nullptr;
            uint32_t* indices32 = nullptr;
            m_renderInterface->lockDynamicBuffers(set, &vertices, &indices16, &indices32);
            m_locked[set] = true;
            m_vertices = static_cast<uint8_t*>(vertices);
            m_indices16 = reinterpret_cast<uint8_t*>(indices16);
            m_indices32 = reinterpret_cast<uint8_t*>(indices32);
            m_vertexLeft = m_vertexSize;
            m_index16Left = m_index16Size;
            m_index32Left = m_index32Size;
        } else {
            m_vertices = m_instanceBuffer ? m_instanceBuffer + set * m_halfSize : nullptr;
            m_vertexLeft = m_halfSize;
        }
        m_untouched = true;
    }
    // The render-instance buffer has nothing to unlock, and m_locked makes a second close of the
    // same set harmless.
    void close(uint32_t set)
    {
        if (m_interfaceBuffers && m_locked[set]) {
            m_renderInterface->unlockDynamicBuffers(set);
            m_locked[set] = false;
        }
    }
    // Nothing has been taken from the set since it was opened.
    bool untouched() const { return m_untouched; }

    // With interface buffers, vertices and the two index widths have separate budgets and all
    // three must suffice. In the render-instance buffer they share one budget of rounded bytes.
    bool fits(const PRenderInstance* instance) const
    {
        if (m_interfaceBuffers)
            return instance->dynamicVertexBytes <= m_vertexLeft && indices16Of(instance) <= m_index16Left &&
                   indices32Of(instance) <= m_index32Left;
        return bytesOf(instance) <= m_vertexLeft;
    }
    // Where the instance's vertices and indices go.
    void positions(const PRenderInstance* instance, void** vertices, void** indices) const
    {
        *vertices = m_vertices;
        // Interface buffers keep the two index widths apart; in the render-instance buffer the
        // indices lie right behind the instance's own vertices.
        if (m_interfaceBuffers)
            *indices = instance->dynamicIndexCount < 0 ? m_indices16 : m_indices32;
        else
            *indices = m_vertices ? m_vertices + instance->dynamicVertexBytes : nullptr;
    }
    // Call it after fits has said yes: the budgets are unsigned and would wrap around below zero.
    // It also marks the set as touched, which tells the callers that a fresh set may still help an
    // instance that does not fit.
    void take(const PRenderInstance* instance)
    {
        m_untouched = false;
        if (m_interfaceBuffers) {
            advance(m_vertices, m_vertexLeft, instance->dynamicVertexBytes, 1);
            advance(m_indices16, m_index16Left, indices16Of(instance), 2);
            advance(m_indices32, m_index32Left, indices32Of(instance), 4);
            return;
        }
        advance(m_vertices, m_vertexLeft, bytesOf(instance), 1);
    }

private:
    // Vertices and indices together, rounded up to 16: 100 vertex bytes and three 16-bit indices
    // make 106 bytes and take 112.
    static uint64_t bytesOf(const PRenderInstance* instance)
    {
        const uint64_t bytes = uint64_t(instance->dynamicVertexBytes) + 2ull * indices16Of(instance) +
                               4ull * indices32Of(instance);
        return (bytes + INSTANCE_BUFFER_ALIGNMENT - 1) & ~uint64_t(INSTANCE_BUFFER_ALIGNMENT - 1);
    }
    // Budgets count elements (bytes, or indices of elementBytes each).
    static void advance(uint8_t*& position, uint64_t& left, uint64_t amount, uint32_t elementBytes)
    {
        // For example, 300 16-bit indices move the position by 600 bytes but lower the budget by
        // 300.
        if (position)
            position += amount * elementBytes;
        left -= amount;
    }

    PRenderInterface* m_renderInterface;
    bool m_interfaceBuffers;
    uint64_t m_vertexSize, m_index16Size, m_index32Size;
    uint8_t* m_instanceBuffer = nullptr;
    uint64_t m_halfSize = 0;
    // With the render-instance buffer this one position runs over vertices and indices alike, and
    // the two index positions below stay null.
    uint8_t* m_vertices = nullptr;
    uint8_t* m_indices16 = nullptr;
    uint8_t* m_indices32 = nullptr;
    uint64_t m_vertexLeft = 0, m_index16Left = 0, m_index32Left = 0;
    bool m_locked[2] = {false, false};
    bool m_untouched = true;
};

// Draws one queue, once: draw adds to the sums and largest sizes without resetting them, so
// another queue needs another drawer. m_evaluation is declared after m_binding and so is destroyed
// first, which means jobs are waited for before the binding goes.
class QueueDrawer {
public:
    QueueDrawer(PVisibleTraversal* traversal, PRenderInterface* renderInterface, PShaderContext* context)
        : m_traversal(traversal), m_renderInterface(renderInterface), m_camera(traversal->camera),
          m_binding(renderInterface, context, traversal->stamp)
    {
    }

    PResult draw(PRenderQueue& queue);

private:
    PResult drawOneByOne();
    PResult drawBatched(bool interfaceBuffers);
    PResult drawDirect(bool withBuffers);
    // The two buffer sets of this queue; on failure none is kept.
    PResult createBuffers();
    void waitForBatch(uint32_t set);
    void drawList(uint32_t set);

    PVisibleTraversal* m_traversal;
    PRenderInterface* m_renderInterface;
    PCameraNode* m_camera;
    PassBinding m_binding;
    Evaluation m_evaluation;
    PRenderInstance** m_instances = nullptr;
    uint32_t m_count = 0;
    // Totals and largest single need over the queue; createBuffers turns them into the set sizes
    // below.
    uint64_t m_vertexSum = 0, m_index16Sum = 0, m_index32Sum = 0;
    uint64_t m_vertexLargest = 0, m_index16Largest = 0, m_index32Largest = 0;
    uint64_t m_vertexSize = 0, m_index16Size = 0, m_index32Size = 0;
    RenderList m_lists[2];
};

// Copies the queue into an array that the drawing methods can index, measures its dynamic data on
// the way and then picks how to draw. An empty queue is a success.
PResult QueueDrawer::draw(PRenderQueue& queue)
{
    m_count = queue.count();
    if (m_count == 0)
        return P_OK;
    // The array comes from the traversal's scratch memory and is not freed here.
    m_instances = static_cast<PRenderInstance**>(m_traversal->allocateScratch(sizeof(PRenderInstance*) * m_count));
    if (!m_instances)
        return P_ERR_OUT_OF_MEMORY;
    uint32_t i = 0;
    for (const PRenderQueue::Node* node = queue.first(); node && i < m_count; node = PRenderQueue::next(node)) {
        PRenderInstance* instance = node->instance;
        m_instances[i++] = instance;
        m_vertexSum += instance->dynamicVertexBytes;
        m_index16Sum += indices16Of(instance);
        m_index32Sum += indices32Of(instance);
        m_vertexLargest = std::max<uint64_t>(m_vertexLargest, instance->dynamicVertexBytes);
        m_index16Largest = std::max<uint64_t>(m_index16Largest, indices16Of(instance));
        m_index32Largest = std::max<uint64_t>(m_index32Largest, indices32Of(instance));
    }
    // Should the node list end before the announced count, later loops must see just the entries
    // that were filled.
    m_count = i;

    const bool interfaceBuffers = getRenderInterfaceBuffers();
    // Direct placement needs the switch as well as the interface's flag; the flag alone is not
    // enough.
    const bool direct = interfaceBuffers && (m_renderInterface->flags() & PRenderInterface::FLAG_DIRECT_DYNAMIC_DATA);
    PResult result;
    // Without dynamic data no buffers are needed, and neither of these two paths creates them.
    if (m_vertexSum == 0 && m_index16Sum == 0 && m_index32Sum == 0)
        result = direct ? drawDirect(false) : drawOneByOne();
    else if (direct)
        result = drawDirect(true);
    else
        result = drawBatched(interfaceBuffers);
    // Closes what the last draw left begun, also when drawing stopped with an error.
    m_binding.finish();
    return result;
}

// Serves queues without dynamic data, hence the null positions. Each instance is prepared,
// evaluated and drawn before the next one, with set 0 alone. A failed preparation ends the queue
// here, whereas drawBatched goes on without the instance.
PResult QueueDrawer::drawOneByOne()
{
    for (uint32_t i = 0; i < m_count; ++i) {
        PRenderInstance* instance = m_instances[i];
        if (!instance->isBound())
            instance->bind();
        if (!instance->prepareEvaluation(m_camera, nullptr, nullptr))
            return P_ERR_RESOURCE;
        m_evaluation.start(0);
        waitUntilEvaluated(instance);
        m_evaluation.wait(0);
        // The outcome of a single draw is dropped, so one failing instance does not hold up those
        // behind it.
        m_binding.draw(instance, instance->getShaderInstance());
    }
    return P_OK;
}

PResult QueueDrawer::createBuffers()
{
    // Each set holds an eighth of the frame's data, but never less than the largest instance.
    m_vertexSize = std::min(std::max(m_vertexLargest, m_vertexSum / 8), MAX_DYNAMIC_VERTEX_BYTES);
    // With 80000 16-bit indices in the queue an eighth is 10000; a largest instance of 15000
    // raises the set to 15000. The cap is applied last.
    m_index16Size = std::min(std::max(m_index16Largest, m_index16Sum / 8), MAX_DYNAMIC_INDICES_16);
    m_index32Size = std::min(std::max(m_index32Largest, m_index32Sum / 8), MAX_DYNAMIC_INDICES_32);
    const PResult result = m_renderInterface->createDynamicBuffers(static_cast<uint32_t>(m_vertexSize),
                                                                   static_cast<uint32_t>(m_index16Size),
                                                                   static_cast<uint32_t>(m_index32Size));
    if (result != P_OK)
        m_renderInterface->createDynamicBuffers(0, 0, 0);   // whatever part was made goes again
    return result;
}

// Both waits are needed: the first makes sure the results are there, the second that the workers
// have left the batch, which the next start relies on.
void QueueDrawer::waitForBatch(uint32_t set)
{
    const RenderList& list = m_lists[set];
    for (uint32_t i = 0; i < list.count; ++i)
        waitUntilEvaluated(list.entries[i].instance);
    m_evaluation.wait(set);
}

// Expects the set to be evaluated and, with interface buffers, closed. Queue order is kept within
// the batch.
void QueueDrawer::drawList(uint32_t set)
{
    RenderList& list = m_lists[set];
    for (uint32_t i = 0; i < list.count; ++i)
        m_binding.draw(list.entries[i].instance, list.entries[i].shaderInstance);
    list.count = 0;
}

// Prepares one batch while the other is evaluated. With batches A, B and C: fill A in set 0 and
// start it; fill B in set 1, wait for A, start B, draw A; fill C in set 0, wait for B, start C,
// draw B; then wait for C and draw it. Set 0 can be refilled because A was drawn before C is
// prepared.
PResult QueueDrawer::drawBatched(bool interfaceBuffers)
{
    if (interfaceBuffers) {
        const PResult result = createBuffers();
        if (result != P_OK)
            return result;
    }
    BatchSpace space(m_renderInterface, interfaceBuffers, m_vertexSize, m_index16Size, m_index32Size);
    uint32_t set = 0;
    int32_t previous = -1;   // the set holding a batch not drawn yet
    uint32_t next = 0;
    while (next < m_count) {
        RenderList& list = m_lists[set];
        list.count = 0;
        space.open(set);
        while (next < m_count && list.count < RENDER_LIST_SIZE) {
            PRenderInstance* instance = m_instances[next];
            // An instance that does not fit a fresh set, or whose preparation fails there, never
            // will: it is skipped rather than tried for ever.
            if (!space.fits(instance)) {
                // A partly used set ends the batch; next has not moved, so the same instance comes
                // first in the other set.
                if (!space.untouched())
                    break;
                ++next;
                continue;
            }
            if (!instance->isBound())
                instance->bind();
            void* vertices = nullptr;
            void* indices = nullptr;
            space.positions(instance, &vertices, &indices);
            if (!instance->prepareEvaluation(m_camera, vertices, indices)) {
                if (!interfaceBuffers) {
                    space.take(instance);   // its space stays used
                    ++next;
                    continue;
                }
                // With interface buffers a failure in a partly used set is tried once more in a
                // fresh one.
                if (!space.untouched())
                    break;
                ++next;
                continue;
            }
            space.take(instance);
            list.entries[list.count++] = {instance, instance->getShaderInstance()};
            ++next;
        }
        // The order matters: wait for the old batch, start the new one, then draw the old one
        // while the workers are busy with the new.
        if (previous >= 0)
            waitForBatch(static_cast<uint32_t>(previous));
        m_evaluation.start(set);
        if (previous >= 0) {
            // Evaluation into this set is over, so it can be unlocked ahead of the draws that use
            // it.
            space.close(static_cast<uint32_t>(previous));
            drawList(static_cast<uint32_t>(previous));
        }
        previous = static_cast<int32_t>(set);
        set ^= 1u;
    }
    // The loop leaves its last batch started but not drawn.
    if (previous >= 0) {
        waitForBatch(static_cast<uint32_t>(previous));
        space.close(static_cast<uint32_t>(previous));
        drawList(static_cast<uint32_t>(previous));
    }
    if (interfaceBuffers)
        m_renderInterface->createDynamicBuffers(0, 0, 0);
    return P_OK;
}

// Makes no use of the worker pool: each instance places its data and is drawn at once. When a set
// is full and the other is opened, the instances placed so far have therefore been drawn already.
PResult QueueDrawer::drawDirect(bool withBuffers)
{
    if (withBuffers) {
        const PResult result = createBuffers();
        if (result != P_OK)
            return result;
    }
    // Interface mode is passed even without buffers, which keeps the constructor from asking for
    // the render-instance buffer; the space is then not used.
    BatchSpace space(m_renderInterface, true, m_vertexSize, m_index16Size, m_index32Size);
    uint32_t set = 0;
    if (withBuffers)
        space.open(set);
    for (uint32_t i = 0; i < m_count; ++i) {
        PRenderInstance* instance = m_instances[i];
        void* vertices = nullptr;
        void* indices = nullptr;
        if (withBuffers) {
            if (!space.fits(instance)) {
                if (space.untouched())
                    continue;   // larger than a whole set
                space.close(set);
                set ^= 1u;
                space.open(set);
                // Too large even for an empty set: the instance is skipped and the set stays
                // untouched for the next one.
                if (!space.fits(instance))
                    continue;
            }
            space.positions(instance, &vertices, &indices);
        }
        if (!instance->isBound())
            instance->bind();
        // Passed to placeDynamicData by address and then on to endDynamicData, so the three calls
        // must stay in this order.
        uintptr_t reservation = 0;
        m_renderInterface->beginDynamicData(reinterpret_cast<uintptr_t>(instance));
        instance->placeDynamicData(m_renderInterface, vertices, indices, &reservation);
        m_renderInterface->endDynamicData(reservation);
        if (withBuffers)
            space.take(instance);
        m_binding.draw(instance, instance->getShaderInstance());
    }
    if (withBuffers) {
        space.close(set);
        m_renderInterface->createDynamicBuffers(0, 0, 0);
    }
    return P_OK;
}

} // namespace

void setRenderInterfaceBuffers(bool flag)
{
    s_renderInterfaceBuffers = flag;
}

bool getRenderInterfaceBuffers()
{
    return s_renderInterfaceBuffers;
}

// Draws what a finished walk has queued, with one shader context for both queues. Transparent
// instances come last so that they blend over the opaque ones; an error in the opaque queue leaves
// them undrawn.
PResult renderQueues(PVisibleTraversal* traversal, PRenderInterface* renderInterface, uint32_t layerMask)
{
    if (!traversal || !renderInterface)
        return P_ERR_NULL_POINTER;
    PShaderContext* context = renderInterface->createShaderContext(traversal->camera, layerMask);
    if (!context)
        return P_ERR_OUT_OF_MEMORY;
    PResult result;
    {
        // The block ends the drawer, and with it the pass binding that uses the context, before
        // the context is destroyed below.
        QueueDrawer opaque(traversal, renderInterface, context);
        result = opaque.draw(traversal->opaqueQueue);
    }
    if (result == P_OK) {
        QueueDrawer transparent(traversal, renderInterface, context);
        result = transparent.draw(traversal->transparentQueue);
    }
    renderInterface->destroyShaderContext(context);
    return result;
}

namespace {

PResult renderFromCells(PRenderInterface* renderInterface, PNode* root, PCameraNode* camera, uint32_t layerMask,
                        PContextFactory factory, bool fromCells)
{
    if (!root || !camera)
        return P_ERR_NULL_POINTER;
    // The camera's matrices are brought up to date before the traversal is built on it, and the
    // context arena is reset before the walk starts.
    PNode::updateWorldMatrix(camera);
    camera->updateViewMatrices();
    PTraversalContext::resetArena();

    PVisibleTraversalTransformAndRender traversal(camera);
    traversal.layerMask = layerMask;
    if (fromCells) {
        PNodeListTraversal cells;
        const PResult result = findCellsAtCamera(camera, &cells, root);
        if (result != P_OK)
            return result;
        // When no cell is found the whole graph is walked. With several cells one traversal walks
        // them in turn, so their instances land in the same two queues and are drawn together.
        if (cells.count == 0)
            traversal.runSubtree(root, factory);
        for (uint32_t i = 0; i < cells.count; ++i)
            traversal.runSubtree(cells.nodes[i], factory);
    } else {
        traversal.runSubtree(root, factory);
    }
    return renderQueues(&traversal, renderInterface, layerMask);
}

} // namespace

PResult renderScene(PRenderInterface* renderInterface, PNode* root, PCameraNode* camera, uint32_t layerMask,
                    PContextFactory factory)
{
    return renderFromCells(renderInterface, root, camera, layerMask, factory, false);
}

PResult renderSceneFromCells(PRenderInterface* renderInterface, PNode* root, PCameraNode* camera,
                             uint32_t layerMask, PContextFactory factory)
{
    return renderFromCells(renderInterface, root, camera, layerMask, factory, true);
}

// With a camera, draws just the root that the camera hangs under. Without one, each root is drawn
// through a camera found in it, and roots that have none are skipped. The first error ends the
// loop; a database where nothing matches still gives P_OK.
PResult renderDatabase(uint32_t database, PRenderInterface* renderInterface, uint32_t width, uint32_t height,
                       uint32_t layerMask, PCameraNode* camera, PContextFactory factory)
{
    ListenerSlotGuard guard(database, false);
    PDatabase* db = guard.database;
    if (!db)
        return P_ERR_RESOURCE;
    if (camera && camera->getDatabase() != db)
        return P_ERR_INVALID_ARGUMENT;
    // Links still waiting for their targets mean an incomplete graph, so nothing is drawn until
    // they are resolved.
    if (db->pendingLinkCount() != 0)
        return P_ERR_NOT_INITIALIZED;

    PNode* cameraRoot = PNode::getRoot(camera);
    for (PObject* object = db->firstUpdateNode(); object; object = db->nextUpdateNode(object)) {
        PNode* root = static_cast<PNode*>(castToNode(object));
        if (!root)
            continue;
        PCameraNode* drawn = camera;
        if (camera) {
            if (root != cameraRoot)
                continue;
        } else {
            drawn = findCamera(root, false);
            if (!drawn)
                drawn = findCamera(root, true);
            if (!drawn)
                continue;
        }
        // A window without height (minimised) has no aspect: the camera keeps the one it has.
        if (height != 0)
            drawn->setAspect(static_cast<float>(width) / static_cast<float>(height));
        const PResult result = renderSceneFromCells(renderInterface, root, drawn, layerMask,
                                                    factory ? factory : &PTraversalContext::createDefault);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

// Draws one instance outside the queues, with its own shader instance unless another is given. It
// calls neither bind nor prepareEvaluation, so both are left to the caller.
PResult renderInstance(PRenderInstance* instance, PRenderInterface* renderInterface, PCameraNode* contextValue,
                       uint32_t passMask, PShaderInstance* shaderInstance)
{
    if (!instance || !renderInterface)
        return P_ERR_NULL_POINTER;
    if (!shaderInstance)
        shaderInstance = instance->getShaderInstance();
    if (!shaderInstance)
        return P_ERR_INSUFFICIENT_INFORMATION;
    PShaderGroup* group = shaderInstance->getShaderGroup();
    if (!group)
        return P_ERR_INSUFFICIENT_INFORMATION;
    PShaderInterface* shader = renderInterface->createShader(group);
    if (!shader)
        return P_ERR_INVALID_ARGUMENT;
    PShaderContext* context = renderInterface->createShaderContext(contextValue, passMask);
    if (!context)
        return P_ERR_OUT_OF_MEMORY;

    PResult result = P_OK;
    // No traversal supplies a stamp here, so a new one is taken.
    const uint32_t passes = shader->beginShader(context, static_cast<uint32_t>(newTraversalStamp()));
    for (uint32_t pass = 0; pass < passes && result == P_OK; ++pass) {
        if (!shader->isPassEnabled(context, pass) || !shader->beginPass(context, pass))
            continue;
        shader->bindShaderInstance(context, shaderInstance);
        // After a failure the shader instance is still finished and the pass ended; the loop
        // condition then stops further passes.
        if (!drawInPass(shader, context, instance, renderInterface))
            result = P_ERR_SYSTEM;
        shader->finishShaderInstance(context, shaderInstance);
        shader->endPass(context, pass);
    }
    shader->endShader(context);
    renderInterface->destroyShaderContext(context);
    return result;
}

// ---- binding every database to an interface ----------------------------------------------------------

int32_t PDatabaseTraversalBindSource::visitObject(PObject* object)
{
    if (object && object->isA(&PRenderDataSource::s_typeRecord)) {
        auto* source = static_cast<PRenderDataSource*>(object);
        // A source that already has packets is passed over. For the others the index range is
        // updated first, so that bind works with the current one.
        if (source->packetCount() == 0) {
            if (PRenderIndexSource* indices = source->getIndexSource())
                indices->updateIndexRange();
            source->bind(m_renderInterface);
        }
    }
    return 1;
}

// Prepares the whole list of compiled shaders of a group. Objects of other classes are passed over
// with the same result of 1.
int32_t PDatabaseTraversalBindShader::visitObject(PObject* object)
{
    if (object && object->isA(&PShaderGroup::s_typeRecord)) {
        auto* group = static_cast<PShaderGroup*>(object);
        for (PShader* shader = group->firstCompiledShader(); shader; shader = shader->nextCompiledShader)
            shader->prepareBindings(m_renderInterface);
    }
    return 1;
}

// Makes two separate walks, sources before shaders. What happens to single objects is not reported
// back, so the result is P_OK in either case.
PResult bindDatabasesToRenderInterface(PRenderInterface* renderInterface)
{
    PDatabaseTraversalBindSource sources(renderInterface);
    sources.run();
    PDatabaseTraversalBindShader shaders(renderInterface);
    shaders.run();
    return P_OK;
}

} // namespace ZEMA
