// A two-light scene through the six deferred passes on the recording render interface.
#include "EffectsFixture.h"
#include "engine/materials/PTexture.h"

namespace effectstest {
namespace {

// Gathers its lights during the plain pass, as light effects do.
struct LightLayer : FXEffect {
    std::vector<FXLightRecord> lights;
    void renderPass(void*, void* argument) override
    {
        auto* scene = static_cast<FXScene*>(argument);
        // The scene draws its layers once per pass, so without this test the same lights would be
        // added again in each later pass.
        if (scene->passKind != FXScene::PassPlain)
            return;
        for (const FXLightRecord& light : lights) {
            // The list and its count are separate fields of the scene and must grow together.
            scene->lights.push_back(light);
            ++scene->lightCount;
        }
    }
};

class FXPipelineTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        // The set-ups have to be on disk before a test creates its first scene, because that
        // creates the pipeline, which loads its materials.
        for (const char* name : {"CellPost", "Glow", "LitScene", "Clear", "Flat", "Final", "Plain", "Light"})
            writeText(std::string("Data/") + name + ".fx", std::string("<Name Param=\"") + name + "\"/>");
        writeText("data/light.material",
                  "<Object Class=\"class FXMaterial\"><Data><FX Param=\"Data/Light.fx\"/></Data></Object>");
    }
};

TEST_F(FXPipelineTest, TwoLightsThroughTheSixPasses)
{
    // Creating the scene also creates the pipeline, its targets and the shared light material, all
    // checked below before anything is drawn.
    FXRef<FXScene> scene(new FXScene());
    FXPipeline* pipeline = FXPipeline::instance();
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(lightMaterial);
    for (ZEMA::PTexture* target : pipeline->targets)
        ASSERT_NE(target, nullptr);
    EXPECT_EQ(pipeline->targets[FXPipeline::BlurPing]->width(), 32u);
    EXPECT_EQ(pipeline->targets[FXPipeline::BlurPing]->height(), 18u);

    FXRef<LightLayer> layer(new LightLayer());
    FXLightRecord round;
    round.position = FXVec3(512, 256, 0);
    round.currentSize = 128;
    FXLightRecord line;
    line.position = FXVec3(0, 0, 0);
    // Three units long on purpose: the expected offset of 50 comes out only if the direction is
    // normalised first. Used as it stands it would give 150.
    line.direction = FXVec3(0, 3, 0);
    line.lineMode = 1;
    line.lineLength = 64;
    line.currentSize = 100;
    layer->lights = {round, line};
    scene->addChild(layer.get());

    // Kept to compare after the frame. The scene gets a material of its own, so the final check
    // shows that the pipeline's current material is put back.
    FXMaterial* before = pipeline->currentMaterial.get();
    scene->material.set(new FXMaterial());
    // Drops the calls recorded during creation, so the counts below belong to this frame alone.
    ri.clearCalls();
    scene->renderPass(nullptr, nullptr);

    std::vector<std::string> events;
    for (const auto& call : ri.callsNamed("beginEvent"))
        events.push_back(call.text(0));
    // The order matters as much as the names. The normal particles come as a seventh event after
    // the six passes.
    EXPECT_EQ(events, (std::vector<std::string>{"ColorPosNorm(FX)", "LightPass(FX)", "GlowPass(FX)",
                                                "Particle Pass(FX)", "PreFinalPass(FX)", "Final FinalPass(FX)",
                                                "NormalParticles(FX)"}));
    EXPECT_EQ(ri.count("endEvent"), 7u);

    // Each light marks its volume (always, replace) and then shades the marked pixels (equal, keep).
    std::vector<std::pair<int64_t, int64_t>> stencils;
    for (const auto& call : ri.callsNamed("setStencil"))
        if (call.integer(0))
            stencils.emplace_back(call.integer(1), call.integer(6));
    const std::pair<int64_t, int64_t> mark{7, 2}, shade{3, 0};
    // The pairs must alternate. If both volumes were marked before any shading, each light would
    // also shade the other's pixels.
    EXPECT_EQ(stencils, (std::vector<std::pair<int64_t, int64_t>>{mark, shade, mark, shade}));
    // Two calls for each of the two lights.
    EXPECT_EQ(ri.count("setColourMask"), 4u);

    // The line light: centred half its size along its direction, scaled by its length.
    EXPECT_EQ(lightMaterial->getPosition(), FXVec3(0, -50.0f / 256.0f, 0));
    // The length of 64 gives 0.5 on both axes, while the size of 100 has no part in the scale.
    EXPECT_EQ(lightMaterial->getScale(), FXVec3(0.5f, 0.5f, 1));

    // The glow alternates its targets: the first draw and even steps in BlurPong, odd ones in BlurPing.
    std::vector<const void*> glowTargets;
    bool inGlow = false;
    for (const auto& call : ri.calls) {
        // Any new event ends the glow section. Within it only slot 0 counts, so targets bound to
        // other slots do not disturb the sequence.
        if (call.name == "beginEvent")
            inGlow = call.text(0) == "GlowPass(FX)";
        if (inGlow && call.name == "setRenderTarget" && call.integer(0) == 0)
            glowTargets.push_back(call.pointer(1));
    }
    const void* ping = pipeline->targets[FXPipeline::BlurPing];
    const void* pong = pipeline->targets[FXPipeline::BlurPong];
    // One first draw and six steps make seven entries. No target appears twice in a row, and the
    // result ends in BlurPong.
    EXPECT_EQ(glowTargets, (std::vector<const void*>{pong, ping, pong, ping, pong, ping, pong}));

    EXPECT_EQ(pipeline->currentMaterial.get(), before);
    EXPECT_EQ(scene->lightCount, 0);
    // The next frame gathers its lights afresh: two volumes again, not the last frame's as well.
    ri.clearCalls();
    scene->renderPass(nullptr, nullptr);
    EXPECT_EQ(ri.count("setColourMask"), 4u);
    // LightLayer adds its two lights every frame, so a list that was not emptied would hold four.
    EXPECT_EQ(scene->lights.size(), 2u);
}

