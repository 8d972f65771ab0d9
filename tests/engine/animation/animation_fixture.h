// Shared set-up of the animation tests: a started engine, a scratch database, helpers that build
// channels, animations and graphs in code, and a runner that drives a network instance on a clock
// the test sets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/PTimeController.h"
#include "engine/core/PMemory.h"
#include "engine/utility/PEngineStartup.h"
#include "tests/engine/scene/test_node_support.h"

namespace animtest {

using namespace ZEMA;
using SceneTest::ScratchDatabase;

// Runs the engine around each test and sets the global clock to 0 at both ends, since evaluateAt
// leaves it at the last time used. A database local to the test body is destroyed before TearDown,
// whereas a member of a derived fixture would outlive terminate().
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(P_OK, ZEMA::initialize());
        setGlobalAnimationTime(0.0f);
    }
    void TearDown() override
    {
        setGlobalAnimationTime(0.0f);
        ZEMA::terminate();
    }
};

// The downcast is unchecked and relies on T's own type record having made the object. A failed
// creation is only recorded, so the caller still gets the pointer back.
template <class T>
T* make(PDatabase* database, const char* name)
{
    PResult result = P_OK;
    PObject* object = database->createNewObject(&T::s_typeRecord, name, &result);
    EXPECT_EQ(P_OK, result) << name;
    return static_cast<T*>(object);
}

// The values are flat, one key after another, and keyType must be a built-in type. The length has
// to be a multiple of its component count: with three components, 6 floats make 2 keys.
inline PAnimationChannelDataBlock* makeBlock(PDatabase* db, const std::string& name, uint32_t keyType,
                                             const std::vector<float>& values)
{
    auto* block = make<PAnimationChannelDataBlock>(db, name.c_str());
    const PAnimationChannelKeyType* type = builtInAnimationKeyType(keyType);
    EXPECT_EQ(P_OK, block->setKeys(type, static_cast<uint32_t>(values.size() / type->componentCount)));
    for (size_t i = 0; i < values.size(); ++i)
        block->data()[i] = values[i];
    return block;
}

// A channel "<name>" with blocks "<name>.t" and "<name>.v".
inline PAnimationChannel* makeChannel(PDatabase* db, const std::string& name, uint32_t keyType,
                                      const std::vector<float>& times, const std::vector<float>& values)
{
    // The two lists are counted separately, each by its own key type, and nothing here compares
    // the resulting key counts.
    auto* channel = make<PAnimationChannel>(db, name.c_str());
    EXPECT_EQ(P_OK, channel->setTimeBlock(makeBlock(db, name + ".t", KEY_TIME, times)));
    EXPECT_EQ(P_OK, channel->setValueBlock(makeBlock(db, name + ".v", keyType, values)));
    return channel;
}

// The target name is a borrowed pointer and must stay valid until makeAnimation has handed it
// over.
struct ChannelSpec {
    PAnimationChannel* channel;
    const char* target;
};

inline PAnimation* makeAnimation(PDatabase* db, const char* name, const std::vector<ChannelSpec>& channels)
{
    auto* animation = make<PAnimation>(db, name);
    // The count comes first so that the indices below exist; channel and target name share an
    // index.
    EXPECT_EQ(P_OK, animation->setChannelCount(static_cast<uint32_t>(channels.size())));
    for (uint32_t i = 0; i < channels.size(); ++i) {
        EXPECT_EQ(P_OK, animation->setChannel(i, channels[i].channel));
        EXPECT_EQ(P_OK, animation->setChannelTargetName(i, channels[i].target));
    }
    return animation;
}

inline PAnimationSet* makeSet(PDatabase* db, const char* name, const std::vector<PAnimation*>& animations)
{
    auto* set = make<PAnimationSet>(db, name);
    EXPECT_EQ(P_OK, set->setAnimationCount(static_cast<uint32_t>(animations.size())));
    for (uint32_t i = 0; i < animations.size(); ++i)
        EXPECT_EQ(P_OK, set->setAnimation(i, animations[i]));
    // Preparing comes last, once every animation is in its place, so complete the animations
    // before passing them in.
    EXPECT_EQ(P_OK, set->prepare());
    return set;
}

// Set and animation are passed separately, and nothing here checks that the animation belongs to
// the set.
inline PAnimationController* makeController(PDatabase* db, const char* name, PAnimationSet* set, PAnimation* animation,
                                            PTimeController* clock)
{
    auto* controller = make<PAnimationController>(db, name);
    EXPECT_EQ(P_OK, controller->setAnimationSet(set));
    EXPECT_EQ(P_OK, controller->setAnimation(animation));
    EXPECT_EQ(P_OK, controller->setTimeController(clock));
    return controller;
}

// A node named and nicknamed `name`, under `parent` when given.
inline PNode* makeNode(PDatabase* db, const char* name, PNode* parent)
{
    auto* node = make<PNode>(db, name);
    // Starting from identity makes translationX read 0 until something moves the node.
    node->localMatrix.identity();
    EXPECT_EQ(P_OK, node->setNickname(name));
    // A null parent leaves the node as the root of its own tree.
    if (parent) {
        EXPECT_EQ(P_OK, PNode::addChild(parent, node));
    }
    return node;
}

// A simple-hierarchy instance over `root` applying `source` through a target blender.
inline PAnimationNetworkInstanceSimpleHierarchy* makeInstance(PDatabase* db, const char* name, PAnimationSet* set,
                                                              PAnimationDataSource* source, PNode* root)
{
    // The suffix keeps the blender's name distinct from the instance's in the same database.
    auto* blender = make<PAnimationTargetBlenderController>(db, (std::string(name) + ".apply").c_str());
    EXPECT_EQ(P_OK, blender->setAnimationSet(set));
    EXPECT_EQ(P_OK, blender->setInput(0, source));
    auto* instance = make<PAnimationNetworkInstanceSimpleHierarchy>(db, name);
    EXPECT_EQ(P_OK, instance->setRoot(root));
    EXPECT_EQ(P_OK, instance->setTarget(blender));
    // Root and target must be set before this call. The helper prepares once, so build the node
    // tree under the root first.
    EXPECT_EQ(P_OK, instance->prepare());
    return instance;
}

// One frame at `time` of the global clock.
inline PResult evaluateAt(PAnimationNetworkInstance* instance, float time, PAnimationEventListener* listener = nullptr)
{
    // The scratch frame and the clock are set before evaluating, because evaluate() takes no time
    // argument. The time is absolute, not a step: 0.5 followed by 0.25 moves the clock back. The
    // result is returned unchecked so that a test can expect a failure.
    beginScratchFrame();
    setGlobalAnimationTime(time);
    return instance->evaluate(listener);
}

// Row 0, column 3: the translation sits in the matrix's last column.
inline float translationX(const PNode* node) { return node->localMatrix.at(0, 3); }

} // namespace animtest
