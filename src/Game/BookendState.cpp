/*
 * Runs two interlude states that the state machine drives through setup, preload, enter, update
 * and exit. The bookend waits for a confirmation, fades to black, hands campaign and map node to
 * callbacks and changes state; the credits step through phases on a timer and an alpha ramp until
 * the pages run out. The caller must run setup before preload, because exit clears what it stored.
 * Both states live in file-level pointers from createBookendStates until forgetBookendStates, and
 * the fade-out flag, the options flag and the intro links are file-level too, not kept per object.
 */
#include "src/Game/BookendState.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>

#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "engine/scene/PRootNode.h"
#include "foundation/BgEffect.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Util.h"
#include "guirenderer/Gui07.h"
#include "src/Engine.h"
#include "src/Game/Boot/TitleStates.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"

namespace {

constexpr int32_t kPlayer = 0;
constexpr int32_t kTitleFont = 10;
constexpr int32_t kBodyFont = 44;
constexpr int32_t kBlackFadeSprite = 64;
constexpr int32_t kLogoSprite = 57;
constexpr int32_t kInfoText = 548;
constexpr float kTextDepth = 6.0f;

BookendState* g_bookend = nullptr;
CreditsState* g_credits = nullptr;
bool g_fadeOut = false;
bool g_creditsFromOptions = false;
GameState* g_intro = nullptr;
GameState* g_title = nullptr;
void (*g_setupIntro)(GameState* title) = nullptr;

// Returns null when the pool yields no text, so callers test the result before using it. The text
// is attached only when the dialogue scene has a root.
BitmapText* makeText(int32_t font, float x, float y, int32_t alignH, int32_t alignV)
{
    BitmapText* text = BitmapTextPool::createByFontIndex(font, 0, kTextDepth);
    if (!text) return nullptr;
    if (dialogueScene && dialogueScene->root) text->attachTo(dialogueScene->root);
    text->setAlignment(alignH, alignV);
    text->setPosition(x, y);
    return text;
}

// Falls back to 1920 when no application is published or its width is not positive, so the layout
// below never works from a zero width.
float viewWidth()
{
    IEngine* application = IEngine::published();
    const float width = application ? application->getCameraViewWidth() : 0.0f;
    return width > 0.0f ? width : 1920.0f;
}

float viewHeight()
{
    IEngine* application = IEngine::published();
    const float height = application ? application->getCameraViewHeight() : 0.0f;
    return height > 0.0f ? height : 1080.0f;
}

} // namespace

void createBookendStates(Engine* engine)
{
    g_bookend = new BookendState;
    g_bookend->engine = engine;
    g_credits = new CreditsState;
    g_credits->engine = engine;
}

// Resources go before the objects: release and reset run while both states are still whole. This
// matters most for the credits, whose destructor does not close their windows.
void forgetBookendStates(Engine*)
{
    if (g_bookend) g_bookend->release();
    if (g_credits) g_credits->reset();
    delete g_bookend;
    delete g_credits;
    g_bookend = nullptr;
    g_credits = nullptr;
}

BookendState* bookendState() { return g_bookend; }
CreditsState* creditsState() { return g_credits; }

// ---- the bookend -----------------------------------------------------------------------------------------

BookendState::MapLinks& BookendState::mapLinks()
{
    static MapLinks links;
    return links;
}

BookendState::BookendState() { displayName = "BOOKEND STATE"; }

// Calling release again after forgetBookendStates does no harm, since it nulls each pointer it has
// freed. The global is cleared only if it still points at this object.
BookendState::~BookendState()
{
    if (g_bookend == this) g_bookend = nullptr;
    release();
    nav.clear();
}

bool BookendState::isFadingOut() const { return g_fadeOut; }

