/*
 * Simulates particles: an emitter is a shared template of ranges and keys, and instances own the
 * live particles, borrowed from one fixed pool. An instance's update ages and moves its particles,
 * returns the dead to the pool, emits new ones for the time that has passed and then builds
 * vertices, which renderPass draws. An emitter can also run by itself, by lending itself to a
 * private preview instance for the length of a call. The random source and the pool are shared by
 * all emitters and instances.
 */
#include "foundation/Effects/FXParticle.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/Effects/FXParticleRender.h"
#include "foundation/Effects/FXShader.h"
#include "foundation/IEngine.h"

// Points are row vectors with the translation in row 3, so in a * b the left matrix acts first.
FXMatrix FXMatrix::operator*(const FXMatrix& o) const
{
    FXMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += m[i][k] * o.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

void FXMatrix::transformPoint(float x, float y, float z, float out[4]) const
{
    for (int j = 0; j < 4; ++j)
        out[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
}

// Leaves out row 3, so directions and speeds turn and scale with the matrix but are not moved by
// it.
void FXMatrix::rotateVector(float x, float y, float z, float out[3]) const
{
    for (int j = 0; j < 3; ++j)
        out[j] = x * m[0][j] + y * m[1][j] + z * m[2][j];
}

static FXRandFn randSource = &std::rand;

// Null restores std::rand. With a repeatable source the order of the draws decides the result, so
// adding or moving a draw changes the particles that follow.
void setParticleRand(FXRandFn fn) { randSource = fn ? fn : &std::rand; }
// Masked to 0..32767 whatever the source returns, so unitRand covers 0 to 1 with both ends
// included.
int particleRand() { return randSource() & 0x7FFF; }
static float unitRand() { return static_cast<float>(particleRand()) / 32767.0f; }

// Gives a reused record neutral values before spawnParticle fills it in; poolIndex is left alone
// because it names the record, not its current use. A particle emitted without a template keeps
// these values.
void Particle::reset()
{
    logicOffset = FXVec3();
    logicRotation = FXVec3();
    logicScale[0] = logicScale[1] = 1.0f;
    transform = FXMatrix();
    for (float& c : colour)
        c = 1.0f;
    // The remainder 0..9 plus 3, over 100, gives 0.03 to 0.12.
    const float vx = static_cast<float>(particleRand() % 10 + 3) / 100.0f;
    const float vy = static_cast<float>(particleRand() % 10 + 3) / 100.0f;
    velocity = FXVec3(vx, vy, 0.0f);
    speedScale = 1.0f;
    life = 1.0f;
    size[0] = size[1] = 0.1f;
    edgeScale[0] = edgeScale[1] = 1.0f;
}

// ---- pool -------------------------------------------------------------------------------------

static Particle poolRecords[ParticlePool::SIZE];
static std::vector<Particle*> poolFree;
static bool poolReady = false;

// Lists every record as free, so it must not run while instances still hold particles: their
// records would be handed out a second time.
void ParticlePool::init()
{
    poolFree.clear();
    poolFree.reserve(SIZE);
    for (int32_t i = 0; i < SIZE; ++i) {
        Particle& p = poolRecords[i];
        p.logicOffset = FXVec3();
        p.logicRotation = FXVec3();
        p.logicScale[0] = p.logicScale[1] = 1.0f;
        p.poolIndex = i;
        poolFree.push_back(&p);
    }
    poolReady = true;
}

void ParticlePool::shutdown()
{
    // Swapping with an empty vector gives up the memory, which clear() would keep. The next take()
    // or freeCount() sets the pool up again.
    std::vector<Particle*>().swap(poolFree);
    poolReady = false;
}

Particle* ParticlePool::take()
{
    if (!poolReady)
        init();
    if (poolFree.empty())
        return nullptr;
    // The free list is a stack, so the record given back last is the first to be reused.
    Particle* p = poolFree.back();
    poolFree.pop_back();
    return p;
}

// A particle must be given back once only. Nothing here looks for duplicates, and a record listed
// twice would end up with two owners.
void ParticlePool::give(Particle* particle)
{
    if (particle)
        poolFree.push_back(particle);
}

size_t ParticlePool::freeCount()
{
    if (!poolReady)
        init();
    return poolFree.size();
}

Particle* ParticlePool::record(int32_t index)
{
    return index >= 0 && index < SIZE ? &poolRecords[index] : nullptr;
}

// Placed after the records and the free list because statics in one source file are initialised in
// the order they are defined.
static const bool poolInitialised = (ParticlePool::init(), true);

// ---- keys ---------------------------------------------------------------------------------------

// The first key later than x, interpolated from its predecessor; before the first key its value,
// after the last key the last value.
template <class Key, int N, class Get>
static void lookupKeys(const std::vector<Key>& keys, float x, float* out, Get get)
{
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].time > x) {
            if (i == 0) {
                for (int c = 0; c < N; ++c)
                    out[c] = get(keys[0], c);
                return;
            }
            const Key& a = keys[i - 1];
            const Key& b = keys[i];
            // The key before was not later than x and this one is, so the divisor is above zero
            // even when keys share a time. Keys at 0 and 1 with values 2 and 4 give 2.5 at x =
            // 0.25.
            const float t = (x - a.time) / (b.time - a.time);
            for (int c = 0; c < N; ++c)
                out[c] = get(a, c) + t * (get(b, c) - get(a, c));
            return;
        }
    }
    // Also reached with no keys at all, where each component becomes 1.
    for (int c = 0; c < N; ++c)
        out[c] = keys.empty() ? 1.0f : get(keys.back(), c);
}

