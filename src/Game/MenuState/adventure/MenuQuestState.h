// The quest screen and its model: the side quests in progress read from the objective table, the rows
// of the list (the main quest first when it is shown), what each row's title and number are, the
// details section a row applies and the picture of the current map area.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Menu/MenuState.h"
#include "src/Game/MapState/CampaignObjectives.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

constexpr int32_t QUEST_SIDE_SLOTS = 7;
constexpr int32_t QUEST_DEFAULT_MAP_PICTURE = 604;

// Resource-table entry of the picture of a map area (604 for areas without their own).
int32_t questMapPicture(int32_t mapIndex);

class QuestMenuList {
public:
    QuestMenuList();

    // Objectives 1..20 in order whose byte is 10..254 fill the seven slots; later ones are left
    // out. Answers the number listed.
    int32_t buildSideQuestList(const int8_t objectives[OBJECTIVE_COUNT]);
    // mainQuest: the adventure's main-quest number (0 none); mainQuestCount: the campaign's count.
    void setMainQuest(int32_t mainQuest, int32_t mainQuestCount);

    int32_t sideQuestSlot(int32_t slot) const;
    bool isMainQuestShown() const { return m_mainQuestShown; }
    int32_t mainQuestIndex() const { return m_mainQuestIndex; }
    int32_t itemCount() const;

    // Row queries of the list, by the faction of battle-profile slot 1.
    int32_t getQuestTitleId(int32_t row, int32_t faction) const;
    int32_t getQuestNumber(int32_t row, int32_t faction) const;
    bool isNumberedQuest(int32_t row, int32_t faction) const;
    // "MQ_n_SELECT" or "SQ_n_SELECT" for the row; empty when the row shows nothing.
    std::string detailsSection(int32_t row) const;
    // The objective of a side-quest row, -1 for the main-quest row or an empty one.
    int32_t rowQuest(int32_t row) const;

    // "Up" or "Down": the new selection, kept within the rows.
    int32_t moveSelection(int32_t selection, bool up, bool down) const;

private:
    int32_t slotOfRow(int32_t row) const { return m_mainQuestShown ? row - 1 : row; }
    // The table entry for the row's quest: the first matching one, else entry 6; -1 when the row
    // has no slot.
    int32_t entryOfRow(int32_t row, int32_t faction, bool* matched) const;

    int32_t m_slots[QUEST_SIDE_SLOTS];
    int32_t m_listed = 0;
    int32_t m_mainQuestIndex = 0;
    bool m_mainQuestShown = true;
};

// The text of a list row: the main quest's title, or a side quest's title followed, for a numbered
// quest, by a blank, the number's label (string 238 of the quest strings) and the number.
std::u16string questRowText(const QuestMenuList& list, int32_t row, int32_t faction);

// The quest string file for a faction (-1: none).
int32_t questScreenStringFile(int32_t faction);
// The binding file and the campaign's own marker sprites, by campaign 0..5 (empty name outside).
const char* questBindingFile(int32_t campaign);

// The quest menu over the adventure map: the list of the main quest and the side quests in progress,
// the selected quest's details and its markers on a picture of the current map area.
class MenuQuestState : public MenuState {
public:
    static constexpr int32_t LIST_ROWS = 6;

    MenuQuestState();
    ~MenuQuestState() override;

    const char* getName() const override { return "QUEST MENU"; }
    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;

    void load();
    void unload();
    bool isLoaded() const { return m_loaded; }

    const QuestMenuList& list() const { return m_list; }
    int32_t selectedRow() const { return m_selectedRow; }

private:
    void select(int32_t row);
    void showRows();
    void showQuestDetails(int32_t row);
    void showEmptyList();
    void releaseNavigation();
    bool onRowClicked(const CEGUI::EventArgs& args);

    QuestMenuList m_list;
    int32_t m_selectedRow = 0;
    int32_t m_listSelection = 0;
    int32_t m_firstRow = 0;
    int32_t m_clickedRow = -1;
    CEGUI::Window* m_rows[LIST_ROWS] = {};
    CEGUI::Window* m_mapPicture = nullptr;
    bool m_loaded = false;
    NavigateBehaviour* m_navigation = nullptr;
    CEGUI::Window* m_backItem = nullptr;
    CEGUI::Window* m_previousSheet = nullptr;
};

MenuQuestState* questMenu();
void setQuestMenu(MenuQuestState* screen);
