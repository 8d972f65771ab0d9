// Hooks of the FMOD stand-in for tests: simulated time, the fake output driver, direct access to
// the mixer, and a few read-only looks at the state.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "fmod_event.hpp"

namespace FMODTest {

// The clock every EventSystem::update (and event start) reads, in seconds. An empty function
// restores real time. Applies to every system at once.
void setClock(std::function<double()> clock);

// A clock that moves only when told to; pass function() to setClock and keep the object alive.
class ManualClock {
public:
    void advance(double seconds);
    double now() const;
    std::function<double()> function();

private:
    std::atomic<double> seconds_{0.0};
};

// Whether EventSystem::init opens an SDL audio device (it never does under the dummy driver).
// Tests that call mix() turn it off so that no callback consumes the voices at the same time.
void setAudioOutputEnabled(bool enabled);

// Output driver 0 as the low-level system reports it.
struct Driver {
    std::string name = "SDL audio output";
    FMOD_CAPS caps = FMOD_CAPS_NONE;
    int outputRate = 48000;
    FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
    int maxOutputChannels = 8;   // init fails with FMOD_ERR_OUTPUT_CREATEBUFFER beyond this
};
void setDriver(const Driver& driver);

// The mixer's format: interleaved stereo 32-bit float at this rate.
constexpr int kMixRate = 48000;
constexpr int kMixChannels = 2;

// Mixes `frames` frames of every audible WAV-backed event and music cue into `out` (overwritten,
// kMixChannels floats a frame) and moves their play positions on, as the audio callback does.
void mix(FMOD::EventSystem* system, float* out, int frames);

// True when the event's sample data is resident (loaded by its group or by a fetch).
bool isEventDataLoaded(FMOD::EventSystem* system, const char* eventPath);

// Number of instances of the event that have the playing bit.
int playingCount(FMOD::EventSystem* system, const char* eventPath);

} // namespace FMODTest
