// The map state as a game state: an area preloaded from its zone file, the frame that turns held
// directions into party moves, node use (resources, dwellings, exits), node picking, the HUD and
// the talk icon.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ActorTestSupport.h"
#include "foundation/DataDigest.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/Menu/SpritePathTable.h"
#include "src/Game/MapState/CampaignObjectives.h"
#include "src/Game/MapState/MapStateHost.h"
#include "src/Script/ScriptServices.h"

using namespace maptest;

namespace {

struct FakeHost : MapStateHost {
    std::vector<std::string> down;
    std::vector<std::vector<int32_t>> rewards, screens;
    std::vector<int32_t> spriteRows, fonts;
    std::map<int32_t, int32_t> heroStats;
    std::map<int32_t, std::string> texts;
    bool rewardOnStack = false, dialogue = false, pointer = false;
    float pointerX = 0, pointerY = 0;
    int32_t backgrounds = 0, battles = -1, baseLife = 100;
    float viewWidth = 1920.0f;

    bool isDialogueOnStack() override { return dialogue; }
    bool isRewardPopupOnStack() override { return rewardOnStack; }
    void pushResourceReward(int32_t g, int32_t o, int32_t m) override
    {
        rewards.push_back({g, o, m});
        rewardOnStack = true;
    }
    void pushScreen(int32_t screen, int32_t a, int32_t b) override { screens.push_back({screen, a, b}); }
    void replaceWithBattle(int32_t kind) override { battles = kind; }
    bool isGameInputDown(const char* action) override
    {
        for (const std::string& d : down)
            if (d == action) return true;
        return false;
    }
    bool hudPointer(float& x, float& y) override
    {
        x = pointerX;
        y = pointerY;
        return pointer;
    }
    int32_t heroStat(int32_t stat) override { return heroStats.count(stat) ? heroStats[stat] : 0; }
    void setHeroStat(int32_t stat, int32_t value) override { heroStats[stat] = value; }
    int32_t heroLifeAtLevel(int32_t, int32_t) override { return baseLife; }
    void createBackground(int32_t) override { ++backgrounds; }
    void loadResources(const std::vector<int32_t>& rows, const std::vector<int32_t>& f) override
    {
        spriteRows = rows;
        fonts = f;
    }
    std::map<int32_t, std::pair<float, float>> textPlaces;   // each text's middle
    void setHudText(int32_t text, int32_t, float x, float y, bool, const char* value) override
    {
        texts[text] = value;
        textPlaces[text] = {x, y};
    }
    float hudViewWidth() override { return viewWidth; }
};

// The graph of the map-state tests, written where the area's picture names its folder:
//
//   0 --- 1 --- 2          3 gold (50) below 1, 5 a dwelling right of 2; 4 stands alone, 40 px
//         |                from node 0.
//         3
const char* kAreaMap =
    "node 0 100 100 right=1\n"
    "node 1 300 100 left=0 right=2 down=3\n"
    "node 2 500 100 left=1 right=5\n"
    "node 3 300 300 kind=1 params=0,0,0,50 up=1\n"
    "node 4 140 100\n"
    "node 5 700 100 kind=4 left=2\n"
    "edge 0 1 100,100 100,100 200,100 300,100 300,100\n"
    "edge 1 2 300,100 300,100 400,100 500,100 500,100\n"
    "edge 3 1 300,300 300,300 300,200 300,100 300,100\n"
    "edge 2 5 500,100 500,100 600,100 700,100 700,100\n"
    "group\n"
    "decor maps/area/gold 300 300 2\n"
    "nodedecor 3 0\n";

const char* kScript =
    "function main\n"
    "idle:\n"
    "    push 30\n"
    "    call waitTicks\n"
    "    jump idle\n"
    "end\n"
    "function loadmap\n"
    "    push 30\n"
    "    call waitTicks\n"
    "    return\n"
    "end\n"
    "function mapInit\n"
    "    return\n"
    "end\n"
    "function counter\n"
    "tick:\n"
    "    push_global g0\n"
    "    push 1\n"
    "    add\n"
    "    store_global g0\n"
    "    call waitFrame\n"
    "    jump tick\n"
    "end\n";

class MapStateWorld : public ActorWorld {
protected:
    void SetUp() override
    {
        ActorWorld::SetUp();
        Script::unloadAll();
        std::string source;
        for (int i = 0; i < 80; ++i) source += "global g" + std::to_string(i) + " 0\n";
        source += kScript;
        const ScriptAssembly assembly = assembleScript(source);
        ASSERT_TRUE(assembly.ok) << assembly.error;
        HIOStream stream = streamOver(assembly.bytes);
        ASSERT_TRUE(Script::loadCommon(stream));
        Script::setGlobal(GLOBAL_HERO_ACTOR, -1);
        Script::setGlobal(72, -1);
        MapState::setCurrentZone(nullptr);
        Actor::setZoneTables(nullptr);
        setMapStateHost(&host);
        setDataDigestTestEnabled(false);   // the test's own zone file has no digest

        directory = std::filesystem::temp_directory_path() / ("mapstate_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(directory);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(directory);
        writeArea(kAreaMap);
        state = std::make_unique<MapState>();
        MapState::setCurrentMap(TEST_MAP);
    }

    void TearDown() override
    {
        if (state) state->exit();
        state.reset();
        // Each preload starts the test script's processes: free them, or later tests run out.
        Script::killAllProcesses();
        MapState::resetTables();
        setMapStateHost(nullptr);
        setDataDigestTestEnabled(true);
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(directory);
        ActorWorld::TearDown();
    }

    void writeArea(const char* source)
    {
        std::string folder = mapPicturePath(TEST_MAP);
        folder = folder.substr(0, folder.find_last_of("/\\") + 1);
        std::filesystem::create_directories(folder);
        const std::vector<uint8_t> bytes = build(source);
        std::ofstream(folder + "map.spl", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The hero registered on node 0 of the test map, then the area preloaded.
    void preloadWithHero(int32_t node = 0)
    {
        MapState::setCurrentMap(TEST_MAP + 1);   // a record only: the preload spawns its actor
        const int32_t id = MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 1, TEST_MAP, node, -1, -1, -1, true, -1, 0);
        MapState::setCurrentMap(TEST_MAP);
        Script::setGlobal(GLOBAL_HERO_ACTOR, id);
        state->preload(nullptr);
        Script::startProcessByName("main", false);
        state->setHudMode(1);
    }

    // The first frame and the start delay behind us.
    void settle()
    {
        for (int i = 0; i < 70; ++i) state->update(FRAME);
    }

    FakeHost host;
    std::unique_ptr<MapState> state;
    std::filesystem::path directory, previous;
};

}  // namespace

TEST_F(MapStateWorld, PreloadLoadsTheAreaPlacesThePartyAndBuildsTheHud)
{
    host.heroStats[0] = 2;
    preloadWithHero(1);
    ZoneResource* zone = MapState::getCurrentZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->getNodeCount(), 6);
    ASSERT_NE(MapState::getPartyActor(), nullptr);
    EXPECT_EQ(MapState::getPartyActor()->getId(), Script::getGlobal(GLOBAL_HERO_ACTOR));
    EXPECT_EQ(MapState::getPartyActor()->getCurrentNodeIndex(), 1);
    EXPECT_TRUE(state->isMapReady());
    EXPECT_EQ(host.backgrounds, 1);
    EXPECT_EQ(host.heroStats[5], 11);   // the portrait id of faction 2
    EXPECT_EQ(services.cameraX, 300);   // the camera put on the party
    ASSERT_NE(state->hudSprite(HUD_PORTRAIT), nullptr);
    EXPECT_EQ(FakePresentation::of(state->hudSprite(HUD_PORTRAIT))->tableIndex,
              state->heroPortraitSprite(2));
    EXPECT_EQ(host.fonts, (std::vector<int32_t>{34, 10, 6, 46, 25, 21, 19}));
    EXPECT_FALSE(host.spriteRows.empty());

