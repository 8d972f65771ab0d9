#include "UnitSelectBehaviour.h"

#include <CEGUI/CEGUI.h>

#include "Behaviour.h"
#include "DeckBehaviour.h"
#include "NavigateBehaviour.h"
#include "QELInventoryPanel.h"
#include "engine/core/PPlatform.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Util.h"
#include "guirenderer/GuiKeys.h"
#include "guirenderer/VorneWidgets.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Saves/Profile.h"

namespace {
const char* const CUE_SELECT = "Orvix_SFX/UI/Menu_Select_Minor";
const char* const CUE_BACK = "Orvix_SFX/UI/Menu_Back_Minor";
const char* const SRC = "UnitSelectBehaviour";

constexpr int32_t DEVICE_PAD = 4;
constexpr float TICK = 0.016666668f;
constexpr int32_t CORE_SLOTS = 3;
constexpr int32_t SPECIAL_SLOTS = 2;
// The stats of a core slot (type, second) and of a special slot (type, second, count).
constexpr int32_t CORE_STATS[CORE_SLOTS][2] = {{8, 9}, {10, 11}, {12, 13}};
constexpr int32_t SPECIAL_STATS[SPECIAL_SLOTS][3] = {{14, 15, 16}, {17, 18, 19}};

double frameTimer() { return ZEMA::PTimer::getFrameTime(); }
double (*g_clock)() = &frameTimer;

bool isKey(int32_t code, const char* action) { return code == getMenuKeyCode(action); }
bool isEmptyType(int32_t type) { return type == UnitSelectBehaviour::EMPTY_TYPE || type == -1; }

// The unit type an army slot of a profile holds; -1 for no profile or slot.
int32_t slotType(int32_t profile, bool core, int32_t slot)
{
    const int32_t stat = core ? (slot >= 0 && slot < CORE_SLOTS ? CORE_STATS[slot][0] : -1)
                              : (slot >= 0 && slot < SPECIAL_SLOTS ? SPECIAL_STATS[slot][0] : -1);
    return stat < 0 || profile < 0 ? -1 : Profile::getProfileStat(profile, stat);
}

// Moves a pulse by its speed; the speed turns round at either end.
void stepPulse(float& pulse, float& speed)
{
    pulse += speed;
    if (pulse >= 1.0f || pulse <= 0.0f) speed = -speed;
}
}  // namespace

void UnitSelectBehaviour::setClock(double (*clock)()) { g_clock = clock ? clock : &frameTimer; }

UnitSelectBehaviour::UnitSelectBehaviour() { reset(); }

UnitSelectBehaviour::~UnitSelectBehaviour() { reset(); }

void UnitSelectBehaviour::reset()
{
    for (PlayerRecord& r : records) r = PlayerRecord{};
    unitList = unitBadges = coreIcons = specialIconsA = specialIconsB = infoWindows = nullptr;
    sectionDeckA = sectionDeckB = nullptr;
    corePanel = specialPanelA = specialPanelB = nullptr;
    readySpriteA = readySpriteB = padHintSpriteA = padHintSpriteB = voiceSpriteA = voiceSpriteB = nullptr;
    rootWindow = nullptr;
    players.clear();
    leavePrompt = false;
    stepDelay = 1.0f;
    deadline = 0.0;
    pulseA = pulseB = 1.0f;
    pulseSpeedA = pulseSpeedB = -0.065f;
    tickAccumulator = 0.0f;
}

void UnitSelectBehaviour::setSectionDecks(StateDeckBehaviour* first, StateDeckBehaviour* second)
{
    sectionDeckA = first;
    sectionDeckB = second;
}

void UnitSelectBehaviour::setPlayerSprites(Sprite* readyA, Sprite* readyB, Sprite* padHintA, Sprite* padHintB)
{
    readySpriteA = readyA;
    readySpriteB = readyB;
    padHintSpriteA = padHintA;
    padHintSpriteB = padHintB;
    for (Sprite* s : {readyA, readyB, padHintA, padHintB})
        if (s) s->setVisible(false);
}

