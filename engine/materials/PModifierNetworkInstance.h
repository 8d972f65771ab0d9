// Modifier-network instances: render stream instances whose drawn streams are computed by a
// modifier network (engine/renderdata/PModifierNetwork.h) from the streams of render data sources.
//
// An instance links one network and its sources, maps every open input of the network to a source
// stream, owns a data block ("dynamicBlock") and one dynamic stream per network output it draws, owns
// the kernels' shader parameters (it is a parameter group: "color" of the material-lighting kernels
// is set here by name), and keeps the compiled tables that let an evaluation be laid out as one job.
// The compiled tables are read from a scene file or derived when the instance is bound.
//
// The instance lives with the render instances (materials library) because it is one of them; its
// network, kernels and evaluation jobs are render data (PModifierNetwork.h, PModifierNetworkJob.h).
//
// Networks with a packet kernel (an index-producing kernel such as triangle culling) read sources
// whose streams come in packets: the instance keeps, per packet, what the packet kernel reads and
// writes, and an index source ("<name>_RIS") that receives the kernel's indices. One packet kernel
// per network; the stream kernels after it read only what it and later kernels write.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/renderdata/PModifierNetwork.h"
#include "engine/renderdata/PModifierNetworkArray.h"
#include "engine/renderdata/PModifierNetworkJob.h"
#include "PRenderInstance.h"
#include "PShaderParameter.h"

namespace ZEMA {

class PDataBlock;
class PDynamicStream;
class PRenderIndexSource;
class PRenderStream;

namespace Attr {
extern int32_t MODIFIERNETWORKINSTANCE_dynamicStreamCount, MODIFIERNETWORKINSTANCE_modifierInputCount,
    MODIFIERNETWORKINSTANCE_parameterCount, MODIFIERNETWORKINSTANCE_modifierCount,
    MODIFIERNETWORKINSTANCE_packetModifierCount, MODIFIERNETWORKINSTANCE_network;
extern int32_t MODIFIERNETWORKMULTIINSTANCE_instanceCount;
}

class PModifierNetworkInstance : public PRenderStreamInstance, public PShaderParameterGroup {
    ZEMA_DECLARE_TYPE()
public:
    using PMNIThreadPoolJobStream = ZEMA::PMNIThreadPoolJobStream;
    using PMNIThreadPoolJobPacket = ZEMA::PMNIThreadPoolJobPacket;

    // Which source (index among the instance's sources) and which of its streams feed a network
    // input; {-1, -1} while unset.
    struct ModifierInput {
        int32_t source;
        int32_t stream;
    };
    // One distinct source stream among the modifier inputs: loaded once per evaluation however many
    // network inputs read it.
    struct UniqueInput {
        int32_t source;
        int32_t stream;
        uint32_t elementSize;
        PRenderStream* streamLink;
    };
    // Per network entry: the block its kernel's constants function returned and its size (the word
    // carries the entry index into the call).
    struct EntryState {
        const void* constants;
        uint32_t size;
        uint32_t cleared[3];
    };
    // A packet list of a source: which source and which of its lists give packet sizes.
    struct PacketSize {
        int32_t source;
        int32_t list;
    };

    PModifierNetworkInstance(PDatabase* database, const char* name);
    // Deletes the dynamic streams and block and frees the tables. The instance must not be deleted
    // while an evaluation it handed to the worker pool is still running.
    ~PModifierNetworkInstance() override;

    // Creates the instance in the database (held locked by the caller) and adds it; null with the
    // code in *result on failure.
    static PModifierNetworkInstance* create(PDatabase* database, const char* name, PResult* result = nullptr);

    // ---- object --------------------------------------------------------------------------------
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    // Also the network link and the unique inputs' stream links.
    PResult releaseLinkRequests() override;

