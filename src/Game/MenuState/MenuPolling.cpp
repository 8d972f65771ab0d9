/*
 * Reads menu input by action name and turns it into focus moves, activations and value steps on a
 * NavigateBehaviour. Every read goes through two replaceable function pointers, one for presses
 * and one for the pointer position, so setInputReader can feed the menus from another source. step
 * is the entry point for a list menu: it handles the keys first, then a click, whose result takes
 * precedence. findWindow is a separate helper that looks up a window by name in a layout.
 */
#include "MenuPolling.h"

#include <CEGUI/CEGUI.h>

#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "src/Engine.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

namespace MenuPolling {
namespace {

bool gameInputPressed(const char* action)
{
    InputActionPort* port = Engine::services().inputActions;
    return port && port->isGameInputPressed(action);
}

// The program's pointer is in window pixels; the GUI lays its windows out on its display size.
bool gamePointer(float* x, float* y)
{
    IEngine* application = IEngine::published();
    if (!application || !CEGUI::System::getSingletonPtr()) return false;
    const CEGUI::Sizef display = CEGUI::System::getSingleton().getRenderer()->getDisplaySize();
    const float width = static_cast<float>(application->windowSettings.width);
    const float height = static_cast<float>(application->windowSettings.height);
    // Guards the divisions below. With a window 1920 wide and a GUI display 1280 wide, mouse x 960
    // becomes 640.
    if (width <= 0.0f || height <= 0.0f) return false;
    *x = static_cast<float>(application->mouseX) * display.d_width / width;
    *y = static_cast<float>(application->mouseY) * display.d_height / height;
    return true;
}

bool (*g_pressed)(const char*) = &gameInputPressed;
bool (*g_pointer)(float*, float*) = &gamePointer;

} // namespace

void setInputReader(bool (*isPressed)(const char*), bool (*pointer)(float*, float*))
{
    // A null argument restores the built-in reader, so the two pointers are never null and can be
    // called unchecked.
    g_pressed = isPressed ? isPressed : &gameInputPressed;
    g_pointer = pointer ? pointer : &gamePointer;
}

bool pressed(const char* action) { return g_pressed(action); }

bool backPressed() { return pressed("MenuCancelBack") || pressed("MenuCancelBackAlt"); }

// The position is read after the press test succeeds; without a press x and y keep the caller's
// values.
bool pointerClicked(float* x, float* y) { return pressed("LeftSelect") && g_pointer(x, y); }

bool windowContains(const CEGUI::Window* window, float x, float y)
{
    if (!window || !window->isEffectiveVisible()) return false;
    const CEGUI::Rectf rect = window->getUnclippedOuterRect().get();
    // The right and bottom edges are excluded, so two windows sharing an edge do not both claim a
    // point on it.
    return x >= rect.left() && x < rect.right() && y >= rect.top() && y < rect.bottom();
}

int32_t step(NavigateBehaviour& navigation, int32_t player)
{
    GuiLock lock;
    // In a single row of several items, left and right move the focus and up and down do nothing.
    // In other layouts up and down move it, and left and right are returned as -1 or 1 for the
    // caller to step a value.
    const bool oneRow = navigation.getRows() == 1 && navigation.getColumns() > 1;
    int32_t side = 0;
    if (pressed("Up") && !oneRow) navigation.moveFocus(0, -1, player);
    if (pressed("Down") && !oneRow) navigation.moveFocus(0, 1, player);
    if (pressed("Left")) {
        if (oneRow) navigation.moveFocus(-1, 0, player);
        else side = -1;
    }
    if (pressed("Right")) {
        if (oneRow) navigation.moveFocus(1, 0, player);
        else side = 1;
    }
    if (pressed("MenuOkContinue")) navigation.setActivated(true, player);

    float x = 0.0f, y = 0.0f;
    if (!pointerClicked(&x, &y)) return side;
    for (int32_t i = 0; i < navigation.size(); ++i) {
        CEGUI::Window* item = navigation.get(i);
        // Hidden and disabled items are passed over, and the search goes on with the items after
        // them.
        if (!windowContains(item, x, y) || item->isDisabled()) continue;
        navigation.setFocus(player, i, false);
        // A setting row's arrows step its value; a click elsewhere on an item confirms it.
        const CEGUI::Rectf rect = item->getUnclippedOuterRect().get();
        // The arrow zones are measured from the item's left edge, in GUI units. The type is
        // matched by substring, so a prefixed type name containing "SettingButton" counts too.
        const float dx = x - rect.left();
        if (dx >= NavigateBehaviour::SETTING_LEFT_ARROW_X &&
            dx < NavigateBehaviour::SETTING_LEFT_ARROW_X + NavigateBehaviour::SETTING_ARROW_WIDTH &&
            item->getType().find("SettingButton") != CEGUI::String::npos)
            return -1;
        if (dx >= NavigateBehaviour::SETTING_RIGHT_ARROW_X &&
            dx < NavigateBehaviour::SETTING_RIGHT_ARROW_X + NavigateBehaviour::SETTING_ARROW_WIDTH &&
            item->getType().find("SettingButton") != CEGUI::String::npos)
            return 1;
        navigation.setActivated(true, player);
        break;
    }
    return side;
}

} // namespace MenuPolling

CEGUI::Window* findWindow(CEGUI::Window* root, const std::string& name)
{
    // The search goes depth first and tests a child before its descendants, so the first match in
    // that order wins when names repeat. The root's own name is not tested.
    if (!root) return nullptr;
    const CEGUI::String wanted(name.c_str());
    for (size_t i = 0; i < root->getChildCount(); ++i) {
        CEGUI::Window* child = root->getChildAtIdx(i);
        if (child->getName() == wanted) return child;
        if (CEGUI::Window* found = findWindow(child, name)) return found;
    }
    return nullptr;
}
