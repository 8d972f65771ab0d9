/*
 * Starts the GUI system, registers the game's window types and renderers, and runs the GUI's share
 * of each frame. Start-up goes from initGui through initCEGUI, and the default scheme is loaded
 * after that; shutdown clears windows and renderers before the system they depend on. The objects
 * handed to the library are kept in globals here and are freed here. The GUI lock guards start-up,
 * shutdown, input and drawing, and the two frame steps first check that no preload is running. The
 * installer at the end only hooks these functions into the start-up loader and the engine.
 */
#include "GuiStartup.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/WindowRendererSets/Core/Module.h>
#include <CEGUI/XMLParserModules/TinyXML/XMLParser.h>

#include <cstdio>

#include "Gui07.h"
#include "VorneRenderer.h"
#include "VorneResourceProvider.h"
#include "VorneWidgets.h"
#include "foundation/DataDigest.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Menu/GuiQuadRenderer.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Startup/StartupSequence.h"
#include "foundation/Util.h"
#include "engine/core/PPlatform.h"

namespace {

// These are made and freed here. The library is given pointers to them, so they have to outlive
// the GUI system; null means not made.
CEGUI::VorneResourceProvider* g_provider = nullptr;
CEGUI::VorneRenderer* g_renderer = nullptr;
CEGUI::CEGUIVorneLogger* g_logger = nullptr;
CEGUI::XMLParser* g_parser = nullptr;
CEGUI::ImageCodec* g_codec = nullptr;
// The first flag says that the system exists, the second that the game's window types and
// renderers are registered as well. The second is set only after the first.
bool g_ceguiInitialised = false;
bool g_guiInitialised = false;
// Indexed by pad number, not by controller slot.
bool g_controllerUsed[4] = {};

// What the window attachments ask of the renderer module.
class QuadRendererLink : public GuiQuadRenderer {
public:
    int32_t drawIndex(const CEGUI::GeometryBuffer& buffer) override { return g_renderer->getDrawIndex(buffer); }
    uint32_t quadCount(const CEGUI::GeometryBuffer& buffer) override { return buffer.getBatchCount(); }
    void setQuadsVisible(CEGUI::GeometryBuffer& buffer, bool visible) override
    {
        static_cast<CEGUI::VorneGeometryBuffer&>(buffer).setQuadsVisible(visible);
    }
    void refreshDepths() override { g_renderer->refreshAllDepths(); }
};
// Calls through g_renderer without a null test, so it may be installed only while the renderer
// exists: initCEGUI sets it last and shutdownCEGUI withdraws it first.
QuadRendererLink g_quadRendererLink;

// shutdownGui removes the renderer factories by these names, so a renderer type added in initGui
// needs its registered name here too.
const char* const kRendererNames[] = {"Falagard/Sprite", "Falagard/EquipButton", "Falagard/SettingButton",
                                      "Falagard/HighlightItem"};

void reportGuiFailure(const char* what, const CEGUI::Exception& e)
{
    logAssert(what, __FILE__, __func__, __LINE__, "%s\n", e.getMessage().c_str());
}

// The main thread's GUI work may run: a preload may be loading windows, and may be waiting for the
// main thread while it holds the GUI lock.
bool mainThreadMayUseGui() { return !GameStateMachine::isPreloading(); }

} // namespace

// ---- the GUI system -------------------------------------------------------------------------------

bool initCEGUI()
{
    // initGui already holds the GUI lock when it calls this, so the lock must allow the same
    // thread to take it again.
    GuiLock lock;
    if (g_ceguiInitialised) return true;
    if (!g_provider) g_provider = new CEGUI::VorneResourceProvider;
    if (!g_renderer) g_renderer = &CEGUI::VorneRenderer::create();
    // Made before the system, so the system uses it instead of writing its own log file.
    if (!g_logger) g_logger = new CEGUI::CEGUIVorneLogger;
    // The library would print every exception it raises; the game reports what it cares about.
    CEGUI::Exception::setStdErrEnabled(false);
    // Parser and codec are made anew for each attempt and deleted if creation fails. Provider,
    // renderer and logger survive a failure and are reused by the next call, which is why only
    // those three are tested for null above.
    g_parser = new CEGUI::TinyXMLParser;
    g_codec = new CEGUI::VorneNullImageCodec;
    CEGUI_TRY { CEGUI::System::create(*g_renderer, g_provider, g_parser, g_codec, nullptr, "", "CEGUI.log"); }
    CEGUI_CATCH(const CEGUI::Exception& e)
    {
        reportGuiFailure("CEGUI::System::create", e);
        delete g_parser;
        delete g_codec;
        g_parser = nullptr;
        g_codec = nullptr;
        return false;
    }
    // Done before any scheme or layout is loaded, because files are looked up through these
    // groups. The parser's schema group can only be set now that the system exists.
    setResourceGroupDirectories();
    setDefaultResourceGroups();
    CEGUI::Logger::getSingleton().setLoggingLevel(CEGUI::Errors);
    // The stock renderers are linked, not loaded by name; the data's root type is an alias.
    getWindowRendererFactoryModule().registerAllFactories();
    CEGUI::WindowFactoryManager& factories = CEGUI::WindowFactoryManager::getSingleton();
    if (!factories.isFactoryPresent("GUISheet")) factories.addWindowTypeAlias("GUISheet", "DefaultWindow");
    setGuiQuadRenderer(&g_quadRendererLink);
    g_ceguiInitialised = true;
    return true;
}

