// Animation sets' target tables, animation bindings, and what the data sources' kernels produce:
// sampled keys (linear, stepped, rotations), constants, Perlin noise, the slot filter and both
// blends.
#include <cmath>

#include "animation_fixture.h"

using namespace animtest;

namespace {

using SamplingTest = AnimationTest;

// Runs one source's parameters and kernel at a time of the global clock.
struct Sampler {
    // The source under test; the sampler only points to it.
    PAnimationDataSource* source;
    // Zeroed once and then kept from call to call, so a key position cached at one time is still
    // there at the next. The extra 16 bytes keep the buffer from being empty for a source that
    // needs no state.
    std::vector<uint8_t> state;
    // One slot for each entry of the set's target table. Another sampler can take this array as an
    // input.
    std::vector<PAnimationSlot> output;

    // Sizes both buffers from the source, so its animation set must be assigned before a sampler
    // is made for it.
    explicit Sampler(PAnimationDataSource* s)
        : source(s), state(s->getInstanceDataSize() + 16, 0), output(s->getAnimationSet()->targetEntryCount()) {}

    // Runs the source once and returns one slot. The time is set before createParameters(), since
    // the parameters are made for the current time, and the kernel then works from them. The
    // reference points into output, so the next call on the same sampler overwrites it.
    const PAnimationSlot& at(float time, uint32_t slot, std::vector<PAnimationSlot*> inputs = {})
    {
        beginScratchFrame();
        setGlobalAnimationTime(time);
        uint32_t size = 0;
        void* parameters = source->createParameters(nullptr, &size, state.data());
        // Clearing first leaves a null key type in slots the kernel does not write; the filter
        // test reads this as "dropped".
        for (auto& s : output)
            s = PAnimationSlot{};
        const PAnimationSet* set = source->getAnimationSet();
        const PAnimationRunContext context{set->targetEntries(), set->targetEntryCount()};
        source->getKernel()(output.data(), inputs.data(), static_cast<uint32_t>(inputs.size()), parameters, state.data(),
                            &context);
        return output[slot];
    }
};

// Slots are grouped by key type, and within a type they keep the order in which the pairs first
// appear. B's rotation comes before A's, because the first animation brings it, although A has the
// lower target index.
TEST_F(SamplingTest, TargetTableOrdersSlotsByKeyTypeThenTarget)
{
    ScratchDatabase db("tables");
    auto* tA = makeChannel(db.get(), "tA", KEY_TRANSLATION, {0}, {1, 2, 3});
    auto* rB = makeChannel(db.get(), "rB", KEY_ROTATION, {0}, {0, 0, 0, 1});
    auto* rA = makeChannel(db.get(), "rA", KEY_ROTATION, {0}, {0, 0, 0, 1});
    auto* first = makeAnimation(db.get(), "first", {{tA, "A"}, {rB, "B"}});
    auto* second = makeAnimation(db.get(), "second", {{rA, "A"}});
    // The constant channel repeats (translation, A), which the first animation already has, so the
    // table gets three entries and not four.
    ASSERT_EQ(P_OK, second->setConstantChannelCount(1));
    const float value[4] = {5, 5, 5, 0};
    ASSERT_EQ(P_OK, second->setConstantChannelTargetName(0, "A"));
    ASSERT_EQ(P_OK, second->setConstantChannelValue(0, value));
    ASSERT_EQ(P_OK, second->setConstantChannelKeyType(0, builtInAnimationKeyType(KEY_TRANSLATION)));   // repeats a pair
    auto* set = makeSet(db.get(), "set", {first, second});

    ASSERT_EQ(2u, set->targetCount());
    EXPECT_STREQ("A", set->getTargetName(0));
    EXPECT_STREQ("B", set->getTargetName(1));
    ASSERT_EQ(3u, set->targetEntryCount());
    const PAnimationTargetEntry* entries = set->targetEntries();
    EXPECT_EQ(KEY_TRANSLATION, entries[0].keyType->index);
    EXPECT_EQ(0u, entries[0].targetIndex);
    EXPECT_EQ(KEY_ROTATION, entries[1].keyType->index);
    EXPECT_EQ(1u, entries[1].targetIndex);
    EXPECT_EQ(0u, entries[2].targetIndex);
    // The rank of each slot if targets came first: A's translation 0, A's rotation 1, B's rotation
    // 2. The last two therefore swap places against the slot order.
    EXPECT_EQ(0u, entries[0].targetMajorOrder);
    EXPECT_EQ(2u, entries[1].targetMajorOrder);
    EXPECT_EQ(1u, entries[2].targetMajorOrder);
    EXPECT_EQ(2, set->findTargetEntry(KEY_ROTATION, 0));
    // A pair that is not in the table gives -1, so callers need to check before using the result
    // as an index.
    EXPECT_EQ(-1, set->findTargetEntry(KEY_SCALE, 0));

    // Bindings follow slot order; renaming a target drops them.
    const PAnimationSetBinding* binding = first->getBinding(set);
    ASSERT_NE(nullptr, binding);
    // Asking again returns the same object, so the binding is kept and not built anew.
    EXPECT_EQ(binding, first->getBinding(set));
    EXPECT_EQ(0, binding->channelSlots[0]);
    EXPECT_EQ(1, binding->channelSlots[1]);
    EXPECT_EQ(2u, binding->keyTypeCount);
    // Run lengths per key type, in slot order: one translation, one rotation, then a 0 that ends
    // the list.
    EXPECT_EQ(1u, binding->keyTypeRuns[0]);
    EXPECT_EQ(1u, binding->keyTypeRuns[1]);
    EXPECT_EQ(0u, binding->keyTypeRuns[2]);
    ASSERT_EQ(P_OK, first->setChannelTargetName(1, "A"));
    const PAnimationSetBinding* rebuilt = first->getBinding(set);
    ASSERT_NE(nullptr, rebuilt);
    // The renamed channel now means A's rotation, which the second animation had put in slot 2.
    EXPECT_EQ(2, rebuilt->channelSlots[1]);   // ("Rotation", A) now

    auto* empty = makeSet(db.get(), "empty", {make<PAnimation>(db.get(), "nothing")});
    EXPECT_EQ(0u, empty->targetCount());
    EXPECT_EQ(0u, empty->targetEntryCount());
    char name[16];
    // Outputs are the set's animations, so with two of them index 2 is already past the end.
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, set->getOutputName(2, name, sizeof name));
    EXPECT_EQ(P_OK, set->getOutputName(1, name, sizeof name));
    EXPECT_STREQ("second", name);
}

