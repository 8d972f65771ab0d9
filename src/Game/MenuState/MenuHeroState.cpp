/*
 * Works out the hero screen's experience fill, its portrait frame and the tab a request leads to,
 * from plain inputs and without keeping state.
 */
#include "MenuHeroState.h"

#include "CampaignLevelling.h"

float heroXpProgress(int32_t experience, int32_t level)
{
    const int32_t threshold = levelXpThreshold(level);
    return threshold > 0 ? static_cast<float>(experience) / static_cast<float>(threshold) : 0.0f;
}

int32_t heroPortraitAnimation(int32_t campaign, int32_t faction, const HeroPortraitTests& tests)
{
    switch (campaign) {
    case 2:
        return tests.shiftsEarlyDialogue ? 5 : faction;
    case 3:
        return tests.forcesDialogue34 ? 6 : faction;
    case 4:
        // This test runs the other way round from its neighbours: when it holds, the faction's own
        // frame stays.
        return tests.forcesDialogue45 ? faction : 7;
    case 5:
        return tests.companionOfType37 ? 7 : faction;
    default:
        return faction;
    }
}

HeroTab heroTabTarget(const HeroTabInput& in, bool anyUnitUnlocked, bool artifactsUnlocked, bool* requested)
{
    // Device kinds 4 and 8 cycle in both directions. The others have a forward cycle alone and
    // reach previous by clicking the artifacts tab.
    const bool shoulders = in.deviceKind == 4 || in.deviceKind == 8;
    const bool next = (shoulders ? in.cycleRight : in.cycleTabs) || in.unitsTabClicked;
    const bool previous = (shoulders && in.cycleLeft) || in.artifactsTabClicked;
    *requested = next || previous;
    if (next) {
        // A click names its tab, so it stays put when that tab is locked, whereas cycling falls
        // through to the other unlocked tab.
        if (in.unitsTabClicked) return anyUnitUnlocked ? HeroTab::Units : HeroTab::Stay;
        if (anyUnitUnlocked) return HeroTab::Units;
        return artifactsUnlocked ? HeroTab::Artifacts : HeroTab::Stay;
    }
    if (previous) {
        if (artifactsUnlocked) return HeroTab::Artifacts;
        if (!in.artifactsTabClicked && anyUnitUnlocked) return HeroTab::Units;
    }
    return HeroTab::Stay;
}