void UnitSelectBehaviour::setVoiceSprites(Sprite* a, Sprite* b)
{
    voiceSpriteA = a;
    voiceSpriteB = b;
    for (Sprite* s : {a, b})
        if (s) s->setVisible(true);
}

void UnitSelectBehaviour::addPlayer(int32_t player)
{
    if (player >= 0 && player < MAX_PLAYERS) players.push_back(player);
}

int32_t UnitSelectBehaviour::playerAt(int32_t position) const
{
    return position >= 0 && position < playerCount() ? players[static_cast<size_t>(position)] : -1;
}

int32_t UnitSelectBehaviour::positionOf(int32_t player) const
{
    for (int32_t i = 0; i < playerCount(); ++i)
        if (players[static_cast<size_t>(i)] == player) return i;
    return -1;
}

QELInventoryPanel* UnitSelectBehaviour::specialPanelOf(int32_t player) const
{
    return positionOf(player) == 1 ? specialPanelB : specialPanelA;
}

int32_t UnitSelectBehaviour::profileSlotOf(int32_t player) const
{
    if (!host || host->gameMode() == 0) return 1;
    return host->profileSlotOf(player);
}

int32_t UnitSelectBehaviour::typeOfItem(CEGUI::Window* item) const
{
    auto* button = dynamic_cast<CEGUI::VorneButton*>(item);
    return button ? button->getItemValue() : -1;
}

Sprite* UnitSelectBehaviour::itemSprite(CEGUI::Window* item) const
{
    auto* button = dynamic_cast<CEGUI::VorneButton*>(item);
    return button ? button->getItemSprite() : nullptr;
}

int32_t UnitSelectBehaviour::typeUnderCursor(int32_t player) const
{
    return unitList ? typeOfItem(unitList->getFocusedItem(player)) : -1;
}

// ---------------------------------------------------------------- the game data of a unit type

int32_t UnitSelectBehaviour::getGameData_nonCoreUnitQuantity(int32_t type) const
{
    if (Units::isCore(type)) printAssert("!isCoreUnit(unitType)", SRC, "UnitSelectBehaviour::getGameData_nonCoreUnitQuantity", __LINE__);
    if (!host || host->gameMode() == 0) return Profile::getAdventureProfileStat(type);
    if (type == 5) return 5;
    if (type == 8) return 3;
    switch (Units::sizeClassOf(type)) {
    case 1: return 10;
    case 2: return 5;
    default:
        printAssert("false", SRC, "UnitSelectBehaviour::getGameData_nonCoreUnitQuantity", __LINE__);
        return 0;
    }
}

int32_t UnitSelectBehaviour::getGameData_unitValue(int32_t type) const
{
    if (host && host->gameMode() != 0) return 4;
    static constexpr int32_t STAT_OF_TYPE[9] = {15, 17, 19, 21, 23, 29, 25, 27, 29};
    return type >= 0 && type < 9 ? Profile::getAdventureProfileStat(STAT_OF_TYPE[type]) : 0;
}

// ---------------------------------------------------------------- writing the army

void UnitSelectBehaviour::assignUnit(int32_t player, int32_t slot, int32_t type)
{
    const int32_t profile = profileSlotOf(player);
    if (profile < 0) return;
    if (Units::isCore(type)) {
        if (slot < 0 || slot >= CORE_SLOTS) return;
        Profile::setProfileStat(profile, CORE_STATS[slot][0], type);
        Profile::setProfileStat(profile, CORE_STATS[slot][1], getGameData_unitValue(type));
        return;
    }
    if (slot < 0 || slot >= SPECIAL_SLOTS || type < 0) return;
    const int32_t* stats = SPECIAL_STATS[slot];
    if (Profile::getProfileStat(profile, stats[0]) == type) {
        clearSlot(player, slot);
        return;
    }
    Profile::setProfileStat(profile, stats[0], type);
    Profile::setProfileStat(profile, stats[1], getGameData_unitValue(type));
    Profile::setProfileStat(profile, stats[2], getGameData_nonCoreUnitQuantity(type));
}

