// Edit set-ups, shader parameters, textures and the material's pass choice and placement.
#include <tinyxml.h>

#include <cmath>

#include "DdsWriter.h"
#include "EffectsFixture.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PTexture.h"
#include "engine/scene/PNode.h"

namespace effectstest {
namespace {

void writeDds(const std::string& path, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> rgba(width * height * 4, 200);
    const std::vector<uint8_t> bytes = ddswriter::encode(width, height, rgba);
    // Building the string from iterators keeps the zero bytes of the image, where a C string would
    // end at the first one.
    writeText(path, std::string(bytes.begin(), bytes.end()));
}

class FXShaderTest : public EffectsTest {
protected:
    // A shader group named by its set-up's path, with the parameters given (name, kind).
    void makeGroup(const char* path, const std::vector<std::pair<const char*, uint32_t>>& parameters)
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        ZEMA::PResult result = 0;
        ZEMA::PShaderGroup* group = ZEMA::PShaderGroup::createNew(lock.get(), path, &result);
        // A failed assertion in a helper leaves only the helper, so the calling test still goes
        // on.
        ASSERT_NE(group, nullptr);
        group->setPassCount(1);
        // The count makes room for the definitions, which are then filled in by index.
        group->setParameterCount(static_cast<uint32_t>(parameters.size()));
        for (size_t i = 0; i < parameters.size(); ++i)
            group->setParameterDefinition(static_cast<uint32_t>(i), parameters[i].first, parameters[i].second, 0);
    }

    static FXRef<FXMaterial> material(const std::string& data)
    {
        FXRef<FXEffect> made;
        FXEffect::loadText(&made, ("<Object Class=\"class FXMaterial\"><Data>" + data + "</Data></Object>").c_str());
        // Takes a second reference before `made` lets go of the object. If the text yields no
        // material the cast gives null and the caller gets an empty reference.
        return FXRef<FXMaterial>(dynamic_cast<FXMaterial*>(made.get()));
    }

