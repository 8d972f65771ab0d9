/*
 * Slides speaker portraits in and out at the screen edges and decides when one may replace
 * another. A table read from disk maps portrait numbers to sprites, and the moving portraits live
 * in a fixed pool that Portrait::update() steps each frame. DialoguePortraitSide holds at most one
 * of them per side and remembers a portrait asked for before the dialogue was entered. A
 * replacement takes two requests: the first sends the old portrait out, and another, made once it
 * is hidden, creates the new one.
 */
#include "src/Game/MapState/dialogue/Portrait.h"

#include <cmath>
#include <memory>

#include "src/Util/DataReader.h"
#include "src/Util/FixedPool.h"
#include "src/Game/MapState/MapServices.h"
#include "foundation/FileAccess.h"
#include "foundation/HIOStream.h"
#include "foundation/Util.h"

namespace {

constexpr const char* PORTRAIT_TABLE_PATH = "res/system/portrait.dat";
constexpr int32_t PORTRAIT_LAYER = 7;
constexpr int32_t PORTRAIT_ANCHOR = 6;
constexpr float PORTRAIT_Y = 1080.0f;
constexpr float RIGHT_DEPTH = 0.1f;

PortraitRecord s_table[PORTRAIT_COUNT] = {};
bool s_tableLoaded = false;
FixedPool<DialoguePortrait> s_portraits(DIALOGUE_PORTRAIT_COUNT);

Sprite* makePortraitSprite(int32_t spriteIndex, bool rightSide)
{
    MapPresentation& presentation = mapPresentation();
    Sprite* sprite = presentation.createSpriteFromTable(spriteIndex, 0.0f, PORTRAIT_Y, PORTRAIT_LAYER);
    // A portrait can exist without a sprite; DialoguePortrait::update() still takes it through its
    // states.
    if (!sprite) return nullptr;
    presentation.setAnchor(sprite, PORTRAIT_ANCHOR);
    presentation.setFlip(sprite, rightSide, false);
    presentation.attachToScene(sprite);
    return sprite;
}

}  // namespace

// Returns the target itself once the step would pass it, so callers can compare for equality: from
// 95 toward 100 with a step of 10 the result is 100, not 105. The step must not be negative.
float approachValue(float value, float target, float step)
{
    if (step > std::fabs(target - value)) return target;
    return target > value ? value + step : value - step;
}

namespace Portrait {

bool loadTable(HIOStream& stream)
{
    DataReader in(stream);
    // Read into a local copy first, so a file that ends early leaves the current table untouched.
    PortraitRecord table[PORTRAIT_COUNT];
    for (PortraitRecord& r : table)
        if (!in.s16(r.dialogueSprite) || !in.s16(r.battleSprite) || !in.s16(r.menuSprite)) return false;
    for (int32_t i = 0; i < PORTRAIT_COUNT; ++i) s_table[i] = table[i];
    return true;
}

void loadTable()
{
    if (s_tableLoaded) return;
    // Set before opening, so the file is tried once and not again until resetTable(). If it cannot
    // be opened, the records keep their zeros.
    s_tableLoaded = true;
    std::unique_ptr<HIOStream> stream(openHIOStream(PORTRAIT_TABLE_PATH, byteOrderLittle));
    if (stream) loadTable(*stream);
}

bool isTableLoaded() { return s_tableLoaded; }

const PortraitRecord* getRecord(int32_t portrait)
{
    return portrait >= 0 && portrait < PORTRAIT_COUNT ? &s_table[portrait] : nullptr;
}

void resetTable()
{
    for (PortraitRecord& r : s_table) r = PortraitRecord{0, 0, 0};
    s_tableLoaded = false;
}

void update(float frameTime)
{
    for (int32_t i = 0; i < s_portraits.count(); ++i) s_portraits.at(i)->update(frameTime);
}

}  // namespace Portrait

// ---- pooled portraits ----

