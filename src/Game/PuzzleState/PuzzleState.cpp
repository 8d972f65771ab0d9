/*
 * Runs one match battle from set-up to teardown for two or four player slots, where slots 0 and 2
 * share board 0 and slots 1 and 3 share board 1. A set-up call records kinds, controllers,
 * profiles and settings; preload() turns them into players, boards, HUD and tutorial state in
 * numbered steps and ends in startTurns(). enter() then loads sounds and shows the field, and
 * exit() undoes both and hands the objects to releaseBattle(). The environment and the
 * presentation are reached through battleEnv() and battleView(), so this code holds rules and
 * order rather than drawing. The query methods map between slots, sides and the local player, and
 * return null or -1 when there is no match.
 */
#include "PuzzleState.h"

#include <cstring>
#include <string>
#include <initializer_list>

#include "src/Game/PuzzleState/rules/BattleModifiers.h"
#include "BattleServices.h"
#include "Entities/Entity.h"
#include "Entities/EntityPools.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "TutorialMgr.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Util.h"

// Team life of slot 0 as startTurns() finds it, or -1 without such a player. It is a global that
// releaseBattle() leaves alone, so the value outlasts the battle's players.
int32_t battleResultLife = -1;

namespace {
// The state constructed last. The destructor clears it only while it still points at the dying
// object, so a newer state built in the meantime keeps its registration.
PuzzleState* battleInstance = nullptr;
// Counts battles that reached preload step 7. exit() lowers it and clears the shared resources
// when it returns to zero.
int32_t battleResourceUses = 0;
}  // namespace

// Slots alternate between sides: side 1 has its lead in slot 1 and its partner in slot 3. Another
// side gives -1, which getPlayer() turns into null but which must not index the players array
// directly.
int32_t teamSlotCode(int32_t side, bool lead) {
    if (side == 0) return lead ? 0 : 2;
    if (side == 1) return lead ? 1 : 3;
    return -1;
}

// The upper bound is exclusive: (3, 7) adds a remainder of 0 to 3 and yields 3 to 6. Equal bounds
// return early, as the remainder would otherwise divide by zero.
int32_t randomRange(int32_t a, int32_t b) {
    if (a == b) return a;
    return (int32_t)((uint32_t)a + randomNext() % (uint32_t)(b - a));
}

PuzzleState::PuzzleState() : tutorial(std::make_unique<TutorialMgr>()) { battleInstance = this; }

PuzzleState::~PuzzleState() {
    releaseBattle();
    if (battleInstance == this) battleInstance = nullptr;
}

PuzzleState* PuzzleState::instance() { return battleInstance; }

// A function-local static: built on first use, shared by all states and alive until the program
// ends, so players and states may keep its address without owning it.
SinglePlayerActionQueue& PuzzleState::singlePlayerQueue() {
    static SinglePlayerActionQueue queue;
    return queue;
}

// The inverse view of the slot layout: leads 0 and 1 are first on their board, partners 2 and 3
// second.
int32_t PuzzleState::getPlayerIndexOnBoard(int32_t playerIndex) {
    if (playerIndex == 0 || playerIndex == 1) return 0;
    if (playerIndex == 2 || playerIndex == 3) return 1;
    return -1;
}

// ---------------------------------------------------------------- set-up

namespace {
// Repairs the three core type stats of a profile: a value outside 0 to 8 becomes its position in
// the list. A stat 10 holding 200 is therefore written back as 1, while a valid 5 stays.
void checkCoreTypes(int32_t slot) {
    BattleEnvironment& env = battleEnv();
    static const int32_t stats[3] = {8, 10, 12};
    for (int32_t i = 0; i < 3; ++i) {
        int32_t t = env.getProfileStat(slot, stats[i]);
        if (t < 0 || t > 8) env.setProfileStat(slot, stats[i], i);
    }
}
}  // namespace