TEST_F(SamplingTest, BindingRefusesChannelsWithoutKeysAndTheControllerOutputsNothing)
{
    ScratchDatabase db("refused");
    auto* good = makeChannel(db.get(), "good", KEY_TRANSLATION, {0, 1}, {0, 0, 0, 2, 0, 0});
    auto* animation = makeAnimation(db.get(), "a", {{good, "n"}});
    auto* set = makeSet(db.get(), "set", {animation});
    auto* clock = make<PTimeController>(db.get(), "clock");
    auto* controller = makeController(db.get(), "play", set, animation, clock);

    // A reference without channel, a channel without value block, blocks of different lengths.
    auto* noValues = make<PAnimationChannel>(db.get(), "noValues");
    ASSERT_EQ(P_OK, noValues->setTimeBlock(good->timeBlock()));
    auto* uneven = makeChannel(db.get(), "uneven", KEY_TRANSLATION, {0, 1, 2}, {0, 0, 0});
    // The cast gives the braced list a single element type; a bare nullptr beside channel pointers
    // would not deduce.
    for (PAnimationChannel* bad : {static_cast<PAnimationChannel*>(nullptr), noValues, uneven}) {
        // The good channel stays at index 0, so a single bad channel is enough to refuse the whole
        // binding.
        ASSERT_EQ(P_OK, animation->setChannelCount(2));
        ASSERT_EQ(P_OK, animation->setChannel(1, bad));
        ASSERT_EQ(P_OK, animation->setChannelTargetName(1, "n"));
        PResult result = P_OK;
        EXPECT_EQ(nullptr, animation->getBinding(set, &result));
        EXPECT_EQ(P_ERR_INSUFFICIENT_INFORMATION, result);
        // Starts at 7, as result above starts at P_OK, so the checks can tell that the failing
        // calls really write them.
        uint32_t size = 7;
        std::vector<uint32_t> state(4, 0);
        EXPECT_EQ(nullptr, controller->createParameters(nullptr, &size, state.data()));
        EXPECT_EQ(0u, size);
    }
    ASSERT_EQ(P_OK, animation->setChannelCount(1));
    // With the bad channel gone the same controller works again: halfway between 0 and 2 is 1.
    Sampler sampler(controller);
    EXPECT_FLOAT_EQ(1.0f, sampler.at(0.5f, 0).value[0]);
}

