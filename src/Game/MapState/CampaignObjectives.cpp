#include "CampaignObjectives.h"

#include <cstring>

namespace {
int8_t s_table[OBJECTIVE_COUNT] = {};

bool inTable(int32_t objective)
{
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
    if (inTable(objective)) s_table[objective - 1] = static_cast<int8_t>(value);
}

int32_t doneCount()
{
    int32_t n = 0;
    for (int8_t b : s_table) n += static_cast<uint8_t>(b) == OBJECTIVE_DONE;
    return n;
}

void reset()
{
    std::memset(s_table, 0, sizeof s_table);
}

int8_t* table()
{
    return s_table;
}

}  // namespace CampaignObjectives