// Slots 2 and 3 keep kind -1, for which preload() creates no player. The old player pointers are
// dropped without being deleted, so an earlier battle must have been released first.
void PuzzleState::setupBattle1vs1(int32_t kind0, int32_t kind1, ActionQueue* q, int32_t ret) {
    playerCount = 2;
    twoVsTwo = 0;
    promptPending = 0;
    for (int32_t i = 0; i < 4; ++i) {
        players[i] = nullptr;
        kinds[i] = -1;
        controllers[i] = -1;
    }
    // The stats are repaired before the records are fetched below, so that the copies are taken
    // after the correction.
    checkCoreTypes(0);
    checkCoreTypes(1);
    for (int32_t i = 0; i < 4; ++i) {
        battleEnv().getBattleProfileRecord(i, profiles[i].bytes);
        battleEnv().getBattleSettings(i, battleSettings[i]);
    }
    kinds[0] = kind0;
    kinds[1] = kind1;
    queue = q;
    returnState = ret;
}

void PuzzleState::setupBattle2vs2(const int32_t newKinds[4], const int32_t newControllers[4], ActionQueue* q, int32_t ret) {
    playerCount = 4;
    twoVsTwo = 1;
    promptPending = 0;
    for (int32_t i = 0; i < 4; ++i) {
        players[i] = nullptr;
        checkCoreTypes(i);
        battleEnv().getBattleProfileRecord(i, profiles[i].bytes);
        battleEnv().getBattleSettings(i, battleSettings[i]);
        kinds[i] = newKinds[i];
        controllers[i] = newControllers[i];
    }
    queue = q;
    returnState = ret;
}

void PuzzleState::setProfileRecord(int32_t slot, const BattleProfileRecord& record) {
    if (slot >= 0 && slot < 4) profiles[slot] = record;
}

// Copies exactly 12 bytes, so the caller's buffer must be at least that long. An invalid slot is
// ignored.
void PuzzleState::setBattleSettings(int32_t slot, const uint8_t settings[12]) {
    if (slot >= 0 && slot < 4) std::memcpy(battleSettings[slot], settings, 12);
}

// The profiles keep "no layout" (-1) in the settings byte as 255: no board layout, not layout 255.
int32_t PuzzleState::settingsLayout(int32_t slot, int32_t index) const {
    const uint8_t value = battleSettings[slot][index];
    return value == 255 ? -1 : value;
}

void PuzzleState::setPlayerValue(int32_t index, int32_t controller) {
    if (index >= 0 && index <= 3) controllers[index] = controller;
}

// Stores -1 for no limit when seconds is zero or negative, or in a campaign or tutorial. Players
// that already exist get the value at once; those made later receive it in preload step 4.
void PuzzleState::setTurnClock(float seconds) {
    BattleEnvironment& env = battleEnv();
    turnClock = (seconds <= 0.0f || env.campaignMode() || env.tutorialActive()) ? -1.0f : seconds;
    for (Player* p : players)
        if (p) p->turnTimeLimit = turnClock;
}

// Encounter -1 sets the ordinary backdrop. Another number reserves a backdrop for that encounter
// alone, and preload step 0 uses it up when that encounter is pending.
void PuzzleState::setBattleBackground(int32_t backdrop, int32_t encounter) {
    if (encounter == -1) {
        defaultBackdrop = backdrop;
    } else {
        specialBackdrop = backdrop;
        specialEncounter = encounter;
    }
}

// ---------------------------------------------------------------- life cycle

