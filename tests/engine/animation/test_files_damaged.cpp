// Animation objects in scene files: every kind written and read back in both encodings, damaged
// counts and sizes refused with 6, and seeded random mutations and truncations of a file holding
// every kind, which must never crash, hang or read outside their data, and whose loaded remains
// must evaluate safely (run these under the address and undefined-behaviour sanitizers).
#include <random>

#include "animation_fixture.h"
#include "engine/scene/PStream.h"
#include "tests/fixtures/ByteMutation.h"

using namespace animtest;

namespace {

// Builds one linked animation scene, turns it into bytes and feeds those bytes, whole or damaged,
// back through the scene readers. buildEveryKind fills a database, save encodes it as XML or
// binary, and loadAndRun reads a byte string into a new database and evaluates the network
// instances it finds. The truncation and mutation tests both go through loadAndRun, so a damaged
// file that still loads has to survive evaluation too. The table of hand-written damage stops at
// the reader and checks its exact result code. No database is reused between loads, so one damaged
// file cannot affect the next.
class AnimationFiles : public AnimationTest {
protected:
    // Every animation kind, linked as a scene would link them.
    void buildEveryKind(PDatabase* db)
    {
        // The objects are made from the leaves up: nodes, channels, animations, the set, clocks,
        // controllers, blenders, then the instances. Each setter is handed an object that already
        // exists, so a new kind belongs after whatever it refers to and before whatever consumes
        // it.
        PNode* root = makeNode(db, "root", nullptr);
        makeNode(db, "arm", root);
        // The value count is the key count times the components of the key type: 3 times with 3
        // floats each make 9 for the translation, and 2 times with 4 floats each make 8 for the
        // rotation.
        auto* move = makeChannel(db, "move", KEY_TRANSLATION, {0, 1, 2}, {0, 0, 0, 1, 2, 3, 4, 5, 6});
        auto* turn = makeChannel(db, "turn", KEY_ROTATION, {0, 1}, {0, 0, 0, 1, 0, 1, 0, 0});
        auto* first = makeAnimation(db, "first", {{move, "arm"}, {turn, "arm"}});
        // The count comes first because it creates the slot that the three setters below address
        // as index 0.
        EXPECT_EQ(P_OK, first->setConstantChannelCount(1));
        // A constant is handed over as four floats whatever its key type; scale uses three
        // components, so the fourth is just filler here.
        const float value[4] = {1, 1, 1, 0};
        EXPECT_EQ(P_OK, first->setConstantChannelTargetName(0, "arm"));
        EXPECT_EQ(P_OK, first->setConstantChannelValue(0, value));
        EXPECT_EQ(P_OK, first->setConstantChannelKeyType(0, builtInAnimationKeyType(KEY_SCALE)));
        first->constantChannelStartTime = 0.0f;
        first->constantChannelEndTime = 2.0f;
        auto* second = makeAnimation(db, "second", {{makeChannel(db, "lift", KEY_TRANSLATION, {0}, {0, 9, 0}), "arm"}});
        auto* set = makeSet(db, "set", {first, second});
        auto* clock = make<PTimeController>(db, "clock");
        auto* scaled = make<PTimeScaleOffsetController>(db, "scaled");
        EXPECT_EQ(P_OK, scaled->setInput(0, clock));
        auto* loop = make<PTimeIntervalController>(db, "loop");
        // With a range of 2 the loop matches the last key of "move" and the end of the constant
        // channel, so playFirst repeats over its whole length while playSecond runs on the
        // unwrapped clock.
        loop->localRange = 2.0f;
        EXPECT_EQ(P_OK, loop->setInput(0, scaled));
        auto* playFirst = makeController(db, "playFirst", set, first, loop);
        auto* playSecond = makeController(db, "playSecond", set, second, clock);
        auto* events = make<PAnimationEventList>(db, "events");
        EXPECT_EQ(P_OK, events->setEventCount(2));
        events->setEvent(0, {0.5f, 1});
        events->setEvent(1, {1.5f, 2});
        auto* cue = make<PAnimationEventController>(db, "cue");
        EXPECT_EQ(P_OK, cue->setAnimationSet(set));
        EXPECT_EQ(P_OK, cue->setEventList(events));
        EXPECT_EQ(P_OK, cue->setTimeController(loop));
        auto* noise = make<PAnimationControllerPerlinNoise>(db, "noise");
        EXPECT_EQ(P_OK, noise->setAnimationSet(set));
        EXPECT_EQ(P_OK, noise->setInput(0, playSecond));
        EXPECT_EQ(P_OK, noise->setTimeController(clock));
        auto* filter = make<PAnimationSlotFilter>(db, "filter");
        EXPECT_EQ(P_OK, filter->setAnimationSet(set));
        EXPECT_EQ(P_OK, filter->setInput(0, noise));
        EXPECT_EQ(P_OK, filter->addSlot(builtInAnimationKeyType(KEY_ROTATION), 0));
        auto* weighted = make<PAnimationWeightedBlenderController>(db, "weighted");
        // The set goes in before the inputs: a blender without a set refuses a slot-array input,
        // and the source has to belong to the same set.
        EXPECT_EQ(P_OK, weighted->setAnimationSet(set));
        EXPECT_EQ(P_OK, weighted->setInputCount(3));
        // The three inputs cover different depths of graph: a plain controller, a chain of filter
        // over noise over playSecond, and the event controller.
        EXPECT_EQ(P_OK, weighted->setInput(0, playFirst));
        EXPECT_EQ(P_OK, weighted->setInput(1, filter));
        EXPECT_EQ(P_OK, weighted->setInput(2, cue));
        weighted->setWeight(0, 0.75f);
        weighted->setWeight(1, 0.25f);
        auto* additive = make<PAnimationAdditiveBlenderController>(db, "additive");
        EXPECT_EQ(P_OK, additive->setAnimationSet(set));
        EXPECT_EQ(P_OK, additive->setInputCount(2));
        EXPECT_EQ(P_OK, additive->setInput(0, weighted));
        // playSecond is already reached through noise and filter, so the saved graph contains a
        // source with two consumers, and the reader has to restore that sharing through
        // references.
        EXPECT_EQ(P_OK, additive->setInput(1, playSecond));
        additive->setWeight(1, 0.5f);
        auto* spu = make<PAnimationSpuTargetBlenderController>(db, "spu");
        EXPECT_EQ(P_OK, spu->setAnimationSet(set));
        EXPECT_EQ(P_OK, spu->setInput(0, additive));
        makeInstance(db, "instance", set, spu, root);
        // The morph-target instance has its own small graph over playFirst, separate from the one
        // that drives "root". Both graphs share the one controller.
        auto* morphBlender = make<PAnimationTargetBlenderMorphTarget>(db, "morphApply");
        EXPECT_EQ(P_OK, morphBlender->setAnimationSet(set));
        EXPECT_EQ(P_OK, morphBlender->setInput(0, playFirst));
        auto* morph = make<PAnimationNetworkInstanceMorphTarget>(db, "morph");
        EXPECT_EQ(P_OK, morph->setTarget(morphBlender));
        EXPECT_EQ(P_OK, morph->prepare());
    }

