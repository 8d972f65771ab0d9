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