void UnitSelectBehaviour::clearSlot(int32_t player, int32_t slot)
{
    const int32_t profile = profileSlotOf(player);
    if (profile < 0) return;
    if (Units::isCore(typeUnderCursor(player))) {
        if (slot < 0 || slot >= CORE_SLOTS) return;
        Profile::setProfileStat(profile, CORE_STATS[slot][0], EMPTY_TYPE);
        Profile::setProfileStat(profile, CORE_STATS[slot][1], 0);
        return;
    }
    if (slot < 0 || slot >= SPECIAL_SLOTS) return;
    Profile::setProfileStat(profile, SPECIAL_STATS[slot][0], EMPTY_TYPE);
    Profile::setProfileStat(profile, SPECIAL_STATS[slot][1], 0);
    Profile::setProfileStat(profile, SPECIAL_STATS[slot][2], 0);
}

void UnitSelectBehaviour::dropDuplicateSpecial(int32_t player, int32_t slot)
{
    const int32_t profile = profileSlotOf(player);
    if (profile < 0 || slot < 0 || slot >= SPECIAL_SLOTS) return;
    const int32_t other = 1 - slot;
    const int32_t type = Profile::getProfileStat(profile, SPECIAL_STATS[slot][0]);
    if (!isEmptyType(type) && Profile::getProfileStat(profile, SPECIAL_STATS[other][0]) == type) clearSlot(player, other);
}

// ---------------------------------------------------------------- player states

void UnitSelectBehaviour::leaveState(int32_t player, int32_t next)
{
    auto release = [player](NavigateBehaviour* nav) {
        if (!nav) return;
        nav->resetActivation(player);
        nav->deactivate(player);
    };
    switch (record(player).state) {
    case 0: release(unitList); break;
    case 1: release(corePanel); break;
    case 2: release(specialPanelOf(player)); break;
    case 3:
        if (next != 6) Behaviour::playSound(CUE_BACK);
        break;
    default: break;
    }
}

void UnitSelectBehaviour::enterState(int32_t player, int32_t state)
{
    switch (state) {
    case 0:
        if (unitList) {
            unitList->activate(player);
            unitList->setPlayerEnabled(player, true);
        }
        break;
    case 1:
        if (corePanel) corePanel->activate(player);
        if (unitList) unitList->setPlayerEnabled(player, false);
        Behaviour::playSound(CUE_SELECT);
        break;
    case 2: {
        QELInventoryPanel* panel = specialPanelOf(player);
        if (panel) {
            panel->activate(player);
            // The focus starts on the slot that already holds the unit, else on the first free one.
            const int32_t profile = profileSlotOf(player);
            const int32_t type = typeUnderCursor(player);
            int32_t target = -1;
            if (profile >= 0) {
                for (int32_t s = 0; s < SPECIAL_SLOTS && target == -1; ++s)
                    if (Profile::getProfileStat(profile, SPECIAL_STATS[s][0]) == type) target = s;
                for (int32_t s = 0; s < SPECIAL_SLOTS && target == -1; ++s)
                    if (isEmptyType(Profile::getProfileStat(profile, SPECIAL_STATS[s][0]))) target = s;
            }
            if (target != -1) panel->setFocus(player, target, true);
        }
        if (unitList) unitList->setPlayerEnabled(player, false);
        Behaviour::playSound(CUE_SELECT);
        break;
    }
    case 3: Behaviour::playSound(CUE_SELECT); break;
    case 4:
    case 6:
        // The countdown is the local players'; a teammate's heard state leaves it alone.
        if (!host || !host->isOnline() || host->isLocalPlayer(player)) deadline = g_clock() + stepDelay;
        break;
    default: break;
    }
}

void UnitSelectBehaviour::setState(int32_t player, int32_t state)
{
    if (player < 0 || player >= MAX_PLAYERS) return;
    leaveState(player, state);
    enterState(player, state);
    record(player).state = state;
}

