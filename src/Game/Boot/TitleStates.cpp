/*
 * Runs the title screen and the timed logo sequence, and loads the resources that states queue.
 * The intro is a small phase machine: setup picks the picture and the next state, preload builds
 * the objects, and update waits for a clear screen and a press, lets the user check finish, fades
 * out and changes state. It reaches other subsystems through the one table introServices returns,
 * which must be filled before the intro's preload. The logo sequence counts updates and ends by
 * changing to the intro. The loader moves each item from a state's pending list to its loaded
 * list.
 */
#include "TitleStates.h"

#include "engine/core/PDatabase.h"
#include "engine/core/PPlatform.h"
#include "engine/scene/PRootNode.h"
#include "foundation/Camera/Camera.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"
#include "foundation/Util.h"
#include "windows.h"

namespace {

// The kind that switches title mode on. The same number goes to createBackdrop as the picture
// index, so changing it changes the picture too.
constexpr int32_t kTitleKind = 5;
constexpr int32_t kPromptFont = 10;
constexpr int32_t kPadPromptId = 258;
constexpr int32_t kKeyPromptId = 763;
constexpr int32_t kPadDeviceKind = 4;
constexpr int32_t kPromptSprite = 17;
// In front of the prompt's panel in the HUD scene.
constexpr float kPromptTextDepth = 1.0f;
void (*g_spriteSetLoader)(uint32_t) = nullptr;

IEngine* application() { return IEngine::published(); }

// A null context counts as not aborted, so a load without one runs to its end.
bool aborted(PreloadContext* context) { return context && context->isAborted(); }

void fadeIn(float seconds) { BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, seconds, false, false); }
void fadeOut(float seconds) { BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, seconds, false); }

}  // namespace

IntroServices& introServices()
{
    static IntroServices s;
    return s;
}

// ---- intro ----------------------------------------------------------------------------------------------

IntroState::IntroState() { displayName = "INTRO STATE"; }
IntroState::~IntroState() { releaseObjects(); }

// Must be called before each preload, because exit clears what it sets. The fade of 0 seconds
// covers the screen at once, and preload's fade-in uncovers it when the objects are ready.
void IntroState::setup(int32_t newKind, GameState* next)
{
    kind = newKind;
    titleMode = newKind == kTitleKind ? 1 : 0;
    nextState = next;
    initialised = true;
    fadeOut(0.0f);
}

void IntroState::preload(PreloadContext*)
{
    const IntroServices& s = introServices();
    font = BitmapFont::loadByIndex(kPromptFont);
    if (!initialised)
        logAssert("mb_init", ".\\src\\Game\\IntroState", "IntroState::preload", 236,
                  "ERROR: The intro state has not been initialized yet!\n");
    if (s.createBackdrop) backdrop = s.createBackdrop(kind);
    // Fitting the camera belongs on the main thread, so preload only clears this flag and the
    // first update that gets past the video check does the fit.
    backdropCentred = false;
    if (titleMode) {
        phase = 0;
        if (s.freePadSlots) s.freePadSlots();
        if (s.createPromptSprite) promptSprite = s.createPromptSprite(kPromptSprite, 960.0f, 540.0f);
        if (promptSprite) promptSprite->setAlpha(0.0f);
        prompt = BitmapTextPool::createByFontIndex(kPromptFont, 0, kPromptTextDepth);
        if (prompt) {
            // The plain glyph shader ignores the gain, and with it the pulse's alpha.
            {
                // The inner braces end the lock right after the shader change, so the scene and
                // text calls below run without it.
                ZEMA::PDatabaseLock lock(presentationDatabase(), false);
                prompt->setShaderGroupByName("SpriteShader");
            }
            // Bitmap text lies in the HUD frame (y down, negated for the scene), which the fixed HUD
            // camera shows in every frame; the GUI camera frames another space and left it off screen.
            if (fixedHudScene && fixedHudScene->root) prompt->attachTo(fixedHudScene->root);
            prompt->setPosition(960.0f, 540.0f);
            prompt->setAlignment(0, 0);
            // This local is the input device's kind and hides the member that holds the picture's
            // kind. It is read once, so switching devices later leaves the prompt's text as it is.
            const int32_t kind = s.inputDeviceKind ? s.inputDeviceKind() : 0;
            const int32_t id = kind == kPadDeviceKind ? kPadPromptId : kKeyPromptId;
            if (s.localizedString) prompt->setText(s.localizedString(id));
            prompt->setAlpha(0.0f);
            prompt->setVisible(true);
        }
        pulseAlpha = 0.0f;
        // Added once per update with no regard to frame time: the alpha takes about 100 updates to
        // climb from 0 to 1 and as many to fall back.
        pulseStep = 0.01f;
        if (s.setPresenceContext) s.setPresenceContext(0);
    }
    fadeIn(0.5f);
}

