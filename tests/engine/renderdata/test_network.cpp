// Modifier networks: derived tables, wiring rules, pass-through resolution, scene files and the
// built-in networks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/PEngine.h"
#include "engine/renderdata/PModifierNetwork.h"
#include "engine/renderdata/PRenderDataType.h"
#include "test_network_fixture.h"

using namespace ZEMA;
using networktest::NetworkTest;

namespace {

namespace RDT = RenderDataTypes;

// A kernel whose position input and output share a pairing key: the output carries the input on.
const PModifierStreamDescription s_pairedIn[] = {{&RDT::Vertex, P_TYPE_FLOAT3, 7}, {&RDT::Normal, P_TYPE_FLOAT3, 0}};
// Key 7 ties input 0 to output 1. The outputs stand in the opposite order to the inputs, so
// matching by position instead of by key would give a different pair. The normals carry key 0 on
// both sides and form no pair.
const PModifierStreamDescription s_pairedOut[] = {{&RDT::Normal, P_TYPE_FLOAT3, 0}, {&RDT::Vertex, P_TYPE_FLOAT3, 7}};
void noKernel(const void*, uint32_t, const void* const*, void* const*, const PModifierKernelArgument&) {}

// Holds one database locked for the length of a test, so that make() can create networks in it. A
// test that needs the lock released, to save the database for instance, unlocks it itself and must
// set m_lock to null, or TearDown would unlock it a second time.
class Network : public NetworkTest {
protected:
    void SetUp() override
    {
        // Runs first because it registers the built-in kernels that make() looks up by name and
        // builds the class tables.
        NetworkTest::SetUp();
        m_identity = makeDatabase("networks");
        m_lock = PDatabase::lockDatabase(m_identity, false);
        ASSERT_NE(m_lock, nullptr);
    }
    void TearDown() override
    {
        if (m_lock)
            PDatabase::unlockDatabase(m_lock);
        // Follows the unlock, since the base class ends the database registry and expects no live
        // database afterwards.
        NetworkTest::TearDown();
    }

    // A network of the named kernels, connected as given, not yet prepared.
    PModifierNetwork* make(const char* name, std::initializer_list<const char*> kernels)
    {
        PResult result = P_ERR_SYSTEM;
        PModifierNetwork* network = PModifierNetwork::create(m_lock, name, &result);
        EXPECT_EQ(result, P_OK);
        EXPECT_EQ(network->setEntryCount(static_cast<uint32_t>(kernels.size())), P_OK);
        uint32_t e = 0;
        // A null name leaves its entry without a kernel, which is how the tests place gaps in a
        // network.
        for (const char* kernel : kernels)
            EXPECT_EQ(network->setEntryModifier(e++, kernel ? PModifierType::find(kernel) : nullptr), P_OK);
        return network;
    }

    uint32_t m_identity = 0;
    PDatabase* m_lock = nullptr;
};

} // namespace

