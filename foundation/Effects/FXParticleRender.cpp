/*
 * Turns live particles into vertex and index data and draws them through a shared table of render
 * slots. The slot table is built for the first user and torn down with the last. In each frame an
 * instance's builder, either quads or ribbon, takes slots from the table in order, fills their
 * arrays and uploads them as it closes them. renderParticleInstance then draws the slots listed in
 * the instance, so building has to come before drawing. The slots belong to the table, and their
 * shader instance is lent for the length of one draw call.
 */
#include "foundation/Effects/FXParticleRender.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <cstdio>
#include <cstdlib>

#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/PMatrix4.h"
#include "engine/core/PObject.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PShaderPassStates.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderInterface.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/renderdata/PSegmentSet.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/Effects/FXMaterial.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "foundation/Effects/FXLogic.h"
#include "foundation/Effects/FXParticle.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXShader.h"

using namespace ZEMA;

// Owns the slots. Pointers from particleRenderSlot point into this array and die with it when the
// last user releases.
static std::unique_ptr<ParticleRenderSlot[]> slotTable;
static int32_t slotUsers = 0;
// Index of the next slot to hand out, and so also the number handed out in the current frame.
static int32_t slotsTaken = 0;

// T must be the type described by T::s_typeRecord, because the created object is cast without a
// check. The creation result is dropped here, so callers test for null.
template <class T>
static T* createNamed(PDatabase* database, const char* baseName)
{
    PUniqueName name(database, "%s", baseName);
    if (!name.name())
        return nullptr;
    PResult result = P_OK;
    return static_cast<T*>(database->createNewObject(&T::s_typeRecord, name.name(), &result));
}

// Also cleans up a slot whose creation stopped half way, which is why the members are tested
// before use. The order matters: the shader instance is unhooked while the stream instance still
// exists, and the render node leaves its parent before it is deleted.
static void releaseSlotObjects(ParticleRenderSlot* slot)
{
    if (slot->streamInstance)
        slot->streamInstance->setShaderInstance(nullptr, 1);
    if (slot->renderNode) {
        if (PNode* parentNode = slot->renderNode->getParent())
            PNode::removeChild(parentNode, slot->renderNode);
        delete slot->renderNode;  // its stream instance goes with it
    }
    // Creation that stopped before the segment set has just the two loose sources to free.
    if (slot->segmentSet)
        ThreadedRenderInterfaceAction::destroySegmentSet(slot->segmentSet);
    else
        deleteLooseRenderData(slot->dataSource, slot->indexSource);
    delete slot->node;
    // The cleared pointers are what makes releaseParticleRenderSlots skip a slot that was already
    // released after a failed creation.
    slot->database = nullptr;
    slot->node = nullptr;
    slot->renderNode = nullptr;
    slot->segmentSet = nullptr;
    slot->dataSource = nullptr;
    slot->indexSource = nullptr;
    slot->streamInstance = nullptr;
}

