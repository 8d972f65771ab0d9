// Network instances: a scene file with an animation set driven on a clock the test sets, moving a
// node's local matrix through a target blender; blends of two animations; events; inline and pooled
// evaluation; schedules, rename tables and target resolution.
#include <cmath>

#include "animation_fixture.h"
#include "engine/core/PThreadPool.h"
#include "engine/renderdata/PKernelMorphWeights.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PUserAttribute.h"

using namespace animtest;

namespace {

using NetworkTest = AnimationTest;

// Builds the XML of one block of keys, either times or values. The count must agree with the
// numbers in the value string: three "Translation" keys need nine of them. Nothing here checks
// that.
std::string keys(const std::string& name, const char* type, int count, const std::string& values)
{
    return "<ANIMATIONCHANNELDATABLOCK keyCount=\"" + std::to_string(count) + "\" keyType=\"" + type + "\" id=\"" +
           name + "\"><KEYS>" + values + " </KEYS></ANIMATIONCHANNELDATABLOCK>\n";
}

// Joins a time block and a value block by their ids; the "#" that marks a reference is added here,
// so callers pass bare names.
std::string channel(const std::string& name, const std::string& times, const std::string& values)
{
    return "<ANIMATIONCHANNEL timeBlock=\"#" + times + "\" valueBlock=\"#" + values + "\" id=\"" + name + "\" />\n";
}

// An arm that walks along x and then y, turns half a circle about z and steps a level attribute,
// all on a clock that loops every 4 seconds.
std::string walkScene()
{
    const float h = std::sqrt(0.5f);
    // The quaternion (x, y, z, w) of a half turn about z: the half angle is 90 degrees, so z is 1
    // and w is 0.
    const std::string turnEnd = "0 0 1 0";
    (void)h;
    // Objects stand before those that refer to them: blocks, channels, animation, set,
    // controllers, and the instance last. The arm is addressed by its nickname below the root,
    // while "#box#attr:level" names an object and one of its attributes, which lets the animation
    // reach a box outside the root's tree.
    return SceneTest::xmlDocument(
        "<USERATTRIBUTELIST count=\"1\" id=\"boxAttrs\"><USERATTRIBUTE type=\"int\" semantic=\"level\" ivalue=\"0\" />"
        "</USERATTRIBUTELIST>\n"
        "<NODE nickname=\"root\" id=\"root\">" + SceneTest::transformXml(0, 0, 0) +
        "<NODE nickname=\"arm\" id=\"armNode\">" + SceneTest::transformXml(0, 0, 0) + "</NODE></NODE>\n"
        "<NODE id=\"box\"><USERDATA object=\"#boxAttrs\" />" + SceneTest::transformXml(0, 0, 0) + "</NODE>\n" +
        keys("moveTimes", "Time", 3, "0 2 4") + keys("moveValues", "Translation", 3, "0 0 0 4 0 0 4 8 0") +
        keys("turnTimes", "Time", 2, "0 4") + keys("turnValues", "Rotation", 2, "0 0 0 1 " + turnEnd) +
        keys("levelTimes", "Time", 3, "0 1 3") + keys("levelValues", "UserAttributeInt", 3, "1 5 9") +
        channel("move", "moveTimes", "moveValues") + channel("turn", "turnTimes", "turnValues") +
        channel("level", "levelTimes", "levelValues") +
        "<ANIMATION channelCount=\"3\" id=\"walk\"><CHANNELREF channel=\"#move\" targetName=\"arm\" />"
        "<CHANNELREF channel=\"#turn\" targetName=\"arm\" /><CHANNELREF channel=\"#level\" "
        "targetName=\"#box#attr:level\" /></ANIMATION>\n"
        "<ANIMATIONSET animationCount=\"1\" id=\"set\"><ANIMATIONREF animation=\"#walk\" /></ANIMATIONSET>\n"
        "<TIMECONTROLLER id=\"clock\" />\n"
        "<TIMEINTERVALCONTROLLER parent=\"#clock\" localBase=\"0\" localRange=\"4\" id=\"loop\" />\n"
        "<ANIMATIONCONTROLLER animation=\"#walk\" timeController=\"#loop\" animationSet=\"#set\" id=\"play\" />\n"
        "<ANIMATIONTARGETBLENDERCONTROLLER dataSource=\"#play\" animationSet=\"#set\" id=\"apply\" />\n"
        "<ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY rootOfTarget=\"#root\" target=\"#apply\" id=\"instance\" />\n");
}

// Evaluates the instance at one time and compares the arm's matrix and the box's level. It finds
// its objects by name, so it serves the XML scene and the binary one alike. An ASSERT that fails
// here leaves only this helper; the calling test goes on.
void expectWalk(PDatabase* db, float time, float x, float y, float degrees, int32_t level)
{
    auto* instance = static_cast<PAnimationNetworkInstance*>(db->findObject("instance"));
    auto* arm = static_cast<PNode*>(db->findObject("armNode"));
    auto* attributes = static_cast<PUserAttributeList*>(db->findObject("boxAttrs"));
    ASSERT_NE(nullptr, instance);
    ASSERT_EQ(P_OK, evaluateAt(instance, time));
    const float radians = degrees * 3.14159265f / 180.0f;
    // at() takes row, then column: the translation is in column 3 and a turn about z fills the
    // upper left 2 x 2 block with cos, -sin, sin, cos. At 135 degrees at(0, 0) is about -0.707 and
    // at(1, 0) about 0.707.
    EXPECT_NEAR(x, arm->localMatrix.at(0, 3), 1e-5f) << time;
    EXPECT_NEAR(y, arm->localMatrix.at(1, 3), 1e-5f) << time;
    EXPECT_NEAR(std::cos(radians), arm->localMatrix.at(0, 0), 1e-5f) << time;
    EXPECT_NEAR(std::sin(radians), arm->localMatrix.at(1, 0), 1e-5f) << time;
    EXPECT_NEAR(-std::sin(radians), arm->localMatrix.at(0, 1), 1e-5f) << time;
    EXPECT_NEAR(1.0f, arm->localMatrix.at(2, 2), 1e-5f) << time;
    EXPECT_EQ(level, attributes->find("level")->intValue()) << time;
}

TEST_F(NetworkTest, SceneFileAnimationMovesTheNodeOnTheClock)
{
    ScratchDatabase db("walk");
    ASSERT_EQ(P_OK, SceneTest::readScene(db.get(), walkScene()));
    auto* instance = static_cast<PAnimationNetworkInstance*>(db->findObject("instance"));
    ASSERT_NE(nullptr, instance);
    // Three channels give three slots, but only two targets: "arm" is moved and turned through one
    // binding. Slots and bindings therefore have different indices.
    ASSERT_EQ(3u, instance->boundSet()->targetEntryCount());
    EXPECT_EQ(db->findObject("armNode"), instance->targetBinding(0).object);
    EXPECT_EQ(db->findObject("boxAttrs"), instance->targetBinding(1).object);
    // For an attribute target the binding's object is the attribute list, and its word holds the
    // semantic that picks the attribute.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(findSemantic("level")), instance->targetBinding(1).word);

    // Hand-worked keys: translation linear between 0, 2 and 4 s; the half turn slerped (dot 0:
    // 45 degrees a second); the level held from key to key.
    expectWalk(db.get(), 1.0f, 2, 0, 45, 5);
    // Halfway between the keys at 2 s and 4 s: x stays 4, y is half of 8, the turn is 3 * 45
    // degrees, and the level changes exactly at its key at 3 s.
    expectWalk(db.get(), 3.0f, 4, 4, 135, 9);
    expectWalk(db.get(), 0.5f, 1, 0, 22.5f, 1);
    expectWalk(db.get(), 5.0f, 2, 0, 45, 5);   // the loop starts again after 4 s
    // Local time 2 s, exactly on the second translation key; the level key at 1 s still holds.
    expectWalk(db.get(), 6.0f, 4, 0, 90, 5);

    // The same scene through the binary encoding.
    ScratchDatabase binary("walkBinary");
    // The scene is saved after the check at 6 s, when the arm stands at (4, 0) with level 5. The
    // values expected next differ from those, so they have to come from evaluating the loaded
    // animation and not from saved matrices.
    ASSERT_EQ(P_OK, SceneTest::readScene(binary.get(), SceneTest::saveBinary(db.get())));
    expectWalk(binary.get(), 3.0f, 4, 4, 135, 9);
}

// Records the events it is told of, in the order of the calls, so a test can compare them frame by
// frame.
struct Counter : PAnimationEventListener {
    void onAnimationEvent(const PAnimationEvent* event, float previous, float current) override
    {
        // Copies the id out of the event and keeps no pointer to it, so the list can be read after
        // the evaluation is over.
        ids.push_back(event->id);
        windows.emplace_back(previous, current);
    }
    std::vector<int32_t> ids;
    std::vector<std::pair<float, float>> windows;
};

// Two animations of one set blended into one node, plus an event controller beside them.
struct BlendRig {
    PNode* root;
    PNode* arm;
    PAnimationSet* set;
    PAnimationWeightedBlenderBase* blender;
    PAnimationNetworkInstance* instance;

