// Gold, ore and gems that the reward popup shows as gained or lost: the change it applies to the
// adventure profile and the sound it plays. The popup state calls these when it is entered and on
// its first update.
#pragma once

#include <cstdint>

// Popup types that carry resources (the other types change none).
enum ResourcePopupType : int32_t {
    POPUP_RESOURCES_GAINED = 3,
    POPUP_RESOURCES_LOST = 7,
};

// The most a resource stat holds.
constexpr int32_t MAX_RESOURCE_AMOUNT = 0xFFFF;

// Gains are added and losses taken from adventure stats 9, 10 and 11. Each result stays within
// 0 to MAX_RESOURCE_AMOUNT: a loss larger than the stock leaves 0, and a gain past the top keeps
// the top instead of wrapping round to a small or negative stock.
void applyResourceChange(int32_t popupType, int32_t gold, int32_t ore, int32_t gems);

// The collect sound of a resource gain: gems before ore before gold.
const char* resourceCollectSound(int32_t gold, int32_t ore, int32_t gems);
