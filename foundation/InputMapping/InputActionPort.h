// The hook through which the game reads the input mapping: the 100-entry input action table (25
// entries per pad slot) and the game-input front end. The input library declares it and serves it
// (gameInputActionPort); the game object holds the one it is given, so nothing here reaches up into
// the game.
#pragma once

#include <cstdint>

class InputActionPort {
public:
    virtual ~InputActionPort() = default;
    virtual bool pressedEdge(int32_t index) = 0;
    virtual float value(int32_t index) = 0;
    virtual bool isAnalog(int32_t index) = 0;
    virtual void clearEdges(int32_t index) = 0;
    virtual bool padInSlot(int32_t slot) = 0;
    virtual int32_t deviceKind() = 0;
    virtual bool isGameInputPressed(const char* actionName) = 0;
    virtual const char* actionName(int32_t index) = 0;
    virtual float inputCodeValue(int32_t inputCode) = 0;
    virtual void updateGameInputs(float delta) = 0;
    virtual void injectMenuInputsToGui() = 0;
};
