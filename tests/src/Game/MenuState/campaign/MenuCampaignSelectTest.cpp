// The campaign-select screen's grid, focus and texts.

#include <gtest/gtest.h>

#include "src/Game/MenuState/campaign/MenuCampaignSelect.h"

namespace {

// Checks the campaign-select rules as plain functions: a set of open campaigns gives the grid and
// the starting row, and these two then give the focused cell and the enabled buttons. The helper
// starts with all campaigns closed and opens exactly the numbers listed, each used directly as an
// index, so {2} leaves 1 closed.
CampaignsOpen openUpTo(std::initializer_list<int> campaigns)
{
    CampaignsOpen open{};
    for (int c : campaigns) open[c] = true;
    return open;
}

TEST(MenuCampaignSelect, TheGridFollowsTheOpenCampaigns)
{
    struct Case {
        const char* name;
        CampaignsOpen open;
        // Each cell holds a row number, or -1 for none. A row may fill two cells, and the focus
        // then takes the later one: in {0, -1, 1, 3, 1, 3} row 3 starts on cell 5, not 3.
        std::array<int32_t, 6> grid;
        int32_t initialRow, initialCell;
        std::array<bool, 5> enabled;  // mode 0
    };
    const Case cases[] = {
        {"only the first", openUpTo({1}), {0, -1, 1, 3, 1, 3}, 0, 0, {true, false, false, false, false}},
        {"1, 2 and 3", openUpTo({1, 2, 3}), {0, -1, 1, 3, 1, 3}, 3, 5, {true, true, false, true, false}},
        {"1 to 4", openUpTo({1, 2, 3, 4}), {0, -1, 1, 3, 2, 3}, 2, 4, {true, true, true, true, false}},
        {"all", openUpTo({1, 2, 3, 4, 5}), {0, -1, 1, 4, 2, 3}, 4, 3, {true, true, true, true, true}},
        {"only 2", openUpTo({2}), {0, -1, 1, 3, 1, 3}, 1, 4, {false, true, false, false, false}},
    };
    for (const Case& c : cases) {
        const auto grid = campaignGrid(c.open);
        EXPECT_EQ(grid, c.grid) << c.name;
        // The row of the highest open campaign, not the highest row: with 1 to 4 open it is row 2,
        // which stands for campaign 4.
        const int32_t row = initialCampaignRow(c.open);
        EXPECT_EQ(row, c.initialRow) << c.name;
        EXPECT_EQ(initialGridCell(grid, row), c.initialCell) << c.name;
        for (int32_t r = 0; r < CAMPAIGN_ROWS; ++r) {
            EXPECT_EQ(campaignButtonEnabled(0, r, row, c.open), c.enabled[r]) << c.name << ", row " << r;
            // Mode 1 leaves just the starting row enabled, whatever else is open.
            EXPECT_EQ(campaignButtonEnabled(1, r, row, c.open), r == row) << c.name << ", row " << r;
        }
    }
    EXPECT_EQ(initialGridCell({0, -1, 1, 3, 1, 3}, 4), 0);  // a row without a cell starts on the first
}

TEST(MenuCampaignSelect, RowsTextsAndPlayTime)
{
    EXPECT_EQ(CAMPAIGN_ROW_TABLE[2].campaign, 4);
    EXPECT_STREQ(CAMPAIGN_ROW_TABLE[3].prefix, "velg");
    EXPECT_STREQ(CAMPAIGN_ROW_TABLE[4].capitalisedPrefix, "Orrath");

    EXPECT_EQ(campaignProgressText(3, 2, false), 462);
    EXPECT_EQ(campaignProgressText(2, 2, true), 461);
    EXPECT_EQ(campaignProgressText(0, 0, false), -1);

    // 360000 s is 100 hours of 3600 s; shorter times pad the hours to three digits.
    EXPECT_EQ(formatPlayTime(360000), u"100:00:00");
    EXPECT_EQ(formatPlayTime(59), u"000:00:59");
    EXPECT_EQ(formatPlayTime(3661), u"001:01:01");
    EXPECT_EQ(formatPlayTime(0), u"000:00:00");
}

}  // namespace
