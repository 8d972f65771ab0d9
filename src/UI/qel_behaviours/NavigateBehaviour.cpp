/*
 * Turns menu keys and mouse events into per-player focus and confirmation state over one shared
 * list of windows. Keys go through moveFocus, which has GridNavigation look for a target, and the
 * mouse goes through focusItemFromMouse; both test candidates with canTake and end in setFocus,
 * which stores the index and moves the highlight. Players share the highlights, so an item loses
 * its own when no active player is found on it. Confirmations and the two state flags are left
 * behind for a screen to poll.
 */
#include "NavigateBehaviour.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>

#include "ClickableOverlayManager.h"
#include "foundation/GuiLock.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "guirenderer/Gui07.h"
#include "guirenderer/GuiKeys.h"
#include "guirenderer/VorneWidgets.h"

namespace {

// The cast is unchecked, so this may be called just from handlers of window events, whose
// arguments derive from WindowEventArgs.
CEGUI::Window* eventWindow(const CEGUI::EventArgs& args)
{
    return static_cast<const CEGUI::WindowEventArgs&>(args).window;
}

// The zone is half-open: its left and top edges count as inside, its right and bottom edges as
// outside.
bool inZone(const CEGUI::Vector2f& point, float left, float top)
{
    return point.d_x >= left && point.d_x < left + NavigateBehaviour::SETTING_ARROW_WIDTH && point.d_y >= top &&
           point.d_y < top + NavigateBehaviour::SETTING_ARROW_HEIGHT;
}

} // namespace

NavigateBehaviour::NavigateBehaviour()
{
    ClickableOverlayManager::instance();
    clear();
}

NavigateBehaviour::~NavigateBehaviour()
{
    // The windows may be gone already; only the overlay manager's record of this object must go.
    if (ClickableOverlayManager* overlays = ClickableOverlayManager::existing()) overlays->forget(this);
}

void NavigateBehaviour::clear()
{
    GuiLock lock;
    // Buttons the overlay manager made for this behaviour are destroyed there, subscriptions and all.
    if (!ClickableOverlayManager::instance()->unregister(this))
        for (CEGUI::Window* window : items)
            if (window) window->removeAllEvents();
    blocked.clear();
    rows = columns = -1;
    layoutSet = true;
    items.clear();
    focus.clear();
    activated.clear();
    callbacksEnabled = false;
    stateFlagA = stateFlagB = false;
    focusCallback = leaveCallback = nullptr;
    Behaviour::clear();
    enabled.clear();
}

void NavigateBehaviour::activate(int32_t player)
{
    if (isActive(player)) return;
    Behaviour::activate(player);
    // Force is needed because a returning player usually keeps its old index, and setFocus would
    // otherwise stop before highlighting it. With no items the call fails and stores no focus, yet
    // the player still becomes enabled.
    setFocus(player, getFocusIndex(player) < 0 ? 0 : getFocusIndex(player), true);
    enabled[player] = true;
}

void NavigateBehaviour::deactivate(int32_t player)
{
    if (!isActive(player)) return;
    // This must come before the highlight check, which skips inactive players; otherwise the
    // leaving player would still count as holding the item. The focus entry stays, so a later
    // activate resumes at the same item.
    Behaviour::deactivate(player);
    unhighlightIfUnfocused(getFocusIndex(player));
    enabled[player] = false;
}

void NavigateBehaviour::addItem(CEGUI::Window* window)
{
    // Looked up before the push, since afterwards the window would always be found. A second
    // subscription would run onItemMouseDown twice per click, and its two toggles would cancel
    // out.
    const bool known = std::find(items.begin(), items.end(), window) != items.end();
    items.push_back(window);
    if (!window || known) return;
    GuiLock lock;
    if (auto* button = dynamic_cast<CEGUI::VorneButton*>(window)) button->unhighlight();
    using S = CEGUI::Event::Subscriber;
    window->subscribeEvent(CEGUI::Window::EventMouseMove, S(&NavigateBehaviour::onItemMouseMove, this));
    window->subscribeEvent(CEGUI::Window::EventMouseButtonDown, S(&NavigateBehaviour::onItemMouseDown, this));
    window->subscribeEvent(CEGUI::Window::EventMouseButtonDown, S(&NavigateBehaviour::onItemMouseDownFocus, this));
    window->subscribeEvent(gui07::EVENT_MOUSE_LEAVE, S(&NavigateBehaviour::onItemMouseLeave, this));
}

