/*
 * Implements the numbered script commands for conversations, reward popups, objectives and open
 * quests. A command pops its arguments last pushed first, then works on the installed dialogue,
 * the services object, MapState or CampaignObjectives; queries push their result. Commands that
 * have to wait end in blockOn with their own number, and the chapter-end popups carry on in a wait
 * function polled from there. installDialogueCommands fills the script table and sets the dialogue
 * the commands share, while setDialogueCommandServices swaps the services.
 */
#include "src/Game/MapState/dialogue/DialogueCommands.h"

#include "src/Game/MapState/CampaignObjectives.h"
#include "src/Game/MapState/dialogue/DialogueState.h"
#include "src/Util/FixedPool.h"
#include "src/Game/MapState/view/MapMarkers.h"
#include "src/Game/MapState/MapState.h"
#include "foundation/Util.h"
#include "src/Script/Script.h"
#include "src/Script/ScriptCommands.h"
#include "src/Script/ScriptProcess.h"
#include "src/Script/ScriptServices.h"

namespace {

constexpr int32_t kHeroGlobal = 71;
constexpr int32_t kObjectiveCountGlobal = 50;   // + campaign
constexpr int32_t kAllObjectivesText = 730;
constexpr int32_t kObjectiveCompleteText = 263;
constexpr int32_t kQuestsAllDoneText = 658;
constexpr int32_t kNoQuestsText = 262;
constexpr int32_t kSaveQuestionText = 378;
constexpr int32_t kRewardKindArtifact = 1;
constexpr int32_t kRewardKindItem = 3;
constexpr int32_t kRewardKindMessage = 10;

DialogueCommandServices s_neutral;
// Never null: the setter below puts the neutral object back when given null, so svc() needs no
// check.
DialogueCommandServices* s_services = &s_neutral;
DialogueState* s_dialogue = nullptr;

DialogueCommandServices& svc()
{
    return *s_services;
}

// A popup already up is reported and not pushed a second time; the command then waits for it.
bool rewardAlreadyUp()
{
    if (!svc().isRewardOnStack()) return false;
    logAssert("!isRewardOnStack()", __FILE__, __func__, __LINE__, "CompleteState already on stack\n");
    return true;
}

// Every command below needs the dialogue; without one they keep the stack shape and do nothing.
bool sayLine(ScriptProcess& p)
{
    // The line comes packed in one word: name in bits 0-7, portrait in 8-15, text id in 16-30,
    // left flag in bit 31. 0x800C03FF gives no name (255 becomes -1), portrait 3 before
    // substitution, text 12 and the left flag set. The word is unsigned so that shifting it right
    // brings in zeros, not copies of the sign.
    const auto w = static_cast<uint32_t>(p.pop());
    if (p.failed()) return false;
    svc().clearUseOnArrival();
    const int32_t portraitByte = static_cast<int32_t>((w >> 8) & 0xFF);
    const int32_t portrait = portraitByte == 255 ? -1 : substituteSpeaker(portraitByte);
    const int32_t textId = static_cast<int32_t>((w >> 16) & 0x7FFF);
    const int32_t nameByte = static_cast<int32_t>(w & 0xFF);
    const bool leftFlag = (w >> 31) != 0;
    if (s_dialogue) s_dialogue->addSpeakerText(leftFlag, portrait, textId, nameByte == 255 ? -1 : nameByte);
    return false;
}

bool openDialogue(ScriptProcess& p)
{
    svc().controlActor(Script::getGlobal(kHeroGlobal), 6, 0);
    return blockOn(p, 9, 0);
}

bool setPortrait(ScriptProcess& p)
{
    const int32_t portrait = p.pop();
    const int32_t side = p.pop();
    if (p.failed() || !s_dialogue) return !p.failed();
    if (side == 2)
        s_dialogue->setPortraitSide0(portrait, false);
    else
        s_dialogue->setPortraitSide1(portrait, false);
    return true;
}

bool isDialogueOpen(ScriptProcess& p)
{
    p.push(svc().isDialogueOnStack() ? 1 : 0);
    return true;
}

bool getDialoguePhase(ScriptProcess& p)
{
    p.push(s_dialogue ? s_dialogue->getPhase() : 0);
    return true;
}

bool closeDialogue(ScriptProcess&)
{
    if (s_dialogue && svc().isDialogueOnStack()) {
        s_dialogue->close();
        svc().hideTalkIcon();
    }
    return true;
}

bool setDialogueOverBattle(ScriptProcess& p)
{
    const int32_t flag = p.pop();
    if (s_dialogue) s_dialogue->setOverBattle(flag != 0);
    return !p.failed();
}

bool askQuestion(ScriptProcess& p)
{
    const int32_t group = p.pop();
    const int32_t noLabel = p.pop();
    const int32_t yesLabel = p.pop();
    const int32_t textId = p.pop();
    const int32_t kind = p.pop();
    // Tested after the last pop, so a short stack leaves the dialogue untouched instead of half
    // set up.
    if (p.failed()) return false;
    if (s_dialogue) {
        s_dialogue->setBoxKind(kind);
        s_dialogue->addText(false, -1, textId, -1, group);
        s_dialogue->setYesNoLabels(yesLabel, noLabel);
    }
    return true;
}

bool openNumberBox(ScriptProcess& p)
{
    const int32_t maximum = p.pop();
    const int32_t start = p.pop();
    if (p.failed()) return false;
    if (s_dialogue) s_dialogue->openNumberBox(start, maximum);
    return true;
}

bool addChoice(ScriptProcess& p)
{
    const int32_t group = p.pop();
    const int32_t textId = p.pop();
    if (p.failed()) return false;
    if (s_dialogue) s_dialogue->addChoice(textId, group);
    return true;
}

bool getBoxResultCommand(ScriptProcess& p)
{
    p.push(getBoxResult());
    return true;
}

// The open quests are MapState's choice entries. addQuest fills the list, showQuestChoices offers
// it, the count, id and value commands read it, and completeQuest takes an entry by its key.
int32_t choiceEntryCount()
{
    return MapState::choiceEntries().count();
}

bool showRewardPopup(ScriptProcess& p)
{
    const int32_t amount = p.pop();
    const int32_t value = p.pop();
    const int32_t item = p.pop();
    if (p.failed()) return false;
    if (!rewardAlreadyUp()) {
        svc().pushReward(kRewardKindItem, item, value, amount);
        svc().playSound("Orvix_SFX/Adventure/Common/PurchaseUnits");
    }
    return blockOn(p, 21, 0);
}

bool showMessagePopup(ScriptProcess& p)
{
    const int32_t textId = p.pop();
    if (p.failed()) return false;
    if (!rewardAlreadyUp()) {
        svc().pushReward(kRewardKindMessage, textId, 0, 0);
        svc().playSound(textId == kObjectiveCompleteText ? "Orvix_SFX/Adventure/Common/ObjectiveComplete"
                                                         : "Orvix_SFX/Adventure/Common/PurchaseUnits");
    }
    return blockOn(p, 22, 0);
}

bool rewardUnit(ScriptProcess& p)
{
    const int32_t value = p.pop();
    const int32_t mode = p.pop();
    const int32_t unit = p.pop();
    if (p.failed()) return false;
    DialogueCommandServices& s = svc();
    // The unit is unlocked in every mode. Modes 1 and 2 add a popup and block, mode 0 works
    // without one, and any other value stops after the unlock.
    s.unlockUnit(unit);
    if (mode == 0) {
        const int32_t held = s.battleProfileStat(0, 8);
        // A held value outside 0 to 2 leaves all three stats and the map flag as they are.
        if (held >= 0 && held <= 2) {
            for (int32_t stat : {8, 10, 12}) s.setBattleProfileStat(0, stat, unit);
            MapState::setMapFlag(true, 8);
        }
        return true;
    }
    if (mode != 1 && mode != 2) return true;
    if (!rewardAlreadyUp()) {
        // Popup kind 0 needs both mode 1 and a stat of 0 or more in profile 1; a negative stat, or
        // mode 2, gives kind 6.
        const int32_t kind = s.battleProfileStat(1, 8) < 0 ? 6 : mode == 1 ? 0 : 6;
        s.pushReward(kind, unit, value, 0);
        s.playSound("Orvix_SFX/Adventure/Common/ReceiveArtifact");
    }
    return blockOn(p, 137, 0);
}

bool rewardArtifact(ScriptProcess& p)
{
    const int32_t artifact = p.pop();
    const int32_t faction = p.pop();
    if (p.failed()) return false;
    if (faction >= 0 && faction <= 4 && artifact >= 0 && artifact <= 14) svc().grantArtifact(faction, artifact);
    if (!rewardAlreadyUp()) {
        svc().pushReward(kRewardKindArtifact, artifact, faction, 0);
        svc().playSound("Orvix_SFX/Adventure/Common/ReceiveArtifact");
    }
    return blockOn(p, 138, 0);
}

// The end of a campaign chapter: fade back, the reward popup with the chapter's text, the campaign
// saved and the next one prepared, then (signed in) the offer to save into a slot.
bool showCampaignPopups(ScriptProcess& p)
{
    const int32_t kind = p.pop();
    if (p.failed()) return false;
    // The kind and the step live in the process because pollCampaignPopups returns between steps.
    // The step must be 0 before blocking, or the poll would skip the save and the popup.
    p.popupKind = kind;
    p.sequenceStep = 0;
    scriptServices().fadeFromColour(0.5f, 0.0f, 0.0f, 0.0f);
    return blockOn(p, 23, 0);
}

struct CampaignPopup {
    int32_t text, nextCampaign, nextChapter;
};

// Kind 0 gives text 353 with campaign 3 and chapter 75 next. Kind 4 has a text but no next
// campaign, and a kind outside 0 to 4 gets -1 throughout.
CampaignPopup campaignPopup(int32_t kind)
{
    static const CampaignPopup kPopups[5] = {
        {353, 3, 75}, {355, 5, 232}, {352, 2, 155}, {354, 4, 109}, {356, -1, -1},
    };
    return kind >= 0 && kind <= 4 ? kPopups[kind] : CampaignPopup{-1, -1, -1};
}

// Does at most one step per poll. Step 0 may be polled many times while the fade clears, but its
// save and popup happen once, because sequenceStep moves on right after them.
ScriptWaitResult pollCampaignPopups(ScriptProcess& p, float)
{
    ScriptServices& shell = scriptServices();
    DialogueCommandServices& s = svc();
    switch (p.sequenceStep) {
    case 0: {
        if (shell.isFadeCovered()) shell.fadeFromColour(0.5f, 0.0f, 0.0f, 0.0f);
        if (!shell.isFadeClear()) return ScriptWaitResult::Pending;
        if (p.popupKind >= 0 && p.popupKind <= 4) s.setPopupBit(p.popupKind);
        const CampaignPopup popup = campaignPopup(p.popupKind);
        s.saveAndAdvanceCampaign(s.currentCampaign(), popup.nextCampaign, popup.nextChapter);
        s.pushReward(kRewardKindMessage, popup.text, 0, 0);
        p.sequenceStep = 1;
        return ScriptWaitResult::Pending;
    }
    case 1:
        // A player who is not signed in gets no save offer, so the wait ends here even if the
        // popup is still up.
        if (!shell.isUserSignedIn()) return ScriptWaitResult::Done;
        if (shell.isRewardStateTop()) return ScriptWaitResult::Pending;
        p.sequenceStep = 2;
        return ScriptWaitResult::Pending;
    case 2:
        // Asked again on each poll until there is a result. The answer is read after the
        // dismissal, so promptIsYes has to outlast promptDismiss.
        shell.promptShowQuestion(kSaveQuestionText, 145, 146);
        if (!shell.promptHasResult()) return ScriptWaitResult::Pending;
        shell.promptDismiss();
        if (shell.promptIsYes()) shell.openSaveSlotMenu(2);
        p.sequenceStep = 3;
        return ScriptWaitResult::Pending;
    default:
        if (shell.isSaveDataBusy() || s.isSaveSlotMenuTop()) return ScriptWaitResult::Pending;
        if (shell.isRewardStateTop()) shell.popState();
        return ScriptWaitResult::Done;
    }
}

bool addQuest(ScriptProcess& p)
{
    const int32_t value = p.pop();
    const int32_t function = p.pop();
    const int32_t textId = p.pop();
    const int32_t key = p.pop();
    if (p.failed()) return false;
    MapState::addChoiceEntry(key, textId, function, value);
    return true;
}

// The campaign indexes the table unchecked and must be 0 to 5. The listed numbers are offsets into
// the objective table: campaign 3 needs offsets 14 and 15, so needed is 2. Campaigns 0 and 5 list
// none, and 0 of 0 passes the caller's test.
int32_t keyObjectivesDone(int32_t campaign, const int8_t* objectives, int32_t* needed)
{
    struct Keys {
        int32_t count;
        int32_t bytes[4];
    };
    static const Keys kKeys[6] = {{0, {}}, {4, {1, 2, 4, 5}}, {4, {0, 1, 7, 14}}, {2, {14, 15}}, {2, {7, 8}}, {0, {}}};
    const Keys& k = kKeys[campaign];
    *needed = k.count;
    int32_t done = 0;
    // The table holds signed bytes; the cast keeps a stored value above 127 from comparing as a
    // negative number.
    for (int32_t i = 0; i < k.count; ++i) done += static_cast<uint8_t>(objectives[k.bytes[i]]) == OBJECTIVE_DONE;
    return done;
}

int32_t doneIn(const int8_t* objectives)
{
    int32_t n = 0;
    for (int32_t i = 0; i < OBJECTIVE_COUNT; ++i) n += static_cast<uint8_t>(objectives[i]) == OBJECTIVE_DONE;
    return n;
}

// What one campaign has reached: a is the main quest, b the objective count, c the numbered
// quests, d the key objectives. The false defaults make a campaign without a saved block count as
// unfinished.
struct Conditions {
    bool a = false, b = false, c = false, d = false;
};

Conditions campaignConditions(int32_t campaign, int32_t mainQuest, const int8_t* objectives)
{
    Conditions out;
    // The thresholds are script globals, one per campaign: campaign 2 reads 46 for the main quest
    // and 52 for the objective count.
    out.a = mainQuest >= Script::getGlobal(44 + campaign);
    out.b = doneIn(objectives) >= Script::getGlobal(kObjectiveCountGlobal + campaign);
    out.c = numberedQuestsDone(campaign, objectives) >= (campaign >= 1 && campaign <= 4 ? QUEST_TABLE_NUMBERED : 0);
    int32_t needed = 0;
    out.d = keyObjectivesDone(campaign, objectives, &needed) >= needed;
    return out;
}

bool setObjective(ScriptProcess& p)
{
    const int32_t value = p.pop();
    const int32_t objective = p.pop();
    if (p.failed()) return false;
    if (objective < 1 || objective > OBJECTIVE_COUNT) return true;
    // Stored first, because the achievement check reads the live table and would otherwise miss
    // this change. Ids start at 1; one out of range has already returned without touching the
    // table.
    CampaignObjectives::set(objective, value);
    unlockCampaignAchievements();
    if (value > 253) MapMarkers::removeById(objective);
    const int32_t campaign = svc().currentCampaign();
    // Equality, not at-least: a count beyond the threshold raises no popup. The script is not
    // blocked here, unlike in showMessagePopup.
    if (CampaignObjectives::doneCount() == Script::getGlobal(kObjectiveCountGlobal + campaign))
        svc().pushReward(kRewardKindMessage, kAllObjectivesText, 0, 0);
    return true;
}

bool getObjective(ScriptProcess& p)
{
    const int32_t objective = p.pop();
    if (p.failed()) return false;
    p.push(CampaignObjectives::get(objective));
    return true;
}

// The quest-screen objectives of campaigns 1..4 all done (campaigns 0 and 5 have none): the
// quest giver has nothing left; else the open quests are offered as a choice box.
bool showQuestChoices(ScriptProcess& p)
{
    const int32_t campaign = svc().currentCampaign();
    const int32_t needed = campaign >= 1 && campaign <= 4 ? QUEST_TABLE_NUMBERED : 0;
    const int32_t count = choiceEntryCount();
    if (numberedQuestsDone(campaign, CampaignObjectives::table()) == needed) {
        if (s_dialogue) s_dialogue->addTextInContext(kQuestsAllDoneText);
        p.push(0);
    } else if (count > 0) {
        if (s_dialogue) {
            s_dialogue->setBoxKind(DIALOGUE_BOX_CHOICE);
            s_dialogue->addTextInContext(-1);
            s_dialogue->setYesNoLabels(-1, -1);
            // Choices go in by list order, so a choice's place among them is the position
            // getQuestId accepts.
            for (int32_t i = 0; i < count; ++i)
                s_dialogue->addChoice(MapState::choiceEntries().at(i)->textId, 0);
        }
        p.push(1);
    } else {
        if (s_dialogue) s_dialogue->addTextInContext(kNoQuestsText);
        p.push(0);
    }
    return true;
}

bool getQuestCount(ScriptProcess& p)
{
    p.push(choiceEntryCount());
    return true;
}

bool getQuestId(ScriptProcess& p)
{
    const int32_t position = p.pop();
    if (p.failed()) return false;
    p.push(MapState::choiceEntryKey(position));
    return true;
}

bool getQuestValue(ScriptProcess& p)
{
    // Takes a quest's key, not its position; getQuestId turns a position into a key.
    const int32_t key = p.pop();
    if (p.failed()) return false;
    p.push(MapState::choiceEntryValue(key));
    return true;
}

bool completeQuest(ScriptProcess& p)
{
    const int32_t key = p.pop();
    if (p.failed()) return false;
    MapState::takeChoiceEntry(key);
    return true;
}

struct Command {
    int32_t number;
    ScriptCommandFn run;
};

// Scripts call the commands by these numbers. The blocking commands repeat theirs in blockOn, and
// 23 is also the wait number in installDialogueCommands, so a renumbering has to change these
// places together.
const Command kCommands[] = {
    {8, sayLine},
    {9, openDialogue},
    {10, setPortrait},
    {12, isDialogueOpen},
    {13, getDialoguePhase},
    {14, closeDialogue},
    {15, setDialogueOverBattle},
    {16, askQuestion},
    {17, openNumberBox},
    {18, addChoice},
    {19, getBoxResultCommand},
    {21, showRewardPopup},
    {22, showMessagePopup},
    {23, showCampaignPopups},
    {137, rewardUnit},
    {138, rewardArtifact},
    {144, addQuest},
    {145, setObjective},
    {146, getObjective},
    {147, showQuestChoices},
    {148, getQuestCount},
    {149, getQuestId},
    {150, getQuestValue},
    {151, completeQuest},
};

}  // namespace