    static const float* value(FXShader* shader, const char* name)
    {
        const int32_t index = shader->findParameter(name);
        // Tested before the cast to unsigned, which would turn -1 into a huge index.
        if (index < 0)
            return nullptr;
        ZEMA::PShaderParameterValue* v = shader->shaderInstance->getValue(static_cast<uint32_t>(index));
        return v ? v->payload.floats : nullptr;
    }
};

TEST_F(FXShaderTest, EditSetupsReadEveryTopLevelElement)
{
    writeText("Data/Set.fx",
              "<Name Param=\"Set\"/><PShader Param=\"Data\\p.psh\"/><VShader Param=\"v.vsh\"/><PType Param=\"Post\"/>"
              "<Filter/><Unknown Param=\"x\"/>"
              "<UIData VarName=\"gain\" Name=\"Gain:\" UIType=\"UISlider\" Min=\"0\" Max=\"2\" DefaultX=\"0.5\" "
              "DefaultY=\"0.25\" Tip=\"How bright\"/>"
              "<UIData VarName=\"other\" UIType=\"uislider\"/>");
    // Both spellings, with "./" and a backslash or with neither, lead to the same cached set-up.
    // The shader path inside it keeps its backslash as written.
    FXEditSetup* setup = FXEditSetup::get("./Data\\Set.fx");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(FXEditSetup::get("Data/Set.fx"), setup);
    EXPECT_STREQ(setup->name, "Set");
    EXPECT_STREQ(setup->pixelShader, "Data\\p.psh");
    EXPECT_STREQ(setup->passType, "Post");
    // An element without Param leaves its field empty, and the unknown element after it does not
    // stop the reading.
    EXPECT_STREQ(setup->filter, "");
    ASSERT_EQ(setup->uiData.size(), 2u);
    EXPECT_EQ(setup->uiData[0].uiType, UISlider);
    EXPECT_EQ(setup->uiData[0].description, "How bright");
    // The type name is matched with its case, so "uislider" is not recognised.
    EXPECT_EQ(setup->uiData[1].uiType, UINone);

    FXShaderParam gain, unknown;
    fxCopyText(gain.name, sizeof gain.name, "gain");
    // Defaults are found by comparing the parameter's name with VarName. X comes from the entry,
    // while W, which the entry does not give, becomes 0.
    FXEditSetup::applyDefaults(setup, &gain);
    EXPECT_EQ(gain.value[0], 0.5f);
    EXPECT_EQ(gain.value[3], 0.0f);
    FXEditSetup::applyDefaults(setup, &unknown);
    // With no matching entry the first value is 1, not 0.
    EXPECT_EQ(unknown.value[0], 1.0f);

    EXPECT_EQ(FXEditSetup::get("Data/Missing.fx"), nullptr);
    writeText("Data/Broken.fx", "<<<");
    // A file that is absent and one that cannot be parsed both end in null.
    EXPECT_EQ(FXEditSetup::get("Data/Broken.fx"), nullptr);
}

TEST_F(FXShaderTest, BoundParametersFollowTheGroupAndLampsFollowTheScene)
{
    writeText("Data/Lamp.fx", "<Name Param=\"Lamp\"/><UIData VarName=\"time\" DefaultX=\"7\"/>");
    makeGroup("Data/Lamp.fx", {{"gain", 0}, {"Lamp1Pos", 0}, {"Lamp3Pos", 0}, {"Lamp0ColorInfo", 0}, {"time", 0}});
    // `stale` is not in the group and must vanish. `gain` keeps the value given here, and `time`,
    // which the material does not give, takes 7 from the set-up.
    FXRef<FXMaterial> m = material("<FX Param=\"Data/Lamp.fx\"/><stale Type=\"0\" X=\"9\"/>"
                                   "<gain Type=\"0\" X=\"0.5\" Y=\"0.5\" Z=\"0.5\"/>");
    ASSERT_TRUE(m);
    FXShader* shader = m->shader.get();
    ASSERT_NE(shader->shaderInstance, nullptr);
    std::vector<std::string> names;
    for (const FXShaderParam& p : shader->parameters)
        names.emplace_back(p.name);
    // The list follows the order of the group, not that of the material's text.
    EXPECT_EQ(names, (std::vector<std::string>{"gain", "Lamp1Pos", "Lamp3Pos", "Lamp0ColorInfo", "time"}));
    EXPECT_EQ(shader->findEntry("gain")->value[0], 0.5f);
    EXPECT_EQ(shader->findEntry("time")->value[0], 7.0f);
    EXPECT_NE(shader->timeParameter, nullptr);

    FXRef<FXScene> scene(new FXScene());
    // With two lights, lamp 1 is in use and takes the position set below. Lamp 3 lies past the
    // count and is moved to -10000.
    scene->lightCount = 2;
    scene->currentLight.position = FXVec3(1, 2, 3);
    scene->currentLight.colour[0] = 0.25f;
    scene->currentLight.contrast = 4;
    shader->update(scene.get());
    ASSERT_NE(value(shader, "Lamp1Pos"), nullptr);
    EXPECT_EQ(value(shader, "Lamp1Pos")[1], 2.0f);
    EXPECT_EQ(value(shader, "Lamp3Pos")[0], -10000.0f);
    // "Color" and "Info" both match: the later test wins.
    EXPECT_EQ(value(shader, "Lamp0ColorInfo")[0], 4.0f);

    // Written and read back, the material keeps its set-up and parameter values.
    FXRef<FXEffect> copy;
    m->clone(&copy);
    auto* cloned = dynamic_cast<FXMaterial*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_STREQ(cloned->shader->name, "Data/Lamp.fx");
    EXPECT_EQ(cloned->shader->findEntry("gain")->value[0], 0.5f);
}

TEST_F(FXShaderTest, TexturesAreSharedAndStripsClamp)
{
    writeDds("tex/strip.dds", 256, 1);
    // Differs from the strip only in its height of 2, which is enough to keep repeat wrapping.
    writeDds("tex/flat.dds", 256, 2);
    FXRef<FXTexture> a, b, c;
    FXTexture::load(&a, "tex/strip.dds");
    FXTexture::load(&b, "tex/strip.dds");
    FXTexture::load(&c, "tex/flat.dds");
    ASSERT_TRUE(a);
    ASSERT_TRUE(c);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->texture->wrapS(), ZEMA::PTexture::WRAP_CLAMP);
    EXPECT_EQ(c->texture->wrapT(), ZEMA::PTexture::WRAP_REPEAT);
    const size_t live = FXTexture::liveCount();
    a.reset();
    b.reset();
    // Two references to one shared texture count as one, so releasing both lowers the count by one
    // and `c` stays.
    EXPECT_EQ(FXTexture::liveCount(), live - 1);
    FXTexture::load(&a, "tex/missing.dds");
    EXPECT_FALSE(a);
}

