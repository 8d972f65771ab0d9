// A menu frame on the software device: the sample look's panel with 40 buttons and items, one of
// them focused, drawn through the GUI frame step (the library's pass, the depth refresh) and the
// engine's menu layer; beside it the same frame with no GUI. First argument 0: the empty frame,
// 1: the GUI frame, 2: the GUI frame step alone (nothing drawn), the renderer module's own share;
// the difference between 1 and 0 is what the GUI costs a frame. Then draw threads and screen
// height (16:9): the GUI frame at every pairing, the others on one thread at 720.
#include <benchmark/benchmark.h>

#include <CEGUI/CEGUI.h>

#include <string>

#include "GuiData.h"
#include "bench/FrameBench.h"
#include "device/d3d9_internal.h"
#include "engine/core/PDatabase.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRootNode.h"
#include "engine/utility/PEngineStartup.h"
#include "foundation/DataDigest.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "guirenderer/Gui07.h"
#include "guirenderer/GuiStartup.h"
#include "guirenderer/VorneWidgets.h"
#include "raster/raster.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "tests/guirenderer/MenuCamera.h"

namespace {

// A panel with a grid of 32 buttons and 6 items over it: 40 windows with the sheet.
void buildMenu()
{
    GuiLock lock;
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    CEGUI::Window* sheet = windows.createWindow("DefaultWindow", "sheet");
    sheet->setArea(CEGUI::URect(CEGUI::UDim(0, 0), CEGUI::UDim(0, 0), CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
    CEGUI::Window* panel = windows.createWindow("taharezlook/Panel", "panel");
    panel->setArea(CEGUI::URect(CEGUI::UDim(0, 80), CEGUI::UDim(0, 60), CEGUI::UDim(0, 1840), CEGUI::UDim(0, 1020)));
    sheet->addChild(panel);
    for (int i = 0; i < 38; ++i) {
        const bool item = i >= 32;
        CEGUI::Window* w = windows.createWindow(item ? "taharezlook/HighlightItem" : "taharezlook/Button",
                                                "w" + CEGUI::PropertyHelper<int>::toString(i));
        const float x = 40.0f + float(i % 4) * 420.0f, y = 40.0f + float(i / 4) * 96.0f;
        w->setArea(CEGUI::URect(CEGUI::UDim(0, x), CEGUI::UDim(0, y), CEGUI::UDim(0, x + 380), CEGUI::UDim(0, y + 80)));
        panel->addChild(w);
    }
    static_cast<CEGUI::VorneButton*>(panel->getChildAtIdx(5))->highlight();
    gui07::setGUISheet(sheet);
}

void BM_MenuFrame(benchmark::State& state)
{
    const bool withGui = state.range(0) != 0;
    const bool draw = state.range(0) != 2;
    d3d9sw::raster::setThreadCount(static_cast<unsigned>(state.range(1)));
    const uint32_t height = static_cast<uint32_t>(state.range(2)), width = framebench::widthOf(state.range(2));
    const framebench::DataFolder folder("tw_gui_frame_bench_");
    GameStateMachine::reset();
    ZEMA::initialize();
    setDataDigestTestEnabled(false);
    twtest::SoftwareDevice screen;
    if (!screen.open("GuiFrameBenchWindow", "gui", width, height)) {
        state.SkipWithError("no device");
        return;
    }
    ZEMA::PResult result = 0;
    const uint32_t databaseId = ZEMA::PDatabase::create("appdb.hier", nullptr, &result);
    setPresentationDatabase(databaseId);
    ThreadedRenderInterfaceAction::setRenderInterface(screen.renderInterface);
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        QuadMeshPool::init(lock.get(), 256);
        createApplicationScenes(lock.get());
    }
    if (!framebench::writeBuilderPrograms({"pass_vert", "pass_frag"})) state.SkipWithError("no shader programs");
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        ShaderManager::createSinglePassShader(lock.get(), "Passthrough", "pass_vert.cg", "main", "pass_frag.cg", "main",
                                              "res/shaders_win32");
        ShaderManager::compilePendingShaders();
        ShaderManager::setDefaultShader(lock.get(), "Passthrough");
    }
    std::string error;
    if (!guidata::generate(std::string(TW_SOURCE_DIR) + "/tools/gui_data/src", "res/menus",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &error))
        state.SkipWithError(error.c_str());
    initGui();
    loadDefaultScheme();
    if (withGui) buildMenu();

    ZEMA::PCameraNode* camera = guitest::menuCamera(databaseId);
    ZEMA::PCoreD3DRenderInterface* ri = screen.renderInterface;
    framebench::PhaseClock phases;
    const auto frame = [&] {
        phases.time(
            [&] {
                if (withGui) renderGuiFrame();
                if (!draw) return;
                ri->setViewport(0, 0, width, height);
                ri->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
                ri->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH);
                renderSceneFast(camera, ri, menuScene->root);
                ri->endScene();
            },
            [&] {
                if (draw) d3d9sw::deviceOf(screen.device)->finishDrawingLater(nullptr);
            });
    };
    frame();   // the first frame loads the imagery
    const framebench::ProcessMeter meter;
    phases.start();
    for (auto _ : state) frame();
    d3d9sw::deviceOf(screen.device)->finishDrawing();   // the last frame's drawing counts too
    meter.report(state);
    if (draw) phases.report(state);
    if (draw) framebench::reportSharedOverAlone(state, static_cast<unsigned>(state.range(1)), frame,
                                            [&] { d3d9sw::deviceOf(screen.device)->finishDrawing(); });
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["quads"] = QuadMeshPool::used();

    shutdownGui();
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        QuadMeshPool::releaseAll();
        Scene::releaseAll();
        ShaderManager::shutdown();
    }
    TextureManager_v2::dropUnreferenced();
    ThreadedRenderInterfaceAction::clearQueue();
    ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
    ZEMA::PDatabase::deleteDatabase(databaseId);
    screen.close();
}

} // namespace

void guiArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"gui", "threads", "height"});
    b->Args({0, 1, 720});
    b->Args({2, 1, 720});
    for (int64_t height : {720, 1080, 2160})
        for (int64_t threads : {1, 2, 4, 8}) b->Args({1, threads, height});
}

BENCHMARK(BM_MenuFrame)->Apply(guiArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
