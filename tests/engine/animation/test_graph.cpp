// The animation graph's walk and visitors, time controllers, key types, key blocks, event firing and
// the interpolation helpers.
#include <cmath>
#include <utility>

#include "animation_fixture.h"

using namespace animtest;

namespace {

// Exercises the animation graph piece by piece with small scenes built in code or given as short
// XML documents. Recorder logs a walk as text, so the order of visits and leaves can be compared
// with a list; the shared-source test then follows the same walk through counting, filling arrays
// and the finished network plan. Later tests cover port names and input rules, clocks, key types,
// key blocks, channels, events and interpolation. The clock tests drive the global animation time,
// which is shared state, so the time has to be set before a clock is read.
class Recorder : public PAnimationHierarchyVisitContext {
public:
    bool visit(PAnimationHierarchyNode* node, PAnimationHierarchyNode* parent) override
    {
        calls.push_back(std::string("visit ") + node->getName() + " < " + (parent ? parent->getName() : "-"));
        return stopAt != node;
    }
    void leave(PAnimationHierarchyNode* node, PAnimationHierarchyNode*) override
    {
        calls.push_back(std::string("leave ") + node->getName());
    }
    std::vector<std::string> calls;
    PAnimationHierarchyNode* stopAt = nullptr;
};

using GraphTest = AnimationTest;

// Checks the order of the walk: a node is visited, then its input, and each is left once its own
// inputs are done.
TEST_F(GraphTest, WalkVisitsInputsDepthFirstAndStopsWhenAsked)
{
    ScratchDatabase db("graphWalk");
    auto* plain = make<PTimeController>(db.get(), "plain");
    auto* interval = make<PTimeIntervalController>(db.get(), "interval");
    ASSERT_EQ(P_OK, interval->setInput(0, plain));
    Recorder recorder;
    EXPECT_TRUE(interval->visit(&recorder, nullptr));
    EXPECT_EQ((std::vector<std::string>{"visit interval < -", "visit plain < interval", "leave plain", "leave interval"}),
              recorder.calls);

    Recorder stopping;
    stopping.stopAt = plain;
    // The refusing node is still recorded, because visit logs before it answers. No "leave"
    // follows for it or for its parent: a stopped walk unwinds without those calls, so a visitor
    // cannot count on leave for cleanup.
    EXPECT_FALSE(interval->visit(&stopping, nullptr));
    EXPECT_EQ((std::vector<std::string>{"visit interval < -", "visit plain < interval"}), stopping.calls);
}

// Builds a diamond, with top over left and right and both over shared. The walk does not remember
// where it has been, so shared and its clock are met twice, and removing duplicates is the work of
// the array-filling visitor.
TEST_F(GraphTest, SharedSourceIsCountedPerVisitAndListedOnceAfterItsLastConsumer)
{
    ScratchDatabase db("graphShared");
    auto* channel = makeChannel(db.get(), "c", KEY_TRANSLATION, {0}, {1, 2, 3});
    auto* set = makeSet(db.get(), "set", {makeAnimation(db.get(), "a", {{channel, "n"}})});
    auto* clock = make<PTimeController>(db.get(), "clock");
    auto* shared = makeController(db.get(), "shared", set, set->getAnimation(0), clock);
    auto* left = make<PAnimationWeightedBlenderController>(db.get(), "left");
    auto* right = make<PAnimationWeightedBlenderController>(db.get(), "right");
    auto* top = make<PAnimationWeightedBlenderController>(db.get(), "top");
    for (auto* blender : {left, right, top}) {
        ASSERT_EQ(P_OK, blender->setAnimationSet(set));
        // The input count has to be set before setInput, which takes an index below it. The top
        // blender needs two inputs, the others one.
        ASSERT_EQ(P_OK, blender->setInputCount(blender == top ? 2 : 1));
    }
    ASSERT_EQ(P_OK, left->setInput(0, shared));
    ASSERT_EQ(P_OK, right->setInput(0, shared));
    ASSERT_EQ(P_OK, top->setInput(0, left));
    ASSERT_EQ(P_OK, top->setInput(1, right));

    PAnimationHierarchyCountNodes counter;
    ASSERT_TRUE(top->visit(&counter, nullptr));
    EXPECT_EQ(4u + 1u, counter.dataSourceCount);   // top, left, shared, right, shared
    EXPECT_EQ(2u, counter.timeControllerCount);

    // The counts from the first walk are upper limits for the second: room for 5 records and 2
    // clocks, of which 4 and 1 get used. Sizing by the counter is therefore sufficient even with
    // shared sources.
    std::vector<PTimeController*> clocks(counter.timeControllerCount);
    std::vector<PAnimationDataSourceRecord> records(counter.dataSourceCount);
    PAnimationHierarchyPopulateArrays populate(clocks.data(), counter.timeControllerCount, records.data(),
                                               counter.dataSourceCount);
    // Afterwards the fill counts, not the array sizes, say how many entries are valid; the entries
    // beyond them hold nothing to read.
    ASSERT_TRUE(top->visit(&populate, nullptr));
    ASSERT_EQ(4u, populate.dataSourceFill);
    ASSERT_EQ(1u, populate.timeControllerFill);
    std::vector<std::string> order;
    for (uint32_t i = 0; i < populate.dataSourceFill; ++i)
        order.push_back(records[i].dataSource->getName());
    // shared stands after right, its last consumer, and not after left where it was first met.
    // Read backwards, such a list gives each source before the nodes that need it.
    EXPECT_EQ((std::vector<std::string>{"top", "left", "right", "shared"}), order);

    // The network schedules the shared source once, before both blenders.
    auto* root = makeNode(db.get(), "root", nullptr);
    auto* instance = makeInstance(db.get(), "instance", set, top, root);
    ASSERT_EQ(4u, instance->recordCount());
    const PAnimationNetworkPlan* plan = instance->plan();
    ASSERT_NE(nullptr, plan);
    // The plan runs from sources to consumers, so shared takes the first of the four entries and
    // top the last.
    EXPECT_STREQ("shared", plan->entries[0].dataSource->getName());
    EXPECT_STREQ("top", plan->entries[3].dataSource->getName());
    EXPECT_EQ(0, plan->entries[3].outputBuffer);   // the last step writes buffer 0
}

TEST_F(GraphTest, PortNamesFollowTheirBufferRules)
{
    ScratchDatabase db("graphPorts");
    auto* set = make<PAnimationSet>(db.get(), "set");
    char buffer[64];
    // The qualified call bypasses any override and tests the base class's own version.
    EXPECT_EQ(P_ERR_NULL_POINTER, set->PAnimationHierarchyNode::getOutputName(0, nullptr, 7));
    // The size includes the terminating zero: "Output" has 6 characters, so 7 is just enough and 6
    // is refused. The base version accepts port 5 as well, whereas the clock below refuses any
    // port but its first.
    EXPECT_EQ(P_OK, set->PAnimationHierarchyNode::getOutputName(5, buffer, 7));
    EXPECT_STREQ("Output", buffer);
    EXPECT_EQ(P_ERR_INSUFFICIENT_DATA, set->PAnimationHierarchyNode::getOutputName(0, buffer, 6));

    auto* clock = make<PTimeController>(db.get(), "clock");
    EXPECT_EQ(P_ERR_INSUFFICIENT_DATA, clock->getOutputName(0, buffer, 4));
    EXPECT_EQ(P_OK, clock->getOutputName(0, buffer, 5));
    EXPECT_STREQ("Time", buffer);
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, clock->getOutputName(1, buffer, 64));

