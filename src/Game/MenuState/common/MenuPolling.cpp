#include "src/Game/MenuState/common/MenuPolling.h"

#include <CEGUI/CEGUI.h>

#include <map>
#include <string>

#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

namespace MenuPolling {
namespace {

bool gameInputPressed(const char* action) { return ::isGameInputPressed(action); }

// The application's pointer (client pixels) in the 1920 x 1080 frame the menus are laid out on: the
// full width on wide windows; on narrower ones the middle 1536 columns, and the height to match.
bool gamePointer(float* x, float* y)
{
    IEngine* application = IEngine::published();
    if (!application) return false;
    const float w = static_cast<float>(application->windowSettings.width);
    const float h = static_cast<float>(application->windowSettings.height);
    if (w <= 0.0f || h <= 0.0f) return false;
    const float aspect = w / h;
    const float m = 1920.0f / aspect;
    const float offset = (m - 1080.0f) * 0.5f;
    const auto mx = static_cast<float>(application->mouseX);
    const auto my = static_cast<float>(application->mouseY);
    if (aspect > 1.34f) {
        *x = mx / w * 1920.0f;
        *y = my / h * m - offset;
    } else {
        *x = mx / w * 1536.0f + 192.0f;
        *y = my / h * 0.8f * m + 0.1f * m - offset;
    }
    return true;
}

bool (*g_pressed)(const char*) = &gameInputPressed;
bool (*g_pointer)(float*, float*) = &gamePointer;

} // namespace

void setInputReader(bool (*isPressed)(const char*), bool (*pointer)(float*, float*))
{
    g_pressed = isPressed ? isPressed : &gameInputPressed;
    g_pointer = pointer ? pointer : &gamePointer;
}

// A press counts in the frame that first polls it: the mapping reports a click for a few frames.
bool pressed(const char* action)
{
    IEngine* application = IEngine::published();
    if (g_pressed != &gameInputPressed || !application) return g_pressed(action);
    struct Edge {
        int32_t frame = -2;
        bool down = false;
        bool edge = false;
    };
    static std::map<std::string, Edge> edges;
    Edge& e = edges[action];
    const int32_t frame = application->frameCount;
    if (e.frame != frame) {
        const bool down = g_pressed(action);
        // A press still held since a poll a few frames ago is the same press (the screens poll every
        // update, and the program counts more than one frame per update).
        const bool heldSinceLastPoll = e.down && frame - e.frame <= 4;
        e.edge = down && !heldSinceLastPoll;
        e.down = down;
        e.frame = frame;
    }
    return e.edge;
}

bool backPressed() { return pressed("MenuCancelBack") || pressed("MenuCancelBackAlt"); }

bool pointerClicked(float* x, float* y) { return pressed("LeftSelect") && g_pointer(x, y); }

bool windowContains(const CEGUI::Window* window, float x, float y)
{
    if (!window || !window->isEffectiveVisible()) return false;
    const CEGUI::Rectf rect = window->getUnclippedOuterRect().get();
    return x >= rect.left() && x < rect.right() && y >= rect.top() && y < rect.bottom();
}

int32_t step(NavigateBehaviour& navigation, int32_t player)
{
    GuiLock lock;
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
        if (!windowContains(item, x, y) || item->isDisabled()) continue;
        navigation.setFocus(player, i, false);
        // A setting row's arrows step its value; a click elsewhere on an item confirms it.
        const CEGUI::Rectf rect = item->getUnclippedOuterRect().get();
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
    if (!root) return nullptr;
    const CEGUI::String wanted(name.c_str());
    for (size_t i = 0; i < root->getChildCount(); ++i) {
        CEGUI::Window* child = root->getChildAtIdx(i);
        if (child->getName() == wanted) return child;
        if (CEGUI::Window* found = findWindow(child, name)) return found;
    }
    return nullptr;
}
