// The script commands' way into the running program: fades, the state stack, sounds and music, the
// game camera, the adventure profile and the map state. Installed at start-up, together with the
// common script, which the start-up loader's game-module step reads.
#pragma once

#include <cstdint>

#include "src/Game/MapState/dialogue/DialogueCommands.h"

void installProgramScriptServices();
// The save-slot screen a chapter's end opens (the menus install it; the map library cannot see them).
void setSaveSlotMenuOpener(void (*open)(int32_t mode), bool (*isOpen)() = nullptr);
// The campaign's opening cutscene with its music (the video player installs it).
void setCampaignCutscenePlayer(void (*play)(int32_t campaign));

// The campaign's flow screens the scripts open (the menus install them): the chapter transition's
// campaign selection, the chapter bookend and the end credits.
struct CampaignFlowOpeners {
    void (*pushCampaignSelect)() = nullptr;
    bool (*isCampaignSelectTop)() = nullptr;
    void (*replaceWithBookend)(int32_t a, int32_t b, int32_t text) = nullptr;
    void (*pushBookend)(int32_t a, int32_t b, int32_t text, int32_t map) = nullptr;
    void (*changeToBookend)(int32_t a, int32_t b, int32_t musicCue, int32_t map, int32_t campaign, bool reset) = nullptr;
    void (*changeToCredits)() = nullptr;
};
CampaignFlowOpeners& campaignFlowOpeners();

// The menu screens the scripts use (the menus install them): the shared question popup, asked each
// frame until it has an answer, and the campaign's unit selection.
struct ScriptScreenLinks {
    void (*showQuestion)(int32_t textId, int32_t yesLabel, int32_t noLabel) = nullptr;
    // 0 none yet, 1 yes, 2 no, 3 acknowledged.
    int32_t (*promptResult)() = nullptr;
    void (*dismissPrompt)() = nullptr;
    void (*pushUnitSelection)() = nullptr;
    bool (*isUnitSelectionTop)() = nullptr;
};
ScriptScreenLinks& scriptScreenLinks();

// The program's answers to the dialogue and campaign commands that reach the profiles, the saves and
// the platform user: the running campaign, unit and artifact rewards, battle-profile stats, the end
// of a campaign's chapter with its save and the next campaign's block, and the campaign achievements.
// The dialogue screen's services build on it.
class ProgramCampaignCommandServices : public DialogueCommandServices {
public:
    int32_t currentCampaign() override;
    void unlockUnit(int32_t unit) override;
    int32_t battleProfileStat(int32_t profile, int32_t stat) override;
    void setBattleProfileStat(int32_t profile, int32_t stat, int32_t value) override;
    void grantArtifact(int32_t faction, int32_t artifact) override;
    void setPopupBit(int32_t kind) override;
    void saveAndAdvanceCampaign(int32_t campaign, int32_t nextCampaign, int32_t nextChapter) override;
    bool savedCampaign(int32_t campaign, int32_t* mainQuest, int8_t* objectives) override;
    int32_t liveMainQuest() override;
    void award(int32_t achievement) override;
};
