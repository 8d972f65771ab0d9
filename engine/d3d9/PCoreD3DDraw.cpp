// Drawing: stream and texture bindings, indexed and plain draws, instancing, and the interface's own
// debug and texture draws.
#include <algorithm>
#include <cstring>
#include <vector>

#include "PCoreD3DBoundData.h"
#include "PCoreD3DRenderInterface.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"

namespace ZEMA {

namespace {

// Takes the pointer by reference, so the caller's variable ends up null and a second call does
// nothing. Objects whose creation failed are still null and can be passed too.
template <typename T>
void releaseAndClear(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

// 0 for the primitives the device lacks (line loops, quads, quad strips).
D3DPRIMITIVETYPE d3dPrimitive(int32_t primitive)
{
    // Direct3D numbers its primitive types from 1, which leaves 0 free to mean "cannot be drawn";
    // callers test for it with !type.
    switch (primitive) {
    case P_PRIMITIVE_POINTS:
    case P_PRIMITIVE_POINT_SPRITE: return D3DPT_POINTLIST;
    case P_PRIMITIVE_LINES: return D3DPT_LINELIST;
    case P_PRIMITIVE_LINE_STRIP: return D3DPT_LINESTRIP;
    case P_PRIMITIVE_TRIANGLES: return D3DPT_TRIANGLELIST;
    case P_PRIMITIVE_TRIANGLE_STRIP: return D3DPT_TRIANGLESTRIP;
    case P_PRIMITIVE_TRIANGLE_FAN: return D3DPT_TRIANGLEFAN;
    default: return static_cast<D3DPRIMITIVETYPE>(0);
    }
}

uint32_t primitiveCount(D3DPRIMITIVETYPE type, uint32_t count)
{
    // Incomplete primitives are dropped: 7 indices make 2 listed triangles, 5 strip triangles or 6
    // strip lines. The guards stop the unsigned subtraction from wrapping, so a strip of 1 index
    // gives 0 and not about four billion. Points fall to the default, one primitive per vertex.
    switch (type) {
    case D3DPT_LINELIST: return count / 2;
    case D3DPT_LINESTRIP: return count ? count - 1 : 0;
    case D3DPT_TRIANGLELIST: return count / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count >= 2 ? count - 2 : 0;
    default: return count;
    }
}

uint32_t floatBits(float value)
{
    // Sampler states are passed as 32-bit integers, so a float travels as its bit pattern: 1.0f
    // becomes 0x3F800000, not 1.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Stands in for a null transform in the debug draws. It equals its own transpose, so row or column
// order makes no difference.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

// ---- streams and textures -------------------------------------------------------------------------

PResult PCoreD3DRenderInterface::bindStreamSource(uint32_t stream, PDataBlock* block, uint32_t offset, uint32_t stride,
                                                  bool instanceData)
{
    if (!block) return P_ERR_NULL_POINTER;
    if (stream >= PCoreD3DStateCache::STREAM_COUNT) return P_ERR_OUT_OF_RANGE;
    // Taking the data pointer prepares the block's local data.
    const void* bytes = block->getData();
    uint32_t base = 0;
    IDirect3DVertexBuffer9* buffer = bytes ? dynamicVertexBufferFor(bytes, &base) : nullptr;
    if (!buffer) {
        // The base offset belongs to the dynamic buffer; the block's own buffer is addressed from
        // its first byte.
        base = 0;
        auto* binding = static_cast<PCoreD3DVertexBufferBinding*>(getBoundData(block, this));
        buffer = binding ? binding->buffer : nullptr;
    }
    // Tested before a node is taken, so a block without a buffer costs the pool nothing.
    if (!buffer) return P_ERR_SYSTEM;
    // Every bind is undone after its draw; a bind beyond the pool has nowhere to be recorded.
    InstancingNode* node = m_freeInstancing;
    if (!node) return P_ERR_OUT_OF_MEMORY;
    // The node moves from the free list to the end of the used list. Binding order is thus kept,
    // and drawIndexSource relies on it when it takes the vertex count from the first node.
    m_freeInstancing = node->next;
    node->next = nullptr;
    node->stream = stream;
    node->vertexCount = block->elementCount();
    node->instanceData = instanceData;
    InstancingNode** tail = &m_usedInstancing;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    // The offset counts from the start of the block: if the block's bytes lie at 4096 in the
    // dynamic buffer and the offset is 12, the stream starts at 4108.
    m_states.setStreamSource(stream, buffer, base + offset, stride);
    return P_OK;
}

void PCoreD3DRenderInterface::unbindStreamSource(uint32_t stream)
{
    // A stream bound more than once has several nodes, so the walk goes on after a match and
    // returns them all to the free list. The stream itself is cleared once, and not at all when no
    // node recorded it.
    InstancingNode** link = &m_usedInstancing;
    bool found = false;
    while (InstancingNode* node = *link) {
        if (node->stream != stream) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        node->next = m_freeInstancing;
        m_freeInstancing = node;
        found = true;
    }
    if (found) m_states.setStreamSource(stream, nullptr, 0, 0);
}

bool PCoreD3DRenderInterface::bindRenderInstanceStreams(PRenderInstance* instance, uint32_t pass,
                                                        const int32_t* inputStreams, uint32_t inputCount)
{
    auto* data = static_cast<PCoreD3DRenderInstanceData*>(instance ? getBoundData(instance, this) : nullptr);
    // Without device data or a declaration for this pass the call fails before it changes
    // anything.
    if (!data || pass >= data->passCount || !data->passes[pass]) return false;
    const DeclarationEntry* entry = data->passes[pass];
    m_states.setPendingDeclaration(entry->declaration);

    // Turns a declaration input into one of the instance's streams. With inputStreams {2, -1},
    // input 0 is stream 2 and input 1 has none, which makes the bind fail.
    auto streamOf = [&](uint32_t input) -> PRenderStream* {
        if (!inputStreams || input >= inputCount || inputStreams[input] < 0) return nullptr;
        const auto index = static_cast<uint32_t>(inputStreams[input]);
        return index < instance->streamCount() ? instance->getStream(index) : nullptr;
    };
    std::vector<uint32_t> bound;
    // Undoes the streams bound so far, so a failed call leaves no nodes of its own on the used
    // list. A stream number recorded twice is harmless, as the second unbind finds nothing.
    auto fail = [&]() {
        for (uint32_t stream : bound) unbindStreamSource(stream);
        return false;
    };
    // With stream records, device streams are numbered by record, and the record supplies the
    // offset and stride.
    if (entry->streamCount) {
        for (uint32_t s = 0; s < entry->streamCount; ++s) {
            const DeclarationEntry::StreamRecord& record = entry->streams[s];
            PRenderStream* stream = streamOf(record.input);
            if (!stream || !stream->dataBlock ||
                bindStreamSource(s, stream->dataBlock, record.offset, record.stride,
                                 stream->getRenderDataType()->flag() != 0) != P_OK)
                return fail();
            bound.push_back(s);
        }
        return true;
    }
    // Without records, the element's own stream number serves both as the device stream and as the
    // input index, and the offset and stride come from the data block's sub-stream. Elements that
    // share a stream bind it again, each time using up a node.
    for (uint32_t e = 0; e < entry->elementCount; ++e) {
        const uint32_t input = entry->elements[e].Stream;
        PRenderStream* stream = streamOf(input);
        const PDataBlockSubStream* sub =
            stream && stream->dataBlock && stream->subStream >= 0
                ? stream->dataBlock->getSubStream(static_cast<uint32_t>(stream->subStream))
                : nullptr;
        if (!sub || bindStreamSource(input, stream->dataBlock, sub->offset, sub->stride,
                                     stream->getRenderDataType()->flag() != 0) != P_OK)
            return fail();
        bound.push_back(input);
    }
    return true;
}

void PCoreD3DRenderInterface::bindTextureToSampler(PTexture* texture, uint32_t sampler)
{
    auto* data = static_cast<PCoreD3DTextureRTTData*>(texture ? getBoundData(texture, this) : nullptr);
    // A texture without device data, or a sampler number out of range, leaves the sampler as it
    // was.
    if (!data || sampler >= PCoreD3DStateCache::SAMPLER_COUNT) return;
    m_states.setPendingTexture(sampler, data->base());
    auto address = [](uint32_t wrap) {
        const uint32_t value = d3dTextureAddress(wrap);
        // A wrap mode that has no device equivalent comes back as 0 and is replaced by plain
        // wrapping.
        return value ? value : static_cast<uint32_t>(D3DTADDRESS_WRAP);
    };
    PCoreD3DSamplerState states;
    states.addressU = address(texture->wrapS());
    states.addressV = address(texture->wrapT());
    states.addressW = address(texture->wrapR());
    states.borderColour = texture->borderColor;
    // The engine keeps the minification and mip choice in one value, while the device has a state
    // for each, so the same value is translated twice.
    states.minFilter = d3dTextureFilter(texture->minFilter());
    states.mipFilter = d3dMipFilter(texture->minFilter());
    states.magFilter = d3dTextureFilter(texture->magFilter());
    states.mipLodBias = floatBits(texture->lodBias);
    states.maxMipLevel = texture->maxMipLevel;
    // The fraction is cut off, so 2.9 becomes 2. The test keeps negative values away from the
    // conversion to unsigned, where they could be undefined.
    states.maxAnisotropy = texture->maxAnisotropy > 0.0f ? static_cast<uint32_t>(texture->maxAnisotropy) : 0u;
    // The device has one sRGB switch per sampler, so a gamma flag on a single channel turns it on
    // for the whole texture.
    states.srgbTexture = (texture->textureFlags() & (PTexture::FLAG_GAMMA_REMAP_R | PTexture::FLAG_GAMMA_REMAP_G |
                                                     PTexture::FLAG_GAMMA_REMAP_B | PTexture::FLAG_GAMMA_REMAP_A))
                             ? 1u
                             : 0u;
    m_states.applySamplerStates(sampler, states);
}

// ---- draws ----------------------------------------------------------------------------------------

void PCoreD3DRenderInterface::setInstancingFrequencies(uint32_t instanceCount)
{
    // Zero instances are drawn as one. For 50 instances a geometry stream gets INDEXEDDATA | 50,
    // so its vertices are repeated 50 times, and an instance stream gets INSTANCEDATA | 1, so it
    // moves on one element per instance. The values go straight to the device, so they stay in
    // force until resetInstancingFrequencies runs.
    const uint32_t count = std::max<uint32_t>(instanceCount, 1);
    for (InstancingNode* node = m_usedInstancing; node; node = node->next)
        m_device->SetStreamSourceFreq(node->stream, node->instanceData ? (D3DSTREAMSOURCE_INSTANCEDATA | 1u)
                                                                       : (D3DSTREAMSOURCE_INDEXEDDATA | count));
}

void PCoreD3DRenderInterface::resetInstancingFrequencies()
{
    // Must run while the nodes are still on the used list: a stream unbound earlier would be
    // missed here and keep its instancing frequency in later draws.
    for (InstancingNode* node = m_usedInstancing; node; node = node->next) m_device->SetStreamSourceFreq(node->stream, 1);
}

bool PCoreD3DRenderInterface::drawIndexed(D3DPRIMITIVETYPE type, uint32_t minimum, uint32_t maximum, uint32_t start,
                                          uint32_t count)
{
    // The device draws point lists only from vertices.
    if (type == D3DPT_POINTLIST || maximum < minimum) return false;
    // State changes are held back as pending values, so they have to be flushed before the draw
    // call. The index range is inclusive: minimum 4 and maximum 9 tell the device about 6
    // vertices.
    m_states.flushDeviceState();
    return SUCCEEDED(
        m_device->DrawIndexedPrimitive(type, 0, minimum, maximum - minimum + 1, start, primitiveCount(type, count)));
}

bool PCoreD3DRenderInterface::drawArrays(int32_t primitive, uint32_t first, uint32_t count)
{
    // An empty draw succeeds, even for a primitive the device lacks, because this test comes
    // first.
    if (count == 0) return true;
    const D3DPRIMITIVETYPE type = d3dPrimitive(primitive);
    if (!type || !m_device) return false;
    m_states.flushDeviceState();
    return SUCCEEDED(m_device->DrawPrimitive(type, first, primitiveCount(type, count)));
}

bool PCoreD3DRenderInterface::drawUserIndices(int32_t primitive, uint32_t count, const PTypeInfo* indexType,
                                              const void* indices)
{
    if (!indexType || !indices || count == 0) return false;
    // The start values are the opposite extremes, so the first index replaces both: {5, 2, 9}
    // gives the range 2 to 9. The count is known to be above zero here, so the range is never left
    // inverted.
    uint32_t minimum = 0xFFFFFFFFu, maximum = 0;
    if (indexType->id == P_TYPE_UINT) {
        const auto* values = static_cast<const uint32_t*>(indices);
        for (uint32_t i = 0; i < count; ++i) {
            minimum = std::min(minimum, values[i]);
            maximum = std::max(maximum, values[i]);
        }
    } else if (indexType->id == P_TYPE_USHORT) {
        const auto* values = static_cast<const uint16_t*>(indices);
        for (uint32_t i = 0; i < count; ++i) {
            minimum = std::min<uint32_t>(minimum, values[i]);
            maximum = std::max<uint32_t>(maximum, values[i]);
        }
    } else {
        return false;
    }
    return drawUserIndexRange(primitive, minimum, maximum, count, indexType, indices);
}

bool PCoreD3DRenderInterface::drawUserIndexRange(int32_t primitive, uint32_t minimum, uint32_t maximum,
                                                 uint32_t count, const PTypeInfo* indexType, const void* indices)
{
    const D3DPRIMITIVETYPE type = d3dPrimitive(primitive);
    if (!type || !m_device || !indexType || !indices || count == 0) return false;
    if (indexType->id != P_TYPE_UINT && indexType->id != P_TYPE_USHORT) return false;
    const bool wide = indexType->id == P_TYPE_UINT;
    uint32_t start = 0;
    // If the indices already lie in a dynamic buffer they are drawn from there, beginning at the
    // index position returned in start.
    if (IDirect3DIndexBuffer9* dynamic = dynamicIndexBufferFor(indices, wide, &start)) {
        m_states.setPendingIndices(dynamic);
        return drawIndexed(type, minimum, maximum, start, count);
    }
    // Otherwise the indices are copied into a buffer that lives for this one draw; 300 16-bit
    // indices need 600 bytes. If the lock fails nothing is drawn, but the buffer is still released
    // below.
    const uint32_t bytes = count * (wide ? 4u : 2u);
    IDirect3DIndexBuffer9* temporary = nullptr;
    if (FAILED(m_device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                           D3DPOOL_MANAGED, &temporary, nullptr)))
        return false;
    void* target = nullptr;
    bool drawn = false;
    if (SUCCEEDED(temporary->Lock(0, bytes, &target, 0)) && target) {
        std::memcpy(target, indices, bytes);
        temporary->Unlock();
        m_states.setPendingIndices(temporary);
        drawn = drawIndexed(type, minimum, maximum, 0, count);
        // The device lets go of the buffer before it is released.
        m_states.setPendingIndices(nullptr);
        m_states.flushDeviceState();
    }
    temporary->Release();
    return drawn;
}

bool PCoreD3DRenderInterface::drawIndexSource(PRenderIndexSource* source)
{
    if (!source || !m_device) return false;
    const D3DPRIMITIVETYPE type = d3dPrimitive(source->primitive);
    if (!type) return false;
    // Equal limits are taken to mean that the range is not known yet. It then comes from the index
    // data, or else covers the first bound stream, so 24 vertices give 0 to 23. That second way
    // needs the streams bound before this call. The result is stored in the source and serves
    // later draws.
    if (source->minimumIndex == source->maximumIndex) {
        if (source->indexData) source->updateIndexRange();
        else if (m_usedInstancing && m_usedInstancing->vertexCount) {
            source->minimumIndex = 0;
            source->maximumIndex = m_usedInstancing->vertexCount - 1;
        }
    }
    // A source without a format is read as 16-bit.
    const bool wide = source->format && source->format->id == P_TYPE_UINT;
    uint32_t start = 0;
    uint32_t count = source->indexCount;
    IDirect3DIndexBuffer9* buffer = source->indexData ? dynamicIndexBufferFor(source->indexData, wide, &start) : nullptr;
    if (!buffer) {
        start = 0;
        auto* binding = static_cast<PCoreD3DIndexBufferBinding*>(getBoundData(source, this));
        buffer = binding ? binding->buffer : nullptr;
        // The count must come from the same place as the buffer: the source's own count goes with
        // its index data, the binding's with the device copy.
        count = binding ? binding->indexCount : 0;
    }
    if (!buffer || type == D3DPT_POINTLIST) return false;
    m_states.setPendingIndices(buffer);
    return drawIndexed(type, source->minimumIndex, source->maximumIndex, start, count);
}

bool PCoreD3DRenderInterface::drawSequential(int32_t primitive, uint32_t first, uint32_t count, uint32_t instanceCount)
{
    const D3DPRIMITIVETYPE type = d3dPrimitive(primitive);
    // The sequential buffer holds 65536 indices: the range must fit in it.
    if (!type || !m_device || !m_sequentialIndices || count == 0 || count >= 65536 || uint64_t{first} + count > 65536)
        return false;
    setInstancingFrequencies(instanceCount);
    // Stream frequencies work with indexed draws, so a plain vertex range is drawn through this
    // index buffer. With first 100 and count 30 the draw starts at index 100 and declares vertices
    // 0 to 129.
    m_states.setPendingIndices(m_sequentialIndices);
    m_states.flushDeviceState();
    // Points are turned away here rather than by an early return, so the frequencies set above are
    // still reset.
    const bool drawn = type != D3DPT_POINTLIST &&
                       SUCCEEDED(m_device->DrawIndexedPrimitive(type, 0, 0, first + count, first,
                                                                primitiveCount(type, count)));
    resetInstancingFrequencies();
    return drawn;
}

bool PCoreD3DRenderInterface::drawIndexSourceInstanced(PRenderIndexSource* source, uint32_t instanceCount)
{
    if (!m_device) return false;
    setInstancingFrequencies(instanceCount);
    const bool drawn = drawIndexSource(source);
    // Runs whether or not the draw succeeded, so a failure does not leave the streams set up for
    // instancing.
    resetInstancingFrequencies();
    return drawn;
}

// ---- debug and texture draws ----------------------------------------------------------------------

PResult PCoreD3DRenderInterface::drawDebugVertices(int32_t primitive, const float* vertices, uint32_t floatsPerVertex,
                                                   const uint32_t* indices, uint32_t count, bool coloured)
{
    // The order of these tests decides the result: an unsupported primitive is an error even with
    // nothing to draw, while an empty draw succeeds even without a device.
    const D3DPRIMITIVETYPE type = d3dPrimitive(primitive);
    if (!type) return P_ERR_INVALID_ARGUMENT;
    if (count == 0) return P_OK;
    if (!m_device) return P_ERR_SYSTEM;
    uint32_t vertexCount = count;
    // With indices, the vertex array must reach the highest one: {0, 2, 5} means 6 vertices are
    // copied. Without them, count is the number of vertices.
    if (indices) vertexCount = *std::max_element(indices, indices + count) + 1;
    const uint32_t stride = floatsPerVertex * sizeof(float);
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // The coloured layout is 8 floats, or 32 bytes, with the colour at byte 16; the plain one is
    // the 16-byte position alone. floatsPerVertex must agree with the coloured flag.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    const D3DVERTEXELEMENT9 positionOnly[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    void* target = nullptr;
    // The lock is tried only if the buffer exists, and a failure at either step skips the later
    // ones and falls through to the shared release at the end.
    bool ready = SUCCEEDED(m_device->CreateVertexBuffer(vertexCount * stride, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr)) &&
                 SUCCEEDED(buffer->Lock(0, 0, &target, 0));
    if (ready) {
        std::memcpy(target, vertices, static_cast<size_t>(vertexCount) * stride);
        buffer->Unlock();
    }
    if (ready && indices) {
        ready = SUCCEEDED(m_device->CreateIndexBuffer(count * 4, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED,
                                                      &indexBuffer, nullptr)) &&
                SUCCEEDED(indexBuffer->Lock(0, 0, &target, 0));
        if (ready) {
            std::memcpy(target, indices, count * sizeof(uint32_t));
            indexBuffer->Unlock();
        }
    }
    if (ready) ready = SUCCEEDED(m_device->CreateVertexDeclaration(coloured ? elements : positionOnly, &declaration));

    bool drawn = false;
    if (ready) {
        // The pending shaders are put back after the draw, so the caller's choice survives. Stream
        // 0, the declaration and the indices are cleared instead, and must be bound again for the
        // next draw.
        IDirect3DVertexShader9* previousVertex = m_states.pendingVertexShader();
        IDirect3DPixelShader9* previousPixel = m_states.pendingPixelShader();
        m_states.setPendingVertexShader(builtInVertexShader(coloured ? P_D3D_DEBUG_COLOUR_VERTEX : P_D3D_DEBUG_VERTEX));
        // Both debug vertex programs deliver a colour, the constant or the vertex one, so a single
        // pixel program serves them.
        m_states.setPendingPixelShader(builtInPixelShader(P_D3D_PRELIT_PIXEL));
        m_states.setPendingDeclaration(declaration);
        m_states.setStreamSource(0, buffer, 0, stride);
        if (indexBuffer) m_states.setPendingIndices(indexBuffer);
        m_states.flushDeviceState();
        drawn = indexBuffer ? SUCCEEDED(m_device->DrawIndexedPrimitive(type, 0, 0, vertexCount, 0,
                                                                       primitiveCount(type, count)))
                            : SUCCEEDED(m_device->DrawPrimitive(type, 0, primitiveCount(type, count)));
        // The device lets go of the temporary objects before they are released.
        m_states.setPendingDeclaration(nullptr);
        m_states.setStreamSource(0, nullptr, 0, 0);
        if (indexBuffer) m_states.setPendingIndices(nullptr);
        m_states.flushDeviceState();
        m_states.setPendingVertexShader(previousVertex);
        m_states.setPendingPixelShader(previousPixel);
    }
    releaseAndClear(declaration);
    releaseAndClear(indexBuffer);
    releaseAndClear(buffer);
    return drawn ? P_OK : P_ERR_SYSTEM;
}

PResult PCoreD3DRenderInterface::drawDebug(int32_t primitive, const PVector4* positions, const PVector4& colour,
                                           const uint32_t* indices, uint32_t count, const PMatrix4* transform)
{
    if (!positions) return P_ERR_NULL_POINTER;
    const BuiltIn& program = m_builtIn[P_D3D_DEBUG_VERTEX];
    const float rgba[4] = {colour.x, colour.y, colour.z, colour.w};
    // The constants are written before the draw is prepared, into the registers recorded for this
    // built-in program. The transform fills four registers in a row.
    m_states.writeVertexConstants(program.colourRegister, 1, rgba);
    m_states.writeVertexConstants(program.transformRegister, 4, transform ? transform->m : kIdentity);
    // See-through colours blend over what is there and leave depth alone.
    const bool translucent = colour.w != 1.0f;
    constexpr uint32_t groups = P_D3D_GROUP_BLEND | P_D3D_GROUP_DEPTH_WRITE;
    if (translucent) {
        // Works on a copy of the requested state, and the group mask limits the change to blending
        // and depth writes. With alpha 0.25 the new colour weighs 0.25 and the one already there
        // 0.75.
        PCoreD3DPassState state = m_states.requested();
        state.zWriteEnable = 0;
        state.blendEnable = 1;
        state.srcBlend = state.srcBlendAlpha = D3DBLEND_SRCALPHA;
        state.destBlend = state.destBlendAlpha = D3DBLEND_INVSRCALPHA;
        m_states.applyPassState(state, groups);
    }
    static_assert(sizeof(PVector4) == 4 * sizeof(float));
    const PResult result =
        drawDebugVertices(primitive, reinterpret_cast<const float*>(positions), 4, indices, count, false);
    // Applying the requested state again for the same groups ends the override, also after a
    // failed draw.
    if (translucent) m_states.applyPassState(m_states.requested(), groups);
    return result;
}

PResult PCoreD3DRenderInterface::drawDebugColoured(int32_t primitive, const PVector4* positions,
                                                   const PVector4* colours, const uint32_t* indices, uint32_t count,
                                                   const PMatrix4* transform)
{
    if (!positions || !colours) return P_ERR_NULL_POINTER;
    const BuiltIn& program = m_builtIn[P_D3D_DEBUG_COLOUR_VERTEX];
    m_states.writeVertexConstants(program.transformRegister, 4, transform ? transform->m : kIdentity);
    // Repeats the vertex count rule of drawDebugVertices, so the interleaved array is exactly as
    // long as the copy made there. The positions and colours must both reach the highest index.
    // The count test keeps an empty index list from being dereferenced.
    uint32_t vertexCount = count;
    if (indices && count) vertexCount = *std::max_element(indices, indices + count) + 1;
    std::vector<float> interleaved(static_cast<size_t>(vertexCount) * 8);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        // Each vertex takes 8 floats, position first: vertex 2 has its position at float 16 and
        // its colour at float 20.
        std::memcpy(&interleaved[v * 8], &positions[v], 4 * sizeof(float));
        std::memcpy(&interleaved[v * 8 + 4], &colours[v], 4 * sizeof(float));
    }
    return drawDebugVertices(primitive, interleaved.data(), 8, indices, count, true);
}

PResult PCoreD3DRenderInterface::drawTexture(PTexture* texture, float left, float top, float right, float bottom)
{
    if (!texture) return P_ERR_NULL_POINTER;
    if (!m_device) return P_ERR_SYSTEM;
    // A texture the device cannot hold has nothing to draw.
    if (!getBoundData(texture, this)) return P_ERR_NOT_SUPPORTED;
    // Made on the first call and kept in the member, so later calls reuse it.
    if (!m_textureDeclaration) {
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END()};
        if (FAILED(m_device->CreateVertexDeclaration(elements, &m_textureDeclaration))) return P_ERR_SYSTEM;
    }
    // The edges are fractions of the target, mapped from 0..1 to -1..1: a left of 0.25 becomes
    // -0.5 and a right of 0.75 becomes 0.5.
    const float x0 = 2 * left - 1, y0 = 2 * top - 1, x1 = 2 * right - 1, y1 = 2 * bottom - 1;
    // The corners zigzag through top left, bottom left, top right and bottom right, the order in
    // which a strip makes two triangles of a rectangle. A vertex is four position floats and two
    // texture coordinates.
    const float vertices[4][6] = {
        {x0, y0, 1, 1, 0, 0},
        {x0, y1, 1, 1, 0, 1},
        {x1, y0, 1, 1, 1, 0},
        {x1, y1, 1, 1, 1, 1},
    };
    IDirect3DVertexBuffer9* buffer = nullptr;
    void* target = nullptr;
    if (FAILED(m_device->CreateVertexBuffer(sizeof(vertices), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr))) return P_ERR_SYSTEM;
    if (FAILED(buffer->Lock(0, 0, &target, 0)) || !target) {
        buffer->Release();
        return P_ERR_SYSTEM;
    }
    std::memcpy(target, vertices, sizeof(vertices));
    buffer->Unlock();

