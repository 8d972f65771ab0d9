// The overlay's achievements page: what it lists, how the game hears of it, the input it takes
// while open and the panel it draws over a shown frame.
#include "steam_test_support.h"

#include <SDL.h>

#include <set>

#include "windows.h"

using namespace steamtest;
using SteamStandIn::Client;

namespace {

// Opens the achievements page and checks it from three sides: the texts it lists, the SDL events
// it lets through and the pixels it paints on a frame. Opening and closing take effect at once,
// while the game is told only when callbacks run. Input is pushed into SDL's queue, and whatever
// is still there afterwards is what the game would get. SDL's event subsystem is started before
// each test and stopped after it.
class SteamOverlayTest : public ClientTest {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0); }
    void TearDown() override
    {
        // Tests may end with events still queued, such as the Return key after the shutdown;
        // flushing keeps them out of the next test.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // The overlay setting has to be in place before the client starts. The stats are requested and
    // their callback run here, so that tests can unlock achievements right away. The new client
    // stays current, and callers use the Steam interfaces directly.
    Client* startWithOverlay(uint64 account, const char* persona, bool enabled = true)
    {
        SteamStandIn::ClientSettings s = settingsFor(account, persona);
        s.overlayEnabled = enabled;
        Client* c = start(s);
        CallbackRecorder<UserStatsReceived_t> received;
        SteamUserStats()->RequestCurrentStats();
        SteamAPI_RunCallbacks();
        return c;
    }
    // SDL_PushEvent runs the event filter before it queues anything, so the overlay's reaction can
    // be checked as soon as this returns. Only the scancode names the key; the key symbol stays
    // zero.
    static void key(SDL_Scancode code, Uint32 type = SDL_KEYDOWN)
    {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.scancode = code;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&event);
    }
    // With a null buffer SDL_PeepEvents only counts, so the events stay queued.
    static int queued() { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT); }
};

TEST_F(SteamOverlayTest, TheAchievementsPageListsEveryAchievementWithItsState)
{
    Client* c = startWithOverlay(5001, "Shown");
    ASSERT_TRUE(SteamUserStats()->SetAchievement("ACHIEVEMENT_OVERKILL"));
    ASSERT_TRUE(SteamUserStats()->SetAchievement("ACHIEVEMENT_HERO_OF_VELLMARK"));

    CallbackRecorder<GameOverlayActivated_t> activated;
    SteamFriends()->ActivateGameOverlay("Achievements");
    EXPECT_TRUE(SteamStandIn::overlayOpen(c));
    EXPECT_TRUE(activated.records.empty()) << "the game hears of it inside the callback pump";
    SteamAPI_RunCallbacks();
    ASSERT_EQ(activated.records.size(), 1u);
    EXPECT_EQ(activated.records[0].m_bActive, 1);

    const std::vector<std::string> texts = SteamStandIn::overlayTexts(c);
    // A title, a summary and 14 achievements, so the achievements fill indexes 2 to 15.
    ASSERT_EQ(texts.size(), 2u + 14u);
    EXPECT_EQ(texts[0], "Achievements");
    EXPECT_EQ(texts[1], "2 of 14 unlocked");
    EXPECT_EQ(texts[2], "Hero of Vellmark | Finish a campaign. | Unlocked");
    EXPECT_EQ(texts[3], "Unstoppable Army | Bring a hero to the highest level. | Locked");
    EXPECT_EQ(texts[15], "Overkill | Win with 100 damage or more to spare. | Unlocked");
    // An entry reads "name | description | state", so an empty description would leave two
    // separators with only spaces between them.
    for (size_t i = 2; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].find(" |  | "), std::string::npos) << "every achievement has a description: " << texts[i];

    // Asking again while open changes nothing; other pages never open it.
    SteamFriends()->ActivateGameOverlay("Achievements");
    SteamFriends()->ActivateGameOverlay("Friends");
    SteamAPI_RunCallbacks();
    EXPECT_EQ(activated.records.size(), 1u);
}

