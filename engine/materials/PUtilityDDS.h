// DirectDraw Surface files as engine textures: the engine utility that registers the "dds" object
// loader while the engine runs, and the loader itself.
#pragma once

#include "engine/core/PEngine.h"

namespace ZEMA {

class PDatabase;
class PObject;
class PStream;
class PTexture;

class PUtilityDDS : public PUtility {
public:
    static constexpr uint32_t UTILITY_PRIORITY = 255;
    static constexpr uint32_t LOADER_PRIORITY = 128;

    PUtilityDDS();
    // The one utility object (naming it keeps the utility in a program).
    static PUtilityDDS& instance();
    // Registers the "dds" object loader.
    PResult initialize() override;
    // Removes it.
    PResult terminate() override;

    // A texture (a cube map when the file says so) named "texture", made unique in the database,
    // with the file's levels; null, leaving nothing behind, for a file that is not a supported,
    // complete DDS image.
    static PObject* loadTexture(PStream* stream, PDatabase* database);
    // The same, turning the image upside down (cube maps: mirrored) once read.
    static PTexture* readTexture(PStream* stream, PDatabase* database, bool flip);
};

} // namespace ZEMA
