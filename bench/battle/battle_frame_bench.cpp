// One battle frame on the software device, as the battle draws it: both boards full, both
// players' HUDs, the turn banner holding on screen, the world and HUD layers over a depth-only
// clear. Sprites are the placeholder tool's labelled squares, the HUD texts one baked face.
// Arguments: draw threads and screen height (16:9).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "FontBaker.h"
#include "bench/FrameBench.h"
#include "PlaceholderSprite.h"
#include "device/d3d9_internal.h"
#include "engine/core/PDatabase.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRootNode.h"
#include "engine/utility/PEngineStartup.h"
#include "foundation/DataDigest.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/QuadRenderer.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/SpriteAnimation.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "src/Game/PuzzleState/BattleBanner.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Hud.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/Presentation/BattleView.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "raster/raster.h"
#include "tests/fixtures/SoftwareDevice.h"

namespace {

// The back end with its sprite folders painted, and their sprite-table rows filled, on first use;
// every font the one baked face.
class PlaceholderView : public BattleView {
public:
    // The sprite table holds raw pointers into the strings in `paths`. This body runs before the
    // members are destroyed, so the rows are emptied while those strings still exist and no
    // pointer is left dangling.
    ~PlaceholderView() override
    {
        for (int32_t id : painted) spriteTable[id] = nullptr;
    }
    // Paints a sprite the first time its id is asked for, then leaves the creation to BattleView,
    // which therefore finds the file and the table row in place.
    Sprite* createSprite(int32_t spriteId, float x, float y, int32_t layer) override
    {
        // `insert` reports true for a new id alone, so a repeated id skips the painting. The range
        // test comes first because the id indexes `spriteTable`; an id outside it goes straight to
        // the base class.
        if (spriteId >= 0 && spriteId < SPRITE_TABLE_SIZE && painted.insert(spriteId).second) {
            paths[spriteId] = "res/sprites/battle/" + std::to_string(spriteId) + "/sprite.dds";
            battlesprites::writeSprite("res/sprites/battle", spriteId, 64);
            // A std::map never moves its elements, so this pointer stays valid as more ids are
            // added.
            spriteTable[spriteId] = paths[spriteId].c_str();
        }
        return BattleView::createSprite(spriteId, x, y, layer);
    }
    // Bakes the face into the folder where this font's table is looked for, once per font number,
    // before the base class makes the text. A font with an empty table path is passed on without
    // baking.
    BitmapText* createText(int32_t font) override
    {
        const std::string path = BitmapFont::tablePath(font);
        if (!path.empty() && fonts.insert(font).second) {
            fontbaker::BakedFont baked;
            std::string error;
            fontbaker::bake("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 24, {{32, 126}}, &baked, &error);
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            std::filesystem::create_directories(folder);
            fontbaker::writeFolder(baked, folder.string());
        }
        return BattleView::createText(font);
    }
    // `painted` also tells the destructor which table rows to clear.
    std::set<int32_t> painted, fonts;
    std::map<int32_t, std::string> paths;
};

// Writes the programs to the working folder, then creates two shaders that share one vertex
// program. Returns false when a program does not assemble or either shader is not created; a
// failed first creation skips the second.
bool buildShaders(uint32_t databaseId)
{
    if (!framebench::writeBuilderPrograms({"pass_vert", "pass_frag", "sprite_frag"})) return false;
    ZEMA::PDatabaseLock lock(databaseId, false);
    const char* folder = "res/shaders_win32";
    const bool made =
        ShaderManager::createSinglePassShader(lock.get(), "Passthrough", "pass_vert.cg", "main", "pass_frag.cg", "main",
                                              folder) &&
        ShaderManager::createSinglePassShader(lock.get(), "SpriteShader", "pass_vert.cg", "main", "sprite_frag.cg",
                                              "main", folder);
    ShaderManager::compilePendingShaders();
    ShaderManager::setDefaultShader(lock.get(), "Passthrough");
    return made;
}

// Creates an entity and puts it on the board. The sprites are updated only after a successful
// insertion, so a null entity or a refused cell leaves nothing to update.
void place(GameBoard& board, int32_t kind, int32_t type, int32_t column, int32_t row, int32_t colour)
{
    Entity* e = board.createEntity(kind, type, colour, true, 0);
    if (e && board.insertEntity(e, column, row, false)) e->updateSprites();
}

// The banner's text: string 0 of a one-string file of the first group.
bool writeBannerText()
{
    // The file is two 32-bit numbers, two zero bytes and the text as 16-bit units with a closing
    // zero. These 16 characters are counted as 17 with the terminator, so the file takes 4 + 4 + 2
    // + 34 = 44 bytes.
    const std::u16string text = u"Turn of the test";
    std::vector<uint8_t> file;
    // Lowest byte first, whatever the host's byte order: 17 is written as 11 00 00 00 in hex.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
    };
    put32(uint32_t(text.size() + 1));
    put32(1);
    file.insert(file.end(), {0, 0});
    for (char16_t c : text + u'\0') file.insert(file.end(), {uint8_t(c), uint8_t(c >> 8)});
    framebench::writeBytes(std::string("res/locales/0") + Locale::languageSuffix(0), file);
    Locale::setInitialised();
    return Locale::load(0, 0);
}

void BM_BattleFrame(benchmark::State& state)
{
    d3d9sw::raster::setThreadCount(static_cast<unsigned>(state.range(0)));
    const uint32_t height = static_cast<uint32_t>(state.range(1)), width = framebench::widthOf(state.range(1));
    // Declared ahead of the device so that it is destroyed after it. The relative paths used from
    // here on, such as res/..., resolve inside this folder.
    const framebench::DataFolder folder("tw_battle_frame_bench_");
    GameStateMachine::reset();
    ZEMA::initialize();
    setDataDigestTestEnabled(false);

    twtest::SoftwareDevice screen;
    if (!screen.open("BattleFrameBenchWindow", "battle", width, height)) {
        state.SkipWithError("no device");
        return;
    }
    ZEMA::PResult result = 0;
    const uint32_t databaseId = ZEMA::PDatabase::create("appdb.hier", nullptr, &result);
    setPresentationDatabase(databaseId);
    ThreadedRenderInterfaceAction::setRenderInterface(screen.renderInterface);
    {
        // The lock ends with this block, before buildShaders and hudCamera take locks of their
        // own.
        ZEMA::PDatabaseLock lock(databaseId, false);
        QuadMeshPool::init(lock.get(), 640);
        createApplicationScenes(lock.get());
    }
    initSpriteResourcePools();
    NewSpriteManager::init();
    // There is no return here: after the error the benchmark loop makes no passes, and the
    // teardown below still runs.
    if (!buildShaders(databaseId)) state.SkipWithError("the shaders did not build");

    {
        PlaceholderView view;
        setBattlePresentation(&view);
        Layout::initTables();
        StatusEffects::init();
        Units::loadLevelTables();
        BattleProfileRecord record;
        record.bytes[0] = 100;
        // The players are given pointers to the record and the boards, so those are declared first
        // and outlive them.
        GameBoard leftBoard{0, 8, 6}, rightBoard{1, 8, 6};
        AI left;
        Human right;
        left.init(0, nullptr, &leftBoard, PLAYER_AI, &record);
        right.init(1, nullptr, &rightBoard, PLAYER_HUMAN, &record);
        left.setOpponent(&right, 0);
        right.setOpponent(&left, 0);
        // Both boards full: walls in the front row, units of two kinds and three colours behind.
        for (GameBoard* board : {&leftBoard, &rightBoard})
            for (int32_t column = 0; column < 8; ++column)
                for (int32_t row = 0; row < 6; ++row) {
                    // Neighbours in a row or column never share a colour, so no three line up:
                    // column 2, row 1 gives type 1 + 3 % 2 = 2 and colour 4 % 3 = 1, and column 3
                    // beside it gives colour 2.
                    if (row == 0) place(*board, KIND_WALL, 0, column, row, 0);
                    else place(*board, KIND_UNIT, 1 + (column + row) % 2, column, row, (column + 2 * row) % 3);
                }
        Hud::setHudFrame(1920.0f, 1080.0f, 0.0f, 0.0f);
        BattleBanner::setHudView(1080.0f, true);
        Hud::setupHud(&left);
        Hud::setupHud(&right);
        Hud::updateHud(&left);
        Hud::updateHud(&right);
        if (!writeBannerText()) state.SkipWithError("no banner text");
        view.enableBanner(true, 0, 0, 2);
        // 75 steps of 1/60 s advance the banner by 1.25 s.
        for (int32_t i = 0; i < 75; ++i) view.updateBanner(1.0f / 60.0f);   // into the banner's hold
        NewSpriteManager::updateAll();

        ZEMA::PCameraNode* camera = framebench::hudCamera(databaseId, "hudCameraFixed");
        ZEMA::PCoreD3DRenderInterface* ri = screen.renderInterface;
        framebench::PhaseClock phases;
        // One frame, split into the two phases PhaseClock times. It captures by reference and is
        // reused for the warm-up, the measured loop and the thread comparison.
        const auto frame = [&] {
            phases.time(
                [&] {
                    // The viewport follows the requested height while the camera keeps its 1920 x
                    // 1080 units, so at 720 lines one pixel covers 1.5 units and the layout stays
                    // the same.
                    ri->setViewport(0, 0, width, height);
                    ri->setClearColour(0.1f, 0.1f, 0.1f, 1.0f);
                    ri->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH);
                    renderSceneFast(camera, ri, worldScene->root);
                    renderSceneFast(camera, ri, movingHudScene->root);
                    ri->endScene();
                },
                [&] { d3d9sw::deviceOf(screen.device)->finishDrawingLater(nullptr); });
        };
        frame();   // the first frame loads the sprites
        // Built after the warm-up call, so the CPU time that call spends loading is left out;
        // `phases` skips it too, since start() comes later.
        const framebench::ProcessMeter meter;
        phases.start();
        for (auto _ : state) frame();
        d3d9sw::deviceOf(screen.device)->finishDrawing();   // the last frame's drawing counts too
        // Both reports come before the thread comparison, which draws many more frames. The meter
        // samples the process at the moment of the call, and the clock stops counting in its
        // report, so neither takes those frames in.
        meter.report(state);
        phases.report(state);
        // Returns at once for one thread. Otherwise each round draws two runs of five frames, at
        // most 400 x 10 = 4000 in all, outside the benchmark's timed loop.
        framebench::reportSharedOverAlone(state, static_cast<unsigned>(state.range(0)), frame,
                                            [&] { d3d9sw::deviceOf(screen.device)->finishDrawing(); });
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        // The frame's checksum: the same for every thread count and every speed-up.
        std::vector<uint8_t> pixels;
        if (screen.readFrame(&pixels)) {
            // Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, so the
            // order of the bytes matters as well as their values. The label needs 6 + 16 + 1 = 23
            // characters of the 32.
            uint64_t hash = 14695981039346656037ull;
            for (uint8_t byte : pixels) hash = (hash ^ byte) * 1099511628211ull;
            char label[32];
            std::snprintf(label, sizeof label, "frame %016llx", static_cast<unsigned long long>(hash));
            state.SetLabel(label);
            // The working folder is still the temporary one, so a relative path would be deleted
            // along with it; give an absolute path to keep the pixels.
            if (const char* path = std::getenv("TW_BENCH_FRAME")) framebench::writeBytes(path, pixels);
        }

        // The banner, HUDs and entities go while `view` is still the registered presentation. The
        // registration is withdrawn last, just before `view` goes out of scope.
        view.banner.reset();
        Locale::clear();
        Hud::destroyHud(&left);
        Hud::destroyHud(&right);
        leftBoard.clear();
        rightBoard.clear();
        StatusEffects::removeAll();
        Entity::releaseAll();
        setBattlePresentation(nullptr);
    }
    {
        // The shared pools, fonts, scenes and shaders are released under the lock while the
        // database exists. The block then drops the lock before the database is deleted.
        ZEMA::PDatabaseLock lock(databaseId, false);
        BitmapTextPool::destroyAll();
        NewSpriteManager::shutdown();
        shutdownSpriteResourcePools();
        BitmapFont::releaseAll();
        QuadRenderer::destroyAll();
        QuadMeshPool::releaseAll();
        Scene::releaseAll();
        ShaderManager::shutdown();
    }
    // The queue is emptied before the render interface is taken away, and the device that owns it
    // closes last.
    ThreadedRenderInterfaceAction::clearQueue();
    ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
    ZEMA::PDatabase::deleteDatabase(databaseId);
    screen.close();
}

} // namespace

// Twelve runs: three heights by four thread counts. Real time is used because much of the drawing
// happens on pool threads, which the calling thread's CPU time would miss; the fps rate is
// therefore per wall second.
BENCHMARK(BM_BattleFrame)->Apply(framebench::threadsAndSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
