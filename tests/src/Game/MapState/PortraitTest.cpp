// The portrait table, the pooled dialogue portraits with their slide, and a dialogue side.
#include "MapTestSupport.h"
#include "src/Game/MapState/dialogue/Portrait.h"

using namespace maptest;

namespace {

class Portraits : public testing::Test {
protected:
    void SetUp() override
    {
        setMapPresentation(&presentation);
        releaseAllDialoguePortraits();
        Portrait::resetTable();
        HIOStream stream = streamOver(testPortraitTable());
        ASSERT_TRUE(Portrait::loadTable(stream));
    }
    void TearDown() override
    {
        releaseAllDialoguePortraits();
        Portrait::resetTable();
        setMapPresentation(nullptr);
    }

    // Runs frames of 1/60 s until the portrait reaches the state (at most 200).
    int updateUntil(DialoguePortrait* p, int32_t state)
    {
        int n = 0;
        while (p->state != state && n < 200) {
            Portrait::update(1.0f / 60.0f);
            ++n;
        }
        return n;
    }

    FakePresentation presentation;
};

}  // namespace

TEST(ApproachValue, StepsTowardTheTargetAndSnaps)
{
    EXPECT_FLOAT_EQ(approachValue(0.0f, 250.0f, 100.0f), 100.0f);
    EXPECT_FLOAT_EQ(approachValue(200.0f, 250.0f, 100.0f), 250.0f);
    EXPECT_FLOAT_EQ(approachValue(250.0f, 0.0f, 100.0f), 150.0f);
    EXPECT_FLOAT_EQ(approachValue(5.0f, 5.0f, 0.0f), 5.0f);
}

TEST_F(Portraits, TableRowsAndShortFile)
{
    EXPECT_EQ(Portrait::getRecord(3)->dialogueSprite, 603);
    EXPECT_EQ(Portrait::getRecord(153)->menuSprite, 853);
    EXPECT_EQ(Portrait::getRecord(154), nullptr);
    std::vector<uint8_t> shortTable(923, 1);
    HIOStream stream = streamOver(shortTable);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Portrait::loadTable(stream));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Portrait::getRecord(3)->dialogueSprite, 603);
}

TEST_F(Portraits, SecondRequestDoesNotReadAgain)
{
    // The table loaded from the file layer counts as loaded even when the file is missing.
    Portrait::resetTable();
    Portrait::loadTable();
    EXPECT_TRUE(Portrait::isTableLoaded());
    EXPECT_EQ(Portrait::getRecord(3)->dialogueSprite, 0);
}

TEST_F(Portraits, SlideInStayAndSlideOut)
{
    presentation.width = 400;
    DialoguePortrait* left = createDialoguePortrait(601, false, 1920);
    DialoguePortrait* right = createDialoguePortrait(602, true, 1920);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->state, PORTRAIT_HIDDEN);
    EXPECT_FLOAT_EQ(left->x, -400);
    EXPECT_FLOAT_EQ(right->x, 1920);
    FakeSprite* rightSprite = FakePresentation::of(right->sprite);
    EXPECT_TRUE(rightSprite->flipped);
    EXPECT_EQ(rightSprite->layer, 7);
    EXPECT_EQ(rightSprite->anchor, 6);
    EXPECT_FALSE(rightSprite->visible);

    left->setState(PORTRAIT_LOADING);
    right->setState(PORTRAIT_LOADING);
    right->setState(9);   // ignored
    EXPECT_EQ(right->state, PORTRAIT_LOADING);
    // Loading, then about 100 units and a frame's share per frame: 400 units take 4 frames.
    EXPECT_EQ(updateUntil(left, PORTRAIT_SHOWN), 5);
    EXPECT_FLOAT_EQ(left->x, 0);
    EXPECT_EQ(right->state, PORTRAIT_SHOWN);
    EXPECT_FLOAT_EQ(right->x, 1520);
    EXPECT_FLOAT_EQ(rightSprite->depth, 0.1f);
    EXPECT_TRUE(rightSprite->visible);

    right->setState(PORTRAIT_SLIDING_OUT);
    updateUntil(right, PORTRAIT_HIDDEN);
    EXPECT_FLOAT_EQ(right->x, 1920);

    // The pool holds four.
    EXPECT_NE(createDialoguePortrait(1, false, 1920), nullptr);
    EXPECT_NE(createDialoguePortrait(1, false, 1920), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(createDialoguePortrait(1, false, 1920), nullptr);
    testing::internal::GetCapturedStdout();
    releaseAllDialoguePortraits();
    EXPECT_EQ(getDialoguePortraitCount(), 0);
    EXPECT_EQ(presentation.destroyed, 4);
}

