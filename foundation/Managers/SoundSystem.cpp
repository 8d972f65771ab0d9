// The sound system over the FMOD Ex and FMOD Event interfaces. FMOD results are ignored on purpose:
// a missing object (event, group, cue, category) makes an operation stop quietly, nothing else does.
#include "SoundSystem.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

#include "FileAccess.h"
#include "Util.h"
#include "fmod.hpp"
#include "fmod_event.hpp"

namespace {

constexpr unsigned int kRequiredFmodVersion = 0x43201;
constexpr int kLowLevelChannels = 100;
constexpr int kEventChannels = 128;

const char* const kMediaPath = "res\\audioPC\\";
const char* const kSfxProject = "Orvix_SFX.fev";
const char* const kMusicProject = "Orvix_Music.fev";

// The values index kCategoryNames and Module::categories, so the names must keep this order.
// CAT_SFX comes first because it is the parent of the rest, and stopAllCategories starts just
// after it.
enum { CAT_SFX, CAT_ADVENTURE, CAT_ENVIRONMENTS, CAT_UI, CAT_BATTLE, CAT_SPECIAL, CAT_COUNT };
const char* const kCategoryNames[CAT_COUNT] = {
    "SFX", "SFX/Sound/Adventure", "SFX/Sound/Environments", "SFX/Sound/UI", "SFX/Sound/Battle",
    "SFX/Sound/SpecialBattle",
};

// Top groups whose data freeSfxGroups drops.
const char* const kSfxTopGroups[] = {
    "Orvix_SFX/Adventure", "Orvix_SFX/UI", "Orvix_SFX/Battle", "Orvix_SFX/SpecialBattle",
};

enum RequestAction : int32_t { ACTION_START = 0, ACTION_STOP = 1 };

// The record is owned by its slot in Module::groups, while the FMOD group belongs to the event
// system. loadGroup fills the fields by position, so swapping mask and id here would still compile
// and mix them up.
struct SoundGroup {
    std::string name;
    bool loadOnDemand = false;
    int32_t mask = 0;
    int32_t id = 0;
    FMOD::EventGroup* group = nullptr;
};

// Used both for waiting requests and for started events. The instance pointer is not owned, and
// action matters only while the record is pending.
struct SoundInstanceRecord {
    FMOD::Event* instance = nullptr;
    std::string path;
    int32_t action = ACTION_START;
};

struct Module {
    std::atomic<bool> systemsCreated{false};
    // Set last by loadBanks (release) and read first by every per-frame user (acquire): the
    // categories, the music system and the cleared ambience and cue state are published with it.
    std::atomic<bool> banksLoaded{false};
    std::atomic<FMOD::EventSystem*> eventSystem{nullptr};
    std::atomic<FMOD::EventCategory*> categories[CAT_COUNT] = {};
    std::atomic<FMOD::MusicSystem*> musicSystem{nullptr};

    SoundGroup* groups[SoundSystem::GROUP_SLOTS] = {};
    int32_t activeMask = 0;
    FMOD_RESULT lastResult = FMOD_OK;

    // Starts at 1: a handle of 0 could never be stopped by handle, since stopEvent refuses it.
    int32_t handleCounter = 1;
    // A start request waits here until updateInstances finds its event ready, then moves to the
    // active map under the same handle, so the number given to the caller stays good.
    std::map<int32_t, SoundInstanceRecord> pending;
    std::map<int32_t, SoundInstanceRecord> active;

    // At most one ambience is current and one is fading out; the fading one is kept only so that
    // its data can be freed once it falls silent.
    FMOD::Event* ambience = nullptr;
    std::string ambiencePath;
    FMOD::Event* fadingAmbience = nullptr;
    std::string fadingAmbiencePath;