// One sampler serves all the checks, so they also test that the key cached by one call does not
// mislead the next.
TEST_F(SamplingTest, ControllerSamplesLinearSteppedAndRotationKeys)
{
    ScratchDatabase db("samples");
    const float h = std::sqrt(0.5f);
    // Unevenly spaced keys at 1, 2 and 4 s, so a wrong interval shows in the result: at 3 s x is
    // 10 + 0.5 * 20 = 20.
    auto* move = makeChannel(db.get(), "move", KEY_TRANSLATION, {1, 2, 4}, {0, 0, 0, 10, 20, 30, 30, 20, 10});
    auto* level = makeChannel(db.get(), "level", KEY_USER_ATTRIBUTE_INT, {0, 1}, {3, 7});
    // Dot product -0.5: the first key is negated and the arc taken by spherical interpolation.
    auto* turn = makeChannel(db.get(), "turn", KEY_ROTATION, {0, 1}, {0, 0, 0, -1, 0, 0, h * 1.0f, -h * 0.0f + 0.5f});
    // Nearly equal rotations interpolate linearly.
    auto* nudge = makeChannel(db.get(), "nudge", KEY_ROTATION, {0, 1}, {0, 0, 0, 1, 0, 0.1f, 0, 0.995f});
    auto* animation = makeAnimation(db.get(), "a", {{move, "m"}, {level, "l"}, {turn, "t"}, {nudge, "u"}});
    auto* set = makeSet(db.get(), "set", {animation});
    auto* controller = makeController(db.get(), "play", set, animation, make<PTimeController>(db.get(), "clock"));
    Sampler sampler(controller);
    // Slots follow the key types and not the order of the channels above, so they are looked up.
    const uint32_t sMove = set->findTargetEntry(KEY_TRANSLATION, set->findTarget("m"));
    const uint32_t sLevel = set->findTargetEntry(KEY_USER_ATTRIBUTE_INT, set->findTarget("l"));
    const uint32_t sTurn = set->findTargetEntry(KEY_ROTATION, set->findTarget("t"));
    const uint32_t sNudge = set->findTargetEntry(KEY_ROTATION, set->findTarget("u"));

    const struct {
        float time, x, y;
    } linear[] = {
        {0.0f, 0, 0},     // before the first key: the first key
        {1.0f, 0, 0},
        {1.5f, 5, 10},
        {2.0f, 10, 20},   // exactly at a key: that key
        {3.0f, 20, 20},
        {3.0f, 20, 20},   // the same time again from the cached key
        {1.25f, 2.5f, 5}, // backwards
        {9.0f, 30, 20},   // after the last key: the last key
        {4.0f, 30, 20},
    };
    for (const auto& c : linear) {
        const PAnimationSlot& slot = sampler.at(c.time, sMove);
        EXPECT_NEAR(c.x, slot.value[0], 1e-5f) << c.time;
        EXPECT_NEAR(c.y, slot.value[1], 1e-5f) << c.time;
        EXPECT_EQ(builtInAnimationKeyType(KEY_TRANSLATION), slot.keyType);
    }
    EXPECT_EQ(3.0f, sampler.at(0.5f, sLevel).value[0]);   // stepped: the earlier key
    EXPECT_EQ(7.0f, sampler.at(1.0f, sLevel).value[0]);

    // Keys -identity and (0, 0, h, 0.5): with -key0 = identity the angle is acos(0.5) = 60 degrees.
    const PAnimationSlot& half = sampler.at(0.5f, sTurn);
    const float angle = std::acos(0.5f);
    // Halfway both keys get the same weight, sin 30 / sin 60 = 0.577. That makes w about 0.577 *
    // 1.5 = 0.866 and z about 0.577 * 0.707 = 0.408.
    const float w0 = std::sin(0.5f * angle) / std::sin(angle);
    EXPECT_NEAR(w0 * 1.0f + w0 * 0.5f, half.value[3], 1e-5f);
    EXPECT_NEAR(w0 * h, half.value[2], 1e-5f);
    const PAnimationSlot& linearTurn = sampler.at(0.5f, sNudge);
    EXPECT_NEAR(0.05f, linearTurn.value[1], 1e-6f);
    // The plain mean of 1 and 0.995: the interpolated rotation is not brought back to unit length.
    EXPECT_NEAR(0.9975f, linearTurn.value[3], 1e-6f);
}

