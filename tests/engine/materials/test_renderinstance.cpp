// Render instances: matching a shader group's stream definitions to the streams of data sources,
// binding, source checks, stream hashes, queue keys and order, drawing, and the file form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRenderNode.h"
#include "tests/engine/renderdata/test_datablock_support.h"
#include "tests/fixtures/RecordingRenderInterface.h"

using namespace ZEMA;
using RenderDataTest::Quad;
using SceneTest::ScratchDatabase;

namespace {

// The helpers return objects, so they check with EXPECT_EQ: gtest's ASSERT macros can only be used
// in functions that return void. A failed step is reported and the helper carries on.
class RenderInstanceTest : public RenderDataTest::RenderDataTest {
protected:
    // A group whose stream definitions have these render types, and an instance of it.
    PShaderInstance* shader(ScratchDatabase& db, const char* name, const std::vector<const char*>& types,
                            bool transparent = false)
    {
        PResult result = P_OK;
        PShaderGroup* group = PShaderGroup::createNew(db.get(), (std::string(name) + "Group").c_str(), &result);
        EXPECT_EQ(P_OK, result);
        EXPECT_EQ(P_OK, group->setStreamCount(static_cast<uint32_t>(types.size())));
        // The render type's name also serves as the definition's name, so a case has to list types
        // only.
        for (uint32_t i = 0; i < types.size(); ++i)
            EXPECT_EQ(P_OK, group->setStreamDefinition(i, types[i], PRenderDataType::find(types[i])));
        // This flag decides the queue: QueueKeysAndOrder finds instances of a group that has it
        // set in the transparent queue, and the others in the opaque one.
        group->instancesRequireSorting = transparent;
        auto* instance = db.create<PShaderInstance>("SHADERINSTANCE", name);
        EXPECT_EQ(P_OK, instance->setShaderGroup(group));
        return instance;
    }

    // A data source with one stream of each type, `elements` float3 elements each.
    PRenderDataSource* source(ScratchDatabase& db, const char* name, const std::vector<const char*>& types,
                              uint32_t elements = 4)
    {
        auto* src = db.create<PRenderDataSource>("RENDERDATASOURCE", name);
        EXPECT_EQ(P_OK, src->createStreams(static_cast<uint32_t>(types.size()), false));
        // Each stream gets one sub-stream in its data block, so a stream's index equals the
        // position of its type in `types`. The expected maps count on that.
        for (uint32_t i = 0; i < types.size(); ++i)
            EXPECT_EQ(P_OK, src->getStream(i)->dataBlock->addSubStream(elements, "float3", types[i]));
        return src;
    }

    // The element name selects the class that is created. The result comes back as the base
    // pointer, so a caller that needs members of the multi-instance has to cast it.
    PRenderStreamInstance* instance(ScratchDatabase& db, const char* name,
                                    const char* element = "RENDERSTREAMINSTANCE")
    {
        return db.create<PRenderStreamInstance>(element, name);
    }
};

// By descriptor, which also links the node classes into this program.
PVisibleRenderNode* visibleNode(ScratchDatabase& db, const char* name)
{
    PResult result = P_OK;
    auto* node = static_cast<PVisibleRenderNode*>(
        db->createNewObject(&PVisibleRenderNode::s_typeRecord, name, &result));
    EXPECT_EQ(P_OK, result);
    return node;
}

using Map = std::vector<std::pair<int32_t, int32_t>>;

// Entry i is the pair of source index and stream index that serves stream definition i. A
// definition without a stream shows up as {-1, -1}.
Map mapOf(const PRenderStreamInstance* ri)
{
    Map map;
    for (uint32_t i = 0; i < ri->streamCount(); ++i)
        map.emplace_back(ri->streamMap()[i].source, ri->streamMap()[i].stream);
    return map;
}

} // namespace