    auto* perlin = make<PAnimationControllerPerlinNoise>(db.get(), "perlin");
    EXPECT_EQ(P_OK, perlin->getInputName(1, buffer, 64));
    EXPECT_STREQ("Time controller", buffer);
    // "Slot Array" has 10 characters, so a buffer of 10 lacks room for the terminating zero and 11
    // is the smallest that works.
    EXPECT_EQ(P_ERR_INSUFFICIENT_DATA, perlin->getOutputName(0, buffer, 10));
    EXPECT_EQ(P_OK, perlin->getOutputName(0, buffer, 11));
    EXPECT_STREQ("Slot Array", buffer);

    auto* blender = make<PAnimationAdditiveBlenderController>(db.get(), "blend");
    ASSERT_EQ(P_OK, blender->setInputCount(3));
    EXPECT_EQ(P_OK, blender->getInputName(2, buffer, 64));
    EXPECT_STREQ("Anim Data Source 2", buffer);
    // Three inputs are numbered 0 to 2, so index 3 is the first one out of range.
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, blender->getInputName(3, buffer, 64));
    // A record has room for 32 inputs; 33 is refused here just as it is when read from a file.
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, blender->setInputCount(33));

    // Slot-array inputs take only sources of the same set.
    auto* other = make<PAnimationSet>(db.get(), "other");
    auto* source = make<PAnimationSlotFilter>(db.get(), "filter");
    // The order of the three attempts matters: first the blender has no set, then the source
    // belongs to a different set, and finally both share one. Each refusal has its own code, so a
    // caller can tell a missing set from a wrong one.
    EXPECT_EQ(P_ERR_INSUFFICIENT_DATA, blender->setInput(0, source));
    ASSERT_EQ(P_OK, blender->setAnimationSet(set));
    ASSERT_EQ(P_OK, source->setAnimationSet(other));
    EXPECT_EQ(P_ERR_NOT_FOUND, blender->setInput(0, source));
    ASSERT_EQ(P_OK, source->setAnimationSet(set));
    EXPECT_EQ(P_OK, blender->setInput(0, source));
}

