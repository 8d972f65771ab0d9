// FMOD Event system: projects, groups, categories, event instances and the music system, kept in
// memory and moved on in time by EventSystem::update.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>

#include "internal.h"

namespace fmodsa {
namespace {

// ---- handles -------------------------------------------------------------------------------------
// Instances, their parameters and music prompts are handed out as addresses inside a reserved
// block, never as the objects themselves: a stale handle then finds nothing instead of freed memory,
// and a new object never answers to an old handle until the block has wrapped around.

constexpr uint32_t kHandleSpace = 1u << 22;
alignas(16) unsigned char g_handleArena[kHandleSpace];

enum class HandleKind { Instance, Parameter, Prompt };

struct HandleRef {
    HandleKind kind;
    void* target;
    int index;
};

std::unordered_map<uint32_t, HandleRef> g_handles;
uint32_t g_nextHandle = 1;

uint32_t newHandle(HandleKind kind, void* target, int index = 0)
{
    auto advance = [] { g_nextHandle = g_nextHandle + 1 >= kHandleSpace ? 1 : g_nextHandle + 1; };
    while (g_handles.count(g_nextHandle))
        advance();
    const uint32_t h = g_nextHandle;
    advance();
    g_handles.emplace(h, HandleRef{kind, target, index});
    return h;
}

void dropHandle(uint32_t& h)
{
    if (h != 0)
        g_handles.erase(h);
    h = 0;
}

template <class T>
T* handlePointer(uint32_t h)
{
    return reinterpret_cast<T*>(g_handleArena + h);
}

const HandleRef* findHandle(const void* p, HandleKind kind)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t base = reinterpret_cast<uintptr_t>(g_handleArena);
    if (a < base || a - base >= kHandleSpace)
        return nullptr;
    auto it = g_handles.find(static_cast<uint32_t>(a - base));
    if (it == g_handles.end() || it->second.kind != kind)
        return nullptr;
    return &it->second;
}

// ---- state ---------------------------------------------------------------------------------------

struct SystemImpl;
struct EventDef;

struct CategoryImpl : FMOD::EventCategory {
    std::string name;
    CategoryImpl* parent = nullptr;
    std::vector<std::unique_ptr<CategoryImpl>> children;
    float volume = 1.0f;
    bool paused = false;
    SystemImpl* sys = nullptr;
};

struct GroupImpl : FMOD::EventGroup {
    std::string path;   // full, project name first
    GroupImpl* parent = nullptr;
    std::vector<GroupImpl*> children;
    std::vector<EventDef*> events;
    SystemImpl* sys = nullptr;
};

struct ProjectImpl : FMOD::EventProject {
    std::string name;
};

enum class Data { Unloaded, Pending, Loaded, Failed };

struct Instance {
    uint32_t handle = 0;
    EventDef* def = nullptr;
    uint64_t seq = 0;
    enum class Load { Loading, Ready, Error } load = Load::Loading;
    bool playing = false;
    bool paused = false;
    bool stopping = false;
    double elapsed = 0.0;
    double fadeLeft = 0.0;
    double fadeTotal = 0.0;
    double lastTick = 0.0;
    float volume = 1.0f;
    int fadeoutOverride = -1;
    std::vector<float> params;
    std::vector<uint32_t> paramHandles;
    uint64_t voice = 0;
    std::shared_ptr<const Samples> samples;
};

struct EventDef {
    std::string path;
    std::string name;
    GroupImpl* group = nullptr;
    CategoryImpl* category = nullptr;
    double length = 0.0;
    bool lengthGiven = false;
    bool loop = false;
    std::string wavFile;
    double start = 0.0;
    int fadeoutMs = 0;
    float volume = 1.0f;
    int maxInstances = 8;
    std::vector<ParamDesc> params;
    Data data = Data::Unloaded;
    unsigned serial = 0;   // bumped on every free so that a load in flight is thrown away
    std::shared_ptr<const Samples> samples;
    std::vector<std::unique_ptr<Instance>> instances;   // oldest first
};

struct Cue {
    FMOD_MUSIC_ENTITY entity{};
    std::string name;
    double length = 0.0;
    bool timed = false;   // false: plays until ended
    bool loop = false;
    std::string wavFile;
    double start = 0.0;
    float volume = 1.0f;
    int fadeoutMs = 0;
    std::shared_ptr<Stream> nextStream;   // opened ahead for the next begin
    bool failed = false;
    unsigned serial = 0;
};

struct MusicParam {
    FMOD_MUSIC_ENTITY entity{};
    std::string name;
    float min = 0.0f, max = 1.0f, initial = 0.0f, value = 0.0f;
};

struct MusicImpl;

struct Prompt {
    uint32_t handle = 0;   // 0: started by promptCue, gone once it has finished
    MusicImpl* music = nullptr;
    Cue* cue = nullptr;
    enum class State { Prepared, Active, Ending, Done } state = State::Prepared;
    double elapsed = 0.0;
    double endLeft = 0.0;
    double endTotal = 0.0;
    double lastTick = 0.0;
    uint64_t voice = 0;
    std::shared_ptr<Stream> stream;
};

struct MusicImpl : FMOD::MusicSystem {
    SystemImpl* sys = nullptr;
    std::vector<std::unique_ptr<Cue>> cues;
    std::vector<std::unique_ptr<MusicParam>> params;
    std::vector<std::unique_ptr<Prompt>> prompts;
    float volume = 1.0f;
    bool paused = false;
};

struct SystemImpl : FMOD::EventSystem {
    bool initialised = false;
    std::string mediaPath;
    std::vector<std::unique_ptr<ProjectImpl>> projects;
    std::map<std::string, std::unique_ptr<GroupImpl>> groups;
    std::map<std::string, std::unique_ptr<EventDef>> events;
    CategoryImpl master;
    MusicImpl music;
    uint64_t nextSeq = 1;
    uint64_t nextVoice = 1;
    Mixer mixer;
    Streamer streamer;
    AudioOutput output;