TEST_F(FXPipelineTest, ReleaseDropsTheSharedMaterials)
{
    FXRef<FXScene> scene(new FXScene());
    ASSERT_TRUE(lightMaterial);
    // The scene is still alive here, and destroying the pipeline clears the shared material and
    // the instance all the same.
    FXPipeline::destroy();
    EXPECT_FALSE(lightMaterial);
    EXPECT_EQ(FXPipeline::instance(), nullptr);
}

} // namespace
} // namespace effectstest

#include "foundation/Effects/EffectHooks.h"
#include "foundation/Effects/FXTimeline.h"
#include "foundation/IEngine.h"

namespace effectstest {
namespace {

TEST_F(FXPipelineTest, TheFrameDrawsTheCurrentSceneThroughTheHooks)
{
    installEffectHooks();
    IEngine::Hooks& hooks = IEngine::hooks();
    ASSERT_NE(hooks.renderEffectScene, nullptr);
    // Without a current scene the hook reports false, telling the caller that nothing was drawn.
    EXPECT_FALSE(hooks.renderEffectScene(nullptr));
    // The temporary reference ends with this statement, so the scene lives on only because the
    // current-scene slot holds a reference of its own.
    setCurrentEffectScene(FXRef<FXScene>(new FXScene()).get());
    ri.clearCalls();
    EXPECT_TRUE(hooks.renderEffectScene(nullptr));
    EXPECT_EQ(ri.count("beginEvent"), 7u);
    // One call has to drop both the current scene and the pipeline, as the next two checks show.
    hooks.releaseEffects();
    EXPECT_EQ(currentEffectScene(), nullptr);
    EXPECT_EQ(FXPipeline::instance(), nullptr);
    // The hooks belong to the whole process, so they are cleared to keep later tests from calling
    // into the effects.
    hooks.renderEffectScene = nullptr;
    hooks.releaseEffects = nullptr;
}

} // namespace
} // namespace effectstest
