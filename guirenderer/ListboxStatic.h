// List boxes over a fixed set of row windows: the static list box keeps the selection, the scroll
// offset (the item the first row shows) and the item count, shows an up and a down arrow sprite when
// items lie beyond the rows and lays invisible click buttons over the arrows; the mouse selects a row
// by moving over it. It draws nothing itself: each kind fills its rows for the current offset in
// refreshRows. The list box owns neither the rows nor the sprites, only the two arrow buttons.
//
// Callers hold the GUI lock.
#pragma once

#include <CEGUI/Event.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Services/SessionQueryManager.h"

class Sprite;

namespace CEGUI {
class EventArgs;
}

// A plain function handling a window event. Each window gets a subscriber of its own: the library's
// subscriber copies share their function object, which every window's event would delete.
using EventHandler = bool (*)(const CEGUI::EventArgs& args);

namespace CEGUI {
class EventArgs;
class Window;
}

class IListboxStatic {
public:
    IListboxStatic() = default;
    // Removes every event subscription of every row, destroys the arrow buttons.
    ~IListboxStatic();
    IListboxStatic(const IListboxStatic&) = delete;
    IListboxStatic& operator=(const IListboxStatic&) = delete;

    // Nothing for an index outside 0..count - 1 or without rows; else scrolls to it and shows the
    // arrows that apply.
    virtual void select(int32_t index);
    // Every row: "MouseMove" selects its item, "MouseButtonDown" goes to the handler.
    virtual void subscribeRows(EventHandler handler);
    virtual void subscribeRowHover();
    virtual bool onRowClicked(const CEGUI::EventArgs& args);
    virtual void refreshRows() {}

    void addRow(CEGUI::Window* row) { rows.push_back(row); }
    // The offset is lowered to the count when above it; both arrows hide until the next select.
    void setItemCount(int32_t count);
    int32_t getItemCount() const { return itemCount; }
    // -1 without rows.
    int32_t getSelection() const { return rows.empty() ? -1 : selection; }
    int32_t getScrollOffset() const { return scrollOffset; }
    int32_t getRowCount() const { return static_cast<int32_t>(rows.size()); }
    CEGUI::Window* getRow(int32_t index) const { return rows[static_cast<size_t>(index)]; }
    // Remember the arrow and make its click button (after the rows); the handler, when given, gets
    // the button's "MouseButtonDown". Null without rows.
    CEGUI::Window* setUpArrow(Sprite* sprite);
    CEGUI::Window* setDownArrow(Sprite* sprite);
    CEGUI::Window* setUpArrow(Sprite* sprite, EventHandler handler);
    CEGUI::Window* setDownArrow(Sprite* sprite, EventHandler handler);

protected:
    CEGUI::Window* createArrowButton(Sprite* sprite);
    void scrollToSelection();
    // The row that shows the item, -1 when none does.
    int32_t rowOfItem(int32_t item) const;

    std::vector<CEGUI::Window*> rows;
    int32_t selection = 0;
    int32_t previousSelection = 0;
    int32_t scrollOffset = 0;
    int32_t itemCount = 0;
    Sprite* upArrow = nullptr;
    Sprite* downArrow = nullptr;
    CEGUI::Window* upButton = nullptr;
    CEGUI::Window* downButton = nullptr;
};

// The font-table index the selected and the other rows' texts take (through the font remap hook).
constexpr int32_t LIST_FONT_SELECTED = 44;
constexpr int32_t LIST_FONT_UNSELECTED = 40;
// The program's remap of font-table indices (identity until installed).
void setListFontRemap(int32_t (*remap)(int32_t index));
// The remapped font of a selected or another row.
int32_t listFontIndex(bool selected);

// Rows of lobby search results: name, average level, the two sides' factions, size, members,
// artifact and clock flags and the ping band.
class LobbyListbox : public IListboxStatic {
public:
    void select(int32_t index) override;
    void refreshRows() override;

    // Where the results come from (the network service in the program); null: none.
    static void setResultSource(const LobbySearchResult* (*source)(int32_t index));
    // The label before the average level (localized string 238 of group 0).
    static void setLevelLabel(const std::u16string& label);

    // The faction animation of a slot status: (status - 3) / 2 = 0..4 gives 1, 3, 0, 2, 4; anything
    // else, and a status below 3 (no faction), 5.
    static int32_t factionAnimation(int32_t status);
    static int32_t pingAnimation(int32_t ping);

private:
    void setRowFont(int32_t row, bool selected);
};

// What the leaderboard list reads: whether the current board's cache is ready, one entry per item,
// and the leaderboard screen's row-background sprite of each row.
struct LeaderboardRow {
    int32_t rank = 0;
    int32_t level = 0;
    int32_t xp = 0;
    std::string nameUtf8;
    bool own = false;   // the local user's own entry
};
class LeaderboardSource {
public:
    virtual ~LeaderboardSource() = default;
    virtual bool ready() = 0;
    virtual void entry(int32_t item, LeaderboardRow* row) = 0;
    virtual Sprite* rowBackground(int32_t row) = 0;
    // The name fitted to its column (as it comes when not overridden).
    virtual std::u16string fit(const std::u16string& name) { return name; }
};

// Rows of leaderboard entries: rank, name (UTF-8 decoded), level and experience.
class LeaderboardListbox : public IListboxStatic {
public:
    void refreshRows() override;
    // Every row blank, its background at animation 1, disabled.
    void build();
    static void setSource(LeaderboardSource* source);
};

// What the quest list reads of the quest screen.
class QuestSource {
public:
    virtual ~QuestSource() = default;
    // The list's first item is the main-quest header row.
    virtual bool hasHeader() = 0;
    // Applies the quest screen's "init" binding section to the header row.
    virtual void applyHeader(CEGUI::Window* row) = 0;
    virtual int32_t titleId(int32_t item) = 0;   // string of group 3, negative: none
    virtual int32_t counter(int32_t item) = 0;
    virtual bool isCounted(int32_t item) = 0;
    virtual int32_t profileStat0() = 0;          // profile 1, stat 0
    virtual std::u16string text(int32_t group, int32_t id) = 0;
};

// Rows of quests: the header row, then each quest's text with a counter for counted quests.
class QuestListbox : public IListboxStatic {
public:
    // Row hover and clicks come through the base, whose row events select through this select.
    void select(int32_t index) override;
    void refreshRows() override;
    static void setSource(QuestSource* source);
};
