// FMOD Event system, C++ interface.
//
// Event projects are described by a text file beside each project file (README.md of this folder).
// Event instances, event parameters and music prompts are handles: once an instance is stolen, its
// data freed or its system released, every call on it answers FMOD_ERR_INVALID_HANDLE.
// All calls may come from any thread; the stand-in serialises them.
#pragma once

#include "fmod.hpp"
#include "fmod_event.h"

namespace FMOD {

class EventGroup;
class EventCategory;
class EventParameter;
class EventProject;
class MusicSystem;
class MusicPrompt;

class Event {
public:
    FMOD_RESULT start();
    FMOD_RESULT stop(bool immediate = false);
    FMOD_RESULT getState(FMOD_EVENT_STATE* state);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT getParentGroup(EventGroup** group);
    FMOD_RESULT getParameter(const char* name, EventParameter** parameter);
    // this_instance false: the value belongs to the event as a whole, i.e. to all its instances.
    FMOD_RESULT getPropertyByIndex(int propertyindex, void* value, bool this_instance = false);
    FMOD_RESULT setPropertyByIndex(int propertyindex, void* value, bool this_instance = false);

protected:
    Event() = default;
    ~Event() = default;
};

class EventParameter {
public:
    FMOD_RESULT setValue(float value);   // clamped to the parameter's range
    FMOD_RESULT getValue(float* value);
    FMOD_RESULT getRange(float* rangemin, float* rangemax);

protected:
    EventParameter() = default;
    ~EventParameter() = default;
};

class EventGroup {
public:
    // Loading and freeing cover the group's sub-groups too. Freeing invalidates the instances.
    FMOD_RESULT loadEventData(FMOD_EVENT_RESOURCE resource = FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES,
                              FMOD_EVENT_MODE mode = FMOD_EVENT_DEFAULT);
    FMOD_RESULT freeEventData(Event* event = nullptr, bool waituntilready = true);
    FMOD_RESULT getEvent(const char* name, FMOD_EVENT_MODE mode, Event** event);

protected:
    EventGroup() = default;
    ~EventGroup() = default;
    EventGroup(const EventGroup&) = delete;
    EventGroup& operator=(const EventGroup&) = delete;
};

// Categories nest; volumes multiply down the tree and a paused category holds everything below it.
class EventCategory {
public:
    FMOD_RESULT stopAllEvents();
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);

protected:
    EventCategory() = default;
    ~EventCategory() = default;
    EventCategory(const EventCategory&) = delete;
    EventCategory& operator=(const EventCategory&) = delete;
};

class EventProject {
protected:
    EventProject() = default;
    ~EventProject() = default;
    EventProject(const EventProject&) = delete;
    EventProject& operator=(const EventProject&) = delete;
};

class MusicPrompt {
public:
    FMOD_RESULT begin();
    FMOD_RESULT end();
    FMOD_RESULT isActive(bool* active);
    FMOD_RESULT release();

protected:
    MusicPrompt() = default;
    ~MusicPrompt() = default;
};

class MusicSystem {
public:
    FMOD_RESULT reset();
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT getCues(FMOD_MUSIC_ITERATOR* it, const char* filter = nullptr);
    FMOD_RESULT getNextCue(FMOD_MUSIC_ITERATOR* it);
    FMOD_RESULT prepareCue(FMOD_MUSIC_CUE_ID id, MusicPrompt** prompt);
    FMOD_RESULT promptCue(FMOD_MUSIC_CUE_ID id);
    FMOD_RESULT getParameters(FMOD_MUSIC_ITERATOR* it, const char* filter = nullptr);
    FMOD_RESULT getNextParameter(FMOD_MUSIC_ITERATOR* it);
    FMOD_RESULT setParameterValue(FMOD_MUSIC_PARAM_ID id, float value);
    FMOD_RESULT getParameterValue(FMOD_MUSIC_PARAM_ID id, float* value);
    FMOD_RESULT freeSoundData(bool waituntilready = true);

protected:
    MusicSystem() = default;
    ~MusicSystem() = default;
    MusicSystem(const MusicSystem&) = delete;
    MusicSystem& operator=(const MusicSystem&) = delete;
};

class EventSystem {
public:
    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata,
                     FMOD_EVENT_INITFLAGS eventflags = FMOD_EVENT_INIT_NORMAL);
    FMOD_RESULT release();
    FMOD_RESULT update();
    FMOD_RESULT setMediaPath(const char* path);
    FMOD_RESULT load(const char* name, FMOD_EVENT_LOADINFO* loadinfo, EventProject** project);
    FMOD_RESULT getGroup(const char* name, bool cacheevents, EventGroup** group);
    FMOD_RESULT getEvent(const char* name, FMOD_EVENT_MODE mode, Event** event);
    FMOD_RESULT getCategory(const char* name, EventCategory** category);
    FMOD_RESULT getMusicSystem(MusicSystem** musicsystem);

protected:
    EventSystem() = default;
    ~EventSystem() = default;
    EventSystem(const EventSystem&) = delete;
    EventSystem& operator=(const EventSystem&) = delete;
};

FMOD_RESULT EventSystem_Create(EventSystem** eventsystem);

} // namespace FMOD
