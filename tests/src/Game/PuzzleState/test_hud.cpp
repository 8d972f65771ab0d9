// The player HUD: its number rules, the layout and element tables as built, and group switching.
#include <cmath>
#include <map>
#include <string>

#include "BattleFixture.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Feedback.h"
#include "src/Game/PuzzleState/Hud.h"

namespace {
class HudView : public FeedbackHooks {
public:
    Sprite* createSprite(int32_t id, float, float, int32_t) override {
        Sprite* s = reinterpret_cast<Sprite*>(static_cast<uintptr_t>(++next * 16));
        ids[s] = id;
        return s;
    }
    BitmapText* createHudText(int32_t) override {
        return reinterpret_cast<BitmapText*>(static_cast<uintptr_t>(++next * 16));
    }
    void destroySprite(Sprite* s) override { ids.erase(s); }
    void setText(BitmapText* t, const char* s) override { texts[t] = s; }
    void setSpritePosition(Sprite* s, float x, float y, float) override { positions[s] = {x, y}; }
    void setSpriteVisible(Sprite* s, bool v) override { visible[s] = v; }
    void playSpriteAnimation(Sprite* s, int32_t a) override { animations[s] = a; }
    int32_t getSpriteAnimation(const Sprite* s) const override {
        auto it = animations.find(const_cast<Sprite*>(s));
        return it == animations.end() ? -1 : it->second;
    }
    bool isSpriteAnimationDone(const Sprite*) const override { return done; }
    uintptr_t next = 0;
    bool done = false;
    std::map<Sprite*, int32_t> animations;
    std::map<Sprite*, int32_t> ids;
    std::map<BitmapText*, std::string> texts;
    std::map<Sprite*, std::pair<float, float>> positions;
    std::map<Sprite*, bool> visible;
};

class HudTest : public BattleBoardTest {
protected:
    void SetUp() override {
        BattleBoardTest::SetUp();
        setBattlePresentation(&view);
        Hud::setHudFrame(1920.0f, 1080.0f, 0.0f, 0.0f);
    }
    void TearDown() override {
        Hud::destroyHud(&left);
        Hud::destroyHud(&right);
        setBattlePresentation(nullptr);
        BattleBoardTest::TearDown();
    }
    HudView view;
};
}  // namespace

TEST(HudRules, NumberRules) {
    struct Clock { float left, limit; int32_t step; };
    for (const Clock c : {Clock{0.3f, 30.0f, 0}, Clock{30.0f, 30.0f, 12}, Clock{15.0f, 30.0f, 6},
                          Clock{3.0f, 30.0f, 1}, Clock{5.0f, 0.0f, 0}})
        EXPECT_EQ(Hud::clockStep(c.left, c.limit), c.step) << c.left << "/" << c.limit;
    const int32_t moves[][3] = {{120, 0, 99}, {3, 0, 3}, {0, 0, 0}, {-2, 0, 0}, {5, 1, 0}};
    for (const auto& m : moves) EXPECT_EQ(Hud::shownMoves(m[0], m[1] != 0), m[2]) << m[0];
    EXPECT_EQ(Hud::shownMaxLife(1500), 999);
    EXPECT_EQ(Hud::shownMaxLife(-4), 0);
    EXPECT_EQ(Hud::lifeBarFrame(0.2f), 2);
    EXPECT_EQ(Hud::lifeBarFrame(0.4f), 1);
    EXPECT_EQ(Hud::lifeBarFrame(0.5f), 0);
}

TEST(HudRules, FrameAndPortraitTables) {
    const int32_t colour[] = {2, 0, 3, 1};
    for (int32_t id = 0; id < 4; ++id) EXPECT_EQ(Hud::colourFrame(id), colour[id]);
    EXPECT_EQ(Hud::cursorMarkerFrame(0, 2, 1), 2 + 8);
    EXPECT_EQ(Hud::cursorMarkerFrame(1, 1, 2), 0 + 4);
    EXPECT_EQ(Hud::cursorMarkerFrame(3, 1, 1), 1);
    EXPECT_EQ(Hud::heroPortraitSprite(2, 2), -1);
    EXPECT_EQ(Hud::heroPortraitSprite(3, 1), 298);
    EXPECT_EQ(Hud::heroPortraitSprite(5, 0), -1);
}

