// Device data of bound objects: vertex and index buffers, textures, and the vertex declarations of
// render instances; their locks; the dynamic buffers the game fills each frame.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "PCoreD3DBoundData.h"
#include "PCoreD3DConversions.h"
#include "PCoreD3DFormats.h"
#include "PCoreD3DRenderInterface.h"
#include "d3dx9tex.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"

namespace ZEMA {

namespace {

// Drops the reference held by the pointer and nulls it, so that a later release or a test for an
// existing object finds nothing. The pointer is taken by reference, which is why the binding's own
// member is cleared; null is accepted.
template <typename T>
void releaseAndClear(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

// Bit 1 of a dirty mask: the device resource must be made again.
constexpr uint32_t DIRTY_RECREATE = 0x2;

// Reads one index of 1 or 2 bytes, and takes any other width as 4. `index` counts indices, not
// bytes: index 3 at 2 bytes starts at byte 6. memcpy keeps the wider reads valid when the source
// is not aligned.
uint32_t readIndex(const uint8_t* input, uint32_t index, uint32_t bytes)
{
    switch (bytes) {
    case 1: return input[index];
    case 2: {
        uint16_t value;
        std::memcpy(&value, input + index * 2, 2);
        return value;
    }
    default: {
        uint32_t value;
        std::memcpy(&value, input + index * 4, 4);
        return value;
    }
    }
}

// Writes the two widths a Direct3D 9 index buffer can have. At 2 bytes only the low 16 bits of the
// value are kept; any other width writes 4.
void writeIndex(uint8_t* output, uint32_t index, uint32_t bytes, uint32_t value)
{
    if (bytes == 2) {
        const auto narrow = static_cast<uint16_t>(value);
        std::memcpy(output + index * 2, &narrow, 2);
    } else {
        std::memcpy(output + index * 4, &value, 4);
    }
}

// A null format is refused here too, so callers may read the format's id and byte size once this
// has returned true.
bool isIndexFormat(const PTypeInfo* format)
{
    return format && (format->id == P_TYPE_UINT || format->id == P_TYPE_USHORT || format->id == P_TYPE_UCHAR);
}

// updateTexture uses this to choose between depth-stencil and colour target usage, and to leave
// depth targets without a multisampled surface.
bool isDepthTexel(uint32_t format)
{
    return format == P_TEXEL_DEPTH16 || format == P_TEXEL_DEPTH24 || format == P_TEXEL_DEPTH32;
}

// One level (or one volume slice) of texels into locked memory, row by row.
void copyLevel(uint32_t format, uint32_t bits, const uint8_t* source, uint32_t width, uint32_t height, uint8_t* target,
               int32_t pitch)
{
    // Compressed texels are stored as 4x4 blocks, so a row here is a row of blocks and partial
    // blocks count as whole ones. A DXT1 level 10 texels wide has (10 + 3) / 4 = 3 blocks, or 24
    // bytes a row; 6 texels of height make 2 such rows.
    if (isBlockFormat(format)) {
        const uint32_t rowBytes = ((width + 3) / 4) * (format == P_TEXEL_DXT1 ? 8u : 16u);
        for (uint32_t row = 0; row < (height + 3) / 4; ++row)
            std::memcpy(target + static_cast<ptrdiff_t>(row) * pitch, source + static_cast<size_t>(row) * rowBytes,
                        rowBytes);
        return;
    }
    // The source rows are packed without gaps, while the target rows lie `pitch` bytes apart, so
    // the two advance separately. A row of 5 texels at 24 bits takes 15 source bytes but 20 target
    // bytes once convertTexels has widened it.
    const uint32_t rowBytes = width * bits / 8;
    for (uint32_t row = 0; row < height; ++row)
        convertTexels(format, source + static_cast<size_t>(row) * rowBytes, target + static_cast<ptrdiff_t>(row) * pitch,
                      width, rowBytes);
}

// Bytes of one level of one face in the engine's local data.
uint64_t levelBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t depth)
{
    return computeLevelSize(width, height, depth, format, 0);
}

}  // namespace

// ---- conversions ----------------------------------------------------------------------------------

uint32_t convertRestartIndices(const void* input, uint32_t count, uint32_t inBytes, uint32_t restart, void* output,
                               uint32_t outBytes)
{
    // Turns a triangle strip with restart markers into one plain strip by putting degenerate
    // triangles, which repeat an index and draw nothing, between the pieces. A restart is dropped
    // and at most three indices take its place, so the output needs room for `count` plus two more
    // per restart; updateIndexBuffer sizes its buffer that way. The return value is the number of
    // indices written, not bytes.
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    uint32_t written = 0;
    // True while the number of indices written so far is odd. Winding alternates along a strip, so
    // each new piece has to begin at an even position to keep its facing.
    bool parity = false;
    bool haveLast = false;
    uint32_t last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = readIndex(in, i, inBytes);
        if (value != restart) {
            writeIndex(out, written++, outBytes, value);
            last = value;
            haveLast = true;
            parity = !parity;
            continue;
        }
        // A restart at either end, at the head of a run of them or before any index joins nothing.
        if (i == 0 || i + 1 == count || !haveLast || readIndex(in, i + 1, inBytes) == restart) continue;
        // Reading one past `i` is within the input, because a restart in the last place was
        // skipped above.
        const uint32_t next = readIndex(in, i + 1, inBytes);
        // After an odd count three indices are needed to reach an even position: 0 1 2 R 3 4 5
        // becomes 0 1 2 2 2 3 3 4 5, and the second piece starts at position 6. After an even
        // count two are enough: 0 1 2 3 R 4 5 6 becomes 0 1 2 3 3 4 4 5 6.
        if (parity) {
            writeIndex(out, written++, outBytes, last);
            writeIndex(out, written++, outBytes, last);
            writeIndex(out, written++, outBytes, next);
            parity = !parity;
        } else {
            writeIndex(out, written++, outBytes, last);
            writeIndex(out, written++, outBytes, next);
        }
    }
    return written;
}