TEST_F(Network, BuiltInNetworksHaveTheirEntriesInputsAndOutputs)
{
    // The built-in networks are created with no lock held by the test. Nulling m_lock keeps
    // TearDown from unlocking again.
    PDatabase::unlockDatabase(m_lock);
    m_lock = nullptr;
    ASSERT_EQ(createBuiltInModifierNetworks(), P_OK);
    struct Expect {
        const char* name;
        uint32_t entries, totalInputs, networkInputs, networkOutputs, parameters;
    };
    // Rows follow the slot order of builtInModifierNetworks, so a new network needs its row at the
    // same index. Total inputs less network inputs gives the connected ones: "skinTransformLight"
    // has 7 - 4 = 3 inputs fed by earlier entries, while "transformLight" has 3 - 3 = 0, its two
    // kernels reading from outside.
    const Expect expected[P_BUILT_IN_MODIFIER_NETWORK_COUNT] = {
        {"transform", 1, 1, 1, 1, 0},
        {"transformLight", 2, 3, 3, 2, 0},
        {"transformColorLight", 2, 3, 3, 2, 1},
        {"skinTransform", 2, 5, 4, 3, 0},
        {"skinTransformLight", 3, 7, 4, 4, 0},
        {"skinTransformColorLight", 3, 7, 4, 4, 1},
        {"skinTransformLocal", 1, 4, 4, 2, 0},
        {"skinVertexTransformLocal", 1, 3, 3, 1, 0},
        {"skinTangentTransformLocal", 1, 5, 5, 3, 0},
    };
    for (uint32_t slot = 0; slot < P_BUILT_IN_MODIFIER_NETWORK_COUNT; ++slot) {
        const PModifierNetwork* network = builtInModifierNetworks[slot];
        ASSERT_NE(network, nullptr) << slot;
        const Expect& e = expected[slot];
        EXPECT_STREQ(network->getName(), e.name);
        EXPECT_TRUE(network->isPrepared());
        EXPECT_EQ(network->entryCount(), e.entries) << e.name;
        EXPECT_EQ(network->totalInputCount(), e.totalInputs) << e.name;
        EXPECT_EQ(network->networkInputCount(), e.networkInputs) << e.name;
        EXPECT_EQ(network->networkOutputCount(), e.networkOutputs) << e.name;
        EXPECT_EQ(network->parameterCount(), e.parameters) << e.name;
        EXPECT_EQ(network->firstPacketEntry(), -1);
    }
    const PModifierNetwork* colourLight = builtInModifierNetworks[P_NETWORK_TRANSFORM_COLOR_LIGHT];
    EXPECT_STREQ(colourLight->parameter(0)->name, "color");
    EXPECT_EQ(colourLight->networkInput(2).renderDataType, &RDT::Normal);
    // Network inputs are numbered on across the entries: input 0 belongs to the transform, inputs
    // 1 and 2 to the light kernel, which is entry 1.
    EXPECT_EQ(colourLight->networkInput(2).entry, 1u);
    EXPECT_EQ(colourLight->networkOutput(1).renderDataType, &RDT::Color);
    // Two float4 outputs, the screen position and the colour: 2 x 16 bytes.
    EXPECT_EQ(colourLight->totalOutputElementSize(), 32u);
    // The world-light kernel of "skinTransformLight" reads the skinned position and normal.
    const PModifierNetworkEntry& light = builtInModifierNetworks[P_NETWORK_SKIN_TRANSFORM_LIGHT]->entry(2);
    // The source is entry 0, two entries back, so a connection may skip the entry between.
    EXPECT_EQ(light.connections[1].sourceEntry, 0);
    EXPECT_EQ(light.connections[1].sourceStream, 1);

    // The base TearDown clears the slots once more, so clearing slots that are already null has to
    // work.
    clearBuiltInModifierNetworks();
    EXPECT_EQ(builtInModifierNetworks[0], nullptr);
}

TEST_F(Network, PrepareCutsAtTheFirstEntryWithoutKernel)
{
    // The last "BasicLight" has a kernel but stands behind the gap, so it goes too: four entries
    // become two.
    PModifierNetwork* cut = make("cut", {"ScreenTransform", "BasicLight", nullptr, "BasicLight"});
    EXPECT_EQ(cut->prepare(), P_OK);
    EXPECT_EQ(cut->entryCount(), 2u);

    PModifierNetwork* empty = make("empty", {});
    EXPECT_EQ(empty->prepare(), P_OK);
    // P_OK does not mean prepared: a network without entries succeeds and stays unprepared, so
    // callers have to ask isPrepared().
    EXPECT_FALSE(empty->isPrepared());

    PModifierNetwork* first = make("first", {nullptr, "BasicLight"});
    // A gap at entry 0 leaves nothing to run. Unlike the empty network this is an error, and the
    // entries are cut to none all the same.
    EXPECT_EQ(first->prepare(), P_ERR_INSUFFICIENT_DATA);
    EXPECT_EQ(first->entryCount(), 0u);

    // Two material-light kernels read one "color" parameter.
    PModifierNetwork* twice = make("twice", {"BasicMaterialLight", "BasicMaterialLight"});
    EXPECT_EQ(twice->prepare(), P_OK);
    EXPECT_EQ(twice->parameterCount(), 1u);
}

