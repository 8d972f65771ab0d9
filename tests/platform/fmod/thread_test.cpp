/*
 * Stresses one event system from three threads at once, then checks that it still works normally
 * after they have finished. Two atomic flags coordinate them: one tells the main loop that loading
 * is done, the other tells the mixing thread to quit.
 */
#include <atomic>
#include <thread>

#include "fmod_fixture.h"

namespace fmodtest {
namespace {

// Projects and group data load on one thread while another updates and fetches events, and a third
// mixes as the audio callback would. Run under -DSANITIZE=thread to catch unguarded state.
TEST_F(EventSystemTest, LoadingThreadBesideUpdatesAndFetches)
{
    fs::create_directories(dir / "audio" / "sounds");
    writeWav(dir / "audio" / "sounds" / "tick.wav", FMODTest::kMixRate, 1, std::vector<int16_t>(2400, 1000));
    std::string sfx = "category SFX/Sound/UI\n";
    for (int i = 0; i < 20; ++i)
        sfx += "event UI/Tick" + std::to_string(i) + " category=SFX/Sound/UI wav=sounds/tick.wav\n";
    describe("Orvix_SFX.fev", sfx);
    describe("Orvix_Music.fev", "cue Title loop wav=sounds/tick.wav\nmusicparam RandomMusic 0 100\n");

    std::atomic<bool> loaded{false};
    std::atomic<bool> stop{false};
    // Checks in here are EXPECT, since a failing ASSERT would leave the lambda before the loaded
    // flag is set and the main loop would wait for it forever.
    std::thread loader([&] {
        EXPECT_EQ(load("Orvix_SFX.fev"), FMOD_OK);
        FMOD::EventCategory* c = nullptr;
        EXPECT_EQ(sys->getCategory("SFX", &c), FMOD_OK);
        EXPECT_EQ(load("Orvix_Music.fev"), FMOD_OK);
        FMOD::EventGroup* g = nullptr;
        EXPECT_EQ(sys->getGroup("Orvix_SFX/UI", false, &g), FMOD_OK);
        if (g) {
            EXPECT_EQ(g->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_NONBLOCKING), FMOD_OK);
        }
        if (c) {
            EXPECT_EQ(c->setVolume(0.5f), FMOD_OK);
        }
        loaded = true;
    });
    std::thread mixer([&] {
        // Room for 256 frames of two channels.
        std::vector<float> out(512);
        while (!stop)
            FMODTest::mix(sys, out.data(), 256);
    });

    std::vector<FMOD::Event*> started;
    int afterLoad = 0;
    // Runs for as long as loading takes and then 50 more frames, so each of the 20 events is
    // requested at least twice from the loaded project.
    for (int frame = 0; afterLoad < 50; ++frame) {
        if (loaded)
            ++afterLoad;
        clock.advance(0.016);
        ASSERT_EQ(sys->update(), FMOD_OK);
        FMOD::Event* e = nullptr;
        const std::string path = "Orvix_SFX/UI/Tick" + std::to_string(frame % 20);
        const FMOD_RESULT r = sys->getEvent(path.c_str(), FMOD_EVENT_NONBLOCKING, &e);
        // An event may be missing only while its project is still loading.
        ASSERT_TRUE(r == FMOD_OK || (r == FMOD_ERR_EVENT_NOTFOUND && !loaded)) << r;
        // A non-blocking fetch may return an event before it is ready, so handles are kept and
        // polled every frame, and started once ready. Handles that no longer answer FMOD_OK are
        // passed over.
        for (FMOD::Event* s : started) {
            FMOD_EVENT_STATE st = 0;
            if (s->getState(&st) == FMOD_OK && (st & FMOD_EVENT_STATE_READY) && !(st & FMOD_EVENT_STATE_PLAYING))
                s->start();
        }
        if (e)
            started.push_back(e);
    }
    loader.join();
    stop = true;
    mixer.join();

    FMOD::Event* e = nullptr;
    ASSERT_EQ(sys->getEvent("Orvix_SFX/UI/Tick3", FMOD_EVENT_NONBLOCKING, &e), FMOD_OK);
    // One update without time passing lets the non-blocking fetch complete.
    step(0.0);
    EXPECT_EQ(e->getState(nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(state(e), FMOD_EVENT_STATE_READY);
    EXPECT_TRUE(FMODTest::isEventDataLoaded(sys, "Orvix_SFX/UI/Tick3"));
}

} // namespace
} // namespace fmodtest