    SystemImpl()
    {
        master.name = "master";
        master.sys = this;
        music.sys = this;
    }
};

// With TARNWICK_SOUND_LOG set, every event start and cue begin leaves a line in that file: what
// played and whether its file gave a sound ("sound"), nothing audible ("silent"), could not be read
// ("missing"), or none was described ("none"), with the loudest sample of an event's sound ("-" for a
// streamed cue, whose samples are not known ahead). Called with the state lock held.
void soundLog(const char* kind, const std::string& name, const std::string& file, float peak, bool streamed)
{
    static FILE* log = [] {
        const char* path = std::getenv("TARNWICK_SOUND_LOG");
        return path && *path ? std::fopen(path, "w") : nullptr;
    }();
    if (!log)
        return;
    const char* status = file.empty() ? "none" : peak < 0.0f ? "missing" : peak == 0.0f ? "silent" : "sound";
    char level[32] = "-";
    if (!streamed)
        std::snprintf(level, sizeof level, "%.4f", std::max(peak, 0.0f));
    std::fprintf(log, "%s %s %s %s %s\n", kind, name.c_str(), file.empty() ? "-" : file.c_str(), status, level);
    std::fflush(log);
}

SystemImpl* impl(FMOD::EventSystem* s) { return static_cast<SystemImpl*>(s); }
GroupImpl* impl(FMOD::EventGroup* g) { return static_cast<GroupImpl*>(g); }
CategoryImpl* impl(FMOD::EventCategory* c) { return static_cast<CategoryImpl*>(c); }
MusicImpl* impl(FMOD::MusicSystem* m) { return static_cast<MusicImpl*>(m); }

Instance* instanceOf(const FMOD::Event* e)
{
    const HandleRef* ref = findHandle(e, HandleKind::Instance);
    return ref ? static_cast<Instance*>(ref->target) : nullptr;
}

Prompt* promptOf(const FMOD::MusicPrompt* p)
{
    const HandleRef* ref = findHandle(p, HandleKind::Prompt);
    return ref ? static_cast<Prompt*>(ref->target) : nullptr;
}

SystemImpl* systemOf(const EventDef* def) { return def->group->sys; }

// ---- categories --------------------------------------------------------------------------------

bool categoryPaused(const CategoryImpl* c)
{
    for (; c; c = c->parent)
        if (c->paused)
            return true;
    return false;
}

float categoryVolume(const CategoryImpl* c)
{
    float v = 1.0f;
    for (; c; c = c->parent)
        v *= c->volume;
    return v;
}

bool within(const CategoryImpl* c, const CategoryImpl* root)
{
    for (; c; c = c->parent)
        if (c == root)
            return true;
    return false;
}

std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream in(path);
    for (std::string part; std::getline(in, part, '/');)
        parts.push_back(part);
    return parts;
}

CategoryImpl* findCategory(SystemImpl* s, const std::string& path, bool create)
{
    if (path == "master")
        return &s->master;
    CategoryImpl* c = &s->master;
    for (const std::string& part : splitPath(path)) {
        if (part.empty())
            return nullptr;
        auto it = std::find_if(c->children.begin(), c->children.end(),
                               [&](const auto& child) { return child->name == part; });
        if (it != c->children.end()) {
            c = it->get();
            continue;
        }
        if (!create)
            return nullptr;
        auto child = std::make_unique<CategoryImpl>();
        child->name = part;
        child->parent = c;
        child->sys = s;
        c->children.push_back(std::move(child));
        c = c->children.back().get();
    }
    return c;
}

// ---- instances and voices --------------------------------------------------------------------

void stopNow(Instance* inst)
{
    inst->playing = false;
    inst->stopping = false;
}

// Forgets the instance: its handles stop answering.
void invalidate(Instance* inst)
{
    dropHandle(inst->handle);
    for (uint32_t& h : inst->paramHandles)
        dropHandle(h);
    auto& list = inst->def->instances;
    list.erase(std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == inst; }));
}

void freeData(EventDef* def)
{
    while (!def->instances.empty())
        invalidate(def->instances.front().get());
    def->samples.reset();
    def->data = Data::Unloaded;
    ++def->serial;
}

void syncVoices(SystemImpl* s)
{
    std::map<uint64_t, VoiceState> wanted;
    for (auto& [path, def] : s->events) {
        for (auto& inst : def->instances) {
            if (!inst->playing || !inst->samples)
                continue;
            VoiceState v;
            v.samples = inst->samples;
            v.loop = def->loop;
            v.audible = !inst->paused && !categoryPaused(def->category);
            v.gain = inst->volume * def->volume * categoryVolume(def->category);
            if (inst->stopping && inst->fadeTotal > 0.0)
                v.gain *= static_cast<float>(std::clamp(inst->fadeLeft / inst->fadeTotal, 0.0, 1.0));
            wanted.emplace(inst->voice, std::move(v));
        }
    }
    for (auto& p : s->music.prompts) {
        if ((p->state != Prompt::State::Active && p->state != Prompt::State::Ending) || !p->stream)
            continue;
        VoiceState v;
        v.stream = p->stream;
        v.loop = p->cue->loop;
        v.audible = !s->music.paused;
        v.gain = s->music.volume * p->cue->volume;
        if (p->state == Prompt::State::Ending && p->endTotal > 0.0)
            v.gain *= static_cast<float>(std::clamp(p->endLeft / p->endTotal, 0.0, 1.0));
        wanted.emplace(p->voice, std::move(v));
    }
    s->mixer.sync(std::move(wanted));
}

void advanceInstance(Instance* inst, double now)
{
    if (!inst->playing)
        return;
    const double dt = std::max(0.0, now - inst->lastTick);
    inst->lastTick = now;
    if (inst->paused || categoryPaused(inst->def->category))
        return;
    inst->elapsed += dt;
    if (!inst->def->loop && inst->elapsed >= inst->def->length) {
        stopNow(inst);
        return;
    }
    if (inst->stopping) {
        inst->fadeLeft -= dt;
        if (inst->fadeLeft <= 0.0)
            stopNow(inst);
    }
}

