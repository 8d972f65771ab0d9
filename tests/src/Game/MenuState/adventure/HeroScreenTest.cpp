// The hero screen's rules: experience bar, portrait frame by campaign, tab requests.
#include <gtest/gtest.h>

#include "src/Game/MenuState/campaign/CampaignLevelling.h"
#include "src/Game/MenuState/adventure/MenuHeroState.h"

// Calls the screen's free functions directly, without a fixture, a state stack or a profile, so
// the tests share no state they would have to reset. Two tests walk small tables and print the
// failing row's campaign or description. The tab test checks two results of one call, the tab to
// open and whether a tab was asked for.
TEST(HeroScreen, ExperienceBar)
{
    EXPECT_EQ(heroXpProgress(0, 1), 0.0f);
    EXPECT_EQ(levelXpThreshold(9), 2800);
    // The level's threshold fills the bar exactly, and half of it gives 1400 / 2800 = 0.5.
    EXPECT_EQ(heroXpProgress(2800, 9), 1.0f);
    EXPECT_FLOAT_EQ(heroXpProgress(1400, 9), 0.5f);
}

TEST(HeroScreen, PortraitFrameByCampaign)
{
    HeroPortraitTests none, all;
    all.shiftsEarlyDialogue = all.forcesDialogue34 = all.forcesDialogue45 = all.companionOfType37 = true;
    struct Case {
        int32_t campaign, withNone, withAll;
    };
    // Campaign 4 runs the other way: 7 with no flag set and 3 with all four. Campaign 0 ignores
    // them.
    for (const Case& c : {Case{0, 3, 3}, Case{2, 3, 5}, Case{3, 3, 6}, Case{4, 7, 3}, Case{5, 3, 7}}) {
        EXPECT_EQ(heroPortraitAnimation(c.campaign, 3, none), c.withNone) << c.campaign;
        EXPECT_EQ(heroPortraitAnimation(c.campaign, 3, all), c.withAll) << c.campaign;
    }
}

TEST(HeroScreen, TabRequests)
{
    struct Case {
        const char* what;
        HeroTabInput in;
        bool units, artifacts;
        HeroTab expected;
        bool requested;
    };
    HeroTabInput pad;
    pad.deviceKind = 4;
    HeroTabInput key;
    key.deviceKind = 1;
    // Takes the input by value, so the shared pad and key templates stay unchanged from row to
    // row.
    auto with = [](HeroTabInput in, void (*f)(HeroTabInput&)) { f(in); return in; };
    const Case cases[] = {
        {"nothing unlocked: stays but requested", with(key, [](HeroTabInput& i) { i.cycleTabs = true; }), false, false,
         HeroTab::Stay, true},
        {"units button without units never opens artifacts",
         with(key, [](HeroTabInput& i) { i.unitsTabClicked = true; }), false, true, HeroTab::Stay, true},
        {"CycleTabs falls through to artifacts", with(key, [](HeroTabInput& i) { i.cycleTabs = true; }), false, true,
         HeroTab::Artifacts, true},
        {"keyboard ignores CycleRight", with(key, [](HeroTabInput& i) { i.cycleRight = true; }), true, true,
         HeroTab::Stay, false},
        {"pad CycleRight opens units", with(pad, [](HeroTabInput& i) { i.cycleRight = true; }), true, true,
         HeroTab::Units, true},
        {"pad CycleLeft with artifacts locked goes to units", with(pad, [](HeroTabInput& i) { i.cycleLeft = true; }),
         true, false, HeroTab::Units, true},
        {"artifacts button with artifacts locked stays",
         with(key, [](HeroTabInput& i) { i.artifactsTabClicked = true; }), true, false, HeroTab::Stay, true},
    };
    for (const Case& c : cases) {
        // Starts false for each row. Stay with true means a closed tab was asked for; Stay with
        // false means the device's input was not read.
        bool requested = false;
        EXPECT_EQ(heroTabTarget(c.in, c.units, c.artifacts, &requested), c.expected) << c.what;
        EXPECT_EQ(requested, c.requested) << c.what;
    }
}
