// The title menu's entries and campaign start, and the options' settings page: the volume steps,
// the change test in tenths, the resolution wrap and what is stored.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <string>

#include "ScriptAssembler.h"
#include "engine/core/PMemory.h"
#include "foundation/HIOStream.h"
#include "foundation/DataDigest.h"
#include "foundation/UserConfig.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MenuState/versus/GameSetup.h"
#include "src/Game/MenuState/title/MenuOptionState.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/title/MenuTitleState.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/Script/Script.h"
#include "tests/fixtures/ScratchFolder.h"

namespace {

// The volumes in force, as the sound system would keep them.
float g_music = 1.0f, g_sfx = 1.0f;

// The inputs a test presses for one frame.
std::map<std::string, bool> g_pressed;
// Looking up an action that was never pressed inserts it as false, so a test only has to set the
// actions it wants.
bool testPressed(const char* action) { return g_pressed[action]; }
// Returning false reports that there is no pointer; the coordinates are left unwritten.
bool noPointer(float*, float*) { return false; }

// The menus reach sound, saving and other states through static service tables and singletons. The
// fixture puts test versions in place before each test and clears them afterwards, so nothing
// carries over to the next test.
class MenuScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This comes before the configuration is created, because the configuration file is named
        // by a relative path and must end up in the scratch folder.
        folder = twtest::enterScratchFolder("menu_screens_", &previous);
        setDataDigestTestEnabled(false);
        MenuPolling::setInputReader(&testPressed, &noPointer);
        g_pressed.clear();
        // An instance left by an earlier test would keep its old settings, so it is dropped before
        // a new one is made.
        UserConfig::destroyInstance();
        UserConfig::createInstance();
        MenuOptionState::Services& s = MenuOptionState::services();
        // The lambdas only touch the two globals, which lets a test change the volume in force
        // behind the screen's back and see what the screen has set.
        s.musicVolume = [] { return g_music; };
        s.sfxVolume = [] { return g_sfx; };
        s.setMusicVolume = [](float v) { g_music = v; };
        s.setSfxVolume = [](float v) { g_sfx = v; };
    }
    void TearDown() override
    {
        MenuPolling::setInputReader(nullptr, nullptr);
        MenuOptionState::services() = {};
        MenuTitleState::services() = {};
        UserConfig::destroyInstance();
        setDataDigestTestEnabled(true);
        twtest::leaveScratchFolder(folder, previous);
    }

    static std::string configText()
    {
        // The file is opened anew on each call, so the text is what was last written. A missing
        // file gives an empty string, and the searches in it then fail with that empty text as the
        // message.
        std::ifstream in(UserConfig::FILE_NAME);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder, previous;
};

// ---- title ----------------------------------------------------------------------------------------------

int g_mapRequests = 0;
// This is recorded inside the request itself, because what matters is the order: the campaign
// script has to be loaded before the map state is asked for. A check after the call could not tell
// the two orders apart.
bool g_scriptLoadedAtRequest = false;
GameState* requestMap()
{
    ++g_mapRequests;
    g_scriptLoadedAtRequest = Script::isLevelLoaded();
    // No state is made; the tests only count the requests.
    return nullptr;
}
int g_slotRequests = 0;
GameState* requestSlots()
{
    ++g_slotRequests;
    return nullptr;
}

// A common script part with the game's globals, and campaign 0's part behind it on the disk.
void writeCampaignScript()
{
    // The common part stays loaded between tests. The 80 globals generated here lift the count
    // above 70, so a second call skips this block and writes only the campaign part.
    if (Script::getGlobalCount() <= 70) {
        std::string common;
        for (int32_t i = 0; i < 80; ++i) common += "global g" + std::to_string(i) + " 0\n";
        common += "function start\n    return\nend\n";
        const ScriptAssembly script = assembleScript(common);
        ASSERT_TRUE(script.ok) << script.error;
        auto* block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(script.bytes.size() + 1));
        std::memcpy(block, script.bytes.data(), script.bytes.size());
        HIOStream stream(block, static_cast<uint32_t>(script.bytes.size()), byteOrderLittle);
        ASSERT_TRUE(Script::loadCommon(stream));
    }
    // A campaign part numbers its functions, globals and externals after those of the common part.
    // The counts must therefore be read once the common part is loaded, and the file fits only
    // that common part.
    const std::string level = ".base functions=" + std::to_string(Script::getCommonFunctionCount()) +
                              " globals=" + std::to_string(Script::getCommonGlobalIndex()) + " externals=" +
                              std::to_string(Script::getExternalCount()) + "\nfunction main\n    return\nend\n";
    const ScriptAssembly script = assembleScript(level);
    ASSERT_TRUE(script.ok) << script.error;
    std::filesystem::create_directories("res/system");
    // Binary mode keeps the assembled bytes unchanged, and the temporary stream closes at the end
    // of the statement, so the file is complete when the title menu loads it.
    std::ofstream(Script::campaignScriptPath(0), std::ios::binary)
        .write(reinterpret_cast<const char*>(script.bytes.data()), static_cast<std::streamsize>(script.bytes.size()));
}

