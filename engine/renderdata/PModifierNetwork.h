// Modifier networks: a fixed chain of vertex kernels (modifier types) and the wiring of their
// streams. A network holds no vertex data; an instance (PModifierNetworkInstance.h) binds it to a
// mesh's streams and evaluates it. From the wiring the network derives, once, the tables every
// instance needs: its open inputs, its outputs, the input/output pairs that carry one stream, the
// kernels' scratch offsets, a summary of its packet kernels and the shader parameters its kernels
// read.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"
#include "engine/renderdata/PModifierKernel.h"
#include "engine/renderdata/PModifierNetworkArray.h"

namespace ZEMA {

namespace Attr {
extern int32_t MODIFIERNETWORK_modifierCount, MODIFIERNETWORK_streamingStrategy;
}

// Where an entry input is fed from: an output of an earlier entry, or (source entry -1) a network
// input, whose index in the network-input list the source stream holds once the network is
// prepared.
struct PModifierNetworkConnection {
    int32_t sourceEntry;
    int32_t sourceStream;
};

struct PModifierNetworkEntry {
    PModifierType* modifier;                   // null while unset
    uint32_t scratchOffset;                    // bytes into the instance's scratch
    uint32_t packetScratchOffset;
    PModifierNetworkConnection* connections;   // one per input of the modifier, owned
};

struct PModifierNetworkInput {
    const PRenderDataType* renderDataType;     // may be null
    uint32_t entry;
    uint32_t input;
    uint32_t elementSize;                      // bytes
};

struct PModifierNetworkOutput {
    const PRenderDataType* renderDataType;     // may be null
    uint32_t entry;
    uint32_t output;
    uint32_t elementSize;
};

// A network input whose stream a network output carries on unchanged.
struct PModifierNetworkPassThrough {
    uint32_t networkInput;
    uint32_t networkOutput;
};

class PModifierNetwork : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    enum StreamingStrategy : int32_t { REDUCE_LATENCY = 0, LARGE_BATCHES = 1 };

    PModifierNetwork(PDatabase* database, const char* name);
    ~PModifierNetwork() override;

    // Creates the network in the database (which the caller holds locked) and adds it; null on
    // failure with the code in *result (13 when the object gets no name storage, else the
    // database's code). result may be null.
    static PModifierNetwork* create(PDatabase* database, const char* name, PResult* result = nullptr);

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    // Copies strategy, entries and connections into `target` and prepares it; 0.
    PResult copyNetworkTo(PModifierNetwork* target) const;

    // Growing appends empty entries (13 without memory); shrinking drops the last entries.
    PResult setEntryCount(uint32_t count);
    // 3 for an entry out of range; gives a type one connection per input, each a network input.
    PResult setEntryModifier(uint32_t entry, PModifierType* modifier);
    // 3 for entry, input, source entry or source stream out of range; 17 for an entry (or source)
    // without type; 5 when the element types differ or the source is not an earlier entry.
    PResult setConnection(uint32_t entry, uint32_t input, int32_t sourceEntry, int32_t sourceStream);
    // Derives the tables from the entries and connections; must follow any change of them. An entry
    // without type cuts the network there (17 when nothing is left); 13 without memory.
    PResult prepare();

    PModifierType* getModifier(uint32_t entry) const;
    const PModifierStreamDescription* getNetworkInputDescription(uint32_t networkInput) const;
    // The first later entry input fed by (entry, output); without one, consumerEntry -1 and
    // consumerInput the output's index in the network-output list. 3 out of range, 17 without type.
    PResult findConsumer(uint32_t entry, uint32_t output, int32_t* consumerEntry, int32_t* consumerInput) const;
    // Follows a network output back through pass-through kernels to the first render data type met,
    // or to a network input (type null, *networkInput its index). 3 out of range.
    PResult resolveOutputRenderType(uint32_t networkOutput, const PRenderDataType** type,
                                    int32_t* networkInput) const;
    // Follows a network input forward through pass-through kernels to the first render data type
    // met, or to a network output (type null, *networkOutput its index, else -1). *elementType is
    // the input's element type id. 3 out of range.
    PResult resolveInputRenderType(uint32_t networkInput, const PRenderDataType** type, uint32_t* elementType,
                                   int32_t* networkOutput) const;
    // Index in the network-output list of an entry's output (no range check).
    uint32_t networkOutputIndex(uint32_t entry, uint32_t output) const;