void advanceMusic(MusicImpl& m, double now)
{
    for (auto& p : m.prompts) {
        if (p->state != Prompt::State::Active && p->state != Prompt::State::Ending)
            continue;
        const double dt = std::max(0.0, now - p->lastTick);
        p->lastTick = now;
        if (m.paused)
            continue;
        p->elapsed += dt;
        if (p->state == Prompt::State::Active) {
            if (!p->cue->loop && p->cue->timed && p->elapsed >= p->cue->length)
                p->state = Prompt::State::Done;
        } else {
            p->endLeft -= dt;
            if (p->endLeft <= 0.0)
                p->state = Prompt::State::Done;
        }
    }
    m.prompts.erase(std::remove_if(m.prompts.begin(), m.prompts.end(),
                                   [](const auto& p) { return p->handle == 0 && p->state == Prompt::State::Done; }),
                    m.prompts.end());
}

// ---- sample data -----------------------------------------------------------------------------
// Files are read with the lock released so that a loading thread never holds up update; whatever
// was freed meanwhile (serial changed) is dropped.

void fetchEventData(Lock& lock, const std::vector<EventDef*>& defs)
{
    struct Job {
        EventDef* def;
        unsigned serial;
        std::string path;
        double start;
        double length;   // 0: the whole file
        bool loop;
        std::shared_ptr<const Samples> samples;
    };
    std::vector<Job> jobs;
    for (EventDef* def : defs) {
        if (def->data == Data::Loaded || def->data == Data::Failed)
            continue;
        if (def->wavFile.empty()) {
            def->data = Data::Loaded;
            continue;
        }
        def->data = Data::Pending;
        jobs.push_back({def, def->serial, def->wavFile, def->start, def->lengthGiven ? def->length : 0.0, def->loop, nullptr});
    }
    if (jobs.empty())
        return;
    lock.unlock();
    for (Job& job : jobs)
        job.samples = loadSamples(job.path, job.start, job.length, job.loop);
    lock.lock();
    for (Job& job : jobs) {
        EventDef* def = job.def;
        if (def->serial != job.serial || def->data != Data::Pending)
            continue;
        if (!job.samples) {
            def->data = Data::Failed;
            std::fprintf(stderr, "fmod: cannot read '%s' for event '%s'\n", job.path.c_str(), def->path.c_str());
            continue;
        }
        def->samples = job.samples;
        def->data = Data::Loaded;
        if (!def->lengthGiven)
            def->length = static_cast<double>(job.samples->frames()) / FMODTest::kMixRate;
    }
}

// Opens the stream the cue's next begin plays, unless one is waiting already.
void fetchCueData(Lock& lock, Cue* cue)
{
    if (cue->wavFile.empty() || cue->nextStream || cue->failed)
        return;
    const std::string path = cue->wavFile;
    const unsigned serial = cue->serial;
    const double start = cue->start;
    const double length = cue->timed ? cue->length : 0.0;
    const bool loop = cue->loop;
    lock.unlock();
    std::shared_ptr<Stream> stream = Stream::open(path, start, length, loop);
    lock.lock();
    if (cue->serial != serial || cue->nextStream || cue->failed)
        return;
    if (!stream) {
        cue->failed = true;
        std::fprintf(stderr, "fmod: cannot read '%s' for cue '%s'\n", path.c_str(), cue->name.c_str());
        return;
    }
    cue->nextStream = std::move(stream);
    if (!cue->timed) {
        cue->timed = true;
        cue->length = cue->nextStream->seconds();
    }
}

// ---- events -----------------------------------------------------------------------------------

FMOD_RESULT getEventLocked(Lock& lock, SystemImpl* s, const std::string& path, FMOD_EVENT_MODE mode,
                           FMOD::Event** event)
{
    if (!event)
        return FMOD_ERR_INVALID_PARAM;
    *event = nullptr;
    if (!s->initialised)
        return FMOD_ERR_UNINITIALIZED;
    auto it = s->events.find(path);
    if (it == s->events.end())
        return FMOD_ERR_EVENT_NOTFOUND;
    EventDef* def = it->second.get();
    const bool blocking = (mode & FMOD_EVENT_NONBLOCKING) == 0;
    if (blocking) {
        fetchEventData(lock, {def});
        if (def->data == Data::Failed)
            return FMOD_ERR_FILE_BAD;
        if (def->data != Data::Loaded)
            return FMOD_ERR_EVENT_FAILED;
    } else if (def->data == Data::Unloaded) {
        def->data = Data::Pending;
    }
    if (static_cast<int>(def->instances.size()) >= def->maxInstances) {
        // Steal the oldest instance, one that is not playing if there is any.
        auto victim = std::find_if(def->instances.begin(), def->instances.end(),
                                   [](const auto& i) { return !i->playing; });
        invalidate(victim != def->instances.end() ? victim->get() : def->instances.front().get());
        syncVoices(s);
    }
    auto inst = std::make_unique<Instance>();
    inst->def = def;
    inst->seq = s->nextSeq++;
    inst->load = blocking ? Instance::Load::Ready : Instance::Load::Loading;
    for (const ParamDesc& p : def->params)
        inst->params.push_back(p.value);
    inst->paramHandles.assign(def->params.size(), 0);
    inst->handle = newHandle(HandleKind::Instance, inst.get());
    *event = handlePointer<FMOD::Event>(inst->handle);
    def->instances.push_back(std::move(inst));
    return FMOD_OK;
}

void collectDefs(GroupImpl* g, std::vector<EventDef*>& out)
{
    out.insert(out.end(), g->events.begin(), g->events.end());
    for (GroupImpl* child : g->children)
        collectDefs(child, out);
}

bool inGroup(const GroupImpl* g, const GroupImpl* root)
{
    for (; g; g = g->parent)
        if (g == root)
            return true;
    return false;
}

// ---- projects ---------------------------------------------------------------------------------

GroupImpl* ensureGroup(SystemImpl* s, const std::string& project, const std::string& path)
{
    GroupImpl* parent = nullptr;
    std::string full = project;
    for (const std::string& part : splitPath(path)) {
        full += "/" + part;
        auto& slot = s->groups[full];
        if (!slot) {
            slot = std::make_unique<GroupImpl>();
            slot->path = full;
            slot->parent = parent;
            slot->sys = s;
            if (parent)
                parent->children.push_back(slot.get());
        }
        parent = slot.get();
    }
    return parent;
}