TEST_F(HudTest, SetupLaysOutBySideAndHidesArmyDetails) {
    right.faction = 2;
    Hud::setupHud(&left);   // side 0
    Hud::setupHud(&right);  // side 1
    struct Row { const Player* p; int32_t element, x, y; };
    const Row rows[] = {{&left, HUD_PORTRAIT, 1680, 413}, {&left, HUD_LIFE_BAR, 1418, 87},
                        {&right, HUD_SPELL_BUTTON, 280, 916}, {&right, HUD_GLYPH_TEXT, 62, 544},
                        {&right, HUD_CLOCK_DIAL, 1606, 941}};
    for (const Row& r : rows) {
        const PlayerHudElement& e = Hud::hudOf(r.p)->elements[r.element];
        EXPECT_EQ(e.targetX, r.x) << r.element;
        EXPECT_EQ(e.targetY, r.y) << r.element;
        EXPECT_EQ(Hud::getHudElementX(r.p, r.element), r.x + 0.0f);
        EXPECT_EQ(Hud::getHudElementY(r.p, r.element), r.y + 30.0f);  // the slide offset
    }
    EXPECT_EQ(view.ids[Hud::elementSprite(&right, HUD_SPELL_BUTTON)], 514);
    EXPECT_EQ(view.ids[Hud::elementSprite(&right, HUD_FACTION_BANNER)], 405);
    EXPECT_EQ(Hud::hudOf(&right)->elements[HUD_FACTION_BANNER].targetX, 960) << "over the middle of the board";
    EXPECT_EQ(view.ids[Hud::launcherSprite(&right)], 525);
    EXPECT_EQ(Hud::elementSprite(&right, HUD_VOICE), nullptr);  // offline
    EXPECT_EQ(Hud::getHudStateByMask(&right, 0x20), HUD_HIDDEN);
    EXPECT_EQ(Hud::getHudStateByMask(&right, 0x02), HUD_SHOWN);
    EXPECT_EQ(right.cursorColumn, rightBoard.columns / 2);
    EXPECT_EQ(left.cursorColumn, leftBoard.columns / 2 - 1);
    Hud::destroyHud(&right);
    Hud::destroyHud(&left);
    EXPECT_TRUE(view.ids.empty());
}

// The hero's figure beside the board: casting and struck each play once from the figure's place,
// held while they play, and the figure stands again when they end; a board without a HUD ignores it.
TEST_F(HudTest, HeroFigureCastsAndIsStruckThenStandsAgain) {
    right.faction = 3;
    Hud::setupHud(&left);
    Hud::setupHud(&right);
    Sprite* hero = Hud::elementSprite(&left, HUD_PORTRAIT);
    ASSERT_NE(hero, nullptr);
    const int32_t place = Hud::hudOf(&left)->elements[HUD_PORTRAIT].animation;
    EXPECT_EQ(place, 1) << "side 0, one against one";
    EXPECT_EQ(view.animations[hero], place);
    struct Step { void (*act)(HudView&, Player&); int32_t plays; };
    const Step steps[] = {
        {[](HudView& v, Player& p) { v.showHeroCasting(&p); }, Hud::HERO_CASTS},
        {[](HudView& v, Player& p) { v.spawnHeroHitFeedback(nullptr, &p, 12); }, Hud::HERO_STRUCK},
    };
    for (const Step& step : steps) {
        view.done = false;
        step.act(view, left);
        EXPECT_EQ(view.animations[hero], place + step.plays);
        Hud::updateHud(&left);
        EXPECT_EQ(view.animations[hero], place + step.plays) << "held while it plays";
        view.done = true;
        Hud::updateHud(&left);
        EXPECT_EQ(view.animations[hero], place) << "standing again";
    }
    EXPECT_EQ(view.animations[Hud::elementSprite(&right, HUD_PORTRAIT)], 0) << "the other hero stays";
    Hud::destroyHud(&left);
    view.showHeroCasting(&left);
}