void shutdownCEGUI()
{
    GuiLock lock;
    if (!g_ceguiInitialised) return;
    // Comes first so that window attachments can no longer reach a renderer that is about to be
    // destroyed.
    setGuiQuadRenderer(nullptr);
    gui07::forgetSchemeTextureUses();
    // The shared layouts and schemes go with the system.
    CEGUIManager::forgetAll();
    // The system still uses the parser, codec, logger, renderer and provider while it shuts down,
    // so each of them is freed after it. The library does not delete a parser or codec it was
    // given.
    CEGUI::System::destroy();
    delete g_parser;
    delete g_codec;
    g_parser = nullptr;
    g_codec = nullptr;
    delete g_logger;
    g_logger = nullptr;
    CEGUI::VorneRenderer::destroy(*g_renderer);
    g_renderer = nullptr;
    delete g_provider;
    g_provider = nullptr;
    g_ceguiInitialised = false;
}

bool isCEGUIInitialised() { return g_ceguiInitialised; }

void setResourceGroupDirectories()
{
    if (!g_provider) return;
    static const char* const groups[][2] = {
        {"schemes", "schemes/"},     {"imagesets", "imagesets/"},    {"fonts", "fonts/"},
        {"layouts", "layouts/"},     {"looknfeels", "looknfeel/"},   {"lua_scripts", "lua_scripts/"},
        {"schemas", "xml_schemas/"},
    };
    // Joins the base folder and the group's folder: "layouts" becomes "res/menus/layouts/". Group
    // and folder names can differ, as "looknfeels" maps to "res/menus/looknfeel/".
    for (const auto& group : groups) {
        char directory[1120];
        std::snprintf(directory, sizeof directory, "%s%s", "res/menus/", group[1]);
        g_provider->setResourceGroupDirectory(group[0], directory);
    }
}

void setDefaultResourceGroups()
{
    CEGUI::ImageManager::setImagesetDefaultResourceGroup("imagesets");
    CEGUI::Font::setDefaultResourceGroup("fonts");
    CEGUI::Scheme::setDefaultResourceGroup("schemes");
    CEGUI::WidgetLookManager::setDefaultResourceGroup("looknfeels");
    CEGUI::WindowManager::setDefaultResourceGroup("layouts");
    CEGUI::ScriptModule::setDefaultResourceGroup("lua_scripts");
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    CEGUI::XMLParser* parser = system ? system->getXMLParser() : nullptr;
    // Not every parser has this property, and setting one that is absent throws, hence the test.
    if (parser && parser->isPropertyPresent("SchemaDefaultResourceGroup"))
        parser->setProperty("SchemaDefaultResourceGroup", "schemas");
}

bool loadDefaultScheme()
{
    GuiLock lock;
    if (!gui07::hasSystem()) return false;
    CEGUI_TRY
    {
        CEGUI::Scheme& scheme = gui07::createScheme("taharezlook.scheme", false);
        scheme.loadResources();
    }
    CEGUI_CATCH(const CEGUI::Exception& e)
    {
        reportGuiFailure("loadDefaultScheme", e);
        // Every screen draws with this scheme's looks: without it the menus would not show.
        if (isShippedDataRequired())
            IEngine::stopForData("the GUI scheme taharezlook.scheme, or a file it names, is missing or damaged");
        return false;
    }
    return true;
}

