// The dwelling's purchase rules: opening, quantity steps, the purchase and its profile writes.

#include <gtest/gtest.h>

#include "src/Game/MenuState/adventure/MenuDwellingState.h"
#include "src/Saves/Profile.h"

namespace {

// 100 gold, 2 ore, 0 gems a unit; 500 gold, 10 ore, 0 gems held; 4 of 7 owned at most.
DwellingPurchase examplePurchase(int32_t owned = 4)
{
    DwellingPurchase p;
    p.unitType = 3;
    p.maximum = 7;
    p.owned = owned;
    p.gold = 500;
    p.ore = 10;
    p.gems = 0;
    // Prices come in as text and are parsed. Gold pays for 500 / 100 = 5 units and ore for 10 / 2
    // = 5, while a price of 0 sets no limit.
    p.setPrices("100", "2", "0");
    return p;
}

TEST(MenuDwellingState, ThePurchaseTakesThePriceAndRecordsTheUnitsInTheProfile)
{
    // Both a first purchase and an addition to units already owned, since the completion kind
    // depends on which it is.
    for (const int32_t owned : {0, 4}) {
        Profile::resetModuleForTests();
        Profile::setAdventureProfileStat(3, owned);
        // Slots 14 and 17 name the unit type; their counts are expected in 16 and 19 after the
        // purchase.
        Profile::setProfileStat(1, 14, 3);  // both special slots hold the type
        Profile::setProfileStat(1, 17, 3);
        DwellingPurchase p = examplePurchase(owned);
        // Opening settles on a quantity of 1, so two steps up make the 3 checked below.
        ASSERT_TRUE(p.settleOpening());
        EXPECT_TRUE(p.changeQuantity(+1));
        EXPECT_TRUE(p.changeQuantity(+1));
        ASSERT_EQ(p.quantity, 3);
        ASSERT_TRUE(p.mayRequestPurchase(Profile::getAdventureProfileStat(3)));
        applyDwellingPurchase(p);
        // 500 - 3 * 100 = 200 gold and 10 - 3 * 2 = 4 ore. The test never put the 500 or the 10
        // into the profile, so these totals come from the purchase object, not from a subtraction
        // in the profile.
        EXPECT_EQ(Profile::getAdventureProfileStat(9), 200);
        EXPECT_EQ(Profile::getAdventureProfileStat(10), 4);
        EXPECT_EQ(Profile::getAdventureProfileStat(11), 0);
        EXPECT_EQ(Profile::getAdventureProfileStat(3), owned + 3);
        EXPECT_EQ(Profile::getProfileStat(1, 16), owned + 3);
        EXPECT_EQ(Profile::getProfileStat(1, 19), owned + 3);
        EXPECT_EQ(p.quantity, 3);
        EXPECT_EQ(p.completionKind(), owned > 0 ? 6 : 0) << "owned " << owned;
    }
}

TEST(MenuDwellingState, TheQuantityStaysWithinTheRoomAndTheResources)
{
    // Room for 3 under the maximum, resources for 5: plus stops at 3, minus at 1.
    DwellingPurchase p = examplePurchase();
    ASSERT_TRUE(p.settleOpening());
    EXPECT_FALSE(p.changeQuantity(-1));
    for (int i = 0; i < 5; ++i) p.changeQuantity(+1);
    EXPECT_EQ(p.quantity, 3);
    EXPECT_FALSE(p.changeQuantity(+1));

    // Room for 10, ore for 5.
    p = examplePurchase();
    p.maximum = 14;
    // Nine tries are more than either limit needs; the ore stops the quantity at 5 although 14 - 4
    // = 10 would fit.
    for (int i = 0; i < 9; ++i) p.changeQuantity(+1);
    EXPECT_EQ(p.quantity, 5);

    // A huge price times a quantity does not wrap round into something payable.
    p = examplePurchase();
    p.setPrices("2147483647", "0", "0");
    // Exactly one unit can be paid. Two would cost 4294967294, which is -2 in 32 bits and would
    // look affordable.
    p.gold = 2147483647;
    ASSERT_TRUE(p.settleOpening());
    EXPECT_FALSE(p.changeQuantity(+1));
}

// A failed opening leaves the quantity at 0, and from there both steps and the purchase must be
// refused, whichever condition failed.
TEST(MenuDwellingState, AVisitThatCannotBuyShowsNothingToBuyAndRefusesEverything)
{
    struct Case {
        const char* name;
        int32_t owned, gold;
        const char* goldPrice;
    };
    const Case cases[] = {
        {"the type is full", 7, 500, "100"},
        {"one unit costs more than the gold", 4, 99, "100"},
        {"a price without digits is not for sale", 4, 500, "free"},
        {"an empty price is not for sale", 4, 500, ""},
    };
    for (const Case& c : cases) {
        DwellingPurchase p = examplePurchase(c.owned);
        p.gold = c.gold;
        p.setPrices(c.goldPrice, "2", "0");
        EXPECT_FALSE(p.settleOpening()) << c.name;
        EXPECT_EQ(p.quantity, 0) << c.name;
        EXPECT_FALSE(p.changeQuantity(+1)) << c.name;
        EXPECT_FALSE(p.changeQuantity(-1)) << c.name;
        EXPECT_FALSE(p.mayRequestPurchase(c.owned)) << c.name;
    }
}

// The count owned now is passed in again at purchase time. With a quantity of 2 and a maximum of
// 7, 5 + 2 still fits and 6 + 2 does not; a changed count alone is no reason to refuse.
TEST(MenuDwellingState, APurchaseIsRefusedWhenUnitsArrivedSinceTheVisitOpened)
{
    DwellingPurchase p = examplePurchase();
    p.changeQuantity(+1);
    EXPECT_TRUE(p.mayRequestPurchase(5));
    EXPECT_FALSE(p.mayRequestPurchase(6));
}

TEST(MenuDwellingState, PricesTablesAndFiles)
{
    // Leading blanks and trailing text are accepted, but the number has to come first. A price of
    // 0 is a real price, unlike no value, and a number too large for 32 bits is held at the
    // maximum.
    EXPECT_EQ(parseDwellingPrice("250"), 250);
    EXPECT_EQ(parseDwellingPrice(" 12 gold"), 12);
    EXPECT_EQ(parseDwellingPrice("0"), 0);
    EXPECT_EQ(parseDwellingPrice("gold 12"), std::nullopt);
    EXPECT_EQ(parseDwellingPrice("99999999999"), 2147483647);

    const int32_t caps[6] = {10, 10, 5, 5, 5, 3};
    // The unit types run from 3 to 8, hence the shift by 3 into the table; the neighbours 2 and 9
    // have no section name.
    for (int32_t t = 3; t <= 8; ++t) EXPECT_EQ(dwellingDisplayCap(t), caps[t - 3]) << t;
    EXPECT_STREQ(dwellingSectionName(3), "MEDIUM_A_DWELLING");
    EXPECT_STREQ(dwellingSectionName(8), "POWER_C_DWELLING");
    EXPECT_EQ(dwellingSectionName(2), nullptr);
    EXPECT_EQ(dwellingSectionName(9), nullptr);

    EXPECT_EQ(dwellingBindingFile(3), "res/menus/menudata/dwelling_velg.xml");
    EXPECT_EQ(dwellingBindingFile(0), "res/menus/menudata/dwelling_thessil.xml");
    EXPECT_EQ(dwellingUnitTextFile(1), 25);
    // -1 stands for no text file.
    EXPECT_EQ(dwellingUnitTextFile(5), -1);
}

}  // namespace