void NavigateBehaviour::configure(int32_t rowCount, int32_t columnCount, bool layoutFlag)
{
    rows = rowCount;
    columns = columnCount;
    layoutSet = layoutFlag;
}

void NavigateBehaviour::refreshFocus()
{
    for (int32_t player = 0; player < playerEntryCount(); ++player) focus.try_emplace(player, 0);
    // Once filled in, the row count is no longer -1 and later calls keep it, so add the items
    // first: three items give 3 rows and 1 column.
    if (rows == -1 || columns == -1) {
        rows = size();
        columns = 1;
        layoutSet = true;
    }
    if (callbacksEnabled && leaveCallback) {
        GuiLock lock;
        // The callback may touch the list (a button's text), so walk a copy.
        const std::vector<CEGUI::Window*> snapshot = items;
        for (CEGUI::Window* window : snapshot) leaveCallback(window);
    }
}

bool NavigateBehaviour::setFocus(int32_t player, int32_t index, bool force)
{
    const int32_t old = getFocusIndex(player);
    if (index < 0 || index >= size()) return false;
    if (index == old && !force) return false;
    GuiLock lock;
    // Stored before the old item is checked, so that this player's new index, not the old one, is
    // compared there.
    focus[player] = index;
    highlightItem(index);
    if (index != old) unhighlightIfUnfocused(old);
    return true;
}

// There is no range check here; with an index outside the list, getFocusedItem returns null and
// the other moveFocus refuses to step.
void NavigateBehaviour::setFocusIndex(int32_t index, int32_t player)
{
    focus[player] = index;
    activated[player] = false;
}

int32_t NavigateBehaviour::getFocusIndex(int32_t player) const
{
    auto it = focus.find(player);
    return it == focus.end() ? -1 : it->second;
}

CEGUI::Window* NavigateBehaviour::getFocusedItem(int32_t player) const
{
    const int32_t index = getFocusIndex(player);
    return index >= 0 && index < size() ? items[static_cast<size_t>(index)] : nullptr;
}

bool NavigateBehaviour::wasActivated(int32_t player) const
{
    auto it = activated.find(player);
    return it != activated.end() && it->second;
}

void NavigateBehaviour::resetActivation(int32_t player)
{
    auto it = activated.find(player);
    if (it != activated.end()) it->second = false;
}

bool NavigateBehaviour::isEnabled(int32_t player) const
{
    auto it = enabled.find(player);
    return it != enabled.end() && it->second;
}

bool NavigateBehaviour::isItemBlocked(int32_t player, int32_t index) const
{
    auto it = blocked.find(player);
    return it != blocked.end() && std::find(it->second.begin(), it->second.end(), index) != it->second.end();
}

bool NavigateBehaviour::canTake(int32_t index, int32_t player)
{
    CEGUI::Window* window = items[static_cast<size_t>(index)];
    // Comparing windows rather than indices also rejects a second entry of the window the player
    // already has focused.
    return window && !window->isEffectiveDisabled() && window != getFocusedItem(player) &&
           !isItemBlocked(player, index);
}

bool NavigateBehaviour::moveFocus(int32_t dx, int32_t dy, int32_t player)
{
    if ((dx == 0 && dy == 0) || items.empty()) return false;
    const int32_t current = focus.try_emplace(player, 0).first->second;
    if (current < 0 || current >= size()) return false;
    // setFocus takes the lock again below while this one is held, so GuiLock has to allow nesting
    // on one thread.
    GuiLock lock;
    const int32_t target = GridNavigation(rows, columns, size())
                               .search(current, dx, dy, [&](int32_t candidate) { return canTake(candidate, player); });
    if (target < 0) return false;
    playSound(SCROLL_SOUND);
    return setFocus(player, target, false);
}

void NavigateBehaviour::unhighlightIfUnfocused(int32_t index)
{
    if (index < 0 || index >= size()) return;
    // The number of focus entries serves as the player range, so the scan relies on player numbers
    // running from 0 without gaps.
    const int32_t players = static_cast<int32_t>(focus.size());
    for (int32_t player = 0; player < players; ++player)
        if (isActive(player) && getFocusIndex(player) == index) return;
    unhighlightItem(index);
}

