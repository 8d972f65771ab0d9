// The adventure map's frame on the software device: the map state updates the area (the hero
// walking its road back and forth, four characters, the HUD) and the world and HUD sprites are
// drawn. Arguments: draw threads and screen height (16:9).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "DdsWriter.h"
#include "MapBuilder.h"
#include "bench/FrameBench.h"
#include "d3d9.h"
#include "device/d3d9_internal.h"
#include "engine/core/PDatabase.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRootNode.h"
#include "engine/utility/PEngineStartup.h"
#include "foundation/DataDigest.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/IEngine.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "raster/raster.h"
#include "foundation/Presentation/SpriteAnimation.h"
#include "map_bench_world.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "windows.h"

namespace {

// The area is written beside this number's picture and started under the same number, so the two
// stay in step.
constexpr int32_t kMap = 48;

// Encodes an opaque gradient: red follows x, green follows y, and blue is the tint throughout. The
// casts wrap at 256, so with tint 90 red falls back to 0 at x = 166. Any size works without
// picture files on disk.
std::vector<uint8_t> sheet(uint32_t w, uint32_t h, uint8_t tint)
{
    std::vector<uint8_t> rgba;
    // Four bytes a pixel, widened to size_t before multiplying; the 2048 x 1152 sheet takes
    // 9437184 bytes, reserved at once to avoid regrowing.
    rgba.reserve(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {uint8_t(x + tint), uint8_t(y), tint, 255});
    return ddswriter::encode(w, h, rgba);
}

void BM_MapFrame(benchmark::State& state)
{
    d3d9sw::raster::setThreadCount(static_cast<unsigned>(state.range(0)));
    const uint32_t height = static_cast<uint32_t>(state.range(1)), width = framebench::widthOf(state.range(1));
    const framebench::DataFolder folder("tw_map_bench_");
    ZEMA::initialize();
    setDataDigestTestEnabled(false);

    // The area: the sample road, its picture, and plain sheets for every sprite the map makes.
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/map_builder/samples/prologue_area1.map");
    // Reads the whole file. One that cannot be opened gives an empty string, which goes on to
    // buildMap like any other source.
    const std::string source((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> zone;
    std::string error;
    if (!buildMap(source, zone, error)) {
        state.SkipWithError("the sample area did not build");
        return;
    }
    std::string picture = mapPicturePath(kMap);
    (void)error;
    // Keeps the picture's folder with its slash and swaps the file name, so a path a/b/c.dds gives
    // a/b/map.spl. Without a slash, find_last_of returns npos, npos + 1 wraps to 0, and the bare
    // name remains.
    framebench::writeBytes(picture.substr(0, picture.find_last_of('/') + 1) + "map.spl", zone);
    const std::vector<uint8_t> small = sheet(128, 128, 90);
    // Rows with an empty path are passed over, and the loop stops before the font rows. All the
    // others share one 128 x 128 sheet, encoded once.
    for (int32_t row = 0; row < SPRITE_PATH_FIRST_FONT_ROW; ++row)
        if (*spritePathOfRow(row)) framebench::writeBytes(spritePathOfRow(row), small);
    framebench::writeBytes("res/sprites/bench/map/sprite.dds", sheet(2048, 1152, 40));
    if (!framebench::writeBuilderPrograms({"pass_vert", "pass_frag", "sprite_frag"})) {
        state.SkipWithError("the shaders did not build");
        return;
    }

    twtest::SoftwareDevice screen;
    if (!screen.openDevice("MapBenchWindow", "map", width, height)) {
        state.SkipWithError("no device");
        return;
    }
    // Made here rather than by the screen fixture, so this function also deletes it, before it
    // closes the screen.
    ZEMA::PCoreD3DRenderInterface* ri = ZEMA::createRenderInterface();
    ri->initialize(&screen.record);
    ThreadedRenderInterfaceAction::setRenderInterface(ri);
    ZEMA::PResult result = 0;
    const uint32_t databaseId = ZEMA::PDatabase::create("appdb.hier", nullptr, &result);
    setPresentationDatabase(databaseId);
    {
        // The lock covers only this block; the camera below is made from the database id after the
        // lock is released.
        ZEMA::PDatabaseLock lock(databaseId, false);
        QuadMeshPool::init(lock.get(), 640);
        createApplicationScenes(lock.get());
        ShaderManager::createSinglePassShader(lock.get(), "Passthrough", "pass_vert.cg", "main", "pass_frag.cg", "main",
                                              "res/shaders_win32");
        ShaderManager::createSinglePassShader(lock.get(), "SpriteShader", "pass_vert.cg", "main", "sprite_frag.cg",
                                              "main", "res/shaders_win32");
        // Both shaders are created before this one compile call, and the default is picked by name
        // after it.
        ShaderManager::compilePendingShaders();
        ShaderManager::setDefaultShader(lock.get(), "Passthrough");
    }
    ZEMA::PCameraNode* camera = framebench::hudCamera(databaseId, "camera");
    initSpriteResourcePools();
    NewSpriteManager::init();

    // 1024 and 576 are half the width and height of the 2048 x 1152 sheet written above.
    Sprite* background = NewSpriteManager::createSprite("res/sprites/bench/map/sprite.dds", 1024, 576, 0, true);
    {
        mapbench::start(kMap);
        // The same 1/60 second that is passed to mapbench::frame; updateAll is given no step of
        // its own.
        IEngine::clampedFrameTime = 1.0f / 60.0f;
        framebench::PhaseClock phases;
        // One frame in two timed phases: first the update and the submission, then the hand-over
        // to the device's drawing. The map moves its actors before the sprites update, and both
        // precede the scene walk, so the picture shows this frame's state. The same lambda serves
        // the warm-up, the measured loop and the comparison after it.
        const auto frame = [&] {
            phases.time(
                [&] {
                    mapbench::frame(1.0f / 60.0f);
                    NewSpriteManager::updateAll();
                    ri->setViewport(0, 0, width, height);
                    ri->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
                    ri->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH);
                    renderSceneFast(camera, ri, worldScene->root);
                    ri->endScene();
                },
                [&] { d3d9sw::deviceOf(screen.device)->finishDrawingLater(nullptr); });
        };
        frame();   // the first frame loads the sheets
        double total = 0.0;
        int64_t frames = 0;
        const framebench::ProcessMeter meter;
        phases.start();
        // This clock adds up only the time inside frame(), apart from the library's own timing;
        // the finishDrawing after the loop is not in total, though it comes before the meter
        // reports.
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++frames;
        }
        d3d9sw::deviceOf(screen.device)->finishDrawing();   // the last frame's drawing counts too
        meter.report(state);
        phases.report(state);
        // It is handed the frame itself, so the map state, the sprites and the device must all
        // still be up; that is why stop comes later.
        framebench::reportSharedOverAlone(state, static_cast<unsigned>(state.range(0)), frame,
                                            [&] { d3d9sw::deviceOf(screen.device)->finishDrawing(); });
        // With 120 frames in 0.6 seconds this gives 5 ms and 200 fps. Both counters fall back to 0
        // rather than divide by zero.
        state.counters["frame_ms"] = frames ? 1000.0 * total / double(frames) : 0.0;
        state.counters["fps"] = total > 0.0 ? double(frames) / total : 0.0;
        // stop returns the label and also ends the map state, which has to happen before the
        // sprite manager shuts down below.
        state.SetLabel(mapbench::stop());
    }
    NewSpriteManager::destroySprite(background);
    {
        // Sprites go first, then their resource pools, the quads, the scenes and the shaders, all
        // under the lock. The lock must be gone before the database is deleted.
        ZEMA::PDatabaseLock lock(databaseId, false);
        NewSpriteManager::shutdown();
        shutdownSpriteResourcePools();
        QuadMeshPool::releaseAll();
        Scene::releaseAll();
        ShaderManager::shutdown();
    }
    // Cleared before ri is deleted, so no pointer to a dead interface is left behind.
    ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
    ZEMA::PDatabase::deleteDatabase(databaseId);
    delete ri;
    screen.close();
}

}  // namespace

// Wall time is used because the library's default, the main thread's CPU time, would leave out
// work done on the draw threads.
BENCHMARK(BM_MapFrame)->Apply(framebench::threadsAndSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
