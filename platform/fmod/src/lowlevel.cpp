// FMOD Ex low-level system: driver queries and output settings checked against the fake driver.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "internal.h"

namespace fmodsa {

namespace {

// Holds the process-wide fake driver, injected clock and output switch, and implements the
// FMOD::System calls on top of them. Each system starts from default settings, which the setters
// replace until init succeeds; after that they answer FMOD_ERR_INITIALIZED. The driver reaches a
// system by copy, through the info and caps queries and through init, which compares the wanted
// channel count with the driver's limit. Driver, clock and settings share the one state lock,
// which is not recursive, while the output switch is atomic and needs no lock.
FMODTest::Driver& driverSlot()
{
    // Built on first use, so a setDriver call from another file's static initialiser still finds a
    // constructed object.
    static FMODTest::Driver driver;
    return driver;
}

// An empty function means real time; clockNow tests for that on each call.
std::function<double()>& clockSlot()
{
    static std::function<double()> clock;
    return clock;
}

std::atomic<bool> g_outputEnabled{true};

// Only RAW uses softwareChannels, the count stored by setSoftwareFormat, and a stored 0 falls back
// to 2 there. With STEREO the answer is 2 even if 6 was stored.
int channelsOf(FMOD_SPEAKERMODE mode, int softwareChannels)
{
    switch (mode) {
    case FMOD_SPEAKERMODE_RAW: return softwareChannels > 0 ? softwareChannels : 2;
    case FMOD_SPEAKERMODE_MONO: return 1;
    case FMOD_SPEAKERMODE_STEREO: return 2;
    case FMOD_SPEAKERMODE_QUAD: return 4;
    case FMOD_SPEAKERMODE_SURROUND: return 5;
    case FMOD_SPEAKERMODE_5POINT1: return 6;
    case FMOD_SPEAKERMODE_7POINT1: return 8;
    default: return 0;
    }
}

struct SystemImpl : FMOD::System {
    bool initialised = false;
    FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
    unsigned bufferLength = 1024;
    int numBuffers = 4;
    int sampleRate = 48000;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCM16;
    int outputChannels = 0;
    int maxInputChannels = 6;
    FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_LINEAR;
};

// The cast is unchecked, so it holds only for objects made by System_Create.
SystemImpl* impl(FMOD::System* s) { return static_cast<SystemImpl*>(s); }

} // namespace

std::mutex& stateMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Takes no lock itself, because locking again on the same thread would deadlock. An injected clock
// therefore runs under the state lock and must not call anything that takes it, such as
// currentDriver or setClock.
double clockNow()
{
    if (clockSlot())
        return clockSlot()();
    using namespace std::chrono;
    // The steady clock never jumps back but has an arbitrary zero, so only differences between
    // readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Returns a copy, so callers can read it after the lock is gone. Must not be called with the state
// lock held.
FMODTest::Driver currentDriver()
{
    Lock lock(stateMutex());
    return driverSlot();
}

bool audioOutputEnabled() { return g_outputEnabled.load(); }

} // namespace fmodsa

using fmodsa::impl;
using fmodsa::Lock;
using fmodsa::stateMutex;

namespace FMODTest {

// Passing an empty function brings real time back.
void setClock(std::function<double()> clock)
{
    Lock lock(stateMutex());
    fmodsa::clockSlot() = std::move(clock);
}

void ManualClock::advance(double seconds) { seconds_.fetch_add(seconds); }
double ManualClock::now() const { return seconds_.load(); }
std::function<double()> ManualClock::function()
{
    // Captures the clock by pointer, so the ManualClock must outlive every copy of the returned
    // function, including one given to setClock.
    return [this] { return now(); };
}

void setAudioOutputEnabled(bool enabled) { fmodsa::g_outputEnabled.store(enabled); }

// A system that is already initialised is not checked again; the new driver counts for later
// queries and init calls.
void setDriver(const Driver& driver)
{
    Lock lock(stateMutex());
    fmodsa::driverSlot() = driver;
}

} // namespace FMODTest

namespace FMOD {

FMOD_RESULT System_Create(System** system)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = new fmodsa::SystemImpl;
    return FMOD_OK;
}

FMOD_RESULT System::release()
{
    // Deletes through the type System_Create allocated; the handle is dead afterwards.
    delete impl(this);
    return FMOD_OK;
}

FMOD_RESULT System::getVersion(unsigned int* version)
{
    if (!version)
        return FMOD_ERR_INVALID_PARAM;
    *version = FMOD_VERSION;
    return FMOD_OK;
}

FMOD_RESULT System::getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid)
{
    if (id != 0)
        return FMOD_ERR_INVALID_PARAM;
    const FMODTest::Driver driver = fmodsa::currentDriver();
    if (name && namelen > 0) {
        // Leaves room for the terminator: with namelen 8, a 12-character name is cut to 7
        // characters and the 0 goes to name[7]. The namelen test above keeps the subtraction from
        // going negative and turning into a huge size.
        const size_t n = std::min(driver.name.size(), static_cast<size_t>(namelen - 1));
        std::memcpy(name, driver.name.data(), n);
        name[n] = '\0';
    }
    if (guid)
        *guid = FMOD_GUID{};
    return FMOD_OK;
}