void lookupColorKeys(const std::vector<ColorKey>& keys, float x, float out[4])
{
    // Indexing from r needs the four colour components to stay adjacent floats in that order.
    lookupKeys<ColorKey, 4>(keys, x, out, [](const ColorKey& k, int c) { return (&k.r)[c]; });
}

void lookupSizeKeys(const std::vector<SizeKey>& keys, float x, float out[2])
{
    lookupKeys<SizeKey, 2>(keys, x, out, [](const SizeKey& k, int c) { return (&k.x)[c]; });
}

// Turns life, which falls towards 0, into a key time that rises towards 1. Life is a share of the
// longest lifetime, so with a lifeRange of 1 to 2 a particle given 1 second starts at life 0.5 and
// begins halfway along the keys.
void evaluateParticleKeys(FXQuickEmitter* emitter, Particle* particle)
{
    float x = 1.0f - particle->life;
    if (x < 0.0f)
        x = 0.0f;
    lookupColorKeys(emitter->colorKeys, x, particle->colour);
    float s[2];
    lookupSizeKeys(emitter->sizeKeys, x, s);
    // Size keys are multiples of half the texture size; without a shader, 256 stands in for it, so
    // a key of 1 gives a size of 256.
    float hx = 256.0f, hy = 256.0f;
    if (emitter->shader)
        emitter->shader->getTextureHalfSize(&hx, &hy);
    particle->size[0] = s[0] * hx;
    particle->size[1] = s[1] * hy;
}

// ---- spawning -----------------------------------------------------------------------------------

