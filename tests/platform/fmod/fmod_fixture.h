// A temporary media folder with project descriptions, an event system on a manual clock, and a WAV
// writer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fmod_event.hpp"
#include "fmod_test.h"

namespace fmodtest {

namespace fs = std::filesystem;

// 16-bit PCM.
inline void writeWav(const fs::path& path, int rate, int channels, const std::vector<int16_t>& samples)
{
    std::ofstream out(path, std::ios::binary);
    // RIFF numbers are little-endian, so both helpers write the low byte first.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { out.put(static_cast<char>(v)); out.put(static_cast<char>(v >> 8)); };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    // Bytes per second at two bytes a sample: 44100 Hz stereo gives 176400.
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (int16_t s : samples)
        u16(static_cast<uint16_t>(s));
}

class EventSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        // Process id and counter together give each test its own folder, even with several test
        // processes at once.
        dir = fs::temp_directory_path() /
              ("tw-fmod-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir / "audio");
        FMODTest::setAudioOutputEnabled(false);
        FMODTest::setClock(clock.function());
        ASSERT_EQ(FMOD::EventSystem_Create(&sys), FMOD_OK);
        ASSERT_EQ(sys->init(128, FMOD_INIT_NORMAL, nullptr, FMOD_EVENT_INIT_NORMAL), FMOD_OK);
        // Written the way the game writes its media folder, with backslashes.
        const std::string media = (dir / "audio").string() + "\\";
        ASSERT_EQ(sys->setMediaPath(media.c_str()), FMOD_OK);
    }

    void TearDown() override
    {
        // Null when the test has already released the system itself.
        if (sys)
            sys->release();
        // The clock is set for FMODTest as a whole, so it is cleared lest a later test run on this
        // fixture's one.
        FMODTest::setClock({});
        fs::remove_all(dir);
    }

    void describe(const std::string& project, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the text is written out
        // before load() looks for it. P.fev is described by P.fev.txt.
        std::ofstream(dir / "audio" / (project + ".txt")) << text;
    }

    FMOD_RESULT load(const char* project, const char* key = nullptr)
    {
        FMOD_EVENT_LOADINFO info{};
        // The key is honoured only if size reaches past its field, so size has to be filled in.
        info.size = 24;
        info.encryptionkey = const_cast<char*>(key);
        FMOD::EventProject* p = nullptr;
        return sys->load(project, &info, &p);
    }

    void step(double seconds)
    {
        // The clock moves first, so that the update sees the new time; zero seconds gives a plain
        // update.
        clock.advance(seconds);
        ASSERT_EQ(sys->update(), FMOD_OK);
    }

    static FMOD_EVENT_STATE state(FMOD::Event* e)
    {
        FMOD_EVENT_STATE s = 0;
        // Expects a live handle: tests of dead ones call getState() themselves.
        EXPECT_EQ(e->getState(&s), FMOD_OK);
        return s;
    }

    static bool playing(FMOD::Event* e) { return (state(e) & FMOD_EVENT_STATE_PLAYING) != 0; }

    // Fetched non-blocking, made ready by one update and started.
    FMOD::Event* startEvent(const char* path)
    {
        FMOD::Event* e = nullptr;
        EXPECT_EQ(sys->getEvent(path, FMOD_EVENT_NONBLOCKING, &e), FMOD_OK);
        // The failure is already recorded; returning early avoids a call through null.
        if (!e)
            return nullptr;
        step(0.0);
        EXPECT_EQ(e->start(), FMOD_OK);
        return e;
    }

    FMOD::EventCategory* category(const char* path)
    {
        FMOD::EventCategory* c = nullptr;
        EXPECT_EQ(sys->getCategory(path, &c), FMOD_OK);
        return c;
    }

    fs::path dir;
    FMODTest::ManualClock clock;
    FMOD::EventSystem* sys = nullptr;
};

} // namespace fmodtest