// Returns 0 on success and a non-zero code otherwise. Every object is stored in the slot as soon
// as it exists, so after a failure the caller can pass the half-built slot to releaseSlotObjects;
// nothing is undone here.
int32_t createParticleRenderSlot(ParticleRenderSlot* slot, PDatabase* db)
{
    if (!db)
        return 1;
    slot->database = db;
    void* world = worldScene ? static_cast<void*>(worldScene->root) : nullptr;
    PUniqueName nodeName(db, "%p%d", world, std::rand());
    PResult result = P_OK;
    slot->node = nodeName.name() ? static_cast<PNode*>(db->createNewObject(&PRootNode::s_typeRecord, nodeName.name(), &result))
                                 : nullptr;
    // A missing node can come with a result that still says P_OK, for example when no unique name
    // was made, so 13 stands in to keep the return value non-zero.
    if (!slot->node)
        return result ? result : 13;
    slot->indexSource = createNamed<PRenderIndexSource>(db, "ParticleRenderIndexSource");
    if (!slot->indexSource)
        return 13;
    // Sized for the largest index count a slot may hold; uploads later set the count actually
    // used.
    if ((result = slot->indexSource->setIndexData("uint", ParticleRenderSlot::INDICES, P_PRIMITIVE_TRIANGLES)) != P_OK)
        return result;
    auto* pattern = static_cast<uint32_t*>(slot->indexSource->indexData);
    // Starting pattern for 128 quads of four vertices, 512 in total. Quad 1 has v = 4 and gets 4,
    // 5, 6, 5, 7, 6. The first upload replaces it with the slot's own indices.
    for (uint32_t q = 0; q < 128 && pattern; ++q) {
        const uint32_t v = q * 4;
        const uint32_t six[6] = {v, v + 1, v + 2, v + 1, v + 3, v + 2};
        std::memcpy(pattern + q * 6, six, sizeof six);
    }
    slot->dataSource = createNamed<PRenderDataSource>(db, "ParticleRenderDataSource");
    if (!slot->dataSource)
        return 13;
    slot->dataSource->setIndexSource(slot->indexSource);
    if ((result = slot->dataSource->createStreams(3, false)) != P_OK)
        return result;
    PDataBlock* blocks[3] = {};
    for (uint32_t s = 0; s < 3; ++s) {
        PRenderStream* stream = slot->dataSource->getStream(s);
        blocks[s] = stream ? stream->dataBlock : nullptr;
        if (!blocks[s])
            return 13;
    }
    // The sizes count floats for 512 vertices: 512 * 3 = 1536 and 512 * 4 = 2048. They must stay
    // in step with the byte sizes in uploadParticleRenderSlot, which copies whole arrays into
    // these blocks.
    if ((result = blocks[0]->addSubStream(1536, "float3", "Vertex")) != P_OK ||
        (result = blocks[1]->addSubStream(2048, "float4", "Normal")) != P_OK ||
        (result = blocks[2]->addSubStream(2048, "float4", "ST")) != P_OK)
        return result;
    slot->segmentSet = createNamed<PSegmentSet>(db, "ParticleSegmentSet");
    if (!slot->segmentSet)
        return 13;
    if ((result = slot->segmentSet->setSegmentCount(1)) != P_OK ||
        (result = slot->segmentSet->setLink(0, slot->dataSource)) != P_OK)
        return result;
    slot->renderNode = createNamed<PTextureRenderNode>(db, "renderNode");
    if (!slot->renderNode)
        return 13;
    slot->streamInstance = createNamed<PRenderStreamInstance>(db, "ParticleStreamInstance");
    if (!slot->streamInstance)
        return 13;
    slot->streamInstance->setOwner(slot->renderNode);
    if ((result = slot->streamInstance->addSource(slot->dataSource, PLinkHandler::defaultResolver())) != P_OK ||
        (result = slot->streamInstance->setIndexSource(slot->dataSource, PLinkHandler::defaultResolver())) != P_OK ||
        (result = slot->renderNode->addRenderInstance(slot->streamInstance)) != P_OK)
        return result;
    return PNode::addChild(slot->node, slot->renderNode);
}

// Copies the slot's arrays into the engine buffers. The vertex streams are copied at full length
// whatever the index count, so stale vertices may travel along, but no index refers to them.
void uploadParticleRenderSlot(ParticleRenderSlot* slot)
{
    if (!slot->dataSource || !slot->indexSource)
        return;
    const float* sources[3] = {slot->vertex, slot->normal, slot->st};
    const size_t sizes[3] = {512 * 3 * sizeof(float), 512 * 4 * sizeof(float), 512 * 4 * sizeof(float)};
    for (uint32_t s = 0; s < 3; ++s) {
        PRenderStream* stream = slot->dataSource->getStream(s);
        PDataBlock* block = stream ? stream->dataBlock : nullptr;
        // A stream without mapped data is skipped and the others are still copied.
        if (!block || !block->getData())
            continue;
        std::memcpy(block->getData(), sources[s], sizes[s]);
        block->markDirty(1);
    }
    const uint32_t count = static_cast<uint32_t>(slot->indexCount);
    // setIndexData has to run before the copy: it sets the element count and primitive type, and
    // the destination pointer is read after it.
    if (slot->indexSource->setIndexData("uint", count, slot->primitiveType) == P_OK && slot->indexSource->indexData)
        std::memcpy(slot->indexSource->indexData, slot->index, count * sizeof(uint32_t));
    slot->indexSource->markDirty(1);
}

// Each call adds a user and needs a matching releaseParticleRenderSlots. The table is built once;
// if the database lock fails, the slots exist but stay without engine objects, and later calls do
// not retry while the table is there.
void createParticleRenderSlots()
{
    if (!slotTable) {
        slotTable.reset(new ParticleRenderSlot[PARTICLE_RENDER_SLOTS]);
        PDatabaseLock lock(presentationDatabase(), false);
        // A slot that fails is emptied and left in the table, so the indices of the others do not
        // shift. The draw code skips it because its node is null.
        if (lock)
            for (int32_t i = 0; i < PARTICLE_RENDER_SLOTS; ++i)
                if (createParticleRenderSlot(&slotTable[i], lock.get()) != 0)
                    releaseSlotObjects(&slotTable[i]);
    }
    ++slotUsers;
}

