// The abstract render back end. Every device operation of the engine (device copies of textures,
// vertex and index data and render instances; drawing; targets; render states; debug markers) goes
// through one of its 96 virtual operations, which keep their declaration order. The Direct3D 9 back
// end is the one implementation; tests use a recording implementation.
//
// Several interfaces may live at once. Each takes an identity from a process-wide counter that
// starts at 1 (0 never names an interface) and enters a list of live interfaces, which bound
// objects use to find the interface that holds their device data.
//
// Operations marked "default" below have a body here that implementations may keep; all others are
// abstract. Results are engine result codes unless a bool is named; 24 means "not supported".
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"
#include "engine/core/PResult.h"
#include "engine/core/PTypeRecord.h"

namespace ZEMA {

class PCameraNode;
class PDataBlock;
class PRenderIndexSource;
class PRenderInstance;
class PShaderGroup;
class PShaderInterface;
class PTexture;
struct PTypeInfo;
class PRenderInterface;

// Base of every back-end data object that a bound object keeps per render interface.
class PRenderInterfaceBoundData : public PMemoryBase {
public:
    virtual ~PRenderInterfaceBoundData() = default;
};

// Created by the interface for one draw of one shader and destroyed after it. A pass of a shader
// group runs only when its pass-configuration mask shares a bit with passMask.
class PShaderContext : public PMemoryBase {
public:
    PShaderContext(PRenderInterface* renderInterface, PCameraNode* renderContext, uint32_t passMask)
        : m_renderInterface(renderInterface), m_renderContext(renderContext), m_passMask(passMask) {}
    virtual ~PShaderContext() = default;

    PRenderInterface* renderInterface() const { return m_renderInterface; }
    PCameraNode* renderContext() const { return m_renderContext; }
    uint32_t passMask() const { return m_passMask; }
    uint32_t word() const { return m_word; }
    void setWord(uint32_t word) { m_word = word; }

private:
    PRenderInterface* m_renderInterface;
    PCameraNode* m_renderContext;
    uint32_t m_passMask;
    uint32_t m_word = 0;
};

// Texture lock: the caller fills level, face and (for rectangle locks) the rectangle; the interface
// fills pointer and row pitch.
struct PTextureLockRecord {
    void* pointer = nullptr;
    int32_t rowPitch = 0;
    uint32_t level = 0;
    uint32_t face = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// One render-target slot: texture (null: the back buffer), cube face and mip level.
struct PRenderTargetBinding {
    PTexture* texture = nullptr;
    uint32_t face = 0;
    uint32_t level = 0;
};

// Stencil settings of one face.
struct PStencilFace {
    int32_t function = 0;
    uint32_t reference = 0;
    uint32_t mask = 0xFFFFFFFFu;
    int32_t fail = 0;
    int32_t depthFail = 0;
    int32_t pass = 0;
    uint32_t writeMask = 0xFFFFFFFFu;
};

class PRenderInterface : public PBase {
    ZEMA_DECLARE_TYPE()

public:
    // Clear-mask bits of beginScene and clear (4 has no effect).
    static constexpr uint32_t CLEAR_COLOUR = 1;
    static constexpr uint32_t CLEAR_DEPTH = 2;
    static constexpr uint32_t CLEAR_STENCIL = 8;
    // Flags-word bit: the interface takes per-frame dynamic data directly.
    static constexpr uint32_t FLAG_DIRECT_DYNAMIC_DATA = 1;

    PRenderInterface();
    ~PRenderInterface() override;   // slot 2: leaves the list of live interfaces
    PRenderInterface(const PRenderInterface&) = delete;
    PRenderInterface& operator=(const PRenderInterface&) = delete;

    uint32_t identity() const { return m_identity; }
    uint32_t flags() const { return m_flags; }
    uint8_t flagByte() const { return m_flagByte; }
    PRenderInterface* nextInterface() const { return m_next; }

    // The live interface with that identity, or null.
    static PRenderInterface* find(uint32_t identity);
    static PRenderInterface* firstLive();

