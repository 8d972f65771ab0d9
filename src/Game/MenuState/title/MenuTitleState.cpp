/*
 * Runs the title screen: it builds the menu and its backdrop, polls the chosen entry once per
 * frame and hands over to other screens. The preload makes the windows and texts, enter() then
 * sets music, flags and the version text, and exit() takes all of it down. Choices pass through
 * two shared fields: a pending action, carried out once the fade has covered the screen, and a
 * quit request, which keeps the question open over the frames. While either is set, the entries
 * take no input. Screens reached from here come from the services table, whose hooks are tested
 * for null before use.
 */
#include "src/Game/MenuState/title/MenuTitleState.h"

#include <CEGUI/CEGUI.h>

#include "src/Game/MenuState/versus/GameSetup.h"
#include "engine/core/PPlatform.h"
#include "engine/scene/PRootNode.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Scene.h"
#include "src/Saves/Profile.h"
#include "src/Game/Boot/TitleStates.h"
#include "src/Saves/SaveData.h"

namespace {

constexpr const char* kSelectSound = "Orvix_SFX/UI/Menu_Select";
constexpr int32_t kVersionFont = 44;
// The title and menus' picture of the scene actors' table.
constexpr int32_t kBackgroundPicture = 5;
// Does not own the title; the destructor clears it only while it still points at the object being
// destroyed, so a newer title stays registered.
MenuTitleState* g_title = nullptr;

// A null context counts as not aborted, so the preload also runs to its end without one.
bool aborted(PreloadContext* context) { return context && context->isAborted(); }

int32_t player() { return 0; }

void playSelect() { SoundSystem::playEvent(kSelectSound); }

} // namespace

MenuTitleState* titleMenu() { return g_title; }
void setTitleMenu(MenuTitleState* title) { g_title = title; }

MenuTitleState::Services& MenuTitleState::services()
{
    static Services s;
    return s;
}

MenuTitleState::MenuTitleState() { displayName = "TITLE MENU"; }

MenuTitleState::~MenuTitleState()
{
    if (g_title == this) g_title = nullptr;
    // A run that ends on the title (a scripted end skips the exits) still gives its backdrop back.
    releaseScreenBackdrop(backgroundActor);
}

