// The map's parts of a campaign save (the program's start-up wiring is in ProgramSaves.cpp).
#include <cstring>

#include "CampaignObjectives.h"
#include "MapState.h"
#include "ProgramSaves.h"

void MapSaveHooks::getUsedNodes(uint8_t out[40])
{
    const MapNodePair* pairs = MapState::resourceNodes();
    for (int32_t i = 0; i < MAX_RESOURCE_NODES && i < 20; ++i) {
        out[2 * i] = pairs[i].map;
        out[2 * i + 1] = pairs[i].node;
    }
}

void MapSaveHooks::setUsedNodes(const uint8_t* in)
{
    MapNodePair* pairs = MapState::resourceNodes();
    for (int32_t i = 0; i < MAX_RESOURCE_NODES && i < 20; ++i) pairs[i] = MapNodePair{in[2 * i], in[2 * i + 1]};
}

void MapSaveHooks::getQuestStates(uint8_t out[20])
{
    std::memcpy(out, CampaignObjectives::table(), OBJECTIVE_COUNT);
}

void MapSaveHooks::setQuestStates(const uint8_t* in)
{
    std::memcpy(CampaignObjectives::table(), in, OBJECTIVE_COUNT);
}
