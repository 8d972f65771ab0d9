/*
 * Runs the start-up sequence of an FMOD low-level system against a simulated sound driver and
 * checks the result of each step. The sequence lives in one helper, which reads the driver's
 * properties, sets the system up from them and retries once in stereo. Tests choose the driver
 * before calling the helper and release the system it hands back. The simulated driver is shared
 * state, so the fixture puts the default one back after each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fmod.hpp"
#include "fmod_test.h"

namespace {

class LowLevelTest : public ::testing::Test {
protected:
    void TearDown() override { FMODTest::setDriver(FMODTest::Driver{}); }
};

// The bring-up the game performs on its low-level system.
struct BringUp {
    // Both results start as FMOD_OK, and secondInit keeps that value when no retry was needed, so
    // it only means something once firstInit has failed.
    FMOD_RESULT firstInit = FMOD_OK;
    FMOD_RESULT secondInit = FMOD_OK;
    FMOD::System* system = nullptr;
};

// Uses EXPECT rather than ASSERT because gtest's fatal checks need a function returning void. The
// caller owns the returned system and must release it.
BringUp bringUp()
{
    BringUp b;
    EXPECT_EQ(FMOD_System_Create(&b.system), FMOD_OK);
    unsigned version = 0;
    EXPECT_EQ(b.system->getVersion(&version), FMOD_OK);
    EXPECT_GE(version, 0x43201u);
    FMOD_CAPS caps = 0;
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_RAW;
    EXPECT_EQ(b.system->getDriverCaps(0, &caps, nullptr, &mode), FMOD_OK);
    EXPECT_EQ(b.system->setSpeakerMode(mode), FMOD_OK);
    if (caps & FMOD_CAPS_HARDWARE_EMULATED) {
        EXPECT_EQ(b.system->setDSPBufferSize(1024, 10), FMOD_OK);
    }
    char name[256];
    EXPECT_EQ(b.system->getDriverInfo(0, name, sizeof name, nullptr), FMOD_OK);
    if (std::strstr(name, "SigmaTel")) {
        EXPECT_EQ(b.system->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_PCMFLOAT, 0, 0, FMOD_DSP_RESAMPLER_LINEAR),
                  FMOD_OK);
    }
    // All format settings come before this call: once init has succeeded, setSpeakerMode answers
    // FMOD_ERR_INITIALIZED.
    b.firstInit = b.system->init(100, FMOD_INIT_NORMAL, nullptr);
    if (b.firstInit == FMOD_ERR_OUTPUT_CREATEBUFFER) {
        EXPECT_EQ(b.system->setSpeakerMode(FMOD_SPEAKERMODE_STEREO), FMOD_OK);
        b.secondInit = b.system->init(100, FMOD_INIT_NORMAL, nullptr);
    }
    return b;
}

TEST_F(LowLevelTest, DefaultDriverInitialisesAtOnce)
{
    BringUp b = bringUp();
    EXPECT_EQ(b.firstInit, FMOD_OK);
    EXPECT_EQ(b.system->init(100, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(b.system->setSpeakerMode(FMOD_SPEAKERMODE_MONO), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(FMOD_System_Release(b.system), FMOD_OK);
}

TEST_F(LowLevelTest, SurroundDriverThatCannotOpenFallsBackToStereo)
{
    FMODTest::Driver d;
    d.name = "SigmaTel High Definition Audio";
    d.caps = FMOD_CAPS_HARDWARE_EMULATED;
    d.speakerMode = FMOD_SPEAKERMODE_7POINT1;
    // Eight channels are wanted for 7.1 but only two can be opened, so the first init fails and
    // the stereo retry fits.
    d.maxOutputChannels = 2;
    FMODTest::setDriver(d);

    BringUp b = bringUp();
    EXPECT_EQ(b.firstInit, FMOD_ERR_OUTPUT_CREATEBUFFER);
    EXPECT_EQ(b.secondInit, FMOD_OK);
    // The out variables start at values other than the expected ones, so a getter that wrote
    // nothing would be noticed.
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_RAW;
    ASSERT_EQ(b.system->getSpeakerMode(&mode), FMOD_OK);
    EXPECT_EQ(mode, FMOD_SPEAKERMODE_STEREO);
    unsigned length = 0;
    int buffers = 0;
    ASSERT_EQ(b.system->getDSPBufferSize(&length, &buffers), FMOD_OK);
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(buffers, 10);
    int rate = 0;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_MAX;
    ASSERT_EQ(b.system->getSoftwareFormat(&rate, &format, nullptr, nullptr, &resampler), FMOD_OK);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(format, FMOD_SOUND_FORMAT_PCMFLOAT);
    EXPECT_EQ(resampler, FMOD_DSP_RESAMPLER_LINEAR);
    b.system->release();
}

TEST_F(LowLevelTest, DriverQueriesCheckTheirArguments)
{
    FMOD::System* s = nullptr;
    ASSERT_EQ(FMOD::System_Create(&s), FMOD_OK);
    char name[8];
    ASSERT_EQ(s->getDriverInfo(0, name, sizeof name, nullptr), FMOD_OK);
    EXPECT_EQ(std::strlen(name), 7u);   // cut to the buffer
    // The driver in use is number 0, the only one, so index 1 is already out of range.
    EXPECT_EQ(s->getDriverInfo(1, name, sizeof name, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->getDriverCaps(1, nullptr, nullptr, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->setDSPBufferSize(0, 10), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_NONE, 0, 0, FMOD_DSP_RESAMPLER_LINEAR),
              FMOD_ERR_INVALID_PARAM);
    s->release();
}

} // namespace