void BookendState::setup(int32_t newTitle, int32_t newBody, int32_t newActive, GameState* newNext, int32_t newPicture,
                         int32_t newNode, int32_t newCampaign, bool newTitleMenu)
{
    // Must come first: setupPicture resets both text ids to -1, which would wipe them if they were
    // assigned earlier.
    setupPicture(newPicture, newActive, newNext, newNode, newCampaign, newTitleMenu);
    titleId = newTitle;
    bodyId = newBody;
    // The picture goes to the scene actors as an index into their table.
    if (pictureIndex < 0 || pictureIndex >= MAP_PICTURE_COUNT) pictureIndex = FALLBACK_PICTURE;
}

// The variant without texts: the ids stay at -1, so createTexts makes nothing. Unlike setup, it
// stores the picture index without a range check. Clearing g_fadeOut lets update start a fresh
// fade-out even if an earlier bookend left the flag set.
void BookendState::setupPicture(int32_t newPicture, int32_t newActive, GameState* newNext, int32_t newNode,
                                int32_t newCampaign, bool newTitleMenu)
{
    pictureIndex = newPicture;
    active = newActive;
    next = newNext;
    mapNode = newNode;
    campaign = newCampaign;
    titleMenuFlag = newTitleMenu;
    titleId = bodyId = -1;
    setUp = true;
    g_fadeOut = false;
    BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 0.0f, false);
}

void BookendState::preload(PreloadContext*)
{
    // This handle is kept only so that release can give the font back; the texts are created by
    // font index instead.
    font = BitmapFont::loadByIndex(kTitleFont);
    if (!setUp)
        logAssert("mb_init", ".\\src\\Game\\BookendState", "BookendState::preload", 106,
                  "ERROR: The intro state has not been initialized yet!\n");
    actor = SceneActorPool::createByIndex(pictureIndex, 0.0f, 0.0f);
    BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
}

// Skips the texts only when both ids are negative. The column takes 70% of the view and is
// centred: at a width of 1920, wrap is 1344 and left is 288.
void BookendState::createTexts()
{
    if (titleId < 0 && bodyId < 0) return;
    const float width = viewWidth();
    const float wrap = 0.7f * width;
    const float left = (width - wrap) * 0.5f;
    if (!title) {
        title = makeText(kTitleFont, left, 730.0f, 1, 3);
        if (title) title->setText(Locale::getString(0, titleId));
    }
    if (!body) {
        body = makeText(remapFontIndex(kBodyFont), left, 790.0f, 1, 3);
        if (body) {
            body->setWrap(true, wrap, 200.0f);
            body->setText(Locale::getString(0, bodyId));
        }
    }
}

void BookendState::enter()
{
    // The camera is the main thread's: the picture made in the preload is framed here, before the
    // texts take their places from the framed view (the screen before may have left it zoomed).
    if (actor) centreCameraOnBackdrop(actor);
    createTexts();
    gameMode = 0;
    // Starts the fade-in again if the screen is still covered on entry; a fade from preload that
    // is already under way is left alone.
    if (BgEffect::isCovered()) BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    // Only these body texts bring in the campaign intro music; with other ids, the current music
    // is left as it is.
    if (bodyId == 314 || bodyId == 316 || bodyId == 317 || bodyId == 319 || bodyId == 320)
        MusicDirector::playCampaignIntro();
    createContinueText();
}

void BookendState::createContinueText()
{
    const float width = viewWidth(), height = viewHeight();
    if (!continueText) {
        // The anchor is the middle of a box that fills the last 15% of the view each way: 0.85 +
        // 0.075 = 0.925, so (1776, 999) on a 1920 x 1080 view.
        continueText = makeText(remapFontIndex(kBodyFont), width * 0.85f + width * 0.075f,
                                height * 0.85f + height * 0.075f, 2, 2);
        if (continueText) continueText->setText(Locale::getString(0, TEXT_CONTINUE));
    }
    if (!overlayRoot) overlayRoot = ClickableOverlayManager::createClickableButton();
    attachClickableOverlay(overlayRoot, continueText, &nav, 1, kPlayer);
    // Stays null when nothing was registered with nav; update then listens for the confirming
    // input directly.
    continueItem = nav.size() > 0 ? nav.get(0) : nullptr;
}

