// The human player's input: scripted presses become queued actions, cursor actions are rate
// limited, game actions wait for their echo, and the pointer maps to cells.
#include <set>
#include <string>
#include <vector>

#include <map>

#include "BattleFixture.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/board/ActionQueue.h"
#include "src/Game/PuzzleState/Hud.h"
#include "src/Game/PuzzleState/Players/Human.h"

namespace {
// Presses scripted per frame, a settable clock and window.
class ScriptedInput : public HumanInputPort {
public:
    bool pressed(const char* name) const override { return frame.count(name) > 0; }
    bool down(const char* name) const override { return frame.count(name) > 0; }
    float holdTime(const char*) const override { return -1.0f; }
    void mouse(float* x, float* y) const override { *x = mx, *y = my; }
    bool mouseUsedLast() const override { return mouseLast; }
    double now() const override { return clock; }
    void windowSize(int32_t* w, int32_t* h) const override { *w = width, *h = height; }
    std::set<std::string> frame;
    float mx = -1.0f, my = -1.0f;
    bool mouseLast = false;
    double clock = 100.0;
    int32_t width = 1920, height = 1080;
};

class LoggedQueue : public SinglePlayerActionQueue {
public:
    BattleAction* enqueue(uint8_t code, int32_t argument, int32_t team, int8_t player, int32_t check,
                          int16_t flags) override {
        log.push_back({code, argument, flags});
        return SinglePlayerActionQueue::enqueue(code, argument, team, player, check, flags);
    }
    struct Entry { int32_t code, argument, flags; };
    std::vector<Entry> log;
    int32_t count(int32_t code) const {
        int32_t n = 0;
        for (const Entry& e : log) n += e.code == code;
        return n;
    }
};

class HumanInputTest : public BattleBoardTest {
protected:
    void SetUp() override {
        BattleBoardTest::SetUp();
        setHumanInputPort(&input);
        right.setActionQueue(&queue);
    }
    void TearDown() override {
        setHumanInputPort(nullptr);
        BattleBoardTest::TearDown();
    }
    // One frame: the scripted presses, the board settles, the human reads its input, the queue
    // hands every action back to the player as the turn flow would.
    void frame(std::set<std::string> presses, double seconds = 1.0 / 60.0) {
        input.frame = std::move(presses);
        input.clock += seconds;
        rightBoard.settledFrames = 10;
        right.update((float)seconds);
        while (BattleAction* a = queue.getOldestAction(1)) {
            BattleAction copy = *a;
            queue.removeUpTo(1, a->sequence);
            right.executeAction(copy);
        }
    }
    ScriptedInput input;
    LoggedQueue queue;
};
}  // namespace

TEST_F(HumanInputTest, GrabMoveGrabQueuesOnePickUpAndOneDrop) {
    ASSERT_NE(place(0, 0, 3, 0), nullptr);
    right.beginTurn();
    right.cursorColumn = 3;
    right.cursorRow = 0;
    const int32_t moves = right.getMovesLeft();
    ASSERT_GT(moves, 1);

    frame({"GrabLaunch"});
    ASSERT_NE(right.held, nullptr);
    frame({"Right"});
    EXPECT_EQ(right.cursorColumn, 4);  // applied locally at once
    frame({"GrabLaunch"});
    EXPECT_EQ(right.held, nullptr);
    EXPECT_EQ(queue.count(0), 1);
    EXPECT_EQ(queue.count(1), 1);
    EXPECT_EQ(right.getMovesLeft(), moves - 1);
    EXPECT_EQ(right.awaitedCode, Human::kNoAction);
}

TEST_F(HumanInputTest, AwaitedActionBlocksTheNextRequest) {
    ASSERT_NE(place(0, 0, 3, 0), nullptr);
    right.beginTurn();
    right.cursorColumn = 3;
    input.frame = {"GrabLaunch"};
    rightBoard.settledFrames = 10;
    right.update(1.0f / 60.0f);
    input.clock += 0.1;
    right.update(1.0f / 60.0f);  // the pick-up has not come back yet
    EXPECT_EQ(queue.count(0), 1);
    EXPECT_EQ(right.awaitedCode, 0);
    BattleAction echo;
    echo.code = 0;
    echo.argument = right.awaitedArgument;
    EXPECT_TRUE(right.matchesPendingAction(&echo));
    right.clearPendingAction();
    EXPECT_FALSE(right.matchesPendingAction(&echo));
}

TEST_F(HumanInputTest, CursorActionsAreQueuedAtMostEveryQuarterSecond) {
    right.cursorColumn = 0;
    // Right pressed on four frames 0.1 s apart: the cursor moves each time, the queue hears of it
    // when 0.25 s have passed since the last queued action; the sync then sends the final column.
    for (int32_t i = 0; i < 4; ++i) frame({"Right"}, 0.1);
    EXPECT_EQ(right.cursorColumn, 4);
    int32_t cursorQueued = queue.count(6) + queue.count(8);
    EXPECT_EQ(cursorQueued, 2);
    for (int32_t i = 0; i < 4; ++i) frame({}, 0.1);
    ASSERT_FALSE(queue.log.empty());
    EXPECT_EQ(queue.log.back().code, 8);
    EXPECT_EQ(queue.log.back().argument, 4 * rightBoard.columns + right.cursorRow);
    for (const auto& e : queue.log)
        if (e.code == 6 || e.code == 8) {
            EXPECT_EQ(e.flags & 0x03, 0x03);
        }
}

