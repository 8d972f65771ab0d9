/*
 * Builds the adventure's quest list and runs the screen that shows it. QuestMenuList turns
 * objective bytes and main quest progress into rows, with the main quest in row 0 when shown, and
 * finds each row's title, number and details section. MenuQuestState loads the layout once and
 * keeps it; enter refills the list and draws it, and update moves the selection and applies
 * details when it changes. A row click is only recorded by its event handler and acted on in the
 * next update. The list must hold both side quests and main quest before rows are drawn, since row
 * numbering depends on both.
 */
#include "src/Game/MenuState/adventure/MenuQuestState.h"

#include <CEGUI/CEGUI.h>

#include "src/Game/MenuState/common/MenuResources.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Presentation/Sprite.h"
#include "guirenderer/Gui07.h"
#include "src/Engine.h"
#include "src/Game/MapState/view/MapMarkers.h"
#include "src/Game/MapState/MapState.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"

namespace {

// One run of consecutive picture entries: the map at position i in maps uses entry firstEntry + i.
// count is needed because the unused end of maps is filled with zeros, which would otherwise match
// map 0.
struct PictureRange {
    int32_t firstEntry;
    int32_t count;
    int32_t maps[10];
};

// Map 63 stands at position 2 of the second run, so its picture is 684 + 2 = 686. Adding a map
// means keeping its position in line with its entry and raising count.
const PictureRange kPictures[] = {
    {595, 9, {6, 8, 9, 15, 23, 24, 32, 34, 36}},
    {684, 9, {57, 59, 63, 64, 68, 70, 73, 74, 75}},
    {702, 10, {80, 83, 86, 89, 90, 92, 100, 101, 105, 109}},
    {722, 9, {111, 113, 116, 122, 125, 130, 140, 151, 155}},
    {953, 6, {231, 232, 233, 238, 241, 243}},
};

}  // namespace

int32_t questMapPicture(int32_t mapIndex)
{
    for (const PictureRange& r : kPictures)
        for (int32_t i = 0; i < r.count; ++i)
            if (r.maps[i] == mapIndex) return r.firstEntry + i;
    // Also the answer for -1, which currentMapIndex gives when there is no map.
    return QUEST_DEFAULT_MAP_PICTURE;
}

QuestMenuList::QuestMenuList()
{
    // -1 marks an empty slot, here and after each rebuild.
    for (int32_t& s : m_slots) s = -1;
}

int32_t QuestMenuList::buildSideQuestList(const int8_t objectives[OBJECTIVE_COUNT])
{
    m_listed = 0;
    for (int32_t q = 1; q <= OBJECTIVE_COUNT && m_listed < QUEST_SIDE_SLOTS; ++q) {
        // The table is signed, so the byte is read as unsigned before the range test: 200 is
        // stored as -56 and would otherwise fail it.
        const auto b = static_cast<uint8_t>(objectives[q - 1]);
        // Quests are numbered from 1 while the table starts at 0. Values under 10 are not listed,
        // nor is 255, which showEmptyList counts as done. Bytes 0, 12, 255, 40 at the start of the
        // table list quests 2 and 4. Quests beyond the last free slot are dropped.
        if (b >= 10 && b <= 254) m_slots[m_listed++] = q;
    }
    // Wipes quests left from an earlier, longer list.
    for (int32_t i = m_listed; i < QUEST_SIDE_SLOTS; ++i) m_slots[i] = -1;
    return m_listed;
}

void QuestMenuList::setMainQuest(int32_t mainQuest, int32_t mainQuestCount)
{
    // Turns the quest number, counted from 1, into an index from 0. With a count of 5, quest 5
    // gives index 4 and is shown; quest 0 gives -1 and quest 6 gives 5, and neither is shown.
    m_mainQuestIndex = mainQuest - 1;
    m_mainQuestShown = m_mainQuestIndex >= 0 && m_mainQuestIndex < mainQuestCount;
}

int32_t QuestMenuList::sideQuestSlot(int32_t slot) const
{
    return slot >= 0 && slot < QUEST_SIDE_SLOTS ? m_slots[slot] : -1;
}

int32_t QuestMenuList::itemCount() const
{
    return m_listed + (m_mainQuestShown ? 1 : 0);
}