// Chains plain, scaled and interval clocks. A clock with an input maps that input's time, and one
// without falls back on the global time.
TEST_F(GraphTest, TimeControllersMapTheirParentsTime)
{
    ScratchDatabase db("graphTime");
    auto* plain = make<PTimeController>(db.get(), "plain");
    auto* interval = make<PTimeIntervalController>(db.get(), "interval");
    auto* scaled = make<PTimeScaleOffsetController>(db.get(), "scaled");
    scaled->offset = 2.5f;
    // Has to come before the loop below, which moves the global time. Without an input the result
    // is 0 times the scale plus 2.5, so the scale has no influence yet.
    EXPECT_EQ(2.5f, scaled->getTime());   // the global time starts at 0
    ASSERT_EQ(P_OK, scaled->setInput(0, plain));
    ASSERT_EQ(P_OK, interval->setInput(0, scaled));
    scaled->scale = 1.0f;

    // The parent's time is wrapped by the range counting from zero, and the remainder is then
    // added to the base. For base 2 and range 4, time 9 leaves 1 and gives 3, time -1 leaves 3 and
    // gives 5, and time 2 gives 4, not 2. A negative range runs downwards from the base: time 1
    // gives 2 - 1 = 1.
    const struct {
        float base, range, parent, expected;
    } cases[] = {
        {2, 4, 9, 3},
        {2, 4, -1, 5},
        {2, -4, 1, 1},
        {2, 4, 2, 4},
        {2, 0, 7, 2},   // a zero range holds the base instead of dividing by zero
        {-1, 0, -3, -1},
    };
    for (const auto& c : cases) {
        interval->localBase = c.base;
        interval->localRange = c.range;
        // Takes the offset off beforehand so that the interval's parent reports exactly c.parent:
        // for 9 the global time is 6.5, and 6.5 x 1 + 2.5 is 9 again.
        setGlobalAnimationTime(c.parent - scaled->offset);
        EXPECT_FLOAT_EQ(c.expected, interval->getTime()) << c.base << " " << c.range << " " << c.parent;
        EXPECT_TRUE(std::isfinite(interval->getTime()));
    }
    // An input is checked by its type; an animation set is a graph node but no clock.
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, interval->setInput(0, make<PAnimationSet>(db.get(), "notAClock")));
}

