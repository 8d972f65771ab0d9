/*
 * Shows a longer list of data through a fixed set of row windows by changing what the rows
 * display. The base select stores the old and new selection and scrolls; when the selection was
 * out of view it calls the virtual refreshRows, and the lobby and quest lists then set the fonts
 * of the two rows concerned. Data comes through file-wide source pointers shared by all lists of a
 * kind. Rows must be added before the arrows, whose buttons find their parent through the first
 * row, and the item count must be set before select, which rejects indices outside it.
 */
#include "ListboxStatic.h"

#include <CEGUI/CEGUI.h>

#include "foundation/Menu/IMenuState.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Sprite.h"

namespace {

int32_t (*g_fontRemap)(int32_t) = nullptr;
const LobbySearchResult* (*g_lobbySource)(int32_t) = nullptr;
std::u16string g_levelLabel;

} // namespace

int32_t listFontIndex(bool selected)
{
    const int32_t index = selected ? LIST_FONT_SELECTED : LIST_FONT_UNSELECTED;
    return g_fontRemap ? g_fontRemap(index) : index;
}

namespace {

CEGUI::Window* child(CEGUI::Window* row, const char* suffix)
{
    if (!row) return nullptr;
    // Child windows are named after their row, so the full name is row name plus suffix. A direct
    // child is tried first, then all descendants; the isChild test is needed because getChild
    // throws for an unknown name.
    const CEGUI::String name = row->getName() + suffix;
    return row->isChild(name) ? row->getChild(name) : row->getChildRecursive(name);
}

void play(CEGUI::Window* window, int32_t animation)
{
    if (Sprite* sprite = IMenuState::findWindowSprite(window)) sprite->playAnimation(animation);
}

// Bounded by the field: the name comes from another machine and may lack its terminator.
std::u16string lobbyName(const LobbySearchResult& result)
{
    size_t length = 0;
    while (length < sizeof result.name && result.name[length]) ++length;
    // The string copy supplies the terminator that the field may lack.
    return Utf8::toWide(std::string(result.name, length).c_str());
}

std::u16string decimal(int32_t value)
{
    std::u16string out;
    for (char c : std::to_string(value)) out += static_cast<char16_t>(c);
    return out;
}

// Not owned: a source has to stay alive as long as it is set here.
LeaderboardSource* g_leaderboard = nullptr;
QuestSource* g_quests = nullptr;

void setTextFont(CEGUI::Window* window, bool selected)
{
    if (BitmapText* text = IMenuState::findWindowText(window)) text->setFontByIndex(listFontIndex(selected));
}

} // namespace

void setListFontRemap(int32_t (*remap)(int32_t)) { g_fontRemap = remap; }

// ---- static list box ---------------------------------------------------------------------------------

IListboxStatic::~IListboxStatic()
{
    // Some of these handlers are bound to this object and would otherwise be called after its end.
    // The rows must therefore still exist when the list is destroyed.
    for (CEGUI::Window* row : rows)
        if (row) row->removeAllEvents();
    if (CEGUI::WindowManager* manager = CEGUI::WindowManager::getSingletonPtr()) {
        if (upButton) manager->destroyWindow(upButton);
        if (downButton) manager->destroyWindow(downButton);
    }
    rows.clear();
    selection = previousSelection = scrollOffset = 0;
}

// Leaves the selection and the rows' contents alone, so the caller has to refresh them for the new
// count.
void IListboxStatic::setItemCount(int32_t count)
{
    itemCount = count;
    if (scrollOffset > count) scrollOffset = count;
    if (upArrow) upArrow->setVisible(false);
    if (downArrow) downArrow->setVisible(false);
}

void IListboxStatic::select(int32_t index)
{
    if (rows.empty() || index < 0 || index >= itemCount) return;
    // The old selection is stored first, because scrollToSelection moves the offset by the
    // difference. The arrows come after it, since they depend on the new offset: with 4 rows and
    // 10 items, offset 6 hides the down arrow, as 4 + 6 < 10 fails.
    previousSelection = selection;
    selection = index;
    scrollToSelection();
    const int32_t count = getRowCount();
    if (upArrow) upArrow->setVisible(scrollOffset >= 1);
    if (downArrow) downArrow->setVisible(count + scrollOffset < itemCount);
}

