/*
 * Runs the dialogue screen as a set of phases. Lines wait in a ring buffer: enter() shows the
 * first, advance() moves to the next, and update() moves portraits, types out text and routes
 * input each frame. showEntry() sets up the speaker's side, name and portrait before layout()
 * restarts the typing. An open box takes input away from advance(), and its answer goes into a
 * file-level result that exit() leaves alone, so it can be read after the dialogue is gone.
 * Closing is a phase too: update() slides the portraits out and pops the state.
 */
#include "src/Game/MapState/dialogue/DialogueState.h"

#include "src/Game/MapState/dialogue/MultipleChoiceBox.h"
#include "foundation/Util.h"

namespace {

constexpr const char* kSelect = "Orvix_SFX/UI/Menu_Select";
constexpr const char* kSelectMinor = "Orvix_SFX/UI/Menu_Select_Minor";
constexpr const char* kBack = "Orvix_SFX/UI/Menu_Back";
constexpr const char* kScroll = "Orvix_SFX/UI/Menu_Scroll";

constexpr int32_t kHintStringFirst = 542;   // 542..546
constexpr int32_t kDefaultYesLabel = 145;
constexpr int32_t kDefaultNoLabel = 146;

DialogueServices s_neutral;
DialogueServices* s_services = &s_neutral;

// Yes/no questions store 1 for yes and 0 for no, choices the selected index, number boxes the
// value; -1 is a cancelled box.
int32_t s_boxResult = 1;
// The campaign's lines (string group 1) until something else asks for its own group; a battle gives
// the group back when it ends.
int32_t s_context = 1;

}  // namespace

DialogueServices& dialogueServices()
{
    return *s_services;
}

// Null puts the neutral services back, so s_services always points at something. The object is not
// owned here and has to outlive its use.
void setDialogueServices(DialogueServices* services)
{
    s_services = services ? services : &s_neutral;
}

int32_t getBoxResult()
{
    return s_boxResult;
}

void setBoxResult(int32_t value)
{
    s_boxResult = value;
}

// The previous group is handed back so that a caller can restore it later.
int32_t setDialogueContext(int32_t group)
{
    const int32_t previous = s_context;
    s_context = group;
    return previous;
}

int32_t getDialogueContext()
{
    return s_context;
}

DialogueState::DialogueState() = default;

DialogueState::~DialogueState()
{
    delete m_choiceBox;
    delete m_numberBox;
}

// ---- queueing ----

void DialogueState::addText(bool leftSide, int32_t portrait, int32_t textId, int32_t nameId, int32_t textGroup)
{
    fatalCheck(m_count < DIALOGUE_QUEUE_CAPACITY, "[DialogueState::addText] No more room for new text.\n");
    // With 32 lines queued the computed slot is the head again, so storing a 33rd would overwrite
    // the next line to show.
    if (m_count >= DIALOGUE_QUEUE_CAPACITY) return;
    // While this is set, update() neither waits for a portrait to arrive nor, when closing, for
    // one to leave.
    m_noPortrait = portrait < 0;
    const DialogueEntry entry{portrait, textId, textGroup, nameId, leftSide ? 0 : 1};
    // With the dialogue on screen and nothing waiting, the line bypasses the queue and replaces
    // the current one at once. This also restarts a dialogue that had run out of lines.
    if (m_entered && m_count == 0) {
        showEntry(entry);
        return;
    }
    // The index wraps: with the head at 30 and 5 lines queued, the new one goes to slot 35 % 32 =
    // 3.
    m_queue[(m_head + m_count) % DIALOGUE_QUEUE_CAPACITY] = entry;
    ++m_count;
}

void DialogueState::addSpeakerText(bool leftSide, int32_t portrait, int32_t textId, int32_t nameId)
{
    addText(leftSide, portrait, textId, nameId, s_context);
}

void DialogueState::addTextInContext(int32_t textId)
{
    // Without a name or portrait, showEntry() leaves the portraits as they are and only clears the
    // right side's speaker.
    addText(false, -1, textId, -1, s_context);
}

// ---- boxes ----

