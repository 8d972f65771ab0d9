// List navigation over item windows, for several players at one screen.
//
// The items are laid out as a grid, column by column (index = column x rows + row); the default
// layout is one column of every item (up/down), configure(1, n, ...) is one row (left/right). Each
// player has a focus index, an activation flag (confirmed the focused item: read, then reset, by
// the screen) and an enabled flag (no key and mouse handling without it). The named inputs "Left",
// "Right", "Up" and "Down" move the focus to the nearest item in that direction that is present,
// enabled and not blocked for the player, "MenuOkContinue" confirms; the mouse focuses on hover
// and confirms (toggles) on a click. "Left"/"Right" and clicks on the arrows of a setting window
// also raise the two state flags, which setting screens read each frame and clear.
//
// The behaviour never owns its windows: the screen makes and destroys them, and calls clear (which
// removes every event subscription of the item windows) before they go.
//
// Usage: addItem..., configure (when not one column), refreshFocus, activate(player); subscribe
// onKeyDown to the root's or panel's "KeyDown"; each frame getFocusIndex / getFocusedItem,
// wasActivated, resetActivation.
//
// Names other screen texts use for these calls: detach() is clear(); getStateFlagA/B(player) are
// getStateFlagA/B() (the flags belong to the behaviour, not to a player); configure's arguments
// are (rows, columns, layoutSet) in every case, so configure(1, n, true) is one row of n items;
// setFocus's third argument (sometimes called "notify") is force. There is no separate key mode for
// the controls screen's "ControlConfig_*" inputs: the navigation reacts to "Left", "Right", "Up",
// "Down" and "MenuOkContinue".
//
// Every call that touches windows takes the GUI lock itself.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Behaviour.h"
#include "GridNavigation.h"

namespace CEGUI {
class EventArgs;
class Window;
}

class NavigateBehaviour : public Behaviour {
public:
    using ItemCallback = void (*)(CEGUI::Window* window);

    static constexpr const char* SCROLL_SOUND = "Orvix_SFX/UI/Menu_Scroll";
    // The arrows of a setting window, from the top-left corner of its unclipped outer rectangle.
    static constexpr float SETTING_LEFT_ARROW_X = 390.0f;
    static constexpr float SETTING_RIGHT_ARROW_X = 550.0f;
    static constexpr float SETTING_ARROW_Y = -33.0f;
    static constexpr float SETTING_ARROW_WIDTH = 67.0f;
    static constexpr float SETTING_ARROW_HEIGHT = 82.0f;

    // Also makes sure the clickable overlay manager exists.
    NavigateBehaviour();
    ~NavigateBehaviour() override;

    // Drops the overlay buttons made for this behaviour, empties every item window's event set and
    // forgets items, players, layout, blocked lists, flags and callbacks.
    void clear() override;
    // A player not yet active becomes active and enabled and gets its focus (0 when it had none)
    // highlighted again; an active player is left alone.
    void activate(int32_t player) override;
    // An active player becomes inactive and disabled; its item loses the highlight unless another
    // active player holds it.
    void deactivate(int32_t player) override;

    // Appends the window (null and repeated windows take an index too); a new non-null window is
    // unhighlighted and its mouse events are subscribed.
    void addItem(CEGUI::Window* window);
    int32_t size() const { return static_cast<int32_t>(items.size()); }
    // The index must be valid.
    CEGUI::Window* get(int32_t index) const { return items[static_cast<size_t>(index)]; }

    void configure(int32_t rowCount, int32_t columnCount, bool layoutFlag);
    int32_t getRows() const { return rows; }
    int32_t getColumns() const { return columns; }
    // After the items are added: players without a focus get 0, an unset layout becomes one column,
    // and the leave callback (when callbacks are on) runs for every item.
    void refreshFocus();

    // False for an index outside the items, or the current one without force. Highlights the new
    // item and takes the highlight from the old one unless another active player holds it.
    bool setFocus(int32_t player, int32_t index, bool force);
    // Only the index (and the activation flag cleared); no highlight changes.
    void setFocusIndex(int32_t index, int32_t player);
    int32_t getFocusIndex(int32_t player) const;
    CEGUI::Window* getFocusedItem(int32_t player) const;
    // One grid step (dx, dy each -1, 0 or +1), skipping empty, disabled and blocked items; no wrap.
    bool moveFocus(int32_t dx, int32_t dy, int32_t player);

    void setActivated(bool flag, int32_t player) { activated[player] = flag; }
    bool wasActivated(int32_t player) const;
    // No entry is created.
    void resetActivation(int32_t player);

    void setPlayerEnabled(int32_t player, bool flag) { enabled[player] = flag; }
    bool isEnabled(int32_t player) const;

    bool getStateFlagA() const { return stateFlagA; }
    bool getStateFlagB() const { return stateFlagB; }
    void clearStateFlags() { stateFlagA = stateFlagB = false; }

    void setCallbacksEnabled(bool flag) { callbacksEnabled = flag; }
    // Runs after a mouse hover or click on an item.
    void setFocusCallback(ItemCallback callback) { focusCallback = callback; }
    // Runs when the mouse leaves an item, and for every item in refreshFocus.
    void setLeaveCallback(ItemCallback callback) { leaveCallback = callback; }

    void addBlockedItem(int32_t player, int32_t index) { blocked[player].push_back(index); }
    bool isItemBlocked(int32_t player, int32_t index) const;

    // GUI event handlers; all return false (the event stays unhandled). onKeyDown takes a key event
    // and acts for the GUI player (Behaviour::guiPlayer).
    bool onKeyDown(const CEGUI::EventArgs& args);
    bool onItemMouseMove(const CEGUI::EventArgs& args);
    bool onItemMouseDown(const CEGUI::EventArgs& args);
    bool onItemMouseDownFocus(const CEGUI::EventArgs& args);
    bool onItemMouseLeave(const CEGUI::EventArgs& args);

protected:
    void unhighlightIfUnfocused(int32_t index);
    void focusItemFromMouse(CEGUI::Window* window);
    // A candidate a move or the mouse may focus for the player.
    bool canTake(int32_t index, int32_t player);
    void highlightItem(int32_t index);
    void unhighlightItem(int32_t index);

    std::vector<CEGUI::Window*> items;
    std::map<int32_t, int32_t> focus;
    std::map<int32_t, bool> activated;
    std::map<int32_t, std::vector<int32_t>> blocked;
    int32_t rows = -1;
    int32_t columns = -1;
    bool layoutSet = true;
    bool stateFlagA = false;
    bool stateFlagB = false;
    std::map<int32_t, bool> enabled;
    bool callbacksEnabled = false;
    ItemCallback focusCallback = nullptr;
    ItemCallback leaveCallback = nullptr;
};

