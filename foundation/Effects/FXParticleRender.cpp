#include "foundation/Effects/FXParticleRender.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/materials/PShaderPassStates.h"
#include "engine/renderdata/PRenderInterface.h"
#include "foundation/Effects/FXLogic.h"
#include "foundation/Effects/FXParticle.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXShader.h"

using namespace ZEMA;

static std::unique_ptr<ParticleRenderSlot[]> slotTable;
static int32_t slotUsers = 0;
static int32_t slotsTaken = 0;

void createParticleRenderSlots()
{
    if (!slotTable)
        slotTable.reset(new ParticleRenderSlot[PARTICLE_RENDER_SLOTS]);
    ++slotUsers;
}

void releaseParticleRenderSlots()
{
    if (slotUsers > 0 && --slotUsers == 0) {
        slotTable.reset();
        slotsTaken = 0;
    }
}

int32_t particleRenderSlotUsers() { return slotUsers; }

ParticleRenderSlot* particleRenderSlot(int32_t index)
{
    if (!slotTable || index < 0 || index >= PARTICLE_RENDER_SLOTS)
        return nullptr;
    return &slotTable[index];
}

// The effects clock moves once a frame: a new value means a new frame, whose instances take the
// slots from the first again.
static float slotFrameClock = -1.0f;

void resetParticleRenderSlots()
{
    slotsTaken = 0;
    slotFrameClock = fxClock;
}

int32_t particleRenderSlotsTaken() { return slotsTaken; }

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

    void close()
    {
        if (slot && indexCount <= ParticleRenderSlot::INDICES)
            slot->indexCount = indexCount;
        slot = nullptr;
        indexCount = 0;
    }
    bool open(int32_t primitive)
    {
        close();
        if (fxClock != slotFrameClock)
            resetParticleRenderSlots();
        ParticleRenderSlot* next = particleRenderSlot(slotsTaken);
        if (!next)
            return false;
        ++slotsTaken;
        slot = next;
        slot->indexCount = 0;
        slot->primitiveType = primitive;
        instance->renderSlots.push_back(slot);
        return true;
    }
};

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

void buildParticleQuads(FXParticleInst* instance, FXQuickEmitter* emitter)
{
    SlotWriter out{instance};
    FXParticleLogic* logic = emitter->particleLogic();
    int32_t m = 0;
    for (Particle* p : instance->particles) {
        if (m == 0 && !out.open(ParticleRenderSlot::PRIMITIVE_TRIANGLES))
            return;
        out.slot->primitiveType = ParticleRenderSlot::PRIMITIVE_TRIANGLES;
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

    const std::vector<Particle*> list(instance->particles.begin(), instance->particles.end());
    const size_t n = list.size();
    SlotWriter out{instance};
    int32_t m = 0;
    bool wroteSteps = false;
    for (size_t i = 0; i < n; ++i) {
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
        for (size_t j = i + 1; j < n; ++j)
            if (distance(*a, *list[j]) > 0.0f) {
                b = list[j];
                c = j + 1 < n ? list[j + 1] : b;
                break;
            }
        if (!b) {
            a = b = c = &head;
        } else {
            evaluateParticleKeys(emitter, b);
            evaluateParticleKeys(emitter, c);
        }
        Particle start;
        if (i == 0) {
            start = tail;
            start.transform.m[3][0] = a->transform.m[3][0];
            start.transform.m[3][1] = a->transform.m[3][1];
            start.transform.m[3][2] = a->transform.m[3][2];
            a = &start;
        }
        const float d = distance(*a, *b);
        int32_t steps = 1 + static_cast<int32_t>(std::floor(d / 20.0f));
        if (steps > 20)
            steps = 20;
        out.indexCount += 2 * steps;
        const FXVec3 pa(a->x(), a->y(), a->transform.m[3][2]);
        const FXVec3 pb(b->x(), b->y(), b->transform.m[3][2]);
        const FXVec3 pc(c->x(), c->y(), c->transform.m[3][2]);
        for (int32_t j = 0; j < steps; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(steps);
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
            const float angle = len > 0.0f ? std::atan2(dy / len, dx / len) : 0.0f;
            const float h = sizeY * scratch.logicScale[1];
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
    ri->setBlendFunc(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
    switch (blendMode) {
    case 0:
        ri->setBlendFuncSeparate(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA, P_BLEND_SRC_ALPHA,
                                 P_BLEND_ONE_MINUS_SRC_ALPHA);
        ri->setBlendEquation(P_BLEND_EQUATION_ADD, P_BLEND_EQUATION_ADD);
        break;
    case 1:
        ri->setBlendFuncSeparate(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
        ri->setBlendEquation(P_BLEND_EQUATION_ADD, P_BLEND_EQUATION_ADD);
        break;
    case 2:
        ri->setBlendFuncSeparate(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
        ri->setBlendEquation(P_BLEND_EQUATION_REVERSE_SUBTRACT, P_BLEND_EQUATION_ADD);
        break;
    default:
        break;
    }
}

void restoreParticleBlend(PRenderInterface* ri)
{
    ri->setBlendFuncSeparate(false, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA, P_BLEND_SRC_ALPHA,
                             P_BLEND_ONE_MINUS_SRC_ALPHA);
    ri->setBlendEquation(P_BLEND_EQUATION_ADD, P_BLEND_EQUATION_ADD);
    ri->setBlendFunc(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
}

void renderParticleInstance(FXParticleInst* instance, void* /*camera*/, void* argument)
{
    FXQuickEmitter* t = instance->emitter();
    if (!t)
        return;
    FXScene* scene = static_cast<FXScene*>(argument);
    if (scene) {
        const char* passType = t->shader && t->shader->editSetup ? t->shader->editSetup->passType : "";
        if (!particlePassDraws(scene->passKind, passType, t->quality))
            return;
    }
    FXVec3 world;
    instance->getWorldPosition(&world);
    instance->emitterDepth = t->softParticle ? world.z : 100000.0f;
    if (!instance->isVisible())
        return;
    PRenderInterface* ri = fxRenderInterface();
    if (!ri)
        return;
    applyParticleBlendMode(ri, t->blendMode);
    if (t->shader) {
        if (t->shader->findParameter("zOffset") >= 0)
            t->shader->setParameterByName("zOffset", instance->emitterDepth, 0.0f, 0.0f, 0.0f);
        t->shader->update(scene);
    }
    restoreParticleBlend(ri);
}