// Ids given in the description are kept; the others take the lowest free ones.
template <class Entry>
bool assignIds(std::vector<unsigned>& ids, const std::vector<Entry>& existing, std::string& error)
{
    std::set<unsigned> used;
    for (const auto& e : existing)
        used.insert(e->entity.id);
    for (unsigned id : ids)
        if (id != 0 && !used.insert(id).second) {
            error = "id " + std::to_string(id) + " used twice";
            return false;
        }
    unsigned next = 1;
    for (unsigned& id : ids) {
        if (id != 0)
            continue;
        while (used.count(next))
            ++next;
        id = next;
        used.insert(next);
    }
    return true;
}

template <class Entry, class Desc>
bool uniqueNames(const std::vector<Entry>& existing, const std::vector<Desc>& added, std::string& error)
{
    std::set<std::string> names;
    for (const auto& e : existing)
        names.insert(e->name);
    for (const auto& d : added)
        if (!names.insert(d.name).second) {
            error = "'" + d.name + "' defined twice";
            return false;
        }
    return true;
}

std::string joinPath(const std::string& dir, const std::string& file)
{
    return dir.empty() ? file : dir + "/" + file;
}

// Adds a parsed project; everything is checked before anything changes.
FMOD_RESULT mergeProject(SystemImpl* s, const ProjectDesc& desc, const std::string& dir, ProjectImpl** out,
                         std::string& error)
{
    for (auto& p : s->projects)
        if (p->name == desc.name) {
            *out = p.get();
            return FMOD_OK;
        }
    std::set<std::string> paths;
    for (const EventDesc& e : desc.events)
        if (!paths.insert(e.group + "/" + e.name).second) {
            error = "event '" + e.group + "/" + e.name + "' defined twice";
            return FMOD_ERR_FILE_BAD;
        }
    std::vector<unsigned> cueIds, paramIds;
    for (const CueDesc& c : desc.cues)
        cueIds.push_back(c.id);
    for (const ParamDesc& p : desc.musicParams)
        paramIds.push_back(p.id);
    if (!uniqueNames(s->music.cues, desc.cues, error) || !uniqueNames(s->music.params, desc.musicParams, error) ||
        !assignIds(cueIds, s->music.cues, error) || !assignIds(paramIds, s->music.params, error))
        return FMOD_ERR_FILE_BAD;

    auto project = std::make_unique<ProjectImpl>();
    project->name = desc.name;
    for (const CategoryDesc& c : desc.categories) {
        CategoryImpl* cat = findCategory(s, c.path, true);
        if (c.volumeGiven)
            cat->volume = c.volume;
    }
    for (const std::string& g : desc.groups)
        ensureGroup(s, desc.name, g);
    for (const EventDesc& e : desc.events) {
        auto def = std::make_unique<EventDef>();
        def->name = e.name;
        def->group = ensureGroup(s, desc.name, e.group);
        def->path = def->group->path + "/" + e.name;
        def->category = e.category.empty() ? &s->master : findCategory(s, e.category, true);
        def->length = e.length;
        def->lengthGiven = e.lengthGiven;
        def->loop = e.loop;
        def->wavFile = e.wav.empty() ? std::string() : joinPath(dir, e.wav);
        def->start = e.start;
        def->fadeoutMs = e.fadeoutMs;
        def->volume = e.volume;
        def->maxInstances = e.maxInstances;
        def->params = e.params;
        def->group->events.push_back(def.get());
        s->events[def->path] = std::move(def);
    }
    for (size_t i = 0; i < desc.cues.size(); ++i) {
        const CueDesc& c = desc.cues[i];
        auto cue = std::make_unique<Cue>();
        cue->name = c.name;
        cue->entity.name = cue->name.c_str();
        cue->entity.id = cueIds[i];
        cue->length = c.length;
        cue->timed = c.lengthGiven;
        cue->loop = c.loop;
        cue->wavFile = c.wav.empty() ? std::string() : joinPath(dir, c.wav);
        cue->start = c.start;
        cue->volume = c.volume;
        cue->fadeoutMs = c.fadeoutMs;
        s->music.cues.push_back(std::move(cue));
    }
    for (size_t i = 0; i < desc.musicParams.size(); ++i) {
        const ParamDesc& d = desc.musicParams[i];
        auto p = std::make_unique<MusicParam>();
        p->name = d.name;
        p->entity.name = p->name.c_str();
        p->entity.id = paramIds[i];
        p->min = d.min;
        p->max = d.max;
        p->initial = p->value = d.value;
        s->music.params.push_back(std::move(p));
    }
    *out = project.get();
    s->projects.push_back(std::move(project));
    return FMOD_OK;
}

bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// ---- music ------------------------------------------------------------------------------------

bool matches(const char* filter, const std::string& name)
{
    return !filter || !*filter || name == filter;
}

template <class Entry>
const FMOD_MUSIC_ENTITY* nextMatch(const std::vector<std::unique_ptr<Entry>>& list, const char* filter,
                                   const FMOD_MUSIC_ENTITY* after)
{
    size_t i = 0;
    if (after) {
        while (i < list.size() && &list[i]->entity != after)
            ++i;
        ++i;
    }
    for (; i < list.size(); ++i)
        if (matches(filter, list[i]->name))
            return &list[i]->entity;
    return nullptr;
}

Cue* findCue(MusicImpl* m, FMOD_MUSIC_CUE_ID id)
{
    for (auto& c : m->cues)
        if (c->entity.id == id)
            return c.get();
    return nullptr;
}

void beginPrompt(Prompt* p)
{
    SystemImpl* s = p->music->sys;
    p->state = Prompt::State::Active;
    p->elapsed = 0.0;
    p->lastTick = clockNow();
    p->stream = std::move(p->cue->nextStream);
    if (p->stream)
        s->streamer.add(p->stream);
    soundLog("cue", p->cue->name, p->cue->wavFile, p->stream ? 1.0f : -1.0f, true);
    p->voice = s->nextVoice++;
    syncVoices(s);
}

