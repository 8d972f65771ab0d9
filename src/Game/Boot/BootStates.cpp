/*
 * Takes the program through its first states and connects sound, music, background effect and
 * state creation to the application by filling tables of function pointers. installBootModules
 * fills those tables, so it has to run before the application uses them. createBootStates, reached
 * through one of them, builds the two start-up states, the intro and the logo, and links them. The
 * first state's enter hands the loading screen and text overlay to the state machine; the second
 * loads in its preload, then replaces itself with the intro, or with the placeholder state when
 * there is no intro.
 */
#include "BootStates.h"

#include "BootPresentation.h"
#include "TitleStates.h"

#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Startup/StartupSequence.h"
#include "src/Engine.h"

PreLoadingScreenInitState::PreLoadingScreenInitState(Engine* owner) : application(owner)
{
    displayName = "PRE LOADING INIT STATE";
}

void PreLoadingScreenInitState::preload(PreloadContext*) { Startup::mountBootArchives(); }

void PreLoadingScreenInitState::enter()
{
    if (!application) return;
    application->installStateHooks();
    // These pointers are read here and not in the constructor because the preload that runs before
    // enter is what builds the screen and the overlay.
    GameStateMachine::setDefaultLoadingScreen(application->defaultLoadingScreen);
    GameStateMachine::setTextOverlay(application->textOverlay);
}

InitState::InitState(Engine* owner) : application(owner) { displayName = "INIT STATE"; }

void InitState::preload(PreloadContext* context) { finished = Startup::loadStartup(context); }

void InitState::enter()
{
    if (!application) return;
    createFullscreenTargets(application);
    // The title menu follows the intro; without the menus, the placeholder does.
    if (auto* intro = static_cast<IntroState*>(application->introState)) {
        // setup must come before replaceState, since IntroState::preload asserts that it has been
        // called. The 5 equals kTitleKind, so it turns title mode on and also serves as the
        // backdrop's picture index.
        intro->setup(5, application->titleMenuState ? application->titleMenuState : application->placeholderState);
        application->replaceState(intro);
    } else if (application->placeholderState) {
        application->replaceState(application->placeholderState);
    }
}

void InitState::exit()
{
    if (application) application->markStarted();
}

namespace {

void startSound() { SoundSystem::init(); }

void updateMusic(float frameTime)
{
    MusicDirector::update(frameTime);
}

// The two branches mirror each other: whatever is paused in the first must be resumed in the
// second, or it stays silent after the pause ends.
void pauseSound(bool paused)
{
    if (paused) {
        SoundSystem::pauseGameplayCategories();
        SoundSystem::setAmbiencePaused(true);
        SoundSystem::pauseMusic();
    } else {
        SoundSystem::resumeGameplayCategories();
        SoundSystem::setAmbiencePaused(false);
        SoundSystem::resumeMusic();
    }
}

// Input first (its actions name sounds nowhere), then the music, then the sound system itself.
void shutdownStores()
{
    releaseGameInputActions();
    releaseInputMappingLibrary();
    MusicDirector::shutdown();
    SoundSystem::shutdown();
    BgEffect::shutdown();
}

void createBootStates(Engine* application)
{
    application->preLoadingScreenInitState = new PreLoadingScreenInitState(application);
    application->initState = new InitState(application);
    application->preLoadingScreenInitState->engine = application;
    application->initState->engine = application;
    auto* intro = new IntroState();
    auto* logo = new LogoState();
    intro->engine = application;
    logo->engine = application;
    // LogoState::update changes to this state at step 12 and does nothing there while the pointer
    // is null.
    logo->introState = intro;
    // InitState::enter casts this pointer back with an unchecked static_cast, so only an
    // IntroState may be stored here.
    application->introState = intro;
    application->logoState = logo;
    if (Engine::services().createMenuStates) Engine::services().createMenuStates(application);
}

}  // namespace

void installPresentationSound()
{
    presentationServices().playSoundEvent = &SoundSystem::playEvent;
    presentationServices().stopSoundEvent = [](int32_t handle) { SoundSystem::stopEvent(handle); };
}

void installBootModules()
{
    GameServices& services = Engine::services();
    services.startSound = &startSound;
    services.updateMusic = &updateMusic;
    services.shutdownStores = &shutdownStores;
    services.createBootStates = &createBootStates;
    IEngine::hooks().updateSoundInstances = &SoundSystem::updateInstances;
    installPresentationSound();
    GameStateMachine::Services machine;
    machine.updateSound = &SoundSystem::update;
    machine.pauseSound = &pauseSound;
    // The hook's value is copied now, so it must be set before installBootModules runs; a later
    // change does not reach this copy. The loading-frame hook below instead looks the application
    // up at each call.
    machine.reuploadTextures = IEngine::hooks().reuploadTextures;
    machine.drawLoadingFrame = [] {
        if (IEngine* application = IEngine::published()) application->drawLoadingFrame();
    };
    GameStateMachine::setServices(machine);
    Startup::modules().languageIndex = &clientLanguageIndex;
    Startup::modules().initBgEffect = [] { BgEffect::init(); };
    IEngine::hooks().updateBgEffect = &BgEffect::update;
    IEngine::hooks().drawBgEffect = &BgEffect::render;
    installBootPresentation();
    // A state's queued sprite sets are rows of the sprite table: texture, normal map and animations.
    setSpriteSetLoader([](uint32_t row) { preloadSpriteResources(static_cast<int32_t>(row)); });
}