TEST_F(GraphTest, TimeControllersReadBackAndRefuseMissingAttributes)
{
    ScratchDatabase db("graphTimeFiles");
    // The numbers reveal the order of scale and offset. Scaling first gives 9 and then 3, while
    // adding the offset first would give 10 and then 4.
    const std::string good = SceneTest::xmlDocument(
        "<TIMECONTROLLER id=\"clock\" />\n"
        "<TIMESCALEOFFSETCONTROLLER parent=\"#clock\" scale=\"2\" offset=\"1\" id=\"fast\" />\n"
        "<TIMEINTERVALCONTROLLER parent=\"#fast\" localBase=\"2\" localRange=\"4\" id=\"loop\" />\n");
    ASSERT_EQ(P_OK, SceneTest::readScene(db.get(), good));
    auto* loop = static_cast<PTimeIntervalController*>(db->findObject("loop"));
    ASSERT_NE(nullptr, loop);
    setGlobalAnimationTime(4.0f);   // 2 x 4 + 1 = 9 -> 3
    EXPECT_FLOAT_EQ(3.0f, loop->getTime());

    ScratchDatabase copy("graphTimeCopy");
    // The three clocks are written together because the loop refers to fast, and fast to clock.
    // The global time is still 4, so the copy has to give the same 3.
    ASSERT_EQ(P_OK, SceneTest::readScene(copy.get(), SceneTest::writeXml(db.get(), {db->findObject("clock"),
                                                                                   db->findObject("fast"), loop})));
    EXPECT_FLOAT_EQ(3.0f, static_cast<PTimeIntervalController*>(copy->findObject("loop"))->getTime());

    // localRange is missing here. The reader refuses the file instead of assuming a range.
    ScratchDatabase bad("graphTimeBad");
    EXPECT_EQ(P_ERR_CORRUPT_DATA,
              SceneTest::readScene(bad.get(), SceneTest::xmlDocument(
                                                   "<TIMEINTERVALCONTROLLER parent=\"\" localBase=\"2\" id=\"loop\" />\n")));
}

TEST_F(GraphTest, KeyTypesAreRegisteredOnceInTableOrder)
{
    // Index and component count are checked as numbers because other code depends on them: a
    // rotation key takes 4 floats, and the index follows the order of registration.
    const PAnimationChannelKeyType* rotation = lookupAnimationKeyType("Rotation");
    ASSERT_NE(nullptr, rotation);
    EXPECT_EQ(1u, rotation->index);
    EXPECT_EQ(4u, rotation->componentCount);
    EXPECT_EQ(KEY_FLAG_ROTATION, rotation->flags);
    EXPECT_EQ(21u, lookupAnimationKeyType("UserAttributeVector")->index);
    // Names are compared with their case, so "rotation" does not find "Rotation".
    EXPECT_EQ(nullptr, lookupAnimationKeyType("rotation"));
    // Registering a type a second time fails even when it is the very same entry, so a name stays
    // tied to one index.
    EXPECT_EQ(P_ERR_NAME_EXISTS, registerAnimationKeyType(builtInAnimationKeyType(KEY_SCALE)));
    PAnimationChannelKeyType nameless{nullptr, nullptr, 1, 0, 99};
    EXPECT_EQ(P_ERR_INSUFFICIENT_DATA, registerAnimationKeyType(&nameless));
}

