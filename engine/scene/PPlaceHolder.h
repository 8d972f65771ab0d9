// Placeholders: plain objects (not nodes) with a transform and a size whose class names a shape
// (point, cube or sphere). Scene files use them to mark places and volumes for the application.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"
#include "engine/core/PObject.h"

namespace ZEMA {

namespace Attr {
extern int32_t PLACEHOLDER_sizeX, PLACEHOLDER_sizeY, PLACEHOLDER_sizeZ;
}

class PPlaceHolder : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PPlaceHolder(PDatabase* database, const char* name);

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    PMatrix4 transform;
    float sizeX = 0.0f;
    float sizeY = 0.0f;
    float sizeZ = 0.0f;
};

class PPlaceHolderPoint : public PPlaceHolder {
    ZEMA_DECLARE_TYPE()
public:
    using PPlaceHolder::PPlaceHolder;
};

class PPlaceHolderCube : public PPlaceHolder {
    ZEMA_DECLARE_TYPE()
public:
    using PPlaceHolder::PPlaceHolder;
};

class PPlaceHolderSphere : public PPlaceHolder {
    ZEMA_DECLARE_TYPE()
public:
    using PPlaceHolder::PPlaceHolder;
};

} // namespace ZEMA
