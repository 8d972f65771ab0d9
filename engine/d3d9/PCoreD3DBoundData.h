// The device data the Direct3D 9 render interface keeps for bound objects: a vertex buffer per
// data block, an index buffer per index source, a texture per texture and the vertex declarations
// of a render instance's passes. Each lives in its interface's list for its kind, so that the
// interface can release them all when the device is lost.
#pragma once

#include <cstdint>

#include "d3d9.h"
#include "PCoreD3DRenderInterface.h"

namespace ZEMA {

class PRenderInterfaceBound;

class PCoreD3DRenderInterface::PCoreD3DBoundData : public PRenderInterfaceBoundData {
public:
    explicit PCoreD3DBoundData(PRenderInterfaceBound* owner) : owner(owner) {}

    PRenderInterfaceBound* owner;
    PCoreD3DBoundData* previous = nullptr;
    PCoreD3DBoundData* next = nullptr;
};

class PCoreD3DRenderInterface::PCoreD3DVertexBufferBinding : public PCoreD3DBoundData {
public:
    using PCoreD3DBoundData::PCoreD3DBoundData;
    IDirect3DVertexBuffer9* buffer = nullptr;
};

class PCoreD3DRenderInterface::PCoreD3DIndexBufferBinding : public PCoreD3DBoundData {
public:
    using PCoreD3DBoundData::PCoreD3DBoundData;
    IDirect3DIndexBuffer9* buffer = nullptr;
    uint32_t indexCount = 0;   // indices written, after restart conversion
};

class PCoreD3DRenderInterface::PCoreD3DTextureRTTData : public PCoreD3DBoundData {
public:
    using PCoreD3DBoundData::PCoreD3DBoundData;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVolumeTexture9* volume = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    IDirect3DSurface9* multisampled = nullptr;   // render targets drawn with several samples
    IDirect3DBaseTexture9* base() const
    {
        if (texture) return texture;
        if (cube) return cube;
        return volume;
    }
};

// A cached vertex declaration, shared by every pass whose elements and stream records are the same
// bytes; it lives while a pass uses it.
struct PCoreD3DRenderInterface::DeclarationEntry {
    struct StreamRecord {
        uint32_t stride;
        uint32_t offset;   // of the stream's first element in its data block
        uint32_t input;    // the program input that opened the stream
    };

    DeclarationEntry* next = nullptr;
    uint32_t users = 0;         // passes of render instances that use the entry
    uint32_t elementCount = 0;
    uint32_t streamCount = 0;   // 0: every input has a stream of its own (stream = input)
    IDirect3DVertexDeclaration9* declaration = nullptr;
    D3DVERTEXELEMENT9* elements = nullptr;
    StreamRecord* streams = nullptr;
};

class PCoreD3DRenderInstanceData : public PCoreD3DRenderInterface::PCoreD3DBoundData {
public:
    using DeclarationEntry = PCoreD3DRenderInterface::DeclarationEntry;
    using PCoreD3DBoundData::PCoreD3DBoundData;
    uint32_t passCount = 0;
    DeclarationEntry** passes = nullptr;   // none where the pass cannot be drawn
};

} // namespace ZEMA
