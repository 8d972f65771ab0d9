// Modifier kernels: the named vertex operations that modifier networks chain together. A kernel is
// described by a static PModifierType record (its stream signature, an optional constants function
// and the function that processes elements) and entered in one registry at engine start-up.
//
// Two calling conventions:
// - stream kernels process n tightly packed elements: function(constants, n, inputs, outputs);
// - packet kernels process one packet of an indexed mesh, rewrite its index list and report how
//   many vertices and indices they wrote.
//
// The registry is not locked: it changes only during start-up and shut-down.
#pragma once

#include <cstdint>

#include "engine/core/PResult.h"
#include "engine/renderdata/PRenderDataType.h"

namespace ZEMA {

class PCameraNode;
class PModifierNetworkInstance;

// One stream of a kernel's signature. A null render data type accepts any type.
struct PModifierStreamDescription {
    const PRenderDataType* renderDataType;
    uint32_t elementTypeId;    // PTypeId
    uint32_t pairingKey;       // 0 = none
};

// A user parameter a kernel declares (read from the instance's shader parameters or user data).
struct PModifierUserDataDescription {
    const char* name;
    uint32_t flags;
    uint32_t typeCode;
};

extern const PModifierUserDataDescription P_MODIFIER_USER_DATA_COLOR;     // {"color", 1, 2}
extern const PModifierUserDataDescription P_MODIFIER_USER_DATA_WEIGHTS;   // {"weights", 0, 30}

// What an evaluation hands every stream kernel besides its streams: the kernel's own scratch (the
// instance's scratch memory at the entry's scratch offset) and the index of the first element of
// the batch, so that a kernel may keep state across batches or look elements up by position.
struct PModifierKernelArgument {
    void* scratch;
    uint32_t firstElement;
};

// Stream kernel: n = 0 returns at once.
using PModifierStreamFunction = void (*)(const void* constants, uint32_t count, const void* const* inputs,
                                         void* const* outputs, const PModifierKernelArgument&);

// One packet handed to a packet kernel. Vertex inputs hold vertexCount elements; the index input
// (the kernel's last input) holds indexCount packet-local indices.
struct PModifierPacket {
    uint32_t vertexCount;
    uint32_t indexCount;
    void* indexOutput;         // room for indexCount indices of the kernel's index width
};

// The packet scratch begins with this header; the kernel's work tables follow it.
struct PModifierPacketScratch {
    uint32_t baseVertex;       // added to every index the kernel writes
    uint32_t reserved[3];
};

struct PModifierPacketResult {
    uint32_t vertexCount;      // vertices written to each output
    uint32_t indexCount;       // indices written to the index output
};

using PModifierPacketFunction = PModifierPacketResult (*)(const void* constants, const PModifierPacket* packet,
                                                          const void* const* inputs, void* const* outputs,
                                                          void* packetScratch);

// What a packet needs: its largest input count, its scratch bytes and its index count.
struct PModifierPacketSize {
    uint32_t maximumInputCount;
    uint32_t scratchBytes;
    uint32_t indexCount;
};

// inputCounts holds one element count per input stream of the kernel, the index input last.
using PModifierPacketSizeFunction = PResult (*)(const void* unused, const uint32_t* inputCounts,
                                                PModifierPacketSize* result);

// Prepares the kernel's constant block for one evaluation pass of an instance seen from a render
// context; returns a 16-byte aligned block from the frame scratch and stores its size.
using PModifierConstantsFunction = const void* (*)(uint32_t pass, PModifierNetworkInstance* instance,
                                                   PCameraNode* renderContext, uint32_t* size);

class PModifierType {
public:
    // Stream kernel (output primitive 10).
    PModifierType(const char* name, PModifierConstantsFunction constants, PModifierStreamFunction kernel,
                  uint32_t inputCount, uint32_t outputCount, const PModifierStreamDescription* inputs,
                  const PModifierStreamDescription* outputs, uint32_t userDataCount,
                  const PModifierUserDataDescription* userData, uint32_t packetExtra = 0, uint32_t userFlags = 0);
    // Packet kernel.
    PModifierType(const char* name, PModifierConstantsFunction constants, PModifierPacketFunction kernel,
                  uint32_t inputCount, uint32_t outputCount, const PModifierStreamDescription* inputs,
                  const PModifierStreamDescription* outputs, const PModifierStreamDescription* indexStream,
                  uint32_t userDataCount, const PModifierUserDataDescription* userData, uint32_t userFlags,
                  PModifierPacketSizeFunction packetSize, uint32_t outputPrimitive, uint32_t packetExtra = 0);
    ~PModifierType();
    PModifierType(const PModifierType&) = delete;
    PModifierType& operator=(const PModifierType&) = delete;

