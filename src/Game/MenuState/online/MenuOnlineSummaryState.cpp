/*
 * Shows the outcome of an online match by driving a scripted sequence against a CEGUI layout. The
 * update method hands the local statistics record, the XP rules and the screen itself, as a
 * SummaryView, to the sequence; the sequence calls back into the view methods below to fill texts,
 * rows, bar and sounds, and to upload and leave. The layout is loaded once and kept hidden between
 * visits, while enter and exit swap it with the GUI root that was there before. The match result
 * has to be set on the rules before enter, which reads it for the title and the log line.
 */
#include "src/Game/MenuState/online/MenuOnlineSummaryState.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/widgets/ProgressBar.h>

#include <cstdio>
#include <string>

#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/online/MenuOnlineState.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "foundation/BgEffect.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Services/OnlineStatsRecords.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "src/Engine.h"
#include "src/Game/MenuState/common/Utf8Text.h"
#include "src/Network/NetworkService.h"
#include "src/Network/PacketMenuInput.h"

namespace {

// The one screen of the program, owned through this pointer: createOnlineSummaryState sets it and
// forgetOnlineSummaryState deletes it, so instance() is null outside that span.
MenuOnlineSummaryState* g_summary = nullptr;

// Indexed directly by the SW_ window ids in setText, so the order here must follow that
// enumeration.
const char* const kTextWindows[SW_WINDOW_COUNT] = {
    "multi_totalxpNbr", "multi_rank", "multi_winNbr", "multi_lossNbr", "multi_dcNbr",
    "multi_streakNbr", "multi_HeroLevel", "multi_XPGained", "multi_HeroCurXP", "multi_HeroMaxXP",
};
// The level-up arrow's animation (the arrows' sheet: 1 up, 2 down).
constexpr int32_t LEVEL_ARROW_ANIMATION = 1;

// Parallel to kRowValues: the same row index picks the arrow here and its figure there, so a new
// row needs an entry in both.
const char* const kRowArrows[ROW_COUNT] = {"multi_ArrowBrStreak", "multi_ArrowStreak", "multi_ArrowArtifact",
                                           "multi_ArrowSPGain", "multi_ArrowSP1", "multi_ArrowSP2"};
const char* const kRowValues[ROW_COUNT] = {"multi_BStreakValue", "multi_Streakvalue", "multi_ArtiValue",
                                           "multi_valueSPGain", "multi_valueSP1", "multi_valueSP2"};

void setGuiSheet(CEGUI::Window* window)
{
    if (CEGUI::System* system = CEGUI::System::getSingletonPtr()) system->getDefaultGUIContext().setRootWindow(window);
}

CEGUI::Window* guiSheet()
{
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    return system ? system->getDefaultGUIContext().getRootWindow() : nullptr;
}

}  // namespace

MenuOnlineSummaryState* MenuOnlineSummaryState::instance() { return g_summary; }

namespace {
// Held as a function and not as a reference, so that installing it fetches nothing; the records
// are asked for at each use.
OnlineStatsRecords& (*g_recordsOf)() = nullptr;
}

void MenuOnlineSummaryState::setStatsRecords(OnlineStatsRecords& (*records)()) { g_recordsOf = records; }

PlayerLeaderboardStats& MenuOnlineSummaryState::localRecord()
{
    // The stand-alone record is static, so the reference stays valid between frames and its counts
    // last for the whole run when no source is installed.
    static PlayerLeaderboardStats own;
    return g_recordsOf ? g_recordsOf().getEntry(0, 0) : own;
}

void MenuOnlineSummaryState::uploadRecord()
{
    if (g_recordsOf) g_recordsOf().uploadLocalStats(1, 0, 0);
}

// Without a record source uploadRecord does nothing, so this answers true and a caller waiting for
// the upload is not held for ever.
bool MenuOnlineSummaryState::isUploadFinished() { return !g_recordsOf || g_recordsOf().isUploadIdle(); }

MenuOnlineSummaryState::MenuOnlineSummaryState() { displayName = STATE_NAME; }

MenuOnlineSummaryState::~MenuOnlineSummaryState()
{
    // The windows belong to CEGUI, so they are released only while its system still exists; after
    // its shutdown the pointer must not be touched.
    if (m_root && CEGUI::System::getSingletonPtr()) {
        GuiLock lock;
        releaseWindowTree(m_root);
        CEGUIManager::destroyLayout(m_root);
    }
}