void IListboxStatic::scrollToSelection()
{
    if (rows.empty()) return;
    const int32_t count = getRowCount();
    if (selection < scrollOffset || selection >= scrollOffset + count) {
        // With 4 rows and 10 items, going from 3 to 4 moves the offset from 0 to 1, and from 3 to
        // 9 moves it to 6, the last full page. With fewer items than rows the second line goes
        // negative, say 3 - 4 = -1, so the test against zero has to come last.
        scrollOffset += selection - previousSelection;
        if (scrollOffset + count >= itemCount) scrollOffset = itemCount - count;
        if (scrollOffset < 0) scrollOffset = 0;
        // Runs only when the selection was out of view, so the first fill of the rows is up to the
        // caller.
        refreshRows();
    }
    const int32_t row = std::max(0, selection - scrollOffset);
    if (row < count && rows[static_cast<size_t>(row)]) rows[static_cast<size_t>(row)]->captureInput();
}

int32_t IListboxStatic::rowOfItem(int32_t item) const
{
    const int32_t row = item - scrollOffset;
    return row >= 0 && row < getRowCount() ? row : -1;
}

void IListboxStatic::subscribeRows(EventHandler handler)
{
    for (CEGUI::Window* row : rows) {
        if (!row) continue;
        row->subscribeEvent(CEGUI::Window::EventMouseMove,
                            CEGUI::Event::Subscriber(&IListboxStatic::onRowClicked, this));
        row->subscribeEvent(CEGUI::Window::EventMouseButtonDown, CEGUI::Event::Subscriber(handler));
    }
}

void IListboxStatic::subscribeRowHover()
{
    for (CEGUI::Window* row : rows)
        if (row)
            row->subscribeEvent(CEGUI::Window::EventMouseMove,
                                CEGUI::Event::Subscriber(&IListboxStatic::onRowClicked, this));
}

// Runs on pointer movement over a row and calls the virtual select, so a derived list updates its
// fonts too. A row past the last item is turned down by select's range check.
bool IListboxStatic::onRowClicked(const CEGUI::EventArgs& args)
{
    const CEGUI::Window* window = static_cast<const CEGUI::WindowEventArgs&>(args).window;
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r] == window) {
            select(static_cast<int32_t>(r) + scrollOffset);
            break;
        }
    return false;
}

CEGUI::Window* IListboxStatic::createArrowButton(Sprite* sprite)
{
    if (rows.empty() || !rows.front() || !sprite) return nullptr;
    CEGUI::Window* root = rows.front();
    while (root->getParent()) root = root->getParent();
    CEGUI::Window* button = CEGUI::WindowManager::getSingleton().createWindow("taharezlook/InvisibleVorneButton");
    // Over the arrow where it is drawn.
    const CEGUI::Rectf area = IMenuState::spriteGuiArea(*sprite);
    button->setPosition(CEGUI::UVector2(CEGUI::UDim(0, area.left()), CEGUI::UDim(0, area.top())));
    button->setSize(CEGUI::USize(CEGUI::UDim(0, area.getWidth()), CEGUI::UDim(0, area.getHeight())));
    root->addChild(button);
    button->moveToFront();
    return button;
}

CEGUI::Window* IListboxStatic::setUpArrow(Sprite* sprite)
{
    upArrow = sprite;
    upButton = createArrowButton(sprite);
    return upButton;
}

CEGUI::Window* IListboxStatic::setDownArrow(Sprite* sprite)
{
    downArrow = sprite;
    downButton = createArrowButton(sprite);
    return downButton;
}

CEGUI::Window* IListboxStatic::setUpArrow(Sprite* sprite, EventHandler handler)
{
    if (CEGUI::Window* button = setUpArrow(sprite)) button->subscribeEvent(CEGUI::Window::EventMouseButtonDown, CEGUI::Event::Subscriber(handler));
    return upButton;
}

CEGUI::Window* IListboxStatic::setDownArrow(Sprite* sprite, EventHandler handler)
{
    if (CEGUI::Window* button = setDownArrow(sprite))
        button->subscribeEvent(CEGUI::Window::EventMouseButtonDown, CEGUI::Event::Subscriber(handler));
    return downButton;
}

