/*
 * Keeps a texture's format, sampling state and texels in main memory, and moves them between scene
 * files, clones and the render interface. The texels sit in image blocks, one per block type; the
 * types form one linked list that loading threads extend under a mutex. setFormat() fixes the
 * dimensions and, for textures that keep local data, allocates zeroed face blocks, into which
 * level pointers are then computed as offsets. Setters record a change and mark it dirty, and the
 * bound-data methods hand the texture to the render interface. A cube map is the same texture with
 * six face blocks instead of one.
 */
#include "PTexture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/PDatabase.h"
#include "engine/core/PEngine.h"
#include "engine/core/PParser.h"
#include "engine/core/PPlatform.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PSceneParser.h"
#include "PShaderParameter.h"

namespace ZEMA {

namespace Attr {
// Each index is tied to its attribute name by s_textureAttributes; read() and write() address
// attributes by these indices.
int32_t TEXTURE_width, TEXTURE_height, TEXTURE_depth, TEXTURE_texelFormat, TEXTURE_transient, TEXTURE_wrapS,
    TEXTURE_wrapT, TEXTURE_wrapR, TEXTURE_minFilter, TEXTURE_magFilter, TEXTURE_automipmap, TEXTURE_numberMipMapLevels,
    TEXTURE_msaaType, TEXTURE_gammaRemapR, TEXTURE_gammaRemapG, TEXTURE_gammaRemapB, TEXTURE_gammaRemapA,
    TEXTURE_enableCompare, TEXTURE_maxAnisotropy, TEXTURE_lodBias, TEXTURE_enableVertexTexture, TEXTURE_resolveMSAA,
    TEXTURE_borderColor, TEXTURE_imageBlockCount;
}

namespace {

using namespace Attr;

// The kinds given here have to agree with the calls in read() and write(). texelFormat travels as
// a string, so files do not depend on the numbers of the enum.
const PAttributeDefinition s_textureAttributes[] = {
    {"width", &TEXTURE_width, P_ATTR_INT},
    {"height", &TEXTURE_height, P_ATTR_INT},
    {"depth", &TEXTURE_depth, P_ATTR_INT},
    {"texelFormat", &TEXTURE_texelFormat, P_ATTR_STRING},
    {"transient", &TEXTURE_transient, P_ATTR_INT},
    {"wrapS", &TEXTURE_wrapS, P_ATTR_INT},
    {"wrapT", &TEXTURE_wrapT, P_ATTR_INT},
    {"wrapR", &TEXTURE_wrapR, P_ATTR_INT},
    {"minFilter", &TEXTURE_minFilter, P_ATTR_INT},
    {"magFilter", &TEXTURE_magFilter, P_ATTR_INT},
    {"automipmap", &TEXTURE_automipmap, P_ATTR_INT},
    {"numberMipMapLevels", &TEXTURE_numberMipMapLevels, P_ATTR_INT},
    {"msaaType", &TEXTURE_msaaType, P_ATTR_INT},
    {"gammaRemapR", &TEXTURE_gammaRemapR, P_ATTR_INT},
    {"gammaRemapG", &TEXTURE_gammaRemapG, P_ATTR_INT},
    {"gammaRemapB", &TEXTURE_gammaRemapB, P_ATTR_INT},
    {"gammaRemapA", &TEXTURE_gammaRemapA, P_ATTR_INT},
    {"enableCompare", &TEXTURE_enableCompare, P_ATTR_INT},
    {"maxAnisotropy", &TEXTURE_maxAnisotropy, P_ATTR_FLOAT},
    {"lodBias", &TEXTURE_lodBias, P_ATTR_FLOAT},
    {"enableVertexTexture", &TEXTURE_enableVertexTexture, P_ATTR_INT},
    {"resolveMSAA", &TEXTURE_resolveMSAA, P_ATTR_INT},
    {"borderColor", &TEXTURE_borderColor, P_ATTR_INT},
    {"imageBlockCount", &TEXTURE_imageBlockCount, P_ATTR_INT},
};

// ---- image block types --------------------------------------------------------------------------

// The element type a block's bytes travel as: the texture format's element width for the typed
// blocks, bytes for the rest (and for sizes that are no multiple of the width).
const PTypeInfo* elementTypeFor(uint32_t width, uint32_t size)
{
    // With width 2, 10 bytes give five 16-bit elements, while 11 bytes fall through to single
    // bytes. That way size / byteSize in the callers leaves no remainder and no byte is lost.
    if (width == 2 && size % 2 == 0)
        return findTypeInfoById(P_TYPE_USHORT);
    if (width == 4 && size % 4 == 0)
        return findTypeInfoById(P_TYPE_UINT);
    return findTypeInfoById(P_TYPE_UCHAR);
}

PResult writeElements(PParser* parser, const PTexture* texture, const void* data, uint32_t size)
{
    // The parser is given a count of elements, not bytes: 64 bytes of f32x4 go out as 16 elements
    // of 4 bytes.
    const PTypeInfo* type = elementTypeFor(getTexelElementWidth(texture->format()), size);
    return parser->writeData(type, data, size / type->byteSize);
}

PResult readElements(PParser* parser, const PTexture* texture, void* data, uint32_t size)
{
    // This must pick the same element type as writeElements() does for the same format and size,
    // or the bytes would be swapped differently on the way back.
    const PTypeInfo* type = elementTypeFor(getTexelElementWidth(texture->format()), size);
    return parser->readData(type, data, size / type->byteSize);
}

PResult writeBytes(PParser* parser, const PTexture*, const void* data, uint32_t size)
{
    // The texture is ignored: these contents are opaque, so no element width is derived from its
    // format.
    return parser->writeData(findTypeInfoById(P_TYPE_UCHAR), data, size);
}

PResult readBytes(PParser* parser, const PTexture*, void* data, uint32_t size)
{
    return parser->readData(findTypeInfoById(P_TYPE_UCHAR), data, size);
}

// Head of a list linked through the types themselves, so a registered type must stay in place
// until it is unregistered. The null value is there before any constructor runs, which lets static
// initialisers register types.
PTextureImageBlockType* s_blockTypes = nullptr;

// Indexed by cube face in the order +X, -X, +Y, -Y, +Z, -Z; a plain texture uses entry 0 alone.
// Inside a texture, blocks are matched by the address of these entries, not by name. The last
// field is false for the built-in types and true for those made by findOrCreateImageBlockType().
PTextureImageBlockType s_faceTypes[6] = {
    {"Raw", nullptr, writeElements, readElements, false},
    {"RawNegativeX", nullptr, writeElements, readElements, false},
    {"RawPositiveY", nullptr, writeElements, readElements, false},
    {"RawNegativeY", nullptr, writeElements, readElements, false},
    {"RawPositiveZ", nullptr, writeElements, readElements, false},
    {"RawNegativeZ", nullptr, writeElements, readElements, false},
};

// With no functions of their own, these fall back to readBytes() and writeBytes() in
// readImageBlocks() and write(). The level pointers and the flips look up s_faceTypes only, so
// they leave such blocks alone.
PTextureImageBlockType s_swizzledTypes[6] = {
    {"CellRsxSwizzled", nullptr, nullptr, nullptr, false},
    {"CellRsxSwizzledNegativeX", nullptr, nullptr, nullptr, false},
    {"CellRsxSwizzledPositiveY", nullptr, nullptr, nullptr, false},
    {"CellRsxSwizzledNegativeY", nullptr, nullptr, nullptr, false},
    {"CellRsxSwizzledPositiveZ", nullptr, nullptr, nullptr, false},
    {"CellRsxSwizzledNegativeZ", nullptr, nullptr, nullptr, false},
};

// Links the built-in types into the list during static initialisation and takes them out again at
// exit. A static object in another source file may be constructed earlier and would not find them
// yet.
struct BuiltInBlockTypes {
    BuiltInBlockTypes()
    {
        for (PTextureImageBlockType& type : s_faceTypes)
            registerImageBlockType(&type);
        for (PTextureImageBlockType& type : s_swizzledTypes)
            registerImageBlockType(&type);
    }
    ~BuiltInBlockTypes()
    {
        for (PTextureImageBlockType& type : s_faceTypes)
            unregisterImageBlockType(&type);
        for (PTextureImageBlockType& type : s_swizzledTypes)
            unregisterImageBlockType(&type);
    }
} s_builtInBlockTypes;

// Block types met in files. The pool carries the traditional (misspelt) name; it is its own pool,
// apart from the user-attribute semantics that share the name.
struct DynamicBlockType {
    // This member is the one linked into the list; type.name and the name below point to the same
    // copied string.
    PTextureImageBlockType type;
    char* name;
};

PPool& dynamicBlockTypePool()
{
    // Built on first use and not destroyed, so the types in it stay valid until the program ends,
    // whatever the order of static destruction.
    static PPool* pool = [] {
        PPool* made = new PPool;
        made->initialize(sizeof(DynamicBlockType), 10, "DyanmicallyCreateTextureImageBlockTypes");
        return made;
    }();
    return *pool;
}

// Files are loaded on loading threads; the type list they extend is shared.
PMutex& blockTypeMutex()
{
    // The language runs this initialiser once even if two threads arrive together. The lock is
    // needed around each walk or change of s_blockTypes once loading threads run.
    static PMutex* mutex = PMutex::create();
    return *mutex;
}

// ---- texel rearrangement -------------------------------------------------------------------------

void reverseRows(uint8_t* data, uint32_t rowBytes, uint32_t rows)
{
    // With 5 rows, 0 swaps with 4 and 1 with 3, while row 2 stays. Zero rows need the special
    // case, since rows - 1 would wrap to a huge index.
    for (uint32_t top = 0, bottom = rows ? rows - 1 : 0; top < bottom; ++top, --bottom)
        std::swap_ranges(data + size_t(top) * rowBytes, data + size_t(top + 1) * rowBytes, data + size_t(bottom) * rowBytes);
}

void reverseElements(uint8_t* row, uint32_t elementBytes, uint32_t count)
{
    // Whole elements change places and the bytes inside each keep their order, so an element can
    // be a texel or a compressed block.
    for (uint32_t left = 0, right = count ? count - 1 : 0; left < right; ++left, --right)
        std::swap_ranges(row + size_t(left) * elementBytes, row + size_t(left + 1) * elementBytes,
                         row + size_t(right) * elementBytes);
}

uint32_t blockBytes(uint32_t format)
{
    // Meaningful only for formats that pass isBlockFormat(): anything but dxt1 is answered with
    // 16.
    return format == P_TEXEL_DXT1 ? 8 : 16;
}

// The 48 bits of a DXT5 alpha block's indices, four rows of 12 bits.
uint64_t readAlphaIndices(const uint8_t* bytes)
{
    // Byte 0 ends up lowest, so the first texel is in bits 0 to 2 and row r starts at bit 12 * r.
    uint64_t bits = 0;
    for (int i = 5; i >= 0; --i)
        bits = bits << 8 | bytes[i];
    return bits;
}

void writeAlphaIndices(uint8_t* bytes, uint64_t bits)
{
    // The inverse of readAlphaIndices(): the lowest byte goes out first.
    for (int i = 0; i < 6; ++i, bits >>= 8)
        bytes[i] = uint8_t(bits);
}

// Turns a 4 x 4 block upside down.
void flipBlock(uint8_t* block, uint32_t format)
{
    // In dxt1 the colour part is the whole block; dxt3 and dxt5 put 8 bytes of alpha in front of
    // it.
    uint8_t* colour = block;
    if (format == P_TEXEL_DXT3) {
        // dxt3 alpha takes two bytes per row, so row 0 (bytes 0 and 1) trades with row 3 (bytes 6
        // and 7), and row 1 with row 2.
        std::swap(block[0], block[6]);
        std::swap(block[1], block[7]);
        std::swap(block[2], block[4]);
        std::swap(block[3], block[5]);
        colour = block + 8;
    } else if (format == P_TEXEL_DXT5) {
        // The two alpha end points in bytes 0 and 1 stay put. Row 0 moves from bit 0 to bit 36 and
        // row 1 from bit 12 to bit 24, with rows 3 and 2 going the opposite way.
        const uint64_t bits = readAlphaIndices(block + 2);
        uint64_t flipped = 0;
        for (int row = 0; row < 4; ++row)
            flipped |= ((bits >> (12 * row)) & 0xFFF) << (12 * (3 - row));
        writeAlphaIndices(block + 2, flipped);
        colour = block + 8;
    }
    // Colour bytes 0 to 3 are the two end colours and bytes 4 to 7 hold one row of indices each.
    // Only the indices move, because the order of the end colours is part of how a block is
    // decoded.
    std::swap(colour[4], colour[7]);
    std::swap(colour[5], colour[6]);
}

// Reverses `count` fields of `width` bits in the low bits of a value.
uint32_t reverseFields(uint32_t value, uint32_t width, uint32_t count)
{
    // Field 0 goes to the top: 0x1234 as four 4-bit fields becomes 0x4321, and 0x1B as four 2-bit
    // fields becomes 0xE4. The width must be below 32 for the shift to be defined.
    const uint32_t mask = (1u << width) - 1;
    uint32_t result = 0;
    for (uint32_t i = 0; i < count; ++i)
        result |= ((value >> (i * width)) & mask) << ((count - 1 - i) * width);
    return result;
}

// Mirrors a 4 x 4 block left to right.
void mirrorBlock(uint8_t* block, uint32_t format)
{
    uint8_t* colour = block;
    if (format == P_TEXEL_DXT3) {
        for (int row = 0; row < 4; ++row) {
            // The two bytes form one row with the leftmost texel in the low four bits, so
            // reversing the four fields mirrors the row.
            uint32_t value = block[2 * row] | block[2 * row + 1] << 8;
            value = reverseFields(value, 4, 4);
            block[2 * row] = uint8_t(value);
            block[2 * row + 1] = uint8_t(value >> 8);
        }
        colour = block + 8;
    } else if (format == P_TEXEL_DXT5) {
        const uint64_t bits = readAlphaIndices(block + 2);
        uint64_t mirrored = 0;
        // Each row is mirrored on its own as four 3-bit indices and put back where it was. The
        // value is widened to 64 bits before the shift, because row 3 lands at bit 36.
        for (int row = 0; row < 4; ++row)
            mirrored |= uint64_t(reverseFields(uint32_t((bits >> (12 * row)) & 0xFFF), 3, 4)) << (12 * row);
        writeAlphaIndices(block + 2, mirrored);
        colour = block + 8;
    }
    for (int row = 0; row < 4; ++row)
        colour[4 + row] = uint8_t(reverseFields(colour[4 + row], 2, 4));
}

} // namespace

ZEMA_DEFINE_TYPE(PTexture, "TEXTURE", PObject::createInBlock<PTexture>, PRenderInterfaceBound, s_textureAttributes);
ZEMA_DEFINE_TYPE(PCubeMapTexture, "CUBEMAPTEXTURE", PObject::createInBlock<PCubeMapTexture>, PTexture);

namespace {

PTextureImageBlockType* findBlockTypeUnlocked(const char* name)
{
    // The caller holds blockTypeMutex() or runs during static initialisation. Names are compared
    // case-sensitively.
    for (PTextureImageBlockType* type = s_blockTypes; type; type = type->next)
        if (std::strcmp(type->name, name) == 0)
            return type;
    return nullptr;
}

} // namespace

// Registration runs during static initialisation (and under the lock from the readers), so it
// takes no lock of its own.
void registerImageBlockType(PTextureImageBlockType* type)
{
    // A null type, a missing name or a name already listed is ignored without notice, so the first
    // registration of a name stays in force.
    if (!type || !type->name || findBlockTypeUnlocked(type->name))
        return;
    type->next = s_blockTypes;
    s_blockTypes = type;
}

void unregisterImageBlockType(PTextureImageBlockType* type)
{
    // Walking the links instead of the nodes lets the head and later entries be unlinked alike. A
    // type that is not listed leaves the list as it is.
    for (PTextureImageBlockType** link = &s_blockTypes; *link; link = &(*link)->next) {
        if (*link == type) {
            *link = type->next;
            type->next = nullptr;
            return;
        }
    }
}

PTextureImageBlockType* findImageBlockType(const char* name)
{
    if (!name)
        return nullptr;
    ScopedLock guard(blockTypeMutex());
    return findBlockTypeUnlocked(name);
}

PTextureImageBlockType* findOrCreateImageBlockType(const char* name)
{
    if (!name)
        return nullptr;
    // Lookup and registration share one hold of the lock, so two threads that meet the same new
    // name end up with one type.
    ScopedLock guard(blockTypeMutex());
    if (PTextureImageBlockType* type = findBlockTypeUnlocked(name))
        return type;
    // Without the option an unknown name gives null, and readImageBlocks() then reads the block
    // and discards it.
    if (!getEngineOptionFlag())
        return nullptr;
    // The list keeps the pointer it is given, so the type needs a copy of the name that lasts as
    // long as the type itself.
    char* copy = copyEngineString(name);
    void* element = copy ? dynamicBlockTypePool().allocate() : nullptr;
    if (!element) {
        freeEngineString(copy);
        return nullptr;
    }
    // Nothing is known about the layout of such a type, so its contents are read and written as
    // plain bytes. The lookup above found no such name, so the registration cannot be turned down.
    auto* made = new (element) DynamicBlockType{{copy, nullptr, writeBytes, readBytes, true}, copy};
    registerImageBlockType(&made->type);
    return &made->type;
}

PTextureImageBlockType* getFaceBlockType(uint32_t face)
{
    // The null for a face above 5 matches no block in findImageBlock(), so getFaceLevelData()
    // returns null for it as well.
    return face < 6 ? &s_faceTypes[face] : nullptr;
}

// ---- the texture --------------------------------------------------------------------------------

PTexture::PTexture(PDatabase* database, const char* name) : PRenderInterfaceBound(database, name)
{
    // Blocks are allocated in this class with alignedMalloc16() but freed through this manager, so
    // a replacement has to be able to free such memory.
    localDataManager = coreLocalDataManager();
}

PTexture::~PTexture()
{
    // Render data is released while the image blocks still exist. From the base destructor a
    // virtual call would no longer reach this class's releaseBoundData().
    releaseRenderData();
    for (uint32_t i = 0; i < m_blockCount; ++i)
        freeBlock(m_blocks[i]);
    alignedFree(m_blocks);
    m_blocks = nullptr;
    m_blockCount = 0;
}

PRenderInterfaceBoundData* PTexture::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface->createTextureData(this);
}

