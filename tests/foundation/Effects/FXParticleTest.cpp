// Particle emitters and their vertex building with a seeded random source: emission by rate and
// budget, the shared pool, key curves, quad slots and ribbon steps.
#include <tinyxml.h>

#include <cmath>

#include "engine/materials/PShaderPassStates.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "foundation/Effects/FXLogic.h"
#include "foundation/Effects/FXParticle.h"
#include "foundation/Effects/FXParticleRender.h"
#include "tests/foundation/Effects/EffectsFixture.h"

namespace {

// Shared by every draw of seededRand. SetUp puts it back to 1, so a test sees the same sequence
// whichever tests ran before it.
uint32_t seededState = 1;
int seededRand()
{
    // Unsigned arithmetic wraps on overflow, so the sequence is the same on each platform.
    // Starting from 1 the state becomes 1103527590, and its bits 16 to 30 give 16838 as the first
    // result. Results stay within 0 to 32767.
    seededState = seededState * 1103515245u + 12345u;
    return static_cast<int>((seededState >> 16) & 0x7FFF);
}

// Holds an emitter template and one instance made from it. Tests change the emitter's fields after
// the instance exists, and the instance follows them.
class ParticleTest : public effectstest::EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        fxRegisterParticleClasses();
        fxRegisterLogicClasses();
        seededState = 1;
        setParticleRand(&seededRand);
        emitter.set(new FXQuickEmitter());
        FXRef<FXEffect> made;
        emitter->createInstance(&made);
        // The cast gives null for an instance of another class, which the assertion below turns
        // into a failed set-up. The member needs its own reference because `made` ends with this
        // method.
        instance.set(dynamic_cast<FXParticleInst*>(made.get()));
        ASSERT_TRUE(instance);
        resetParticleRenderSlots();
    }
    void TearDown() override
    {
        // The instance goes before the emitter it was made from, and the base fixture is torn down
        // last, the reverse of SetUp.
        instance.reset();
        emitter.reset();
        setParticleRand(nullptr);
        EffectsTest::TearDown();
    }
    // Plays whole frames of fixed length, handing the render slots out afresh before each update
    // as a real frame would.
    void run(float seconds, float dt = 1.0f / 30.0f)
    {
        // Rounded, not truncated, because the float quotient can fall just below a whole number: 3
        // seconds at 1/30 must be 90 frames, not 89.
        for (int frame = 0; frame < static_cast<int>(std::lround(seconds / dt)); ++frame) {
            resetParticleRenderSlots();
            instance->updateBy(dt);
        }
    }

    FXRef<FXQuickEmitter> emitter;
    FXRef<FXParticleInst> instance;
};

TEST_F(ParticleTest, RateTenOverThreeSecondsLeavesAboutTenLive)
{
    // The pool is shared by all instances, so the test compares against the count before emission
    // and assumes no absolute size.
    const size_t freeBefore = ParticlePool::freeCount();
    emitter->emitRate = 10.0f;
    run(3.0f);
    // Three seconds at 10 per second emit about 30 particles, so 9 to 11 left means that expired
    // ones have been removed along the way.
    EXPECT_GE(instance->getLiveCount(), 9);
    EXPECT_LE(instance->getLiveCount(), 11);
    EXPECT_EQ(static_cast<size_t>(instance->getLiveCount()), instance->particles.size());
    EXPECT_EQ(ParticlePool::freeCount(), freeBefore - instance->particles.size());
    instance.reset();  // the instance's particles go back to the pool
    EXPECT_EQ(ParticlePool::freeCount(), freeBefore);
}

TEST_F(ParticleTest, BudgetStopsAndResumesEmission)
{
    emitter->emitRate = 10.0f;
    // Lives of 100 seconds outlast the 3.5 seconds played here, so the live count can change
    // through emission alone.
    emitter->lifeRange[0] = emitter->lifeRange[1] = 100.0f;
    run(0.5f);
    const int32_t live = instance->getLiveCount();
    instance->setBudget(0);
    run(1.0f);
    EXPECT_EQ(instance->getLiveCount(), live);
    instance->setBudget(5);
    run(2.0f);
    // Two seconds at 10 per second would add about 20 particles. The budget of 5 ends emission
    // first.
    EXPECT_EQ(instance->getLiveCount(), live + 5);
    EXPECT_EQ(instance->getActiveCount(), 0);
}

