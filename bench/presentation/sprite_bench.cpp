// 640 animated sprites (the sprite manager's whole pool) updated and drawn once a frame at 1280x720
// on the software device, through the engine as the game draws its world layer. Reported: the frame
// time, and the share of it spent outside the rasteriser (sprite updates, the render walk and the
// draw submission, measured up to the point where the frame waits for the device's drawing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "DdsWriter.h"
#include "bench/FrameBench.h"
#include "SpriteAnimWriter.h"
#include "d3d9.h"
#include "device/d3d9_internal.h"
#include "engine/core/PDatabase.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRootNode.h"
#include "engine/utility/PEngineStartup.h"
#include "foundation/DataDigest.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/SpriteAnimation.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "windows.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// Sets both the size of the quad pool and the number of sprites made, so the two cannot drift
// apart.
constexpr int kSprites = 640;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_AnimatedSprites(benchmark::State& state)
{
    const framebench::DataFolder folder("tw_sprite_bench_");
    ZEMA::initialize();
    setDataDigestTestEnabled(false);

    // A sheet of four 64 x 64 frames, looped at 20 frames a second.
    std::vector<uint8_t> rgba;
    // Alpha steps with the frame: x / 64 gives 0 to 3, hence 60, 120, 180 and 240, so every frame
    // is translucent to a different degree. Green climbs by 4 a row and ends at 252, just inside a
    // byte.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            rgba.insert(rgba.end(), {uint8_t(x), uint8_t(y * 4), uint8_t(255 - x), uint8_t((x / 64 + 1) * 60)});
    framebench::writeBytes("res/sprites/bench/walker/sprite.dds", ddswriter::encode(256, 64, rgba));
    spriteanim::CoordSet coord;
    coord.sheetWidth = 256;
    coord.sheetHeight = 64;
    // The frames lie side by side, at x = 0, 64, 128 and 192, and match the 256 x 64 sheet encoded
    // above.
    for (int i = 0; i < 4; ++i) coord.frames.push_back({0, 0, 0, i * 64, 0, 64, 64});
    framebench::writeBytes("res/sprites/bench/walker/sprite.coord", spriteanim::encodeCoord(coord));
    spriteanim::Animation walk;
    // Four frames of 0.05 seconds make a loop of 0.2 seconds, the span that the random start times
    // below are drawn from.
    for (int i = 0; i < 4; ++i) walk.frames.push_back({i, 0.05f});
    framebench::writeBytes("res/sprites/bench/walker/sprite.anim", spriteanim::encodeAnim({walk}));
    if (!framebench::writeBuilderPrograms({"pass_vert", "pass_frag", "sprite_frag"})) {
        state.SkipWithError("the shaders did not build");
        return;
    }

    twtest::SoftwareDevice screen;
    // The files above are written before the device opens, so an early return up to here has no
    // engine objects to take down.
    if (!screen.openDevice("SpriteBenchWindow", "sprites", kWidth, kHeight)) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DDevice9* device = screen.device;
    // Owned by this function: it is registered for use below, then unregistered and deleted at the
    // end.
    ZEMA::PCoreD3DRenderInterface* ri = ZEMA::createRenderInterface();
    ri->initialize(&screen.record);
    ThreadedRenderInterfaceAction::setRenderInterface(ri);

    ZEMA::PResult result = 0;
    const uint32_t databaseId = ZEMA::PDatabase::create("appdb.hier", nullptr, &result);
    setPresentationDatabase(databaseId);
    ZEMA::PCameraNode* camera = nullptr;
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        // The pool is set up before any sprite is created, and it holds as many quads as there are
        // sprites.
        QuadMeshPool::init(lock.get(), kSprites);
        createApplicationScenes(lock.get());
        ShaderManager::createSinglePassShader(lock.get(), "Passthrough", "pass_vert.cg", "main", "pass_frag.cg", "main",
                                              "res/shaders_win32");
        ShaderManager::createSinglePassShader(lock.get(), "SpriteShader", "pass_vert.cg", "main", "sprite_frag.cg",
                                              "main", "res/shaders_win32");
        ShaderManager::compilePendingShaders();
        ShaderManager::setDefaultShader(lock.get(), "Passthrough");
    }
    camera = framebench::hudCamera(databaseId, "camera");
    initSpriteResourcePools();
    NewSpriteManager::init();
    // A fixed seed gives each run of the same build the same positions and start times, so timings
    // can be compared.
    std::mt19937 random(640u);
    int made = 0;
    for (int i = 0; i < kSprites; ++i) {
        // Positions fall within 0 to 1855 and 0 to 1015. i % 4 deals the sprites evenly over four
        // values, 160 to each.
        Sprite* sprite = NewSpriteManager::createSprite("res/sprites/bench/walker/sprite.dds",
                                                        static_cast<float>(random() % 1856),
                                                        static_cast<float>(random() % 1016), static_cast<int32_t>(i % 4),
                                                        true);
        // The first failure ends the loop, and the count below then falls short of 640.
        if (!sprite) break;
        sprite->playAnimation(0);
        // Each sprite starts at another point of its loop.
        sprite->update(static_cast<float>(random() % 200) / 1000.0f);
        ++made;
    }
    // There is no return here: the library skips the measured loop after an error, and control
    // still reaches the teardown at the end.
    if (made != kSprites) state.SkipWithError("the sprites could not all be made");

    // Fixed at 1/60 second, so the animation advances equally per frame however long a frame
    // really takes.
    IEngine::clampedFrameTime = 1.0f / 60.0f;
    double outside = 0.0, total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        NewSpriteManager::updateAll();
        ri->setViewport(0, 0, kWidth, kHeight);
        ri->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
        ri->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH);
        renderSceneFast(camera, ri, worldScene->root);
        // Taken before endScene, so endScene counts with the wait for the drawing and not with the
        // work outside the rasteriser.
        const auto submitted = std::chrono::steady_clock::now();
        ri->endScene();
        // Waits inside the timed frame, so no drawing carries over into the next one and total
        // covers the whole of it.
        d3d9sw::deviceOf(device)->finishDrawing();
        const auto done = std::chrono::steady_clock::now();
        outside += seconds(submitted - start);
        total += seconds(done - start);
    }
    // Divides by 1 when there were no iterations. For the share below, 2 ms outside in a frame of
    // 8 ms gives 0.25.
    state.counters["frame_ms"] = 1000.0 * total / static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["outside_raster_share"] = total > 0.0 ? outside / total : 0.0;

    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        // The sprites are not destroyed one by one; the manager shuts down first, before the
        // pools, quads and scenes are released.
        NewSpriteManager::shutdown();
        shutdownSpriteResourcePools();
        QuadMeshPool::releaseAll();
        Scene::releaseAll();
        ShaderManager::shutdown();
    }
    // The registration is dropped before ri is deleted, and ri is deleted before the screen
    // closes.
    ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
    ZEMA::PDatabase::deleteDatabase(databaseId);
    delete ri;
    screen.close();
}

} // namespace

// Wall time also counts the wait in finishDrawing, which the main thread's CPU time could miss.
BENCHMARK(BM_AnimatedSprites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