    // Slide moves x by 1 a second and lift moves y by 2 a second. Both drive the translation of
    // "arm", so they meet in the same slot and the blender has to combine them. The pointers kept
    // in the struct let a test set weights afterwards.
    BlendRig(PDatabase* db, bool additive)
    {
        auto* slide = makeChannel(db, "slide", KEY_TRANSLATION, {0, 10}, {0, 0, 0, 10, 0, 0});
        auto* lift = makeChannel(db, "lift", KEY_TRANSLATION, {0, 10}, {0, 0, 0, 0, 20, 0});
        auto* first = makeAnimation(db, "first", {{slide, "arm"}});
        auto* second = makeAnimation(db, "second", {{lift, "arm"}});
        set = makeSet(db, "set", {first, second});
        auto* clock = make<PTimeController>(db, "clock");
        auto* loop = make<PTimeIntervalController>(db, "loop");
        // A loop of 10 s: global 11 s is local 1 s. The keys end at 10 s too, so the loop covers
        // them exactly.
        loop->localRange = 10.0f;
        EXPECT_EQ(P_OK, loop->setInput(0, clock));
        // Both blenders share a base class, so only their creation differs and the rest of the rig
        // is the same for either.
        if (additive)
            blender = make<PAnimationAdditiveBlenderController>(db, "blend");
        else
            blender = make<PAnimationWeightedBlenderController>(db, "blend");
        EXPECT_EQ(P_OK, blender->setAnimationSet(set));
        // Inputs 0 and 1 are the animations whose weights the tests set; input 2 is for the event
        // controller. The count comes first, since the calls below fill inputs up to index 2.
        EXPECT_EQ(P_OK, blender->setInputCount(3));
        EXPECT_EQ(P_OK, blender->setInput(0, makeController(db, "playFirst", set, first, loop)));
        EXPECT_EQ(P_OK, blender->setInput(1, makeController(db, "playSecond", set, second, loop)));
        auto* events = make<PAnimationEventList>(db, "events");
        EXPECT_EQ(P_OK, events->setEventCount(2));
        // An id is ten times its event's time, so 20 in a result means the event at 2 s.
        events->setEvent(0, {2.0f, 20});
        events->setEvent(1, {9.0f, 90});
        auto* cue = make<PAnimationEventController>(db, "cue");
        EXPECT_EQ(P_OK, cue->setAnimationSet(set));
        EXPECT_EQ(P_OK, cue->setEventList(events));
        // The cue runs on the loop and not on the clock, so events are met again in the next
        // round, in step with the animations.
        EXPECT_EQ(P_OK, cue->setTimeController(loop));
        // The cue brings events but no share of the pose: with weights 1 and 1 the weighted blend
        // is still the plain mean of the two animations.
        EXPECT_EQ(P_OK, blender->setInput(2, cue));
        root = makeNode(db, "root", nullptr);
        arm = makeNode(db, "arm", root);
        instance = makeInstance(db, "instance", set, blender, root);
    }
};

// The weighted blend divides by the sum of weights: with 3 and 1, x is 3 * 5 / 4 = 3.75 and y is 1
// * 10 / 4 = 2.5. The additive blend takes input 0 whole, whatever its weight, and adds the other
// scaled: with 7 and 1 it gives 5 and 10, with 0.5 for the second y drops to 5.
TEST_F(NetworkTest, WeightedAndAdditiveBlendsOfTwoAnimations)
{
    const struct {
        bool additive;
        float w0, w1;
        float x, y;   // at t = 5: slide 5, lift 10
    } cases[] = {
        {false, 1, 1, 2.5f, 5},
        {false, 3, 1, 3.75f, 2.5f},
        {false, 0, 2, 0, 10},
        {false, 0, 0, 0, 0},   // no weight: nothing is written, the node keeps its place
        {true, 7, 1, 5, 10},
        {true, 1, 0.5f, 5, 5},
        {true, 1, 0, 5, 0},
    };
    for (const auto& c : cases) {
        // A new scene for each case puts the arm back at the origin. The case without weights
        // depends on this, as it expects the node to be left where it was.
        ScratchDatabase db("blends");
        BlendRig rig(db.get(), c.additive);
        // Weights are set on a finished instance and must take effect at its next evaluation.
        rig.blender->setWeight(0, c.w0);
        rig.blender->setWeight(1, c.w1);
        ASSERT_EQ(P_OK, evaluateAt(rig.instance, 5.0f));
        EXPECT_NEAR(c.x, rig.arm->localMatrix.at(0, 3), 1e-5f) << c.additive << " " << c.w0 << " " << c.w1;
        EXPECT_NEAR(c.y, rig.arm->localMatrix.at(1, 3), 1e-5f) << c.additive << " " << c.w0 << " " << c.w1;
    }
}

TEST_F(NetworkTest, EventsFireOncePerCrossingAlsoAcrossTheLoop)
{
    ScratchDatabase db("events");
    BlendRig rig(db.get(), false);
    Counter counter;
    // The times only rise, and no step is as long as the 10 s loop, so an event can be crossed at
    // most once per frame. The first frame has nothing before it and must fire nothing.
    const float frames[] = {0.0f, 1.5f, 2.5f, 3.0f, 8.5f, 9.5f, 11.0f, 12.5f, 19.25f};
    std::vector<std::vector<int32_t>> perFrame;
    for (float t : frames) {
        // Emptied before each evaluation, so the list holds the events of this frame alone. At 11
        // s the loop passes from 9.5 to 1, which crosses neither 2 nor 9, and the list stays
        // empty.
        counter.ids.clear();
        ASSERT_EQ(P_OK, evaluateAt(rig.instance, t, &counter));
        perFrame.push_back(counter.ids);
    }
    // 2 s is crossed between 1.5 and 2.5 and again between 11 and 12.5 (loop time 1 -> 2.5); 9 s
    // between 8.5 and 9.5 and again on the jump from 12.5 (2.5) to 19.25 (9.25).
    const std::vector<std::vector<int32_t>> expected = {{}, {}, {20}, {}, {}, {90}, {}, {20}, {90}};
    EXPECT_EQ(expected, perFrame);
}

// Evaluates the same six instances inline, then on pools of one and four workers, and demands
// equal floats, not merely close ones.
TEST_F(NetworkTest, InlineAndPooledEvaluationGiveIdenticalResults)
{
    ScratchDatabase db("pooled");
    std::vector<PAnimationNetworkInstance*> instances;
    std::vector<PNode*> arms;
    // Each instance gets a set, clock, controllers and nodes of its own, so no two of them write
    // the same object. The keys depend on i, so results that landed in the wrong instance would
    // show.
    for (int i = 0; i < 6; ++i) {
        const std::string suffix = std::to_string(i);
        auto* slide = makeChannel(db.get(), "slide" + suffix, KEY_TRANSLATION, {0, 3, 7},
                                  {0, 0, 0, float(i), 1, 0, 2, float(-i), 5});
        // The second key turns about y by 0.2 * i radians, the quaternion holding the sine and
        // cosine of half that angle. For i = 0 both keys are the identity.
        auto* turn = makeChannel(db.get(), "turn" + suffix, KEY_ROTATION, {0, 5},
                                 {0, 0, 0, 1, 0, std::sin(0.1f * i), 0, std::cos(0.1f * i)});
        auto* animation = makeAnimation(db.get(), ("a" + suffix).c_str(), {{slide, "arm"}, {turn, "arm"}});
        auto* set = makeSet(db.get(), ("set" + suffix).c_str(), {animation});
        auto* clock = make<PTimeController>(db.get(), ("clock" + suffix).c_str());
        auto* noise = make<PAnimationControllerPerlinNoise>(db.get(), ("noise" + suffix).c_str());
        EXPECT_EQ(P_OK, noise->setAnimationSet(set));
        EXPECT_EQ(P_OK, noise->setTimeController(clock));
        EXPECT_EQ(P_OK, noise->setInput(0, makeController(db.get(), ("play" + suffix).c_str(), set, animation, clock)));
        auto* mix = make<PAnimationAdditiveBlenderController>(db.get(), ("mix" + suffix).c_str());
        EXPECT_EQ(P_OK, mix->setAnimationSet(set));
        EXPECT_EQ(P_OK, mix->setInputCount(2));
        // The controller that feeds the noise is also the mix's base, so one source has two
        // readers and its output must last until both have read it.
        EXPECT_EQ(P_OK, mix->setInput(0, noise->getInput(0)));
        EXPECT_EQ(P_OK, mix->setInput(1, noise));
        // Keeps the noise to a hundredth, a small layer on top of the sampled pose.
        mix->setWeight(1, 0.01f);
        PNode* root = makeNode(db.get(), ("root" + suffix).c_str(), nullptr);
        // The object names differ within the database while the nickname is "arm" for all six. The
        // channels' target is looked up below each instance's own root, so the equal nicknames do
        // not clash.
        PNode* arm = make<PNode>(db.get(), ("arm" + suffix).c_str());
        EXPECT_EQ(P_OK, arm->setNickname("arm"));
        EXPECT_EQ(P_OK, PNode::addChild(root, arm));
        arms.push_back(arm);
        instances.push_back(makeInstance(db.get(), ("instance" + suffix).c_str(), set, mix, root));
    }
    // Plays the same five times through a runner and returns the matrices, ordered by time, then
    // by arm, with 16 floats each. A null pool means evaluation on the calling thread. The
    // instances are not rebuilt between runs, so time jumps from 12 s back to 0 and what they kept
    // from the run before must not change the outcome.
    auto run = [&](PThreadPoolBase* pool) {
        std::vector<float> result;
        PAnimationNetworkRunner runner(pool);
        for (float t : {0.0f, 1.25f, 4.5f, 6.0f, 12.0f}) {
            // A new scratch frame opens before each evaluation, the same order Sampler::at() uses
            // in the sampling tests.
            beginScratchFrame();
            setGlobalAnimationTime(t);
            EXPECT_EQ(P_OK, runner.evaluate(instances.data(), static_cast<uint32_t>(instances.size())));
            // The matrices are read as soon as evaluate() returns, without a wait, so the pooled
            // work has to be complete by then.
            for (PNode* arm : arms)
                result.insert(result.end(), arm->localMatrix.m, arm->localMatrix.m + 16);
        }
        return result;
    };
    const std::vector<float> inline0 = run(nullptr);
    for (uint32_t workers : {1u, 4u}) {
        PThreadPoolQueued pool(workers, 64);
        ASSERT_EQ(P_OK, pool.startThreads(4096, 65536));
        EXPECT_EQ(inline0, run(&pool)) << workers << " workers";
    }
    // Skips the 6 * 16 floats of the first time and reads arm 0's x at 1.25 s. Its slide keys at 0
    // and 3 s both have x = 0, so a value other than 0 has to come from the noise layer.
    EXPECT_NE(0.0f, inline0[16 * 6 + 12]);   // something moved
}

// The chain is play, then first, then second, each reading only the one before it. Play's buffer
// is free again once first has read it, so two buffers serve three records.
TEST_F(NetworkTest, ChainOfThreeSourcesNeedsTwoBuffersAndEndsInBufferZero)
{
    ScratchDatabase db("chain");
    auto* slide = makeChannel(db.get(), "slide", KEY_TRANSLATION, {0}, {1, 2, 3});
    auto* animation = makeAnimation(db.get(), "a", {{slide, "arm"}});
    auto* set = makeSet(db.get(), "set", {animation});
    auto* play = makeController(db.get(), "play", set, animation, make<PTimeController>(db.get(), "clock"));
    // No slot is listed in this filter, so it passes its input on; the arm's position at the end
    // depends on that.
    auto* first = make<PAnimationSlotFilter>(db.get(), "first");
    auto* second = make<PAnimationSpuTargetBlenderController>(db.get(), "second");
    ASSERT_EQ(P_OK, first->setAnimationSet(set));
    ASSERT_EQ(P_OK, second->setAnimationSet(set));
    ASSERT_EQ(P_OK, first->setInput(0, play));
    ASSERT_EQ(P_OK, second->setInput(0, first));
    PNode* root = makeNode(db.get(), "root", nullptr);
    PNode* arm = makeNode(db.get(), "arm", root);
    auto* instance = makeInstance(db.get(), "instance", set, second, root);
    EXPECT_EQ(3u, instance->recordCount());
    EXPECT_EQ(2u, instance->bufferCount());
    // One slot in the set, held in each of the two buffers.
    EXPECT_EQ(2u, instance->slotEntryCount());
    EXPECT_EQ(0, instance->plan()->entries[2].outputBuffer);
    // What the filter writes is what the last record reads.
    EXPECT_EQ(instance->plan()->entries[1].outputBuffer, instance->plan()->entries[2].inputBuffers[0]);
    // Only play has a time controller; the other two work on what they are given.
    EXPECT_EQ(1u, instance->timeControllerCount());
    ASSERT_EQ(P_OK, evaluateAt(instance, 0.0f));
    // The y of the only key (1, 2, 3), carried through all three sources to the node.
    EXPECT_EQ(2.0f, arm->localMatrix.at(1, 3));
}

// Covers the forms a target name can take, and how an unresolved name is reported by bindTargets()
// as against resolveTarget().
TEST_F(NetworkTest, TargetNamesResolveToNodesObjectsIndicesAndAttributes)
{
    ScratchDatabase db("targets");
    PNode* root = makeNode(db.get(), "root", nullptr);
    PNode* a = makeNode(db.get(), "a", root);
    PNode* b = make<PNode>(db.get(), "b");
    ASSERT_EQ(P_OK, b->setNickname("leg"));
    ASSERT_EQ(P_OK, PNode::addChild(a, b));
    PNode* c = make<PNode>(db.get(), "c");
    // Two nodes share the nickname "leg", one directly below the root and one below a, so the
    // search order decides which is found.
    ASSERT_EQ(P_OK, c->setNickname("leg"));
    ASSERT_EQ(P_OK, PNode::addChild(root, c));   // in front of a: found first in pre-order
    auto* attrs = make<PUserAttributeList>(db.get(), "attrs");
    auto* instance = make<PAnimationNetworkInstanceSimpleHierarchy>(db.get(), "instance");
    // In turn: a nickname, an object with an index, a bare object, an unknown object, a negative
    // index after a space, and an attribute on a node that has none.
    const char* names[] = {"leg", "#a#3", "#attrs", "#missing", "#a# -12", "#a#attr:nothing"};
    PAnimationTargetBinding bindings[6];
    // Nicknames are searched from the root, so binding before setRoot() is an error.
    EXPECT_EQ(P_ERR_NOT_INITIALIZED, instance->bindTargets(names, bindings, 6));
    ASSERT_EQ(P_OK, instance->setRoot(root));
    // Two of the six names lead nowhere, yet the call succeeds; their bindings simply have a null
    // object.
    ASSERT_EQ(P_OK, instance->bindTargets(names, bindings, 6));
    EXPECT_EQ(c, bindings[0].object);
    EXPECT_EQ(a, bindings[1].object);
    EXPECT_EQ(3u, bindings[1].word);
    EXPECT_EQ(attrs, bindings[2].object);
    EXPECT_EQ(nullptr, bindings[3].object);
    // The word is unsigned, so -12 is stored wrapped around and the expected value needs the same
    // conversion.
    EXPECT_EQ(static_cast<uintptr_t>(-12), bindings[4].word);
    EXPECT_EQ(nullptr, bindings[5].object);   // a has no attribute list
    // For a nickname the part from "#" on is ignored, so "leg#3" finds "leg". A name that begins
    // with "#" means an object and matches no nickname.
    EXPECT_EQ(c, instance->findNodeByNickname("leg#3"));
    EXPECT_EQ(nullptr, instance->findNodeByNickname("#leg"));
    PAnimationTargetBinding one{};
    // Asked for a single name, resolveTarget() returns an error where bindTargets() would leave a
    // null object.
    EXPECT_EQ(P_ERR_NOT_FOUND, instance->resolveTarget("arm", &one));

    auto* base = make<PAnimationNetworkInstanceMorphTarget>(db.get(), "morph");
    EXPECT_EQ(P_ERR_NOT_FOUND, base->resolveTarget("nothing", &one));
    // The morph instance has no root here and takes the plain name as an object name, without the
    // "#" the hierarchy instance needs.
    EXPECT_EQ(P_OK, base->resolveTarget("attrs", &one));
    EXPECT_EQ(attrs, one.object);
}

// A binding outlives a change of its object's name, but the animation still holds the old name.
// The written file has to bridge the two, or reading it would look for an object that is not
// there.
TEST_F(NetworkTest, ClonedTargetsWriteARenameTableThatReadsBack)
{
    ScratchDatabase db("rename");
    auto* weightsA = make<PMorphModifierWeightsUserDataObject>(db.get(), "weights");
    ASSERT_EQ(P_OK, weightsA->setWeightCount(4));
    auto* fov = makeChannel(db.get(), "fov", KEY_MORPH_TARGET_WEIGHT1, {0}, {0.75f});
    // The index 2 picks the weight to write, so the one-component key lands in weights()[2].
    auto* animation = makeAnimation(db.get(), "a", {{fov, "#weights#2"}});
    auto* set = makeSet(db.get(), "set", {animation});
    auto* play = makeController(db.get(), "play", set, animation, make<PTimeController>(db.get(), "clock"));
    PNode* root = makeNode(db.get(), "root", nullptr);
    auto* instance = makeInstance(db.get(), "instance", set, play, root);
    ASSERT_EQ(P_OK, evaluateAt(instance, 0.0f));
    EXPECT_EQ(0.75f, weightsA->weights()[2]);
    // Names and objects still agree, so there is nothing to record.
    EXPECT_EQ(nullptr, instance->renameTable());

    // The target object took another name (as a clone would): the file says so.
    ASSERT_EQ(P_OK, weightsA->rename("weightsB"));
    // The list names the objects to write, with those referred to ahead of those that refer to
    // them. It includes the channel's two key blocks and the instance's target blender, which the
    // test knows only by name.
    const std::string text = SceneTest::writeXml(
        db.get(), {db->findObject("fov.t"), db->findObject("fov.v"), fov, animation, set, db->findObject("clock"), play,
                   db->findObject("instance.apply"), root, static_cast<PObject*>(weightsA), instance});
    EXPECT_NE(std::string::npos, text.find("ANIMCLONERENAME"));
    ScratchDatabase copy("renameCopy");
    ASSERT_EQ(P_OK, SceneTest::readScene(copy.get(), text));
    auto* read = static_cast<PAnimationNetworkInstance*>(copy->findObject("instance"));
    ASSERT_NE(nullptr, read);
    ASSERT_NE(nullptr, read->renameTable());
    ASSERT_EQ(1u, read->renameTable()->pairCount);
    EXPECT_STREQ("weights", read->renameTable()->pairs[0].from);
    EXPECT_STREQ("weightsB", read->renameTable()->pairs[0].to);
    // The animation in the copy still says "#weights#2"; the table's pair turns that into the
    // object now called "weightsB".
    EXPECT_EQ(copy->findObject("weightsB"), read->targetBinding(0).object);
}

} // namespace

