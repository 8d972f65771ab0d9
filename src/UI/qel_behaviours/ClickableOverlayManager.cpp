/*
 * Splits a hint text at its glyphs, builds a button for each choice that passes the filter, and
 * shows either the buttons or the text depending on the input device. attach runs the steps in a
 * fixed order: split, register, create, lay out; the later ones look up the record made by
 * registerBehaviour. The list of records is the shared state, and update walks it every frame to
 * set visibility. Methods that hold the GUI lock call others that take it again, so the lock has
 * to nest on one thread.
 */
#include "ClickableOverlayManager.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>

#include "NavigateBehaviour.h"
#include "engine/core/PDatabase.h"
#include "engine/framework/FWApplication.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Startup/StartupSequence.h"
#include "guirenderer/Gui07.h"
#include "guirenderer/VorneWidgets.h"

namespace {

ClickableOverlayManager* g_manager = nullptr;

// The pad-button glyphs: Cross/A, Circle/B, Square/X, Triangle/Y, Start, Select/Back; and the keys'
// glyphs a hint shows in their place while the keyboard is in use: Enter, Escape, Tab.
constexpr int32_t GLYPH_STRINGS[] = {793, 794, 796, 795, 848, 804, 832, 829, 841};
constexpr int32_t BUTTON_FONT = 34;

const char16_t* const SELECT_WORDS[] = {u"Select", u"S\u00e9lect", u"S\u00e9lectionner", u"Scelta",
                                        u"Scegli", u"Ausw\u00e4hlen", u"Elegir", u"Seleccionar"};
const char16_t* const SKIP_WORDS[] = {u"Skip", u"Passer", u"Salta", u"\u00dcberspringen", u"Omitir"};

// Collects the separators that splitChoices cuts at. Only the first character of each localized
// string counts, and an empty string adds nothing.
std::u16string glyphCharacters()
{
    std::u16string glyphs;
    for (int32_t id : GLYPH_STRINGS) {
        const std::u16string glyph = Locale::getString(0, id);
        if (!glyph.empty()) glyphs += glyph[0];
    }
    return glyphs;
}

// Strips plain spaces only, not tabs or line breaks. The early return matters because a text of
// nothing but spaces has no first character to cut from.
std::u16string trimSpaces(const std::u16string& text)
{
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) return std::u16string();
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// One of the fixed words, or the localized word of the client's language.
bool isWord(const std::u16string& choice, const char16_t* const* words, size_t count, int32_t polishCzechId,
            int32_t russianId)
{
    // The comparison is exact, including case and accents, so the caller must trim first. "Select"
    // matches, "Select all" does not and keeps its button.
    for (size_t i = 0; i < count; ++i)
        if (choice == words[i]) return true;
    // The platform client's language, as the start-up loader reads it (english without one).
    const int32_t language = Startup::modules().languageIndex ? Startup::modules().languageIndex() : 0;
    if (language == 5 || language == 6) return choice == Locale::getString(0, polishCzechId);
    if (language == 7) return choice == Locale::getString(0, russianId);
    return false;
}

// Gives the name the anchor rules compare with. A state that reports the plain "GameState" is
// known by its displayName instead, and a missing state or displayName becomes an empty string,
// which matches no rule.
std::string stateName(const GameState* state)
{
    if (!state) return std::string();
    const std::string name = state->getName();
    return name != "GameState" ? name : std::string(state->displayName ? state->displayName : "");
}

// One row for a screen shape. The ratio is compared for exact equality, so it must be the float
// that width / height produces: 1920 by 1080 gives 1.7777778f and matches, while 1366 by 768 gives
// about 1.7786 and finds no row. The bookend rows use only the battle pair.
struct Anchor {
    float ratio;
    float battleX, battleY, mapX, mapY;
};

// Where the dialogue's choices sit, by screen shape, with a battle under the dialogue and without.
constexpr Anchor DIALOGUE_ANCHORS[] = {
    {1.3333334f, 1575, 550, 1591.7596f, 943.5f}, {1.7777778f, 1535, 547, 1602, 917},
    {1.6f, 1600, 555, 1671, 962},                {1.25f, 1592, 555, 1592, 973},
    {1.6666666f, 1577, 549, 1645, 945},          {1.5f, 1645, 557, 1715, 990},
};

// The bookend's; 16:9 keeps the computed anchor.
constexpr Anchor BOOKEND_ANCHORS[] = {
    {1.3333334f, 1620, 970, 0, 0}, {1.6f, 1780, 990, 0, 0}, {1.25f, 1620, 1000, 0, 0},
    {1.6666666f, 1780, 970, 0, 0}, {1.5f, 1780, 1020, 0, 0},
};

// The screen shape's fixed anchor for the top state, when there is one.
void applyFixedAnchor(float* x, float* y)
{
    const FWApplication* application = FWApplication::current();
    const int32_t depth = GameStateMachine::depth();
    // The height test also keeps the division below from dividing by zero. On this return, as for
    // a state or ratio without a row, x and y keep the values the caller computed.
    if (!application || depth <= 0 || application->windowSettings.height <= 0) return;
    const float ratio = static_cast<float>(application->windowSettings.width) /
                        static_cast<float>(application->windowSettings.height);
    const std::string top = stateName(GameStateMachine::stateAt(depth - 1));
    if (top == "DIALOGUE STATE") {
        bool battle = false;
        // The whole stack is searched, because the battle lies somewhere below the dialogue that
        // is on top.
        for (int32_t i = 0; i < depth; ++i) battle = battle || stateName(GameStateMachine::stateAt(i)) == "PUZZLE STATE";
        for (const Anchor& a : DIALOGUE_ANCHORS)
            if (ratio == a.ratio) {
                *x = battle ? a.battleX : a.mapX;
                *y = battle ? a.battleY : a.mapY;
            }
    } else if (top == "BOOKEND STATE") {
        for (const Anchor& a : BOOKEND_ANCHORS)
            if (ratio == a.ratio) {
                *x = a.battleX;
                *y = a.battleY;
            }
    }
}

void highlightButton(CEGUI::Window* window)
{
    // The cast gives null for a window of another type, which then only gets its font changed. The
    // font is set while the presentation database is locked, as layOutButtons does when it moves a
    // label.
    if (auto* button = dynamic_cast<CEGUI::VorneButton*>(window)) button->highlight();
    if (BitmapText* text = IMenuState::findWindowText(window)) {
        ZEMA::PDatabaseLock database(presentationDatabase(), false);
        text->setFontByIndex(BUTTON_FONT);
    }
}

void unhighlightButton(CEGUI::Window* window)
{
    if (auto* button = dynamic_cast<CEGUI::VorneButton*>(window)) button->unhighlight();
}

CEGUI::Rectf screenRect(const CEGUI::Window* window)
{
    return window ? window->getUnclippedOuterRect().get() : CEGUI::Rectf();
}

CEGUI::Rectf offsetRect(const CEGUI::Window* window, float dx, float dy, float width, float height)
{
    const CEGUI::Rectf r = screenRect(window);
    return CEGUI::Rectf(CEGUI::Vector2f(r.left() + dx, r.top() + dy), CEGUI::Sizef(width, height));
}

void placePixels(CEGUI::Window* window, float x, float y)
{
    // The relative part of each coordinate is 0, so the position is in pixels from the parent's
    // corner and does not scale with the parent's size.
    window->setPosition(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, y)));
}

} // namespace

