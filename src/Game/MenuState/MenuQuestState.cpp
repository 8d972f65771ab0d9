/*
 * Builds the quest screen's rows from the objective bytes and answers what each row shows.
 * buildSideQuestList fills the side quest slots and setMainQuest decides whether a main quest row
 * joins them; both must run before the row queries mean anything. Rows are turned into slots and
 * slots into quest table entries, which give the titles and numbers. Free slots hold -1.
 */
#include "MenuQuestState.h"

namespace {

// The picture entries of one run are consecutive: the n-th map in the list uses firstEntry + n,
// counting from 0.
struct PictureRange {
    int32_t firstEntry;
    int32_t count;
    int32_t maps[10];
};

const PictureRange kPictures[] = {
    {595, 9, {6, 8, 9, 15, 23, 24, 32, 34, 36}},
    {684, 9, {57, 59, 63, 64, 68, 70, 73, 74, 75}},
    {702, 10, {80, 83, 86, 89, 90, 92, 100, 101, 105, 109}},
    {722, 9, {111, 113, 116, 122, 125, 130, 140, 151, 155}},
    {953, 6, {231, 232, 233, 238, 241, 243}},
};

}  // namespace

int32_t questMapPicture(int32_t mapIndex)
{
    // Map 23 is at index 4 of the first run, so its picture is 595 + 4 = 599.
    for (const PictureRange& r : kPictures)
        for (int32_t i = 0; i < r.count; ++i)
            if (r.maps[i] == mapIndex) return r.firstEntry + i;
    return QUEST_DEFAULT_MAP_PICTURE;
}

QuestMenuList::QuestMenuList()
{
    for (int32_t& s : m_slots) s = -1;
}

int32_t QuestMenuList::buildSideQuestList(const int8_t objectives[OBJECTIVE_COUNT])
{
    m_listed = 0;
    // Quest numbers start at 1 while the array starts at 0. The loop ends when the slots are full,
    // so the lowest-numbered quests get them.
    for (int32_t q = 1; q <= OBJECTIVE_COUNT && m_listed < QUEST_SIDE_SLOTS; ++q) {
        // Read unsigned, so a byte of -1 becomes 255 and is left out, while -2 becomes 254 and is
        // listed.
        const auto b = static_cast<uint8_t>(objectives[q - 1]);
        if (b >= 10 && b <= 254) m_slots[m_listed++] = q;
    }
    // Clears what a longer list from an earlier call left behind.
    for (int32_t i = m_listed; i < QUEST_SIDE_SLOTS; ++i) m_slots[i] = -1;
    return m_listed;
}

void QuestMenuList::setMainQuest(int32_t mainQuest, int32_t mainQuestCount)
{
    m_mainQuestIndex = mainQuest - 1;
    // Main quest 0 gives index -1, so no main row is shown and itemCount counts the side quests
    // alone.
    m_mainQuestShown = m_mainQuestIndex >= 0 && m_mainQuestIndex < mainQuestCount;
}

int32_t QuestMenuList::sideQuestSlot(int32_t slot) const
{
    return slot >= 0 && slot < QUEST_SIDE_SLOTS ? m_slots[slot] : -1;
}

int32_t QuestMenuList::itemCount() const
{
    return m_listed + (m_mainQuestShown ? 1 : 0);
}

int32_t QuestMenuList::rowQuest(int32_t row) const
{
    return sideQuestSlot(slotOfRow(row));
}

int32_t QuestMenuList::entryOfRow(int32_t row, int32_t faction, bool* matched) const
{
    *matched = false;
    const int32_t slot = slotOfRow(row);
    if (slot < 0 || slot >= QUEST_SIDE_SLOTS) return -1;
    for (int32_t e = 0; e < QUEST_TABLE_ENTRIES; ++e) {
        const QuestTableEntry* entry = questTableEntry(faction, e);
        if (entry && entry->questId == m_slots[slot]) {
            *matched = true;
            return e;
        }
    }
    // An unmatched quest falls back to the last table entry with matched false, so getQuestTitleId
    // still has an entry to read. Callers that need a real match must test the flag.
    return QUEST_TABLE_ENTRIES - 1;
}

int32_t QuestMenuList::getQuestTitleId(int32_t row, int32_t faction) const
{
    bool matched = false;
    const QuestTableEntry* entry = questTableEntry(faction, entryOfRow(row, faction, &matched));
    return entry ? entry->titleTextId : -1;
}

int32_t QuestMenuList::getQuestNumber(int32_t row, int32_t faction) const
{
    bool matched = false;
    const int32_t e = entryOfRow(row, faction, &matched);
    const QuestTableEntry* entry = questTableEntry(faction, e);
    return entry && e < QUEST_TABLE_NUMBERED ? entry->rowNumber : -1;
}

bool QuestMenuList::isNumberedQuest(int32_t row, int32_t faction) const
{
    bool matched = false;
    const int32_t e = entryOfRow(row, faction, &matched);
    // An empty slot holds -1, which a table entry could carry as its questId, so the row's quest
    // is checked as well.
    return matched && e < QUEST_TABLE_NUMBERED && rowQuest(row) != -1;
}

std::string QuestMenuList::detailsSection(int32_t row) const
{
    if (row == 0 && m_mainQuestShown) {
        if (m_mainQuestIndex < 0 || m_mainQuestIndex >= 10) return {};
        return "MQ_" + std::to_string(m_mainQuestIndex + 1) + "_SELECT";
    }
    const int32_t q = rowQuest(row);
    return q < 1 ? std::string() : "SQ_" + std::to_string(q) + "_SELECT";
}

int32_t QuestMenuList::moveSelection(int32_t selection, bool up, bool down) const
{
    int32_t target = selection;
    if (up)
        target = selection - 1;
    else if (down)
        target = selection + 1;
    if (target <= 0) target = 0;
    // Stepping past the end keeps the selection: with 3 items, down from 2 stays at 2. An empty
    // list also returns the selection unchanged.
    if (target >= itemCount()) return selection;
    return target;
}