int32_t QuestMenuList::rowQuest(int32_t row) const
{
    return sideQuestSlot(slotOfRow(row));
}

int32_t QuestMenuList::entryOfRow(int32_t row, int32_t faction, bool* matched) const
{
    *matched = false;
    const int32_t slot = slotOfRow(row);
    // A row without a side slot has no table entry at all, which differs from the unmatched case
    // at the end.
    if (slot < 0 || slot >= QUEST_SIDE_SLOTS) return -1;
    for (int32_t e = 0; e < QUEST_TABLE_ENTRIES; ++e) {
        const QuestTableEntry* entry = questTableEntry(faction, e);
        if (entry && entry->questId == m_slots[slot]) {
            *matched = true;
            return e;
        }
    }
    // A quest that is not in the table falls back to the last entry with matched left false, so it
    // still gets a title. If several entries share a quest id, the first one is used.
    return QUEST_TABLE_ENTRIES - 1;
}

int32_t QuestMenuList::getQuestTitleId(int32_t row, int32_t faction) const
{
    bool matched = false;
    const QuestTableEntry* entry = questTableEntry(faction, entryOfRow(row, faction, &matched));
    return entry ? entry->titleTextId : -1;
}

int32_t QuestMenuList::getQuestNumber(int32_t row, int32_t faction) const
{
    bool matched = false;
    const int32_t e = entryOfRow(row, faction, &matched);
    const QuestTableEntry* entry = questTableEntry(faction, e);
    // Only the first QUEST_TABLE_NUMBERED entries carry a row number. This does not report whether
    // the quest was really found, so questRowText asks isNumberedQuest before it uses the value.
    return entry && e < QUEST_TABLE_NUMBERED ? entry->rowNumber : -1;
}

bool QuestMenuList::isNumberedQuest(int32_t row, int32_t faction) const
{
    bool matched = false;
    const int32_t e = entryOfRow(row, faction, &matched);
    // The last test is needed because an empty slot holds -1, which could equal the id of an
    // unused table entry and count as a match.
    return matched && e < QUEST_TABLE_NUMBERED && rowQuest(row) != -1;
}

std::string QuestMenuList::detailsSection(int32_t row) const
{
    if (row == 0 && m_mainQuestShown) {
        // Main quest sections exist in name for indexes 0 to 9 only, index 2 giving "MQ_3_SELECT".
        // Beyond that the result is empty, and callers then apply no section.
        if (m_mainQuestIndex < 0 || m_mainQuestIndex >= 10) return {};
        return "MQ_" + std::to_string(m_mainQuestIndex + 1) + "_SELECT";
    }
    const int32_t q = rowQuest(row);
    // Side quests use their objective number, not their row: quest 7 gives "SQ_7_SELECT" wherever
    // it stands in the list.
    return q < 1 ? std::string() : "SQ_" + std::to_string(q) + "_SELECT";
}

int32_t QuestMenuList::moveSelection(int32_t selection, bool up, bool down) const
{
    int32_t target = selection;
    // Up wins if both are pressed. The selection does not wrap: in a list of four, up from 0 stays
    // at 0 and down from 3 stays at 3. For an empty list the selection comes back unchanged.
    if (up)
        target = selection - 1;
    else if (down)
        target = selection + 1;
    if (target <= 0) target = 0;
    if (target >= itemCount()) return selection;
    return target;
}

// ---- the screen ----

namespace {

constexpr int32_t kHeroSlot = 1;
constexpr int32_t kPlayer = 0;
constexpr int32_t kQuestGroup = 3;
constexpr int32_t kNumberLabel = 238;
constexpr int32_t kNoQuestText = 665;
constexpr int32_t kNoQuestTitle = 666;
constexpr int32_t kAllDoneText = 667;
constexpr int32_t kEmptyListFont = 34;

MenuQuestState* g_questMenu = nullptr;

int32_t heroFaction() { return Profile::getProfileStat(kHeroSlot, 0); }

int32_t currentMapIndex()
{
    // -1 stands for no map, so callers need not test the pointer themselves.
    MapState* map = MapState::instance();
    return map ? map->getMapIndex() : -1;
}

std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The campaign's own marker sprites.
void campaignSprites(int32_t campaign, std::vector<int32_t>* rows)
{
    // Replaces whatever the list held. Campaigns 0 and 1 share one set, as they share one binding
    // file in questBindingFile.
    switch (campaign) {
    case 0:
    case 1: *rows = {748}; break;
    case 2: *rows = {743, 737}; break;
    case 3: *rows = {744, 745}; break;
    case 4: *rows = {749, 750}; break;
    case 5: *rows = {740, 743, 749, 745, 748}; break;
    default: rows->clear(); break;
    }
}

} // namespace

