// The campaign's objective table: 20 signed bytes, objective n (1..20) at byte n - 1, 255 (-1)
// meaning done. Saved with the campaign and cleared by the adventure reset.
#pragma once

#include <cstdint>

constexpr int32_t OBJECTIVE_COUNT = 20;
constexpr uint8_t OBJECTIVE_DONE = 255;

namespace CampaignObjectives {
// Objective numbers outside 1..20 read 0 and are not stored.
uint8_t get(int32_t objective);
void set(int32_t objective, int32_t value);
int32_t doneCount();
void reset();
// The whole table, for the campaign save.
int8_t* table();
}  // namespace CampaignObjectives

// The per-faction side-quest table of the quest screen: seven entries of five factions, entries
// 0..4 being the faction's numbered quests.
struct QuestTableEntry {
    int32_t questId;       // objective 1..20, -1 empty
    int32_t titleTextId;   // string group 3, -1 none
    int32_t rowNumber;     // entries 0..4 only
};
constexpr int32_t QUEST_TABLE_FACTIONS = 5;
constexpr int32_t QUEST_TABLE_ENTRIES = 7;
constexpr int32_t QUEST_TABLE_NUMBERED = 5;
// Null outside 0..4 / 0..6.
const QuestTableEntry* questTableEntry(int32_t faction, int32_t entry);
// The quest-screen faction of campaigns 1..4 (2, 0, 3, 1); -1 for the others.
int32_t questTableFactionOfCampaign(int32_t campaign);
// How many of the campaign's numbered quests are done in the objective table (0 for campaigns
// without a page).
int32_t numberedQuestsDone(int32_t campaign, const int8_t objectives[OBJECTIVE_COUNT]);