TEST_F(ParticleTest, PoolRunsOutAndReusesTheLastReturnedRecord)
{
    const size_t available = ParticlePool::freeCount();
    // Takes every free record in one call, so the next emit finds the pool empty, returns null and
    // leaves the live count as it was.
    ASSERT_NE(instance->emit(static_cast<int32_t>(available)), nullptr);
    EXPECT_EQ(instance->emit(1), nullptr);
    EXPECT_EQ(instance->getLiveCount(), static_cast<int32_t>(available));
    Particle* back = instance->particles.back();
    // Returning a record by hand takes three steps: out of the list, off the count, then into the
    // pool. A record left in the list would belong to both the instance and the pool and could be
    // given back twice.
    instance->particles.pop_back();
    --instance->liveCount;
    ParticlePool::give(back);
    // The returned record is the only free one, so the emit must hand out the same address.
    EXPECT_EQ(instance->emit(1), back);
}

TEST_F(ParticleTest, SpawnHonoursAngleLifeAndEllipse)
{
    // Equal ends make the range a fixed value. Ninety degrees turns the launch direction to
    // negative x, hence the expected velocity of -500, 0.
    emitter->angleRange[0] = emitter->angleRange[1] = 90.0f;
    emitter->lifeRange[0] = 0.5f;
    emitter->lifeRange[1] = 1.0f;
    emitter->emitMode = 2;
    emitter->emitScale[0] = 200.0f;
    emitter->emitScale[1] = 100.0f;
    emitter->offset[0] = 7.0f;
    FXMatrix at;
    at.m[3][0] = 10.0f;
    for (int i = 0; i < 200; ++i) {
        // A local particle does for spawnParticle, which fills the record it is given, so the pool
        // is not involved here.
        Particle p;
        spawnParticle(&p, at, emitter.get());
        EXPECT_NEAR(p.velocity.x, -500.0f, 0.01f);
        EXPECT_NEAR(p.velocity.y, 0.0f, 0.05f);
        EXPECT_GE(p.life, 0.5f);
        EXPECT_LE(p.life, 1.0f);
        // Maps the ellipse to a unit circle. The centre is x = 17, from 10 in the matrix plus 7 of
        // offset, and the half axes are 100 and 50, half of the emit scale. The limit of 1.0001
        // leaves room for rounding.
        const float u = (p.x() - 17.0f) / 100.0f, v = p.y() / 50.0f;
        EXPECT_LE(u * u + v * v, 1.0001f);
    }
}

TEST(ParticleKeys, LookupAcrossTheCurve)
{
    // Each key is four colour channels followed by its time. At 0.5 the lookup is (0.5 - 0.25) /
    // 0.5 = halfway between the two, giving 0.5 red and 0.5 green. Positions before the first key
    // or past the last take that key's colour.
    const std::vector<ColorKey> keys = {{1, 0, 0, 1, 0.25f}, {0, 1, 0, 0, 0.75f}};
    struct Case {
        float x;
        float red, green;
    } cases[] = {{0.0f, 1, 0}, {0.25f, 1, 0}, {0.5f, 0.5f, 0.5f}, {1.0f, 0, 1}, {3.0f, 0, 1}};
    for (const Case& c : cases) {
        float out[4];
        lookupColorKeys(keys, c.x, out);
        EXPECT_FLOAT_EQ(out[0], c.red) << c.x;
        EXPECT_FLOAT_EQ(out[1], c.green) << c.x;
    }
    // A file may leave a list empty: white opaque and size 1.
    float colour[4], size[2];
    lookupColorKeys({}, 0.5f, colour);
    lookupSizeKeys({}, 0.5f, size);
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4.0f);
    EXPECT_EQ(size[0] + size[1], 2.0f);
    // Two channels share one float: the first gives 255, the second 127.5 cut to 127 and
    // multiplied by 256, for 32767 in total.
    EXPECT_EQ(packColorPair(1.0f, 0.5f), 255.0f + 127.0f * 256.0f);
}

