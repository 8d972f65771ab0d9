/*
 * Runs a MapState for the benchmark with scripted input in place of a player. The sprite layer,
 * the host and the state are file statics shared by the three functions. start must come first,
 * because frame and stop use the state without testing for null. frame steers the hero by flipping
 * the host's flag, which the state sees through its input questions, and stop takes everything
 * down again.
 */
#include "map_bench_world.h"

#include <memory>
#include <string>

#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/view/MapSpriteLayer.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/MapStateHost.h"
#include <cstring>

#include "ScriptAssembler.h"
#include "engine/core/PMemory.h"
#include "foundation/HIOStream.h"
#include "src/Script/Script.h"

namespace {

struct BenchHost : MapStateHost {
    bool right = true;
    bool isGameInputDown(const char* action) override
    {
        // One of the two directions is held at any time; every other action reads as up.
        return std::string(action) == (right ? "Right" : "Left");
    }
};

MapSpriteLayer s_layer;
BenchHost s_host;
std::unique_ptr<MapState> s_map;

}  // namespace

namespace mapbench {

void start(int32_t map)
{
    setMapPresentation(&s_layer);
    setMapStateHost(&s_host);
    s_map = std::make_unique<MapState>();
    // A common script whose main idles keeps the map's frame running.
    std::string source;
    for (int i = 0; i < 80; ++i) source += "global g" + std::to_string(i) + " 0\n";
    source += "function main\nidle:\npush 30\ncall waitTicks\njump idle\nend\nfunction mapInit\nreturn\nend\n";
    const ScriptAssembly assembly = assembleScript(source);
    auto* block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(assembly.bytes.size() + 1));
    std::memcpy(block, assembly.bytes.data(), assembly.bytes.size());
    HIOStream stream(block, static_cast<uint32_t>(assembly.bytes.size()), byteOrderLittle);
    Script::loadCommon(stream);
    Script::startProcessByName("main", false);
    // The records are added while another map number is current (49 for map 48), and the switch to
    // the map itself follows them.
    MapState::setCurrentMap(map + 1);
    const int32_t hero = MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 0, map, 0, -1, -1, -1, true, -1, 0);
    for (int32_t node : {2, 3, 4, 5}) MapActors::addRecord(0, ACTOR_KIND_BYSTANDER, 0, map, node, -1, -1, -1, true, -1, 0);
    MapState::setCurrentMap(map);
    Script::setGlobal(GLOBAL_HERO_ACTOR, hero);
    s_map->preload(nullptr);
    s_map->setHudMode(1);
    // 120 steps of 1/60 second are two seconds of map time, spent here so that settling stays out
    // of the measured frames.
    for (int i = 0; i < 120; ++i) s_map->update(1.0f / 60.0f);
}

void frame(float dt)
{
    if (Actor* party = MapState::getPartyActor()) {
        // Between nodes 0 and 3 neither test holds, so the hero keeps its direction until it
        // reaches an end.
        if (party->getCurrentNodeIndex() == 3) s_host.right = false;
        if (party->getCurrentNodeIndex() == 0) s_host.right = true;
    }
    s_map->update(dt);
}

std::string stop()
{
    std::string where;
    // Read before the exit and the clearing below, while the actor still exists; with no party
    // actor the label stays empty.
    if (Actor* party = MapState::getPartyActor())
        where = "hero on node " + std::to_string(party->getCurrentNodeIndex()) + " at x " +
                std::to_string(party->getPositionX());
    s_map->exit();
    MapActors::clearAll();
    s_map.reset();
    Script::killAllProcesses();
    Script::unloadAll();
    setMapStateHost(nullptr);
    setMapPresentation(nullptr);
    return where;
}

}  // namespace mapbench