void convertTexels(uint32_t engineFormat, const uint8_t* source, uint8_t* destination, uint32_t texelCount,
                   uint32_t byteCount)
{
    // Converts one row of texels from the engine's byte layout to the device's. `byteCount`
    // matters only to the plain copy in the default case; the others count texels. Source and
    // destination must not overlap, since the swaps write a byte before its old value would have
    // been read.
    switch (engineFormat) {
    case P_TEXEL_U8X3:
    case P_TEXEL_S8X3:
    case P_TEXEL_UI8X3:
        // Three bytes become four in the same order, with the constant 0x80 as the fourth, so the
        // destination row must hold texelCount * 4 bytes.
        for (uint32_t i = 0; i < texelCount; ++i) {
            destination[i * 4 + 0] = source[i * 3 + 0];
            destination[i * 4 + 1] = source[i * 3 + 1];
            destination[i * 4 + 2] = source[i * 3 + 2];
            destination[i * 4 + 3] = 0x80;
        }
        break;
    case P_TEXEL_U8X4:
    case P_TEXEL_S8X4:
        // Bytes 0 and 2 change places while 1 and 3 stay: 10 20 30 40 is written as 30 20 10 40.
        for (uint32_t i = 0; i < texelCount; ++i) {
            destination[i * 4 + 0] = source[i * 4 + 2];
            destination[i * 4 + 1] = source[i * 4 + 1];
            destination[i * 4 + 2] = source[i * 4 + 0];
            destination[i * 4 + 3] = source[i * 4 + 3];
        }
        break;
    default:
        std::memcpy(destination, source, byteCount);
        break;
    }
}

// ---- lists of device data -------------------------------------------------------------------------

void PCoreD3DRenderInterface::link(BoundList& list, PCoreD3DBoundData* data)
{
    // Inserts at the head in constant time. The data must not be on a list already, because its
    // old neighbours would keep pointing at it.
    data->previous = nullptr;
    data->next = list.first;
    if (list.first) list.first->previous = data;
    list.first = data;
}

void PCoreD3DRenderInterface::unlink(BoundList& list, PCoreD3DBoundData* data)
{
    // Data without a predecessor moves the head only if it really is the head. With both links
    // cleared at the end, unlinking the same data again changes nothing.
    if (data->previous) data->previous->next = data->next;
    else if (list.first == data) list.first = data->next;
    if (data->next) data->next->previous = data->previous;
    data->previous = data->next = nullptr;
}

// ---- vertex buffers -------------------------------------------------------------------------------

