/*
 * Applies the reward popup's amounts to the three resource stats of the adventure profile, which
 * follow each other from GOLD_STAT on, and picks the matching sound.
 */
#include "src/Game/MenuState/campaign/ResourceRewards.h"

#include "src/Saves/Profile.h"

namespace {

constexpr int32_t GOLD_STAT = 9;

int32_t clampedResource(int64_t value)
{
    if (value < 0) return 0;
    return value > MAX_RESOURCE_AMOUNT ? MAX_RESOURCE_AMOUNT : static_cast<int32_t>(value);
}

}  // namespace

void applyResourceChange(int32_t popupType, int32_t gold, int32_t ore, int32_t gems)
{
    if (popupType != POPUP_RESOURCES_GAINED && popupType != POPUP_RESOURCES_LOST) return;
    const int32_t amounts[3] = {gold, ore, gems};
    for (int32_t k = 0; k < 3; ++k) {
        // In 64 bits: the amounts come from scripts and battles and may be anything.
        const int64_t stock = Profile::getAdventureProfileStat(GOLD_STAT + k);
        // Widened before the sign changes, since negating the smallest 32-bit value would
        // overflow. A stock of 100 with a loss of 250 gives -150, which is stored as 0.
        const int64_t change = popupType == POPUP_RESOURCES_GAINED ? amounts[k] : -static_cast<int64_t>(amounts[k]);
        Profile::setAdventureProfileStat(GOLD_STAT + k, clampedResource(stock + change));
    }
}

const char* resourceCollectSound(int32_t, int32_t ore, int32_t gems)
{
    if (gems > 0) return "Orvix_SFX/Adventure/Common/Collect_Gems";
    if (ore > 0) return "Orvix_SFX/Adventure/Common/Collect_Ore";
    // Gold is the fallback, even when no amount is positive, so its parameter is not read.
    return "Orvix_SFX/Adventure/Common/Collect_Gold";
}