PRenderInterfaceBoundData* PTexture::updateBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data,
                                                     uint32_t dirtyMask)
{
    return renderInterface->updateTexture(this, data, dirtyMask);
}

void PTexture::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    renderInterface->releaseTextureData(data);
}

void PTexture::freeBlock(PTextureImageBlock& block)
{
    // The entry itself stays in the array with null data and size 0; callers then overwrite it or
    // free the whole array.
    if (block.data)
        localDataManager->freeLocalData(this, block.data);
    block.data = nullptr;
    block.size = 0;
}

const PTextureImageBlock* PTexture::findImageBlock(const PTextureImageBlockType* type) const
{
    for (uint32_t i = 0; i < m_blockCount; ++i)
        if (m_blocks[i].type == type)
            return &m_blocks[i];
    return nullptr;
}

PResult PTexture::addImageBlock(PTextureImageBlockType* type, void* data, uint32_t size)
{
    // On P_OK the texture owns the data; on an error it still belongs to the caller. A type can
    // occur once, so replacing a block takes removeImageBlocks() first.
    if (findImageBlock(type))
        return P_ERR_NAME_EXISTS;
    // The new array is filled before the old one is freed, so a failed allocation leaves the
    // texture as it was. Pointers obtained from findImageBlock() are stale after a successful
    // call.
    auto* blocks = static_cast<PTextureImageBlock*>(alignedMalloc16(sizeof(PTextureImageBlock) * (m_blockCount + 1)));
    if (!blocks)
        return P_ERR_OUT_OF_MEMORY;
    if (m_blockCount)
        std::memcpy(blocks, m_blocks, sizeof(PTextureImageBlock) * m_blockCount);
    blocks[m_blockCount] = {type, data, size};
    alignedFree(m_blocks);
    m_blocks = blocks;
    ++m_blockCount;
    return P_OK;
}

