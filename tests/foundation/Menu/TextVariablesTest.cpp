// Text variables over a game double: numbers, marks, truth values, the sprite key of the victory
// portrait, and keys or handles that name nothing.
#include <gtest/gtest.h>

#include <map>

#include "foundation/Menu/RichText.h"
#include "foundation/Menu/TextVariables.h"

namespace {

// Checks how resolveTextVariable turns a handle and a key into text, with the game's answers
// supplied by a double whose fields a test sets first. The fixture installs that double as the
// global source and takes it away again, and its tests look keys up through one helper that hands
// over an output string already holding text. Entries missing from the double's tables read as 0,
// so a test lists only the values it depends on. The last test skips the fixture and so runs with
// no source.
class FakeGame : public TextVariableSource {
public:
    int32_t gameMode() const override { return mode; }
    int32_t unitTypeFromName(const char* name) const override
    {
        // Names other than these two give NO_UNIT_TYPE, which is what makes SIZE_CORE and NOPE
        // handles without a unit.
        const std::string n = name;
        return n == "TYPE_CORE_A" ? 0 : n == "TYPE_POWER_C" ? 8 : TextVariable::NO_UNIT_TYPE;
    }
    int32_t profileStat(int32_t slot, int32_t stat) const override
    {
        auto it = profile.find({slot, stat});
        return it == profile.end() ? 0 : it->second;
    }
    int32_t unitStat(int32_t, int32_t type, int32_t stat) const override
    {
        auto it = units.find({type, stat});
        return it == units.end() ? 0 : it->second;
    }
    // Only quest 3 carries the state, so the side quest checks also prove that the handle "3" was
    // read as that number.
    int32_t sideQuestState(int32_t quest) const override { return quest == 3 ? questState : 0; }
    bool isNarrowScreen() const override { return narrow; }
    bool victoryPortraitVariant(int32_t) const override { return variant; }
    // The left mask has only bit 10 set and the right mask only bit 0, matching the handles l_10
    // and r_0.
    uint32_t sideArtifactMask(bool left) const override { return left ? 0x400u : 0x1u; }
    // Any name maps to slot 1, so the portrait test keys its profile entries on slot 1.
    int32_t profileFromName(const char*) const override { return 1; }

