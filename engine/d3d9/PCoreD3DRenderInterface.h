// The Direct3D 9 render interface: the one implementation of the engine's render back end.
//
// The application's framework window creates the device, presents and resets it; the interface
// receives it through initialize (the window's device record) and never creates or releases it.
// From then on every engine object that needs device resources (textures, data blocks, index
// sources, render instances) reaches the device only through this object, and every state and
// binding goes through its caches (PCoreD3DStateCache.h).
//
// The shader side of the back end (compiled shaders, passes, shader contexts and program
// bindings) plugs in through PCoreD3DShaderBackEnd; without it the interface draws with its own
// built-in programs only.
#pragma once

#include <cstdint>

#include "d3d9.h"
#include "engine/renderdata/PRenderInterface.h"
#include "PCoreD3DStateCache.h"

namespace ZEMA {

class PCoreD3DRenderInterface;
class PCoreD3DRenderInstanceData;
class PDataBlock;
class PRenderIndexSource;
class PRenderInstance;
class PShaderGroup;
class PShaderProgramCode;
class PTexture;

// The framework window's device record: it embeds one and hands its address to initialize.
struct PCoreD3DDeviceRecord {
    HWND window = nullptr;
    IDirect3DDevice9* device = nullptr;
    bool presented = false;                    // set by the window after each Present
    D3DPRESENT_PARAMETERS presentParameters{};  // those of the last successful creation or reset
};

// What changeDisplayMode takes of the application's window settings.
struct PCoreD3DDisplaySettings {
    uint32_t width = 0;
    uint32_t height = 0;
    bool verticalSync = false;
    bool fullScreen = false;
};

// The vertex inputs of one pass of a compiled shader: for each input of the pass's program its
// usage and usage index, and the render-instance stream that feeds it (-1: none).
struct PCoreD3DPassInputs {
    uint32_t count = 0;
    const uint8_t* usage = nullptr;
    const uint8_t* usageIndex = nullptr;
    const int32_t* streams = nullptr;
};

// The shader side of the back end, installed once (PUtilityCoreD3D's start-up).
class PCoreD3DShaderBackEnd {
public:
    virtual ~PCoreD3DShaderBackEnd() = default;
    // Render-interface slots 21, 43 and 44.
    virtual PShaderInterface* createShader(PCoreD3DRenderInterface* renderInterface, PShaderGroup* group) = 0;
    virtual PShaderContext* createShaderContext(PCoreD3DRenderInterface* renderInterface, PCameraNode* renderContext,
                                                uint32_t passMask) = 0;
    virtual bool destroyShaderContext(PCoreD3DRenderInterface* renderInterface, PShaderContext* context) = 0;
    // Passes of the group's compiled shader; false when the group has none (the render instance's
    // device data then stays as it is).
    virtual bool getPassCount(PCoreD3DRenderInterface* renderInterface, PShaderGroup* group, uint32_t* count) = 0;
    // The inputs of a pass; false when the pass has no program or the program no binding for the
    // interface (its declaration stays as it is).
    virtual bool getPassInputs(PCoreD3DRenderInterface* renderInterface, PShaderGroup* group, uint32_t pass,
                               PCoreD3DPassInputs* inputs) = 0;
};

// Built-in programs, by the role the interface gives them.
enum PCoreD3DBuiltInProgram : uint32_t {
    P_D3D_NULL_PIXEL = 0,            // "D3DNullPixelShader": (0, 0, 0, 0)
    P_D3D_TEXTURED_VERTEX = 1,       // vertex program of "DefaultTexturedShader"'s first pass
    P_D3D_TEXTURED_PIXEL = 2,        // its pixel program
    P_D3D_DEBUG_VERTEX = 3,          // "D3DDebugVertexShader"
    P_D3D_DEBUG_COLOUR_VERTEX = 4,   // "D3DDebugColorVertexShader"
    P_D3D_PRELIT_PIXEL = 5,          // pixel program of "DefaultPrelitUntexturedShader"'s first pass
    P_D3D_BUILT_IN_PROGRAM_COUNT = 6,
};

class PCoreD3DRenderInterface : public PRenderInterface {
    ZEMA_DECLARE_TYPE()
public:
    class PCoreD3DBoundData;
    class PCoreD3DVertexBufferBinding;
    class PCoreD3DIndexBufferBinding;
    class PCoreD3DTextureRTTData;
    struct DeclarationEntry;

