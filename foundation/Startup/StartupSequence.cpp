/*
 * Mounts the game's archives and brings its systems up through a fixed table of steps. loadStartup
 * seeds the random generator and passes the table to runSteps, which retries a step until it
 * returns true and looks at the abort flag before each try. Some steps only start work, and a
 * later step polls until that work is idle. Code from higher layers is reached through the hooks
 * in modules(), which have to be set before the step that calls them. Shared state is the sleep
 * function, the step times and the context lent to the early load.
 */
#include "StartupSequence.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "engine/core/PPlatform.h"
#include "foundation/DataDigest.h"
#include "foundation/FileAccess.h"
#include "foundation/GameStateMachine/GameState.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/InputMapping/InputRemapping.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/ResourceArchive.h"
#include "foundation/Services/SystemAwards.h"
#include "foundation/Services/SystemSaveLoad.h"
#include "foundation/UserConfig.h"
#include "foundation/Util.h"

namespace Startup {
namespace {

void sleepMilliseconds(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Never null, because setSleep swaps a null for the default.
void (*g_sleep)(uint32_t) = &sleepMilliseconds;
// Plain doubles without a lock, so read them once loadStartup has returned.
double g_stepSeconds[STEP_COUNT] = {};

void call(void (*function)())
{
    if (function) function();
}

// A missing archive is allowed: its files are then looked for on the disk, and whatever the game
// cannot do without stops it where it is loaded. An archive that is there but will not open
// (garbage, or cut short) is damaged data: running on would show screens without their files.
void mount(const char* archive, const char* prefix, bool inMemory)
{
    // The catalogue sits beside its archive: "archives/maps.zip" gives "archives/maps.zip.cat".
    char catalogue[128];
    std::snprintf(catalogue, sizeof catalogue, "%s.cat", archive);
    // The disk is asked only after a failed mount, to tell a missing archive from a damaged one.
    if (!mountArchive(archive, prefix, true, inMemory, catalogue) && diskFileExists(archive))
        IEngine::stopForData(std::string("the archive ") + archive + " will not open (damaged or cut short)");
}

bool mountLocales()
{
    mount("archives/locales.zip", "res/locales/", true);
    return true;
}

bool markLocaleInitialised()
{
    Locale::setInitialised();
    return true;
}

// A request with no file only makes sure the save worker has started and drained its queue.
bool queueEmptySaveRequest()
{
    // The worker holds the record until it is done; one from an earlier run is freed only then.
    static SaveLoadRequest* request = nullptr;
    // An aborted run can leave its record still queued. That record then does this step's job, and
    // freeing it would leave the worker with a dangling pointer.
    if (request && !request->isDone()) return true;
    delete request;
    request = new SaveLoadRequest;
    // With an empty file name the delete touches no file and ends as SAVELOAD_FILE_MISSING; that
    // result is not looked at.
    request->op = SaveLoadRequest::OP_DELETE;
    SystemSaveLoad::getInstance().enqueue(request);
    return true;
}

// Asks about the service's queue, not the record from the step before, so other callers' requests
// hold start-up back too.
bool saveServiceIdle() { return !SystemSaveLoad::getInstance().isBusy(); }

bool startAwards()
{
    SystemAwards& awards = SystemAwards::getInstance();
    awards.requestStats(false);
    awards.setEnabled(true);
    return true;
}

// Used twice in the table, once after the awards start and once after their refresh is queued.
bool awardsIdle() { return !SystemAwards::getInstance().hasPending(); }

bool mountMaps() { mount("archives/maps.zip", "res/maps/", false); return true; }
bool mountMenus() { mount("archives/menus.zip", "res/menus/", false); return true; }
bool mountSprites() { mount("archives/sprites.zip", "res/sprites/", false); return true; }
bool mountSystem() { mount("archives/system.zip", "res/system/", true); return true; }
bool mountData() { mount("archives/data.zip", "Data/", false); return true; }

bool mountInputSettings()
{
    mount("archives/default_input_settings.zip", "res/default_input_settings/", false);
    return true;
}

bool createNetwork()
{
    call(modules().createNetworkService);
    call(modules().resetProfiles);
    return true;
}

bool createShaders() { call(modules().createShaders); return true; }
bool createGui() { call(modules().initGui); return true; }
bool startPresence() { call(modules().startPresence); return true; }

// The abort flag is not read between these calls: once begun, the whole group runs.
bool startModules()
{
    call(modules().loadSubtitles);
    call(modules().initBgEffect);
    MusicDirector::init();
    applyUserVolumes();
    defineDefaultInputActions();
    initGameInputMappings();
    call(modules().startGameModules);
    call(modules().createClickableOverlays);
    return true;
}

bool loadScheme() { call(modules().loadGuiScheme); return true; }

bool loadLanguage()
{
    const int32_t language = modules().languageIndex ? modules().languageIndex() : 0;
    // Without its string table every screen would show empty texts.
    if (!Locale::load(0, language) && isShippedDataRequired()) {
        // A null suffix must become "", since adding a null pointer to a std::string is undefined.
        const char* suffix = Locale::languageSuffix(language);
        IEngine::stopForData(std::string("the string table res/locales/0") + (suffix ? suffix : "") +
                             " is missing or damaged");
    }
    buildInputGlyphTables();
    return true;
}

bool refreshAwards()
{
    SystemAwards::getInstance().queueRefresh();
    return true;
}

bool createStates() { call(modules().createStates); return true; }

// Step::run takes no argument, so the context reaches earlyLoad through here. It is null outside
// loadStartup's run.
PreloadContext* g_context = nullptr;

bool earlyLoad()
{
    if (modules().earlyLoadOnce) modules().earlyLoadOnce(g_context);
    return true;
}

// Order matters: each idle step must follow the one that queues its work, and the locales archive
// comes before the language step. With fewer than STEP_COUNT entries the rest would be null
// functions that runSteps would call.
const Step kSteps[STEP_COUNT] = {
    {"locales archive", &mountLocales},
    {"locale initialised", &markLocaleInitialised},
    {"save service request", &queueEmptySaveRequest},
    {"save service idle", &saveServiceIdle},
    {"achievements start", &startAwards},
    {"achievements idle", &awardsIdle},
    {"maps archive", &mountMaps},
    {"menus archive", &mountMenus},
    {"sprites archive", &mountSprites},
    {"system archive", &mountSystem},
    {"data archive", &mountData},
    {"input settings archive", &mountInputSettings},
    {"network and profiles", &createNetwork},
    {"shaders", &createShaders},
    {"gui", &createGui},
    {"presence", &startPresence},
    {"modules", &startModules},
    {"gui scheme", &loadScheme},
    {"language", &loadLanguage},
    {"achievements refresh", &refreshAwards},
    {"achievements idle again", &awardsIdle},
    {"states", &createStates},
    {"early load", &earlyLoad},
};

// A null context counts as never aborted.
bool aborted(PreloadContext* context) { return context && context->isAborted(); }

}  // namespace

Modules& modules()
{
    static Modules installed;
    return installed;
}

// Nothing falls out of the top during the first four bytes, so 01 02 03 04 gives 0x01020304. After
// 80 00 00 00, the first bit of a fifth byte 00 pushes the set bit out and leaves 0x03080308. Zero
// length gives 0.
uint32_t hashBytes(const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool carry = (value & 0x80000000u) != 0;
            value = (value << 1) | ((bytes[i] >> bit) & 1u);
            if (carry) value ^= 0x03080308u;
        }
    }
    return value;
}

