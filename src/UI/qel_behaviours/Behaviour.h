// The base of every navigation behaviour and panel of the menus: the set of players for whom the
// behaviour is active, and the hooks a grid of behaviours uses to move its focus over them.
#pragma once

#include <cstdint>
#include <map>

#include "engine/core/PMemory.h"

class Behaviour : public ZEMA::PMemoryBase {
public:
    Behaviour() = default;
    virtual ~Behaviour() = default;
    Behaviour(const Behaviour&) = delete;
    Behaviour& operator=(const Behaviour&) = delete;

    // Forgets every player.
    virtual void clear();
    virtual void activate(int32_t player);
    // The player's entry stays, as false.
    virtual void deactivate(int32_t player);
    // A behaviour that is an item of a grid behaviour gained or lost the grid's focus.
    virtual void highlight() {}
    virtual void unhighlight() {}
    // A grid behaviour skips items that answer true.
    virtual bool isDisabled() { return false; }

    // False for a player without an entry.
    bool isActive(int32_t player) const;
    // Entries in the active map, active or not (players are counted from 0 by the navigations).
    int32_t playerEntryCount() const { return static_cast<int32_t>(active.size()); }

    // The menu player every GUI-driven path (keys, mouse) acts for: the controller of battle player 0
    // (Player::getControllerIndex, installed with setControllerQuery); -1 when there is none. Without
    // a query, player 0 itself (the rule of the offline modes).
    static int32_t guiPlayer();
    static void setControllerQuery(int32_t (*controllerOf)(int32_t playerIndex));
    // The scroll sound of a focus move goes through here (the sound system by default; tests count).
    static void setSoundPlayer(int32_t (*play)(const char* eventPath));
    static void playSound(const char* eventPath);

protected:
    std::map<int32_t, bool> active;
};