TEST_F(SamplingTest, LongChannelsFindTheirKeysFromAnyCachedPlace)
{
    ScratchDatabase db("long");
    std::vector<float> times, values;
    // The value is twice the time at every key, so linear interpolation must return 2t wherever
    // the right interval is found.
    for (int i = 0; i < 200; ++i) {
        times.push_back(static_cast<float>(i));
        values.push_back(static_cast<float>(i * 2));
    }
    auto* channel = makeChannel(db.get(), "c", KEY_CAMERA_FOV, times, values);
    auto* animation = makeAnimation(db.get(), "a", {{channel, "cam"}});
    auto* set = makeSet(db.get(), "set", {animation});
    Sampler sampler(makeController(db.get(), "play", set, animation, make<PTimeController>(db.get(), "clock")));
    // The order matters, as each search starts from the key cached by the one before: far ahead
    // from 3.5 to 150.25, one key on to 151.5, far back to 10.75, and onto the last and first keys
    // at 199 and 0.
    for (float t : {0.5f, 3.5f, 150.25f, 151.5f, 10.75f, 199.0f, 198.5f, 0.0f, 64.5f, 65.5f})
        EXPECT_NEAR(2.0f * t, sampler.at(t, 0).value[0], 1e-4f) << t;
}

TEST_F(SamplingTest, PerlinNoiseMatchesItsLattice)
{
    EXPECT_NEAR(0.0275428f, smoothNoise1D(0), 1e-6f);
    EXPECT_NEAR(-0.110226f, smoothNoise1D(1), 1e-6f);
    EXPECT_NEAR(0.0516428f, perlinNoise1D(0.0f), 1e-6f);
    // At 0 the lattice value is scaled by 1.875 = 1 + 1/2 + 1/4 + 1/8, as four octaves with
    // halving amplitudes give when all of them read point 0.
    EXPECT_NEAR(1.875f * smoothNoise1D(0), perlinNoise1D(0.0f), 1e-6f);
    // 3e9 is beyond the range of a 32-bit signed integer; the result must still be a finite
    // number.
    EXPECT_TRUE(std::isfinite(perlinNoise1D(3e9f)));

    ScratchDatabase db("perlin");
    auto* turn = makeChannel(db.get(), "turn", KEY_ROTATION, {0}, {0, 0, 0, 1});
    auto* move = makeChannel(db.get(), "move", KEY_TRANSLATION, {0}, {1, 1, 1});
    auto* animation = makeAnimation(db.get(), "a", {{turn, "n"}, {move, "n"}});
    auto* set = makeSet(db.get(), "set", {animation});
    auto* clock = make<PTimeController>(db.get(), "clock");
    Sampler base(makeController(db.get(), "play", set, animation, clock));
    auto* perlin = make<PAnimationControllerPerlinNoise>(db.get(), "noise");
    ASSERT_EQ(P_OK, perlin->setAnimationSet(set));
    ASSERT_EQ(P_OK, perlin->setTimeController(clock));
    Sampler noise(perlin);
    // Fills the base's output first, since the noise reads it through the pointer taken on the
    // next line.
    base.at(0.0f, 0);
    std::vector<PAnimationSlot*> inputs{base.output.data()};
    const uint32_t sMove = set->findTargetEntry(KEY_TRANSLATION, 0);
    const uint32_t sTurn = set->findTargetEntry(KEY_ROTATION, 0);
    ASSERT_EQ(0u, sMove);   // translation first: x = 0 for it, then 400 for the rotation
    const PAnimationSlot& moved = noise.at(0.0f, sMove, inputs);
    EXPECT_FLOAT_EQ(perlinNoise1D(0.0f), moved.value[0]);
    // Components lie 100 apart on the noise axis, so the fourth reads 300 and the next slot starts
    // at 400.
    EXPECT_FLOAT_EQ(perlinNoise1D(300.0f), moved.value[3]);
    const PAnimationSlot& turned = noise.at(0.0f, sTurn, inputs);
    const float w = 1.0f + perlinNoise1D(400.0f);
    // Only the sign of w counts: the rotation's fourth component must come out as 1 or -1.
    EXPECT_NEAR(w < 0 ? -1.0f : 1.0f, turned.value[3], 1e-6f);
    EXPECT_EQ(builtInAnimationKeyType(KEY_ROTATION), turned.keyType);
}

