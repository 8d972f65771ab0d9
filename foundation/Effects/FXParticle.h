// Particle emitters: the shared template (how particles are born, fly and change over their life),
// the placed instance that owns the live particles, and the fixed pool every instance draws from.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "foundation/Effects/FXMaterial.h"
#include "foundation/Effects/FXObject.h"

// Row-vector 4 x 4 matrix: a point is (x, y, z, 1) times the matrix, translation in row 3.
struct FXMatrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static FXMatrix identity() { return {}; }
    FXMatrix operator*(const FXMatrix& o) const;  // this first, then o
    void transformPoint(float x, float y, float z, float out[4]) const;
    void rotateVector(float x, float y, float z, float out[3]) const;
};

// The random source of every spread rule (0 to 32767); tests inject a seeded one.
using FXRandFn = int (*)();
void setParticleRand(FXRandFn fn);
int particleRand();

class Particle : public FXLogicControl {
public:
    void reset();

    FXMatrix transform;
    float colour[4] = {1, 1, 1, 1};
    FXVec3 velocity;
    float speedScale = 1.0f;
    float life = 1.0f;
    float size[2] = {0.1f, 0.1f};
    int32_t poolIndex = 0;
    float edgeScale[2] = {1.0f, 1.0f};

    float x() const { return transform.m[3][0]; }
    float y() const { return transform.m[3][1]; }
};

class ParticlePool {
public:
    static constexpr int32_t SIZE = 16384;
    static void init();
    static void shutdown();
    // The most recently returned record first; null when every record is live.
    static Particle* take();
    static void give(Particle* particle);
    static size_t freeCount();
    static Particle* record(int32_t index);
};

struct ColorKey {
    float r, g, b, a, time;
};
struct SizeKey {
    float x, y, time;
};

class FXParticleInst;

// A logic that acts on particles: the motion logics derive from it.
class FXParticleLogic : public FXLogic {
public:
    virtual void applyToParticle(Particle* /*particle*/, float /*spread*/) {}
    // True for a logic that takes over emission from the rate.
    virtual bool emitsByItself() const { return false; }
};

class FXQuickEmitter : public FXMaterial {
public:
    FXQuickEmitter();
    ~FXQuickEmitter() override;
    static void create(FXRef<FXSeriable>* out);

    const char* className() const override { return "class FXQuickEmitter"; }
    const FXPropertyTable& getProperties() override;
    void writeProperties(TiXmlElement* element) override;
    void readProperties(TiXmlElement* element) override;
    void update() override;
    void renderPass(void* camera, void* argument) override;
    void createInstance(FXRef<FXEffect>* out) override;

    FXParticleLogic* particleLogic() const;

    std::vector<ColorKey> colorKeys;
    std::vector<SizeKey> sizeKeys;
    FXRef<FXParticleInst> preview;
    float angleRange[2] = {0, 0};
    float speedRange[2] = {500, 500};
    float lifeRange[2] = {1, 1};
    float spinRange[2] = {0, 0};
    float emitScale[2] = {100, 100};
    float emitRate = 1.0f;
    float gravityScale = 0.0f;
    int32_t blendMode = 0;
    int32_t emitMode = 0;
    float logicSpread = 0.0f;
    bool ribbon = false;
    bool quality = false;
    float offset[2] = {0, 0};
    bool softParticle = false;
};

struct ParticleRenderSlot;

class FXParticleInst : public FXInstance {
public:
    FXParticleInst();
    ~FXParticleInst() override;
    static void create(FXRef<FXSeriable>* out);

    const char* className() const override { return "class FXParticleInst"; }
    const FXPropertyTable& getProperties() override;
    void readProperties(TiXmlElement* element) override;
    int32_t getLiveCount() override { return liveCount; }
    int32_t getActiveCount() override { return emitBudget; }
    // The budget itself: -1 emits without end, 0 stops, n allows n more.
    void setBudget(int32_t value) { emitBudget = value; }
    void setActive(bool value) override { emitBudget = value ? -1 : 0; }
    void update() override;
    void renderPass(void* camera, void* argument) override;
    void setSource(FXEffect* effect) override;
    void* getParticles() override { return &particles; }
    void* spawnParticles(int32_t count) override { return emit(count); }

    FXQuickEmitter* emitter() const;
    Particle* emit(int32_t count);
    // The update with an explicit frame time (the application's frame time otherwise).
    void updateBy(float dt);
    void buildVertices();

    std::vector<ParticleRenderSlot*> renderSlots;
    FXMatrix worldTransform;
    float emitAccumulator = 0.0f;
    std::list<Particle*> particles;
    int32_t liveCount = 0;
    int32_t emitBudget = -1;
    float emitterDepth = 0.0f;
};

void spawnParticle(Particle* particle, const FXMatrix& emitterTransform, FXQuickEmitter* emitter);
void evaluateParticleKeys(FXQuickEmitter* emitter, Particle* particle);
// Empty lists give white opaque and size 1.
void lookupColorKeys(const std::vector<ColorKey>& keys, float x, float out[4]);
void lookupSizeKeys(const std::vector<SizeKey>& keys, float x, float out[2]);
void fxRegisterParticleClasses();
