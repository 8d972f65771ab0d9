// The turn banner: its sprites, the three timed phases and their cues.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src/Game/PuzzleState/BattleBanner.h"
#include "src/Game/PuzzleState/BattleServices.h"

namespace {
// Takes the place of the presentation layer and records what the banner asks of it. Destroying a
// sprite removes it from ids alone, so ids.size() is the number of live sprites, while layers,
// animations and at keep their entries for destroyed ones.
class BannerView : public BattlePresentation {
public:
    Sprite* createSprite(int32_t id, float, float, int32_t layer) override {
        // Handles are made-up addresses (16, 32, 48 and so on): not null, not reused, and good
        // only as map keys, since nothing lies behind them.
        Sprite* s = reinterpret_cast<Sprite*>(static_cast<uintptr_t>(++next * 16));
        ids[s] = id;
        layers[s] = layer;
        return s;
    }
    BitmapText* createHudText(int32_t) override { return reinterpret_cast<BitmapText*>(uintptr_t{0x8000}); }
    // The expected text positions rest on this fixed width: 300 * 2.5 / 2 = 375.
    float getTextWidth(const BitmapText*) const override { return 300.0f; }
    void destroySprite(Sprite* s) override { ids.erase(s); }
    void playSpriteAnimation(Sprite* s, int32_t a) override { animations[s] = a; }
    void playSound(const char* cue) override { sounds.push_back(cue); }
    void resetFade() override { ++fadeResets; }
    void setTextScale(BitmapText*, float s) override { textScale = s; }
    void setTextPosition(BitmapText*, float x, float y) override { textAt = {x, y}; }
    void setSpritePosition(Sprite* s, float x, float y, float) override { at[s] = {x, y}; }
    float textScale = 1.0f;
    std::pair<float, float> textAt;
    std::map<Sprite*, std::pair<float, float>> at;
    uintptr_t next = 0;
    std::map<Sprite*, int32_t> ids, layers, animations;
    std::vector<std::string> sounds;
    int32_t fadeResets = 0;
};

class BannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setBattlePresentation(&view);
        // The HUD view is static and outlives a banner, so it is set again here; a test that
        // changes it would otherwise pass its view on to the next one.
        BattleBanner::setHudView(1080.0f, true);
    }
    // The global pointer has to be dropped before the view is destroyed along with the fixture.
    void TearDown() override { setBattlePresentation(nullptr); }
    BannerView view;
};

constexpr float kTick = 1.0f / 60.0f;
const std::string kIn = "Orvix_SFX/Battle/Common/TurnIndicator_In";
const std::string kOut = "Orvix_SFX/Battle/Common/TurnIndicator_Out";
}  // namespace

TEST_F(BannerTest, SpritesWithAndWithoutAnItem) {
    struct Case { int32_t item; size_t sprites; int32_t bodyAnimation; };
    // An item adds two sprites and changes the body's animation from 2 to 3. Both cases share one
    // view, so the first must leave ids empty for the second count to hold.
    for (const Case c : {Case{-1, 5u, 2}, Case{7, 7u, 3}}) {
        BattleBanner banner;
        banner.enable(true, -1, 3, c.item);  // a missing text still shows the strip
        EXPECT_TRUE(banner.isActive());
        EXPECT_EQ(view.ids.size(), c.sprites);
        EXPECT_EQ(view.animations[banner.sprites[BattleBanner::BODY]], c.bodyAnimation);
        EXPECT_EQ(view.layers[banner.sprites[BattleBanner::BODY]], 8);
        EXPECT_EQ(view.ids[banner.sprites[BattleBanner::LEFT_END]], 493);
        EXPECT_EQ(banner.textX, 375 + 1920);  // half the width of the text drawn 2.5 times larger
        if (c.item >= 0) {
            EXPECT_EQ(view.ids[banner.sprites[BattleBanner::ICON]], 479);
            // The item number itself selects the icon's animation.
            EXPECT_EQ(view.animations[banner.sprites[BattleBanner::ICON]], 7);
        }
        // Disabling takes effect at once, without an update: the sprites go and the positions
        // return to their resting values.
        banner.enable(false, 0, 0, -1);
        EXPECT_TRUE(view.ids.empty());
        EXPECT_FALSE(banner.isActive());
        EXPECT_EQ(banner.textX, 1920);
        EXPECT_EQ(banner.y, 540.0f);
    }
}