    int32_t mode = 1;
    int32_t questState = 0;
    bool narrow = false;
    bool variant = false;
    std::map<std::pair<int32_t, int32_t>, int32_t> profile;
    std::map<std::pair<int32_t, int32_t>, int32_t> units;
};

class TextVariablesTest : public testing::Test {
protected:
    void SetUp() override { setTextVariableSource(&game); }
    void TearDown() override { setTextVariableSource(nullptr); }
    std::string resolve(const char* handle, const char* key)
    {
        // Starts with text in it, so an empty result proves that the call cleared the string.
        std::u16string out = u"stale";
        resolveTextVariable(handle, key, out, nullptr);
        return Utf8::fromWide(out);
    }
    FakeGame game;
};

TEST_F(TextVariablesTest, ExperienceKeysWriteTheRatioToFourDigitsAndMarkUnitsWithoutMaximum)
{
    // Keys are unit type and stat: type 0 has 50 of 120, and 50 / 120 = 0.41667 is written as
    // 0.4167. Type 8 has a maximum of -1, which shows as "--" and a full bar.
    game.units = {{{0, 4}, 50}, {{0, 5}, 120}, {{8, 4}, 7}, {{8, 5}, -1}};
    EXPECT_EQ(resolve("TYPE_CORE_A", "UnitXpBar"), "0.4167");
    EXPECT_EQ(resolve("TYPE_CORE_A", "UnitMaxExp"), "120");
    EXPECT_EQ(resolve("TYPE_CORE_A", "UnitCurrentExp"), "50");
    EXPECT_EQ(resolve("TYPE_POWER_C", "UnitMaxExp"), "--");
    EXPECT_EQ(resolve("TYPE_POWER_C", "UnitXpBar"), "1");
    // A handle that names no unit type gives nothing.
    EXPECT_EQ(resolve("SIZE_CORE", "UnitXpBar"), "");
}

TEST_F(TextVariablesTest, TruthValuesAndFixedAnswers)
{
    EXPECT_EQ(resolve("TYPE_CORE_A", "UnitUnlock"), "1") << "outside the campaign every unit is unlocked";
    EXPECT_EQ(resolve("NOPE", "UnitUnlock"), "");
    game.mode = 0;
    EXPECT_EQ(resolve("TYPE_CORE_A", "UnitUnlock"), "0");

    EXPECT_EQ(resolve("", "Platform_xbox"), "0");
    EXPECT_EQ(resolve("", "Screen_SD"), "0");
    game.narrow = true;
    EXPECT_EQ(resolve("", "Screen_SD"), "1");

    // State, expected active flag, expected bounty flag: 9 and 255 count as active, 254 as
    // collecting, and 10 as neither.
    const std::tuple<int32_t, const char*, const char*> quests[] = {
        {255, "1", "0"}, {254, "0", "1"}, {9, "1", "0"}, {10, "0", "0"}};
    for (const auto& [state, active, bounty] : quests) {
        game.questState = state;
        EXPECT_EQ(resolve("3", "ActiveSideQuest"), active) << state;
        EXPECT_EQ(resolve("3", "CollectingBounty"), bounty) << state;
    }

    EXPECT_EQ(resolve("SIZE_POWER", "UnitSizeIcon"), "2");
    EXPECT_EQ(resolve("SIZE_HUGE", "UnitSizeIcon"), "");
    EXPECT_EQ(resolve("", "NoSuchKey"), "");
    // No window: the icon key attaches nothing and writes nothing.
    EXPECT_EQ(resolve("EQUIP_SLOT_1", "UnitIconSprite"), "");
}

TEST_F(TextVariablesTest, ArtifactAvailabilityOutsideTheCampaignReadsTheSideMask)
{
    EXPECT_EQ(resolve("r_0", "ArtifactUnlock"), "1");
    // Bit 10 is set in the left mask, so this 0 comes from the limit on the artifact number and
    // not from the mask.
    EXPECT_EQ(resolve("l_10", "ArtifactUnlock"), "0") << "local play answers only artifacts up to 9";
    game.mode = 3;
    EXPECT_EQ(resolve("l_10", "ArtifactUnlock"), "0") << "online, 10 and above ask the online summary";
    game.mode = 2;
    EXPECT_EQ(resolve("x_0", "ArtifactUnlock"), "0");
}

TEST_F(TextVariablesTest, VictoryPortraitNamesASpriteByFactionAndProgress)
{
    // Faction, progress, variant flag, hero. The first two rows differ only in the flag, the first
    // and third only in progress.
    const std::tuple<int32_t, int32_t, bool, const char*> cases[] = {
        {0, 0, false, "TAVRIN"}, {0, 0, true, "GALDRUM"}, {0, 2, false, "OSTREL"}, {1, 3, false, "MORAVIN"},
        {3, 0, true, "ELSVETH"}, {4, 1, false, "QUILLAN"}};
    for (const auto& [faction, progress, variant, hero] : cases) {
        game.profile = {{{1, 0}, faction}, {{1, 3}, progress}};
        game.variant = variant;
        EXPECT_EQ(resolve("", "HeroVictoryPortrait"), std::string("SCORESUM_PORTRAITS+SCORESUM_PORTRAIT_") + hero);
    }
    // Faction 5 has no portrait, so the whole key is empty and not a prefix without a name.
    game.profile = {{{1, 0}, 5}};
    EXPECT_EQ(resolve("", "HeroVictoryPortrait"), "");
}

TEST(TextVariablesWithoutGame, EveryKeyIsEmpty)
{
    std::u16string out = u"stale";
    resolveTextVariable("", "Platform_xbox", out, nullptr);
    EXPECT_TRUE(out.empty());
}

} // namespace
