/*
 * Drives the controls screen as a small state machine over a table of rows. The constructor fills
 * two pages of action entries; enter() loads or reuses the layout, puts it in place of the current
 * GUI sheet and builds row records with hidden buttons. update() then passes each frame to the
 * handler of captureState: browsing starts a capture, a captured input starts a wait for release,
 * and the release returns to browsing. Bindings live in the input mapping, and refreshRow() reads
 * them back into the row records. exit() drops the row pointers before the hidden buttons are
 * destroyed, then gives the old sheet back.
 */
#include "src/Game/MenuState/title/MenuControlConfig.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>
#include <cstring>

#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/InputMapping/InputActionNames.h"
#include "foundation/InputMapping/InputRemapping.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Presentation/BitmapText.h"

namespace {

constexpr int32_t kPlayer = 0;
// Holds no ownership: the setter stores the pointer as given, and the destructor clears it when it
// still names the dying screen.
MenuControlConfig* g_controlConfig = nullptr;

// Scans the name table for an exact match; an unknown name gives -1, the same value that marks an
// entry without a partner.
int32_t actionIndex(const char* name)
{
    for (int32_t i = 0; i < INPUT_ACTION_NAME_COUNT; ++i)
        if (std::strcmp(InputActionNames[i], name) == 0) return i;
    return -1;
}

// OTHER counts as a pad here, while the visibility of the default button tests PAD alone: under
// OTHER the pad rules apply and the button still shows.
bool padInUse() { return activeInputKind == INPUT_KIND_PAD || activeInputKind == INPUT_KIND_OTHER; }

} // namespace

MenuControlConfig* controlConfigMenu() { return g_controlConfig; }
void setControlConfigMenu(MenuControlConfig* screen) { g_controlConfig = screen; }

// The order of the addPageEntry() calls is the order of the rows on screen. Labels are fetched
// from the locale here, once, so they keep the text of that moment.
MenuControlConfig::MenuControlConfig()
{
    displayName = "CONTROL CONFIG MENU STATE";
    std::map<int32_t, ControlBindingEntry>& battle = pages[0];
    // Reinforcements and the battle grid each have a left and a right input that do the same: one
    // row shows both (a new input captured on the row replaces the first).
    addPageEntry(battle, 744, "ReinforceLeft", "ReinforceRight");
    addPageEntry(battle, 745, "HeroSpell");
    addPageEntry(battle, 746, "BattleGridLeft", "BattleGridRight");
    addPageEntry(battle, 747, "EndTurn");
    addPageEntry(battle, 748, "GrabLaunch");
    addPageEntry(battle, 749, "DeleteUnit");
    addPageEntry(battle, PAUSE_LABEL, "Start");
    // Nine entries here and seven in page 0 both stay below ROW_COUNT, the number of row records
    // that setupRows() makes.
    std::map<int32_t, ControlBindingEntry>& adventure = pages[1];
    addPageEntry(adventure, 750, "Up");
    addPageEntry(adventure, 751, "Down");
    addPageEntry(adventure, 752, "Left");
    addPageEntry(adventure, 753, "Right");
    addPageEntry(adventure, 754, "CycleTabs");
    addPageEntry(adventure, 755, "HeroMenu");
    addPageEntry(adventure, 756, "QuestMenu");
    // The label number is out of sequence on purpose of nothing but the row order: the call order
    // alone makes this row 7, before PlayerList at row 8.
    addPageEntry(adventure, 789, "AdvHud");
    addPageEntry(adventure, 757, "PlayerList");
    // No window exists yet, so this only sets the start values.
    reset();
}

// The navigations are emptied first because they were given windows of the tree that is destroyed
// below.
MenuControlConfig::~MenuControlConfig()
{
    rowsNavigation.clear();
    infosNavigation.clear();
    defaultNavigation.clear();
    // When the CEGUI system has already gone, the window calls are skipped.
    if (rootWindow && CEGUI::System::getSingletonPtr()) {
        GuiLock lock;
        releaseWindowTree(rootWindow);
        CEGUIManager::destroyLayout(rootWindow);
    }
    // The test keeps a registration that another screen has made in the meantime.
    if (g_controlConfig == this) g_controlConfig = nullptr;
}