void IntroState::enter()
{
    OutputDebugStringA("Title screen: waiting for a start press.\n");
    const IntroServices& s = introServices();
    if (BgEffect::isCovered()) fadeIn(0.5f);
    if (s.selectSoundGroups) s.selectSoundGroups(1);
    if (s.startTitleMusic) s.startTitleMusic();
    if (s.playAmbience) s.playAmbience("Orvix_SFX/Environments/Prologue/MenuAmbiance");
}

void IntroState::update(float)
{
    if (GameStateMachine::isVideoPlaying()) return;
    const IntroServices& s = introServices();
    if (backdrop && !backdropCentred && s.centreBackdrop) s.centreBackdrop(backdrop);
    // Set even when there was nothing to centre, so the fit is tried once per preload.
    backdropCentred = true;
    if (promptSprite) promptSprite->setAlpha(pulseAlpha);
    if (prompt) prompt->setAlpha(pulseAlpha);
    pulseAlpha += pulseStep;
    if (pulseAlpha >= 1.0f || pulseAlpha <= 0.0f) pulseStep = -pulseStep;
    // Phase 0 ends only when the screen is clear, so a screen still covered gets a new fade-in.
    // Later phases are left out because phases 3 to 5 cover it on purpose.
    if (phase == 0 && BgEffect::isCovered()) fadeIn(0.5f);

    IEngine* app = application();
    // The prompt keeps pulsing under another state, but the phases stand still until this one is
    // on top again. A pushed user check therefore holds the intro in phase 2.
    if (app && !app->isTopState(this)) return;
    if (s.isPlatformBusy && s.isPlatformBusy()) return;
    switch (phase) {
    case 0:
        if (BgEffect::isClear()) phase = 1;
        break;
    case 1:
        if (s.anyInputPressed && s.anyInputPressed()) {
            const int32_t pad = detectStartPad();
            if (s.announcePad) s.announcePad(pad);
            // Without the hook this is null, and phase 2 passes straight on to the fade-out.
            userCheck = s.startUserCheck ? s.startUserCheck() : nullptr;
            phase = 2;
            if (s.playSound) s.playSound("Orvix_SFX/UI/Menu_Select");
        }
        break;
    case 2:
        if (!userCheck || !app || !app->isStateActive(userCheck)) phase = 3;
        break;
    case 3:
        fadeOut(0.5f);
        phase = 4;
        break;
    case 4:
        if (BgEffect::isCovered()) phase = 5;
        break;
    case 5:
        titleMode = 0;
        if (app && nextState) app->changeState(nextState);
        break;
    default: phase = 1; break;
    }
}

// Called from exit, unload and the destructor. Each pointer is nulled after its release, so a
// repeated call finds nothing left to free.
void IntroState::releaseObjects()
{
    if (font) BitmapFont::release(font);
    font = nullptr;
    if (backdrop && introServices().releaseBackdrop) introServices().releaseBackdrop(backdrop);
    backdrop = nullptr;
    backdropCentred = false;
    if (promptSprite && introServices().destroyPromptSprite) introServices().destroyPromptSprite(promptSprite);
    promptSprite = nullptr;
    if (prompt) {
        prompt->setAlpha(1.0f);
        BitmapTextPool::destroy(prompt);
    }
    prompt = nullptr;
}

void IntroState::exit()
{
    releaseObjects();
    kind = -1;
    nextState = nullptr;
    // A later preload asserts unless setup is called again first.
    initialised = false;
    titleMode = 0;
}

void IntroState::unload() { releaseObjects(); }

// The lowest pad wins: with 309 and 341 both down the result is 1. With none down it is 0, the
// same as for the first pad.
int32_t detectStartPad()
{
    const IntroServices& s = introServices();
    auto down = [&s](int32_t code) { return s.isRawInputDown && s.isRawInputDown(code); };
    if (down(277) || down(57)) return 0;
    if (down(309) || down(59)) return 1;
    if (down(341) || down(61)) return 2;
    if (down(373) || down(63)) return 3;
    return 0;
}

// ---- logo -----------------------------------------------------------------------------------------------

LogoState::LogoState() { displayName = "LOGO STATE"; }