// Screens make their behaviours on the preload thread while the main thread runs the frame's update:
// the pointer and the records are guarded by the GUI lock, like the windows they refer to.
ClickableOverlayManager* ClickableOverlayManager::instance()
{
    GuiLock lock;
    if (!g_manager) g_manager = new ClickableOverlayManager();
    return g_manager;
}

ClickableOverlayManager* ClickableOverlayManager::existing()
{
    GuiLock lock;
    return g_manager;
}

void ClickableOverlayManager::destroyInstance()
{
    GuiLock lock;
    // Deleting null does nothing, so a second call is harmless. The pointer is reset so that
    // updateInstance skips its work and a later instance() builds a new manager.
    delete g_manager;
    g_manager = nullptr;
}

void ClickableOverlayManager::updateInstance(float frameTime)
{
    GuiLock lock;
    if (g_manager) g_manager->update(frameTime);
}

// The result points into the vector, so it is valid only until a record is added or erased.
// Callers that change the list must copy what they need first.
ClickableOverlayManager::Registration* ClickableOverlayManager::find(const NavigateBehaviour* behaviour)
{
    for (Registration& r : registrations)
        if (r.behaviour == behaviour) return &r;
    return nullptr;
}

// Returns a copy, which stays usable after the list changes. The default record is recognised by
// its null behaviour.
ClickableOverlayManager::Registration ClickableOverlayManager::registrationOf(const NavigateBehaviour* behaviour) const
{
    for (const Registration& r : registrations)
        if (r.behaviour == behaviour) return r;
    return Registration();
}