void PuzzleState::preload(PreloadContext* context) {
    preloadContext = context;
    BattleEnvironment& env = battleEnv();
    int32_t step = 0;
    // An abort is noticed between steps and leaves step below 9, which is how the code after the
    // loop tells a partial preload from a complete one.
    for (; step < 9 && !aborted(); ++step) {
        switch (step) {
        case 0:
            if (specialEncounter != -1 && env.pendingEncounter() == specialEncounter) {
                backdropInUse = specialBackdrop;
                // Used once: clearing the number makes the next battle fall back to the default
                // backdrop.
                specialEncounter = -1;
            } else {
                backdropInUse = defaultBackdrop;
            }
            zoomTarget = 1.1f;
            break;
        case 1:
            for (int32_t i = 0; i < 4; ++i) {
                // Makes the step repeatable: a player left from an earlier preload is freed before
                // its slot is filled again.
                delete players[i];
                players[i] = nullptr;
                switch (kinds[i]) {
                case PLAYER_HUMAN: players[i] = new Human(); break;
                case PLAYER_AI: {
                    int32_t profileSlot = i;
                    // The first settings byte is shared. Its low seven bits go to the AI and its
                    // top bit tells startTurns() who begins in a campaign, so 0x83 passes 3 here
                    // with the top bit set.
                    AI* ai = new AI(battleSettings[profileSlot][0] & 0x7F, battleSettings[profileSlot][1]);
                    players[i] = ai;
                    break;
                }
                case PLAYER_NETWORK: players[i] = new NetworkPlayer(); break;
                default: break;
                }
            }
            // A second pass, because the links need the four slots filled first. Slots 0 and 2
            // face 1 and 3, and the other way round; in a two-player battle the second opponent is
            // null.
            for (int32_t i = 0; i < 4; ++i) {
                if (!players[i]) continue;
                bool leftSide = i == 0 || i == 2;
                players[i]->setOpponent(players[leftSide ? 1 : 0], 0);
                players[i]->setOpponent(players[leftSide ? 3 : 2], 1);
            }
            break;
        case 2: {
            // Both layouts come from slot 0's settings, byte 2 for board 0 and byte 3 for board 1.
            // This runs before the boards are built because shortBoard decides the size of board
            // 0.
            Layout::load(0, settingsLayout(0, 2));
            Layout::load(1, settingsLayout(0, 3));
            int32_t l = settingsLayout(0, 2);
            shortBoard = (l == 29 || l == 30 || l == 48 || l == 99) ? 1 : 0;
            break;
        }
        case 3:
            delete boards[0];
            delete boards[1];
            if (twoVsTwo) {
                boards[0] = new GameBoard(0, 9, 6);
                boards[1] = new GameBoard(1, 9, 6);
            } else {
                boards[0] = new GameBoard(0, 8, shortBoard ? 5 : 6);
                boards[1] = new GameBoard(1, 8, 6);
            }
            break;
        case 4: {
            // A human without a controller gets the number of non-AI players in the slots before
            // it. With human, AI, network and human, all unassigned, slot 0 gets controller 0 and
            // slot 3 gets 2, as the network player counts too.
            int32_t nonComputer = 0;
            for (int32_t i = 0; i < 4; ++i) {
                Player* p = players[i];
                if (!p) continue;
                p->init(i, queue, boards[i % 2], kinds[i], &profiles[i]);
                p->controller = controllers[i];
                p->turnTimeLimit = turnClock;
                if (p->kind == PLAYER_HUMAN && p->controller < 0) p->controller = nonComputer;
                if (p->kind != PLAYER_AI) ++nonComputer;
            }
            break;
        }
        case 5: {
            // Layout flag 0x400 is the same bit as property 1024. The stored value is the index on
            // the board of the side's lead, so players and boards must be initialised by now.
            for (int32_t s = 0; s < 2; ++s)
                if ((Layout::getLayoutFlags(s) & 0x400) && players[s] && boards[s])
                    boards[s]->setProperty(1024, boards[s]->getPlayerIndexOnBoard(players[s]));
            BattlePresentation& view = battleView();
            for (Player* p : players) {
                if (aborted()) break;
                if (p) view.setupHud(p);
            }
            // Frees the text of an earlier preload before the pointer is overwritten. The new one
            // starts fully transparent in the middle of the 1920 x 1080 field.
            view.destroyText(messageText);
            messageText = view.createHudText(44);
            view.setText(messageText, Locale::toUtf8(Locale::getString(0, 257)).c_str());
            view.setTextAlignment(messageText, 1, 1);
            view.setTextPosition(messageText, 960.0f, 540.0f);
            view.setTextAlpha(messageText, 0.0f);
            break;
        }
        case 6:
            for (int32_t s = 0; s < 2; ++s) {
                Layout::load(s, settingsLayout(0, 2 + s));
                for (int32_t lead = 0; lead < 2; ++lead) {
                    // Visits the partner first, then the lead. Without partners the slot is null
                    // and is skipped.
                    Player* p = players[teamSlotCode(s, lead == 1)];
                    if (!p) continue;
                    for (const ArmySlot& slot : p->army)
                        if (slot.type != 255)
                            Entity::requestResources(p->faction, KIND_UNIT, slot.type, -1, s);
                }
            }
            tutorial->setupForLayouts(settingsLayout(0, 2), settingsLayout(0, 3));
            break;
        case 7:
            // The battle's fonts and sprites stay loaded while any battle uses them.
            battleResourceUses += 1;
            break;
        case 8:
            if (tutorial->isActive()) tutorial->onBattleStart();
            break;
        default:
            break;
        }
    }

    // From here on the code also runs after an abort, so that the turn, action and acknowledgement
    // fields hold start values whatever step was reached.
    StatusEffects::removeAll();
    endRequested = 0;
    framesInState = 0;
    turnState = nextTurnState = TS_START;
    // The clock may have been set before the campaign or tutorial became active; setting it again
    // also takes the limit off players made in step 4.
    if (env.campaignMode() || env.tutorialActive()) setTurnClock(-1.0f);
    for (int32_t s = 0; s < 2; ++s) {
        currentActions[s] = BattleAction();
        currentActions[s].code = ACTION_NONE;
        currentActions[s].sequence = -1;
        currentActions[s].player = (int8_t)s;
        currentActions[s].team = (uint8_t)s;
    }
    lastAcknowledged = lastAckSent = -1;
    lastAckTime = 0.0f;
    lastExecuted[0] = lastExecuted[1] = -1;
    lastBoardActor[0] = lastBoardActor[1] = -1;
    refusedActions = 0;
    resultState = -1;
    endResult = 0;
    handedOver = 0;
    localQuit = 0;
    updatedOnce = 0;
    idleCounter = 0;
    // The context is only held while preload() runs.
    preloadContext = nullptr;
    if (step < 9) return;  // aborted: the state is consistent, nothing more is prepared
    if (!twoVsTwo) {
        for (int32_t i = 0; i < 4; ++i)
            if (players[i] && players[i]->getBoard())
                players[i]->getBoard()->applySpecialBattleSetup(settingsLayout(0, (i % 2 == 0) ? 2 : 3));
    } else {
        if (boards[1]) boards[1]->applySpecialBattleSetup(settingsLayout(1, 2));
        if (boards[0]) boards[0]->applySpecialBattleSetup(settingsLayout(1, 3));
        for (Player* p : players) {
            if (!p) continue;
            // Partners share a side, so each brings half of its life. This comes before artifacts
            // and modifiers, which therefore work on the halved values.
            p->armySize = 18;
            p->life /= 2;
            p->maxLife /= 2;
        }
    }
    // Indexed by campaign number. In a campaign, a human whose faction differs from the listed one
    // gets no artifact effects: campaign 2 expects faction 0, so a human of faction 3 is passed
    // over. AI players and numbers outside 0 to 5 skip this test.
    static const int32_t campaignFaction[6] = {2, 2, 0, 3, 1, 4};
    for (Player* p : players) {
        if (!p || !p->getBoard() || p->getBoard()->hasProperty(BP_NO_ARTIFACTS, 0)) continue;
        int32_t c = env.currentCampaign();
        if (env.campaignMode() && p->kind == PLAYER_HUMAN && c >= 0 && c < 6 && p->faction != campaignFaction[c])
            continue;
        Artifacts::applyBattleEffect(p);
    }
    for (Player* p : players)
        if (p) BattleModifiers::applyPlayerModifiers(p);
    startTurns();
}