void LogoState::enter()
{
    if (!initialised)
        logAssert("mb_init", ".\\src\\Game\\LogoState", "LogoState::enter", 31,
                  "ERROR: The intro state has not been initialized yet!\n");
}

void LogoState::update(float)
{
    // A step that sets 16 leaves 15 after the decrement below, and the next step runs 16 updates
    // later. Steps that set nothing, such as 4 and 8, let the count go below 0, so the next step
    // follows on the very next update.
    if (countdown <= 0) {
        ++step;
        IEngine* app = application();
        switch (step) {
        case 0: countdown = 16; break;
        case 1: case 5: case 9: fadeIn(1.0f); countdown = 16; break;
        case 2: case 6: case 10: countdown = 90; break;
        case 3: case 7: case 11: fadeOut(1.0f); countdown = 16; break;
        case 4: case 8:
            initialised = true;
            // enter resets neither step nor countdown, so the sequence goes on from here if this
            // replacement enters the state again; the flag set above lets that enter pass its
            // check.
            if (app) app->replaceState(this);
            if (step == 4 && introServices().startTitleMusic) introServices().startTitleMusic();
            break;
        case 12: {
            if (app && introState) app->changeState(introState);
            break;
        }
        default: break;
        }
    }
    --countdown;
}

// ---- screen backdrops -------------------------------------------------------------------------------------

namespace {

// Lets the camera measure and move a SceneActor through its own interface. It borrows the actor
// and must not outlive it; centreCameraOnBackdrop keeps it on the stack for one call.
class BackdropFrame final : public CameraSceneActor {
public:
    explicit BackdropFrame(SceneActor* actor) : m_actor(actor) {}
    float getWidth() const override { return m_actor->getWidth(); }
    float getHeight() const override { return m_actor->getHeight(); }
    void setPosition(float x, float y) override { m_actor->setPosition(x, y); }

private:
    SceneActor* m_actor;
};

}  // namespace

SceneActor* createScreenBackdrop(int32_t picture) { return SceneActorPool::createByIndex(picture, 0.0f, 0.0f); }

void centreCameraOnBackdrop(SceneActor* backdrop)
{
    Camera* camera = gameCamera();
    if (!backdrop || !camera) return;
    BackdropFrame frame(backdrop);
    camera->centerOnSceneActor(&frame);
    // The fit moves the HUD cameras to the main camera's fitted distance; the HUD scenes keep the
    // place the application gave them, the 1920 x 1080 frame's centre at the HUD distance.
    if (IEngine* application = IEngine::published())
        applyCameraPosition(ZEMA::PVector4{960.0f, -540.0f, application->cameraDistance, 0.0f}, camera);
}

void releaseScreenBackdrop(SceneActor* backdrop)
{
    if (backdrop) SceneActorPool::release(backdrop);
}

// ---- resource loader ---------------------------------------------------------------------------------------

void setSpriteSetLoader(void (*load)(uint32_t)) { g_spriteSetLoader = load; }

void loadQueuedTexture(GameState* state, const std::string& path)
{
    TextureManager_v2::load(path.c_str());
    state->loadedTexturePaths.push_back(path);
}

void loadQueuedResources(GameState* state, PreloadContext* context)
{
    if (!state) return;
    // Items leave from the back, so 7, 8, 9 load as 9, 8, 7. The abort is tested between items,
    // and one already begun is finished and recorded.
    while (!state->pendingSpriteSets.empty() && !aborted(context)) {
        const uint32_t id = state->pendingSpriteSets.back();
        if (g_spriteSetLoader) g_spriteSetLoader(id);
        state->loadedSpriteSets.push_back(id);
        state->pendingSpriteSets.pop_back();
    }
    while (!state->pendingFonts.empty() && !aborted(context)) {
        BitmapFont* font = BitmapFont::loadByIndex(state->pendingFonts.back());
        state->loadedFonts.push_back(font);
        state->pendingFonts.pop_back();
    }
    while (!state->pendingTexturePaths.empty() && !aborted(context)) {
        // The path is a reference into the pending list, so the pop has to come after the call
        // that copies it into the loaded list.
        loadQueuedTexture(state, state->pendingTexturePaths.back());
        state->pendingTexturePaths.pop_back();
    }
    // Only the pending lists are emptied; the loaded ones keep a record of what was taken before
    // the abort.
    if (aborted(context)) {
        state->pendingSpriteSets.clear();
        state->pendingFonts.clear();
        state->pendingTexturePaths.clear();
    }
}