// Each row gets a database of its own, with one data source for each inner list of `sources` and
// one shader whose definitions drive the match.
TEST_F(RenderInstanceTest, StreamMatchingTable)
{
    // `map` has one pair for each definition, also in a row that fails, because a failed match
    // still leaves its partial map to compare.
    struct Case {
        const char* what;
        std::vector<std::vector<const char*>> sources;
        std::vector<const char*> definitions;
        PResult result;
        Map map;
    };
    // Unclaimed streams are preferred, and streams are shared only when none is left. With three
    // Vertex definitions over two Vertex streams, definitions 0 and 1 take streams 0 and 1, and
    // definition 2 then shares the stream of definition 0, giving {0, 0}, {0, 1}, {0, 0}. In the
    // last row Tangent finds nothing and stays {-1, -1}, while Vertex keeps its match.
    const Case cases[] = {
        {"every definition found", {{"Vertex", "Normal", "ST"}}, {"Vertex", "Normal", "ST"}, P_OK,
         {{0, 0}, {0, 1}, {0, 2}}},
        {"definition order, not stream order", {{"Vertex", "Normal", "ST"}}, {"ST", "Vertex"}, P_OK, {{0, 2}, {0, 0}}},
        {"across sources", {{"Vertex"}, {"Color", "ST"}}, {"ST", "Vertex", "Color"}, P_OK, {{1, 1}, {0, 0}, {1, 0}}},
        {"unclaimed streams first", {{"Vertex", "Vertex"}}, {"Vertex", "Vertex"}, P_OK, {{0, 0}, {0, 1}}},
        {"one stream serves two definitions", {{"Vertex", "Normal"}}, {"Vertex", "Vertex"}, P_OK, {{0, 0}, {0, 0}}},
        {"claimed again by the earliest definition", {{"Vertex", "Vertex"}}, {"Vertex", "Vertex", "Vertex"}, P_OK,
         {{0, 0}, {0, 1}, {0, 0}}},
        {"missing stream", {{"Vertex", "Normal"}}, {"Vertex", "Tangent"}, P_ERR_INSUFFICIENT_INFORMATION,
         {{0, 0}, {-1, -1}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        ScratchDatabase db(("match" + std::to_string(n++)).c_str());
        PRenderStreamInstance* ri = instance(db, "ri");
        // The sources go in before the shader, because setShaderInstance with flag 1 matches at
        // once against the sources it finds.
        for (size_t s = 0; s < c.sources.size(); ++s)
            ASSERT_EQ(P_OK, ri->addSource(source(db, ("src" + std::to_string(s)).c_str(), c.sources[s]),
                                          PLinkHandler::defaultResolver()))
                << c.what;
        PShaderInstance* si = shader(db, "shader", c.definitions);
        // The result of the match comes back through setShaderInstance, so the missing stream is
        // reported here and not at a later draw.
        EXPECT_EQ(c.result, ri->setShaderInstance(si, 1)) << c.what;
        EXPECT_EQ(c.map, mapOf(ri)) << c.what;
        EXPECT_EQ(c.result == P_OK, ri->isBound()) << c.what;
        // A failing row skips this loop altogether: its map holds -1, which the casts below would
        // turn into a huge index.
        for (uint32_t i = 0; c.result == P_OK && i < ri->streamCount(); ++i) {
            const PRenderDataSource* src = ri->getSource(static_cast<uint32_t>(c.map[i].first));
            EXPECT_EQ(src->getStream(static_cast<uint32_t>(c.map[i].second)), ri->getStream(i)) << c.what;
        }
    }
}

TEST_F(RenderInstanceTest, MatchingNeedsAShaderAndStreams)
{
    ScratchDatabase db("matchErrors");
    PRenderStreamInstance* ri = instance(db, "ri");
    // No shader instance is linked yet, so there are no definitions to match against.
    EXPECT_EQ(P_ERR_NOT_INITIALIZED, ri->mapStreamsToShader(true));
    PShaderInstance* si = shader(db, "shader", {"Vertex", "Tangent"});
    ASSERT_EQ(P_OK, ri->setShaderInstance(si, 0));   // flag 0: linked, not matched
    // Linking alone already sizes the stream slots from the group, one for each of its two
    // definitions.
    EXPECT_EQ(2u, ri->streamCount());
    EXPECT_EQ(P_ERR_INSUFFICIENT_DATA, ri->mapStreamsToShader(true));   // no sources

    // Sources with packets offer no streams.
    PRenderDataSource* packets = source(db, "packets", {"Vertex"});
    ASSERT_EQ(P_OK, packets->allocatePackets(2, 1));
    ASSERT_EQ(P_OK, ri->addSource(packets, nullptr));
    EXPECT_EQ(P_ERR_INSUFFICIENT_DATA, ri->mapStreamsToShader(true));

    // Lenient matching fills what it finds and leaves the rest.
    PRenderStreamInstance* lenient = instance(db, "lenient");
    ASSERT_EQ(P_OK, lenient->addSource(source(db, "plain", {"Vertex"}), nullptr));
    ASSERT_EQ(P_OK, lenient->setShaderInstance(si, 0));
    EXPECT_EQ(P_OK, lenient->mapStreamsToShader(false));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Map{{0, 0}, {-1, -1}}), mapOf(lenient));
}