void PuzzleState::startTurns() {
    BattleEnvironment& env = battleEnv();
    // Side 1 begins unless a campaign battle has the top bit set in slot 0's first settings byte.
    firstSide = (env.campaignMode() && (battleSettings[0][0] & 0x80)) ? 0 : 1;
    for (int32_t s = 0; s < 2; ++s) {
        GameBoard* b = boards[s];
        if (!b || b->hasProperty(BP_NO_START_FILL, 0)) continue;
        if (!twoVsTwo) {
            Player* lead = players[s];
            if (!lead) continue;
            // Tops the board up to the army size, counting what the special set-up already placed:
            // a size of 18 with 5 counted asks for 13. Nothing is added when the board already
            // holds enough.
            int32_t n = lead->armySize - b->countThreats(0);
            if (n > 0) b->refillBoard(n, 0);
        } else {
            // Partners fill their common board together, so two armies of 18 aim for 36 in total.
            int32_t sum = 0;
            for (int32_t k = 0; k < 2; ++k)
                if (Player* p = b->getPlayer(k)) sum += p->armySize;
            int32_t n = sum - b->countThreats(-1);
            if (n > 0) b->refillBoard(n, -1);
        }
    }
    for (GameBoard* b : boards)
        if (b) b->resetIdle();
    // Starts on the side opposite firstSide, so that the first change of side lands on firstSide.
    activeSide = 1 - firstSide;
    battleResultLife = players[0] ? players[0]->getTeamLife() : -1;
}

