/*
 * Draws the dialogue and gathers the mouse input for it. enter() measures the text-box sprite,
 * works out one layout from it and builds the sprites, texts and invisible buttons, which stay
 * until exit(). The button handlers just store an index, readPointer() passes the stored values to
 * the dialogue on the next frame, and sync() then shows the dialogue's new state. Copies of the
 * shown texts let sync() skip unchanged strings. exit() must clear those copies along with the
 * objects, since the next enter() starts with blank texts.
 */
#include "src/Game/DialogueStateView.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>

#include "engine/scene/PRootNode.h"
#include "foundation/GuiLock.h"
#include "foundation/InputMapping/DeviceHints.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/Sprite.h"
#include "guirenderer/Gui07.h"
#include "src/Game/MapState/dialogue/DialogueState.h"
#include "src/Game/MapState/dialogue/MultipleChoiceBox.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"

namespace {

constexpr int32_t kBoxLayer = 8;
// The anchor values here fit row times 3 plus column on a three by three grid: 1 is top centre, 3
// middle left, 4 the centre and 7 bottom centre.
constexpr int32_t kBoxAnchorTopCentre = 1;
constexpr int32_t kAnchorBottomCentre = 7;
constexpr int32_t kAnchorMiddleCentre = 4;
constexpr int32_t kAnchorMiddleLeft = 3;
constexpr float kBoxTop = 750.0f;
constexpr float kMargin = 24.0f;
constexpr float kRowHeight = 50.0f;
constexpr float kDigitSpacing = 150.0f;
constexpr float kPlateInset = 60.0f;
constexpr float kPlatePadding = 16.0f;
constexpr int32_t kTextPool = 1;
constexpr float kGuiWidth = 1920.0f;
constexpr float kHintLineHeight = 36.0f;
// In front of the box's layer (a layer's sprites lie within 0.95 above its number).
constexpr float kTextDepth = 9.5f;
// The sample fonts share one colour; the selected entry's font is told apart by a tint.
constexpr int32_t kSelectedFont = 10;

// Sprites start hidden and are shown by enter() or a sync step. The result is null if creation
// fails, and callers carry on without that sprite.
Sprite* makeSprite(int32_t row, float x, float y, int32_t anchor)
{
    Sprite* sprite = NewSpriteManager::createSprite(spritePathOfRow(row), x, y, kBoxLayer, false);
    if (!sprite) return nullptr;
    sprite->setSpriteIndex(row);
    sprite->setAnchor(static_cast<uint32_t>(anchor));
    sprite->setPosition(x, y);
    sprite->setVisible(false);
    return sprite;
}

// Takes the pointer by reference so that the caller's field becomes null and a second call does
// nothing.
void destroySprite(Sprite*& sprite)
{
    if (sprite) NewSpriteManager::destroySprite(sprite);
    sprite = nullptr;
}

// Alignment 0, 0 is used for texts placed by their centre, 1, 1 for the line placed by its top
// left corner, and 2, 1 for the hint placed by its right end. Like sprites, texts start hidden and
// may be null.
BitmapText* makeText(int32_t font, int32_t horizontal, int32_t vertical)
{
    BitmapText* text = BitmapTextPool::createByFontIndex(font, kTextPool, kTextDepth);
    if (!text) return nullptr;
    if (fixedHudScene && fixedHudScene->root) text->attachTo(fixedHudScene->root);
    text->setAlignment(horizontal, vertical);
    text->setVisible(false);
    return text;
}

void destroyText(BitmapText*& text)
{
    if (text) BitmapTextPool::destroy(text);
    text = nullptr;
}

void showSprite(Sprite* sprite, bool shown)
{
    if (sprite) sprite->setVisible(shown);
}

void showText(BitmapText* text, bool shown)
{
    if (text) text->setVisible(shown);
}

void tint(BitmapText* text, int32_t font)
{
    if (!text) return;
    // The speaker's name uses font 10 as well, so it gets this tint too.
    if (font == kSelectedFont)
        text->setRGB(1.0f, 0.85f, 0.35f);
    else
        text->setRGB(1.0f, 1.0f, 1.0f);
}

// Characters of UTF-8 text within its first `bytes` bytes.
int32_t charsIn(const std::string& text, size_t bytes)
{
    int32_t count = 0;
    // Continuation bytes in UTF-8 have the form 10xxxxxx and are not counted. For "aé" (61 C3 A9),
    // 1 byte gives 1 character, and 2 or 3 bytes give 2, so a character cut in the middle counts
    // as whole. A byte count beyond the end stops at the end of the text.
    for (size_t i = 0; i < bytes && i < text.size(); ++i)
        if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
}

CEGUI::Window* makeButton(CEGUI::Window* parent)
{
    // The parent must exist. The button belongs to it as a child, which is why exit() destroys the
    // root window and merely nulls the button pointers.
    CEGUI::Window* button = CEGUI::WindowManager::getSingleton().createWindow("taharezlook/InvisibleVorneButton");
    parent->addChild(button);
    button->setVisible(false);
    // Quick repeated clicks (an arrow, a digit) each count as a press.
    button->setWantsMultiClickEvents(false);
    return button;
}

}  // namespace