// The steps build on each other: the same instance `ri` goes through every shader change, so
// moving one of them alters what the later checks see.
TEST_F(RenderInstanceTest, ShaderChangesAndPrepare)
{
    ScratchDatabase db("shaderChanges");
    PRenderStreamInstance* ri = instance(db, "ri");
    PRenderDataSource* src = source(db, "src", {"Vertex", "Normal", "ST"});
    ASSERT_EQ(P_OK, ri->addSource(src, nullptr));
    PShaderInstance* a = shader(db, "a", {"Vertex", "ST"});
    ASSERT_EQ(P_OK, ri->setShaderInstance(a, 1));
    EXPECT_EQ(P_OK, ri->setShaderInstance(a, 1));   // the same: nothing happens

    // Another instance of the same group is linked without matching again.
    auto* sameGroup = db.create<PShaderInstance>("SHADERINSTANCE", "sameGroup");
    ASSERT_EQ(P_OK, sameGroup->setShaderGroup(a->getShaderGroup()));
    // The map is emptied first so that a second match would show. Entries still at {-1, -1} after
    // the next call prove that the streams were not matched again, although flag 1 was passed.
    ri->forgetSource(0);
    ASSERT_EQ(P_OK, ri->setShaderInstance(sameGroup, 1));
    EXPECT_EQ(sameGroup, ri->getShaderInstance());
    EXPECT_EQ((Map{{-1, -1}, {-1, -1}}), mapOf(ri));

    // A shader instance without a group is refused.
    auto* groupless = db.create<PShaderInstance>("SHADERINSTANCE", "groupless");
    // The refusal leaves the earlier link alone, which the next line checks.
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, ri->setShaderInstance(groupless, 1));
    EXPECT_EQ(sameGroup, ri->getShaderInstance());

    // Two streams under a group of three definitions cannot be prepared.
    PShaderInstance* three = shader(db, "three", {"Vertex", "Normal", "ST"});
    ASSERT_EQ(P_OK, ri->setShaderInstance(three, 1));
    EXPECT_EQ(P_OK, ri->prepare());
    // Cutting the slots from three to two while the group still has three definitions makes the
    // instance disagree with its shader, and prepare() reports that.
    ASSERT_EQ(P_OK, ri->setStreamCount(2));
    EXPECT_EQ(P_ERR_LINK_MODIFIED, ri->prepare());
}