int32_t questScreenStringFile(int32_t faction)
{
    static const int32_t kFiles[5] = {15, 23, 11, 19, 27};
    return faction >= 0 && faction < 5 ? kFiles[faction] : -1;
}

const char* questBindingFile(int32_t campaign)
{
    static const char* const kFiles[6] = {"quest_thessil.xml", "quest_thessil.xml", "quest_corvale.xml",
                                          "quest_velg.xml",    "quest_kazmir.xml",  "quest_orrath.xml"};
    // The empty name for an unknown campaign is not meant to be opened; load checks the range
    // before it joins the name to the directory.
    return campaign >= 0 && campaign < 6 ? kFiles[campaign] : "";
}

std::u16string questRowText(const QuestMenuList& list, int32_t row, int32_t faction)
{
    // Main quest titles are stored under the quest's own number, so index 2 reads string 3. Side
    // quests go through the table instead.
    if (row == 0 && list.isMainQuestShown()) return Locale::getString(kQuestGroup, list.mainQuestIndex() + 1);
    std::u16string label = Locale::getString(kQuestGroup, list.getQuestTitleId(row, faction));
    // Numbered quests get the label and the number after the title, each set off by a space.
    if (list.isNumberedQuest(row, faction))
        label += u" " + Locale::getString(kQuestGroup, kNumberLabel) + u" " +
                 ascii(std::to_string(list.getQuestNumber(row, faction)));
    return label;
}

MenuQuestState* questMenu() { return g_questMenu; }
void setQuestMenu(MenuQuestState* screen) { g_questMenu = screen; }

MenuQuestState::MenuQuestState() : m_navigation(new NavigateBehaviour)
{
    displayName = "QUEST MENU";
}

MenuQuestState::~MenuQuestState()
{
    if (g_questMenu == this) g_questMenu = nullptr;
    delete m_navigation;
}

void MenuQuestState::load()
{
    if (m_loaded) return;
    CEGUI::Window* root = loadKeptLayout("quest", "quest");
    if (!root) return;
    setRootWindow(root);
    m_loaded = true;
    // Campaign and map are read once per load. While the layout is kept, the binding file and the
    // sprites added here remain those of that moment, and only an unload followed by a load picks
    // them anew.
    const int32_t campaign = Profile::getAdventureProfileStat(0);
    if (campaign >= 0 && campaign <= 5) {
        m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + questBindingFile(campaign));
        std::vector<int32_t> rows;
        campaignSprites(campaign, &rows);
        for (int32_t row : rows) addResource(row);
    }
    addResource(questMapPicture(currentMapIndex()));
    for (int32_t row : {742, 741, 738, 747, 739, 751, 746}) addResource(row);
    addResourceId(remapFontIndex(40));
}

void MenuQuestState::unload()
{
    if (!m_loaded) return;
    GuiLock lock;
    m_layoutXml.unload();
    if (CEGUI::Window* root = getRootWindow()) {
        // The tree is released while its windows still exist, then destroyed, and only then is the
        // root pointer dropped.
        releaseWindowTree(root);
        gui07::destroyWindow(root);
    }
    setRootWindow(nullptr);
    destroyKeptScheme("quest");
    releaseStateResources(*this);
    // Cleared last, so that the next load builds everything again.
    m_loaded = false;
}

void MenuQuestState::preload(PreloadContext*)
{
    const int32_t file = questScreenStringFile(heroFaction());
    if (file >= 0) Locale::load(file, Locale::currentLanguage());
    load();
}

bool MenuQuestState::onRowClicked(const CEGUI::EventArgs& args)
{
    const auto& window = static_cast<const CEGUI::WindowEventArgs&>(args).window;
    for (int32_t r = 0; r < LIST_ROWS; ++r)
        if (m_rows[r] == window) m_clickedRow = m_firstRow + r;
    return true;
}