void UnitSelectBehaviour::start()
{
    for (int32_t p : players) {
        // A fresh record is in state 0 already; only a record left elsewhere is taken out first.
        if (record(p).state != 0) leaveState(p, 0);
        if (unitList) {
            unitList->activate(p);
            unitList->setPlayerEnabled(p, true);
        }
        record(p).state = 0;
    }
    if (!host || host->gameMode() == 0) return;
    const bool unlocked = host->specialsUnlocked();
    if (!unlocked && unitList) {
        for (int32_t p : players)
            for (int32_t i = 0; i < unitList->size(); ++i) {
                const int32_t type = typeOfItem(unitList->get(i));
                if (type == 5 || type == 8) unitList->addBlockedItem(p, i);
            }
    }
    if (rootWindow && (host->gameMode() == 1 || host->gameMode() == 2)) {
        for (const char* name : {"SPunitSlot5Frame", "SPslot5Sprite"}) {
            CEGUI::Window* w = rootWindow->getChildRecursive(name);
            if (w) IMenuState::showWindow(w, unlocked);
        }
        // A locked fifth special still shows what it is: its locked picture stands in the cell instead.
        if (CEGUI::Window* locked = rootWindow->getChildRecursive("SPslot5Locked")) IMenuState::showWindow(locked, !unlocked);
    }
}

bool UnitSelectBehaviour::allReady() const
{
    if (players.empty()) return false;
    for (int32_t p : players)
        if (!records[p].ready) return false;
    return true;
}

void UnitSelectBehaviour::setReady(bool flag)
{
    const int32_t player = Behaviour::guiPlayer();
    if (player < 0 || player >= MAX_PLAYERS || positionOf(player) < 0) return;
    // Ready is declared while browsing and withdrawn while waiting: a ready player can change his
    // mind until everybody is ready.
    const int32_t state = record(player).state;
    if (state != 0 && !(state == 3 && !flag)) return;
    if (host && host->sessionDecidesReady())
        host->sendReady(player, flag);
    else
        record(player).ready = flag;
}

// ---------------------------------------------------------------- the frame

void UnitSelectBehaviour::update(float frameTime)
{
    visualStep(frameTime);
    if (leavePrompt && host) {
        const int32_t answer = host->askLeaveQuestion();
        if (answer >= 0) {
            leavePrompt = false;
            host->dismissQuestion();
            if (answer == 1) {
                host->leaveOnline();
                return;
            }
        }
    }
    if (host) host->sessionStep(*this);
    for (int32_t p : players) {
        // Online a teammate's state as heard from his machine never moves this machine's screen.
        if (host && host->isOnline() && !host->isLocalPlayer(p)) continue;
        const int32_t state = record(p).state;
        if (state == 5) {
            if (host) host->leaveBackwards();
            return;
        }
        if (state == 7) {
            if (host) host->leaveForwards();
            return;
        }
    }
    for (int32_t p : players) {
        switch (record(p).state) {
        case 0: browse(p); break;
        case 1: chooseSlot(p, true); break;
        case 2: chooseSlot(p, false); break;
        case 3: wait(p); break;
        case 4:
        case 6:
            if (!host || host->isLocalPlayer(p)) timedStep(p);
            break;
        default: break;
        }
    }
}

void UnitSelectBehaviour::browse(int32_t player)
{
    PlayerRecord& r = record(player);
    if (unitList && unitList->wasActivated(player)) {
        const int32_t type = typeUnderCursor(player);
        if (host && host->gameMode() == 0 && !Units::isCore(type) && getGameData_nonCoreUnitQuantity(type) <= 0)
            unitList->resetActivation(player);
    }
    if (unitList && unitList->wasActivated(player)) {
        const int32_t type = typeUnderCursor(player);
        if (type >= 0) {
            setState(player, Units::isCore(type) ? 1 : 2);
            return;
        }
        unitList->resetActivation(player);
    }
    if (r.ready) {
        leaveState(player, 3);
        Behaviour::playSound(CUE_SELECT);
        r.state = 3;
        return;
    }
    if (r.backRequested) {
        r.backRequested = false;
        leaveState(player, 4);
        deadline = g_clock() + stepDelay;
        r.state = 4;
    }
}