PRenderInterfaceBoundData* PCoreD3DRenderInterface::createVertexBufferBinding(PDataBlock* block)
{
    // The binding is linked before its buffer is made, and it is returned even if the device could
    // not create the buffer. A null result therefore means there was no block or no memory for the
    // binding; a binding without a buffer is a valid state that the other methods test for. The
    // full mask includes DIRTY_RECREATE.
    if (!block) return nullptr;
    auto* data = new (std::nothrow) PCoreD3DVertexBufferBinding(block);
    if (!data) return nullptr;
    link(m_vertexBindings, data);
    return updateVertexBuffer(block, data, ~0u);
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::updateVertexBuffer(PDataBlock* block,
                                                                       PRenderInterfaceBoundData* data,
                                                                       uint32_t dirtyMask)
{
    auto* binding = static_cast<PCoreD3DVertexBufferBinding*>(data);
    // Without a device or a block the binding is handed back as it was. The return value is the
    // bound data in every case, so it says nothing about whether the upload worked.
    if (!binding || !block || !m_device) return data;
    const uint32_t size = block->dataSize();
    if (binding->buffer) {
        D3DVERTEXBUFFER_DESC desc{};
        // A buffer smaller than the block could not take its bytes.
        if ((dirtyMask & DIRTY_RECREATE) || FAILED(binding->buffer->GetDesc(&desc)) || desc.Size < size)
            releaseAndClear(binding->buffer);
    }
    // Reached with no buffer on first use, after a release above or after an earlier failure, so a
    // failed creation is tried again at the next update. An empty block gets no buffer. The
    // managed pool keeps a system-memory copy, so the contents survive a device reset.
    if (!binding->buffer && size)
        m_device->CreateVertexBuffer(size, 0, 0, D3DPOOL_MANAGED, &binding->buffer, nullptr);
    if (binding->buffer) {
        void* target = nullptr;
        // The whole block is copied on each update, whatever the mask says. A block without bytes
        // still has its buffer created and locked, but the contents are left alone.
        if (SUCCEEDED(binding->buffer->Lock(0, size, &target, 0)) && target) {
            if (const void* bytes = block->getData()) std::memcpy(target, bytes, size);
            binding->buffer->Unlock();
        }
    }
    return data;
}

void PCoreD3DRenderInterface::releaseVertexBufferBinding(PRenderInterfaceBoundData* data)
{
    auto* binding = static_cast<PCoreD3DVertexBufferBinding*>(data);
    if (!binding) return;
    // The state cache must drop the buffer while the pointer still names it; after the release
    // below, a pending entry could refer to a destroyed object.
    m_states.forgetPending(binding->buffer);
    releaseAndClear(binding->buffer);
    unlink(m_vertexBindings, binding);
    delete binding;
}

void* PCoreD3DRenderInterface::lockVertexBuffer(PDataBlock* block)
{
    // Gives direct access to the device copy, leaving the block's own bytes untouched. The result
    // is null when the block is null or has no binding or buffer, or when the lock fails. A
    // successful lock has to be paired with unlockVertexBuffer before the buffer is drawn from.
    auto* binding = static_cast<PCoreD3DVertexBufferBinding*>(block ? getBoundData(block, this) : nullptr);
    void* pointer = nullptr;
    if (binding && binding->buffer && FAILED(binding->buffer->Lock(0, block->dataSize(), &pointer, 0)))
        pointer = nullptr;
    return pointer;
}

void PCoreD3DRenderInterface::unlockVertexBuffer(PDataBlock* block)
{
    auto* binding = static_cast<PCoreD3DVertexBufferBinding*>(block ? getBoundData(block, this) : nullptr);
    if (binding && binding->buffer) binding->buffer->Unlock();
}

// ---- index buffers --------------------------------------------------------------------------------

PRenderInterfaceBoundData* PCoreD3DRenderInterface::createIndexBufferBinding(PRenderIndexSource* source)
{
    // Follows the same pattern as the vertex binding: link first, then let the update create and
    // fill the buffer. An index source with an unsupported format still gets a binding, but one
    // without a buffer and with a count of 0.
    if (!source) return nullptr;
    auto* data = new (std::nothrow) PCoreD3DIndexBufferBinding(source);
    if (!data) return nullptr;
    link(m_indexBindings, data);
    return updateIndexBuffer(source, data, ~0u);
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::updateIndexBuffer(PRenderIndexSource* source,
                                                                      PRenderInterfaceBoundData* data,
                                                                      uint32_t dirtyMask)
{
    auto* binding = static_cast<PCoreD3DIndexBufferBinding*>(data);
    if (!binding || !source || !m_device || !isIndexFormat(source->format)) return data;
    const bool wide = source->format->id == P_TYPE_UINT;
    const uint32_t inBytes = source->format->byteSize;
    // Direct3D 9 has 16-bit and 32-bit index buffers and no 8-bit ones, so one-byte indices are
    // widened to two. `inBytes` and `outBytes` therefore differ for that format alone.
    const uint32_t outBytes = wide ? 4 : 2;
    const uint32_t count = source->indexCount;
    // Room is kept for the allocated indices, not just those in use now, so the source can grow
    // within its allocation without needing a larger buffer.
    const uint32_t capacity = std::max(source->allocatedCount, count);
    const auto* indices = static_cast<const uint8_t*>(source->indexData);

    // The restarts are counted beforehand because the buffer size depends on them.
    uint32_t restarts = 0;
    if (source->hasRestart && indices)
        for (uint32_t i = 0; i < count; ++i) restarts += readIndex(indices, i, inBytes) == source->restartIndex;
    // A source with restarts gets a new buffer at each update, since its converted length changes
    // with the number of markers even when the index count does not.
    if (source->hasRestart || (dirtyMask & DIRTY_RECREATE) || !binding->buffer) {
        releaseAndClear(binding->buffer);
        // Each restart can add two indices net. With 100 allocated, 3 restarts and 2-byte output
        // this gives (100 + 6) * 2 = 212 bytes. The sum is made in 64 bits and checked before the
        // cast, because the device takes a 32-bit size.
        const uint64_t bytes = (uint64_t{capacity} + 2 * uint64_t{restarts}) * outBytes;
        if (bytes && bytes <= 0xFFFFFFFFu)
            m_device->CreateIndexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY,
                                        wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED, &binding->buffer,
                                        nullptr);
    }
    // Cleared before the upload, so that a failed creation, a failed lock or missing index data
    // leaves a count of 0 instead of the count of earlier contents.
    binding->indexCount = 0;
    if (binding->buffer && indices) {
        void* target = nullptr;
        // An offset and size of 0 lock the entire buffer.
        if (SUCCEEDED(binding->buffer->Lock(0, 0, &target, 0)) && target) {
            auto* out = static_cast<uint8_t*>(target);
            // The count after conversion usually differs from the source's, so the converter's
            // result is stored. A source that allows restarts but contains none takes the plain
            // paths below.
            if (restarts > 0) {
                binding->indexCount =
                    convertRestartIndices(indices, count, inBytes, source->restartIndex, out, outBytes);
            } else if (inBytes == 1) {
                for (uint32_t i = 0; i < count; ++i) writeIndex(out, i, 2, indices[i]);
                binding->indexCount = count;
            } else {
                // Here the source and device widths are equal, 2 or 4 bytes, so the indices can be
                // copied as a block.
                std::memcpy(out, indices, static_cast<size_t>(count) * inBytes);
                binding->indexCount = count;
            }
            binding->buffer->Unlock();
        }
    }
    return data;
}

void PCoreD3DRenderInterface::releaseIndexBufferBinding(PRenderInterfaceBoundData* data)
{
    auto* binding = static_cast<PCoreD3DIndexBufferBinding*>(data);
    if (!binding) return;
    if (binding->buffer) {
        // The device must not keep the buffer bound.
        m_states.setPendingIndices(nullptr);
        // The null binding has to be flushed right away: left pending, it would take effect only
        // after the buffer had been released. A binding without a buffer skips this work and the
        // flush it costs.
        m_states.flushDeviceState();
        releaseAndClear(binding->buffer);
    }
    unlink(m_indexBindings, binding);
    delete binding;
}

void* PCoreD3DRenderInterface::lockIndexBuffer(PRenderIndexSource* source)
{
    auto* binding = static_cast<PCoreD3DIndexBufferBinding*>(source ? getBoundData(source, this) : nullptr);
    if (!binding || !m_device || !isIndexFormat(source->format)) return nullptr;
    const bool wide = source->format->id == P_TYPE_UINT;
    // The size covers the allocated indices at the device's width. The caller must write in that
    // width too, so a source with one-byte indices is filled through this pointer with 16-bit
    // values.
    const uint64_t needed = uint64_t{wide ? 4u : 2u} * std::max(source->allocatedCount, source->indexCount);
    if (needed == 0 || needed > 0xFFFFFFFFu) return nullptr;
    D3DINDEXBUFFER_DESC desc{};
    // A missing or too small buffer is replaced, which discards its earlier contents; one that is
    // large enough is reused. The description is read from the device because the binding does not
    // store the byte size.
    if (!binding->buffer || FAILED(binding->buffer->GetDesc(&desc)) || desc.Size < needed) {
        releaseAndClear(binding->buffer);
        m_device->CreateIndexBuffer(static_cast<UINT>(needed), D3DUSAGE_WRITEONLY,
                                    wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED, &binding->buffer, nullptr);
    }
    void* pointer = nullptr;
    if (!binding->buffer || FAILED(binding->buffer->Lock(0, static_cast<UINT>(needed), &pointer, 0))) return nullptr;
    // No conversion runs on this path, so the count is the source's own. It is set at lock time,
    // and only after the lock has succeeded.
    binding->indexCount = source->indexCount;
    return pointer;
}

void PCoreD3DRenderInterface::unlockIndexBuffer(PRenderIndexSource* source)
{
    // Nothing is copied back or recounted here. The count recorded by lockIndexBuffer stays in
    // force, so a source whose index count changes between the two calls has to be locked or
    // updated again.
    auto* binding = static_cast<PCoreD3DIndexBufferBinding*>(source ? getBoundData(source, this) : nullptr);
    if (binding && binding->buffer) binding->buffer->Unlock();
}

// ---- textures -------------------------------------------------------------------------------------

PRenderInterfaceBoundData* PCoreD3DRenderInterface::createTextureData(PTexture* texture)
{
    if (!texture) return nullptr;
    // Render targets and sampled textures look up their device format in separate tables, so the
    // same engine format may be available for one use and not for the other.
    const bool target = (texture->flags() & PRenderInterfaceBound::IS_RENDER_TARGET) != 0;
    const PCoreD3DFormatEntry& entry =
        target ? renderTargetFormatEntry(texture->format()) : textureFormatEntry(texture->format());
    // Unlike the buffer bindings, a texture without a device format gets no bound data at all.
    if (entry.d3dFormat == D3DFMT_UNKNOWN) return nullptr;
    auto* data = new (std::nothrow) PCoreD3DTextureRTTData(texture);
    if (!data) return nullptr;
    link(m_textureData, data);
    return updateTexture(texture, data, ~0u);
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::updateTexture(PTexture* texture, PRenderInterfaceBoundData* data,
                                                                  uint32_t dirtyMask)
{
    auto* d = static_cast<PCoreD3DTextureRTTData*>(data);
    // The format is checked against the count before it is used for the table lookup below.
    if (!d || !texture || !m_device || texture->format() >= P_TEXEL_FORMAT_COUNT) return data;
    const bool target = (texture->flags() & PRenderInterfaceBound::IS_RENDER_TARGET) != 0;
    const PCoreD3DFormatEntry& entry =
        target ? renderTargetFormatEntry(texture->format()) : textureFormatEntry(texture->format());
    if (entry.d3dFormat == D3DFMT_UNKNOWN) return data;
    // Mipmaps are generated only if the texture asks for it and the format entry allows it;
    // otherwise the levels come from the texture's own data.
    const bool autoMipmap = texture->isAutoMipmap() && entry.autoMipmap;
    // The engine counts the mipmaps below the base level, Direct3D counts the base as well: 3
    // mipmaps mean 4 levels.
    const uint32_t levels = 1 + texture->numberMipMapLevels();
    const bool cube = texture->isA(&PCubeMapTexture::s_typeRecord);
    const bool depth = isDepthTexel(texture->format());

    // Device objects are replaced only when this bit is set. With other bits the existing ones
    // stay, and the update comes down to the upload at the end.
    if (dirtyMask & DIRTY_RECREATE) {
        DWORD usage = 0;
        D3DPOOL pool = D3DPOOL_MANAGED;
        // Direct3D 9 accepts render-target and depth-stencil usage only in the default pool. Such
        // resources are not restored by the runtime and must be released before the device is
        // reset, whereas managed textures live through it.
        if (target) {
            pool = D3DPOOL_DEFAULT;
            usage = depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
            if (autoMipmap) usage |= D3DUSAGE_AUTOGENMIPMAP;
        }
        // The type decides first, then the depth: a cube map goes here whatever its depth, and a
        // texture of depth 0 or 1 is a flat one. The faces of a cube are square, so the width
        // alone gives the edge.
        if (cube) {
            releaseAndClear(d->cube);
            m_device->CreateCubeTexture(texture->width(), levels, usage, entry.d3dFormat, pool, &d->cube, nullptr);
        } else if (texture->depth() <= 1) {
            releaseAndClear(d->texture);
            m_device->CreateTexture(texture->width(), texture->height(), levels, usage, entry.d3dFormat, pool,
                                    &d->texture, nullptr);
            // The multisampled surface matches the texture in size and format, so it cannot
            // outlive the old texture. It is made again only for colour targets.
            releaseAndClear(d->multisampled);
            if (target && !depth) {
                D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
                DWORD quality = 0;
                if (texture->msaaType != 0) {
                    switch (texture->msaaType) {
                    // The enumeration's values equal the sample counts, which makes the cast
                    // valid: 4 becomes D3DMULTISAMPLE_4_SAMPLES. A count outside this list means
                    // no multisampling.
                    case 2: case 4: case 6: case 8: case 16:
                        type = static_cast<D3DMULTISAMPLE_TYPE>(texture->msaaType);
                        break;
                    default: break;
                    }
                    D3DDEVICE_CREATION_PARAMETERS creation{};
                    const BOOL windowed = m_deviceRecord ? m_deviceRecord->presentParameters.Windowed : TRUE;
                    // The device must confirm the type for this format and window mode. If the
                    // question cannot be asked or the answer is no, the target falls back to no
                    // multisampling instead of failing. Without a device record, windowed mode is
                    // assumed.
                    if (type != D3DMULTISAMPLE_NONE &&
                        (!m_direct3D || FAILED(m_device->GetCreationParameters(&creation)) ||
                         FAILED(m_direct3D->CheckDeviceMultiSampleType(creation.AdapterOrdinal, creation.DeviceType,
                                                                       entry.d3dFormat, windowed, type, nullptr))))
                        type = D3DMULTISAMPLE_NONE;
                } else {
                    // With no count requested, the target copies the type and quality of the
                    // depth-stencil surface bound at this moment, because Direct3D 9 needs colour
                    // and depth surfaces drawn together to agree in both. The result therefore
                    // depends on what is bound when the texture is created.
                    IDirect3DSurface9* depthStencil = nullptr;
                    D3DSURFACE_DESC desc{};
                    if (SUCCEEDED(m_device->GetDepthStencilSurface(&depthStencil)) && depthStencil &&
                        SUCCEEDED(depthStencil->GetDesc(&desc))) {
                        type = desc.MultiSampleType;
                        quality = desc.MultiSampleQuality;
                    }
                    // GetDepthStencilSurface added a reference; keeping it would hold the surface
                    // alive and make a later device reset fail.
                    releaseAndClear(depthStencil);
                }
                // Without multisampling the extra surface stays null.
                if (type != D3DMULTISAMPLE_NONE)
                    m_device->CreateRenderTarget(texture->width(), texture->height(), entry.d3dFormat, type, quality,
                                                 FALSE, &d->multisampled, nullptr);
            }
        } else {
            releaseAndClear(d->volume);
            // A format that cannot be used for volumes leaves the texture with bound data but no
            // device object, which the lock and upload code treat as nothing to do.
            if (entry.volume)
                m_device->CreateVolumeTexture(texture->width(), texture->height(), texture->depth(), levels, usage,
                                              entry.d3dFormat, pool, &d->volume, nullptr);
        }
    }
    // This runs on each update, recreated or not. Render targets are skipped because the device
    // draws their contents, and textures without local data have nothing to copy.
    if (!target && texture->keepsLocalData()) uploadTextureLevels(texture, d, autoMipmap);
    return data;
}

void PCoreD3DRenderInterface::uploadTextureLevels(PTexture* texture, PCoreD3DTextureRTTData* data, bool autoMipmap)
{
    const uint32_t format = texture->format();
    const uint32_t bits = texture->bitsPerTexel();
    const uint32_t levels = 1 + texture->numberMipMapLevels();
    // Copies level by level from the engine's data to the device object. A level or face whose
    // source is missing or whose lock fails is skipped, and the rest is still copied, so there is
    // no error to report.
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t width = getLevelDimension(texture->width(), level);
        const uint32_t height = getLevelDimension(texture->height(), level);
        const uint32_t depth = getLevelDimension(texture->depth(), level);
        // The object that exists decides the path, not the texture's type; if creation failed,
        // none of the three branches runs.
        if (data->cube) {
            for (uint32_t face = 0; face < 6; ++face) {
                const auto* source = static_cast<const uint8_t*>(texture->getFaceLevelData(face, level));
                IDirect3DSurface9* surface = nullptr;
                if (!source ||
                    FAILED(data->cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &surface)))
                    continue;
                D3DLOCKED_RECT locked{};
                if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
                    copyLevel(format, bits, source, width, height, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
                    surface->UnlockRect();
                }
                // GetCubeMapSurface added a reference, which has to be given back for each face
                // even when the lock failed.
                surface->Release();
            }
        } else if (data->texture) {
            const auto* source = static_cast<const uint8_t*>(texture->getLevelData(level));
            D3DLOCKED_RECT locked{};
            if (source && SUCCEEDED(data->texture->LockRect(level, &locked, nullptr, 0))) {
                copyLevel(format, bits, source, width, height, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
                data->texture->UnlockRect(level);
            }
        } else if (data->volume) {
            const auto* source = static_cast<const uint8_t*>(texture->getLevelData(level));
            D3DLOCKED_BOX locked{};
            if (source && SUCCEEDED(data->volume->LockBox(level, &locked, nullptr, 0))) {
                // The slices follow one another in the engine's data, so a depth of 1 asks for the
                // size of a single slice. The target steps by the device's slice pitch instead,
                // which may include padding; both positions are worked out from the slice number.
                const uint64_t sliceBytes = levelBytes(format, width, height, 1);
                for (uint32_t slice = 0; slice < depth; ++slice)
                    copyLevel(format, bits, source + slice * sliceBytes, width, height,
                              static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(slice) * locked.SlicePitch,
                              locked.RowPitch);
                data->volume->UnlockBox(level);
            }
        }
    }
    // The filter builds the lower levels from level 0, so it must come after the upload and
    // replaces what was copied into those levels.
    if (autoMipmap && data->base()) D3DXFilterTexture(data->base(), nullptr, 0, D3DX_DEFAULT);
}

void PCoreD3DRenderInterface::releaseTextureData(PRenderInterfaceBoundData* data)
{
    auto* d = static_cast<PCoreD3DTextureRTTData*>(data);
    if (!d) return;
    // The state cache is told first, while the pointer is still valid. base() and the chain below
    // test the texture first, and at most one of the three kinds is expected to be set.
    m_states.forgetPending(d->base());
    if (d->texture) releaseAndClear(d->texture);
    else if (d->cube) releaseAndClear(d->cube);
    else releaseAndClear(d->volume);
    // This surface exists beside the flat texture, not instead of it, so it is released on its
    // own.
    releaseAndClear(d->multisampled);
    unlink(m_textureData, d);
    delete d;
}

// ---- texture locks --------------------------------------------------------------------------------

void* PCoreD3DRenderInterface::lockTextureRect(PTexture* texture, PTextureLockRecord* record, uint32_t)
{
    if (!texture || !record) return nullptr;
    auto* data = static_cast<PCoreD3DTextureRTTData*>(getBoundData(texture, this));
    // The rectangle must be non-empty and lie inside the texture. Adding in 64 bits keeps large
    // values from wrapping: for a width of 64, x = 48 with width 16 ends at 64 and passes, while
    // width 17 is refused.
    if (!data || record->x < 0 || record->y < 0 || record->width <= 0 || record->height <= 0 ||
        static_cast<uint64_t>(record->x) + static_cast<uint64_t>(record->width) > texture->width() ||
        static_cast<uint64_t>(record->y) + static_cast<uint64_t>(record->height) > texture->height())
        return nullptr;
    // A RECT holds edges, with right and bottom exclusive: x = 8 and width 4 give left 8 and right
    // 12.
    RECT rect{record->x, record->y, record->x + record->width, record->y + record->height};
    void* pointer = nullptr;
    int32_t pitch = 0;
    if (data->texture) {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(data->texture->LockRect(record->level, &locked, &rect, 0))) {
            pointer = locked.pBits;
            pitch = locked.Pitch;
        }
    } else if (data->cube) {
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(data->cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(record->face), record->level,
                                                    &surface))) {
            D3DLOCKED_RECT locked{};
            if (SUCCEEDED(surface->LockRect(&locked, &rect, 0))) {
                pointer = locked.pBits;
                pitch = locked.Pitch;
            }
            // The lock belongs to the face's level inside the cube texture, not to this reference,
            // so the surface can be let go while it is still locked. unlockTextureRect asks for
            // the same surface again.
            surface->Release();
        }
    } else if (data->volume) {
        D3DLOCKED_BOX locked{};
        if (SUCCEEDED(data->volume->LockBox(record->level, &locked, nullptr, 0))) {
            pointer = locked.pBits;
            pitch = locked.RowPitch;
        }
    }
    // On failure the record keeps its old pointer and pitch, so callers must go by the return
    // value.
    if (!pointer) return nullptr;
    record->pointer = pointer;
    record->rowPitch = pitch;
    return pointer;
}

