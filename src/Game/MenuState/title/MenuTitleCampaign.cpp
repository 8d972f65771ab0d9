// The start of a campaign and of the prologue: kept apart from the screen, whose drawing headers
// and the map's share names.
#include "src/Game/MenuState/title/MenuTitleState.h"
#include "src/Game/MenuState/common/QELEventListener.h"

#include "src/Game/MenuState/versus/GameSetup.h"
#include "foundation/IEngine.h"
#include "src/Game/MapState/MapState.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/Script/Script.h"
#include "windows.h"

// The one setup object, built on the first call and shared by every caller: the title's entries
// and startCampaign() write their battle flags into the same instance.
GameSetup& gameSetup()
{
    static GameSetup setup;
    return setup;
}

void MenuTitleState::startPrologue()
{
    // Cleared first, because update() calls this method whenever the screen is covered and the
    // pending action is still 1.
    pendingAction = 0;
    // The prologue's strings (its dialogue lines) load with the campaign's settings.
    if (MapState* adventure = MapState::instance()) adventure->applyCampaignSettings(0);
    startCampaign(0, true);
    MapState::setCurrentMap(PROLOGUE_MAP);
    GameState* map = services().mapState ? services().mapState() : nullptr;
    IEngine* application = IEngine::published();
    if (map && application) application->replaceState(map);
    else OutputDebugStringA("Title menu: no adventure map to start the prologue on.\n");
}

void MenuTitleState::startCampaign(int32_t campaign, bool fresh)
{
    GameSetup& setup = gameSetup();
    setup.campaignBattleFlag = true;
    setup.versusBattleFlag = false;
    campaignSessionFlag = 1;
    // A fresh start wipes the stored state before the stats below are written; in the other order
    // the reset of profile 1 would come after them. The range check keeps the shift inside a
    // 32-bit int: campaign 3 gives the mask 8, campaign 30 the highest one.
    if (fresh) {
        Profile::resetAdventureForNewGame();
        Profile::resetProfile(1);
        if (campaign >= 0 && campaign < 31) SaveData::resetBlock(1 << campaign, true);
    }
    // Both tables are indexed by campaign and differ only in the last entry: campaign 5 stores 3
    // as stat 0 but takes its hero stats from faction 4. Outside 0 to 5 stat 0 is left alone and
    // the faction stays -1.
    static constexpr int32_t kStat0[6] = {2, 2, 0, 3, 1, 3};
    static constexpr int32_t kFaction[6] = {2, 2, 0, 3, 1, 4};
    int32_t faction = -1;
    if (campaign >= 0 && campaign <= 5) {
        Profile::setProfileStat(1, 0, kStat0[campaign]);
        faction = kFaction[campaign];
    }
    if (fresh) {
        Profile::setProfileStat(1, 2, Profile::getHeroProfileStat(faction, 0, 0));
        Profile::setProfileStat(1, 7, Profile::getHeroProfileStat(faction, 1, 0));
        Profile::setProfileStat(1, 4, -1);
        Profile::setProfileStat(1, 26, -1);
    }
    const Services& s = services();
    if (s.playCutscene) s.playCutscene(campaign);
    Script::loadCampaignScript(campaign);
    Profile::setAdventureProfileStat(0, campaign);
    // The script has to be loaded before its "main" process can start; with no level loaded, both
    // the process and the global are skipped.
    if (Script::isLevelLoaded()) {
        Script::startProcessByName("main", false);
        Script::setGlobal(65, 0);
    }
    if (s.setPresenceContext) s.setPresenceContext(7);
    if (s.markTime) s.markTime();
}

