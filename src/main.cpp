// The program: the game's application object, made before main, and the entry point.
#include <CEGUI/GUIContext.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine.h"
#include "WinMain.h"
#include "src/Game/Boot/BootStates.h"
#include "foundation/InputMapping/GameInputPort.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Effects/EffectHooks.h"
#include "foundation/Effects/FXTimeline.h"
#include "guirenderer/GuiStartup.h"
#include "guirenderer/Gui07.h"
#include "foundation/GuiLock.h"
#include "src/UI/qel_behaviours/BehaviourModules.h"
#include "foundation/Startup/StartupSequence.h"
#include "src/Game/MapState/MapCampaignRules.h"
#include "src/Game/MapState/MapStateFactory.h"
#include "src/Game/MapState/ProgramScriptServices.h"
#include "src/Game/MenuState/common/ProgramSaveHooks.h"
#include "guirenderer/ListboxStatic.h"
#include "src/Game/DialogueStateFactory.h"
#include "src/Game/MenuState/adventure/MenuAdvDeath.h"
#include "src/Game/MenuState/campaign/CampaignBattleEnvironment.h"
#include "src/Game/MenuState/campaign/CampaignMapRules.h"
#include "src/Game/MenuState/campaign/CampaignScreens.h"
#include "src/Game/MenuState/versus/GameSetup.h"
#include "src/Game/MenuState/adventure/MenuAdvPause.h"
#include "src/Network/NetworkModules.h"
#include "src/Network/NetworkService.h"
#include "src/Game/MenuState/versus/VersusBattleSetup.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/online/MenuOnlineState.h"
#include "src/Game/MenuState/online/OnlineMatchmaking.h"
#include "src/Game/MenuState/campaign/CampaignPlayback.h"
#include "src/Game/MenuState/online/OnlinePlayback.h"
#include "src/Game/MenuState/online/MenuOnlineSummaryState.h"
#include "src/Game/LeaderboardState/LeaderboardState.h"
#include "foundation/Services/OnlineStatsRecords.h"
#include "foundation/Video/BinkViewer.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/Players/HumanGameInput.h"
#include "src/Game/PuzzleState/Presentation/BattleView.h"
#include "src/Saves/Profile.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "src/Game/MenuState/versus/MenuArtifactState.h"
#include "src/Game/MenuState/versus/MenuBattleIntroState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/title/MenuScreens.h"
#include "src/Game/MenuState/title/MenuTitleState.h"
#include "src/Game/MenuState/adventure/ScriptScreenLinks.h"
#include "src/Game/MenuState/common/GameTextVariables.h"
#include "src/Game/MenuState/common/QELEventListener.h"
#include "src/Game/MenuState/title/UserCheckProgram.h"

// Constructed by static initialisation; it registers itself as the framework's application.
Engine g_applicationObject;