void UnitSelectBehaviour::chooseSlot(int32_t player, bool core)
{
    PlayerRecord& r = record(player);
    QELInventoryPanel* panel = core ? corePanel : specialPanelOf(player);
    if (panel && panel->wasActivated(player)) {
        const int32_t slot = panel->getFocusIndex(player);
        const int32_t type = typeUnderCursor(player);
        if (core) {
            // The core units belong to the team: every player's army gets them.
            for (int32_t p : players) assignUnit(p, slot, type);
        } else {
            assignUnit(player, slot, type);
            dropDuplicateSpecial(player, slot);
        }
        if (host) host->armyChanged(player);
        setState(player, 0);
        Behaviour::playSound(CUE_SELECT);
        return;
    }
    if (r.backRequested) {
        r.backRequested = false;
        setState(player, 0);
        Behaviour::playSound(CUE_BACK);
    }
}

void UnitSelectBehaviour::wait(int32_t player)
{
    if (!record(player).ready) {
        setState(player, 0);
        return;
    }
    if (allReady()) {
        leaveState(player, 6);
        deadline = g_clock() + stepDelay;
        record(player).state = 6;
    }
}

void UnitSelectBehaviour::timedStep(int32_t player)
{
    if (g_clock() < deadline) return;
    const int32_t next = record(player).state == 6 ? 7 : 5;
    for (int32_t p : players) {
        const int32_t profile = profileSlotOf(p);
        if (profile < 0) continue;
        for (int32_t stat : {9, 11, 13, 15, 18}) Profile::setProfileStat(profile, stat, 5);
        for (const int32_t* s : {SPECIAL_STATS[0], SPECIAL_STATS[1]}) {
            const int32_t type = Profile::getProfileStat(profile, s[0]);
            Profile::setProfileStat(profile, s[2], isEmptyType(type) ? 0 : getGameData_nonCoreUnitQuantity(type));
        }
    }
    setState(player, next);
}

// ---------------------------------------------------------------- the teammate's machine

void UnitSelectBehaviour::describePlayer(int32_t player, int32_t values[4], uint8_t flags[4]) const
{
    const QELInventoryPanel* special = specialPanelOf(player);
    const PlayerRecord& r = record(player);
    values[0] = r.state;
    values[1] = unitList ? unitList->getFocusIndex(player) : -1;
    values[2] = corePanel ? corePanel->getFocusIndex(player) : -1;
    values[3] = special ? special->getFocusIndex(player) : -1;
    flags[0] = unitList && unitList->wasActivated(player);
    flags[1] = corePanel && corePanel->wasActivated(player);
    flags[2] = special && special->wasActivated(player);
    flags[3] = r.backRequested;
}

void UnitSelectBehaviour::followTeammate(int32_t player, const int32_t values[4], bool armyChanged)
{
    if (player < 0 || player >= MAX_PLAYERS || positionOf(player) < 0) return;
    const PlayerRecord& r = record(player);
    const int32_t state = values[0];
    if (state != r.state && (r.state == 1 || r.state == 2)) Behaviour::playSound(armyChanged ? CUE_SELECT : CUE_BACK);
    // His ready state comes with the session's ready flags, not from here.
    if (state != r.state && state >= 0 && state <= 7 && state != 3 && !(r.state == 3 && r.ready)) setState(player, state);
    NavigateBehaviour* lists[3] = {unitList, corePanel, specialPanelOf(player)};
    for (int32_t k = 0; k < 3; ++k) {
        NavigateBehaviour* list = lists[k];
        const int32_t focus = values[k + 1];
        if (!list || focus < 0 || focus >= list->size() || focus == list->getFocusIndex(player)) continue;
        list->setFocusIndex(focus, player);
        list->refreshFocus();
        Behaviour::playSound("Orvix_SFX/UI/Menu_Scroll");
    }
}

// ---------------------------------------------------------------- keys