    // Colour targets 0 to 3 and the depth-stencil target.
    static constexpr uint32_t TARGET_COUNT = 5;
    static constexpr uint32_t DEPTH_TARGET = 4;
    static constexpr uint32_t INSTANCING_NODES = 16;

    PCoreD3DRenderInterface();
    ~PCoreD3DRenderInterface() override;

    static void setShaderBackEnd(PCoreD3DShaderBackEnd* backEnd);
    static PCoreD3DShaderBackEnd* shaderBackEnd();
    // The built-in group whose programs initialize is making (null otherwise): code handlers
    // declare the programs' parameters and streams under that group's names.
    static PShaderGroup* currentBuiltInGroup();

    // ---- device data (slots 3 to 14) ----------------------------------------------------------------
    PRenderInterfaceBoundData* createRenderInstanceData(PRenderInstance* instance) override;
    PRenderInterfaceBoundData* createIndexBufferBinding(PRenderIndexSource* source) override;
    PRenderInterfaceBoundData* createVertexBufferBinding(PDataBlock* block) override;
    PRenderInterfaceBoundData* createTextureData(PTexture* texture) override;
    PRenderInterfaceBoundData* updateRenderInstanceData(PRenderInstance* instance, PRenderInterfaceBoundData* data,
                                                        uint32_t dirtyMask) override;
    PRenderInterfaceBoundData* updateIndexBuffer(PRenderIndexSource* source, PRenderInterfaceBoundData* data,
                                                 uint32_t dirtyMask) override;
    PRenderInterfaceBoundData* updateVertexBuffer(PDataBlock* block, PRenderInterfaceBoundData* data,
                                                  uint32_t dirtyMask) override;
    PRenderInterfaceBoundData* updateTexture(PTexture* texture, PRenderInterfaceBoundData* data,
                                             uint32_t dirtyMask) override;
    void releaseTextureData(PRenderInterfaceBoundData* data) override;
    void releaseVertexBufferBinding(PRenderInterfaceBoundData* data) override;
    void releaseIndexBufferBinding(PRenderInterfaceBoundData* data) override;
    void releaseRenderInstanceData(PRenderInterfaceBoundData* data) override;

    // ---- frames and device (slots 15 to 25) ---------------------------------------------------------
    bool beginScene(uint32_t clearMask) override;
    // Called each frame before drawing: false while the device is lost (every bound object is then
    // released once); a device that can be reset is reset with the record's present parameters.
    bool resetDevice() override;
    bool endScene() override;
    bool clear(uint32_t clearMask) override;
    // The argument is the window's PCoreD3DDeviceRecord. Callers ignore the result.
    PResult initialize(void* deviceRecord) override;
    PShaderInterface* createShader(PShaderGroup* group) override;
    void setTexture(PTexture* texture) override;
    void reservedOperation23(uintptr_t value) override;
    PResult reservedOperation24(uintptr_t a, uintptr_t b) override;
    PResult reservedOperation25(uintptr_t a, uintptr_t b) override;

    // ---- locks (slots 26 to 35) ---------------------------------------------------------------------
    void* lockIndexBuffer(PRenderIndexSource* source) override;
    void* lockVertexBuffer(PDataBlock* block) override;
    void* lockTextureLevel(PTexture* texture, PTextureLockRecord* record, uint32_t value) override;
    void* lockTexture(PTexture* texture) override;
    void unlockIndexBuffer(PRenderIndexSource* source) override;
    void unlockVertexBuffer(PDataBlock* block) override;
    void unlockTextureLevel(PTexture* texture, PTextureLockRecord* record, uint32_t value) override;
    void unlockTexture(PTexture* texture, uint32_t value) override;
    void* lockTextureRect(PTexture* texture, PTextureLockRecord* record, uint32_t value) override;
    void unlockTextureRect(PTexture* texture, PTextureLockRecord* record, uint32_t value) override;