    // ---- render instance -----------------------------------------------------------------------
    // The render instance's checks and bind, then the compiled data checked against the sources, the
    // pass-through streams and the drawn streams bound, the dynamic block laid out. 21 for missing
    // compiled data, 6 for data that no longer matches the sources.
    PResult prepare() override;
    // Exclusive-or over the network inputs of the hashes of their source objects' names.
    uint32_t computeStreamHash() override;
    // initKernels.
    bool beginTraversal(int32_t stamp, PCameraNode* camera) override;
    // Vertex destination: the dynamic block's data from now on (not owned). False without dynamic
    // streams.
    bool placeDynamicData(PRenderInterface* renderInterface, void* vertices, void* indices,
                          uintptr_t* reservation) override;
    // Builds the job block of one evaluation and hands it to the stream runner; false when nothing
    // was handed over (not compiled, kernels not prepared for the pass, streams too short).
    bool evaluate(PCameraNode* renderContext, void* completion, void* drawInformation) override;
    bool prepareEvaluation(PCameraNode* renderContext, void* vertices, void* indices) override;
    // False only while an evaluation's job has not finished; a finished one gives its block back.
    bool isEvaluationDone() override;
    // With a packet kernel: the render interface's dynamic-data draw with the argument (true);
    // otherwise the render.
    bool draw(PRenderInterface* renderInterface, uintptr_t argument = 0) override;
    // With a packet kernel: the indices the last evaluation kept, or nothing when it kept none;
    // otherwise the streams as any stream instance draws them.
    bool render(PRenderInterface* renderInterface) override;
    // Links the shader instance; when its group changes and flag is not 0, rebuilds the streams and
    // compiles again.
    PResult setShaderInstance(PShaderInstance* shaderInstance, uint32_t flag) override;
    // compile / releaseCompiled.
    PResult bind() override;
    void unbind() override;

    // ---- the instance's own operations ----------------------------------------------------------
    // Links the network (preparing it when needed) and sizes the instance's tables for it; with a
    // shader instance, the streams are rebuilt and compiled. keepInputs keeps the modifier inputs
    // set so far.
    virtual PResult setNetwork(PModifierNetwork* network, bool keepInputs = true);
    // Calls every entry's constants function for this pass and camera. False unless compiled with a
    // network.
    bool initKernels(int32_t stamp, PCameraNode* camera);
    // Derives the compiled tables (unique inputs, input map, element count, dynamic block layout,
    // job memory, with a packet kernel the packet tables) and binds the drawn streams. 0 at once when
    // compiled; 21 when the tables do not fit the network; 7 when a network input has no stream; 5
    // for packet streams the network cannot be run over (see compilePackets).
    PResult compile();
    void releaseCompiled();
    // Matches the shader group's stream definitions to network outputs (dynamic streams) and source
    // streams, then every network input to a source stream, and compiles. 7 when a definition or an
    // input finds no stream; 21 without network when definitions stay without a stream.
    PResult rebuildStreams(bool networkMode);
    // Every network input to the source stream of its type with the fewest claims. 21 without
    // network, 7 when an input finds none.
    PResult mapNetworkInputs();
    // One stream per pass-through pair, linked to the block of the source stream feeding its input.
    PResult bindPassThroughStreams();
    // Deletes the dynamic streams and makes `count` new ones over the sub-streams of the dynamic block.
    PResult setDynamicStreamCount(uint32_t count);

    const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const override;