void PCoreD3DRenderInterface::unlockTextureRect(PTexture* texture, PTextureLockRecord* record, uint32_t)
{
    if (!texture || !record) return;
    auto* data = static_cast<PCoreD3DTextureRTTData*>(getBoundData(texture, this));
    if (!data) return;
    // The branches follow the order used for locking. The record must still carry the level, and
    // for a cube the face, that it had then, since these alone select what is unlocked; the
    // rectangle is not used.
    if (data->texture) {
        data->texture->UnlockRect(record->level);
    } else if (data->cube) {
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(data->cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(record->face), record->level,
                                                    &surface))) {
            surface->UnlockRect();
            surface->Release();
        }
    } else if (data->volume) {
        data->volume->UnlockBox(record->level);
    }
}

void* PCoreD3DRenderInterface::lockTextureLevel(PTexture* texture, PTextureLockRecord* record, uint32_t value)
{
    if (!texture || !record) return nullptr;
    // Works on a copy, so the caller's rectangle survives: only the pointer and the row pitch are
    // written back, and only on success. The rectangle is set to the size of the chosen level, so
    // the caller need not fill it in.
    PTextureLockRecord whole = *record;
    whole.x = whole.y = 0;
    whole.width = static_cast<int32_t>(getLevelDimension(texture->width(), record->level));
    whole.height = static_cast<int32_t>(getLevelDimension(texture->height(), record->level));
    void* pointer = lockTextureRect(texture, &whole, value);
    if (pointer) {
        record->pointer = whole.pointer;
        record->rowPitch = whole.rowPitch;
    }
    return pointer;
}

