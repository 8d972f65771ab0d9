// The adventure hero screen's rules: the experience bar's fill, the frame of the hero portrait by
// campaign, and where a tab request leads (the units or artifacts tab, or nowhere).
#pragma once

#include <cstdint>

// Experience over the level's threshold (0 when the threshold is not positive).
float heroXpProgress(int32_t experience, int32_t level);

// The map state's portrait tests and the campaign-5 companion check, as the screen asks them.
struct HeroPortraitTests {
    bool shiftsEarlyDialogue = false;
    bool forcesDialogue34 = false;
    bool forcesDialogue45 = false;   // asked with -1
    bool companionOfType37 = false;  // the registry record of script global 71's actor is of type 37
};
int32_t heroPortraitAnimation(int32_t campaign, int32_t faction, const HeroPortraitTests& tests);

enum class HeroTab { Stay, Units, Artifacts };

struct HeroTabInput {
    int32_t deviceKind = 1;
    bool cycleRight = false, cycleLeft = false, cycleTabs = false;
    bool unitsTabClicked = false, artifactsTabClicked = false;
};
// Where this frame's tab request leads; `requested` tells whether there was one (the scroll cue
// plays for every request, whether or not the screen changes).
HeroTab heroTabTarget(const HeroTabInput& in, bool anyUnitUnlocked, bool artifactsUnlocked, bool* requested);
