// The players of the local team on the online set-up screens (units, artifacts). Online the menus'
// player 0 is the local user with his session player id as controller (the screens' lists and panels
// take his keys under that id), so each seated player navigates under his session id; the seats give
// the team's order (leader first, the left side of the screens) and the players' board slots.
#pragma once

#include <cstdint>

class BitmapText;
class NetworkService;
class NetPlayer;
class UnitSelectBehaviour;

// The intro's loading text: a slow blink, its alpha turning at 0 and 1 by a step of 0.01 a frame.
void pulseTextAlpha(BitmapText* text, float& step);
void setTextAlpha(BitmapText* text, float alpha);

// Game mode 2 with a running session whose transport is connected.
NetworkService* connectedSession();

class OnlineMatchSeats {
public:
    static constexpr int32_t SEATS = 4;

    // Seats the local team: the team's leader first, then its partner when the match is two against
    // two. False (and no seat) outside a connected session.
    bool assign(bool twoVsTwo);
    void clear();
    bool isSeated() const { return count > 0; }

    // In team order: the navigation index (session id) of the leader (0) and of the partner (1).
    int32_t navAt(int32_t position) const { return position >= 0 && position < count ? order[position] : -1; }
    int32_t size() const { return count; }
    int32_t netIdOf(int32_t nav) const;
    int32_t localNav() const { return local; }
    bool isLocal(int32_t nav) const { return nav >= 0 && nav == local; }
    // The board slot (0..3) of the seated player; -1 when none.
    int32_t slotOf(int32_t nav) const;

private:
    int32_t netIds[SEATS] = {-1, -1, -1, -1};
    int32_t order[2] = {-1, -1};
    int32_t count = 0;
    int32_t local = -1;
};

// The battle intro's part of an online match on one machine. The host decides the intro phase: each
// machine asks to be ready for it, again every half second since a request can be lost, and every
// machine is ready once the host's packet locks the phase.
class OnlineIntroSync {
public:
    static constexpr double RESEND_SECONDS = 0.5;

    void reset() { lastSend = 0.0; }
    // One frame: the ready request, every player's received army into the battle profiles, and the
    // ready flags of the players 0..3 into ready. True once the phase is locked.
    bool step(NetworkService& net, double now, uint8_t ready[4]);
    // The countdown is over: the flags are cleared for the next match and the networked battle is set up.
    static void startBattle(NetworkService& net);
    // Every occupied player's received record goes into the battle profile of its board slot.
    static void applyReceivedArmies(NetworkService& net);

private:
    double lastSend = 0.0;
};

// The unit screen's share of a two-against-two team whose players sit at two machines. Each seated
// player navigates under his session id, so the local player and his teammate are named by their ids.
class UnitTeamSync {
public:
    void reset();
    // One frame: the local player's state and cursors go to the teammate's machine; the teammate's,
    // as last heard, are followed here; the team's core units as the session holds them (either
    // teammate may have chosen them) go into the local player's profile when they change.
    void step(NetworkService& net, UnitSelectBehaviour& model, int32_t localId, int32_t localSlot, int32_t mateId,
              int32_t mateSlot);

private:
    // The teammate's state and cursors as last taken over; the record is empty until his machine
    // first sends it, and an unchanged one is not taken again.
    int32_t seen[4] = {};
    int32_t coresSeen[3] = {-1, -1, -1};
};