    state->exit();
    EXPECT_EQ(MapState::getCurrentZone(), nullptr);
    EXPECT_EQ(MapState::getPartyActor(), nullptr);
    EXPECT_FALSE(state->isMapReady());
    EXPECT_EQ(MapActors::records().count(), 1);   // the records outlive the area's actors
}

TEST_F(MapStateWorld, APreloadWithoutAZoneFileOrCalledOffEndsEarly)
{
    PreloadContext called;
    called.setAborted(true);
    state->preload(&called);
    EXPECT_EQ(MapState::getCurrentZone(), nullptr);

    std::filesystem::remove_all(directory / "res");
    state->preload(nullptr);
    EXPECT_EQ(MapState::getCurrentZone(), nullptr);
    EXPECT_FALSE(state->isMapReady());
    EXPECT_EQ(host.backgrounds, 0);
}

TEST_F(MapStateWorld, HoldingRightMovesThePartyFromTheSecondFrameOfThePress)
{
    preloadWithHero(0);
    settle();
    Actor* party = MapState::getPartyActor();
    ASSERT_NE(party, nullptr);

    host.down = {"Right"};
    services.pressed = {"Right"};
    state->update(FRAME);
    EXPECT_EQ(state->getMoveTarget(), -1);   // the press alone does not move

    services.pressed.clear();
    state->update(FRAME);
    EXPECT_EQ(state->getMoveTarget(), 1);
    host.down.clear();
    for (int i = 0; i < 600 && party->getCurrentNodeIndex() != 1; ++i) state->update(FRAME);
    for (int i = 0; i < 10; ++i) state->update(FRAME);
    EXPECT_EQ(party->getCurrentNodeIndex(), 1);
    EXPECT_EQ(Script::getGlobal(61), 1);

    // Down from node 1 leads to the gold; up from node 1 has no neighbour and is ignored.
    host.down = {"Up"};
    state->update(FRAME);
    EXPECT_EQ(state->getMoveTarget(), -1);
}

TEST_F(MapStateWorld, ADirectionTowardsAnExitMarkerRequestsTheMapChange)
{
    MapState::addExitMarker(TEST_MAP, 0, 2);
    preloadWithHero(0);
    settle();
    host.down = {"Left"};
    state->update(FRAME);
    EXPECT_EQ(state->getHudMode(), 0);
    EXPECT_TRUE(Script::isOwnerRunning(Script::findFunction("loadmap")));
    EXPECT_EQ(state->getMoveTarget(), -1);
}

TEST_F(MapStateWorld, AGoldNodeGivesItsRewardOnceThenOnlyReplaysItsAnimation)
{
    preloadWithHero(3);
    state->useNode(3);
    ASSERT_EQ(host.rewards.size(), 1u);
    EXPECT_EQ(host.rewards[0], (std::vector<int32_t>{50, 0, 0}));
    EXPECT_TRUE(MapState::isResourceNodeUsed(TEST_MAP, 3));
    Sprite* pile = MapState::getCurrentZone()->decor()[0].sprite;
    EXPECT_EQ(FakePresentation::of(pile)->animation, 2);

    host.rewardOnStack = false;
    FakePresentation::of(pile)->animation = 0;
    state->useNode(3);
    EXPECT_EQ(host.rewards.size(), 1u);
    EXPECT_EQ(FakePresentation::of(pile)->animation, 2);
}

// The resource lesson is started (not only noted as pending) when the party stands on a resource
// node in the first campaign before it was shown; the party ends its walk there.
TEST_F(MapStateWorld, AResourceNodeStartsTheResourceLessonOnceInTheFirstCampaign)
{
    preloadWithHero(3);
    struct Case { int32_t campaign; bool shown; bool starts; };
    for (const Case c : {Case{1, false, true}, Case{1, true, false}, Case{2, false, false}}) {
        services.resourceTutorials = 0;
        services.adventureCampaign = c.campaign;
        services.featureBit = c.shown;
        EXPECT_EQ(state->offerResourceTutorial(), c.starts) << c.campaign << c.shown;
        EXPECT_EQ(services.resourceTutorials, c.starts ? 1 : 0) << c.campaign << c.shown;
        EXPECT_EQ(services.tutorial, 255) << "no map lesson is left pending";
    }
}

// A battle's countdown brings its music in: the battle intro for a map battle, the map's own music
// (kept or followed by a battle track, as the node says) for a battle without the intro screen.
TEST_F(MapStateWorld, ABattlesCountdownStartsItsMusic)
{
    preloadWithHero(1);
    state->beginBattle(0, -2);
    EXPECT_EQ(services.sounds, (std::vector<std::string>{"music:battle intro"}));
    services.sounds.clear();
    state->beginBattle(1, -2);
    EXPECT_EQ(services.sounds, (std::vector<std::string>{"music:map"}));
}

TEST_F(MapStateWorld, ARewardPopupAlreadyOnTheStackIsNotPushedAgain)
{
    preloadWithHero(3);
    host.rewardOnStack = true;
    state->useNode(3);
    EXPECT_TRUE(host.rewards.empty());
    EXPECT_TRUE(MapState::isResourceNodeUsed(TEST_MAP, 3));
}

TEST_F(MapStateWorld, NodeUseIsRefusedUnderADialogueAndOpensADwelling)
{
    host.heroStats[0] = 2;
    preloadWithHero(5);
    host.dialogue = true;
    state->useNode(5);
    EXPECT_TRUE(host.screens.empty());
    host.dialogue = false;
    state->useNode(5);
    ASSERT_EQ(host.screens.size(), 1u);
    EXPECT_EQ(host.screens[0], (std::vector<int32_t>{MAP_SCREEN_DWELLING, 2, 3}));
}

TEST_F(MapStateWorld, PickingKeepsTheEarlierNodeAndHitsADwellingByItsLargeBox)
{
    preloadWithHero(0);
    // Nodes 0 and 4 both lie within 50 pixels; node 4 has no neighbour and can not be hit anyway,
    // so node 0 answers for a point between them.
    ASSERT_NE(state->pickNodeAt(120, 100), nullptr);
    EXPECT_EQ(state->pickNodeAt(120, 100)->index, 0);
    EXPECT_EQ(state->pickNodeAt(100, 200), nullptr);
    ASSERT_NE(state->pickNodeAt(700, -300), nullptr);   // the dwelling's tall box
    EXPECT_EQ(state->pickNodeAt(700, -300)->index, 5);
    EXPECT_EQ(state->pickNodeAt(700, -460 - 100), nullptr);
}

TEST_F(MapStateWorld, TheHudShowsTheHerosValuesAndTheDrawerGuardsItsButtons)
{
    struct Case {
        int32_t faction, artifact, baseLife;
        const char* life;
    };
    for (const Case& c : {Case{2, 0, 100, "125"}, Case{2, 0, 101, "126"}, Case{1, 0, 100, "100"}, Case{2, -1, 100, "100"}}) {
        host.heroStats[0] = c.faction;
        host.heroStats[4] = c.artifact;
        host.heroStats[26] = -1;
        host.baseLife = c.baseLife;
        state->buildHud();
        EXPECT_EQ(host.texts[HUD_TEXT_LIFE], c.life) << c.faction << " " << c.artifact << " " << c.baseLife;
    }
    // No artifact and no slot: neither artifact slot shows.
    EXPECT_FALSE(FakePresentation::of(state->hudSprite(HUD_ARTIFACT_SMALL))->visible);
    EXPECT_FALSE(FakePresentation::of(state->hudSprite(HUD_ARTIFACT_LARGE))->visible);

    preloadWithHero(0);
    settle();
    FakeSprite* portrait = FakePresentation::of(state->hudSprite(HUD_PORTRAIT));
    host.pointer = true;
    host.pointerX = portrait->x;
    host.pointerY = portrait->y - 10;
    services.pressed = {"LeftSelect"};
    state->update(FRAME);
    EXPECT_TRUE(host.screens.empty());   // closed: the portrait is no button
    services.pressed = {"AdvHud"};
    state->update(FRAME);
    EXPECT_EQ(state->revealState(), REVEAL_OPENING);
    services.pressed.clear();
    for (int i = 0; i < 60; ++i) state->update(FRAME);
    EXPECT_EQ(state->revealState(), REVEAL_OPEN);
    portrait = FakePresentation::of(state->hudSprite(HUD_PORTRAIT));
    host.pointerX = portrait->x;
    host.pointerY = portrait->y - 10;
    services.pressed = {"LeftSelect"};
    state->update(FRAME);
    ASSERT_EQ(host.screens.size(), 1u);
    EXPECT_EQ(host.screens[0][0], MAP_SCREEN_HERO);
}

TEST_F(MapStateWorld, TheHudsRightSideStaysInsideTheFrameOfANarrowScreen)
{
    for (float width : {1920.0f, 1440.0f}) {
        host.viewWidth = width;
        state->layoutHud();
        EXPECT_FLOAT_EQ(state->hudX(HUD_UNIT_PANEL), width - width * 0.075f - 486.00003f - 118.35f) << width;
        EXPECT_LT(state->hudX(HUD_REVEAL_BUTTON), width) << width;
        EXPECT_FLOAT_EQ(state->hudX(HUD_PORTRAIT), width * 0.075f) << width;
    }
}

// The HUD's pictures as the art table draws them: "<picture> <w>x<h> <source>@x,y,w,h ...", in HUD
// units; `place` is where the table draws the first source that names `source`.
struct TablePicture {
    float width = 0, height = 0;
    float placeX = 0, placeY = 0, placeWidth = 0, placeHeight = 0;
};

TablePicture tablePicture(const std::string& picture, const std::string& source)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/art_convert/art.map");
    std::string line;
    TablePicture found;
    while (std::getline(in, line)) {
        if (line.rfind(picture + " ", 0) != 0) continue;
        std::sscanf(line.c_str() + picture.size() + 1, "%fx%f", &found.width, &found.height);
        const size_t at = source.empty() ? std::string::npos : line.find(source + "@");
        if (at != std::string::npos)
            std::sscanf(line.c_str() + at + source.size() + 1, "%f,%f,%f,%f", &found.placeX, &found.placeY, &found.placeWidth,
                        &found.placeHeight);
        break;
    }
    return found;
}

