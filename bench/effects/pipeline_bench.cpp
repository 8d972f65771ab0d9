// The six deferred effect passes of a scene with one material layer and two lights, at 1280x720
// on the software device. Reported: the frame time and each pass's share of it (the device's
// drawing is waited for at every pass boundary, so each pass is charged with its own rasterising).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ShaderBuilder.h"
#include "d3d9.h"
#include "device/d3d9_internal.h"
#include "engine/core/PDatabase.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/scene/PCameraNode.h"
#include "engine/utility/PEngineStartup.h"
#include "foundation/DataDigest.h"
#include "foundation/Effects/FXMaterial.h"
#include "foundation/Effects/FXPipeline.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXShader.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "windows.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

using Clock = std::chrono::steady_clock;

// The software device with a clock at every top-level pass boundary.
class TimedInterface : public ZEMA::PCoreD3DRenderInterface {
public:
    // The depth counter singles out the outermost event, so nested events count towards the pass
    // that encloses them. The settle call comes before the new name is stored. It finds the name
    // empty, charges nobody for the time between passes and only restarts the clock.
    ZEMA::PResult beginEvent(const char* text) override
    {
        if (depth++ == 0) {
            settle();
            current = text;
        }
        return ZEMA::PCoreD3DRenderInterface::beginEvent(text);
    }
    // Closing the outermost event brings depth back to 0, and settle then charges the elapsed time
    // to the stored name. Every beginEvent needs its matching endEvent, or depth never returns to
    // 0 and later passes merge into this one.
    ZEMA::PResult endEvent() override
    {
        if (--depth == 0)
            settle();
        return ZEMA::PCoreD3DRenderInterface::endEvent();
    }
    // Waits for the device, adds the time since the last mark to the current pass and moves the
    // mark. The clock is read after finishDrawing so that queued rasterising falls to the pass
    // that issued it.
    void settle()
    {
        d3d9sw::deviceOf(device)->finishDrawing();
        const Clock::time_point now = Clock::now();
        if (!current.empty() && depth >= 0)
            seconds[current] += std::chrono::duration<double>(now - mark).count();
        // At depth 0 a pass has just ended. Dropping its name keeps the work up to the next pass
        // out of its sum.
        if (depth == 0)
            current.clear();
        mark = now;
    }
    // Has to be set before the first event arrives, because settle waits on it.
    IDirect3DDevice9* device = nullptr;
    int depth = 0;
    std::string current;
    Clock::time_point mark = Clock::now();
    // Seconds by pass name, summed over all frames drawn with this object. A name that comes up
    // again adds to its existing entry.
    std::map<std::string, double> seconds;
};

// Gathers two lights during the plain pass, as light effects do.
struct TwoLights : FXEffect {
    // The argument is taken to be the scene being drawn, without a check, so this effect belongs
    // only under an FXScene.
    void renderPass(void*, void* argument) override
    {
        auto* scene = static_cast<FXScene*>(argument);
        // The scene's other pass kinds are left alone, otherwise the same two lights would be
        // gathered more than once in a frame.
        if (scene->passKind != FXScene::PassPlain)
            return;
        for (int i = 0; i < 2; ++i) {
            FXLightRecord light;
            // One light on each side of the centre: i = 0 gives x = 60 and i = 1 gives x = -60.
            light.position = FXVec3(i ? -60.0f : 60.0f, 20.0f, 0.0f);
            light.currentSize = 128.0f;
            scene->lights.push_back(light);
            // The count is held apart from the vector and has to grow with it.
            ++scene->lightCount;
        }
    }
};

void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps compiled shader bytes unchanged. The temporary stream closes at the end of
    // the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
}

