// The feedback pool: number stepping and merging, behaviour tables, pool exhaustion, impact rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BattleFixture.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Feedback.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "foundation/Util.h"

namespace {
// Hands out fake sprite and text handles and records what the feedback asks of them.
class RecordingView : public FeedbackHooks {
public:
    Sprite* createSprite(int32_t, float, float, int32_t) override { return handle(); }
    BitmapText* createText(int32_t) override { return reinterpret_cast<BitmapText*>(handle()); }
    // Null is not counted, so the total is the number of actual handles given back.
    void destroySprite(Sprite* s) override { destroyed += s ? 1 : 0; }
    void destroyText(BitmapText* t) override { destroyed += t ? 1 : 0; }
    void setText(BitmapText*, const char* s) override { lastText = s; }
    void playSound(const char* cue) override { sounds.push_back(cue); }
    // One answer serves all sprites at once, so a test that sets the flag shows which items depend
    // on their animation and which ignore it.
    bool isSpriteAnimationDone(const Sprite*) const override { return animationsDone; }
    void startCameraShake(int32_t frames) override { shakes.push_back(frames); }

    // Sprites and texts draw on the same counter, so no two handles are equal, whatever their
    // type. They must not be dereferenced.
    Sprite* handle() { return reinterpret_cast<Sprite*>(static_cast<uintptr_t>(++next * 16)); }
    uintptr_t next = 0;
    int32_t destroyed = 0;
    bool animationsDone = false;
    std::string lastText;
    std::vector<std::string> sounds;
    std::vector<int32_t> shakes;
};

// Gives each test an empty pool. The pool is static and shared by all tests, so items left behind
// by one would be counted, or merged into, by the next.
class FeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        setBattlePresentation(&view);
        Feedback::init();
    }
    void TearDown() override {
        // Clearing comes first, while the view is still registered to receive the destroy calls
        // for the remaining sprites and texts.
        Feedback::clearAll();
        setBattlePresentation(nullptr);
    }
    // Collects the live items whose key is the given font, in slot order. It scans the whole pool
    // and skips slots that return null. The pointers refer to pool items, so they are only good
    // while those items live.
    std::vector<FeedbackPopup*> numbers(int32_t font) {
        std::vector<FeedbackPopup*> out;
        for (int32_t i = 0; i < Feedback::POOL_SIZE; ++i)
            if (FeedbackPopup* p = Feedback::itemAt(i); p && p->key == font) out.push_back(p);
        return out;
    }
    RecordingView view;
};
}  // namespace

TEST_F(FeedbackTest, NumberClimbsByQuarterStepsAndSnapsWithinOne) {
    FeedbackPopup* p = spawnFloatingNumber(22, 10, 0, 100.0f, 100.0f, 0.0f, 0.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->life, 60);
    // Quarters are rounded down: gaps of 10, 8, 6, 5 and 4 move the number by 2, 2, 1, 1 and 1. A
    // gap of 3 still moves it by 1, to 8; one more step would leave a gap of 1, so it lands on 10
    // and stays there.
    const int32_t expected[] = {2, 4, 5, 6, 7, 8, 10, 10};
    for (int32_t want : expected) {
        Feedback::update();
        EXPECT_EQ(p->shownValue, want);
        // lastText holds the latest text set by any item, so this works only because a single
        // number is alive.
        EXPECT_EQ(view.lastText, std::to_string(want));
    }
    // Downward and wrapping-safe steps.
    EXPECT_EQ(Feedback::stepShownValue(10, 0), 7);
    EXPECT_EQ(Feedback::stepShownValue(1, 0), 0);
    EXPECT_EQ(Feedback::stepShownValue(5, 5), 5);
}

