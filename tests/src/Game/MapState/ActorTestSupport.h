// Shared set-up of the actor, party, registry and walker tests: a square zone whose edges carry
// real spline points, the script globals the map reads, a fake sprite layer and a fake of the
// services outside the map, and a frame loop that drives the map the way the map state does.
#pragma once

#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "ScriptAssembler.h"
#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Game/MapState/actors/ActorTypes.h"
#include "src/Game/MapState/BattleReturn.h"
#include "src/Game/MapState/actors/HeroParty.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/view/MapCamera.h"
#include "src/Game/MapState/MapDataFiles.h"
#include "src/Game/MapState/view/MapMarkers.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/actors/Walker.h"
#include "src/Script/Script.h"

namespace maptest {

// The square most actor tests walk; every edge is 200 pixels of straight spline, its end points
// doubled as the outer control points. Node 0 lists node 3 before node 1 (links follow edge order),
// so that the search, which stops relaxing a node's links once it reaches the target, still finds
// the way around a blocked 0 -> 1.
//
//   0 (100,100) --- 1 (300,100)
//   |               |
//   3 (100,300) --- 2 (300,300)        4 (900,900) stands alone.
//
// Node 2 allows random encounters of level 1 and faction 3 (flags 0x1A); node 1 forbids them.
inline const char* kSquareMap =
    "node 0 100 100 right=1 down=3\n"
    "node 1 300 100 left=0 down=2 encounter=0x1B\n"
    "node 2 300 300 up=1 left=3 encounter=0x1A\n"
    "node 3 100 300 up=0 right=2 encounter=0x1A\n"
    "node 4 900 900\n"
    "edge 3 0 100,300 100,300 100,200 100,100 100,100\n"
    "edge 0 1 100,100 100,100 200,100 300,100 300,100\n"
    "edge 1 2 300,100 300,100 300,200 300,300 300,300\n"
    "edge 2 3 300,300 300,300 200,300 100,300 100,300\n";

struct FakeActorServices : ActorServices {
    std::vector<std::string> sounds;
    std::vector<std::string> pressed;       // inputs reported pressed
    int32_t deviceKind = 1;
    bool mouse = false;
    float mouseX = 0, mouseY = 0;
    int32_t battles = 0, battleCloud = 0;
    std::vector<int32_t> hudModes;
    std::vector<std::vector<int32_t>> profiles;   // {kind (0 random, 1 enemy), values...}
    int32_t tutorial = 255, step = -1, tutorialEvents = 0, fleeTutorials = 0, resourceTutorials = 0;
    bool featureBit = true;
    bool mapTop = true;
    int32_t firstSide = -1;
    CameraTrackable* cameraTarget = nullptr;
    float cameraX = -1, cameraY = -1;
    int32_t saves = 0, loads = 0;
    MapConnections connections;
    std::vector<std::vector<float>> widgets;      // {x, y, icon}
    int32_t adventureCampaign = 0;

