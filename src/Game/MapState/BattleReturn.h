// What carries an encounter or a scripted battle across the battle and back to the map: the
// pending encounter (the enemy's registry record, put back when the map is rebuilt), and for a
// scripted battle the node to put the hero back on and the trigger to re-arm after the campaign is
// reloaded from its save.
#pragma once

#include <cstdint>

struct MapActorRecord;

// The save slot the campaign is kept in between scripted battles.
constexpr int32_t CAMPAIGN_SAVE_SLOT = 64;

enum ReturnTriggerKind : int32_t {
    RETURN_TRIGGER_NONE = -1,
    RETURN_TRIGGER_USE = 0,
    RETURN_TRIGGER_ARRIVAL = 1,
    RETURN_TRIGGER_PASS = 2,
};

class BattleReturn {
public:
    // All return values back to none, then the campaign saved.
    static void saveCampaign();
    static void saveWithTrigger(int32_t returnNode, int32_t kind, int32_t map, int32_t node, int32_t function,
                                int32_t flag);
    static void clear();
    static void reset();   // also forgets the pending encounter
    static void setReturnNode(int32_t node);
    static int32_t getReturnNode();
    // How the return from a battle rebuilds the map: 1 reloads the campaign from its save.
    static void setReturnMode(int32_t mode);
    static int32_t getReturnMode();
    static bool isScriptedBattle();
    // Extra word of a use trigger (high and low 16 bits).
    static void setTriggerExtra(int32_t extra);
    // Called when the map is preloaded after a battle.
    static void restore();
};

// A copy of the record (null: none, pending id 0).
void setPendingEncounter(const MapActorRecord* record);
// The pending encounter, null when there is none.
const MapActorRecord* getPendingEncounter();