TEST_F(GraphTest, KeyBlocksGrowKeepTheirKeysAndReadAsTheirFilesSay)
{
    ScratchDatabase db("graphBlocks");
    auto* block = makeBlock(db.get(), "b", KEY_TRANSLATION, {1, 2, 3, 4, 5, 6});
    // Passing null for the keys resizes the block and keeps what it holds. Six floats are 2
    // translation keys, and 5 keys take 15 floats, so floats 6 to 14 are new and must be zero.
    ASSERT_EQ(P_OK, block->setKeys(nullptr, 5));
    EXPECT_EQ(5u, block->keyCount());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<float>(i + 1), block->data()[i]);
    for (int i = 6; i < 15; ++i)
        EXPECT_EQ(0.0f, block->data()[i]);
    auto* empty = make<PAnimationChannelDataBlock>(db.get(), "empty");
    // Without a key type the block does not know how many floats a key takes, so it cannot work
    // out the size of 3 keys.
    EXPECT_EQ(P_ERR_INSUFFICIENT_INFORMATION, empty->setKeys(nullptr, 3));

    ScratchDatabase files("graphBlockFiles");
    // A block that names no key type loads, but its keyCount of 3 is not believed: the count stays
    // 0 and the data null, so count and data still agree.
    ASSERT_EQ(P_OK, SceneTest::readScene(files.get(), SceneTest::xmlDocument(
                                                          "<ANIMATIONCHANNELDATABLOCK keyCount=\"3\" id=\"untyped\" />\n")));
    auto* untyped = static_cast<PAnimationChannelDataBlock*>(files->findObject("untyped"));
    ASSERT_NE(nullptr, untyped);
    EXPECT_EQ(nullptr, untyped->keyType());
    EXPECT_EQ(0u, untyped->keyCount());
    EXPECT_EQ(nullptr, untyped->data());

    ScratchDatabase bad("graphBlockBad");
    EXPECT_EQ(P_ERR_CORRUPT_DATA,
              SceneTest::readScene(bad.get(), SceneTest::xmlDocument("<ANIMATIONCHANNELDATABLOCK keyCount=\"1\" "
                                                                     "keyType=\"Wobble\" id=\"b\" />\n")));
}

TEST_F(GraphTest, ChannelsJoinTheListAndCheckTheirBlocksAfterLoading)
{
    ScratchDatabase db("graphChannels");
    // The live count covers the channels of the whole process, so the test compares with the value
    // before and not with a fixed number.
    const uint32_t before = PAnimationChannel::liveChannelCount();
    auto* channel = makeChannel(db.get(), "c", KEY_SCALE, std::vector<float>(10, 0.0f), std::vector<float>(27, 1.0f));
    EXPECT_EQ(before + 1, PAnimationChannel::liveChannelCount());
    // 27 scale floats are 9 keys against 10 times. The channel reports the mismatch when its links
    // are resolved, and growing the value block to 10 keys cures it.
    EXPECT_EQ(P_ERR_LINK_MODIFIED, channel->onLinksResolved());   // 10 times, 9 values
    ASSERT_EQ(P_OK, channel->valueBlock()->setKeys(nullptr, 10));
    EXPECT_EQ(P_OK, channel->onLinksResolved());
}

// Collects fired events. The list calls back through a plain function with an untyped pointer, so
// record is static and casts that pointer back; whoever passes record must pass a Fired with it.
struct Fired {
    std::vector<std::pair<float, int32_t>> events;
    static void record(const PAnimationEvent* event, void* self)
    {
        static_cast<Fired*>(self)->events.emplace_back(event->time, event->id);
    }
};

