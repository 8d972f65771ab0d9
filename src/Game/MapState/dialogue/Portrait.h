// Dialogue portraits: the portrait table ("res/system/portrait.dat", one row of three sprite-table
// indices per character) and the large pooled portraits that slide in from a screen edge while
// their side speaks.
#pragma once

#include <cstdint>

#include "src/Game/MapState/MapDataFiles.h"

class HIOStream;
class Sprite;

struct PortraitRecord {
    int16_t dialogueSprite;
    int16_t battleSprite;   // negative: the battle HUD's default
    int16_t menuSprite;     // -1: none
};

namespace Portrait {
// Reads the table on the first request; a missing file leaves it zeroed and still counts as read.
void loadTable();
bool loadTable(HIOStream& stream);
bool isTableLoaded();
// The row of portrait 0..153, null outside.
const PortraitRecord* getRecord(int32_t portrait);
// Forgets the table so that the next request reads the file again (tests, data reloads).
void resetTable();
// Runs the slide animation of every portrait in use.
void update(float frameTime);
}  // namespace Portrait

// The value moved by step toward the target, or the target when step is larger than the distance.
float approachValue(float value, float target, float step);

enum PortraitState : int32_t {
    PORTRAIT_LOADING = 0,
    PORTRAIT_SHOWN = 1,
    PORTRAIT_SLIDING_OUT = 2,
    PORTRAIT_HIDDEN = 3,
    PORTRAIT_SLIDING_IN = 4,
};

constexpr int32_t DIALOGUE_PORTRAIT_COUNT = 4;
constexpr float PORTRAIT_SLIDE_SPEED = 100.0f;

class DialoguePortrait {
public:
    float shownLeftX = 0.0f;
    float hiddenLeftX = 0.0f;
    float shownRightX = 0.0f;
    float hiddenRightX = 0.0f;
    float screenWidth = 0.0f;
    Sprite* sprite = nullptr;
    int32_t state = PORTRAIT_HIDDEN;
    float x = 0.0f;
    float y = 1080.0f;
    bool rightSide = false;

    // Accepted for states 0..3 only.
    void setState(int32_t s);
    // Replaces the sprite in place (same side and y, x at the shown position); keeps the state.
    void swapSprite(int32_t spriteIndex);
    void update(float frameTime);

    float shownX() const { return rightSide ? shownRightX : shownLeftX; }
    float hiddenX() const { return rightSide ? hiddenRightX : hiddenLeftX; }

private:
    void computePositions();
    void moveToward(float target, float frameTime);
    void place();
};

// A portrait from the pool (null when all 4 are in use), hidden, state 3.
DialoguePortrait* createDialoguePortrait(int32_t spriteIndex, bool rightSide, float screenWidth);
void releaseDialoguePortrait(DialoguePortrait* portrait);
void releaseAllDialoguePortraits();
int32_t getDialoguePortraitCount();

// One side of the dialogue (left or right) and the portrait it shows. Setting a side's portrait
// slides the shown one out first unless the sprite is swapped in place; before the dialogue is
// entered the number is only remembered.
class DialoguePortraitSide {
public:
    explicit DialoguePortraitSide(bool rightSide) : m_rightSide(rightSide) {}

    // Portrait numbers 154 and above are a fatal data error; a negative number hides the side.
    void setPortrait(int32_t portrait, bool swap, bool dialogueEntered, float screenWidth);
    // Applies a number remembered before the dialogue was entered, or brings in a portrait that
    // was made hidden meanwhile.
    void enter(float screenWidth);
    void release();

    int32_t getNumber() const { return m_number; }
    DialoguePortrait* getPortrait() const { return m_portrait; }

private:
    void create(int32_t portrait, float screenWidth);

    bool m_rightSide;
    DialoguePortrait* m_portrait = nullptr;
    int32_t m_number = -1;
    int32_t m_pending = -1;
};