// Resolves the action names to indices once, so later lookups work with numbers.
void MenuControlConfig::addPageEntry(std::map<int32_t, ControlBindingEntry>& page, int32_t labelId, const char* action,
                                     const char* partner)
{
    ControlBindingEntry entry;
    entry.actionIndex = actionIndex(action);
    entry.partnerIndex = partner ? actionIndex(partner) : -1;
    entry.label = Locale::getString(0, labelId);
    // The size before the insertion is the new row's number: the third call for a page finds two
    // entries and makes row 2.
    entry.rowIndex = static_cast<int32_t>(page.size());
    page[entry.rowIndex] = entry;
}

// A page that does not exist, such as -1 after reset(), has 0 rows. The cap keeps callers inside
// the ROW_COUNT records of rows.
int32_t MenuControlConfig::rowCountOf(int32_t page) const
{
    const auto found = pages.find(page);
    return found == pages.end() ? 0 : std::min(static_cast<int32_t>(found->second.size()), ROW_COUNT);
}

// A missing row gives "<undefined>" just as a missing page does. That text is no direction, so a
// focus index without a row is handled as an ordinary action.
std::string MenuControlConfig::rowActionName(int32_t page, int32_t row) const
{
    const auto found = pages.find(page);
    if (found == pages.end()) return "<undefined>";
    const auto entry = found->second.find(row);
    if (entry == found->second.end()) return "<undefined>";
    return inputActionNameAt(entry->second.actionIndex);
}

// This one test decides four things: the capture prompt, the capture mask, whether the pad cell
// shows, and whether a pad user may start a capture.
bool MenuControlConfig::isDirectionAction(const std::string& name)
{
    return name == "Up" || name == "Down" || name == "Left" || name == "Right";
}

bool MenuControlConfig::isFocusedRowDirection() const
{
    return isDirectionAction(rowActionName(currentPage, rowsNavigation.getFocusIndex(kPlayer)));
}

// rows is empty outside a visit, so this gives 0 before enter() and after exit(). It holds the
// glyph of the row's first action only; primaryText() has the partner's as well.
char16_t MenuControlConfig::primaryGlyph(int32_t row) const
{
    return row >= 0 && row < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(row)].primaryGlyph : 0;
}

// Gives 0 for a direction row: hideRows() clears the value and refreshRow() sets it only for other
// actions.
char16_t MenuControlConfig::alternativeGlyph(int32_t row) const
{
    return row >= 0 && row < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(row)].alternativeGlyph : 0;
}

// A row outside the table gives an empty string, as do the two text getters below.
std::u16string MenuControlConfig::rowLabel(int32_t row) const
{
    return row >= 0 && row < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(row)].label : u"";
}

std::u16string MenuControlConfig::primaryText(int32_t row) const
{
    return row >= 0 && row < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(row)].primaryText : u"";
}

std::u16string MenuControlConfig::alternativeText(int32_t row) const
{
    return row >= 0 && row < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(row)].alternativeText : u"";
}

// Returns the screen to its unvisited state. The pages and the loaded layout survive, so the next
// enter() can reuse them.
void MenuControlConfig::reset()
{
    highlightAlpha = 1.0f;
    alphaStep = INITIAL_ALPHA_STEP;
    messageState = NO_MESSAGE;
    captureState = BROWSING;
    // With -1 here no page matches, and focusedRow at -1 makes the first updateHighlight() for row
    // 0 count as a move.
    currentPage = -1;
    focusedRow = -1;
    // The anchor's area is not moved with the focus, so it still gives the highlight's starting
    // place.
    if (highlight && highlightAnchor) {
        GuiLock lock;
        highlight->setArea(highlightAnchor->getArea());
    }
    // Must run before rows.clear(), because it walks the records to hide their windows.
    hideRows();
    infosNavigation.clear();
    defaultNavigation.clear();
    rowsNavigation.clear();
    rows.clear();
    saveItem = backItem = nullptr;
    filterPrev = filterNext = nullptr;
    defaultButton = nullptr;
}