bool ClickableOverlayManager::unregister(NavigateBehaviour* behaviour)
{
    GuiLock lock;
    if (!find(behaviour)) return false;
    // The buttons are read from the behaviour itself, so it must still be alive and hold its
    // items. The subtree is released while its window still exists, hence before destroyWindow.
    for (int32_t i = 0; i < behaviour->size(); ++i) {
        CEGUI::Window* button = behaviour->get(i);
        if (!button) continue;
        IMenuState::releaseWindowSubtree(button);
        CEGUI::WindowManager::getSingleton().destroyWindow(button);
    }
    forget(behaviour);
    return true;
}

// Uses the behaviour's address only for comparison and does not look inside it, so this also works
// while the behaviour is being torn down.
void ClickableOverlayManager::forget(NavigateBehaviour* behaviour)
{
    GuiLock lock;
    // Erasing a record would not end its subscription, because the parent window's event keeps its
    // own reference to it. Without the disconnect, a key press would still call onKeyDown on a
    // behaviour that may be gone.
    for (Registration& r : registrations)
        if (r.behaviour == behaviour && r.keys.isValid()) r.keys->disconnect();
    registrations.erase(std::remove_if(registrations.begin(), registrations.end(),
                                       [behaviour](const Registration& r) { return r.behaviour == behaviour; }),
                        registrations.end());
}

void ClickableOverlayManager::setBehaviourEnabled(NavigateBehaviour* behaviour, bool flag)
{
    GuiLock lock;
    Registration* record = find(behaviour);
    if (!record) return;
    // The copy is made before the erase, since erasing shifts the later records and record would
    // then point at something else. With A, B, C in the list, a call for A leaves B, C, A. The key
    // connection travels with the copy.
    Registration moved = *record;
    moved.overlayEnabled = flag;
    registrations.erase(registrations.begin() + (record - registrations.data()));
    registrations.push_back(moved);
}

void ClickableOverlayManager::setEnabledUnder(const CEGUI::Window* root, bool flag)
{
    if (!root) return;
    GuiLock lock;
    // The matches are collected first because setBehaviourEnabled reorders the registrations,
    // which would upset a loop over them.
    std::vector<NavigateBehaviour*> under;
    for (const Registration& r : registrations) {
        // The first button stands for the whole row, as createButtons puts all of them in the same
        // parent. A behaviour without buttons is left alone.
        const CEGUI::Window* button = r.behaviour && r.behaviour->size() > 0 ? r.behaviour->get(0) : nullptr;
        if (button && (button == root || button->isAncestor(root))) under.push_back(r.behaviour);
    }
    for (NavigateBehaviour* behaviour : under) {
        setBehaviourEnabled(behaviour, flag);
        // Applied at once, with the device kind of the last update, so the change does not wait
        // for the next frame.
        applyEnabled(behaviour, lastDeviceKind != PAD_DEVICE);
    }
}

void ClickableOverlayManager::update(float)
{
    GuiLock lock;
    // The kind is stored because attach and setEnabledUnder also need it between updates. Before
    // the first update it is INITIAL_DEVICE, which differs from PAD_DEVICE, so new buttons start
    // out visible.
    lastDeviceKind = activeInputKind;
    // applyEnabled may not change the list, but walk a copy all the same: a record is small.
    const std::vector<Registration> records = registrations;
    for (const Registration& r : records) applyEnabled(r.behaviour, lastDeviceKind != PAD_DEVICE);
}