// Needs a finished preload, since it reads the players' factions and backdropInUse. Sound slots 5
// and 6 take the two leads' factions, 7 the common special-battle sounds and 8 the group of a
// special layout; exit() must unload the same four.
void PuzzleState::enter() {
    static const char* const factionGroups[5] = {"Orvix_SFX/Battle/Corvale", "Orvix_SFX/Battle/Kazmir",
                                                 "Orvix_SFX/Battle/Thessil", "Orvix_SFX/Battle/Velg",
                                                 "Orvix_SFX/Battle/Orrath"};
    struct SpecialGroup {
        int32_t layout;
        bool common;
        const char* group;
    };
    static const SpecialGroup specials[] = {
        {14, false, "Orvix_SFX/SpecialBattle/Ashkeld"},   {16, false, "Orvix_SFX/SpecialBattle/OrrathGate"},
        {28, true, "Orvix_SFX/SpecialBattle/Ostrel"},     {30, false, "Orvix_SFX/SpecialBattle/CorvaleGate"},
        {36, true, "Orvix_SFX/SpecialBattle/Pyvenn"},     {96, true, "Orvix_SFX/SpecialBattle/Pyvenn"},
        {37, false, "Orvix_SFX/SpecialBattle/Hellfire"},  {40, false, "Orvix_SFX/SpecialBattle/Quenmar"},
        {46, false, "Orvix_SFX/SpecialBattle/DeathCult"}, {47, true, "Orvix_SFX/SpecialBattle/Zorvana"},
        {48, false, "Orvix_SFX/SpecialBattle/Cage"},
    };
    BattlePresentation& view = battleView();
    view.setSoundGroupMask(4);
    for (int32_t i = 0; i < 2; ++i) {
        int32_t f = players[i] ? players[i]->faction : -1;
        if (f >= 0 && f < 5) view.loadSoundGroup(5 + i, factionGroups[f]);
    }
    int32_t layoutId = battleEnv().getProfileStat(0, 22);
    // A layout missing from the table loads nothing. Layouts 36 and 96 share one group.
    for (const SpecialGroup& g : specials) {
        if (g.layout != layoutId) continue;
        if (g.common) view.loadSoundGroup(7, "Orvix_SFX/SpecialBattle/Common");
        view.loadSoundGroup(8, g.group);
    }
    // The intro left the screen covered: the battle's field shows as the fade lifts.
    view.showBackdrop(backdropInUse);
    view.fadeScreenIn(1.0f);
    if (!battleEnv().campaignMode()) battleEnv().startSceneryAmbience(backdropInUse);
    battleEnv().takeInput();
    updatePresence();
    updatedOnce = 0;
    started = 1;
}