    // Returns the encoded database as a string. The XML branch relies on text having no zero
    // bytes; binary data may contain them and therefore takes the other path.
    static std::string save(PDatabase* db, bool binary)
    {
        if (binary)
            return SceneTest::saveBinary(db);
        std::vector<char> block(1 << 20, 0);
        // The stream is told the block is one byte shorter than it is. That last byte stays zero
        // whatever is written, so building a string from block.data() below always finds an end.
        PMemoryStream stream(block.data(), static_cast<uint32_t>(block.size() - 1), false, "out.xml");
        // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_EQ(P_OK, saveDatabase(db, &stream, false));
        stream.close();
        return std::string(block.data());
    }

    // Loads the bytes into a fresh database; when they load, every instance is evaluated twice.
    static PResult loadAndRun(const std::string& bytes)
    {
        ScratchDatabase db("damaged");
        const PResult result = SceneTest::readScene(db.get(), bytes);
        if (result == P_OK)
            for (PObject* o = db->firstObjectOfClass(&PAnimationNetworkInstance::s_typeRecord); o;
                 o = db->nextObjectOfClass(&PAnimationNetworkInstance::s_typeRecord, o))
                for (float t : {0.25f, 7.5f}) {
                    // Time 0.25 lies inside the keys and 7.5 lies past the end of both animations,
                    // so sampling between keys and sampling beyond the last one are both
                    // exercised. An error code is acceptable here, since damaged links may leave
                    // an instance that cannot run.
                    const PResult evaluated = evaluateAt(static_cast<PAnimationNetworkInstance*>(o), t);
                    EXPECT_GE(evaluated, 0);
                    // Result codes run from 0 to P_RESULT_CODE_COUNT - 1; a value outside that
                    // range would be garbage and not a reported error.
                    EXPECT_LT(evaluated, P_RESULT_CODE_COUNT);
                }
        return result;
    }
};

// Uses the evaluated pose as the main proof of a round trip: a lost link, weight or key anywhere
// on the way to "arm" tends to show in its matrix. The individual fields are spot checks on top of
// that.
TEST_F(AnimationFiles, EveryKindReadsBackInBothEncodings)
{
    ScratchDatabase db("every");
    buildEveryKind(db.get());
    auto* instance = static_cast<PAnimationNetworkInstance*>(db->findObject("instance"));
    ASSERT_EQ(P_OK, evaluateAt(instance, 0.5f));
    // Taken by value, so the expected pose stays fixed while the databases are saved and read
    // below.
    const PMatrix4 expected = static_cast<PNode*>(db->findObject("arm"))->localMatrix;
    for (bool binary : {false, true}) {
        const std::string bytes = save(db.get(), binary);
        ScratchDatabase copy("everyCopy");
        ASSERT_EQ(P_OK, SceneTest::readScene(copy.get(), bytes)) << binary;
        auto* read = static_cast<PAnimationNetworkInstance*>(copy->findObject("instance"));
        ASSERT_NE(nullptr, read);
        // An equal record count shows that the copy's graph was scheduled with as many data
        // sources as the original, which the pose alone would not prove.
        EXPECT_EQ(instance->recordCount(), read->recordCount());
        ASSERT_EQ(P_OK, evaluateAt(read, 0.5f));
        SceneTest::expectMatrixNear(expected, static_cast<PNode*>(copy->findObject("arm"))->localMatrix);
        auto* first = static_cast<PAnimation*>(copy->findObject("first"));
        EXPECT_EQ(2.0f, first->constantChannelEndTime);
        auto* filter = static_cast<PAnimationSlotFilter*>(copy->findObject("filter"));
        EXPECT_EQ(1u, filter->listedSlotCount());
        EXPECT_EQ(0.25f, static_cast<PAnimationWeightedBlenderController*>(copy->findObject("weighted"))->getWeight(1));
        // The same file written again is the same file (but for the time it was written).
        const std::string again = save(copy.get(), binary);
        EXPECT_EQ(bytes.size(), again.size()) << binary;
        // Counts the positions that differ, up to the shorter length. The size check above catches
        // a longer or shorter file, which this loop would not.
        size_t differing = 0;
        for (size_t i = 0; i < bytes.size() && i < again.size(); ++i)
            differing += bytes[i] != again[i];
        // Two bytes are the allowance for the time stamp. A third difference means that an object,
        // an order or a number changed on the way through.
        EXPECT_LE(differing, 2u) << binary;
    }
}

TEST_F(AnimationFiles, DamagedCountsAndSizesAreRefused)
{
    // A sound time block, placed before the channel in one case below so that its "#t" reference
    // resolves and the missing value block is what remains to be refused.
    const std::string keys = "<ANIMATIONCHANNELDATABLOCK keyCount=\"2\" keyType=\"Time\" id=\"t\"><KEYS>0 1 </KEYS>"
                             "</ANIMATIONCHANNELDATABLOCK>\n";
    // Each entry holds the objects of one small document and a label for the failure message. Huge
    // counts such as 2000000000 must be refused against the data present, before memory is sized
    // from them. The rename cases hold hex bytes: 61 0 62 0 is "a" then "b", two texts and so one
    // pair, whereas a renameCount of 3 would need six texts.
    const struct {
        const char* what;
        std::string objects;
    } cases[] = {
        {"negative key count", "<ANIMATIONCHANNELDATABLOCK keyCount=\"-1\" keyType=\"Time\" id=\"b\"><KEYS></KEYS>"
                               "</ANIMATIONCHANNELDATABLOCK>\n"},
        {"key count beyond any file", "<ANIMATIONCHANNELDATABLOCK keyCount=\"2000000000\" keyType=\"Scale\" id=\"b\">"
                                      "<KEYS>1 </KEYS></ANIMATIONCHANNELDATABLOCK>\n"},
        {"keys without their element", "<ANIMATIONCHANNELDATABLOCK keyCount=\"1\" keyType=\"Time\" id=\"b\" />\n"},
        {"key type nobody registered", "<ANIMATIONCHANNELDATABLOCK keyCount=\"1\" keyType=\"time\" id=\"b\">"
                                       "<KEYS>1 </KEYS></ANIMATIONCHANNELDATABLOCK>\n"},
        {"channel without value block", keys + "<ANIMATIONCHANNEL timeBlock=\"#t\" id=\"c\" />\n"},
        {"event count beyond the element", "<ANIMATIONEVENTLIST eventCount=\"100000000\" id=\"e\" />\n"},
        {"event without its id", "<ANIMATIONEVENTLIST eventCount=\"1\" id=\"e\"><ANIMATIONEVENT "
                                 "animationEventTime=\"1\" /></ANIMATIONEVENTLIST>\n"},
        {"channel count beyond the references", "<ANIMATION channelCount=\"70000\" id=\"a\" />\n"},
        {"negative constant count", "<ANIMATION channelCount=\"0\" constantChannelCount=\"-3\" id=\"a\" />\n"},
        {"reference without target", "<ANIMATION channelCount=\"1\" id=\"a\"><CHANNELREF channel=\"#c\" />"
                                     "</ANIMATION>\n"},
        {"constant of no key type", "<ANIMATION channelCount=\"0\" constantChannelCount=\"1\" id=\"a\">"
                                    "<CONSTANTCHANNEL value=\"1 2 3 4\" targetName=\"n\" keyType=\"Spin\" />"
                                    "</ANIMATION>\n"},
        {"negative animation count", "<ANIMATIONSET animationCount=\"-1\" id=\"s\" />\n"},
        {"interval without range", "<TIMEINTERVALCONTROLLER parent=\"\" localBase=\"1\" id=\"i\" />\n"},
        {"controller without clock", "<ANIMATIONCONTROLLER animation=\"\" animationSet=\"\" id=\"p\" />\n"},
        {"blender inputs beyond a record", "<ANIMATIONWEIGHTEDBLENDERCONTROLLER inputCount=\"33\" animationSet=\"\" "
                                           "id=\"w\" />\n"},
        {"blender without its weights", "<ANIMATIONWEIGHTEDBLENDERCONTROLLER inputCount=\"1\" animationSet=\"\" "
                                        "id=\"w\"><BLENDERINPUT input=\"\" /></ANIMATIONWEIGHTEDBLENDERCONTROLLER>\n"},
        {"filter blocks beyond the element", "<ANIMATIONSLOTFILTER blockCount=\"99999999\" animationSet=\"\" "
                                             "id=\"f\" />\n"},
        {"target blender without source", "<ANIMATIONTARGETBLENDERCONTROLLER animationSet=\"\" id=\"x\" />\n"},
        {"instance without root", "<ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY target=\"\" id=\"n\" />\n"},
        {"more renames than texts", "<ANIMATIONNETWORKINSTANCEMORPHTARGET target=\"\" id=\"n\"><ANIMCLONERENAME "
                                    "stringBufferSize=\"4\" renameCount=\"3\">61 0 62 0 </ANIMCLONERENAME>"
                                    "</ANIMATIONNETWORKINSTANCEMORPHTARGET>\n"},
        {"rename text without its end", "<ANIMATIONNETWORKINSTANCEMORPHTARGET target=\"\" id=\"n\"><ANIMCLONERENAME "
                                        "stringBufferSize=\"4\" renameCount=\"1\">61 0 62 63 </ANIMCLONERENAME>"
                                        "</ANIMATIONNETWORKINSTANCEMORPHTARGET>\n"},
        {"rename buffer beyond any file", "<ANIMATIONNETWORKINSTANCEMORPHTARGET target=\"\" id=\"n\"><ANIMCLONERENAME "
                                          "stringBufferSize=\"2000000000\" renameCount=\"1\">61 0 </ANIMCLONERENAME>"
                                          "</ANIMATIONNETWORKINSTANCEMORPHTARGET>\n"},
    };
    for (const auto& c : cases) {
        ScratchDatabase db("counts");
        // The code must be exactly this one. Another error would mean that the damage slipped past
        // the reader's checks and was noticed later for some other reason.
        EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readScene(db.get(), SceneTest::xmlDocument(c.objects))) << c.what;
    }
    // A sound rename table is taken.
    ScratchDatabase db("renameSound");
    // The counterpart to the three refused rename tables: same element and same buffer size, but
    // with two ended texts for one pair. It shows that those refusals come from the damage and not
    // from the element itself.
    ASSERT_EQ(P_OK, SceneTest::readScene(db.get(), SceneTest::xmlDocument(
                                                      "<ANIMATIONNETWORKINSTANCEMORPHTARGET target=\"\" id=\"n\">"
                                                      "<ANIMCLONERENAME stringBufferSize=\"4\" renameCount=\"1\">61 0 62 0 "
                                                      "</ANIMCLONERENAME></ANIMATIONNETWORKINSTANCEMORPHTARGET>\n")));
    auto* instance = static_cast<PAnimationNetworkInstance*>(db->findObject("n"));
    ASSERT_NE(nullptr, instance->renameTable());
    // Byte 62 is hexadecimal for "b", the second text of the buffer, so the pair renames "a" to
    // "b".
    EXPECT_STREQ("b", instance->renameTable()->pairs[0].to);
}