    // The same pair for music: the ending prompt is held until it is inactive and its handle can
    // be released.
    FMOD::MusicPrompt* currentPrompt = nullptr;
    std::string currentCue;
    FMOD::MusicPrompt* endingPrompt = nullptr;
    std::string endingCue;
};

Module& module()
{
    static Module m;
    return m;
}

FMOD::EventSystem* eventSystem()
{
    return module().eventSystem.load(std::memory_order_acquire);
}

bool banksLoaded()
{
    return module().banksLoaded.load(std::memory_order_acquire);
}

FMOD::MusicSystem* musicSystem()
{
    return module().musicSystem.load(std::memory_order_acquire);
}

FMOD::EventCategory* category(int index)
{
    return module().categories[index].load(std::memory_order_acquire);
}

// One shared bit is enough: mask 6 with active mask 2 gives 2, so the data is wanted. A mask of 0
// matches no mode.
bool wantsData(const SoundGroup& group, int32_t activeMask)
{
    return (group.mask & activeMask) != 0;
}

void loadGroupData(SoundGroup& group)
{
    // The load does not block, so events of the group may not be ready yet when they are asked
    // for; updateInstances waits for that.
    module().lastResult = group.group->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_NONBLOCKING);
}

void freeGroupData(SoundGroup& group)
{
    // Null stands for all events of the group, and true waits for data that is still loading.
    module().lastResult = group.group->freeEventData(nullptr, true);
}

// The data is freed first, while the group pointer is still known; deleting the record alone would
// leave the samples loaded.
void releaseGroup(SoundGroup* group)
{
    if (!group)
        return;
    if (group->group)
        group->group->freeEventData(nullptr, true);
    delete group;
}

void releaseSlot(int slot)
{
    Module& m = module();
    releaseGroup(m.groups[slot]);
    m.groups[slot] = nullptr;
}

// Frees a stopped ambience's data through its parent group, so that the environment's samples
// leave memory once it is no longer heard.
void freeEventThroughParent(FMOD::Event* event)
{
    FMOD::EventGroup* parent = nullptr;
    // Names the one event, so the other events of the parent group keep their data.
    if (event->getParentGroup(&parent) == FMOD_OK && parent)
        parent->freeEventData(event, true);
}

// Clears the slot without freeing data; a caller that wants the samples gone calls
// freeEventThroughParent first.
void forgetFadingAmbience()
{
    Module& m = module();
    m.fadingAmbience = nullptr;
    m.fadingAmbiencePath.clear();
}

// Looks up a cue or a parameter by name. On a miss it answers false and leaves id untouched, so
// callers must test the result.
bool findMusicEntity(FMOD::MusicSystem* music, const char* name, bool cue, unsigned int* id)
{
    // Zeroed so that a lookup that fills in nothing leaves a null value, which counts as not
    // found.
    FMOD_MUSIC_ITERATOR it{};
    const FMOD_RESULT r = cue ? music->getCues(&it, name) : music->getParameters(&it, name);
    if (r != FMOD_OK || !it.value)
        return false;
    *id = it.value->id;
    return true;
}

void releaseEndingPrompt()
{
    Module& m = module();
    if (m.endingPrompt)
        m.endingPrompt->release();
    m.endingPrompt = nullptr;
    m.endingCue.clear();
}

// Files a request under a fresh handle; both the handles handed to callers and those of stop
// requests come from the one counter.
int32_t fileRequest(FMOD::Event* instance, const std::string& path, int32_t action)
{
    Module& m = module();
    const int32_t handle = m.handleCounter++;
    // Handles only grow and the map is ordered by them, so updateInstances handles requests in the
    // order they were filed.
    m.pending[handle] = SoundInstanceRecord{instance, path, action};
    return handle;
}

void pruneActiveInstances()
{
    auto& active = module().active;
    for (auto it = active.begin(); it != active.end();) {
        FMOD_EVENT_STATE state = 0;
        bool keep = it->second.instance != nullptr;
        if (keep) {
            const FMOD_RESULT r = it->second.instance->getState(&state);
            // A record is dropped when FMOD no longer knows the instance or it has stopped
            // playing; state stays 0 if the query fails, which also drops it.
            keep = r != FMOD_ERR_INVALID_HANDLE && (state & FMOD_EVENT_STATE_PLAYING) != 0;
        }
        it = keep ? std::next(it) : active.erase(it);
    }
}

void setGameplayCategoriesPaused(bool paused)
{
    // Interface and environment sounds are left out, so they go on while gameplay sounds are
    // paused.
    for (int index : {CAT_BATTLE, CAT_SPECIAL, CAT_ADVENTURE})
        if (FMOD::EventCategory* c = category(index))
            c->setPaused(paused);
}

} // namespace