namespace {

// What the session asks of the menus that the program alone links: the versus scenery.
struct ProgramNetworkHooks final : NetworkServiceHooks {
    int32_t chooseBattleScenery(int32_t faction, int32_t matchType) override
    {
        return pickBattleScenery(faction, matchType);
    }
    bool isHeroSelectActive() override
    {
        return g_applicationObject.isStateActive(MenuHeroSelectState::instance());
    }
    bool getLocalStats(PlayerLeaderboardStats& out) override
    {
        out = programStatsRecords().localRecord();
        return true;
    }
    bool isOnlineSummaryActive() override
    {
        return g_applicationObject.isStateActive(MenuOnlineSummaryState::instance());
    }
    // The networked battle is set up and its music started: on to the battle state.
    void startBattle() override
    {
        if (PuzzleState* battle = PuzzleState::instance()) g_applicationObject.changeState(battle);
    }
};

ProgramNetworkHooks g_networkHooks;

// The start-up loader's game-module step: whatever was there before, then the battle's tables and pools.
void (*g_otherGameModules)() = nullptr;
void startGameModules()
{
    if (g_otherGameModules) g_otherGameModules();
    startBattleModules();
}

// The battle: one state for the program's whole run, entered by the versus and map flows. It is
// drawn through its presentation back end and played with the game-input front end.
PuzzleState* g_battle = nullptr;
BattleView* g_battleView = nullptr;
HumanGameInput g_humanInput([](int32_t* width, int32_t* height) {
    IEngine* application = IEngine::published();
    if (!application || application->renderWidth == 0 || application->renderHeight == 0) return false;
    *width = static_cast<int32_t>(application->renderWidth);
    *height = static_cast<int32_t>(application->renderHeight);
    return true;
});
void createBattleState(Engine* application)
{
    if (PuzzleState::instance()) return;
    g_battleView = new BattleView();
    BattleView::keepSpritesUnderPopups();
    setBattlePresentation(g_battleView);
    setHumanInputPort(&g_humanInput);
    g_battle = new PuzzleState();
    g_battle->engine = application;
}
void forgetBattleState(Engine*)
{
    delete g_battle;
    g_battle = nullptr;
    setHumanInputPort(nullptr);
    setBattlePresentation(nullptr);
    delete g_battleView;
    g_battleView = nullptr;
}

// The battle's view of the rest of the program: the campaign, the online session, and the game mode
// the menus set.
struct ProgramBattleEnvironment final : CampaignBattleEnvironment {
    int32_t gameMode() const override { return ::gameMode; }
    bool campaignMode() const override { return gameSetup().campaignBattleFlag; }
    // The screen before the battle may have left its windows holding the keyboard (a captured or
    // active root): the battle's keys must not reach them.
    void takeInput() override
    {
        GuiLock lock;
        if (!gui07::hasSystem()) return;
        CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
        if (CEGUI::Window* captured = context.getInputCaptureWindow()) captured->releaseInput();
        gui07::setGUISheet(nullptr);
    }
    // The battle's questions (ending a turn early, a retry) go through the program's popup.
    bool promptOnStack() const override
    {
        const MenuPromptState* prompt = promptInstance();
        return prompt && prompt->isOpen();
    }
    void showQuestion(int32_t text, int32_t yes, int32_t no, int32_t controller) override
    {
        if (MenuPromptState* prompt = promptInstance()) prompt->showQuestion(text, yes, no, false, controller);
    }
    int32_t promptAnswer() const override
    {
        const MenuPromptState* prompt = promptInstance();
        if (!prompt || !prompt->hasResult()) return 0;
        return prompt->isYes() ? 1 : 2;
    }
    void closePrompt() override
    {
        if (MenuPromptState* prompt = promptInstance()) prompt->dismiss();
        takeInput();
    }
    // The pause menu over the battle: the pause input opens the adventure face, select the online one.
    int32_t pauseRequest(bool& onlineLayout) const override
    {
        onlineLayout = g_applicationObject.isSelectInputPressed();
        return onlineLayout || g_applicationObject.isPauseInputPressed() ? 0 : -1;
    }
    void openPauseMenu(int32_t controller, bool onlineLayout) override { ::openPauseMenu(controller, onlineLayout); }
    void showDefeatPenalty(const int32_t losses[3]) override { setCampaignDefeatLosses(losses); }
    void startBattleMusic(const char* cue) override { changeBattleMusic(cue); }
    void startSceneryAmbience(int32_t sceneryId) override { ::startSceneryAmbience(sceneryId); }
    void leaveBattle(int32_t endResult) override
    {
        // An online match ends on its summary.
        MenuOnlineSummaryState* summary = MenuOnlineSummaryState::instance();
        NetworkService* network = getNetworkService();
        if (summary && network && network->isActive() && ::gameMode == 2) {
            // A battle ended early (life -1) is won by the side that stayed: the one who quit lost.
            const PuzzleState* battle = PuzzleState::instance();
            const bool won = battleResultLife > 0 ||
                             (battleResultLife == -1 && battle && battle->resultState == -1 && !battle->localQuit);
            OutputDebugStringA(won ? "Online battle: this machine's team won.\n" : "Online battle: this machine's team lost.\n");
            summary->setLocalWon(won);
            summary->setTeamLife(battleResultLife > 0 ? battleResultLife : 0);
            network->clearInBattle();
            g_applicationObject.changeState(summary);
            return;
        }
        if (leaveCampaignBattle(endResult)) return;
        // A versus battle goes back to hero select, which takes its players again; anything else
        // to the title.
        MenuHeroSelectState* heroSelect = MenuHeroSelectState::instance();
        if (heroSelect && ::gameMode == 1) {
            if (MenuArtifactState* artifacts = MenuArtifactState::instance()) artifacts->clearPredeterminedArtifacts();
            heroSelect->markReentry();
            g_applicationObject.changeState(heroSelect);
        }
    }
};

ProgramBattleEnvironment g_battleEnvironment;

void playCampaignCutscene(int32_t campaign)
{
    Engine* engine = getEngine();
    if (auto* viewer = dynamic_cast<BinkViewer*>(engine ? engine->videoPlayer : nullptr)) viewer->playCutscene(campaign);
}

}  // namespace