void spawnParticle(Particle* p, const FXMatrix& m, FXQuickEmitter* t)
{
    p->reset();
    float u = 0.0f, v = 0.0f;
    // Mode 1 picks a point in a square and mode 2 in a disc; other modes leave the particle at the
    // centre.
    if (t->emitMode == 1) {
        u = unitRand() * 2.0f - 1.0f;
        v = unitRand() * 2.0f - 1.0f;
    } else if (t->emitMode == 2) {
        const float angle = unitRand() * 2.0f * 3.1415927f;
        // The square root spreads points evenly over the disc: a draw of 0.25 gives radius 0.5,
        // and the disc inside that radius holds a quarter of the area.
        const float radius = std::sqrt(unitRand());
        u = std::cos(angle) * radius;
        v = std::sin(angle) * radius;
    }
    // emitScale is the full width, so 100 gives u from -50 to 50.
    u = t->emitScale[0] * 0.5f * u;
    v = t->emitScale[1] * 0.5f * v;
    for (float& c : p->colour)
        c = 1.0f;
    float w[4];
    m.transformPoint(u, v, 0.0f, w);
    p->transform = m;
    // The offset is added after the transform, so the instance's rotation and scale do not affect
    // it.
    p->transform.m[3][0] = w[0] + t->offset[0];
    p->transform.m[3][1] = w[1] + t->offset[1];
    p->transform.m[3][2] = w[2];
    // With a lifeRange of 1 to 4 and a drawn lifetime of 2, life starts at 0.5. updateBy takes off
    // dt / 4, so it reaches 0 after 2 seconds.
    const float lifetime = t->lifeRange[0] + unitRand() * (t->lifeRange[1] - t->lifeRange[0]);
    // A zero longest lifetime would divide by zero: such a particle is born dead.
    p->life = t->lifeRange[1] != 0.0f ? lifetime / t->lifeRange[1] : 0.0f;
    p->size[0] = p->size[1] = 1.0f;
    const float speed = t->speedRange[0] + unitRand() * (t->speedRange[1] - t->speedRange[0]);
    // Degrees to radians. Angle 0 points along local +y and 90 along local -x.
    const float angle = (t->angleRange[0] + unitRand() * (t->angleRange[1] - t->angleRange[0])) * 0.017453292f;
    float world[3];
    m.rotateVector(-std::sin(angle) * speed, std::cos(angle) * speed, 0.0f, world);
    // The z part is dropped, so particles keep the depth they were born at. The instance's scale
    // is part of the matrix and so changes the speed too.
    p->velocity = FXVec3(world[0], world[1], 0.0f);
}

// ---- template -------------------------------------------------------------------------------------

FXQuickEmitter::FXQuickEmitter()
{
    createParticleRenderSlots();
    preview.set(new FXParticleInst());
    // Clears the low two flag bits and keeps the visible bit: 0x0B becomes 0x08.
    preview->flags &= static_cast<uint8_t>(~3u);
    if (colorKeys.empty()) {
        colorKeys.push_back({1, 0, 0, 1, 0});
        colorKeys.push_back({0, 0.5f, 1, 1, 1});
    }
    if (sizeKeys.empty()) {
        sizeKeys.push_back({1, 1, 0});
        sizeKeys.push_back({1, 1, 1});
    }
    if (shader) {
        shader->setEditSetup(FXEditSetup::get(".\\Data\\Particle.fx"));
        char text[256];
        // No two living emitters share an address, and the random number makes a clash with an
        // earlier emitter at the same address unlikely.
        std::snprintf(text, sizeof text, "%p-%u instance", static_cast<void*>(this),
                      static_cast<unsigned>(particleRand()));
        fxCopyText(shader->name, sizeof shader->name, text);
    }
}

FXQuickEmitter::~FXQuickEmitter()
{
    releaseParticleRenderSlots();
    logic.reset();
    preview.reset();
}

void FXQuickEmitter::create(FXRef<FXSeriable>* out) { out->set(new FXQuickEmitter()); }

const FXPropertyTable& FXQuickEmitter::getProperties() { return fxPropertyTable("class FXQuickEmitter"); }

// Null when there is no logic or when it is of another kind, so callers must check.
FXParticleLogic* FXQuickEmitter::particleLogic() const { return dynamic_cast<FXParticleLogic*>(logic.get()); }

void FXQuickEmitter::update()
{
    // The preview holds the emitter for this call only. Both references are counted, so leaving it
    // set would make a cycle in which neither object is freed. Someone must already hold the
    // emitter: from a count of 0, setting and clearing the source would destroy it during the
    // call.
    preview->setSource(this);
    preview->update();
    preview->setSource(nullptr);
}

void FXQuickEmitter::renderPass(void* camera, void* argument)
{
    preview->setSource(this);
    preview->renderPass(camera, argument);
    preview->setSource(nullptr);
}

void FXQuickEmitter::createInstance(FXRef<FXEffect>* out)
{
    FXParticleInst* inst = new FXParticleInst();
    // The caller's reference takes the instance before anything else; the instance then holds a
    // counted reference to this emitter and keeps it alive.
    out->set(inst);
    inst->setSource(this);
}

