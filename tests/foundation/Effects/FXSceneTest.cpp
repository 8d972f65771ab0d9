/*
 * Checks how a scene takes in, updates, draws and releases its layers, and how it shares the
 * pipeline with other scenes. Layer stands in for a real effect: its update counts down until it
 * turns itself inactive, and its renderPass notes the scene's current pass. The tests add layers,
 * draw the scene as a whole or pass by pass, then read back the layer list, parents, positions and
 * counters. The layer list and the children list are checked separately, because a scene added to
 * another is dissolved into its layers.
 */
#include "EffectsFixture.h"

namespace effectstest {
namespace {

// A layer that finishes after a set number of updates and notes the passes it is drawn in.
struct Layer : FXEffect {
    int updatesLeft = 1000;
    // Borrowed from the test, which must keep the vector alive while the layer is drawn. Null
    // means that nothing is noted.
    std::vector<int32_t>* passes = nullptr;
    void update() override
    {
        FXEffect::update();
        // The layer only marks itself as finished. Taking it out of the list is left to the scene.
        if (--updatesLeft <= 0)
            active = false;
    }
    void renderPass(void*, void* argument) override
    {
        if (passes)
            passes->push_back(static_cast<FXScene*>(argument)->passKind);
    }
};

using FXSceneTest = EffectsTest;

TEST_F(FXSceneTest, LayersAreAddedOnceAndScenesFlatten)
{
    FXRef<FXScene> scene(new FXScene());
    FXRef<FXEffect> a(new FXEffect());
    scene->addChild(a.get());
    // Adding a layer that is already there changes nothing.
    scene->addChild(a.get());
    EXPECT_EQ(scene->getLayers().size(), 1u);

    FXRef<FXScene> other(new FXScene());
    for (int i = 0; i < 3; ++i)
        other->addChild(FXRef<FXEffect>(new FXEffect()).get());
    // The added scene does not become a layer itself. Its three layers move in beside `a`, making
    // four, all with the outer scene as parent.
    scene->addChild(other.get());
    EXPECT_EQ(scene->getLayers().size(), 4u);
    EXPECT_FALSE(scene->containsLayer(other.get()));
    for (auto& layer : scene->getLayers())
        EXPECT_EQ(layer->getParent(), scene.get());
    // Removing the added scene takes its three layers out again, although it was never a layer,
    // and leaves only `a`.
    scene->removeChild(other.get());
    EXPECT_EQ(scene->getLayers().size(), 1u);
    EXPECT_EQ(scene->getChildren().size(), 1u);
}

TEST_F(FXSceneTest, FinishedLayersLeaveInTheFrameTheyFinish)
{
    FXRef<FXScene> scene(new FXScene());
    FXRef<Layer> first(new Layer()), second(new Layer());
    // The first update brings this to 0, so the layer finishes in the very first frame that
    // updates it.
    first->updatesLeft = 1;
    scene->addChild(first.get());
    scene->addChild(second.get());

    scene->setVisible(false);
    scene->renderPass(nullptr, nullptr);  // an invisible scene neither updates nor removes
    EXPECT_EQ(scene->getLayers().size(), 2u);
    EXPECT_EQ(second->updatesLeft, 1000);

    scene->setVisible(true);
    scene->renderPass(nullptr, nullptr);
    ASSERT_EQ(scene->getLayers().size(), 1u);
    EXPECT_EQ(scene->getLayers()[0].get(), second.get());
    EXPECT_EQ(second->updatesLeft, 999);  // the layer that moved up was still updated
    EXPECT_EQ(first->getParent(), nullptr);
}

TEST_F(FXSceneTest, RotationAddsToLayersAndBoundsStartInverted)
{
    FXRef<FXScene> scene(new FXScene());
    FXRef<FXEffect> layer(new FXEffect());
    scene->addChild(layer.get());
    scene->setRotation({0, 0, 10});
    scene->setRotation({0, 0, 10});
    // The scene adds its rotation to its layers at each call but stores it for itself, so two
    // calls with 10 leave the layer at 20 and the scene at 10.
    EXPECT_EQ(layer->getRotation(), FXVec3(0, 0, 20));
    EXPECT_EQ(scene->getRotation(), FXVec3(0, 0, 10));

    float rectangle[4];
    FXScene::getMaterialBounds(scene.get(), rectangle);
    // No material widens the rectangle, so the minimum stays at the huge value and the maximum at
    // its negative. Callers can tell empty bounds by the left edge lying beyond the right.
    EXPECT_EQ(rectangle[0], 3.4e38f);
    EXPECT_EQ(rectangle[2], -3.4e38f);
}

TEST_F(FXSceneTest, InstancesCopyLayersWithoutBorrowingThem)
{
    FXRef<FXScene> scene(new FXScene());
    FXRef<FXEffect> layer(new FXEffect());
    layer->setPosition({5, 0, 0});
    scene->addChild(layer.get());
    FXRef<FXEffect> instance;
    scene->createInstance(&instance);
    ASSERT_TRUE(instance);
    ASSERT_EQ(instance->getChildren().size(), 1u);
    EXPECT_NE(instance->getChildren()[0].get(), layer.get());
    EXPECT_EQ(instance->getChildren()[0]->getParent(), instance.get());
    // Destroying the instance detaches its children. Had it shared the original layer, that layer
    // would lose its parent here.
    instance.reset();
    // The layer still belongs to its scene, not to the instance that is gone.
    EXPECT_EQ(layer->getParent(), scene.get());
    FXVec3 world;
    layer->getWorldPosition(&world);
    EXPECT_EQ(world, FXVec3(5, 0, 0));
}

TEST_F(FXSceneTest, TheFirstSceneMakesThePipelineAndLaterOnesReuseIt)
{
    EXPECT_EQ(FXPipeline::instance(), nullptr);
    FXRef<FXScene> first(new FXScene());
    FXPipeline* pipeline = FXPipeline::instance();
    ASSERT_NE(pipeline, nullptr);
    // Built from the scene's own serial, because the number depends on how many scenes came
    // before. Serial 4 would give "4Scene".
    const std::string expected = std::to_string(first->serial) + "Scene";
    EXPECT_EQ(pipeline->currentMaterial->name, expected);
    FXRef<FXScene> second(new FXScene());
    EXPECT_EQ(FXPipeline::instance(), pipeline);
    EXPECT_EQ(pipeline->currentMaterial->name, expected);
    EXPECT_EQ(second->serial, first->serial + 1);
}

TEST_F(FXSceneTest, PassesReachEveryLayerWithTheirKind)
{
    FXRef<FXScene> scene(new FXScene());
    std::vector<int32_t> passes;
    FXRef<Layer> layer(new Layer());
    layer->passes = &passes;
    scene->addChild(layer.get());
    scene->renderPlainPass(nullptr);
    scene->renderSimplePass(nullptr);
    scene->renderDistortPass(nullptr);
    scene->renderPostPass(nullptr);
    scene->renderLightPass(nullptr);
    EXPECT_EQ(passes, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // The pass kind returns to plain after the single passes, so the light pass does not leave its
    // 4 behind.
    EXPECT_EQ(scene->passKind, 0);
}

} // namespace
} // namespace effectstest