// Every figure of the HUD stands on the picture that frames it and says what it is: the life, the
// experience and the level on the hero's plate beside (or under) the face, never on it; the gold, ore
// and gems on the unit panel's band under the army's slots; the equipped artifact inside its slot.
// A text is taken as a box of a few characters around its middle.
TEST_F(MapStateWorld, TheHudsFiguresStandOnTheirPanelsOffTheHerosFace)
{
    const TablePicture plate = tablePicture("res/sprites/adventure_hud_portraits/sprite_advhud_portrait_mirell/sprite.dds",
                                            "portraits/humans/mage-light+female.png");
    const TablePicture panel = tablePicture("res/sprites/adventure_common/sprite_hud_units/sprite.dds", "");
    const TablePicture slot = tablePicture("res/sprites/adventure_common/sprite_hud_large_artefact/sprite.dds", "");
    const TablePicture ground = tablePicture("res/sprites/adventure_common/sprite_hud_units_bckground/sprite.dds", "");
    ASSERT_GT(ground.height, 0.0f);
    ASSERT_GT(plate.placeWidth, 0.0f) << "the plate shows no face";
    ASSERT_GT(panel.height, 0.0f);
    ASSERT_GT(slot.width, 0.0f);
    constexpr float HALF_WIDTH = 45.0f, HALF_HEIGHT = 12.0f;   // "120/480" in the HUD's font
    for (float width : {1920.0f, 1440.0f}) {
        host.viewWidth = width;
        host.heroStats[0] = 2;
        host.heroStats[4] = 1;
        preloadWithHero(0);
        settle();
        const float px = state->hudX(HUD_PORTRAIT), py = state->hudY(HUD_PORTRAIT);
        const float ux = state->hudX(HUD_UNIT_PANEL), uy = state->hudY(HUD_UNIT_PANEL);
        const auto inside = [&](int32_t text, float left, float top, float right, float bottom) {
            const auto [x, y] = host.textPlaces.at(text);
            return x - HALF_WIDTH >= left && x + HALF_WIDTH <= right && y - HALF_HEIGHT >= top && y + HALF_HEIGHT <= bottom;
        };
        for (int32_t text : {HUD_TEXT_LIFE, HUD_TEXT_EXPERIENCE, HUD_TEXT_LEVEL}) {
            ASSERT_TRUE(host.textPlaces.count(text)) << text;
            EXPECT_TRUE(inside(text, px, py, px + plate.width, py + plate.height)) << width << ": text " << text << " is off the plate";
            const auto [x, y] = host.textPlaces.at(text);
            const bool onFace = x + HALF_WIDTH > px + plate.placeX && x - HALF_WIDTH < px + plate.placeX + plate.placeWidth &&
                                y + HALF_HEIGHT > py + plate.placeY && y - HALF_HEIGHT < py + plate.placeY + plate.placeHeight;
            EXPECT_FALSE(onFace) << width << ": text " << text << " covers the face";
        }
        const float slotsBottom = state->hudY(HUD_CORE_SLOT_1);
        for (int32_t text : {HUD_TEXT_GOLD, HUD_TEXT_ORE, HUD_TEXT_GEMS}) {
            ASSERT_TRUE(host.textPlaces.count(text)) << text;
            EXPECT_TRUE(inside(text, ux, slotsBottom, ux + panel.width, uy + panel.height)) << width << ": text " << text << " is off the panel's band";
            // The special units' grounds (drawn over the panel) end above the band.
            for (int32_t element : {HUD_UNIT_BACKGROUND_1, HUD_UNIT_BACKGROUND_2})
                EXPECT_LE(state->hudY(element) + ground.height, host.textPlaces.at(text).second - HALF_HEIGHT) << width << ": text " << text;
        }
        // The artifact's picture (64 units standing on its point) lies inside its slot.
        const float sx = state->hudX(HUD_ARTIFACT_LARGE), sy = state->hudY(HUD_ARTIFACT_LARGE);
        const float ix = state->hudX(HUD_ARTIFACT_ICON), iy = state->hudY(HUD_ARTIFACT_ICON);
        EXPECT_TRUE(ix - 32 >= sx && ix + 32 <= sx + slot.width && iy - 64 >= sy && iy <= sy + slot.height) << width;
        EXPECT_TRUE(sx >= px && sx + slot.width <= px + plate.width && sy + slot.height <= py + plate.height) << width << ": the slot is off the plate";
    }
}

