/*
 * Shows what a battle did to the hero and up to five units, counting from the old values to the
 * new ones. enter reads the old values, applies the experience, works out the targets and starts
 * the machine with both; update advances the machine and show copies its values to the windows.
 * The host methods further down give the count-up its sounds, popups and fades, and leave passes
 * control on to the next battle or the return state. The windows last from constructor to
 * destructor, while the texts, the backdrop and the hint belong to a single visit.
 */
#include "src/Game/MenuState/campaign/MenuSummaryState.h"

#include <CEGUI/CEGUI.h>

#include <string>

#include "src/Game/MenuState/campaign/CampaignLevelling.h"
#include "src/Game/MenuState/campaign/CampaignScreens.h"
#include "src/Game/CompleteState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"
#include "guirenderer/Gui07.h"
#include "src/Engine.h"
#include "src/Game/Boot/TitleStates.h"
#include "src/Game/MapState/BattleReturn.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Saves/Profile.h"
#include "src/Script/Script.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"

namespace {

constexpr int32_t kPlayer = 0;
// The profile slot of the player's hero. Slot 0 holds the opponent.
constexpr int32_t kHeroSlot = 1;
constexpr int32_t kTextContinue = 537;

MenuSummaryState* g_summary = nullptr;
// These three are borrowed pointers set from outside and may be null. Only g_summary is deleted
// here.
GameState* g_returnState = nullptr;
GameState* g_battleIntro = nullptr;
GameState* g_adventureMap = nullptr;

std::u16string decimal(int64_t value)
{
    // The digits and the minus sign are plain ASCII, so widening them one by one gives valid
    // UTF-16.
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

void setBar(CEGUI::Window* bar, float value)
{
    // A null window or one of another type fails the cast and is left alone.
    if (auto* progress = dynamic_cast<CEGUI::ProgressBar*>(bar)) progress->setProgress(value);
}

// What the screen shows of the army before the levelling: the same records the targets use, read
// before the battle's experience is applied.
void shownBefore(const SummaryTargets& before, SummaryHeroShown& hero, std::array<SummaryUnitShown, 5>& units)
{
    // Levels are stored from 0 and shown from 1, here and for the units below.
    hero.level = before.hero.level + 1;
    hero.xp = before.hero.xp;
    hero.maxXp = before.hero.threshold;
    hero.life = before.hero.life;
    hero.wall = before.hero.wall;
    hero.army = before.hero.army;
    for (size_t i = 0; i < 3; ++i) {
        const SummaryCoreTarget& c = before.cores[i];
        // Core units have no stock, so their quantity is 0, and show writes none for them.
        units[i] = SummaryUnitShown{c.level + 1, c.xp, c.threshold, c.atk, c.abs, 0};
    }
    for (size_t i = 0; i < 2; ++i) {
        const SummaryEliteTarget& e = before.elites[i];
        // The stock before the battle: the units that fought plus those held back.
        units[3 + i] = SummaryUnitShown{e.level + 1, e.xp, e.threshold, e.atk, e.abs, e.stock};
    }
}

} // namespace

// ---- the factory and the battle's hand-over ------------------------------------------------------------

void createSummaryScreen(Engine* engine)
{
    auto* screen = new MenuSummaryState;
    screen->engine = engine;
    g_summary = screen;
}

void forgetSummaryScreen(Engine*)
{
    delete g_summary;
    g_summary = nullptr;
}

MenuSummaryState* summaryScreen() { return g_summary; }

void openBattleSummary(GameState* returnState)
{
    if (!g_summary) return;
    // Set before the push, because enter asks returnIsMap to decide whether the levels are
    // applied.
    MenuSummaryState::setReturnState(returnState);
    // Takes the finished battle off the stack, so the summary replaces it rather than lying over
    // it. Without a summary the function has returned above and the stack is unchanged.
    GameStateMachine::pop();
    GameStateMachine::push(g_summary);
}

void MenuSummaryState::setReturnState(GameState* state) { g_returnState = state; }
GameState* MenuSummaryState::getReturnState() { return g_returnState; }
void MenuSummaryState::setBattleIntroScreen(GameState* screen) { g_battleIntro = screen; }
void MenuSummaryState::setAdventureMap(GameState* map) { g_adventureMap = map; }

// ---- construction -----------------------------------------------------------------------------------------

MenuSummaryState::MenuSummaryState()
{
    displayName = "SUMMARY MENU";
    machine.reset();
    GuiLock lock;
    // Without a GUI the constructor stops here and the state has no windows. The later methods
    // therefore test the root before they use it.
    if (!CEGUI::System::getSingletonPtr()) return;
    CEGUIManager::loadScheme("summary.scheme", false);
    IEngine* application = IEngine::published();
    const bool narrow = application && application->isNarrowScreen();
    // A narrow screen tries its own layout first and falls back to the normal one when that cannot
    // be made.
    CEGUI::Window* root = narrow ? CEGUIManager::createLayoutWithPrefix("summary_SD.layout", PREFIX) : nullptr;
    if (!root) root = CEGUIManager::createLayoutWithPrefix("summary.layout", PREFIX);
    setRootWindow(root);
    if (root) root->hide();
    m_layoutXml.load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + "summary_thessil.xml");
    // Has to follow the creation of the layout. The pointers found here stay in use until the
    // destructor destroys it.
    findWindows();
}