void releaseParticleRenderSlots()
{
    // Extra calls with no users left do nothing. The inner block ends the database lock before the
    // table itself is freed.
    if (slotUsers > 0 && --slotUsers == 0) {
        {
            PDatabaseLock lock(presentationDatabase(), false);
            for (int32_t i = 0; i < PARTICLE_RENDER_SLOTS; ++i)
                if (slotTable[i].node || slotTable[i].indexSource)
                    releaseSlotObjects(&slotTable[i]);
        }
        slotTable.reset();
        slotsTaken = 0;
    }
}

int32_t particleRenderSlotUsers() { return slotUsers; }

// Null means no table or an index out of range; SlotWriter::open relies on this to notice that the
// slots have run out.
ParticleRenderSlot* particleRenderSlot(int32_t index)
{
    if (!slotTable || index < 0 || index >= PARTICLE_RENDER_SLOTS)
        return nullptr;
    return &slotTable[index];
}

// The effects clock moves once a frame: a new value means a new frame, whose instances take the
// slots from the first again.
static float slotFrameClock = -1.0f;

// Makes the slots available again from index 0 without touching their contents. Recording the
// clock stops open from resetting again within the same frame.
void resetParticleRenderSlots()
{
    slotsTaken = 0;
    slotFrameClock = fxClock;
}

int32_t particleRenderSlotsTaken() { return slotsTaken; }

// Packs two channels into one float, a in the low byte and b in the high byte. With a = 1 and b =
// 0.5 the result is 255 + 127 * 256 = 32767, as 127.5 is cut to 127. The largest value, 65535, is
// still exact in a float. Inputs must lie in 0 to 1, since a larger a would carry into b.
float packColorPair(float a, float b)
{
    return static_cast<float>(static_cast<int32_t>(a * 255.0f) + static_cast<int32_t>(b * 255.0f) * 256);
}

namespace {

// The slot being filled for one instance: opened on demand, its index count stored on closing.
struct SlotWriter {
    FXParticleInst* instance;
    ParticleRenderSlot* slot = nullptr;
    int32_t indexCount = 0;

    // Uploads the current slot, if there is one, and can be called repeatedly. A count above the
    // slot's capacity is not stored, so the slot keeps the 0 set by open and is not drawn.
    void close()
    {
        if (slot && indexCount <= ParticleRenderSlot::INDICES)
            slot->indexCount = indexCount;
        if (slot)
            uploadParticleRenderSlot(slot);
        slot = nullptr;
        indexCount = 0;
    }
    // Finishes the previous slot first, so a builder that returns on false loses nothing it has
    // already written.
    bool open(int32_t primitive)
    {
        close();
        // The first slot opened after the effects clock changes restarts the count for every
        // instance, so no separate call per frame is needed.
        if (fxClock != slotFrameClock)
            resetParticleRenderSlots();
        ParticleRenderSlot* next = particleRenderSlot(slotsTaken);
        if (!next)
            return false;
        ++slotsTaken;
        slot = next;
        slot->indexCount = 0;
        slot->primitiveType = primitive;
        // Slots are appended, so the instance's list has to be emptied before a rebuild or earlier
        // slots would be drawn too.
        instance->renderSlots.push_back(slot);
        return true;
    }
};

// Values for one vertex, spread over three streams: the corner goes to Vertex, position, edge and
// angle to Normal, and the packed colours with two transform diagonals to ST. The stream names
// therefore do not describe what the last two carry.
struct StepValues {
    float cornerX, cornerY, cornerZ;
    float x, y, edge, angle;
    float rg, ba, t00, t11;
};

inline void writeVertex(ParticleRenderSlot* s, int32_t v, const StepValues& k)
{
    float* vx = &s->vertex[v * 3];
    vx[0] = k.cornerX;
    vx[1] = k.cornerY;
    vx[2] = k.cornerZ;
    float* n = &s->normal[v * 4];
    n[0] = k.x;
    n[1] = k.y;
    n[2] = k.edge;
    n[3] = k.angle;
    float* st = &s->st[v * 4];
    st[0] = k.rg;
    st[1] = k.ba;
    st[2] = k.t00;
    st[3] = k.t11;
}

}  // namespace