TEST_F(FeedbackTest, HitsWithinThirtyTicksMergeIntoOneNumber) {
    for (int32_t hit = 0; hit < 3; ++hit) {
        // The hits fall on ticks 0, 9 and 18. Each finds the number with 51 or more ticks of life
        // left, adds its 4 and sets the life back to 60.
        addToFloatingNumber(27, 4, 500.0f, 300.0f, 0.0f, 0.0f, FB_BOUNCE, 100, 0, nullptr);
        for (int32_t t = 0; t < 9; ++t) Feedback::update();
    }
    auto one = numbers(27);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]->targetValue, 12);
    // The number carries the bits 0xc080 besides the flag that was asked for.
    EXPECT_EQ(one[0]->flags, FB_BOUNCE | 0xc080u);
    // Life back to 60 at the third hit, 9 ticks since: wait until it drops below 30.
    for (int32_t t = 0; t < 22; ++t) Feedback::update();
    ASSERT_LT(one[0]->life, 30);
    addToFloatingNumber(27, 4, 500.0f, 300.0f, 0.0f, 0.0f, FB_BOUNCE, 100, 0, nullptr);
    EXPECT_EQ(numbers(27).size(), 2u);
    // A different font or a spot 2 pixels away never merges; positions clamp to the screen.
    addToFloatingNumber(22, 4, 500.0f, 300.0f, 0.0f, 0.0f, FB_BOUNCE, 100, 0, nullptr);
    addToFloatingNumber(27, 4, 502.0f, 300.0f, 0.0f, 0.0f, FB_BOUNCE, 100, 0, nullptr);
    // numbers(27) leaves out the hit in font 22, so the third entry is the one at x 502.
    EXPECT_EQ(numbers(27).size(), 3u);
    // A negative amount is shown by its size, 9, and the velocity passed in is not kept. The
    // position is clamped here, unlike in spawnPopup, which wraps it.
    FeedbackPopup* edge = addToFloatingNumber(27, -9, -50.0f, 5000.0f, 3.0f, 3.0f, FB_BOUNCE, 100, 0, nullptr);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->x, 0.0f);
    EXPECT_EQ(edge->y, 1080.0f);
    EXPECT_EQ(edge->targetValue, 9);
    EXPECT_EQ(edge->velocityX, 0.0f);
}

TEST_F(FeedbackTest, TwoHealsInOneTickShowOneTotal) {
    Player player;
    // Both heals come before any update, so the second has to find the number that the first has
    // just spawned.
    healOnPlayer(&player, 5);
    healOnPlayer(&player, 7);
    Feedback::update();
    auto live = numbers(27);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->targetValue, 12);
    // Counting up to 12 takes eight updates by the quarter rule; eleven leave room to spare.
    for (int32_t t = 0; t < 10; ++t) Feedback::update();
    EXPECT_EQ(live[0]->shownValue, 12);
}

TEST_F(FeedbackTest, BattleHooksReachTheSameSpawners) {
    Player player;
    battleView().spawnLifeNumber(&player, 5);
    battleView().spawnLifeNumber(&player, 7);
    battleView().advanceFeedback();
    auto live = numbers(27);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->targetValue, 12);
    // One advanceFeedback call is exactly one pool update, counted from the init in SetUp.
    EXPECT_EQ(Feedback::frameCounter(), 1u);
}

TEST_F(FeedbackTest, FullPoolRefusesQuietly) {
    for (int32_t i = 0; i < Feedback::SPAWN_LIMIT; ++i)
        ASSERT_NE(spawnPopup(505, 0, 0, 10.0f, 10.0f, 0.0f, 0.0f, 3), nullptr) << i;
    EXPECT_EQ(spawnPopup(505, 0, 0, 10.0f, 10.0f, 0.0f, 0.0f, 3), nullptr);
    // Callers have to accept null from the number spawners too, when there is no room or, as in
    // the next line, no player.
    EXPECT_EQ(addToFloatingNumber(27, 3, 10.0f, 10.0f, 0.0f, 0.0f, FB_BOUNCE, 100, 0, nullptr), nullptr);
    EXPECT_EQ(spawnPlayerNumber(nullptr, 3), nullptr);
    Feedback::update();
    EXPECT_EQ(Feedback::inUseCount(), Feedback::SPAWN_LIMIT);
    Feedback::clearAll();
    EXPECT_EQ(Feedback::inUseCount(), 0);
    // Each popup here owns one sprite, so an equal count also shows that the refused spawns gave
    // back no handles of their own.
    EXPECT_EQ(view.destroyed, Feedback::SPAWN_LIMIT);
}

