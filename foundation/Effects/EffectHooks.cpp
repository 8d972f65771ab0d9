/*
 * Connects the application's hook table to the effects library: one hook draws the current scene
 * and returns false when there is none, the other lets go of that scene before the pipeline is
 * destroyed.
 */
#include "foundation/Effects/EffectHooks.h"

#include "foundation/Effects/FXPipeline.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXTimeline.h"
#include "foundation/IEngine.h"

namespace {

bool renderEffectScene(ZEMA::PCameraNode* camera)
{
    FXRef<FXScene> scene(currentEffectScene());  // a layer may replace the scene while it draws
    if (!scene)
        return false;
    scene->renderPass(camera, nullptr);
    return true;
}

void releaseEffects()
{
    setCurrentEffectScene(nullptr);
    FXPipeline::destroy();
}

} // namespace

void installEffectHooks()
{
    IEngine::Hooks& hooks = IEngine::hooks();
    hooks.renderEffectScene = &renderEffectScene;
    hooks.releaseEffects = &releaseEffects;
}