void DialogueState::setBoxKind(int32_t kind)
{
    m_boxKind = kind;
    dialogueServices().hideTalkIcon();
    if (kind == DIALOGUE_BOX_YES_NO) {
        m_boxOpen = true;
        s_boxResult = 1;
        // Negative labels stand for the default strings. Since they are reset here,
        // setYesNoLabels() has to come after setBoxKind().
        m_yesLabel = m_noLabel = -1;
    }
}

void DialogueState::setYesNoLabels(int32_t yesId, int32_t noId)
{
    m_yesLabel = yesId;
    m_noLabel = noId;
    // A question asked while the dialogue shows has its options already laid out.
    if (m_entered && m_boxOpen) layoutOptions();
}

void DialogueState::openNumberBox(int32_t start, int32_t maximum)
{
    if (!m_numberBox) m_numberBox = new NumberBox();
    m_numberBox->open(start, maximum);
    m_boxOpen = true;
}

void DialogueState::addChoice(int32_t textId, int32_t group)
{
    if (!m_choiceBox) m_choiceBox = new MultipleChoiceBox();
    m_choiceBox->addChoice(group, textId);
    m_boxOpen = true;
}

void DialogueState::acceptBox(int32_t value)
{
    s_boxResult = value;
    dialogueServices().playSound(kSelect);
    closeBox(true);
}

void DialogueState::cancelBox()
{
    s_boxResult = -1;
    dialogueServices().playSound(kBack);
    closeBox(false);
}

// Answering a box ends the whole dialogue: the closing phase makes update() pop the state, and
// exit() drops lines still queued.
void DialogueState::closeBox(bool)
{
    m_boxOpen = false;
    m_phase = DIALOGUE_CLOSING;
}

void DialogueState::selectOption(int32_t result)
{
    // Pressing toward the option already selected makes no sound.
    if (s_boxResult != result) dialogueServices().playSound(kScroll);
    s_boxResult = result;
    layout();
}

// Options and results are numbered in opposite ways: option 0 is yes, which is result 1, and
// option 1 is no, which is result 0.
int32_t DialogueState::optionFont(int32_t option) const
{
    return (option == 0 ? s_boxResult == 1 : s_boxResult == 0) ? 10 : 6;
}

void DialogueState::handleBoxInput()
{
    if (!m_boxOpen) return;
    DialogueServices& s = dialogueServices();
    switch (m_boxKind) {
    case DIALOGUE_BOX_YES_NO:
        // The selection already lives in s_boxResult, kept current by selectOption(), so accepting
        // only has to close.
        if (s.isPressed("MenuOkContinue")) {
            s.playSound(kSelect);
            closeBox(true);
        } else if (s.isPressed("MenuCancelBack") || s.isPressed("MenuCancelBackAlt")) {
            cancelBox();
        } else if (s.isPressed("Left")) {
            selectOption(1);
        } else if (s.isPressed("Right")) {
            selectOption(0);
        }
        break;
    case DIALOGUE_BOX_CHOICE:
        if (m_choiceBox) {
            // The choice and number boxes play their own sounds and keep their own selection, so
            // the answer is copied here directly; acceptBox() would play the select sound twice.
            const BoxAnswer a = m_choiceBox->handleInput(s);
            if (a == BoxAnswer::Accept) {
                s_boxResult = m_choiceBox->selected();
                closeBox(true);
            } else if (a == BoxAnswer::Cancel) {
                s_boxResult = -1;
                closeBox(false);
            }
        }
        break;
    case DIALOGUE_BOX_NUMBER:
        if (m_numberBox) {
            const BoxAnswer a = m_numberBox->handleInput(s);
            if (a == BoxAnswer::Accept) {
                s_boxResult = m_numberBox->value();
                closeBox(true);
            } else if (a == BoxAnswer::Cancel) {
                s_boxResult = -1;
                closeBox(false);
            }
        }
        break;
    default:
        break;
    }
}

// ---- portraits ----

void DialogueState::setPortraitSide0(int32_t portrait, bool swap)
{
    m_left.setPortrait(portrait, swap, m_entered, m_screenWidth);
}

void DialogueState::setPortraitSide1(int32_t portrait, bool swap)
{
    m_right.setPortrait(portrait, swap, m_entered, m_screenWidth);
}

bool DialogueState::anyPortraitIn(int32_t state)
{
    for (int32_t s = 0; s < 2; ++s)
        if (portraitOf(s) && portraitOf(s)->state == state) return true;
    return false;
}

