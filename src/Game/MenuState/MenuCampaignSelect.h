// The campaign-select screen's rules: its rows, which row starts focused, the 2 x 3 grid the
// navigation walks, which buttons are enabled, the progress text of a row and the play-time text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct CampaignRow {
    const char* prefix;             // window names: prefix + "unlocked", "highlight", ...
    const char* capitalisedPrefix;  // prefix of the progress text and lock windows
    int32_t campaign;
};

constexpr int32_t CAMPAIGN_ROWS = 5;
extern const CampaignRow CAMPAIGN_ROW_TABLE[CAMPAIGN_ROWS];

// Campaigns 0..5 open or not (0 is the prologue, which has no row).
using CampaignsOpen = std::array<bool, 6>;

// "%03d:%02d:%02d" of hours, minutes and seconds.
std::u16string formatPlayTime(int32_t seconds);

// The row of the highest-numbered open campaign (row 0 when none after the first is open).
int32_t initialCampaignRow(const CampaignsOpen& open);

// The navigation's six cells, 2 rows by 3 columns, each the row of the button it holds or -1 for
// the empty cell. Closed campaigns 4 and 5 leave their cells to the buttons of rows 1 and 3.
std::array<int32_t, 6> campaignGrid(const CampaignsOpen& open);

// The cell the focus starts on: the last one holding the initial row, 0 when none does.
int32_t initialGridCell(const std::array<int32_t, 6>& grid, int32_t initialRow);

// Mode 1 enables only the initial row's button; mode 0 every open campaign's.
bool campaignButtonEnabled(int32_t mode, int32_t row, int32_t initialRow, const CampaignsOpen& open);

// Localized string of a row's progress text: 462 when the progress byte passed campaign global A,
// else 461 when the campaign is open, else -1 (the layout's text stays).
int32_t campaignProgressText(int32_t progressByte, int32_t globalA, bool open);