    // ---- drawing (slots 36 to 44) -------------------------------------------------------------------
    bool drawArrays(int32_t primitive, uint32_t first, uint32_t count) override;
    bool drawUserIndices(int32_t primitive, uint32_t count, const PTypeInfo* indexType, const void* indices) override;
    bool drawIndexSource(PRenderIndexSource* source) override;
    bool drawUserIndexRange(int32_t primitive, uint32_t minimum, uint32_t maximum, uint32_t count,
                            const PTypeInfo* indexType, const void* indices) override;
    bool drawSequential(int32_t primitive, uint32_t first, uint32_t count, uint32_t instanceCount) override;
    bool drawIndexSourceInstanced(PRenderIndexSource* source, uint32_t instanceCount) override;
    PShaderContext* createShaderContext(PCameraNode* renderContext, uint32_t passMask) override;
    bool destroyShaderContext(PShaderContext* context) override;

    // ---- viewport, targets, read-back, dynamic buffers (slots 45 to 61) ----------------------------
    // The engine's viewport origin is the lower-left corner; while no texture target is bound the
    // values are window client pixels, scaled to back-buffer pixels.
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setScissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setClearColour(float red, float green, float blue, float alpha) override;
    void setClearStencil(uint32_t value) override;
    void setClearDepth(float value) override;
    PResult setRenderTarget(uint32_t index, PTexture* texture, uint32_t face, uint32_t level) override;
    PResult getRenderTarget(uint32_t index, PRenderTargetBinding* out) override;
    PResult setDepthStencilTarget(PTexture* texture, uint32_t face, uint32_t level) override;
    PResult getDepthStencilTarget(PRenderTargetBinding* out) override;
    PResult copyFrameToTexture(PTexture* texture, uint32_t face) override;
    PResult reservedOperation55(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e) override;
    PResult getFrameSize(uint32_t* width, uint32_t* height, uint32_t* rowBytes) override;
    PResult getViewportSize(uint32_t* width, uint32_t* height) override;
    // The back buffer as rows of red, green, blue bytes, bottom row first.
    PResult readFrame(void* buffer) override;
    PResult createDynamicBuffers(uint32_t vertexBytes, uint32_t indexCount16, uint32_t indexCount32) override;
    void lockDynamicBuffers(uint32_t set, void** vertices, uint16_t** indices16, uint32_t** indices32) override;
    PResult unlockDynamicBuffers(uint32_t set) override;

    // ---- render states (slots 71 to 89) -------------------------------------------------------------
    PResult reservedOperation71(uintptr_t a, uintptr_t b, uintptr_t c) override;
    PResult setBlendFunc(bool enable, int32_t source, int32_t destination) override;
    void setBlendFuncSeparate(bool enable, int32_t sourceColour, int32_t destinationColour, int32_t sourceAlpha,
                              int32_t destinationAlpha) override;
    void setBlendColour(float red, float green, float blue, float alpha) override;
    void setAlphaTest(bool enable, int32_t function, float reference) override;
    void setAlphaToCoverage(bool enable, int32_t level) override;
    void setBlendEquation(int32_t colourEquation, int32_t alphaEquation) override;
    void setDepthTest(bool enable, int32_t function) override;
    void setDepthWrite(bool enable) override;
    void setCullMode(int32_t cullType) override;
    void setFillMode(int32_t fillType) override;
    void setDepthBias(bool enable, float factor, float units) override;
    void setColourMask(bool red, bool green, bool blue, bool alpha, uint32_t target) override;
    void setPointSize(float size) override;
    void setPointSprite(bool enable) override;
    void setStencilSeparate(bool enable, const PStencilFace& front, const PStencilFace& back) override;
    PResult reservedOperation89(uintptr_t a, uintptr_t b, uintptr_t c) override;

    // ---- debug drawing and markers (slots 90 to 95) -------------------------------------------------
    PResult drawDebugColoured(int32_t primitive, const PVector4* positions, const PVector4* colours,
                              const uint32_t* indices, uint32_t count, const PMatrix4* transform) override;
    PResult drawDebug(int32_t primitive, const PVector4* positions, const PVector4& colour, const uint32_t* indices,
                      uint32_t count, const PMatrix4* transform) override;
    PResult drawTexture(PTexture* texture, float left, float top, float right, float bottom) override;
    PResult setMarker(const char* text) override;
    PResult beginEvent(const char* text) override;
    PResult endEvent() override;

