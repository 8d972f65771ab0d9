// The game's text variables as the menus' rich text reads them: profiles, adventure statistics,
// objectives, script globals, the match type and the unit tables, through the installed source.

#include <gtest/gtest.h>

#include <string>

#include "tests/src/Game/MenuState/ScriptGlobalsFixture.h"
#include "foundation/Menu/RichText.h"
#include "src/Game/MapState/CampaignObjectives.h"
#include "src/Game/MenuState/campaign/CampaignLevelling.h"
#include "src/Game/MenuState/common/GameTextVariables.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Saves/Profile.h"
#include "src/Script/Script.h"

namespace {

// The unit tables read the adventure's unit levels through the battle's environment.
class AdventureEnvironment final : public BattleEnvironment {
public:
    int32_t getAdventureStat(int32_t stat) const override { return Profile::getAdventureProfileStat(stat); }
};

class GameTextVariables : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadCommonScriptGlobals();
        Profile::resetModuleForTests();
        for (int32_t slot = 0; slot < 4; ++slot) Profile::resetProfile(slot);
        CampaignObjectives::reset();
        gameMode = 0;
        setBattleEnvironment(&environment);
        installGameTextVariables();
    }
    void TearDown() override
    {
        RichText::setTextVariableResolver(nullptr);
        setTextVariableSource(nullptr);
        setBattleEnvironment(nullptr);
        MenuHeroSelectState::setMatchType(0);
    }
    static std::string stat(const char* key, const char* handle = "")
    {
        return Utf8::fromWide(RichText::resolveItemText(std::string("Stat::") + key, handle, nullptr));
    }

    AdventureEnvironment environment;
};

TEST_F(GameTextVariables, ProfilesAdventureAndScriptValues)
{
    Profile::setAdventureProfileStat(9, 1234);
    Profile::setAdventureProfileStat(14, 310);
    Profile::setProfileStat(1, 1, 3);
    Profile::setProfileStat(0, 1, 6);
    Script::setGlobal(GLOBAL_BATTLE_XP, 77);
    CampaignObjectives::set(3, 255);
    CampaignObjectives::set(4, 254);
    MenuHeroSelectState::setMatchType(6);

    struct Case {
        const char* key;
        const char* handle;
        std::string expected;
    };
    const Case cases[] = {
        {"CurrentGold", "", "1234"},
        {"HeroCurrentXP", "", "310"},
        {"HeroLevel", "PROFILEINDEX_2", "4"},
        {"HeroMaxXP", "PROFILEINDEX_2", std::to_string(levelXpThreshold(3))},
        {"EnemyLevel", "", "7"},
        {"XpGained", "", "77"},
        {"ActiveSideQuest", "3", "1"},
        {"ActiveSideQuest", "4", "0"},
        {"CollectingBounty", "4", "1"},
        {"NUM_MP_PLAYERS", "", "4"},
        {"Platform_xbox", "", "0"},
        {"NoSuchKey", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(stat(c.key, c.handle), c.expected) << c.key << " " << c.handle;
}

TEST_F(GameTextVariables, UnitRowsReadTheUnitTablesAtTheTypesLevel)
{
    // Type 1 ("TYPE_CORE_B") stands at level 2 in the adventure; the campaign player is faction 0.
    Profile::setProfileStat(1, 0, 0);
    Profile::setAdventureProfileStat(17, 2);
    Profile::setAdventureProfileStat(18, 50);
    Units::setLevelStat(0, 1, 2, 0, 33);
    EXPECT_EQ(stat("UnitHP", "TYPE_CORE_B"), "33");
    EXPECT_EQ(stat("UnitCurrentExp", "TYPE_CORE_B"), "50");
    // The next level's experience comes from the menus' thresholds, not from the unit table.
    EXPECT_EQ(stat("UnitMaxExp", "TYPE_CORE_B"), std::to_string(unitLevelXpThreshold(1, 2)));
    EXPECT_EQ(stat("UnitHP", "NOT_A_UNIT"), "");
}

} // namespace