void* PCoreD3DRenderInterface::lockTexture(PTexture* texture)
{
    // The level and face are those of a default-constructed record. The pitch stays in this local
    // record, so a caller that needs it to step from row to row has to use lockTextureLevel.
    PTextureLockRecord record;
    return lockTextureLevel(texture, &record, 0);
}

void PCoreD3DRenderInterface::unlockTextureLevel(PTexture* texture, PTextureLockRecord* record, uint32_t value)
{
    unlockTextureRect(texture, record, value);
}

void PCoreD3DRenderInterface::unlockTexture(PTexture* texture, uint32_t value)
{
    // A default record again, so that it names the same level and face as lockTexture did.
    PTextureLockRecord record;
    unlockTextureLevel(texture, &record, value);
}

// ---- dynamic buffers ------------------------------------------------------------------------------

void PCoreD3DRenderInterface::releaseDynamicBuffers()
{
    // These buffers live in the default pool, so they must be gone before the device can be reset.
    // The pending states are forgotten before the references are dropped.
    for (DynamicSet& set : m_dynamic) {
        m_states.forgetPending(set.vertices);
        m_states.forgetPending(set.indices16);
        m_states.forgetPending(set.indices32);
        releaseAndClear(set.vertices);
        releaseAndClear(set.indices16);
        releaseAndClear(set.indices32);
        // The old addresses must go as well, or dynamicVertexBufferFor and dynamicIndexBufferFor
        // would match them to buffers that no longer exist.
        set.vertexLock = set.index16Lock = set.index32Lock = nullptr;
        set.locked = false;
    }
    // With the sizes at zero and no buffers left, the next createDynamicBuffers is free to choose
    // new sizes.
    m_dynamicVertexBytes = m_dynamicIndexBytes16 = m_dynamicIndexBytes32 = 0;
}