namespace SoundSystem {

void init()
{
    Module& m = module();

    // The low-level system only probes and prepares the output device; the event system brings up
    // a low-level system of its own, so this one is released once the device has been tried.
    FMOD::System* lowLevel = nullptr;
    FMOD::System_Create(&lowLevel);
    if (lowLevel) {
        unsigned int version = 0;
        lowLevel->getVersion(&version);
        if (version < kRequiredFmodVersion)
            std::printf("Error!  You are using an old version of FMOD %08x.  This program requires %08x\n",
                        version, kRequiredFmodVersion);

        FMOD_CAPS caps = 0;
        FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
        lowLevel->getDriverCaps(0, &caps, nullptr, &speakerMode);
        lowLevel->setSpeakerMode(speakerMode);
        // Emulated hardware output gets a longer buffer chain: 1024 x 10 = 10240 samples, about
        // 213 ms at 48000 Hz, trading delay for fewer drop-outs.
        if (caps & FMOD_CAPS_HARDWARE_EMULATED)
            lowLevel->setDSPBufferSize(1024, 10);

        char driverName[256] = {};
        lowLevel->getDriverInfo(0, driverName, sizeof driverName, nullptr);
        // Guarantees an end for the search below, even if the driver name fills the buffer.
        driverName[sizeof driverName - 1] = '\0';
        if (std::strstr(driverName, "SigmaTel"))
            lowLevel->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_PCMFLOAT, 0, 0, FMOD_DSP_RESAMPLER_LINEAR);

        // Speaker mode, buffer and format must be set before this call. If the output buffer can't
        // be created, one more try is made in plain stereo.
        if (lowLevel->init(kLowLevelChannels, FMOD_INIT_NORMAL, nullptr) == FMOD_ERR_OUTPUT_CREATEBUFFER) {
            lowLevel->setSpeakerMode(FMOD_SPEAKERMODE_STEREO);
            lowLevel->init(kLowLevelChannels, FMOD_INIT_NORMAL, nullptr);
        }
        lowLevel->release();
    }

    FMOD::EventSystem* events = nullptr;
    FMOD::EventSystem_Create(&events);
    if (events)
        events->init(kEventChannels, FMOD_INIT_NORMAL, nullptr, FMOD_EVENT_INIT_NORMAL);
    m.eventSystem.store(events, std::memory_order_release);
    m.systemsCreated.store(true, std::memory_order_release);
}

// Has an effect once until shutdown. The banks count as loaded even without an event system, so
// init must come first, or later calls return without loading anything.
void loadBanks()
{
    Module& m = module();
    if (banksLoaded())
        return;

    // Cleared before the flag is set, so a reader that sees the banks loaded does not find
    // pointers from an earlier run.
    m.currentPrompt = nullptr;
    m.currentCue.clear();
    m.endingPrompt = nullptr;
    m.endingCue.clear();
    m.ambience = nullptr;
    m.ambiencePath.clear();
    forgetFadingAmbience();

    FMOD::EventSystem* events = eventSystem();
    if (events) {
        char mediaPath[1024] = {};
        normalizeResourcePath(kMediaPath, mediaPath, sizeof mediaPath);
        events->setMediaPath(mediaPath);

        // The stand-in's projects carry no key, so none is kept in the program or its settings.
        FMOD_EVENT_LOADINFO info{};
        info.size = sizeof info;
        // The project must be loaded before its categories are asked for, just as the music
        // project below comes before the music system.
        events->load(kSfxProject, &info, nullptr);

        for (int i = 0; i < CAT_COUNT; ++i) {
            // Starts at null on each pass, so a category the project lacks is stored as null and
            // its users skip it.
            FMOD::EventCategory* c = nullptr;
            events->getCategory(kCategoryNames[i], &c);
            m.categories[i].store(c, std::memory_order_release);
        }

        FMOD_EVENT_LOADINFO musicInfo{};
        musicInfo.size = sizeof musicInfo;
        events->load(kMusicProject, &musicInfo, nullptr);

        FMOD::MusicSystem* music = nullptr;
        events->getMusicSystem(&music);
        m.musicSystem.store(music, std::memory_order_release);
    }
    m.banksLoaded.store(true, std::memory_order_release);
}

