/*
 * Checks the music side of the event system: finding cues, the life of a prompt from prepare to
 * release, pausing, parameters and volume. The fixture describes and loads one music project for
 * every test, and the tests move time forward by hand with step() instead of waiting. A prompt is
 * prepared from a cue id, begun, ended and released, and the checks look at whether it is active
 * between those calls.
 */
#include "fmod_fixture.h"

namespace fmodtest {
namespace {

// Lengths are in seconds but fadeout is in milliseconds: 1500 lets MPMenus ring on for 1.5 s after
// its end. Several tests depend on these numbers and on there being six cues.
const char* kMusic = R"(project Orvix_Music
key Mu5-1c.K3y!Orv#x2024
cue Title loop
cue Battle3 length=90
cue Battle3B length=90
cue Victory length=11
cue Stop length=0.5
cue MPMenus loop fadeout=1500
musicparam RandomMusic 0 100
)";

class MusicTest : public EventSystemTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, and the project must be described before load() can find
        // it; the key given to load() has to match the one in the description.
        EventSystemTest::SetUp();
        describe("Orvix_Music.fev", kMusic);
        ASSERT_EQ(load("Orvix_Music.fev", "Mu5-1c.K3y!Orv#x2024"), FMOD_OK);
        ASSERT_EQ(sys->getMusicSystem(&music), FMOD_OK);
        ASSERT_NE(music, nullptr);
    }

    // The cue's id, or 0 when the name filter finds nothing.
    FMOD_MUSIC_CUE_ID cue(const char* name)
    {
        FMOD_MUSIC_ITERATOR it{};
        EXPECT_EQ(music->getCues(&it, name), FMOD_OK);
        return it.value ? it.value->id : 0;
    }

    // The prompt stays with the caller, who may end, begin again or release it.
    FMOD::MusicPrompt* begin(const char* name)
    {
        FMOD::MusicPrompt* p = nullptr;
        EXPECT_EQ(music->prepareCue(cue(name), &p), FMOD_OK);
        EXPECT_EQ(p->begin(), FMOD_OK);
        return p;
    }

    static bool active(FMOD::MusicPrompt* p)
    {
        bool a = false;
        EXPECT_EQ(p->isActive(&a), FMOD_OK);
        return a;
    }

    FMOD::MusicSystem* music = nullptr;
};

TEST_F(MusicTest, CuesAreFoundByExactName)
{
    FMOD_MUSIC_ITERATOR it{};
    ASSERT_EQ(music->getCues(&it, "Battle3"), FMOD_OK);
    ASSERT_NE(it.value, nullptr);
    EXPECT_STREQ(it.value->name, "Battle3");
    ASSERT_EQ(music->getNextCue(&it), FMOD_OK);
    EXPECT_EQ(it.value, nullptr);   // "Battle3B" is another name
    EXPECT_EQ(cue("Nope"), 0u);

    ASSERT_EQ(music->getCues(&it, nullptr), FMOD_OK);
    int count = 0;
    // Stepping past the last match sets it.value to null, which ends the loop.
    for (; it.value; music->getNextCue(&it))
        ++count;
    EXPECT_EQ(count, 6);
    EXPECT_NE(cue("Battle3"), cue("Battle3B"));
}