PResult PCoreD3DRenderInterface::createDynamicBuffers(uint32_t vertexBytes, uint32_t indexCount16,
                                                      uint32_t indexCount32)
{
    // Asking for nothing at all is the request to release. If just one argument is zero, buffers
    // of that kind are left as they are.
    if (vertexBytes == 0 && indexCount16 == 0 && indexCount32 == 0) {
        releaseDynamicBuffers();
        return P_OK;
    }
    if (!m_device) return P_ERR_SYSTEM;
    PResult result = P_OK;
    const DWORD usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    // Buffers that exist keep their size: the recorded sizes are always those of the buffers.
    if (vertexBytes && !m_dynamic[0].vertices && !m_dynamic[1].vertices) m_dynamicVertexBytes = vertexBytes;
    // Index sizes are recorded in bytes: 1000 indices make 2000 bytes here and 4000 in the 32-bit
    // case. One existing buffer in either set is enough to fix the size, which keeps both sets
    // alike; to change it, release everything first.
    if (indexCount16 && !m_dynamic[0].indices16 && !m_dynamic[1].indices16) m_dynamicIndexBytes16 = indexCount16 * 2;
    if (indexCount32 && !m_dynamic[0].indices32 && !m_dynamic[1].indices32) m_dynamicIndexBytes32 = indexCount32 * 4;
    for (DynamicSet& set : m_dynamic) {
        // Only missing buffers are created. A failure is remembered but does not stop the loop, so
        // the other buffers are still made, and a later call can fill the gap.
        if (vertexBytes && !set.vertices &&
            FAILED(m_device->CreateVertexBuffer(m_dynamicVertexBytes, usage, 0, D3DPOOL_DEFAULT, &set.vertices,
                                                nullptr)))
            result = P_ERR_SYSTEM;
        if (indexCount16 && !set.indices16 &&
            FAILED(m_device->CreateIndexBuffer(m_dynamicIndexBytes16, usage, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                               &set.indices16, nullptr)))
            result = P_ERR_SYSTEM;
        if (indexCount32 && !set.indices32 &&
            FAILED(m_device->CreateIndexBuffer(m_dynamicIndexBytes32, usage, D3DFMT_INDEX32, D3DPOOL_DEFAULT,
                                               &set.indices32, nullptr)))
            result = P_ERR_SYSTEM;
        // Sets that were locked are unlocked here, and the addresses are forgotten. Pointers
        // obtained earlier must not be used after this call; the caller has to lock again.
        if (set.locked) {
            if (set.vertices && set.vertexLock) set.vertices->Unlock();
            if (set.indices16 && set.index16Lock) set.indices16->Unlock();
            if (set.indices32 && set.index32Lock) set.indices32->Unlock();
            set.locked = false;
        }
        set.vertexLock = set.index16Lock = set.index32Lock = nullptr;
    }
    return result;
}

void PCoreD3DRenderInterface::lockDynamicBuffers(uint32_t set, void** vertices, uint16_t** indices16,
                                                 uint32_t** indices32)
{
    // An unknown set leaves the caller's pointers unwritten, so they should be initialised
    // beforehand.
    if (set > 1) return;
    DynamicSet& buffers = m_dynamic[set];
    auto lock = [](auto* buffer, void*& pointer) {
        pointer = nullptr;
        // Discarding lets the driver hand out fresh memory instead of waiting for the GPU to
        // finish with the old contents. Those contents are lost, so the caller must write again
        // whatever it wants to draw.
        if (buffer && FAILED(buffer->Lock(0, 0, &pointer, D3DLOCK_DISCARD))) pointer = nullptr;
    };
    // A second lock without an unlock between is allowed: the first is ended here, so the device
    // does not see nested locks.
    if (buffers.locked) unlockDynamicBuffers(set);
    lock(buffers.vertices, buffers.vertexLock);
    lock(buffers.indices16, buffers.index16Lock);
    lock(buffers.indices32, buffers.index32Lock);
    // Set even if single locks failed; unlockDynamicBuffers looks at each pointer to know which
    // buffers are really locked.
    buffers.locked = true;
    // Each output is optional. A buffer that is absent or could not be locked gives null.
    if (vertices) *vertices = buffers.vertexLock;
    if (indices16) *indices16 = static_cast<uint16_t*>(buffers.index16Lock);
    if (indices32) *indices32 = static_cast<uint32_t*>(buffers.index32Lock);
}