void MenuQuestState::enter()
{
    MenuState::enter();
    CEGUI::Window* root = getRootWindow();
    // Objectives can change between visits, so the side list is rebuilt on each entry, even when
    // there is no layout to show it.
    m_list.buildSideQuestList(CampaignObjectives::table());
    if (!root) return;
    const int32_t campaign = Profile::getAdventureProfileStat(0);
    GuiLock lock;
    m_previousSheet = gui07::setGUISheet(root);
    showWindowForced(root);
    root->setVisible(true);
    m_layoutXml.applySection(root, "init");
    for (int32_t r = 0; r < LIST_ROWS; ++r) {
        m_rows[r] = gui07::findChild(root, "questslot" + std::to_string(r + 1));
        if (m_rows[r])
            m_rows[r]->subscribeEvent(CEGUI::Window::EventMouseButtonDown,
                                      CEGUI::Event::Subscriber(&MenuQuestState::onRowClicked, this));
    }
    m_mapPicture = gui07::findChild(root, "quest_mapposition");
    // Has to precede showRows, because it decides whether row 0 is the main quest and how many
    // items there are.
    m_list.setMainQuest(Profile::getAdventureProfileStat(1), SaveData::campaignGlobalA(campaign));
    // Both selection fields start equal, so update sees no change for the first row. That is why
    // its details section is applied here directly.
    m_selectedRow = m_listSelection = m_firstRow = 0;
    m_clickedRow = -1;
    showRows();
    if (m_list.itemCount() > 0) {
        const std::string section = m_list.detailsSection(0);
        if (!section.empty()) m_layoutXml.applySection(root, section);
    } else {
        showEmptyList();
    }
    if (m_mapPicture) {
        // The markers are built on this sprite, so it has to be attached first. It is made for
        // each visit and dropped again in exit.
        Sprite* picture = attachSpriteByIndex(m_mapPicture, questMapPicture(currentMapIndex()), DEPTH_BY_WINDOW);
        MapMarkers::buildQuestMap(picture, root);
    }
    MapMarkers::refreshVisibility();
    attachClickableOverlay(root, findWindowText(gui07::findChild(root, "quest_infos")), m_navigation, 0, 0);
    m_backItem = m_navigation->size() > 0 ? m_navigation->get(0) : nullptr;
    root->activate();
    root->captureInput();
}

void MenuQuestState::showEmptyList()
{
    CEGUI::Window* root = getRootWindow();
    CEGUI::Window* slot = gui07::findChild(root, "questslot1");
    CEGUI::Window* slotText = gui07::findChild(root, "questslot1__auto__text");
    CEGUI::Window* title = gui07::findChild(root, "quest_titlemission");
    CEGUI::Window* text = gui07::findChild(root, "quest_text");
    int32_t done = 0;
    // Counts finished objectives. The total must equal the campaign's figure exactly: if that is
    // 12, twelve finished quests choose the all-done text and eleven the no-quest text.
    for (int32_t q = 1; q <= OBJECTIVE_COUNT; ++q) done += CampaignObjectives::get(q) == 255 ? 1 : 0;
    if (done == SaveData::campaignGlobalB(Profile::getAdventureProfileStat(0))) {
        // Only the list row changes in this case; the title and the description keep what the
        // "init" section gave them.
        setWindowText(slotText, Locale::getString(0, kAllDoneText));
    } else {
        setWindowText(slotText, Locale::getString(0, kNoQuestTitle));
        setWindowText(title, Locale::getString(0, kNoQuestTitle));
        setWindowText(text, Locale::getString(0, kNoQuestText));
    }
    // showRows has just hidden every row of the empty list, so the first one is brought back to
    // carry the message.
    showWindow(slot, true);
    setWindowTextFont(slotText, remapFontIndex(kEmptyListFont));
}