void FXQuickEmitter::writeProperties(TiXmlElement* element)
{
    if (shader)
        shader->writeElements(element);
    writeVector2Element(element, "offset", offset);
    writeBoolElement(element, "drawmode", ribbon);
    writeBoolElement(element, "softparticle", softParticle);
    writeBoolElement(element, "qualitymode", quality);
    writeFloatElement(element, "emitRate", emitRate);
    writeFloatElement(element, "gravityScale", gravityScale);
    writeVector2Element(element, "angleRange", angleRange);
    writeVector2Element(element, "speedRange", speedRange);
    writeVector2Element(element, "lifeRange", lifeRange);
    writeVector2Element(element, "spinRange", spinRange);
    writeIntElement(element, "BlendMode", blendMode);
    writeIntElement(element, "EmitMode", emitMode);
    writeVector2Element(element, "EmitScale", emitScale);
    TiXmlElement colours("ColorKeyFrames");
    for (size_t i = 0; i < colorKeys.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "ColorKey%i", static_cast<int>(i));
        TiXmlElement key(name);
        writeVector4Element(&key, "Color", &colorKeys[i].r);
        key.SetAttribute("Time", [&] {
            char t[64];
            // Times are written with six decimals, so finer differences between keys are lost in a
            // round trip.
            std::snprintf(t, sizeof t, "%f", colorKeys[i].time);
            return std::string(t);
        }());
        // TinyXML inserts a copy, so the key must be complete before this call, and the same holds
        // for the two lists below.
        colours.InsertEndChild(key);
    }
    element->InsertEndChild(colours);
    TiXmlElement sizes("SizeKeyFrames");
    for (size_t i = 0; i < sizeKeys.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "SizeKey%i", static_cast<int>(i));
        TiXmlElement key(name);
        writeVector2Element(&key, "Size", &sizeKeys[i].x);
        char t[64];
        std::snprintf(t, sizeof t, "%f", sizeKeys[i].time);
        key.SetAttribute("Time", t);
        sizes.InsertEndChild(key);
    }
    element->InsertEndChild(sizes);
    writeFloatElement(element, "logicspread", logicSpread);
    if (logic)
        writeLogicElement(element, logic.get());
}

// A key child counts only when it is named by its position; otherwise it appends a neutral key.
static bool keyChildMatches(TiXmlElement* child, const char* prefix, int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%i", prefix, index);
    return std::strcmp(child->Value(), name) == 0;
}

void FXQuickEmitter::readProperties(TiXmlElement* element)
{
    // Drops the constructor's default keys so they do not mix with the file's. If the element is
    // null or has no key lists, the lists stay empty and lookups give 1.
    colorKeys.clear();
    sizeKeys.clear();
    FXMaterial::readProperties(element);
    if (!element)
        return;
    for (TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
        readVector2Element(c, "offset", offset);
        readFloatElement(c, "emitRate", &emitRate);
        readFloatElement(c, "gravityScale", &gravityScale);
        readVector2Element(c, "angleRange", angleRange);
        readVector2Element(c, "speedRange", speedRange);
        readVector2Element(c, "lifeRange", lifeRange);
        readVector2Element(c, "spinRange", spinRange);
        readIntElement(c, "BlendMode", &blendMode);
        readIntElement(c, "EmitMode", &emitMode);
        readVector2Element(c, "EmitScale", emitScale);
        readFloatElement(c, "logicspread", &logicSpread);
        readLogicElement(c, &logic);
        readBoolElement(c, "drawmode", &ribbon);
        readBoolElement(c, "softparticle", &softParticle);
        readBoolElement(c, "qualitymode", &quality);
    }
    if (TiXmlElement* list = element->FirstChildElement("ColorKeyFrames")) {
        int i = 0;
        for (TiXmlElement* k = list->FirstChildElement(); k; k = k->NextSiblingElement(), ++i) {
            ColorKey key{1, 1, 1, 1, 0};
            // The position counts all children, matching or not: the third one must be named
            // "ColorKey2". A mismatch still adds a white key at time 0, so later keys keep their
            // places.
            if (keyChildMatches(k, "ColorKey", i)) {
                if (TiXmlElement* first = k->FirstChildElement())
                    readVector4Element(first, "Color", &key.r);
                key.time = fxAttributeFloat(k, "Time");
            }
            colorKeys.push_back(key);
        }
    }
    if (TiXmlElement* list = element->FirstChildElement("SizeKeyFrames")) {
        int i = 0;
        for (TiXmlElement* k = list->FirstChildElement(); k; k = k->NextSiblingElement(), ++i) {
            SizeKey key{1, 1, 0};
            if (keyChildMatches(k, "SizeKey", i)) {
                if (TiXmlElement* first = k->FirstChildElement())
                    readVector2Element(first, "Size", &key.x);
                key.time = fxAttributeFloat(k, "Time");
            }
            sizeKeys.push_back(key);
        }
    }
}