PResult PCoreD3DRenderInterface::unlockDynamicBuffers(uint32_t set)
{
    if (set > 1) return P_ERR_OUT_OF_RANGE;
    DynamicSet& buffers = m_dynamic[set];
    if (!buffers.locked) return P_OK;
    if (buffers.vertices && buffers.vertexLock) buffers.vertices->Unlock();
    if (buffers.indices16 && buffers.index16Lock) buffers.indices16->Unlock();
    if (buffers.indices32 && buffers.index32Lock) buffers.indices32->Unlock();
    // Only the flag is cleared. The three addresses are kept on purpose: the lookups below need
    // them to recognise data written during the lock, even though the memory must no longer be
    // accessed through them.
    buffers.locked = false;
    return P_OK;
}

IDirect3DVertexBuffer9* PCoreD3DRenderInterface::dynamicVertexBufferFor(const void* data, uint32_t* offset) const
{
    // Finds out whether a vertex pointer given for drawing lies in one of the dynamic buffers, so
    // that the buffer can be used directly. The address is only compared, not read, and so this
    // also works after unlocking. If the lock began at address 0x1000, data at 0x1100 gives offset
    // 256. On a null result `*offset` is not written.
    const auto* address = static_cast<const uint8_t*>(data);
    for (const DynamicSet& set : m_dynamic) {
        const auto* base = static_cast<const uint8_t*>(set.vertexLock);
        if (base && address >= base && address < base + m_dynamicVertexBytes) {
            *offset = static_cast<uint32_t>(address - base);
            return set.vertices;
        }
    }
    return nullptr;
}

IDirect3DIndexBuffer9* PCoreD3DRenderInterface::dynamicIndexBufferFor(const void* data, bool wide,
                                                                      uint32_t* startIndex) const
{
    // Works like the vertex lookup, but `wide` chooses which of the two index buffers is searched,
    // so it must match the width of the data. The result is in indices, not bytes: 600 bytes from
    // the start is index 300 in the 16-bit buffer and 150 in the 32-bit one.
    const auto* address = static_cast<const uint8_t*>(data);
    for (const DynamicSet& set : m_dynamic) {
        const auto* base = static_cast<const uint8_t*>(wide ? set.index32Lock : set.index16Lock);
        const uint32_t size = wide ? m_dynamicIndexBytes32 : m_dynamicIndexBytes16;
        if (base && address >= base && address < base + size) {
            *startIndex = static_cast<uint32_t>(address - base) / (wide ? 4 : 2);
            return wide ? set.indices32 : set.indices16;
        }
    }
    return nullptr;
}

// ---- vertex declarations of render instances ------------------------------------------------------

PCoreD3DRenderInterface::DeclarationEntry* PCoreD3DRenderInterface::findOrAddDeclaration(
    const D3DVERTEXELEMENT9* elements, uint32_t elementCount, const uint32_t* streams, uint32_t streamCount)
{
    // The streams arrive as bare integers, three to a record. The size check rules out padding, so
    // comparing and copying them as raw bytes is valid.
    static_assert(sizeof(DeclarationEntry::StreamRecord) == 3 * sizeof(uint32_t));
    for (DeclarationEntry* entry = m_declarations; entry; entry = entry->next) {
        // The counts are compared first, which keeps the byte comparisons within both arrays.
        if (entry->elementCount == elementCount && entry->streamCount == streamCount &&
            std::memcmp(entry->elements, elements, elementCount * sizeof(D3DVERTEXELEMENT9)) == 0 &&
            (streamCount == 0 || std::memcmp(entry->streams, streams, streamCount * 3 * sizeof(uint32_t)) == 0)) {
            // Each successful call adds one user, found or new, and must be matched by one
            // releaseDeclaration.
            ++entry->users;
            return entry;
        }
    }
    if (!m_device || elementCount == 0) return nullptr;
    // Direct3D needs an end marker after the last element. It is added to this temporary list
    // only, so stored elements and counts leave it out and can be compared with the caller's.
    std::vector<D3DVERTEXELEMENT9> withEnd(elements, elements + elementCount);
    withEnd.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(m_device->CreateVertexDeclaration(withEnd.data(), &declaration)) || !declaration) return nullptr;
    auto* entry = new (std::nothrow) DeclarationEntry;
    auto* elementCopy = static_cast<D3DVERTEXELEMENT9*>(alignedMalloc16(elementCount * sizeof(D3DVERTEXELEMENT9)));
    auto* streamCopy = streamCount ? static_cast<DeclarationEntry::StreamRecord*>(
                                         alignedMalloc16(streamCount * sizeof(DeclarationEntry::StreamRecord)))
                                   : nullptr;
    // The three allocations are checked together. If one failed, whatever was obtained is given
    // back, the declaration included, and the cache is unchanged because the entry has not been
    // linked yet.
    if (!entry || !elementCopy || (streamCount && !streamCopy)) {
        delete entry;
        alignedFree(elementCopy);
        alignedFree(streamCopy);
        declaration->Release();
        return nullptr;
    }
    std::memcpy(elementCopy, elements, elementCount * sizeof(D3DVERTEXELEMENT9));
    if (streamCount) std::memcpy(streamCopy, streams, streamCount * sizeof(DeclarationEntry::StreamRecord));
    entry->elementCount = elementCount;
    entry->streamCount = streamCount;
    entry->declaration = declaration;
    entry->elements = elementCopy;
    entry->streams = streamCopy;
    entry->users = 1;
    entry->next = m_declarations;
    m_declarations = entry;
    return entry;
}

void PCoreD3DRenderInterface::releaseDeclaration(DeclarationEntry* entry)
{
    // Null is accepted, which lets callers pass the entry of a pass that cannot be drawn. The
    // entry is destroyed with its last user.
    if (!entry || --entry->users > 0) return;
    // Walking the links themselves rather than the entries lets the first entry be removed in the
    // same way as one further on.
    for (DeclarationEntry** link = &m_declarations; *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            break;
        }
    }
    m_states.forgetPending(entry->declaration);
    entry->declaration->Release();
    alignedFree(entry->elements);
    alignedFree(entry->streams);
    delete entry;
}