void shutdown()
{
    Module& m = module();
    // The groups and music data are freed while the event system still exists, because those calls
    // go into it; its release comes after.
    if (banksLoaded()) {
        for (int slot = 0; slot < GROUP_SLOTS; ++slot)
            releaseSlot(slot);
        if (FMOD::MusicSystem* music = musicSystem())
            music->freeSoundData(true);
        m.musicSystem.store(nullptr, std::memory_order_release);
        for (auto& c : m.categories)
            c.store(nullptr, std::memory_order_release);
        m.banksLoaded.store(false, std::memory_order_release);
    }
    FMOD::EventSystem* events = eventSystem();
    if (m.systemsCreated.load(std::memory_order_acquire) && events) {
        events->release();
        m.eventSystem.store(nullptr, std::memory_order_release);
    }
    // Every instance, prompt and ambience pointer belonged to the released system: a later init
    // must not find them.
    m.pending.clear();
    m.active.clear();
    m.ambience = nullptr;
    m.ambiencePath.clear();
    forgetFadingAmbience();
    m.currentPrompt = nullptr;
    m.currentCue.clear();
    m.endingPrompt = nullptr;
    m.endingCue.clear();
}

void update()
{
    Module& m = module();
    if (!banksLoaded())
        return;

    // An ambience that has ended, or was still loading at its first start, is asked for again here
    // in each frame until it plays.
    if (m.ambience) {
        FMOD_EVENT_STATE state = 0;
        if (m.ambience->getState(&state) != FMOD_OK || !(state & FMOD_EVENT_STATE_PLAYING)) {
            // A copy is needed because playAmbience may call stopAmbience, which clears
            // ambiencePath while its text is still being read.
            const std::string path = m.ambiencePath;
            playAmbience(path.c_str());
        }
    }

    if (m.fadingAmbience) {
        FMOD_EVENT_STATE state = 0;
        // If the state can't be read the instance is only forgotten, as asking it for its parent
        // group would be of no use.
        if (m.fadingAmbience->getState(&state) != FMOD_OK) {
            forgetFadingAmbience();
        } else if (!(state & FMOD_EVENT_STATE_PLAYING)) {
            freeEventThroughParent(m.fadingAmbience);
            forgetFadingAmbience();
        }
    }

    // Released only once inactive, so the cue can finish its ending.
    if (m.endingPrompt) {
        bool activeNow = false;
        m.endingPrompt->isActive(&activeNow);
        if (!activeNow)
            releaseEndingPrompt();
    }

    if (FMOD::EventSystem* events = eventSystem()) {
        pruneActiveInstances();
        events->update();
    }
}

// Carries out the filed requests. update does not call this, so events from playEvent stay silent
// until the game loop runs it as well.
void updateInstances()
{
    Module& m = module();
    if (!eventSystem())
        return;
    for (auto it = m.pending.begin(); it != m.pending.end();) {
        SoundInstanceRecord& request = it->second;
        if (request.action == ACTION_STOP) {
            if (request.instance)
                request.instance->stop(false);
            it = m.pending.erase(it);
            continue;
        }
        FMOD_EVENT_STATE state = 0;
        if (request.instance)
            request.instance->getState(&state);
        // Ready events start, failed ones are dropped, and those still loading wait for the next
        // call.
        if (state & FMOD_EVENT_STATE_READY) {
            request.instance->start();
            // Copied before the erase, since request and it->first refer to the pending entry.
            m.active[it->first] = request;
            it = m.pending.erase(it);
        } else if (state & FMOD_EVENT_STATE_ERROR) {
            it = m.pending.erase(it);
        } else {
            ++it;
        }
    }
}

void loadGroup(const char* groupPath, int32_t id, int32_t mask, bool loadOnDemand)
{
    Module& m = module();
    if (!banksLoaded() || !groupPath)
        return;
    int slot = findGroupSlot(id);
    // A path that is already registered is left alone, even when it is asked for under another id
    // or mask.
    for (const SoundGroup* g : m.groups)
        if (g && g->name == groupPath)
            return;
    // A known id reuses its slot and replaces the old group; a new id takes the first empty slot.
    // When all slots are taken the call does nothing.
    if (slot < 0) {
        for (int i = 0; i < GROUP_SLOTS && slot < 0; ++i)
            if (!m.groups[i])
                slot = i;
        if (slot < 0)
            return;
    }
    // The old group goes before the new one is looked up, so the slot stays empty if the new path
    // isn't found.
    if (m.groups[slot])
        releaseSlot(slot);
    FMOD::EventSystem* events = eventSystem();
    if (!events)
        return;
    FMOD::EventGroup* group = nullptr;
    events->getGroup(groupPath, false, &group);
    if (!group)
        return;
    SoundGroup* record = new SoundGroup{groupPath, loadOnDemand, mask, id, group};
    m.groups[slot] = record;
    // On-demand groups are registered without loading, as their events fetch data when they are
    // asked for.
    if (wantsData(*record, m.activeMask) && !loadOnDemand)
        loadGroupData(*record);
}