    // ---- not virtual --------------------------------------------------------------------------------
    // The player switched between full screen and a window or changed the resolution: every bound
    // object is released, the window restyled and the device reset for the new settings. The
    // caller uploads its textures again afterwards.
    PResult changeDisplayMode(const PCoreD3DDisplaySettings& settings);

    // For the shader side: stream bindings of one draw. bindStreamSource takes one of the 16
    // instancing nodes (13 when none is free; 9 when the block has no vertex buffer);
    // unbindStreamSource returns every node of that stream.
    PResult bindStreamSource(uint32_t stream, PDataBlock* block, uint32_t offset, uint32_t stride, bool instanceData);
    void unbindStreamSource(uint32_t stream);
    // The declaration of the render instance's pass becomes pending and its streams are bound;
    // inputStreams maps each program input to the instance's stream, as the pass inputs did.
    bool bindRenderInstanceStreams(PRenderInstance* instance, uint32_t pass, const int32_t* inputStreams,
                                   uint32_t inputCount);
    // Binds the texture's device texture to a sampler with its sampling states.
    void bindTextureToSampler(PTexture* texture, uint32_t sampler);

    IDirect3DDevice9* device() const { return m_device; }
    PCoreD3DDeviceRecord* deviceRecord() const { return m_deviceRecord; }
    PCoreD3DStateCache& stateCache() { return m_states; }
    bool isInitialized() const { return m_initialized; }
    bool isDebugRuntime() const { return m_debugRuntime; }
    const D3DCAPS9& capabilities() const { return m_caps; }
    // The device shaders of the built-in programs (null when they could not be made).
    IDirect3DVertexShader9* builtInVertexShader(PCoreD3DBuiltInProgram program) const;
    IDirect3DPixelShader9* builtInPixelShader(PCoreD3DBuiltInProgram program) const;
    // The code record of a built-in program in the internal database, or null.
    PShaderProgramCode* builtInCode(PCoreD3DBuiltInProgram program) const { return m_builtInCode[program]; }
    // Indices of "color" and "transform" among the declared parameters of the debug vertex
    // programs (-1 when not declared).
    int32_t debugColourIndex() const { return m_debugColourIndex; }
    int32_t debugTransformIndex() const { return m_debugTransformIndex; }
    int32_t debugColourTransformIndex() const { return m_debugColourTransformIndex; }
    uint32_t clearColour() const { return m_clearColour; }
    bool anyTextureTargetBound() const;
    IDirect3DIndexBuffer9* sequentialIndexBuffer() const { return m_sequentialIndices; }
    uint32_t declarationCacheSize() const;
    // The Cg context (a CGcontext) made by initialize.
    void* cgContext() const { return m_cgContext; }

private:
    struct TargetSlot {
        PTexture* texture = nullptr;
        uint32_t face = 0;
        uint32_t level = 0;
        IDirect3DSurface9* saved = nullptr;
        bool bound = false;
    };
    struct InstancingNode {
        InstancingNode* next = nullptr;
        uint32_t stream = 0;
        uint32_t vertexCount = 0;
        bool instanceData = false;
    };
    struct BoundList {
        PCoreD3DBoundData* first = nullptr;
    };
    // Pointers the game wrote through stay valid names of the set's buffers after the unlock: a
    // set is drawn from while the other one is filled.
    struct DynamicSet {
        IDirect3DVertexBuffer9* vertices = nullptr;
        IDirect3DIndexBuffer9* indices16 = nullptr;
        IDirect3DIndexBuffer9* indices32 = nullptr;
        void* vertexLock = nullptr;    // addresses of the last lock
        void* index16Lock = nullptr;
        void* index32Lock = nullptr;
        bool locked = false;
    };
    struct BuiltIn {
        IDirect3DVertexShader9* vertex = nullptr;
        IDirect3DPixelShader9* pixel = nullptr;
        uint32_t colourRegister = 0;      // debug vertex programs: registers of "color" and "transform"
        uint32_t transformRegister = 0;
    };

    friend class PCoreD3DBoundData;
    void link(BoundList& list, PCoreD3DBoundData* data);
    void unlink(BoundList& list, PCoreD3DBoundData* data);