bool DialogueCommandServices::forcesDialogue45(int32_t portrait)
{
    MapState* map = MapState::instance();
    return map && map->forcesDialogue45(portrait);
}

bool DialogueCommandServices::shiftsEarlyDialogue()
{
    MapState* map = MapState::instance();
    return map && map->shiftsEarlyDialogue();
}

bool DialogueCommandServices::forcesDialogue34()
{
    MapState* map = MapState::instance();
    return map && map->forcesDialogue34();
}

void DialogueCommandServices::clearUseOnArrival()
{
    if (MapState* map = MapState::instance()) map->setUseOnArrival(false);
}

void DialogueCommandServices::controlActor(int32_t actorId, int32_t operation, int32_t value)
{
    if (MapState* map = MapState::instance()) map->controlActor(actorId, operation, value);
}

void DialogueCommandServices::hideTalkIcon()
{
    if (MapState* map = MapState::instance()) map->hideTalkIcon();
}

DialogueCommandServices& dialogueCommandServices()
{
    return *s_services;
}

void setDialogueCommandServices(DialogueCommandServices* services)
{
    // Keeps the pointer without taking ownership: the object must stay alive until another one, or
    // null, is set.
    s_services = services ? services : &s_neutral;
}

int32_t substituteSpeaker(int32_t s)
{
    // The first test that holds decides. With the early shift on, 0 to 3 become 4 to 7 (2 gives 6)
    // and anything else is kept without asking about 34; otherwise 26 to 29 all become 34.
    if (s == 255) return s;
    if (svc().forcesDialogue45(s)) return 45;
    if (svc().shiftsEarlyDialogue()) return s <= 3 ? s + 4 : s;
    if (svc().forcesDialogue34()) return s >= 26 && s <= 29 ? 34 : s;
    return s;
}