// While active is positive the picture waits for the player. At zero or below it leaves by itself,
// so a setup with active 0 needs no input. Leaving spans several frames: one starts the fade,
// later ones wait for full cover, and only then do the callbacks and the state change run.
void BookendState::update(float)
{
    if (active > 0) {
        // A cover left over the picture while this state is on top is lifted here; otherwise the
        // input branch, which needs a clear screen, would not be reached.
        if (BgEffect::isCovered() && GameStateMachine::isTop(this)) {
            BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
        } else if (BgEffect::isClear()) {
            if (nav.wasActivated(kPlayer) && (!continueItem || nav.getFocusedItem(kPlayer) == continueItem)) {
                active = 0;
                g_fadeOut = false;
                SoundSystem::playEvent("Orvix_SFX/UI/Menu_Select");
            } else if (!continueItem && MenuPolling::pressed("MenuOkContinue")) {
                // Without a clickable prompt (no font), the confirming input still continues.
                active = 0;
                g_fadeOut = false;
                SoundSystem::playEvent("Orvix_SFX/UI/Menu_Select");
            }
            // Drops an activation that did not match the prompt too, so it cannot count in a later
            // frame.
            nav.resetActivation(kPlayer);
        }
        return;
    }
    if (!g_fadeOut) {
        g_fadeOut = true;
        BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 0.5f, false);
        return;
    }
    if (!BgEffect::isCovered()) return;
    // Both callbacks run before the change because exit resets campaign and mapNode to -1. A
    // negative value skips its callback.
    if (campaign >= 0 && mapLinks().startCampaign) mapLinks().startCampaign(campaign, titleMenuFlag);
    if (mapNode >= 0 && mapLinks().placeParty) mapLinks().placeParty(mapNode);
    GameState* target = next;
    if (target) GameStateMachine::change(target);
}

void BookendState::exit()
{
    pictureIndex = -1;
    active = 0;
    next = nullptr;
    setUp = false;
    campaign = mapNode = -1;
    release();
}

// Shared by exit, forgetBookendStates and the destructor, so it must bear repeated calls and a
// half-built state. The window's contents and its navigation entry go before the window itself.
void BookendState::release()
{
    if (overlayRoot) {
        releaseWindowTree(overlayRoot);
        if (ClickableOverlayManager* manager = ClickableOverlayManager::existing()) manager->unregister(&nav);
        nav.clear();
        GuiLock lock;
        // With the GUI system already gone there is nothing to destroy the window with, so only
        // the pointer is dropped.
        if (CEGUI::System::getSingletonPtr()) gui07::destroyWindow(overlayRoot);
    }
    overlayRoot = continueItem = nullptr;
    if (font) BitmapFont::release(static_cast<BitmapFont*>(font));
    font = nullptr;
    if (actor) SceneActorPool::release(actor);
    actor = nullptr;
    for (BitmapText** text : {&title, &body, &continueText}) {
        if (*text) BitmapTextPool::destroy(*text);
        *text = nullptr;
    }
}

// ---- the credits ---------------------------------------------------------------------------------------

void CreditsState::setFromOptions(bool flag) { g_creditsFromOptions = flag; }
bool CreditsState::fromOptions() { return g_creditsFromOptions; }

// The links matter only when the credits' next state is this same intro; setPhase then prepares
// the intro with the title before changing to it.
void CreditsState::setIntroLinks(GameState* intro, void (*setupIntro)(GameState* title), GameState* title)
{
    g_intro = intro;
    g_setupIntro = setupIntro;
    g_title = title;
}

CreditsState::CreditsState()
{
    displayName = "CREDIT STATE";
    alphaSpeed = 0.1f;
}