TEST_F(Network, ConnectionsMustComeFromEarlierEntriesOfTheSameElementType)
{
    PModifierNetwork* network = make("wired", {"Skin", "WorldScreenTransform", "BasicWorldLight"});
    // Growing to four keeps the three kernels already set. Entry 3 then exists without a kernel,
    // which gives P_ERR_INSUFFICIENT_DATA below, whereas entry 5 lies outside the network and
    // gives P_ERR_OUT_OF_RANGE.
    network->setEntryCount(4);   // entry 3 has no kernel
    struct Case {
        uint32_t entry, input;
        int32_t sourceEntry, sourceStream;
        PResult expected;
    };
    // The cases run in order on one network. The two accepted connections come first and stay, so
    // the refusals after them also show that a failed call changes nothing.
    const Case cases[] = {
        {1, 0, 0, 0, P_OK},                           // world position into the screen transform
        {2, 1, 0, 1, P_OK},                           // world normal into the light
        {1, 0, 2, 0, P_ERR_INVALID_ARGUMENT},         // from a later entry
        {1, 0, 1, 0, P_ERR_INVALID_ARGUMENT},         // from itself
        {2, 0, 1, 0, P_ERR_INVALID_ARGUMENT},         // float4 screen position into a float3 input
        {5, 0, 0, 0, P_ERR_OUT_OF_RANGE},             // no such entry
        {1, 3, 0, 0, P_ERR_OUT_OF_RANGE},             // no such input
        {2, 0, 0, 9, P_ERR_OUT_OF_RANGE},             // no such output
        {2, 0, 7, 0, P_ERR_OUT_OF_RANGE},             // no such source
        {3, 0, 0, 0, P_ERR_INSUFFICIENT_DATA},        // entry without kernel
        {2, 0, 3, 0, P_ERR_INSUFFICIENT_DATA},        // source without kernel
    };
    for (const Case& c : cases)
        EXPECT_EQ(network->setConnection(c.entry, c.input, c.sourceEntry, c.sourceStream), c.expected)
            << c.entry << "." << c.input << " from " << c.sourceEntry << "." << c.sourceStream;
    // Refused connections left the wiring as it was.
    EXPECT_EQ(network->entry(1).connections[0].sourceEntry, 0);
    // -1 marks an input without a source entry. Four of the refused cases aimed at this input.
    EXPECT_EQ(network->entry(2).connections[0].sourceEntry, -1);

    ASSERT_EQ(network->prepare(), P_OK);
    EXPECT_EQ(network->entryCount(), 3u);
    // The three kernels have 4 + 1 + 2 = 7 inputs, and two of them are connected.
    EXPECT_EQ(network->networkInputCount(), 5u);   // four skin inputs and the light's position
    // For an input without a source entry, prepare() stores its network input number in
    // sourceStream: 4, the last of the five.
    EXPECT_EQ(network->entry(2).connections[0].sourceStream, 4);
    int32_t entry = 0, input = 0;
    ASSERT_EQ(network->findConsumer(0, 1, &entry, &input), P_OK);
    EXPECT_EQ(entry, 2);
    EXPECT_EQ(input, 1);
    ASSERT_EQ(network->findConsumer(1, 0, &entry, &input), P_OK);
    // Entry -1 says that no kernel reads the output, and the second value is then its network
    // output number. Connected outputs are numbered too: the skin kernel's two take 0 and 1, so
    // the transform's output is 2.
    EXPECT_EQ(entry, -1);
    EXPECT_EQ(input, 2);                            // third network output
    EXPECT_EQ(network->findConsumer(0, 2, &entry, &input), P_ERR_OUT_OF_RANGE);
}