void unloadGroup(int32_t id)
{
    if (!banksLoaded())
        return;
    const int slot = findGroupSlot(id);
    if (slot >= 0)
        releaseSlot(slot);
}

// Switches the modes whose data stays in memory. Groups outside the mask are freed, on-demand ones
// included, while on-demand groups inside it are left to load by themselves.
void setGroupMask(int32_t mask)
{
    Module& m = module();
    m.activeMask = mask;
    for (SoundGroup* g : m.groups) {
        if (!g)
            continue;
        if (wantsData(*g, mask)) {
            if (!g->loadOnDemand)
                loadGroupData(*g);
        } else {
            freeGroupData(*g);
        }
    }
}

int32_t getGroupMask()
{
    return module().activeMask;
}

void freeSfxGroups()
{
    FMOD::EventSystem* events = eventSystem();
    if (!events)
        return;
    for (const char* path : kSfxTopGroups) {
        FMOD::EventGroup* group = nullptr;
        events->getGroup(path, false, &group);
        if (group)
            group->freeEventData(nullptr, true);
    }
    if (FMOD::MusicSystem* music = musicSystem())
        music->freeSoundData(false);
    // The loop above also freed groups the current modes need; applying the same mask again loads
    // those back.
    setGroupMask(module().activeMask);
}

// loadGroup reuses the slot of a known id, so at most one slot can match; -1 means none.
int32_t findGroupSlot(int32_t id)
{
    const Module& m = module();
    for (int slot = GROUP_SLOTS - 1; slot >= 0; --slot)
        if (m.groups[slot] && m.groups[slot]->id == id)
            return slot;
    return -1;
}

std::string groupSlotPath(int32_t slot)
{
    if (slot < 0 || slot >= GROUP_SLOTS || !module().groups[slot])
        return std::string();
    return module().groups[slot]->name;
}

// Returns a handle, or -1 if nothing was requested. The sound does not start here: the request
// waits until its data is ready.
int32_t playEvent(const char* eventPath)
{
    FMOD::EventSystem* events = eventSystem();
    if (!events || !eventPath)
        return -1;
    // Data tables write "NULL" where an entity has no sound.
    if (std::strcmp(eventPath, "NULL") == 0)
        return -1;
    FMOD::Event* instance = nullptr;
    events->getEvent(eventPath, FMOD_EVENT_NONBLOCKING, &instance);
    if (!instance)
        return -1;
    return fileRequest(instance, eventPath, ACTION_START);
}

int32_t stopEvent(int32_t handle)
{
    Module& m = module();
    if (!eventSystem() || handle < 1)
        return -1;
    // Only started events are searched, so a handle whose event is still loading gives -1 and the
    // event will still start; stopEventByName also drops waiting ones.
    const auto it = m.active.find(handle);
    if (it == m.active.end())
        return -1;
    FMOD_EVENT_STATE state = 0;
    // An event that has already ended counts as stopped: the answer is 1 and no request is filed.
    if (!it->second.instance || it->second.instance->getState(&state) != FMOD_OK ||
        !(state & FMOD_EVENT_STATE_PLAYING))
        return 1;
    // The active record stays until update sees the instance stopped.
    const SoundInstanceRecord record = it->second;
    fileRequest(record.instance, record.path, ACTION_STOP);
    return 1;
}

