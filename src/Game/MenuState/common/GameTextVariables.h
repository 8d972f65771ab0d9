// The game behind the GUI's text variables: profiles, unit tables, the adventure's statistics and
// objectives, the script globals, the hero-select and map states. The GUI layer knows none of them;
// the program installs this source (and the resolver that reads it) once at start-up.
#pragma once

#include "foundation/Menu/TextVariables.h"

class GameTextVariableSource final : public TextVariableSource {
public:
    int32_t gameMode() const override;
    int32_t unitTypeFromName(const char* name) const override;
    int32_t unitLevelFromName(const char* name) const override;
    int32_t profileFromName(const char* name) const override;
    int32_t profileStat(int32_t slot, int32_t stat) const override;
    int32_t localHeroSelectFaction() const override;
    int32_t unitStat(int32_t faction, int32_t type, int32_t stat) const override;
    bool isUnitUnlocked(int32_t type) const override;
    int32_t unitTypeValue(int32_t type) const override;
    int32_t unitNameTextId(int32_t faction, int32_t type) const override;
    int32_t unitSpriteId(int32_t faction, int32_t type) const override;
    int32_t unitColourSlot(int32_t type, int32_t faction) const override;
    int32_t adventureStat(int32_t stat) const override;
    int32_t scriptGlobal(int32_t index) const override;
    int32_t introPortraitRow(int32_t portrait) const override;
    int32_t levelXpThreshold(int32_t level) const override;
    int32_t heroLevelValue(int32_t faction, int32_t stat, int32_t level) const override;
    int32_t sideQuestState(int32_t quest) const override;
    bool isGlobalInfoEmpty() const override;
    int32_t maxOnlinePlayers() const override;
    bool isNarrowScreen() const override;
    bool victoryPortraitVariant(int32_t faction) const override;
};

// The players a match type seats: 2 for one against one and against the computer (2, 7), 4 for the
// two-against-two types (4, 6), 0 for anything else.
int32_t maxPlayersOfMatchType(int32_t matchType);

// Installs the game's source and hands the resolver to the rich-text builder.
void installGameTextVariables();
