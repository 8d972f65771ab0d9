/*
 * Adapts the InputActionPort interface to the input action table and the front end's free
 * functions. Calls that take an action index look the action up anew, and a missing action reads
 * as not pressed, zero or not analog. The only state is the injector pointer, which the port's GUI
 * step calls when one is set.
 */
#include "GameInputPort.h"

#include "GameInputs.h"
#include "InputActionNames.h"
#include "InputActions.h"
#include "InputActionPort.h"

namespace {

void (*g_injector)() = nullptr;

class GameInputActionPort final : public InputActionPort {
public:
    bool pressedEdge(int32_t index) override
    {
        InputAction* action = getDefaultInputAction(index);
        return action && action->wasPressed();
    }
    float value(int32_t index) override
    {
        InputAction* action = getDefaultInputAction(index);
        return action ? action->getValue() : 0.0f;
    }
    bool isAnalog(int32_t index) override
    {
        InputAction* action = getDefaultInputAction(index);
        return action && action->isAnalog();
    }
    void clearEdges(int32_t index) override
    {
        if (InputAction* action = getDefaultInputAction(index)) action->clearEdges();
    }
    bool padInSlot(int32_t slot) override { return isPadSlotValid(getPadInSlot(slot)); }
    int32_t deviceKind() override { return activeInputKind; }
    // The null test must come first, because the global function takes a std::string and building
    // one from null is undefined. The leading :: selects that function; without it the member
    // would call itself.
    bool isGameInputPressed(const char* actionName) override { return actionName && ::isGameInputPressed(actionName); }
    const char* actionName(int32_t index) override { return inputActionNameAt(index); }
    float inputCodeValue(int32_t inputCode) override { return getInputCodeValue(inputCode); }
    void updateGameInputs(float delta) override { ::updateGameInputs(delta); }
    void injectMenuInputsToGui() override
    {
        if (g_injector) g_injector();
    }
};

} // namespace

InputActionPort* gameInputActionPort()
{
    // Built on the first call and kept until the program ends, so callers share one port and must
    // not delete it.
    static GameInputActionPort port;
    return &port;
}

void setMenuInputInjector(void (*inject)()) { g_injector = inject; }