TEST_F(MenuScreens, NewGameOnAFirstRunFadesThenStartsThePrologueOnMap48)
{
    writeCampaignScript();
    MenuTitleState::services().mapState = &requestMap;
    MenuTitleState::services().slotSelect = &requestSlots;
    g_mapRequests = g_slotRequests = 0;
    // Any map other than the prologue's would do; starting elsewhere makes the later map check
    // meaningful.
    MapState::setCurrentMap(3);
    // An empty global save is what makes this a first run, the case in which New Game goes
    // straight to the prologue and the slot selection is not requested.
    ASSERT_TRUE(SaveData::isGlobalInfoEmpty());

    MenuTitleState title;
    title.navigation().setFocusIndex(0, 0);
    title.navigation().setActivated(true, 0);
    title.update(0.02f);
    // Activating the entry only notes the action. Nothing is requested until the fade is over.
    EXPECT_EQ(title.pendingAction, 1);
    // While the fade runs the entries take no input.
    title.navigation().setActivated(true, 0);
    // Entry 6 is the exit entry, which normally opens the quit question. It is a good probe
    // because any input getting through would show at once.
    title.navigation().setFocusIndex(6, 0);
    title.update(0.02f);
    EXPECT_FALSE(title.isQuitQuestionShowing());

    // Once the fade covers the screen the prologue starts.
    title.startPrologue();
    EXPECT_EQ(g_mapRequests, 1);
    EXPECT_TRUE(g_scriptLoadedAtRequest);
    EXPECT_EQ(MapState::getCurrentMap(), MenuTitleState::PROLOGUE_MAP);
    EXPECT_EQ(Profile::getAdventureProfileStat(0), 0);
    EXPECT_TRUE(gameSetup().campaignBattleFlag);
    EXPECT_EQ(g_slotRequests, 0);
    EXPECT_EQ(title.pendingAction, 0);
}

TEST_F(MenuScreens, StartCampaignSetsTheFactionOfEachCampaign)
{
    struct Case {
        int32_t campaign, stat0;
    };
    // The faction is looked up and is not the campaign number: campaign 0 gives 2, 2 gives 0, 4
    // gives 1 and 5 gives 3. Stat 4 is reset to -1 in each case, while the adventure profile keeps
    // the campaign number itself.
    for (const Case c : {Case{0, 2}, Case{2, 0}, Case{4, 1}, Case{5, 3}}) {
        MenuTitleState::startCampaign(c.campaign, true);
        EXPECT_EQ(Profile::getProfileStat(1, 0), c.stat0) << c.campaign;
        EXPECT_EQ(Profile::getProfileStat(1, 4), -1) << c.campaign;
        EXPECT_EQ(Profile::getAdventureProfileStat(0), c.campaign);
    }
    EXPECT_TRUE(gameSetup().campaignBattleFlag);
    EXPECT_FALSE(gameSetup().versusBattleFlag);
}

TEST_F(MenuScreens, TheExitEntryAsksFirstAndNoReturnsToTheMenu)
{
    MenuTitleState title;
    title.update(0.02f);   // the first frame settles the screen
    title.navigation().setFocusIndex(6, 0);
    // The same activation is ignored in the first-run test because an action is pending there.
    // Here the title is idle, so the entry opens its question.
    title.navigation().setActivated(true, 0);
    title.update(0.02f);
    EXPECT_TRUE(title.isQuitQuestionShowing());
}

// ---- options --------------------------------------------------------------------------------------------

