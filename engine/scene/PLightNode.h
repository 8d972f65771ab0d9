// A light node carries a light description; root nodes above it list it, and traversal contexts
// hand it to the render instances of the subtrees it lights.
#pragma once

#include <cstdint>

#include "PNode.h"

namespace ZEMA {

namespace Attr {
extern int32_t LIGHTNODE_type, LIGHTNODE_color, LIGHTNODE_attenuation, LIGHTNODE_innerConeAngle,
    LIGHTNODE_outerConeAngle;
}

class PLightNode : public PNode {
    ZEMA_DECLARE_TYPE()
public:
    enum LightType : int32_t { POINT = 0, DIRECTIONAL = 1, AMBIENT = 2, SPOT = 3 };

    PLightNode(PDatabase* database, const char* name);
    // Leaves the light lists of the root nodes above it.
    ~PLightNode() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // "point", "directional", "ambient", "spot"; -1 for another name; "UNKNOWN" for another value.
    static int32_t lightTypeFromName(const char* name);
    static const char* lightTypeName(int32_t type);

    PVector4 color{0.5f, 0.5f, 0.5f, 0.5f};
    PVector3 attenuation{1.0f, 0.0f, 0.0f};
    int32_t lightType = POINT;
    float innerConeAngle = 0.0f;
    float outerConeAngle = 45.0f;
};

} // namespace ZEMA
