// Resources shown as gained or lost by the reward popup.

#include <gtest/gtest.h>

#include <climits>

#include "src/Game/MenuState/campaign/ResourceRewards.h"
#include "src/Saves/Profile.h"

namespace {

// Stores three stocks in the adventure profile, applies one popup's change to them and reads them
// back. The results must stay within 0 to 65535, and a type that is neither gained nor lost must
// leave them alone.
TEST(ResourceRewards, GainsAndLossesStayWithinTheStat)
{
    struct Case {
        const char* name;
        int32_t type;
        int32_t stock[3];
        int32_t change[3];
        int32_t expected[3];
    };
    // The INT_MAX and INT_MIN rows need care with the arithmetic: 65535 + INT_MAX and the negation
    // of INT_MIN both overflow 32 bits, yet must end at 65535. In the plain case 65000 + 1000 =
    // 66000 is cut to 65535.
    const Case cases[] = {
        {"gains are added", POPUP_RESOURCES_GAINED, {100, 5, 0}, {50, 10, 3}, {150, 15, 3}},
        {"losses are taken", POPUP_RESOURCES_LOST, {100, 5, 7}, {50, 5, 2}, {50, 0, 5}},
        {"losing more than owned leaves 0", POPUP_RESOURCES_LOST, {100, 5, 0}, {101, INT_MAX, 1}, {0, 0, 0}},
        {"a gain past the top keeps the top", POPUP_RESOURCES_GAINED, {65000, 65535, 1}, {1000, INT_MAX, 0},
         {65535, 65535, 1}},
        {"a negative gain takes away", POPUP_RESOURCES_GAINED, {10, 10, 10}, {-4, INT_MIN, 0}, {6, 0, 10}},
        {"a negative loss adds, within the top", POPUP_RESOURCES_LOST, {10, 10, 10}, {-4, INT_MIN, 0},
         {14, 65535, 10}},
        {"other popups change nothing", 0, {10, 10, 10}, {5, 5, 5}, {10, 10, 10}},
    };
    for (const Case& c : cases) {
        Profile::resetModuleForTests();
        // Stats 9, 10 and 11 hold the resources in the order of the change arguments.
        for (int32_t k = 0; k < 3; ++k) Profile::setAdventureProfileStat(9 + k, c.stock[k]);
        applyResourceChange(c.type, c.change[0], c.change[1], c.change[2]);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(Profile::getAdventureProfileStat(9 + k), c.expected[k]) << c.name << ", resource " << k;
    }
}

TEST(ResourceRewards, CollectSoundPrefersGemsThenOre)
{
    // The third amount decides first, then the second. Gold is also the fallback when no amount is
    // positive, as the last line shows.
    EXPECT_STREQ(resourceCollectSound(5, 5, 1), "Orvix_SFX/Adventure/Common/Collect_Gems");
    EXPECT_STREQ(resourceCollectSound(5, 1, 0), "Orvix_SFX/Adventure/Common/Collect_Ore");
    EXPECT_STREQ(resourceCollectSound(5, 0, 0), "Orvix_SFX/Adventure/Common/Collect_Gold");
    EXPECT_STREQ(resourceCollectSound(0, -3, -1), "Orvix_SFX/Adventure/Common/Collect_Gold");
}

}  // namespace