TEST_F(SamplingTest, SlotFilterDropsItsListedSlots)
{
    ScratchDatabase db("filter");
    std::vector<ChannelSpec> specs;
    const char* names[8] = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"};
    for (int i = 0; i < 8; ++i)
        specs.push_back({makeChannel(db.get(), std::string("c") + names[i], KEY_CAMERA_FOV, {0}, {float(i)}), names[i]});
    auto* animation = makeAnimation(db.get(), "a", specs);
    auto* set = makeSet(db.get(), "set", {animation});
    Sampler base(makeController(db.get(), "play", set, animation, make<PTimeController>(db.get(), "clock")));
    base.at(0.0f, 0);
    auto* filter = make<PAnimationSlotFilter>(db.get(), "filter");
    ASSERT_EQ(P_OK, filter->setAnimationSet(set));
    // Slots are listed by key type and target index, out of order, one of them twice and one for a
    // pair the set lacks. All four calls succeed, but only two distinct slots are counted.
    ASSERT_EQ(P_OK, filter->addSlot(builtInAnimationKeyType(KEY_CAMERA_FOV), 5));
    ASSERT_EQ(P_OK, filter->addSlot(builtInAnimationKeyType(KEY_CAMERA_FOV), 2));
    ASSERT_EQ(P_OK, filter->addSlot(builtInAnimationKeyType(KEY_CAMERA_FOV), 2));
    ASSERT_EQ(P_OK, filter->addSlot(builtInAnimationKeyType(KEY_SCALE), 1));   // not in the set
    ASSERT_EQ(2u, filter->listedSlotCount());
    Sampler filtered(filter);
    filtered.at(0.0f, 0, {base.output.data()});
    const uint32_t dropped[2] = {static_cast<uint32_t>(set->findTargetEntry(KEY_CAMERA_FOV, 2)),
                                 static_cast<uint32_t>(set->findTargetEntry(KEY_CAMERA_FOV, 5))};
    // The other six slots must keep the key type of the input, so the filter takes out what is
    // listed and nothing more.
    for (uint32_t s = 0; s < 8; ++s) {
        const bool gone = s == dropped[0] || s == dropped[1];
        EXPECT_EQ(gone ? nullptr : base.output[s].keyType, filtered.output[s].keyType) << s;
    }
}

// Two inputs with one slot each; nothing else.
struct BlendCase {
    float a[4];
    // When false, the input is passed as a null pointer, and the values beside it must have no
    // effect.
    bool aPresent;
    float b[4];
    bool bPresent;
    float wa, wb;
    float expected[4];
    // The blend's expected return value: whether any input contributed to the slot.
    bool described;
};

// Calls a blend function directly for one slot, without set, controller or kernel. The output
// starts zeroed, so a case that describes nothing expects zeros.
void runBlend(PAnimationSlotBlend blend, uint32_t keyType, const BlendCase& c, const char* what)
{
    PAnimationTargetEntry entry{builtInAnimationKeyType(keyType), 0, builtInAnimationKeyType(keyType)->flags, 0};
    PAnimationSlot a{}, b{}, out{};
    std::memcpy(a.value, c.a, sizeof c.a);
    std::memcpy(b.value, c.b, sizeof c.b);
    a.keyType = b.keyType = entry.keyType;
    const PAnimationSlot* inputs[2] = {c.aPresent ? &a : nullptr, c.bPresent ? &b : nullptr};
    const float weights[2] = {c.wa, c.wb};
    EXPECT_EQ(c.described, blend(&out, entry, inputs, 2, weights)) << what;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(c.expected[i], out.value[i], 1e-5f) << what << " component " << i;
}

