/*
 * Sells one unit type per visit: the first half holds the rules on prices, quantity and payment,
 * the second half the screen that feeds them. openDwelling stores faction and type on the single
 * shared screen and pushes it; enter applies the type's layout section, reads the prices back out
 * of the cost windows and fills `visit`. Navigation and key events then either step the quantity
 * or raise `confirming`, which update turns into a yes/no question. A yes writes the purchase to
 * the profile and swaps the screen for the completion popup. The windows are built by load and
 * outlive a visit, so exit hides them and puts the former sheet back.
 */
#include "src/Game/MenuState/adventure/MenuDwellingState.h"

#include <CEGUI/CEGUI.h>

#include "src/Game/CompleteState.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/SoundSystem.h"
#include "guirenderer/Gui07.h"
#include "guirenderer/GuiKeys.h"
#include "src/Engine.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"

namespace {
// Indexed by unit type minus 3, so the order must follow the type numbers: type 3 takes the first
// name, type 8 the last.
const char* const SECTION_NAMES[6] = {"MEDIUM_A_DWELLING", "MEDIUM_B_DWELLING", "MEDIUM_C_DWELLING",
                                      "POWER_A_DWELLING",  "POWER_B_DWELLING",  "POWER_C_DWELLING"};
}

const char* dwellingSectionName(int32_t unitType)
{
    // The null for other types is relied on by enter, which then applies no unit section.
    return unitType >= 3 && unitType <= 8 ? SECTION_NAMES[unitType - 3] : nullptr;
}

std::string dwellingBindingFile(int32_t campaign)
{
    // Stays in place for campaign 1 and for a number outside 2..5, so there is a file name
    // whatever the profile holds.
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
    // This cap is for display; the purchase limit comes from the unit's own stat in enter. A type
    // outside 3..8 falls through to 5.
    const bool medium = unitType >= 3 && unitType <= 5;
    const bool special = unitType == 5 || unitType == 8;
    if (medium) return special ? 5 : 10;
    return special ? 3 : 5;
}

std::optional<int32_t> parseDwellingPrice(const std::string& text)
{
    // As a decimal read would: leading white space and one sign, then the digits.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    // One sign is consumed, so "+-5" then fails the digit test below and is no price.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    // Once the value passes INT32_MAX further digits are skipped instead of added, which keeps the
    // 64-bit sum from overflowing. "21474836480" stops at 2147483648 and is clamped to 2147483647;
    // "12abc" ends at the letter and gives 12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value <= INT32_MAX) value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(negative ? -value : value);
}

void DwellingPurchase::setPrices(const std::string& goldText, const std::string& oreText, const std::string& gemText)
{
    const std::optional<int32_t> prices[3] = {parseDwellingPrice(goldText), parseDwellingPrice(oreText),
                                              parseDwellingPrice(gemText)};
    // Tests whether a number was found, not its value: "0" is a readable price and leaves the unit
    // for sale.
    forSale = prices[0] && prices[1] && prices[2];
    // An unreadable price becomes 0 for display, but `forSale` already makes pays refuse, so the
    // unit cannot be had for nothing.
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
    // Must be worked out before the quantity is zeroed, because a quantity of 0 costs nothing and
    // would pass pays. The 0 then lasts for the visit: a step up to 1 meets the same full type or
    // missing resource and is refused.
    const bool affordable = canAfford();
    if (!affordable) quantity = 0;
    return affordable;
}

bool DwellingPurchase::changeQuantity(int32_t delta)
{
    // The sum is widened before the checks. With 3 owned, a maximum of 10 and quantity 7, one step
    // up gives 3 + 8 = 11 and is refused; from quantity 1 a step down gives 0 and is refused too.
    const int64_t n = static_cast<int64_t>(quantity) + delta;
    if (n < 1 || owned + n > maximum || !pays(n)) return false;
    quantity = static_cast<int32_t>(n);
    return true;
}