CEGUI::VorneRenderer* guiRenderer() { return g_renderer; }
CEGUI::VorneResourceProvider* guiResourceProvider() { return g_provider; }

// ---- the game's window types and renderers --------------------------------------------------------

void initGui()
{
    GuiLock lock;
    if (g_guiInitialised) return;
    // On failure the flag stays false, so the frame functions keep doing nothing.
    if (!initCEGUI()) return;
    CEGUI_TRY
    {
        using namespace CEGUI;
        WindowFactoryManager::addFactory<TplWindowFactory<VorneButton>>();
        WindowFactoryManager::addFactory<TplWindowFactory<EquipButton>>();
        WindowFactoryManager::addFactory<TplWindowFactory<HighlightItem>>();
        WindowRendererManager::addFactory<TplWindowRendererFactory<FalagardSprite>>();
        WindowRendererManager::addFactory<TplWindowRendererFactory<FalagardEquipButton>>();
        WindowRendererManager::addFactory<TplWindowRendererFactory<FalagardSettingButton>>();
        WindowRendererManager::addFactory<TplWindowRendererFactory<FalagardHighlightItem>>();
    }
    CEGUI_CATCH(const CEGUI::Exception& e)
    {
        reportGuiFailure("initGui", e);
        return;
    }
    g_guiInitialised = true;
}

void shutdownGui()
{
    GuiLock lock;
    if (!g_guiInitialised) return;
    // Windows drawn by the game's renderers must be gone before the renderers' factories are: a
    // window's renderer is given back through its factory when the window dies.
    gui07::setGUISheet(nullptr);
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    // Destroying only moves windows to the dead pool; cleaning the pool really deletes them and
    // gives their renderers back. Both calls must therefore come before the factories are removed.
    windows.destroyAllWindows();
    windows.cleanDeadPool();
    CEGUI::WindowRendererManager& renderers = CEGUI::WindowRendererManager::getSingleton();
    for (const char* name : kRendererNames)
        if (renderers.isFactoryPresent(name)) renderers.removeFactory(name);
    shutdownCEGUI();
    g_guiInitialised = false;
}

bool isGuiInitialised() { return g_guiInitialised; }

// ---- controllers ----------------------------------------------------------------------------------

void markControllerUsed(int32_t slot)
{
    // Marks belong to the pad, not the slot: if slot 0 holds pad 2, entry 2 is set. A result
    // outside 0 to 3, such as -1, is ignored. A mark stays set for the rest of the run.
    const int32_t pad = getPadInSlot(slot);
    if (pad >= 0 && pad <= 3 && !g_controllerUsed[pad]) g_controllerUsed[pad] = true;
}

bool isControllerUsed(int32_t pad) { return pad >= 0 && pad <= 3 && g_controllerUsed[pad]; }

// ---- each frame -------------------------------------------------------------------------------------

bool beginGuiInput(float frameTime)
{
    // Tested before the lock is taken: a preload may hold the lock while waiting for this thread,
    // and blocking on it here would leave both waiting.
    if (!mainThreadMayUseGui()) return false;
    // Locked by hand because the lock has to stay held after this function returns true. The
    // failure path below must release it itself.
    guiMutex().lock();
    if (!g_guiInitialised || !gui07::hasSystem()) {
        guiMutex().unlock();
        return false;
    }
    // A frame time of 0 is replaced so that GUI time still advances; 0.016 passes through as it
    // is.
    gui07::injectTimePulse(frameTime != 0.0f ? frameTime : 0.0001f);
    return true;
}

// Call once after each beginGuiInput that returned true, on the same thread, and not after a
// false, when the lock is not held.
void endGuiInput() { guiMutex().unlock(); }

bool renderGuiFrame()
{
    if (!mainThreadMayUseGui()) return false;
    GuiLock lock;
    // Checked under the lock, since start-up and shutdown change this state while holding it.
    if (!g_guiInitialised || !g_renderer || !gui07::hasSystem()) return false;
    gui07::renderGUI();
    // Every quad's depth, then the sprites and texts attached to windows, follow the drawing order.
    IMenuState::updateAttachments();
    return true;
}

void installGuiModules()
{
    installSpritePathTable();
    Startup::modules().initGui = &initGui;
    // The lambdas drop the bool results. A scheme that fails to load has already been reported
    // inside loadDefaultScheme.
    Startup::modules().loadGuiScheme = [] { loadDefaultScheme(); };
    IEngine::hooks().renderGui = [] { renderGuiFrame(); };
}
