/*
 * Computes procedural motion for effects and particles. update() has to run first: it leaves its
 * result in the control's logicOffset and logicRotation or, for the two logics that work on
 * particles, in members that applyToParticle() reads afterwards. Variation comes from noise1,
 * hashed from an object's address or a particle's pool index, so no random state is stored. When
 * the program loads, the last line registers the classes with their creators and property tables,
 * which hold the ranges and byte offsets of the editable fields.
 */
#include "foundation/Effects/FXLogic.h"

#include <cmath>
#include <cstddef>

float noise1(int32_t seed)
{
    // Unsigned arithmetic wraps where signed overflow would be undefined. Seed 0 leaves only the
    // constant: -771171059 masked to 31 bits is 1376312589, and 1 - 1376312589 / 2^30 is about
    // -0.282.
    uint32_t n = static_cast<uint32_t>(seed);
    n = (n << 13) ^ n;
    const uint32_t v = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return 1.0f - static_cast<float>(v) / 1073741824.0f;
}

float cosineInterpolate(float t, float a, float b)
{
    // f runs from 0 to 1 with zero slope at both ends, so neighbouring noise cells join without a
    // kink. At t = 0.25 it is about 0.146, at 0.5 exactly halfway.
    const float f = (1.0f - std::cos(t * 3.1415927f)) * 0.5f;
    return a * (1.0f - f) + b * f;
}

// The end tangent c - b is also the start tangent of the next segment (b, c, d), which keeps a
// chained curve smooth at its joints. For a = 0, b = 1, c = 1 and t = 0.5 the result is 0.125 +
// 0.5 = 0.625.
float hermiteScalar(float a, float b, float c, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = 3 * t2 - 2 * t3, h11 = t3 - t2;
    return h00 * a + h10 * (b - a) + h01 * b + h11 * (c - b);
}

FXVec3 hermitePosition(const FXVec3& a, const FXVec3& b, const FXVec3& c, float t)
{
    return {hermiteScalar(a.x, b.x, c.x, t), hermiteScalar(a.y, b.y, c.y, t), hermiteScalar(a.z, b.z, c.z, t)};
}

// Curves four channels independently and does not clamp: values 0, 1, 0 at t = 0.8 give 1.056, so
// a result can overshoot its inputs.
void hermiteColor(const float* a, const float* b, const float* c, float t, float* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = hermiteScalar(a[i], b[i], c[i], t);
}

// Divisors the editing ranges allow to be 0 give a still logic instead of infinities.
static float safeDivide(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

// Walks along value noise: the integer part of a scaled time picks a cell, the fraction blends
// between that cell's two end values. The next cell starts on the value this one ended on, so the
// path is continuous and stays within m_range on either side of the origin.
void FXLogicFlyer::update(FXLogicControl* control, float t)
{
    const int32_t s = seed();
    const float k = m_speed;
    // The noise term is a fixed phase between 0 and 1 for this object. With phase 0.5, t = 3 and
    // speed 2, dx is 7: cell 7, fraction 0. The cast truncates while floor rounds down, so the
    // cell and fraction agree only while dx is not negative.
    const float dx = ((noise1(s) + 1.0f) * 0.5f + t) * k;
    const int32_t fx = static_cast<int32_t>(static_cast<uint32_t>(s) + static_cast<uint32_t>(static_cast<int32_t>(dx)));
    const float ux = dx - std::floor(dx);
    // Y gets its own phase, so its cell changes fall at other moments than those of X.
    const float dy = k * (t + (noise1(static_cast<int32_t>(static_cast<uint32_t>(s) + 252521u)) + 1.0f) * 0.242f);
    const int32_t fy =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(dy)) + static_cast<uint32_t>(s) + 6236u);
    const float uy = dy - std::floor(dy);
    auto at = [](int32_t base, uint32_t add) { return noise1(static_cast<int32_t>(static_cast<uint32_t>(base) + add)); };
    // Z shares the cell and fraction of X but reads values 2000 seeds further on, so the two axes
    // turn together yet move differently.
    control->logicOffset = FXVec3(cosineInterpolate(ux, at(fx, 0), at(fx, 1)) * m_range[0],
                                  cosineInterpolate(uy, at(fy, 1000), at(fy, 1001)) * m_range[1],
                                  cosineInterpolate(ux, at(fx, 2000), at(fx, 2001)) * m_range[2]);
}

void FXWave::update(FXLogicControl* control, float t)
{
    // m_sineFeq divides the phase, so a larger value stretches the wave in time. A value of 0
    // gives sin(0), which means no offset.
    control->logicOffset = FXVec3(std::sin(safeDivide(std::fmod(t, 6.28f), m_sineFeq)) * m_sine, 0.0f, 0.0f);
}