TEST_F(ParticleTest, QuadsFillSlotsOfOneHundredTwentyEight)
{
    emitter->lifeRange[0] = emitter->lifeRange[1] = 100.0f;
    // One particle more than a slot holds. The first slot gets 128 x 6 = 768 indices and the
    // second the 6 of the last quad.
    ASSERT_NE(instance->emit(129), nullptr);
    instance->buildVertices();
    ASSERT_EQ(instance->renderSlots.size(), 2u);
    EXPECT_EQ(instance->renderSlots[0]->indexCount, 768);
    EXPECT_EQ(instance->renderSlots[1]->indexCount, 6);
    EXPECT_EQ(instance->renderSlots[0]->primitiveType, ParticleRenderSlot::PRIMITIVE_TRIANGLES);
    // The engine copies carry the frame's counts and primitives.
    ASSERT_NE(instance->renderSlots[1]->indexSource, nullptr);
    EXPECT_EQ(instance->renderSlots[0]->indexSource->indexCount, 768u);
    EXPECT_EQ(instance->renderSlots[1]->indexSource->indexCount, 6u);
    EXPECT_EQ(instance->renderSlots[1]->indexSource->primitive, ZEMA::P_PRIMITIVE_TRIANGLES);
    // The last quad of the full slot starts at vertex 127 x 4 = 508. Its two triangles share the
    // edge between 509 and 510.
    const uint32_t expected[6] = {508, 509, 510, 509, 510, 511};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(instance->renderSlots[0]->index[127 * 6 + i], expected[i]);
    // Default keys: red at birth, half width = texture size unit 256 x key 1.
    const ParticleRenderSlot* slot = instance->renderSlots[1];
    EXPECT_FLOAT_EQ(slot->vertex[0], -256.0f);
    EXPECT_FLOAT_EQ(slot->vertex[3 * 3 + 2], 0.3f);
    EXPECT_FLOAT_EQ(slot->st[0], packColorPair(1.0f, 0.0f));
}

TEST_F(ParticleTest, RibbonSegmentsAreCutIntoStepsOfTwentyUnits)
{
    emitter->ribbon = true;
    struct Case {
        // A length of 100 makes five steps of 20 plus the one into the head, so 6. A length of 500
        // would need 25 for the segment alone, but the total is capped at 20. A length of 0 leaves
        // only the step into the head.
        float length;
        int32_t steps;
    } cases[] = {{100.0f, 6}, {500.0f, 20}, {0.0f, 1}};
    for (const Case& c : cases) {
        resetParticleRenderSlots();
        FXRef<FXEffect> made;
        emitter->createInstance(&made);
        // Borrowed from `made`, which keeps the instance alive until the end of this iteration.
        auto* ribbon = dynamic_cast<FXParticleInst*>(made.get());
        ribbon->emit(2);
        // Oldest at the emitter, newest `length` away; the newest then joins the head in one step.
        ribbon->particles.front()->transform.m[3][0] = 0.0f;
        ribbon->particles.front()->transform.m[3][1] = 0.0f;
        ribbon->particles.back()->transform.m[3][0] = c.length;
        ribbon->particles.back()->transform.m[3][1] = 0.0f;
        ribbon->buildVertices();
        ASSERT_EQ(ribbon->renderSlots.size(), 1u);
        // Coincident points are skipped to the head, which is a single step away.
        EXPECT_EQ(ribbon->renderSlots[0]->indexCount, 2 * (c.steps + 1)) << c.length;
        EXPECT_EQ(ribbon->renderSlots[0]->primitiveType, ParticleRenderSlot::PRIMITIVE_STRIP);
    }
}

