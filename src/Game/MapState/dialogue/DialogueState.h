// The map's dialogue room: the dialogue state and its commands, portraits and the choice box.
//
// The dialogue screen over the adventure map and battles: a ring of queued lines, the speaker
// portraits on both sides, the name plate, and the yes/no, choice and number boxes whose answer
// scripts read back as the box result.
#pragma once

#include <cstdint>
#include <string>

#include "src/Game/MapState/dialogue/Portrait.h"

class MultipleChoiceBox;
class NumberBox;

// What the dialogue reaches outside itself: sounds, the game-input queries, the state stack,
// localized strings and the map's HUD. Neutral until the application installs the real ones.
class DialogueServices {
public:
    virtual ~DialogueServices() = default;
    virtual void playSound(const char* /*path*/) {}
    // The game-input action pressed this frame ("MenuOkContinue", "Left" ...).
    virtual bool isPressed(const char* /*action*/) { return false; }
    virtual bool isBattleOnStack() { return false; }
    virtual bool isDialogueTop() { return true; }
    virtual void popDialogue() {}
    virtual void battleDialogueSkipped() {}
    virtual std::string getString(int32_t /*group*/, int32_t /*id*/) { return {}; }
    // The map actor id whose key equals the name id (0 or below: none).
    virtual int32_t findActorByKey(int32_t /*key*/) { return 0; }
    virtual void showTalkIcon(int32_t /*actorId*/) {}
    virtual void hideTalkIcon() {}
    virtual void fadeOutHud() {}
    virtual void restoreHud() {}
    virtual float screenWidth() { return 1920.0f; }
    // Whether the text-box sprites have loaded.
    virtual bool spritesLoaded() { return true; }
};

DialogueServices& dialogueServices();
void setDialogueServices(DialogueServices* services);

// Process-wide values shared with the script commands and the battle tutorials.
int32_t getBoxResult();
void setBoxResult(int32_t value);
// Stores the localized group of lines queued by the scripts; answers the previous one.
int32_t setDialogueContext(int32_t group);
int32_t getDialogueContext();

struct DialogueEntry {
    int32_t portrait = -1;
    int32_t textId = -1;
    int32_t textGroup = 0;
    int32_t nameId = -1;
    int32_t rightSide = 0;
};

enum DialoguePhase : int32_t {
    DIALOGUE_LINE_SHOWN = 0,
    DIALOGUE_WAIT_PORTRAIT = 1,
    DIALOGUE_NOTHING_QUEUED = 2,
    DIALOGUE_CLOSING = 3,
    DIALOGUE_SKIP_REQUESTED = 4,
};

enum DialogueBoxKind : int32_t {
    DIALOGUE_BOX_NONE = -1,
    DIALOGUE_BOX_YES_NO = 0,
    DIALOGUE_BOX_CHOICE = 1,
    DIALOGUE_BOX_NUMBER = 2,
};

constexpr int32_t DIALOGUE_QUEUE_CAPACITY = 32;
constexpr float DIALOGUE_PRINT_SECONDS_PER_CHAR = 0.02f;

class DialogueState {
public:
    DialogueState();
    ~DialogueState();
    DialogueState(const DialogueState&) = delete;
    DialogueState& operator=(const DialogueState&) = delete;

    static const char* getName() { return "DIALOGUE STATE"; }

    void enter();
    void update(float frameTime);
    void exit();
    // Destroys the boxes and every portrait sprite (engine shutdown).
    void releaseWidgets();

    // A full queue is fatal; the line is not queued.
    void addText(bool leftSide, int32_t portrait, int32_t textId, int32_t nameId, int32_t textGroup);
    void addSpeakerText(bool leftSide, int32_t portrait, int32_t textId, int32_t nameId);
    void addTextInContext(int32_t textId);

    void setBoxKind(int32_t kind);
    void setYesNoLabels(int32_t yesId, int32_t noId);
    void openNumberBox(int32_t start, int32_t maximum);
    void addChoice(int32_t textId, int32_t group);
    void setPortraitSide0(int32_t portrait, bool swap);
    void setPortraitSide1(int32_t portrait, bool swap);