int32_t stopEventByName(const char* eventPath, int32_t fadeOutMs)
{
    Module& m = module();
    if (!eventSystem() || !eventPath)
        return -1;
    // Drops starts that have not happened yet, so they can't sound after the stop. Waiting stop
    // requests for the path go too, but the loop below files them anew for instances still
    // playing.
    for (auto it = m.pending.begin(); it != m.pending.end();)
        it = it->second.path == eventPath ? m.pending.erase(it) : std::next(it);

    bool found = false;
    // Stop requests are filed into the pending map only, so walking the active map stays valid.
    for (const auto& [handle, record] : m.active) {
        if (record.path != eventPath)
            continue;
        found = true;
        FMOD_EVENT_STATE state = 0;
        if (!record.instance || record.instance->getState(&state) != FMOD_OK ||
            !(state & FMOD_EVENT_STATE_PLAYING))
            continue;
        // -1 keeps the event's own fade time; any other value replaces it before the stop is
        // filed.
        if (fadeOutMs != -1) {
            int fade = fadeOutMs;
            record.instance->setPropertyByIndex(FMOD_EVENTPROPERTY_FADEOUT, &fade, false);
        }
        fileRequest(record.instance, record.path, ACTION_STOP);
    }
    // Reflects started events only: dropping nothing but waiting requests still gives -1.
    return found ? 1 : -1;
}

int32_t playUniqueEvent(const char* eventPath, int32_t fadeOutMs)
{
    // Must come first: after playEvent the new request would be pending under the same path and
    // would be dropped with the old ones.
    stopEventByName(eventPath, fadeOutMs);
    return playEvent(eventPath);
}

void playAmbience(const char* eventPath)
{
    Module& m = module();
    FMOD::EventSystem* events = eventSystem();
    if (!events || !eventPath)
        return;
    if (m.ambience) {
        FMOD_EVENT_STATE state = 0;
        if (m.ambience->getState(&state) == FMOD_OK && state != 0) {
            char* name = nullptr;
            // The path asked for counts as the same ambience when it contains the name of the
            // running event, as "Env/Forest" contains "Forest".
            if (m.ambience->getPropertyByIndex(FMOD_EVENTPROPERTY_NAME, &name, false) == FMOD_OK && name &&
                std::strstr(eventPath, name)) {
                // The same ambience goes on. Its first start fails while its data is still loading
                // (the fetch does not wait), so the frame upkeep starts it here once it is ready.
                if ((state & FMOD_EVENT_STATE_READY) && !(state & FMOD_EVENT_STATE_PLAYING))
                    m.ambience->start();
                return;
            }
        }
    }
    // Clears ambiencePath, so eventPath must not point into that string.
    stopAmbience();
    FMOD::Event* instance = nullptr;
    events->getEvent(eventPath, FMOD_EVENT_NONBLOCKING, &instance);
    if (!instance)
        return;
    instance->start();
    m.ambience = instance;
    m.ambiencePath = eventPath;
}

void stopAmbience()
{
    Module& m = module();
    if (!eventSystem())
        return;
    // There is one fading slot, so an older ambience still fading gives up its data now to make
    // room.
    if (m.fadingAmbience) {
        freeEventThroughParent(m.fadingAmbience);
        forgetFadingAmbience();
    }
    if (m.ambience) {
        m.ambience->stop(false);
        // Moved rather than dropped: update watches it here and frees its data after the fade. The
        // ambience counts as idle from this moment.
        m.fadingAmbience = m.ambience;
        m.fadingAmbiencePath = m.ambiencePath;
        m.ambience = nullptr;
        m.ambiencePath.clear();
    }
}

void setAmbienceParameter(const char* name, float value)
{
    Module& m = module();
    if (!eventSystem() || !m.ambience || !name)
        return;
    // Serves as a check that the instance is still valid before its parameter is looked up; a
    // parameter the event lacks is ignored.
    FMOD_EVENT_STATE state = 0;
    if (m.ambience->getState(&state) != FMOD_OK)
        return;
    FMOD::EventParameter* parameter = nullptr;
    m.ambience->getParameter(name, &parameter);
    if (parameter)
        parameter->setValue(value);
}

void setAmbiencePaused(bool paused)
{
    Module& m = module();
    if (eventSystem() && m.ambience)
        m.ambience->setPaused(paused);
}

bool isAmbienceIdle()
{
    return module().ambience == nullptr;
}

std::string currentAmbiencePath()
{
    return module().ambiencePath;
}