void NavigateBehaviour::highlightItem(int32_t index)
{
    if (auto* button = dynamic_cast<CEGUI::VorneButton*>(items[static_cast<size_t>(index)])) button->highlight();
}

void NavigateBehaviour::unhighlightItem(int32_t index)
{
    if (auto* button = dynamic_cast<CEGUI::VorneButton*>(items[static_cast<size_t>(index)])) button->unhighlight();
}

bool NavigateBehaviour::onKeyDown(const CEGUI::EventArgs& args)
{
    const int32_t player = guiPlayer();
    if (player == -1 || !isActive(player) || !isEnabled(player)) return false;
    const int32_t code = static_cast<int32_t>(GuiKeys::keyCode(static_cast<const CEGUI::KeyEventArgs&>(args)));
    int32_t dx = 0;
    int32_t dy = 0;
    if (code == getMenuKeyCode("Right")) {
        dx = 1;
        // Raised whether or not the focus can move, so a setting in a one-column list still
        // notices left and right.
        stateFlagB = true;
    } else if (code == getMenuKeyCode("Left")) {
        dx = -1;
        stateFlagA = true;
    }
    if (code == getMenuKeyCode("Up"))
        dy = -1;
    else if (code == getMenuKeyCode("Down"))
        dy = 1;
    // For a key that is no direction both steps are 0 and moveFocus returns at once, without a
    // sound.
    moveFocus(dx, dy, player);
    if (code == getMenuKeyCode("MenuOkContinue")) activated[player] = true;
    return false;
}

bool NavigateBehaviour::onItemMouseMove(const CEGUI::EventArgs& args)
{
    const int32_t player = guiPlayer();
    if (isEnabled(player) && player != -1 && isActive(player)) focusItemFromMouse(eventWindow(args));
    return false;
}

bool NavigateBehaviour::onItemMouseDownFocus(const CEGUI::EventArgs& args)
{
    if (isEnabled(guiPlayer())) focusItemFromMouse(eventWindow(args));
    return false;
}

void NavigateBehaviour::focusItemFromMouse(CEGUI::Window* window)
{
    // A window listed more than once resolves to its first index.
    auto it = std::find(items.begin(), items.end(), window);
    if (it == items.end()) return;
    const int32_t index = static_cast<int32_t>(it - items.begin());
    const int32_t player = guiPlayer();
    GuiLock lock;
    if (canTake(index, player)) setFocus(player, index, false);
    // Runs even when canTake refused the item, for example because it already has the focus.
    if (callbacksEnabled && focusCallback) focusCallback(window);
}

bool NavigateBehaviour::onItemMouseDown(const CEGUI::EventArgs& args)
{
    const int32_t player = guiPlayer();
    if (!isEnabled(player) || player == -1 || !isActive(player)) return false;
    // Toggled before the window type is looked at, so a click on a setting's arrow changes the
    // confirmation too.
    activated[player] = !wasActivated(player);
    CEGUI::Window* window = eventWindow(args);
    if (!window) return false;
    GuiLock lock;
    const CEGUI::String& type = window->getType();
    if (type != "onlinemenu/setting" && type != "settingBar") return false;
    const CEGUI::Rectf& rect = window->getUnclippedOuterRect().get();
    const CEGUI::Vector2f& point = static_cast<const CEGUI::MouseEventArgs&>(args).position;
    // With the window's corner at (100, 200), the left arrow covers x from 490 up to 557 and y
    // from 167 up to 249; the right arrow has the same height and covers x from 650 up to 717.
    if (inZone(point, rect.left() + SETTING_LEFT_ARROW_X, rect.top() + SETTING_ARROW_Y))
        stateFlagA = true;
    else if (inZone(point, rect.left() + SETTING_RIGHT_ARROW_X, rect.top() + SETTING_ARROW_Y))
        stateFlagB = true;
    return false;
}

bool NavigateBehaviour::onItemMouseLeave(const CEGUI::EventArgs& args)
{
    if (callbacksEnabled && leaveCallback) leaveCallback(eventWindow(args));
    return false;
}
