/*
 * Keeps a fixed pool of map markers and turns them into buttons on the quest menu's minimap.
 * Markers are added and removed without a window; buildQuestMap later stores the window and the
 * minimap's rectangle, refreshes the hero's entry and makes widgets for the markers that belong on
 * the current map. refreshVisibility and highlight then pick animations for the markers that got
 * one. clearWidgets destroys the handles through the stored window, so it must run while that
 * window is still valid; the markers themselves stay until clear.
 */
#include "src/Game/MapState/view/MapMarkers.h"

#include <algorithm>
#include <vector>

#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/MapDataFiles.h"
#include "src/Game/MapState/MapServices.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/ZoneResource.h"
#include "src/Script/Script.h"

namespace {

FixedPool<MapMarker> s_markers(MAX_MAP_MARKERS);
// Maps the route search has already walked through. The list is kept between searches and emptied
// by clearWidgets, so a map visited earlier stays closed to later walks until then.
FixedPool<int32_t> s_visited(MAX_VISITED_MAPS);
// Points into s_markers at the entries that hold a widget. An entry has to leave this list before
// its pool slot is released or reused, or the animation loops would follow a stale marker.
std::vector<MapMarker*> s_widgets;
void* s_window = nullptr;

// Maps scene coordinates to the minimap: scaled by size, then moved by the top left corner and the
// offsets. While valid is false both conversions answer 0.
struct Projection {
    bool valid = false;
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
} s_projection;

constexpr int32_t WIDGET_Y_SHIFT = 1500;
constexpr int32_t HERO_MARKER_ID = 255;
constexpr int32_t CAMPAIGN_WITH_AGENTS = 4;
constexpr int32_t AGENTS_DONE_OBJECTIVE = 6;

void removeWidget(MapMarker& marker)
{
    if (!marker.widget) return;
    actorServices().destroyMarkerWidget(s_window, marker.widget);
    marker.widget = nullptr;
    s_widgets.erase(std::remove(s_widgets.begin(), s_widgets.end(), &marker), s_widgets.end());
}

// The marker leaves the list with its widget (a main quest of another map has one too, on the
// exit toward it).
void removeMarker(MapMarker* marker)
{
    removeWidget(*marker);
    s_markers.release(marker);
}

void makeWidget(MapMarker& marker, int32_t x, int32_t y, int32_t icon)
{
    // A marker owns one widget at most, so the old one goes before the new handle overwrites it.
    removeWidget(marker);
    if (!s_window) return;
    marker.widget = actorServices().createMarkerWidget(
        s_window, static_cast<float>(MapMarkers::toMinimapX(x)), static_cast<float>(MapMarkers::toMinimapY(y) + WIDGET_Y_SHIFT),
        icon);
    // A failed creation leaves the handle null and the marker unlisted, which keeps null handles
    // out of the animation calls.
    if (marker.widget) s_widgets.push_back(&marker);
}

void visit(int32_t map)
{
    // A repeated map takes no second slot, which matters because the search stops when the list is
    // full.
    if (MapMarkers::isMapVisited(map)) return;
    if (int32_t* slot = s_visited.takeOrReport("visited map")) *slot = map;
}

}  // namespace

void MapMarker::write(uint8_t out[MAP_MARKER_RECORD_SIZE]) const
{
    out[0] = map;
    out[1] = node;
    out[2] = kind;
    out[3] = id;
    out[4] = out[5] = out[6] = out[7] = 0;
}

// Fills a fresh marker from the first four bytes, so the widget starts null and is made again by
// buildQuestMap.
MapMarker MapMarker::read(const uint8_t in[MAP_MARKER_RECORD_SIZE])
{
    MapMarker m;
    m.map = in[0];
    m.node = in[1];
    m.kind = in[2];
    m.id = in[3];
    return m;
}

FixedPool<MapMarker>& MapMarkers::markers() { return s_markers; }
int32_t MapMarkers::widgetCount() { return static_cast<int32_t>(s_widgets.size()); }

void MapMarkers::add(int32_t map, int32_t node, int32_t kind, int32_t id)
{
    MapMarker* marker = nullptr;
    if (kind == MARKER_MAIN_QUEST) {
        marker = s_markers.at(0);
    } else {
        for (int32_t i = 0; i < s_markers.count() && !marker; ++i) {
            MapMarker* m = s_markers.at(i);
            // Another non-main marker on the same map and node is overwritten instead of doubled,
            // even when its kind or id differs.
            if (m->map == map && m->node == node && m->kind != MARKER_MAIN_QUEST) marker = m;
        }
    }
    // The reused entry loses its widget here because the handle field is reset below; without this
    // the button could no longer be destroyed.
    if (marker)
        removeWidget(*marker);
    else
        marker = s_markers.takeOrReport("quest marker");
    if (!marker) return;
    marker->map = static_cast<uint8_t>(map);
    marker->node = static_cast<uint8_t>(node);
    marker->kind = static_cast<uint8_t>(kind);
    marker->id = static_cast<uint8_t>(id);
    marker->widget = nullptr;
}