// The unit panel's picture frames each of the army's five places, so that the panel reads as the
// army's even while a place is empty: each unit's figure (the faction's HUD picture, standing on its
// place's point, its foot in the middle) lies inside a frame of its own, not merely inside the
// panel's outer edge, and a special unit's number stands in its unit's frame. The special units'
// grounds, drawn over the panel, hide no frame's border. The drawer's small button shows its arrow.
TEST_F(MapStateWorld, EveryArmyPlaceOfTheHudStandsInAFrame)
{
    struct Box {
        float x, y, w, h;
        bool holds(float px, float py, float pw, float ph) const
        {
            return px >= x && py >= y && px + pw <= x + w && py + ph <= y + h;
        }
    };
    // The frames of the panel's art line: a top border piece and a left one from the same corner.
    std::vector<Box> frames;
    std::string panelLine, groundLine;
    {
        std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/art_convert/art.map");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("res/sprites/adventure_common/sprite_hud_units/sprite.dds ", 0) == 0) panelLine = line;
            if (line.rfind("res/sprites/adventure_common/sprite_hud_units_bckground/sprite.dds ", 0) == 0) groundLine = line;
        }
    }
    ASSERT_FALSE(panelLine.empty());
    const auto pieces = [&](const std::string& side) {
        std::vector<Box> found;
        const std::string key = "images/dialogs/opaque-border-" + side + ".png@";
        for (size_t at = panelLine.find(key); at != std::string::npos; at = panelLine.find(key, at + 1)) {
            Box b{};
            std::sscanf(panelLine.c_str() + at + key.size(), "%f,%f,%f,%f", &b.x, &b.y, &b.w, &b.h);
            found.push_back(b);
        }
        return found;
    };
    for (const Box& top : pieces("top"))
        for (const Box& left : pieces("left"))
            if (left.x == top.x && left.y == top.y && !(top.x == 0 && top.y == 0)) frames.push_back({top.x, top.y, top.w, left.h});
    const TablePicture unit = tablePicture("res/sprites/adventure_thessil/sprite_thessil_units_hud/sprite.dds", "");
    ASSERT_GT(unit.width, 0.0f);

    // The unit slots are made only while the map's army flag is up.
    struct ArmyFlag {
        uint8_t before = MapState::getMapFlags();
        ArmyFlag() { MapState::setMapFlag(true, 8); }
        ~ArmyFlag()
        {
            MapState::setMapFlag(false, 0xFF);
            MapState::setMapFlag(true, before);
        }
    } armyFlag;
    host.heroStats[0] = 2;
    host.heroStats[16] = 12;
    host.heroStats[19] = 7;
    preloadWithHero(0);
    settle();
    const float ux = state->hudX(HUD_UNIT_PANEL), uy = state->hudY(HUD_UNIT_PANEL);
    std::vector<int> used;
    const struct {
        int32_t slot, quantity;
    } places[] = {{HUD_CORE_SLOT_1, -1}, {HUD_CORE_SLOT_2, -1}, {HUD_CORE_SLOT_3, -1},
                  {HUD_SPECIAL_SLOT_1, HUD_TEXT_QUANTITY_1}, {HUD_SPECIAL_SLOT_2, HUD_TEXT_QUANTITY_2}};
    for (const auto& place : places) {
        const float fx = state->hudX(place.slot) - ux - unit.width / 2, fy = state->hudY(place.slot) - uy - unit.height;
        int holder = -1;
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].holds(fx, fy, unit.width, unit.height)) holder = static_cast<int>(i);
        ASSERT_GE(holder, 0) << "the place of slot " << place.slot << " at " << fx << "," << fy << " has no frame";
        EXPECT_EQ(std::count(used.begin(), used.end(), holder), 0) << "slot " << place.slot << " shares its frame";
        used.push_back(holder);
        if (place.quantity >= 0) {
            ASSERT_TRUE(host.textPlaces.count(place.quantity));
            const auto [tx, ty] = host.textPlaces.at(place.quantity);
            EXPECT_TRUE(frames[holder].holds(tx - ux, ty - uy - 12, 30, 24)) << "the number of slot " << place.slot;
        }
    }

    // A ground that draws anything must keep off every frame's border.
    const bool clear = groundLine.find(".png") == std::string::npos && groundLine.find(",0 ") != std::string::npos;
    if (!clear)
        for (int32_t element : {HUD_UNIT_BACKGROUND_1, HUD_UNIT_BACKGROUND_2}) {
            const TablePicture ground = tablePicture("res/sprites/adventure_common/sprite_hud_units_bckground/sprite.dds", "");
            const Box g{state->hudX(element) - ux, state->hudY(element) - uy, ground.width, ground.height};
            for (const Box& f : frames) {
                const bool overlaps = g.x < f.x + f.w && f.x < g.x + g.w && g.y < f.y + f.h && f.y < g.y + g.h;
                EXPECT_TRUE(!overlaps || (g.x >= f.x + 4 && g.y >= f.y + 4 && g.x + g.w <= f.x + f.w - 4 &&
                                             g.y + g.h <= f.y + f.h - 4))
                    << "ground " << element << " covers a frame's border";
            }
        }

    const TablePicture button = tablePicture("res/sprites/adventure_common/sprite_hud_reveal_button/sprite.dds",
                                             "images/buttons/unfold-arrow@2x.png");
    EXPECT_GT(button.placeWidth, 0.0f) << "the drawer's button has no arrow";
    EXPECT_TRUE(button.placeX >= 0 && button.placeY >= 0 && button.placeX + button.placeWidth <= button.width &&
                button.placeY + button.placeHeight <= button.height);
}