// Takes the sprite's unscaled size. For a 1920 frame, offset 0 and a 1600 x 300 sprite, the scale
// is 1, the box spans x 160 to 1760 from y 750, the text starts at 184, 774 and is 1528 x 165, and
// the hint's corner is at 1736, 1026.
DialogueLayout layoutDialogue(float screenWidth, float verticalOffset, float spriteWidth, float spriteHeight)
{
    DialogueLayout l;
    l.boxX = screenWidth / 2.0f;
    l.boxY = kBoxTop - verticalOffset;
    // The box takes at most 85% of the frame and is never enlarged. At 1440 wide, a 1600 sprite
    // gets 0.85 * 1440 / 1600 = 0.765 and becomes 1224 wide. A sprite without width keeps scale 1,
    // which avoids a division by zero.
    l.boxScale = spriteWidth > 0.0f ? std::min(1.0f, 0.85f * screenWidth / spriteWidth) : 1.0f;
    l.boxWidth = spriteWidth * l.boxScale;
    // The box is scaled on both axes on a narrow frame: what stands inside follows its height.
    l.spriteHeight = spriteHeight * l.boxScale;
    l.hintX = l.boxX + l.boxWidth / 2.0f - kMargin;
    l.hintY = l.boxY + l.spriteHeight - kMargin;
    l.textX = l.boxX - l.boxWidth / 2.0f + kMargin;
    l.textY = l.boxY + kMargin;
    // Takes off three margins: 24 on the left and 48 on the right.
    l.textWidth = l.boxWidth - 72.0f;
    l.textHeight = 0.55f * l.spriteHeight;
    l.optionX[0] = l.textX + l.textWidth / 3.0f;
    l.optionX[1] = l.textX + 2.0f * l.textWidth / 3.0f;
    l.optionY = l.textY + l.textHeight - 10.0f;
    for (int32_t r = 0; r < 3; ++r) l.rowY[r] = l.boxY + 80.0f + kRowHeight * static_cast<float>(r);
    return l;
}

float numberDigitX(const DialogueLayout& layout, int32_t digits, int32_t position)
{
    // Digit 0 (units) rightmost; the row of digits centred on the box.
    const float left = layout.boxX - kDigitSpacing * static_cast<float>(digits - 1) / 2.0f;
    // With three digits and the box centred at 960, left is 810: position 0 lands at 1110,
    // position 1 at 960 and position 2 at 810.
    return left + kDigitSpacing * static_cast<float>(digits - 1 - position);
}

DialogueStateView::~DialogueStateView()
{
    // Does nothing after an earlier exit(). If the view is still built, the sprite manager, text
    // pool and GUI must still be working here.
    exit();
}

