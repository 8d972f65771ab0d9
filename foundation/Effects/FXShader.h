// A pair of shader programs with the engine shader group and instance made from them, and the
// named parameters that effects set by name.
#pragma once

#include "foundation/Effects/FXObject.h"

class FXShader : public SmartType {
public:
    ~FXShader() override = default;
};