TEST_F(MapStateWorld, TheTalkIconShrinksJumpsAndGrowsBackWhenItMovesToAnotherActor)
{
    preloadWithHero(0);
    Actor* a = character(1);
    Actor* b = character(2);
    state->showTalkIcon(a->getId());
    ASSERT_NE(state->talkIconSprite(), nullptr);
    FakeSprite* icon = FakePresentation::of(state->talkIconSprite());
    for (int i = 0; i < 20; ++i) state->updateTalkIcon(FRAME);
    EXPECT_FLOAT_EQ(icon->scaleY, 1.0f);

    state->showTalkIcon(b->getId());
    EXPECT_EQ(state->talkIconMode(), 2);
    float smallest = 1.0f;
    for (int i = 0; i < 30; ++i) {
        state->updateTalkIcon(FRAME);
        smallest = std::min(smallest, icon->scaleY);
    }
    EXPECT_FLOAT_EQ(smallest, 0.1f);
    EXPECT_FLOAT_EQ(icon->scaleY, 1.0f);
    EXPECT_FLOAT_EQ(icon->x, b->getTrackedX() + actorTypeIconOffsetX(b->getType()));

    state->hideTalkIcon();
    for (int i = 0; i < 20; ++i) state->updateTalkIcon(FRAME);
    EXPECT_EQ(state->talkIconSprite(), nullptr);
}