void DialogueStateView::enter(DialogueState& dialogue)
{
    // Entering twice replaces the earlier set of objects instead of adding a second one.
    exit();
    if (!dialogue.isEntered()) return;
    // Set before anything is built, because the sync() at the end needs it and exit() cleans up
    // only when it is set.
    m_built = true;
    const float width = dialogueServices().screenWidth();
    // Turns HUD x values into GUI x values. With a HUD 1440 wide the factor is 1.333, so HUD x 720
    // becomes GUI x 960.
    m_guiScaleX = width > 0.0f ? kGuiWidth / width : 1.0f;
    // The box comes before the layout, which is worked out from its size. If the sprite is
    // missing, 1600 x 300 stands in, so the texts and buttons still get usable places.
    m_box = makeSprite(TEXT_BOX_SPRITE, width / 2.0f, kBoxTop - dialogue.verticalOffset(), kBoxAnchorTopCentre);
    const float spriteWidth = m_box ? m_box->getWidth() : 1600.0f;
    const float spriteHeight = m_box ? m_box->getHeight() : 300.0f;
    m_layout = layoutDialogue(width, dialogue.verticalOffset(), spriteWidth, spriteHeight);
    if (m_box) {
        m_box->setScale(m_layout.boxScale, m_layout.boxScale);
        m_box->setVisible(true);
    }
    m_plate[0] = makeSprite(PLATE_LEFT_SPRITE, 0, 0, kAnchorMiddleLeft);
    m_plate[1] = makeSprite(PLATE_MIDDLE_SPRITE, 0, 0, kAnchorMiddleLeft);
    m_plate[2] = makeSprite(PLATE_RIGHT_SPRITE, 0, 0, kAnchorMiddleLeft);
    m_arrows[0] = makeSprite(UP_ARROW_SPRITE, m_layout.textX, m_layout.textY + 12.0f, kBoxAnchorTopCentre);
    m_arrows[1] = makeSprite(DOWN_ARROW_SPRITE, m_layout.textX, m_layout.textY + m_layout.textHeight - 12.0f,
                             kAnchorBottomCentre);
    buildTexts();
    buildButtons();
    // Fills in the current content at once, so the screen does not stay blank until the next
    // update.
    sync(dialogue);
}

// Needs m_layout to be filled in. The name gets its position in syncNamePlate(), and the digits
// are made only when a number box first opens.
void DialogueStateView::buildTexts()
{
    m_line = makeText(LINE_FONT, 1, 1);
    if (m_line) {
        m_line->setPosition(m_layout.textX, m_layout.textY);
        // The line wraps within the text area, so long lines stay inside the box.
        m_line->setWrap(true, m_layout.textWidth, m_layout.textHeight);
    }
    m_name = makeText(NAME_FONT, 0, 0);
    // Right-aligned, its line ending at the hint's corner.
    m_hint = makeText(HINT_FONT, 2, 1);
    if (m_hint) m_hint->setPosition(m_layout.hintX, m_layout.hintY - kHintLineHeight);
    for (int32_t i = 0; i < 2; ++i) {
        m_options[i] = makeText(kSelectedFont, 0, 0);
        if (m_options[i]) m_options[i]->setPosition(m_layout.optionX[i], m_layout.optionY);
    }
    for (int32_t r = 0; r < 3; ++r) {
        m_rows[r] = makeText(kSelectedFont, 0, 0);
        if (m_rows[r]) m_rows[r]->setPosition(m_layout.boxX, m_layout.rowY[r]);
    }
}

void DialogueStateView::buildButtons()
{
    GuiLock lock;
    // Without a GUI the button pointers stay null. placeButton() skips those, so the dialogue is
    // still drawn but takes no clicks.
    if (!gui07::hasSystem()) return;
    // A full-screen catcher as the sheet: the map under the dialogue gets no clicks.
    m_savedSheet = gui07::getGUISheet();
    m_root = ClickableOverlayManager::createClickableButton();
    if (!m_root) return;
    // The catcher holds the input; the buttons on it still get the clicks over them.
    m_root->setDistributesCapturedInputs(true);
    for (int32_t i = 0; i < 2; ++i) {
        m_optionButtons[i] = makeButton(m_root);
        // The handlers capture this, so the buttons must not outlive the view. They just record
        // the index, and returning true marks the event as handled. Acting later, in
        // readPointer(), keeps windows from being torn down inside their own event. A second click
        // before the next frame replaces the first.
        m_optionButtons[i]->subscribeEvent(CEGUI::Window::EventMouseButtonDown, [this, i](const CEGUI::EventArgs&) {
            m_optionClick = i;
            return true;
        });
        m_arrowButtons[i] = makeButton(m_root);
        m_arrowButtons[i]->subscribeEvent(CEGUI::Window::EventMouseButtonDown, [this, i](const CEGUI::EventArgs&) {
            m_arrowClick = i;
            return true;
        });
    }
    for (int32_t r = 0; r < 3; ++r) {
        m_rowButtons[r] = makeButton(m_root);
        // Hover is recorded on movement only, so a pointer at rest on a row does not report it
        // again every frame.
        m_rowButtons[r]->subscribeEvent(CEGUI::Window::EventMouseMove, [this, r](const CEGUI::EventArgs&) {
            m_rowHover = r;
            return true;
        });
        m_rowButtons[r]->subscribeEvent(CEGUI::Window::EventMouseButtonDown, [this, r](const CEGUI::EventArgs&) {
            m_rowPress = r;
            return true;
        });
    }
    for (int32_t d = 0; d < NUMBER_BOX_MAX_DIGITS; ++d)
        for (int32_t half = 0; half < 2; ++half) {
            m_digitButtons[d][half] = makeButton(m_root);
            m_digitButtons[d][half]->subscribeEvent(CEGUI::Window::EventMouseButtonDown,
                                                    [this, d, half](const CEGUI::EventArgs&) {
                                                        m_digitClick = d;
                                                        m_digitUp = half == 0;
                                                        return true;
                                                    });
        }
    // The hint's two parts (continue or accept, skip or cancel) as buttons over its halves: the
    // GUI's own buttons are not drawn over the map, the hint text is.
    for (int32_t i = 0; i < 2; ++i) {
        m_hintButtons[i] = makeButton(m_root);
        m_hintButtons[i]->subscribeEvent(CEGUI::Window::EventMouseButtonDown, [this, i](const CEGUI::EventArgs&) {
            m_hintClick = i;
            return true;
        });
    }
}