    // Device loss and shut-down: every object's device data, the default-pool resources and the
    // saved surfaces are released and the caches emptied.
    void releaseAllBoundObjects();
    // After a successful Reset: the caches forget the bindings and the render states are sent again.
    void afterReset();
    void releaseBoundList(BoundList& list);
    void releaseDynamicBuffers();
    void createBuiltInPrograms();
    void createBuiltInGroupPrograms();
    void releaseBuiltInShaders();

    // Target slots.
    PResult bindTarget(uint32_t index, PTexture* texture, uint32_t face, uint32_t level);
    PResult unbindTarget(uint32_t index);
    IDirect3DSurface9* textureSurface(PCoreD3DTextureRTTData* data, uint32_t face, uint32_t level) const;
    void createDummySurface(uint32_t width, uint32_t height);
    void restoreBackBufferViewport();
    void setDeviceViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

    // Buffers and drawing.
    IDirect3DVertexBuffer9* dynamicVertexBufferFor(const void* data, uint32_t* offset) const;
    IDirect3DIndexBuffer9* dynamicIndexBufferFor(const void* data, bool wide, uint32_t* startIndex) const;
    void setInstancingFrequencies(uint32_t instanceCount);
    void resetInstancingFrequencies();
    bool drawIndexed(D3DPRIMITIVETYPE type, uint32_t minimum, uint32_t maximum, uint32_t start, uint32_t count);
    void uploadTextureLevels(PTexture* texture, PCoreD3DTextureRTTData* data, bool autoMipmap);
    DeclarationEntry* findOrAddDeclaration(const D3DVERTEXELEMENT9* elements, uint32_t elementCount,
                                           const uint32_t* streams, uint32_t streamCount);
    void releaseDeclaration(DeclarationEntry* entry);
    PResult drawDebugVertices(int32_t primitive, const float* vertices, uint32_t floatsPerVertex, const uint32_t* indices,
                              uint32_t count, bool coloured);

    PCoreD3DStateCache m_states;
    DeclarationEntry* m_declarations = nullptr;
    TargetSlot m_targets[TARGET_COUNT];
    IDirect3DSurface9* m_dummySurface = nullptr;
    bool m_debugRuntime = false;
    bool m_nullTarget = false;
    uint32_t m_backBufferViewport[4] = {0, 0, 0, 0};
    uint32_t m_targetSize[2] = {0, 0};
    uint32_t m_clearColour = 0x80808080u;
    float m_clearDepth = 1.0f;
    uint32_t m_clearStencil = 0;
    PShaderProgramCode* m_builtInCode[P_D3D_BUILT_IN_PROGRAM_COUNT] = {};
    BuiltIn m_builtIn[P_D3D_BUILT_IN_PROGRAM_COUNT];
    int32_t m_debugColourIndex = -1;
    int32_t m_debugTransformIndex = -1;
    int32_t m_debugColourTransformIndex = -1;
    IDirect3DVertexDeclaration9* m_textureDeclaration = nullptr;
    uint32_t m_markerColour = 0x00FF0000u;
    void* m_cgContext = nullptr;
    HWND m_window = nullptr;
    PCoreD3DDeviceRecord* m_deviceRecord = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3D9* m_direct3D = nullptr;
    IDirect3DIndexBuffer9* m_sequentialIndices = nullptr;
    bool m_initialized = false;
    D3DCAPS9 m_caps{};
    uint32_t m_dynamicVertexBytes = 0;
    uint32_t m_dynamicIndexBytes16 = 0;
    uint32_t m_dynamicIndexBytes32 = 0;
    DynamicSet m_dynamic[2];
    BoundList m_textureData;
    BoundList m_vertexBindings;
    BoundList m_indexBindings;
    BoundList m_instanceData;
    InstancingNode m_instancingNodes[INSTANCING_NODES];
    InstancingNode* m_freeInstancing = nullptr;
    InstancingNode* m_usedInstancing = nullptr;
};

// Makes the one render interface of the application (null when it cannot be allocated); the
// application then calls initialize with its window's device record.
PCoreD3DRenderInterface* createRenderInterface();

} // namespace ZEMA
