#include "BgEffectQuad.h"

#include <cstring>

#include "engine/core/PDatabase.h"
#include "engine/utility/PSceneUtility.h"
#include "engine/core/PObject.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PTexelFormat.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PRenderInterface.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/QuadRenderer.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "foundation/Util.h"

namespace {

constexpr uint32_t kFadeSize = 32;

class BgEffectQuad : public BgEffectCover {
public:
    ~BgEffectQuad() override
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        if (quad) {
            if (shader) shader->setTextureParameterByName("tex", shader, nullptr);
            quad->setShader(nullptr);
            quad->setTexture(nullptr);
            QuadRenderer::destroy(quad);
        }
        if (texture) {
            ThreadedRenderInterfaceAction::releaseTexture(texture);
            delete texture;
        }
        delete shader;
    }

    bool lock() override
    {
        held = ZEMA::PDatabase::lockDatabase(databaseId, false);
        return held != nullptr;
    }
    void unlock() override
    {
        if (held) ZEMA::PDatabase::unlockDatabase(held);
        held = nullptr;
    }
    void setVisible(bool visible) override
    {
        if (quad) quad->setVisible(visible);
    }
    void setGain(float r, float g, float b, float a) override
    {
        if (shader) shader->setParameter("gain", r, g, b, a);
    }
    void render(ZEMA::PRenderInterface* renderInterface) override
    {
        ZEMA::PDatabaseLock guard(databaseId, false);
        if (!guard || !scene || !camera) return;
        renderInterface->setRenderTarget(0, nullptr, 0, 0);
        renderInterface->setDepthTest(false, 0);
        uint32_t width = 1920, height = 1080;
        if (IEngine* application = IEngine::published(); application && application->renderWidth) {
            width = application->renderWidth;
            height = application->renderHeight;
        }
        scene->render(renderInterface, camera, width, height);
    }

    bool build();

    uint32_t databaseId = 0;
    ZEMA::PDatabase* held = nullptr;
    Scene* scene = nullptr;
    ZEMA::PCameraNode* camera = nullptr;
    ZEMA::PTexture* texture = nullptr;
    ZEMA::PShaderInstance* shader = nullptr;
    Quad* quad = nullptr;
};

bool BgEffectQuad::build()
{
    ZEMA::PResult result = 0;
    databaseId = ZEMA::PDatabase::create("BgEffectDatabase", nullptr, &result);
    ZEMA::PDatabaseLock guard(databaseId, false);
    if (!databaseId || !guard) {
        printAssert("false", ".\\BgEffect", "BgEffect::init", 191);
        return false;
    }
    ZEMA::PDatabase* database = guard.get();

    scene = Scene::acquire(database);
    if (!scene || !scene->root) return false;
    IEngine* application = IEngine::published();
    const bool wide = !application || !application->isNarrowScreen();
    const float t = wide ? 1.7777778f : 1.3333334f;
    const float k = wide ? 1.0f : 1.3333334f;
    camera = ZEMA::PUtility::createSimpleCamera(scene->root, 0.0f, 0.0f, 500.0f);
    if (!camera) return false;
    camera->setIsPerspective(false);
    camera->setAspect(wide ? 1.7777778f : 1.0f);
    camera->setNearPlane(0.0f);
    camera->setFarPlane(1001.0f);
    camera->setOrthographicBounds(540.0f * t, -540.0f * t, -960.0f, 960.0f);
    ZEMA::PNode::updateWorldMatrix(camera);
    camera->updateViewMatrices();

    texture = ZEMA::createTexture(database, "fadeTexture", &result);
    if (!texture || texture->setFormat2D(kFadeSize, kFadeSize, ZEMA::P_TEXEL_U8X4, 0, true) != 0 ||
        !texture->getLevelData(0)) {
        delete texture;
        texture = nullptr;
        return false;
    }
    std::memset(texture->getLevelData(0), 255, kFadeSize * kFadeSize * 4);
    ThreadedRenderInterfaceAction::uploadTexture(texture, false);

    quad = QuadRenderer::create(database, scene->root);
    if (!quad) return false;
    quad->setScale(1920.0f * k, 1080.0f * k, 0.0f);
    quad->setPosition(-960.0f * k, -540.0f * k, 0.0f);

    ZEMA::PShaderGroup* group = ShaderManager::createSinglePassShader(
        database, "SpriteShaderBGEffect", "pass_vert.cg", "main", "sprite_frag.cg", "main", "res/shaders_win32");
    ShaderManager::compilePendingShaders();
    ZEMA::PUniqueName name(database, "%s", "SpriteShader");
    if (name.name())
        shader = static_cast<ZEMA::PShaderInstance*>(
            database->createNewObject(&ZEMA::PShaderInstance::s_typeRecord, name.name(), &result));
    if (shader) {
        if (group) shader->setShaderGroup(group);
        quad->setShader(shader);
        shader->setParameter("gain", 0.0f, 0.0f, 0.0f, 0.5f);
    }
    quad->setTexture(texture);
    quad->setVisible(false);
    return true;
}

}  // namespace

BgEffectCover* createBgEffectQuad()
{
    auto* cover = new BgEffectQuad();
    if (cover->build()) return cover;
    delete cover;
    return nullptr;
}