void BM_DeferredPasses(benchmark::State& state)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    // The process id keeps two runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tw_effects_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // All the Data/ paths below are relative, so the working folder must change before anything is
    // written or loaded.
    std::filesystem::current_path(folder);
    ZEMA::initialize();
    setDataDigestTestEnabled(false);
    for (const char* name : {"pass_vert", "pass_frag"}) {
        std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/shader_builder/src/" + name + ".asm");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::string error;
        const std::vector<uint8_t> code = shaderbuilder::assemble(text, &error);
        // The name picks the extension of the compiled program: pass_vert becomes pass_vert.cgvpo
        // and pass_frag becomes pass_frag.cgfpo, each beside its .cg source.
        const bool vertex = std::string(name).find("vert") != std::string::npos;
        writeText(std::string("Data/") + name + ".cg", text);
        writeText(std::string("Data/") + name + (vertex ? ".cgvpo" : ".cgfpo"), std::string(code.begin(), code.end()));
    }
    // All nine effects name the same two programs, so differences between passes do not come from
    // different shader code.
    for (const char* name : {"CellPost", "Glow", "LitScene", "Clear", "Flat", "Final", "Plain", "Light", "Layer"})
        writeText(std::string("Data/") + name + ".fx",
                  "<VShader Param=\"Data/pass_vert.cg\"/><PShader Param=\"Data/pass_frag.cg\"/>");
    writeText("data/light.material",
              "<Object Class=\"class FXMaterial\"><Data><FX Param=\"Data/Light.fx\"/></Data></Object>");

    twtest::SoftwareDevice screen;
    if (!screen.openDevice("EffectsBenchWindow", "effects", kWidth, kHeight)) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DDevice9* device = screen.device;
    // Owned by this function and deleted at the end, after both global pointers to it are cleared.
    auto* ri = new TimedInterface();
    ri->device = device;
    ri->initialize(&screen.record);
    ThreadedRenderInterfaceAction::setRenderInterface(ri);
    setFxRenderInterface(ri);
    FXPipeline::setRenderSize(kWidth, kHeight);
    ZEMA::PResult result = 0;
    const uint32_t databaseId = ZEMA::PDatabase::create("appdb.hier", nullptr, &result);
    setPresentationDatabase(databaseId);
    ZEMA::PCameraNode* camera = nullptr;
    {
        // The lock covers only the creation and set-up of the camera and is released before any
        // frame is drawn.
        ZEMA::PDatabaseLock lock(databaseId, false);
        camera = static_cast<ZEMA::PCameraNode*>(
            lock->createNewObject(&ZEMA::PCameraNode::s_typeRecord, "camera", &result));
        camera->setIsPerspective(false);
        camera->setOrthographicBounds(-1.0f, 1.0f, -1.0f, 1.0f);
        camera->setNearPlane(0.1f);
        camera->setFarPlane(100.0f);
        camera->localMatrix.identity();
        // Places the camera 10 units from the origin along z, a distance between the near plane at
        // 0.1 and the far plane at 100.
        camera->localMatrix.at(2, 3) = 10.0f;
    }
    {
        // The references to scene, material and layer end with this block, before the pipeline and
        // shaders they draw with are torn down.
        FXRef<FXScene> scene(new FXScene());
        FXRef<FXEffect> made;
        FXEffect::loadText(&made, "<Object Class=\"class FXMaterial\"><Data><FX Param=\"Data/Layer.fx\"/></Data></Object>");
        FXRef<FXEffect> layer;
        if (made)
            made->createInstance(&layer);
        if (layer) {
            // At this scale 1000 layer units cover 2 units, the full width of the camera's view
            // from -1 to 1.
            layer->setScale({0.002f, 0.002f, 1.0f});
            scene->addChild(layer.get());
        }
        scene->addChild(FXRef<FXEffect>(new TwoLights()).get());

        double total = 0.0;
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            ri->setViewport(0, 0, kWidth, kHeight);
            ri->beginScene(0);
            scene->renderPass(camera, nullptr);
            ri->endScene();
            // Drawing still pending after endScene belongs to this frame, so it is waited for
            // before the clock is read.
            d3d9sw::deviceOf(device)->finishDrawing();
            total += std::chrono::duration<double>(Clock::now() - start).count();
        }
        const double frames = static_cast<double>(state.iterations() ? state.iterations() : 1);
        state.counters["frame_ms"] = 1000.0 * total / frames;
        // Both sums cover the same frames: a pass with 0.3 s out of 1.2 s reports 0.25. Time
        // between passes is in the total only, so the shares can add up to less than 1.
        for (const auto& [pass, spent] : ri->seconds)
            state.counters["share " + pass] = total > 0.0 ? spent / total : 0.0;
    }
    FXPipeline::destroy();
    FXEditSetup::clearCache();
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        ShaderManager::shutdown();
    }
    // The queue is emptied while the interface still exists, then both globals are cleared, and
    // only then is the object deleted.
    ThreadedRenderInterfaceAction::clearQueue();
    ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
    setFxRenderInterface(nullptr);
    ZEMA::PDatabase::deleteDatabase(databaseId);
    delete ri;
    screen.close();
    // Leave the folder before removing it, as it is still the working folder here.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

} // namespace

// Wall time sets the iteration count, so time spent waiting for the device counts too, not just
// this thread's CPU time.
BENCHMARK(BM_DeferredPasses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
