// Gold, ore and gems that the reward popup shows as gained or lost: the change it applies to the
// adventure profile and the sound it plays. The popup state calls these when it is entered and on
// its first update.
#pragma once

#include <cstdint>
#include <limits>

// Popup types that carry resources (the other types change none).
enum ResourcePopupType : int32_t {
    POPUP_RESOURCES_GAINED = 3,
    POPUP_RESOURCES_LOST = 7,
};

// The most a resource stat holds: gold, ore and gems are 16-bit fields of the adventure profile,
// so this is their type's maximum, not a rule of the game.
constexpr int32_t MAX_RESOURCE_AMOUNT = std::numeric_limits<uint16_t>::max();

// Gains are added and losses taken from adventure stats 9, 10 and 11, without a bound of their
// own. Only the field's range limits the result: a loss larger than the stock leaves 0, and a gain
// past the field's maximum keeps the maximum (the stat keeps only its low 16 bits, so a sum beyond
// it would wrap round to a small stock).
void applyResourceChange(int32_t popupType, int32_t gold, int32_t ore, int32_t gems);

// The collect sound of a resource gain: gems before ore before gold.
const char* resourceCollectSound(int32_t gold, int32_t ore, int32_t gems);