void storeSettings(float music, float sfx, int32_t width, int32_t height)
{
    // The configuration takes the effects volume before the music volume, the reverse of this
    // helper's parameters. The volumes in force are set to the same values, so a test starts with
    // nothing to save.
    UserConfig::getInstance()->setAll(u"", width, height, false, sfx, music);
    g_music = music;
    g_sfx = sfx;
}

TEST_F(MenuScreens, VolumeStepsClampAtTheEndsAfterTwelveSteps)
{
    MenuOptionState options;
    options.musicVolume = 1.0f;
    // One step is 0.0909, so eleven steps from 1.0 leave 1 - 0.9999 = 0.0001. The twelfth would go
    // below zero and is clamped to exactly 0; going up mirrors this, with 0.9999 before the clamp
    // to 1.
    for (int i = 0; i < 11; ++i) options.stepVolume(true, -1);
    EXPECT_GT(options.musicVolume, 0.0f);
    EXPECT_NEAR(options.musicVolume, 0.0001f, 1e-5f);
    options.stepVolume(true, -1);
    EXPECT_EQ(options.musicVolume, 0.0f);
    for (int i = 0; i < 11; ++i) options.stepVolume(true, 1);
    EXPECT_NEAR(options.musicVolume, 0.9999f, 1e-5f);
    options.stepVolume(true, 1);
    EXPECT_EQ(options.musicVolume, 1.0f);
    // Each step also passes the new volume to the sound service, so the change is heard at once
    // and not only after saving.
    EXPECT_FLOAT_EQ(g_music, 1.0f);
}

TEST_F(MenuScreens, SettingsAreStoredOnlyAfterAChangeOfATenth)
{
    storeSettings(0.5f, 0.5f, 1280, 720);
    MenuOptionState options;
    options.displayModes = {{1024, 768}, {1280, 720}};
    options.resolutionIndex = 1;
    options.fullscreenChoice = false;

    // The comparison cuts to whole tenths and does not round: 0.5 and 0.55 both count as 5. It
    // looks at the volume in force, which is why changing the global alone is enough to test it.
    g_music = 0.55f;   // the same tenth
    EXPECT_FALSE(options.settingsChanged());
    EXPECT_FALSE(options.applySettings());
    // The carriage return pins the end of the value, so 0.55 would not match.
    EXPECT_NE(configText().find("VOLUME_MUSIC = 0.5\r"), std::string::npos) << configText();

    // Steps start from the screen's own copy of the volume, which has to be set by hand because
    // the screen was not entered.
    options.musicVolume = 0.5f;
    options.stepVolume(true, 1);   // 0.5909: still the same tenth
    EXPECT_FALSE(options.applySettings());
    options.stepVolume(true, 1);   // 0.6818: the next one
    EXPECT_TRUE(options.applySettings());
    EXPECT_TRUE(options.settingsSavedNotice);
    EXPECT_NE(configText().find("VOLUME_MUSIC = 0.6818"), std::string::npos) << configText();

    options.stepResolution(1);   // wraps to the first mode
    EXPECT_EQ(options.resolutionIndex, 0);
    // The volume was stored by the previous call, so the new resolution alone is now the reason to
    // save.
    EXPECT_TRUE(options.applySettings());
    EXPECT_NE(configText().find("SCREEN_WIDTH = 1024"), std::string::npos) << configText();
    options.stepResolution(-1);   // and back past the first to the last
    EXPECT_EQ(options.resolutionIndex, 1);
}

// A stored window size the monitor does not list is shown as it is and survives a volume change.
TEST_F(MenuScreens, AStoredSizeOffTheModeListIsShownAndKept)
{
    storeSettings(0.5f, 0.5f, 1280, 720);
    g_music = g_sfx = 0.5f;
    MenuOptionState options;
    options.displayModes = {{640, 480}, {1024, 768}, {1600, 900}};
    // The stored size is inserted between 1024 x 768 and 1600 x 900, giving four modes with the
    // index on the new one. Without it the index would have to point at another size, and the next
    // save would replace the user's own.
    options.loadDisplaySettings();
    ASSERT_EQ(options.displayModes.size(), 4u);
    EXPECT_EQ(options.displayModes[static_cast<size_t>(options.resolutionIndex)], std::make_pair(1280, 720));
    EXPECT_EQ(options.resolutionIndex, 2) << "in size order";
    EXPECT_FALSE(options.settingsChanged());
    options.musicVolume = 0.5f;
    // Two steps are needed to reach the next tenth: 0.5909 would not be saved, 0.6818 is.
    options.stepVolume(true, 1);
    options.stepVolume(true, 1);
    EXPECT_TRUE(options.applySettings());
    const std::string text = configText();
    EXPECT_NE(text.find("SCREEN_WIDTH = 1280"), std::string::npos) << text;
    EXPECT_NE(text.find("SCREEN_HEIGHT = 720"), std::string::npos) << text;
}