// ---- lobbies ---------------------------------------------------------------------------------------------

void LobbyListbox::setResultSource(const LobbySearchResult* (*source)(int32_t)) { g_lobbySource = source; }
void LobbyListbox::setLevelLabel(const std::u16string& label) { g_levelLabel = label; }

int32_t LobbyListbox::factionAnimation(int32_t status)
{
    // Needed before the division, which rounds toward zero: status 2 would give (2 - 3) / 2 = 0
    // and so the first faction. Status 3 and 4 both give faction 0, 11 and 12 faction 4, and 13
    // falls through to 5.
    if (status < 3) return 5;
    static const int32_t animations[5] = {1, 3, 0, 2, 4};
    const int32_t faction = (status - 3) / 2;
    return faction >= 0 && faction < 5 ? animations[faction] : 5;
}

int32_t LobbyListbox::pingAnimation(int32_t ping)
{
    // The bands are 0 to 79, 80 to 159 and 160 to 219; a negative ping shares animation 9 with the
    // slowest.
    if (ping < 0 || ping >= 220) return 9;
    if (ping < 80) return 6;
    return ping < 160 ? 7 : 8;
}

void LobbyListbox::setRowFont(int32_t row, bool selected)
{
    CEGUI::Window* window = rows[static_cast<size_t>(row)];
    for (const char* suffix : {"__auto__name", "__auto__level"})
        if (BitmapText* text = IMenuState::findWindowText(child(window, suffix))) text->setFontByIndex(listFontIndex(selected));
}

void LobbyListbox::select(int32_t index)
{
    IListboxStatic::select(index);
    // The old row is reset before the new one is set. Selecting the same item again makes both the
    // same row, and this order leaves it with the selected font. An item that has scrolled out of
    // view gives -1 and is skipped.
    const int32_t before = rowOfItem(previousSelection);
    if (before >= 0) setRowFont(before, false);
    const int32_t now = rowOfItem(selection);
    if (now >= 0) setRowFont(now, true);
}

void LobbyListbox::refreshRows()
{
    for (int32_t r = 0; r < getRowCount(); ++r) {
        CEGUI::Window* row = rows[static_cast<size_t>(r)];
        const int32_t item = scrollOffset + r;
        const LobbySearchResult* result = item < itemCount && g_lobbySource ? g_lobbySource(item) : nullptr;
        // Covers rows past the last item, a missing source and a source with nothing for the item.
        if (!result) {
            IMenuState::showWindow(row, false);
            continue;
        }
        // Each side takes its T1 status if that holds a faction (3 or more), else its T2 status;
        // with 2 and 5 it takes 5, which is animation 3.
        const int32_t left = result->statusT1P1 >= 3 ? result->statusT1P1 : result->statusT2P1;
        const int32_t right = result->statusT1P2 >= 3 ? result->statusT1P2 : result->statusT2P2;
        const std::u16string level = g_levelLabel + u" " + decimal(result->averageLevel);
        const std::u16string players = decimal(result->members) + u"/" + decimal(result->size);

        IMenuState::showWindow(row, true);
        IMenuState::setWindowText(child(row, "__auto__name"), lobbyName(*result));
        IMenuState::setWindowText(child(row, "__auto__level"), level);
        setRowFont(r, item == selection);
        play(child(row, "__auto__leftFaction"), factionAnimation(left));
        play(child(row, "__auto__versus"), 15);
        play(child(row, "__auto__rightFaction"), factionAnimation(right));
        play(child(row, "__auto__nbrPlayers"), result->size == 4 ? 16 : 17);
        IMenuState::setWindowText(child(row, "__auto__numPlayers"), players);
        // Bit 0 of flags drives the artifact and bit 1 the clock, so flags of 2 play 14 and 11.
        play(child(row, "__auto__artifact"), (result->flags & 1) ? 13 : 14);
        play(child(row, "__auto__clock"), (result->flags & 2) ? 11 : 12);
        play(child(row, "__auto__ping"), pingAnimation(result->ping));
    }
}

// ---- leaderboard ---------------------------------------------------------------------------------------

