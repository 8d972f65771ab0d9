/*
 * Turns key presses and clicks into a position in a list or the digits of a number. The owner
 * calls handleInput() once per frame and reads selected() or value() after an accept. The choice
 * box moves a three-row window over its entries and stores clicks until the next handleInput(),
 * while the number box applies digit clicks at once. aspectOffsets() is separate and only supplies
 * layout shifts.
 */
#include "src/Game/MapState/dialogue/MultipleChoiceBox.h"

#include <cmath>

#include "src/Game/MapState/dialogue/DialogueState.h"

namespace {

constexpr const char* kScroll = "Orvix_SFX/UI/Menu_Scroll";
constexpr const char* kSelect = "Orvix_SFX/UI/Menu_Select";
constexpr const char* kBack = "Orvix_SFX/UI/Menu_Back";

// Ratios such as 4:3 have no exact float value, so a small tolerance replaces equality. The
// references lie much further apart than 0.001, so at most one matches.
bool ratioIs(float ratio, float reference)
{
    return std::fabs(ratio - reference) < 0.001f;
}

bool cancelPressed(DialogueServices& s)
{
    return s.isPressed("MenuCancelBack") || s.isPressed("MenuCancelBackAlt");
}

int32_t power10(int32_t n)
{
    int32_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

}  // namespace

AspectOffsets aspectOffsets(float ratio)
{
    // rowX, rowY, arrowX, upper, lower, digitX, digit step, digitY, click growth
    if (ratioIs(ratio, 4.0f / 3.0f)) return {245, 25, 245, 15, 35, 245, -10, 15, 40};
    if (ratioIs(ratio, 1.6f)) return {60, 40, 95, 35, 35, 100, -10, 23, 40};
    if (ratioIs(ratio, 1.25f)) return {285, 45, 285, 35, 55, 295, -20, 35, 40};
    if (ratioIs(ratio, 5.0f / 3.0f)) return {60, 23, 60, 23, 23, 65, -10, 23, 40};
    if (ratioIs(ratio, 1.5f)) return {150, 50, 145, 45, 80, 150, -10, 55, 30};
    // 16:9 and unlisted ratios get the zero shifts of the field defaults.
    return {};
}

// ---- choice box ----

MultipleChoiceBox::MultipleChoiceBox()
{
    for (int32_t i = 0; i < CHOICE_BOX_CAPACITY; ++i) m_groups[i] = m_ids[i] = -1;
}

void MultipleChoiceBox::addChoice(int32_t group, int32_t id)
{
    if (m_count >= CHOICE_BOX_CAPACITY) return;
    m_groups[m_count] = group;
    m_ids[m_count] = id;
    ++m_count;
    // Three choices fit, so the lower arrow appears with the fourth.
    m_lowerShown = m_count > CHOICE_BOX_ROWS;
}

void MultipleChoiceBox::hoverRow(int32_t row)
{
    if (row >= 0 && row < m_count && m_firstVisible + row < m_count) m_selected = m_firstVisible + row;
}

void MultipleChoiceBox::pressRow(int32_t row)
{
    // A press counts only on the row that is already selected, and is kept until the next
    // handleInput().
    if (m_firstVisible + row == m_selected) m_clicked = true;
}

BoxAnswer MultipleChoiceBox::handleInput(DialogueServices& s)
{
    const bool up = s.isPressed("Up") || m_arrowClick == 0;
    const bool down = s.isPressed("Down") || m_arrowClick == 1;
    // Cleared after reading, so one arrow click moves one step.
    m_arrowClick = -1;
    if (m_count > 1 && (up || down)) {
        if (up && m_selected > 0) {
            --m_selected;
            if (m_selected < m_firstVisible && m_firstVisible - 1 >= 0) --m_firstVisible;
            m_upperShown = m_firstVisible > 3;
        }
        if (down && m_selected < m_count - 1) {
            ++m_selected;
            // The window follows once the selection leaves its last row, but never runs past the
            // end. With 5 choices, going from 2 to 3 moves the first visible row from 0 to 1, and
            // 2 is the furthest it gets.
            if (m_selected >= m_firstVisible + CHOICE_BOX_ROWS && m_firstVisible + 1 <= m_count - CHOICE_BOX_ROWS)
                ++m_firstVisible;
            m_lowerShown = m_firstVisible + CHOICE_BOX_ROWS < m_count;
        }
    }
    if (s.isPressed("Left") || s.isPressed("Right")) s.playSound(kScroll);
    // Checked after the movement, so a move and an accept in the same frame return the new
    // selection.
    if (s.isPressed("MenuOkContinue") || m_clicked) {
        m_clicked = false;
        s.playSound(kSelect);
        return BoxAnswer::Accept;
    }
    if (cancelPressed(s)) {
        s.playSound(kBack);
        return BoxAnswer::Cancel;
    }
    return BoxAnswer::None;
}

// ---- number box ----

void NumberBox::open(int32_t, int32_t maximum)
{
    m_maximum = static_cast<int16_t>(maximum);
    // Each comparison adds 0 or 1: a maximum of 250 gives 1 + 1 + 1 + 0 = 3 digits.
    m_digits = 1 + (m_maximum >= 10) + (m_maximum >= 100) + (m_maximum >= 1000);
    // The navigation starts on its first item, the leftmost (highest) digit.
    m_navIndex = 0;
    m_digit = m_digits - 1;
}

int32_t NumberBox::digitAt(int32_t position) const
{
    // For 573 at position 1: 573 / 10 = 57, and 57 % 10 = 7.
    return m_value / power10(position) % 10;
}

// A digit wraps without carrying into its neighbours: 195 stepped up at position 1 loses 90 and
// becomes 105, and stepping down again gives 195.
void NumberBox::step(int32_t position, bool up)
{
    const int32_t p = power10(position);
    const int32_t d = digitAt(position);
    if (up)
        m_value += d == 9 ? -9 * p : p;
    else
        m_value += d == 0 ? 9 * p : -p;
}

void NumberBox::clickDigit(int32_t position, bool up)
{
    if (position >= 0 && position < m_digits) step(position, up);
}

BoxAnswer NumberBox::handleInput(DialogueServices& s)
{
    const bool left = s.isPressed("Left"), right = s.isPressed("Right");
    const bool up = s.isPressed("Up"), down = s.isPressed("Down");
    if (left && m_navIndex > 0) --m_navIndex;
    if (right && m_navIndex < m_digits - 1) ++m_navIndex;
    // Navigation counts from the left but digits from the units: with 3 digits, index 0 is
    // position 2. It is worked out before the steps, so they change the digit just moved to.
    m_digit = m_digits - 1 - m_navIndex;
    if (up) step(m_digit, true);
    if (down) step(m_digit, false);
    if (left || right || up || down) s.playSound(kScroll);
    if (s.isPressed("MenuOkContinue")) {
        s.playSound(kSelect);
        return BoxAnswer::Accept;
    }
    if (cancelPressed(s)) {
        s.playSound(kBack);
        return BoxAnswer::Cancel;
    }
    return BoxAnswer::None;
}