void PTexture::removeImageBlocks(PTextureImageBlockType* type)
{
    // The last entry fills the gap, and i does not advance, so that the moved entry is tested too.
    // The order of the blocks is therefore not kept.
    for (uint32_t i = 0; i < m_blockCount;) {
        if (m_blocks[i].type != type) {
            ++i;
            continue;
        }
        freeBlock(m_blocks[i]);
        m_blocks[i] = m_blocks[--m_blockCount];
    }
    // An emptied array is freed at once, so that a count of 0 goes with a null pointer.
    if (m_blockCount == 0) {
        alignedFree(m_blocks);
        m_blocks = nullptr;
    }
}

uint64_t PTexture::getLevelSize(uint32_t level) const
{
    return computeLevelSize(m_width, m_height, m_depth, m_format, level);
}

uint64_t PTexture::getLocalDataSize() const
{
    return computeMipChainSize(m_width, m_height, m_depth, m_format, m_mipLevels);
}

void* PTexture::getFaceLevelData(uint32_t face, uint32_t level) const
{
    // m_mipLevels counts the levels below level 0, so it is itself a valid level number.
    if (level > m_mipLevels)
        return nullptr;
    const PTextureImageBlock* block = findImageBlock(getFaceBlockType(face));
    if (!block || !block->data)
        return nullptr;
    // Blocks may come from files; a level that does not fit its block is not handed out.
    const uint64_t offset = computeMipChainSize(m_width, m_height, m_depth, m_format, level) - getLevelSize(level);
    // The offset is the chain up to this level less the level itself: in a 4 x 4 u8x4 texture
    // level 1 starts at 80 - 16 = 64 and needs a block of at least 80 bytes.
    if (offset + getLevelSize(level) > block->size)
        return nullptr;
    return static_cast<uint8_t*>(block->data) + offset;
}