    PModifierNetwork* getNetwork() const { return m_network; }
    bool isCompiled() const { return m_drawing != 0; }
    uint32_t modifierInputCount() const { return m_modifierInputs.count(); }
    const ModifierInput& modifierInput(uint32_t index) const { return m_modifierInputs[index]; }
    // 3 for an index out of range.
    PResult setModifierInput(uint32_t index, int32_t source, int32_t stream);
    uint32_t uniqueInputCount() const { return m_uniqueInputCount; }
    const UniqueInput& uniqueInput(uint32_t index) const { return m_uniqueInputs[index]; }
    uint32_t uniqueInputSum() const { return m_uniqueInputSum; }
    const int32_t* inputMap() const { return m_inputMap.data(); }
    uint32_t dynamicStreamCount() const { return m_dynamicStreams.count(); }
    PDynamicStream* dynamicStream(uint32_t index) const { return m_dynamicStreams[index]; }
    uint32_t dynamicStreamOutput(uint32_t index) const { return m_dynamicOutputs[index]; }
    uint32_t passThroughStreamCount() const { return m_passThroughStreams.count(); }
    PDynamicStream* passThroughStream(uint32_t index) const { return m_passThroughStreams[index]; }
    PDataBlock* dynamicBlock() const { return m_dynamicBlock; }
    uint32_t elementCount() const { return m_elementCount; }
    uint32_t jobMemorySize() const { return m_jobMemorySize; }
    uint32_t boundOutputCount() const { return m_boundOutputs; }
    uint32_t unboundOutputCount() const { return m_unboundOutputs; }
    uint32_t drawnElementCount() const { return m_drawnElementCount; }
    const EntryState* entryStates() const { return m_entryStates.data(); }
    // The job block of the evaluation in flight (null when none).
    const PModifierJobBlock* jobBlock() const { return m_jobBlock; }
    // ---- the packet path ----
    uint32_t packetEntryCount() const { return m_packetEntryCount; }
    uint32_t packetCount() const { return m_packetCount; }
    int32_t indexCountForProcess() const { return m_indexCount; }
    uint32_t drawnIndexCount() const { return m_drawnIndexCount; }
    uint32_t packetSizeCount() const { return m_packetSizes.count(); }
    const PacketSize& packetSize(uint32_t index) const { return m_packetSizes[index]; }
    const int32_t* packetSizeIds() const { return m_packetSizeIds.data(); }
    uint32_t packetModifierInputCount() const { return m_packetSizeSources.count(); }
    const int32_t* packetSizeSources() const { return m_packetSizeSources.data(); }
    const uint32_t* packetInputElementSizes() const { return m_packetInputElementSizes.data(); }
    const uint8_t* packetInputRealignFlags() const { return m_packetRealign.data(); }
    uint32_t maxPacketOutputSize() const { return m_maxPacketOutputSize; }
    uint32_t maxPacketIndexOutputSize() const { return m_maxPacketIndexOutputSize; }
    uint32_t maxTemporaryBufferSize() const { return m_maxTemporaryBufferSize; }
    uint32_t totalInputPacketSize() const { return m_totalInputPacketSize; }
    // The index source receiving the packet kernel's indices (null without a packet kernel).
    PRenderIndexSource* packetIndexSource() const { return m_packetIndices; }

protected:
    // The network link and the instance's tables, without rebuilding anything.
    PResult linkNetwork(PModifierNetwork* network, bool keepInputs, PLinkHandler* handler);
    PResult resizeStreamArray(PNetworkArray<PDynamicStream*>& array, uint32_t count, bool withBlock);
    // Which network outputs reach a dynamic stream or a pass-through pair.
    bool isOutputBound(uint32_t networkOutput) const;
    void countBoundOutputs();
    // Element count from the unique inputs; lays out the dynamic block; sizes the job memory.
    PResult layOutDynamicBlock();
    void computeJobMemorySize();
    PResult replaceScratch();
    // Links every drawn-stream slot to the dynamic or source stream its map entry names.
    PResult bindDrawnStreams();
    PResult bindUniqueInputLinks(PLinkHandler* handler);
    void clearUniqueInputs();
    PResult allocateUniqueInputs(uint32_t count);
    void buildParameterDefinitions();
    void freeJobBlock();
    // The packet tables from the sources' packet lists: packet sizes, which packet list each unique
    // input and each packet-kernel input follows, element sizes, realign flags and the per-packet
    // maxima; the element count is the vertices, the index count the indices the packets can
    // produce. 5 when the network or the streams do not fit the packet path.
    PResult compilePackets();
    // The packet part of the compiled element, after the dynamic stream types.
    PResult readPacketTables(PParser* parser, uint32_t sizeCount, uint32_t packetInputs);
    PResult writePacketTables(PParser* parser);
    void freePacketTables();
    // Creates "<name>_RIS" for a network with a packet index format, deletes it otherwise.
    PResult updatePacketIndexSource();
    // Gives the index source room for the index count: the destination when given, else the
    // instance's own storage.
    PResult placePacketIndices(void* destination);
    // Every dynamic and pass-through stream of the block, with the network output it receives in
    // place of its local offset; false for a stream that is not tightly packed or too short.
    bool fillOutputStreams(PModifierJobBlock* block, uint32_t count);
    // A job block of at least `bytes` (the one held when it is large enough); null without memory.
    PModifierJobBlock* takeJobBlock(size_t bytes);
    // The job block of the packet path handed to the packet runner.
    bool evaluatePackets(const PModifierCompletion* done);
    // The first byte of a stream's sub-stream when its elements are tightly packed with `elementSize`
    // bytes and at least `count` of them are there; null otherwise.
    static uint8_t* packedStreamData(PRenderStream* stream, uint32_t elementSize, uint32_t count);