void FXWaveSlash::update(FXLogicControl* control, float t)
{
    const float phase = m_time != 0.0f ? std::fmod(t, m_time) / m_time : 0.0f;
    // Converts degrees to radians: 0.0027777778 is 1/360.
    const float s = m_start * 6.28f * 0.0027777778f;
    // The point (1, 1) rotated by the start angle. Its length is the square root of 2, so a start
    // of 0 lies on the diagonal and a radius of 40 puts the offset at (40, 40), about 56.6 from
    // the centre.
    const float bx = std::cos(s) - std::sin(s), by = std::cos(s) + std::sin(s);
    // The sweep covers m_length degrees per m_time and then starts over. With time 4, length 360,
    // direction 1 and t = 5 the phase is 0.25 and a is 1.57, which turns (40, 40) into about (-40,
    // 40).
    const float a = phase * 2.0f * 3.14f * m_length * 0.0027777778f * m_dir;
    auto px = [&](float th) { return std::cos(th) * bx - std::sin(th) * by; };
    auto py = [&](float th) { return std::sin(th) * bx + std::cos(th) * by; };
    control->logicOffset = FXVec3(m_radius * px(a), m_radius * py(a), 0.0f);
    // The chord from a point 0.1 radians further on back to the current one stands in for the
    // tangent. It depends on the angle and not on elapsed time, so it stays defined when m_time is
    // 0 and the phase stands still.
    control->logicRotation.z = std::atan2(py(a) - py(a + 0.1f), px(a) - px(a + 0.1f));
}

// Fires one ring of particles, then lets progress run from 0 to 1 for applyToParticle(). A new
// ring needs burstActive to be false and at least one active particle; controls other than
// particle instances are ignored.
void FXImpactLogic::update(FXLogicControl* control, float t)
{
    auto* instance = dynamic_cast<FXParticleInst*>(control);
    if (!instance)
        return;
    elapsed += t;
    progress = safeDivide(elapsed, m_time);
    const int32_t count = instance->getActiveCount();
    if (!burstActive && count != 0) {
        instance->setBudget(count - 1);
        progress = 0.0f;
        elapsed = 0.0f;
        float angle = 0.0f;
        // Radius gained per unit of time, for example (5 - 0) / 2 = 2.5 with the default values.
        const float growth = safeDivide(m_radius - m_startRadius, m_time);
        for (int32_t i = 0; i < static_cast<int32_t>(m_burstSize); ++i) {
            Particle* p = instance->emit(1);
            // Advanced before the null check, so a failed emit leaves a gap in the ring and the
            // remaining particles keep their places.
            angle += safeDivide(1.0f, m_burstSize) * 2.0f * 3.14f;
            if (!p)
                continue;
            // The jitter is added to the running angle, so it shifts the particles that follow as
            // well.
            angle += m_ringSpread * noise1(p->poolIndex + 242);
            const float dx = std::cos(angle) - std::sin(angle), dy = std::cos(angle) + std::sin(angle);
            p->transform.m[3][0] += m_startRadius * dx;
            p->transform.m[3][1] += m_startRadius * dy;
            const FXVec3 v = p->velocity;
            const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // The emitted velocity contributes only its speed; its direction is replaced by the
            // outward one, flat in Z.
            p->velocity = FXVec3(dx * growth * speed, dy * growth * speed, 0.0f);
        }
        burstActive = true;
    }
    // Ends the ring, which allows the next one, and caps progress at 1 so that applyToParticle()
    // cannot compute a negative life.
    if (elapsed > m_time) {
        burstActive = false;
        progress = 1.0f;
    }
}

static FXVec3 normalised(const FXVec3& v)
{
    // A zero vector has no direction, so it yields a default vector instead of dividing by zero.
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0f ? v * (1.0f / len) : FXVec3();
}

// Ages the particles by the ring's shared progress instead of their own life, so they slow and
// fade together. Halfway through, speedScale is 0.25 and life is 0.5.
void FXImpactLogic::applyToParticle(Particle* p, float spread)
{
    p->speedScale = (progress - 1.0f) * (progress - 1.0f);
    p->logicScale[0] = noise1(p->poolIndex) * spread + 1.0f;
    p->life = 1.0f - progress;
    const FXVec3 v = normalised(p->velocity);
    // atan2 measures from the X axis; the quarter turn lines up the quad's Y axis with the
    // direction of travel.
    p->logicRotation = FXVec3(0.0f, 0.0f, std::atan2(v.y, v.x) + 1.57f);
}

void FXShaftLogic::update(FXLogicControl* control, float t)
{
    auto* instance = dynamic_cast<FXParticleInst*>(control);
    if (!instance)
        return;
    instance->getWorldPosition(&centre);
    // The first update has no earlier time to subtract, so it counts as zero; otherwise the beams
    // would jump by the whole clock value.
    elapsed = lastTime < 0.01f ? 0.0f : t - lastTime;
    lastTime = t;
}