// The layout is kept for the program's life, loaded at the first visit (the GUI may not run yet
// when the screen is made).
void MenuControlConfig::loadLayout()
{
    // A load that fails leaves rootWindow null, so the next enter() tries again.
    if (rootWindow || !CEGUI::System::getSingletonPtr()) return;
    GuiLock lock;
    IEngine* application = IEngine::published();
    const bool narrow = application && application->isNarrowScreen();
    if (narrow) rootWindow = CEGUIManager::createLayout("controls_ps3_SD.layout");
    // Serves wide screens, and also a narrow one whose own layout gave no window.
    if (!rootWindow) rootWindow = CEGUIManager::createLayout("controls_ps3.layout");
    if (rootWindow) hideWindowForced(rootWindow);
    m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "controls_ps3.xml");
}

void MenuControlConfig::enter()
{
    MenuState::enter();
    loadLayout();
    {
        GuiLock lock;
        if (CEGUI::System* system = CEGUI::System::getSingletonPtr()) {
            // Kept for exit(), which puts this sheet back and shows it again.
            savedSheet = system->getDefaultGUIContext().getRootWindow();
            if (savedSheet) savedSheet->setVisible(false);
            if (rootWindow) system->getDefaultGUIContext().setRootWindow(rootWindow);
        }
        if (rootWindow) {
            showWindowForced(rootWindow);
            m_layoutXml.applySection(rootWindow, "init");
            // Paired with releaseInput() in exit().
            rootWindow->captureInput();
        }
    }
    // Comes after the sheet swap and the "init" section because setupRows() places its buttons
    // from the windows' current rectangles.
    setupScreen();
}

void MenuControlConfig::setupScreen()
{
    // Goes first: showPage() hands the buttons made here to rowsNavigation.
    setupRows();
    GuiLock lock;
    if (rootWindow) {
        filterPrev = findWindow(rootWindow, "ctrl_FilterLB");
        filterNext = findWindow(rootWindow, "ctrl_FilterRB");
        defaultButton = findWindow(rootWindow, "defaultconfiguration");
        setWindowText(findWindow(rootWindow, "defaultconfiguration/label"), Locale::getString(0, 761));
        setWindowText(findWindow(rootWindow, "control_infos"), Locale::getString(0, 788));
        saveItem = findWindow(rootWindow, "control_infos/save");
        backItem = findWindow(rootWindow, "control_infos/back");
    }
    if (defaultButton) defaultNavigation.addItem(defaultButton);
    defaultNavigation.activate(kPlayer);
    // Without the button the size is 0, and the max keeps the second argument at 1.
    defaultNavigation.configure(1, std::max(1, defaultNavigation.size()), true);
    defaultNavigation.refreshFocus();
    // This class does not step infosNavigation: save and back are reached through clickedOn() and
    // the named actions.
    infosNavigation.addItem(saveItem);
    infosNavigation.addItem(backItem);
    infosNavigation.configure(1, 2, true);
    // The screen opens on the adventure page. This must be set before showPage(), which returns at
    // once for the -1 left by reset().
    currentPage = 1;
    hideRows();
    showPage();
    updateHighlight(rowsNavigation.getFocusIndex(kPlayer));
    if (defaultButton) showWindow(defaultButton, activeInputKind != INPUT_KIND_PAD);
}