TEST_F(SamplingTest, WeightedAndAdditiveBlendsFollowTheirWeights)
{
    const float h = std::sqrt(0.5f);
    // Weights are divided by the sum over the inputs present: (1 * 1 + 3 * 3) / 4 = 2.5. A lone
    // input with weight 0.25 therefore keeps its full value, while a lone input with weight 0
    // describes nothing.
    const BlendCase weighted[] = {
        {{1, 0, 0, 0}, true, {3, 0, 0, 0}, true, 1, 3, {2.5f, 0, 0, 0}, true},
        {{1, 0, 0, 0}, true, {3, 0, 0, 0}, true, 0.5f, 0.5f, {2, 0, 0, 0}, true},
        {{1, 0, 0, 0}, false, {3, 0, 0, 0}, true, 1, 0, {0, 0, 0, 0}, false},
        {{2, 4, 6, 0}, true, {0, 0, 0, 0}, false, 0.25f, 1, {2, 4, 6, 0}, true},
    };
    for (const BlendCase& c : weighted)
        runBlend(&weightedBlendSlot, KEY_TRANSLATION, c, "weighted translation");
    // Opposite quaternions stand for the same rotation, and added as they are they would cancel to
    // zero. The second case is a plain mean, about (0, 0, 0.354, 0.854), not brought to unit
    // length.
    const BlendCase rotations[] = {
        {{0, 0, 0, 1}, true, {0, 0, 0, -1}, true, 1, 1, {0, 0, 0, 1}, true},   // the second is flipped
        {{0, 0, 0, 1}, true, {0, 0, h, h}, true, 1, 1, {0, 0, h / 2, (1 + h) / 2}, true},
    };
    for (const BlendCase& c : rotations)
        runBlend(&weightedBlendSlot, KEY_ROTATION, c, "weighted rotation");

    // The base's weight of 9 is ignored and the layer is scaled: 1 + 0.5 * 1 = 1.5. A missing base
    // counts as zero, and a missing layer leaves the base as it is.
    const BlendCase additive[] = {
        {{1, 2, 3, 0}, true, {1, 1, 1, 0}, true, 9, 0.5f, {1.5f, 2.5f, 3.5f, 0}, true},
        {{1, 2, 3, 0}, false, {1, 1, 1, 0}, true, 0, 2, {2, 2, 2, 0}, true},
        {{1, 2, 3, 0}, true, {1, 1, 1, 0}, false, 0, 2, {1, 2, 3, 0}, true},
    };
    for (const BlendCase& c : additive)
        runBlend(&additiveBlendSlot, KEY_TRANSLATION, c, "additive translation");
    // A quarter turn about z layered fully on a missing base, and half of it on a quarter turn
    // about z: the layer turns the base further.
    const float s8 = std::sin(3.14159265f / 8), c8 = std::cos(3.14159265f / 8);
    // A quarter turn plus half of another is 135 degrees; the quaternion holds the half angle,
    // 67.5 degrees or 3/8 of pi.
    const float s38 = std::sin(3 * 3.14159265f / 8), c38 = std::cos(3 * 3.14159265f / 8);
    const BlendCase layered[] = {
        {{0, 0, 0, 1}, false, {0, 0, h, h}, true, 0, 1, {0, 0, h, h}, true},
        {{0, 0, h, h}, true, {0, 0, h, h}, true, 0, 0.5f, {0, 0, s38, c38}, true},
        {{0, 0, h, h}, true, {0, 0, h, h}, true, 0, 0, {0, 0, h, h}, true},
    };
    (void)s8;
    (void)c8;
    for (const BlendCase& c : layered)
        runBlend(&additiveBlendSlot, KEY_ROTATION, c, "additive rotation");
}

} // namespace