TEST_F(FeedbackTest, LifeDelayAndAnimationEndRetireItems) {
    FeedbackPopup* delayed = spawnPopup(505, 0, 0, 10.0f, 20.0f, 1.0f, 0.0f, 3);
    // The first two updates only use up this delay; the third is the first to move the item and
    // take from its life, giving x 11 and life 179.
    delayed->delay = 2;
    FeedbackPopup* ending = spawnPlainPopup(505, 0, 10.0f, 20.0f, 3);
    Feedback::update();
    EXPECT_EQ(delayed->life, 180);  // a delayed item only counts down its delay
    EXPECT_EQ(delayed->x, 10.0f);
    // From here on animations count as finished. That ends the plain popup at the next update,
    // while the one from spawnPopup lives on by its own life count.
    view.animationsDone = true;
    Feedback::update();
    EXPECT_EQ(Feedback::inUseCount(), 1);  // the animation-bound one ended
    (void)ending;
    Feedback::update();
    EXPECT_EQ(delayed->life, 179);
    EXPECT_EQ(delayed->x, 11.0f);
    // The counter counts updates, whether or not an item was waiting out its delay.
    EXPECT_EQ(Feedback::frameCounter(), 3u);
    // The spawn wraps y into the screen.
    EXPECT_EQ(spawnPopup(505, 0, 0, 0.0f, 1100.0f, 0.0f, 0.0f, 3)->y, 20.0f);
    EXPECT_EQ(spawnPopup(505, 0, 0, 0.0f, -80.0f, 0.0f, 0.0f, 3)->y, 1000.0f);
}

TEST_F(FeedbackTest, BounceFollowsItsTable) {
    FeedbackPopup* p = spawnPopup(505, 0, FB_BOUNCE, 0.0f, 0.0f, 0.0f, 0.0f, 3);
    p->life = 61;  // the first update brings it to 60, the table's start
    struct Row { int32_t tick; float x; float y; };
    // x = trunc(30 (1 - (life/60)^3)), y = 2 table[60 - life] for the first 30 ticks.
    const Row rows[] = {{1, 0, 0}, {2, 1, -12}, {6, 6, -38}, {12, 13, 0}, {16, 17, -20}, {31, 26, 0}, {50, 29, 0}};
    int32_t tick = 0;
    for (const Row& r : rows) {
        while (tick < r.tick) {
            Feedback::update();
            ++tick;
        }
        EXPECT_EQ(p->bounceX, r.x) << r.tick;
        EXPECT_EQ(p->bounceY, r.y) << r.tick;
    }
}

TEST_F(FeedbackTest, HomingVelocityIsLimited) {
    FeedbackPopup* slow = spawnPopup(198, 0, FB_HOME, 0.0f, 500.0f, 0.0f, 0.0f, 3);
    FeedbackPopup* fast = spawnPopup(198, 0, FB_HOME_FAST, 0.0f, 500.0f, 0.0f, 0.0f, 3);
    // The targets are set after spawning and before the first update, which already steers by
    // them. At 1900 pixels away, both popups reach their speed limits.
    slow->targetX = fast->targetX = 1900.0f;
    slow->targetY = fast->targetY = 500.0f;
    Feedback::update();
    EXPECT_EQ(slow->velocityX, 12.0f);
    EXPECT_EQ(fast->velocityX, 20.0f);
    EXPECT_EQ(slow->velocityY, 0.0f);
    // The new velocity is applied in the same update that computes it.
    EXPECT_EQ(slow->x, 12.0f);
}

TEST(FeedbackRules, ImpactCueAndHeroStrengthTables) {
    struct Cue { int32_t w, h; const char* cue; };
    // Width and height are not interchangeable: 1 by 2 gives the medium cue, but 2 by 1 the core
    // one.
    const Cue cues[] = {{1, 1, "Orvix_SFX/Battle/Common/AttackImpact_Core"},
                        {1, 2, "Orvix_SFX/Battle/Common/AttackImpact_Medium"},
                        {2, 2, "Orvix_SFX/Battle/Common/AttackImpact_Power"},
                        {2, 3, "Orvix_SFX/Battle/Common/AttackImpact_Power"},
                        {1, 3, "Orvix_SFX/Battle/Common/AttackImpact_Core"},
                        {2, 1, "Orvix_SFX/Battle/Common/AttackImpact_Core"}};
    for (const Cue& c : cues) EXPECT_STREQ(impactCueFor(c.w, c.h), c.cue) << c.w << "x" << c.h;
    // The pairs sit on both sides of the steps: below 25 damage gives 20, 25 to 49 gives 35, and
    // 50 or more gives 50, however large the hit.
    const int32_t strength[][2] = {{0, 20}, {24, 20}, {25, 35}, {49, 35}, {50, 50}, {400, 50}};
    for (const auto& s : strength) EXPECT_EQ(heroHitStrength(s[0]), s[1]) << s[0];
}