void* PTexture::getLevelData(uint32_t level) const
{
    return getFaceLevelData(0, level);
}

uint32_t PTexture::getRawBlockSize(uint32_t level) const
{
    if (level > m_mipLevels)
        return 0;
    const PTextureImageBlock* block = findImageBlock(getFaceBlockType(0));
    return block ? block->size : 0;
}

PResult PTexture::createLocalData()
{
    const uint64_t size = getLocalDataSize();
    const uint64_t faceSize = size / faceCount();
    // Blocks store their size in 32 bits, so the 64-bit total is refused here before it is
    // narrowed below.
    if (size > 0xFFFFFFFFu)
        return P_ERR_OUT_OF_MEMORY;
    void* blocks[6] = {};
    for (uint32_t face = 0; face < faceCount(); ++face) {
        const uint64_t bytes = face == 0 ? size : faceSize;
        // An empty image still gets one byte, so a null pointer here can only mean a failed
        // allocation.
        blocks[face] = alignedMalloc16(bytes ? bytes : 1);
        if (!blocks[face]) {
            for (void* block : blocks)
                alignedFree(block);
            return P_ERR_OUT_OF_MEMORY;
        }
        std::memset(blocks[face], 0, bytes);
    }
    // The old blocks go only after memory for all faces has been obtained, so running out in the
    // loop above leaves the existing texels in place.
    for (uint32_t face = 0; face < faceCount(); ++face) {
        PTextureImageBlockType* type = getFaceBlockType(face);
        removeImageBlocks(type);
        PResult result = addImageBlock(type, blocks[face], static_cast<uint32_t>(face == 0 ? size : faceSize));
        if (result != P_OK) {
            // Faces before this one already belong to the texture, while this one and the rest are
            // still owned here and must be freed.
            for (uint32_t rest = face; rest < faceCount(); ++rest)
                alignedFree(blocks[rest]);
            return result;
        }
    }
    return P_OK;
}

void PTexture::releaseLocalData()
{
    // Blocks of every type go, not just the faces; the format and dimensions stay as they are.
    for (uint32_t i = 0; i < m_blockCount; ++i)
        freeBlock(m_blocks[i]);
    alignedFree(m_blocks);
    m_blocks = nullptr;
    m_blockCount = 0;
}

void PTexture::updateEffectiveMipCount()
{
    // The result depends on the dimensions, the stored level count and the automipmap flag, so
    // this has to run after a change to any of them. A 256 x 64 texture with automipmap gets 8,
    // whatever m_mipLevels holds.
    m_effectiveMipCount = isAutoMipmap() ? computeFullMipCount(m_width, m_height, m_depth) : m_mipLevels;
}

void PTexture::setTextureFlag(uint32_t flag, bool set)
{
    m_textureFlags = set ? (m_textureFlags | flag) : (m_textureFlags & ~flag);
}

PResult PTexture::setFormat(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t mipLevels,
                            bool allocateLocal)
{
    const uint32_t largest = std::max({width, height, depth});
    // The last level must still have a texel along the largest side: a side of 8 allows mipLevels
    // up to 3, since 8 >> 4 is 0. Dimensions that are all zero fail for the same reason. The test
    // against 32 comes first and keeps the shift in its defined range.
    if (mipLevels >= 32 || (uint64_t(largest) >> mipLevels) == 0)
        return P_ERR_OUT_OF_RANGE;
    // An unchanged format neither allocates nor marks anything dirty, so a repeated call does not
    // bring back texels that were released.
    if (width == m_width && height == m_height && depth == m_depth && format == m_format && mipLevels == m_mipLevels)
        return P_OK;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_format = format;
    m_mipLevels = mipLevels;
    m_bitsPerTexel = getTexelFormatBits(format);
    updateEffectiveMipCount();
    // createLocalData() takes its sizes from the members, so these are set first. It replaces the
    // face blocks with zeroed ones and leaves blocks of other types in the texture.
    if (allocateLocal && keepsLocalData()) {
        PResult result = createLocalData();
        if (result != P_OK)
            return result;
    }
    markDirty(DIRTY_FORMAT);
    return P_OK;
}

void PTexture::setMinFilter(uint32_t value)
{
    m_minFilter = value;
    markDirty(DIRTY_SAMPLING);
}