MenuSummaryState::~MenuSummaryState()
{
    if (g_summary == this) g_summary = nullptr;
    navigation.clear();
    GuiLock lock;
    if (CEGUI::System::getSingletonPtr() && getRootWindow()) {
        // The layout goes before the scheme, since its windows are built from the scheme's types
        // and looks.
        CEGUIManager::destroyLayout(getRootWindow());
        CEGUIManager::unloadScheme("summary");
    }
    setRootWindow(nullptr);
}

CEGUI::Window* MenuSummaryState::window(const std::string& name) const
{
    CEGUI::Window* root = getRootWindow();
    // The layout was created with PREFIX before its window names, so the lookup has to add the
    // same prefix.
    return root ? gui07::findChild(root, PREFIX + name) : nullptr;
}

void MenuSummaryState::findWindows()
{
    xpGained = window("XPGained");
    heroLevel = window("HeroLevel");
    heroCurXp = window("HeroCurXP");
    heroMaxXp = window("HeroMaxXP");
    heroFill = window("XPheroFill");
    heroHp = window("HeroMaxHp");
    heroWall = window("HeroWallStr");
    heroArmy = window("HeroArmy");
    const char* const arrows[4] = {"ArrowHeroLV", "ArrowHeroHP", "ArrowHeroDefense", "ArrowHeroGroup"};
    const char* const nums[4] = {"herolvlnum", "heroHPnum", "herowallnum", "heroarmynum"};
    for (size_t i = 0; i < 4; ++i) {
        heroArrows[i] = window(arrows[i]);
        heroNums[i] = window(nums[i]);
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        const bool elite = i >= 3;
        // The numbering starts at 1 in both groups: boxes 0 to 2 are Core1 to Core3, and boxes 3
        // and 4 are Sp1 and Sp2, as 3 - 2 = 1.
        const std::string digit = std::to_string(elite ? i - 2 : i + 1);
        const std::string box = (elite ? "Sp" : "Core") + digit + "_box";
        const std::string part = box + "__auto__";
        BoxWindows& b = boxes[i];
        b.box = window(box);
        b.name = window(part + "name");
        b.lvl = window(part + "lvl");
        b.xp = window(part + "xp");
        b.maxXp = window(part + "max_xp");
        b.atk = window(part + "atk");
        b.abs = window(part + "abs");
        b.bar = window(part + "bar");
        // Null for the core boxes. show relies on this, because it takes a non-null quantity
        // window as proof that the box is an elite.
        b.qty = elite ? window(part + "cur_qty") : nullptr;
        b.arrow = window((elite ? "ArrowElite" : "ArrowCore") + digit);
        b.atkArrow = window(part + "atkArrow");
        b.absArrow = window(part + "absArrow");
        b.qtyArrow = elite ? window("QtyElite" + digit) : nullptr;
        b.num = window((elite ? "elite" : "core") + digit + "num");
        b.atkIncre = window(part + "atkIncre");
        b.absIncre = window(part + "absIncre");
        b.sliding.clear();
        // Keeps the layout position of the windows that slide together. show moves them from this
        // base and exit puts them back on it, so it has to be read before anything has moved.
        for (CEGUI::Window* w : {b.box, b.arrow, b.num, b.qtyArrow})
            if (w) b.sliding.emplace_back(w, w->getPosition());
    }
    infos = window("infos");
}

