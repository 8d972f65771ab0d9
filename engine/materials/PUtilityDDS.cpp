/*
 * Turns a DDS stream into a named 2-D, volume or cube map texture in a database. Initialising the
 * utility registers a loader under "dds", whose callback ends in readTexture. That function checks
 * the header, creates the texture with local data and fills it level by level. The stream position
 * carries through all of it, so the reads must stay in file order.
 */
#include "PUtilityDDS.h"

#include "engine/core/PDatabase.h"
#include "engine/core/PObject.h"
#include "engine/scene/PObjectLoader.h"
#include "engine/scene/PStream.h"
#include "PDDS.h"
#include "PTexture.h"

namespace ZEMA {

namespace {

PObjectLoader s_ddsLoader("dds", PUtilityDDS::loadTexture, PUtilityDDS::LOADER_PRIORITY);
PUtilityDDS s_utilityDDS;

// Reads one level whole and applies the format's texel conversion.
bool readLevel(PStream* stream, void* destination, uint64_t size, uint32_t conversion)
{
    if (!destination)
        return false;
    // A short read fails the level, so a truncated one is not converted or accepted.
    if (stream->read(destination, static_cast<uint32_t>(size)) != size)
        return false;
    convertDDSTexels(static_cast<uint8_t*>(destination), size, conversion);
    return true;
}

} // namespace

PUtilityDDS::PUtilityDDS() : PUtility("PUtilityDDS", UTILITY_PRIORITY) {}

PUtilityDDS& PUtilityDDS::instance() { return s_utilityDDS; }

PResult PUtilityDDS::initialize()
{
    PObjectLoader::registerLoader(&s_ddsLoader);
    return P_OK;
}

PResult PUtilityDDS::terminate()
{
    PObjectLoader::unregisterLoader(&s_ddsLoader);
    return P_OK;
}

PObject* PUtilityDDS::loadTexture(PStream* stream, PDatabase* database)
{
    // Textures loaded this way keep the file's row order; a flip needs a direct call to
    // readTexture.
    return readTexture(stream, database, false);
}

PTexture* PUtilityDDS::readTexture(PStream* stream, PDatabase* database, bool flip)
{
    if (!stream || !database)
        return nullptr;
    // Used twice: the header overwrites the four magic bytes.
    uint8_t bytes[P_DDS_HEADER_SIZE];
    if (stream->read(bytes, 4) != 4 || !isDDSMagic(bytes, 4))
        return nullptr;
    PDDSHeader header{};
    PDDSLayout layout{};
    if (stream->read(bytes, P_DDS_HEADER_SIZE) != P_DDS_HEADER_SIZE ||
        readDDSHeader(bytes, P_DDS_HEADER_SIZE, &header) != P_OK || describeDDSImage(header, &layout) != P_OK)
        return nullptr;
    // A header alone can claim a gigabyte: the texels must be there before the texture is made.
    const int64_t left = stream->bytesLeft();
    // A negative count skips this check, leaving readLevel to catch missing data.
    if (left >= 0 && layout.totalSize > static_cast<uint64_t>(left))
        return nullptr;

    PUniqueName name(database, "texture");
    if (!name.name())
        return nullptr;
    PResult result = P_OK;
    PTexture* texture = layout.cubeMap ? createCubeMapTexture(database, name.name(), &result)
                                       : createTexture(database, name.name(), &result);
    if (!texture)
        return nullptr;
    // The final true allocates the blocks that getFaceLevelData points into below.
    result = layout.cubeMap ? texture->setFormat2D(layout.width, layout.height, layout.format, layout.mipLevels, true)
                            : texture->setFormat(layout.width, layout.height, layout.depth, layout.format,
                                                 layout.mipLevels, true);
    if (result == P_OK) {
        // mipLevels excludes level 0, so 0 means the file holds just the base image and automatic
        // mipmaps are turned on.
        texture->setAutoMipmap(layout.mipLevels == 0);
        if (layout.mipLevels > 0) {
            texture->setMinFilter(PTexture::FILTER_LINEAR_MIPMAP_LINEAR);
            texture->setMagFilter(PTexture::FILTER_LINEAR);
        }
    }
    // File order: a cube map face by face, each with all its levels; otherwise level by level.
    for (uint32_t face = 0; face < layout.faceCount && result == P_OK; ++face) {
        // Inclusive bound: mipLevels 3 reads levels 0 to 3, which makes 24 reads for six faces.
        for (uint32_t level = 0; level <= layout.mipLevels && result == P_OK; ++level) {
            void* destination = texture->getFaceLevelData(face, level);
            if (!readLevel(stream, destination, texture->getLevelSize(level), layout.conversion))
                result = P_ERR_INSUFFICIENT_DATA;
        }
    }
    // The cast holds because the same cubeMap flag chose createCubeMapTexture. A flip the format
    // refuses discards the whole texture.
    if (result == P_OK && flip)
        result = layout.cubeMap ? static_cast<PCubeMapTexture*>(texture)->mirrorHorizontal() : texture->flipVertical();
    if (result != P_OK) {
        delete texture;
        return nullptr;
    }
    return texture;
}

} // namespace ZEMA