TEST_F(HudTest, GroupSwitchingSparesLockedElements) {
    Hud::setupHud(&right);
    Hud::hudOf(&right)->elements[HUD_LIFE].state = HUD_LOCKED;
    Hud::setHudFlags(&right, 0x02, HUD_BLINKING);
    EXPECT_EQ(Hud::hudOf(&right)->elements[HUD_LIFE_BAR].state, HUD_BLINKING);
    EXPECT_EQ(Hud::hudOf(&right)->elements[HUD_LIFE].state, HUD_LOCKED);
    EXPECT_EQ(Hud::hudOf(&right)->elements[HUD_PORTRAIT].state, HUD_SHOWN);
    // Through the battle's hook: off hides the group.
    right.setHudFlags(0x01, false);
    EXPECT_EQ(Hud::getHudStateByMask(&right, 0x01), HUD_HIDDEN);
    right.setHudFlags(0x01, true);
    EXPECT_EQ(Hud::getHudStateByMask(&right, 0x01), HUD_SHOWN);
}

TEST_F(HudTest, UpdateShowsClampedNumbers) {
    right.setMaxLife(1500);
    right.setLife(40);
    right.displayedLife = 0;
    Hud::setupHud(&right);
    Hud::updateHud(&right);
    const PlayerHudElement* el = Hud::hudOf(&right)->elements;
    EXPECT_EQ(view.texts[el[HUD_MAX_LIFE].text], "/999");
    EXPECT_EQ(view.texts[el[HUD_LIFE].text], "2");  // moves toward the life by 2 a tick
    for (int32_t i = 0; i < 30; ++i) Hud::updateHud(&right);
    EXPECT_EQ(view.texts[el[HUD_LIFE].text], std::to_string(right.getTeamLife()));
}

TEST(HudRules, CursorRowAndPickUpBob) {
    struct Row { int32_t current, drop, rows, height; bool holding; int32_t want; };
    const Row rows[] = {
        {5, 2, 6, 1, true, 2},    // holding: the drop row
        {5, 2, 6, 1, false, 5},   // free: the current row when above the drop row
        {1, 2, 6, 1, false, 3},   // at least one beyond the drop row
        {5, 2, 6, 2, false, 4},   // capped so a tall piece fits
        {0, -1, 6, 1, false, 0},  // an empty column
        {3, 7, 6, 1, false, 5},   // never beyond the board
    };
    for (const Row& r : rows)
        EXPECT_EQ(Hud::cursorRowFor(r.current, r.drop, r.rows, r.height, r.holding), r.want)
            << r.current << " " << r.drop << " " << r.holding;
    EXPECT_FLOAT_EQ(Hud::pickUpBob(0, 500.0f, 1), 500.0f - 72.0f + 36.0f);
    EXPECT_NEAR(Hud::pickUpBob(13, 500.0f, 1), std::cos(3.25f) * 8.0f - 8.0f + 464.0f, 1e-3f);
}

TEST_F(HudTest, LauncherEasesHalfwayToTheCursorColumn) {
    Hud::setupHud(&right);
    PlayerHud* hud = Hud::hudOf(&right);
    right.cursorColumn = 2;
    const float target = rightBoard.getColumnX(2);
    hud->launcherX = target - 40.0f;
    Hud::updateLauncher(&right, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(hud->launcherX, target - 20.0f);
    hud->launcherX = target - 1.5f;
    Hud::updateLauncher(&right, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(hud->launcherX, target - 0.5f);
    Hud::updateLauncher(&right, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(hud->launcherX, target);
}

TEST_F(HudTest, BannerAndHudThroughTheBattleHooks) {
    BattlePresentation& hooks = battleView();
    hooks.setupHud(&right);
    EXPECT_NE(Hud::launcherSprite(&right), nullptr);
    hooks.enableBanner(true, 0, 3, -1);
    EXPECT_TRUE(hooks.bannerActive());
    for (int32_t i = 0; i < 60 * 4; ++i) hooks.updateBanner(1.0f / 60.0f);
    EXPECT_FALSE(hooks.bannerActive());
    hooks.destroyHud(&right);
    EXPECT_EQ(Hud::launcherSprite(&right), nullptr);
}