void PTexture::setMagFilter(uint32_t value)
{
    // Magnification has no mipmapped filters, so a larger value is dropped without an error and
    // nothing is marked dirty.
    if (value > FILTER_LINEAR)
        return;
    m_magFilter = value;
    markDirty(DIRTY_SAMPLING);
}

void PTexture::setWrapS(uint32_t value)
{
    m_wrap[0] = value;
    markDirty(DIRTY_SAMPLING);
}

void PTexture::setWrapT(uint32_t value)
{
    m_wrap[1] = value;
    markDirty(DIRTY_SAMPLING);
}

void PTexture::setWrapR(uint32_t value)
{
    m_wrap[2] = value;
    markDirty(DIRTY_SAMPLING);
}

void PTexture::setAutoMipmap(bool enable)
{
    setTextureFlag(FLAG_AUTOMIPMAP, enable);
    // The flag decides whether the full chain or the stored level count is in effect, so the count
    // is worked out again after the switch.
    updateEffectiveMipCount();
    markDirty(DIRTY_SAMPLING);
}

void PTexture::setEnableCompare(bool enable)
{
    setTextureFlag(FLAG_ENABLE_COMPARE, enable);
    markDirty(DIRTY_SAMPLING);
}

void PTexture::setEnableVertexTexture(bool enable)
{
    setTextureFlag(FLAG_ENABLE_VERTEX_TEXTURE, enable);
    markDirty(DIRTY_SAMPLING);
}

void PTexture::setResolveMSAA(bool enable)
{
    setTextureFlag(FLAG_RESOLVE_MSAA, enable);
    markDirty(DIRTY_SAMPLING);
}

void PTexture::setGammaRemap(bool red, bool green, bool blue, bool alpha)
{
    setTextureFlag(FLAG_GAMMA_REMAP_R, red);
    setTextureFlag(FLAG_GAMMA_REMAP_G, green);
    setTextureFlag(FLAG_GAMMA_REMAP_B, blue);
    setTextureFlag(FLAG_GAMMA_REMAP_A, alpha);
    markDirty(DIRTY_SAMPLING);
}

PResult PTexture::makeRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t filter)
{
    setFlag(IS_RENDER_TARGET, true);
    // The texels are released and the flag cleared before setFormat(), which allocates memory for
    // textures that keep local data.
    if (keepsLocalData()) {
        releaseLocalData();
        setFlag(LOCAL_DATA, false);
    }
    setTextureFlag(FLAG_AUTOMIPMAP, false);
    // Needed here as well, because setFormat() returns early, without this step, when the format
    // is unchanged.
    updateEffectiveMipCount();
    PResult result = setFormat(width, height, 1, format, 0, true);
    // Sampling state is set even when setFormat() failed; its error is still what the caller
    // receives. A mipmapped filter applies to minification only, and m_magFilter then keeps its
    // value.
    m_minFilter = filter;
    if (filter <= FILTER_LINEAR)
        m_magFilter = filter;
    m_wrap[0] = m_wrap[1] = WRAP_CLAMP_TO_EDGE;
    markDirty(DIRTY_SAMPLING);
    return result;
}

// ---- flipping -----------------------------------------------------------------------------------

PResult PTexture::flipFace(uint32_t face, bool allowBlocks)
{
    const bool blocks = isBlockFormat(m_format);
    if (blocks && !allowBlocks)
        return P_ERR_INVALID_ARGUMENT;
    for (uint32_t level = 0; level <= m_mipLevels; ++level) {
        auto* data = static_cast<uint8_t*>(getFaceLevelData(face, level));
        // Levels without memory are passed over, so a texture with no local texels still ends in
        // P_OK and is marked dirty.
        if (!data)
            continue;
        const uint32_t w = getLevelDimension(m_width, level), h = getLevelDimension(m_height, level);
        const uint32_t d = getLevelDimension(m_depth, level);
        if (!blocks) {
            const uint32_t rowBytes = uint32_t(uint64_t(w) * m_bitsPerTexel / 8);
            for (uint32_t slice = 0; slice < d; ++slice)
                reverseRows(data + size_t(slice) * rowBytes * h, rowBytes, h);
            continue;
        }
        const uint32_t bytes = blockBytes(m_format);
        // A width of 10 takes (10 + 3) / 4 = 3 blocks. Rows of blocks are reversed first and then
        // the four texel rows inside each block; either step alone would leave the picture
        // scrambled.
        const uint32_t across = (w + 3) / 4, down = (h + 3) / 4;
        const uint32_t rowBytes = across * bytes;
        for (uint32_t slice = 0; slice < d; ++slice) {
            uint8_t* sliceData = data + size_t(slice) * rowBytes * down;
            reverseRows(sliceData, rowBytes, down);
            for (uint32_t i = 0; i < across * down; ++i)
                flipBlock(sliceData + size_t(i) * bytes, m_format);
        }
    }
    markDirty(DIRTY_CONTENT);
    return P_OK;
}

PResult PTexture::flipVertical()
{
    return flipFace(0, true);
}

// ---- scene files --------------------------------------------------------------------------------