TEST_F(GraphTest, EventsFireOverTheirWindowAndAcrossTheWrap)
{
    ScratchDatabase db("graphEvents");
    auto* list = make<PAnimationEventList>(db.get(), "events");
    ASSERT_EQ(P_OK, list->setEventCount(3));
    list->setEvent(0, {0.1f, 1});
    list->setEvent(1, {0.5f, 2});
    list->setEvent(2, {0.95f, 3});
    // Three events have indices 0 to 2; setEvent does not grow the list.
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, list->setEvent(3, {1.0f, 4}));
    EXPECT_EQ(P_ERR_NULL_POINTER, list->fireEvents(0, 1, nullptr, nullptr));

    // A window with from above to counts as wrapped and fires in playing order, hence 3 before 1.
    // Since both ends are included, two windows that share an end, such as 0.1 to 0.5 and 0.5 to
    // 0.5, each fire the event at 0.5.
    const struct {
        float from, to;
        std::vector<int32_t> ids;
    } cases[] = {
        {0.9f, 0.1f, {3, 1}},   // wrapped: the end of the loop, then its start
        {0.5f, 0.5f, {2}},
        {0.0f, 1.0f, {1, 2, 3}},
        {0.1f, 0.5f, {1, 2}},   // both ends included
        {0.6f, 0.9f, {}},
    };
    for (const auto& c : cases) {
        Fired fired;
        ASSERT_EQ(P_OK, list->fireEvents(c.from, c.to, &Fired::record, &fired));
        // Compared in order, so an event fired too early, too late or twice fails the case.
        std::vector<int32_t> ids;
        for (const auto& e : fired.events)
            ids.push_back(e.second);
        EXPECT_EQ(c.ids, ids) << c.from << " -> " << c.to;
    }

    ScratchDatabase copy("graphEventsCopy");
    ASSERT_EQ(P_OK, SceneTest::readScene(copy.get(), SceneTest::writeXml(db.get(), {list})));
    auto* read = static_cast<PAnimationEventList*>(copy->findObject("events"));
    ASSERT_NE(nullptr, read);
    ASSERT_EQ(3u, read->eventCount());
    // Exact equality after a trip through text: the writer has to give enough digits to restore
    // the same float.
    EXPECT_EQ(0.95f, read->events()[2].time);
    EXPECT_EQ(3, read->events()[2].id);
}

TEST_F(GraphTest, InterpolationHelpers)
{
    float out[4];
    const float a[4] = {1, 2, 3, 4}, b[4] = {3, 2, 1, 0};
    // With t = 0.25 the first component is 1 + 0.25 x 2 = 1.5 and the last 4 - 0.25 x 4 = 3. These
    // values are exact in binary, so no tolerance is needed.
    lerpFloat4(out, 0.25f, a, b);
    EXPECT_EQ(1.5f, out[0]);
    EXPECT_EQ(3.0f, out[3]);
    const float q[4] = {0.0f, 0.6f, 0.0f, 0.8f};
    for (float t : {0.0f, 0.3f, 1.0f}) {
        // Equal ends have an angle of zero, where the usual slerp formula would divide by sin(0).
        // The result has to stay q for any t.
        slerpQuaternion(out, t, q, q);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(q[i], out[i], 1e-6f);
    }
    // A quarter turn about z, half way: an eighth turn, along the shorter arc.
    const float identity[4] = {0, 0, 0, 1};
    const float quarter[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    slerpQuaternion(out, 0.5f, identity, quarter);
    // A quaternion holds the sine and cosine of half the turn: an eighth turn is pi/4, so the
    // expected values use pi/8, about 0.383 and 0.924.
    EXPECT_NEAR(std::sin(3.14159265f / 8), out[2], 1e-5f);
    EXPECT_NEAR(std::cos(3.14159265f / 8), out[3], 1e-5f);
    // The negated identity is the same rotation, but its dot product with quarter is negative.
    // Without a sign change the path would take the long way round and end with w near -0.383.
    // Expecting +0.924 also fixes which end is negated: the first, so the result keeps the sign of
    // the second.
    const float flipped[4] = {0, 0, 0, -1};
    slerpQuaternion(out, 0.5f, flipped, quarter);
    EXPECT_NEAR(std::cos(3.14159265f / 8), out[3], 1e-5f);
}

} // namespace