CreditsState::~CreditsState()
{
    if (g_credits == this) g_credits = nullptr;
    nav.clear();
}

// Music and ambience are noted here because enter replaces the music with the end credits; exit
// plays them again.
void CreditsState::setup(GameState* nextState)
{
    next = nextState;
    setUp = true;
    Locale::load(CREDITS_FILE, clientLanguageIndex());
    musicCue = SoundSystem::currentCueName();
    ambience = SoundSystem::currentAmbiencePath();
}

void CreditsState::preload(PreloadContext*)
{
    if (!setUp)
        logAssert("mb_init", ".\\src\\Game\\CreditsState", "CreditsState::preload", 75,
                  "ERROR: The intro state has not been initialized yet!\n");
    {
        GuiLock lock;
        try {
            // A layout that fails to load leaves the root null, and the window lookups below are
            // skipped.
            setRootWindow(gui07::loadWindowLayout("credits.layout"));
        } catch (const CEGUI::Exception&) {
            setRootWindow(nullptr);
        }
        if (getRootWindow()) {
            showRootAsSheet();
            // The menu under the credits (the options) keeps its quads and texts: they go with it.
            if (m_savedSheet) hideWindowForced(m_savedSheet);
            textWindow = gui07::findChild(getRootWindow(), "credits_text");
            logoWindow = gui07::findChild(getRootWindow(), "creditsLogo");
            infoWindow = gui07::findChild(getRootWindow(), "credits_infos");
        }
    }
    // A single space holds the place until phase 1 sets the first page.
    text = createWindowText(textWindow, u" ");
    if (text) {
        text->setWrap(true, 1088.0f, 10000.0f);
        text->setAlignment(0, 0);
    }
    nav.clear();
    if (getRootWindow()) {
        attachSpriteByIndex(gui07::findChild(getRootWindow(), "creditsblackfade"), kBlackFadeSprite, DEPTH_BY_WINDOW);
        attachSpriteByIndex(logoWindow, kLogoSprite, DEPTH_BY_WINDOW);
    }
    logoAlpha = 0.0f;
    if (Sprite* logo = findWindowSprite(logoWindow)) logo->setAlpha(0.0f);
    // Only credits opened from the options get the clickable info line; otherwise it is hidden and
    // infoItem stays null.
    if (g_creditsFromOptions && infoWindow) {
        setWindowText(infoWindow, Locale::getString(0, kInfoText));
        attachClickableOverlay(getRootWindow(), findWindowText(infoWindow), &nav, 0, kPlayer);
        infoItem = nav.size() > 0 ? nav.get(0) : nullptr;
        GuiLock lock;
        getRootWindow()->captureInput();
    } else {
        showWindow(infoWindow, false);
    }
    // The locale layer answers the highest id: every string of the group is a page.
    pages = Locale::getNumLocales(CREDITS_GROUP) + 1;
    pageValue = 0;
    setPhase(0);
    addResource(kBlackFadeSprite);
}

void CreditsState::enter()
{
    SoundSystem::resumeMusic();
    MusicDirector::playEndCredits();
}

// Advances the alpha ramp, then the timer. A phase ends only when its time is up and alpha has
// reached 0 or 1, so a fade is not cut short by rounding. Input is read before that test, which
// lets a skip end the credits in the same frame.
void CreditsState::update(float frameTime)
{
    alphaValue = std::clamp(alphaValue + alphaSpeed * frameTime, 0.0f, 1.0f);
    if (text) text->setParameter("gain", alphaValue, alphaValue, alphaValue, alphaValue);
    const bool logoPage = pageValue == 25 || pageValue == 26;
    logoAlpha = logoPage ? alphaValue : 0.0f;
    if (Sprite* logo = findWindowSprite(logoWindow)) {
        logo->setAlpha(logoAlpha);
        if (logoPage) logo->playAnimation(pageValue == 25 ? 1 : 0);
    }
    timer -= frameTime;
    handleInput();
    if (timer <= 0.0f && (alphaValue >= 1.0f || alphaValue <= 0.0f)) setPhase(phaseValue + 1);
}

