// Motion logics: small serialisable animators an effect or a particle template owns (a wandering
// flyer, a wave, an arc sweep, ring bursts and radiating beams), and the noise and curve helpers
// they and the particle ribbons share.
#pragma once

#include <cstdint>

#include "foundation/Effects/FXObject.h"
#include "foundation/Effects/FXParticle.h"

// Integer hash noise in (-1, 1]; 32-bit wrapping arithmetic, so one seed always gives one value.
float noise1(int32_t n);
float cosineInterpolate(float t, float a, float b);
// Cubic Hermite from a to b with tangents b - a at a and c - b at b; t = 0 gives a.
float hermiteScalar(float a, float b, float c, float t);
FXVec3 hermitePosition(const FXVec3& a, const FXVec3& b, const FXVec3& c, float t);
void hermiteColor(const float* a, const float* b, const float* c, float t, float* out);

class FXLogicFlyer : public FXParticleLogic {
public:
    static void create(FXRef<FXSeriable>* out);
    const char* className() const override { return "class FXLogicFlyer"; }
    void update(FXLogicControl* control, float time) override;
    // The noise seed: identifies the object so flyers move out of step.
    int32_t seed() const { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)); }
    float m_range[3] = {50, 50, 0};
    float m_speed = 1.0f;
};

class FXWave : public FXParticleLogic {
public:
    static void create(FXRef<FXSeriable>* out);
    const char* className() const override { return "class FXWave"; }
    void update(FXLogicControl* control, float time) override;
    float m_sine = 0.0f;
    float m_sineFeq = 1.0f;
};

class FXWaveSlash : public FXParticleLogic {
public:
    static void create(FXRef<FXSeriable>* out);
    const char* className() const override { return "class FXWaveSlash"; }
    void update(FXLogicControl* control, float time) override;
    float m_time = 4.0f;
    float m_radius = 40.0f;
    float m_start = 0.0f;
    float m_length = 0.5f;
    float m_dir = 1.0f;
};

class FXImpactLogic : public FXParticleLogic {
public:
    static void create(FXRef<FXSeriable>* out);
    const char* className() const override { return "class FXImpactLogic"; }
    bool emitsByItself() const override { return true; }
    void update(FXLogicControl* control, float time) override;
    void applyToParticle(Particle* particle, float spread) override;
    float m_time = 2.0f;
    float m_startRadius = 0.0f;
    float m_radius = 5.0f;
    float m_burstSize = 10.0f;
    float m_ringSpread = 0.0f;
    bool burstActive = false;
    float elapsed = 0.0f;
    float progress = 0.0f;
};

class FXShaftLogic : public FXParticleLogic {
public:
    static void create(FXRef<FXSeriable>* out);
    const char* className() const override { return "class FXShaftLogic"; }
    void update(FXLogicControl* control, float time) override;
    void applyToParticle(Particle* particle, float spread) override;
    float m_startRadius = 2.32f;
    float m_radius = 500.0f;
    float m_ringSpread = 1.0f;
    float m_spinSpeed = 0.0f;
    FXVec3 centre;
    float elapsed = 0.0f;
    float lastTime = 0.0f;
};

void fxRegisterLogicClasses();