// ---- load-once ------------------------------------------------------------------------------------------

void MenuSummaryState::loadOnce(PreloadContext*)
{
    const int32_t faction = Profile::getProfileStat(kHeroSlot, 0);
    const int32_t variant = Profile::getProfileStat(kHeroSlot, 3);
    static const char* const kBackgrounds[5] = {"corvale", "kazmir", "thessil", "velg", "orrath"};
    // Factions 0, 1, 3 and 4 use their own number as index. Faction 2 and any unknown value share
    // index 2, so the array is not read out of range.
    const int32_t background = faction == 0 ? 0 : faction == 1 ? 1 : faction == 3 ? 3 : faction == 4 ? 4 : 2;
    const std::string name = std::string("victoryscreen_backg_") + kBackgrounds[background];
    const std::string texture = "res\\maps\\" + name + "\\map_" + name + "\\map.dds";
    // The path is kept only when the load succeeded, so the list names nothing that was not
    // loaded.
    if (TextureManager_v2::load(texture.c_str())) loadedTexturePaths.push_back(texture);
    std::vector<int32_t> portraits;
    switch (faction) {
    // Faction and variant pick the portraits. Variant 0 of factions 0 and 1 takes two, the other
    // cases one.
    case 0: portraits = variant == 0 ? std::vector<int32_t>{1, 8} : std::vector<int32_t>{0}; break;
    case 1: portraits = variant == 0 ? std::vector<int32_t>{16, 7} : std::vector<int32_t>{6}; break;
    case 3: {
        const MapState* map = MapState::instance();
        // For this faction the map has a say: variant 0 takes portrait 9 when the map forces it
        // and 2 otherwise, also when there is no map.
        portraits = {variant != 0 ? 4 : (map && map->forcesDialogue34() ? 9 : 2)};
        break;
    }
    case 4: portraits = {variant != 0 ? 11 : 3}; break;
    default: portraits = {variant != 0 ? 10 : 15}; break;
    }
    for (int32_t row : portraits) addResource(row);
    addResource(70);
    for (int32_t font : {0, 18, 2, 1}) addResourceId(font);
}

void MenuSummaryState::unloadOnce()
{
    {
        GuiLock lock;
        // The windows are told before the release below, while the textures they draw with still
        // exist.
        if (getRootWindow()) gui07::notifyTexturesInvalidated(getRootWindow());
    }
    releaseStateResources(*this);
}

// ---- enter and exit ---------------------------------------------------------------------------------------

void MenuSummaryState::setText(CEGUI::Window* target, const std::u16string& text)
{
    if (!target) return;
    auto it = shownTexts.find(target);
    // show sends all its values each frame, so a text equal to the last one sent is dropped here.
    // For this to hold, these windows have to be written through setText: text set another way
    // would not be in the cache, and the next equal value would be skipped.
    if (it != shownTexts.end() && it->second == text) return;
    shownTexts[target] = text;
    setWindowText(target, text);
}

void MenuSummaryState::setNumber(CEGUI::Window* target, int32_t value) { setText(target, decimal(value)); }