void MapMarkers::remove(int32_t map, int32_t node, int32_t kind, int32_t id)
{
    MapMarker* found = nullptr;
    for (int32_t i = 0; i < s_markers.count(); ++i) {
        MapMarker* m = s_markers.at(i);
        // A bounty is found by its id alone, ignoring map, node and kind; other kinds need all
        // three to match and ignore the id. With several matches the last one in the pool is
        // removed.
        const bool match = kind == MARKER_BOUNTY ? m->id == static_cast<uint8_t>(id)
                                                 : m->kind == kind && m->map == map && m->node == node;
        if (match) found = m;
    }
    if (found) removeMarker(found);
}

void MapMarkers::removeById(int32_t id)
{
    if (id <= 0) return;
    for (int32_t i = 0; i < s_markers.count(); ++i) {
        if (s_markers.at(i)->id == static_cast<uint8_t>(id)) {
            removeMarker(s_markers.at(i));
            // Stops at the first match, since releasing an entry changes the pool being walked.
            return;
        }
    }
}

// Gives the main quest animation 1 and the others 0, which also undoes an earlier highlight.
void MapMarkers::refreshVisibility()
{
    for (MapMarker* m : s_widgets) actorServices().playMarkerAnimation(m->widget, m->kind == MARKER_MAIN_QUEST ? 1 : 0);
}

void MapMarkers::highlight(int32_t id)
{
    for (MapMarker* m : s_widgets) {
        // The main quest is excluded even if its id matches, so it drops to animation 0 while a
        // highlight is set.
        const bool lit = m->kind != MARKER_MAIN_QUEST && m->id == static_cast<uint8_t>(id);
        actorServices().playMarkerAnimation(m->widget, lit ? 1 : 0);
    }
}

int32_t MapMarkers::markerIcon(int32_t kind)
{
    switch (kind) {
    case MARKER_MAIN_QUEST: return 741;
    case MARKER_BOUNTY: return 747;
    case MARKER_PUZZLE: return 739;
    case MARKER_AGENT: return 751;
    case MARKER_CHALLENGE: return 746;
    case MARKER_SIDE_QUEST: return 738;
    default: return 748;
    }
}

int32_t MapMarkers::heroIcon()
{
    ActorServices& s = actorServices();
    switch (s.adventureProfileStat(0)) {
    case 2: return s.shiftsEarlyDialogue() ? 737 : 743;
    case 3: return s.forcesDialogue34() ? 745 : 744;
    case 4: return s.forcesDialogue45(-1) ? 750 : 749;
    case 5: {
        // Campaign 5 picks the icon by the hero record's type. A missing record counts as type -1
        // and ends at the default, 740.
        const MapActorRecord* hero = MapActors::getRecord(Script::getGlobal(GLOBAL_HERO_ACTOR));
        switch (hero ? hero->type : -1) {
        case 1: return 748;
        case 2: return 743;
        case 10: return 745;
        case 37: return 749;
        default: return 740;
        }
    }
    default: return 748;
    }
}

