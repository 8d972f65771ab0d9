// The presentation pieces the start-up needs: the shared shaders, the game camera and its shake,
// and the pads' rumble gate.
#include "BootPresentation.h"

#include "BgEffectQuad.h"

#include "engine/core/PDatabase.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/framework/RumbleManager.h"
#include "foundation/BgEffect.h"
#include "foundation/Camera/Camera.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/Sprite.h"
#include "engine/materials/PTexelFormat.h"
#include "engine/materials/PTexture.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/TextOverlay/TextOverlayScreen.h"
#include "src/Game/LoadingScreens/DefaultLoadingScreen.h"
#include "TitleStates.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Startup/StartupSequence.h"
#include "foundation/Video/BinkViewer.h"
#include "foundation/Video/Subtitle.h"
#include "src/Engine.h"
#include "foundation/HookPublish.h"

namespace {

// Handed to each createSinglePassShader call in buildSharedShaders, so all the program files named
// there must lie under this one folder.
constexpr const char* kShaderFolder = "res/shaders_win32";

// BgEffect is given this as its shake handler. Without a game camera the request is dropped and is
// not kept for a later one.
void shakeGameCamera(bool on, float amplitudeX, float amplitudeY)
{
    if (Camera* camera = gameCamera()) camera->setShake(on, amplitudeX, amplitudeY);
}

// Sets one input's raw value to 0 through the engine's hook. The hook is read once into a local,
// so the pointer tested is the pointer called.
void clearRawInput(int32_t inputCode)
{
    if (const auto setRawInput = loadHook(IEngine::hooks().setRawInput)) setRawInput(inputCode, 0.0f);
}

// Leaves both outputs untouched when no application is published or either render dimension is
// still 0, so a caller must fill them with usable values first.
void applicationScreenSize(uint32_t* width, uint32_t* height)
{
    IEngine* application = IEngine::published();
    if (!application || !application->renderWidth || !application->renderHeight) return;
    *width = application->renderWidth;
    *height = application->renderHeight;
}

StateVideoPlayer* createVideoPlayer(Engine* application)
{
    return new BinkViewer(application ? application->renderInterface : nullptr);
}

void installVideoPlayer()
{
    BinkViewer::Services& video = BinkViewer::services();
    video.isInputDown = &isRawInputDown;
    video.clearInput = &clearRawInput;
    video.playMusicCue = &SoundSystem::playMusicCue;
    video.playAmbience = &SoundSystem::playAmbience;
    video.stopAmbience = &SoundSystem::stopAmbience;
    video.screenSize = &applicationScreenSize;
    Engine::services().createVideoPlayer = &createVideoPlayer;
    // A subtitle loader that is already plugged in stays; this one only fills an empty hook.
    if (!Startup::modules().loadSubtitles) Startup::modules().loadSubtitles = &loadSubtitles;
}

std::u16string loadingTip(int32_t stringId) { return Locale::getString(0, stringId); }

// Without an input port the kind is 0. IntroState::preload compares the result with 4, so 0 picks
// the key prompt (763) and not the pad prompt (258).
int32_t activeInputDeviceKind()
{
    InputActionPort* port = Engine::services().inputActions;
    return port ? port->deviceKind() : 0;
}

// A second call keeps the existing screen, because PreLoadingScreenInitState::enter passes its
// pointer on to the state machine.
void createDefaultLoadingScreen()
{
    Engine* application = getEngine();
    if (application && !application->defaultLoadingScreen)
        application->defaultLoadingScreen = new DefaultLoadingScreen(application->renderInterface);
}

void createTextOverlay()
{
    Engine* application = getEngine();
    if (application && !application->textOverlay)
        application->textOverlay = new TextOverlayScreen(application->renderInterface);
}

// The background cover's quad and shader live in objects the presentation release frees, so the
// effect goes first.
void (*g_releasePresentation)() = nullptr;
void releasePresentationAfterCover()
{
    BgEffect::shutdown();
    if (g_releasePresentation) g_releasePresentation();
}

std::u16string titleString(int32_t id) { return Locale::getString(0, id); }

// Asks for "ANY_KEY" first, then for the press edges of actions 0 to 99, and stops at the first
// hit. No input port means no press, so IntroState stays in phase 1.
bool anyActionPressed()
{
    InputActionPort* port = Engine::services().inputActions;
    if (!port) return false;
    if (port->isGameInputPressed("ANY_KEY")) return true;
    for (int32_t i = 0; i < 100; ++i)
        if (port->pressedEdge(i)) return true;
    return false;
}

void startTitleMusic() { SoundSystem::playMusicCue("Title"); }

void* createTitleBackdrop(int32_t kind) { return createScreenBackdrop(kind); }
// IntroServices carries backdrops as void*. The casts here and in the release hook hold because
// createTitleBackdrop turned a SceneActor* into that void*; a replacement create hook must hand
// out the same type or replace all three.
void centreTitleBackdrop(void* backdrop) { centreCameraOnBackdrop(static_cast<SceneActor*>(backdrop)); }
void releaseTitleBackdrop(void* backdrop) { releaseScreenBackdrop(static_cast<SceneActor*>(backdrop)); }

// The prompt's panel stands behind its text in the HUD scene.
Sprite* createPromptSprite(int32_t row, float x, float y)
{
    Sprite* sprite = NewSpriteManager::createSprite(spriteTablePath(row), x, y, 0, false);
    if (!sprite) return nullptr;
    // One row gives both the table path above and the sprite index here, so the two must stay in
    // step.
    sprite->setSpriteIndex(row);
    sprite->setAnchor(4);
    sprite->setPosition(x, y);
    sprite->setVisible(true);
    return sprite;
}

void destroyPromptSprite(Sprite* sprite)
{
    if (sprite) NewSpriteManager::destroySprite(sprite);
}

// Members of the table that are not assigned here keep their present value, null by default;
// IntroState tests each hook before calling it.
void installTitle()
{
    IntroServices& intro = introServices();
    intro.localizedString = &titleString;
    intro.inputDeviceKind = &activeInputDeviceKind;
    intro.isRawInputDown = &isRawInputDown;
    intro.anyInputPressed = &anyActionPressed;
    intro.startTitleMusic = &startTitleMusic;
    intro.playAmbience = &SoundSystem::playAmbience;
    intro.createBackdrop = &createTitleBackdrop;
    intro.centreBackdrop = &centreTitleBackdrop;
    intro.releaseBackdrop = &releaseTitleBackdrop;
    intro.createPromptSprite = &createPromptSprite;
    intro.destroyPromptSprite = &destroyPromptSprite;
}

void installScreens()
{
    installTitle();
    DefaultLoadingScreen::Services& screen = DefaultLoadingScreen::services();
    screen.stringsReady = &Locale::isInitialised;
    screen.tipText = &loadingTip;
    screen.inputDeviceKind = &activeInputDeviceKind;
    screen.languageIndex = &clientLanguageIndex;
    Startup::modules().createDefaultLoadingScreen = &createDefaultLoadingScreen;
    Startup::modules().createTextOverlay = &createTextOverlay;
}

}  // namespace