void dropPrompt(Prompt* p)
{
    auto& list = p->music->prompts;
    dropHandle(p->handle);
    list.erase(std::find_if(list.begin(), list.end(), [&](const auto& q) { return q.get() == p; }));
}

// Runs `fn` with the lock held on the live instance behind an event handle.
template <class Fn>
FMOD_RESULT onInstance(const FMOD::Event* event, Fn&& fn)
{
    Lock lock(stateMutex());
    Instance* inst = instanceOf(event);
    return inst ? fn(inst) : FMOD_ERR_INVALID_HANDLE;
}

template <class T>
FMOD_RESULT setOnInstance(const FMOD::Event* event, T Instance::*field, T value)
{
    return onInstance(event, [&](Instance* inst) -> FMOD_RESULT {
        inst->*field = value;
        syncVoices(systemOf(inst->def));
        return FMOD_OK;
    });
}

template <class T>
FMOD_RESULT readFromInstance(const FMOD::Event* event, T Instance::*field, T* out)
{
    if (!out)
        return FMOD_ERR_INVALID_PARAM;
    return onInstance(event, [&](Instance* inst) -> FMOD_RESULT {
        *out = inst->*field;
        return FMOD_OK;
    });
}

template <class Fn>
FMOD_RESULT onParameter(const FMOD::EventParameter* parameter, Fn&& fn)
{
    Lock lock(stateMutex());
    const HandleRef* ref = findHandle(parameter, HandleKind::Parameter);
    if (!ref)
        return FMOD_ERR_INVALID_HANDLE;
    Instance* inst = static_cast<Instance*>(ref->target);
    return fn(inst, inst->def->params[static_cast<size_t>(ref->index)], ref->index);
}

// Volume and pause of a category or of the music system: both are heard through the voices.
template <class Owner>
FMOD_RESULT setVolumeOf(Owner* owner, float volume)
{
    if (!(volume >= 0.0f))
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    owner->volume = volume;
    syncVoices(owner->sys);
    return FMOD_OK;
}

template <class Owner>
FMOD_RESULT setPausedOf(Owner* owner, bool paused)
{
    Lock lock(stateMutex());
    owner->paused = paused;
    syncVoices(owner->sys);
    return FMOD_OK;
}

template <class Value>
FMOD_RESULT readLocked(const Value& source, Value* out)
{
    if (!out)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    *out = source;
    return FMOD_OK;
}

// First (after == null) or next entity of a cue or parameter list matching the iterator's filter.
template <class Entry>
FMOD_RESULT iterate(const std::vector<std::unique_ptr<Entry>>& list, FMOD_MUSIC_ITERATOR* it, bool first,
                    const char* filter)
{
    if (!it)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    if (first) {
        it->filter = filter;
        it->value = nextMatch(list, filter, nullptr);
    } else if (it->value) {
        it->value = nextMatch(list, it->filter, it->value);
    }
    return FMOD_OK;
}

} // namespace
} // namespace fmodsa

using namespace fmodsa;