void DialogueStateView::readPointer(DialogueState& dialogue)
{
    if (!m_built) return;
    // An index of -1 means that nothing happened since the last frame.
    if (m_hintClick >= 0) dialogue.clickHint(m_hintClick);
    if (m_optionClick >= 0) dialogue.clickOption(m_optionClick);
    // Hover goes before press, so when both arrive in one frame the press has the last word.
    if (MultipleChoiceBox* box = dialogue.choiceBox()) {
        if (m_rowHover >= 0) box->hoverRow(m_rowHover);
        if (m_rowPress >= 0) box->pressRow(m_rowPress);
        if (m_arrowClick >= 0) box->clickArrow(m_arrowClick);
    }
    if (NumberBox* box = dialogue.numberBox())
        if (m_digitClick >= 0) box->clickDigit(m_digitClick, m_digitUp);
    // Cleared even when no box took them, so a click made now cannot act on a box that opens
    // later.
    m_optionClick = m_rowHover = m_rowPress = m_arrowClick = m_digitClick = m_hintClick = -1;
}

// Sets font, text and tint together. Callers that need the width measure after this call, since it
// depends on both font and text.
void DialogueStateView::setText(BitmapText* text, const std::string& utf8, int32_t font)
{
    if (!text) return;
    text->setFontByIndex(font);
    text->setTextUtf8(utf8.c_str());
    tint(text, font);
}

// Callers hold a GuiLock. Only x and width are scaled, as the HUD and the GUI differ in width
// alone: with a HUD 1440 wide, x 90 and width 300 become 120 and 400.
void DialogueStateView::placeButton(CEGUI::Window* button, float x, float y, float width, float height, bool shown)
{
    if (!button) return;
    // The GUI spans the window as 1920 x 1080 whatever the HUD frame's width.
    button->setPosition(CEGUI::UVector2(CEGUI::UDim(0, x * m_guiScaleX), CEGUI::UDim(0, y)));
    button->setSize(CEGUI::USize(CEGUI::UDim(0, width * m_guiScaleX), CEGUI::UDim(0, height)));
    button->setVisible(shown);
}