void MenuControlConfig::setupRows()
{
    // Done before the window test, so the records exist, with null windows, even without a layout.
    rows.assign(ROW_COUNT, RowRecord{});
    GuiLock lock;
    if (!rootWindow) return;
    // getChild() throws for a name that is not there, hence the isChild() test.
    highlight = rootWindow->isChild("highlight") ? rootWindow->getChild("highlight") : nullptr;
    highlightAnchor = highlight ? windowButtonRect(rootWindow, highlight) : nullptr;
    CEGUI::Window* primaryColumn = findWindow(rootWindow, "slotPrim");
    CEGUI::Window* alternativeColumn = findWindow(rootWindow, "slotAltern");
    // The rectangles are in screen pixels; subtracting the root's corner gives positions inside
    // the root window.
    const CEGUI::Rectf rootRect = rootWindow->getUnclippedOuterRect().get();
    const CEGUI::Rectf anchor = highlight ? highlight->getUnclippedOuterRect().get() : CEGUI::Rectf();
    for (int32_t row = 0; row < ROW_COUNT; ++row) {
        RowRecord& record = rows[static_cast<size_t>(row)];
        const float down = ROW_HEIGHT * static_cast<float>(row);
        // Window names count from 1: row 0 uses "slot1text".
        record.text = findWindow(rootWindow, "slot" + std::to_string(row + 1) + "text");
        record.button = highlight ? createHiddenButton(rootWindow, anchor.left() - rootRect.left(),
                                                       anchor.top() - rootRect.top() + down, anchor.getWidth(), ROW_HEIGHT)
                                  : nullptr;
        for (auto [column, cell] : {std::pair{primaryColumn, &record.primary}, std::pair{alternativeColumn, &record.alternative}}) {
            if (!column) continue;
            // The column window marks the centre of the first cell. With its corner 500 right and
            // 200 down from the root's, row 2 has x = 500 - 58 = 442 and y = 200 - 31 + 124 = 293.
            const CEGUI::Rectf at = column->getUnclippedOuterRect().get();
            *cell = createHiddenButton(rootWindow, at.left() - rootRect.left() - CELL_WIDTH * 0.5f,
                                       at.top() - rootRect.top() - ROW_HEIGHT * 0.5f + down, CELL_WIDTH, ROW_HEIGHT);
            // A placeholder until refreshRow() writes the glyphs.
            createWindowText(*cell, u"?");
        }
    }
}

// Adds the page's rows to rowsNavigation without clearing it, so hideRows() has to run first or
// the old page's buttons would stay in the list.
void MenuControlConfig::showPage()
{
    if (pages.find(currentPage) == pages.end()) return;
    const int32_t count = rowCountOf(currentPage);
    for (int32_t row = 0; row < count; ++row) rowsNavigation.addItem(rows.empty() ? nullptr : rows[static_cast<size_t>(row)].button);
    rowsNavigation.configure(count, 1, true);
    rowsNavigation.activate(kPlayer);
    {
        GuiLock lock;
        rowsNavigation.refreshFocus();
    }
    // Only the rows of this page are shown again; records past count stay as hideRows() left them.
    for (int32_t row = 0; row < count; ++row) refreshRow(row);
    GuiLock lock;
    if (rootWindow) setWindowText(findWindow(rootWindow, "titlemenu"), Locale::getString(0, currentPage == 0 ? 759 : 758));
}

// Also empties rowsNavigation, so a caller that wants a working page has to follow with
// showPage().
void MenuControlConfig::hideRows()
{
    GuiLock lock;
    for (auto record = rows.rbegin(); record != rows.rend(); ++record) {
        showWindow(record->text, false);
        showWindow(record->primary, false);
        showWindow(record->alternative, false);
        if (record->button) record->button->setEnabled(false);
        // refreshRow() does not write this for directions. Without the clearing, a row that
        // changes from a battle action to "Up" would still report the old pad glyph.
        record->alternativeGlyph = 0;
    }
    rowsNavigation.clear();
}