// Each page runs through phases 1, 2 and 3: 0.5 s in, 2 s held, 0.5 s out, about 3 s in all. Phase
// 4 moves to the next page and re-enters phase 1, or waits 4 s after the last one.
void CreditsState::setPhase(int32_t phase)
{
    phaseValue = phase;
    switch (phase) {
    case 0:
        timer = 0.5f;
        BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
        alphaSpeed = -2.0f;
        break;
    case 1:
        // The text is swapped while alpha is 0, so the change is not seen.
        if (pageValue >= 0 && text) text->setText(Locale::getString(CREDITS_GROUP, pageValue));
        timer = 0.5f;
        alphaSpeed = 2.0f;
        break;
    case 2: timer = 2.0f; break;
    case 3:
        timer = 0.5f;
        alphaSpeed = -2.0f;
        break;
    case 4:
        ++pageValue;
        if (pageValue < pages) {
            setPhase(1);
            return;
        }
        timer = 4.0f;
        break;
    default:
        // While another state is on top, update keeps calling with ever higher phase numbers; they
        // all land here until this state is on top again.
        if (!GameStateMachine::isTop(this)) return;
        if (text) text->setParameter("gain", 1.0f, 1.0f, 1.0f, 1.0f);
        if (g_creditsFromOptions) {
            GameStateMachine::pop();
        } else if (next && next == g_intro) {
            if (g_setupIntro) g_setupIntro(g_title);
            GameStateMachine::change(next);
            MusicDirector::playTitle();
        } else if (next) {
            GameStateMachine::change(next);
        }
        break;
    }
}

void CreditsState::handleInput()
{
    if (nav.wasActivated(kPlayer)) {
        if (infoItem && nav.getFocusedItem(kPlayer) == infoItem) skipToEnd();
        nav.resetActivation(kPlayer);
    } else if (MenuPolling::pressed("MenuCancelBack") || MenuPolling::pressed("MenuCancelBackAlt")) {
        skipToEnd();
    }
}

// Sets up the end of phase 4 by hand: with timer 0 and alpha 1, update's test passes at once and
// moves on to phase 5, which leaves. Credits not opened from the options ignore it.
void CreditsState::skipToEnd()
{
    if (!g_creditsFromOptions) return;
    timer = 0.0f;
    pageValue = pages;
    phaseValue = 4;
    alphaValue = 1.0f;
}

void CreditsState::exit()
{
    releaseStateResources(*this);
    // The window tree is released while the root still exists, ahead of the base exit; text is
    // then merely forgotten, not destroyed separately.
    if (getRootWindow()) releaseWindowTree(getRootWindow());
    if (ClickableOverlayManager* manager = ClickableOverlayManager::existing()) manager->unregister(&nav);
    nav.clear();
    infoItem = nullptr;
    text = nullptr;
    textWindow = logoWindow = infoWindow = nullptr;
    timer = alphaValue = 0.0f;
    pageValue = pages = phaseValue = 0;
    alphaSpeed = 0.1f;
    setUp = false;
    callerWindow = nullptr;
    // Read before the base exit and shown after it, so the menu hidden in preload comes back once
    // the credits are closed.
    CEGUI::Window* under = m_savedSheet;
    IMenuState::exit();
    if (under) showWindowForced(under);
    SoundSystem::stopMusic();
    if (!musicCue.empty()) SoundSystem::playMusicCue(musicCue.c_str());
    if (!ambience.empty()) SoundSystem::playAmbience(ambience.c_str());
    // Cleared last, so credits started later by another route cannot be skipped unless the flag is
    // set again.
    g_creditsFromOptions = false;
}

// The test keeps credits that were never opened from running exit, which would stop the current
// music.
void CreditsState::reset()
{
    if (setUp || getRootWindow()) exit();
}