    // ---- slots 3 to 14: device data of bound objects ---------------------------------------------
    virtual PRenderInterfaceBoundData* createRenderInstanceData(PRenderInstance* instance);                  // 3, default null
    virtual PRenderInterfaceBoundData* createIndexBufferBinding(PRenderIndexSource* source) = 0;             // 4
    virtual PRenderInterfaceBoundData* createVertexBufferBinding(PDataBlock* block) = 0;                     // 5
    virtual PRenderInterfaceBoundData* createTextureData(PTexture* texture) = 0;                             // 6
    virtual PRenderInterfaceBoundData* updateRenderInstanceData(PRenderInstance* instance,
                                                                PRenderInterfaceBoundData* data,
                                                                uint32_t dirtyMask);                        // 7, default null
    virtual PRenderInterfaceBoundData* updateIndexBuffer(PRenderIndexSource* source,
                                                         PRenderInterfaceBoundData* data, uint32_t dirtyMask) = 0;   // 8
    virtual PRenderInterfaceBoundData* updateVertexBuffer(PDataBlock* block, PRenderInterfaceBoundData* data,
                                                          uint32_t dirtyMask) = 0;                                   // 9
    virtual PRenderInterfaceBoundData* updateTexture(PTexture* texture, PRenderInterfaceBoundData* data,
                                                     uint32_t dirtyMask) = 0;                                        // 10
    virtual void releaseTextureData(PRenderInterfaceBoundData* data) = 0;                                    // 11
    virtual void releaseVertexBufferBinding(PRenderInterfaceBoundData* data) = 0;                            // 12
    virtual void releaseIndexBufferBinding(PRenderInterfaceBoundData* data) = 0;                             // 13
    virtual void releaseRenderInstanceData(PRenderInterfaceBoundData* data);                                 // 14, default nothing

    // ---- slots 15 to 25: frames and device -------------------------------------------------------
    virtual bool beginScene(uint32_t clearMask);                 // 15, default true
    virtual bool resetDevice();                                  // 16, default true
    virtual bool reservedQuery17();                              // 17, default true
    virtual bool endScene();                                     // 18, default true
    virtual bool clear(uint32_t clearMask) = 0;                  // 19
    virtual PResult initialize(void* deviceRecord) = 0;          // 20: the framework window's device record
    virtual PShaderInterface* createShader(PShaderGroup* group) = 0;   // 21
    virtual void setTexture(PTexture* texture) = 0;              // 22
    virtual void reservedOperation23(uintptr_t value) = 0;       // 23
    virtual PResult reservedOperation24(uintptr_t a, uintptr_t b) = 0;   // 24
    virtual PResult reservedOperation25(uintptr_t a, uintptr_t b) = 0;   // 25

    // ---- slots 26 to 35: locks --------------------------------------------------------------------
    virtual void* lockIndexBuffer(PRenderIndexSource* source) = 0;                                          // 26
    virtual void* lockVertexBuffer(PDataBlock* block) = 0;                                                   // 27
    virtual void* lockTextureLevel(PTexture* texture, PTextureLockRecord* record, uint32_t value) = 0;       // 28
    virtual void* lockTexture(PTexture* texture) = 0;                                                        // 29
    virtual void unlockIndexBuffer(PRenderIndexSource* source) = 0;                                          // 30
    virtual void unlockVertexBuffer(PDataBlock* block) = 0;                                                  // 31
    virtual void unlockTextureLevel(PTexture* texture, PTextureLockRecord* record, uint32_t value) = 0;      // 32
    virtual void unlockTexture(PTexture* texture, uint32_t value) = 0;                                       // 33
    virtual void* lockTextureRect(PTexture* texture, PTextureLockRecord* record, uint32_t value) = 0;        // 34
    virtual void unlockTextureRect(PTexture* texture, PTextureLockRecord* record, uint32_t value) = 0;       // 35

