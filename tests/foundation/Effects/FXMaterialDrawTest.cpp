// A material on a quad drawn through the engine onto the software device: the programs assembled
// from the shader assembly, the material read from its XML with a texture parameter, one instance
// placed and drawn; the frame is compared with a stored picture and written out when they differ.
#include <Cg/cgD3D9.h>

#include <cmath>
#include <cstring>

#include "DdsWriter.h"
#include "DrawnFrame.h"
#include "d3d9.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "windows.h"

namespace effectstest {
namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;

class FXMaterialDrawTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        ASSERT_TRUE(screen.open("EffectMaterialWindow", "material", kWidth, kHeight));
        device3d = screen.renderInterface;
        ThreadedRenderInterfaceAction::setRenderInterface(device3d);
        setFxRenderInterface(device3d);
    }

    void TearDown() override
    {
        EffectsTest::TearDown();
        screen.close();
    }

    twtest::SoftwareDevice screen;
    ZEMA::PCoreD3DRenderInterface* device3d = nullptr;
};

TEST_F(FXMaterialDrawTest, TexturedQuadOnTheSoftwareDevice)
{
    writeProgram("Data", "pass_vert", builderProgram("pass_vert"), true);
    writeProgram("Data", "sprite_frag", builderProgram("sprite_frag"), false);
    writeText("Data/Tex.fx", "<Name Param=\"Tex\"/><VShader Param=\"Data/pass_vert.cg\"/>"
                             "<PShader Param=\"Data/sprite_frag.cg\"/>");
    // Left half orange, right half blue.
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            rgba.insert(rgba.end(), {uint8_t(x < 4 ? 240 : 30), uint8_t(x < 4 ? 140 : 60), uint8_t(x < 4 ? 20 : 220), 255});
    const std::vector<uint8_t> dds = ddswriter::encode(8, 8, rgba);
    writeText("tex/pic.dds", std::string(dds.begin(), dds.end()));

    FXRef<FXEffect> made;
    FXEffect::loadText(&made, "<Object Class=\"class FXMaterial\"><Data><FX Param=\"Data/Tex.fx\"/>"
                              "<tex Type=\"3\" Texture=\"tex/pic.dds\"/></Data></Object>");
    auto* material = dynamic_cast<FXMaterial*>(made.get());
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->shader->shaderInstance, nullptr);
    material->gain[1] = 0.5f;  // the shader's "gain" tints the texture
    FXRef<FXEffect> placed;
    material->createInstance(&placed);
    placed->setPosition({700, -500, 0});
    placed->setScale({60, 40, 1});

    ZEMA::PCameraNode* camera = frameCamera(databaseId, "effectCamera");
    device3d->setViewport(0, 0, kWidth, kHeight);
    device3d->setClearColour(0.1f, 0.1f, 0.1f, 1.0f);
    ASSERT_TRUE(device3d->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH));
    placed->renderPass(camera, nullptr);
    ASSERT_TRUE(device3d->endScene());

    std::vector<uint8_t> frame;
    ASSERT_TRUE(screen.readFrame(&frame));

    expectStoredFrame(frame, "material_quad", kWidth, kHeight, previous);
}

} // namespace
} // namespace effectstest