// Rebuilds one row from the current mapping, and so also replaces a capture prompt by the label.
void MenuControlConfig::refreshRow(int32_t row)
{
    if (row < 0 || row >= static_cast<int32_t>(rows.size())) return;
    RowRecord& record = rows[static_cast<size_t>(row)];
    const std::string action = rowActionName(currentPage, row);
    const auto page = pages.find(currentPage);
    const auto entry = page == pages.end() ? std::map<int32_t, ControlBindingEntry>::const_iterator()
                                           : page->second.find(row);
    // The page test comes first because entry is a default-made iterator without a page and must
    // not be compared then.
    const bool listed = page != pages.end() && entry != page->second.end();
    const std::string partner = listed ? inputActionNameAt(entry->second.partnerIndex) : std::string();
    // The glyphs of the row's action, then of its partner's, one space apart.
    auto glyphs = [&](char16_t first, std::string (*bindingOf)(const std::string&)) {
        std::u16string text(1, first);
        // Row 0 of the battle page becomes three characters: the ReinforceLeft glyph, a space and
        // the ReinforceRight glyph.
        if (!partner.empty()) text += u' ', text += static_cast<char16_t>(getInputNameGlyph(bindingOf(partner)));
        return text;
    };
    GuiLock lock;
    if (record.button) record.button->setEnabled(true);
    record.label = listed ? entry->second.label : std::u16string();
    if (listed) setWindowText(record.text, record.label);
    showWindow(record.text, true);
    record.primaryGlyph = static_cast<char16_t>(getInputNameGlyph(getKeyboardMouseBindingName(action)));
    record.primaryText = glyphs(record.primaryGlyph, &getKeyboardMouseBindingName);
    setWindowText(record.primary, record.primaryText);
    showWindow(record.primary, true);
    // Directions are bound on the keyboard only: their pad cell stays hidden.
    if (!isDirectionAction(action)) {
        record.alternativeGlyph = static_cast<char16_t>(getInputNameGlyph(getPadBindingName(action)));
        record.alternativeText = glyphs(record.alternativeGlyph, &getPadBindingName);
        setWindowText(record.alternative, record.alternativeText);
        showWindow(record.alternative, true);
    } else {
        // Drops the text that an earlier page may have left in this record.
        record.alternativeText.clear();
    }
}

// The focused row says that it waits for its new input, and how to give up.
void MenuControlConfig::showCapturePrompt()
{
    const int32_t row = rowsNavigation.getFocusIndex(kPlayer);
    if (row < 0 || row >= static_cast<int32_t>(rows.size())) return;
    RowRecord& record = rows[static_cast<size_t>(row)];
    // The choice matches the mask in updateCapture(). The prompt goes into the record too, so
    // rowLabel() reports it until refreshRows() ends it.
    record.label = Locale::getString(0, isFocusedRowDirection() ? CAPTURE_KEY_PROMPT : CAPTURE_PROMPT);
    GuiLock lock;
    setWindowText(record.text, record.label);
}

// The navigation holds just the rows of the current page, so hidden rows are not brought back.
void MenuControlConfig::refreshRows()
{
    for (int32_t i = 0; i < rowsNavigation.size(); ++i) refreshRow(i);
}

// Wraps at both ends: -1 from page 0 gives page 1, and +1 from page 1 gives page 0. A larger step
// also lands on an end page, not on a remainder.
void MenuControlConfig::changePage(int32_t delta)
{
    currentPage += delta;
    if (currentPage < 0) currentPage = PAGE_COUNT - 1;
    if (currentPage >= PAGE_COUNT) currentPage = 0;
    hideRows();
    showPage();
}

// Runs each frame for two jobs: it moves the highlight when the focus has changed, and it pulses
// it during a capture.
void MenuControlConfig::updateHighlight(int32_t row)
{
    if (row != focusedRow && highlight && highlightAnchor) {
        GuiLock lock;
        CEGUI::URect area = highlightAnchor->getArea();
        // Measured from the anchor and not from the highlight's present place, so moves do not add
        // up. Row 4 lies 248 pixels down; no focus counts as row 0.
        const CEGUI::UDim down(0.0f, ROW_HEIGHT * static_cast<float>(row < 0 ? 0 : row));
        area.d_min.d_y += down;
        area.d_max.d_y += down;
        highlight->setArea(area);
        syncWindowAttachments(highlight);
    }
    focusedRow = row;
    if (captureState == CAPTURING) {
        // The step is per frame, not per second. From 1.0 twelve steps reach 0.22; the thirteenth
        // would give 0.155, so alpha stops at 0.2 and the step turns upward.
        highlightAlpha += alphaStep;
        if (highlightAlpha < 0.2f) {
            highlightAlpha = 0.2f;
            alphaStep = -alphaStep;
        } else if (highlightAlpha > 1.0f) {
            highlightAlpha = 1.0f;
            alphaStep = -alphaStep;
        }
        GuiLock lock;
        if (highlight) highlight->setAlpha(highlightAlpha);
    }
}

