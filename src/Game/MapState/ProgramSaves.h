// The adventure map's own parts of a campaign save as the program keeps them: the characters'
// registry, the hero party and its expansion direction, the node triggers, blocked directions, decor
// animations, quest markers, camera start points and free-camera nodes, the used resource nodes and
// the objective table.
#pragma once

#include <cstdint>

#include "src/Saves/SaveHooks.h"

// The map's answers to the campaign save; the program's hooks (ProgramSaveHooks, in the menus)
// add the rest. The save's lists are the map's tables:
//   walkers          the characters' registry (MapActors)
//   changed objects  blocked directions
//   node states      use triggers
//   node flags A, B  arrival and pass triggers
//   map objects      decor animations
//   markers          the quest markers
//   node values      camera start points (map, node, depth)
//   visited pairs    free-camera nodes
class MapSaveHooks : public SaveHooks {
public:
    int32_t listCount(MapList list) override;
    void listRecord(MapList list, int32_t index, uint8_t* out) override;
    void listClear(MapList list) override;
    bool listAdd(MapList list, const uint8_t* record) override;

    int32_t partyCount() override;
    void partyMember(int32_t index, int16_t out[4]) override;
    void partyClear() override;
    void partyAdd(int16_t leaderId, int16_t actorId, int16_t type, void* object, int16_t key) override;
    uint32_t getWalkerState() override;
    void setWalkerState(uint32_t state) override;

    int32_t nodeValueCount() override;
    NodeValue nodeValue(int32_t index) override;
    void nodeValuesClear() override;
    void nodeValueSet(const NodeValue& value) override;
    int32_t visitedCount() override;
    void visitedPair(int32_t index, uint8_t* key, uint8_t* value) override;
    void visitedAdd(uint8_t key, uint8_t value) override;

    void getUsedNodes(uint8_t out[40]) override;
    void setUsedNodes(const uint8_t* in) override;
    void getQuestStates(uint8_t out[20]) override;
    void setQuestStates(const uint8_t* in) override;
};
