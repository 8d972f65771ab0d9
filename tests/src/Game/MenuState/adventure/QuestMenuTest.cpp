// The quest screen's list: side quests read from the objective bytes, rows with and without the
// main quest, titles and numbers from the faction table, and the map pictures.
#include <gtest/gtest.h>

#include "SampleMenuData.h"
#include "foundation/DataDigest.h"
#include "foundation/Locale/ILocale.h"
#include "src/Game/MenuState/adventure/MenuQuestState.h"
#include "tests/fixtures/ScratchFolder.h"

namespace {

struct Objectives {
    int8_t bytes[OBJECTIVE_COUNT] = {};
    Objectives& set(int32_t objective, int32_t value)
    {
        bytes[objective - 1] = static_cast<int8_t>(value);
        return *this;
    }
};

}  // namespace

TEST(QuestMenu, SideQuestsFromObjectiveBytes)
{
    // 9 and 255 are not listed; 10 and 254 are.
    Objectives o;
    o.set(2, 9).set(3, 10).set(5, 255).set(7, 254).set(20, 100);
    QuestMenuList list;
    EXPECT_EQ(list.buildSideQuestList(o.bytes), 3);
    EXPECT_EQ(list.sideQuestSlot(0), 3);
    EXPECT_EQ(list.sideQuestSlot(1), 7);
    EXPECT_EQ(list.sideQuestSlot(2), 20);
    EXPECT_EQ(list.sideQuestSlot(3), -1);

    // More than seven in progress: the first seven in objective order, nothing overruns.
    Objectives many;
    for (int q = 1; q <= 20; ++q) many.set(q, 50);
    EXPECT_EQ(list.buildSideQuestList(many.bytes), QUEST_SIDE_SLOTS);
    EXPECT_EQ(list.sideQuestSlot(6), 7);
    EXPECT_EQ(list.sideQuestSlot(7), -1);
    // A rebuild with fewer clears the rest.
    EXPECT_EQ(list.buildSideQuestList(o.bytes), 3);
    EXPECT_EQ(list.sideQuestSlot(5), -1);
}

TEST(QuestMenu, RowsWithAndWithoutTheMainQuest)
{
    Objectives o;
    o.set(13, 40).set(1, 40).set(6, 40);   // faction 3: entries 5, 0 and none
    QuestMenuList list;
    list.buildSideQuestList(o.bytes);

    struct Case {
        int32_t mainQuest, count;
        bool shown;
    };
    for (const Case& c : {Case{0, 5, false}, Case{6, 5, false}, Case{2, 5, true}}) {
        list.setMainQuest(c.mainQuest, c.count);
        EXPECT_EQ(list.isMainQuestShown(), c.shown) << c.mainQuest;
        EXPECT_EQ(list.itemCount(), 3 + (c.shown ? 1 : 0));
    }
    // Main quest 2 is row 0; side quests start at row 1.
    EXPECT_EQ(list.detailsSection(0), "MQ_2_SELECT");
    EXPECT_EQ(list.detailsSection(1), "SQ_1_SELECT");
    EXPECT_EQ(list.getQuestTitleId(1, 3), 26);
    EXPECT_EQ(list.getQuestNumber(1, 3), 4);
    EXPECT_TRUE(list.isNumberedQuest(1, 3));
    // Quest 6 is missing from faction 3's table: entry 6's title, no number.
    EXPECT_EQ(list.getQuestTitleId(2, 3), 33);
    EXPECT_EQ(list.getQuestNumber(2, 3), -1);
    EXPECT_FALSE(list.isNumberedQuest(2, 3));
    // Quest 13 is entry 5: a title and no number.
    EXPECT_EQ(list.getQuestTitleId(3, 3), 31);
    EXPECT_FALSE(list.isNumberedQuest(3, 3));
    // Rows without a slot.
    EXPECT_EQ(list.getQuestTitleId(9, 3), -1);
    EXPECT_FALSE(list.isNumberedQuest(0, 3));

    // Selection stays within the rows.
    EXPECT_EQ(list.moveSelection(0, true, false), 0);
    EXPECT_EQ(list.moveSelection(3, false, true), 3);
    EXPECT_EQ(list.moveSelection(1, false, true), 2);
}

TEST(QuestMenu, MapPictures)
{
    EXPECT_EQ(questMapPicture(6), 595);
    EXPECT_EQ(questMapPicture(36), 603);
    EXPECT_EQ(questMapPicture(109), 711);
    EXPECT_EQ(questMapPicture(243), 958);
    EXPECT_EQ(questMapPicture(7), QUEST_DEFAULT_MAP_PICTURE);
    EXPECT_EQ(questMapPicture(-1), QUEST_DEFAULT_MAP_PICTURE);
}

TEST(QuestMenu, NumberedQuestsDonePerCampaign)
{
    Objectives o;
    // Campaign 1 is faction 2: quests 8..12.
    o.set(8, 255).set(9, 255).set(12, 255).set(13, 255);
    EXPECT_EQ(numberedQuestsDone(1, o.bytes), 3);
    EXPECT_EQ(numberedQuestsDone(0, o.bytes), 0);
    EXPECT_EQ(numberedQuestsDone(5, o.bytes), 0);
}

// The first chapter's list as the sample strings show it: the chapter's own main quest first, then each
// side quest's title, set apart from the level label and the number after it.
TEST(QuestMenu, FirstChapterRowsReadTitleThenLevel)
{
    std::filesystem::path previous;
    const std::filesystem::path folder = twtest::enterScratchFolder("quest_rows_", &previous);
    compileSampleStrings(0);
    compileSampleStrings(questScreenStringFile(2));
    setDataDigestTestEnabled(false);   // the compiled files are no part of the data's digest list
    Locale::setInitialised();
    ASSERT_TRUE(Locale::load(0, 0));
    ASSERT_TRUE(Locale::load(questScreenStringFile(2), 0));

    // String 238 labels a level wherever it stands (the lobby, the statistics, the pause menu's rows,
    // and the quest rows, whose string group holds no string of that number).
    EXPECT_EQ(Locale::toUtf8(Locale::getString(0, 238)), "Level");

    Objectives o;
    o.set(1, 255).set(3, 255).set(8, 10).set(9, 10);   // the village talk and the ford road done
    QuestMenuList list;
    list.buildSideQuestList(o.bytes);
    list.setMainQuest(1, 1);
    const char* const expected[] = {"Follow the raiders' trail", "The burning villages Level 3",
                                    "The troll of the ford Level 8"};
    ASSERT_EQ(list.itemCount(), 3);
    for (int32_t row = 0; row < 3; ++row) EXPECT_EQ(Locale::toUtf8(questRowText(list, row, 2)), expected[row]) << row;

    Locale::clear();
    setDataDigestTestEnabled(true);
    twtest::leaveScratchFolder(folder, previous);
}