    // 17 without a name, 18 when a kernel of that name is registered; else enters the front of the
    // registry.
    static PResult registerType(PModifierType* type);
    // The registered kernel of exactly that name (case matters), or null.
    static PModifierType* find(const char* name);
    static void unregister(PModifierType* type);
    static PModifierType* first();

    // Every output with a pairing key must be the last output with that key and must match exactly
    // one input with it. Each violation goes to the diagnostic hook; false when there was one.
    bool validate() const;

    // The description of an input or output; null past the end.
    const PModifierStreamDescription* getInput(uint32_t index) const;
    const PModifierStreamDescription* getOutput(uint32_t index) const;
    // Which input a typeless output carries on (the n-th typeless output carries the n-th typeless
    // input; the first one, input 0), and the mirror for inputs: 3 past the end, 5 for a stream that
    // has a render data type, 17 when the other side has no streams. Defined with the networks.
    PResult findPassThroughInput(uint32_t output, uint32_t* input) const;
    PResult findPassThroughOutput(uint32_t input, uint32_t* output) const;

    const char* name() const { return m_name; }
    PModifierType* next() const { return m_next; }
    uint32_t inputCount() const { return m_inputCount; }
    uint32_t outputCount() const { return m_outputCount; }
    const PModifierStreamDescription* inputs() const { return m_inputs; }
    const PModifierStreamDescription* outputs() const { return m_outputs; }
    const PModifierStreamDescription* indexStream() const { return m_indexStream; }
    PModifierConstantsFunction constantsFunction() const { return m_constants; }
    uint32_t packetExtra() const { return m_packetExtra; }
    uint32_t userFlags() const { return m_userFlags; }
    uint32_t scratchSize() const { return m_scratchSize; }
    uint32_t packetScratchSize() const { return m_packetScratchSize; }
    int32_t slot() const { return m_slot; }
    bool isPacketKernel() const { return m_packetKernel != 0; }
    uint32_t outputPrimitive() const { return m_outputPrimitive; }
    PModifierPacketSizeFunction packetSizeFunction() const { return m_packetSize; }
    uint32_t userDataCount() const { return m_userDataCount; }
    const PModifierUserDataDescription* userData() const { return m_userData; }
    PModifierStreamFunction streamFunction() const { return m_streamKernel; }
    PModifierPacketFunction packetFunction() const { return m_packetKernel ? m_packetFunction : nullptr; }

private:
    const char* m_name;
    PModifierType* m_next = nullptr;
    uint32_t m_inputCount;
    uint32_t m_outputCount;
    const PModifierStreamDescription* m_inputs;
    const PModifierStreamDescription* m_outputs;
    const PModifierStreamDescription* m_indexStream = nullptr;
    PModifierConstantsFunction m_constants;
    uint32_t m_reserved0 = 0;
    uint32_t m_packetExtra;
    uint32_t m_userFlags;
    uint32_t m_scratchSize = 0;
    uint32_t m_packetScratchSize = 0;
    uint32_t m_reserved1 = 0;
    int32_t m_slot = -1;
    uint8_t m_packetKernel;
    uint32_t m_outputPrimitive;
    PModifierPacketSizeFunction m_packetSize = nullptr;
    uint32_t m_reserved2 = 0;
    uint32_t m_userDataCount;
    const PModifierUserDataDescription* m_userData;
    PModifierStreamFunction m_streamKernel = nullptr;
    PModifierPacketFunction m_packetFunction = nullptr;
};

// Primitive of a stream kernel's output ("none") and of the culling kernels' packet output.
constexpr uint32_t P_MODIFIER_PRIMITIVE_NONE = 10;
constexpr uint32_t P_MODIFIER_PRIMITIVE_TRIANGLES = 4;

// Engine start-up: registers every built-in kernel in its fixed order (vertex kernels, morph
// kernels, format converters, culling kernels); names already registered are skipped.
void registerBuiltInModifierTypes();
// The built-in kernels in registration order, and their number.
PModifierType* const* builtInModifierTypes(uint32_t* count);

} // namespace ZEMA
