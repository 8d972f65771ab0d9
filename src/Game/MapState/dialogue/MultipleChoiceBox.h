// The dialogue's list of up to 10 choices, three rows visible, and its number box edited digit by
// digit. Both read the game-input actions through the dialogue's services and report accept or
// cancel; the dialogue stores the answer as the box result.
#pragma once

#include <cstdint>

class DialogueServices;

enum class BoxAnswer { None, Accept, Cancel };

// Display aspect-ratio shifts of positions computed for the 16:9 frame.
struct AspectOffsets {
    float rowX = 0, rowY = 0;
    float arrowX = 0, upperArrowY = 0, lowerArrowY = 0;
    float digitX = 0, digitStepX = 0, digitY = 0, clickGrowth = 0;
};
AspectOffsets aspectOffsets(float ratio);

constexpr int32_t CHOICE_BOX_CAPACITY = 10;
constexpr int32_t CHOICE_BOX_ROWS = 3;

class MultipleChoiceBox {
public:
    MultipleChoiceBox();
    // Ignored with 10 choices present.
    void addChoice(int32_t group, int32_t id);
    // One frame of keyboard, pad and arrow-click input.
    BoxAnswer handleInput(DialogueServices& services);
    // A row button: hovering selects the choice shown there; pressing on the selected row accepts.
    void hoverRow(int32_t row);
    void pressRow(int32_t row);
    void clickArrow(int32_t arrow) { m_arrowClick = arrow; }

    int32_t selected() const { return m_selected; }
    int32_t count() const { return m_count; }
    int32_t firstVisible() const { return m_firstVisible; }
    int32_t group(int32_t i) const { return m_groups[i]; }
    int32_t id(int32_t i) const { return m_ids[i]; }
    bool upperArrowShown() const { return m_upperShown; }
    bool lowerArrowShown() const { return m_lowerShown; }
    // Font of a visible row: 10 for the selected choice, 11 otherwise.
    int32_t rowFont(int32_t row) const { return m_firstVisible + row == m_selected ? 10 : 11; }

private:
    int32_t m_selected = 0;
    int32_t m_count = 0;
    int32_t m_groups[CHOICE_BOX_CAPACITY];
    int32_t m_ids[CHOICE_BOX_CAPACITY];
    int32_t m_firstVisible = 0;
    bool m_clicked = false;
    int32_t m_arrowClick = -1;
    bool m_upperShown = false;
    bool m_lowerShown = false;
};

constexpr int32_t NUMBER_BOX_MAX_DIGITS = 4;

class NumberBox {
public:
    // Stores the maximum and the number of digits it needs; the value stays where it is.
    void open(int32_t start, int32_t maximum);
    BoxAnswer handleInput(DialogueServices& services);
    // A click on a digit's upper (up = true) or lower arrow area.
    void clickDigit(int32_t position, bool up);

    int32_t value() const { return m_value; }
    int32_t maximum() const { return m_maximum; }
    int32_t digits() const { return m_digits; }
    // 0 the units digit.
    int32_t selectedDigit() const { return m_digit; }
    int32_t digitAt(int32_t position) const;

private:
    void step(int32_t position, bool up);

    int32_t m_value = 0;
    int32_t m_maximum = 99;
    int32_t m_digit = 1;
    int32_t m_digits = 2;
    int32_t m_navIndex = 0;   // navigation index of the selected digit frame, leftmost 0
};