TEST_F(BannerTest, PhasesRunOneThenOneAndAHalfThenOneSecond) {
    BattleBanner banner;
    banner.enable(true, 0, 3, -1);
    const float w = BattleBanner::hudFrameWidth();
    EXPECT_FLOAT_EQ(w, 1920.0f);
    banner.update(kTick);
    ASSERT_EQ(view.sounds, std::vector<std::string>{kIn});  // on the first update only
    // The slide covers -960 to 1520 in one second, so one tick moves 2480 / 60, about 41.3, to
    // about -918.7.
    EXPECT_NEAR(banner.x, -w / 2 + (w - 400 + w / 2) * kTick, 0.01f);
    // Elapsed time (from enabling) -> phase, cues so far.
    struct Row { float at; int32_t phase; size_t cues; bool active; };
    // The phases change at 1.0, 2.5 and 3.5 seconds. The rows stay about a tenth of a second or
    // more away from these, so rounding in the summed ticks can't put a row in the neighbouring
    // phase.
    const Row rows[] = {{0.5f, 0, 1, true}, {1.2f, 1, 1, true}, {2.4f, 1, 1, true},
                        {2.7f, 2, 2, true}, {3.4f, 2, 2, true}, {3.7f, 0, 2, false}};
    // Starts at one tick because the update above has already run.
    float elapsed = kTick;
    for (const Row& r : rows) {
        while (elapsed < r.at) {
            // On the way to 3.7 this goes on updating a banner that ended at 3.5, which must add
            // no third cue.
            banner.update(kTick);
            elapsed += kTick;
        }
        EXPECT_EQ(banner.isActive(), r.active) << r.at;
        if (r.active) {
            EXPECT_EQ(banner.phase, r.phase) << r.at;
        }
        EXPECT_EQ(view.sounds.size(), r.cues) << r.at;
    }
    EXPECT_EQ(view.sounds.back(), kOut);
    EXPECT_TRUE(view.ids.empty());
    EXPECT_GE(view.fadeResets, 1);
}

TEST_F(BannerTest, HoldDriftsFiftyAndFadesTheText) {
    BattleBanner banner;
    banner.enable(true, 0, 3, 2);
    // Sixty ticks make one second only in exact arithmetic; the extra one makes sure the summed
    // floats get past the end of the slide.
    for (int32_t i = 0; i < 61; ++i) banner.update(kTick);  // into the hold
    ASSERT_EQ(banner.phase, BattleBanner::HOLDING);
    banner.update(0.15f);
    EXPECT_NEAR(banner.textAlpha, 0.5f, 0.02f);
    EXPECT_NEAR(banner.flash, 0.6f, 0.07f);
    banner.update(0.6f);
    EXPECT_FLOAT_EQ(banner.textAlpha, 1.0f);
    // After 0.75 of the hold's 1.5 seconds, half the drift is done: 1520 + 25 = 1545. A tick is
    // worth about 0.56, so the tolerance allows for one.
    EXPECT_NEAR(banner.x, 1920.0f - 400.0f + 50.0f * 0.5f, 1.0f);
    // Narrow display: the text x follows the 1.6 aspect, 0.6 of it with an icon.
    BattleBanner::setHudView(1000.0f, false);
    banner.update(kTick);
    // Comes to 960. The new view is picked up by the next update, without enabling again; the icon
    // is there because enable was given item 2.
    EXPECT_EQ(banner.textX, (int16_t)(0.6f * 1.6f * 1000.0f));
    EXPECT_LE(banner.textAlpha, 0.9f);
}

// Held, the banner reads across the screen: its words drawn 2.5 times larger and centred on the
// screen, on a band whose ends lie beyond both edges of the screen; sliding in, the band starts off
// the screen.
TEST_F(BannerTest, HeldBannerCentresLargeWordsOnABandAcrossTheScreen) {
    BattleBanner banner;
    banner.enable(true, 0, 3, -1);
    EXPECT_FLOAT_EQ(view.textScale, BattleBanner::kTextScale);
    banner.update(kTick);
    EXPECT_LT(view.at[banner.sprites[BattleBanner::RIGHT_END]].first, 0.0f) << "the band enters from the left";
    for (int32_t i = 0; i < 61; ++i) banner.update(kTick);
    ASSERT_EQ(banner.phase, BattleBanner::HOLDING);
    for (float t = 0.0f; t < 1.4f; t += 0.1f) {
        banner.update(0.1f);
        // Fourteen steps of 0.1 fit into the hold, but rounding could allow one more, which would
        // end it; the checks below apply to the hold only.
        if (banner.phase != BattleBanner::HOLDING) break;
        const float drift = banner.x - (1920.0f - 400.0f);
        // The words move with the band instead of staying fixed: with x at 1545 the drift is 25
        // and their middle is at 985.
        EXPECT_FLOAT_EQ(view.textAt.first, 960.0f + drift) << "the words' middle on the screen's";
        EXPECT_FLOAT_EQ(view.textAt.second, 540.0f);
        EXPECT_LE(view.at[banner.sprites[BattleBanner::LEFT_END]].first, 0.0f);
        EXPECT_GE(view.at[banner.sprites[BattleBanner::RIGHT_END]].first, 1920.0f);
        const auto body = view.at[banner.sprites[BattleBanner::BODY]];
        EXPECT_FLOAT_EQ(body.first, (view.at[banner.sprites[BattleBanner::LEFT_END]].first +
                                     view.at[banner.sprites[BattleBanner::RIGHT_END]].first) / 2.0f);
    }
}
