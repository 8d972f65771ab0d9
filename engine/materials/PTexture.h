// Textures: 2-D and volume textures and cube maps with their size, texel format, sampling settings
// and, while they hold local data, their texel data for every mip level in memory as typed image
// blocks. The back end makes the device texture from this data through the binding protocol of
// bound objects; a texture marks its bindings dirty whenever something the device copy depends on
// changes.
#pragma once

#include <cstdint>

#include "engine/renderdata/PRenderInterfaceBound.h"
#include "PTexelFormat.h"

namespace ZEMA {

class PTexture;

namespace Attr {
extern int32_t TEXTURE_width, TEXTURE_height, TEXTURE_depth, TEXTURE_texelFormat, TEXTURE_transient, TEXTURE_wrapS,
    TEXTURE_wrapT, TEXTURE_wrapR, TEXTURE_minFilter, TEXTURE_magFilter, TEXTURE_automipmap,
    TEXTURE_numberMipMapLevels, TEXTURE_msaaType, TEXTURE_gammaRemapR, TEXTURE_gammaRemapG, TEXTURE_gammaRemapB,
    TEXTURE_gammaRemapA, TEXTURE_enableCompare, TEXTURE_maxAnisotropy, TEXTURE_lodBias, TEXTURE_enableVertexTexture,
    TEXTURE_resolveMSAA, TEXTURE_borderColor, TEXTURE_imageBlockCount;
}

// A kind of image block: how its bytes travel through scene files. Types without functions hold
// plain bytes.
struct PTextureImageBlockType {
    using WriteFunction = PResult (*)(PParser* parser, const PTexture* texture, const void* data, uint32_t size);
    using ReadFunction = PResult (*)(PParser* parser, const PTexture* texture, void* data, uint32_t size);

    const char* name;
    PTextureImageBlockType* next;
    WriteFunction write;
    ReadFunction read;
    bool dynamic;
};

// Adds a type unless one of that name is listed.
void registerImageBlockType(PTextureImageBlockType* type);
void unregisterImageBlockType(PTextureImageBlockType* type);
PTextureImageBlockType* findImageBlockType(const char* name);
// The type of a name met in a file: the registered one, or with the engine option flag set a new
// type that copies raw bytes (from the pool of dynamically made block types); null otherwise.
PTextureImageBlockType* findOrCreateImageBlockType(const char* name);
// The block type of cube face 0..5 ("Raw" for face 0 and for 2-D textures).
PTextureImageBlockType* getFaceBlockType(uint32_t face);

struct PTextureImageBlock {
    PTextureImageBlockType* type;
    void* data;
    uint32_t size;
};

class PTexture : public PRenderInterfaceBound {
    ZEMA_DECLARE_TYPE()
public:
    // Texture flag bits.
    enum : uint32_t {
        FLAG_TRANSIENT = 0x1,
        FLAG_AUTOMIPMAP = 0x2,
        FLAG_GAMMA_REMAP_R = 0x4,
        FLAG_GAMMA_REMAP_G = 0x8,
        FLAG_GAMMA_REMAP_B = 0x10,
        FLAG_GAMMA_REMAP_A = 0x20,
        FLAG_ENABLE_COMPARE = 0x40,
        FLAG_ENABLE_VERTEX_TEXTURE = 0x80,
        FLAG_RESOLVE_MSAA = 0x100,
    };
    // Largest texture a scene file may describe: what devices of this class make, and data whose
    // level sizes fit 32 bits.
    static constexpr uint32_t MAXIMUM_FILE_DIMENSION = 16384;
    static constexpr uint32_t MAXIMUM_FILE_DEPTH = 2048;
    static constexpr uint64_t MAXIMUM_FILE_DATA_SIZE = 0x7FFFFFFF;
    // Dirty bits of bindings.
    static constexpr uint32_t DIRTY_SAMPLING = 0x10;
    static constexpr uint32_t DIRTY_FORMAT = ~0xCu;
    static constexpr uint32_t dirtyFace(uint32_t face) { return 0x20u << face; }

    // Wrap values.
    enum : uint32_t { WRAP_CLAMP = 0, WRAP_REPEAT = 1, WRAP_CLAMP_TO_EDGE = 2, WRAP_CLAMP_TO_BORDER = 3 };
    // Filter values; the mag filter takes only the first two.
    enum : uint32_t {
        FILTER_NEAREST = 0,
        FILTER_LINEAR = 1,
        FILTER_NEAREST_MIPMAP_NEAREST = 2,
        FILTER_NEAREST_MIPMAP_LINEAR = 3,
        FILTER_LINEAR_MIPMAP_NEAREST = 4,
        FILTER_LINEAR_MIPMAP_LINEAR = 5,
    };

    PTexture(PDatabase* database, const char* name);
    ~PTexture() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data,
                                               uint32_t dirtyMask) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;
    // Replaces the "Raw" block with one of getLocalDataSize bytes (zeroed). 13 without memory.
    PResult createLocalData() override;
    // Frees every block through the local data manager.
    void releaseLocalData() override;

    // Reverses the rows of every level (and depth slice); block formats reverse their block rows and
    // the rows inside each block.
    virtual PResult flipVertical();
    // Bytes of levels 0 to numberMipMapLevels (six faces of them for a cube map).
    virtual uint64_t getLocalDataSize() const;
    // The start of a level in the "Raw" block; null when the level is beyond the levels, there is no
    // "Raw" block, or the block is too small to hold the level.
    virtual void* getLevelData(uint32_t level) const;
    // The "Raw" block's size; 0 when the level is beyond the levels.
    virtual uint32_t getRawBlockSize(uint32_t level) const;

