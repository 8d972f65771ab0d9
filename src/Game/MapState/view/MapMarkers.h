// Quest markers: up to 20 (map, node, kind, id) entries that the quest menu shows on its minimap,
// and the route search that places a main quest of another map on the current map's exit toward
// it. Widgets are the quest menu's buttons (opaque handles of the GUI layer).
#pragma once

#include <cstdint>

#include "src/Util/FixedPool.h"

class Sprite;

constexpr int32_t MAX_MAP_MARKERS = 20;
constexpr int32_t MAX_VISITED_MAPS = 10;
constexpr int32_t MAP_MARKER_RECORD_SIZE = 8;

enum MarkerKind : int32_t {
    MARKER_HERO = 0,
    MARKER_MAIN_QUEST = 1,
    MARKER_BOUNTY = 2,
    MARKER_PUZZLE = 3,
    MARKER_AGENT = 4,
    MARKER_CHALLENGE = 5,
    MARKER_SIDE_QUEST = 6,
};

struct MapMarker {
    uint8_t map = 255;
    uint8_t node = 0;
    uint8_t kind = 0;
    uint8_t id = 0;
    void* widget = nullptr;

    // The campaign save's 8 bytes; the widget word is written as 0 and never read back.
    void write(uint8_t out[MAP_MARKER_RECORD_SIZE]) const;
    static MapMarker read(const uint8_t in[MAP_MARKER_RECORD_SIZE]);
};

class MapMarkers {
public:
    static void add(int32_t map, int32_t node, int32_t kind, int32_t id);
    static void remove(int32_t map, int32_t node, int32_t kind, int32_t id);
    static void removeById(int32_t id);
    static void refreshVisibility();
    static void highlight(int32_t id);
    // Makes a widget under the window for the hero and for every marker shown on this map.
    static void buildQuestMap(Sprite* minimap, void* window);
    static void clearWidgets();
    static void clear();
    // The node of the current map's exit toward another map (see the .cpp); -1 when none.
    static int32_t findExitTowards(int32_t fromMap, int32_t toMap);
    static bool isMapVisited(int32_t map);
    static int32_t toMinimapX(int32_t x);
    static int32_t toMinimapY(int32_t y);
    // The minimap icon of a marker kind, and the hero's by campaign.
    static int32_t markerIcon(int32_t kind);
    static int32_t heroIcon();

    static FixedPool<MapMarker>& markers();
    static int32_t widgetCount();
};
