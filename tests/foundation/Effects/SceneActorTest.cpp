// Scene actors: the pool of ten, the picture table and its bound, scene paths, and the two forms
// (an area's effect scene, or the picture on a quad in the world scene).
#include <climits>
#include <cstring>

#include "DdsWriter.h"
#include "engine/materials/PShaderGroup.h"
#include "foundation/Effects/FXTimeline.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "tests/foundation/Effects/EffectsFixture.h"

namespace {

class SceneActorTest : public effectstest::EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        ZEMA::PDatabaseLock lock(databaseId, false);
        ASSERT_TRUE(lock);
        ZEMA::PResult result = 0;
        // Nothing is drawn in these tests, so a group with this name and one pass is enough,
        // without any shader programs.
        ZEMA::PShaderGroup* group = ZEMA::PShaderGroup::createNew(lock.get(), "Passthrough", &result);
        ASSERT_NE(group, nullptr);
        group->setPassCount(1);
        ASSERT_TRUE(QuadMeshPool::init(lock.get(), 16));
        ASSERT_TRUE(createApplicationScenes(lock.get()));
    }
    void TearDown() override
    {
        // The order matters: actors let go of their quads and scenes first, then the pool and the
        // application scenes can be released under the lock.
        SceneActorPool::releaseAll();
        setCurrentEffectScene(nullptr);
        {
            ZEMA::PDatabaseLock lock(databaseId, false);
            QuadMeshPool::releaseAll();
            Scene::releaseAll();
        }
        EffectsTest::TearDown();
    }
    // Writes a picture of one flat value, four bytes to a texel; 64 x 32 gives 8192 bytes. Only
    // the size matters to these tests.
    static void picture(const std::string& path, int w, int h)
    {
        const std::vector<uint8_t> dds = ddswriter::encode(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 200));
        effectstest::writeText(path, std::string(dds.begin(), dds.end()));
    }
};

TEST_F(SceneActorTest, PictureTableAndScenePaths)
{
    int battle = 0;
    for (int32_t i = 0; i < MAP_PICTURE_COUNT; ++i) {
        const std::string path = mapPicturePath(i);
        // rfind with start 0 can match only at the front, so this is a test for the prefix.
        EXPECT_EQ(path.rfind("res/maps/", 0), 0u) << i;
        EXPECT_NE(path.find("/map_"), std::string::npos) << i;
        battle += path.find("_bm_") != std::string::npos;
    }
    EXPECT_EQ(battle, 50);
    // The screens' pictures: the victory backgrounds by faction, then the title's.
    const char* const screens[] = {"victoryscreen_backg_thessil", "victoryscreen_backg_velg", "victoryscreen_backg_kazmir",
                                   "victoryscreen_backg_corvale", "victoryscreen_backg_orrath", "titlescreen"};
    // The index is the position in the table, so these six entries must stay first and in this
    // order.
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(mapPicturePath(i), std::string("res/maps/") + screens[i] + "/map_" + screens[i] + "/map.dds") << i;
    char out[260];
    // Only the folder after res/maps/ names the scene: greyhold is used and map_greyhold1 is
    // ignored.
    SceneActorPool::scenePathOf("res/maps/greyhold/map_greyhold1/map.dds", out, sizeof out);
    EXPECT_STREQ(out, ".\\Data\\greyhold.scene");
    // Without an area folder the result is an empty string, not a path to a nameless scene.
    SceneActorPool::scenePathOf("res/maps/", out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST_F(SceneActorTest, IndicesOutsideTheTableLoadNothing)
{
    // -1 and MAP_PICTURE_COUNT are the nearest invalid values on either side, and the extremes
    // catch arithmetic done before the check. A refused index must not keep a slot of the pool.
    for (int32_t index : {-1, MAP_PICTURE_COUNT, 100000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(SceneActorPool::createByIndex(index, 0, 0), nullptr) << index;
        EXPECT_EQ(SceneActorPool::used(), 0) << index;
    }
}

TEST_F(SceneActorTest, PictureFormCentresItsQuadAndThePoolHoldsTen)
{
    const std::string path = mapPicturePath(0);
    picture(path, 64, 32);
    // Makes some other scene current first, so that the null seen after the load proves it was
    // cleared.
    FXRef<FXScene> other(new FXScene());
    setCurrentEffectScene(other.get());
    SceneActor* actor = SceneActorPool::createByIndex(0, 0, 0);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(currentEffectScene(), nullptr);  // a picture clears another actor's scene
    EXPECT_NE(actor->quad, nullptr);
    EXPECT_EQ(actor->getWidth(), 64.0f);
    // The load position is the picture's top left corner: 0 + 64 / 2 = 32 across, and 32 / 2 = 16
    // down, stored negated as -16.
    EXPECT_EQ(actor->getX(), 32.0f);
    EXPECT_EQ(actor->y, -16.0f);
    // Here the position is the centre itself, so no half size is added and 20 becomes -20.
    actor->setPosition(10.0f, 20.0f);
    EXPECT_EQ(actor->y, -20.0f);

    // The first actor already takes one slot, so the loop starts at 1 and fills exactly the rest.
    std::vector<SceneActor*> held{actor};
    for (int i = 1; i < SceneActorPool::CAPACITY; ++i)
        held.push_back(SceneActorPool::load(path.c_str(), 0, 0));
    for (SceneActor* a : held)
        ASSERT_NE(a, nullptr);
    EXPECT_EQ(SceneActorPool::load(path.c_str(), 0, 0), nullptr);
    // Frees one slot in the middle of a full pool; the next load must return that same address.
    SceneActorPool::release(held[3]);
    EXPECT_EQ(SceneActorPool::load(path.c_str(), 0, 0), held[3]);
    // The actor is read again below, so slots must stay readable after release, with their
    // pointers set to null.
    SceneActorPool::releaseAll();
    EXPECT_EQ(SceneActorPool::used(), 0);
    EXPECT_EQ(actor->quad, nullptr);
    EXPECT_EQ(actor->texture, nullptr);
}

TEST_F(SceneActorTest, BattleMapsUseTheSharedBattleScene)
{
    // An empty scene object is enough to select the effect form; no picture file is written for
    // this map.
    effectstest::writeText("Data/battle.scene", "<Object Class=\"class FXScene\"></Object>");
    int32_t battleIndex = 0;
    // The loop has no bound of its own and relies on the table holding at least one battle map.
    while (!std::strstr(mapPicturePath(battleIndex), "_bm_"))
        ++battleIndex;
    SceneActor* actor = SceneActorPool::createByIndex(battleIndex, 0, 0);
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(actor->effectScene);
    EXPECT_EQ(currentEffectScene(), actor->effectScene.get());
    EXPECT_EQ(actor->effectScene->name, "battle.scene");
    EXPECT_EQ(actor->quad, nullptr);
    actor->setScale(2.0f, 3.0f);
    // Scale takes two factors, and depth stays at 1.
    EXPECT_EQ(actor->effectScene->scale, FXVec3(2, 3, 1));
    SceneActorPool::release(actor);
    // Releasing the actor that owns the current scene must also clear the current scene.
    EXPECT_EQ(currentEffectScene(), nullptr);
}

}  // namespace