// Reverses enter() and preload(). The queue is emptied and the clock removed while the players
// still exist, because releaseBattle() deletes them.
void PuzzleState::exit() {
    if (queue) queue->reset();
    setTurnClock(-1.0f);
    firstSide = 1;
    endRequested = 0;
    started = 0;
    backdropInUse = -1;
    releaseBattle();
    battleEnv().setDialogueContext(1);
    // The lesson pages shown over the battle leave with it: the talk that follows is ordinary talk,
    // which waits for its script to close it.
    battleEnv().endBattleHint();
    // The test for a positive count covers a battle whose preload stopped before step 7 and so
    // never added its use.
    if (battleResourceUses > 0 && --battleResourceUses == 0) clearBattleResources();
    // Unloads the four slots without checking which ones enter() filled.
    for (int32_t slot : {8, 7, 6, 5}) battleView().unloadSoundGroup(slot);
}

// Called by both exit() and the destructor, so it must bear running twice: freed pointers are set
// to null and the loops then find nothing to delete.
void PuzzleState::releaseBattle() {
    if (tutorial && tutorial->isActive()) tutorial->clearGuides();
    battleView().releaseBackdrop();
    battleView().destroyText(messageText);
    messageText = nullptr;
    BattleModifiers::clear();
    StatusEffects::removeAll();
    for (GameBoard*& b : boards) {
        delete b;
        b = nullptr;
    }
    for (Player*& p : players) {
        // The HUD goes before the player it was set up for, and shutdown() runs while the object
        // is still whole.
        if (p) battleView().destroyHud(p);
        if (p) p->shutdown();
        delete p;
        p = nullptr;
    }
    Entity::releaseAll();
    // A battle ended from outside its turn flow (a lesson closing it, the application unloading)
    // takes its banner with it.
    battleView().enableBanner(false, 0, 0, -1);
}

// ---------------------------------------------------------------- queries

Player* PuzzleState::getPlayer(int32_t index) const { return (index >= 0 && index < 4) ? players[index] : nullptr; }

// Returns a player slot, 0 to 3, where getLocalSide() returns a side. Outside a session in play
// both give 1, as the local player then sits in slot 1.
int32_t PuzzleState::getLocalTeam() const {
    BattleEnvironment& env = battleEnv();
    if (env.sessionActive() && env.sessionInPlay()) return env.localPlayerSlot();
    return 1;
}

int32_t PuzzleState::getLocalSide() const {
    BattleEnvironment& env = battleEnv();
    if (env.sessionActive() && env.sessionInPlay()) return env.localPlayerTeam();
    return 1;
}

// A local side other than 0 or 1 gives -1, which sideLead() turns into null.
int32_t PuzzleState::getOpponentSide() const {
    int32_t local = getLocalSide();
    return (local == 0 || local == 1) ? 1 - local : -1;
}

Player* PuzzleState::getActivePlayer() const { return sideLead(activeSide); }

// Partner 0 is the lead of the active side and any other value its partner, which is null in a
// two-player battle.
Player* PuzzleState::getActiveSidePlayer(int32_t partner) const {
    return getPlayer(teamSlotCode(activeSide, partner == 0));
}