TEST_F(Network, TypelessStreamsResolveThroughTheKernelsThatCarryThem)
{
    // A morph (typeless float3 streams) feeding the screen transform.
    PModifierNetwork* network = make("morphed", {"Morph23", "ScreenTransform"});
    ASSERT_EQ(network->setConnection(1, 0, 0, 0), P_OK);
    ASSERT_EQ(network->prepare(), P_OK);
    ASSERT_EQ(network->networkInputCount(), 2u);
    // Both morph inputs have no type of their own. Each is followed through the morph's output to
    // the screen transform's input, which names Vertex.
    for (uint32_t n = 0; n < 2; ++n) {
        const PRenderDataType* type = nullptr;
        uint32_t elementType = 0;
        int32_t output = 0;
        ASSERT_EQ(network->resolveInputRenderType(n, &type, &elementType, &output), P_OK);
        EXPECT_EQ(type, &RDT::Vertex) << n;
        EXPECT_EQ(elementType, static_cast<uint32_t>(P_TYPE_FLOAT3));
    }
    // The starting values differ from the expected ones, so a call that succeeds without writing
    // its results is caught.
    const PRenderDataType* type = &RDT::Color;
    int32_t input = -1;
    ASSERT_EQ(network->resolveOutputRenderType(0, &type, &input), P_OK);   // the morph's own output
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(input, 0);
    ASSERT_EQ(network->resolveOutputRenderType(1, &type, &input), P_OK);
    EXPECT_EQ(type, &RDT::ScreenVertex);
    EXPECT_EQ(network->resolveOutputRenderType(2, &type, &input), P_ERR_OUT_OF_RANGE);

    // A morph alone: its typeless input reaches a network output.
    PModifierNetwork* alone = make("alone", {"Morph22"});
    ASSERT_EQ(alone->prepare(), P_OK);
    uint32_t elementType = 0;
    int32_t output = -1;
    // Without a reader the search ends at the network's edge: success with a null type, and the
    // number of the network output it reached.
    ASSERT_EQ(alone->resolveInputRenderType(1, &type, &elementType, &output), P_OK);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(output, 0);

    // Pass-through descriptions: the second typeless output of a converter-like signature.
    uint32_t index = 99;
    const PModifierType* morph = PModifierType::find("Morph33");
    EXPECT_EQ(morph->findPassThroughInput(0, &index), P_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(morph->findPassThroughInput(1, &index), P_ERR_OUT_OF_RANGE);
    // This output has a type of its own and carries no input on, which is a different error from
    // an output number that does not exist.
    EXPECT_EQ(PModifierType::find("ScreenTransform")->findPassThroughInput(0, &index), P_ERR_INVALID_ARGUMENT);
}

TEST_F(Network, PairingKeysMakePassThroughPairs)
{
    PModifierType paired("PairedTestKernel", nullptr, noKernel, 2, 2, s_pairedIn, s_pairedOut, 0, nullptr);
    ASSERT_EQ(PModifierType::registerType(&paired), P_OK);
    PModifierNetwork* network = make("paired", {"PairedTestKernel"});
    ASSERT_EQ(network->prepare(), P_OK);
    ASSERT_EQ(network->passThroughCount(), 1u);
    // The pair found through key 7: position input 0 comes out again as output 1.
    EXPECT_EQ(network->passThrough(0).networkInput, 0u);
    EXPECT_EQ(network->passThrough(0).networkOutput, 1u);
    // Leaves the registry when it goes out of scope.
}

TEST_F(Network, SceneFilesKeepEntriesConnectionsAndStrategy)
{
    PModifierNetwork* network = make("saved", {"Skin", "WorldScreenTransform", "BasicWorldMaterialLight"});
    ASSERT_EQ(network->setConnection(1, 0, 0, 0), P_OK);
    ASSERT_EQ(network->setConnection(2, 1, 0, 1), P_OK);
    network->setStreamingStrategy(PModifierNetwork::LARGE_BATCHES);
    ASSERT_EQ(network->prepare(), P_OK);
    PModifierNetwork* odd = make("odd", {"ScreenTransform"});
    // 5 has no name among the strategies. It is written as "UNKNOWN" and read back as
    // REDUCE_LATENCY, so such a value does not survive a round trip.
    odd->setStreamingStrategy(5);
    ASSERT_EQ(odd->prepare(), P_OK);
    // save() takes its own lock on this database, so the fixture gives its lock up first.
    PDatabase::unlockDatabase(m_lock);
    m_lock = nullptr;

    for (bool binary : {false, true}) {
        const std::string bytes = save(m_identity, binary);
        if (!binary) {
            EXPECT_NE(bytes.find("streamingStrategy=\"UNKNOWN\""), std::string::npos);
            EXPECT_NE(bytes.find("name=\"BasicWorldMaterialLight\""), std::string::npos);
        }
        uint32_t loaded = 0;
        ASSERT_EQ(load(bytes, binary ? "loadedBinary" : "loadedXml", &loaded), P_OK);
        PDatabaseLock lock(loaded, false);
        auto* copy = static_cast<PModifierNetwork*>(lock->findObject("saved"));
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->isPrepared());
        EXPECT_EQ(copy->streamingStrategy(), PModifierNetwork::LARGE_BATCHES);
        ASSERT_EQ(copy->entryCount(), 3u);
        // The file stores the kernel's name, and loading looks it up, so the copy points at the
        // same registered type.
        EXPECT_EQ(copy->getModifier(2), PModifierType::find("BasicWorldMaterialLight"));
        EXPECT_EQ(copy->entry(2).connections[1].sourceEntry, 0);
        EXPECT_EQ(copy->entry(2).connections[1].sourceStream, 1);
        EXPECT_EQ(copy->entry(2).connections[0].sourceStream, 4);   // network input 4, as saved
        EXPECT_EQ(copy->networkInputCount(), network->networkInputCount());
        auto* oddCopy = static_cast<PModifierNetwork*>(lock->findObject("odd"));
        ASSERT_NE(oddCopy, nullptr);
        EXPECT_EQ(oddCopy->streamingStrategy(), PModifierNetwork::REDUCE_LATENCY);
    }

    // Clone: the same wiring, prepared.
    PDatabaseLock lock(m_identity, false);
    // Starts as an error so that P_OK below proves that clone() reported its result.
    PResult result = P_ERR_SYSTEM;
    auto* clone = static_cast<PModifierNetwork*>(network->clone(nullptr, &result));
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->isPrepared());
    EXPECT_EQ(clone->entryCount(), 3u);
    EXPECT_EQ(clone->entry(1).connections[0].sourceEntry, 0);
    EXPECT_EQ(clone->streamingStrategy(), PModifierNetwork::LARGE_BATCHES);
}