namespace {
// Adds the recording view and a fresh pool to the board fixture. The board is set up first and
// torn down last, so it exists for as long as popups can be alive.
class FeedbackOnBoardTest : public BattleBoardTest {
protected:
    void SetUp() override {
        BattleBoardTest::SetUp();
        setBattlePresentation(&view);
        Feedback::init();
    }
    void TearDown() override {
        Feedback::clearAll();
        setBattlePresentation(nullptr);
        BattleBoardTest::TearDown();
    }
    RecordingView view;
};
}  // namespace

TEST_F(FeedbackOnBoardTest, HeroHitsShakeByDamageAndLabelsPlayTheirCues) {
    Units* unit = place(0, 0, 2, 0);
    ASSERT_NE(unit, nullptr);
    const int32_t hits[][2] = {{10, 20}, {49, 35}, {60, 50}};
    for (const auto& h : hits) {
        // Cleared for each hit, so that the size check below proves one camera shake per hit.
        view.shakes.clear();
        impactOnHero(unit, h[0]);
        ASSERT_EQ(view.shakes.size(), 1u);
        EXPECT_EQ(view.shakes[0], h[1]) << h[0];
        // The board shakes for half as long as the camera, in whole frames: 35 gives 17.
        EXPECT_EQ(leftBoard.shakeFrames, h[1] / 2);
    }
    EXPECT_EQ(view.sounds.back(), "Orvix_SFX/Battle/Common/AttackImpact_Hero");
    view.sounds.clear();
    spawnLinkedLabel(unit);
    spawnChainLabel(unit);
    spawnFusionLabel(unit);
    const std::vector<std::string> cues = {"Orvix_SFX/Battle/Common/Text_Linked", "Orvix_SFX/Battle/Common/Text_Chain",
                                           "Orvix_SFX/Battle/Common/Text_Fusion"};
    // Comparing the whole list shows that each label plays exactly one cue, in the order of the
    // calls.
    EXPECT_EQ(view.sounds, cues);
    // An attack on a unit: a number at its front, the impact sprite, and the cue by its size.
    view.sounds.clear();
    Feedback::clearAll();  // the hero hits' numbers stand at the same spot and would take it in
    dispatchImpact(nullptr, unit, 7);
    EXPECT_EQ(view.sounds.back(), "Orvix_SFX/Battle/Common/AttackImpact_Core");
    bool number = false;
    for (int32_t i = 0; i < Feedback::POOL_SIZE; ++i)
        if (FeedbackPopup* p = Feedback::itemAt(i); p && p->key == 27) number = p->targetValue == 7;
    EXPECT_TRUE(number);
}

// Online machines compare boards drawn from one shared generator; the popups' decorative offsets
// must never draw from it, or a popup shown on one machine only would put the sessions out of step.
TEST_F(FeedbackOnBoardTest, DecorativeOffsetsLeaveTheSharedGeneratorAlone) {
    Units* unit = place(0, 0, 2, 0);
    Units* other = place(3, 0, 2, 0);
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(other, nullptr);
    seedRandom(99);
    // Taken after the units are placed and the generator is seeded, so that only the popups' own
    // draws could make a difference.
    const RandomState before = getRandomState();
    spawnFactionSpark(unit, other);
    spawnSpark(unit, other);
    impactOnHero(unit, 20);
    const RandomState after = getRandomState();
    // Both the index and the table are compared, so a draw that moved the index alone would still
    // be noticed.
    EXPECT_EQ(before.index, after.index);
    EXPECT_EQ(0, std::memcmp(before.mt, after.mt, sizeof before.mt));
}