void MenuSummaryState::enter()
{
    MenuState::enter();
    machine.reset();
    // An old entry would make setText skip a text that has to be written again on this visit.
    shownTexts.clear();
    continuePending = false;
    CEGUI::Window* root = getRootWindow();
    if (root) {
        GuiLock lock;
        showRootAsSheet();
        showWindow(root, true);
        m_layoutXml.applySection(root, "init");
    }

    // The values before the battle, as the army stood when it began.
    const SummaryTargets before = computeSummaryTargets(0, 0);
    // These values have to be read before computeBattleXp and updateLevel further down. Read later
    // they would equal the targets, and there would be nothing to count.
    SummaryHeroShown heroShown;
    std::array<SummaryUnitShown, 5> unitsShown{};
    shownBefore(before, heroShown, unitsShown);

    const int32_t faction = Profile::getProfileStat(kHeroSlot, 0);
    // The victory pictures lie in the scene actors' table by faction: 0 Thessil, 1 Velg, 2 Kazmir,
    // 3 Corvale, 4 Orrath; Thessil's serves any other faction.
    static constexpr int32_t kVictoryPicture[5] = {3, 2, 0, 1, 4};
    // Releases a backdrop left from an earlier visit before the pointer is overwritten.
    releaseScreenBackdrop(background);
    // The range test guards the index: a faction outside 0 to 4 takes picture 0.
    background = createScreenBackdrop(faction >= 0 && faction < 5 ? kVictoryPicture[faction] : 0);
    centreCameraOnBackdrop(background);

    // Arrows and increments start hidden or blank, because showPopup brings them up one at a time
    // during the count-up.
    for (CEGUI::Window* w : heroArrows) showWindow(w, false);
    for (CEGUI::Window* w : heroNums) setText(w, u" ");
    for (BoxWindows& b : boxes) {
        for (CEGUI::Window* w : {b.box, b.arrow, b.atkArrow, b.absArrow, b.qtyArrow}) showWindow(w, false);
        for (CEGUI::Window* w : {b.num, b.atkIncre, b.absIncre}) setText(w, u" ");
    }

    MapState* map = MapState::instance();
    // Experience is worked out when there is no map or the battle kind is 0. For other kinds the
    // XP text is not written at all.
    if (!map || map->getBattleKind() == 0) {
        computeBattleXp();
        setNumber(xpGained, Script::getGlobal(58));
    }
    const EliteReserves reserves = computeEliteReserves();
    // Levels are applied here only on the way back to the map. For a chained battle
    // startChainedBattle applies the hero's level itself. The lambda captures nothing, so that it
    // can be passed as a plain function pointer, and it fetches the map again for that reason.
    if (returnIsMap()) updateLevel(map ? +[] {
        if (MapState* m = MapState::instance()) m->applyHeroLevel();
    } : nullptr);

    // Computed after the experience and the levels are in, which makes these the values the
    // count-up ends on. The reserves add the elites that were held back from the battle.
    const SummaryTargets targets = computeSummaryTargets(reserves.eliteA, reserves.eliteB);
    for (size_t i = 0; i < 5; ++i) {
        // Core boxes are filled from the front, so the count decides: with coreCount 2, boxes 0
        // and 1 are in use. Each elite slot answers for itself, so the second can be in use
        // without the first.
        const bool inUse = i < 3 ? static_cast<int32_t>(i) < targets.coreCount : targets.elites[i - 3].inUse();
        boxTypes[i] = i < 3 ? targets.cores[i].type : targets.elites[i - 3].type;
        if (!inUse) continue;
        setText(boxes[i].name, Locale::getString(0, Units::nameTextId(faction, boxTypes[i])));
        if (i >= 3) eliteMax[i - 3] = targets.elites[i - 3].maxCount;
    }
    // Comes after the targets are taken, so the count-up still works with the army as it was
    // before this call.
    dropFallenElites();
    machine.start(heroShown, unitsShown, targets.hero, targets.cores, targets.elites);

    if (root) {
        setText(infos, Locale::getString(0, kTextContinue));
        attachClickableOverlay(root, findWindowText(infos), &navigation, 1, kPlayer);
        // Null when the text has no clickable part. update then reads the key directly.
        backItem = navigation.size() > 0 ? navigation.get(0) : nullptr;
        GuiLock lock;
        root->activate();
        root->captureInput();
    }
    entered = true;
    // Writes the starting values at once, so the first frame does not show the layout's own texts.
    show();
}