namespace FMOD {

// ---- EventSystem ----------------------------------------------------------------------------------

FMOD_RESULT EventSystem_Create(EventSystem** eventsystem)
{
    if (!eventsystem)
        return FMOD_ERR_INVALID_PARAM;
    *eventsystem = new SystemImpl;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::init(int maxchannels, FMOD_INITFLAGS, void*, FMOD_EVENT_INITFLAGS)
{
    if (maxchannels < 0)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    SystemImpl* s = impl(this);
    if (s->initialised)
        return FMOD_ERR_INITIALIZED;
    s->initialised = true;
    quietDecoderWarnings();
    s->output.open(&s->mixer);
    return FMOD_OK;
}

FMOD_RESULT EventSystem::release()
{
    Lock lock(stateMutex());
    SystemImpl* s = impl(this);
    s->output.close();
    s->streamer.stop();
    for (auto& [path, def] : s->events)
        freeData(def.get());
    while (!s->music.prompts.empty())
        dropPrompt(s->music.prompts.front().get());
    delete s;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::update()
{
    Lock lock(stateMutex());
    SystemImpl* s = impl(this);
    if (!s->initialised)
        return FMOD_ERR_UNINITIALIZED;
    // Instances fetched from now on wait for the next update.
    const uint64_t firstUnseen = s->nextSeq;
    std::vector<EventDef*> pending;
    for (auto& [path, def] : s->events)
        if (def->data == Data::Pending)
            pending.push_back(def.get());
    fetchEventData(lock, pending);
    const double now = clockNow();
    for (auto& [path, def] : s->events) {
        for (auto& inst : def->instances) {
            if (inst->load == Instance::Load::Loading && inst->seq < firstUnseen) {
                if (def->data == Data::Loaded)
                    inst->load = Instance::Load::Ready;
                else if (def->data == Data::Failed)
                    inst->load = Instance::Load::Error;
            }
            advanceInstance(inst.get(), now);
        }
    }
    advanceMusic(s->music, now);
    syncVoices(s);
    return FMOD_OK;
}

FMOD_RESULT EventSystem::setMediaPath(const char* path)
{
    if (!path)
        return FMOD_ERR_INVALID_PARAM;
    std::string media = slashes(path);
    if (!media.empty() && media.back() != '/')
        media += '/';
    Lock lock(stateMutex());
    impl(this)->mediaPath = media;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::load(const char* name, FMOD_EVENT_LOADINFO* loadinfo, EventProject** project)
{
    if (project)
        *project = nullptr;
    if (!name || !*name)
        return FMOD_ERR_INVALID_PARAM;
    std::string key;
    bool keyGiven = false;
    if (loadinfo) {
        const size_t size = loadinfo->size;
        if (size >= offsetof(FMOD_EVENT_LOADINFO, loadfrommemory_length) + sizeof(unsigned) &&
            loadinfo->loadfrommemory_length != 0)
            return FMOD_ERR_INVALID_PARAM;
        if (size >= offsetof(FMOD_EVENT_LOADINFO, encryptionkey) + sizeof(char*) && loadinfo->encryptionkey) {
            key = loadinfo->encryptionkey;
            keyGiven = true;
        }
    }
    Lock lock(stateMutex());
    SystemImpl* s = impl(this);
    if (!s->initialised)
        return FMOD_ERR_UNINITIALIZED;
    const std::string file = slashes(name);
    const std::string projectPath = file.front() == '/' ? file : s->mediaPath + file;
    lock.unlock();

    const std::string descPath = projectPath + ".txt";
    std::string text;
    if (!readFile(descPath, text)) {
        std::fprintf(stderr, "fmod: no project description '%s'\n", descPath.c_str());
        return FMOD_ERR_FILE_NOTFOUND;
    }
    ProjectDesc desc;
    std::string error;
    if (!parseDescription(text, desc, error)) {
        std::fprintf(stderr, "fmod: %s: %s\n", descPath.c_str(), error.c_str());
        return FMOD_ERR_FILE_BAD;
    }
    const size_t slash = projectPath.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : projectPath.substr(0, slash);
    if (desc.name.empty()) {
        desc.name = slash == std::string::npos ? projectPath : projectPath.substr(slash + 1);
        desc.name = desc.name.substr(0, desc.name.find('.'));
    }
    if (desc.hasKey && (!keyGiven || key != desc.key)) {
        std::fprintf(stderr, "fmod: %s: the project key does not match\n", descPath.c_str());
        return FMOD_ERR_FILE_BAD;
    }

    lock.lock();
    ProjectImpl* loaded = nullptr;
    const FMOD_RESULT r = mergeProject(s, desc, dir, &loaded, error);
    if (r != FMOD_OK) {
        std::fprintf(stderr, "fmod: %s: %s\n", descPath.c_str(), error.c_str());
        return r;
    }
    if (project)
        *project = loaded;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getGroup(const char* name, bool, EventGroup** group)
{
    if (!name || !group)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    Lock lock(stateMutex());
    SystemImpl* s = impl(this);
    auto it = s->groups.find(name);
    if (it == s->groups.end())
        return FMOD_ERR_EVENT_NOTFOUND;
    *group = it->second.get();
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getEvent(const char* name, FMOD_EVENT_MODE mode, Event** event)
{
    if (!name)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    return getEventLocked(lock, impl(this), name, mode, event);
}

FMOD_RESULT EventSystem::getCategory(const char* name, EventCategory** category)
{
    if (!name || !category)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    *category = findCategory(impl(this), name, false);
    return *category ? FMOD_OK : FMOD_ERR_EVENT_NOTFOUND;
}

FMOD_RESULT EventSystem::getMusicSystem(MusicSystem** musicsystem)
{
    if (!musicsystem)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    SystemImpl* s = impl(this);
    if (!s->initialised) {
        *musicsystem = nullptr;
        return FMOD_ERR_UNINITIALIZED;
    }
    *musicsystem = &s->music;
    return FMOD_OK;
}

// ---- Event ------------------------------------------------------------------------------------

FMOD_RESULT Event::start()
{
    return onInstance(this, [&](Instance* inst) -> FMOD_RESULT {
        if (inst->load == Instance::Load::Loading)
            return FMOD_ERR_NOTREADY;
        if (inst->load == Instance::Load::Error)
            return FMOD_ERR_EVENT_FAILED;
        SystemImpl* s = systemOf(inst->def);
        inst->playing = true;
        inst->stopping = false;
        inst->elapsed = 0.0;
        inst->lastTick = clockNow();
        inst->samples = inst->def->samples;
        soundLog("event", inst->def->path, inst->def->wavFile, inst->samples ? inst->samples->peak : -1.0f, false);
        inst->voice = s->nextVoice++;
        syncVoices(s);
        return FMOD_OK;
    });
}

FMOD_RESULT Event::stop(bool immediate)
{
    return onInstance(this, [&](Instance* inst) -> FMOD_RESULT {
        if (!inst->playing)
            return FMOD_OK;
        const int fadeMs = inst->fadeoutOverride >= 0 ? inst->fadeoutOverride : inst->def->fadeoutMs;
        if (immediate || fadeMs <= 0) {
            stopNow(inst);
        } else if (!inst->stopping) {
            inst->stopping = true;
            inst->fadeTotal = inst->fadeLeft = fadeMs / 1000.0;
        }
        syncVoices(systemOf(inst->def));
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getState(FMOD_EVENT_STATE* state)
{
    if (!state)
        return FMOD_ERR_INVALID_PARAM;
    return onInstance(this, [&](Instance* inst) -> FMOD_RESULT {
        switch (inst->load) {
        case Instance::Load::Loading: *state = FMOD_EVENT_STATE_LOADING; break;
        case Instance::Load::Error: *state = FMOD_EVENT_STATE_ERROR; break;
        case Instance::Load::Ready:
            *state = FMOD_EVENT_STATE_READY | (inst->playing ? FMOD_EVENT_STATE_PLAYING : 0u);
            break;
        }
        return FMOD_OK;
    });
}

FMOD_RESULT Event::setPaused(bool paused) { return setOnInstance(this, &Instance::paused, paused); }

FMOD_RESULT Event::getPaused(bool* paused) { return readFromInstance(this, &Instance::paused, paused); }

FMOD_RESULT Event::setVolume(float volume)
{
    if (!(volume >= 0.0f))
        return FMOD_ERR_INVALID_PARAM;
    return setOnInstance(this, &Instance::volume, volume);
}

FMOD_RESULT Event::getVolume(float* volume) { return readFromInstance(this, &Instance::volume, volume); }

FMOD_RESULT Event::getParentGroup(EventGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    return onInstance(this, [&](Instance* inst) -> FMOD_RESULT {
        *group = inst->def->group;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getParameter(const char* name, EventParameter** parameter)
{
    if (!name || !parameter)
        return FMOD_ERR_INVALID_PARAM;
    *parameter = nullptr;
    return onInstance(this, [&](Instance* inst) -> FMOD_RESULT {
        const auto& params = inst->def->params;
        for (size_t i = 0; i < params.size(); ++i) {
            if (params[i].name != name)
                continue;
            uint32_t& h = inst->paramHandles[i];
            if (h == 0)
                h = newHandle(HandleKind::Parameter, inst, static_cast<int>(i));
            *parameter = handlePointer<EventParameter>(h);
            return FMOD_OK;
        }
        return FMOD_ERR_EVENT_NOTFOUND;
    });
}

FMOD_RESULT Event::getPropertyByIndex(int propertyindex, void* value, bool this_instance)
{
    if (!value)
        return FMOD_ERR_INVALID_PARAM;
    return onInstance(this, [&](Instance* inst) -> FMOD_RESULT {
        switch (propertyindex) {
        case FMOD_EVENTPROPERTY_NAME:
            *static_cast<char**>(value) = inst->def->name.data();
            return FMOD_OK;
        case FMOD_EVENTPROPERTY_FADEOUT:
            *static_cast<int*>(value) =
                this_instance && inst->fadeoutOverride >= 0 ? inst->fadeoutOverride : inst->def->fadeoutMs;
            return FMOD_OK;
        default:
            return FMOD_ERR_INVALID_PARAM;
        }
    });
}

FMOD_RESULT Event::setPropertyByIndex(int propertyindex, void* value, bool this_instance)
{
    if (!value || propertyindex != FMOD_EVENTPROPERTY_FADEOUT)
        return FMOD_ERR_INVALID_PARAM;
    const int ms = *static_cast<const int*>(value);
    if (ms < 0)
        return FMOD_ERR_INVALID_PARAM;
    return onInstance(this, [&](Instance* inst) -> FMOD_RESULT {
        if (this_instance)
            inst->fadeoutOverride = ms;
        else
            inst->def->fadeoutMs = ms;
        return FMOD_OK;
    });
}

// ---- EventParameter -----------------------------------------------------------------------------

FMOD_RESULT EventParameter::setValue(float value)
{
    if (value != value)
        return FMOD_ERR_INVALID_PARAM;
    return onParameter(this, [&](Instance* inst, const ParamDesc& desc, int index) -> FMOD_RESULT {
        inst->params[index] = std::clamp(value, desc.min, desc.max);
        return FMOD_OK;
    });
}

FMOD_RESULT EventParameter::getValue(float* value)
{
    if (!value)
        return FMOD_ERR_INVALID_PARAM;
    return onParameter(this, [&](Instance* inst, const ParamDesc&, int index) -> FMOD_RESULT {
        *value = inst->params[index];
        return FMOD_OK;
    });
}

FMOD_RESULT EventParameter::getRange(float* rangemin, float* rangemax)
{
    return onParameter(this, [&](Instance*, const ParamDesc& desc, int) -> FMOD_RESULT {
        if (rangemin)
            *rangemin = desc.min;
        if (rangemax)
            *rangemax = desc.max;
        return FMOD_OK;
    });
}

// ---- EventGroup ---------------------------------------------------------------------------------

FMOD_RESULT EventGroup::loadEventData(FMOD_EVENT_RESOURCE, FMOD_EVENT_MODE)
{
    // Both modes read the files at once on the calling thread (a loading thread, in practice), with
    // the lock released meanwhile.
    Lock lock(stateMutex());
    std::vector<EventDef*> defs;
    collectDefs(impl(this), defs);
    fetchEventData(lock, defs);
    return FMOD_OK;
}

FMOD_RESULT EventGroup::freeEventData(Event* event, bool)
{
    Lock lock(stateMutex());
    GroupImpl* g = impl(this);
    std::vector<EventDef*> defs;
    if (event) {
        Instance* inst = instanceOf(event);
        if (!inst)
            return FMOD_ERR_INVALID_HANDLE;
        if (!inGroup(inst->def->group, g))
            return FMOD_ERR_INVALID_PARAM;
        defs.push_back(inst->def);
    } else {
        collectDefs(g, defs);
    }
    for (EventDef* def : defs)
        freeData(def);
    syncVoices(g->sys);
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getEvent(const char* name, FMOD_EVENT_MODE mode, Event** event)
{
    if (!name)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    GroupImpl* g = impl(this);
    return getEventLocked(lock, g->sys, g->path + "/" + name, mode, event);
}

// ---- EventCategory --------------------------------------------------------------------------------

FMOD_RESULT EventCategory::stopAllEvents()
{
    Lock lock(stateMutex());
    CategoryImpl* c = impl(this);
    for (auto& [path, def] : c->sys->events)
        if (within(def->category, c))
            for (auto& inst : def->instances)
                stopNow(inst.get());
    syncVoices(c->sys);
    return FMOD_OK;
}

FMOD_RESULT EventCategory::setVolume(float volume) { return setVolumeOf(impl(this), volume); }

FMOD_RESULT EventCategory::getVolume(float* volume) { return readLocked(impl(this)->volume, volume); }

FMOD_RESULT EventCategory::setPaused(bool paused) { return setPausedOf(impl(this), paused); }

FMOD_RESULT EventCategory::getPaused(bool* paused) { return readLocked(impl(this)->paused, paused); }

// ---- MusicSystem ------------------------------------------------------------------------------

FMOD_RESULT MusicSystem::reset()
{
    Lock lock(stateMutex());
    MusicImpl* m = impl(this);
    for (auto& p : m->prompts)
        p->state = Prompt::State::Done;
    m->prompts.erase(std::remove_if(m->prompts.begin(), m->prompts.end(), [](const auto& p) { return p->handle == 0; }),
                     m->prompts.end());
    for (auto& p : m->params)
        p->value = p->initial;
    syncVoices(m->sys);
    return FMOD_OK;
}

FMOD_RESULT MusicSystem::setVolume(float volume) { return setVolumeOf(impl(this), volume); }

FMOD_RESULT MusicSystem::getVolume(float* volume) { return readLocked(impl(this)->volume, volume); }

FMOD_RESULT MusicSystem::setPaused(bool paused) { return setPausedOf(impl(this), paused); }

FMOD_RESULT MusicSystem::getPaused(bool* paused) { return readLocked(impl(this)->paused, paused); }

FMOD_RESULT MusicSystem::getCues(FMOD_MUSIC_ITERATOR* it, const char* filter)
{
    return iterate(impl(this)->cues, it, true, filter);
}

FMOD_RESULT MusicSystem::getNextCue(FMOD_MUSIC_ITERATOR* it)
{
    return iterate(impl(this)->cues, it, false, nullptr);
}

FMOD_RESULT MusicSystem::getParameters(FMOD_MUSIC_ITERATOR* it, const char* filter)
{
    return iterate(impl(this)->params, it, true, filter);
}

FMOD_RESULT MusicSystem::getNextParameter(FMOD_MUSIC_ITERATOR* it)
{
    return iterate(impl(this)->params, it, false, nullptr);
}

FMOD_RESULT MusicSystem::prepareCue(FMOD_MUSIC_CUE_ID id, MusicPrompt** prompt)
{
    if (!prompt)
        return FMOD_ERR_INVALID_PARAM;
    *prompt = nullptr;
    Lock lock(stateMutex());
    MusicImpl* m = impl(this);
    Cue* cue = findCue(m, id);
    if (!cue)
        return FMOD_ERR_INVALID_PARAM;
    fetchCueData(lock, cue);
    auto p = std::make_unique<Prompt>();
    p->music = m;
    p->cue = cue;
    p->handle = newHandle(HandleKind::Prompt, p.get());
    *prompt = handlePointer<MusicPrompt>(p->handle);
    m->prompts.push_back(std::move(p));
    return FMOD_OK;
}

FMOD_RESULT MusicSystem::promptCue(FMOD_MUSIC_CUE_ID id)
{
    Lock lock(stateMutex());
    MusicImpl* m = impl(this);
    Cue* cue = findCue(m, id);
    if (!cue)
        return FMOD_ERR_INVALID_PARAM;
    fetchCueData(lock, cue);
    auto p = std::make_unique<Prompt>();
    p->music = m;
    p->cue = cue;
    m->prompts.push_back(std::move(p));
    beginPrompt(m->prompts.back().get());
    return FMOD_OK;
}

FMOD_RESULT MusicSystem::setParameterValue(FMOD_MUSIC_PARAM_ID id, float value)
{
    if (value != value)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    for (auto& p : impl(this)->params)
        if (p->entity.id == id) {
            p->value = std::clamp(value, p->min, p->max);
            return FMOD_OK;
        }
    return FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT MusicSystem::getParameterValue(FMOD_MUSIC_PARAM_ID id, float* value)
{
    if (!value)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    for (auto& p : impl(this)->params)
        if (p->entity.id == id) {
            *value = p->value;
            return FMOD_OK;
        }
    return FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT MusicSystem::freeSoundData(bool)
{
    // Cues that are sounding keep their streams until they finish; the next begin opens the file again.
    Lock lock(stateMutex());
    for (auto& c : impl(this)->cues) {
        c->nextStream.reset();
        c->failed = false;
        ++c->serial;
    }
    return FMOD_OK;
}

// ---- MusicPrompt ----------------------------------------------------------------------------------

FMOD_RESULT MusicPrompt::begin()
{
    Lock lock(stateMutex());
    Prompt* p = promptOf(this);
    if (!p)
        return FMOD_ERR_INVALID_HANDLE;
    if (p->state == Prompt::State::Active)
        return FMOD_OK;
    fetchCueData(lock, p->cue);
    p = promptOf(this);   // the lock was let go while the file was read
    if (!p)
        return FMOD_ERR_INVALID_HANDLE;
    beginPrompt(p);
    return FMOD_OK;
}

FMOD_RESULT MusicPrompt::end()
{
    Lock lock(stateMutex());
    Prompt* p = promptOf(this);
    if (!p)
        return FMOD_ERR_INVALID_HANDLE;
    if (p->state != Prompt::State::Active)
        return FMOD_OK;
    // Inactive once an update has let the cue's fade-out pass (the next update when it has none).
    p->state = Prompt::State::Ending;
    p->endTotal = p->endLeft = p->cue->fadeoutMs / 1000.0;
    syncVoices(p->music->sys);
    return FMOD_OK;
}

FMOD_RESULT MusicPrompt::isActive(bool* active)
{
    if (!active)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    Prompt* p = promptOf(this);
    if (!p)
        return FMOD_ERR_INVALID_HANDLE;
    *active = p->state == Prompt::State::Active || p->state == Prompt::State::Ending;
    return FMOD_OK;
}

FMOD_RESULT MusicPrompt::release()
{
    Lock lock(stateMutex());
    Prompt* p = promptOf(this);
    if (!p)
        return FMOD_ERR_INVALID_HANDLE;
    SystemImpl* s = p->music->sys;
    dropPrompt(p);
    syncVoices(s);
    return FMOD_OK;
}

} // namespace FMOD

extern "C" FMOD_RESULT FMOD_EventSystem_Create(FMOD_EVENTSYSTEM** eventsystem)
{
    return FMOD::EventSystem_Create(eventsystem);
}

extern "C" FMOD_RESULT FMOD_EventSystem_Release(FMOD_EVENTSYSTEM* eventsystem)
{
    return eventsystem ? eventsystem->release() : FMOD_ERR_INVALID_PARAM;
}

// ---- test hooks -----------------------------------------------------------------------------------

namespace FMODTest {

void mix(FMOD::EventSystem* system, float* out, int frames)
{
    // By hand nothing waits for the stream thread: every stream is decoded far enough first.
    for (const auto& stream : impl(system)->mixer.streams())
        stream->fill(static_cast<size_t>(frames));
    impl(system)->mixer.mix(out, frames);
}

bool isEventDataLoaded(FMOD::EventSystem* system, const char* eventPath)
{
    Lock lock(stateMutex());
    auto it = impl(system)->events.find(eventPath);
    return it != impl(system)->events.end() && it->second->data == Data::Loaded;
}

int playingCount(FMOD::EventSystem* system, const char* eventPath)
{
    Lock lock(stateMutex());
    auto it = impl(system)->events.find(eventPath);
    if (it == impl(system)->events.end())
        return 0;
    return static_cast<int>(std::count_if(it->second->instances.begin(), it->second->instances.end(),
                                          [](const auto& i) { return i->playing; }));
}

} // namespace FMODTest