bool buildSharedShaders()
{
    ZEMA::PDatabaseLock lock(presentationDatabase(), false);
    if (!lock) return false;
    struct Program {
        const char* name;
        const char* vertex;
        const char* fragment;
    };
    static const Program programs[] = {
        {"Passthrough", "pass_vert.cg", "pass_frag.cg"},
        {"SpriteShader", "pass_vert.cg", "sprite_frag.cg"},
        {"FullscreenShader", "fullscreen_vert.cg", "sprite_frag.cg"},
        {"FullscreenShaderDistort", "fullscreen_vert.cg", "sprite_frag.cg"},
    };
    bool all = true;
    for (const Program& program : programs) {
        // The creation stands left of the && so that it runs for every program even after one has
        // failed. If the second returns null, the third and fourth are still made and the flag
        // stays false.
        all = ShaderManager::createSinglePassShader(lock.get(), program.name, program.vertex, "main",
                                                    program.fragment, "main", kShaderFolder) != nullptr &&
              all;
    }
    ShaderManager::compilePendingShaders();
    // The default is set before the flag is looked at, so "Passthrough" can become the default
    // even when another program failed and the result is false.
    return ShaderManager::setDefaultShader(lock.get(), "Passthrough") >= 0 && all;
}

void installBootPresentation()
{
    installGameCameraHooks();
    BgEffect::setShakeHandler(&shakeGameCamera);
    BgEffect::setCoverFactory(&createBgEffectQuad);
    // The guard keeps a second call from saving the wrapper as its own predecessor, which would
    // make releasePresentationAfterCover call itself without end.
    if (IEngine::hooks().releasePresentation != &releasePresentationAfterCover) {
        g_releasePresentation = IEngine::hooks().releasePresentation;
        IEngine::hooks().releasePresentation = &releasePresentationAfterCover;
    }
    // The lambda reads padRumbleSplit at each query, so a later change of the flag counts without
    // a new install.
    RumbleManager::setControllerInUseQuery([] { return padRumbleSplit; });
    installVideoPlayer();
    installScreens();
    if (!Startup::modules().createShaders) Startup::modules().createShaders = [] { buildSharedShaders(); };
}

// A repeated call makes only the targets and meshes that are still null, but sets the parameters
// of both meshes again and hides them.
bool createFullscreenTargets(Engine* application)
{
    if (!application) return false;
    ZEMA::PDatabaseLock lock(application->applicationDatabase, false);
    if (!lock) return false;
    // Each side falls back on its own: a width of 1280 with a height of 0 gives 1280 x 1080.
    const uint32_t width = application->renderWidth ? application->renderWidth : 1920;
    const uint32_t height = application->renderHeight ? application->renderHeight : 1080;
    bool made = true;
    for (int32_t i = 0; i < 2; ++i) {
        if (!application->renderTargets[i]) {
            ZEMA::PResult result = 0;
            ZEMA::PTexture* target = ZEMA::createTexture(lock.get(), i == 0 ? "renderTarget0" : "renderTarget1", &result);
            // A nonzero result means failure. The texture is then deleted and the slot left null,
            // so a later call tries again; the loop still goes on to the other target.
            if (target && target->makeRenderTarget(width, height, ZEMA::P_TEXEL_U8X4, ZEMA::PTexture::FILTER_LINEAR) != 0) {
                delete target;
                target = nullptr;
            }
            application->renderTargets[i] = target;
        }
        if (!application->renderTargets[i]) {
            made = false;
            continue;
        }
        if (!application->targetMeshes[i])
            application->targetMeshes[i] =
                FullscreenQuadMeshPool::acquire(lock.get(), nullptr, application->renderTargets[i], "FullscreenShader");
        if (FullscreenQuadMesh* mesh = application->targetMeshes[i]) {
            mesh->setParameter("gain", 1.0f, 1.0f, 1.0f, 1.0f);
            // Direct3D 9 puts pixel centres half a pixel away from texel centres, so a full-screen
            // copy needs half a texel of shift to stay sharp: about 0.00026 by 0.00046 at 1920 x
            // 1080.
            mesh->setParameter("texelOffset", 0.5f / static_cast<float>(width), 0.5f / static_cast<float>(height),
                               0.0f, 0.0f);
            mesh->setVisible(false);
        }
    }
    return made;
}