void LeaderboardListbox::setSource(LeaderboardSource* source) { g_leaderboard = source; }

// Gives the rows a blank look that stays while refreshRows returns early because the source is not
// ready.
void LeaderboardListbox::build()
{
    for (int32_t r = 0; r < getRowCount(); ++r) {
        CEGUI::Window* row = rows[static_cast<size_t>(r)];
        for (const char* suffix : {"__auto__rank", "__auto__id", "__auto__lvl", "__auto__xp"})
            IMenuState::setWindowText(child(row, suffix), u"");
        if (g_leaderboard)
            if (Sprite* background = g_leaderboard->rowBackground(r)) background->playAnimation(1);
        if (row) row->setEnabled(false);
    }
}

void LeaderboardListbox::refreshRows()
{
    if (!g_leaderboard || !g_leaderboard->ready()) return;
    LeaderboardRow entry;
    for (int32_t r = 0; r < getRowCount(); ++r) {
        CEGUI::Window* row = rows[static_cast<size_t>(r)];
        const int32_t item = scrollOffset + r;
        // Clears what the previous row left, so fields the source does not fill, and rows past the
        // end, start from the defaults.
        entry = LeaderboardRow();
        if (item < itemCount) g_leaderboard->entry(item, &entry);
        Sprite* background = g_leaderboard->rowBackground(r);
        if (background) background->playAnimation(entry.own ? 0 : 1);
        const bool filled = item < itemCount;
        IMenuState::setWindowText(child(row, "__auto__rank"), filled ? decimal(entry.rank) : u"");
        IMenuState::setWindowText(child(row, "__auto__id"),
                                  filled ? g_leaderboard->fit(Utf8::toWide(entry.nameUtf8.c_str())) : u"");
        IMenuState::setWindowText(child(row, "__auto__lvl"), filled ? decimal(entry.level) : u"");
        IMenuState::setWindowText(child(row, "__auto__xp"), filled ? decimal(entry.xp) : u"");
        if (!filled && background) background->playAnimation(1);
        if (row) row->setEnabled(filled);
    }
}

// ---- quests --------------------------------------------------------------------------------------------

void QuestListbox::setSource(QuestSource* source) { g_quests = source; }

void QuestListbox::select(int32_t index)
{
    IListboxStatic::select(index);
    const int32_t before = rowOfItem(previousSelection);
    if (before >= 0) setTextFont(child(rows[static_cast<size_t>(before)], "__auto__text"), false);
    const int32_t now = rowOfItem(selection);
    if (now >= 0) setTextFont(child(rows[static_cast<size_t>(now)], "__auto__text"), true);
}

void QuestListbox::refreshRows()
{
    if (!g_quests) return;
    for (int32_t r = 0; r < getRowCount(); ++r) {
        CEGUI::Window* row = rows[static_cast<size_t>(r)];
        const int32_t item = scrollOffset + r;
        CEGUI::Window* icon = child(row, "__auto__icon");
        CEGUI::Window* textWindow = child(row, "__auto__text");
        Sprite* iconSprite = IMenuState::findWindowSprite(icon);
        // The header occupies a row only while the offset is 0; after scrolling, that row shows a
        // quest again.
        if (item == 0 && g_quests->hasHeader()) {
            g_quests->applyHeader(row);
            if (iconSprite) iconSprite->playAnimation(0);
        } else {
            // These source calls are also made for items at or past itemCount, since the row is
            // hidden only afterwards, so the source has to accept such indices.
            const int32_t id = g_quests->titleId(item);
            std::u16string text = id >= 0 ? g_quests->text(3, id) : std::u16string();
            if (iconSprite && g_quests->isCounted(item)) {
                text += u" " + g_quests->text(3, 238) + decimal(g_quests->counter(item));
                iconSprite->playAnimation(4);
            } else if (iconSprite) {
                iconSprite->playAnimation(g_quests->profileStat0() == 0 ? 3 : 2);
            }
            IMenuState::setWindowText(textWindow, text);
        }
        const bool shown = item < itemCount;
        IMenuState::showWindow(row, shown);
        if (shown) setTextFont(textWindow, item == selection);
    }
}