    // ---- slots 36 to 44: drawing and shader contexts ----------------------------------------------
    virtual bool drawArrays(int32_t primitive, uint32_t first, uint32_t count) = 0;                          // 36
    virtual bool drawUserIndices(int32_t primitive, uint32_t count, const PTypeInfo* indexType,
                                 const void* indices) = 0;                                                    // 37
    virtual bool drawIndexSource(PRenderIndexSource* source) = 0;                                            // 38
    virtual bool drawUserIndexRange(int32_t primitive, uint32_t minimum, uint32_t maximum, uint32_t count,
                                    const PTypeInfo* indexType, const void* indices) = 0;                    // 39
    virtual bool drawSequential(int32_t primitive, uint32_t first, uint32_t count, uint32_t instanceCount) = 0;   // 40
    virtual bool drawIndexSourceInstanced(PRenderIndexSource* source, uint32_t instanceCount) = 0;           // 41
    virtual bool reservedQuery42(uintptr_t value);                                                           // 42, default true
    virtual PShaderContext* createShaderContext(PCameraNode* renderContext, uint32_t passMask) = 0;         // 43
    virtual bool destroyShaderContext(PShaderContext* context) = 0;                                          // 44

    // ---- slots 45 to 61: viewport, targets, frame read-back, dynamic buffers ----------------------
    virtual void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;                       // 45
    virtual void setScissor(int32_t x, int32_t y, int32_t width, int32_t height) = 0;                        // 46
    virtual void setClearColour(float red, float green, float blue, float alpha) = 0;                        // 47
    virtual void setClearStencil(uint32_t value) = 0;                                                        // 48
    virtual void setClearDepth(float value) = 0;                                                             // 49
    virtual PResult setRenderTarget(uint32_t index, PTexture* texture, uint32_t face, uint32_t level) = 0;   // 50
    virtual PResult getRenderTarget(uint32_t index, PRenderTargetBinding* out) = 0;                          // 51
    virtual PResult setDepthStencilTarget(PTexture* texture, uint32_t face, uint32_t level) = 0;             // 52
    virtual PResult getDepthStencilTarget(PRenderTargetBinding* out) = 0;                                    // 53
    virtual PResult copyFrameToTexture(PTexture* texture, uint32_t face) = 0;                                // 54
    virtual PResult reservedOperation55(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e) = 0;   // 55
    virtual PResult getFrameSize(uint32_t* width, uint32_t* height, uint32_t* rowBytes) = 0;                // 56
    virtual PResult getViewportSize(uint32_t* width, uint32_t* height) = 0;                                  // 57
    virtual PResult readFrame(void* buffer) = 0;                                                             // 58
    virtual PResult createDynamicBuffers(uint32_t vertexBytes, uint32_t indexCount16, uint32_t indexCount32) = 0;   // 59
    virtual void lockDynamicBuffers(uint32_t set, void** vertices, uint16_t** indices16, uint32_t** indices32) = 0; // 60
    virtual PResult unlockDynamicBuffers(uint32_t set) = 0;                                                  // 61

    // ---- slots 62 to 71: hooks whose defaults callers rely on -------------------------------------
    virtual PResult reservedOperation62(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                                        uintptr_t f, uintptr_t g, uintptr_t h, uintptr_t i);                 // 62, default 24
    virtual PResult reservedOperation63(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                                        uintptr_t f, uintptr_t g);                                           // 63, default 24
    // Around an instance's placing of its dynamic data, for interfaces with FLAG_DIRECT_DYNAMIC_DATA.
    virtual PResult beginDynamicData(uintptr_t value);                                                       // 64, default 24
    virtual uintptr_t reserveDynamicData(uint32_t count, PRenderIndexSource* source);                        // 65, default 0
    virtual PResult endDynamicData(uintptr_t value);                                                         // 66, default 24
    virtual PResult drawDynamicData(uintptr_t value);                                                        // 67, default 24
    virtual void* reservedQuery68();                                                                         // 68, default null
    virtual PResult reservedOperation69(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                                        uintptr_t f, uintptr_t g, uintptr_t h);                              // 69, default 0
    virtual PResult reservedOperation70(uintptr_t a, uintptr_t b);                                           // 70, default 24
    virtual PResult reservedOperation71(uintptr_t a, uintptr_t b, uintptr_t c) = 0;                          // 71

