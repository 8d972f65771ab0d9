// What the dialogue screen shows and where the pointer reaches it: the text box, the speaker's name
// plate, the printed line, the control hint, the yes/no options, the choice rows with their arrows
// and the number box's digits, drawn with sprites and bitmap texts in the fixed HUD frame, plus the
// invisible buttons that turn clicks into the dialogue's click and hover calls.
#pragma once

#include <cstdint>
#include <string>


class BitmapText;
class DialogueState;
class Sprite;

namespace CEGUI {
class Window;
}

// The fixed layout of the dialogue in the 1920 x 1080 frame, worked out from the text-box sprite's
// size (the screen width and the vertical offset as the dialogue has them).
struct DialogueLayout {
    float boxX = 0, boxY = 0, boxWidth = 0, boxScale = 1, spriteHeight = 0;
    float textX = 0, textY = 0, textWidth = 0, textHeight = 0;
    float hintX = 0, hintY = 0;
    float optionX[2] = {0, 0}, optionY = 0;
    float rowY[3] = {0, 0, 0};
};
DialogueLayout layoutDialogue(float screenWidth, float verticalOffset, float spriteWidth, float spriteHeight);

// The x of each digit frame of the number box, the units digit rightmost, centred on the box.
float numberDigitX(const DialogueLayout& layout, int32_t digits, int32_t position);

class DialogueStateView {
public:
    static constexpr int32_t TEXT_BOX_SPRITE = 786;
    static constexpr int32_t UP_ARROW_SPRITE = 787;
    static constexpr int32_t DOWN_ARROW_SPRITE = 788;
    static constexpr int32_t PLATE_LEFT_SPRITE = 734;
    static constexpr int32_t PLATE_MIDDLE_SPRITE = 752;
    static constexpr int32_t PLATE_RIGHT_SPRITE = 753;
    static constexpr int32_t DIGIT_FRAME_SPRITE = 62;
    static constexpr int32_t LINE_FONT = 11;
    static constexpr int32_t NAME_FONT = 10;
    static constexpr int32_t HINT_FONT = 6;
    static constexpr int32_t DIGIT_FONT = 11;

    ~DialogueStateView();

    // Builds the drawing and the click areas once the dialogue has entered (nothing when it popped).
    void enter(DialogueState& dialogue);
    // Before the dialogue's frame: hands this frame's clicks to the dialogue.
    void readPointer(DialogueState& dialogue);
    // After the dialogue's frame: shows what the dialogue now holds.
    void sync(DialogueState& dialogue);
    void exit();

    bool isBuilt() const { return m_built; }
    const DialogueLayout& layout() const { return m_layout; }
    // What is drawn, for tests.
    Sprite* textBox() const { return m_box; }
    Sprite* plate(int32_t piece) const { return m_plate[piece]; }
    BitmapText* line() const { return m_line; }
    BitmapText* name() const { return m_name; }
    BitmapText* hint() const { return m_hint; }
    BitmapText* option(int32_t i) const { return m_options[i]; }
    BitmapText* row(int32_t r) const { return m_rows[r]; }
    BitmapText* digit(int32_t d) const { return m_digits[d]; }
    CEGUI::Window* optionButton(int32_t i) const { return m_optionButtons[i]; }
    CEGUI::Window* rowButton(int32_t r) const { return m_rowButtons[r]; }
    CEGUI::Window* arrowButton(int32_t i) const { return m_arrowButtons[i]; }
    CEGUI::Window* digitButton(int32_t d, bool up) const { return m_digitButtons[d][up ? 0 : 1]; }
    CEGUI::Window* hintButton(int32_t item) const { return m_hintButtons[item]; }

private:
    void buildTexts();
    void buildButtons();
    void syncNamePlate(DialogueState& dialogue);
    void syncOptions(DialogueState& dialogue);
    void syncChoices(DialogueState& dialogue);
    void syncDigits(DialogueState& dialogue);
    void syncPortraits(DialogueState& dialogue);
    void setText(BitmapText* text, const std::string& utf8, int32_t font);
    void placeButton(CEGUI::Window* button, float x, float y, float width, float height, bool shown);

    bool m_built = false;
    DialogueLayout m_layout;
    Sprite* m_box = nullptr;
    Sprite* m_plate[3] = {};
    Sprite* m_arrows[2] = {};
    Sprite* m_digitFrames[4] = {};
    BitmapText* m_line = nullptr;
    BitmapText* m_name = nullptr;
    BitmapText* m_hint = nullptr;
    BitmapText* m_options[2] = {};
    BitmapText* m_rows[3] = {};
    BitmapText* m_digits[4] = {};
    std::string m_shownLine, m_shownName, m_shownHint, m_shownOption[2], m_shownRow[3];
    int32_t m_nameSide = -1;
    float m_guiScaleX = 1.0f;
    int32_t m_shownDigits = -1;

    CEGUI::Window* m_root = nullptr;
    CEGUI::Window* m_savedSheet = nullptr;
    CEGUI::Window* m_optionButtons[2] = {};
    CEGUI::Window* m_rowButtons[3] = {};
    CEGUI::Window* m_arrowButtons[2] = {};
    CEGUI::Window* m_digitButtons[4][2] = {};
    CEGUI::Window* m_hintButtons[2] = {};
    int32_t m_hintClick = -1;
    int32_t m_optionClick = -1;
    int32_t m_rowHover = -1, m_rowPress = -1, m_arrowClick = -1;
    int32_t m_digitClick = -1;
    bool m_digitUp = false;
};
