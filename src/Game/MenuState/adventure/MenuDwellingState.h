// The dwelling screen's rules: what a visit reads, how the quantity moves, when a purchase may be
// asked for and what it takes from and gives to the adventure profile. The screen's GUI calls these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The binding-file section of a unit type (3..8), nullptr for any other type.
const char* dwellingSectionName(int32_t unitType);

// "res/menus/menudata/..." binding file of the campaign being played (adventure stat 0).
std::string dwellingBindingFile(int32_t campaign);

// Unit-text string file of a faction (0..4), -1 for another faction (nothing is loaded).
int32_t dwellingUnitTextFile(int32_t faction);

// The cap shown after the slash of the owned count: 10 for types 3 and 4, 5 for 5, 6 and 7, 3 for 8.
int32_t dwellingDisplayCap(int32_t unitType);

// A price as the unit's section wrote it into a cost window: its leading decimal digits. A text
// without any is not a price (the unit is then not for sale, rather than free).
std::optional<int32_t> parseDwellingPrice(const std::string& text);

// One visit's numbers: filled at enter, changed by the quantity steps and by the purchase.
struct DwellingPurchase {
    int32_t unitType = 3;
    int32_t quantity = 1;
    int32_t maximum = 0;
    int32_t owned = 0;  // owned at enter
    int32_t gold = 0, ore = 0, gems = 0;
    int32_t goldCost = 0, oreCost = 0, gemCost = 0;
    bool forSale = true;  // every price was readable

    // Reads the prices (cost-window texts) and sets quantity 1; `forSale` false when any price is
    // unreadable.
    void setPrices(const std::string& goldText, const std::string& oreText, const std::string& gemText);

    // Quantity q can be paid for with the resources held.
    bool pays(int64_t q) const;
    // One more visit's worth: false when the type is full or the current quantity cannot be paid.
    bool canAfford() const;
    // Run once at enter: a visit that cannot afford its quantity shows 0 to buy.
    bool settleOpening();
    // The quantity step: true (and the quantity changed) when quantity + delta is at least 1,
    // fits under the maximum and can be paid.
    bool changeQuantity(int32_t delta);
    // Whether the confirmation question may be asked, given the owned count read again now.
    bool mayRequestPurchase(int32_t ownedNow) const;
    // Takes the price of the quantity from the resources (the quantity first trimmed to the room
    // left under the maximum) and returns the new owned count.
    int32_t buy();
    // Kind of the completion popup: 6 when some of the type were owned at enter, else 0.
    int32_t completionKind() const { return owned > 0 ? 6 : 0; }
};

// Writes a confirmed purchase into the profile: unlocks the type, stores the resources (stats 9,
// 10, 11) and the owned count, and the counts of the army's special slots holding the type.
void applyDwellingPurchase(DwellingPurchase& purchase);

// ---- the screen ----------------------------------------------------------------------------------------

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class Engine;

// The screen the adventure map opens when the hero uses a dwelling: it sells units of one non-core
// type for the adventure's gold, ore and gems. Its GUI lives for the whole adventure (load and
// unload come from the map's loading and tear-down); each visit shows, fills and hides it. A
// confirmed purchase replaces the screen by the completion popup announcing the units.
class MenuDwellingState : public MenuState {
public:
    static constexpr int32_t TEXT_AFFORDABLE = 536;
    static constexpr int32_t TEXT_UNAFFORDABLE = 548;
    static constexpr int32_t TEXT_QUESTION = 306;

    MenuDwellingState();
    ~MenuDwellingState() override;

    void setDwelling(int32_t faction, int32_t unitType);
    void load();
    void unload();
    bool isLoaded() const { return loaded; }

    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    const char* getName() const override { return "DWELLING MENU"; }

    bool onKeyDown(const CEGUI::EventArgs& args);

    // ---- what the tests look at ----
    const DwellingPurchase& purchase() const { return visit; }
    bool isConfirming() const { return confirming; }
    CEGUI::Window* find(const char* name) const;
    NavigateBehaviour& infoNavigation() { return infoNav; }
    CEGUI::Window* buyItem() const { return buy; }

private:
    void showCosts(int32_t quantity, int64_t gold, int64_t ore, int64_t gems);
    void showQuantity();
    void changeQuantity(int32_t delta);
    void handleInput();
    void requestPurchase();
    void completePurchase();
    void leave();

    int32_t faction = 2;
    int32_t unitType = 3;
    DwellingPurchase visit;
    CEGUI::Window *costGold = nullptr, *costOre = nullptr, *costGem = nullptr, *amount = nullptr, *count = nullptr,
                  *plus = nullptr, *minus = nullptr, *infos = nullptr;
    CEGUI::Window* buy = nullptr;
    bool loaded = false;
    bool confirming = false;
    NavigateBehaviour quantityNav;
    NavigateBehaviour infoNav;
};

void createDwellingScreen(Engine* engine);
void forgetDwellingScreen(Engine* engine);
MenuDwellingState* dwellingScreen();
// The map's dwelling node: the dwelling set and the screen pushed.
void openDwelling(int32_t faction, int32_t unitType);
