// FMOD Ex low-level system, C++ interface.
//
// The stand-in has one output driver (index 0). Its name, capabilities and the speaker modes it can
// open come from fmod_test.h (FMODTest::setDriver); by default it is a stereo device that opens any
// speaker mode. init reports FMOD_ERR_OUTPUT_CREATEBUFFER when the speaker mode needs more channels
// than the driver has, which is what a sound card refusing its control-panel mode looks like.
#pragma once

#include "fmod.h"

namespace FMOD {

class System {
public:
    FMOD_RESULT release();
    FMOD_RESULT getVersion(unsigned int* version);
    FMOD_RESULT getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid);
    FMOD_RESULT getDriverCaps(int id, FMOD_CAPS* caps, int* controlpaneloutputrate,
                              FMOD_SPEAKERMODE* controlpanelspeakermode);
    FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE speakermode);
    FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE* speakermode);
    FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers);
    FMOD_RESULT getDSPBufferSize(unsigned int* bufferlength, int* numbuffers);
    FMOD_RESULT setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels,
                                  int maxinputchannels, FMOD_DSP_RESAMPLER resamplemethod);
    FMOD_RESULT getSoftwareFormat(int* samplerate, FMOD_SOUND_FORMAT* format, int* numoutputchannels,
                                  int* maxinputchannels, FMOD_DSP_RESAMPLER* resamplemethod);
    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata);

protected:
    System() = default;
    ~System() = default;
    System(const System&) = delete;
    System& operator=(const System&) = delete;
};

FMOD_RESULT System_Create(System** system);

} // namespace FMOD
