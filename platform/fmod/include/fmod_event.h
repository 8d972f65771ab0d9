// FMOD Event system: constants, structures and the C entry point the program uses.
#pragma once

#include "fmod.h"

#ifdef __cplusplus
namespace FMOD { class EventSystem; }
typedef FMOD::EventSystem FMOD_EVENTSYSTEM;
extern "C" {
#else
typedef struct FMOD_EVENTSYSTEM FMOD_EVENTSYSTEM;
#endif

typedef unsigned int FMOD_EVENT_INITFLAGS;
#define FMOD_EVENT_INIT_NORMAL 0x00000000u

// How getEvent and loadEventData wait for data: the default loads before returning, non-blocking
// hands back at once and finishes on a later EventSystem::update.
typedef unsigned int FMOD_EVENT_MODE;
#define FMOD_EVENT_DEFAULT     0x00000000u
#define FMOD_EVENT_NONBLOCKING 0x00000001u

typedef unsigned int FMOD_EVENT_STATE;
#define FMOD_EVENT_STATE_READY   0x00000001u
#define FMOD_EVENT_STATE_LOADING 0x00000002u
#define FMOD_EVENT_STATE_ERROR   0x00000004u
#define FMOD_EVENT_STATE_PLAYING 0x00000008u

typedef enum FMOD_EVENT_RESOURCE {
    FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES = 0,
    FMOD_EVENT_RESOURCE_STREAMS = 1,
    FMOD_EVENT_RESOURCE_SAMPLES = 2
} FMOD_EVENT_RESOURCE;

// Property indices for Event::getPropertyByIndex / setPropertyByIndex.
typedef enum FMOD_EVENT_PROPERTY {
    FMOD_EVENTPROPERTY_NAME = 0,       // char*: the event's own name (the last part of its path)
    FMOD_EVENTPROPERTY_FADEOUT = 37    // int: fade-out time in milliseconds used by a non-immediate stop
} FMOD_EVENT_PROPERTY;

// A field counts only when it lies wholly inside the first `size` bytes; fields beyond are taken as 0.
typedef struct FMOD_EVENT_LOADINFO {
    unsigned int size;
    char* encryptionkey;
    float sounddefentrylimit;
    unsigned int loadfrommemory_length;   // must be 0: projects are always read from their files
} FMOD_EVENT_LOADINFO;

typedef unsigned int FMOD_MUSIC_CUE_ID;
typedef unsigned int FMOD_MUSIC_PARAM_ID;

typedef struct FMOD_MUSIC_ENTITY {
    const char* name;
    unsigned int id;
} FMOD_MUSIC_ENTITY;

// Walks the cues or parameters whose name equals the filter (every one with no or an empty filter);
// value is null once nothing (more) matches.
typedef struct FMOD_MUSIC_ITERATOR {
    const FMOD_MUSIC_ENTITY* value;
    const char* filter;
} FMOD_MUSIC_ITERATOR;

FMOD_RESULT FMOD_EventSystem_Create(FMOD_EVENTSYSTEM** eventsystem);
FMOD_RESULT FMOD_EventSystem_Release(FMOD_EVENTSYSTEM* eventsystem);

#ifdef __cplusplus
}
#endif