PResult PTexture::read(PParser* parser)
{
    // Every attribute is taken before the bound part moves the parser on.
    const char* formatName = nullptr;
    // A missing depth attribute means 1, in step with write(), which leaves out a depth of 1.
    int32_t width = 0, height = 0, depth = 1;
    if (!parser->readStringAttribute(TEXTURE_texelFormat, &formatName) || !formatName ||
        !parser->getAttribute(TEXTURE_width, &width) || !parser->getAttribute(TEXTURE_height, &height))
        return P_ERR_CORRUPT_DATA;
    const uint32_t format = findTexelFormat(formatName);
    parser->getAttribute(TEXTURE_depth, &depth);
    if (format == P_TEXEL_NONE || width < 0 || height < 0 || depth < 0)
        return P_ERR_CORRUPT_DATA;

    int32_t value = 0;
    // This helper and the next leave the member as it is when the attribute is missing.
    auto flagAttribute = [&](int32_t index, uint32_t flag) {
        if (parser->getAttribute(index, &value))
            setTextureFlag(flag, value != 0);
    };
    auto unsignedAttribute = [&](int32_t index, uint32_t* out) {
        if (parser->getAttribute(index, &value))
            *out = static_cast<uint32_t>(value);
    };
    flagAttribute(TEXTURE_transient, FLAG_TRANSIENT);
    flagAttribute(TEXTURE_enableCompare, FLAG_ENABLE_COMPARE);
    flagAttribute(TEXTURE_enableVertexTexture, FLAG_ENABLE_VERTEX_TEXTURE);
    flagAttribute(TEXTURE_resolveMSAA, FLAG_RESOLVE_MSAA);
    unsignedAttribute(TEXTURE_borderColor, &borderColor);
    parser->getAttribute(TEXTURE_lodBias, &lodBias);
    parser->getAttribute(TEXTURE_maxAnisotropy, &maxAnisotropy);
    unsignedAttribute(TEXTURE_wrapS, &m_wrap[0]);
    unsignedAttribute(TEXTURE_wrapT, &m_wrap[1]);
    unsignedAttribute(TEXTURE_wrapR, &m_wrap[2]);
    unsignedAttribute(TEXTURE_minFilter, &m_minFilter);
    if (parser->getAttribute(TEXTURE_magFilter, &value) && (value == 0 || value == 1))
        m_magFilter = static_cast<uint32_t>(value);
    const int32_t gammaIndexes[4] = {TEXTURE_gammaRemapR, TEXTURE_gammaRemapG, TEXTURE_gammaRemapB,
                                     TEXTURE_gammaRemapA};
    // The shift relies on the four flags being neighbouring bits in the order red, green, blue,
    // alpha. Unlike the flags above, a missing attribute clears the bit here.
    for (int i = 0; i < 4; ++i)
        setTextureFlag(FLAG_GAMMA_REMAP_R << i, parser->getAttribute(gammaIndexes[i], &value) && value != 0);
    // Automipmap is on unless the file turns it off.
    setTextureFlag(FLAG_AUTOMIPMAP, !parser->getAttribute(TEXTURE_automipmap, &value) || value != 0);
    int32_t levels = 0;
    // write() leaves the level count out for automipmapped textures, so its absence forces the
    // flag on, even against an explicit 0, with no stored levels below level 0.
    if (!parser->getAttribute(TEXTURE_numberMipMapLevels, &levels)) {
        setTextureFlag(FLAG_AUTOMIPMAP, true);
        levels = 0;
    }
    unsignedAttribute(TEXTURE_msaaType, &msaaType);
    int32_t blockCount = 0;
    parser->getAttribute(TEXTURE_imageBlockCount, &blockCount);
    if (levels < 0 || blockCount < 0)
        return P_ERR_CORRUPT_DATA;
    // The texture's memory is made from these numbers before any texel is read, and a texture may
    // be stored without its texels: sizes are held to what a device of this class can make, and
    // every image block is an element of its own.
    if (static_cast<uint32_t>(width) > MAXIMUM_FILE_DIMENSION || static_cast<uint32_t>(height) > MAXIMUM_FILE_DIMENSION ||
        static_cast<uint32_t>(depth) > MAXIMUM_FILE_DEPTH ||
        !elementCanHold(parser, static_cast<uint64_t>(blockCount), PSceneParser::MINIMUM_ELEMENT_BYTES))
        return P_ERR_CORRUPT_DATA;
    // Level counts of 32 and above pass by this test because setFormat() refuses them. The chain
    // size is that of one face, hence the factor faceCount().
    if (levels < 32 && computeMipChainSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                           static_cast<uint32_t>(depth), format, static_cast<uint32_t>(levels)) *
                               faceCount() > MAXIMUM_FILE_DATA_SIZE)
        return P_ERR_CORRUPT_DATA;

    PResult result = PRenderInterfaceBound::read(parser);
    if (result != P_OK)
        return result;
    // A failed format is reported once the element has been read to its end.
    const PResult formatResult = setFormat(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                           static_cast<uint32_t>(depth), format, static_cast<uint32_t>(levels), true);

    // Texels may come as image elements, one per face, or as typed blocks, which is the form
    // write() produces. In the second case the empty face 0 block that setFormat() may have made
    // is dropped, and a "Raw" block among those that follow can supply it again.
    if (parser->currentElement() == &Element::TEXTUREIMAGE) {
        for (uint32_t face = 0; face < faceCount() && result == P_OK; ++face)
            result = readLevels(parser, face);
    } else {
        removeImageBlocks(getFaceBlockType(0));
    }
    if (result == P_OK)
        result = readImageBlocks(parser, static_cast<uint32_t>(blockCount));
    // An error met while reading takes precedence over a failed format.
    return result == P_OK ? formatResult : result;
}

PResult PTexture::readLevels(PParser* parser, uint32_t face)
{
    if (parser->currentElement() != &Element::TEXTUREIMAGE)
        return P_ERR_CORRUPT_DATA;
    // The texels of a transient texture, or of one that keeps no local data, are read but not
    // stored.
    const bool keep = !isTransient() && keepsLocalData();
    // Levels the texture does not keep are still read (into scratch memory) to reach what follows.
    auto readLevel = [&](uint32_t level) -> PResult {
        const uint64_t size = getLevelSize(level);
        void* data = keep ? getFaceLevelData(face, level) : nullptr;
        // A level has either its place in the face block or a scratch buffer. Sizes beyond 32 bits
        // get neither, which ends in P_ERR_OUT_OF_MEMORY before the cast below could cut them
        // short.
        void* scratch = data || size > 0xFFFFFFFFu ? nullptr : alignedMalloc16(size ? size : 1);
        if (!data && !scratch)
            return P_ERR_OUT_OF_MEMORY;
        // Going through the face type's own function applies the element width of the format,
        // which readBytes() would not.
        PResult result = getFaceBlockType(face)->read(parser, this, data ? data : scratch, static_cast<uint32_t>(size));
        alignedFree(scratch);
        return result;
    };
    PResult result = readLevel(0);
    if (result != P_OK)
        return result;
    parser->nextElement(true);
    // With automipmap only level 0 is in the file. Otherwise exactly m_mipLevels mipmap elements
    // must follow in order, and the end of the image element after them.
    if (!isAutoMipmap()) {
        for (uint32_t level = 1; level <= m_mipLevels; ++level) {
            if (parser->currentElement() != &Element::TEXTUREMIPMAP)
                return P_ERR_CORRUPT_DATA;
            result = readLevel(level);
            if (result != P_OK)
                return result;
            parser->skipPastElement();
        }
    }
    // A leftover child, such as one mipmap too many, is treated as corrupt, because the next face
    // or block could no longer be found where it is expected.
    if (!parser->isAtEnd())
        return P_ERR_CORRUPT_DATA;
    parser->nextElement(true);
    return P_OK;
}

