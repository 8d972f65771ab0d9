// A map area's picture painted from its zone source with the art set's terrain: grass all over, a
// stream across the far corner, woods and hills where nothing of the zone stands, a dirt road along
// every edge and a building on every node (the first node a tower, dwellings a cabin, a cache a hut,
// the rest villages).
#pragma once

#include <string>
#include <vector>

#include "ArtConvert.h"

namespace artconvert {

struct ZoneNode {
    int id = 0, kind = 0;
    double x = 0, y = 0;
};

struct Zone {
    std::vector<ZoneNode> nodes;
    std::vector<std::vector<std::pair<double, double>>> roads;   // each edge's points
};

struct AreaPictures {
    std::vector<Picture> ground, forest, hills;   // a tile of each is picked by place
    Picture road, water, village, tower, dwelling, cache;
};

// The zone builder's source ("node <id> <x> <y> [kind=<k>] ...", "edge <from> <to> <x,y>...").
bool parseZone(const std::string& source, Zone& zone, std::string* error);

Picture paintArea(const Zone& zone, uint32_t width, uint32_t height, const AreaPictures& art);

} // namespace artconvert