uint32_t PCoreD3DRenderInterface::declarationCacheSize() const
{
    // Counts distinct declarations, not their users: two passes sharing one entry add 1.
    uint32_t count = 0;
    for (const DeclarationEntry* entry = m_declarations; entry; entry = entry->next) ++count;
    return count;
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::createRenderInstanceData(PRenderInstance* instance)
{
    // Without a shader instance and group there are no passes to describe, so no data is made.
    if (!instance || !instance->getShaderInstance() || !instance->getShaderGroup()) return nullptr;
    auto* data = new (std::nothrow) PCoreD3DRenderInstanceData(instance);
    if (!data) return nullptr;
    link(m_instanceData, data);
    return updateRenderInstanceData(instance, data, ~0u);
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::updateRenderInstanceData(PRenderInstance* instance,
                                                                             PRenderInterfaceBoundData* data,
                                                                             uint32_t)
{
    auto* d = static_cast<PCoreD3DRenderInstanceData*>(data);
    PCoreD3DShaderBackEnd* backEnd = shaderBackEnd();
    PShaderGroup* group = instance ? instance->getShaderGroup() : nullptr;
    uint32_t passCount = 0;
    // If the pass count cannot be found out, the declarations made earlier stay in place.
    if (!d || !group || !backEnd || !backEnd->getPassCount(this, group, &passCount)) return data;

    // Going from 3 passes to 2 moves the first two entries to the new array and releases the
    // third; going from 2 to 3 adds a null one. The old array is not touched until the new one
    // exists, so running out of memory leaves the data consistent.
    if (passCount != d->passCount) {
        DeclarationEntry** passes = nullptr;
        if (passCount) {
            passes = static_cast<DeclarationEntry**>(alignedMalloc16(passCount * sizeof(DeclarationEntry*)));
            if (!passes) return data;
            for (uint32_t p = 0; p < passCount; ++p) passes[p] = p < d->passCount ? d->passes[p] : nullptr;
        }
        // The surplus entries have to be released before the array that holds them is freed.
        for (uint32_t p = passCount; p < d->passCount; ++p) releaseDeclaration(d->passes[p]);
        alignedFree(d->passes);
        d->passes = passes;
        d->passCount = passCount;
    }

    // Inputs may share a stream only if the device can start a stream at an offset; otherwise each
    // input opens its own.
    const bool streamOffsets = (m_caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0;
    for (uint32_t pass = 0; pass < passCount; ++pass) {
        PCoreD3DPassInputs inputs;
        // A pass whose inputs cannot be read keeps its present declaration.
        if (!backEnd->getPassInputs(this, group, pass, &inputs)) continue;
        const uint32_t count = std::min<uint32_t>(inputs.count, PCoreD3DStateCache::STREAM_COUNT);
        std::vector<D3DVERTEXELEMENT9> elements;
        std::vector<DeclarationEntry::StreamRecord> streams;
        std::vector<const PDataBlock*> streamBlocks;
        bool drawable = true;
        for (uint32_t j = 0; j < count && drawable; ++j) {
            // A missing table or a negative index both end up as an input without a stream.
            const int32_t index = inputs.streams ? inputs.streams[j] : -1;
            PRenderStream* stream =
                index >= 0 && static_cast<uint32_t>(index) < instance->streamCount() ? instance->getStream(index) : nullptr;
            // An input without a stream is left out of the declaration.
            if (!stream || !stream->dataBlock) continue;
            const PDataBlock* block = stream->dataBlock;
            const PDataBlockSubStream* sub =
                stream->subStream >= 0 ? block->getSubStream(static_cast<uint32_t>(stream->subStream)) : nullptr;
            // A missing substream or element type is looked up as P_TYPE_NULL. The lines below
            // read `sub` without another test, so that type has to map to D3DDECLTYPE_UNUSED.
            const uint8_t type = d3dDeclarationType(sub && sub->elementType ? sub->elementType->id : P_TYPE_NULL);
            // One input whose type the device cannot read makes the whole pass undrawable, and its
            // entry becomes null. This is stricter than a missing stream, which drops just that
            // input.
            if (type == D3DDECLTYPE_UNUSED) {
                drawable = false;
                break;
            }
            uint32_t record = static_cast<uint32_t>(streams.size());
            if (streamOffsets) {
                for (uint32_t r = 0; r < streams.size(); ++r) {
                    // An input joins an open stream if it comes from the same block with the same
                    // stride and lies within one vertex, not before the stream's start. With
                    // stride 32, a position at 0 and a normal at 12 share a stream. In the reverse
                    // order the position would need offset -12, so it opens a second one.
                    if (streamBlocks[r] == block && streams[r].stride == sub->stride && sub->offset < sub->stride &&
                        sub->offset >= streams[r].offset) {
                        record = r;
                        break;
                    }
                }
            }
            if (record == streams.size()) {
                streams.push_back({sub->stride, sub->offset, j});
                streamBlocks.push_back(block);
            }
            D3DVERTEXELEMENT9 element{};
            element.Stream = static_cast<WORD>(record);
            // Relative to where the stream starts, not to the data block: an input at 20 in a
            // stream opened at 12 gets offset 8, and the input that opened it gets 0.
            element.Offset = static_cast<WORD>(sub->offset - streams[record].offset);
            element.Type = type;
            element.Method = D3DDECLMETHOD_DEFAULT;
            element.Usage = inputs.usage ? inputs.usage[j] : 0;
            element.UsageIndex = inputs.usageIndex ? inputs.usageIndex[j] : 0;
            elements.push_back(element);
        }
        DeclarationEntry* entry = nullptr;
        if (drawable && !elements.empty()) {
            // Each input adds at most one stream, so equal counts prove that none was left out and
            // none shared. Three inputs from three blocks take this path with streams 0, 1 and 2;
            // if two of them share a block's stream, there are 2 streams for 3 inputs and the
            // records are stored.
            if (streams.size() == count) {
                // Every input has a stream of its own: the stream is the input, read from its start.
                for (uint32_t e = 0; e < elements.size(); ++e) {
                    elements[e].Stream = static_cast<WORD>(streams[e].input);
                    elements[e].Offset = 0;
                }
                entry = findOrAddDeclaration(elements.data(), static_cast<uint32_t>(elements.size()), nullptr, 0);
            } else {
                entry = findOrAddDeclaration(elements.data(), static_cast<uint32_t>(elements.size()),
                                             reinterpret_cast<const uint32_t*>(streams.data()),
                                             static_cast<uint32_t>(streams.size()));
            }
        }
        // The old entry is released after the new one has been obtained. If both are the same, its
        // users go from 1 to 2 and back, and the declaration is not destroyed only to be made
        // again.
        releaseDeclaration(d->passes[pass]);
        d->passes[pass] = entry;
    }
    return data;
}

void PCoreD3DRenderInterface::releaseRenderInstanceData(PRenderInterfaceBoundData* data)
{
    auto* d = static_cast<PCoreD3DRenderInstanceData*>(data);
    if (!d) return;
    // Gives back one use per pass; declarations that other instances share stay in the cache.
    for (uint32_t p = 0; p < d->passCount; ++p) releaseDeclaration(d->passes[p]);
    alignedFree(d->passes);
    unlink(m_instanceData, d);
    delete d;
}

} // namespace ZEMA
