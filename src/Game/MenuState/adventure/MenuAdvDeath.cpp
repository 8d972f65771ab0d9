/*
 * Runs a two-button screen as a small state machine on two flags. preload builds the windows and
 * gives both buttons to the navigation, enter takes the input, and update turns an activated
 * button into a pop back to the map or a quit question. A yes sets quitting and starts a fade to
 * black; a later update that finds the screen covered tears the adventure down and changes to the
 * title state. exit undoes the setup.
 */
#include "src/Game/MenuState/adventure/MenuAdvDeath.h"

#include <CEGUI/CEGUI.h>

#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/MusicDirector.h"
#include "guirenderer/Gui07.h"
#include "src/Game/MapState/MapState.h"
#include "src/Engine.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Script/Script.h"

namespace {

GameState* g_titleState = nullptr;

bool narrowScreen(const GameState* state) { return state->engine && state->engine->isNarrowScreen(); }

} // namespace

void MenuAdvDeath::setTitleState(GameState* title) { g_titleState = title; }

void MenuAdvDeath::create(Engine* engine)
{
    auto* screen = new MenuAdvDeath;
    screen->engine = engine;
    engine->advDeathState = screen;
}

MenuAdvDeath::MenuAdvDeath()
{
    displayName = "MENU ADVENTURE DEATH STATE";
    nav.clear();
}

MenuAdvDeath::~MenuAdvDeath() = default;

void MenuAdvDeath::preload(PreloadContext*)
{
    GuiLock lock;
    try {
        if (!CEGUI::SchemeManager::getSingleton().isDefined("advdeath")) gui07::createScheme("advdeath.scheme", true);
    } catch (const CEGUI::Exception&) {
        // Reported by the GUI layer's logger; the screen goes on with the default scheme.
    }
    try {
        setRootWindow(gui07::loadWindowLayout(narrowScreen(this) ? "gameover_SD.layout" : "gameover.layout"));
    } catch (const CEGUI::Exception&) {
        // A layout that fails to load leaves no root: preload then stops before the buttons are
        // looked up, and enter skips the input capture.
        setRootWindow(nullptr);
    }
    CEGUI::Window* root = getRootWindow();
    if (!root) return;
    showRootAsSheet();
    m_layoutXml.load("res/menus/menudata/advdeath.xml");
    m_layoutXml.applySection(root, "init");
    continueItem = gui07::findChild(root, "continue");
    quitItem = gui07::findChild(root, "quit");
    nav.addItem(continueItem);
    nav.addItem(quitItem);
    nav.activate(0);
    nav.refreshFocus();
    root->subscribeEvent(CEGUI::Window::EventKeyDown, CEGUI::Event::Subscriber(&NavigateBehaviour::onKeyDown, &nav));
}

void MenuAdvDeath::enter()
{
    MusicDirector::playDefeat();
    yesLabel = Locale::getString(0, TEXT_YES);
    noLabel = Locale::getString(0, TEXT_NO);
    quitQuestion = Locale::getString(0, TEXT_QUIT_QUESTION);
    {
        GuiLock lock;
        // The library captures input only for an active window.
        if (CEGUI::Window* root = getRootWindow()) {
            root->activate();
            root->captureInput();
        }
    }
    MenuState::enter();
}

void MenuAdvDeath::handleActivation()
{
    if (!nav.wasActivated(0)) return;
    CEGUI::Window* focused = nav.getFocusedItem(0);
    // Without a layout both button pointers are null and would equal a null focus, so the focus is
    // tested first.
    if (focused && focused == continueItem) {
        continueAdventure();
    } else if (focused && focused == quitItem) {
        // The flag makes update ask the question, starting in this same frame, since update
        // handles the activation first.
        quitConfirmation = 1;
        GuiLock lock;
        quitItem->activate();
        playMenuSelectSound();
    }
    // Cleared once handled, or the same press would be acted on again in the next frame.
    nav.resetActivation(0);
}

void MenuAdvDeath::continueAdventure()
{
    const MusicMapEntry* entry = MusicDirector::findCurrentMapEntry();
    MusicDirector::enterMapAmbience(entry ? entry->music.c_str() : "");
    GameStateMachine::pop();
    playMenuSelectSound();
}

void MenuAdvDeath::update(float)
{
    handleActivation();
    // A covered screen means opposite things in the two phases: before a quit it is uncovered by a
    // fade-in, during one it signals that black is reached and the teardown can begin.
    if (!quitting) {
        if (GameStateMachine::isTop(this) && BgEffect::isCovered())
            BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    } else if (BgEffect::isCovered()) {
        quitting = 0;
        if (MapState* map = MapState::instance()) {
            map->setHudMode(0);   // 0 hides the map's HUD
            map->resetHudState();
            map->resetAdventure();
        }
        Script::killAllProcesses();
        battleResultLife = -1;
        GameStateMachine::change(g_titleState);
        return;
    }
    if (quitConfirmation) {
        MenuPromptState* prompt = promptInstance();
        if (!prompt) return;
        // Put to the prompt again in each update until it has a result; the flag keeps the
        // question alive between frames.
        prompt->showQuestionText(quitQuestion, yesLabel, noLabel, false, 0);
        if (prompt->hasResult()) {
            quitConfirmation = 0;
            if (prompt->isYes()) {
                // With this set, the branch above no longer lifts the cover, so the fade to black
                // can complete.
                quitting = 1;
                BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 0.5f, false);
            }
            prompt->dismiss();
            GuiLock lock;
            if (quitItem) {
                quitItem->activate();
                quitItem->captureInput();
            }
        }
    }
}

void MenuAdvDeath::exit()
{
    quitConfirmation = 0;
    quitting = 0;
    // The navigation was given the window pointers in preload, so it lets go of them before the
    // base exit runs.
    nav.clear();
    IMenuState::exit();
    continueItem = quitItem = nullptr;
    {
        GuiLock lock;
        if (CEGUI::SchemeManager::getSingleton().isDefined("advdeath"))
            CEGUI::SchemeManager::getSingleton().destroy("advdeath");
    }
    m_layoutXml.unload();
}