    PModifierNetwork* m_network = nullptr;   // a link
    PNetworkArray<ModifierInput> m_modifierInputs;
    UniqueInput* m_uniqueInputs = nullptr;   // never moved while it holds links
    uint32_t m_uniqueInputCount = 0;
    uint32_t m_uniqueInputSum = 0;
    PNetworkArray<int32_t> m_inputMap;
    PNetworkArray<PDynamicStream*> m_dynamicStreams;
    PNetworkArray<uint32_t> m_dynamicOutputs;                 // network output of each dynamic stream
    PNetworkArray<const PRenderDataType*> m_dynamicTypes;     // render data type of each sub-stream
    PDataBlock* m_dynamicBlock = nullptr;
    PNetworkArray<PDynamicStream*> m_passThroughStreams;
    PNetworkArray<EntryState> m_entryStates;
    PNetworkArray<PShaderParameterDefinition> m_parameterDefinitions;
    uint32_t m_packetEntryCount = 0;
    uint32_t m_boundOutputs = 0;
    uint32_t m_unboundOutputs = 0;
    uint32_t m_elementCount = 0;
    int32_t m_indexCount = 0;
    uint32_t m_jobMemorySize = 0;
    uint32_t m_drawnElementCount = 0;
    uint32_t m_drawnIndexCount = 0;
    void* m_scratch = nullptr;
    uint32_t m_scratchSize = 0;
    PModifierJobBlock* m_jobBlock = nullptr;
    uint32_t m_jobBlockSize = 0;
    PThreadPoolJob* m_poolJob = nullptr;
    // The packet path.
    uint32_t m_packetCount = 0;
    uint32_t m_maxPacketOutputSize = 0;
    uint32_t m_maxPacketIndexOutputSize = 0;
    uint32_t m_maxTemporaryBufferSize = 0;
    uint32_t m_totalInputPacketSize = 0;
    PNetworkArray<PacketSize> m_packetSizes;
    PNetworkArray<int32_t> m_packetSizeIds;          // per unique input
    PNetworkArray<int32_t> m_packetSizeSources;      // per packet-kernel input
    PNetworkArray<uint32_t> m_packetInputElementSizes;
    PNetworkArray<uint8_t> m_packetRealign;
    PRenderIndexSource* m_packetIndices = nullptr;   // owned
    void* m_ownedIndices = nullptr;                  // its storage when no destination is given
    uint32_t m_ownedIndexBytes = 0;
};

class PModifierNetworkMultiInstance : public PModifierNetworkInstance {
    ZEMA_DECLARE_TYPE()
public:
    PModifierNetworkMultiInstance(PDatabase* database, const char* name);

    static PModifierNetworkMultiInstance* create(PDatabase* database, const char* name, PResult* result = nullptr);

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    // Draws the computed streams instanceCount times.
    bool render(PRenderInterface* renderInterface) override;
    // 5 for a network with packet kernels.
    PResult setNetwork(PModifierNetwork* network, bool keepInputs = true) override;

    uint32_t instanceCount = 0;
};

// Installs the instance's readers for the kernels' constants functions (node, parameters, morph
// targets); done at static start-up, callable again after a reader was replaced.
void installModifierNetworkKernelReaders();

} // namespace ZEMA