TEST_F(RenderInstanceTest, SourcesMustAgree)
{
    ScratchDatabase db("sources");
    PRenderStreamInstance* ri = instance(db, "ri");
    ASSERT_EQ(P_OK, ri->addSource(source(db, "six", {"Vertex"}, 6), nullptr));
    // Four elements do not fit the six of the first source. The refused source is not kept either,
    // so the count below stays at 1.
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, ri->addSource(source(db, "four", {"Normal"}, 4), nullptr));
    EXPECT_EQ(1u, ri->sourceCount());
    ASSERT_EQ(P_OK, ri->addSource(source(db, "alsoSix", {"Normal"}, 6), nullptr));
    // Sources 0 and 1 exist. setSource replaces one of them and does not append, so index 2 is out
    // of range.
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, ri->setSource(2, nullptr, nullptr));

    // Packet counts must agree too; a multi-instance takes no source with packets at all.
    PRenderDataSource* packets = source(db, "packets", {"Vertex"}, 6);
    ASSERT_EQ(P_OK, packets->allocatePackets(2, 1));
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, ri->setSource(1, packets, nullptr));
    auto* multi = instance(db, "multi", "RENDERSTREAMMULTIINSTANCE");
    // This makes one empty slot for setSource to fill. With no other source to disagree with, the
    // refusal below comes from the packets alone.
    ASSERT_EQ(P_OK, multi->setSourceCount(1, true));
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, multi->setSource(0, packets, nullptr));
    EXPECT_EQ(P_OK, multi->setSource(0, source(db, "three", {"Vertex"}, 3), nullptr));
}

TEST_F(RenderInstanceTest, StreamHashOfNames)
{
    ScratchDatabase db("hash");
    PRenderStreamInstance* ri = instance(db, "ri");
    PRenderDataSource* src = source(db, "src", {"Vertex"});
    // Slot 1 stays empty for the first check, so the hash there comes from slot 0 alone.
    ASSERT_EQ(P_OK, ri->setStreamCount(2));
    PRenderStream* a = src->getStream(0);
    // The hash is made from stream names, so the stream needs a known name before the expected
    // number can be worked out: 65110 >> 4 is 4069.
    ASSERT_EQ(P_OK, a->rename("a"));
    ASSERT_EQ(P_OK, ri->setStream(0, a, nullptr));
    // "a": 1973 * 33 + 1 = 65110, so the hash is 65110 >> 4.
    EXPECT_EQ(65110u >> 4, ri->streamHash());
    ASSERT_EQ(P_OK, ri->setStream(1, a, nullptr));
    EXPECT_EQ(0u, ri->streamHash());   // the two hashes cancel
    // Two slots were made, so 1 is the last valid index.
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, ri->setStream(2, a, nullptr));
}