// Writes four vertices and six indices per particle, 128 particles to a slot, so the 129th opens a
// second one. When no slot is left, the remaining particles are not drawn this time.
void buildParticleQuads(FXParticleInst* instance, FXQuickEmitter* emitter)
{
    SlotWriter out{instance};
    FXParticleLogic* logic = emitter->particleLogic();
    int32_t m = 0;
    for (Particle* p : instance->particles) {
        if (m == 0 && !out.open(ParticleRenderSlot::PRIMITIVE_TRIANGLES))
            return;
        out.slot->primitiveType = ParticleRenderSlot::PRIMITIVE_TRIANGLES;
        // Keys are evaluated first and the logic runs after them, so the size and scale read below
        // are those of this frame.
        evaluateParticleKeys(emitter, p);
        if (logic)
            logic->applyToParticle(p, emitter->logicSpread);
        const float w = p->size[0] * p->logicScale[0];
        const float h = p->size[1] * p->logicScale[1];
        const float eb = p->edgeScale[0], et = p->edgeScale[1];
        // A zero top edge would make the ratio infinite; the shader reads 1 as "untapered".
        const float ratio = et != 0.0f ? eb / et : 1.0f;
        StepValues k{0, 0, 0, p->x(), p->y(), ratio, p->logicRotation.z,
                     packColorPair(p->colour[0], p->colour[1]), packColorPair(p->colour[2], p->colour[3]),
                     p->transform.m[0][0], p->transform.m[1][1]};
        const int32_t v = m * 4;
        // Corner offsets are relative to the particle's centre, which is sent separately in k.x
        // and k.y. The third number is the corner's index in tenths, not a depth. With edge scales
        // 0.5 and 1 the lower edge is half as wide and its two corners carry the ratio 0.5, while
        // the upper ones carry 1.
        const float corners[4][4] = {{-w * eb, -h, 0.0f, ratio}, {-w * et, h, 0.1f, 1.0f},
                                     {w * eb, -h, 0.2f, ratio}, {w * et, h, 0.3f, 1.0f}};
        for (int c = 0; c < 4; ++c) {
            k.cornerX = corners[c][0];
            k.cornerY = corners[c][1];
            k.cornerZ = corners[c][2];
            k.edge = corners[c][3];
            writeVertex(out.slot, v + c, k);
        }
        uint32_t* idx = &out.slot->index[m * 6];
        const uint32_t b = static_cast<uint32_t>(v);
        idx[0] = b;
        idx[1] = b + 1;
        idx[2] = b + 2;
        idx[3] = b + 1;
        idx[4] = b + 2;
        idx[5] = b + 3;
        out.indexCount += 6;
        // Wraps to 0 after 128 quads, which makes the next particle open a new slot.
        m = (m + 1) & 127;
    }
    out.close();
}