void DialogueStateView::sync(DialogueState& dialogue)
{
    if (!m_built) return;
    showSprite(m_box, true);

    if (m_line) {
        if (dialogue.lineText() != m_shownLine) {
            m_shownLine = dialogue.lineText();
            m_line->setTextUtf8(m_shownLine.c_str());
        }
        // printedChars() is a byte position while showChars() counts characters, hence the
        // conversion. It runs every time because printing moves on while the text stays the same.
        m_line->showChars(charsIn(m_shownLine, dialogue.printedChars()));
        m_line->setVisible(!m_shownLine.empty());
    }
    // The hint's button glyphs follow the device in use, changing with it while the dialogue is open.
    const std::string hint = hintGlyphsForActiveDeviceUtf8(dialogue.hintText());
    // The hint's buttons are placed only here, so they move when the hint text changes.
    if (m_hint && hint != m_shownHint) {
        m_shownHint = hint;
        setText(m_hint, m_shownHint, HINT_FONT);
        m_hint->setVisible(true);
        GuiLock lock;
        // w is half the hint's width, one half per button. A hint 400 wide and 24 high that ends
        // at 1736, 1026 gives buttons 200 x 40 at x 1336 and 1536, with their top at 986.
        const float w = m_hint->getWidth() / 2.0f, h = std::max(m_hint->getHeight(), 30.0f) + 10.0f;
        for (int32_t i = 0; i < 2; ++i)
            placeButton(m_hintButtons[i], m_layout.hintX - 2.0f * w + w * static_cast<float>(i), m_layout.hintY - h, w,
                        h, !m_shownHint.empty());
    }
    syncNamePlate(dialogue);
    syncOptions(dialogue);
    syncChoices(dialogue);
    syncDigits(dialogue);
    syncPortraits(dialogue);
}

void DialogueStateView::syncNamePlate(DialogueState& dialogue)
{
    const int32_t side = dialogue.currentEntry().rightSide ? 1 : 0;
    // Both an id and a text are needed; otherwise the whole plate is hidden.
    const bool named = dialogue.nameId(side) >= 0 && !dialogue.nameText().empty();
    if (!named) {
        showText(m_name, false);
        for (Sprite* s : m_plate) showSprite(s, false);
        return;
    }
    if (!m_name) return;
    // Geometry is worked out only when the name or side changes. m_nameSide starts at -1, which
    // matches neither side and forces the first placement. A name that was hidden and returns
    // unchanged keeps its old place.
    if (dialogue.nameText() != m_shownName || side != m_nameSide) {
        m_shownName = dialogue.nameText();
        m_nameSide = side;
        setText(m_name, m_shownName, NAME_FONT);
        // A name 200 wide needs 232 with padding. With end pieces of 40 the plate is 312 wide, so
        // for a box from 160 to 1760 it starts at 220 on the left side or 1388 on the right.
        const float nameWidth = m_name->getWidth() + 2.0f * kPlatePadding;
        const float endWidth = m_plate[0] ? m_plate[0]->getWidth() : 0.0f;
        const float middleWidth = m_plate[1] ? m_plate[1]->getWidth() : 1.0f;
        const float plateHeight = m_plate[1] ? m_plate[1]->getHeight() : 48.0f;
        const float total = nameWidth + 2.0f * endWidth;
        const float boxLeft = m_layout.boxX - m_layout.boxWidth / 2.0f;
        const float boxRight = m_layout.boxX + m_layout.boxWidth / 2.0f;
        // The plate stands on the box's top edge, at the speaker's end; mirrored on the right.
        const float left = side ? boxRight - kPlateInset - total : boxLeft + kPlateInset;
        // The pieces are anchored at their vertical centre, so half the height above boxY puts
        // their lower edge on the box's top.
        const float y = m_layout.boxY - plateHeight / 2.0f;
        // ends[0] is whichever piece stands leftmost. On the right side the two end pieces swap
        // places and are flipped, which mirrors the plate.
        Sprite* ends[2] = {side ? m_plate[2] : m_plate[0], side ? m_plate[0] : m_plate[2]};
        if (ends[0]) {
            ends[0]->setFlip(side != 0, false);
            ends[0]->setPosition(left, y);
        }
        if (m_plate[1]) {
            // The middle piece is stretched to the padded name: 232 over a piece 58 wide gives a
            // scale of 4. The lower bound of 1 avoids a division by zero.
            m_plate[1]->setScale(nameWidth / std::max(1.0f, middleWidth), 1.0f);
            m_plate[1]->setPosition(left + endWidth, y);
        }
        if (ends[1]) {
            ends[1]->setFlip(side != 0, false);
            ends[1]->setPosition(left + endWidth + nameWidth, y);
        }
        m_name->setPosition(left + endWidth + nameWidth / 2.0f, y);
    }
    for (Sprite* s : m_plate) showSprite(s, true);
    showText(m_name, true);
}