bool DwellingPurchase::mayRequestPurchase(int32_t ownedNow) const
{
    // The test for a positive quantity turns away a visit settled at 0, which pays alone would let
    // through.
    return quantity > 0 && pays(quantity) && static_cast<int64_t>(ownedNow) + quantity <= maximum;
}

int32_t DwellingPurchase::buy()
{
    // The trim comes before the charge so that the units dropped are not paid for: 8 owned,
    // maximum 10 and quantity 5 become quantity 2, and 10 is returned. `owned` itself keeps its
    // value from enter.
    if (static_cast<int64_t>(owned) + quantity > maximum) quantity = maximum - owned;
    // These are plain int products; they rely on mayRequestPurchase having found the cost within
    // the resources held before the question was asked.
    gold -= quantity * goldCost;
    ore -= quantity * oreCost;
    gems -= quantity * gemCost;
    return owned + quantity;
}

void applyDwellingPurchase(DwellingPurchase& p)
{
    if (!isUnitUnlocked(p.unitType)) unlockUnit(p.unitType);
    // Comes before the profile writes, since it lowers the resource fields that they store.
    const int32_t ownedNow = p.buy();
    Profile::setAdventureProfileStat(9, p.gold);
    Profile::setAdventureProfileStat(10, p.ore);
    Profile::setAdventureProfileStat(11, p.gems);
    Profile::setAdventureProfileStat(p.unitType, ownedNow);
    // A slot keeps its type in stat 14 or 17 and its count two stats further on, in 16 or 19. A
    // slot with another type is left as it is.
    if (Profile::getProfileStat(1, 14) == p.unitType) Profile::setProfileStat(1, 16, ownedNow);
    if (Profile::getProfileStat(1, 17) == p.unitType) Profile::setProfileStat(1, 19, ownedNow);
}

// ---- the screen ----------------------------------------------------------------------------------------

