// Motion logics: noise and curves, the wave and arc sweep, ring bursts budgeted per instance, and
// the zero divisors the editing ranges allow.
#include <cmath>

#include "foundation/Effects/FXLogic.h"
#include "foundation/Effects/FXParticle.h"
#include "tests/foundation/Effects/EffectsFixture.h"

namespace {

TEST(LogicHelpers, NoiseCosineAndHermite)
{
    EXPECT_NEAR(noise1(0), -0.2818f, 0.0001f);
    EXPECT_EQ(noise1(12345), noise1(12345));
    EXPECT_FLOAT_EQ(cosineInterpolate(0.5f, 2.0f, 6.0f), 4.0f);
    EXPECT_FLOAT_EQ(hermiteScalar(1.0f, 5.0f, 9.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(hermiteScalar(1.0f, 5.0f, 9.0f, 1.0f), 5.0f);
    // Equal tangents on a straight line keep the curve straight.
    EXPECT_FLOAT_EQ(hermiteScalar(0.0f, 10.0f, 20.0f, 0.5f), 5.0f);
}

TEST(LogicKinds, WaveAndSlashMoveTheirOwner)
{
    FXWave wave;
    wave.m_sine = 10.0f;
    FXLogicControl control;
    wave.update(&control, 1.0f);
    EXPECT_NEAR(control.logicOffset.x, 10.0f * std::sin(1.0f), 1e-4f);
    wave.update(&control, 6.28f);
    EXPECT_NEAR(control.logicOffset.x, 0.0f, 1e-4f);

    FXWaveSlash slash;
    slash.m_length = 0.0f;
    slash.update(&control, 1.3f);
    EXPECT_NEAR(control.logicOffset.x, 40.0f, 1e-3f);
    EXPECT_NEAR(control.logicOffset.y, 40.0f, 1e-3f);

    // Zero divisors leave a still, finite logic.
    wave.m_sineFeq = 0.0f;
    slash.m_time = 0.0f;
    wave.update(&control, 2.0f);
    EXPECT_TRUE(std::isfinite(control.logicOffset.x));
    slash.update(&control, 2.0f);
    EXPECT_TRUE(std::isfinite(control.logicOffset.x) && std::isfinite(control.logicRotation.z));
}

class ImpactTest : public effectstest::EffectsTest {};

TEST_F(ImpactTest, BudgetOfThreeFiresThreeRingsThenStops)
{
    fxRegisterParticleClasses();
    FXRef<FXQuickEmitter> emitter(new FXQuickEmitter());
    emitter->emitRate = 1000.0f;  // an emitting logic overrides the rate
    auto* impact = new FXImpactLogic();
    impact->m_time = 0.5f;
    emitter->logic.set(impact);
    FXRef<FXEffect> made;
    emitter->createInstance(&made);
    auto* instance = dynamic_cast<FXParticleInst*>(made.get());
    instance->setBudget(3);
    instance->updateBy(0.05f);
    EXPECT_EQ(instance->getLiveCount(), 10);
    EXPECT_EQ(instance->getActiveCount(), 2);
    int32_t bursts = 1;
    for (int frame = 0; frame < 120; ++frame) {
        const int32_t before = instance->getActiveCount();
        instance->updateBy(0.05f);
        bursts += before - instance->getActiveCount();
    }
    EXPECT_EQ(bursts, 3);
    EXPECT_EQ(instance->getActiveCount(), 0);
    EXPECT_EQ(instance->getLiveCount(), 0);  // the last ring faded with its burst

    impact->m_burstSize = 0.0f;
    impact->m_time = 0.0f;
    instance->setBudget(1);
    instance->updateBy(0.05f);
    EXPECT_EQ(instance->getActiveCount(), 0);
}

}  // namespace