void DialogueStateView::syncOptions(DialogueState& dialogue)
{
    const bool shown = dialogue.isBoxOpen() && dialogue.boxKind() == DIALOGUE_BOX_YES_NO;
    for (int32_t i = 0; i < 2; ++i) {
        BitmapText* text = m_options[i];
        if (!text) continue;
        if (shown) {
            if (dialogue.optionText(i) != m_shownOption[i]) {
                m_shownOption[i] = dialogue.optionText(i);
                text->setTextUtf8(m_shownOption[i].c_str());
            }
            // The font is set on each pass, as it marks the selected option and can change while
            // the text stays the same.
            const int32_t font = dialogue.optionFont(i);
            text->setFontByIndex(font);
            tint(text, font);
        }
        text->setVisible(shown);
        GuiLock lock;
        // Measured after the text and font are set. Short words still get an area of at least 160
        // x 60, centred on the option.
        const float w = std::max(text->getWidth(), 120.0f) + 40.0f;
        const float h = std::max(text->getHeight(), 40.0f) + 20.0f;
        placeButton(m_optionButtons[i], m_layout.optionX[i] - w / 2.0f, m_layout.optionY - h / 2.0f, w, h, shown);
    }
}

void DialogueStateView::syncChoices(DialogueState& dialogue)
{
    MultipleChoiceBox* box = dialogue.choiceBox();
    const bool shown = box && dialogue.isBoxOpen() && dialogue.boxKind() == DIALOGUE_BOX_CHOICE;
    for (int32_t r = 0; r < 3; ++r) {
        BitmapText* text = m_rows[r];
        // The three rows are a window onto the list. With firstVisible() at 2 and 4 choices, rows
        // 0 and 1 show choices 2 and 3, and row 2 would be choice 4 and is hidden. The box may be
        // null, so it is read only when shown is true.
        const int32_t choice = shown ? box->firstVisible() + r : -1;
        const bool rowShown = shown && choice < box->count();
        if (text && rowShown) {
            const std::string label = dialogueServices().getString(box->group(choice), box->id(choice));
            // Comparing labels also catches scrolling, when the same row comes to stand for
            // another choice.
            if (label != m_shownRow[r]) {
                m_shownRow[r] = label;
                text->setTextUtf8(label.c_str());
            }
            text->setFontByIndex(box->rowFont(r));
            tint(text, box->rowFont(r));
        }
        showText(text, rowShown);
        GuiLock lock;
        placeButton(m_rowButtons[r], m_layout.boxX - m_layout.textWidth / 2.0f, m_layout.rowY[r] - kRowHeight / 2.0f,
                    m_layout.textWidth, kRowHeight, rowShown);
    }
    showSprite(m_arrows[0], shown && box->upperArrowShown());
    showSprite(m_arrows[1], shown && box->lowerArrowShown());
    GuiLock lock;
    for (int32_t i = 0; i < 2; ++i) {
        Sprite* arrow = m_arrows[i];
        const float w = arrow ? std::max(arrow->getWidth(), 48.0f) : 48.0f;
        const float h = arrow ? std::max(arrow->getHeight(), 32.0f) : 32.0f;
        // The upper arrow hangs from its top edge and the lower one stands on its bottom edge, so
        // the lower button's top is one height further up. With textY 774, textHeight 165 and h
        // 32, the tops are 786 and 895.
        const float top = i == 0 ? m_layout.textY + 12.0f : m_layout.textY + m_layout.textHeight - 12.0f - h;
        // The click areas depend on there being more than one choice, not on whether the arrow is
        // drawn.
        placeButton(m_arrowButtons[i], m_layout.textX - w / 2.0f, top, w, h, shown && box->count() > 1);
    }
}