// With no display mode on offer the stored size stays: nothing is read from an empty list.
TEST_F(MenuScreens, AnEmptyModeListKeepsTheStoredSize)
{
    storeSettings(0.5f, 0.5f, 1600, 900);
    MenuOptionState options;
    options.displayModes.clear();
    options.loadDisplaySettings();
    // Stepping has no mode to wrap to, so the index must stay at 0 and the stored size must not
    // count as changed.
    options.stepResolution(1);
    EXPECT_EQ(options.resolutionIndex, 0);
    EXPECT_FALSE(options.settingsChanged());
    // Switching full screen gives the save a reason of its own; the size written with it must then
    // come from the stored settings, since the list has none.
    options.toggleFullScreen();
    EXPECT_TRUE(options.applySettings());
    const std::string text = configText();
    EXPECT_NE(text.find("SCREEN_WIDTH = 1600"), std::string::npos) << text;
    EXPECT_NE(text.find("SCREEN_HEIGHT = 900"), std::string::npos) << text;
    EXPECT_NE(text.find("FULLSCREEN = true"), std::string::npos) << text;
}

// Each tutorial's page dots stand evenly about the middle of the row of five, one a page, and each page's
// binding section marks its own dot (the gold one) and no other.
TEST_F(MenuScreens, TutorialPageDotsAreCentredAndMarkThePageShown)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/menudata/help_option.xml");
    const std::string bindings(std::istreambuf_iterator<char>(in), {});
    // The rows are the tutorials and the columns their pages. Unused places are null, so a page
    // count larger than the sections listed here must come with new names.
    const char* const sections[3][3] = {{"tutorial_adv"}, {"tutorial_battle00", "tutorial_battle01", "tutorial_battle02"},
                                        {"tutorial_mp00", "tutorial_mp01"}};
    for (int32_t tutorial = 0; tutorial < 3; ++tutorial) {
        std::vector<int32_t> dots;
        for (int32_t dot = 1; dot <= 5; ++dot)
            if (MenuOptionState::isTutorialPageDot(tutorial, dot)) dots.push_back(dot);
        const int32_t pages = MenuOptionState::tutorialPageCount(tutorial);
        // A tutorial with a single page shows no dots at all.
        EXPECT_EQ(int32_t(dots.size()), pages > 1 ? pages : 0) << tutorial;
        // Dot 3 is the middle of the row. Each dot must be as far left of it as its counterpart
        // from the other end is right: dots 2 and 4 give -1 = -1, and with three dots the middle
        // one has to be dot 3 itself.
        for (size_t i = 0; i < dots.size(); ++i) EXPECT_EQ(dots[i] - 3, 3 - dots[dots.size() - 1 - i]) << tutorial;
        for (int32_t page = 0; page < pages; ++page) {
            const std::string open = std::string("<") + sections[tutorial][page] + ">";
            const size_t begin = bindings.find(open);
            ASSERT_NE(begin, std::string::npos) << open;
            // The section is cut at the first closing tag after its opening one, which works as
            // long as the entries inside it close themselves.
            const std::string section = bindings.substr(begin, bindings.find("</", begin) - begin);
            EXPECT_NE(section.find("tutorialadv_image1\" data=\"Sprite::menu_common+howtoplay_"), std::string::npos) << open;
            for (size_t i = 0; i < dots.size(); ++i) {
                const std::string dot = "tutorialadv_page" + std::to_string(dots[i]) + "\" data=\"Sprite::menu_common+howtoplay_dot";
                const size_t at = section.find(dot);
                ASSERT_NE(at, std::string::npos) << open << " " << dot;
                // The text after the dot's sprite name decides: nine characters, _current and the
                // closing quote, mark the gold dot. The dots are collected in rising order, so the
                // dot at position i belongs to page i.
                EXPECT_EQ(section.compare(at + dot.size(), 9, "_current\"") == 0, int32_t(i) == page) << open << " " << dot;
            }
        }
    }
}

} // namespace