TEST_F(ParticleTest, TemplateRoundTripsThroughItsFileForm)
{
    emitter->emitRate = 12.5f;
    emitter->lifeRange[1] = 3.0f;
    emitter->ribbon = true;
    emitter->blendMode = 2;
    emitter->colorKeys = {{0.5f, 0.25f, 1, 1, 0}, {0, 0, 0, 0, 0.5f}, {1, 1, 1, 1, 1}};
    FXRef<FXLogic> wave;
    // Creation by name relies on the registration done in SetUp, and the name includes the "class
    // " prefix.
    FXSeriable::createLogicByClassName("class FXWave", &wave);
    ASSERT_TRUE(wave);
    emitter->logic = wave;
    TiXmlElement data("Data");
    emitter->writeProperties(&data);
    FXRef<FXQuickEmitter> read(new FXQuickEmitter());
    read->readProperties(&data);
    EXPECT_EQ(read->emitRate, 12.5f);
    EXPECT_EQ(read->lifeRange[1], 3.0f);
    EXPECT_TRUE(read->ribbon);
    EXPECT_EQ(read->blendMode, 2);
    // The new emitter starts with default keys of its own, so exactly three shows that reading
    // replaces the list and does not append to it.
    ASSERT_EQ(read->colorKeys.size(), 3u);
    EXPECT_FLOAT_EQ(read->colorKeys[0].g, 0.25f);
    EXPECT_FLOAT_EQ(read->colorKeys[1].time, 0.5f);
    ASSERT_EQ(read->sizeKeys.size(), 2u);
    ASSERT_TRUE(read->logic);
    EXPECT_STREQ(read->logic->className(), "class FXWave");
}

TEST(ParticlePasses, PassFilterAndBlendModes)
{
    // The Simple rows show the quality switch: such a pass draws in kind 1 without quality and
    // moves to kind 3 with it. An empty type draws in kind 0 but not in kind 5.
    struct Case {
        int32_t kind;
        const char* type;
        bool quality;
        bool draws;
    } cases[] = {{0, "", false, true},          {0, "Simple", false, false}, {1, "Simple", false, true},
                 {1, "Simple", true, false},    {3, "Simple", true, true},   {2, "Distort", false, true},
                 {4, "Light", false, true},     {5, "", false, false}};
    for (const Case& c : cases)
        EXPECT_EQ(particlePassDraws(c.kind, c.type, c.quality), c.draws) << c.kind << " " << c.type;
}

}  // namespace

namespace {

TEST_F(ParticleTest, BlendModesSetSeparateFactorsAndRestore)
{
    struct Case {
        int32_t mode;
        // Mode 2 subtracts the source from what is already in the target, so its particles darken
        // the picture where mode 1 brightens it.
        int64_t destination, equation;
    } cases[] = {{0, ZEMA::P_BLEND_ONE_MINUS_SRC_ALPHA, ZEMA::P_BLEND_EQUATION_ADD},
                 {1, ZEMA::P_BLEND_ONE, ZEMA::P_BLEND_EQUATION_ADD},
                 {2, ZEMA::P_BLEND_ONE, ZEMA::P_BLEND_EQUATION_REVERSE_SUBTRACT}};
    for (const Case& c : cases) {
        emitter->blendMode = c.mode;
        ri.clearCalls();
        // Nothing has been emitted, so the blend states are set and restored even for an instance
        // without particles.
        instance->renderPass(nullptr, nullptr);
        const auto separate = ri.callsNamed("setBlendFuncSeparate");
        const auto equation = ri.callsNamed("setBlendEquation");
        // Exactly two calls: one sets the mode's factors and one undoes them, so the next thing
        // drawn does not inherit them.
        ASSERT_EQ(separate.size(), 2u) << c.mode;
        EXPECT_EQ(separate[0].args[2].integer, c.destination) << c.mode;
        EXPECT_EQ(equation[0].args[0].integer, c.equation) << c.mode;
        EXPECT_EQ(separate[1].args[0].integer, 0);  // separate alpha off again
        EXPECT_EQ(equation[1].args[0].integer, ZEMA::P_BLEND_EQUATION_ADD);
    }
}

}  // namespace