DialoguePortrait* createDialoguePortrait(int32_t spriteIndex, bool rightSide, float screenWidth)
{
    // The pool has a fixed size, so callers have to cope with null when it is used up.
    DialoguePortrait* p = s_portraits.take();
    if (!p) {
        logAssert("portrait pool not full", __FILE__, "createDialoguePortrait", __LINE__,
                  "No free dialogue portrait for sprite %d", spriteIndex);
        return nullptr;
    }
    *p = DialoguePortrait{};
    p->rightSide = rightSide;
    p->screenWidth = screenWidth;
    p->sprite = makePortraitSprite(spriteIndex, rightSide);
    MapPresentation& presentation = mapPresentation();
    if (p->sprite) presentation.setVisible(p->sprite, false);
    // New portraits wait unseen beyond their edge until the caller sets PORTRAIT_LOADING. This x
    // is provisional, as update() works it out again once the texture is there.
    p->state = PORTRAIT_HIDDEN;
    p->x = rightSide ? screenWidth : -presentation.getWidth(p->sprite);
    return p;
}

void releaseDialoguePortrait(DialoguePortrait* portrait)
{
    if (!portrait) return;
    // The sprite goes first, because the pool only takes back the slot.
    if (portrait->sprite) mapPresentation().destroySprite(portrait->sprite);
    portrait->sprite = nullptr;
    s_portraits.release(portrait);
}

// Each release shortens the list, so taking index 0 until it is empty reaches every portrait.
void releaseAllDialoguePortraits()
{
    while (s_portraits.count() > 0) releaseDialoguePortrait(s_portraits.at(0));
}

int32_t getDialoguePortraitCount() { return s_portraits.count(); }

void DialoguePortrait::setState(int32_t s)
{
    // Values outside the range are ignored and the state stays as it was.
    if (s >= PORTRAIT_LOADING && s <= PORTRAIT_HIDDEN) state = s;
}

// On a 1920 wide screen a 600 wide portrait rests at 0 on the left and 1320 on the right, and
// hides at -600 and 1920.
void DialoguePortrait::computePositions()
{
    const float width = mapPresentation().getWidth(sprite);
    shownLeftX = 0.0f;
    hiddenLeftX = -width;
    shownRightX = screenWidth - width;
    hiddenRightX = screenWidth;
}

void DialoguePortrait::swapSprite(int32_t spriteIndex)
{
    MapPresentation& presentation = mapPresentation();
    const bool visible = state != PORTRAIT_HIDDEN;
    if (sprite) presentation.destroySprite(sprite);
    sprite = makePortraitSprite(spriteIndex, rightSide);
    // The new picture may differ in width, so its resting place is worked out again; it appears
    // there without sliding.
    computePositions();
    x = shownX();
    if (sprite) {
        presentation.setVisible(sprite, visible);
        place();
    }
}

void DialoguePortrait::place()
{
    if (sprite) mapPresentation().setPosition(sprite, x, y, rightSide ? RIGHT_DEPTH : 0.0f);
}

void DialoguePortrait::moveToward(float target, float frameTime)
{
    x = approachValue(x, target, PORTRAIT_SLIDE_SPEED * frameTime);
    x = approachValue(x, target, PORTRAIT_SLIDE_SPEED);
}

void DialoguePortrait::update(float frameTime)
{
    if (!sprite) {
        // Without a picture there is nothing to slide, so the state jumps to its end and a
        // dialogue waiting for it can go on.
        if (state == PORTRAIT_LOADING) state = PORTRAIT_SHOWN;
        else if (state == PORTRAIT_SLIDING_OUT) state = PORTRAIT_HIDDEN;
        return;
    }
    MapPresentation& presentation = mapPresentation();
    switch (state) {
    case PORTRAIT_LOADING:
        // The positions depend on the sprite's width, so the slide starts only once the texture is
        // present.
        if (!presentation.hasTexture(sprite)) return;
        computePositions();
        x = hiddenX();
        presentation.setVisible(sprite, true);
        state = PORTRAIT_SLIDING_IN;
        break;
    case PORTRAIT_SLIDING_IN:
        moveToward(shownX(), frameTime);
        // Exact comparison works because approachValue() ends on the target itself.
        if (x == shownX()) state = PORTRAIT_SHOWN;
        break;
    case PORTRAIT_SHOWN:
        // advance() can force this state before the slide has finished; the portrait then jumps to
        // its resting place. The hidden state below does the same toward the edge.
        if (rightSide ? x > shownX() : x < shownX()) x = shownX();
        break;
    case PORTRAIT_SLIDING_OUT:
        moveToward(hiddenX(), frameTime);
        if (x == hiddenX()) state = PORTRAIT_HIDDEN;
        break;
    case PORTRAIT_HIDDEN:
        if (rightSide ? x < hiddenX() : x > hiddenX()) x = hiddenX();
        break;
    default:
        break;
    }
    place();
}