    // The start of a level of a face's block (face 0 is "Raw"); null as for getLevelData.
    void* getFaceLevelData(uint32_t face, uint32_t level) const;
    // Bytes of one level of one face.
    uint64_t getLevelSize(uint32_t level) const;

    // 3 when no dimension is large enough for that many levels below level 0; 0 when nothing
    // changes; else stores the format, allocates local data when asked (its failure is returned
    // before anything is marked) and marks the bindings.
    PResult setFormat(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t mipLevels,
                      bool allocateLocal);
    PResult setFormat2D(uint32_t width, uint32_t height, uint32_t format, uint32_t mipLevels, bool allocateLocal)
    {
        return setFormat(width, height, 1, format, mipLevels, allocateLocal);
    }
    void setMinFilter(uint32_t value);
    void setMagFilter(uint32_t value);   // values other than 0 and 1 are ignored
    void setWrapS(uint32_t value);
    void setWrapT(uint32_t value);
    void setWrapR(uint32_t value);
    void setAutoMipmap(bool enable);
    void setEnableCompare(bool enable);
    void setEnableVertexTexture(bool enable);
    void setResolveMSAA(bool enable);
    void setGammaRemap(bool red, bool green, bool blue, bool alpha);
    // A render target: no local data, no automatic mipmaps, the size and format with no levels
    // below level 0, the filter, clamping to the edge.
    PResult makeRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t filter);

    // 18 when a block of that type exists; else the block is appended (the texture owns `data`,
    // an engine block freed through the local data manager).
    PResult addImageBlock(PTextureImageBlockType* type, void* data, uint32_t size);
    // Frees and removes every block of the type (holes filled with the last entry).
    void removeImageBlocks(PTextureImageBlockType* type);
    const PTextureImageBlock* findImageBlock(const PTextureImageBlockType* type) const;
    uint32_t imageBlockCount() const { return m_blockCount; }
    const PTextureImageBlock& imageBlock(uint32_t index) const { return m_blocks[index]; }

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t depth() const { return m_depth; }
    uint32_t format() const { return m_format; }
    uint32_t bitsPerTexel() const { return m_bitsPerTexel; }
    uint32_t numberMipMapLevels() const { return m_mipLevels; }
    uint32_t effectiveMipCount() const { return m_effectiveMipCount; }
    uint32_t wrapS() const { return m_wrap[0]; }
    uint32_t wrapT() const { return m_wrap[1]; }
    uint32_t wrapR() const { return m_wrap[2]; }
    uint32_t minFilter() const { return m_minFilter; }
    uint32_t magFilter() const { return m_magFilter; }
    uint32_t textureFlags() const { return m_textureFlags; }
    bool isAutoMipmap() const { return (m_textureFlags & FLAG_AUTOMIPMAP) != 0; }
    bool isTransient() const { return (m_textureFlags & FLAG_TRANSIENT) != 0; }

    // The maximum mip level the sampler may use (kept out of scene files).
    uint32_t maxMipLevel = 0;
    float maxAnisotropy = 1.0f;
    float lodBias = 0.0f;
    uint32_t borderColor = 0;
    uint32_t msaaType = 0;

protected:
    // Faces whose blocks local data makes (1, or 6 for cube maps).
    virtual uint32_t faceCount() const { return 1; }
    void updateEffectiveMipCount();
    void setTextureFlag(uint32_t flag, bool set);
    void freeBlock(PTextureImageBlock& block);
    PResult readLevels(PParser* parser, uint32_t face);
    PResult readImageBlocks(PParser* parser, uint32_t count);
    // Flips one face's levels; block formats are refused with 5 when `allowBlocks` is clear.
    PResult flipFace(uint32_t face, bool allowBlocks);

    uint32_t m_blockCount = 0;
    PTextureImageBlock* m_blocks = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 1;
    uint32_t m_bitsPerTexel = 0;
    uint32_t m_format = P_TEXEL_NONE;
    uint32_t m_wrap[3] = {WRAP_REPEAT, WRAP_REPEAT, WRAP_REPEAT};
    uint32_t m_minFilter = FILTER_LINEAR_MIPMAP_LINEAR;
    uint32_t m_magFilter = FILTER_LINEAR;
    uint32_t m_mipLevels = 0;
    uint32_t m_effectiveMipCount = 0;
    uint32_t m_textureFlags = FLAG_AUTOMIPMAP | FLAG_RESOLVE_MSAA;
};

class PCubeMapTexture : public PTexture {
    ZEMA_DECLARE_TYPE()
public:
    PCubeMapTexture(PDatabase* database, const char* name);

    // Every face; block formats are refused with 5.
    PResult flipVertical() override;
    uint64_t getLocalDataSize() const override;
    // Cube maps are reached face by face (getFaceLevelData): null.
    void* getLevelData(uint32_t level) const override;

    // Reverses the texels of every row of every face and level, then swaps faces 0 and 1. 5 for a
    // texel width other than 1, 2, 3, 4, 8 or 16 bytes.
    virtual PResult mirrorHorizontal();
    // Exchanges the two faces' data (their block types) and marks both faces dirty.
    virtual PResult swapFaces(uint32_t faceA, uint32_t faceB);

protected:
    // Local data: the "Raw" block takes all six faces' size, faces 1 to 5 a face's size each.
    uint32_t faceCount() const override { return 6; }
};

// Named textures created and added in the database; null with the error (13 when the object got no
// name, else the create or add result).
PTexture* createTexture(PDatabase* database, const char* name, PResult* error);
PCubeMapTexture* createCubeMapTexture(PDatabase* database, const char* name, PResult* error);

} // namespace ZEMA
