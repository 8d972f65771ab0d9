/*
 * Maps unit types and campaigns to the dwelling screen's data and carries out a purchase of units.
 * A DwellingPurchase holds the player's funds, the prices, the owned count and the chosen
 * quantity. setPrices comes first and resets the quantity to 1, settleOpening drops it to 0 when
 * even that is out of reach, and changeQuantity then moves it within the limits.
 * mayRequestPurchase is the check to pass before applyDwellingPurchase, which spends the funds and
 * writes the results to the profile.
 */
#include "MenuDwellingState.h"

#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Saves/Profile.h"

namespace {
const char* const SECTION_NAMES[6] = {"MEDIUM_A_DWELLING", "MEDIUM_B_DWELLING", "MEDIUM_C_DWELLING",
                                      "POWER_A_DWELLING",  "POWER_B_DWELLING",  "POWER_C_DWELLING"};
}

const char* dwellingSectionName(int32_t unitType)
{
    return unitType >= 3 && unitType <= 8 ? SECTION_NAMES[unitType - 3] : nullptr;
}

std::string dwellingBindingFile(int32_t campaign)
{
    const char* name = "dwelling_thessil.xml";
    switch (campaign) {
    case 2: name = "dwelling_corvale.xml"; break;
    case 3: name = "dwelling_velg.xml"; break;
    case 4: name = "dwelling_kazmir.xml"; break;
    case 5: name = "dwelling_orrath.xml"; break;
    default: break;
    }
    return std::string("res/menus/menudata/") + name;
}

int32_t dwellingUnitTextFile(int32_t faction)
{
    static const int32_t FILES[5] = {17, 25, 13, 21, 29};
    return faction >= 0 && faction < 5 ? FILES[faction] : -1;
}

int32_t dwellingDisplayCap(int32_t unitType)
{
    const bool medium = unitType >= 3 && unitType <= 5;
    const bool special = unitType == 5 || unitType == 8;
    // Types 3 and 4 cap at 10, 5 at 5, 6 and 7 at 5, and 8 at 3; a type outside 3..8 gets 5.
    if (medium) return special ? 5 : 10;
    return special ? 3 : 5;
}

std::optional<int32_t> parseDwellingPrice(const std::string& text)
{
    // As a decimal read would: leading white space and one sign, then the digits.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A text without a digit here, such as "" or "-", is no price at all, which differs from a
    // price of 0.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    // Digits past the int32 range are still consumed but no longer added, so the 64-bit value
    // cannot overflow however long the text is. The clamp below then turns "99999999999" into
    // 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value <= INT32_MAX) value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(negative ? -value : value);
}

void DwellingPurchase::setPrices(const std::string& goldText, const std::string& oreText, const std::string& gemText)
{
    const std::optional<int32_t> prices[3] = {parseDwellingPrice(goldText), parseDwellingPrice(oreText),
                                              parseDwellingPrice(gemText)};
    // One unreadable price takes the whole unit off sale. Its cost becomes 0 below, and the
    // forSale test in pays keeps that from making it free.
    forSale = prices[0] && prices[1] && prices[2];
    goldCost = prices[0].value_or(0);
    oreCost = prices[1].value_or(0);
    gemCost = prices[2].value_or(0);
    quantity = 1;
}

bool DwellingPurchase::pays(int64_t q) const
{
    // 64-bit products: a quantity times a large price never overflows.
    return forSale && q * goldCost <= gold && q * oreCost <= ore && q * gemCost <= gems;
}

bool DwellingPurchase::canAfford() const
{
    return owned != maximum && pays(quantity);
}

bool DwellingPurchase::settleOpening()
{
    const bool affordable = canAfford();
    // Quantity 0 makes mayRequestPurchase refuse, so an unaffordable unit cannot be bought by
    // confirming at once.
    if (!affordable) quantity = 0;
    return affordable;
}

bool DwellingPurchase::changeQuantity(int32_t delta)
{
    const int64_t n = static_cast<int64_t>(quantity) + delta;
    // A refused step leaves the quantity as it was: with 8 owned, a maximum of 10 and quantity 2,
    // one more would make 11.
    if (n < 1 || owned + n > maximum || !pays(n)) return false;
    quantity = static_cast<int32_t>(n);
    return true;
}

bool DwellingPurchase::mayRequestPurchase(int32_t ownedNow) const
{
    // Takes a fresh owned count, since the one stored in the purchase may be out of date by the
    // time of the request.
    return quantity > 0 && pays(quantity) && static_cast<int64_t>(ownedNow) + quantity <= maximum;
}

int32_t DwellingPurchase::buy()
{
    // Trims the quantity to the room left: 9 owned of 10 with quantity 3 buys 1. The funds are not
    // checked here, so the caller must have passed mayRequestPurchase first.
    if (static_cast<int64_t>(owned) + quantity > maximum) quantity = maximum - owned;
    gold -= quantity * goldCost;
    ore -= quantity * oreCost;
    gems -= quantity * gemCost;
    return owned + quantity;
}

void applyDwellingPurchase(DwellingPurchase& p)
{
    if (!isUnitUnlocked(p.unitType)) unlockUnit(p.unitType);
    // buy lowers the fund fields and returns the new total, so it has to run before the stats
    // below are written.
    const int32_t ownedNow = p.buy();
    Profile::setAdventureProfileStat(9, p.gold);
    Profile::setAdventureProfileStat(10, p.ore);
    Profile::setAdventureProfileStat(11, p.gems);
    Profile::setAdventureProfileStat(p.unitType, ownedNow);
    // Stats 14 and 17 each hold a unit type whose count is repeated in 16 and 19. A copy left
    // behind would disagree with the total written above.
    if (Profile::getProfileStat(1, 14) == p.unitType) Profile::setProfileStat(1, 16, ownedNow);
    if (Profile::getProfileStat(1, 17) == p.unitType) Profile::setProfileStat(1, 19, ownedNow);
}