TEST_F(FXShaderTest, InstancesDrawOnlyInTheirPassAndScaleByTheirTexture)
{
    writeDds("tex/pic.dds", 128, 64);
    writeText("Data/Post.fx", "<PType Param=\"Post\"/>");
    makeGroup("Data/Post.fx", {{"sampTex", 3}, {"gain", 0}});
    FXRef<FXMaterial> m = material("<FX Param=\"Data/Post.fx\"/><sampTex Type=\"3\" Texture=\"tex/pic.dds\"/>");
    ASSERT_TRUE(m);
    FXRef<FXEffect> made;
    m->createInstance(&made);
    auto* instance = static_cast<FXMaterialInst*>(made.get());
    instance->setScale({2, 1, 5});
    FXRef<FXScene> scene(new FXScene());

    // Every kind but post. The instance has no scene node until it is really drawn, so a null node
    // shows that the pass was skipped.
    for (int32_t kind : {0, 1, 2, 4}) {
        scene->passKind = kind;
        instance->renderPass(nullptr, scene.get());
        EXPECT_EQ(instance->sceneNode, nullptr) << kind;
    }
    scene->passKind = FXScene::PassPost;
    instance->renderPass(nullptr, scene.get());
    // The instance draws through the node of the material it was made from and does not create
    // one.
    ASSERT_EQ(instance->sceneNode, m->sceneNode);
    // A reference to the shared node's matrix, so the later draw shows up in it without fetching
    // it again.
    const ZEMA::PMatrix4& t = m->sceneNode->localMatrix;
    // Half the texture size times the scale: 128 / 2 x 2 = 128 across and 64 / 2 x 1 = 32 down.
    // The z scale of 5 does not reach the matrix.
    EXPECT_FLOAT_EQ(t.at(0, 0), 128.0f);
    EXPECT_FLOAT_EQ(t.at(1, 1), 32.0f);
    EXPECT_FLOAT_EQ(t.at(2, 2), 2.0f);

    // A quarter turn in degrees becomes 90 / 180 x 3.14 radians.
    instance->setScale({1, 1, 1});
    instance->setRotation({0, 0, 90});
    instance->renderPass(nullptr, scene.get());
    EXPECT_NEAR(t.at(0, 0), 64.0f * std::cos(1.57f), 1e-3f);
    // With 3.14 for pi the angle stops just short of a quarter turn, leaving 64 x cos(1.57), about
    // 0.05, still above zero.
    EXPECT_GT(t.at(0, 0), 0.0f);

    float rectangle[4];
    scene->addChild(instance);
    FXScene::getMaterialBounds(scene.get(), rectangle);
    // The instance is still turned by 90 degrees, which would make it 64 wide. The bounds ignore
    // rotation and give the plain texture width.
    EXPECT_EQ(rectangle[2] - rectangle[0], 128.0f);
}

TEST_F(FXShaderTest, NamesLongerThanTheirFieldsKeepTheirTerminator)
{
    const std::string longName(400, 'q');
    FXShader shader;
    TiXmlElement data("Data");
    auto* fx = new TiXmlElement("FX");
    fx->SetAttribute("Param", longName.c_str());
    // The parent element takes ownership of a linked child and deletes it, so neither `fx` nor
    // `parameter` is freed here.
    data.LinkEndChild(fx);
    auto* parameter = new TiXmlElement(longName.c_str());
    data.LinkEndChild(parameter);
    shader.readElements(&data);
    // Both names are cut to leave room for the terminator: 255 characters for the shader, 260 for
    // a parameter. Without a terminator, building the string would read past the field.
    EXPECT_EQ(std::string(shader.name).size(), 255u);
    // Only the second element counts as a parameter, since FX names the set-up.
    ASSERT_EQ(shader.parameters.size(), 1u);
    EXPECT_EQ(std::string(shader.parameters[0].name).size(), 260u);
}

} // namespace
} // namespace effectstest