void MenuTitleState::preload(PreloadContext* context)
{
    yesLabel = Locale::getString(0, 145);
    noLabel = Locale::getString(0, 146);
    quitQuestion = Locale::getString(0, 405);
    // The base class is entered here and not in enter(), because the layout below is built during
    // the preload. MenuState::exit() in exit() is the counterpart.
    MenuState::enter();
    const Services& s = services();
    if (s.setPresenceContext) s.setPresenceContext(0);

    // Each stage is preceded by such a test, so an abort can leave the title half built. Later
    // code therefore checks the root, the question window and the backdrop for null.
    if (aborted(context)) return;
    // A backdrop still held from an earlier preload is kept, so a second one is never created over
    // it.
    if (!backgroundActor) backgroundActor = createScreenBackdrop(kBackgroundPicture);
    pendingAction = 0;
    actorCentred = false;
    quitRequested = false;
    questionShown = false;

    if (aborted(context)) return;
    {
        // The braces release the GUI lock before the XML is loaded; it is taken again to apply the
        // section.
        GuiLock lock;
        IEngine* application = IEngine::published();
        const bool narrow = application && application->isNarrowScreen();
        CEGUI::Window* root = CEGUIManager::createLayout(narrow ? "titlemenu_SD.layout" : "titlemenu.layout");
        // A narrow screen falls back to the normal layout when its own cannot be created.
        if (!root && narrow) root = CEGUIManager::createLayout("titlemenu.layout");
        setRootWindow(root);
        if (root) {
            showRootAsSheet();
            // The position in ENTRY_NAMES is also the focus index that handleEntries() switches
            // on, so reordering the names means reordering its cases.
            for (int32_t i = 0; i < ENTRY_COUNT; ++i)
                entryWindows[i] = findWindow(root, ENTRY_NAMES[i]);
            if (entryWindows[1]) entryWindows[1]->setEnabled(true);
            root->activate();
            m_navigation.clear();
            for (CEGUI::Window* entry : entryWindows) m_navigation.addItem(entry);
            m_navigation.activate(player());
            m_navigation.setFocus(player(), 0, true);
            m_navigation.configure(ENTRY_COUNT, 1, false);
            m_navigation.refreshFocus();

            questionWindow = findWindow(root, "titlescreen/question");
            m_questionNavigation.clear();
            if (questionWindow) {
                questionWindow->hide();
                // Added first, "yes" gets index 0 and "no" index 1; handleQuitQuestion() relies on
                // this order.
                m_questionNavigation.addItem(findWindow(questionWindow, "titlescreen/yes"));
                m_questionNavigation.addItem(findWindow(questionWindow, "titlescreen/no"));
                m_questionNavigation.configure(1, 2, true);
            }
        }
    }

    if (aborted(context)) return;
    m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "titlemenu.xml");
    if (aborted(context)) return;
    if (getRootWindow()) {
        GuiLock lock;
        m_layoutXml.applySection(getRootWindow(), "init");
        if (questionWindow) {
            setWindowText(findWindow(questionWindow, "titlescreen/questiontext"), quitQuestion);
            setWindowText(findWindow(questionWindow, "titlescreen/yes/label"), yesLabel);
            setWindowText(findWindow(questionWindow, "titlescreen/no/label"), noLabel);
            hideWindowForced(questionWindow);
        }
    }
    if (aborted(context)) return;
    if (s.loadSlotSelect) s.loadSlotSelect();
    if (aborted(context)) return;
    addResource(65);
    if (aborted(context)) return;
    if (s.dropNetworkSession) s.dropNetworkSession();
}

void MenuTitleState::enter()
{
    GameSetup& setup = gameSetup();
    setup.campaignBattleFlag = false;
    setup.gameMode = 0;
    SoundSystem::setGroupMask(1);
    SoundSystem::playMusicCue("Title");
    SoundSystem::playAmbience("Orvix_SFX/Environments/Prologue/MenuAmbiance");
    // Copies of the window pointers and their records are kept so that exit() can restore the
    // windows; this needs the entries found by the preload.
    m_windows.assign(entryWindows, entryWindows + ENTRY_COUNT);
    collectWindows(m_windows, m_windowRecords);
    if (services().setMenuPresence) services().setMenuPresence();

    versionText = BitmapTextPool::createByFontIndex(
        services().remapFont ? services().remapFont(kVersionFont) : kVersionFont, 0, 0.0f);
    if (versionText) {
        versionText->setText(u"1.0.1.1");
        versionText->setScale(0.75f);
        IEngine* application = IEngine::published();
        // 16:9 stands in when there is no application or the window height is 0, which also avoids
        // a division by zero.
        float aspect = 16.0f / 9.0f;
        if (application && application->windowSettings.height > 0)
            aspect = static_cast<float>(application->windowSettings.width) /
                     static_cast<float>(application->windowSettings.height);
        // Keeps the text 20 units from the right edge at any aspect, in units where 16:9 is 1920
        // wide: 1920x1080 gives x = 1900, 2560x1080 gives 1920 * 1.333 - 20 = 2540.
        versionText->setPosition(1920.0f * (aspect / 1.7777778f) - 20.0f, versionText->getHeight());
        versionText->startPrintOut(true, 0.02f);
        versionText->setVisible(true);
        if (fixedHudScene && fixedHudScene->root) versionText->attachTo(fixedHudScene->root);
        versionText->setAlignment(2, 0);
    }
    OutputDebugStringA("Title menu: ready.\n");
}