// ---- dialogue sides ----

void DialoguePortraitSide::create(int32_t portrait, float screenWidth)
{
    fatalCheck(portrait < PORTRAIT_COUNT, "[DialogueState: setPortrait]: Invalid portrait selected");
    // A negative number means no portrait and leaves the side empty, while one past the table is a
    // fatal error.
    if (portrait < 0 || portrait >= PORTRAIT_COUNT) return;
    Portrait::loadTable();
    m_portrait = createDialoguePortrait(Portrait::getRecord(portrait)->dialogueSprite, m_rightSide, screenWidth);
}

void DialoguePortraitSide::setPortrait(int32_t portrait, bool swap, bool dialogueEntered, float screenWidth)
{
    if (m_portrait) {
        // Asking again for the portrait already there does nothing, so DialogueState::update() can
        // repeat its request every frame.
        if (m_number == portrait) return;
        switch (m_portrait->state) {
        case PORTRAIT_HIDDEN:
            // The old slot goes back before a new one is taken, so a replacement needs no spare
            // place in the pool.
            releaseDialoguePortrait(m_portrait);
            m_portrait = nullptr;
            create(portrait, screenWidth);
            if (m_portrait && dialogueEntered) m_portrait->setState(PORTRAIT_LOADING);
            break;
        case PORTRAIT_SHOWN:
            if (swap && portrait >= 0) {
                fatalCheck(portrait < PORTRAIT_COUNT, "[DialogueState: setPortrait]: Invalid portrait selected");
                if (portrait >= PORTRAIT_COUNT) return;
                Portrait::loadTable();
                m_portrait->swapSprite(Portrait::getRecord(portrait)->dialogueSprite);
                break;
            }
            // The new portrait follows once the old one is hidden; the number stays until then.
            m_portrait->setState(PORTRAIT_SLIDING_OUT);
            return;
        default:
            // A portrait still loading or moving is left alone. m_number keeps the old value, so a
            // later request for the new portrait is not mistaken for one already met.
            return;
        }
    } else if (!dialogueEntered) {
        // Only remembered for now; enter() creates it, and a later request before that replaces
        // it.
        m_pending = portrait;
    } else {
        create(portrait, screenWidth);
        if (m_portrait) m_portrait->setState(PORTRAIT_LOADING);
    }
    m_number = portrait;
}

void DialoguePortraitSide::enter(float screenWidth)
{
    // A portrait made while the dialogue was away waits hidden; entering brings it in.
    if (m_portrait) {
        if (m_portrait->state == PORTRAIT_HIDDEN && m_number >= 0) m_portrait->setState(PORTRAIT_LOADING);
        m_pending = -1;
        return;
    }
    if (m_pending < 0) return;
    create(m_pending, screenWidth);
    if (m_portrait) m_portrait->setState(PORTRAIT_LOADING);
    m_pending = -1;
}

// Also forgets a portrait remembered for the next entry, so the side starts empty. Releasing an
// empty side is fine, as null is accepted.
void DialoguePortraitSide::release()
{
    releaseDialoguePortrait(m_portrait);
    m_portrait = nullptr;
    m_number = -1;
    m_pending = -1;
}
