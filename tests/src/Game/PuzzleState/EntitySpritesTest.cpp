#include <memory>
#include <vector>

#include "BattleFixture.h"
#include "src/Game/PuzzleState/BattleServices.h"

namespace {
// Sprites as plain records, so the tests can see what the entities ask for.
class RecordingSprites : public BattlePresentation {
public:
    struct Record {
        int32_t id;
        bool visible = true;
        int32_t animation = -1;
        bool alive = true;
        int32_t anchor = 0;  // a new sprite hangs from its top-left corner
        float x = 0.0f, y = 0.0f;
    };
    // The returned handle is a disguised Record address and may only be read through rec().
    // Records sit behind unique_ptr, so handles stay valid when the vector grows. The requested
    // position is dropped: x and y stay 0 until setSpritePosition is called.
    Sprite* createSprite(int32_t id, float, float, int32_t) override {
        records.push_back(std::make_unique<Record>(Record{id}));
        return reinterpret_cast<Sprite*>(records.back().get());
    }
    // Only marks the record. Keeping it lets a test look at a sprite after its destruction, and a
    // second destroy does no harm here.
    void destroySprite(Sprite* s) override {
        if (s) rec(s)->alive = false;
    }
    void setSpriteVisible(Sprite* s, bool v) override {
        if (s) rec(s)->visible = v;
    }
    bool isSpriteVisible(const Sprite* s) const override { return s && rec(s)->visible; }
    void playSpriteAnimation(Sprite* s, int32_t a) override {
        if (s) rec(s)->animation = a;
    }
    int32_t getSpriteAnimation(const Sprite* s) const override { return s ? rec(s)->animation : -1; }
    void setSpriteAnchor(Sprite* s, int32_t a) override {
        if (s) rec(s)->anchor = a;
    }
    void setSpritePosition(Sprite* s, float x, float y, float) override {
        if (s) rec(s)->x = x, rec(s)->y = y;
    }
    static constexpr float kFigureWidth = 60.0f;
    float getSpriteWidth(const Sprite*) const override { return kFigureWidth; }
    // The middle of a sprite as drawn: its anchor's column says which part of it stands on its x.
    static float drawnMiddleX(const Sprite* s) {
        const Record* r = rec(s);
        // Anchors count row by row in threes, so the remainder is the column: 0 left, 1 middle, 2
        // right. With x = 100 and a width of 60, anchor 0 gives 130, anchor 4 gives 100 and anchor
        // 5 gives 70.
        const int32_t column = r->anchor % 3;
        return r->x + (column == 0 ? kFigureWidth / 2.0f : column == 2 ? -kFigureWidth / 2.0f : 0.0f);
    }
    // All texts share one non-null token, so they never show up in records or in alive().
    BitmapText* createText(int32_t) override { return reinterpret_cast<BitmapText*>(&textToken); }
    struct Popup {
        int32_t sprite, animation, frames;
    };
    void spawnEntityAnimationPopup(Entity*, int32_t sprite, int32_t animation, float, int32_t frames) override {
        popups.push_back({sprite, animation, frames});
    }
    std::vector<Popup> popups;
    static Record* rec(Sprite* s) { return reinterpret_cast<Record*>(s); }
    static const Record* rec(const Sprite* s) { return reinterpret_cast<const Record*>(s); }
    int32_t alive(int32_t id) const {
        int32_t n = 0;
        for (const auto& r : records) n += (r->alive && r->id == id) ? 1 : 0;
        return n;
    }
    // Grows only: destroyed sprites keep their entry, so its size counts every sprite ever
    // created.
    std::vector<std::unique_ptr<Record>> records;
    int32_t textToken = 0;
};

class EntitySprites : public BattleBoardTest {
protected:
    // The recorder goes in first so that sprites made during the base set-up are recorded too.
    // TearDown runs the other way round, so the base can still destroy sprites through the view.
    void SetUp() override {
        setBattlePresentation(&view);
        BattleBoardTest::SetUp();
    }
    void TearDown() override {
        BattleBoardTest::TearDown();
        setBattlePresentation(nullptr);
    }
    RecordingSprites view;
};

TEST_F(EntitySprites, BarSizeChangesRecreateTheSpritesAndKeepThemHidden) {
    Entity* e = rightBoard.createEntity(KIND_UNIT, 0, 0, true, 0);
    e->createHealthBar();
    EXPECT_EQ(view.alive(501), 1);
    // Hidden before the resize on purpose: a new record starts visible, so a hidden one afterwards
    // shows that the bar passed its state on to the recreated sprite.
    e->setHealthBarVisible(false);
    e->healthBar->setSize(2);
    EXPECT_EQ(view.alive(501), 0);
    EXPECT_EQ(view.alive(504), 1);
    EXPECT_FALSE(view.isSpriteVisible(e->healthBar->background));
    e->healthBar->setSize(1);
    EXPECT_EQ(view.alive(501), 1);
    EXPECT_FALSE(view.isSpriteVisible(e->healthBar->foreground));
}

TEST_F(EntitySprites, HighlightModeOneMakesTheStackedCopiesOnce) {
    Entity* e = rightBoard.createEntity(KIND_UNIT, 0, 0, true, 0);
    int32_t body = e->getSpriteId();
    ASSERT_GE(body, 0);
    EXPECT_EQ(view.alive(body), 1);
    e->setHighlightMode(1);
    EXPECT_EQ(view.alive(body), 3);
    // Setting the same mode again must not stack further copies: one body and two copies stay 3.
    // Mode 0 then removes just the copies.
    e->setHighlightMode(1);
    EXPECT_EQ(view.alive(body), 3);
    e->setHighlightMode(0);
    EXPECT_EQ(view.alive(body), 1);
}

// A formed charge draws its front unit and two copies stacked behind it, each with its shadow and its
// charge ring: all of them stand in the charge's own column, also at the board's right edge.
TEST_F(EntitySprites, ChargeFiguresStandInTheirOwnColumnsCells) {
    for (int32_t column : {0, 3, rightBoard.columns - 1}) {
        SCOPED_TRACE(column);
        Entity* e = rightBoard.createEntity(KIND_UNIT, 0, 0, true, 0);
        ASSERT_TRUE(rightBoard.insertEntity(e, column, 0, false));
        Units* u = static_cast<Units*>(e);
        // Entering state 2 switches on highlight mode 1, which makes the copies in slots 1 and 2
        // that the loop below reads.
        u->setState(2);
        ASSERT_EQ(e->highlightMode, 1) << "charging: the stacked copies are drawn";
        u->createChargeSprites();
        e->updateSprites();
        u->placeChargeSprites();
        const float middle = rightBoard.getColumnX(column);
        for (int32_t i = 0; i <= 2; ++i) {
            ASSERT_NE(e->mainSprites[i], nullptr) << i;
            ASSERT_NE(e->shadowSprites[i], nullptr) << i;
            EXPECT_FLOAT_EQ(RecordingSprites::drawnMiddleX(e->mainSprites[i]), middle) << "figure " << i;
            EXPECT_FLOAT_EQ(RecordingSprites::drawnMiddleX(e->shadowSprites[i]), middle) << "shadow " << i;
            ASSERT_NE(u->chargeSprites[i], nullptr) << i;
            EXPECT_FLOAT_EQ(RecordingSprites::drawnMiddleX(u->chargeSprites[i]), middle) << "charge ring " << i;
        }
        // A smaller y counts as further behind here.
        EXPECT_LT(RecordingSprites::rec(e->mainSprites[1])->y, RecordingSprites::rec(e->mainSprites[0])->y)
            << "the copies stand in the cells behind the front unit";
        rightBoard.removeEntity(e);
    }
}

TEST_F(EntitySprites, TeardownGivesEverySpriteBack) {
    Entity* e = rightBoard.createEntity(KIND_UNIT, 3, 1, true, 0);
    rightBoard.insertEntity(e, 0, 4, false);
    // The bar, the charge rings and a status effect are attached first, so that removing the
    // entity has more to clean up than its body.
    e->createHealthBar();
    static_cast<Units*>(e)->createChargeSprites();
    StatusEffects::addToEntity(106, 2, 2, TRIGGER_PASSIVE, e, false);
    rightBoard.removeEntity(e);
    for (const auto& r : view.records) {
        // The board's own cell and frame sprites stay.
        if (r->id != 527 && r->id != GameBoard::kOwnEdgeSprite && r->id != GameBoard::kOtherEdgeSprite) {
            EXPECT_FALSE(r->alive) << r->id;
        }
    }
}

// A launch's flash is a popup that goes when its animation ends; it was a sprite of its own that
// nothing let go, left standing on the board after every launch.
TEST_F(EntitySprites, ALaunchFlashIsAPopupThatEndsWithItsAnimation) {
    Units* u = static_cast<Units*>(rightBoard.createEntity(KIND_UNIT, 4, 0, true, 0));
    ASSERT_TRUE(rightBoard.insertEntity(u, 0, 3, false));
    const int32_t flash = Units::effectSpriteOf(u->faction, u->type);
    ASSERT_GE(flash, 0);
    ASSERT_EQ(u->launchMode, 1);
    u->setState(5);
    // The recorder keeps popups apart from sprites, so zero here together with one popup below
    // shows that the flash was not also created as a sprite.
    EXPECT_EQ(view.alive(flash), 0);
    ASSERT_EQ(view.popups.size(), 1u);
    EXPECT_EQ(view.popups[0].sprite, flash);
    EXPECT_EQ(view.popups[0].animation, 0);
    EXPECT_EQ(view.popups[0].frames, -1) << "it lasts as long as its animation";
}

TEST_F(EntitySprites, AnEntityWithoutSpritesCreatesNone) {
    // The board's own sprites are already recorded, so the test compares with this count, not with
    // zero. A sprite created and destroyed again at once would still raise it.
    size_t before = view.records.size();
    Entity* e = rightBoard.createEntity(KIND_UNIT, 6, 2, false, 0);
    rightBoard.insertEntity(e, 0, 4, false);
    e->update();
    e->setHighlightMode(1);
    e->updateHealthBar();
    EXPECT_EQ(view.records.size(), before);
    EXPECT_EQ(e->getAnimation(), -1);
}
}  // namespace