void DialogueStateView::syncDigits(DialogueState& dialogue)
{
    NumberBox* box = dialogue.numberBox();
    const bool shown = box && dialogue.isBoxOpen() && dialogue.boxKind() == DIALOGUE_BOX_NUMBER;
    // Zero digits when no number box is open, so the loop below hides every digit and its buttons.
    const int32_t digits = shown ? box->digits() : 0;
    const float y = m_layout.boxY + 150.0f;
    // The digit arrays in the class hold 4 entries, so NUMBER_BOX_MAX_DIGITS must not exceed 4.
    for (int32_t d = 0; d < NUMBER_BOX_MAX_DIGITS; ++d) {
        const bool digitShown = d < digits;
        // Frames and texts are made the first time a digit is needed, then hidden and reused until
        // exit().
        if (digitShown && !m_digitFrames[d])
            m_digitFrames[d] = makeSprite(DIGIT_FRAME_SPRITE, 0, 0, kAnchorMiddleCentre);
        if (digitShown && !m_digits[d]) m_digits[d] = makeText(DIGIT_FONT, 0, 0);
        const float x = digitShown ? numberDigitX(m_layout, digits, d) : 0.0f;
        if (digitShown) {
            if (m_digitFrames[d]) m_digitFrames[d]->setPosition(x, y);
            if (m_digits[d]) {
                // Builds a one-character string, so digitAt() has to be 0 to 9: 7 gives "7".
                const char text[2] = {static_cast<char>('0' + box->digitAt(d)), 0};
                setText(m_digits[d], text, d == box->selectedDigit() ? kSelectedFont : DIGIT_FONT);
                m_digits[d]->setPosition(x, y);
            }
        }
        showSprite(m_digitFrames[d], digitShown);
        showText(m_digits[d], digitShown);
        GuiLock lock;
        // The two areas meet at the digit's centre line. Each is 120 wide while digits stand 150
        // apart, which leaves a gap of 30 between neighbours.
        placeButton(m_digitButtons[d][0], x - 60.0f, y - 80.0f, 120.0f, 80.0f, digitShown);
        placeButton(m_digitButtons[d][1], x - 60.0f, y, 120.0f, 80.0f, digitShown);
    }
}

void DialogueStateView::syncPortraits(DialogueState& dialogue)
{
    // The map's sprite layer makes the portraits in the world scene (and its HUD scene fades out
    // while the dialogue shows): they stand in the screen's fixed frame with the text box.
    for (int32_t s = 0; s < 2; ++s)
        if (DialoguePortrait* p = dialogue.side(s).getPortrait())
            if (p->sprite && p->sprite->inWorldScene) p->sprite->attachToScene(false);
}

void DialogueStateView::exit()
{
    if (!m_built) return;
    // Cleared first, so further calls return at once. enter(), the destructor and the screen's
    // unload all rely on that.
    m_built = false;
    {
        GuiLock lock;
        if (m_root) {
            // The old sheet returns only if the catcher is still the active one; otherwise a sheet
            // set since then would be pushed aside.
            if (gui07::getGUISheet() == m_root) gui07::setGUISheet(m_savedSheet);
            // The catcher holds the input, so it lets go before it is destroyed.
            m_root->releaseInput();
            gui07::destroyWindow(m_root);
        }
        m_root = nullptr;
        m_savedSheet = nullptr;
    }
    // These windows were children of the root, so their pointers are no longer valid and are
    // dropped without destroying them one by one.
    std::fill(std::begin(m_optionButtons), std::end(m_optionButtons), nullptr);
    std::fill(std::begin(m_hintButtons), std::end(m_hintButtons), nullptr);
    std::fill(std::begin(m_rowButtons), std::end(m_rowButtons), nullptr);
    std::fill(std::begin(m_arrowButtons), std::end(m_arrowButtons), nullptr);
    for (auto& pair : m_digitButtons) pair[0] = pair[1] = nullptr;
    destroySprite(m_box);
    for (Sprite*& s : m_plate) destroySprite(s);
    for (Sprite*& s : m_arrows) destroySprite(s);
    for (Sprite*& s : m_digitFrames) destroySprite(s);
    destroyText(m_line);
    destroyText(m_name);
    destroyText(m_hint);
    for (BitmapText*& t : m_options) destroyText(t);
    for (BitmapText*& t : m_rows) destroyText(t);
    for (BitmapText*& t : m_digits) destroyText(t);
    // The next enter() makes new, blank texts. If a copy survived and the same line came again,
    // sync() would see no change and leave the text blank.
    m_shownLine.clear();
    m_shownName.clear();
    m_shownHint.clear();
    for (std::string& s : m_shownOption) s.clear();
    for (std::string& s : m_shownRow) s.clear();
    m_nameSide = -1;
    // Clicks not yet handed over are dropped, so they cannot reach the next dialogue.
    m_optionClick = m_rowHover = m_rowPress = m_arrowClick = m_digitClick = m_hintClick = -1;
}
