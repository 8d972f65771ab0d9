// The battle's view of the campaign: the adventure profile it reads and writes (the current campaign,
// unit levels and unlocks, artifacts, the tutorial feature bits), the global save information, the
// dialogue screen that shows its hints and tutorial pages, and the enemy profiles and rewards of the
// campaign's battles. The program's battle environment derives from this one; the online session's
// answers come from below.
#pragma once

#include "src/Network/NetworkBattleEnvironment.h"

class CampaignBattleEnvironment : public NetworkBattleEnvironment {
public:
    // The battle-profile slots the menus and the map fill before a battle.
    bool getBattleProfileRecord(int32_t slot, uint8_t* out14) const override;
    bool getBattleSettings(int32_t slot, uint8_t* out12) const override;
    int32_t getProfileStat(int32_t slot, int32_t stat) const override;
    void setProfileStat(int32_t slot, int32_t stat, int32_t value) override;
    int32_t getHeroProfileStat(int32_t faction, int32_t stat, int32_t level) const override;
    // Adventure-profile stat 0.
    int32_t currentCampaign() const override;
    int32_t getAdventureStat(int32_t stat) const override;
    void setAdventureStat(int32_t stat, int32_t value) override;
    // The global save information of the local user: a faction's completed unit set.
    void setGlobalInfoBit(int32_t bit) override;
    bool isGlobalInfoBit(int32_t bit) const override;
    void unlockAchievement(int32_t user, int32_t achievement) override;
    // The hint pages go to the dialogue screen in its over-the-battle mode (lines of the dialogue
    // context, no speaker), which is pushed unless it is already on top.
    void showBattleHint(const int32_t* texts, int32_t count) override;
    void showTutorialPages(const int32_t* texts, int32_t count) override;
    void askBattleHint(int32_t text) override;
    int32_t lastDialogueChoice() const override;
    void startMapBattle(int32_t enemyProfile) override;
    void endBattleHint() override;
    void setDialogueContext(int32_t context) override;
    // The map on top with no screen or request over it (its dialogue closed, no popup).
    bool mapOnTop() const override;
    int32_t lastInputDeviceKind() const override;
    void loadEnemyProfile(int32_t slot, int32_t profileIndex) override;
    int32_t getBattleRewardValue(int32_t resource, int32_t level) const override;
    void setScriptGlobal(int32_t index, int32_t value) override;
};