// The steps compare the old state with the new one, so captureState is assigned last.
void MenuControlConfig::setCaptureState(int32_t state)
{
    // Rows must not move or activate while the next input is meant as a binding.
    if (captureState == BROWSING && state != BROWSING) rowsNavigation.setPlayerEnabled(kPlayer, false);
    if (captureState == CAPTURING && state != CAPTURING) {
        rowsNavigation.resetActivation(kPlayer);
        highlightAlpha = 1.0f;
        alphaStep = INITIAL_ALPHA_STEP;
        {
            GuiLock lock;
            if (highlight) highlight->setAlpha(1.0f);
        }
        // Needed after a cancel as well as after a success: it removes the prompt and shows the
        // binding now in force.
        refreshRows();
    }
    if (state == BROWSING) rowsNavigation.setPlayerEnabled(kPlayer, true);
    if (state == CAPTURING && captureState != CAPTURING) showCapturePrompt();
    captureState = state;
}

// Valid only within update(), which samples the click once per frame so that the tests all see the
// same one.
bool MenuControlConfig::clickedOn(CEGUI::Window* window) const
{
    return pointerClick && MenuPolling::windowContains(window, clickX, clickY);
}

void MenuControlConfig::update(float)
{
    // Must come before the top-state test: while the popup is on top that test returns, and its
    // result would not be read.
    updateMessage();
    // Under the message popup (or anything else) the screen waits.
    IEngine* application = IEngine::published();
    if (application && !application->isTopState(this)) return;
    // Clicks are tested against the windows' rectangles: one GUI lock for the whole frame's input.
    GuiLock lock;
    pointerClick = MenuPolling::pointerClicked(&clickX, &clickY);
    updateHighlight(rowsNavigation.getFocusIndex(kPlayer));
    if (defaultButton) showWindow(defaultButton, activeInputKind != INPUT_KIND_PAD);
    switch (captureState) {
    case BROWSING: updateBrowse(); break;
    case CAPTURING: updateCapture(); break;
    case WAITING_RELEASE: updateWaitRelease(); break;
    default: break;
    }
    // An activation of the default button counts for one frame only.
    defaultNavigation.resetActivation(kPlayer);
    processPendingPop();
}

void MenuControlConfig::updateBrowse()
{
    // A save or reset result is still waiting to be shown, so no further input is taken.
    if (messageState != NO_MESSAGE) return;
    if (clickedOn(defaultButton)) defaultNavigation.setActivated(true, kPlayer);
    if (defaultNavigation.wasActivated(kPlayer) && defaultNavigation.getFocusIndex(kPlayer) == 0) resetToDefaults();
    // Clicks on the infos and the arrows are theirs, not a row's.
    if (!clickedOn(saveItem) && !clickedOn(backItem) && !clickedOn(filterPrev) && !clickedOn(filterNext)) {
        GuiLock lock;
        MenuPolling::step(rowsNavigation, kPlayer);
    }
    // Returning here keeps the press that picked a row from also being read as back, reset, save
    // or paging.
    if (rowsNavigation.wasActivated(kPlayer)) {
        rowsNavigation.resetActivation(kPlayer);
        // Directions accept keys only, so a pad user gets the error sound and the row stays in
        // browsing.
        if (isFocusedRowDirection() && padInUse()) SoundSystem::playEvent("Orvix_SFX/UI/Error");
        else setCaptureState(CAPTURING);
        return;
    }
    if (MenuPolling::backPressed()) leave();
    else if (MenuPolling::pressed("ControlConfig_Reset")) resetToDefaults();
    else if (MenuPolling::pressed("ControlConfig_Save")) saveBindings();
    else handleInfosAndPaging();
}

