// What engine start-up and shut-down do for animation and shadows: class sizes, key types, the
// channel list, the shadow classes, and the animation jobs on the shared worker pool.
#include "animation_fixture.h"
#include "engine/core/PEngine.h"
#include "engine/core/PThreadPool.h"
#include "engine/materials/PShaderParameter.h"
#include "engine/materials/PUtilityShadow.h"

using namespace animtest;

namespace {

// Start-up has to fill the class, key-type and shared-parameter registries, and shut-down has to
// empty them so that a second start in the same process can fill them again. The lookups before,
// between and after the two cycles check both directions.
TEST(AnimationStartup, StartUpSizesRegistersAndShutDownReleases)
{
    ASSERT_EQ(P_OK, ZEMA::initialize());
    // Each class record carries its own copy of the object size, so a record that falls out of
    // step with its C++ type fails here.
    EXPECT_EQ(sizeof(PAnimationSet), findClassByName("ANIMATIONSET")->instanceSize);
    EXPECT_EQ(sizeof(PTimeScaleOffsetController), findClassByName("TIMESCALEOFFSETCONTROLLER")->instanceSize);
    EXPECT_EQ(sizeof(PAnimationNetworkInstanceMorphTarget),
              findClassByName("ANIMATIONNETWORKINSTANCEMORPHTARGET")->instanceSize);
    EXPECT_EQ(sizeof(PShadowSkinNode), findClassByName("SHADOWSKINNODE")->instanceSize);
    EXPECT_NE(nullptr, lookupAnimationKeyType("MorphTargetWeight4"));
    EXPECT_NE(nullptr, findSharedParameterObject("ZEMAShadowLightWorldPosition"));
    EXPECT_EQ(nullptr, animationJobPool());   // no worker threads asked for
    {
        // The inner scope destroys the scratch database, and the channel in it, before terminate()
        // runs.
        ScratchDatabase db("startup");
        // The count is compared with a baseline, so channels that were already alive do not
        // matter.
        const uint32_t before = PAnimationChannel::liveChannelCount();
        PResult result = P_OK;
        db->createNewObject(findClassByName("ANIMATIONCHANNEL"), "c", &result);
        EXPECT_EQ(P_OK, result);
        EXPECT_EQ(before + 1, PAnimationChannel::liveChannelCount());
    }
    EXPECT_EQ(P_OK, ZEMA::terminate());
    EXPECT_EQ(nullptr, findClassByName("SHADOWRENDERNODE"));
    EXPECT_EQ(nullptr, findSharedParameterObject("ZEMAShadowLightColor"));

    // A second start finds everything again.
    ASSERT_EQ(P_OK, ZEMA::initialize());
    EXPECT_NE(nullptr, findClassByName("SHADOWRENDERNODE"));
    EXPECT_NE(nullptr, findSharedParameterObject("ZEMAShadowLightColor"));
    EXPECT_EQ(P_OK, ZEMA::terminate());
}

TEST(AnimationStartup, WithWorkerThreadsTheRunnerUsesTheEnginesPool)
{
    // The count must be set before initialize(), which creates the shared pool; the test above
    // shows that without it there is no job pool.
    setWorkerThreadCount(2);
    ASSERT_EQ(P_OK, ZEMA::initialize());
    ASSERT_NE(nullptr, PThreadPoolQueued::getShared());
    EXPECT_EQ(PThreadPoolQueued::getShared(), animationJobPool());
    {
        ScratchDatabase db("pooledStartup");
        // Two translation keys, x = 0 at time 0 and x = 4 at time 2. Evaluated at time 1, halfway,
        // "arm" gets x = 2, which is element (0, 3) of its local matrix.
        auto* slide = makeChannel(db.get(), "slide", KEY_TRANSLATION, {0, 2}, {0, 0, 0, 4, 0, 0});
        auto* animation = makeAnimation(db.get(), "a", {{slide, "arm"}});
        auto* set = makeSet(db.get(), "set", {animation});
        PNode* root = makeNode(db.get(), "root", nullptr);
        PNode* arm = makeNode(db.get(), "arm", root);
        PAnimationNetworkInstance* instance = makeInstance(
            db.get(), "instance", set, makeController(db.get(), "play", set, animation, make<PTimeController>(db.get(), "clock")),
            root);
        PAnimationNetworkRunner runner;
        beginScratchFrame();
        setGlobalAnimationTime(1.0f);
        ASSERT_EQ(P_OK, runner.evaluate(&instance, 1));
        EXPECT_FLOAT_EQ(2.0f, arm->localMatrix.at(0, 3));
    }
    // Time and worker count are process-wide, so both go back to zero for the tests that follow.
    setGlobalAnimationTime(0.0f);
    EXPECT_EQ(P_OK, ZEMA::terminate());
    EXPECT_EQ(nullptr, animationJobPool());
    setWorkerThreadCount(0);
}

} // namespace