void MenuOnlineSummaryState::loadLayout()
{
    // Makes repeated calls cheap: preload and enter both call this, and whichever comes first
    // builds the layout. A load that failed leaves m_root null, so the next call tries again.
    if (m_root) return;
    GuiLock lock;
    if (!CEGUI::System::getSingletonPtr()) return;
    CEGUIManager::loadScheme("multiplayer.scheme", false);
    IEngine* application = IEngine::published();
    const bool narrow = application && application->isNarrowScreen();
    m_root = CEGUIManager::createLayout(narrow ? "mpsummary_SD.layout" : "mpsummary.layout");
    // A narrow screen without its own layout falls back to the full one, which is why the view
    // methods look windows up by the same names for both.
    if (!m_root && narrow) m_root = CEGUIManager::createLayout("mpsummary.layout");
    // Kept hidden until enter shows it, since loading can happen well ahead of the visit.
    if (m_root) hideWindowForced(m_root);
    // The binding file captions the figures.
    m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "mpsummary.xml");
}

CEGUI::Window* MenuOnlineSummaryState::window(const char* name) const
{
    // Null both for a missing layout and for a window the layout lacks; callers test the result
    // and skip that element, so the summary still runs with parts absent.
    return m_root ? findWindow(m_root, name) : nullptr;
}

void MenuOnlineSummaryState::preload(PreloadContext* context)
{
    // Skipping is harmless, because enter calls loadLayout again.
    if (context && context->isAborted()) return;
    loadLayout();
}

void MenuOnlineSummaryState::enter()
{
    MenuState::enter();
    loadLayout();
    m_rules.loadXpRules(XP_RULES_PATH);
    {
        GuiLock lock;
        // Remembered before the summary becomes the root, otherwise exit would have nothing to
        // restore.
        m_previousSheet = guiSheet();
        if (m_root) {
            showWindowForced(m_root);
            setGuiSheet(m_root);
            // Applied before the title is touched, because a win writes back the text the title
            // holds at that point.
            m_layoutXml.applySection(m_root, "init");
            // The title the layout gives (drawn only once it is a text of the screen), or the defeat's.
            if (CEGUI::Window* title = window("multi_victory"))
                setWindowText(title, m_rules.results().localWon ? utf8ToWide(title->getText().c_str())
                                                                : Locale::getString(0, 323));
        }
    }
    m_sequence.begin();
    // Both machines name the same winning team: a scripted match compares their logs.
    const NetworkService* net = getNetworkService();
    const int32_t team = net ? net->getLocalPlayerTeam() : -1;
    if (team == 0 || team == 1) {
        char line[64];
        // Example: on team 1's machine a loss gives 1 - 1 = 0, and on team 0's machine the win
        // gives 0, so both lines read "team 0 won".
        std::snprintf(line, sizeof line, "Online summary: team %d won.\n", m_rules.results().localWon ? team : 1 - team);
        OutputDebugStringA(line);
    }
}

void MenuOnlineSummaryState::update(float frameTime)
{
    const bool continuePressed = MenuPolling::pressed("MenuOkContinue");
    // Held across the whole sequence update: the view methods it calls back change windows without
    // taking the lock themselves, so they must be reached from under it.
    GuiLock lock;
    m_sequence.update(frameTime, continuePressed, localRecord(), m_rules, *this);
    NetworkService* net = getNetworkService();
    // Once the sequence has left step 0 the lobby is opened again, in whichever frame the session
    // still counts as started; the test keeps it from being repeated after that flag drops.
    if (m_sequence.step() != 0 && net && net->isSessionStarted()) net->reopenLobby();
}

void MenuOnlineSummaryState::exit()
{
    GuiLock lock;
    // The old root goes back first, so the summary is no longer the root when it is hidden.
    setGuiSheet(m_previousSheet);
    m_previousSheet = nullptr;
    if (m_root) hideWindowForced(m_root);
}

// ---------------------------------------------------------------- the view

void MenuOnlineSummaryState::setText(int32_t id, const std::u16string& text)
{
    // The ids come from the sequence as plain integers, so they are checked before indexing the
    // name table.
    if (id < 0 || id >= SW_WINDOW_COUNT) return;
    if (CEGUI::Window* w = window(kTextWindows[id])) setWindowText(w, text);
}

void MenuOnlineSummaryState::showRow(int32_t row, const std::u16string& value, int32_t arrowAnimation)
{
    if (row < 0 || row >= ROW_COUNT) return;
    // Value and arrow are looked up separately: a layout missing one still shows the other.
    if (CEGUI::Window* v = window(kRowValues[row])) {
        setWindowText(v, value);
        showWindowForced(v);
    }
    if (CEGUI::Window* a = window(kRowArrows[row])) {
        showWindowForced(a);
        if (Sprite* sprite = findWindowSprite(a)) sprite->playAnimation(arrowAnimation);
    }
}