    // ---- slots 72 to 89: render states ------------------------------------------------------------
    virtual PResult setBlendFunc(bool enable, int32_t source, int32_t destination) = 0;                     // 72
    virtual void setBlendFuncSeparate(bool enable, int32_t sourceColour, int32_t destinationColour,
                                      int32_t sourceAlpha, int32_t destinationAlpha) = 0;                    // 73
    virtual void setBlendColour(float red, float green, float blue, float alpha) = 0;                        // 74
    virtual void setAlphaTest(bool enable, int32_t function, float reference) = 0;                           // 75
    virtual void setAlphaToCoverage(bool enable, int32_t level) = 0;                                         // 76
    virtual void setBlendEquation(int32_t colourEquation, int32_t alphaEquation) = 0;                        // 77
    virtual void setDepthTest(bool enable, int32_t function) = 0;                                            // 78
    virtual void setDepthWrite(bool enable) = 0;                                                             // 79
    virtual void setCullMode(int32_t cullType) = 0;                                                          // 80: 0 none, 1 "CCW", 2 "CW"
    virtual void setFillMode(int32_t fillType) = 0;                                                          // 81: 0 point, 1 line, 2 solid
    virtual void setDepthBias(bool enable, float factor, float units) = 0;                                   // 82
    virtual void setColourMask(bool red, bool green, bool blue, bool alpha, uint32_t target) = 0;            // 83
    virtual void setPointSize(float size) = 0;                                                               // 84
    virtual void setPointSprite(bool enable) = 0;                                                            // 85
    virtual void setStencilSeparate(bool enable, const PStencilFace& front, const PStencilFace& back) = 0;   // 86
    virtual void setStencil(bool enable, const PStencilFace& face);                                          // 87, default: 86 with face twice
    virtual PResult reservedOperation88(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);                 // 88, default 0
    virtual PResult reservedOperation89(uintptr_t a, uintptr_t b, uintptr_t c) = 0;                          // 89

    // ---- slots 90 to 95: debug drawing and markers ------------------------------------------------
    // Positions and colours are four floats each; indices (32-bit) may be null.
    virtual PResult drawDebugColoured(int32_t primitive, const PVector4* positions, const PVector4* colours,
                                      const uint32_t* indices, uint32_t count, const PMatrix4* transform) = 0;   // 90
    virtual PResult drawDebug(int32_t primitive, const PVector4* positions, const PVector4& colour,
                              const uint32_t* indices, uint32_t count, const PMatrix4* transform) = 0;            // 91
    virtual PResult drawTexture(PTexture* texture, float left, float top, float right, float bottom) = 0;    // 92
    virtual PResult setMarker(const char* text) = 0;                                                         // 93
    virtual PResult beginEvent(const char* text) = 0;                                                        // 94
    virtual PResult endEvent() = 0;                                                                          // 95

protected:
    uint8_t m_flagByte = 0;
    uint32_t m_flags = 0;

private:
    PRenderInterface* m_next = nullptr;
    uint32_t m_identity = 0;
};

// Closes a profiler event opened with beginEvent when it goes out of scope.
class PRenderEventScope {
public:
    explicit PRenderEventScope(PRenderInterface* renderInterface) : m_renderInterface(renderInterface) {}
    ~PRenderEventScope()
    {
        if (m_renderInterface)
            m_renderInterface->endEvent();
    }
    PRenderEventScope(const PRenderEventScope&) = delete;
    PRenderEventScope& operator=(const PRenderEventScope&) = delete;

private:
    PRenderInterface* m_renderInterface;
};

} // namespace ZEMA