FMOD_RESULT System::getDriverCaps(int id, FMOD_CAPS* caps, int* controlpaneloutputrate,
                                  FMOD_SPEAKERMODE* controlpanelspeakermode)
{
    if (id != 0)
        return FMOD_ERR_INVALID_PARAM;
    const FMODTest::Driver driver = fmodsa::currentDriver();
    if (caps)
        *caps = driver.caps;
    if (controlpaneloutputrate)
        *controlpaneloutputrate = driver.outputRate;
    if (controlpanelspeakermode)
        *controlpanelspeakermode = driver.speakerMode;
    return FMOD_OK;
}

FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE speakermode)
{
    if (speakermode < FMOD_SPEAKERMODE_RAW || speakermode >= FMOD_SPEAKERMODE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    if (impl(this)->initialised)
        return FMOD_ERR_INITIALIZED;
    impl(this)->speakerMode = speakermode;
    return FMOD_OK;
}

FMOD_RESULT System::getSpeakerMode(FMOD_SPEAKERMODE* speakermode)
{
    if (!speakermode)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    *speakermode = impl(this)->speakerMode;
    return FMOD_OK;
}

FMOD_RESULT System::setDSPBufferSize(unsigned int bufferlength, int numbuffers)
{
    if (bufferlength == 0 || numbuffers < 2)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    if (impl(this)->initialised)
        return FMOD_ERR_INITIALIZED;
    impl(this)->bufferLength = bufferlength;
    impl(this)->numBuffers = numbuffers;
    return FMOD_OK;
}

FMOD_RESULT System::getDSPBufferSize(unsigned int* bufferlength, int* numbuffers)
{
    Lock lock(stateMutex());
    if (bufferlength)
        *bufferlength = impl(this)->bufferLength;
    if (numbuffers)
        *numbuffers = impl(this)->numBuffers;
    return FMOD_OK;
}

FMOD_RESULT System::setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels,
                                      int maxinputchannels, FMOD_DSP_RESAMPLER resamplemethod)
{
    // Everything is checked before anything is stored, so a refused call leaves the earlier
    // settings whole. Both rate limits are themselves accepted, as are channel counts of 0.
    if (samplerate < 8000 || samplerate > 192000 || format <= FMOD_SOUND_FORMAT_NONE ||
        format >= FMOD_SOUND_FORMAT_MAX || numoutputchannels < 0 || maxinputchannels < 0 ||
        resamplemethod < FMOD_DSP_RESAMPLER_NOINTERP || resamplemethod >= FMOD_DSP_RESAMPLER_MAX)
        return FMOD_ERR_INVALID_PARAM;
    Lock lock(stateMutex());
    fmodsa::SystemImpl* s = impl(this);
    if (s->initialised)
        return FMOD_ERR_INITIALIZED;
    s->sampleRate = samplerate;
    s->format = format;
    s->outputChannels = numoutputchannels;
    s->maxInputChannels = maxinputchannels;
    s->resampler = resamplemethod;
    return FMOD_OK;
}

FMOD_RESULT System::getSoftwareFormat(int* samplerate, FMOD_SOUND_FORMAT* format, int* numoutputchannels,
                                      int* maxinputchannels, FMOD_DSP_RESAMPLER* resamplemethod)
{
    Lock lock(stateMutex());
    const fmodsa::SystemImpl* s = impl(this);
    if (samplerate)
        *samplerate = s->sampleRate;
    if (format)
        *format = s->format;
    if (numoutputchannels)
        *numoutputchannels = s->outputChannels;
    if (maxinputchannels)
        *maxinputchannels = s->maxInputChannels;
    if (resamplemethod)
        *resamplemethod = s->resampler;
    return FMOD_OK;
}

FMOD_RESULT System::init(int maxchannels, FMOD_INITFLAGS, void*)
{
    if (maxchannels < 0 || maxchannels > 4093)
        return FMOD_ERR_INVALID_PARAM;
    // Must come before the lock below, since currentDriver takes the same mutex.
    const FMODTest::Driver driver = fmodsa::currentDriver();
    Lock lock(stateMutex());
    fmodsa::SystemImpl* s = impl(this);
    if (s->initialised)
        return FMOD_ERR_INITIALIZED;
    // For example, 5POINT1 needs 6 channels, so a driver limited to 2 refuses it. The system stays
    // uninitialised then, so the caller can choose STEREO and call init again.
    if (fmodsa::channelsOf(s->speakerMode, s->outputChannels) > driver.maxOutputChannels)
        return FMOD_ERR_OUTPUT_CREATEBUFFER;
    s->initialised = true;
    return FMOD_OK;
}

} // namespace FMOD

extern "C" FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system) { return FMOD::System_Create(system); }

extern "C" FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system)
{
    // Null is caught here because release is a member function and cannot be called on a null
    // pointer.
    return system ? system->release() : FMOD_ERR_INVALID_PARAM;
}
