/*
 * Carries a menu's root window through its time as the GUI sheet and shifts rows of windows.
 * showRootAsSheet keeps the sheet it replaces; exit, or the destructor through releaseRootWindow,
 * destroys the root's tree and brings that sheet back. A requested pop waits in m_pendingPop until
 * processPendingPop runs.
 */
#include "IMenuState.h"

#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"

IMenuState::IMenuState() { displayName = "MENU STATE"; }

// After exit the root is already null, so this does nothing.
IMenuState::~IMenuState() { releaseRootWindow(); }

void IMenuState::enter() { m_pendingPop = 0; }

void IMenuState::exit()
{
    GuiLock lock;
    if (m_rootWindow) {
        releaseWindowTree(m_rootWindow);
        CEGUI::WindowManager::getSingleton().destroyWindow(m_rootWindow);
    }
    m_rootWindow = nullptr;
    if (CEGUI::System* system = CEGUI::System::getSingletonPtr())
        system->getDefaultGUIContext().setRootWindow(m_savedSheet);
    m_savedSheet = nullptr;
}

void IMenuState::releaseRootWindow()
{
    if (!m_rootWindow) return;
    GuiLock lock;
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    // Without the GUI system the windows went with it.
    CEGUI::WindowManager* windows = system ? CEGUI::WindowManager::getSingletonPtr() : nullptr;
    if (windows && windows->isAlive(m_rootWindow)) {
        CEGUI::GUIContext& context = system->getDefaultGUIContext();
        // Read before the destroy, while the root can still be compared with the current sheet.
        const bool shown = context.getRootWindow() == m_rootWindow;
        // Handlers first: changing the sheet tells the window under the pointer that it left.
        releaseWindowTree(m_rootWindow);
        windows->destroyWindow(m_rootWindow);
        if (shown) context.setRootWindow(m_savedSheet && windows->isAlive(m_savedSheet) ? m_savedSheet : nullptr);
    }
    m_rootWindow = nullptr;
    m_savedSheet = nullptr;
}

void IMenuState::showRootAsSheet()
{
    GuiLock lock;
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    if (!system) return;
    CEGUI::GUIContext& context = system->getDefaultGUIContext();
    // A second call while the root is shown would save the root itself.
    m_savedSheet = context.getRootWindow();
    context.setRootWindow(m_rootWindow);
}

void IMenuState::collectWindows(std::vector<CEGUI::Window*>& windows, std::vector<CEGUI::UVector2>& saved)
{
    GuiLock lock;
    saved.clear();
    // A null window still takes a slot, so saved[i] belongs to windows[i] in restoreWindows.
    for (CEGUI::Window* window : windows)
        saved.push_back(window ? window->getPosition() : CEGUI::UVector2());
    // With A, hidden B and C, A keeps place 0, C takes B's place 1 and B stays put.
    size_t k = 0;
    for (CEGUI::Window* window : windows)
        if (window && window->isEffectiveVisible()) window->setPosition(saved[k++]);
}

void IMenuState::restoreWindows(std::vector<CEGUI::Window*>& windows, std::vector<CEGUI::UVector2>& saved)
{
    GuiLock lock;
    for (size_t i = 0; i < windows.size() && i < saved.size(); ++i)
        if (windows[i]) windows[i]->setPosition(saved[i]);
    windows.clear();
    saved.clear();
}

bool IMenuState::processPendingPop()
{
    if (!m_pendingPop) return false;
    // Cleared first, so no member is touched after the pop.
    m_pendingPop = 0;
    GameStateMachine::pop();
    return true;
}
