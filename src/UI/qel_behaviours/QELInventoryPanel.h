// The unit screen's inventory list: list navigation whose back keys also release the player.
#pragma once

#include "NavigateBehaviour.h"

class QELInventoryPanel : public NavigateBehaviour {
public:
    bool onInventoryKeyDown(const CEGUI::EventArgs& args);
};