// An enabled record shows exactly one side: shown true gives the buttons, shown false the hint
// text. A disabled record hides both, which is why the flag takes part in each condition.
void ClickableOverlayManager::applyEnabled(NavigateBehaviour* behaviour, bool shown)
{
    const Registration* record = find(behaviour);
    if (!record) return;
    GuiLock lock;
    for (int32_t i = 0; i < behaviour->size(); ++i)
        if (CEGUI::Window* button = behaviour->get(i)) IMenuState::showWindow(button, shown && record->overlayEnabled);
    if (!record->text) return;
    const bool textShown = record->overlayEnabled && !shown;
    // A text that belongs to a window is switched through that window; only a free-standing one
    // has its own visibility set.
    if (CEGUI::Window* holder = IMenuState::findTextWindow(record->text))
        IMenuState::showWindow(holder, textShown);
    else
        record->text->setVisible(textShown);
}

// While the flag is set, passesFilter refuses every choice, so attach makes a record without
// buttons. The hint text still follows the device and is hidden when no pad is in use.
void ClickableOverlayManager::setSuppressAll(bool flag)
{
    suppressAll = flag;
    keepSettings = true;
}

void ClickableOverlayManager::setDropSelectWords(bool flag)
{
    dropSelectWords = flag;
    keepSettings = true;
}

// The same number may be added more than once; each entry is used up by one choice.
void ClickableOverlayManager::addDroppedEntry(int32_t number)
{
    droppedEntries.push_back(number);
    keepSettings = true;
}

// ---- splitting a hint line into choices --------------------------------------------------------------

bool ClickableOverlayManager::passesFilter(const std::u16string& choice) const
{
    // The order does not affect the answer, but suppressAll spares the word lookups. The two word
    // groups are switched separately, and only the "Select" group has a setter.
    if (suppressAll) return false;
    if (dropSelectWords && isWord(choice, SELECT_WORDS, std::size(SELECT_WORDS), 476, 855)) return false;
    if (dropSkipWords && isWord(choice, SKIP_WORDS, std::size(SKIP_WORDS), 406, 856)) return false;
    return true;
}

// Walks the text once and closes a piece at each glyph. With G for a glyph, "G Select G Back"
// closes "Select" at the second glyph, where the default filter refuses it, and "Back" is left
// over as the last piece, so the result is just "Back". Text without a glyph comes out as one
// choice.
std::vector<std::u16string> ClickableOverlayManager::splitChoices(const std::u16string& text)
{
    const std::u16string glyphs = glyphCharacters();
    std::vector<std::u16string> choices;
    std::u16string piece;
    bool seenGlyph = false;
    for (char16_t c : text) {
        if (glyphs.find(c) == std::u16string::npos) {
            piece += c;
            continue;
        }
        // Text before the first glyph joins the first choice; a glyph after an empty piece is ignored.
        const bool first = !seenGlyph;
        seenGlyph = true;
        const std::u16string trimmed = trimSpaces(piece);
        if (first || trimmed.empty()) continue;
        piece.clear();
        if (!passesFilter(trimmed)) continue;
        // The number is counted from the choices kept so far, so refused and dropped ones do not
        // advance it. To drop the second and third of four choices, 2 must be entered twice: after
        // the first drop the next choice is number 2 again.
        auto dropped = std::find(droppedEntries.begin(), droppedEntries.end(), static_cast<int32_t>(choices.size()) + 1);
        if (dropped != droppedEntries.end()) {
            droppedEntries.erase(dropped);
            continue;
        }
        choices.push_back(trimmed);
    }
    const std::u16string last = trimSpaces(piece);
    if (!last.empty() && passesFilter(last)) choices.push_back(last);
    return choices;
}

// ---- attaching ----------------------------------------------------------------------------------------

void ClickableOverlayManager::attach(GameState* state, CEGUI::Window* parent, BitmapText* text,
                                     NavigateBehaviour* behaviour, bool subscribeKeys, int32_t player)
{
    if (!parent || !text || !behaviour) return;
    // A setter called since the last attach keeps the whole group of settings as it stands, not
    // just the one it changed. Otherwise everything returns to the defaults here. This must happen
    // before splitChoices, which reads the settings.
    if (keepSettings) {
        keepSettings = false;
    } else {
        suppressAll = false;
        dropSelectWords = true;
        dropSkipWords = true;
        droppedEntries.clear();
    }
    GuiLock lock;
    const std::vector<std::u16string> choices = splitChoices(text->getText());
    // The behaviour is emptied before buttons are added, since layOutButtons pairs item i with
    // choice i and does nothing when the counts differ. The record must exist before
    // createButtons, which looks it up for visibility and for the key connection.
    behaviour->clear();
    registerBehaviour(state, text, behaviour);
    createButtons(parent, choices, behaviour, subscribeKeys, player);
    layOutButtons(behaviour, choices);
}

