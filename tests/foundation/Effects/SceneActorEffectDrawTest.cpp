// An effect-form scene actor drawn through the deferred effect passes onto the software device: the
// area's scene file holds one textured material instance; the pipeline's own set-ups are given
// full-screen copy programs so the colour target reaches the back buffer through the composite.
// The frame is compared with a stored picture and written out when they differ.
#include <Cg/cgD3D9.h>

#include <cmath>
#include <cstring>

#include "ArchivePacker.h"
#include "DdsWriter.h"
#include "DrawnFrame.h"
#include "d3d9.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "foundation/Effects/FXTimeline.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/IEngine.h"
#include "foundation/ResourceArchive.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "windows.h"

namespace effectstest {
namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;

// The unit quad straight into clip space.
const char* const kFullScreenVertex = "vs_3_0\n"
                                      "def c0, 0, 0, 0, 1\n"
                                      "dcl_position v0\n"
                                      "dcl_texcoord0 v1\n"
                                      "dcl_position o0\n"
                                      "dcl_texcoord0 o1\n"
                                      "mov r0, c0\n"
                                      "mov r0.xyz, v0\n"
                                      "mov o0, r0\n"
                                      "mov o1, v1\n";

// A copy of the named target.
std::string copyFragment(const char* sampler)
{
    return std::string("ps_3_0\n// $constant ") + sampler +
           " s0 sampler2D\n"
           "dcl_texcoord0 v0.xy\n"
           "dcl_2d s0\n"
           "texld r0, v0, s0\n"
           "mov oC0, r0\n";
}

class SceneActorEffectDrawTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        FXPipeline::setRenderSize(kWidth, kHeight);
        ASSERT_TRUE(screen.open("SceneActorEffectWindow", "actor", kWidth, kHeight));
        device3d = screen.renderInterface;
        ThreadedRenderInterfaceAction::setRenderInterface(device3d);
        setFxRenderInterface(device3d);
    }

    void TearDown() override
    {
        SceneActorPool::releaseAll();
        unmountAllArchives();
        EffectsTest::TearDown();
        screen.close();
    }

    twtest::SoftwareDevice screen;
    ZEMA::PCoreD3DRenderInterface* device3d = nullptr;
};

TEST_F(SceneActorEffectDrawTest, EffectFormThroughTheDeferredPasses)
{
    writeProgram("Data", "pass_vert", builderProgram("pass_vert"), true);
    writeProgram("Data", "sprite_frag", builderProgram("sprite_frag"), false);
    writeProgram("Data", "screen_vert", kFullScreenVertex, true);
    writeProgram("Data", "final_frag", copyFragment("targetColor"), false);
    writeProgram("Data", "flat_frag", copyFragment("targetFlat"), false);
    for (const char* name : {"CellPost", "Glow", "LitScene", "Clear", "Plain", "Light"})
        writeText(std::string("Data/") + name + ".fx", std::string("<Name Param=\"") + name + "\"/>");
    writeText("Data/Final.fx", "<Name Param=\"Final\"/><VShader Param=\"Data/screen_vert.cg\"/>"
                               "<PShader Param=\"Data/final_frag.cg\"/>");
    writeText("Data/Flat.fx", "<Name Param=\"Flat\"/><VShader Param=\"Data/screen_vert.cg\"/>"
                              "<PShader Param=\"Data/flat_frag.cg\"/>");
    writeText("data/light.material",
              "<Object Class=\"class FXMaterial\"><Data><FX Param=\"Data/Light.fx\"/></Data></Object>");
    writeText("Data/Tex.fx", "<Name Param=\"Tex\"/><VShader Param=\"Data/pass_vert.cg\"/>"
                             "<PShader Param=\"Data/sprite_frag.cg\"/>");

    // A picture of 8 x 4 texels: green on the left half, yellow on the right.
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            rgba.insert(rgba.end(), {uint8_t(x < 4 ? 30 : 230), uint8_t(200), uint8_t(40), uint8_t(255)});
    const std::vector<uint8_t> dds = ddswriter::encode(8, 4, rgba);
    writeText("tex/area.dds", std::string(dds.begin(), dds.end()));
    // The area's scene and its material, found through the mounted archives as the game finds them.
    std::string error;
    ASSERT_TRUE(archivepack::writeArchive(
        "scenes.zip",
        {{"area.material", "<Object Class=\"class FXMaterial\"><Data><FX Param=\"Data/Tex.fx\"/>"
                           "<tex Type=\"3\" Texture=\"tex/area.dds\"/></Data></Object>"},
         {"testarea.scene",
          "<Object Class=\"class FXScene\" Name=\"testarea\"><Data><FX Param=\"Data/LitScene.fx\"/></Data>"
          "<Object Class=\"class FXMaterialInst\"><Data><Source SourceFile=\"Data/area.material\"/>"
          "<Position X=\"0\" Y=\"0\" Z=\"0\"/></Data></Object></Object>"}},
        "scenes.zip.cat", true, &error))
        << error;
    ASSERT_TRUE(mountArchive("scenes.zip", "data/", true, false, "scenes.zip.cat"));

    SceneActor* actor = SceneActorPool::load("res/maps/testarea/map_plain/map.dds", 0, 0);
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(actor->effectScene);
    EXPECT_EQ(actor->quad, nullptr);
    EXPECT_EQ(currentEffectScene(), actor->effectScene.get());
    EXPECT_EQ(actor->getWidth(), 8.0f);
    actor->setPosition(960.0f, 540.0f);  // centred on the 1920 x 1080 frame
    actor->setScale(80.0f, 80.0f);       // 640 x 320 units

    ZEMA::PCameraNode* camera = frameCamera(databaseId, "actorCamera");
    device3d->setViewport(0, 0, kWidth, kHeight);
    // The passes clear their off-screen targets with the device's clear colour and add the particle
    // target over the composite: on black, the picture's own colours reach the frame.
    device3d->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(device3d->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH));
    actor->effectScene->renderPass(camera, nullptr);
    ASSERT_TRUE(device3d->endScene());

    std::vector<uint8_t> frame;
    ASSERT_TRUE(screen.readFrame(&frame));

    expectStoredFrame(frame, "scene_actor_effect", kWidth, kHeight, previous);
}

} // namespace
} // namespace effectstest