void unlockCampaignAchievements()
{
    DialogueCommandServices& s = svc();
    const int32_t current = s.currentCampaign();
    bool mainAndObjectives = true, keys = true, quests = true;
    // Each achievement needs its conditions in all six campaigns, so one campaign that is neither
    // saved nor current rules out all three awards.
    for (int32_t c = 0; c < 6; ++c) {
        int32_t mainQuest = 0;
        int8_t saved[OBJECTIVE_COUNT] = {};
        Conditions k;
        if (s.savedCampaign(c, &mainQuest, saved)) k = campaignConditions(c, mainQuest, saved);
        if (c == current) {
            const Conditions live = campaignConditions(c, s.liveMainQuest(), CampaignObjectives::table());
            // Saved and live data are joined condition by condition: a main quest reached in the
            // save and key objectives reached only in the live table both count.
            k.a |= live.a;
            k.b |= live.b;
            k.c |= live.c;
            k.d |= live.d;
        }
        mainAndObjectives &= k.a && k.b;
        keys &= k.d;
        quests &= k.c;
    }
    if (mainAndObjectives) s.award(0);
    if (keys) s.award(3);
    if (quests) s.award(4);
}

void installDialogueCommands(DialogueState* dialogue)
{
    // The pointer is stored, not owned, and may be null, as the commands check it. Installing
    // again redirects them to the new dialogue.
    s_dialogue = dialogue;
    for (const Command& c : kCommands) setScriptCommand(c.number, c.run);
    setScriptWait(23, pollCampaignPopups);
}

DialogueState* commandDialogue()
{
    return s_dialogue;
}