bool UnitSelectBehaviour::onKeyDown(const CEGUI::EventArgs& args)
{
    const int32_t player = Behaviour::guiPlayer();
    if (player < 0 || player >= MAX_PLAYERS) return false;
    const int32_t code = static_cast<int32_t>(GuiKeys::keyCode(static_cast<const CEGUI::KeyEventArgs&>(args)));
    if (isKey(code, "Up") || isKey(code, "Down") || isKey(code, "Left") || isKey(code, "Right")) {
        const int32_t position = positionOf(player);
        if (position == 0) {
            pulseA = 1.0f;
            pulseSpeedA = -0.065f;
        } else if (position == 1 && playerCount() == 2) {
            pulseB = 1.0f;
            pulseSpeedB = -0.065f;
        }
    }
    if (corePanel) corePanel->onInventoryKeyDown(args);
    if (unitList) unitList->onKeyDown(args);
    if (specialPanelA) specialPanelA->onInventoryKeyDown(args);
    if (specialPanelB) specialPanelB->onInventoryKeyDown(args);
    handleKey(code);
    return false;
}

void UnitSelectBehaviour::handleKey(int32_t code)
{
    const int32_t player = Behaviour::guiPlayer();
    if (player < 0 || player >= MAX_PLAYERS || positionOf(player) < 0) return;
    const bool cancel = isKey(code, "MenuCancelBack") || isKey(code, "MenuCancelBackAlt");
    const bool match = host && host->gameMode() != 0;
    PlayerRecord& r = record(player);
    switch (r.state) {
    case 0:
        if (match && isKey(code, "Ready")) setReady(true);
        // Online, backing out of the list asks whether to leave the session.
        else if (cancel && host && host->isOnline()) leavePrompt = true;
        break;
    case 3:
        if (match && cancel) setReady(false);
        break;
    case 1:
    case 2:
        if (cancel) r.backRequested = true;
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- the visual step

int32_t UnitSelectBehaviour::cursorFrame(int32_t position, bool sharedCursor, int32_t state, int32_t type)
{
    const int32_t base = sharedCursor ? 8 : (position == 0 ? 0 : 4);
    if (state == 1) return base + 9;
    if (state == 2) return base + 7;
    return base + (Units::isCore(type) ? 8 : 6);
}

int32_t UnitSelectBehaviour::slotIconFrame(int32_t slot, int32_t type, int32_t colour)
{
    if (isEmptyType(type) || type < 0) return EMPTY_ICON_FRAME;
    if (Units::isCore(type)) {
        if (slot == 0) return type;
        return slot == 1 ? 2 * type + 9 : 2 * type + 10;
    }
    return Units::colourSlot(type, colour);
}

bool UnitSelectBehaviour::specialTypeLocked(int32_t type) const
{
    return (type == 5 || type == 8) && host && host->gameMode() != 0 && !host->specialsUnlocked();
}

void UnitSelectBehaviour::visualStep(float frameTime)
{
    tickAccumulator += frameTime;
    if (tickAccumulator < TICK) return;
    tickAccumulator = 0.0f;
    stepPulse(pulseA, pulseSpeedA);
    stepPulse(pulseB, pulseSpeedB);
    const bool campaign = !host || host->gameMode() == 0;

    if (unitList) {
        for (int32_t i = 0; i < unitList->size(); ++i) {
            CEGUI::Window* item = unitList->get(i);
            const int32_t type = typeOfItem(item);
            if (unitBadges && i < unitBadges->size()) {
                if (Sprite* badge = IMenuState::findWindowSprite(unitBadges->get(i)))
                    badge->playAnimation(!campaign ? 3 : (Units::isCore(type) ? 1 : 2));
            }
            bool cursor = false;
            for (int32_t p = 0; p < playerCount() && p < 2; ++p) cursor = cursor || unitList->getFocusIndex(players[p]) == i;
            if (!cursor) {
                if (Sprite* s = itemSprite(item)) {
                    s->playAnimation(0);
                    s->setVisible(false);
                }
            }
        }
    }

    const int32_t first = playerAt(0), second = playerAt(1);
    const bool sameUnit = second != -1 && unitList && unitList->getFocusIndex(first) == unitList->getFocusIndex(second);
    for (int32_t position = 0; position < playerCount() && position < 2; ++position) {
        const int32_t player = players[static_cast<size_t>(position)];
        const PlayerRecord& r = records[player];
        const int32_t type = typeUnderCursor(player);
        if (StateDeckBehaviour* deck = position == 0 ? sectionDeckA : sectionDeckB)
            if (type >= 0) deck->setState(type);
        if (unitList) {
            if (Sprite* s = itemSprite(unitList->getFocusedItem(player))) {
                const bool shared = sameUnit && !records[first].ready && !records[second].ready;
                const bool hidden = !campaign && (sameUnit ? allReady() : r.ready);
                s->setVisible(!hidden && !specialTypeLocked(type));
                s->playAnimation(cursorFrame(position, shared, r.state, type));
                const bool steady = r.state == 1 || r.state == 2;
                s->setAlpha(steady ? 1.0f : (position == 0 ? pulseA : pulseB));
            }
        }
        // The player's own corner: ready mark, pad hint and microphone.
        CEGUI::Window* portrait = infoWindows && position < infoWindows->size() ? infoWindows->get(position) : nullptr;
        const bool follows = position == 0 || (host && host->maxPlayers() > 2);
        const int32_t profile = host ? host->localProfile() : -1;
        if (portrait && follows && profile >= 0) {
            Sprite* ready = position == 0 ? readySpriteA : readySpriteB;
            Sprite* hint = position == 0 ? padHintSpriteA : padHintSpriteB;
            Sprite* voice = position == 0 ? voiceSpriteA : voiceSpriteB;
            if (ready) {
                ready->setVisible(true);
                ready->playAnimation(r.ready ? profile + 5 : profile);
            }
            if (hint)
                hint->setVisible(host && host->lastInputDeviceKind() == DEVICE_PAD && !r.ready && r.state == 0);
            if (voice) {
                voice->setVisible(r.voiceStatus >= 0 && r.voiceStatus <= 2);
                if (r.voiceStatus >= 0 && r.voiceStatus <= 2) voice->playAnimation(r.voiceStatus);
            }
        }
    }

    refreshSlotIcons(corePanel, coreIcons, true);
    refreshSlotIcons(specialPanelA, specialIconsA, false);
    if (specialPanelB) {
        refreshSlotIcons(specialPanelB, specialIconsB, false);
    } else if (specialIconsB) {
        for (int32_t i = 0; i < specialIconsB->size(); ++i)
            if (Sprite* s = IMenuState::findWindowSprite(specialIconsB->get(i))) s->playAnimation(EMPTY_ICON_FRAME);
    }
}

void UnitSelectBehaviour::refreshSlotIcons(QELInventoryPanel* panel, NavigateBehaviour* icons, bool core)
{
    if (!panel) return;
    const bool campaign = !host || host->gameMode() == 0;
    // The special panel of the second player shows the second player's army.
    const int32_t owner = panel == specialPanelB ? playerAt(1) : playerAt(0);
    const int32_t profile = owner == -1 && campaign ? 1 : (owner == -1 ? -1 : profileSlotOf(owner));
    const int32_t colour = campaign ? Profile::getProfileStat(1, 0) : (host ? host->localProfile() : 0);
    if (icons && profile >= 0) {
        for (int32_t i = 0; i < icons->size(); ++i) {
            Sprite* s = IMenuState::findWindowSprite(icons->get(i));
            if (!s) continue;
            const int32_t type = slotType(profile, core, i);
            s->setVisible(true);
            s->playAnimation(slotIconFrame(i, type, colour));
        }
    }
    const int32_t first = playerAt(0), second = playerAt(1);
    const bool bothIn = second != -1 && unitList && unitList->getFocusIndex(first) == unitList->getFocusIndex(second) &&
                        panel->isActive(first) && panel->isActive(second);
    for (int32_t i = 0; i < panel->size(); ++i) {
        Sprite* s = itemSprite(panel->get(i));
        if (!s) continue;
        bool lit = false;
        for (int32_t position = 0; position < playerCount() && position < 2 && !lit; ++position) {
            const int32_t player = players[static_cast<size_t>(position)];
            if (!panel->isActive(player) || panel->getFocusIndex(player) != i) continue;
            const int32_t held = slotType(profile, core, i);
            const int32_t base = bothIn ? 8 : (position == 0 ? 0 : 4);
            s->playAnimation(base + (Units::isCore(held) ? 9 : 7));
            s->setAlpha(position == 0 ? pulseA : pulseB);
            lit = true;
        }
        s->setVisible(lit);
    }
}