TEST_F(SteamOverlayTest, EscapeClosesItAndNeitherItNorAnyOtherInputReachesTheGame)
{
    Client* c = startWithOverlay(5002, "Closer");
    CallbackRecorder<GameOverlayActivated_t> activated;
    SteamFriends()->ActivateGameOverlay("Achievements");

    key(SDL_SCANCODE_RETURN);
    key(SDL_SCANCODE_RETURN, SDL_KEYUP);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&click);
    // Key down, key up and mouse click are all held back, and none of them closes the page.
    EXPECT_EQ(queued(), 0) << "the overlay takes the input while it is open";
    EXPECT_TRUE(SteamStandIn::overlayOpen(c));

    key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(SteamStandIn::overlayOpen(c));
    EXPECT_EQ(queued(), 0) << "the Escape that closes the overlay is not the game's";
    SteamAPI_RunCallbacks();
    // Opening and closing both happened before this one callback run, which must report them
    // separately and in order.
    ASSERT_EQ(activated.records.size(), 2u);
    EXPECT_EQ(activated.records[0].m_bActive, 1);
    EXPECT_EQ(activated.records[1].m_bActive, 0);

    key(SDL_SCANCODE_ESCAPE);
    // The counter-check: the same key that was swallowed before now stays in the queue.
    EXPECT_EQ(queued(), 1) << "closed, the keys are the game's again";

    // A pad's B closes it too.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // The flush has removed the Escape counted above, so the zero below speaks for the pad button
    // alone.
    SteamFriends()->ActivateGameOverlay("Achievements");
    SDL_Event pad{};
    pad.type = SDL_CONTROLLERBUTTONDOWN;
    pad.cbutton.button = SDL_CONTROLLER_BUTTON_B;
    SDL_PushEvent(&pad);
    EXPECT_FALSE(SteamStandIn::overlayOpen(c));
    EXPECT_EQ(queued(), 0);
}

TEST_F(SteamOverlayTest, ADisabledOverlayOrAStoppedClientShowsNothing)
{
    Client* off = startWithOverlay(5003, "Off", false);
    CallbackRecorder<GameOverlayActivated_t> activated;
    SteamFriends()->ActivateGameOverlay("Achievements");
    SteamAPI_RunCallbacks();
    EXPECT_FALSE(SteamStandIn::overlayOpen(off));
    EXPECT_TRUE(activated.records.empty());
    EXPECT_EQ(SteamStandIn::overlayRequests(off), std::vector<std::string>{"Achievements"}) << "still recorded";

    // This client becomes the current one, so the calls below, the shutdown included, act on it
    // and not on the first.
    Client* on = startWithOverlay(5004, "On");
    SteamFriends()->ActivateGameOverlay("Achievements");
    ASSERT_TRUE(SteamStandIn::overlayOpen(on));
    SteamAPI_Shutdown();
    EXPECT_FALSE(SteamStandIn::overlayOpen(on));
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(queued(), 1) << "a stopped client's overlay takes no input";
}

TEST_F(SteamOverlayTest, TheOpenOverlayDrawsItsPanelOverTheShownFrame)
{
    startWithOverlay(5005, "Painter");
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, 640, 360, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(frame, nullptr);
    // 200 is 0xc8, hence the 0xc8c8c8 expected of an untouched pixel.
    auto fillFrame = [&] { SDL_FillRect(frame, nullptr, SDL_MapRGB(frame->format, 200, 200, 200)); };
    auto pixel = [&](int x, int y) {
        // The pitch is in bytes and a pixel takes four, so dividing by 4 gives pixels per row. The
        // mask drops the alpha byte.
        return static_cast<const uint32_t*>(frame->pixels)[y * frame->pitch / 4 + x] & 0xffffffu;
    };
    auto distinctColours = [&](int x0, int y0, int x1, int y1) {
        std::set<uint32_t> seen;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) seen.insert(pixel(x, y));
        return seen.size();
    };

    fillFrame();
    Win32PaintOverFrame(frame);
    EXPECT_EQ(pixel(320, 180), 0xc8c8c8u) << "closed, the frame is left as it is";

    SteamFriends()->ActivateGameOverlay("Achievements");
    // Painting changes the frame itself, so it is filled again before each paint; otherwise the
    // last result would show through.
    fillFrame();
    Win32PaintOverFrame(frame);
    // The lowest byte is blue: it starts at 0xc8 and has to fall below 0x80 near the corner,
    // outside the panel.
    EXPECT_LT(pixel(5, 5) & 0xff, 0x80u) << "the game behind the panel is dimmed";
    EXPECT_NE(pixel(320, 180), 0xc8c8c8u) << "the panel covers the middle";
    // A panel of plain fills would show only a few colours in this area of 440 by 320 pixels.
    EXPECT_GT(distinctColours(100, 20, 540, 340), 8u) << "the panel carries text";

    key(SDL_SCANCODE_ESCAPE);
    fillFrame();
    Win32PaintOverFrame(frame);
    EXPECT_EQ(pixel(320, 180), 0xc8c8c8u) << "closed again, nothing is drawn";
    SDL_FreeSurface(frame);
}

}  // namespace