TEST_F(RenderInstanceTest, QueueKeysAndOrder)
{
    // Transparent keys: farther first. Opaque depth keys: nearer first, negative depths as 0.
    EXPECT_LT(transparentQueueKey(5.0f), transparentQueueKey(2.0f));
    // The order also holds across zero: a negative depth still sorts after the positive ones,
    // where the opaque key would turn it into 0.
    EXPECT_LT(transparentQueueKey(2.0f), transparentQueueKey(-1.0f));
    EXPECT_LT(opaqueDepthKey(0.5f), opaqueDepthKey(2.0f));
    EXPECT_EQ(0u, opaqueDepthKey(-3.0f));

    ScratchDatabase db("queues");
    auto* camera = db.create<PCameraNode>("CAMERANODE", "camera");
    camera->setNearPlane(1);
    camera->setFarPlane(100);
    // The world matrix is updated first and the view matrices after it, so that they are made from
    // a current camera position.
    PNode::updateWorldMatrix(camera);
    camera->updateViewMatrices();

    // Both shaders have no stream definitions. Queueing here needs only a group and its sorting
    // flag, so the instances can do without data sources.
    PShaderInstance* opaqueShader = shader(db, "opaque", {});
    PShaderInstance* glassShader = shader(db, "glass", {}, true);
    struct Placed {
        const char* name;
        float z;
        PShaderInstance* si;
    };
    // "near" and "sameAsNear" share a depth and a shader to produce equal keys. The camera keeps
    // its initial place, so z -5 is farther away than z -2.
    const Placed placed[] = {{"near", -2, opaqueShader}, {"far", -5, opaqueShader},   {"sameAsNear", -2, opaqueShader},
                             {"glassNear", -2, glassShader}, {"glassFar", -5, glassShader}};
    PRenderQueue opaque, transparent;
    for (const Placed& p : placed) {
        auto* node = visibleNode(db, (std::string(p.name) + "Node").c_str());
        // Element 14 is the z translation of the local matrix. The world matrix has to be updated
        // after it is set, or the node would still count as standing at its old place.
        node->localMatrix.m[14] = p.z;
        PNode::updateWorldMatrix(node);
        // Only the node carries a position, so the instance joins it before it is queued.
        PRenderStreamInstance* ri = instance(db, p.name);
        ASSERT_EQ(P_OK, node->addRenderInstance(ri));
        ASSERT_EQ(P_OK, ri->setShaderInstance(p.si, 0));
        ASSERT_EQ(P_OK, ri->queueForRender(opaque, transparent, camera));
    }
    PRenderStreamInstance* unshaded = instance(db, "unshaded");
    EXPECT_EQ(P_OK, unshaded->queueForRender(opaque, transparent, camera));   // no group: not queued

    // Both queues go into one list, opaque first, so a single comparison checks the order and also
    // which queue each instance is in. "unshaded" must not appear at all.
    std::vector<std::string> order;
    for (auto* n = opaque.first(); n; n = PRenderQueue::next(n))
        order.push_back(n->instance->getName());
    for (auto* n = transparent.first(); n; n = PRenderQueue::next(n))
        order.push_back(n->instance->getName());
    // Equal keys: the later instance first.
    EXPECT_EQ((std::vector<std::string>{"sameAsNear", "near", "far", "glassFar", "glassNear"}), order);
    opaque.clear();
    EXPECT_EQ(0u, opaque.count());
    EXPECT_EQ(nullptr, opaque.first());
}

TEST_F(RenderInstanceTest, DrawsThroughItsIndexDataSource)
{
    ScratchDatabase db("draw");
    Testing::RecordingRenderInterface ri;
    Quad quad(db);
    PRenderStreamInstance* plain = instance(db, "plain");
    ASSERT_EQ(P_OK, plain->addSource(quad.source, nullptr));
    EXPECT_FALSE(plain->render(&ri));   // no index data source: nothing drawn
    ASSERT_EQ(P_OK, plain->setIndexSource(quad.source, nullptr));
    ASSERT_EQ(P_OK, plain->setShaderInstance(shader(db, "s", {"Vertex", "ST"}), 1));
    EXPECT_TRUE(plain->draw(&ri));
    ASSERT_EQ(1u, ri.count("drawIndexSource"));
    // Argument 0 of the recorded call is the index data, so this shows that the quad's own indices
    // were drawn.
    EXPECT_EQ(quad.indices, ri.callsNamed("drawIndexSource")[0].pointer(0));

    auto* multi = static_cast<PRenderStreamMultiInstance*>(instance(db, "multi", "RENDERSTREAMMULTIINSTANCE"));
    // The count is passed on as argument 1 of the instanced call. No shader instance is linked
    // here, and render() draws all the same.
    multi->instanceCount = 3;
    ASSERT_EQ(P_OK, multi->addSource(quad.source, nullptr));
    ASSERT_EQ(P_OK, multi->setIndexSource(quad.source, nullptr));
    EXPECT_TRUE(multi->render(&ri));
    ASSERT_EQ(1u, ri.count("drawIndexSourceInstanced"));
    EXPECT_EQ(3, ri.callsNamed("drawIndexSourceInstanced")[0].integer(1));

    // Without an index source: the data source's primitive over the vertex count of the streams.
    PRenderDataSource* strip = source(db, "strip", {"Vertex"}, 5);
    strip->primitive = P_PRIMITIVE_TRIANGLE_STRIP;
    PRenderStreamInstance* arrays = instance(db, "arrays");
    ASSERT_EQ(P_OK, arrays->addSource(strip, nullptr));
    // The strip has no indices, but it is still set as the index source because the primitive is
    // taken from there.
    ASSERT_EQ(P_OK, arrays->setIndexSource(strip, nullptr));
    ASSERT_EQ(P_OK, arrays->setShaderInstance(shader(db, "v", {"Vertex"}), 1));
    // The quad's calls are dropped, so the counts below cover only the array draws.
    ri.clearCalls();
    EXPECT_TRUE(arrays->render(&ri));
    ASSERT_EQ(1u, ri.count("drawArrays"));
    EXPECT_EQ(P_PRIMITIVE_TRIANGLE_STRIP, ri.callsNamed("drawArrays")[0].integer(0));
    EXPECT_EQ(5, ri.callsNamed("drawArrays")[0].integer(2));
    // With no primitive render() returns false, and the count of drawArrays stays at 1 from the
    // call before.
    strip->primitive = P_PRIMITIVE_NONE;
    EXPECT_FALSE(arrays->render(&ri));
    EXPECT_EQ(1u, ri.count("drawArrays"));
}

