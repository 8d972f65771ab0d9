/*
 * Stores the progress of the campaign's objectives in one byte each and counts finished quests by
 * looking up their objective numbers in a fixed table per faction.
 */
#include "CampaignObjectives.h"

#include <cstring>

namespace {
int8_t s_table[OBJECTIVE_COUNT] = {};

const QuestTableEntry kQuestTable[QUEST_TABLE_FACTIONS][QUEST_TABLE_ENTRIES] = {
    {{10, 21, 4}, {11, 22, 6}, {12, 23, 8}, {13, 24, 12}, {14, 25, 7}, {9, 26, 0}, {-1, -1, 0}},
    {{1, 23, 4}, {2, 24, 6}, {3, 25, 8}, {4, 26, 8}, {5, 27, 9}, {-1, -1, 0}, {-1, -1, 0}},
    {{8, 26, 3}, {9, 27, 8}, {10, 28, 7}, {11, 29, 5}, {12, 30, 8}, {-1, -1, 0}, {-1, -1, 0}},
    {{1, 26, 4}, {2, 27, 3}, {3, 28, 4}, {4, 29, 7}, {5, 30, 9}, {13, 31, 0}, {18, 33, 0}},
    {{-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}},
};

bool inTable(int32_t objective)
{
    // Objective numbers start at 1, so callers subtract 1 to get the index.
    return objective >= 1 && objective <= OBJECTIVE_COUNT;
}
}  // namespace

namespace CampaignObjectives {

uint8_t get(int32_t objective)
{
    return inTable(objective) ? static_cast<uint8_t>(s_table[objective - 1]) : 0;
}

void set(int32_t objective, int32_t value)
{
    // 255 and -1 end up as the same byte, so either marks the objective done.
    if (inTable(objective)) s_table[objective - 1] = static_cast<int8_t>(value);
}

int32_t doneCount()
{
    int32_t n = 0;
    // Without the cast a done byte would compare as -1 and never equal 255.
    for (int8_t b : s_table) n += static_cast<uint8_t>(b) == OBJECTIVE_DONE;
    return n;
}

void reset()
{
    std::memset(s_table, 0, sizeof s_table);
}

int8_t* table()
{
    // Gives out the live array, so writing through it changes the objectives.
    return s_table;
}

}  // namespace CampaignObjectives

const QuestTableEntry* questTableEntry(int32_t faction, int32_t entry)
{
    if (faction < 0 || faction >= QUEST_TABLE_FACTIONS || entry < 0 || entry >= QUEST_TABLE_ENTRIES) return nullptr;
    return &kQuestTable[faction][entry];
}

int32_t questTableFactionOfCampaign(int32_t campaign)
{
    static const int32_t kFaction[6] = {-1, 2, 0, 3, 1, -1};
    return campaign >= 0 && campaign < 6 ? kFaction[campaign] : -1;
}

int32_t numberedQuestsDone(int32_t campaign, const int8_t objectives[OBJECTIVE_COUNT])
{
    const int32_t faction = questTableFactionOfCampaign(campaign);
    if (faction < 0) return 0;
    int32_t n = 0;
    // Counts in the array passed in, not in s_table. Campaign 1 maps to faction 2 and so checks
    // objectives 8 to 12; entries 5 and 6 are left out.
    for (int32_t i = 0; i < QUEST_TABLE_NUMBERED; ++i) {
        const int32_t q = kQuestTable[faction][i].questId;
        if (q >= 1 && q <= OBJECTIVE_COUNT && static_cast<uint8_t>(objectives[q - 1]) == OBJECTIVE_DONE) ++n;
    }
    return n;
}