// Cuts the saved file at many lengths, starting with the empty string, and demands an error each
// time. A reader that accepted a shortened file would silently lose objects.
TEST_F(AnimationFiles, EveryTruncationFails)
{
    ScratchDatabase db("truncated");
    buildEveryKind(db.get());
    for (bool binary : {true, false}) {
        const std::string bytes = save(db.get(), binary);
        // The uncut bytes must load first; otherwise the failures below would prove nothing about
        // the cuts.
        ASSERT_EQ(P_OK, loadAndRun(bytes));
        // Binary is cut at each byte, XML at each third one, which keeps the number of full parses
        // down.
        const size_t step = binary ? 1 : 3;
        // Adding 2 on the left avoids an unsigned wrap that size() - 2 would suffer on a tiny
        // file. The longest cut still lacks three bytes: a file of 10 bytes is tried at lengths up
        // to 7.
        for (size_t length = 0; length + 2 < bytes.size(); length += step) {
            const PResult result = loadAndRun(bytes.substr(0, length));
            ASSERT_NE(P_OK, result) << (binary ? "binary" : "xml") << " cut at " << length;
            ASSERT_LT(result, P_RESULT_CODE_COUNT);
        }
    }
}

TEST_F(AnimationFiles, SeededMutationsNeverBreakTheReadersOrTheEvaluation)
{
    ScratchDatabase db("mutated");
    buildEveryKind(db.get());
    const std::string files[2] = {save(db.get(), true), save(db.get(), false)};
    // The fixed seed makes a failing run repeatable. One generator serves both files, so changing
    // the number of mutations for the binary file also changes what the XML file receives.
    std::mt19937 random(20261214);
    constexpr int MUTATIONS_PER_FILE = 1500;
    for (const std::string& valid : files) {
        int rejected = 0;
        for (int i = 0; i < MUTATIONS_PER_FILE; ++i) {
            // Starts again from the valid bytes in each round, so damage does not pile up until
            // nothing gets past the first check.
            std::string bytes = valid;
            twtest::mutateBytes(bytes, random);
            const PResult result = loadAndRun(bytes);
            ASSERT_GE(result, 0);
            ASSERT_LT(result, P_RESULT_CODE_COUNT);
            rejected += result != P_OK;
        }
        // Guards the test itself: at least 751 of the 1500 damaged files must be refused. If fewer
        // were, the mutations would be too mild to reach the readers' checks.
        EXPECT_GT(rejected, MUTATIONS_PER_FILE / 2);
    }
}

} // namespace