void MapMarkers::buildQuestMap(Sprite* minimap, void* window)
{
    s_window = window;
    s_projection = Projection{};
    if (minimap) {
        MapPresentation& p = mapPresentation();
        s_projection.valid = true;
        s_projection.width = p.getWidth(minimap);
        s_projection.height = p.getHeight(minimap);
        // getX and getY are taken as the sprite's centre, so half the size is subtracted: a
        // minimap 400 wide at x 600 has its left edge at 400.
        s_projection.left = p.getX(minimap) - s_projection.width / 2.0f;
        s_projection.top = p.getY(minimap) - s_projection.height / 2.0f;
    }

    // The hero's entry is brought up to date before the quest loop, because findExitTowards may
    // answer with its node.
    const int32_t heroId = Script::getGlobal(GLOBAL_HERO_ACTOR);
    if (Actor* hero = MapActors::find(heroId)) {
        MapMarker* marker = nullptr;
        for (int32_t i = 0; i < s_markers.count() && !marker; ++i)
            if (s_markers.at(i)->kind == MARKER_HERO) marker = s_markers.at(i);
        if (!marker) marker = s_markers.takeOrReport("quest marker");
        if (marker) {
            marker->map = static_cast<uint8_t>(MapState::getCurrentMap());
            marker->node = static_cast<uint8_t>(hero->getCurrentNodeIndex());
            marker->kind = MARKER_HERO;
            marker->id = HERO_MARKER_ID;
            // The old widget goes even when no record exists and no new one is made, so the hero's
            // button cannot stay at a former place.
            removeWidget(*marker);
            if (MapActors::hasRecord(heroId))
                makeWidget(*marker, static_cast<int32_t>(hero->getTrackedX()), static_cast<int32_t>(hero->getTrackedY()),
                           heroIcon());
        }
    }

    const int32_t map = MapState::getCurrentMap();
    const bool agentsDone = actorServices().adventureProfileStat(0) == CAMPAIGN_WITH_AGENTS &&
                            actorServices().objective(AGENTS_DONE_OBJECTIVE) == 255;
    for (int32_t i = 0; i < s_markers.count(); ++i) {
        MapMarker& m = *s_markers.at(i);
        if (m.kind == MARKER_HERO) continue;
        // Markers of other maps are skipped except the main quest, which is placed on the exit
        // found below.
        if (m.map != map && m.kind != MARKER_MAIN_QUEST) continue;
        if (m.kind == MARKER_AGENT && agentsDone) continue;
        int32_t node = -1;
        if (m.map == map)
            node = m.node;
        else
            node = findExitTowards(m.map, map);
        // A search without a result gives -1; when no node is found for the index, the marker
        // stays in the pool without a widget.
        if (const MapNode* n = MapState::findNodeByIndex(node)) makeWidget(m, n->x, n->y, markerIcon(m.kind));
    }
}

void MapMarkers::clearWidgets()
{
    for (int32_t i = 0; i < s_markers.count(); ++i) removeWidget(*s_markers.at(i));
    s_widgets.clear();
    s_projection = Projection{};
    s_visited.releaseAll();
}

void MapMarkers::clear()
{
    // Widgets are destroyed first, while the markers still hold the handles.
    clearWidgets();
    s_markers.releaseAll();
}

bool MapMarkers::isMapVisited(int32_t map)
{
    for (int32_t i = 0; i < s_visited.count(); ++i)
        if (*s_visited.at(i) == map) return true;
    return false;
}

// Walks from fromMap over the map connections toward toMap without backtracking (each step to the
// first connected map not visited yet): at toMap the hero's marker node answers; a map joined to
// toMap directly answers toMap's node of that connection.
int32_t MapMarkers::findExitTowards(int32_t fromMap, int32_t toMap)
{
    const MapConnections* connections = actorServices().mapConnections();
    int32_t a = fromMap;
    for (;;) {
        visit(a);
        if (a == toMap) {
            for (int32_t i = 0; i < s_markers.count(); ++i)
                if (s_markers.at(i)->kind == MARKER_HERO) return s_markers.at(i)->node;
            return -1;
        }
        if (!connections) return -1;
        const int32_t node = connections->arrivalNode(a, toMap);
        if (node != -1) return node;
        int32_t next = -1;
        for (const MapConnection& c : connections->records()) {
            if (c.mapA == a && !isMapVisited(c.mapB)) next = c.mapB;
            else if (c.mapB == a && !isMapVisited(c.mapA)) next = c.mapA;
            if (next != -1) break;
        }
        // A full list also ends the walk: the next map could not be recorded, and the search might
        // then circle without end.
        if (next == -1 || s_visited.isFull()) return -1;
        a = next;
    }
}

int32_t MapMarkers::toMinimapX(int32_t x)
{
    float sceneWidth = 0.0f, sceneHeight = 0.0f;
    if (!s_projection.valid || !actorServices().mapSceneSize(sceneWidth, sceneHeight) || sceneWidth <= 0.0f) return 0;
    // With a scene 2000 wide and a minimap 400 wide whose left edge is 400, x 500 becomes 500 *
    // 0.2 + 400 = 500. The fraction is cut off.
    return static_cast<int32_t>(static_cast<float>(x) * (s_projection.width / sceneWidth) + s_projection.left +
                                s_projection.offsetX);
}

int32_t MapMarkers::toMinimapY(int32_t y)
{
    float sceneWidth = 0.0f, sceneHeight = 0.0f;
    if (!s_projection.valid || !actorServices().mapSceneSize(sceneWidth, sceneHeight) || sceneHeight <= 0.0f) return 0;
    return static_cast<int32_t>(static_cast<float>(y) * (s_projection.height / sceneHeight) + s_projection.top +
                                s_projection.offsetY);
}