TEST_F(MusicTest, PromptIsActiveFromBeginUntilItsEndHasPassed)
{
    FMOD::MusicPrompt* p = nullptr;
    ASSERT_EQ(music->prepareCue(cue("Title"), &p), FMOD_OK);
    EXPECT_FALSE(active(p));   // prepared only
    ASSERT_EQ(p->begin(), FMOD_OK);
    EXPECT_TRUE(active(p));
    step(600.0);
    EXPECT_TRUE(active(p));   // looping
    ASSERT_EQ(p->end(), FMOD_OK);
    EXPECT_TRUE(active(p));   // still ending
    // Title has no fade-out, so an update without any time passing is enough to finish it; end()
    // alone is not.
    step(0.0);
    EXPECT_FALSE(active(p));
    ASSERT_EQ(p->release(), FMOD_OK);
    bool a = false;
    // A released prompt must still be recognised as a stale handle, so both later calls report an
    // error.
    EXPECT_EQ(p->isActive(&a), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(p->release(), FMOD_ERR_INVALID_HANDLE);
}

// The fade-out is 1.5 s: at 1.0 s the prompt is still active, at 1.0 + 0.6 = 1.6 s it is over.
TEST_F(MusicTest, EndingWaitsForTheCueFadeOut)
{
    FMOD::MusicPrompt* p = begin("MPMenus");
    ASSERT_EQ(p->end(), FMOD_OK);
    step(1.0);
    EXPECT_TRUE(active(p));
    step(0.6);
    EXPECT_FALSE(active(p));
}

// Victory lasts 11 s, so it is active at 10 s and has run out at 11.5 s without end() being
// called.
TEST_F(MusicTest, TimedCueEndsByItself)
{
    FMOD::MusicPrompt* p = begin("Victory");
    step(10.0);
    EXPECT_TRUE(active(p));
    step(1.5);
    EXPECT_FALSE(active(p));
    ASSERT_EQ(p->begin(), FMOD_OK);   // a prompt can be begun again
    EXPECT_TRUE(active(p));
}

// The 60 s spent paused would outlast the 11 s cue more than five times if they counted. After
// resuming, 11.5 s are enough to finish it.
TEST_F(MusicTest, PausedMusicHoldsItsTime)
{
    FMOD::MusicPrompt* p = begin("Victory");
    ASSERT_EQ(music->setPaused(true), FMOD_OK);
    step(60.0);
    EXPECT_TRUE(active(p));
    ASSERT_EQ(music->setPaused(false), FMOD_OK);
    step(11.5);
    EXPECT_FALSE(active(p));
}

// The cue changes of the sound system as the music director drives them: a cue is begun, then the
// music is stopped (the cue ends, "Stop" is prompted) and the music is idle at once while the old
// cue still ends; it is released once inactive and the next cue begins.
TEST_F(MusicTest, CueChangeAsTheMusicDirectorDrivesIt)
{
    FMOD::MusicPrompt* current = begin("Title");
    EXPECT_TRUE(active(current));   // music not idle

    ASSERT_EQ(current->end(), FMOD_OK);
    FMOD::MusicPrompt* ending = current;
    current = nullptr;
    ASSERT_NE(cue("Stop"), 0u);
    ASSERT_EQ(music->promptCue(cue("Stop")), FMOD_OK);

    step(0.016);
    EXPECT_FALSE(active(ending));
    ASSERT_EQ(ending->release(), FMOD_OK);

    current = begin("Victory");
    FMOD_MUSIC_ITERATOR it{};
    ASSERT_EQ(music->getParameters(&it, "RandomMusic"), FMOD_OK);
    ASSERT_NE(it.value, nullptr);
    ASSERT_EQ(music->setParameterValue(it.value->id, 42.0f), FMOD_OK);
    float value = 0.0f;
    ASSERT_EQ(music->getParameterValue(it.value->id, &value), FMOD_OK);
    EXPECT_EQ(value, 42.0f);
    // The parameter's range is 0 to 100, so 150 is accepted but stored as 100.
    ASSERT_EQ(music->setParameterValue(it.value->id, 150.0f), FMOD_OK);
    ASSERT_EQ(music->getParameterValue(it.value->id, &value), FMOD_OK);
    EXPECT_EQ(value, 100.0f);

    // Reset stops the running prompt without waiting for an update and puts the parameter back to
    // 0, yet the prompt handle stays valid and still has to be released.
    ASSERT_EQ(music->reset(), FMOD_OK);
    EXPECT_FALSE(active(current));
    ASSERT_EQ(music->getParameterValue(it.value->id, &value), FMOD_OK);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(current->release(), FMOD_OK);
}

TEST_F(MusicTest, VolumeAndUnknownCues)
{
    float v = 0.0f;
    ASSERT_EQ(music->getVolume(&v), FMOD_OK);
    EXPECT_EQ(v, 1.0f);
    ASSERT_EQ(music->setVolume(0.3f), FMOD_OK);
    ASSERT_EQ(music->getVolume(&v), FMOD_OK);
    EXPECT_FLOAT_EQ(v, 0.3f);
    FMOD::MusicPrompt* p = nullptr;
    EXPECT_EQ(music->prepareCue(9999, &p), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(music->promptCue(9999), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(music->freeSoundData(false), FMOD_OK);
}

} // namespace
} // namespace fmodtest
