// A real adventure-map state for the menu tests, made in a file of its own: the map's headers and
// the presentation fixture's cannot meet in one file (each brings its own FixedPool).
#pragma once

class MapState;

class AdventureMapHandle {
public:
    AdventureMapHandle();
    ~AdventureMapHandle();
    AdventureMapHandle(const AdventureMapHandle&) = delete;
    AdventureMapHandle& operator=(const AdventureMapHandle&) = delete;

    void setBattleReturn(bool on);
    bool battleReturn() const;

private:
    MapState* map;
};