void MenuSummaryState::exit()
{
    // Cleared first, since update tests it again after the machine has run.
    entered = false;
    // The manager holds the address of navigation, so it is unregistered before the list is
    // emptied.
    if (ClickableOverlayManager* manager = ClickableOverlayManager::existing()) manager->unregister(&navigation);
    navigation.clear();
    backItem = nullptr;
    CEGUI::Window* root = getRootWindow();
    if (root) {
        GuiLock lock;
        // Over a battle there was no sheet: that is given back too, or the hidden summary would stay
        // the sheet and the next screen would take it for the one to show again when it closes.
        if (m_savedSheet || gui07::getGUISheet() == root) gui07::setGUISheet(m_savedSheet);
        m_savedSheet = nullptr;
        showWindow(root, false);
        // The cache doubles as the list of windows that were given a text on this visit, so it is
        // cleared only after this loop.
        for (auto& [w, text] : shownTexts) dropWindowText(w);
        dropWindowText(infos);
        // The boxes go back to where the layout put them for the next visit.
        for (BoxWindows& b : boxes)
            for (auto& [w, position] : b.sliding) w->setPosition(position);
    }
    shownTexts.clear();
    textPulses.clear();
    releaseScreenBackdrop(background);
    // Null so that the next enter does not release the same backdrop twice.
    background = nullptr;
}

// ---- the frame ------------------------------------------------------------------------------------------------

void MenuSummaryState::update(float frameTime)
{
    if (!entered) return;
    // A pending continue counts for one frame: it is taken and cleared before anything else can
    // run.
    bool pressed = continuePending;
    continuePending = false;
    if (navigation.wasActivated(kPlayer)) {
        if (backItem && navigation.getFocusedItem(kPlayer) == backItem) pressed = true;
        // Reset whichever item was activated, or the same click would count again in the next
        // frame.
        navigation.resetActivation(kPlayer);
    } else if (!backItem && GameStateMachine::isTop(this) && MenuPolling::pressed("MenuOkContinue")) {
        pressed = true;
    }
    // The machine may call leave from here, and that can take this state off the stack and run
    // exit.
    machine.animate(frameTime, pressed);
    // Tested again for that reason: after exit the texts and positions have been given back, and
    // show would set them anew.
    if (entered) show();
}

void MenuSummaryState::show()
{
    const SummaryHeroShown& hero = machine.hero();
    setNumber(heroLevel, hero.level);
    setNumber(heroCurXp, hero.xp);
    setNumber(heroMaxXp, hero.maxXp);
    setNumber(heroHp, hero.life);
    setNumber(heroWall, hero.wall);
    setNumber(heroArmy, hero.army);
    GuiLock lock;
    setBar(heroFill, hero.fill);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const SummaryUnitShown& shown = machine.box(static_cast<int32_t>(i));
        BoxWindows& b = boxes[i];
        if (!b.box) continue;
        // Acts only on a change, so arrows that are already up are not hidden again in each frame.
        if (shown.visible != b.box->isVisible()) {
            showWindow(b.box, shown.visible);
            // A box comes up with its arrows down: each comes up playing its popup's animation.
            if (shown.visible)
                for (CEGUI::Window* w : {b.atkArrow, b.absArrow}) showWindow(w, false);
        }
        // A hidden box is neither written nor moved. It catches up in the frame in which it
        // appears.
        if (!shown.visible) continue;
        setNumber(b.lvl, shown.level);
        setNumber(b.xp, shown.xp);
        setNumber(b.maxXp, shown.maxXp);
        setNumber(b.atk, shown.atk);
        setNumber(b.abs, shown.abs);
        setBar(b.bar, shown.fill);
        // Stock and maximum, as in "3/12". Only elites have this window, so i is at least 3 and
        // the index i - 3 stays in range.
        if (b.qty) setText(b.qty, decimal(shown.qty) + u"/" + decimal(eliteMax[i - 3]));
        // The arrow and its number slide with the box, their pictures and texts with them.
        for (auto& [w, position] : b.sliding) {
            // Starts from the layout position and not from the current one, so the offsets do not
            // add up: with a base of 100, offsets of 40 and then 20 give 140 and then 120.
            CEGUI::UVector2 moved = position;
            moved.d_y.d_offset += shown.offset;
            w->setPosition(moved);
            // Pictures and texts attached to a window do not follow it by themselves, so they are
            // moved after the window has its new place.
            syncWindowAttachments(w);
        }
    }
}

