// The human player's input over the game-input front end. Header-only so that the battle library
// stays free of the input library; the program, which links both, installs it with
// setHumanInputPort.
#pragma once

#include "Human.h"
#include "foundation/InputMapping/GameInputs.h"

class HumanGameInput : public HumanInputPort {
public:
    // The window's client size in pixels (the pointer's frame).
    using SizeQuery = bool (*)(int32_t* width, int32_t* height);
    explicit HumanGameInput(SizeQuery size = nullptr) : sizeQuery(size) {}
    bool pressed(const char* name) const override { return isGameInputPressed(name); }
    bool down(const char* name) const override { return isGameInputDown(name); }
    float holdTime(const char* name) const override { return getGameInputHoldTime(name); }
    void mouse(float* x, float* y) const override { getMousePosition(x, y); }
    bool mouseUsedLast() const override { return activeInputKind == INPUT_KIND_MOUSE; }
    void windowSize(int32_t* width, int32_t* height) const override {
        if (!sizeQuery || !sizeQuery(width, height)) HumanInputPort::windowSize(width, height);
    }

private:
    SizeQuery sizeQuery;
};
