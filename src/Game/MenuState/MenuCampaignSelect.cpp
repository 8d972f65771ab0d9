/*
 * Computes the campaign screen's starting row, navigation grid, enabled buttons and texts from the
 * open flags. initialCampaignRow and campaignGrid feed initialGridCell, which places the focus.
 */
#include "MenuCampaignSelect.h"

#include <cstdio>

const CampaignRow CAMPAIGN_ROW_TABLE[CAMPAIGN_ROWS] = {
    {"thessil", "Thessil", 1}, {"corvale", "Corvale", 2}, {"kazmir", "Kazmir", 4},
    {"velg", "Velg", 3},       {"orrath", "Orrath", 5},
};

std::u16string formatPlayTime(int32_t seconds)
{
    char text[48];
    // 3725 seconds gives "001:02:05".
    std::snprintf(text, sizeof text, "%03d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

int32_t initialCampaignRow(const CampaignsOpen& open)
{
    // Rows are not in campaign order, so the row numbers follow CAMPAIGN_ROW_TABLE: campaign 4 is
    // row 2 and campaign 3 is row 3.
    if (open[5]) return 4;
    if (open[4]) return 2;
    if (open[3]) return 3;
    if (open[2]) return 1;
    return 0;
}

std::array<int32_t, 6> campaignGrid(const CampaignsOpen& open)
{
    return {0, -1, 1, open[5] ? 4 : 3, open[4] ? 2 : 1, 3};
}

int32_t initialGridCell(const std::array<int32_t, 6>& grid, int32_t initialRow)
{
    int32_t cell = 0;
    // There is no break, so the last match wins: with campaigns 4 and 5 closed, row 3 fills cells
    // 3 and 5 and the focus starts on 5.
    for (int32_t i = 0; i < 6; ++i)
        if (grid[i] == initialRow) cell = i;
    return cell;
}

bool campaignButtonEnabled(int32_t mode, int32_t row, int32_t initialRow, const CampaignsOpen& open)
{
    if (row < 0 || row >= CAMPAIGN_ROWS) return false;
    if (mode == 1) return row == initialRow;
    return open[CAMPAIGN_ROW_TABLE[row].campaign];
}

int32_t campaignProgressText(int32_t progressByte, int32_t globalA, bool open)
{
    if (progressByte > globalA) return 462;
    return open ? 461 : -1;
}