// ---- instance -------------------------------------------------------------------------------------

FXParticleInst::FXParticleInst() = default;

// The pool has a fixed number of records, so any not returned here would be lost to the other
// instances.
FXParticleInst::~FXParticleInst()
{
    for (Particle* p : particles)
        ParticlePool::give(p);
    particles.clear();
}

void FXParticleInst::create(FXRef<FXSeriable>* out) { out->set(new FXParticleInst()); }

const FXPropertyTable& FXParticleInst::getProperties() { return fxPropertyTable("class FXParticleInst"); }

// Null when there is no source or it is another kind of effect.
FXQuickEmitter* FXParticleInst::emitter() const { return dynamic_cast<FXQuickEmitter*>(source.get()); }

void FXParticleInst::setSource(FXEffect* effect)
{
    source.set(effect);
    // Clearing the source leaves the last shader in place.
    if (effect)
        shader.set(effect->shader.get());
}

void FXParticleInst::readProperties(TiXmlElement* element)
{
    if (!element)
        return;
    for (TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (std::strcmp(c->Value(), "Source") == 0) {
            if (const char* file = c->Attribute("SourceFile")) {
                FXRef<FXEffect> loaded;
                // Loading through the cache lets instances that name the same file share one
                // emitter. A failed load clears the source, while a Source element without the
                // attribute leaves it as it was.
                if (FXEffect::loadCachedOfClass(&loaded, file, "class FXQuickEmitter"))
                    setSource(loaded.get());
                else
                    setSource(nullptr);
            }
        }
        float v[3];
        if (readVector3Element(c, "Position", v))
            position = FXVec3(v[0], v[1], v[2]);
        if (readVector3Element(c, "Rotation", v))
            rotation = FXVec3(v[0], v[1], v[2]);
        if (readVector3Element(c, "Scale", v))
            scale = FXVec3(v[0], v[1], v[2]);
        readLogicElement(c, &logic);
    }
}

// Returns the last particle made, or null when count is below 1 or the pool runs dry. In the
// second case the particles already made stay in the list.
Particle* FXParticleInst::emit(int32_t count)
{
    FXQuickEmitter* t = emitter();
    Particle* last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        Particle* p = ParticlePool::take();
        if (!p)
            return nullptr;
        if (t)
            spawnParticle(p, worldTransform, t);
        else
            p->reset();
        particles.push_back(p);
        ++liveCount;
        last = p;
    }
    return last;
}

void FXParticleInst::update()
{
    IEngine* app = IEngine::published();
    // Without a published engine the step is 0: nothing moves, but vertices are still rebuilt.
    updateBy(app ? app->frameTime : 0.0f);
}

static FXMatrix rotationAbout(int axis, float angle)
{
    // Fills the four entries of the plane being turned and relies on a new matrix being the
    // identity for the rest. For axis 2, a quarter turn takes +x to +y.
    FXMatrix r;
    const float c = std::cos(angle), s = std::sin(angle);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    r.m[a][a] = c;
    r.m[a][b] = s;
    r.m[b][a] = -s;
    r.m[b][b] = c;
    return r;
}