TEST_F(HumanInputTest, SignalsRepeatAtMostEveryHalfSecond) {
    const int32_t before = queue.count(19);
    right.issueAction(19, 2, 0);
    right.clearPendingAction();
    input.clock += 0.3;
    right.issueAction(19, 2, 0);
    right.clearPendingAction();
    EXPECT_EQ(queue.count(19), before + 1);
    input.clock += 0.3;
    right.issueAction(19, 2, 0);
    EXPECT_EQ(queue.count(19), before + 2);
}

TEST_F(HumanInputTest, EndedTurnIgnoresInput) {
    right.cursorColumn = 0;
    queue.enqueue(17, 0, 1, (int8_t)right.id, 0, 0);
    input.frame = {"Right"};
    right.update(1.0f / 60.0f);
    EXPECT_EQ(right.cursorColumn, 0);
}

TEST_F(HumanInputTest, MouseMapsToTheCellUnderItAtTwoWindowSizes) {
    // The board's cells in the reference frame; the pointer in window pixels scales with the
    // window (same aspect) and the cell found stays the same. Each column is pointed at near its
    // left edge, in its middle (where its pieces stand) and near its right edge.
    struct Case { int32_t width, height; };
    struct Cell { int32_t column, row; };
    const Cell cells[] = {{0, 0}, {3, 2}, {7, 5}, {5, 1}};
    for (const Case w : {Case{1920, 1080}, Case{1280, 720}}) {
        input.width = w.width;
        input.height = w.height;
        const float sx = w.width / 1920.0f, sy = w.height / 1080.0f;
        for (const Cell c : cells) {
            float fy = battleMirrorHeight - (rightBoard.getBoardY() + c.row * 72.0f) - 36.0f;  // side 1 mirrored
            for (float fx : {rightBoard.getLeftEdgeX() + c.column * 95.0f + 4.0f, rightBoard.getColumnX(c.column),
                             rightBoard.getLeftEdgeX() + c.column * 95.0f + 91.0f}) {
                int32_t column = -1, row = -1;
                right.mouseToCell(fx * sx, fy * sy, &column, &row);
                EXPECT_EQ(column, c.column) << w.width << " " << c.column << "," << c.row << " at x " << fx;
                EXPECT_EQ(row, c.row) << w.width << " " << c.column << "," << c.row;
            }
        }
    }
}

TEST_F(HumanInputTest, MouseClickPicksTheCellItPoints) {
    ASSERT_NE(place(0, 0, 5, 0), nullptr);
    right.beginTurn();
    input.mouseLast = true;
    input.width = 1280;
    input.height = 720;
    const float sx = 1280 / 1920.0f, sy = 720 / 1080.0f;
    input.mx = rightBoard.getColumnX(5) * sx;
    input.my = (battleMirrorHeight - rightBoard.getBoardY() - 36.0f) * sy;
    frame({}, 0.3);
    EXPECT_EQ(right.cursorColumn, 5);
    frame({"LeftSelect"}, 0.3);
    EXPECT_EQ(queue.count(0), 1);
    EXPECT_NE(right.held, nullptr);
}

namespace {
// Sprites that stand where they are put, 64 x 64 from their point, all shown.
class PlacedSprites : public BattlePresentation {
public:
    Sprite* createSprite(int32_t, float, float, int32_t) override {
        return reinterpret_cast<Sprite*>(static_cast<uintptr_t>(++next * 16));
    }
    void setSpritePosition(Sprite* s, float x, float y, float) override { at[s] = {x, y}; }
    bool isSpriteVisible(const Sprite*) const override { return true; }
    float getSpriteX(const Sprite* s) const override { return place(s).first; }
    float getSpriteY(const Sprite* s) const override { return place(s).second; }
    float getSpriteWidth(const Sprite*) const override { return 64.0f; }
    float getSpriteHeight(const Sprite*) const override { return 64.0f; }
    std::pair<float, float> place(const Sprite* s) const {
        auto it = at.find(const_cast<Sprite*>(s));
        return it == at.end() ? std::pair<float, float>{-1e4f, -1e4f} : it->second;
    }
    uintptr_t next = 0;
    std::map<Sprite*, std::pair<float, float>> at;
};
}  // namespace

// A click on the reinforcement button (in the army plate's corner of the screen) calls the reserve,
// at any window size; it picks up nothing.
TEST_F(HumanInputTest, AClickOnTheReinforcementButtonCallsTheReserve) {
    PlacedSprites view;
    setBattlePresentation(&view);
    right.armySize = 6;
    right.beginTurn();
    Hud::setupHud(&right);
    Hud::updateHud(&right);
    rightBoard.settledFrames = 10;
    ASSERT_TRUE(right.canCallReinforcements());
    const auto button = view.place(Hud::elementSprite(&right, HUD_REINFORCE_BUTTON));
    input.mouseLast = true;
    input.width = 1280;
    input.height = 720;
    input.mx = (button.first + 20.0f) * 1280 / 1920.0f;
    input.my = (button.second + 20.0f) * 720 / 1080.0f;
    frame({}, 0.3);
    frame({"LeftSelect"}, 0.3);
    EXPECT_EQ(queue.count(3), 1) << "the reserve called";
    EXPECT_EQ(queue.count(0), 0) << "nothing picked up";
    Hud::destroyHud(&right);
    setBattlePresentation(nullptr);
}

TEST(HumanInputNames, ActionNameTable) {
    const char* names[] = {"Left", "Right", "Up", "Down", "ReinforceLeft", "ReinforceRight", "BattleGridLeft",
                           "BattleGridRight", "GrabLaunch", "DeleteUnit", "EndTurn", "HeroSpell"};
    for (int32_t i = 0; i < HI_ACTION_COUNT; ++i) EXPECT_STREQ(humanInputActionName(i), names[i]);
    EXPECT_STREQ(humanInputActionName(-1), "");
    EXPECT_STREQ(humanInputActionName(HI_ACTION_COUNT), "");
}