    int32_t getPhase() const { return m_phase; }
    void close() { m_phase = DIALOGUE_CLOSING; }
    void setOverBattle(bool flag) { m_overBattle = flag; }
    bool isOverBattle() const { return m_overBattle; }
    void setTutorial(bool flag) { m_tutorial = flag; }
    bool isTutorial() const { return m_tutorial; }

    void advance();
    void requestSkip();

    // What is shown, for the drawing and for tests.
    int32_t queuedCount() const { return m_count; }
    // The queued line i (0 the next to show), i below queuedCount().
    const DialogueEntry& queuedEntry(int32_t i) const { return m_queue[(m_head + i) % DIALOGUE_QUEUE_CAPACITY]; }
    const DialogueEntry& currentEntry() const { return m_current; }
    const std::string& lineText() const { return m_lineText; }
    // Characters of the line printed so far.
    size_t printedChars() const;
    bool isPrintComplete() const { return printedChars() >= m_lineText.size(); }
    const std::string& nameText() const { return m_nameText; }
    const std::string& hintText() const { return m_hintText; }
    int32_t nameId(int32_t side) const { return side ? m_rightNameId : m_leftNameId; }
    bool isBoxOpen() const { return m_boxOpen; }
    int32_t boxKind() const { return m_boxKind; }
    bool noPortrait() const { return m_noPortrait; }
    bool isEntered() const { return m_entered; }
    float verticalOffset() const { return m_verticalOffset; }
    // Font of the yes (0) or no (1) option: 10 selected, 6 otherwise.
    int32_t optionFont(int32_t option) const;
    const std::string& optionText(int32_t option) const { return m_optionText[option ? 1 : 0]; }
    DialoguePortraitSide& side(int32_t s) { return s ? m_right : m_left; }
    MultipleChoiceBox* choiceBox() const { return m_choiceBox; }
    NumberBox* numberBox() const { return m_numberBox; }

    // Hint-text and yes/no option clicks (item 0 continue or accept, 1 skip or cancel; option 0
    // yes, 1 no), handled at the start of the next frame.
    void clickHint(int32_t item) { m_hintClick = item; }
    void clickOption(int32_t option) { m_optionClick = option; }

    // Ends the open box: accept stores the value as the box result, cancel stores -1.
    void acceptBox(int32_t value);
    void cancelBox();

private:
    void showEntry(const DialogueEntry& entry);
    void layout();
    void chooseHint();
    void layoutOptions();
    void selectOption(int32_t result);
    void handleBoxInput();
    void closeBox(bool accepted);
    DialoguePortrait* portraitOf(int32_t s) { return side(s).getPortrait(); }
    bool anyPortraitIn(int32_t state);
    void setPresentPortraits(int32_t state);

    DialogueEntry m_queue[DIALOGUE_QUEUE_CAPACITY];
    int32_t m_head = 0;
    int32_t m_count = 0;

    DialoguePortraitSide m_left{false};
    DialoguePortraitSide m_right{true};
    int32_t m_leftNameId = -1;
    int32_t m_rightNameId = -1;
    DialogueEntry m_current;
    int32_t m_phase = DIALOGUE_LINE_SHOWN;
    int32_t m_speakingSide = 0;
    bool m_overBattle = false;
    bool m_tutorial = false;
    bool m_noPortrait = false;
    bool m_entered = false;
    bool m_loaded = false;
    bool m_boxOpen = false;
    int32_t m_boxKind = DIALOGUE_BOX_NONE;
    int32_t m_yesLabel = -1;
    int32_t m_noLabel = -1;
    float m_verticalOffset = 0.0f;
    float m_screenWidth = 1920.0f;
    std::string m_lineText;
    std::string m_nameText;
    std::string m_hintText;
    std::string m_optionText[2];
    std::string m_hintStrings[5];
    float m_printTime = 0.0f;
    bool m_printAll = false;
    int32_t m_hintClick = -1;
    int32_t m_optionClick = -1;
    MultipleChoiceBox* m_choiceBox = nullptr;
    NumberBox* m_numberBox = nullptr;
};