namespace {

// One evaluation writes nine channels of different key types, one of them to a target that does
// not exist. The values start out different from the keys where that matters, so an unwritten one
// is noticed.
TEST_F(NetworkTest, TargetBlenderWritesCamerasLightsScalesAndAttributes)
{
    ScratchDatabase db("kinds");
    PNode* root = makeNode(db.get(), "root", nullptr);
    auto* cam = make<PCameraNode>(db.get(), "cam");
    ASSERT_EQ(P_OK, cam->setNickname("cam"));
    ASSERT_EQ(P_OK, PNode::addChild(root, cam));
    auto* lamp = make<PLightNode>(db.get(), "lamp");
    ASSERT_EQ(P_OK, lamp->setNickname("lamp"));
    ASSERT_EQ(P_OK, PNode::addChild(root, lamp));
    PNode* box = makeNode(db.get(), "box", root);
    // Set beforehand so the test can tell whether a scale key rewrites the whole matrix or only
    // its scale.
    box->localMatrix.m[12] = 7.0f;
    ASSERT_EQ(P_OK, SceneTest::readScene(db.get(), SceneTest::xmlDocument(
                                                      "<USERATTRIBUTELIST count=\"3\" id=\"attrs\">"
                                                      "<USERATTRIBUTE type=\"bool\" semantic=\"flag\" ivalue=\"1\" />"
                                                      "<USERATTRIBUTE type=\"int\" semantic=\"up\" ivalue=\"0\" />"
                                                      "<USERATTRIBUTE type=\"int\" semantic=\"down\" ivalue=\"0\" />"
                                                      "</USERATTRIBUTELIST>\n"
                                                      "<NODE id=\"holder\"><USERDATA object=\"#attrs\" />" +
                                                      SceneTest::transformXml(0, 0, 0) + "</NODE>\n")));
    // The flag starts at 1 and its key is 0.5. Fractions are dropped towards zero: 0.5 gives
    // false, 2.9 gives 2 and -2.9 gives -2, where rounding down would give -3.
    auto* animation = makeAnimation(
        db.get(), "a",
        {{makeChannel(db.get(), "fov", KEY_CAMERA_FOV, {0}, {60}), "cam"},
         {makeChannel(db.get(), "left", KEY_CAMERA_LEFT, {0}, {-3}), "cam"},
         {makeChannel(db.get(), "top", KEY_CAMERA_TOP, {0}, {2}), "cam"},
         {makeChannel(db.get(), "colour", KEY_LIGHT_COLOR, {0}, {0.1f, 0.2f, 0.3f, 0.4f}), "lamp"},
         {makeChannel(db.get(), "scale", KEY_SCALE, {0}, {2, 3, 4}), "box"},
         {makeChannel(db.get(), "flag", KEY_USER_ATTRIBUTE_BOOL, {0}, {0.5f}), "#holder#attr:flag"},
         {makeChannel(db.get(), "up", KEY_USER_ATTRIBUTE_INT, {0}, {2.9f}), "#holder#attr:up"},
         {makeChannel(db.get(), "down", KEY_USER_ATTRIBUTE_INT, {0}, {-2.9f}), "#holder#attr:down"},
         {makeChannel(db.get(), "nowhere", KEY_TRANSLATION, {0}, {1, 1, 1}), "missing"}});
    auto* set = makeSet(db.get(), "set", {animation});
    auto* play = makeController(db.get(), "play", set, animation, make<PTimeController>(db.get(), "clock"));
    auto* instance = makeInstance(db.get(), "instance", set, play, root);
    // Succeeds although "missing" cannot be resolved; that channel is skipped and the others are
    // still written.
    ASSERT_EQ(P_OK, evaluateAt(instance, 0.0f));

    EXPECT_EQ(60.0f, cam->fov);
    EXPECT_EQ(-3.0f, cam->left);
    EXPECT_EQ(2.0f, cam->top);
    EXPECT_EQ(1.0f, cam->right);   // kept
    EXPECT_EQ(0.3f, lamp->color.z);
    EXPECT_EQ(2.0f, box->localMatrix.at(0, 0));
    EXPECT_EQ(3.0f, box->localMatrix.at(1, 1));
    EXPECT_EQ(4.0f, box->localMatrix.at(2, 2));
    EXPECT_EQ(0.0f, box->localMatrix.at(1, 0));
    EXPECT_EQ(7.0f, box->localMatrix.m[12]);   // scale alone leaves the translation
    auto* attrs = static_cast<PUserAttributeList*>(db->findObject("attrs"));
    EXPECT_FALSE(attrs->find("flag")->boolValue());
    EXPECT_EQ(2, attrs->find("up")->intValue());
    EXPECT_EQ(-2, attrs->find("down")->intValue());
    EXPECT_EQ(nullptr, instance->targetBinding(set->findTarget("missing")).object);
    // Null arguments are answered with an error code.
    EXPECT_EQ(P_ERR_NULL_POINTER, static_cast<PAnimationTargetBlenderController*>(db->findObject("instance.apply"))
                                      ->blend(nullptr, nullptr));
}

} // namespace