void MenuControlConfig::handleInfosAndPaging()
{
    if (clickedOn(saveItem)) {
        saveBindings();
        return;
    }
    if (clickedOn(backItem)) {
        leave();
        return;
    }
    // CycleLeft and CycleRight turn pages only with a pad in use; Left, Right and the arrows do so
    // with any device.
    const bool previous = MenuPolling::pressed("Left") || (padInUse() && MenuPolling::pressed("CycleLeft")) ||
                          clickedOn(filterPrev);
    const bool next = MenuPolling::pressed("Right") || (padInUse() && MenuPolling::pressed("CycleRight")) ||
                      clickedOn(filterNext);
    if (captureState != BROWSING) return;
    if (previous) changePage(-1);
    else if (next) changePage(1);
}

void MenuControlConfig::updateCapture()
{
    // The click that cancels a capture is a pointer click, whatever the left button is bound to.
    if (pointerClick || MenuPolling::pressed("LeftSelect")) {
        setCaptureState(BROWSING);
        return;
    }
    const std::string action = rowActionName(currentPage, rowsNavigation.getFocusIndex(kPlayer));
    const int32_t mask = isDirectionAction(action) ? CAPTURE_KEYBOARD : CAPTURE_KEYBOARD | CAPTURE_PAD;
    // Tried again each frame until it reports a captured input.
    if (captureGameInputBinding(mask, action)) setCaptureState(WAITING_RELEASE);
}

// Waits until nothing is held. Otherwise the input just bound could act at once on the rows or
// leave the screen.
void MenuControlConfig::updateWaitRelease()
{
    if (wasAnyActionPressed()) return;
    if (!isGameInputDown("ANY_KEY")) setCaptureState(BROWSING);
}

// Only records the outcome; updateMessage() shows it from the next frame on.
void MenuControlConfig::saveBindings() { messageState = saveUserInputMapping() == INPUT_RESULT_OK ? SAVED : SAVE_FAILED; }

void MenuControlConfig::resetToDefaults()
{
    if (resetInputMappingToDefaults() != INPUT_RESULT_OK) messageState = LOAD_FAILED;
    // Runs after a failure too, so the rows show whatever mapping is in force.
    refreshRows();
}

void MenuControlConfig::leave()
{
    if (reloadGameInputMappings() != INPUT_RESULT_OK) messageState = LOAD_FAILED;
    // Follows the reload so that the inputs are updated once with the reloaded mappings before the
    // screen goes.
    updateGameInputs(0.0001);
    SoundSystem::playEvent("Orvix_SFX/UI/Menu_Back");
    requestPop();
}

void MenuControlConfig::updateMessage()
{
    if (messageState == NO_MESSAGE) return;
    MenuPromptState* prompt = promptInstance();
    // Without a popup the message is dropped; kept, it would block updateBrowse() for good.
    if (!prompt) {
        messageState = NO_MESSAGE;
        return;
    }
    if (prompt->hasResult()) {
        prompt->dismiss();
        messageState = NO_MESSAGE;
        return;
    }
    const int32_t text = messageState == SAVED ? 740 : messageState == SAVE_FAILED ? 741 : 742;
    // Repeated each frame until the prompt has a result.
    prompt->showMessageText(Locale::getString(0, text), u"", kPlayer);
}

void MenuControlConfig::exit()
{
    // Goes first, while the buttons it disables and the anchor it reads still exist.
    reset();
    GuiLock lock;
    if (CEGUI::System* system = CEGUI::System::getSingletonPtr()) {
        if (savedSheet) {
            system->getDefaultGUIContext().setRootWindow(savedSheet);
            savedSheet->setVisible(true);
        }
    }
    savedSheet = nullptr;
    if (rootWindow) {
        rootWindow->releaseInput();
        // setupRows() makes new buttons at the next visit; the layout itself is only hidden.
        destroyHiddenButtons(rootWindow);
        hideWindowForced(rootWindow);
    }
    highlightAnchor = nullptr;
}