void ClickableOverlayManager::registerBehaviour(GameState* state, BitmapText* text, NavigateBehaviour* behaviour)
{
    const float width = text->getWidth();
    const float height = text->getHeight();
    const int32_t horizontal = text->getHorizontalAlignment();
    float x = text->getX();
    // Finds the right end of the text from its alignment. For a text at 100 that is 300 wide,
    // alignment 1 gives 400, alignment 0 gives 250, and any other value leaves 100.
    if (horizontal == 1)
        x += width;
    else if (horizontal == 0)
        x += width * 0.5f;
    const std::string name = stateName(state);
    const float offset = name == "DIALOGUE STATE" || name == "BOOKEND STATE" ? 0.0f : 1500.0f;
    // A text at y -400 with height 40 gives 1060 in an ordinary state and -440 in the two named
    // ones. With alignment 2, half the height is added and the text's top subtracted.
    float y = text->getY() - height + offset;
    if (text->getAlignment() == 2) y += height * 0.5f - text->getTop();
    // Comes last because a fixed anchor replaces the computed position entirely.
    applyFixedAnchor(&x, &y);
    Registration record;
    record.behaviour = behaviour;
    record.x = x;
    record.y = y;
    record.text = text;
    registrations.push_back(record);
}

void ClickableOverlayManager::createButtons(CEGUI::Window* parent, const std::vector<std::u16string>& choices,
                                            NavigateBehaviour* behaviour, bool subscribeKeys, int32_t player)
{
    for (size_t i = 0; i < choices.size(); ++i) {
        CEGUI::Window* button = CEGUI::WindowManager::getSingleton().createWindow("clickableButton");
        // In its parent before it gets its text, so that the text is made where the button is.
        parent->addChild(button);
        // A filler that gives the button its text object; layOutButtons puts in the real words.
        IMenuState::setWindowText(button, u"<TEXT>");
        behaviour->addItem(button);
    }
    // A screen takes the GUI's input on its root or panel for its keys; the window that holds it
    // would keep the clicks as well, and the buttons inside would never see one.
    for (CEGUI::Window* w = parent; w; w = w->getParent()) w->setDistributesCapturedInputs(true);
    behaviour->activate(player);
    behaviour->setCallbacksEnabled(true);
    behaviour->setFocusCallback(&highlightButton);
    behaviour->setLeaveCallback(&unhighlightButton);
    behaviour->refreshFocus();
    // Sets the visibility now, so that the new buttons and the hint text are not both on screen
    // until the next update.
    applyEnabled(behaviour, lastDeviceKind != PAD_DEVICE);
    if (subscribeKeys) {
        // Kept with the registration, so that attaching the same window again does not add a second
        // handler (each would move the focus once per key).
        find(behaviour)->keys = parent->subscribeEvent(
            CEGUI::Window::EventKeyDown, CEGUI::Event::Subscriber(&NavigateBehaviour::onKeyDown, behaviour));
    }
}