namespace {

constexpr int32_t kPlayer = 0;
constexpr int32_t kAdventureCampaign = 0;
constexpr int32_t kFontCount = 46;
constexpr int32_t kFontGrey = 48;
MenuDwellingState* g_dwelling = nullptr;

std::u16string decimalText(int64_t value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// A character outside ASCII becomes '?', which the price parser takes as the end of the digits, or
// as no price when it comes first.
std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

} // namespace

// The screen is owned through `g_dwelling` until forgetDwellingScreen deletes it.
void createDwellingScreen(Engine* engine)
{
    auto* screen = new MenuDwellingState;
    screen->engine = engine;
    g_dwelling = screen;
}

void forgetDwellingScreen(Engine*)
{
    delete g_dwelling;
    g_dwelling = nullptr;
}

MenuDwellingState* dwellingScreen() { return g_dwelling; }

void openDwelling(int32_t faction, int32_t unitType)
{
    if (!g_dwelling) return;
    // Set before the push, because preload and enter read the faction and type from the screen.
    g_dwelling->setDwelling(faction, unitType);
    GameStateMachine::push(g_dwelling);
}

MenuDwellingState::MenuDwellingState() { displayName = "DWELLING MENU"; }

MenuDwellingState::~MenuDwellingState()
{
    if (g_dwelling == this) g_dwelling = nullptr;
    // The navigation lists are emptied before unload destroys the windows they were given.
    quantityNav.clear();
    infoNav.clear();
    unload();
}

void MenuDwellingState::setDwelling(int32_t newFaction, int32_t newUnitType)
{
    faction = newFaction;
    unitType = newUnitType;
}

CEGUI::Window* MenuDwellingState::find(const char* name) const
{
    return getRootWindow() ? gui07::findChild(getRootWindow(), name) : nullptr;
}

// Builds the windows once. A failure returns with `loaded` still false, so the next preload tries
// again.
void MenuDwellingState::load()
{
    if (loaded) return;
    {
        GuiLock lock;
        if (!CEGUI::System::getSingletonPtr()) return;
        try {
            if (!CEGUI::SchemeManager::getSingleton().isDefined("dwelling")) gui07::createScheme("dwelling.scheme", true);
        } catch (const CEGUI::Exception&) {
            // Reported by the GUI layer's logger; the base look draws the screen.
        }
        IEngine* application = IEngine::published();
        const bool narrowScreen = application && application->isNarrowScreen();
        CEGUI::Window* root = nullptr;
        try {
            root = gui07::loadWindowLayout(narrowScreen ? "dwelling_SD.layout" : "dwelling.layout");
        } catch (const CEGUI::Exception&) {
            root = nullptr;
        }
        // A narrow screen without a usable layout of its own falls back to the standard one.
        if (!root && narrowScreen) {
            try {
                root = gui07::loadWindowLayout("dwelling.layout");
            } catch (const CEGUI::Exception&) {
                root = nullptr;
            }
        }
        setRootWindow(root);
        if (!root) return;
        // Makes the new root the sheet and at once restores the previous one, so what was on
        // display stays there.
        m_savedSheet = gui07::setGUISheet(root);
        gui07::setGUISheet(m_savedSheet);
        root->hide();
    }
    loaded = true;
    // The campaign is read here and not on a visit, so a change of campaign takes effect after
    // unload and a new load.
    m_layoutXml.load(dwellingBindingFile(Profile::getAdventureProfileStat(kAdventureCampaign)));
    addResourceId(kFontGrey);
}

void MenuDwellingState::unload()
{
    // Lets the destructor call this again after an explicit unload without releasing twice.
    if (!loaded) return;
    m_layoutXml.unload();
    {
        GuiLock lock;
        if (getRootWindow()) {
            releaseWindowTree(getRootWindow());
            gui07::destroyWindow(getRootWindow());
        }
        setRootWindow(nullptr);
        if (CEGUI::System::getSingletonPtr() && CEGUI::SchemeManager::getSingleton().isDefined("dwelling"))
            CEGUI::SchemeManager::getSingleton().destroy("dwelling");
    }
    releaseStateResources(*this);
    loaded = false;
}

void MenuDwellingState::preload(PreloadContext*)
{
    // The faction's unit texts are loaded for the visit, since setDwelling may have changed the
    // faction since the last one.
    const int32_t file = dwellingUnitTextFile(faction);
    if (file >= 0) Locale::load(file, clientLanguageIndex());
    // A map that did not load the screen with its menus still gets it on the first visit.
    load();
}

void MenuDwellingState::enter()
{
    const std::u16string affordable = Locale::getString(0, TEXT_AFFORDABLE);
    const std::u16string unaffordable = Locale::getString(0, TEXT_UNAFFORDABLE);
    MenuState::enter();
    confirming = false;
    CEGUI::Window* root = getRootWindow();
    if (!root) return;
    {
        GuiLock lock;
        // Kept so that exit can give the display back to the sheet that was showing.
        m_savedSheet = gui07::setGUISheet(root);
    }
    showWindow(root, true);
    {
        GuiLock lock;
        m_layoutXml.applySection(root, "init");
        costGold = find("dwelling_CostGold");
        costOre = find("dwelling_CostOre");
        costGem = find("dwelling_CostGem");
        amount = find("dwelling_BuyAmount");
        count = find("dwelling_QuantityNbr");
        plus = find("dwelling_Plus_btn");
        minus = find("dwelling_Minus_btn");
        infos = find("dwelling_infos");
        quantityNav.clear();
        // The order matters: handleInput takes focus index 0 as minus and anything else as plus.
        quantityNav.addItem(minus);
        quantityNav.addItem(plus);
        quantityNav.configure(1, 2, true);
        quantityNav.activate(kPlayer);
        quantityNav.setFocusIndex(0, kPlayer);
        quantityNav.refreshFocus();
        root->subscribeEvent(CEGUI::Window::EventKeyDown,
                             CEGUI::Event::Subscriber(&MenuDwellingState::onKeyDown, this));
        root->activate();
        root->captureInput();
        // Applied after "init", so the unit's values have the last word, and before setPrices,
        // which reads the cost texts this section wrote.
        if (const char* section = dwellingSectionName(unitType)) m_layoutXml.applySection(root, section);
    }
    playWindowSpriteAnimation(find("dwelling_UnitSpriteBox"), unitType);
    playWindowSpriteAnimation(find("dwelling_HudUnit"), Units::colourSlot(unitType, faction));

    visit = DwellingPurchase{};
    visit.unitType = unitType;
    visit.owned = Profile::getAdventureProfileStat(unitType);
    visit.maximum = Units::getUnitStat(faction, unitType, 7, -1);
    visit.gold = Profile::getAdventureProfileStat(9);
    visit.ore = Profile::getAdventureProfileStat(10);
    visit.gems = Profile::getAdventureProfileStat(11);
    // Must run before showCosts, which overwrites the same windows with totals.
    visit.setPrices(narrow(getWindowText(costGold)), narrow(getWindowText(costOre)), narrow(getWindowText(costGem)));

    const bool canBuy = visit.settleOpening();
    setWindowText(infos, canBuy ? affordable : unaffordable);
    attachClickableOverlay(root, findWindowText(infos), &infoNav, 0, kPlayer);
    // The first clickable item in the info text is the buy item when the visit can pay. Otherwise
    // `buy` stays null and activating an item there leaves the screen.
    buy = canBuy && infoNav.size() > 0 ? infoNav.get(0) : nullptr;
    {
        // The keys come to the root's handler, whatever the overlay's buttons took.
        GuiLock lock;
        root->activate();
        root->captureInput();
    }

    // Passes the prices of one unit, so a visit that cannot buy shows 0 beside the unit price and
    // not beside a cost of 0.
    showCosts(visit.quantity, visit.goldCost, visit.oreCost, visit.gemCost);
    showQuantity();
}

void MenuDwellingState::showCosts(int32_t quantity, int64_t gold, int64_t ore, int64_t gems)
{
    setWindowText(amount, decimalText(quantity));
    setWindowTextFont(amount, quantity != 0 ? kFontCount : kFontGrey);
    setWindowText(costGold, decimalText(gold));
    setWindowText(costOre, decimalText(ore));
    setWindowText(costGem, decimalText(gems));
}

void MenuDwellingState::showQuantity()
{
    // Reads the owned count from the profile and not from `visit`.
    setWindowText(count, decimalText(Profile::getAdventureProfileStat(unitType)) + u"/" +
                             decimalText(dwellingDisplayCap(unitType)));
}

void MenuDwellingState::changeQuantity(int32_t delta)
{
    // A refused step ends here, with neither a redraw nor a scroll cue.
    if (!visit.changeQuantity(delta)) return;
    // Widened first so that the totals are 64-bit products.
    const int64_t q = visit.quantity;
    showCosts(visit.quantity, q * visit.goldCost, q * visit.oreCost, q * visit.gemCost);
    SoundSystem::playEvent("Orvix_SFX/UI/Menu_Scroll");
}

void MenuDwellingState::leave()
{
    // Pops nothing while another state lies on top, so a popup is not closed in place of this
    // screen. The cue plays either way.
    if (GameStateMachine::isTop(this)) GameStateMachine::pop();
    SoundSystem::playEvent("Orvix_SFX/UI/WindowPopDown");
}

void MenuDwellingState::handleInput()
{
    if (quantityNav.wasActivated(kPlayer)) {
        changeQuantity(quantityNav.getFocusIndex(kPlayer) == 0 ? -1 : 1);
        // Clears the activation so that one press makes one step.
        quantityNav.resetActivation(kPlayer);
    }
    if (infoNav.wasActivated(kPlayer)) {
        // Read before the reset and compared with `buy`. The return below keeps a back press in
        // the same frame from calling leave a second time.
        CEGUI::Window* focused = infoNav.getFocusedItem(kPlayer);
        infoNav.resetActivation(kPlayer);
        if (buy && focused == buy) requestPurchase();
        else leave();
        return;
    }
    // A new press, not a held input. The back press that answers the purchase question closes the
    // popup, and the key is still down on the next frames: read as held it would close the dwelling
    // behind the popup as well (the player only meant to say no), and while the popup is up it would
    // replay the close cue every frame.
    if (GameStateMachine::isTop(this) &&
        (MenuPolling::pressed("MenuCancelBack") || MenuPolling::pressed("MenuCancelBackAlt")))
        leave();
}

bool MenuDwellingState::onKeyDown(const CEGUI::EventArgs& args)
{
    // The cast holds because enter subscribes this handler to the key-down event.
    const int32_t code = static_cast<int32_t>(GuiKeys::keyCode(static_cast<const CEGUI::KeyEventArgs&>(args)));
    if (code == getMenuKeyCode("Right") || code == getMenuKeyCode("Up")) {
        changeQuantity(1);
        return true;
    }
    if (code == getMenuKeyCode("Left") || code == getMenuKeyCode("Down")) {
        changeQuantity(-1);
        return true;
    }
    if (code == getMenuKeyCode("MenuOkContinue")) {
        requestPurchase();
        return true;
    }
    return false;
}

void MenuDwellingState::requestPurchase()
{
    // Raises the flag and nothing more; update shows the question, so a key handler does not open
    // a popup itself.
    if (visit.mayRequestPurchase(Profile::getAdventureProfileStat(unitType))) confirming = true;
}

void MenuDwellingState::update(float)
{
    // Runs first, so a purchase requested here gets its question in the same frame.
    handleInput();
    if (!confirming) return;
    MenuPromptState* prompt = promptInstance();
    if (!prompt) {
        confirming = false;
        return;
    }
    // Repeated on each update while `confirming` is set, until the prompt has a result.
    prompt->showQuestion(TEXT_QUESTION, 145, 146, true, kPlayer);
    if (!prompt->hasResult()) return;
    confirming = false;
    // The answer is taken before dismiss, and `confirming` is already down so the question is not
    // shown again.
    const bool yes = prompt->isYes();
    prompt->dismiss();
    if (yes) completePurchase();
}

void MenuDwellingState::completePurchase()
{
    const int32_t kind = visit.completionKind();
    applyDwellingPurchase(visit);
    SoundSystem::playEvent("Orvix_SFX/Adventure/Common/PurchaseUnits");
    // The purchase is already stored at this point; with another state on top, the screen stays
    // and no popup is announced.
    if (!GameStateMachine::isTop(this)) return;
    CompleteState* popup = completePopup();
    if (!popup) return;
    // The quantity is the one buy may have trimmed, so the popup announces what was really added.
    popup->setup(kind, unitType, visit.quantity, 0);
    // Popped before the push, so the popup takes this screen's place instead of lying over it.
    GameStateMachine::pop();
    GameStateMachine::push(popup);
}

void MenuDwellingState::exit()
{
    CEGUI::Window* root = getRootWindow();
    if (!root) return;
    releaseWindowTree(root);
    // The HUD is rebuilt only if the map is found on the state stack, as its instance may exist
    // without being in play.
    if (MapState* map = MapState::instance())
        for (int32_t i = 0; i < GameStateMachine::depth(); ++i)
            if (GameStateMachine::stateAt(i) == map) map->buildHud();
    showWindow(root, false);
    quantityNav.clear();
    // Asks for an existing manager so that leaving does not create one, and unregisters the list
    // before it is emptied.
    if (ClickableOverlayManager* manager = ClickableOverlayManager::existing()) manager->unregister(&infoNav);
    infoNav.clear();
    buy = nullptr;
    GuiLock lock;
    if (m_savedSheet) gui07::setGUISheet(m_savedSheet);
    m_savedSheet = nullptr;
}