int main(int argc, char** argv)
{
    // The presentation layer is its own library, linked with the program only.
    installPresentationHooks();
    // The effects draw the current effect scene and feed the sprites' effect timelines.
    installEffectHooks();
    installFXTimelineServices();
    // The input actions and the game-input front end are their own library too.
    Engine::services().inputActions = gameInputActionPort();
    // Sound, input and the boot states: after the presentation hooks, whose texture upload it reuses.
    installBootModules();
    // The GUI joins the start-up loader's GUI steps, the frame's render step and the shutdown.
    installGuiModules();
    Engine::services().shutdownGui = &shutdownGui;
    Engine::services().beginGuiInput = &beginGuiInput;
    Engine::services().endGuiInput = &endGuiInput;
    // The clickable overlays: made by the start-up loader, updated each frame, destroyed at shutdown.
    installBehaviourModules();
    // The menus' input bridge and the menu states of the start-up state list.
    installMenuServices();
    // The live game values that the menus' texts show.
    installGameTextVariables();
    Engine::addStateFactory(&createPopupStates, &forgetPopupStates);
    Engine::addStateFactory(&MenuAdvDeath::create);
    // The reward popup, the summary, pause, dwelling, campaign selection, bookend and credits.
    Engine::addStateFactory(&createCampaignScreens, &forgetCampaignScreens);
    // The list boxes' selection fonts and the lobby list's rows.
    setListFontRemap(&remapFontIndex);
    LobbyListbox::setResultSource([](int32_t index) -> const LobbySearchResult* {
        NetworkService* network = getNetworkService();
        return network ? network->getLobbyResult(index) : nullptr;
    });
    // The transport and the session service run in the frame step.
    installNetworkModules(&g_networkHooks);
    setBattleEnvironment(&g_battleEnvironment);
    Engine::addStateFactory(&createHeroSelectState, &forgetHeroSelectState);
    Engine::addStateFactory(&createOnlineMenuState, &forgetOnlineMenuState);
    // The versus menu's online pages: matchmaking, the lobby list and invitations.
    installOnlineMatchmaking();
    installOnlinePlaybackConditions();
    installCampaignPlaybackConditions();
    Engine::addStateFactory(&createOnlineSummaryState, &forgetOnlineSummaryState);
    // The online statistics: counted by the summary, asked for by the versus menu, polled each frame.
    MenuOnlineSummaryState::setStatsRecords(&programStatsRecords);
    setStatisticsPoll(&pollProgramStatsRecords);
    // The leaderboard screen, behind the title's and the pause menu's entries.
    Engine::addStateFactory(&createLeaderboardState, &forgetLeaderboardState);
    Engine::addStateFactory(&createBattleState, &forgetBattleState);
    g_otherGameModules = Startup::modules().startGameModules;
    Startup::modules().startGameModules = &startGameModules;
    Engine::addStateFactory(&createUnitSelectState, &forgetUnitSelectState);
    Engine::addStateFactory(&createArtifactState, &forgetArtifactState);
    Engine::addStateFactory(&createBattleIntroState, &forgetBattleIntroState);
    Engine::addStateFactory(&createMapState, &forgetMapState);
    // The map reads the campaign's levelling and reward rules through these.
    setMapCampaignRules(&campaignMapRules());
    // The script commands reach the program through these; the common script loads at start-up.
    installProgramScriptServices();
    // A campaign's opening cutscene, from its script's campaign switch and from the title's new game.
    setCampaignCutscenePlayer(&playCampaignCutscene);
    MenuTitleState::services().playCutscene = &playCampaignCutscene;
    Engine::addStateFactory(&createScriptScreenLinks, &forgetScriptScreenLinks);
    // A campaign save holds the map's own parts; a failed save or load shows the critical message.
    installProgramSaves();
    Engine::addStateFactory(&createDialogueState, &forgetDialogueState);
    Startup::modules().createStates = [] { g_applicationObject.createStates(); };
    // The title menu and the screens opened from it.
    Engine::services().createMenuStates = &createMenuScreens;
    Engine::addStateFactory(&createSlotAndControlScreens, &forgetSlotAndControlScreens);
    // The start press checks the user's saves (and makes them on a first run) before the title.
    installUserCheck();
    // Platform and session events become prompts from whatever screen is open.
    Startup::modules().registerEventListener = &installSystemEventListener;
    std::string line = joinArguments(argc - 1, argv + 1);
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    return WinMain(nullptr, nullptr, text.data(), SW_SHOWDEFAULT);
}