TEST_F(Network, UnknownKernelNamesFailUnlessTheApplicationKeepsThem)
{
    make("unknown", {"ScreenTransform", "BasicLight"})->prepare();
    PDatabase::unlockDatabase(m_lock);
    m_lock = nullptr;
    std::string bytes = save(m_identity, false);
    // The search includes the quotes, and the 12 characters replaced are the ten letters with both
    // quotes. The new name is two longer, so the text grows, which the XML form allows.
    const size_t at = bytes.find("\"BasicLight\"");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 12, "\"NoSuchKernel\"");

    setEngineOptionFlag(false);
    uint32_t refused = 0;
    EXPECT_EQ(load(bytes, "refused", &refused), P_ERR_CORRUPT_DATA);

    // With the flag set the same bytes load. The base TearDown puts the flag back to its value
    // before the test.
    setEngineOptionFlag(true);
    uint32_t kept = 0;
    ASSERT_EQ(load(bytes, "kept", &kept), P_OK);
    PDatabaseLock lock(kept, false);
    auto* network = static_cast<PModifierNetwork*>(lock->findObject("unknown"));
    ASSERT_NE(network, nullptr);
    // The nameless entry still counts because the network was left unprepared; prepare() would cut
    // it down to one entry.
    EXPECT_EQ(network->entryCount(), 2u);
    EXPECT_EQ(network->getModifier(1), nullptr);
    EXPECT_FALSE(network->isPrepared());
}
