// The battle on the display the application runs on. The application chooses its display for a saved
// window size by its own rules and the window reports its shape; the battle, the state on top of its
// stack, reads it from there: a narrow (4:3) display slides the one-against-one HUD 70 pixels in from
// the edges, a short window (under 720 rows) takes the standard-definition look (larger bar texts, the
// strength figures in font 24, the grid in its own frame), and a wide display of 720 rows or more
// takes neither.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/framework/FWWindow.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Util.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/Feedback.h"
#include "src/Game/PuzzleState/Hud.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/fixtures/FramesUntil.h"
#include "tests/fixtures/HeadlessShell.h"

namespace {

constexpr float FRAME = 0.017f;
constexpr int32_t kCellSprite = 527;

// The window size the user's settings hold, on the primary monitor.
int32_t g_savedWidth = 0, g_savedHeight = 0;
bool savedWindow(char16_t* monitor, uint32_t size, int32_t* width, int32_t* height, bool* fullScreen, float*, float*)
{
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &info);
    const std::u16string name(info.szDevice);
    const size_t length = std::min<size_t>(name.size(), size - 1);
    name.copy(monitor, length);
    monitor[length] = 0;
    *width = g_savedWidth;
    *height = g_savedHeight;
    *fullScreen = false;
    return true;
}

// The fonts the battle asks for, and the frames its cell sprites play.
class DisplayView : public FeedbackHooks {
public:
    Sprite* createSprite(int32_t id, float, float, int32_t) override {
        if (id != kCellSprite) return nullptr;
        return reinterpret_cast<Sprite*>(static_cast<uintptr_t>(++cells * 16));
    }
    BitmapText* createText(int32_t font) override {
        fonts.insert(font);
        return nullptr;
    }
    void playSpriteAnimation(Sprite*, int32_t frame) override { cellFrames.insert(frame); }
    uintptr_t cells = 0;
    std::set<int32_t> fonts, cellFrames;
};

class BattleDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        Layout::initTables();
        StatusEffects::init();
        Units::loadLevelTables();
        seedRandom(1234);
        IEngine::hooks().loadDisplayConfig = savedWindow;
        IEngine::publish(&application);
        setBattlePresentation(&view);
    }
    void TearDown() override {
        twtest::emptyStateStack();
        setBattlePresentation(nullptr);
        IEngine::publish(nullptr);
        IEngine::hooks().loadDisplayConfig = nullptr;
    }

    // The application's display for a window of that size, as the window reports it.
    void showOn(int32_t width, int32_t height) {
        g_savedWidth = width;
        g_savedHeight = height;
        application.chooseDisplaySettings();
        FWWindowSettings reported = application.windowSettings;
        reported.shortWindow = FWD3DWindow::isShortWindow(reported);
        application.setWindowSettings(reported);
    }

    // A battle started as the program starts one, on top of the stack, played for a second.
    void play(bool twoAgainstTwo) {
        BattleProfileRecord r;
        const uint16_t word = (6 << 10) | 100;  // army size 6, life 100
        r.bytes[0] = (uint8_t)word;
        r.bytes[1] = (uint8_t)(word >> 8);
        queue.reset();
        if (twoAgainstTwo) {
            const int32_t kinds[4] = {PLAYER_AI, PLAYER_HUMAN, PLAYER_AI, PLAYER_HUMAN};
            const int32_t controllers[4] = {-1, 0, -1, 1};
            battle.setupBattle2vs2(kinds, controllers, &queue, -1);
        } else {
            battle.setupBattle1vs1(PLAYER_AI, PLAYER_HUMAN, &queue, -1);
        }
        for (int32_t i = 0; i < 4; ++i) battle.setProfileRecord(i, r);
        application.changeState(&battle);
        ASSERT_TRUE(twtest::framesUntilSettled([] { GameStateMachine::update(0.0f); }));
        ASSERT_TRUE(application.isTopState(&battle));
        for (int32_t i = 0; i < 60; ++i) GameStateMachine::update(FRAME);
    }

    twtest::HeadlessApplication application;
    DisplayView view;
    SinglePlayerActionQueue queue;
    PuzzleState battle;
};

TEST_F(BattleDisplay, TheHudSlidesOnANarrowDisplayAndTheTextsGrowInAShortWindow) {
    struct Case {
        int32_t width, height;
        bool twoAgainstTwo;
        float slide, strengthScale, turnsScale;
        int32_t strengthFont, gridFrame;
    };
    const Case cases[] = {
        {640, 480, false, -70.0f, 1.6f, 1.4f, 24, 13},   // 4:3, short
        {1024, 768, false, -70.0f, 1.0f, 1.0f, 25, 12},  // 4:3, 768 rows
        {1280, 720, false, 0.0f, 1.0f, 1.0f, 25, 12},    // 16:9
        {1280, 800, false, 0.0f, 1.0f, 1.0f, 25, 12},    // 16:10
        {848, 480, false, 0.0f, 1.6f, 1.4f, 24, 13},     // wide but short
        {640, 480, true, 0.0f, 1.6f, 1.4f, 24, 13},      // two against two never slides
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 (c.twoAgainstTwo ? " two against two" : "");
        SCOPED_TRACE(what);
        showOn(c.width, c.height);
        ASSERT_EQ(application.windowSettings.width, c.width);
        play(c.twoAgainstTwo);
        for (int32_t i = 0; i < (c.twoAgainstTwo ? 4 : 2); ++i) {
            const PlayerHud* hud = Hud::hudOf(battle.getPlayer(i));
            ASSERT_NE(hud, nullptr);
            EXPECT_EQ(hud->slideX, c.slide) << "player " << i;
        }
        EXPECT_EQ(battleStrengthTextScale, c.strengthScale);
        EXPECT_EQ(battleTurnsTextScale, c.turnsScale);

        view.fonts.clear();
        EntityHealthBar bar;
        bar.create();
        EXPECT_EQ(view.fonts.count(c.strengthFont), 1u) << "the bar's strength figures";

        view.cellFrames.clear();
        GameBoard* board = battle.getBoard(1);
        ASSERT_NE(board, nullptr);
        board->setCellGridVisible(true);
        board->layoutCellSprites();
        const int32_t otherGridFrame = c.gridFrame == 12 ? 13 : 12;
        EXPECT_EQ(view.cellFrames.count(c.gridFrame), 1u) << "the grid shown by its key";
        EXPECT_EQ(view.cellFrames.count(otherGridFrame), 0u) << "the grid shown by its key";
        board->setCellGridVisible(false);
        twtest::emptyStateStack();
    }
}

}  // namespace
