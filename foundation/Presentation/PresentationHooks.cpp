// How the application base reaches this layer: the pools at start-up, the sprites once a frame, the
// layers in the frame render, textures after a device reset, and the release at shutdown.
#include "BitmapFont.h"
#include "BitmapText.h"
#include "NewSpriteManager.h"
#include "Presentation.h"
#include "QuadRenderer.h"
#include "RenderWrappers.h"
#include "Scene.h"
#include "SpriteAnimation.h"
#include "TextureManager/TextureManager_v2.h"
#include "engine/core/PDatabase.h"
#include "engine/materials/PTexture.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/scene/PRootNode.h"
#include "foundation/IEngine.h"

namespace {

void createPresentation(IEngine* application)
{
    setPresentationDatabase(application->applicationDatabase);
    ZEMA::PDatabaseLock lock(application->applicationDatabase, false);
    if (!lock) return;
    QuadMeshPool::init(lock.get());
    FullscreenQuadMeshPool::init(lock.get());
    NewSpriteManager::init();
    if (!worldScene) createApplicationScenes(lock.get());
}

void stateCountChanged(int32_t delta, int32_t depthAfter)
{
    NewSpriteManager::addStateCount(delta);
    // Back at a single state (the title flow): every sprite goes.
    if (delta < 0 && depthAfter == 1) NewSpriteManager::destroyAll();
}

bool drawScene(int32_t slot, ZEMA::PCameraNode* camera)
{
    Scene* scene = applicationScene(slot);
    IEngine* application = IEngine::published();
    if (!scene || !scene->root || !application || !application->renderInterface) return false;
    if (slot == 0) return renderSceneFast(camera, application->renderInterface, scene->root) == 0;
    return scene->render(application->renderInterface, camera, 0, 0) == 0;
}

// A layer between fully faded and fully shown is drawn into an off-screen target first; this puts
// that target over the frame through one full-screen mesh tinted to the fade level.
Scene* s_compositeScene = nullptr;
FullscreenQuadMesh* s_compositeMesh = nullptr;

void compositeTarget(int32_t target, float level, ZEMA::PCameraNode* camera)
{
    IEngine* application = IEngine::published();
    if (!application || !application->renderInterface || target < 0 || target > 1) return;
    ZEMA::PTexture* texture = application->renderTargets[target];
    if (!texture || !camera) return;
    ZEMA::PDatabaseLock lock(application->applicationDatabase, false);
    if (!lock) return;
    if (!s_compositeScene) s_compositeScene = Scene::acquire(lock.get());
    if (!s_compositeScene || !s_compositeScene->root) return;
    if (!s_compositeMesh)
        s_compositeMesh = FullscreenQuadMeshPool::acquire(lock.get(), s_compositeScene->root, nullptr, "FullscreenShader");
    if (!s_compositeMesh) return;
    s_compositeMesh->setTexture(texture);
    s_compositeMesh->setParameter("gain", 1.0f, 1.0f, 1.0f, level);
    s_compositeMesh->setVisible(true);
    lock.release();
    s_compositeScene->render(application->renderInterface, camera, 0, 0);
}

void releasePresentation()
{
    // The composite scene goes with the others below; the mesh with its pool.
    s_compositeScene = nullptr;
    s_compositeMesh = nullptr;
    ZEMA::PDatabaseLock lock(presentationDatabase(), false);
    BitmapTextPool::destroyAll();
    NewSpriteManager::shutdown();
    shutdownSpriteResourcePools();
    BitmapFont::releaseAll();
    QuadRenderer::destroyAll();
    QuadMeshPool::releaseAll();
    FullscreenQuadMeshPool::releaseAll();
    SceneBranchPool::releaseAll();
    Scene::releaseAll();
    ShaderManager::shutdown();
}

} // namespace

void installPresentationHooks()
{
    IEngine::Hooks& hooks = IEngine::hooks();
    hooks.initSpritePools = &initSpriteResourcePools;
    hooks.createPresentation = &createPresentation;
    hooks.updateSprites = &NewSpriteManager::updateAll;
    hooks.spriteStateCountChanged = &stateCountChanged;
    hooks.drawScene = &drawScene;
    hooks.compositeTarget = &compositeTarget;
    hooks.reuploadTextures = &TextureManager_v2::reuploadAll;
    hooks.releasePresentation = &releasePresentation;
    hooks.shutdownTextureCache = [] { TextureManager_v2::dropUnreferenced(); };
}
