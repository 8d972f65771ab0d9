// Effect lights: flicker, collection into the scene's list in the plain pass only, world position
// through the parent, and the file form.
#include <tinyxml.h>

#include "foundation/Effects/FXLight.h"
#include "foundation/Effects/FXScene.h"
#include "tests/foundation/Effects/EffectsFixture.h"

namespace {

class LightTest : public effectstest::EffectsTest {};

TEST_F(LightTest, FlickerKeepsSizeWithoutAmplitudeAndNeverGoesNegative)
{
    // A new light has size 100 and no flicker amplitude, so the clock has no effect on it.
    FXRef<FXLightInst> a(new FXLightInst()), b(new FXLightInst());
    for (float clock : {0.0f, 0.37f, 5.2f})
        EXPECT_FLOAT_EQ(a->flicker(clock), 100.0f);
    // A negative size gives 0, not a negative radius.
    a->light.size = -5.0f;
    EXPECT_EQ(a->flicker(1.0f), 0.0f);
    a->light.size = b->light.size = 100.0f;
    a->light.flickerSize = b->light.flickerSize = 50.0f;
    bool differ = false;
    // Two lights with equal settings must not flicker in step. Their values may coincide at some
    // moments, so one difference among the samples is enough.
    for (float clock = 0.0f; clock < 2.0f; clock += 0.1f)
        differ = differ || a->flicker(clock) != b->flicker(clock);
    EXPECT_TRUE(differ);
}

TEST_F(LightTest, CollectedInThePlainPassAtTheParentsWorldPosition)
{
    FXRef<FXScene> scene(new FXScene());
    FXRef<FXEffect> holder(new FXEffect());
    holder->position = FXVec3(10, 20, 0);
    FXRef<FXLightInst> lights[3] = {FXRef<FXLightInst>(new FXLightInst()), FXRef<FXLightInst>(new FXLightInst()),
                                    FXRef<FXLightInst>(new FXLightInst())};
    lights[2]->setParent(holder.get());
    lights[2]->setPosition(FXVec3(1, 2, 3));
    // A distinctive brightness identifies this light in the scene's list below.
    lights[2]->light.brightness = 0.75f;
    // The same light is rendered in both passes, so the pass kind alone decides that it is not
    // collected here.
    scene->passKind = FXScene::PassSimple;
    lights[0]->renderPass(nullptr, scene.get());
    EXPECT_EQ(scene->lightCount, 0);
    scene->passKind = FXScene::PassPlain;
    lights[1]->flags &= static_cast<uint8_t>(~8u);  // invisible
    for (auto& light : lights)
        light->renderPass(nullptr, scene.get());
    // Three lights were rendered and one is invisible, so the first takes entry 0 and the third
    // entry 1. The count says how many entries are in use, and the size check guards the indexing.
    ASSERT_EQ(scene->lightCount, 2);
    ASSERT_GE(scene->lights.size(), 2u);
    // The parent's position plus the light's own: 10 + 1, 20 + 2 and 0 + 3.
    EXPECT_EQ(scene->lights[1].position, FXVec3(11, 22, 3));
    EXPECT_FLOAT_EQ(scene->lights[1].brightness, 0.75f);
    lights[2]->setParent(nullptr);
}

TEST_F(LightTest, FileFormRoundTrips)
{
    FXRef<FXLightInst> light(new FXLightInst());
    light->light.falloff = 4.5f;
    light->light.colour[1] = 0.25f;
    light->setPosition(FXVec3(5, 6, 7));
    TiXmlElement data("Data");
    // The same element is written and then read back, so both directions must agree on the
    // property names without going through text.
    light->writeProperties(&data);
    FXRef<FXLightInst> read(new FXLightInst());
    read->readProperties(&data);
    EXPECT_FLOAT_EQ(read->light.falloff, 4.5f);
    EXPECT_FLOAT_EQ(read->light.colour[1], 0.25f);
    EXPECT_EQ(read->getPosition(), FXVec3(5, 6, 7));
}

}  // namespace
