/*
 * Runs a hero selection screen on which each player takes a panel, locks a hero and reports ready.
 * Key handling mostly sets request flags on the player's record, and the per-frame update turns
 * them into states: 1 not joined, 2 choosing a panel, 3 choosing a hero, 4 ready. States 5 and 7
 * are countdowns that end in 6 (leave the screen) and 8 (start the match). Online, the session's
 * slots, ready bytes and settings are merged into the records before the states are stepped, and
 * the server settles hero locks within each team.
 */
#include "HeroSelectBehaviour.h"

#include <CEGUI/InputEvent.h>

#include "DeckBehaviour.h"
#include "QELHeroPanel.h"
#include "engine/core/PPlatform.h"
#include "foundation/Startup/StartupSequence.h"
#include "foundation/Util.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/IMenuState.h"
#include "guirenderer/GuiKeys.h"
#include "src/Saves/Profile.h"

namespace {
const char* const CUE_SELECT = "Orvix_SFX/UI/Menu_Select_Minor";
const char* const CUE_BACK = "Orvix_SFX/UI/Menu_Back_Minor";

double frameTimer() { return ZEMA::PTimer::getFrameTime(); }
// One clock serves every instance. Swapping it during a countdown compares a deadline taken from
// the old clock with the time of the new one.
double (*g_clock)() = &frameTimer;

int32_t key(const char* action) { return getMenuKeyCode(action); }
}

void HeroSelectBehaviour::setClock(double (*clock)()) { g_clock = clock ? clock : &frameTimer; }
double HeroSelectBehaviour::now() { return g_clock(); }

HeroSelectBehaviour::HeroSelectBehaviour() { clear(); }

HeroSelectBehaviour::~HeroSelectBehaviour() { clear(); }

void HeroSelectBehaviour::clear()
{
    for (HeroSelectPlayer& p : players) p = HeroSelectPlayer{};
    activeSide = 1;
    delay = START_DELAY;
    deadline = 0.0;
    blinkCounter = 0;
    topDeck = bottomDeck = nullptr;
    waitingBox = waitingText = nullptr;
    focus.clear();
    activated.clear();
    AdvNavigateBehaviour::clear();
}

// ---------------------------------------------------------------- set-up

void HeroSelectBehaviour::addPanel(QELHeroPanel* item) { addItem(item); }

void HeroSelectBehaviour::setTopFactionDeck(DeckBehaviour* deck)
{
    // The card shown here lasts until the first updateView, which asks for the faction locked on
    // panel 0. While nobody there has locked, that is -1, which hides every card unless one was
    // added under -1.
    topDeck = deck;
    if (deck) deck->showCard(3);
}

void HeroSelectBehaviour::setBottomFactionDeck(DeckBehaviour* deck)
{
    bottomDeck = deck;
    if (deck) deck->showCard(0);
}

void HeroSelectBehaviour::setWaitingWindows(CEGUI::Window* box, CEGUI::Window* text)
{
    // The host must be set before this call. Only match type 4 stores the windows; in type 6 both
    // pointers stay null and updateWaitingText skips them.
    if (!host || host->matchType() != 4) return;
    waitingBox = box;
    waitingText = text;
    if (box) IMenuState::attachSpriteByIndex(box, 53, IMenuState::DEPTH_BY_WINDOW);
}

// Offline, the panels must be added first: firstFreePanel looks for a place among them and gives
// -1 when there is none. Online, the focus starts at -1 and the session's slot fills it later.
void HeroSelectBehaviour::addPlayer(int32_t player, uint32_t mask, bool computer)
{
    if (player < 0 || player >= MAX_PLAYERS) return;
    HeroSelectPlayer& p = players[player];
    p.playerIndex = player;
    p.hero = 0;
    p.unlockMask = mask;
    p.computer = computer ? 1 : 0;
    p.voiceStatus = 3;
    p.voiceFlag = 0;
    p.readySent = 0;
    p.focus = host && host->isOnline() ? -1 : firstFreePanel();
    setFocusIndex(p.focus, player);
    // Only a human other than player 0, on a first visit and outside match type 2, has to press a
    // key to join (state 1). Everyone else starts by choosing a panel (state 2).
    const bool joins = host && host->matchType() != 2 && !computer && player != 0 && !host->isReentry();
    setPlayerState(player, joins ? 1 : 2);
}

// The record keeps its playerIndex, but focus -1 makes it match no panel, so its old place counts
// as free at once.
void HeroSelectBehaviour::clearPlayer(int32_t player)
{
    if (player < 0 || player >= MAX_PLAYERS) return;
    HeroSelectPlayer& p = players[player];
    p.playerIndex = player;
    p.state = 0;
    p.leaveRequested = p.positioned = p.heroLocked = p.ready = p.lockPending = 0;
    p.hero = 0;
    p.focus = -1;
    p.unlockMask = 0x155;
    p.readySent = 0;
    setPlayerState(player, 0);
}

// ---------------------------------------------------------------- queries

QELHeroPanel* HeroSelectBehaviour::panel(int32_t index) const
{
    if (index < 0 || index >= size()) return nullptr;
    // The cast is unchecked: it relies on every item being a QELHeroPanel, as the parameter type
    // of addPanel ensures.
    return static_cast<QELHeroPanel*>(get(index));
}

int32_t HeroSelectBehaviour::teammatePanel(int32_t p)
{
    // Teams are split by parity, as in fixTeams: panels 0 and 2 against panels 1 and 3.
    static const int32_t map[4] = {2, 3, 0, 1};
    return p >= 0 && p < 4 ? map[p] : -1;
}

