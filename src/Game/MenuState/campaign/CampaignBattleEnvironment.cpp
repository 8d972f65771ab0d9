/*
 * Answers the battle's questions about the campaign by forwarding them to shared stores: Profile
 * for slots and adventure stats, SaveData for the global bits, Script for the script globals. The
 * class adds no fields of its own, so a value written through one method is read back from the
 * store by another. Hints, tutorial pages and questions set a mode on the shared dialogue screen,
 * queue their texts and then push that screen. A question's answer is fetched afterwards through
 * lastDialogueChoice, and endBattleHint switches the over-battle mode off again.
 */
#include "src/Game/MenuState/campaign/CampaignBattleEnvironment.h"

#include <cstring>

#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/InputMapping/InputActionPort.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "src/Engine.h"
#include "src/Game/MapState/dialogue/DialogueCommands.h"
#include "src/Game/MapState/BattleReturn.h"
#include "src/Game/MapState/dialogue/DialogueState.h"
#include "src/Game/MapState/MapState.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/Script/Script.h"

namespace {
constexpr int32_t ADVENTURE_CAMPAIGN = 0;
// The global-information record the battle's faction bits live in.
constexpr int32_t LOCAL_RECORD = 0;
}  // namespace

bool CampaignBattleEnvironment::getBattleProfileRecord(int32_t slot, uint8_t* out14) const
{
    // The store takes an unsigned slot, so a negative one is turned away before the cast; -1 would
    // otherwise arrive as 4294967295.
    const uint8_t* record = slot >= 0 ? Profile::getProfileRecord(static_cast<uint32_t>(slot)) : nullptr;
    if (!record) return false;
    // Reached only with a record in hand, so out14 stays as the caller had it when the answer is
    // false. The buffer must hold PROFILE_RECORD_SIZE bytes.
    std::memcpy(out14, record, Profile::PROFILE_RECORD_SIZE);
    return true;
}

bool CampaignBattleEnvironment::getBattleSettings(int32_t slot, uint8_t* out12) const
{
    const uint8_t* settings = Profile::getBattleSettings(slot);
    if (!settings) return false;
    std::memcpy(out12, settings, Profile::BATTLE_SETTINGS_SIZE);
    return true;
}

int32_t CampaignBattleEnvironment::getProfileStat(int32_t slot, int32_t stat) const
{
    return Profile::getProfileStat(slot, stat);
}

void CampaignBattleEnvironment::setProfileStat(int32_t slot, int32_t stat, int32_t value)
{
    Profile::setProfileStat(slot, stat, value);
}

int32_t CampaignBattleEnvironment::getHeroProfileStat(int32_t faction, int32_t stat, int32_t level) const
{
    return Profile::getHeroProfileStat(faction, stat, level);
}

int32_t CampaignBattleEnvironment::currentCampaign() const
{
    return Profile::getAdventureProfileStat(ADVENTURE_CAMPAIGN);
}

int32_t CampaignBattleEnvironment::getAdventureStat(int32_t stat) const { return Profile::getAdventureProfileStat(stat); }

void CampaignBattleEnvironment::setAdventureStat(int32_t stat, int32_t value)
{
    Profile::setAdventureProfileStat(stat, value);
}

void CampaignBattleEnvironment::setGlobalInfoBit(int32_t bit) { SaveData::setGlobalInfoBit(bit); }

// Reading names the record to look in, while setGlobalInfoBit passes the bit alone.
bool CampaignBattleEnvironment::isGlobalInfoBit(int32_t bit) const { return SaveData::isGlobalInfoBit(LOCAL_RECORD, bit); }

void CampaignBattleEnvironment::unlockAchievement(int32_t user, int32_t achievement)
{
    // Without info for this user the unlock is dropped and the battle is not told.
    if (SystemUserInfo* info = SystemEventProcessorWin32::getInstance().getUserInfo(user))
        info->unlockAchievement(achievement);
}

