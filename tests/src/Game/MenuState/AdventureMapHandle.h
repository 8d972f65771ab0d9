// A real adventure-map state for the menu tests, made in a file of its own: the map's headers and
// the presentation fixture's cannot meet in one file (each brings its own FixedPool).
#pragma once

#include <string>

class MapState;

class AdventureMapHandle {
public:
    AdventureMapHandle();
    ~AdventureMapHandle();
    AdventureMapHandle(const AdventureMapHandle&) = delete;
    AdventureMapHandle& operator=(const AdventureMapHandle&) = delete;

    void setBattleReturn(bool on);
    bool battleReturn() const;

    // The map's HUD built over the adventure profile, as the program's map reads it; its gold
    // figure as the HUD shows it.
    void buildHudOverTheProfile();
    std::string hudGold() const;

private:
    MapState* map;
    bool profileServices = false;
};