    void playJingle(const char* e) override { sounds.push_back(std::string("jingle:") + e); }
    void playUniqueCue(const char* e, int32_t) override { sounds.push_back(std::string("cue:") + e); }
    void playSoundEvent(const char* e) override { sounds.push_back(e); }
    void playBattleIntroMusic() override { sounds.push_back("music:battle intro"); }
    void enterMapMusic() override { sounds.push_back("music:map"); }
    int32_t inputDeviceKind() override { return deviceKind; }
    bool isGameInputPressed(const char* action) override
    {
        for (const std::string& p : pressed)
            if (p == action) return true;
        return false;
    }
    bool mouseWorldPoint(float& x, float& y) override
    {
        x = mouseX;
        y = mouseY;
        return mouse;
    }
    void beginBattle(int32_t, int32_t cloud) override
    {
        ++battles;
        battleCloud = cloud;
    }
    void setHudMode(int32_t mode) override { hudModes.push_back(mode); }
    bool isMapStateTop() override { return mapTop; }
    void loadRandomProfile(int32_t, int32_t faction, int32_t map, int32_t level) override
    {
        profiles.push_back({0, faction, map, level});
    }
    void loadEnemyProfile(int32_t, int32_t enemy) override { profiles.push_back({1, enemy}); }
    int32_t adventureProfileStat(int32_t) override { return adventureCampaign; }
    void saveCampaign(int32_t) override { ++saves; }
    void loadCampaign(int32_t) override { ++loads; }
    bool isBattleFeatureBitSet(int32_t) override { return featureBit; }
    void tutorialMapEvent(int32_t) override { ++tutorialEvents; }
    int32_t currentTutorial() override { return tutorial; }
    int32_t tutorialStep() override { return step; }
    void setTutorial(int32_t t, int32_t s) override
    {
        tutorial = t;
        step = s;
    }
    void showFleeTutorial(int32_t) override { ++fleeTutorials; }
    void startResourceTutorial() override { ++resourceTutorials; }
    void setBattleFirstSide(int32_t side) override { firstSide = side; }
    void setCameraFollowTarget(CameraTrackable* target) override { cameraTarget = target; }
    void getCameraBounds(float& l, float& t, float& r, float& b) override
    {
        l = 0;
        t = 0;
        r = 3000;
        b = 2000;
    }
    void setCameraPosition(float x, float y) override
    {
        cameraX = x;
        cameraY = y;
    }
    const MapConnections* mapConnections() override { return &connections; }
    bool mapSceneSize(float& w, float& h) override
    {
        w = 2000;
        h = 1000;
        return true;
    }
    void* createMarkerWidget(void*, float x, float y, int32_t icon) override
    {
        widgets.push_back({x, y, static_cast<float>(icon)});
        return &widgets;   // any non-null handle
    }
};

constexpr int32_t TEST_MAP = 5;
constexpr float FRAME = 1.0f / 60.0f;

class ActorWorld : public testing::Test {
protected:
    void SetUp() override
    {
        setMapPresentation(&presentation);
        setActorServices(&services);
        std::string source;
        for (int i = 0; i < 80; ++i) source += "global g" + std::to_string(i) + " 0\n";
        source += "function main\nreturn\nend\n";
        const ScriptAssembly assembly = assembleScript(source);
        ASSERT_TRUE(assembly.ok) << assembly.error;
        HIOStream stream = streamOver(assembly.bytes);
        ASSERT_TRUE(Script::loadCommon(stream));
        Script::setGlobal(GLOBAL_HERO_ACTOR, -1);
        Script::clearExtraEnemies();

        loadZone(kSquareMap);
        MapState::setCurrentMap(TEST_MAP);
        clearWorld();
    }

    void TearDown() override
    {
        clearWorld();
        MapState::setCurrentZone(nullptr);
        Actor::setZoneTables(nullptr);
        Script::unloadAll();
        setActorServices(nullptr);
        setMapPresentation(nullptr);
    }

    void clearWorld()
    {
        MapActors::clearAll();
        heroParty().reset();
        MapMarkers::clear();
        BattleReturn::reset();
        BattleReturn::setReturnMode(0);
        Walker::reset();
        Walker::setRandomRange(nullptr);
        MapState::setPartyActor(nullptr);
        Script::clearExtraEnemies();
    }

    void loadZone(const char* source)
    {
        HIOStream stream = streamOver(build(source));
        ASSERT_TRUE(zone.load(stream));
        MapState::setCurrentZone(&zone);
        Actor::setZoneTables(&zone);
    }

    // A registered character on the current map, with its actor.
    Actor* character(int32_t node, int32_t type = 0, int32_t kind = ACTOR_KIND_CHARACTER)
    {
        const int32_t id = MapActors::addRecord(0, kind, type, TEST_MAP, node, -1, -1, -1, true, -1, 0);
        return MapActors::find(id);
    }

    // The hero (global 71) as the map's party actor.
    Actor* hero(int32_t node)
    {
        Actor* actor = character(node, 1);
        Script::setGlobal(GLOBAL_HERO_ACTOR, actor->getId());
        Script::setGlobal(GLOBAL_ENCOUNTERS_ON, 1);
        MapState::setPartyActor(actor);
        return actor;
    }

    static float spriteX(const Actor& a) { return FakePresentation::of(a.getSprite())->x; }
    static float spriteY(const Actor& a) { return FakePresentation::of(a.getSprite())->y; }

    FakePresentation presentation;
    FakeActorServices services;
    ZoneResource zone;
};

}  // namespace maptest