void DialogueState::setPresentPortraits(int32_t state)
{
    for (int32_t s = 0; s < 2; ++s)
        if (portraitOf(s)) portraitOf(s)->setState(state);
}

// ---- showing ----

size_t DialogueState::printedChars() const
{
    if (m_printAll) return m_lineText.size();
    // Whole characters only, capped at the line's length: after 0.05 seconds 0.05 / 0.02 = 2.5, so
    // two are shown.
    const auto n = static_cast<size_t>(m_printTime / DIALOGUE_PRINT_SECONDS_PER_CHAR);
    return n < m_lineText.size() ? n : m_lineText.size();
}

void DialogueState::chooseHint()
{
    // The index is an offset from the first hint string, so a yes/no box with index 2 shows string
    // 544. An open box takes priority over the battle hint.
    int32_t index = 0;
    if (m_boxOpen)
        index = m_boxKind == DIALOGUE_BOX_YES_NO ? 2 : m_boxKind == DIALOGUE_BOX_CHOICE ? 3 : 4;
    else if (m_overBattle && !m_tutorial && !dialogueServices().isBattleOnStack())
        index = 1;
    m_hintText = m_hintStrings[index];
}

void DialogueState::layoutOptions()
{
    if (m_boxKind != DIALOGUE_BOX_YES_NO) return;
    DialogueServices& s = dialogueServices();
    m_optionText[0] = s.getString(0, m_yesLabel < 0 ? kDefaultYesLabel : m_yesLabel);
    m_optionText[1] = s.getString(0, m_noLabel < 0 ? kDefaultNoLabel : m_noLabel);
}

void DialogueState::showEntry(const DialogueEntry& entry)
{
    DialogueServices& s = dialogueServices();
    m_current = entry;
    m_speakingSide = entry.rightSide;
    // A reference, so the assignments below update the name remembered for the speaking side.
    int32_t& sideName = entry.rightSide ? m_rightNameId : m_leftNameId;
    if (entry.nameId < 0) {
        sideName = -1;
    } else {
        // The same speaker as last time on this side swaps the picture in place, while a new one
        // makes the old portrait slide out first. The comparison needs the old id, so sideName is
        // overwritten only afterwards.
        const bool swap = entry.nameId == sideName;
        if (entry.rightSide)
            setPortraitSide1(entry.portrait, swap);
        else
            setPortraitSide0(entry.portrait, swap);
        sideName = entry.nameId;
        m_nameText = s.getString(0, entry.nameId);
    }
    m_lineText = s.getString(entry.textGroup, entry.textId);
    if (!m_boxOpen) {
        const int32_t actor = s.findActorByKey(entry.nameId);
        if (actor > 0 && entry.nameId >= 0)
            s.showTalkIcon(actor);
        else
            s.hideTalkIcon();
    }
    layout();
    // This must follow layout(), which sets the phase to line shown.
    m_phase = DIALOGUE_WAIT_PORTRAIT;
}

void DialogueState::layout()
{
    m_printTime = 0.0f;
    // A question with an open box appears whole instead of being typed out.
    m_printAll = m_boxOpen;
    // The options and the hint follow the question, also one asked after the dialogue opened.
    if (m_boxOpen) {
        layoutOptions();
        chooseHint();
    }
    if (m_boxOpen && m_boxKind == DIALOGUE_BOX_CHOICE && !m_choiceBox) m_choiceBox = new MultipleChoiceBox();
    m_phase = DIALOGUE_LINE_SHOWN;
}

// ---- life cycle ----