void mountBootArchives()
{
    if (!loadDataDigestManifestFromProgram()) return;
    // The program runs in its data folder; in any other folder it would only show a black screen.
    if (!diskFileExists("archives") && !diskFileExists("res")) {
        // The error_code form does not throw; on failure the path is empty and the message says
        // "the working folder".
        std::error_code error;
        const std::string folder = std::filesystem::current_path(error).string();
        IEngine::stopForData("no game data in " + (folder.empty() ? std::string("the working folder") : folder) +
                             " (it holds neither archives/ nor res/)");
        return;
    }
    // Each hook runs after the archives mounted for it: the loading screen follows its images and
    // the shaders, the text overlay follows the fonts.
    mount("archives/loading_screens.zip", "res/loading_screens/", false);
    mount("archives/shaders_win32.zip", "res/shaders_win32/", false);
    call(modules().createDefaultLoadingScreen);
    mount("archives/fonts.zip", "res/fonts/", false);
    call(modules().createTextOverlay);
}

bool runSteps(PreloadContext* context, const Step* list, int32_t count, void (*sleep)(uint32_t), int32_t* stepsRun)
{
    using Clock = std::chrono::steady_clock;
    if (stepsRun) *stepsRun = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Clock::time_point begun = Clock::now();
        for (;;) {
            // Not read again after the last step, so an abort raised during that step still
            // returns true.
            if (aborted(context)) return false;
            if (list[i].run()) break;
            // A null sleep retries at once, without a pause.
            if (sleep) sleep(WAIT_SLEEP_MS);
        }
        // Only the loader's own table is timed; another list would overwrite its figures. Waiting
        // counts too, so two retries at the default sleep add at least 0.2 seconds.
        if (list == kSteps && i < STEP_COUNT)
            g_stepSeconds[i] = std::chrono::duration<double>(Clock::now() - begun).count();
        if (stepsRun) ++*stepsRun;
    }
    return true;
}

uint32_t startupSeed()
{
    char stamp[64] = {};
    ZEMA::PPlatform::formatTimeStamp(stamp, sizeof stamp);
    // The whole buffer is hashed, so it is zeroed first to keep the bytes after the stamp fixed.
    // Two starts within the same second get the same seed.
    return hashBytes(stamp, sizeof stamp);
}

bool loadStartup(PreloadContext* context)
{
    seedRandom(startupSeed());
    call(modules().registerEventListener);
    // Cleared first, so after an abort the steps that did not finish read 0 instead of an earlier
    // run's time.
    std::fill(std::begin(g_stepSeconds), std::end(g_stepSeconds), 0.0);
    g_context = context;
    const bool finished = runSteps(context, kSteps, STEP_COUNT, g_sleep, nullptr);
    g_context = nullptr;
    return finished;
}

const Step* steps() { return kSteps; }

void applyUserVolumes()
{
    UserConfig* config = UserConfig::getInstance();
    if (!config) return;
    // A saved 1.7 is handed on as 1.0 and -0.2 as 0.0; the stored setting itself is not changed.
    const float music = std::clamp(config->getFloat(u"VOLUME_MUSIC"), 0.0f, 1.0f);
    const float sfx = std::clamp(config->getFloat(u"VOLUME_SFX"), 0.0f, 1.0f);
    SoundSystem::setMusicVolume(music);
    SoundSystem::setSfxVolume(sfx);
}

// Indexed like steps(), with STEP_COUNT entries; the next loadStartup overwrites them in place.
const double* stepSeconds() { return g_stepSeconds; }

void setSleep(void (*sleep)(uint32_t milliseconds)) { g_sleep = sleep ? sleep : &sleepMilliseconds; }

}  // namespace Startup
