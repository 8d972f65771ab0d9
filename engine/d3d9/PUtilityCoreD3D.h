// The back end's engine utility ("CoreD3D", priority 128): started and stopped with the engine.
// The parts of the back end that need the engine's registries (the compiled-shader class, the code
// handlers, the shader side of the render interface) enter themselves as start-up parts at static
// initialisation; the utility starts them in the order they entered and stops them in reverse.
#pragma once

#include "engine/core/PEngine.h"

namespace ZEMA {

class PUtilityCoreD3D : public PUtility {
public:
    struct Part {
        PResult (*start)();   // may be null
        void (*stop)();       // may be null
        Part* next = nullptr;
    };

    PUtilityCoreD3D();
    // Starts every part in order; the first failure stops the start and is returned (the parts
    // started so far are stopped again).
    PResult initialize() override;
    PResult terminate() override;

    // Enters a static part once (static initialisation).
    static void addPart(Part* part);
    static PUtilityCoreD3D& instance();

private:
    void stopFrom(Part* last);
    Part* m_started = nullptr;   // the last part started
};

} // namespace ZEMA
