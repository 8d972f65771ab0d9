/*
 * Builds and draws a 2-D layer whose database id, scene, camera and shader instance are kept in
 * one OverlayLayer. createDatabase comes first, because render locks the database through the
 * stored id; createScene and createShader then fill the layer, and render draws nothing until both
 * scene and camera exist. The free functions supply the screen size and the fade texture, whose
 * binding and release go through ThreadedRenderInterfaceAction.
 */
#include "OverlayLayer.h"

#include <cstring>

#include "engine/core/PDatabase.h"
#include "engine/core/PEngine.h"
#include "engine/core/PObject.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PTexelFormat.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PRenderInterface.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"

namespace {
constexpr uint32_t kFadeSize = 32;
}

void overlayScreenSize(uint32_t* width, uint32_t* height)
{
    *width = 1920;
    *height = 1080;
    // Both sizes must be non-zero before either is taken, so a half-initialised application cannot
    // mix its width with the default height. Callers can divide by the result.
    IEngine* application = IEngine::published();
    if (application && application->renderWidth && application->renderHeight) {
        *width = application->renderWidth;
        *height = application->renderHeight;
    }
}

bool overlayIsWidescreen()
{
    IEngine* application = IEngine::published();
    return !application || !application->isNarrowScreen();
}

uint32_t OverlayLayer::createDatabase(const char* name)
{
    ZEMA::PResult result = 0;
    databaseId = ZEMA::PDatabase::create(name, nullptr, &result);
    return databaseId;
}

bool OverlayLayer::createScene(ZEMA::PDatabase* database, float aspect, float top, float bottom, float left,
                               float right)
{
    // Stored in the layer at once, so after a later failure scene may be set while camera is still
    // null; render tests both.
    scene = Scene::acquire(database);
    if (!scene || !scene->root) return false;
    camera = ZEMA::PUtility::createSimpleCamera(scene->root, 0.0f, 0.0f, 500.0f);
    if (!camera) return false;
    camera->setIsPerspective(false);
    camera->setAspect(aspect);
    // Seen from z = 500, this depth range reaches from z = 500 down to z = -501, so sprites at
    // small positive z lie inside it.
    camera->setNearPlane(0.0f);
    camera->setFarPlane(1001.0f);
    // The engine camera lists its extents top, bottom, left, right; its setter takes them in the
    // other order, so x runs left to right and y upwards across the frame.
    camera->setOrthographicBounds(left, right, bottom, top);
    ZEMA::PNode::updateWorldMatrix(camera);
    camera->updateViewMatrices();
    return true;
}

ZEMA::PShaderInstance* OverlayLayer::createShader(ZEMA::PDatabase* database, const char* groupName)
{
    ZEMA::PShaderGroup* group = ShaderManager::createSinglePassShader(database, groupName, "pass_vert.cg", "main",
                                                                      "sprite_frag.cg", "main", "res/shaders_win32");
    ShaderManager::compilePendingShaders();
    ZEMA::PUniqueName name(database, "%s", "SpriteShader");
    if (!name.name()) return nullptr;
    ZEMA::PResult result = 0;
    shader = static_cast<ZEMA::PShaderInstance*>(
        database->createNewObject(&ZEMA::PShaderInstance::s_typeRecord, name.name(), &result));
    // Without a group the instance is still returned, only with no shader group set.
    if (shader && group) shader->setShaderGroup(group);
    return shader;
}

void OverlayLayer::render(ZEMA::PRenderInterface* renderInterface, bool depthTest)
{
    if (!renderInterface) return;
    ZEMA::PDatabaseLock guard(databaseId, false);
    // A layer whose setup stopped half-way is skipped here instead of being drawn.
    if (!guard || !scene || !camera) return;
    renderInterface->setRenderTarget(0, nullptr, 0, 0);
    renderInterface->setDepthTest(depthTest, depthTest ? 1 : 0);  // 1: "less"
    uint32_t width = 0, height = 0;
    overlayScreenSize(&width, &height);
    scene->render(renderInterface, camera, width, height);
}

void OverlayLayer::releaseShader()
{
    // Quads that use the instance have to drop it before this call, as the text overlay's
    // destructor does. Clearing the pointer makes a second call harmless.
    delete shader;
    shader = nullptr;
}

ZEMA::PTexture* createFadeTexture(ZEMA::PDatabase* database)
{
    ZEMA::PResult result = 0;
    ZEMA::PTexture* texture = ZEMA::createTexture(database, "fadeTexture", &result);
    if (!texture) return nullptr;
    if (texture->setFormat2D(kFadeSize, kFadeSize, ZEMA::P_TEXEL_U8X4, 0, true) != 0 || !texture->getLevelData(0)) {
        // Not uploaded yet, so there is no binding to release before the delete.
        delete texture;
        return nullptr;
    }
    // 32 * 32 texels of 4 bytes are 4096 bytes; 255 in each gives white at full alpha. The fill
    // has to precede the upload, which reads these pixels.
    std::memset(texture->getLevelData(0), 255, kFadeSize * kFadeSize * 4);
    ThreadedRenderInterfaceAction::uploadTexture(texture, false);
    return texture;
}

void releaseFadeTexture(ZEMA::PTexture* texture)
{
    if (!texture) return;
    // Must come before the delete: it unbinds the texture or removes its waiting upload from the
    // queue, which would otherwise keep a dangling pointer.
    ThreadedRenderInterfaceAction::releaseTexture(texture);
    delete texture;
}