// ---- SummaryHost ----------------------------------------------------------------------------------------------

void MenuSummaryState::playSound(const char* event, bool unique)
{
    if (unique) SoundSystem::playUniqueEvent(event, 0);
    else SoundSystem::playEvent(event);
}

void MenuSummaryState::showPopup(const SummaryPopupRecord& popup)
{
    CEGUI::Window* arrow = nullptr;
    CEGUI::Window* text = nullptr;
    CEGUI::Window* pulsing = nullptr;   // the number the popup is about
    // A negative box stands for the hero. Any kind other than level, life or wall falls to index
    // 3, the army.
    if (popup.box < 0) {
        const size_t which = popup.kind == SummaryPopup::HeroLevel  ? 0
                             : popup.kind == SummaryPopup::HeroLife ? 1
                             : popup.kind == SummaryPopup::HeroWall ? 2
                                                                    : 3;
        arrow = heroArrows[which];
        text = heroNums[which];
        // Has to keep the order of heroArrows and heroNums, since one index serves all three.
        pulsing = std::array<CEGUI::Window*, 4>{heroLevel, heroHp, heroWall, heroArmy}[which];
    } else if (popup.box < 5) {
        BoxWindows& b = boxes[static_cast<size_t>(popup.box)];
        switch (popup.kind) {
        case SummaryPopup::UnitAtk: arrow = b.atkArrow; text = b.atkIncre; pulsing = b.atk; break;
        case SummaryPopup::UnitAbs: arrow = b.absArrow; text = b.absIncre; pulsing = b.abs; break;
        // A change of stock has an arrow but no increment text, so text stays null and is skipped
        // below.
        case SummaryPopup::EliteQty: arrow = b.qtyArrow; pulsing = b.qty; break;
        // The remaining kinds are shown as a level change of the unit.
        default: arrow = b.arrow; text = b.num; pulsing = b.lvl; break;
        }
    }
    // An arrow already up keeps its animation running; a hidden one comes up playing the popup's.
    Sprite* sprite = arrow ? findWindowSprite(arrow) : nullptr;
    // Read before showWindow, which would make the sprite visible and hide the fact that it was
    // down.
    const bool arrowHidden = sprite && !sprite->isVisible();
    showWindow(arrow, true);
    if (arrowHidden) sprite->playAnimation(popup.animation);
    // to_string writes a minus but no plus, so the plus is added here: 3 gives "+3", 0 gives "+0"
    // and -2 gives "-2".
    if (text) setText(text, (popup.value >= 0 ? u"+" : u"") + decimal(popup.value));
    if (pulsing) textPulses.emplace(pulsing, SummaryCountUp::kPulseSpeed);
}


// The fade state is read from BgEffect each time and not kept here, so the count-up also notices
// fades begun elsewhere.
bool MenuSummaryState::fadeCovers() { return BgEffect::isCovered(); }
bool MenuSummaryState::fadeReturning() { return BgEffect::isUncovering(); }
void MenuSummaryState::fadeToBlack(float seconds) { BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, seconds, false); }
void MenuSummaryState::fadeBackIn() { BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false); }
bool MenuSummaryState::isTopState() { return GameStateMachine::isTop(this); }
// The leading colons pick the free function. Without them the method would call itself without
// end.
void MenuSummaryState::checkCampaignMastery() { ::checkCampaignMastery(); }
int32_t MenuSummaryState::unitThreshold(int32_t type, int32_t level) { return unitLevelXpThreshold(type, level); }

void MenuSummaryState::leave()
{
    // The count-up is stopped before control is passed on, so it does not carry on with the old
    // battle's values.
    machine.reset();
    extra.clear();
    // The script's list of extra enemies is copied into the member, and leaveSummary then runs
    // with this object as its host.
    for (int32_t i = 0; i < Script::getExtraEnemyCount(); ++i) extra.push_back(Script::getExtraEnemy(i));
    leaveSummary(*this);
    // The script's list is emptied before the ids in extra are added back. Otherwise the ids still
    // in it would be there twice.
    Script::clearExtraEnemies();
    for (int32_t id : extra) Script::addExtraEnemy(id);
}

