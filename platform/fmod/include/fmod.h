// FMOD Ex low-level interface: result codes, constants and the C entry points the program uses.
// Our own stand-in; values the program never states are chosen here and kept only here.
#pragma once

#ifdef __cplusplus
namespace FMOD { class System; }
typedef FMOD::System FMOD_SYSTEM;   // in C++ the C handle is the class itself, no casts needed
extern "C" {
#else
typedef struct FMOD_SYSTEM FMOD_SYSTEM;
#endif

#define FMOD_VERSION 0x00043201u

typedef int FMOD_BOOL;

typedef enum FMOD_RESULT {
    FMOD_OK = 0,
    FMOD_ERR_FILE_BAD = 19,
    FMOD_ERR_FILE_NOTFOUND = 23,
    FMOD_ERR_INITIALIZED = 33,
    FMOD_ERR_INVALID_HANDLE = 36,
    FMOD_ERR_INVALID_PARAM = 37,
    FMOD_ERR_NOTREADY = 53,
    FMOD_ERR_OUTPUT_CREATEBUFFER = 58,
    FMOD_ERR_UNINITIALIZED = 78,
    FMOD_ERR_EVENT_FAILED = 90,
    FMOD_ERR_EVENT_NOTFOUND = 95,
    FMOD_RESULT_FORCEINT = 65536
} FMOD_RESULT;

typedef unsigned int FMOD_CAPS;
#define FMOD_CAPS_NONE               0x00000000u
#define FMOD_CAPS_HARDWARE           0x00000001u
#define FMOD_CAPS_HARDWARE_EMULATED  0x00000002u

typedef unsigned int FMOD_INITFLAGS;
#define FMOD_INIT_NORMAL 0x00000000u

typedef enum FMOD_SPEAKERMODE {
    FMOD_SPEAKERMODE_RAW = 0,
    FMOD_SPEAKERMODE_MONO = 1,
    FMOD_SPEAKERMODE_STEREO = 2,
    FMOD_SPEAKERMODE_QUAD = 3,
    FMOD_SPEAKERMODE_SURROUND = 4,
    FMOD_SPEAKERMODE_5POINT1 = 5,
    FMOD_SPEAKERMODE_7POINT1 = 6,
    FMOD_SPEAKERMODE_MAX
} FMOD_SPEAKERMODE;

typedef enum FMOD_SOUND_FORMAT {
    FMOD_SOUND_FORMAT_NONE = 0,
    FMOD_SOUND_FORMAT_PCM8 = 1,
    FMOD_SOUND_FORMAT_PCM16 = 2,
    FMOD_SOUND_FORMAT_PCM24 = 3,
    FMOD_SOUND_FORMAT_PCM32 = 4,
    FMOD_SOUND_FORMAT_PCMFLOAT = 5,
    FMOD_SOUND_FORMAT_MAX
} FMOD_SOUND_FORMAT;

typedef enum FMOD_DSP_RESAMPLER {
    FMOD_DSP_RESAMPLER_NOINTERP = 0,
    FMOD_DSP_RESAMPLER_LINEAR = 1,
    FMOD_DSP_RESAMPLER_CUBIC = 2,
    FMOD_DSP_RESAMPLER_SPLINE = 3,
    FMOD_DSP_RESAMPLER_MAX
} FMOD_DSP_RESAMPLER;

typedef struct FMOD_GUID {
    unsigned int Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
} FMOD_GUID;

FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system);
FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system);

#ifdef __cplusplus
}
#endif