PResult PTexture::readImageBlocks(PParser* parser, uint32_t count)
{
    for (uint32_t n = 0; n < count; ++n) {
        if (parser->currentElement() != &Element::TEXTUREIMAGEBLOCK)
            return P_ERR_CORRUPT_DATA;
        const char* typeName = nullptr;
        int32_t size = 0;
        // The size comes from the file, so a negative one, or one that elementCanHold() turns
        // down, is refused before memory is requested for it.
        if (!parser->readStringAttribute(Attr::TEXTUREIMAGEBLOCK_typename, &typeName) || !typeName ||
            !parser->getAttribute(Attr::TEXTUREIMAGEBLOCK_size, &size) || size < 0 ||
            !elementCanHold(parser, static_cast<uint64_t>(size), 1))
            return P_ERR_CORRUPT_DATA;
        // Null is not an error here: the contents still have to be read so that the parser reaches
        // the next block.
        PTextureImageBlockType* type = findOrCreateImageBlockType(typeName);
        void* data = size ? alignedMalloc16(static_cast<uint32_t>(size)) : nullptr;
        if (size && !data)
            return P_ERR_OUT_OF_MEMORY;
        parser->nextElement(true);
        PResult result = P_OK;
        if (parser->currentElement() == &Element::TEXTUREIMAGEBLOCKDATA) {
            if (data) {
                // Unknown types and types without a read function are taken as plain bytes.
                PTextureImageBlockType::ReadFunction read = type && type->read ? type->read : readBytes;
                result = read(parser, this, data, static_cast<uint32_t>(size));
            }
            if (result == P_OK)
                parser->skipPastElement();
        }
        if (result == P_OK && !parser->isAtEnd())
            result = P_ERR_CORRUPT_DATA;
        // Up to the end of the loop body the buffer belongs to this method, so each way out before
        // addImageBlock() succeeds has to free it.
        if (result != P_OK) {
            alignedFree(data);
            return result;
        }
        parser->nextElement(true);
        // Blocks of types this engine does not keep are read and dropped, as are empty ones.
        if (!type || !data) {
            alignedFree(data);
            continue;
        }
        // Clearing the type first lets a file block replace the one setFormat() made, and lets the
        // last of several blocks of one type win instead of failing with P_ERR_NAME_EXISTS.
        removeImageBlocks(type);
        result = addImageBlock(type, data, static_cast<uint32_t>(size));
        if (result != P_OK) {
            alignedFree(data);
            return result;
        }
    }
    return P_OK;
}

PResult PTexture::write(PParser* parser)
{
    PResult result = P_OK;
    // The helpers do nothing once result holds an error, so the long run of calls below stops
    // writing at the first failure and returns that code.
    auto integer = [&](int32_t index, int32_t value) {
        if (result == P_OK)
            result = parser->writeAttribute(index, P_ATTR_INT, &value);
    };
    auto real = [&](int32_t index, float value) {
        if (result == P_OK)
            result = parser->writeAttribute(index, P_ATTR_FLOAT, &value);
    };
    auto flag = [&](uint32_t bit) { return (m_textureFlags & bit) ? 1 : 0; };
    integer(TEXTURE_width, static_cast<int32_t>(m_width));
    integer(TEXTURE_height, static_cast<int32_t>(m_height));
    if (m_depth != 1)
        integer(TEXTURE_depth, static_cast<int32_t>(m_depth));
    if (result == P_OK) {
        // A format without a name is written as "unknown", which is not in the name table, so
        // read() rejects it as corrupt.
        const char* name = getTexelFormatName(m_format);
        result = parser->writeAttribute(TEXTURE_texelFormat, P_ATTR_STRING, name ? name : "unknown");
    }
    integer(TEXTURE_transient, flag(FLAG_TRANSIENT));
    if (m_textureFlags & FLAG_ENABLE_COMPARE)
        integer(TEXTURE_enableCompare, 1);
    if (m_textureFlags & FLAG_ENABLE_VERTEX_TEXTURE)
        integer(TEXTURE_enableVertexTexture, 1);
    if (m_textureFlags & FLAG_RESOLVE_MSAA)
        integer(TEXTURE_resolveMSAA, 1);
    if (borderColor != 0)
        integer(TEXTURE_borderColor, static_cast<int32_t>(borderColor));
    if (maxAnisotropy != 1.0f)
        real(TEXTURE_maxAnisotropy, maxAnisotropy);
    if (lodBias != 0.0f)
        real(TEXTURE_lodBias, lodBias);
    if (msaaType != 0)
        integer(TEXTURE_msaaType, static_cast<int32_t>(msaaType));
    integer(TEXTURE_wrapS, static_cast<int32_t>(m_wrap[0]));
    integer(TEXTURE_wrapT, static_cast<int32_t>(m_wrap[1]));
    integer(TEXTURE_wrapR, static_cast<int32_t>(m_wrap[2]));
    integer(TEXTURE_minFilter, static_cast<int32_t>(m_minFilter));
    integer(TEXTURE_magFilter, static_cast<int32_t>(m_magFilter));
    integer(TEXTURE_gammaRemapR, flag(FLAG_GAMMA_REMAP_R));
    integer(TEXTURE_gammaRemapG, flag(FLAG_GAMMA_REMAP_G));
    integer(TEXTURE_gammaRemapB, flag(FLAG_GAMMA_REMAP_B));
    integer(TEXTURE_gammaRemapA, flag(FLAG_GAMMA_REMAP_A));
    integer(TEXTURE_automipmap, flag(FLAG_AUTOMIPMAP));
    // Omitted for automipmap, where read() takes a missing count as no stored levels.
    if (!isAutoMipmap())
        integer(TEXTURE_numberMipMapLevels, static_cast<int32_t>(m_mipLevels));
    // This has to equal the number of elements written by the loop below, since readImageBlocks()
    // counts on it.
    integer(TEXTURE_imageBlockCount, static_cast<int32_t>(m_blockCount));
    // The base part comes after the last attribute and before the first child element, the same
    // place at which read() calls its base.
    if (result == P_OK)
        result = PRenderInterfaceBound::write(parser);

    for (uint32_t i = 0; i < m_blockCount && result == P_OK; ++i) {
        const PTextureImageBlock& block = m_blocks[i];
        result = parser->beginElement(&Element::TEXTUREIMAGEBLOCK);
        if (result == P_OK)
            result = parser->writeAttribute(TEXTUREIMAGEBLOCK_typename, P_ATTR_STRING, block.type->name);
        integer(TEXTUREIMAGEBLOCK_size, static_cast<int32_t>(block.size));
        if (result == P_OK)
            result = parser->beginElement(&Element::TEXTUREIMAGEBLOCKDATA);
        // A block without data still gets both elements, so the structure and the count stay true.
        // Types with no write function go out as bytes.
        if (result == P_OK && block.size && block.data)
            result = (block.type->write ? block.type->write : writeBytes)(parser, this, block.data, block.size);
        if (result == P_OK)
            result = parser->endElement(&Element::TEXTUREIMAGEBLOCKDATA);
        if (result == P_OK)
            result = parser->endElement(&Element::TEXTUREIMAGEBLOCK);
    }
    return result;
}

