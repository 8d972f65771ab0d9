/*
 * Exercises the FMOD event system against project descriptions written as text into a temporary
 * media folder. The event tests load kSfx during set-up, fetch events, groups and categories by
 * path, and move a manual clock with step(), so that play lengths and fade-outs can be checked
 * without waiting. A non-blocking fetch and the passing of time take effect at an update, while
 * immediate stops and frees show straight away. Malformed descriptions run as a parameterised
 * suite, and the last tests cover the key's record size, the real clock and an uninitialised
 * system.
 */
#include "fmod_fixture.h"

namespace fmodtest {
namespace {

// Has to match the key line in kSfx, or loading gives FMOD_ERR_FILE_BAD. The description also uses
// '#' to open a comment line, so the '#' within the key must not cut its line short.
const char* kKey = "Xk4-Q9z.Ty7#Lm2!Pw8Rb";   // 21 characters, '#' included

// A param line belongs to the event above it. Lengths are in seconds and fadeout in milliseconds.
// SFX/Sound/Environments has no category line and missing.wav is not created; tests below rely on
// both.
const char* kSfx = R"(# sound effects
project Orvix_SFX
key Xk4-Q9z.Ty7#Lm2!Pw8Rb
category SFX/Sound/UI volume=0.8
category SFX/Sound/Battle
event UI/Menu_Select category=SFX/Sound/UI length=1.0
event Battle/Common/Launcher_Move category=SFX/Sound/Battle loop fadeout=200
event Environments/Prologue/MenuAmbiance category=SFX/Sound/Environments loop
param VoiceSwitch 0 1
event UI/Error category=SFX/Sound/UI length=0.25 max=1
event UI/Broken category=SFX/Sound/UI wav=missing.wav
)";

class EventTest : public EventSystemTest {
protected:
    void SetUp() override
    {
        EventSystemTest::SetUp();
        describe("Orvix_SFX.fev", kSfx);
        ASSERT_EQ(load("Orvix_SFX.fev", kKey), FMOD_OK);
    }
};

TEST_F(EventTest, NonBlockingEventIsReadyAfterAnUpdateAndPlaysForItsLength)
{
    FMOD::Event* e = nullptr;
    ASSERT_EQ(sys->getEvent("Orvix_SFX/UI/Menu_Select", FMOD_EVENT_NONBLOCKING, &e), FMOD_OK);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(state(e) & FMOD_EVENT_STATE_READY, 0u);
    EXPECT_EQ(e->start(), FMOD_ERR_NOTREADY);

    // step(0.0) leaves the clock alone but runs an update, which is what completes the
    // non-blocking fetch; before it start() is refused.
    step(0.0);
    EXPECT_EQ(state(e), FMOD_EVENT_STATE_READY);
    ASSERT_EQ(e->start(), FMOD_OK);
    EXPECT_EQ(state(e), FMOD_EVENT_STATE_READY | FMOD_EVENT_STATE_PLAYING);

    // The event lasts 1.0 s: at 0.6 it still plays, at 1.2 it has ended.
    step(0.6);
    EXPECT_TRUE(playing(e));
    step(0.6);
    EXPECT_EQ(state(e), FMOD_EVENT_STATE_READY);   // finished, still usable
    ASSERT_EQ(e->start(), FMOD_OK);
    EXPECT_TRUE(playing(e));

    char* name = nullptr;
    ASSERT_EQ(e->getPropertyByIndex(FMOD_EVENTPROPERTY_NAME, &name), FMOD_OK);
    EXPECT_STREQ(name, "Menu_Select");

    FMOD::EventGroup* parent = nullptr;
    FMOD::EventGroup* ui = nullptr;
    ASSERT_EQ(e->getParentGroup(&parent), FMOD_OK);
    ASSERT_EQ(sys->getGroup("Orvix_SFX/UI", false, &ui), FMOD_OK);
    EXPECT_EQ(parent, ui);
}

TEST_F(EventTest, BlockingFetchIsReadyAtOnce)
{
    FMOD::Event* e = nullptr;
    ASSERT_EQ(sys->getEvent("Orvix_SFX/UI/Menu_Select", FMOD_EVENT_DEFAULT, &e), FMOD_OK);
    EXPECT_EQ(state(e), FMOD_EVENT_STATE_READY);
}

TEST_F(EventTest, NamesTheDescriptionDoesNotHoldAreNotFound)
{
    // Any non-null value will do, and it is not dereferenced: it shows that a failed getEvent
    // writes null to its output.
    FMOD::Event* e = reinterpret_cast<FMOD::Event*>(this);
    EXPECT_EQ(sys->getEvent("Orvix_SFX/UI/Nope", FMOD_EVENT_NONBLOCKING, &e), FMOD_ERR_EVENT_NOTFOUND);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(sys->getEvent("Orvix_SFX2/Battle/Velg/Spell3_Projectile", FMOD_EVENT_NONBLOCKING, &e),
              FMOD_ERR_EVENT_NOTFOUND);
    EXPECT_EQ(sys->getEvent("Orvix_SFX/UI", FMOD_EVENT_NONBLOCKING, &e), FMOD_ERR_EVENT_NOTFOUND);
    FMOD::EventGroup* g = nullptr;
    EXPECT_EQ(sys->getGroup("Orvix_SFX/Battle/Velg", false, &g), FMOD_ERR_EVENT_NOTFOUND);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(sys->getGroup("Orvix_SFX/Battle", false, &g), FMOD_OK);   // implied by its sub-group
    FMOD::EventCategory* c = nullptr;
    EXPECT_EQ(sys->getCategory("SFX/Sound/Adventure", &c), FMOD_ERR_EVENT_NOTFOUND);
    EXPECT_EQ(sys->getCategory("SFX/Sound/Environments", &c), FMOD_OK);   // named by an event
}

TEST_F(EventTest, StopUsesTheEventFadeOutUnlessImmediate)
{
    FMOD::Event* e = startEvent("Orvix_SFX/Battle/Common/Launcher_Move");
    step(100.0);
    EXPECT_TRUE(playing(e));   // looping

    ASSERT_EQ(e->stop(), FMOD_OK);
    EXPECT_TRUE(playing(e));
    // The fade-out is 200 ms: after 0.1 s it is still running, after 0.25 s it is over.
    step(0.1);
    EXPECT_TRUE(playing(e));
    step(0.15);
    EXPECT_FALSE(playing(e));

    // The fade-out set on the event as a whole reaches other instances too.
    FMOD::Event* other = startEvent("Orvix_SFX/Battle/Common/Launcher_Move");
    int fade = 0;
    ASSERT_EQ(e->setPropertyByIndex(FMOD_EVENTPROPERTY_FADEOUT, &fade), FMOD_OK);
    ASSERT_EQ(other->stop(false), FMOD_OK);
    EXPECT_FALSE(playing(other));

    fade = 5000;
    ASSERT_EQ(other->setPropertyByIndex(FMOD_EVENTPROPERTY_FADEOUT, &fade), FMOD_OK);
    ASSERT_EQ(other->start(), FMOD_OK);
    ASSERT_EQ(other->stop(true), FMOD_OK);
    EXPECT_FALSE(playing(other));
    int read = 0;
    // Set through other, read through e: both instances share the value.
    ASSERT_EQ(e->getPropertyByIndex(FMOD_EVENTPROPERTY_FADEOUT, &read), FMOD_OK);
    EXPECT_EQ(read, 5000);
}

TEST_F(EventTest, PausedEventsAndCategoriesHoldTheirTime)
{
    FMOD::Event* e = startEvent("Orvix_SFX/UI/Menu_Select");
    ASSERT_EQ(e->setPaused(true), FMOD_OK);
    bool paused = false;
    ASSERT_EQ(e->getPaused(&paused), FMOD_OK);
    EXPECT_TRUE(paused);
    // Five seconds is well beyond the 1.0 s length, so the event would have ended if paused time
    // counted. A paused event still reports that it is playing.
    step(5.0);
    EXPECT_TRUE(playing(e));
    ASSERT_EQ(e->setPaused(false), FMOD_OK);
    step(0.5);
    EXPECT_TRUE(playing(e));

    // A paused parent holds the categories below it.
    FMOD::EventCategory* sound = category("SFX/Sound");
    ASSERT_EQ(sound->setPaused(true), FMOD_OK);
    step(5.0);
    EXPECT_TRUE(playing(e));
    ASSERT_EQ(sound->setPaused(false), FMOD_OK);
    // Only unpaused time adds up: 0.5 + 0.6 = 1.1 s, just over the length.
    step(0.6);
    EXPECT_FALSE(playing(e));
}

TEST_F(EventTest, StopAllEventsCoversSubCategoriesOnly)
{
    FMOD::Event* ui = startEvent("Orvix_SFX/UI/Menu_Select");
    FMOD::Event* battle = startEvent("Orvix_SFX/Battle/Common/Launcher_Move");
    ASSERT_EQ(category("SFX/Sound/Battle")->stopAllEvents(), FMOD_OK);
    EXPECT_FALSE(playing(battle));   // at once, without the fade-out
    EXPECT_TRUE(playing(ui));
    ASSERT_EQ(battle->start(), FMOD_OK);
    // SFX is two levels above both events' categories, so the stop has to go down the whole tree.
    ASSERT_EQ(category("SFX")->stopAllEvents(), FMOD_OK);
    EXPECT_FALSE(playing(ui));
    EXPECT_FALSE(playing(battle));
}

TEST_F(EventTest, CategoryVolumesAreKeptPerCategory)
{
    float v = 0.0f;
    ASSERT_EQ(category("SFX/Sound/UI")->getVolume(&v), FMOD_OK);
    EXPECT_FLOAT_EQ(v, 0.8f);   // from the description
    ASSERT_EQ(category("SFX")->setVolume(0.25f), FMOD_OK);
    ASSERT_EQ(category("SFX")->getVolume(&v), FMOD_OK);
    EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_EQ(category("SFX")->setVolume(-1.0f), FMOD_ERR_INVALID_PARAM);
}

TEST_F(EventTest, FreedStolenAndReleasedInstancesAnswerInvalidHandle)
{
    FMOD::Event* first = startEvent("Orvix_SFX/UI/Error");
    FMOD::Event* second = nullptr;
    // With max=1 the fetch alone takes the only instance away from first, although second is not
    // started.
    ASSERT_EQ(sys->getEvent("Orvix_SFX/UI/Error", FMOD_EVENT_NONBLOCKING, &second), FMOD_OK);   // max=1
    FMOD_EVENT_STATE s = 0;
    EXPECT_EQ(first->getState(&s), FMOD_ERR_INVALID_HANDLE);
    // The new instance gets a different handle, so the old pointer can't come to mean the new
    // event.
    EXPECT_NE(first, second);

    FMOD::Event* select = startEvent("Orvix_SFX/UI/Menu_Select");
    FMOD::EventGroup* ui = nullptr;
    ASSERT_EQ(sys->getGroup("Orvix_SFX/UI", false, &ui), FMOD_OK);
    FMOD::EventGroup* battle = nullptr;
    ASSERT_EQ(sys->getGroup("Orvix_SFX/Battle/Common", false, &battle), FMOD_OK);
    EXPECT_EQ(battle->freeEventData(select, true), FMOD_ERR_INVALID_PARAM);   // not its group
    ASSERT_EQ(ui->freeEventData(select, true), FMOD_OK);
    EXPECT_EQ(select->getState(&s), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(select->stop(), FMOD_ERR_INVALID_HANDLE);
    FMOD::EventGroup* parent = nullptr;
    EXPECT_EQ(select->getParentGroup(&parent), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(second->getState(&s), FMOD_OK);   // only the named event was freed

    FMOD::Event* loop = startEvent("Orvix_SFX/Battle/Common/Launcher_Move");
    sys->release();
    // TearDown releases sys unless it is null, so clearing it prevents a second release. The old
    // event handle still answers after that, with an error.
    sys = nullptr;
    EXPECT_EQ(loop->getState(&s), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(EventTest, GroupsLoadAndFreeTheirSubGroups)
{
    FMOD::EventGroup* top = nullptr;
    ASSERT_EQ(sys->getGroup("Orvix_SFX/Battle", false, &top), FMOD_OK);
    const char* path = "Orvix_SFX/Battle/Common/Launcher_Move";
    EXPECT_FALSE(FMODTest::isEventDataLoaded(sys, path));
    ASSERT_EQ(top->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_NONBLOCKING), FMOD_OK);
    // No update in between: for a group, the data counts as loaded at once even with the
    // non-blocking flag.
    EXPECT_TRUE(FMODTest::isEventDataLoaded(sys, path));
    FMOD::Event* e = startEvent(path);
    // A null event means the whole group, sub-groups included; live instances go with the data.
    ASSERT_EQ(top->freeEventData(nullptr, true), FMOD_OK);
    EXPECT_FALSE(FMODTest::isEventDataLoaded(sys, path));
    FMOD_EVENT_STATE s = 0;
    EXPECT_EQ(e->getState(&s), FMOD_ERR_INVALID_HANDLE);

    // An event fetched from an unloaded group loads on its own (load on demand).
    FMOD::Event* again = nullptr;
    ASSERT_EQ(top->getEvent("Common/Launcher_Move", FMOD_EVENT_NONBLOCKING, &again), FMOD_OK);
    step(0.0);
    EXPECT_EQ(state(again), FMOD_EVENT_STATE_READY);
    EXPECT_TRUE(FMODTest::isEventDataLoaded(sys, path));
}

TEST_F(EventTest, UnreadableSampleDataGivesTheErrorState)
{
    FMOD::Event* e = nullptr;
    // The description loads although missing.wav does not exist; the absence shows once the event
    // is fetched. For a non-blocking fetch it becomes a state after the update, for a blocking one
    // the result of getEvent itself.
    ASSERT_EQ(sys->getEvent("Orvix_SFX/UI/Broken", FMOD_EVENT_NONBLOCKING, &e), FMOD_OK);
    step(0.0);
    EXPECT_EQ(state(e), FMOD_EVENT_STATE_ERROR);
    EXPECT_EQ(e->start(), FMOD_ERR_EVENT_FAILED);
    EXPECT_EQ(sys->getEvent("Orvix_SFX/UI/Broken", FMOD_EVENT_DEFAULT, &e), FMOD_ERR_FILE_BAD);
}

TEST_F(EventTest, ParametersAreClampedToTheirRange)
{
    FMOD::Event* e = startEvent("Orvix_SFX/Environments/Prologue/MenuAmbiance");
    FMOD::EventParameter* p = nullptr;
    ASSERT_EQ(e->getParameter("VoiceSwitch", &p), FMOD_OK);
    float value = -1.0f, lo = -1.0f, hi = -1.0f;
    ASSERT_EQ(p->getValue(&value), FMOD_OK);
    EXPECT_EQ(value, 0.0f);
    // Out-of-range values are accepted and clamped: 5 becomes the upper bound 1.
    ASSERT_EQ(p->setValue(5.0f), FMOD_OK);
    ASSERT_EQ(p->getValue(&value), FMOD_OK);
    EXPECT_EQ(value, 1.0f);
    ASSERT_EQ(p->getRange(&lo, &hi), FMOD_OK);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    EXPECT_EQ(e->getParameter("Nope", &p), FMOD_ERR_EVENT_NOTFOUND);
    EXPECT_EQ(p, nullptr);
}

TEST_F(EventTest, LoadingTheSameProjectAgainKeepsIt)
{
    FMOD::Event* e = startEvent("Orvix_SFX/UI/Menu_Select");
    EXPECT_EQ(load("Orvix_SFX.fev", kKey), FMOD_OK);
    // The second load succeeds without replacing the project, so an instance from before it goes
    // on playing.
    EXPECT_TRUE(playing(e));
}

// name becomes part of the test's name, so it has to be alphanumeric. A null text means that no
// description is written.
struct BadDescription {
    const char* name;
    const char* text;
    FMOD_RESULT result;
};

class DescriptionTest : public EventSystemTest, public ::testing::WithParamInterface<BadDescription> {};

TEST_P(DescriptionTest, IsRefused)
{
    if (GetParam().text)
        describe("P.fev", GetParam().text);
    EXPECT_EQ(load("P.fev", "right"), GetParam().result);
    FMOD::EventGroup* g = nullptr;
    // Rows such as UnknownKeyword begin with a valid event in G, so the group would be found if
    // lines before the bad one were kept.
    EXPECT_EQ(sys->getGroup("P/G", false, &g), FMOD_ERR_EVENT_NOTFOUND);   // nothing half-loaded
}

// wav paths may not leave the media folder, and backslashes separate folders as well:
// sub\..\..\x.wav goes down one level and up two.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionTest,
    ::testing::Values(
        BadDescription{"Missing", nullptr, FMOD_ERR_FILE_NOTFOUND},
        BadDescription{"ParentFolder", "event G/E wav=../secret.wav\n", FMOD_ERR_FILE_BAD},
        BadDescription{"ParentFolderBackslash", "event G/E wav=sub\\..\\..\\x.wav\n", FMOD_ERR_FILE_BAD},
        BadDescription{"Absolute", "event G/E wav=/etc/passwd\n", FMOD_ERR_FILE_BAD},
        BadDescription{"Drive", "event G/E wav=C:\\x.wav\n", FMOD_ERR_FILE_BAD},
        BadDescription{"WrongKey", "key wrong\nevent G/E\n", FMOD_ERR_FILE_BAD},
        BadDescription{"UnknownKeyword", "event G/E\nsound G/F\n", FMOD_ERR_FILE_BAD},
        BadDescription{"UnknownOption", "event G/E speed=2\n", FMOD_ERR_FILE_BAD},
        BadDescription{"NoGroup", "event E\n", FMOD_ERR_FILE_BAD},
        BadDescription{"NegativeLength", "event G/E length=-1\n", FMOD_ERR_FILE_BAD},
        BadDescription{"TwiceTheSameEvent", "event G/E\nevent G/E\n", FMOD_ERR_FILE_BAD},
        BadDescription{"TwiceTheSameCue", "event G/E\ncue A\ncue A\n", FMOD_ERR_FILE_BAD},
        BadDescription{"ParamOutsideRange", "event G/E\nparam P 0 1 value=2\n", FMOD_ERR_FILE_BAD}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventSystemTest, KeyIsReadOnlyWithinTheRecordSize)
{
    describe("K.fev", "key abc\nevent G/E\n");
    FMOD_EVENT_LOADINFO info{};
    info.size = 8;   // too short to carry the key
    info.encryptionkey = const_cast<char*>("abc");
    EXPECT_EQ(sys->load("K.fev", &info, nullptr), FMOD_ERR_FILE_BAD);
    // The same record and key now load; only the size, which says how much of the record to read,
    // has changed.
    info.size = sizeof(info);
    EXPECT_EQ(sys->load("K.fev", &info, nullptr), FMOD_OK);
}

TEST_F(EventSystemTest, RealTimeDrivesUpdatesWithoutAClock)
{
    // Clearing the manual clock makes updates use real time, so step() is of no use here. A length
    // of 0 ends the event at the update after start(), however little time has passed.
    FMODTest::setClock({});
    describe("R.fev", "event G/Short length=0\n");
    // Without a project line the name comes from the file, hence the R in the path below.
    ASSERT_EQ(load("R.fev"), FMOD_OK);
    FMOD::Event* e = nullptr;
    ASSERT_EQ(sys->getEvent("R/G/Short", FMOD_EVENT_NONBLOCKING, &e), FMOD_OK);
    ASSERT_EQ(sys->update(), FMOD_OK);
    ASSERT_EQ(e->start(), FMOD_OK);
    ASSERT_EQ(sys->update(), FMOD_OK);
    EXPECT_EQ(state(e), FMOD_EVENT_STATE_READY);
}

TEST(EventSystemLifeTest, CallsBeforeInitAreRefused)
{
    FMOD_EVENTSYSTEM* sys = nullptr;
    ASSERT_EQ(FMOD_EventSystem_Create(&sys), FMOD_OK);
    FMOD::Event* e = nullptr;
    EXPECT_EQ(sys->getEvent("A/B/C", FMOD_EVENT_NONBLOCKING, &e), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(sys->update(), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(sys->load("A.fev", nullptr, nullptr), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(FMOD_EventSystem_Release(sys), FMOD_OK);
}

} // namespace
} // namespace fmodtest