void MenuTitleState::update(float frameTime)
{
    handleEntries();
    if (!actorCentred) {
        // The camera is the main thread's: the backdrop made in the preload is framed here.
        if (backgroundActor) centreCameraOnBackdrop(backgroundActor);
        // Set even without a backdrop, so the first update always ends here and fades and the quit
        // question wait for the next one.
        actorCentred = true;
        return;
    }
    if (quitRequested) {
        handleQuitQuestion();
        // Tested again because a "no" clears the request inside the call; the rest of the frame
        // then runs as usual.
        if (quitRequested) return;
    }
    // Covered means one of two things: the fade begun by the first entry is complete and the
    // prologue can start unseen, or the title was reached under a covered screen and has to be
    // faded in.
    if (BgEffect::isCovered()) {
        if (pendingAction == 1) {
            startPrologue();
            return;
        }
        BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    }
    m_runningTime += frameTime;
}

void MenuTitleState::handleEntries()
{
    IEngine* application = IEngine::published();
    // Blocks a second choice during the half-second fade to the prologue and while the quit
    // question is open. Without an application the test for the top state is skipped.
    if (pendingAction != 0 || quitRequested) return;
    if (application && !application->isTopState(this)) return;
    MenuPolling::step(m_navigation, player());
    if (!m_navigation.wasActivated(player())) return;
    const int32_t entry = m_navigation.getFocusIndex(player());
    // The activation is consumed once the index is read, otherwise the same press would run the
    // entry again on the next frame.
    m_navigation.resetActivation(player());
    const Services& s = services();
    GameSetup& setup = gameSetup();
    playSelect();
    switch (entry) {
    case 0:
        // With no save information there is no slot to choose, so the prologue is started
        // directly: this only marks it and starts the fade, and update() does the rest. Otherwise
        // the slot screen is pushed, and the menu is hidden only when that screen exists.
        if (SaveData::isGlobalInfoEmpty()) {
            pendingAction = 1;
            BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 0.5f, false);
        } else if (s.slotSelect) {
            if (GameState* slots = s.slotSelect()) {
                hideMenu();
                if (application) application->pushState(slots);
            }
        }
        break;
    case 1:
    case 2: {
        // Entry 1 leaves both battle flags false; entry 2 sets the versus flag and also clears
        // words 11 to 13. Word 14 and profiles 0 to 3 are reset for both.
        const bool arena = entry == 1;
        setup.campaignBattleFlag = false;
        setup.versusBattleFlag = !arena;
        if (!arena) setup.words[11] = setup.words[12] = setup.words[13] = 0;
        setup.words[14] = 0;
        for (int32_t slot = 0; slot < 4; ++slot) Profile::resetProfile(slot);
        if (GameState* online = s.onlineMenu ? s.onlineMenu(arena) : nullptr)
            if (application) application->pushState(online);
        break;
    }
    case 3:
        if (GameState* board = s.leaderboard ? s.leaderboard() : nullptr) {
            hideMenu();
            if (application) application->pushState(board);
        }
        break;
    case 4:
        // A missing overlayActive hook counts as "not open", while a missing overlayEnabled or
        // openOverlay hook makes the entry do nothing.
        if (s.overlayEnabled && s.overlayEnabled() && !(s.overlayActive && s.overlayActive()) && s.openOverlay)
            s.openOverlay("Achievements");
        break;
    case 5:
        if (GameState* options = s.options ? s.options() : nullptr) {
            hideMenu();
            if (application) application->pushState(options);
        }
        break;
    case 6: quitRequested = true; break;
    default: break;
    }
}