PResult PTexture::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PRenderInterfaceBound::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    // The cast is unchecked: the target must be a PTexture or derived from it.
    auto* clone = static_cast<PTexture*>(target);
    // The clone's own blocks go first; otherwise addImageBlock() would fail on a type the clone
    // already has.
    clone->releaseLocalData();
    clone->m_width = m_width;
    clone->m_height = m_height;
    clone->m_depth = m_depth;
    clone->m_format = m_format;
    clone->m_bitsPerTexel = m_bitsPerTexel;
    clone->m_mipLevels = m_mipLevels;
    clone->m_effectiveMipCount = m_effectiveMipCount;
    clone->m_minFilter = m_minFilter;
    if (m_magFilter <= FILTER_LINEAR)
        clone->m_magFilter = m_magFilter;
    std::memcpy(clone->m_wrap, m_wrap, sizeof(m_wrap));
    clone->msaaType = msaaType;
    clone->m_textureFlags = m_textureFlags;
    clone->maxMipLevel = maxMipLevel;
    clone->maxAnisotropy = maxAnisotropy;
    clone->lodBias = lodBias;
    clone->borderColor = borderColor;
    for (uint32_t i = 0; i < m_blockCount && result == P_OK; ++i) {
        const PTextureImageBlock& block = m_blocks[i];
        // The texels are copied, so clone and source can be changed or destroyed separately, while
        // the block types are shared by pointer. After an error the clone keeps the blocks copied
        // so far.
        void* copy = block.size ? alignedMalloc16(block.size) : nullptr;
        if (block.size && !copy)
            return P_ERR_OUT_OF_MEMORY;
        if (copy)
            std::memcpy(copy, block.data, block.size);
        result = clone->addImageBlock(block.type, copy, block.size);
        if (result != P_OK)
            alignedFree(copy);
    }
    clone->markDirty(DIRTY_FORMAT);
    return result;
}

// ---- cube maps ----------------------------------------------------------------------------------

PCubeMapTexture::PCubeMapTexture(PDatabase* database, const char* name) : PTexture(database, name)
{
    // Clamping keeps filtering at the border of a face from wrapping round to its opposite side.
    m_wrap[0] = m_wrap[1] = m_wrap[2] = WRAP_CLAMP_TO_EDGE;
}

uint64_t PCubeMapTexture::getLocalDataSize() const
{
    // The total for all faces; createLocalData() divides it by faceCount() to get the size of one.
    return 6 * PTexture::getLocalDataSize();
}

void* PCubeMapTexture::getLevelData(uint32_t) const
{
    // A level of a cube map exists once per face, so there is no single pointer to give;
    // getFaceLevelData() takes the face as well.
    return nullptr;
}

PResult PCubeMapTexture::flipVertical()
{
    // Compressed formats are refused before any face is touched, so the result of flipFace() in
    // the loop needs no check.
    if (isBlockFormat(m_format))
        return P_ERR_INVALID_ARGUMENT;
    for (uint32_t face = 0; face < 6; ++face)
        flipFace(face, false);
    return P_OK;
}

PResult PCubeMapTexture::mirrorHorizontal()
{
    const bool blocks = isBlockFormat(m_format);
    const uint32_t texelBytes = m_bitsPerTexel / 8;
    // A format with 0 bits per texel, such as P_TEXEL_NONE, is turned down here along with other
    // sizes not in the list. Compressed formats skip the test because they are handled by block.
    if (!blocks && (m_bitsPerTexel % 8 != 0 ||
                    !(texelBytes == 1 || texelBytes == 2 || texelBytes == 3 || texelBytes == 4 || texelBytes == 8 ||
                      texelBytes == 16)))
        return P_ERR_INVALID_ARGUMENT;
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level <= m_mipLevels; ++level) {
            auto* data = static_cast<uint8_t*>(getFaceLevelData(face, level));
            if (!data)
                continue;
            const uint32_t w = getLevelDimension(m_width, level), h = getLevelDimension(m_height, level);
            if (!blocks) {
                // Each row is reversed in place by whole texels: with u8x3 and a width of 4, bytes
                // 0 to 2 trade with bytes 9 to 11.
                for (uint32_t row = 0; row < h; ++row)
                    reverseElements(data + size_t(row) * w * texelBytes, texelBytes, w);
                continue;
            }
            const uint32_t bytes = blockBytes(m_format);
            const uint32_t across = (w + 3) / 4, down = (h + 3) / 4;
            for (uint32_t row = 0; row < down; ++row) {
                uint8_t* rowData = data + size_t(row) * across * bytes;
                // Blocks change places along the row and are then mirrored inside. In an 8 texel
                // wide dxt1 row, the two 8-byte blocks swap, and the index bytes of each are
                // reversed.
                reverseElements(rowData, bytes, across);
                for (uint32_t i = 0; i < across; ++i)
                    mirrorBlock(rowData + size_t(i) * bytes, m_format);
            }
        }
    }
    // Mirroring left to right also turns the X axis round, so the +X and -X images trade places.
    return swapFaces(0, 1);
}

PResult PCubeMapTexture::swapFaces(uint32_t faceA, uint32_t faceB)
{
    if (faceA >= 6 || faceB >= 6)
        return P_ERR_INVALID_ARGUMENT;
    PTextureImageBlockType* typeA = getFaceBlockType(faceA);
    PTextureImageBlockType* typeB = getFaceBlockType(faceB);
    // Only the type pointers change and no texels are copied. The else keeps a block just given
    // typeB from being turned back, and a face with no block leaves the other one without a block
    // after the swap. Equal faces change nothing.
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        if (m_blocks[i].type == typeA)
            m_blocks[i].type = typeB;
        else if (m_blocks[i].type == typeB)
            m_blocks[i].type = typeA;
    }
    markDirty(dirtyFace(faceA) | dirtyFace(faceB));
    return P_OK;
}

// ---- creation -----------------------------------------------------------------------------------

namespace {

template <class T>
T* createNamed(PDatabase* database, const char* name, PResult* error)
{
    // Callers may pass a null error; the code then goes to this local, so the rest needs no
    // further test.
    PResult ignored;
    PResult& code = error ? *error : ignored;
    if (!database) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    // The type record picks the class that is created, which is what makes the downcast to T
    // valid.
    return static_cast<T*>(database->createNewObject(&T::s_typeRecord, name, &code));
}

} // namespace

PTexture* createTexture(PDatabase* database, const char* name, PResult* error)
{
    return createNamed<PTexture>(database, name, error);
}

PCubeMapTexture* createCubeMapTexture(PDatabase* database, const char* name, PResult* error)
{
    return createNamed<PCubeMapTexture>(database, name, error);
}

} // namespace ZEMA
