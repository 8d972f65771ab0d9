// Stands at the top of the stack until the boot states exist, so the frame loop has a state to run.
#pragma once

#include "foundation/GameStateMachine/GameState.h"

class PlaceholderState : public GameState {
public:
    PlaceholderState() { displayName = "PLACEHOLDER STATE"; }
    void enter() override;
    void update(float) override {}
    const char* getName() const override { return "PlaceholderState"; }
};