// Called from update() on each frame while a quit is requested, so it must cope with being
// re-entered: it either waits for an answer, requests the quit, or clears the request and gives
// the menu its input back.
void MenuTitleState::handleQuitQuestion()
{
    if (MenuPromptState* prompt = promptInstance()) {
        prompt->showQuestionText(quitQuestion, yesLabel, noLabel, true, 0);
        if (!prompt->hasResult()) return;
        if (prompt->isYes()) {
            if (IEngine* application = IEngine::published()) application->requestQuit();
            return;
        }
        quitRequested = false;
        prompt->dismiss();
        return;
    }
    // Without the shared popup the title asks with a panel of its own.
    if (!questionWindow) {
        // Nothing to ask with: leaving is what the player chose.
        if (IEngine* application = IEngine::published()) application->requestQuit();
        return;
    }
    // The first call only opens the panel and returns, so answers are read from the next frame on.
    // Focus starts on index 1, "no", so that confirming at once does not quit.
    if (!questionShown) {
        GuiLock lock;
        showWindowForced(questionWindow);
        questionWindow->moveToFront();
        m_navigation.deactivate(player());
        m_questionNavigation.activate(player());
        m_questionNavigation.setFocus(player(), 1, true);
        questionShown = true;
        SoundSystem::playEvent("Orvix_SFX/UI/WindowPopUp");
        return;
    }
    MenuPolling::step(m_questionNavigation, player());
    bool answered = m_questionNavigation.wasActivated(player());
    bool yes = answered && m_questionNavigation.getFocusIndex(player()) == 0;
    // Back counts as "no": it marks the question answered after yes was worked out, so yes stays
    // false.
    if (!answered && MenuPolling::backPressed()) answered = true;
    if (!answered) return;
    m_questionNavigation.resetActivation(player());
    if (yes) {
        if (IEngine* application = IEngine::published()) application->requestQuit();
        return;
    }
    GuiLock lock;
    hideWindowForced(questionWindow);
    m_questionNavigation.deactivate(player());
    m_navigation.activate(player());
    // Focus returns to the entry that had it before the question took the input.
    m_navigation.setFocus(player(), m_navigation.getFocusIndex(player()), true);
    quitRequested = false;
    questionShown = false;
    SoundSystem::playEvent("Orvix_SFX/UI/WindowPopDown");
}

void MenuTitleState::hideMenu()
{
    GuiLock lock;
    CEGUI::Window* root = getRootWindow();
    // An already hidden menu returns early, which keeps the item remembered by the first call from
    // being overwritten.
    if (!root || !root->isEffectiveVisible()) return;
    rememberedItem = m_navigation.getFocusedItem(player());
    hideWindowForced(root);
}

void MenuTitleState::restoreMenu()
{
    GuiLock lock;
    CEGUI::Window* root = getRootWindow();
    if (!root) return;
    showWindowForced(root);
    // The screen shown in between may have installed a root window of its own, so the title's is
    // made the GUI's root again.
    if (CEGUI::System* system = CEGUI::System::getSingletonPtr())
        system->getDefaultGUIContext().setRootWindow(root);
    // The panel must not come back with the root unless its question is still open.
    if (questionWindow && !quitRequested) hideWindowForced(questionWindow);
    if (rememberedItem) rememberedItem->activate();
}

void MenuTitleState::releaseVersionText()
{
    if (versionText) BitmapTextPool::destroy(versionText);
    // Nulled so that a further call does nothing instead of destroying the text twice.
    versionText = nullptr;
}

void MenuTitleState::exit()
{
    m_navigation.clear();
    m_questionNavigation.clear();
    // Runs before the base exit and before the pointers are dropped, since it works on the windows
    // recorded in enter().
    restoreWindows(m_windows, m_windowRecords);
    if (services().unloadSlotSelect) services().unloadSlotSelect();
    MenuState::exit();
    for (CEGUI::Window*& entry : entryWindows) entry = nullptr;
    questionWindow = nullptr;
    rememberedItem = nullptr;
    m_layoutXml.unload();
    clearForcedHidden();
    releaseVersionText();
    releaseScreenBackdrop(backgroundActor);
    // Without this the destructor would release the same backdrop again, and the next preload
    // would keep the stale pointer instead of creating a new one.
    backgroundActor = nullptr;
}