void DialogueState::enter()
{
    DialogueServices& s = dialogueServices();
    m_entered = true;
    // update() holds back timing and keys until it has seen the sprites loaded.
    m_loaded = false;
    if (m_count == 0 && !m_boxOpen) {
        s.popDialogue();
        return;
    }
    m_screenWidth = s.screenWidth();
    if (s.isBattleOnStack()) m_verticalOffset = 300.0f;
    for (int32_t i = 0; i < 5; ++i) m_hintStrings[i] = s.getString(0, kHintStringFirst + i);
    // A box can be opened without any line; there is then no portrait to wait for.
    if (m_count == 0) {
        m_phase = DIALOGUE_WAIT_PORTRAIT;
        m_noPortrait = true;
        return;
    }
    // Copied out of the ring because its slot is free for new lines from here on.
    const DialogueEntry entry = m_queue[m_head];
    m_head = (m_head + 1) % DIALOGUE_QUEUE_CAPACITY;
    --m_count;
    m_noPortrait = true;
    // The sides create their remembered portraits before showEntry() asks for one. In the reverse
    // order enter() would find a portrait in place and discard the remembered one.
    m_right.enter(m_screenWidth);
    m_left.enter(m_screenWidth);
    chooseHint();
    showEntry(entry);
    layoutOptions();
    setPresentPortraits(PORTRAIT_LOADING);
    m_phase = DIALOGUE_WAIT_PORTRAIT;
    s.fadeOutHud();
    // layout() leaves the phase at line shown, so the opening line does not wait for its portrait.
    layout();
}

// Each press does one thing: cut a portrait's movement short, complete the typing, or move to the
// next line. The checks run in that order, so a half-typed line is never skipped.
void DialogueState::advance()
{
    if (m_phase == DIALOGUE_WAIT_PORTRAIT && anyPortraitIn(PORTRAIT_LOADING)) {
        setPresentPortraits(PORTRAIT_SHOWN);
        return;
    }
    if (m_phase == DIALOGUE_LINE_SHOWN && anyPortraitIn(PORTRAIT_SLIDING_OUT)) {
        setPresentPortraits(PORTRAIT_HIDDEN);
        return;
    }
    if (!isPrintComplete()) {
        m_printAll = true;
        return;
    }
    if (m_phase == DIALOGUE_WAIT_PORTRAIT) {
        const DialoguePortrait* l = portraitOf(0);
        const DialoguePortrait* r = portraitOf(1);
        auto settled = [](const DialoguePortrait* p) {
            return !p || p->state == PORTRAIT_SHOWN || p->state == PORTRAIT_HIDDEN;
        };
        // When the portraits present are all hidden, the new speaker has yet to come in, so the
        // press is ignored.
        const bool bothHidden = (!l || l->state == PORTRAIT_HIDDEN) && (!r || r->state == PORTRAIT_HIDDEN);
        if ((!l && !r) || (settled(l) && settled(r) && !bothHidden)) layout();
        return;
    }
    if (m_phase != DIALOGUE_LINE_SHOWN) return;
    DialogueServices& s = dialogueServices();
    s.playSound(kSelectMinor);
    if (m_count > 0) {
        const DialogueEntry entry = m_queue[m_head];
        m_head = (m_head + 1) % DIALOGUE_QUEUE_CAPACITY;
        --m_count;
        showEntry(entry);
    } else if (m_overBattle) {
        m_phase = DIALOGUE_CLOSING;
    } else if (m_tutorial) {
        m_phase = DIALOGUE_CLOSING;
        s.hideTalkIcon();
        m_tutorial = false;
    } else {
        // A map dialogue stays on screen after its last line, until close() is called or addText()
        // brings another.
        m_phase = DIALOGUE_NOTHING_QUEUED;
    }
}

void DialogueState::requestSkip()
{
    // A question has to be answered and cannot be skipped.
    if (m_boxKind != DIALOGUE_BOX_NONE) return;
    DialogueServices& s = dialogueServices();
    s.playSound(kSelectMinor);
    if (m_overBattle || m_tutorial) {
        if (s.isBattleOnStack()) {
            s.battleDialogueSkipped();
            m_phase = DIALOGUE_CLOSING;
        } else if (m_tutorial) {
            m_tutorial = false;
            m_phase = DIALOGUE_CLOSING;
        }
    } else if (m_phase != DIALOGUE_CLOSING) {
        m_phase = DIALOGUE_SKIP_REQUESTED;
    }
}