namespace {

// The string group the tutorials' files fill.
constexpr int32_t TUTORIAL_TEXT_GROUP = 4;

void pushDialogue()
{
    // When the dialogue is already on top the push is skipped, so further texts join the screen
    // that is up instead of stacking it on itself.
    Engine* engine = getEngine();
    if (engine && engine->dialogueState && !GameStateMachine::isTop(engine->dialogueState))
        engine->pushState(engine->dialogueState);
}

}  // namespace

void CampaignBattleEnvironment::showBattleHint(const int32_t* texts, int32_t count)
{
    DialogueState* dialogue = commandDialogue();
    // Checked before any mode is set: an empty request must not leave the dialogue in its
    // over-battle mode with no page to show.
    if (!dialogue || !texts || count <= 0) return;
    dialogue->setOverBattle(true);
    for (int32_t i = 0; i < count; ++i) dialogue->addTextInContext(texts[i]);
    pushDialogue();
}

void CampaignBattleEnvironment::endBattleHint()
{
    // Clears the mode only; the screen is not popped here and its queued texts are not touched.
    if (DialogueState* dialogue = commandDialogue()) dialogue->setOverBattle(false);
}

// The map's own dialogue context stays the campaign's: the lesson names its group with each page.
void CampaignBattleEnvironment::showTutorialPages(const int32_t* texts, int32_t count)
{
    DialogueState* dialogue = commandDialogue();
    if (!dialogue || !texts || count <= 0) return;
    // Lessons run under their own flag. endBattleHint does not reset it, as that call clears only
    // the over-battle one.
    dialogue->setTutorial(true);
    for (int32_t i = 0; i < count; ++i) dialogue->addText(false, -1, texts[i], -1, TUTORIAL_TEXT_GROUP);
    pushDialogue();
}

void CampaignBattleEnvironment::askBattleHint(int32_t text)
{
    DialogueState* dialogue = commandDialogue();
    if (!dialogue) return;
    // Mode and box kind are both set before the push, so the screen already knows it is to ask a
    // yes/no question when it comes up.
    dialogue->setOverBattle(true);
    dialogue->setBoxKind(DIALOGUE_BOX_YES_NO);
    dialogue->addTextInContext(text);
    pushDialogue();
}

// The result belongs to the dialogue box, not to a particular question, so read it after the box
// is answered and before another is asked.
int32_t CampaignBattleEnvironment::lastDialogueChoice() const { return getBoxResult(); }

// The practice bout meets no encounter of the map and plays the battle pool's music.
void CampaignBattleEnvironment::startMapBattle(int32_t enemyProfile)
{
    MapState* map = MapState::instance();
    if (!map) return;
    // Both leftovers are cleared before the battle begins; otherwise an earlier encounter or its
    // forced track could carry over into this bout.
    setPendingEncounter(nullptr);
    MusicDirector::clearForcedBattleTrack();
    map->beginProfileBattle(enemyProfile, -1);
}

// The leading :: selects the free function; without it the method would call itself without end.
void CampaignBattleEnvironment::setDialogueContext(int32_t context) { ::setDialogueContext(context); }

bool CampaignBattleEnvironment::mapOnTop() const
{
    const MapState* map = MapState::instance();
    // Being on top is not enough: a transition under way or a queued request may be about to cover
    // or replace the map, so either one makes the answer false.
    return map && GameStateMachine::isTop(map) && !GameStateMachine::isBusy() &&
           GameStateMachine::pendingRequestCount() == 0 && !promptOnStack();
}

int32_t CampaignBattleEnvironment::lastInputDeviceKind() const
{
    InputActionPort* input = Engine::services().inputActions;
    return input ? input->deviceKind() : NetworkBattleEnvironment::lastInputDeviceKind();
}

void CampaignBattleEnvironment::loadEnemyProfile(int32_t slot, int32_t profileIndex)
{
    Profile::loadEnemyProfile(slot, profileIndex);
}

int32_t CampaignBattleEnvironment::getBattleRewardValue(int32_t resource, int32_t level) const
{
    return Profile::getBattleRewardValue(resource, level);
}

void CampaignBattleEnvironment::setScriptGlobal(int32_t index, int32_t value) { Script::setGlobal(index, value); }
