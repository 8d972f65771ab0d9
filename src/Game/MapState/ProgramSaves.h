// The adventure map's own parts of a campaign save as the program keeps them: the used resource
// nodes and the objective table.
#pragma once

#include <cstdint>

#include "src/Saves/SaveHooks.h"

// The map's answers to the campaign save; the program's hooks (src/Game/MenuState/ProgramSaveHooks)
// add the rest.
class MapSaveHooks : public SaveHooks {
public:
    void getUsedNodes(uint8_t out[40]) override;
    void setUsedNodes(const uint8_t* in) override;
    void getQuestStates(uint8_t out[20]) override;
    void setQuestStates(const uint8_t* in) override;
};