void playMusicCue(const char* cueName)
{
    Module& m = module();
    FMOD::MusicSystem* music = musicSystem();
    if (!music || !cueName)
        return;
    // Frees the ending slot, since the cue now playing may need it just below.
    if (m.endingPrompt)
        releaseEndingPrompt();
    // A cue begun over another one would leave the first playing with no handle left to end it:
    // it ends into the ending slot instead, as stopMusic would leave it.
    if (m.currentPrompt) {
        m.currentPrompt->end();
        m.endingPrompt = m.currentPrompt;
        m.endingCue = m.currentCue;
        m.currentPrompt = nullptr;
        m.currentCue.clear();
    }
    unsigned int cueId = 0;
    // By now the earlier cue has been ended, so an unknown name leaves no current cue.
    if (!findMusicEntity(music, cueName, true, &cueId))
        return;
    FMOD::MusicPrompt* prompt = nullptr;
    music->prepareCue(cueId, &prompt);
    unsigned int parameterId = 0;
    // Set between preparing and beginning the cue, so its random choice is in place from the first
    // note. A step of 257 gives 57.
    if (findMusicEntity(music, "RandomMusic", false, &parameterId))
        music->setParameterValue(parameterId, static_cast<float>(cheapRandomStep() % 100));
    if (prompt)
        prompt->begin();
    // Stays null if the cue could not be prepared; the name is still recorded, but isMusicIdle
    // then reports idle.
    m.currentPrompt = prompt;
    m.currentCue = cueName;
}

void stopMusic()
{
    Module& m = module();
    FMOD::MusicSystem* music = musicSystem();
    if (!music)
        return;
    if (m.currentPrompt)
        m.currentPrompt->end();
    // An ending prompt still waiting for its release is replaced here; release it so that its
    // handle is not lost.
    if (m.endingPrompt && m.endingPrompt != m.currentPrompt)
        m.endingPrompt->release();
    // Without a current prompt this leaves the ending slot empty, which is right because its old
    // prompt was just released.
    m.endingPrompt = m.currentPrompt;
    m.endingCue = m.currentCue;
    m.currentPrompt = nullptr;
    m.currentCue.clear();
    unsigned int stopId = 0;
    // The project's "Stop" cue is prompted on top of ending the prompt; a project without it
    // relies on the ending alone.
    if (findMusicEntity(music, "Stop", true, &stopId)) {
        music->promptCue(stopId);
        m.currentCue.clear();
    }
}

// Looks at the current prompt only. stopMusic moves that prompt to the ending slot, so the music
// is idle straight after it, even while the old cue is still fading.
bool isMusicIdle()
{
    Module& m = module();
    if (!m.currentPrompt)
        return true;
    bool activeNow = false;
    m.currentPrompt->isActive(&activeNow);
    return !activeNow;
}

std::string currentCueName()
{
    return module().currentCue;
}

void pauseMusic()
{
    if (FMOD::MusicSystem* music = musicSystem())
        music->setPaused(true);
}

void resumeMusic()
{
    if (FMOD::MusicSystem* music = musicSystem())
        music->setPaused(false);
}

void resetMusic()
{
    if (FMOD::MusicSystem* music = musicSystem())
        music->reset();
}

void setMusicVolume(float volume)
{
    if (!banksLoaded())
        return;
    if (FMOD::MusicSystem* music = musicSystem())
        music->setVolume(volume);
}

float getMusicVolume()
{
    FMOD::MusicSystem* music = banksLoaded() ? musicSystem() : nullptr;
    float volume = 0.0f;
    if (music)
        music->getVolume(&volume);
    // 0 can mean silence or that there is no music system, so a caller can't tell the two apart.
    return volume;
}

void setSfxVolume(float volume)
{
    // The other categories sit below this one, so a single volume covers them all.
    if (FMOD::EventCategory* sfx = category(CAT_SFX))
        sfx->setVolume(volume);
}

float getSfxVolume()
{
    FMOD::EventCategory* sfx = banksLoaded() ? category(CAT_SFX) : nullptr;
    float volume = 0.0f;
    if (sfx)
        sfx->getVolume(&volume);
    return volume;
}

void stopAllCategories()
{
    // Goes through the five child categories one by one and leaves out the SFX parent at index 0.
    for (int i = CAT_ADVENTURE; i < CAT_COUNT; ++i)
        if (FMOD::EventCategory* c = category(i))
            c->stopAllEvents();
}

void pauseGameplayCategories()
{
    setGameplayCategoriesPaused(true);
}

void resumeGameplayCategories()
{
    setGameplayCategoriesPaused(false);
}

// Null before init and after shutdown. The system stays owned here, so callers must not release it
// or keep the pointer past shutdown.
FMOD::EventSystem* getEventSystem()
{
    return eventSystem();
}

} // namespace SoundSystem