TEST_F(Portraits, DialogueSide)
{
    DialoguePortraitSide side(false);
    // Before the dialogue is entered the number is remembered and applied on entering.
    side.setPortrait(3, false, false, 1920);
    EXPECT_EQ(side.getPortrait(), nullptr);
    side.enter(1920);
    ASSERT_NE(side.getPortrait(), nullptr);
    EXPECT_EQ(FakePresentation::of(side.getPortrait()->sprite)->tableIndex, 603);
    updateUntil(side.getPortrait(), PORTRAIT_SHOWN);

    // The same number changes nothing.
    DialoguePortrait* shown = side.getPortrait();
    side.setPortrait(3, false, true, 1920);
    EXPECT_EQ(side.getPortrait(), shown);
    EXPECT_EQ(shown->state, PORTRAIT_SHOWN);

    // A new number slides the old portrait out first and keeps the side's number.
    side.setPortrait(4, false, true, 1920);
    EXPECT_EQ(shown->state, PORTRAIT_SLIDING_OUT);
    EXPECT_EQ(side.getNumber(), 3);
    updateUntil(shown, PORTRAIT_HIDDEN);
    // The dialogue sets it again once hidden: the new one is made and slides in.
    side.setPortrait(4, false, true, 1920);
    ASSERT_NE(side.getPortrait(), nullptr);
    EXPECT_EQ(side.getNumber(), 4);
    EXPECT_EQ(side.getPortrait()->state, PORTRAIT_LOADING);
    EXPECT_EQ(FakePresentation::of(side.getPortrait()->sprite)->tableIndex, 604);
    updateUntil(side.getPortrait(), PORTRAIT_SHOWN);

    // Swapping replaces the sprite in place.
    side.setPortrait(5, true, true, 1920);
    EXPECT_EQ(side.getPortrait()->state, PORTRAIT_SHOWN);
    EXPECT_EQ(FakePresentation::of(side.getPortrait()->sprite)->tableIndex, 605);

    // Made while the dialogue is away, a portrait waits hidden until the dialogue is entered.
    updateUntil(side.getPortrait(), PORTRAIT_SHOWN);
    side.setPortrait(-1, false, true, 1920);
    updateUntil(side.getPortrait(), PORTRAIT_HIDDEN);
    side.setPortrait(6, false, false, 1920);
    EXPECT_EQ(side.getPortrait()->state, PORTRAIT_HIDDEN);
    side.enter(1920);
    EXPECT_EQ(side.getPortrait()->state, PORTRAIT_LOADING);
    updateUntil(side.getPortrait(), PORTRAIT_SHOWN);

    // -1 hides the side without a new portrait.
    side.setPortrait(-1, false, true, 1920);
    updateUntil(side.getPortrait(), PORTRAIT_HIDDEN);
    side.setPortrait(-1, false, true, 1920);
    EXPECT_EQ(side.getPortrait(), nullptr);
    EXPECT_EQ(getDialoguePortraitCount(), 0);
}

TEST_F(Portraits, InvalidPortraitNumberIsFatal)
{
    DialoguePortraitSide side(true);
    EXPECT_DEATH(side.setPortrait(154, false, true, 1920), "Invalid portrait selected");
}