// Uses the centre and elapsed time from update(), which must have run in the same frame. Velocity
// serves here as the beam's direction: it is turned about Z, and the particle is then placed
// m_startRadius from the centre along it.
void FXShaftLogic::applyToParticle(Particle* p, float spread)
{
    // Both values hang on the pool index alone, so a beam keeps its length and turning rate from
    // frame to frame.
    const float pn = noise1(p->poolIndex + 525);
    const float qn = noise1(p->poolIndex + 125);
    p->logicScale[1] = pn * m_ringSpread + 1.0f;
    const float turn = qn * elapsed * spread;
    const float c = std::cos(turn), s = std::sin(turn);
    const FXVec3 old = p->velocity;
    p->velocity = FXVec3(old.x * c - old.y * s, old.x * s + old.y * c, old.z);
    const FXVec3 v = normalised(p->velocity);
    p->logicRotation = FXVec3(0.0f, 0.0f, std::atan2(v.y, v.x) + 1.57f + pn * p->life * m_spinSpeed * spread);
    const FXVec3 pos = centre + v * m_startRadius;
    p->transform.m[3][0] = pos.x;
    p->transform.m[3][1] = pos.y;
    p->transform.m[3][2] = pos.z;
    p->edgeScale[0] = p->edgeScale[1] = 1.0f;
    // The quad's lower and upper edge midpoints: the corners' x offsets cancel.
    const float h = p->size[1] * p->logicScale[1];
    const float bx = pos.x - centre.x, by = pos.y - h - centre.y;
    const float tx = pos.x - centre.x, ty = pos.y + h - centre.y;
    // An edge's width grows with its distance from the centre, which tapers the beam. With
    // m_radius 5, a beam 2.32 above the centre and h = 1, the lower edge gets 1.32 / 5 = 0.264 and
    // the upper 3.32 / 5 = 0.664.
    p->edgeScale[0] = safeDivide(std::sqrt(bx * bx + by * by), m_radius);
    p->edgeScale[1] = safeDivide(std::sqrt(tx * tx + ty * ty), m_radius);
}

template <class T>
static void creatorOf(FXRef<FXSeriable>* out)
{
    out->set(new T());
}

void FXLogicFlyer::create(FXRef<FXSeriable>* out) { creatorOf<FXLogicFlyer>(out); }
void FXWave::create(FXRef<FXSeriable>* out) { creatorOf<FXWave>(out); }
void FXWaveSlash::create(FXRef<FXSeriable>* out) { creatorOf<FXWaveSlash>(out); }
void FXImpactLogic::create(FXRef<FXSeriable>* out) { creatorOf<FXImpactLogic>(out); }
void FXShaftLogic::create(FXRef<FXSeriable>* out) { creatorOf<FXShaftLogic>(out); }

namespace {

// One row of a property table. The lists below fill it by position, so the field order must match
// them.
struct Entry {
    const char* name;
    const char* label;
    const char* description;
    float min, max, step;
    float defaultValue;
    int32_t valueType;
    int32_t uiType;
};

// Rebuilds the class's table from a copy of the FXLogic one, then appends the rows, so inherited
// properties come first and a second run would not duplicate any.
template <class T>
void addEntries(const char* className, std::initializer_list<std::pair<Entry, float* (*)(T*)>> entries)
{
    FXPropertyTable& table = fxPropertyTable(className);
    table = fxPropertyTable("class FXLogic");
    T probe;
    for (const auto& [e, member] : entries) {
        FXPropertyDesc d;
        fxCopyText(d.name, sizeof d.name, e.name);
        fxCopyText(d.label, sizeof d.label, e.label);
        d.description = e.description;
        d.uiType = e.uiType;
        d.valueType = e.valueType;
        d.min = e.min;
        d.max = e.max;
        d.step = e.step;
        d.defaultX = e.defaultValue;
        // Measured on a live probe from its FXSeriable base, so code that holds only an FXSeriable
        // pointer can add the offset to reach the field.
        d.offset = static_cast<int32_t>(reinterpret_cast<char*>(member(&probe)) -
                                        reinterpret_cast<char*>(static_cast<FXSeriable*>(&probe)));
        table.push_back(d);
    }
}

}  // namespace

void fxRegisterLogicClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Comes before the tables are built because addEntries copies the FXLogic table as it stands
    // at that moment.
    fxRegisterEffectClasses();
    // The names must equal what className() returns, "class " prefix included. The defaults in the
    // rows repeat the member initialisers in the header, so a change to one belongs in the other
    // too.
    FXClassRegistry::registerClass("class FXLogicFlyer", &FXLogicFlyer::create);
    addEntries<FXLogicFlyer>(
        "class FXLogicFlyer",
        {{{"m_range", "Motion Range:", "The X/Y/Z range of the flyers motion", 0, 0, 0, 50, FXVector3, UINone},
          [](FXLogicFlyer* o) { return o->m_range; }},
         {{"m_speed", "Speed:", "How fast the flyer moves around the screen", 0, 20, 1, 1, FXFloat, UISlider},
          [](FXLogicFlyer* o) { return &o->m_speed; }}});
    FXClassRegistry::registerClass("class FXWave", &FXWave::create);
    addEntries<FXWave>("class FXWave",
                       {{{"m_sine", "Sine Power:", "Power of the wave", 0, 400, 0.1f, 0, FXFloat, UISlider},
                         [](FXWave* o) { return &o->m_sine; }},
                        {{"m_sineFeq", "Sine Freq:", "Freqency of the wave", 0, 20, 0.1f, 1, FXFloat, UISlider},
                         [](FXWave* o) { return &o->m_sineFeq; }}});
    FXClassRegistry::registerClass("class FXWaveSlash", &FXWaveSlash::create);
    addEntries<FXWaveSlash>(
        "class FXWaveSlash",
        {{{"m_time", "Time:", "How long it takes to make a full circle", 0, 20, 0.1f, 4, FXFloat, UISlider},
          [](FXWaveSlash* o) { return &o->m_time; }},
         {{"m_start", "Start:", "(Degrees) Where to start circle", 0, 360, 0.01f, 0, FXFloat, UISlider},
          [](FXWaveSlash* o) { return &o->m_start; }},
         {{"m_dir", "ClockWise:", "(-1 or 1) Direction ", -1, 1, 1, 1, FXFloat, UISlider},
          [](FXWaveSlash* o) { return &o->m_dir; }},
         {{"m_length", "Length:", "(Degrees) How long the circle goes", 0, 360, 0.01f, 0.5f, FXFloat, UISlider},
          [](FXWaveSlash* o) { return &o->m_length; }},
         {{"m_radius", "Radius:", "Radius if the circle", 0, 500, 0.1f, 40, FXFloat, UISlider},
          [](FXWaveSlash* o) { return &o->m_radius; }}});
    FXClassRegistry::registerClass("class FXImpactLogic", &FXImpactLogic::create);
    addEntries<FXImpactLogic>(
        "class FXImpactLogic",
        {{{"m_time", "Time:", "Time the blast should take to start and finish", 0, 10, 0.1f, 2, FXFloat, UISlider},
          [](FXImpactLogic* o) { return &o->m_time; }},
         {{"m_startRadius", "Start Radius:", "What radius the blast should start", 0, 10, 0.01f, 0, FXFloat, UISlider},
          [](FXImpactLogic* o) { return &o->m_startRadius; }},
         {{"m_radius", "End Radius:", "Radius blast should end", 0, 10, 0.01f, 5, FXFloat, UISlider},
          [](FXImpactLogic* o) { return &o->m_radius; }},
         {{"m_burstSize", "Particle Count:", "Number of particles to spread", 0, 100, 1, 10, FXFloat, UISlider},
          [](FXImpactLogic* o) { return &o->m_burstSize; }},
         {{"m_ringSpread", "Spread Randomness:", "0-Is more uniform-1-is more random", 0, 1, 0.001f, 0, FXFloat,
           UISlider},
          [](FXImpactLogic* o) { return &o->m_ringSpread; }}});
    FXClassRegistry::registerClass("class FXShaftLogic", &FXShaftLogic::create);
    addEntries<FXShaftLogic>(
        "class FXShaftLogic",
        {{{"m_startRadius", "Spread:", "How spread apart the beams are from each other", 0, 500, 0.01f, 2.32f,
           FXFloat, UISlider},
          [](FXShaftLogic* o) { return &o->m_startRadius; }},
         {{"m_radius", "Pointy:", "How pointy it is?", 0, 500, 0.01f, 500, FXFloat, UISlider},
          [](FXShaftLogic* o) { return &o->m_radius; }},
         {{"m_ringSpread", "Size Spread:", "Differnce in the sizes between the beams", 0, 10, 0.001f, 1, FXFloat,
           UISlider},
          [](FXShaftLogic* o) { return &o->m_ringSpread; }},
         {{"m_spinSpeed", "Spin Speed:", "How fast they spin", 0, 10, 0.01f, 0, FXFloat, UISlider},
          [](FXShaftLogic* o) { return &o->m_spinSpeed; }}});
}

// Registers during static initialisation; the done flag makes a further explicit call harmless.
static const bool logicsRegistered = (fxRegisterLogicClasses(), true);