TEST_F(RenderInstanceTest, FileFormRoundTripAndDamagedStreamIds)
{
    ScratchDatabase db("riFile");
    Quad quad(db);
    // The definitions are in another order than the quad's streams: ST is stream 2 and Vertex
    // stream 0. The map is therefore {0, 2}, {0, 0}, and a reader that ignored the stored ids
    // would not reproduce it.
    PShaderInstance* si = shader(db, "quadShader", {"ST", "Vertex"});
    auto* node = visibleNode(db, "node");
    PRenderStreamInstance* ri = instance(db, "ri");
    ASSERT_EQ(P_OK, node->addRenderInstance(ri));
    ASSERT_EQ(P_OK, ri->addSource(quad.source, nullptr));
    ASSERT_EQ(P_OK, ri->setIndexSource(quad.source, nullptr));
    ASSERT_EQ(P_OK, ri->setShaderInstance(si, 1));

    // The render instance is not in this list. It reaches the file through its node.
    const std::string text =
        SceneTest::writeXml(db.get(), {node, quad.source, quad.block(0), quad.block(1), quad.block(2), si,
                                       si->getShaderGroup()});
    EXPECT_NE(std::string::npos, text.find("<RISTREAM"));
    EXPECT_NE(std::string::npos, text.find("sourceID=\"0\" streamID=\"2\""));

    ScratchDatabase copy("riFileCopy");
    ASSERT_EQ(P_OK, SceneTest::readScene(copy.get(), text));
    auto* read = static_cast<PRenderStreamInstance*>(copy->findObject("ri"));
    ASSERT_NE(nullptr, read);
    // The objects are looked up in `copy`, so these checks show that the links lead to the loaded
    // objects and not to the ones they were saved from.
    EXPECT_EQ(copy->findObject("node"), read->getOwner());
    EXPECT_EQ(copy->findObject("quadShader"), read->getShaderInstance());
    EXPECT_EQ(copy->findObject("quadDataSrc"), read->getIndexSource());
    ASSERT_EQ(1u, read->sourceCount());
    EXPECT_EQ((Map{{0, 2}, {0, 0}}), mapOf(read));
    EXPECT_TRUE(read->isBound());

    // Stream ids from a file are slot indices: one outside the slots is refused.
    for (const char* id : {"2", "-1", "99999"}) {
        // With streamCount 2 the slots are 0 and 1, so id 2 is the first one past the end. The
        // links "#nothing" and "#s" name no object in this document, yet the damaged id is what
        // the reader reports.
        ScratchDatabase damaged("riDamaged");
        const std::string bad = SceneTest::xmlDocument(
            std::string("<RENDERSTREAMINSTANCE sourceCount=\"0\" streamCount=\"2\" shader=\"#nothing\" id=\"ri\">"
                        "<RISTREAM id=\"") + id + "\" stream=\"#s\"/></RENDERSTREAMINSTANCE>");
        EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readScene(damaged.get(), bad)) << id;
    }
}
