/*
 * Loads layouts for screens that stay in memory between visits, parks them hidden, and strips them
 * again when a screen leaves. The caller keeps the root that loadKeptLayout returns and later
 * passes it to hideKeptScreen with the sheet to restore. The remaining helpers adjust single
 * windows; addTabButton, setWindowTextFont and playWindowSpriteAnimation take no GUI lock
 * themselves.
 */
#include "src/Game/MenuState/common/MenuResources.h"

#include <CEGUI/CEGUI.h>

#include "foundation/GameStateMachine/GameState.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"
#include "guirenderer/Gui07.h"

CEGUI::Window* loadKeptLayout(const std::string& scheme, const std::string& layout)
{
    GuiLock lock;
    if (!gui07::hasSystem()) return nullptr;
    try {
        // A failed scheme is tolerated and loading goes on, whereas a failed layout returns null.
        if (!CEGUI::SchemeManager::getSingleton().isDefined(scheme)) gui07::createScheme(scheme + ".scheme", true);
    } catch (const CEGUI::Exception&) {
        // Reported by the GUI layer's logger; the base scheme serves.
    }
    IEngine* application = IEngine::published();
    // With no published engine the wide layout is used. For layout "map" the narrow name is
    // "map_SD.layout".
    const bool narrow = application && application->isNarrowScreen();
    CEGUI::Window* root = nullptr;
    try {
        root = gui07::loadWindowLayout(layout + (narrow ? "_SD.layout" : ".layout"));
    } catch (const CEGUI::Exception&) {
        return nullptr;
    }
    if (!root) return nullptr;
    // Made the sheet only to learn the one in use, which stays.
    gui07::setGUISheet(gui07::setGUISheet(root));
    root->setVisible(false);
    return root;
}

// The check makes a second call, or one after the GUI system is gone, do nothing.
void destroyKeptScheme(const std::string& scheme)
{
    GuiLock lock;
    if (gui07::hasSystem() && CEGUI::SchemeManager::getSingleton().isDefined(scheme))
        CEGUI::SchemeManager::getSingleton().destroy(scheme);
}

void hideKeptScreen(CEGUI::Window* root, CEGUI::Window* previousSheet)
{
    GuiLock lock;
    if (root) {
        // Covers the children's subtrees only; the root's own attachments are not released here.
        for (size_t i = 0; i < root->getChildCount(); ++i) IMenuState::releaseWindowSubtree(root->getChildAtIdx(i));
        IMenuState::destroyHiddenButtons(root);
        IMenuState::hideWindowForced(root);
        root->setVisible(false);
        root->releaseInput();
    }
    // Runs even for a null root, so the sheet is restored in that case too.
    gui07::setGUISheet(previousSheet);
}

// The handler keeps a reference to the flag, so the flag must outlive the button. It is only ever
// set here; the caller has to clear it.
CEGUI::Window* addTabButton(CEGUI::Window* root, float x, float y, float width, float height, bool& clicked)
{
    return IMenuState::addHiddenButton(root, x, y, width, height,
                                       CEGUI::Event::Subscriber([&clicked](const CEGUI::EventArgs&) {
                                           clicked = true;
                                           return false;
                                       }));
}

void showShoulderHints(CEGUI::Window* root, const char* left, const char* right)
{
    if (!root) return;
    GuiLock lock;
    const bool pad = activeInputKind == INPUT_KIND_PAD;
    // getChild throws for an unknown name, so a hint the layout lacks is skipped.
    for (const char* name : {left, right})
        if (root->isChild(name)) IMenuState::showWindow(root->getChild(name), pad);
}

void setWindowTextFont(CEGUI::Window* window, int32_t fontIndex)
{
    if (BitmapText* text = IMenuState::findWindowText(window)) text->setFontByIndex(fontIndex);
}

void playWindowSpriteAnimation(CEGUI::Window* window, int32_t animation)
{
    if (Sprite* sprite = IMenuState::findWindowSprite(window)) sprite->playAnimation(animation);
}