int32_t HeroSelectBehaviour::mirrorPanel(int32_t p)
{
    // The result is 3 - p, which lies in the other team: 0 pairs with 3, and 1 with 2.
    static const int32_t map[4] = {3, 2, 1, 0};
    return p >= 0 && p < 4 ? map[p] : -1;
}

bool HeroSelectBehaviour::isOfflineOneVsOne() const
{
    return host && !host->isOnline() && host->matchType() == 2;
}

bool HeroSelectBehaviour::isTwoVsTwo() const { return host && (host->matchType() == 4 || host->matchType() == 6); }

bool HeroSelectBehaviour::isMatchType6or7() const
{
    return host && (host->matchType() == 6 || host->matchType() == 7);
}

int32_t HeroSelectBehaviour::maxPlayers() const { return isTwoVsTwo() ? 4 : 2; }

// Offline one against one the answer follows activeSide, so it changes whenever Up or Down
// switches sides. Online it is the session's local controller, and in the remaining cases player
// 0.
int32_t HeroSelectBehaviour::getLocalPlayer() const
{
    if (isOfflineOneVsOne()) return activeSide ? 0 : 1;
    if (HeroSelectSession* s = net()) return s->localController();
    return 0;
}

// Null offline, and also online when the host returns no session. The other methods therefore use
// a non-null result as their online test.
HeroSelectSession* HeroSelectBehaviour::net() const
{
    return host && host->isOnline() ? host->session() : nullptr;
}

// Several players can have their focus on one panel while they are still choosing; the lowest
// index wins. With positionedOnly, those who have not settled there are passed over.
int32_t HeroSelectBehaviour::findPlayerOnPanel(int32_t panelIndex, bool positionedOnly) const
{
    if (panelIndex < 0) return -1;
    for (int32_t i = 0; i < MAX_PLAYERS; ++i) {
        const HeroSelectPlayer& p = players[i];
        if (p.playerIndex < 0 || p.state == 0 || p.focus != panelIndex) continue;
        if (positionedOnly && !p.positioned) continue;
        return i;
    }
    return -1;
}

int32_t HeroSelectBehaviour::getPanelOfPlayer(int32_t player) const
{
    return player >= 0 && player < MAX_PLAYERS ? players[player].focus : -1;
}

int32_t HeroSelectBehaviour::lockedFactionOfPanel(int32_t panelIndex) const
{
    auto lockedOn = [this](int32_t k) {
        const int32_t p = findPlayerOnPanel(k, true);
        return p >= 0 && players[p].heroLocked ? Profile::heroFaction(players[p].hero) : -1;
    };
    // With four panels a team shares one answer. If only the player on panel 2 has locked a hero,
    // asking for panel 0 finds no lock there and returns the faction from panel 2.
    const int32_t own = lockedOn(panelIndex);
    if (own >= 0 || size() != 4) return own;
    return lockedOn(teammatePanel(panelIndex));
}

std::wstring HeroSelectBehaviour::playerName(int32_t player)
{
    return host ? host->playerDisplayName(player) : std::wstring();
}

// A panel is taken by focus alone, whatever the player's state, so a player who has not joined yet
// still reserves one. With focuses on 0 and 1 out of four panels the result is 2.
int32_t HeroSelectBehaviour::firstFreePanel() const
{
    for (int32_t k = 0; k < size(); ++k) {
        bool taken = false;
        for (const HeroSelectPlayer& p : players) taken = taken || (p.playerIndex >= 0 && p.focus == k);
        if (!taken) return k;
    }
    return -1;
}

int32_t HeroSelectBehaviour::partnerPlayer(int32_t player) const
{
    if (!isTwoVsTwo() || player < 0 || player >= MAX_PLAYERS) return -1;
    const int32_t mate = teammatePanel(players[player].focus);
    if (mate < 0) return -1;
    for (int32_t j = 0; j < MAX_PLAYERS; ++j)
        if (j != player && players[j].playerIndex >= 0 && players[j].focus == mate) return j;
    return -1;
}