TEST_F(MapStateWorld, MapIndicesOutsideTheCampaignAreIgnoredAndTheResetIsRepeatable)
{
    MapState::setCurrentMap(249);
    EXPECT_EQ(MapState::getCurrentMap(), TEST_MAP);
    MapState::setCurrentMap(248);
    EXPECT_EQ(Script::getGlobal(GLOBAL_CURRENT_MAP), 248);
    EXPECT_EQ(state->getMapIndex(), 248);

    MapState::markResourceNodeUsed(248, 3);
    std::memset(CampaignObjectives::table(), 0xFF, OBJECTIVE_COUNT);
    state->resetAdventure();
    state->resetAdventure();
    EXPECT_FALSE(MapState::isResourceNodeUsed(248, 3));
    EXPECT_EQ(CampaignObjectives::doneCount(), 0) << "a new adventure starts with no objective done";
    for (int32_t objective = 1; objective <= OBJECTIVE_COUNT; ++objective) EXPECT_EQ(CampaignObjectives::get(objective), 0);
    EXPECT_EQ(Script::getGlobal(72), -1);
    EXPECT_EQ(Script::getGlobal(64), 1);
}

TEST_F(MapStateWorld, ThePrologueSampleAreaPreloadsAndItsHeroWalks)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/map_builder/samples/prologue_area1.map");
    const std::string source((std::istreambuf_iterator<char>(in)), {});
    writeArea(source.c_str());
    preloadWithHero(0);
    ASSERT_NE(MapState::getCurrentZone(), nullptr);
    EXPECT_EQ(MapState::getCurrentZone()->getNodeCount(), 6);
    settle();
    host.down = {"Right"};
    for (int i = 0; i < 300 && MapState::getPartyActor()->getCurrentNodeIndex() != 1; ++i) state->update(FRAME);
    EXPECT_EQ(MapState::getPartyActor()->getCurrentNodeIndex(), 1);
}

