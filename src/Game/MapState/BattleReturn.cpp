/*
 * Keeps, in file-level variables, what must outlast a battle, and uses it in restore() to put the
 * map back together. Before the battle the caller stores a pending encounter or calls
 * saveWithTrigger(); afterwards restore() picks one of three paths from the return mode and the
 * scripted flag. The return mode is set separately and is not changed by clear(), reset() or
 * restore().
 */
#include "BattleReturn.h"

#include "src/Game/MapState/actors/HeroParty.h"
#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "MapState.h"
#include "src/Script/Script.h"

namespace {


bool s_scriptedBattle = false;
int32_t s_triggerKind = RETURN_TRIGGER_NONE;
int32_t s_returnNode = -1;
uint8_t s_triggerMap = 255, s_triggerNode = 255, s_triggerFunction = 255, s_triggerFlag = 255;
int32_t s_triggerExtra = -1;
int32_t s_returnMode = 0;
// An id above zero marks a pending encounter. The record is held by value, so it does not depend
// on the registry it was copied from.
MapActorRecord s_pending = [] {
    MapActorRecord r;
    r.id = 0;
    return r;
}();

// The hero goes back to the return node, or to where the party last came from.
void putHeroBack()
{
    MapActorRecord* hero = MapActors::getRecord(Script::getGlobal(GLOBAL_HERO_ACTOR));
    if (!hero) return;
    // -1 means no return node was set.
    hero->node = static_cast<uint8_t>(s_returnNode != -1 ? s_returnNode : MapState::newerPartyNode());
}

}  // namespace

void setPendingEncounter(const MapActorRecord* record)
{
    if (record)
        s_pending = *record;
    else
        s_pending.id = 0;
}

const MapActorRecord* getPendingEncounter() { return s_pending.id > 0 ? &s_pending : nullptr; }

void BattleReturn::clear()
{
    s_scriptedBattle = false;
    s_triggerKind = RETURN_TRIGGER_NONE;
    s_returnNode = -1;
    s_triggerMap = s_triggerNode = s_triggerFunction = s_triggerFlag = 255;
    s_triggerExtra = -1;
}

void BattleReturn::reset()
{
    clear();
    s_pending.id = 0;
}

void BattleReturn::saveCampaign()
{
    clear();
    actorServices().saveCampaign(CAMPAIGN_SAVE_SLOT);
}

void BattleReturn::saveWithTrigger(int32_t returnNode, int32_t kind, int32_t map, int32_t node, int32_t function,
                                   int32_t flag)
{
    // The extra word is not a parameter: it keeps what setTriggerExtra() last stored, and clear()
    // puts it back to -1.
    s_returnNode = returnNode;
    s_triggerKind = kind;
    s_triggerMap = static_cast<uint8_t>(map);
    s_triggerNode = static_cast<uint8_t>(node);
    s_triggerFunction = static_cast<uint8_t>(function);
    // Kept as the top bit of a byte; restore() shifts it down by 7, so any positive flag comes
    // back as 1.
    s_triggerFlag = flag > 0 ? 128 : 0;
    actorServices().saveCampaign(CAMPAIGN_SAVE_SLOT);
    s_scriptedBattle = true;
}

void BattleReturn::setReturnNode(int32_t node) { s_returnNode = node; }
int32_t BattleReturn::getReturnNode() { return s_returnNode; }
void BattleReturn::setReturnMode(int32_t mode) { s_returnMode = mode; }
int32_t BattleReturn::getReturnMode() { return s_returnMode; }
bool BattleReturn::isScriptedBattle() { return s_scriptedBattle; }
void BattleReturn::setTriggerExtra(int32_t extra) { s_triggerExtra = extra; }

void BattleReturn::restore()
{
    if (s_returnMode != 1) {
        MapActors::restore();
    } else if (s_scriptedBattle) {
        // Running scripts are stopped before the campaign they belong to is replaced by the saved
        // one.
        Script::killAllProcesses();
        actorServices().loadCampaign(CAMPAIGN_SAVE_SLOT);
        actorServices().startCampaignScript(1);
        // Reads the hero's node from the loaded record, so it must come before putHeroBack()
        // overwrites it.
        if (const MapActorRecord* hero = MapActors::getRecord(Script::getGlobal(GLOBAL_HERO_ACTOR)))
            heroParty().setLeaderPreviousNode(hero->nodeIndex());
        putHeroBack();
        const int32_t b = s_triggerFlag >> 7;
        switch (s_triggerKind) {
        case RETURN_TRIGGER_USE:
            // The extra word is split in two: 0x00020005 gives 2 and 5. The unsigned cast stops
            // the sign from spreading, so -1 gives 65535 for both halves.
            MapState::addUseTrigger(s_triggerMap, s_triggerNode, s_triggerFunction, b, 0,
                                    static_cast<int32_t>(static_cast<uint32_t>(s_triggerExtra) >> 16),
                                    s_triggerExtra & 0xFFFF);
            break;
        case RETURN_TRIGGER_ARRIVAL:
            MapState::addArrivalTrigger(s_triggerMap, s_triggerNode, s_triggerFunction, b);
            break;
        case RETURN_TRIGGER_PASS:
            MapState::addPassTrigger(s_triggerMap, s_triggerNode, s_triggerFunction, b);
            break;
        default:
            break;
        }
        MapActors::restore();
    } else {
        putHeroBack();
        MapActors::restore();
        if (s_pending.id > 0) {
            const MapActorRecord p = s_pending;
            MapActors::addRecord(p.id, p.kind, p.type, p.map, p.nodeIndex(), p.enemy, p.key, p.icon, p.visible != 0,
                                 p.facing, 0);
            // Forgotten once added, so a later restore does not add the same actor twice.
            s_pending.id = 0;
        }
    }
    // The trigger fields can keep their values, since they are read only when this flag is set.
    s_scriptedBattle = false;
    s_returnNode = -1;
}