// In an offline two-player battle of game mode 1 the HUD follows whoever has the turn. Otherwise
// it stays with the local slot.
Player* PuzzleState::getHudPlayer() const {
    BattleEnvironment& env = battleEnv();
    bool offlineOneVsOne = !twoVsTwo && !env.sessionActive() && env.gameMode() == 1;
    if (offlineOneVsOne) return getActivePlayer();
    return getPlayer(getLocalTeam());
}

Player* PuzzleState::getOpponentLead() const { return sideLead(getOpponentSide()); }

// Falls back to the board's second player when the first place is empty.
Player* PuzzleState::getOpponentBoardPlayer() const {
    GameBoard* b = getBoard(getOpponentSide());
    return b ? (b->getPlayer(0) ? b->getPlayer(0) : b->getPlayer(1)) : nullptr;
}

Player* PuzzleState::getHudBoardPlayer(int32_t index) const {
    Player* hud = getHudPlayer();
    GameBoard* b = hud ? hud->getBoard() : nullptr;
    return b ? b->getPlayer(index) : nullptr;
}

// Skips AI players and controllers without a pad. The pad gets one value for both motors, the
// larger of low and high: 0.2 and 0.5 give 0.5.
void PuzzleState::rumbleHumanPlayers(float low, float high, int32_t lowStrength, int32_t highStrength) {
    for (Player* p : players) {
        if (!p || p->kind == PLAYER_AI) continue;
        int32_t pad = battleEnv().padForController(p->controller);
        if (pad >= 0) battleView().rumblePad(pad, low > high ? low : high, lowStrength, highStrength);
    }
}

// Does nothing in a campaign outside multiplayer. The second argument of setPresence is 6 outside
// multiplayer, 4 or 5 for a session with two or four players, 1 or 0 for a local user who does or
// does not play, and 2 for a local four-player battle.
void PuzzleState::updatePresence() {
    BattleEnvironment& env = battleEnv();
    if (env.campaignMode() && !env.multiplayerMode()) return;
    int32_t a = profiles[0].faction(), b = profiles[1].faction();
    if (!env.multiplayerMode()) {
        env.setPresence(0, 6, a, b);
        return;
    }
    bool session = env.sessionActive();
    if (!twoVsTwo) {
        if (session) {
            env.setPresence(0, 4, a, b);
        } else {
            for (int32_t user = 0; user < 4; ++user) {
                bool plays = false;
                // A user counts as playing when some player's controller has that user's number.
                for (Player* p : players) plays = plays || (p && p->controller == user);
                env.setPresence(user, plays ? 1 : 0, a, b);
            }
        }
    } else if (session) {
        env.setPresence(0, 5, a, b);
    } else {
        for (int32_t user = 0; user < 4; ++user) env.setPresence(user, 2, a, b);
    }
}

Player* PuzzleState::sideLead(int32_t side) const { return (side == 0 || side == 1) ? players[side] : nullptr; }

// Tutorial 15 is a practice battle: the pause menu treats it as an ordinary one.
bool PuzzleState::isTutorialRunning() const {
    // With no current tutorial object, the environment's flag alone decides.
    const TutorialMgr* running = TutorialMgr::current();
    return battleEnv().tutorialActive() && !(running && running->number == 15);
}

// Both queues are emptied so that no old action carries over. The players keep their own queue
// pointer from init(), so each must be switched along with the state's; the former queue is not
// deleted here.
void PuzzleState::useSinglePlayerQueue() {
    if (queue) queue->reset();
    singlePlayerQueue().reset();
    queue = &singlePlayerQueue();
    for (Player* p : players)
        if (p) p->setActionQueue(queue);
}

// Campaign-script globals 58, 67, 68, 69 and 70 belong to the script module, which resets them when
// it hears that a battle ended.
void PuzzleState::resetBattleGlobals() {
    BattleEnvironment& env = battleEnv();
    for (int32_t global : {58, 67, 68, 69}) env.setScriptGlobal(global, 0);
    env.setScriptGlobal(70, -1);
}
