// The player HUD: its number rules, the layout and element tables as built, and group switching.
#include <cmath>
#include <map>
#include <string>
#include <vector>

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
    void setSpriteAlpha(Sprite* s, float a) override { alphas[s] = a; }
    void setSpriteVisible(Sprite* s, bool v) override { visible[s] = v; }
    void playSpriteAnimation(Sprite* s, int32_t a) override { animations[s] = a; }
    int32_t getSpriteAnimation(const Sprite* s) const override {
        auto it = animations.find(const_cast<Sprite*>(s));
        return it == animations.end() ? -1 : it->second;
    }
    bool isSpriteAnimationDone(const Sprite*) const override { return done; }
    void setSpriteAnchor(Sprite* s, int32_t a) override { anchors[s] = a; }
    void setSpriteScale(Sprite* s, float x, float y) override { scales[s] = {x, y}; }
    // The sample pictures' sizes: a frame of the number plates is 150 x 150 with its plate a band
    // 150 x 60 about its point (the art table's offset); every other HUD picture is 64 x 64 hung
    // from its point.
    struct Art {
        float left, top, width, height;  // the drawn part, from the point, anchor 0 at scale 1
        float frameWidth, frameHeight;
    };
    static Art artOf(int32_t id) {
        if (id == Hud::kPlateSprite) return {-103.0f, -30.0f, 150.0f, 60.0f, 150.0f, 150.0f};
        return {0.0f, 0.0f, 64.0f, 64.0f, 64.0f, 64.0f};
    }
    float getSpriteWidth(const Sprite* s) const override { return artOf(idOf(s)).frameWidth; }
    float getSpriteHeight(const Sprite* s) const override { return artOf(idOf(s)).frameHeight; }
    float getSpriteX(const Sprite* s) const override { return at(positions, s).first; }
    float getSpriteY(const Sprite* s) const override { return at(positions, s).second; }
    bool isSpriteVisible(const Sprite* s) const override {
        auto it = visible.find(const_cast<Sprite*>(s));
        return it == visible.end() || it->second;
    }
    struct Rect {
        float left, top, right, bottom;
        bool overlaps(const Rect& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
        bool inside(const Rect& o) const { return left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom; }
    };
    // Where a sprite is drawn: its anchor says which part of its frame stands on its point.
    Rect drawn(const Sprite* s) const {
        const Art art = artOf(idOf(s));
        const auto pos = at(positions, s);
        const auto scale = scales.count(const_cast<Sprite*>(s)) ? at(scales, s) : std::pair<float, float>{1.0f, 1.0f};
        const int32_t anchor = anchors.count(const_cast<Sprite*>(s)) ? at(anchors, s) : 0;
        const float shiftX = (anchor % 3) * -0.5f * art.frameWidth * scale.first;
        const float shiftY = (anchor / 3) * -0.5f * art.frameHeight * scale.second;
        const float left = pos.first + art.left * scale.first + shiftX, top = pos.second + art.top * scale.second + shiftY;
        return {left, top, left + art.width * scale.first, top + art.height * scale.second};
    }
    int32_t idOf(const Sprite* s) const {
        auto it = ids.find(const_cast<Sprite*>(s));
        return it == ids.end() ? -1 : it->second;
    }
    template <class Map>
    static typename Map::mapped_type at(const Map& m, const Sprite* s) {
        auto it = m.find(const_cast<Sprite*>(s));
        return it == m.end() ? typename Map::mapped_type{} : it->second;
    }
    void setTextPosition(BitmapText* t, float x, float y) override { textPositions[t] = {x, y}; }
    void setTextAlignment(BitmapText* t, int32_t h, int32_t v) override { alignments[t] = {h, v}; }
    void setTextScale(BitmapText* t, float s) override { textScales[t] = s; }
    uintptr_t next = 0;
    std::map<Sprite*, int32_t> anchors;
    std::map<Sprite*, std::pair<float, float>> scales;
    std::map<BitmapText*, std::pair<float, float>> textPositions;
    std::map<BitmapText*, std::pair<int32_t, int32_t>> alignments;
    std::map<BitmapText*, float> textScales;
    bool done = false;
    std::map<Sprite*, int32_t> animations;
    std::map<Sprite*, int32_t> ids;
    std::map<BitmapText*, std::string> texts;
    std::map<Sprite*, std::pair<float, float>> positions;
    std::map<Sprite*, bool> visible;
    std::map<Sprite*, float> alphas;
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
    const Row rows[] = {{&left, HUD_PORTRAIT, 1730, 90}, {&left, HUD_MAX_LIFE, 1499, 129},
                        {&right, HUD_SPELL_BUTTON, 180, 909}, {&right, HUD_GLYPH_TEXT, 62, 544},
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
    // "40/999" reads as one figure: the life on its maximum's line and size, ending at its slash.
    const auto life = view.textPositions[el[HUD_LIFE].text], most = view.textPositions[el[HUD_MAX_LIFE].text];
    EXPECT_FLOAT_EQ(life.second, most.second);
    EXPECT_FLOAT_EQ(life.first, most.first);
    EXPECT_EQ(view.alignments[el[HUD_LIFE].text].first, 2) << "right-aligned, before the slash";
    EXPECT_EQ(view.alignments[el[HUD_MAX_LIFE].text].first, 1);
    EXPECT_EQ(view.alignments[el[HUD_LIFE].text].second, view.alignments[el[HUD_MAX_LIFE].text].second);
    EXPECT_FLOAT_EQ(view.textScales[el[HUD_LIFE].text], view.textScales[el[HUD_MAX_LIFE].text]);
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

// The cursor marker and the figures share one anchor: the marker covers the cells of what it points
// at (a piece, else the cell a drop lands in), centred on the same point the piece's figure stands
// centred on, so it never stands half a column aside.
TEST_F(HudTest, CursorMarkerCoversTheCellsItActsOn) {
    Hud::setupHud(&right);  // side 1: the board drawn mirrored
    Units* unit = place(1, 0, 2, 3);
    ASSERT_NE(unit, nullptr);
    Sprite* marker = Hud::hudOf(&right)->launcher[3];
    const float rowMiddle = battleMirrorHeight - (rightBoard.getBoardY() + 3 * 72.0f);
    ASSERT_FLOAT_EQ(unit->getCenterX(), rightBoard.getColumnX(2)) << "the figure stands on the column's middle";
    right.cursorColumn = 2;
    right.cursorRow = 3;
    for (int32_t i = 0; i < 12; ++i) Hud::updateLauncher(&right, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(view.positions[marker].first, unit->getCenterX());
    EXPECT_FLOAT_EQ(view.positions[marker].second, rowMiddle);
    EXPECT_EQ(view.anchors[marker], Hud::kAnchorCentre) << "centred on its point, not hung from a corner";
    EXPECT_FLOAT_EQ(view.scales[marker].first, 95.0f / 64.0f) << "one cell wide";
    EXPECT_FLOAT_EQ(view.scales[marker].second, 72.0f / 64.0f) << "one cell high";
    // An empty column: the cell a piece dropped there would land in.
    right.cursorColumn = 5;
    for (int32_t i = 0; i < 12; ++i) Hud::updateLauncher(&right, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(view.positions[marker].first, rightBoard.getColumnX(5));
    EXPECT_EQ(view.anchors[marker], Hud::kAnchorCentre);
}

// Every number of the HUD stands on a plate that shows what it counts (life, hero level, army,
// moves), at the number's place; the moves' plate shows only while there are moves to show.
TEST_F(HudTest, EveryNumberStandsOnAPlateWithItsIcon) {
    Hud::setupHud(&right);
    right.turnTimeLeft = 0.0f;  // no turn running: no moves shown
    Hud::updateHud(&right);
    const PlayerHud* hud = Hud::hudOf(&right);
    for (int32_t p = 0; p < PLATE_COUNT; ++p) {
        Sprite* plate = hud->plates[p];
        ASSERT_NE(plate, nullptr) << p;
        EXPECT_EQ(view.ids[plate], Hud::kPlateSprite);
        // The life bar and the reinforcement button stand in their plates' icon squares.
        const bool filled = p == PLATE_LIFE || p == PLATE_ARMY;
        EXPECT_EQ(view.animations[plate], filled ? Hud::kPlateBare : p) << "the plate's icon";
        const PlayerHudElement& number = hud->elements[Hud::kPlateElement[p]];
        EXPECT_FLOAT_EQ(view.positions[plate].first, view.textPositions[number.text].first) << p;
        EXPECT_LT(view.positions[plate].second, view.textPositions[number.text].second) << "around the number";
        EXPECT_EQ(view.visible[plate], p != PLATE_MOVES) << p;
    }
    Hud::destroyHud(&right);
    for (Sprite* plate : hud->plates) EXPECT_EQ(plate, nullptr);
}

// The moves left are the launcher's caption: at the launcher from the first frame a turn shows them,
// however far the launcher came from. Sliding after it 10 px a frame, the figure stood mid-board at a
// turn's start and stayed over a lesson page that paused the battle mid-slide.
TEST_F(HudTest, MovesFigureStandsAtTheLauncher) {
    for (Player* p : {static_cast<Player*>(&left), static_cast<Player*>(&right)}) {
        SCOPED_TRACE(p->id);
        Hud::setupHud(p);
        p->turnTimeLeft = 20.0f;
        p->movesLeft = 2;
        PlayerHud* hud = Hud::hudOf(p);
        for (int32_t column : {0, p->getBoard()->columns - 1, 3}) {
            p->cursorColumn = column;
            Hud::updateLauncher(p, 1.0f / 60.0f);
            ASSERT_TRUE(hud->movesShown);
            const auto moves = view.textPositions[hud->elements[HUD_MOVES].text];
            const auto launcher = view.positions[Hud::launcherSprite(p)];
            EXPECT_FLOAT_EQ(moves.first, std::trunc(launcher.first)) << column;
            EXPECT_NEAR(moves.second, launcher.second, 20.0f) << column;
            Sprite* plate = hud->plates[PLATE_MOVES];
            EXPECT_FLOAT_EQ(view.positions[plate].first, moves.first) << "its plate with it";
        }
    }
}

// While a unit is carried the bright cursor marker covers the cells it will land in, in the cursor's
// column (not the column it was picked from), and a half-transparent copy of its own figure stands
// there as the board will draw it; with no room in the column neither shows.
TEST_F(HudTest, CarriedUnitShowsWhereItWillLand) {
    Hud::setupHud(&right);  // side 1: drawn mirrored
    place(1, 0, 4, 0);      // a unit at the back of column 4: the carried one lands before it
    Entity* carried = rightBoard.createEntity(KIND_UNIT, 2, 1, true, 0);
    ASSERT_NE(carried, nullptr);
    right.held = carried;
    right.pickUpColumn = 1;
    right.cursorColumn = 4;
    right.turnTimeLeft = 20.0f;
    for (int32_t i = 0; i < 12; ++i) Hud::updateLauncher(&right, 1.0f / 60.0f);
    const int32_t landing = rightBoard.getHeldUnitDropRow(right.getBoardPlayerIndex());
    ASSERT_GE(landing, 1);
    Sprite* marker = Hud::hudOf(&right)->launcher[3];
    EXPECT_FLOAT_EQ(view.positions[marker].first, rightBoard.getColumnX(4)) << "over the cursor's column";
    EXPECT_FLOAT_EQ(view.positions[marker].second, battleMirrorHeight - (rightBoard.getBoardY() + landing * 72.0f));
    EXPECT_FLOAT_EQ(view.alphas[marker], 1.0f) << "as bright as the cursor";

    // Where the carried unit's figure would stand on the landing cell, drawn by the board.
    ASSERT_TRUE(rightBoard.insertEntity(carried, 4, landing, false));
    carried->updateSprites();
    const auto standing = view.positions[carried->mainSprites[0]];
    rightBoard.removeFromGrid(carried);
    Sprite* preview = Hud::hudOf(&right)->launcher[2];
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(view.ids[preview], carried->getSpriteId()) << "the unit's own figure";
    EXPECT_TRUE(view.visible[preview]);
    EXPECT_FLOAT_EQ(view.alphas[preview], 0.5f);
    EXPECT_EQ(view.anchors[preview], view.anchors[carried->mainSprites[0]]);
    EXPECT_FLOAT_EQ(view.positions[preview].first, standing.first);
    EXPECT_FLOAT_EQ(view.positions[preview].second, standing.second);

    // A full column: nothing lands there.
    for (int32_t row = 1; row < rightBoard.rows; ++row) place(1, 0, 6, row);
    place(1, 0, 6, 0);
    right.cursorColumn = 6;
    for (int32_t i = 0; i < 12; ++i) Hud::updateLauncher(&right, 1.0f / 60.0f);
    EXPECT_FALSE(view.visible[preview]);
    right.held = nullptr;
    rightBoard.removeEntity(carried);
}

// The corners beside the boards, as drawn for the sample pictures: every picture whole on the screen,
// none over another (the hero, the spell button, the clock and the number plates), the life bar and
// the reinforcement button inside their plates' icon squares, and a click on the button's picture
// reaches it.
TEST_F(HudTest, CornerPicturesStandApartOnTheScreen) {
    left.turnTimeLimit = right.turnTimeLimit = 30.0f;
    Hud::setupHud(&left);   // side 0, the top board
    Hud::setupHud(&right);  // side 1, the bottom board
    struct Picture {
        std::string name;
        HudView::Rect rect;
    };
    std::vector<Picture> pictures;
    for (Player* p : {static_cast<Player*>(&left), static_cast<Player*>(&right)}) {
        Hud::updateHud(p);
        const PlayerHud* hud = Hud::hudOf(p);
        const std::string side = p == &left ? "top " : "bottom ";
        auto add = [&](const char* name, const Sprite* s) {
            ASSERT_NE(s, nullptr) << side << name;
            pictures.push_back({side + name, view.drawn(s)});
        };
        add("life plate", hud->plates[PLATE_LIFE]);
        add("level plate", hud->plates[PLATE_LEVEL]);
        add("army plate", hud->plates[PLATE_ARMY]);
        add("spell button", Hud::elementSprite(p, HUD_SPELL_BUTTON));
        add("hero", Hud::elementSprite(p, HUD_PORTRAIT));
        add("clock", Hud::elementSprite(p, HUD_CLOCK_FRAME));
        const HudView::Rect lifeBand = view.drawn(hud->plates[PLATE_LIFE]), armyBand = view.drawn(hud->plates[PLATE_ARMY]);
        EXPECT_TRUE(view.drawn(Hud::elementSprite(p, HUD_LIFE_BAR)).inside(lifeBand)) << side << "life bar in its plate";
        EXPECT_TRUE(view.drawn(Hud::elementSprite(p, HUD_REINFORCE_BUTTON)).inside(armyBand)) << side << "button in its plate";
        EXPECT_TRUE(view.drawn(Hud::elementSprite(p, HUD_SPELL_BAR)).inside(view.drawn(Hud::elementSprite(p, HUD_SPELL_BUTTON))))
            << side << "the spell bar fills its button";
        const HudView::Rect button = view.drawn(Hud::elementSprite(p, HUD_REINFORCE_BUTTON));
        EXPECT_TRUE(Hud::spriteContains(Hud::elementSprite(p, HUD_REINFORCE_BUTTON), (button.left + button.right) / 2.0f,
                                        (button.top + button.bottom) / 2.0f))
            << side << "a click on the button reaches it";
        const HudView::Rect hero = view.drawn(Hud::elementSprite(p, HUD_PORTRAIT));
        EXPECT_GE(hero.right - hero.left, 128.0f) << side << "the hero drawn large";
    }
    const HudView::Rect screen{0.0f, 0.0f, 1920.0f, 1080.0f};
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_TRUE(pictures[i].rect.inside(screen)) << pictures[i].name << " is cut by the screen's edge";
        for (size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_FALSE(pictures[i].rect.overlaps(pictures[j].rect)) << pictures[i].name << " over " << pictures[j].name;
    }
}