namespace {

// An adventure tutorial that runs for a number of frames, or stays pending without running.
struct TutorialServices : ScriptServices {
    bool isTutorialActive() override { return pending; }
    bool runAdventureTutorial() override
    {
        if (running <= 0) return false;
        --running;
        return true;
    }
    int32_t running = 0;
    bool pending = false;
};

}  // namespace

TEST_F(MapStateWorld, AnAdventureTutorialHoldsTheScriptsWhileItRunsOrIsPending)
{
    TutorialServices tutorial;
    setScriptServices(&tutorial);
    preloadWithHero();
    settle();
    Script::setGlobal(0, 0);
    ASSERT_NE(Script::startProcessByName("counter", false), nullptr);
    state->update(FRAME);
    const int32_t counted = Script::getGlobal(0);
    EXPECT_GT(counted, 0) << "no tutorial: the scripts run";

    tutorial.running = 3;
    tutorial.pending = true;
    for (int i = 0; i < 3; ++i) state->update(FRAME);
    EXPECT_EQ(tutorial.running, 0);
    EXPECT_EQ(Script::getGlobal(0), counted) << "held while the sequence runs";
    state->update(FRAME);
    EXPECT_EQ(Script::getGlobal(0), counted) << "held while it is pending, even when it does not run";
    tutorial.pending = false;
    state->update(FRAME);
    EXPECT_EQ(Script::getGlobal(0), counted + 1);
    setScriptServices(nullptr);
}