static float distance(const Particle& a, const Particle& b)
{
    const float dx = b.transform.m[3][0] - a.transform.m[3][0];
    const float dy = b.transform.m[3][1] - a.transform.m[3][1];
    const float dz = b.transform.m[3][2] - a.transform.m[3][2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Draws the particles as one strip in list order, two vertices per step along a curve through
// neighbouring particles. It begins at the first particle with the values of a particle at life 0
// and ends at a newly spawned one placed by the emitter's transform.
void buildParticleRibbon(FXParticleInst* instance, FXQuickEmitter* emitter)
{
    if (instance->particles.empty())
        return;
    FXParticleLogic* logic = emitter->particleLogic();
    Particle head;
    spawnParticle(&head, instance->worldTransform, emitter);
    evaluateParticleKeys(emitter, &head);
    Particle tail;
    tail.reset();
    tail.life = 0.0f;
    tail.size[0] = tail.size[1] = 0.0f;
    evaluateParticleKeys(emitter, &tail);

    // Copied to a vector because the loop looks ahead by index and sometimes steps back.
    const std::vector<Particle*> list(instance->particles.begin(), instance->particles.end());
    const size_t n = list.size();
    SlotWriter out{instance};
    int32_t m = 0;
    bool wroteSteps = false;
    for (size_t i = 0; i < n; ++i) {
        // A segment adds at most 20 steps, so one starting at m = 107 ends at 127 and still fits;
        // from m = 108 a new slot is opened.
        if (m == 0 || m + 20 >= 128) {
            if (!out.open(ParticleRenderSlot::PRIMITIVE_STRIP))
                return;
            m = 0;
            // The new strip starts with the previous segment again so the ribbon stays joined.
            if (wroteSteps && i > 0)
                --i;
        }
        Particle* a = list[i];
        evaluateParticleKeys(emitter, a);
        Particle* b = nullptr;
        Particle* c = nullptr;
        // Particles at the same position as a are passed over, since they give the curve no
        // direction. c is the one after b, or b itself at the end of the list.
        for (size_t j = i + 1; j < n; ++j)
            if (distance(*a, *list[j]) > 0.0f) {
                b = list[j];
                c = j + 1 < n ? list[j + 1] : b;
                break;
            }
        if (!b) {
            // With no distinct particle ahead, the segment shrinks to a single step at the head,
            // which joins the ribbon to the emitter.
            a = b = c = &head;
        } else {
            evaluateParticleKeys(emitter, b);
            evaluateParticleKeys(emitter, c);
        }
        // Declared outside the if because a may point to it until the step loop ends. Working on a
        // copy leaves the first particle's own colour and size alone.
        Particle start;
        if (i == 0) {
            start = tail;
            start.transform.m[3][0] = a->transform.m[3][0];
            start.transform.m[3][1] = a->transform.m[3][1];
            start.transform.m[3][2] = a->transform.m[3][2];
            a = &start;
        }
        const float d = distance(*a, *b);
        // One step for every started 20 units: a distance of 45 gives 1 + 2 = 3 steps, and from
        // 380 upwards the limit of 20 applies.
        int32_t steps = 1 + static_cast<int32_t>(std::floor(d / 20.0f));
        if (steps > 20)
            steps = 20;
        out.indexCount += 2 * steps;
        const FXVec3 pa(a->x(), a->y(), a->transform.m[3][2]);
        const FXVec3 pb(b->x(), b->y(), b->transform.m[3][2]);
        const FXVec3 pc(c->x(), c->y(), c->transform.m[3][2]);
        for (int32_t j = 0; j < steps; ++j) {
            // t stops short of 1: three steps use 0, 1/3 and 2/3. The end point is left to the
            // next segment, which starts there.
            const float t = static_cast<float>(j) / static_cast<float>(steps);
            // A fresh particle for each step keeps the logic's scale from building up along the
            // ribbon and leaves the live particles unchanged.
            Particle scratch;
            scratch.reset();
            float colour[4];
            hermiteColor(a->colour, b->colour, c->colour, t, colour);
            const FXVec3 p = hermitePosition(pa, pb, pc, t);
            const float sizeY = hermiteScalar(a->size[1], b->size[1], c->size[1], t);
            if (logic)
                logic->applyToParticle(&scratch, emitter->logicSpread);
            const float dx = pb.x - p.x, dy = pb.y - p.y;
            const float len = std::sqrt(dx * dx + dy * dy);
            // Direction from this step towards b in the x-y plane. When the two coincide, as at
            // the head, there is no direction and the angle is 0.
            const float angle = len > 0.0f ? std::atan2(dy / len, dx / len) : 0.0f;
            const float h = sizeY * scratch.logicScale[1];
            // Both vertices of the pair share the centre and angle and differ just in the sign of
            // the half height.
            StepValues k{0, -h, 0, p.x, p.y, 1.0f, angle, packColorPair(colour[0], colour[1]),
                         packColorPair(colour[2], colour[3]), scratch.transform.m[0][0], scratch.transform.m[1][1]};
            writeVertex(out.slot, 2 * m, k);
            k.cornerY = h;
            writeVertex(out.slot, 2 * m + 1, k);
            out.slot->index[2 * m] = static_cast<uint32_t>(2 * m);
            out.slot->index[2 * m + 1] = static_cast<uint32_t>(2 * m + 1);
            m = (m + 1) & 127;
        }
        wroteSteps = true;
    }
    out.close();
}

// Decides whether a template belongs in the given pass. A null type counts as empty and matches
// pass 0. "Simple" is split by the quality flag between passes 1 and 3, so it is never drawn in
// both; an unknown type or pass draws nothing.
bool particlePassDraws(int32_t passKind, const char* passType, bool quality)
{
    const char* n = passType ? passType : "";
    switch (passKind) {
    case 0:
        return n[0] == '\0';
    case 1:
        return std::strcmp(n, "Simple") == 0 && !quality;
    case 2:
        return std::strcmp(n, "Distort") == 0;
    case 3:
        return std::strcmp(n, "Simple") == 0 && quality;
    case 4:
        return std::strcmp(n, "Light") == 0;
    default:
        return false;
    }
}

void applyParticleBlendMode(PRenderInterface* ri, int32_t blendMode)
{
    // Set before the switch so that an unknown mode still gets ordinary alpha blending.
    ri->setBlendFunc(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
    switch (blendMode) {
    case 0:
        ri->setBlendFuncSeparate(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA, P_BLEND_SRC_ALPHA,
                                 P_BLEND_ONE_MINUS_SRC_ALPHA);
        ri->setBlendEquation(P_BLEND_EQUATION_ADD, P_BLEND_EQUATION_ADD);
        break;
    case 1:
        // Additive: colour is source * alpha + destination, while the alpha channel keeps the
        // ordinary blend.
        ri->setBlendFuncSeparate(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
        ri->setBlendEquation(P_BLEND_EQUATION_ADD, P_BLEND_EQUATION_ADD);
        break;
    case 2:
        ri->setBlendFuncSeparate(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
        // The reversed equation subtracts the source from the destination, which darkens. With
        // source 0.5, alpha 0.5 and destination 0.8 the colour becomes 0.8 - 0.25 = 0.55. Alpha is
        // still added.
        ri->setBlendEquation(P_BLEND_EQUATION_REVERSE_SUBTRACT, P_BLEND_EQUATION_ADD);
        break;
    default:
        break;
    }
}

// Has to follow every applyParticleBlendMode, otherwise the subtracting equation of mode 2 would
// carry over into later draws.
void restoreParticleBlend(PRenderInterface* ri)
{
    ri->setBlendFuncSeparate(false, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA, P_BLEND_SRC_ALPHA,
                             P_BLEND_ONE_MINUS_SRC_ALPHA);
    ri->setBlendEquation(P_BLEND_EQUATION_ADD, P_BLEND_EQUATION_ADD);
    ri->setBlendFunc(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
}

void renderParticleInstance(FXParticleInst* instance, void* camera, void* argument)
{
    FXQuickEmitter* t = instance->emitter();
    if (!t)
        return;
    FXScene* scene = static_cast<FXScene*>(argument);
    // Without a scene there is no pass to compare with, so the instance is drawn regardless of its
    // pass type.
    if (scene) {
        const char* passType = t->shader && t->shader->editSetup ? t->shader->editSetup->passType : "";
        if (!particlePassDraws(scene->passKind, passType, t->quality))
            return;
    }
    FXVec3 world;
    instance->getWorldPosition(&world);
    // Without soft particles a large constant replaces the real depth. The value reaches the
    // shader as zOffset below.
    instance->emitterDepth = t->softParticle ? world.z : 100000.0f;
    PShaderInstance* shaderInstance = instance->shader ? instance->shader->shaderInstance : nullptr;
    for (ParticleRenderSlot* slot : instance->renderSlots) {
        if (!slot->node)
            continue;
        if (shaderInstance && slot->streamInstance)
            slot->streamInstance->setShaderInstance(shaderInstance, 1);
        PMatrix4 identity;
        identity.identity();
        setNodeWorldTransform(slot->node, identity);  // particles are stored in world coordinates
        if (shaderInstance && t->shader)
            FXShader::updateCameraParameters(shaderInstance, t->shader.get());
    }
    PRenderInterface* ri = fxRenderInterface();
    if (instance->isVisible() && ri) {
        applyParticleBlendMode(ri, t->blendMode);
        if (t->shader) {
            // The parameter lives on the template's shader, which other instances may share, so it
            // is set again before each instance's draw and ahead of the shader update. A negative
            // index means the shader has no such parameter.
            if (t->shader->findParameter("zOffset") >= 0)
                t->shader->setParameterByName("zOffset", instance->emitterDepth, 0.0f, 0.0f, 0.0f);
            t->shader->update(scene);
        }
        for (ParticleRenderSlot* slot : instance->renderSlots)
            if (slot->node && slot->indexCount >= 3 && camera)
                renderSceneFast(static_cast<PCameraNode*>(camera), ri, slot->node);
        restoreParticleBlend(ri);
    }
    // Runs even when nothing was drawn, because the shader instance was attached before the
    // visibility test. The slots pass to other instances in later frames and must not keep a
    // pointer to this one's shader instance.
    for (ParticleRenderSlot* slot : instance->renderSlots)
        if (slot->streamInstance)
            slot->streamInstance->setShaderInstance(nullptr, 1);
}
