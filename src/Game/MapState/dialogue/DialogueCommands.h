// The script commands that fill and open the dialogue, ask its questions, show the reward popups
// and keep the objective table and the open quests.
#pragma once

#include <cstdint>

class DialogueState;

// What these commands reach besides the dialogue: the map state's tests and operations, the
// reward popup and the state stack. The defaults use the map state when there is one.
class DialogueCommandServices {
public:
    virtual ~DialogueCommandServices() = default;
    virtual bool forcesDialogue45(int32_t portrait);
    virtual bool shiftsEarlyDialogue();
    virtual bool forcesDialogue34();
    virtual void clearUseOnArrival();
    virtual void controlActor(int32_t actorId, int32_t operation, int32_t value);
    virtual void hideTalkIcon();
    virtual bool isDialogueOnStack() { return false; }
    // Sets the reward state (the campaign reward popup) up and pushes it.
    virtual void pushReward(int32_t /*kind*/, int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) {}
    virtual bool isRewardOnStack() { return false; }
    virtual int32_t currentCampaign() { return 0; }
    virtual void playSound(const char* /*path*/) {}

    // ---- rewards and the campaign's end ----
    virtual void unlockUnit(int32_t /*unit*/) {}
    // Battle profile 0 is the local player's.
    virtual int32_t battleProfileStat(int32_t /*profile*/, int32_t /*stat*/) { return 0; }
    virtual void setBattleProfileStat(int32_t /*profile*/, int32_t /*stat*/, int32_t /*value*/) {}
    // Sets the artifact's bit of adventure-profile stat 13 and records it for the faction.
    virtual void grantArtifact(int32_t /*faction*/, int32_t /*artifact*/) {}
    // Sets bit `kind` of the global information's popup word.
    virtual void setPopupBit(int32_t /*kind*/) {}
    // Saves the campaign and, when both next values are set, prepares the next campaign's block.
    virtual void saveAndAdvanceCampaign(int32_t /*campaign*/, int32_t /*nextCampaign*/, int32_t /*nextChapter*/) {}
    virtual bool isSaveSlotMenuTop() { return false; }

    // ---- campaign achievements ----
    // A campaign's saved block: its main-quest progress (byte 62) and objective table; false when
    // there is none.
    virtual bool savedCampaign(int32_t /*campaign*/, int32_t* /*mainQuest*/, int8_t* /*objectives*/) { return false; }
    // Adventure-profile stat 1, the live main-quest progress.
    virtual int32_t liveMainQuest() { return 0; }
    // The platform user's award operation.
    virtual void award(int32_t /*achievement*/) {}
};

DialogueCommandServices& dialogueCommandServices();
void setDialogueCommandServices(DialogueCommandServices* services);

// Installs the commands into the script command table; they act on this dialogue.
void installDialogueCommands(DialogueState* dialogue);
DialogueState* commandDialogue();

// Unlocks the achievements of all six campaigns' main quests and objectives (0), key objectives (3)
// and quest-screen quests (4), from the saved blocks and, for the current campaign, the live data.
void unlockCampaignAchievements();

// The speaker substitution of the scripts' packed dialogue lines (255: no portrait, kept).
int32_t substituteSpeaker(int32_t portrait);
