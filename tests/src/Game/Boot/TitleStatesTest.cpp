/*
 * Drives the boot states frame by frame over a cover that draws nothing, then checks the start-pad
 * lookup and the queued resource loader on their own. The services are swapped for plain functions
 * over file-level globals, so a test presses a button by setting a global and reads an announced
 * pad back the same way. Phases and alphas are checked after fixed frame counts, which makes the
 * 1/60 s step and the order of state first, cover second part of the expected numbers. Cover
 * factory, services and state machine outlive a test, so the fixture resets them on both sides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Presentation/Sprite.h"
#include "src/Game/Boot/TitleStates.h"

namespace {

class QuietCover : public BgEffectCover {
public:
    bool lock() override { return true; }
    void unlock() override {}
    void setVisible(bool) override {}
    void setGain(float, float, float, float) override {}
    void render(ZEMA::PRenderInterface*) override {}
};

// A code nobody has set reads as up: operator[] inserts it as false on first lookup.
std::map<int32_t, bool> g_raw;
bool rawDown(int32_t code) { return g_raw[code]; }
bool g_pressed = false;
bool pressed() { return g_pressed; }
// Pads run from 0 to 3 here, so -1 means that nothing was announced.
int32_t g_announced = -1;
void announce(int32_t pad) { g_announced = pad; }

class TitleFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameStateMachine::reset();
        BgEffect::setCoverFactory([]() -> BgEffectCover* { return new QuietCover(); });
        ASSERT_TRUE(BgEffect::init());
        g_raw.clear();
        g_pressed = false;
        g_announced = -1;
        // Starts from empty services and fills in three, so the first intro test also proves that
        // the intro runs without backdrop or prompt functions.
        introServices() = IntroServices{};
        introServices().isRawInputDown = &rawDown;
        introServices().anyInputPressed = &pressed;
        introServices().announcePad = &announce;
    }
    void TearDown() override
    {
        BgEffect::shutdown();
        BgEffect::setCoverFactory(nullptr);
        introServices() = IntroServices{};
        GameStateMachine::reset();
    }
    void frames(GameState& state, int count)
    {
        for (int i = 0; i < count; ++i) {
            state.update(1.0f / 60.0f);
            BgEffect::update(1.0f / 60.0f);
        }
    }
};

TEST_F(TitleFlowTest, IntroWaitsForTheUncoverAndAPressThenFadesOut)
{
    IntroState intro;
    intro.setup(5, nullptr);
    EXPECT_TRUE(BgEffect::isCovered());
    EXPECT_EQ(intro.titleMode, 1);
    intro.preload(nullptr);
    frames(intro, 45);
    EXPECT_EQ(intro.phase, 1);
    frames(intro, 10);
    EXPECT_EQ(intro.phase, 1);  // nothing pressed
    g_raw[341] = true;          // pad 2's start
    g_pressed = true;
    frames(intro, 1);
    EXPECT_EQ(g_announced, 2);
    EXPECT_EQ(intro.phase, 2);
    // The press is needed only to leave phase 1; phases 2 to 4 pass with nothing held.
    g_pressed = false;
    frames(intro, 2);
    EXPECT_EQ(intro.phase, 4);
    // Forty frames are about 0.67 s, enough for the fade to cover the screen and the intro to
    // reach phase 5.
    frames(intro, 40);
    EXPECT_EQ(intro.phase, 5);
    EXPECT_TRUE(BgEffect::isCovered());
    intro.exit();
    EXPECT_EQ(intro.kind, -1);
}

struct IntroPieces {
    int32_t backdropKind = -1;
    int backdropToken = 0;
    std::vector<void*> centred, released;
    Sprite* panel = nullptr;
    int32_t panelRow = -1;
    float panelX = 0.0f, panelY = 0.0f;
    std::vector<Sprite*> destroyed;
};
// Sits at file level because the service lambdas capture nothing and have no other way to reach
// their records.
IntroPieces g_pieces;

// The intro's backdrop and prompt panel as tokens the test can follow.
void installIntroPieces(Sprite& panel)
{
    // Drops the records of an earlier test, so the size and equality checks count this test's
    // calls alone.
    g_pieces = IntroPieces{};
    g_pieces.panel = &panel;
    IntroServices& s = introServices();
    s.createBackdrop = [](int32_t kind) -> void* {
        g_pieces.backdropKind = kind;
        return &g_pieces.backdropToken;
    };
    s.centreBackdrop = [](void* backdrop) { g_pieces.centred.push_back(backdrop); };
    s.releaseBackdrop = [](void* backdrop) { g_pieces.released.push_back(backdrop); };
    s.createPromptSprite = [](int32_t row, float x, float y) {
        g_pieces.panelRow = row;
        g_pieces.panelX = x;
        g_pieces.panelY = y;
        return g_pieces.panel;
    };
    // Records the pointer without deleting it: the sprite is a local of the test.
    s.destroyPromptSprite = [](Sprite* sprite) { g_pieces.destroyed.push_back(sprite); };
}

TEST_F(TitleFlowTest, IntroFramesItsBackdropOnTheMainThreadAndPulsesItsPrompt)
{
    Sprite panel;
    installIntroPieces(panel);
    IntroState intro;
    intro.setup(5, nullptr);
    intro.preload(nullptr);
    EXPECT_EQ(g_pieces.backdropKind, 5);
    EXPECT_TRUE(g_pieces.centred.empty());  // the preload's thread never moves the camera
    EXPECT_EQ(g_pieces.panelRow, 17);
    EXPECT_EQ(g_pieces.panelX, 960.0f);
    EXPECT_EQ(g_pieces.panelY, 540.0f);
    EXPECT_EQ(panel.getAlpha(), 0.0f);

    // The panel fades in over about a hundred frames, out again, and in once more.
    std::vector<float> alphas;
    // At about 100 frames per ramp the panel peaks near frames 100 and 300, so the run stops some
    // 20 frames into the second fall, with alpha still well above 0.5.
    for (int i = 0; i < 320; ++i) {
        frames(intro, 1);
        alphas.push_back(panel.getAlpha());
    }
    ASSERT_EQ(g_pieces.centred.size(), 1u);
    EXPECT_EQ(g_pieces.centred[0], &g_pieces.backdropToken);
    // The search ends at frame 150 to keep the second peak out, and the trough search starts at
    // the peak so that the transparent first frames cannot win.
    const auto peak = std::max_element(alphas.begin(), alphas.begin() + 150);
    EXPECT_GE(*peak, 0.99f);
    EXPECT_NEAR(peak - alphas.begin(), 100, 2);
    const auto trough = std::min_element(peak, alphas.begin() + 250);
    EXPECT_LE(*trough, 0.01f);
    EXPECT_NEAR(trough - peak, 100, 2);
    EXPECT_GT(alphas.back(), 0.5f);

    intro.exit();
    EXPECT_EQ(g_pieces.released, std::vector<void*>{&g_pieces.backdropToken});
    EXPECT_EQ(g_pieces.destroyed, std::vector<Sprite*>{&panel});
    EXPECT_EQ(intro.promptSprite, nullptr);
}

// A run can end with the intro still up (a scripted end skips the exits): the intro gives its
// backdrop and panel back when the application deletes it.
TEST_F(TitleFlowTest, AnIntroDeletedWithoutItsExitReleasesWhatItsPreloadTook)
{
    Sprite panel;
    installIntroPieces(panel);
    auto intro = std::make_unique<IntroState>();
    intro->setup(5, nullptr);
    intro->preload(nullptr);
    // Runs the destructor while the recording services are still installed; TearDown clears them
    // only afterwards.
    intro.reset();
    EXPECT_EQ(g_pieces.released, std::vector<void*>{&g_pieces.backdropToken});
    EXPECT_EQ(g_pieces.destroyed, std::vector<Sprite*>{&panel});
}

// Works without the fixture, so it installs the one service it needs and clears the shared key map
// itself.
TEST(StartPad, PadZeroStartWinsOverOthers)
{
    introServices() = IntroServices{};
    introServices().isRawInputDown = &rawDown;
    // The pad buttons used in these tests lie 32 codes apart: 277, 309, 341 and 373 belong to pads
    // 0, 1, 2 and 3. The last case shows that a code of no pad falls back to pad 0.
    const struct {
        int32_t code, pad;
    } cases[] = {{57, 0}, {59, 1}, {309, 1}, {61, 2}, {373, 3}, {0, 0}};
    for (const auto& c : cases) {
        g_raw.clear();
        g_raw[c.code] = true;
        EXPECT_EQ(detectStartPad(), c.pad) << c.code;
    }
    g_raw.clear();
    g_raw[277] = g_raw[309] = true;
    EXPECT_EQ(detectStartPad(), 0);
    introServices() = IntroServices{};
}

TEST_F(TitleFlowTest, LogoRunsItsStepsToTheHandOverAndCovers)
{
    LogoState logo;
    logo.markInitialised();
    int32_t lastStep = -1;
    int covers = 0;
    bool wasCovered = BgEffect::isCovered();
    // The frame limit, about 33 s of play, ends the test if the logo gets stuck before step 14.
    for (int i = 0; i < 2000 && logo.step < 14; ++i) {
        frames(logo, 1);
        // Counts changes from uncovered to covered, so a cover lasting many frames counts once.
        if (BgEffect::isCovered() && !wasCovered) ++covers;
        wasCovered = BgEffect::isCovered();
        lastStep = logo.step;
    }
    EXPECT_GE(lastStep, 12);
    EXPECT_GE(covers, 1);
}

TEST(ResourceLoader, AnAbortAfterTheFirstTextureLeavesEveryListEmpty)
{
    struct Plain : GameState {
        void update(float) override {}
    } state;
    PreloadContext context;
    state.pendingTexturePaths = {"a.dds", "b.dds", "c.dds"};
    state.pendingFonts = {};
    // Aborting once the first texture is recorded: the sprite-set loader is not involved, so the
    // abort is raised from the texture list's own progress.
    setSpriteSetLoader(nullptr);
    // Loads c.dds by hand from the back of the list, the end the loader also takes from, to stand
    // for the progress made before the abort.
    loadQueuedTexture(&state, state.pendingTexturePaths.back());
    state.pendingTexturePaths.pop_back();
    context.abort = true;
    // With the abort raised, a.dds and b.dds are dropped from the pending list without being
    // recorded as loaded.
    loadQueuedResources(&state, &context);
    EXPECT_EQ(state.loadedTexturePaths, (std::vector<std::string>{"c.dds"}));
    EXPECT_TRUE(state.pendingTexturePaths.empty());

    state.pendingSpriteSets = {1, 2};
    context.abort = false;
    // Static storage lets the lambda use the list without capturing it. The expected order 2, 1
    // again shows the queue being emptied from its back.
    static std::vector<uint32_t> loaded;
    setSpriteSetLoader([](uint32_t id) { loaded.push_back(id); });
    loadQueuedResources(&state, &context);
    EXPECT_EQ(loaded, (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(state.loadedSpriteSets, (std::vector<uint32_t>{2, 1}));
    setSpriteSetLoader(nullptr);
}

}  // namespace