void MenuOnlineSummaryState::hideRow(int32_t row)
{
    if (row < 0 || row >= ROW_COUNT) return;
    if (CEGUI::Window* v = window(kRowValues[row])) {
        // The figure is emptied as well as hidden, so an old value cannot appear if the row is
        // shown again.
        setWindowText(v, u"");
        hideWindowForced(v);
    }
    if (CEGUI::Window* a = window(kRowArrows[row])) hideWindowForced(a);
}

void MenuOnlineSummaryState::showLevelArrow(bool show)
{
    CEGUI::Window* a = window("multi_ArrowLVHero");
    if (!a) return;
    if (!show) {
        hideWindowForced(a);
        return;
    }
    showWindowForced(a);
    if (Sprite* sprite = findWindowSprite(a)) sprite->playAnimation(LEVEL_ARROW_ANIMATION);
}

void MenuOnlineSummaryState::setBar(float progress)
{
    // The cast yields null for a missing window and for one that is not a progress bar, and both
    // cases are skipped.
    if (auto* bar = dynamic_cast<CEGUI::ProgressBar*>(window("multi_XPheroFill"))) bar->setProgress(progress);
}

void MenuOnlineSummaryState::showPlayerName()
{
    CEGUI::Window* w = window("multi_HeroName");
    if (!w) return;
    NetworkService* net = getNetworkService();
    NetPlayer* me = net ? net->getLocalPlayer() : nullptr;
    // The session's name for the player is preferred; with no session player the platform's
    // persona name is used, converted from UTF-8 to the wide text the windows take.
    if (me) {
        char16_t name[NETPLAYER_NAME_LEN] = {};
        me->copyName(name);
        setWindowText(w, std::u16string(name));
    } else {
        SystemUserInfoWin32 user;
        setWindowText(w, utf8ToWide(user.getPersonaName()));
    }
}

void MenuOnlineSummaryState::playSound(const char* eventPath, bool unique)
{
    if (unique)
        SoundSystem::playUniqueEvent(eventPath, -1);
    else
        SoundSystem::playEvent(eventPath);
}

void MenuOnlineSummaryState::unlockAchievement(int32_t index)
{
    SystemUserInfoWin32 user;
    user.unlockAchievement(index);
}

// The battle leaves the screen covered in black: the summary fades in from it (there is no victory
// picture to centre the camera on).
bool MenuOnlineSummaryState::startFadeIn()
{
    // Reports that no fade was started, whereas isFadeDone answers true in the same situation, so
    // nothing waits on a fade that cannot run.
    if (!BgEffect::isReady()) return false;
    BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    return true;
}

bool MenuOnlineSummaryState::isFadeDone() { return !BgEffect::isReady() || BgEffect::isClear(); }

bool MenuOnlineSummaryState::isLoggedOn()
{
    SystemUserInfoWin32 user;
    return user.isLoggedOn();
}

bool MenuOnlineSummaryState::isTopState()
{
    IEngine* application = IEngine::published();
    // With no engine published the screen counts as being on top.
    return !application || application->isTopState(this);
}

void MenuOnlineSummaryState::leave()
{
    IEngine* application = IEngine::published();
    NetworkService* net = getNetworkService();
    // Without an engine there is no state to change to, so nothing is reset or sent either.
    if (!application) return;
    if (net && net->areServicesReady()) {
        // The session holds: the same players choose again.
        MenuHeroSelectState* heroSelect = MenuHeroSelectState::instance();
        // The hero-select screen is prepared before the change of state, so that it already sees
        // the local player as not ready and the visit as a return.
        if (heroSelect) {
            heroSelect->setLocalReady(false);
            heroSelect->markReentry();
        }
        net->sendStatsToRemotePlayers();
        if (heroSelect) {
            application->changeState(heroSelect);
            return;
        }
    }
    // Reached when the services are not ready, or when there is no hero-select screen to go to;
    // the menu input is reset before the online menu takes over.
    if (net && net->getMenuInput()) net->getMenuInput()->resetState();
    if (MenuOnlineState* menu = onlineMenu()) application->changeState(menu);
}

void createOnlineSummaryState(Engine* engine)
{
    auto* screen = new MenuOnlineSummaryState();
    screen->engine = engine;
    g_summary = screen;
}

void forgetOnlineSummaryState(Engine*)
{
    // Deleting runs the destructor, which frees the layout, so this belongs before the CEGUI
    // shutdown; clearing the pointer makes a second call harmless.
    delete g_summary;
    g_summary = nullptr;
}
