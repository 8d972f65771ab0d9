// The campaign's screens of the sample data drawn through the GUI frame step and the menu camera onto
// the software device, as in their stored pictures: the pause menu with its six labelled rows and
// hint line, the dwelling with its unit, prices, quantity and hint line, and the unit and artifact
// tabs of the hero's screens: the faction's grid, the army, the artifacts the adventure gave with
// the equipped one, and the tab titles.
#include <filesystem>

#include "PlaceholderSprite.h"
#include "tests/src/Game/MenuState/SampleMenuData.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "guirenderer/Gui07.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/Sprite.h"
#include "src/Game/MenuState/adventure/MenuAdvPause.h"
#include "src/Game/MenuState/adventure/MenuDwellingState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/common/GameTextVariables.h"
#include "src/Game/MenuState/versus/MenuArtifactState.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "foundation/Menu/RichText.h"
#include "foundation/Menu/TextVariables.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/Behaviour.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/guirenderer/GuiScreenFixture.h"

namespace guitest {
namespace {

int32_t silent(const char*) { return -1; }

class CampaignDrawTest : public GuiScreenTest {
protected:
    void SetUp() override
    {
        GuiScreenTest::SetUp();
        {
            // The tabs' grids, lists and labels need more letters than the fixture's small pool.
            ZEMA::PDatabaseLock lock(databaseId, false);
            ASSERT_TRUE(QuadMeshPool::init(lock.get(), 1536));
        }
        buildShaders();
        generateSampleLook();
        bakeFont("basefont_steam");
        copySampleMenuScreens();
        initGui();
        ASSERT_TRUE(loadDefaultScheme());
        resetPadSlots();
        setMenuSoundPlayer(&silent);
        Behaviour::setSoundPlayer(&silent);
        Profile::resetModuleForTests();
    }

    void TearDown() override
    {
        twtest::emptyStateStack();
        setMenuSoundPlayer(nullptr);
        Behaviour::setSoundPlayer(nullptr);
        ClickableOverlayManager::destroyInstance();
        Profile::resetModuleForTests();
        GuiScreenTest::TearDown();
    }

    void show(GameState* state)
    {
        GameStateMachine::push(state);
        runUntilShown();
        ASSERT_TRUE(GameStateMachine::isTop(state));
    }
};

TEST_F(CampaignDrawTest, PauseMenuMatchesItsPicture)
{
    MenuAdvPause pause;
    show(&pause);
    const std::string failure = drawAndCompare("tests/src/Game/MenuState/expected/pause_menu.png", "pause_menu_actual.png");
    EXPECT_TRUE(failure.empty()) << failure;

    // Opened over no sheet (as over a battle), it gives none back: its own hidden root must not stay
    // the sheet and be taken at the next opening for the one to hide.
    GameStateMachine::pop();
    {
        GuiLock lock;
        EXPECT_EQ(gui07::getGUISheet(), nullptr);
    }
    show(&pause);
    const std::string again =
        drawAndCompare("tests/src/Game/MenuState/expected/pause_menu.png", "pause_menu_again_actual.png");
    EXPECT_TRUE(again.empty()) << again;
}

TEST_F(CampaignDrawTest, DwellingMatchesItsPicture)
{
    Profile::setAdventureProfileStat(9, 500);
    Profile::setAdventureProfileStat(10, 10);
    Profile::setAdventureProfileStat(3, 2);
    MenuDwellingState dwelling;
    dwelling.setDwelling(2, 3);
    show(&dwelling);
    const std::string failure = drawAndCompare("tests/src/Game/MenuState/expected/dwelling.png", "dwelling_actual.png");
    EXPECT_TRUE(failure.empty()) << failure;
}

TEST_F(CampaignDrawTest, UnitTabMatchesItsPicture)
{
    for (int32_t row : {18, 19, 24, 86})
        writeBytes(spritePathOfRow(row), ddswriter::encode(64, 64, battlesprites::paint(row, 64)));
    for (int32_t file : {0, 13}) compileSampleStrings(file);
    Locale::setInitialised();
    ASSERT_TRUE(Locale::load(0, 0));
    Profile::setProfileStat(1, 0, 2);   // a Thessil hero with the three core units and one special
    for (int32_t core = 0; core < 3; ++core) Profile::setProfileStat(1, 8 + 2 * core, core);
    Profile::setProfileStat(1, 14, 3);
    Profile::setProfileStat(1, 17, -1);
    MenuUnitSelect units;
    show(&units);
    const std::string failure =
        drawAndCompare("tests/src/Game/MenuState/expected/units_campaign.png", "units_campaign_actual.png");
    EXPECT_TRUE(failure.empty()) << failure;
    GameStateMachine::pop();
    units.unload();
    Locale::clear();
}

TEST_F(CampaignDrawTest, ArtifactTabMatchesItsPicture)
{
    for (int32_t row : {573, 574, 575, 68, 69})
        writeBytes(spritePathOfRow(row), ddswriter::encode(64, 64, battlesprites::paint(row, 64)));
    for (int32_t file : {0, 12}) compileSampleStrings(file);
    Locale::setInitialised();
    ASSERT_TRUE(Locale::load(0, 0));
    installGameTextVariables();
    Profile::setProfileStat(1, 0, 2);             // a Thessil hero
    Profile::setAdventureProfileStat(13, 0x5);    // who found artifacts 0 and 2
    Profile::setProfileStat(1, 4, 2);             // and wears the second
    MenuArtifactState artifacts;
    show(&artifacts);
    EXPECT_EQ(artifacts.panel(0).getItemCount(), 2);
    {
        GuiLock lock;
        CEGUI::Window* second = artifacts.getRootWindow()->getChildRecursive("artifactsel_item2");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->getYPosition().d_offset, 64.0f) << "one row under the first";
        // Each row shows the artifact's small picture standing in the icon square near its left edge.
        for (int32_t artifact : {0, 2}) {
            const std::string row = "artifactsel_item" + std::to_string(artifact);
            CEGUI::Window* icon = artifacts.getRootWindow()->getChildRecursive(row + "__auto__icon");
            ASSERT_NE(icon, nullptr) << row;
            Sprite* sprite = IMenuState::findWindowSprite(icon);
            ASSERT_NE(sprite, nullptr) << row << " shows no picture";
            EXPECT_TRUE(sprite->isVisible()) << row;
            EXPECT_EQ(sprite->getAnimation(), artifact) << row;
            const CEGUI::Rectf square = icon->getUnclippedOuterRect().get();
            const CEGUI::Rectf whole = artifacts.getRootWindow()->getChildRecursive(row)->getUnclippedOuterRect().get();
            EXPECT_FLOAT_EQ(square.getWidth(), 64.0f) << row;
            EXPECT_FLOAT_EQ(square.left(), whole.left() + 8.0f) << row;
            EXPECT_FLOAT_EQ(square.bottom(), whole.bottom()) << row;
            EXPECT_NEAR(sprite->getX(), (square.left() + square.right()) / 2, 0.5f) << row << "'s picture is not where its row is";
            EXPECT_NEAR(IMenuState::guiYOfSprite(sprite->getY()), square.bottom(), 0.5f) << row << "'s picture is not where its row is";
        }
    }
    const std::string failure =
        drawAndCompare("tests/src/Game/MenuState/expected/artifacts_campaign.png", "artifacts_campaign_actual.png");
    EXPECT_TRUE(failure.empty()) << failure;
    GameStateMachine::pop();
    artifacts.unload();
    setTextVariableSource(nullptr);
    RichText::setTextVariableResolver(nullptr);
    Locale::clear();
}

} // namespace
} // namespace guitest