    constexpr uint32_t groups = P_D3D_GROUP_DEPTH_TEST | P_D3D_GROUP_CULL;
    PCoreD3DPassState state = m_states.requested();
    // Depth testing is off, so the rectangle is drawn whatever the depth buffer holds. Culling is
    // off too, so swapped edges, which mirror the picture and reverse the winding, still draw.
    state.zEnable = 0;
    state.cullMode = D3DCULL_NONE;
    m_states.applyPassState(state, groups);
    IDirect3DVertexShader9* previousVertex = m_states.pendingVertexShader();
    IDirect3DPixelShader9* previousPixel = m_states.pendingPixelShader();
    m_states.setPendingVertexShader(builtInVertexShader(P_D3D_TEXTURED_VERTEX));
    m_states.setPendingPixelShader(builtInPixelShader(P_D3D_TEXTURED_PIXEL));
    // Uses the texture's own wrap and filter settings on sampler 0, which replaces whatever
    // texture was pending there.
    bindTextureToSampler(texture, 0);
    m_states.setStreamSource(0, buffer, 0, 6 * sizeof(float));
    m_states.setPendingDeclaration(m_textureDeclaration);
    m_states.flushDeviceState();
    const bool drawn = SUCCEEDED(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
    // Sampler 0, the declaration and stream 0 are emptied rather than restored, while the shaders
    // and the depth and cull states go back to what the caller had asked for.
    m_states.setPendingTexture(0, nullptr);
    m_states.setPendingDeclaration(nullptr);
    m_states.setStreamSource(0, nullptr, 0, 0);
    m_states.setPendingVertexShader(previousVertex);
    m_states.setPendingPixelShader(previousPixel);
    m_states.applyPassState(m_states.requested(), groups);
    buffer->Release();
    return drawn ? P_OK : P_ERR_SYSTEM;
}

} // namespace ZEMA