// ---- SummaryLeaveHost -----------------------------------------------------------------------------------------

int32_t MenuSummaryState::lastBattleLife() { return battleResultLife; }

void MenuSummaryState::startChainedBattle(int32_t enemyProfileId)
{
    // The opponent is loaded into slot 0 first, because the battle is set up from the profiles.
    Profile::loadEnemyProfile(0, enemyProfileId);
    MapState* map = MapState::instance();
    // enter applies levels only on the way to the map, so the hero's level has to be brought up to
    // date here before the next battle is set up.
    if (map) map->applyHeroLevel();
    SinglePlayerActionQueue& queue = PuzzleState::singlePlayerQueue();
    // The queue is shared between battles, so actions left from the last one are dropped before
    // the new battle gets it.
    queue.reset();
    PuzzleState* battle = PuzzleState::instance();
    if (battle) battle->setupBattle1vs1(1, 0, &queue, 0);
    GameStateMachine::pop();
    // The intro screen goes first when one is set. Without it the battle itself is pushed, and
    // without either the state below comes to the top.
    if (g_battleIntro) GameStateMachine::push(g_battleIntro);
    else if (battle) GameStateMachine::push(battle);
    BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    MusicDirector::playBattleIntro();
}

bool MenuSummaryState::returnIsMap()
{
    // A map set through setAdventureMap takes precedence over the running MapState.
    GameState* map = g_adventureMap ? g_adventureMap : static_cast<GameState*>(MapState::instance());
    // The null test comes first, or a missing return state would equal a missing map and count as
    // the way back to it.
    return g_returnState && g_returnState == map;
}

void MenuSummaryState::replaceWithReturnState()
{
    GameStateMachine::pop();
    // With no return state, the state under the summary becomes the top.
    if (g_returnState) GameStateMachine::push(g_returnState);
}

int32_t MenuSummaryState::pendingEncounterId()
{
    return pendingEncounterRecordId();
}

void MenuSummaryState::restartMapMusicAndClearEncounter()
{
    MusicDirector::onMapLoaded();
    // The encounter is settled with this, so pendingEncounterId has to be asked before this call.
    setPendingEncounter(nullptr);
}

SummaryRewards MenuSummaryState::battleRewards()
{
    // The sample's board layouts carry no reward fields: the opponent's profile gives them.
    const int32_t level = Profile::getProfileStat(0, 1);
    // The opponent's level is looked up once for each of the three kinds of reward: 0, 1 and 2 in
    // the order of the SummaryRewards fields.
    const SummaryRewards fromProfile{Profile::getBattleRewardValue(0, level), Profile::getBattleRewardValue(1, level),
                                     Profile::getBattleRewardValue(2, level)};
    // The false and the empty rewards stand in the places of the board's own rewards, so the
    // choice falls to the profile's values.
    return chooseSummaryRewards(Profile::getProfileStat(0, 22), false, SummaryRewards{}, fromProfile);
}

bool MenuSummaryState::rewardPopupOnStack()
{
    CompleteState* popup = completePopup();
    // The whole stack is searched, so a popup covered by another state is found too. With no popup
    // the loop does not run and the answer is false.
    for (int32_t i = 0; popup && i < GameStateMachine::depth(); ++i)
        if (GameStateMachine::stateAt(i) == popup) return true;
    return false;
}

void MenuSummaryState::pushRewardPopup(const SummaryRewards& rewards)
{
    pushCompletePopup(CompleteState::RESOURCES_GAINED, rewards.gold, rewards.ore, rewards.gems);
}

bool MenuSummaryState::battleReturnFlag()
{
    const MapState* map = MapState::instance();
    // Without a map there is no battle return to report.
    return map && map->isBattleReturn();
}

// Afterwards returnIsMap is false and replaceWithReturnState only pops, until openBattleSummary
// sets a new state.
void MenuSummaryState::clearReturnState() { g_returnState = nullptr; }