void ClickableOverlayManager::layOutButtons(NavigateBehaviour* behaviour, const std::vector<std::u16string>& choices)
{
    if (behaviour->size() != static_cast<int32_t>(choices.size())) return;
    const Registration* record = find(behaviour);
    // All words are set before any placing, because the loop below measures each label to size its
    // button.
    for (size_t i = 0; i < choices.size(); ++i) IMenuState::setWindowText(behaviour->get(static_cast<int32_t>(i)), choices[i]);
    float right = record->x;
    // The buttons stand on the hint line's middle, each as high as a line of its label with a margin
    // above and below, the label centred on it.
    const float middle = record->y + record->text->getHeight() * 0.5f;
    // Goes from the last choice to the first, since the record holds the right end of the row.
    // With a space of 10 and a label 200 wide, pad is 25 and the button 250 wide; from right 1000
    // it starts at 750, and the next one ends at 745. A button without a text or font is skipped
    // and takes up no room.
    for (int32_t i = behaviour->size() - 1; i >= 0; --i) {
        CEGUI::Window* button = behaviour->get(i);
        BitmapText* text = IMenuState::findWindowText(button);
        if (!text || !text->getFont()) continue;
        const float space = static_cast<float>(text->getFont()->getSpaceWidth());
        const float pad = 2.5f * space;
        const float width = text->getWidth();
        const float height = static_cast<float>(text->getFont()->lineHeight) + 2.0f * space;
        const float left = right - width - 2.0f * pad;
        button->setSize(CEGUI::USize(CEGUI::UDim(0, width + 2.0f * pad), CEGUI::UDim(0, height)));
        placePixels(button, left, middle - height * 0.5f);
        // Read back only after size and position are set, because the label is placed from the
        // button's final rectangle on screen. Subtracting GUI_Y_ORIGIN turns the GUI's y into the
        // one the text uses.
        const CEGUI::Rectf rect = screenRect(button);
        {
            ZEMA::PDatabaseLock database(presentationDatabase(), false);
            text->setAlignment(0, 0);
            text->setPosition((rect.left() + rect.right()) * 0.5f, (rect.top() + rect.bottom()) * 0.5f - IMenuState::GUI_Y_ORIGIN);
        }
        right -= width + 2.0f * pad + 0.5f * space;
    }
}

// ---- helpers ------------------------------------------------------------------------------------------

CEGUI::Window* ClickableOverlayManager::createHiddenButtonMiddle(CEGUI::Window* window)
{
    return IMenuState::createHiddenButton(window, 850, 170, 200, 100);
}

CEGUI::Window* ClickableOverlayManager::createHiddenButtonLeft(CEGUI::Window* window)
{
    return IMenuState::createHiddenButton(window, 700, 170, 130, 100);
}

CEGUI::Window* ClickableOverlayManager::createHiddenButtonRight(CEGUI::Window* window)
{
    return IMenuState::createHiddenButton(window, 1080, 170, 130, 100);
}

// Both arrow zones share their y, width and height and differ only in the x offset. They are
// measured from where the window stands now, so a stored rectangle goes stale when the window
// moves.
CEGUI::Rectf ClickableOverlayManager::settingLeftArrowRect(const CEGUI::Window* window)
{
    return offsetRect(window, NavigateBehaviour::SETTING_LEFT_ARROW_X, NavigateBehaviour::SETTING_ARROW_Y,
                      NavigateBehaviour::SETTING_ARROW_WIDTH, NavigateBehaviour::SETTING_ARROW_HEIGHT);
}

CEGUI::Rectf ClickableOverlayManager::settingRightArrowRect(const CEGUI::Window* window)
{
    return offsetRect(window, NavigateBehaviour::SETTING_RIGHT_ARROW_X, NavigateBehaviour::SETTING_ARROW_Y,
                      NavigateBehaviour::SETTING_ARROW_WIDTH, NavigateBehaviour::SETTING_ARROW_HEIGHT);
}

// The two halves meet without a gap: a window with top 100 and height 60 gives 100 to 130 here and
// 130 to 160 in lowerHalfRect.
CEGUI::Rectf ClickableOverlayManager::upperHalfRect(const CEGUI::Window* window)
{
    const CEGUI::Rectf r = screenRect(window);
    return CEGUI::Rectf(r.left(), r.top(), r.right(), r.top() + r.getHeight() * 0.5f);
}

CEGUI::Rectf ClickableOverlayManager::lowerHalfRect(const CEGUI::Window* window)
{
    const CEGUI::Rectf r = screenRect(window);
    return CEGUI::Rectf(r.left(), r.top() + r.getHeight() - r.getHeight() * 0.5f, r.right(), r.bottom());
}

CEGUI::Window* ClickableOverlayManager::createClickableButton()
{
    GuiLock lock;
    CEGUI::Window* catcher = CEGUI::WindowManager::getSingleton().createWindow("taharezlook/InvisibleVorneButton");
    catcher->setSize(CEGUI::USize(CEGUI::UDim(0, 10000), CEGUI::UDim(0, 10000)));
    // The order matters: CEGUI lets only an active window capture input, so the button has to be
    // on screen and activated before captureInput. The manager keeps no record of it, so removing
    // it is up to the caller.
    gui07::setGUISheet(catcher);
    catcher->activate();
    catcher->captureInput();
    return catcher;
}