// The visible rows: the list's items from the first shown row, the selected one highlighted.
void MenuQuestState::showRows()
{
    const int32_t faction = heroFaction();
    const int32_t count = m_list.itemCount();
    for (int32_t r = 0; r < LIST_ROWS; ++r) {
        CEGUI::Window* row = m_rows[r];
        if (!row) continue;
        const int32_t item = m_firstRow + r;
        // Rows past the end of the list are hidden, which also covers a list shorter than the
        // screen.
        if (item >= count) {
            showWindow(row, false);
            continue;
        }
        const std::u16string label = questRowText(m_list, item, faction);
        CEGUI::Window* text = gui07::findChild(row, row->getName() + "__auto__text");
        // Layouts whose rows have no such text child get the label on the row window itself.
        setWindowText(text ? text : row, label);
        showWindow(row, true);
        // Window activation serves as the highlight, so the other rows must be deactivated or two
        // would look selected.
        if (item == m_listSelection)
            row->activate();
        else
            row->deactivate();
    }
}

void MenuQuestState::select(int32_t row)
{
    // Rejects clicks past the end of the list and skips the redraw when nothing changes.
    if (row < 0 || row >= m_list.itemCount() || row == m_listSelection) return;
    m_listSelection = row;
    // Scrolls by the least amount that brings the row into view. From first row 0, choosing row
    // LIST_ROWS moves the first row to 1, and the chosen one is then at the bottom.
    if (row < m_firstRow) m_firstRow = row;
    if (row >= m_firstRow + LIST_ROWS) m_firstRow = row - LIST_ROWS + 1;
    showRows();
}

void MenuQuestState::showQuestDetails(int32_t row)
{
    CEGUI::Window* root = getRootWindow();
    if (!root) return;
    const std::string section = m_list.detailsSection(row);
    // With no section for this quest, the details shown before remain.
    if (!section.empty()) m_layoutXml.applySection(root, section);
    // The main quest has no side quest number to pass to highlight, so the markers are only
    // refreshed.
    if (row == 0 && m_list.isMainQuestShown())
        MapMarkers::refreshVisibility();
    else
        MapMarkers::highlight(m_list.rowQuest(row));
}

void MenuQuestState::update(float)
{
    // Without a layout there is nothing to navigate, but the player must still be able to leave.
    if (!getRootWindow()) {
        if (menuInputPressed("QuestMenu") || menuInputPressed("MenuCancelBack") ||
            menuInputPressed("MenuCancelBackAlt"))
            GameStateMachine::pop();
        return;
    }
    {
        GuiLock lock;
        // A recorded click takes precedence over the up and down inputs of the same frame.
        const int32_t target = m_clickedRow >= 0 ? m_clickedRow
                                                 : m_list.moveSelection(m_listSelection, menuInputPressed("Up"),
                                                                        menuInputPressed("Down"));
        m_clickedRow = -1;
        select(target);
        // m_selectedRow trails m_listSelection, so the details section is applied once per change
        // and not in every frame.
        if (m_listSelection != m_selectedRow) {
            m_selectedRow = m_listSelection;
            showQuestDetails(m_selectedRow);
        }
    }
    if (m_navigation->wasActivated(kPlayer)) {
        if (m_navigation->getFocusedItem(kPlayer) == m_backItem) {
            GameStateMachine::pop();
            playWindowPopDownSound();
        }
        // Consumes the activation whatever item it was for; left set, it would be handled again in
        // the next frame.
        m_navigation->resetActivation(kPlayer);
    } else if (menuInputPressed("QuestMenu") || menuInputPressed("RightSelect") ||
               menuInputPressed("MenuCancelBack") || menuInputPressed("MenuCancelBackAlt")) {
        GameStateMachine::pop();
        playWindowPopDownSound();
    }
}

void MenuQuestState::releaseNavigation()
{
    if (!getRootWindow()) return;
    // The overlay manager destroys the item windows it made for the navigation.
    m_navigation->clear();
    m_backItem = nullptr;
}

void MenuQuestState::exit()
{
    {
        GuiLock lock;
        // enter attaches a new picture each time, so the old one goes before the layout is hidden
        // and kept.
        if (m_mapPicture) dropWindowSprite(m_mapPicture);
    }
    // Needs m_previousSheet, which is therefore cleared only at the end.
    hideKeptScreen(getRootWindow(), m_previousSheet);
    GuiLock lock;
    releaseNavigation();
    MapMarkers::clearWidgets();
    // The row windows live on in the kept layout; only these pointers are dropped, and enter looks
    // them up again by name.
    for (CEGUI::Window*& row : m_rows) row = nullptr;
    m_previousSheet = nullptr;
}