void FXParticleInst::updateBy(float dt)
{
    // Cleared before the early return, so an instance that has lost its emitter does not keep
    // slots from its last update.
    renderSlots.clear();
    FXQuickEmitter* t = emitter();
    if (!t)
        return;
    FXParticleLogic* particleLogic = t->particleLogic();
    if (t->logic)
        t->logic->update(this, dt);
    updateLogic();
    // Set again on each update to pick up the shader the emitter has now.
    setSource(t);

    FXVec3 world;
    getWorldPosition(&world);
    FXMatrix translate;
    translate.m[3][0] = world.x + logicOffset.x;
    translate.m[3][1] = world.y + logicOffset.y;
    translate.m[3][2] = world.z + logicOffset.z;
    // The rotation members are degrees, turned with the approximate pi the effect files were made with.
    const FXMatrix rx = rotationAbout(0, rotation.x / 180.0f * 3.14f + logicRotation.x);
    // The member is in degrees, but logicRotation is added after the conversion and so is in
    // radians: 90 degrees contributes 1.57.
    const FXMatrix ry = rotationAbout(1, rotation.y / 180.0f * 3.14f + logicRotation.y);
    const FXMatrix rz = rotationAbout(2, rotation.z / 180.0f * 3.14f + logicRotation.z);
    FXMatrix s;
    s.m[0][0] = scale.x;
    s.m[1][1] = scale.y;
    s.m[2][2] = scale.z;
    // Acts from left to right: turns about z, y and x, then scale, then translation. The scale
    // therefore stretches along the outer axes, not the turned ones. spawnParticle copies this
    // matrix into a new particle, so those already alive keep the transform they were born with.
    worldTransform = rz * ry * rx * s * translate;

    // With a longest lifetime of 0 the rate is a whole life, so the loop below clears out the
    // particles whatever dt is.
    const float ageRate = t->lifeRange[1] != 0.0f ? dt / t->lifeRange[1] : 1.0f;
    for (auto it = particles.begin(); it != particles.end();) {
        Particle* p = *it;
        p->life -= ageRate;
        const float k = dt * p->speedScale;
        p->transform.m[3][0] += p->velocity.x * k;
        p->transform.m[3][1] += p->velocity.y * k;
        p->transform.m[3][2] += p->velocity.z * k;
        if (p->life <= 0.0f) {
            // Dead records go back before emission, so the same update can reuse them.
            ParticlePool::give(p);
            it = particles.erase(it);
            --liveCount;
        } else {
            ++it;
        }
    }

    if (!particleLogic || !particleLogic->emitsByItself()) {
        // Holds the time for which particles are still owed. With rate 10 and dt 0.25 the loop
        // emits at 0.25, 0.15 and 0.05, three particles, and carries about -0.05 into the next
        // update. A logic that emits by itself skips all this.
        emitAccumulator += dt;
        // A zero or negative rate owes nothing (it would never leave the loop).
        if (t->emitRate > 0.0f) {
            const float interval = 1.0f / t->emitRate;
            while (emitAccumulator > 0.0f) {
                if (emitBudget == 0)
                    break;
                // Budget and time are spent even when emit finds the pool empty, so a dry pool
                // cannot hold up the loop.
                --emitBudget;
                emit(1);
                emitAccumulator -= interval;
            }
        }
    }
    // Comes last so the vertices show this update's movement, deaths and births; new particles are
    // drawn once before they age.
    buildVertices();
}

void FXParticleInst::buildVertices()
{
    FXQuickEmitter* t = emitter();
    if (!t)
        return;
    if (t->ribbon)
        buildParticleRibbon(this, t);
    else
        buildParticleQuads(this, t);
}

void FXParticleInst::renderPass(void* camera, void* argument) { renderParticleInstance(this, camera, argument); }

void fxRegisterParticleClasses()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work, so a call arriving during registration returns at once.
    done = true;
    // Must come first, because the tables copied below belong to the base classes.
    fxRegisterEffectClasses();
    FXClassRegistry::registerClass("class FXQuickEmitter", &FXQuickEmitter::create);
    // Copies the table as it stands now; entries added to the parent's table later do not reach
    // this one.
    fxPropertyTable("class FXQuickEmitter") = FXPropertyTable(fxPropertyTable("class FXMaterial"));
    FXClassRegistry::registerClass("class FXParticleInst", &FXParticleInst::create);
    fxPropertyTable("class FXParticleInst") = FXPropertyTable(fxPropertyTable("class FXInstance"));
}

// Runs at start-up, so the particle classes can be created by name without an explicit call;
// createObject itself asks only for the base registration.
static const bool particlesRegistered = (fxRegisterParticleClasses(), true);