void DialogueState::update(float frameTime)
{
    DialogueServices& s = dialogueServices();
    // Clicks first.
    const int32_t hint = m_hintClick, option = m_optionClick;
    // Cleared before they are handled, so a click counts once, even while the sprites are still
    // loading.
    m_hintClick = m_optionClick = -1;
    if (hint >= 0) {
        // Any hint click cancels a choice box, since its rows do the accepting. A yes/no box
        // ignores hint clicks and uses the option clicks below.
        if (m_boxOpen && m_boxKind == DIALOGUE_BOX_CHOICE) {
            cancelBox();
        } else if (m_boxOpen && m_boxKind == DIALOGUE_BOX_NUMBER) {
            if (hint == 0 && m_numberBox)
                acceptBox(m_numberBox->value());
            else
                cancelBox();
        } else if (!m_boxOpen) {
            if (hint == 0)
                advance();
            else
                requestSkip();
        }
    }
    if (m_boxOpen && m_boxKind == DIALOGUE_BOX_YES_NO && option >= 0) {
        if (option == 1) {
            cancelBox();
        } else {
            // A click on "yes" answers yes, whichever option the keys had selected.
            s_boxResult = 1;
            s.playSound(kSelect);
            closeBox(true);
        }
    }

    if (!m_loaded) {
        if (s.spritesLoaded()) m_loaded = true;
        return;
    }
    // Typing, portraits and keys stand still while another state is on top.
    if (!s.isDialogueTop()) return;

    m_printTime += frameTime;
    // requestSkip() refuses while a box kind is set, so the cancel keys can go to handleBoxInput()
    // below.
    if (s.isPressed("Start") || s.isPressed("MenuCancelBack") || s.isPressed("MenuCancelBackAlt")) requestSkip();
    Portrait::update(frameTime);

    DialoguePortraitSide& speaking = side(m_speakingSide);
    // Second half of a change of speaker: setPortrait() only sent the old portrait out, and once
    // it is hidden the repeated request creates the new one. While closing this would bring a
    // portrait back in.
    if (m_phase != DIALOGUE_CLOSING && speaking.getPortrait() && speaking.getPortrait()->state == PORTRAIT_HIDDEN) {
        if (m_speakingSide)
            setPortraitSide1(m_current.portrait, false);
        else
            setPortraitSide0(m_current.portrait, false);
    }
    if (m_phase == DIALOGUE_WAIT_PORTRAIT) {
        const DialoguePortrait* p = speaking.getPortrait();
        if ((p && p->state == PORTRAIT_SHOWN) || m_noPortrait) {
            if (!m_boxOpen) {
                m_phase = DIALOGUE_LINE_SHOWN;
            } else if (m_boxKind == DIALOGUE_BOX_NUMBER) {
                layout();
                if (!m_numberBox) m_numberBox = new NumberBox();
            }
        }
    }
    if (m_phase == DIALOGUE_CLOSING) {
        const bool none = !portraitOf(0) && !portraitOf(1);
        // One hidden side is enough to leave. The return matters because the state has been popped
        // and must not handle more input.
        if (none || anyPortraitIn(PORTRAIT_HIDDEN) || m_noPortrait) {
            s.popDialogue();
            return;
        }
        setPresentPortraits(PORTRAIT_SLIDING_OUT);
    }
    handleBoxInput();
    // The press that accepts a box gets here as well, but advance() shows no further line in the
    // closing phase.
    if (!m_boxOpen && s.isPressed("MenuOkContinue")) advance();
}

void DialogueState::exit()
{
    // Hint pages shown over the map end their mode with them: the map's next talk is its own again
    // and waits for its script. Over a battle the battle ends the mode when it leaves.
    if (m_overBattle && !dialogueServices().isBattleOnStack()) m_overBattle = false;
    // The sides let go of their portraits before releaseWidgets() empties the shared pool, so
    // neither keeps a pointer to a released one.
    m_left.release();
    m_right.release();
    m_head = m_count = 0;
    m_entered = false;
    m_verticalOffset = 0.0f;
    m_leftNameId = m_rightNameId = -1;
    m_phase = DIALOGUE_LINE_SHOWN;
    m_boxOpen = false;
    m_boxKind = DIALOGUE_BOX_NONE;
    m_yesLabel = m_noLabel = -1;
    m_lineText.clear();
    m_nameText.clear();
    releaseWidgets();
    dialogueServices().restoreHud();
}

void DialogueState::releaseWidgets()
{
    delete m_choiceBox;
    delete m_numberBox;
    // Null means not yet created: the boxes are made on demand, and the destructor deletes these
    // pointers again.
    m_choiceBox = nullptr;
    m_numberBox = nullptr;
    releaseAllDialoguePortraits();
}