    uint32_t entryCount() const { return m_entries.count(); }
    const PModifierNetworkEntry& entry(uint32_t index) const { return m_entries[index]; }
    uint32_t totalInputCount() const { return m_totalInputCount; }
    uint32_t networkInputCount() const { return m_networkInputs.count(); }
    const PModifierNetworkInput& networkInput(uint32_t index) const { return m_networkInputs[index]; }
    uint32_t networkOutputCount() const { return m_networkOutputs.count(); }
    const PModifierNetworkOutput& networkOutput(uint32_t index) const { return m_networkOutputs[index]; }
    uint32_t passThroughCount() const { return m_passThroughs.count(); }
    const PModifierNetworkPassThrough& passThrough(uint32_t index) const { return m_passThroughs[index]; }
    uint32_t totalOutputElementSize() const { return m_totalOutputElementSize; }
    uint32_t scratchSize() const { return m_scratchSize; }
    uint32_t packetScratchSize() const { return m_packetScratchSize; }
    int32_t streamingStrategy() const { return m_streamingStrategy; }
    void setStreamingStrategy(int32_t strategy) { m_streamingStrategy = strategy; }
    bool isPrepared() const { return m_prepared; }
    int32_t firstPacketEntry() const { return m_firstPacketEntry; }
    uint32_t packetEntryCount() const { return m_packetEntryCount; }
    uint32_t packetInputCount() const { return m_packetInputCount; }
    uint32_t packetOutputCount() const { return m_packetOutputCount; }
    const PModifierStreamDescription* packetIndexFormat() const { return m_packetIndexFormat; }
    // One per entry before the first packet entry: the network input its input 0 goes back to.
    const int32_t* drivingInputs() const { return m_drivingInputs.data(); }
    uint32_t parameterCount() const { return m_parameters.count(); }
    const PModifierUserDataDescription* parameter(uint32_t index) const { return m_parameters[index]; }

    // "REDUCE_LATENCY", "LARGE_BATCHES"; null for another value.
    static const char* strategyName(int32_t strategy);

private:
    void releaseEntryConnections(uint32_t first);

    PNetworkArray<PModifierNetworkEntry> m_entries;
    uint32_t m_totalInputCount = 0;
    PNetworkArray<PModifierNetworkInput> m_networkInputs;
    PNetworkArray<PModifierNetworkOutput> m_networkOutputs;
    PNetworkArray<PModifierNetworkPassThrough> m_passThroughs;
    uint32_t m_totalOutputElementSize = 0;
    uint32_t m_scratchSize = 0;
    uint32_t m_packetScratchSize = 0;
    int32_t m_streamingStrategy = REDUCE_LATENCY;
    bool m_prepared = false;
    int32_t m_firstPacketEntry = -1;
    uint32_t m_packetEntryCount = 0;
    uint32_t m_packetInputCount = 0;
    uint32_t m_packetOutputCount = 0;
    const PModifierStreamDescription* m_packetIndexFormat = nullptr;
    PNetworkArray<int32_t> m_drivingInputs;
    PNetworkArray<const PModifierUserDataDescription*> m_parameters;
};

// Creates an object of the class in the database (held locked by the caller) and adds it; null on
// failure with the code in *result (13 when the object gets no name storage, else the database's
// code). Networks and their instances are made this way.
PObject* createNetworkObject(PDatabase* database, const PTypeRecord* type, const char* name, PResult* result);

// The nine ready-made networks, in slot order: "transform", "transformLight",
// "transformColorLight", "skinTransform", "skinTransformLight", "skinTransformColorLight",
// "skinTransformLocal", "skinVertexTransformLocal", "skinTangentTransformLocal".
constexpr uint32_t P_BUILT_IN_MODIFIER_NETWORK_COUNT = 9;
extern PModifierNetwork* builtInModifierNetworks[P_BUILT_IN_MODIFIER_NETWORK_COUNT];
enum PBuiltInModifierNetwork : uint32_t {
    P_NETWORK_TRANSFORM = 0,
    P_NETWORK_TRANSFORM_LIGHT = 1,
    P_NETWORK_TRANSFORM_COLOR_LIGHT = 2,
    P_NETWORK_SKIN_TRANSFORM = 3,
    P_NETWORK_SKIN_TRANSFORM_LIGHT = 4,
    P_NETWORK_SKIN_TRANSFORM_COLOR_LIGHT = 5,
    P_NETWORK_SKIN_TRANSFORM_LOCAL = 6,
    P_NETWORK_SKIN_VERTEX_TRANSFORM_LOCAL = 7,
    P_NETWORK_SKIN_TANGENT_TRANSFORM_LOCAL = 8,
};

// Engine start-up: builds the nine networks in the internal database (14 when it cannot be had;
// the first failing step's code otherwise). The kernels must be registered first.
PResult createBuiltInModifierNetworks();
// Engine shut-down: forgets the nine pointers (the internal database owns the networks).
void clearBuiltInModifierNetworks();

} // namespace ZEMA
