// A scrolling list over a container window whose children (the game's highlight items) are the
// items: as many as fit in the container's height are shown, moved into place one under the other;
// the list keeps a selected and an equipped item, scrolls to keep the selection in view, and shows
// an up and a down arrow sprite (with invisible click buttons over them) when items lie beyond the
// visible ones. The artifact panel drives it from pad, keyboard and mouse.
//
// Callers hold the GUI lock.
#pragma once

#include <CEGUI/Event.h>

#include <cstdint>

#include "ListboxStatic.h"

class Sprite;

namespace CEGUI {
class EventArgs;
class Window;
}

class IListbox {
public:
    static constexpr int32_t UP_ARROW_SPRITE = 68;
    static constexpr int32_t DOWN_ARROW_SPRITE = 69;

    // With both a container and an owner: the arrows are made, the items laid out and refreshed.
    IListbox(CEGUI::Window* container, float spacing, void* owner);
    ~IListbox() = default;
    IListbox(const IListbox&) = delete;
    IListbox& operator=(const IListbox&) = delete;

    // Every item loses every event subscriber; all numbers zero; arrows and their buttons destroyed.
    void reset();

    int32_t getItemCount() const;
    CEGUI::Window* getItem(int32_t index) const;
    CEGUI::Window* getSelectedItem() const;
    int32_t getSelection() const { return container ? selection : -1; }
    int32_t indexOf(const CEGUI::Window* window) const;
    int32_t getScrollOffset() const { return scrollOffset; }
    int32_t getVisibleCount() const { return visibleCount; }

    void select(int32_t index);
    // A step past the last item does nothing; a step before the first stops at the first.
    void moveSelection(int32_t step);
    void setEquippedIndex(int32_t index);
    void clearEquipped() { setEquippedIndex(-1); }
    int32_t getEquippedIndex() const { return equippedIndex; }

    void setArrowsVisible(bool flag);
    void setUpArrowAnimation(bool flag);
    void setDownArrowAnimation(bool flag);
    void setMouseEnabled(bool flag);
    // Every item: the handler on "MouseButtonDown", the list's own selection on the pointer entering.
    void subscribeItems(EventHandler handler);
    bool onItemEntered(const CEGUI::EventArgs& args);
    bool onArrowClicked(const CEGUI::EventArgs& args);

    Sprite* getUpArrow() const { return upArrow; }
    Sprite* getDownArrow() const { return downArrow; }
    bool isUpArrowShown() const { return upShown; }
    bool isDownArrowShown() const { return downShown; }

    void layoutItems();
    void refresh();

private:
    void createArrow(bool up);
    void showArrows(bool up, bool down);

    CEGUI::Window* container = nullptr;
    void* owner = nullptr;
    int32_t selection = 0;
    int32_t previousSelection = 0;
    int32_t scrollOffset = 0;
    int32_t visibleCount = 0;
    float spacing = 0.0f;
    Sprite* upArrow = nullptr;
    Sprite* downArrow = nullptr;
    int32_t equippedIndex = -1;
    CEGUI::Window* upButton = nullptr;
    CEGUI::Window* downButton = nullptr;
    bool upShown = false;
    bool downShown = false;
};