// Walks the panels, not the players: one panel without a player is enough to hold the match back.
// The ready flag and the hero lock are not enough either, since the panel must also have been
// confirmed, which entering state 4 does.
bool HeroSelectBehaviour::allReady() const
{
    if (size() == 0) return false;
    for (int32_t k = 0; k < size(); ++k) {
        int32_t on = -1;
        for (int32_t j = 0; j < MAX_PLAYERS && on < 0; ++j)
            if (players[j].playerIndex >= 0 && players[j].focus == k) on = j;
        if (on < 0) return false;
        const HeroSelectPlayer& p = players[on];
        if (!p.ready || !p.heroLocked || !panel(k)->isPlayerConfirmed(on)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- states

void HeroSelectBehaviour::setPlayerState(int32_t player, int32_t state)
{
    if (player < 0 || player >= MAX_PLAYERS) return;
    HeroSelectPlayer& p = players[player];
    // p.state keeps the old value until the end of this method. The input of the state being left
    // is switched off first: grid navigation for 2, the player's own panel for 3. The slot release
    // in case 2 depends on the old value as well.
    if (p.state == 2) AdvNavigateBehaviour::deactivate(player);
    if (p.state == 3)
        if (QELHeroPanel* own = panel(p.focus)) own->deactivate(player);

    switch (state) {
    case 1:
        if (host && player < MAX_PLAYERS) host->releaseKeySlot(0);
        break;
    case 2:
        // Only the local player stepping back from a later state gives up a slot. State 0 is a
        // first entry and 2 a repeat, and a remote player's slot is released by that player's own
        // machine.
        if (HeroSelectSession* s = net(); s && p.state != 0 && p.state != 2 && player == s->localController()) {
            // Back to choosing a place: the board slot is given up on every machine.
            p.heroLocked = p.lockPending = 0;
            s->clearDecision(player);
            s->setPlayerSlot(player, -1);
            if (s->isServer())
                s->sendSessionInfo();
            else
                s->requestSlot(player, -1);
        }
        p.positioned = 0;
        AdvNavigateBehaviour::activate(player);
        break;
    case 3:
        if (QELHeroPanel* own = panel(p.focus)) own->activate(player);
        break;
    case 4:
        // The ready answer has arrived, so handleKeyCode, which ignores keys while readySent is
        // set, listens again.
        p.readySent = 0;
        if (QELHeroPanel* own = panel(p.focus)) own->setPlayerConfirmed(player, true);
        if (HeroSelectSession* s = net(); s && p.focus >= 0 && p.focus <= 3) {
            HeroSelectNetPlayer q;
            if (s->getPlayer(player, q)) s->sendProfile(player, p.focus);
        }
        break;
    case 5:
    case 7:
        // One deadline serves all players, so a countdown started for another player sets it anew.
        deadline = now() + delay;
        break;
    default:
        break;
    }
    p.state = state;
}

void HeroSelectBehaviour::startCountdown(int32_t player, int32_t state) { setPlayerState(player, state); }

void HeroSelectBehaviour::update(float)
{
    if (isOfflineOneVsOne() && host) {
        if (host->isInputPressed("Up"))
            setActiveSide(false);
        else if (host->isInputPressed("Down"))
            setActiveSide(true);
    }
    // Counts from 0 to 40 and then wraps, which makes a cycle of 41 frames.
    blinkCounter = blinkCounter < 40 ? blinkCounter + 1 : 0;
    // Must come before the loop: online it merges the session's slots, locks and ready bytes,
    // which the state steps below then test.
    updateView();

    for (int32_t i = 0; i < size() && i < MAX_PLAYERS; ++i) {
        const int32_t state = players[i].state;
        // States 6 and 8 are set by updatePlayer when a countdown ends, so they are acted on one
        // frame later. Both return at once and leave the remaining players unstepped.
        if (state == 6) {
            if (host) host->leaveScreen();
            return;
        }
        if (state == 8) {
            // A refused start drops the player to state 3. While everybody's ready bytes stay set,
            // the next frames lead through 4 into a new countdown, so the start is tried again.
            if (host && host->isOnline() && !host->beginOnlineStart(i)) {
                setPlayerState(i, 3);
                return;
            }
            if (host) host->startMatch();
            return;
        }
        updatePlayer(i);
    }
}

void HeroSelectBehaviour::updateView()
{
    if (host && host->isOnline()) updateNetPlayerState();
    for (int32_t k = 0; k < size(); ++k) panel(k)->update(0.0f);
    if (topDeck) topDeck->showCard(lockedFactionOfPanel(0));
    if (bottomDeck) bottomDeck->showCard(lockedFactionOfPanel(1));
    updateWaitingText();
}

void HeroSelectBehaviour::updateWaitingText()
{
    if (!isTwoVsTwo()) return;
    // Counts records that are unused or in state 0 or 1. A player still choosing a panel has
    // joined and is not missing.
    int32_t missing = 0;
    for (const HeroSelectPlayer& p : players)
        if (p.state == 0 || p.state == 1 || p.playerIndex == -1) ++missing;
    if (waitingBox) IMenuState::showWindow(waitingBox, missing > 0);
    if (waitingText) {
        std::u16string text;
        if (missing > 0) {
            text = Locale::getString(0, 732) + u" ";
            // The digits are plain ASCII, so each char can be widened to UTF-16 directly.
            for (char c : std::to_string(missing)) text += static_cast<char16_t>(c);
        }
        IMenuState::setWindowText(waitingText, text);
    }
}

bool HeroSelectBehaviour::updatePlayer(int32_t i)
{
    switch (players[i].state) {
    case 1: updateJoining(i); break;
    case 2: updatePositioning(i); break;
    case 3: updateChoosing(i); break;
    case 4: updateReady(i); break;
    case 5:
    case 7:
        if (now() >= deadline) setPlayerState(i, players[i].state == 5 ? 6 : 8);
        break;
    default: break;
    }
    return true;
}

// Polls the leave question every frame until it has an answer: negative means none yet, 1 means
// leave, and other values just close it. In state 1 a yes only sets leaveRequested, which
// updateJoining turns into the countdown on its next run. One question serves the whole screen, so
// an answer clears the quit request of every player.
void HeroSelectBehaviour::askQuit(int32_t i, bool leaveState)
{
    HeroSelectPlayer& p = players[i];
    if (!p.quitRequested || !host) return;
    const int32_t answer = host->askLeaveQuestion(i);
    if (answer < 0) return;
    if (answer == 1) {
        if (leaveState)
            startCountdown(i, 5);
        else
            p.leaveRequested = 1;
    }
    for (HeroSelectPlayer& r : players) r.quitRequested = 0;
    host->dismissQuestion();
}

void HeroSelectBehaviour::updateJoining(int32_t i)
{
    HeroSelectPlayer& p = players[i];
    if (p.leaveRequested) {
        p.leaveRequested = 0;
        startCountdown(i, 5);
        return;
    }
    askQuit(i, false);
}

void HeroSelectBehaviour::updatePositioning(int32_t i)
{
    HeroSelectPlayer& p = players[i];
    const bool online = host && host->isOnline();
    // Outside match type 4 the place is not picked by hand, so the player counts as positioned at
    // once.
    if (!(host && host->matchType() == 4)) {
        p.positioned = 1;
        if (online) claimPanel(i, true);
    }
    moveFocus(i, p.requestedPanel);
    // Offline the claim has to follow moveFocus, because claimPanel pushes others off the panel
    // the focus is on now. Online this step is not taken here: the player moves on to state 3 once
    // the session has given a slot.
    if (!online && p.positioned) {
        claimPanel(i, true);
        setPlayerState(i, 3);
        return;
    }
    if (p.leaveRequested) {
        p.leaveRequested = 0;
        if (host) host->releaseKeySlot(0);
        setPlayerState(i, 1);
        return;
    }
    askQuit(i, true);
}

// Offline answer to requestHeroLock, given in the next update. The panel decides through
// isHeroBlocked, and a refusal simply clears the request so that the player can ask again.
void HeroSelectBehaviour::confirmPendingHero(int32_t i)
{
    HeroSelectPlayer& p = players[i];
    if (!p.lockPending) return;
    QELHeroPanel* own = panel(p.focus);
    const bool granted = own && !own->isHeroBlocked(p.hero);
    if (granted && !p.heroLocked) playSound(CUE_SELECT);
    p.heroLocked = granted ? 1 : 0;
    p.lockPending = 0;
    applyHeroToProfile(i);
}

void HeroSelectBehaviour::updateChoosing(int32_t i)
{
    HeroSelectPlayer& p = players[i];
    const bool online = host && host->isOnline();
    if (!online) confirmPendingHero(i);
    HeroSelectSession* s = net();
    // Online the local flag alone is not enough: the session's ready byte must agree before the
    // player moves to state 4.
    if (p.ready && (!online || (s && s->readyByte(i)))) {
        setPlayerState(i, 4);
        return;
    }
    if (p.leaveRequested) {
        p.leaveRequested = 0;
        claimPanel(i, false);
        setPlayerState(i, 2);
        // Outside match type 4 there is no panel to choose, so state 2 is only passed through. It
        // is still needed, because entering it gives up the online slot and clears positioned.
        if (!(host && host->matchType() == 4)) setPlayerState(i, 1);
        return;
    }
    askQuit(i, true);
}

void HeroSelectBehaviour::updateReady(int32_t i)
{
    if (!players[i].ready) {
        setPlayerState(i, 3);
        return;
    }
    if (!allReady()) return;
    if (host && host->gameMode() != 0) fixTeams(i);
    startCountdown(i, 7);
}

void HeroSelectBehaviour::fixTeams(int32_t i)
{
    if (!host) return;
    if (host->isOnline()) {
        // The session's slots fix the teams; the local team is the one the next screens serve.
        HeroSelectSession* s = host->session();
        if (!s) return;
        HeroSelectNetPlayer me;
        const int32_t local = s->localController();
        // The team is the parity of the local slot: slot 3 gives team 1, slot 2 gives team 0, and
        // no slot gives -1.
        host->setTeamInTurn(s->getPlayer(local, me) && me.slot >= 0 ? me.slot % 2 : -1);
        // Two entries per team are enough: of slots 0 to 3 the even ones go to team1 and the odd
        // ones to team2, and empty slots are skipped.
        int32_t team1[2], team2[2];
        int32_t n1 = 0, n2 = 0;
        for (int32_t slot = 0; slot < 4; ++slot) {
            const int32_t c = s->holderOfSlot(slot);
            if (c < 0) continue;
            if (slot % 2 == 0)
                team1[n1++] = c;
            else
                team2[n2++] = c;
        }
        host->setTeams(team1, n1, team2, n2);
        return;
    }
    host->setTeamInTurn(1);
    int32_t team1[2], team2[2];
    int32_t n1 = 0, n2 = 0;
    auto onPanel = [this](int32_t k) {
        for (int32_t j = 0; j < MAX_PLAYERS; ++j)
            if (players[j].playerIndex >= 0 && players[j].focus == k) return j;
        return -1;
    };
    // The bound of 4 keeps each array within its two entries, even if more panels were added.
    for (int32_t k = 0; k < size() && k < 4; ++k) {
        const int32_t on = onPanel(k);
        if (on < 0) continue;
        if (k % 2 == 0)
            team1[n1++] = on;
        else
            team2[n2++] = on;
    }
    host->setTeams(team1, n1, team2, n2);
    writeBattleProfiles(i, partnerPlayer(i));
}

// ---------------------------------------------------------------- requests

void HeroSelectBehaviour::moveFocus(int32_t i, int32_t target)
{
    if (target == -1 || i < 0 || i >= MAX_PLAYERS) return;
    HeroSelectPlayer& p = players[i];
    // Only a positioned player blocks a panel; others may share it. With four panels a blocked
    // move goes to the mirror of the current panel instead: from panel 0 towards an occupied panel
    // 2, the target becomes 3. If that is occupied too, or there are not four panels, the focus
    // stays.
    for (int32_t j = 0; j < MAX_PLAYERS; ++j) {
        if (j == i || players[j].playerIndex < 0 || players[j].focus != target || !players[j].positioned) continue;
        if (size() != 4) return;
        target = mirrorPanel(p.focus);
        for (int32_t k = 0; k < MAX_PLAYERS; ++k)
            if (k != i && players[k].playerIndex >= 0 && players[k].focus == target && players[k].positioned) return;
        // The request must change as well, since updatePositioning repeats it every frame. With 2
        // still requested after the move from 0 to 3, the next call would take the mirror of 3 and
        // swing the focus back to 0.
        p.requestedPanel = target;
        break;
    }
    // panel(target) also rejects the -1 that mirrorPanel gives for a focus outside 0 to 3.
    if (target != p.focus && panel(target)) {
        setFocusIndex(target, i);
        p.focus = target;
    }
}

void HeroSelectBehaviour::requestPanel(int32_t i, int32_t target)
{
    // Only records the wish, which moveFocus carries out in a later update. A positioned player
    // has settled and can no longer ask.
    if (i < 0 || i >= MAX_PLAYERS || players[i].positioned) return;
    if (HeroSelectSession* s = net()) {
        const int32_t holder = s->holderOfSlot(target);
        // In a four-player session the mirror move of moveFocus may still find a place.
        const bool tolerated = s->maxPlayers() == 4 && s->holderOfSlot(mirrorPanel(players[i].focus)) < 0;
        if (holder >= 0 && !tolerated) return;
    }
    players[i].requestedPanel = target;
}

// Ends the player's grid navigation in every case. With pushOthers, and only offline, others on
// the same panel are sent to the first free one and must settle again: if players 1 and 2 are on
// panel 0 and player 1 claims it, player 2 moves to panel 1 when that is free. Without a free
// panel the focus becomes -1.
void HeroSelectBehaviour::claimPanel(int32_t i, bool pushOthers)
{
    AdvNavigateBehaviour::deactivate(i);
    if (!pushOthers || (host && host->isOnline())) return;
    const int32_t own = players[i].focus;
    for (int32_t j = 0; j < MAX_PLAYERS; ++j) {
        if (j == i || players[j].playerIndex < 0 || players[j].focus != own) continue;
        players[j].focus = -1;   // frees the panel for firstFreePanel
        const int32_t free = firstFreePanel();
        players[j].focus = free;
        players[j].requestedPanel = free;
        players[j].positioned = 0;
        setFocusIndex(free, j);
    }
}

void HeroSelectBehaviour::lockPosition(int32_t i)
{
    playSound(CUE_SELECT);
    // The mask wraps the index into 0 to 3 instead of rejecting it; the request methods below do
    // the same.
    HeroSelectPlayer& p = players[i & 3];
    if (!host || !host->isOnline()) {
        // Offline the flag is enough: updatePositioning sees it in the next update, claims the
        // panel and moves to state 3.
        p.positioned = 1;
        return;
    }
    HeroSelectSession* s = host->session();
    if (!s) return;
    // The server assigns the slot and moves on at once. A client only asks, and reaches state 3
    // when updateNetPlayer finds the slot in the session.
    if (s->isServer()) {
        claimPanel(i & 3, true);
        s->setPlayerSlot(i & 3, p.focus);
        s->sendSessionInfo();
        setPlayerState(i & 3, 3);
    } else {
        s->requestSlot(i & 3, p.focus);
    }
}

// Only raises a request. Offline confirmPendingHero answers it; online it travels as lockRequest
// in the settings record, and the server answers in arbitrateTeam.
void HeroSelectBehaviour::requestHeroLock(int32_t i)
{
    HeroSelectPlayer& p = players[i & 3];
    if (p.positioned && !p.ready && !p.heroLocked) p.lockPending = 1;
}

// Needs no answer from the server: the cleared flag goes out with the next settings record. A
// ready player has to withdraw that first.
void HeroSelectBehaviour::unlockHero(int32_t i)
{
    HeroSelectPlayer& p = players[i & 3];
    if (!p.positioned || p.ready || !p.heroLocked) return;
    playSound(CUE_BACK);
    p.heroLocked = 0;
}

void HeroSelectBehaviour::setReady(int32_t i)
{
    HeroSelectPlayer& p = players[i & 3];
    if (!p.positioned || !p.heroLocked) return;
    if (HeroSelectSession* s = net()) {
        s->setReadyStatus(i & 3, true);
        // p.ready is not touched online: updateNetPlayer sets it when the session's ready byte
        // comes back, and readySent holds back further keys until then.
        p.readySent = 1;
        // Menu draws from here on differ per machine; the battle is seeded from the host's value.
        char stamp[64] = {};
        ZEMA::PPlatform::formatTimeStamp(stamp, sizeof(stamp));
        // The whole buffer is hashed, not just the text, so it is zeroed before the time stamp is
        // written.
        seedRandom(Startup::hashBytes(stamp, sizeof(stamp)));
    } else {
        p.ready = 1;
    }
    if (!p.computer) playSound(CUE_SELECT);
}

// The state stays 4 here. Offline updateReady sees the cleared flag and returns the player to 3;
// online updateNetPlayer does so once the ready byte is gone.
void HeroSelectBehaviour::withdrawReady(int32_t i)
{
    HeroSelectPlayer& p = players[i & 3];
    if (!p.positioned || !p.heroLocked) return;
    if (HeroSelectSession* s = net())
        s->setReadyStatus(i & 3, false);
    else
        p.ready = 0;
    if (!p.computer) playSound(CUE_BACK);
}

void HeroSelectBehaviour::requestLeave(int32_t i)
{
    if (isOfflineOneVsOne()) return;
    // Outside match type 4 only an offline player other than 0 may step back. In type 6 offline,
    // player 1 can leave its place and player 0 cannot.
    if (host && host->matchType() != 4 && (host->isOnline() || i == 0)) return;
    playSound(CUE_BACK);
    players[i & 3].leaveRequested = 1;
}

// Side true stands for player 0 and false for player 1, as in getLocalPlayer. Switching to true
// turns player 1's panel input off (off = 1) and player 0's on (on = 0). A repeat leaves the
// panels alone, so update can call this in every frame a key is held.
void HeroSelectBehaviour::setActiveSide(bool side)
{
    const uint8_t value = side ? 1 : 0;
    if (value != activeSide) {
        const int32_t off = side ? 1 : 0, on = side ? 0 : 1;
        if (QELHeroPanel* p = panel(players[off].focus)) p->deactivate(off);
        if (QELHeroPanel* p = panel(players[on].focus)) p->activate(on);
    }
    activeSide = value;
}

void HeroSelectBehaviour::applyHeroToProfile(int32_t i)
{
    const HeroSelectPlayer& p = players[i & 3];
    // Profiles are numbered by panel, not by player: a player on panel 2 writes profile 2.
    const int32_t slot = p.focus;
    if (slot < 0 || slot > 3 || !p.heroLocked) return;
    const int32_t faction = Profile::heroFaction(p.hero), kind = Profile::heroCodeKind(p.hero);
    if (faction < 0) return;
    // Online this runs every frame for each player, so an unchanged faction and kind end it before
    // anything is written or sent again.
    if (faction == Profile::getProfileStat(slot, 0) && kind == Profile::getProfileStat(slot, 3)) return;
    Profile::setProfileStat(slot, 6, Profile::heroNameTextId(p.hero));
    Profile::setProfileStat(slot, 0, faction);
    Profile::setProfileStat(slot, 5, Profile::heroCharacterId(p.hero));
    Profile::setProfileStat(slot, 3, kind);
    HeroSelectNetPlayer q;
    if (HeroSelectSession* s = net(); s && s->getPlayer(i & 3, q)) s->sendProfile(i & 3, slot);
}

void HeroSelectBehaviour::writeBattleProfiles(int32_t i, int32_t partner)
{
    if (!host || host->gameMode() == 0) return;
    writeBattleProfile(i);
    if (!host->isOnline() && partner != -1) writeBattleProfile(partner);
}

// Uses host without a test of its own; writeBattleProfiles has already made sure it is set.
void HeroSelectBehaviour::writeBattleProfile(int32_t player)
{
    const int32_t slot = host->getPlayerSlot(player);
    if (slot < 0 || slot > 3) return;
    Profile::setProfileStat(slot, 8, 0);
    Profile::setProfileStat(slot, 10, 1);
    Profile::setProfileStat(slot, 12, 2);
    Profile::setProfileStat(slot, 14, 255);
    Profile::setProfileStat(slot, 17, 255);
    Profile::setProfileStat(slot, 4, -1);
}

// ---------------------------------------------------------------- keys

bool HeroSelectBehaviour::isCancelKey(int32_t code) const
{
    // MenuCancelBack counts only while a pad is the active input, whereas the Alt code counts with
    // any device.
    return code == key("MenuCancelBackAlt") || (code == key("MenuCancelBack") && activeInputKind == INPUT_KIND_PAD);
}

bool HeroSelectBehaviour::onKeyDown(const CEGUI::EventArgs& args)
{
    handleKeyCode(static_cast<int32_t>(GuiKeys::keyCode(static_cast<const CEGUI::KeyEventArgs&>(args))));
    // False leaves the event unhandled for CEGUI, so it can still pass on to other windows.
    return false;
}

bool HeroSelectBehaviour::onKeyUp(const CEGUI::EventArgs& args)
{
    handleKeyUpCode(static_cast<int32_t>(GuiKeys::keyCode(static_cast<const CEGUI::KeyEventArgs&>(args))));
    return false;
}

void HeroSelectBehaviour::handleKeyUpCode(int32_t code)
{
    if (guiPlayer() == -1) return;
    for (int32_t k = 0; k < size(); ++k) panel(k)->onKeyUp(code);
}

void HeroSelectBehaviour::handleKeyCode(int32_t code)
{
    const bool ok = code == key("MenuOkContinue");
    if (ok && host) {
        // Limits the key slots in use: match type 4 allows 4, type 6 allows 4 / 2 = 2, and type 7
        // allows 2 / 2 = 1.
        int32_t n = maxPlayers();
        if (isMatchType6or7()) n /= 2;
        if (host->countKeySlots() < n) host->assignKeySlot(0);
    }
    HeroSelectSession* s = net();
    const int32_t p = s ? s->localController() : guiPlayer();
    if (p < 0 || p >= MAX_PLAYERS || players[p].computer) return;
    HeroSelectPlayer& r = players[p];
    if (s && s->isConnected()) {
        // A lock or ready answer is on its way: nothing more until it comes.
        const HeroSelectSettings e = s->settings(p);
        if (r.readySent || r.lockPending || e.lockRequest || e.decision) return;
    }

    for (int32_t k = 0; k < size(); ++k) panel(k)->onKeyDown(code);

    // Entering state 2 activates navigation and claimPanel ends it, so the arrows stop asking for
    // panels once the place is claimed.
    if (isActive(p)) {
        const int32_t dx = code == key("Right") ? 1 : code == key("Left") ? -1 : 0;
        const int32_t dy = code == key("Up") ? -1 : code == key("Down") ? 1 : 0;
        const int32_t target = findMove(dx, dy, p);
        if (ok) activated[p] = true;
        if (target != -1) requestPanel(p, target);
    }

    const bool online = host && host->isOnline();
    switch (r.state) {
    case 1:
        if (ok) {
            setPlayerState(p, 2);
            // Has to follow setPlayerState, which clears positioned on entering state 2.
            if (!(host && host->matchType() == 4)) r.positioned = 1;
        }
        if ((online || p == 0) && isCancelKey(code) && !r.quitRequested) {
            r.quitRequested = 1;
            playSound(CUE_BACK);
        }
        break;
    case 2:
        if (ok && isActive(p)) {
            lockPosition(p);
        } else if (isCancelKey(code)) {
            // Stepping back and quitting are separate requests. Player 0 raises only the quit
            // question, another offline player only the step back, and another online player both,
            // of which updatePositioning serves the step back first.
            if (p != 0) {
                playSound(CUE_BACK);
                r.leaveRequested = 1;
            }
            if ((online || p == 0) && !r.quitRequested) r.quitRequested = 1;
        }
        break;
    case 3:
        // OK goes forward in two presses: the first asks for the hero lock, and once that is
        // granted the next one reports ready. The Ready key does nothing before the lock.
        if (!r.heroLocked) {
            // Where the step back is refused (player 0 or online outside two against two), the
            // screen is left through the pause menu instead.
            if (ok)
                requestHeroLock(p);
            else if (isCancelKey(code))
                requestLeave(p);
        } else if (ok || code == key("Ready")) {
            setReady(p);
        } else if (isCancelKey(code)) {
            unlockHero(p);
        }
        break;
    case 4:
        if (isCancelKey(code) || code == key("Ready")) withdrawReady(p);
        break;
    default:
        break;
    }
    if (s && code == key("Invite")) {
        s->openInviteOverlay();
        playSound(CUE_SELECT);
    }
}

// ---------------------------------------------------------------- online synchronisation

void HeroSelectBehaviour::updateNetPlayerState()
{
    if (!host || !host->isOnline())
        logAssert("isOnlineMode()", "HeroSelectBehaviour", "HeroSelectBehaviour::updateNetPlayerState", 1039, "not online");
    HeroSelectSession* s = host ? host->session() : nullptr;
    if (!s) return;
    for (int32_t i = 0; i < size() && i < MAX_PLAYERS; ++i) updateNetPlayer(i, *s);
    if (s->isServer()) {
        // Arbitration waits until all players have been merged. Slots 0 and 2 form one team and 1
        // and 3 the other, with the lower slot as leader.
        arbitrateTeam(0, 2, *s);
        arbitrateTeam(1, 3, *s);
    }
}

// Merges one session entry into the players' records. For a remote player the session's settings
// overwrite the lock, mask, slot and hero; for the local player they flow the other way and leave
// as a settings record at the end. Slots and ready bytes come from the session for both.
void HeroSelectBehaviour::updateNetPlayer(int32_t i, HeroSelectSession& s)
{
    HeroSelectPlayer& p = players[i];
    HeroSelectNetPlayer q;
    if (!s.getPlayer(i, q)) {
        p.voiceStatus = 3;
        // clearPlayer sets state 0, so the cue and the reset happen once and not in every frame
        // the player is absent.
        if (p.state != 0 && p.state != 1) {
            playSound(CUE_BACK);
            clearPlayer(i);
        }
        return;
    }
    p.voiceFlag = q.voiceFlag ? 1 : 0;
    p.voiceStatus = q.voiceStatus;
    if (!isTwoVsTwo()) {
        // One against one the places are fixed: the host plays the bottom board.
        q.slot = q.controller == 0 ? 1 : 0;
        s.setPlayerSlot(i, q.slot);
    }

    // The start countdown is not exempt: a ready byte withdrawn in state 7 returns that player to
    // 3. Comparing with the old p.ready makes each cue play once per change.
    if (p.state != 5 && p.state != 6) {
        if (s.readyByte(i)) {
            if (!p.ready) {
                p.ready = 1;
                if (!q.local) playSound(CUE_SELECT);
                setPlayerState(i, 4);
            }
            if (QELHeroPanel* own = panel(p.focus)) own->setPlayerConfirmed(i, true);
        } else {
            if (!q.local && p.ready) playSound(CUE_BACK);
            p.ready = 0;
            if (p.state != 0 && p.state != 2 && p.state != 3) setPlayerState(i, 3);
        }
    }

    // From here on the record is the one of the controller, players[b]; the part above worked on
    // the session index i.
    const int32_t b = q.controller;
    if (b < 0 || b >= MAX_PLAYERS) return;
    HeroSelectPlayer& r = players[b];
    const HeroSelectSettings e = s.settings(b);
    if (!q.local) {
        // The old value is compared before it is overwritten below, so each change is heard once.
        if (e.heroLocked && !r.heroLocked) playSound(CUE_SELECT);
        if (!e.heroLocked && r.heroLocked) playSound(CUE_BACK);
        r.heroLocked = e.heroLocked ? 1 : 0;
        r.unlockMask = e.unlockMask;
        r.lockPending = e.lockRequest ? 1 : 0;
        if (q.slot == -1) {
            r.positioned = 0;
            claimPanel(b, false);
        }
    } else {
        s.sendVoiceState();
        chooseLocalSlot(b, q, s);
    }

    // Leaving states run their countdown whatever the session says.
    const bool leaving = r.state == 5 || r.state == 6;
    if (q.slot == -1) {
        // A hero lock is tied to a place, so losing the slot takes the lock with it.
        r.positioned = r.heroLocked = 0;
        if (!q.local && r.state == 2) {
            if (panel(e.panel) && e.panel != r.focus) {
                if (r.focus == -1) playSound(CUE_SELECT);
                setFocusIndex(e.panel, b);
                r.focus = e.panel;
            }
        } else if (r.state != 2 && !leaving) {
            if (isTwoVsTwo() && r.state == 3) playSound(CUE_BACK);
            setPlayerState(b, 2);
        }
    } else {
        if (e.panel != r.focus) moveFocus(b, e.panel);
        r.positioned = 1;
        if (r.focus != q.slot && panel(q.slot)) setFocusIndex(q.slot, b);
        // The session's slot has the last word: whatever moveFocus did with the panel from the
        // settings, the focus ends here.
        r.focus = q.slot;
        if (!q.local) r.hero = e.hero;
        if (r.state == 0 || r.state == 1 || r.state == 2) {
            if (isTwoVsTwo()) playSound(CUE_SELECT);
            setPlayerState(b, 3);
            // Run at once so that a player whose ready byte is already set reaches state 4 in this
            // same frame.
            updateChoosing(b);
        }
    }

    if (q.local) {
        // Comes before the record is built, so the server's verdict is already in what goes out.
        applyLocalHeroLock();
        HeroSelectSettings out;
        out.hero = r.hero;
        out.panel = r.focus;
        out.positioned = r.positioned;
        out.heroLocked = r.heroLocked;
        out.lockRequest = r.lockPending;
        // Read afresh because e was copied before applyLocalHeroLock, which may have cleared the
        // decision.
        out.decision = s.settings(b).decision;
        out.unlockMask = r.unlockMask;
        s.sendSettings(b, out, 4);
    }
    applyHeroToProfile(b);
}

void HeroSelectBehaviour::chooseLocalSlot(int32_t b, const HeroSelectNetPlayer& q, HeroSelectSession& s)
{
    HeroSelectPlayer& r = players[b];
    auto heldByOther = [&](int32_t slot) {
        const int32_t holder = s.holderOfSlot(slot);
        return holder >= 0 && holder != b;
    };
    // Acts only when the local player has neither slot nor focus, or when another controller holds
    // the slot under its focus. Otherwise the player's own choice stands.
    if (!((q.slot == -1 && r.focus == -1) || (r.focus >= 0 && heldByOther(r.focus)))) return;
    int32_t slot;
    if (!isTwoVsTwo()) {
        slot = b == 1 ? 0 : 1;
        if (heldByOther(slot)) slot = heldByOther(1) ? 0 : 1;
    } else {
        // Preferred slots by controller: 0 takes 1, 1 takes 0, 2 takes 3 and 3 takes 2. If the
        // preferred one is held, the search runs 1, 0, 3, 2: controller 2 finding 3, 1 and 0 held
        // ends on 2. With all of them held it keeps its preference.
        static const int32_t start[4] = {1, 0, 3, 2};
        slot = start[b];
        if (heldByOther(slot)) {
            for (int32_t candidate : {1, 0, 3, 2})
                if (!heldByOther(candidate)) {
                    slot = candidate;
                    break;
                }
        }
    }
    if (slot != r.focus) {
        if (QELHeroPanel* old = panel(r.focus)) old->deactivate(b);
        moveFocus(b, slot);
        r.requestedPanel = slot;
    }
    // moveFocus may have refused the move, so the panel is looked up from r.focus again; in that
    // case the old panel gets its input back.
    if (QELHeroPanel* own = panel(r.focus)) own->activate(b);
}

void HeroSelectBehaviour::applyLocalHeroLock()
{
    HeroSelectSession* s = net();
    if (!s) return;
    const int32_t b = s->localController();
    if (b < 0 || b >= MAX_PLAYERS) return;
    const HeroSelectSettings e = s->settings(b);
    // A set decision marks the record as the server's answer, and its heroLocked then carries the
    // verdict.
    if (!e.decision) return;
    HeroSelectPlayer& r = players[b];
    // The cue answers the request once, not every frame until the host clears the decision.
    if (!s->isServer() && r.lockPending) playSound(CUE_SELECT);
    r.heroLocked = e.heroLocked ? 1 : 0;
    r.lockPending = 0;
    // Taken: the record this machine sends next says so, and keys work again.
    s->clearDecision(b);
    s->resendLocalSettings();
}

void HeroSelectBehaviour::arbitrateTeam(int32_t leaderSlot, int32_t partnerSlot, HeroSelectSession& s)
{
    const int32_t controllers[2] = {s.holderOfSlot(leaderSlot), s.holderOfSlot(partnerSlot)};
    TeamLockRequest requests[2];
    HeroSelectSettings records[2];
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t c = controllers[k];
        // A slot without a holder or settings stays absent, so it gets no reply and cannot block
        // its teammate.
        if (c < 0 || c >= MAX_PLAYERS || !s.hasSettings(c)) continue;
        records[k] = s.settings(c);
        requests[k].present = true;
        requests[k].hero = records[k].hero;
        requests[k].locked = records[k].heroLocked != 0;
        requests[k].asking = records[k].lockRequest != 0;
    }
    const TeamLockDecision d = arbitrateTeamHeroes(requests[0], requests[1]);
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t c = controllers[k];
        if (!requests[k].present) continue;
        HeroSelectSettings reply = records[k];
        if (requests[k].asking) {
            const bool granted = k == 0 ? d.leaderGranted : d.partnerGranted;
            HeroSelectPlayer& r = players[c];
            if (k == 0 ? (granted && !r.heroLocked) : (!granted && requests[0].asking && d.leaderGranted))
                playSound(CUE_SELECT);
            r.heroLocked = granted ? 1 : 0;
            r.lockPending = 0;
            reply.heroLocked = granted ? 1 : 0;
            reply.lockRequest = 0;
            // Marks the record as an answer, which the player's machine picks up in
            // applyLocalHeroLock.
            reply.decision = 1;
        } else if (reply.decision) {
            // The request is gone but the answer still stands, so the mark is withdrawn and the
            // same verdict is not applied twice.
            reply.decision = 0;
        } else {
            continue;
        }
        s.sendSettings(c, reply, c);
    }
}

// ---------------------------------------------------------------- online arbitration

TeamLockDecision arbitrateTeamHeroes(const TeamLockRequest& leader, const TeamLockRequest& partner)
{
    TeamLockDecision d{true, true};
    // Only teammates with heroes of different factions can clash. A lone player, or two of the
    // same faction, keep both grants.
    if (leader.present && partner.present &&
        Profile::heroFaction(leader.hero) != Profile::heroFaction(partner.hero)) {
        if (leader.asking && partner.asking) {
            // When both ask in the same round, the leader wins.
            d.partnerGranted = false;
        } else {
            // Otherwise an existing lock blocks the other side: if the leader has locked faction 1
            // and the partner asks for a hero of faction 2, only partnerGranted becomes false. A
            // grant to someone who did not ask has no effect in arbitrateTeam.
            if (partner.locked) d.leaderGranted = false;
            if (leader.locked) d.partnerGranted = false;
        }
    }
    return d;
}
