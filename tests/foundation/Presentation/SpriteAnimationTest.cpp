// The sprite animation files: what the readers make of good files, the damaged files they refuse
// (with a seeded mutation loop over all three kinds), the shared records, and the controller's
// frame timing in each play mode.
#include <cmath>
#include <random>
#include <thread>

#include "PresentationFixture.h"
#include "foundation/Presentation/SpriteController.h"

namespace presentationtest {
namespace {

using spriteanim::encodeAnim;
using spriteanim::encodeCoord;
using spriteanim::encodeSound;

// Writes each value low byte first: 1000000 (0x000F4240) becomes 40 42 0F 00. The cast to unsigned
// makes the shift work on the plain bits, so -1 gives four FF bytes.
std::vector<uint8_t> le32(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    return out;
}

TEST(SpriteAnimationFiles, ReadersOfGoodFiles)
{
    SpriteAnimSet anim;
    std::vector<uint8_t> empty = le32({0});
    EXPECT_TRUE(parseSpriteAnim(empty.data(), 4, &anim));
    EXPECT_TRUE(anim.animations.empty());

    const std::vector<uint8_t> two = encodeAnim({animation(1, {0, 1}, 0.1f),
                                                 animation(4, {2}, 0.25f, 3)});
    ASSERT_TRUE(parseSpriteAnim(two.data(), static_cast<uint32_t>(two.size()), &anim));
    ASSERT_EQ(anim.animations.size(), 2u);
    EXPECT_EQ(anim.animations[0].frames.size(), 2u);
    EXPECT_EQ(anim.animations[1].playMode, 4);
    EXPECT_EQ(anim.animations[1].loopFrame, 3);
    EXPECT_FLOAT_EQ(anim.animations[1].frames[0].duration, 0.25f);

    spriteanim::CoordSet sheet;
    sheet.sheetWidth = 512;
    sheet.sheetHeight = 256;
    // The reader turns pixels into fractions of the sheet: u = 128 / 512 = 0.25, v = 64 / 256 =
    // 0.25, width 64 / 512 = 0.125 and height 32 / 256 = 0.125. The third value is the z offset
    // and stays 3.
    sheet.frames.push_back({1, 2, 3, 128, 64, 64, 32});
    const std::vector<uint8_t> coordBytes = encodeCoord(sheet);
    SpriteCoordSet coord;
    ASSERT_TRUE(parseSpriteCoord(coordBytes.data(), static_cast<uint32_t>(coordBytes.size()), &coord));
    ASSERT_EQ(coord.frames.size(), 1u);
    EXPECT_FLOAT_EQ(coord.frames[0].u, 0.25f);
    EXPECT_FLOAT_EQ(coord.frames[0].v, 0.25f);
    EXPECT_FLOAT_EQ(coord.frames[0].uw, 0.125f);
    EXPECT_FLOAT_EQ(coord.frames[0].vh, 0.125f);
    EXPECT_FLOAT_EQ(coord.frames[0].zOffset, 3.0f);

    // An empty name still has its terminator.
    const std::vector<uint8_t> soundBytes = encodeSound({"", "Hit"});
    SpriteSoundList sound;
    ASSERT_TRUE(parseSpriteSound(soundBytes.data(), static_cast<uint32_t>(soundBytes.size()), &sound));
    ASSERT_EQ(sound.names.size(), 2u);
    EXPECT_EQ(sound.names[0], "");
    EXPECT_EQ(sound.names[1], "Hit");
}

TEST(SpriteAnimationFiles, DamagedFilesAreRefused)
{
    const std::vector<uint8_t> anim = encodeAnim({animation(2, {0, 1}, 0.1f)});
    spriteanim::CoordSet sheet;
    sheet.sheetWidth = 64;
    sheet.sheetHeight = 64;
    sheet.frames.push_back({0, 0, 0, 0, 0, 8, 8});
    const std::vector<uint8_t> coord = encodeCoord(sheet);
    const std::vector<uint8_t> sound = encodeSound({"Step"});
    struct Case {
        const char* what;
        int kind;
        std::vector<uint8_t> bytes;
    };
    // Each entry breaks one rule. Counts are held against the bytes that are left: 50 coord frames
    // would need 50 * 28 = 1400 bytes after a 16-byte header, and nothing follows it. 0x7FFFFFFF
    // records of 8 bytes do not fit in 32 bits, so a size computed in that width would wrap and
    // could look small enough. The sheet without width announces no frames, so its length is right
    // and the width alone, a divisor for u, is the reason to refuse it.
    std::vector<Case> cases = {
        {"anim: two animations announced, none there", 0, le32({2})},
        {"anim: a frame count beyond the file", 0, le32({1, 1000000})},
        {"anim: cut inside the play mode", 0, std::vector<uint8_t>(anim.begin(), anim.end() - 3)},
        {"anim: a count of two thousand million", 0, le32({0x7FFFFFFF, 0, 0})},
        {"coord: no header", 1, le32({64, 64})},
        {"coord: frames beyond the file", 1, le32({64, 64, 1, 50})},
        {"coord: a sheet without width", 1, le32({0, 64, 1, 0})},
        {"coord: a negative frame count", 1, le32({64, 64, 1, -1})},
        {"coord: cut inside a frame", 1, std::vector<uint8_t>(coord.begin(), coord.end() - 1)},
        {"sound: a name longer than the file", 2, le32({1, 400})},
        {"sound: a negative length", 2, le32({1, -5, 0})},
        {"sound: the terminator missing", 2, std::vector<uint8_t>(sound.begin(), sound.end() - 1)},
    };
    for (const Case& c : cases) {
        SpriteAnimSet a;
        SpriteCoordSet k;
        SpriteSoundList s;
        const auto size = static_cast<uint32_t>(c.bytes.size());
        const bool read = c.kind == 0   ? parseSpriteAnim(c.bytes.data(), size, &a)
                          : c.kind == 1 ? parseSpriteCoord(c.bytes.data(), size, &k)
                                        : parseSpriteSound(c.bytes.data(), size, &s);
        EXPECT_FALSE(read) << c.what;
    }
}

// Seeded mutations of good files: every result is either refused or holds no more than the file
// could describe.
TEST(SpriteAnimationFiles, MutatedFilesNeverOverreach)
{
    std::vector<spriteanim::Animation> animations;
    for (int i = 0; i < 3; ++i) animations.push_back(animation(2, {0, 1, 2}, 0.05f * (i + 1)));
    spriteanim::CoordSet sheet;
    sheet.sheetWidth = 128;
    sheet.sheetHeight = 64;
    for (int i = 0; i < 5; ++i) sheet.frames.push_back({i, i, i, i * 8, 0, 8, 8});
    const std::vector<std::vector<uint8_t>> originals = {encodeAnim(animations), encodeCoord(sheet),
                                                         encodeSound({"A", "NULL", "Long_Event_Name"})};
    // The fixed seed gives the same number sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937 random(20261214u);
    for (int round = 0; round < 3000; ++round) {
        const int kind = round % 3;
        std::vector<uint8_t> bytes = originals[kind];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // One edit overwrites a byte, cuts the file to a length from 0 up to its present size,
            // or appends a byte. A cut to nothing is followed by adding a zero byte, because the
            // next edit may take a remainder by bytes.size(), which must not be 0.
            switch (random() % 3) {
            case 0: bytes[random() % bytes.size()] = static_cast<uint8_t>(random()); break;
            case 1: bytes.resize(random() % (bytes.size() + 1)); break;
            default: bytes.push_back(static_cast<uint8_t>(random())); break;
            }
            if (bytes.empty()) bytes.push_back(0);
        }
        const auto size = static_cast<uint32_t>(bytes.size());
        if (kind == 0) {
            SpriteAnimSet a;
            if (parseSpriteAnim(bytes.data(), size, &a)) {
                size_t frames = 0;
                for (const SpriteAnimation& animation : a.animations) frames += animation.frames.size();
                // The least a file needs for this result: 4 bytes for the count, 8 for each
                // animation and 8 for each frame. The unedited file, three animations of three
                // frames, gives 4 + 24 + 72 = 100.
                EXPECT_LE(4 + a.animations.size() * 8 + frames * 8, size);
            }
        } else if (kind == 1) {
            SpriteCoordSet k;
            if (parseSpriteCoord(bytes.data(), size, &k)) {
                // A header of four 4-byte values, then seven such values a frame: the five
                // original frames need 16 + 5 * 28 = 156 bytes.
                EXPECT_LE(16 + k.frames.size() * 28, size);
                EXPECT_GT(k.sheetWidth, 0);
            }
        } else {
            SpriteSoundList s;
            if (parseSpriteSound(bytes.data(), size, &s)) {
                size_t used = 4;
                // Each name costs a 4-byte length, its characters and a terminator. The unedited
                // list gives 4 + 6 + 9 + 20 = 39.
                for (const std::string& name : s.names) used += 5 + name.size();
                EXPECT_LE(used, size);
            }
        }
    }
}

using SpriteResourcesTest = PresentationTest;

TEST_F(SpriteResourcesTest, RecordsAreSharedByPathAndFreedWithTheLastReference)
{
    const std::string dir = spriteFolder("walker", {animation(2, {0, 1}, 0.1f)}, {"Step"});
    SpriteController* a = createSpriteAnimationSet(dir.c_str(), nullptr);
    SpriteController* b = createSpriteAnimationSet(dir.c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->animSet, b->animSet);
    EXPECT_EQ(spriteResourceCount(RESOURCE_ANIM, (dir + "sprite.anim").c_str()), 2);
    EXPECT_EQ(spriteResourceCount(RESOURCE_COORD, (dir + "sprite.coord").c_str()), 2);
    EXPECT_EQ(spriteResourceCount(RESOURCE_SOUND, (dir + "sprite.sound").c_str()), 2);
    // Paths are exact: another spelling is another record.
    EXPECT_EQ(loadSpriteCoord("res/sprites/test/WALKER/sprite.coord"), nullptr) << "not on the disk";
    // Release answers null, so a caller can assign the result to its pointer. The first release
    // only lowers the counts from 2 to 1; the records stay for the second controller.
    EXPECT_EQ(releaseSpriteController(a), nullptr);
    EXPECT_EQ(spriteResourceCount(RESOURCE_ANIM, (dir + "sprite.anim").c_str()), 1);
    releaseSpriteController(b);
    EXPECT_EQ(spriteResourcesInUse(RESOURCE_ANIM), 0u);
    EXPECT_EQ(spriteResourcesInUse(RESOURCE_COORD), 0u);
    EXPECT_EQ(spriteResourcesInUse(RESOURCE_SOUND), 0u);
    // For this kind the expected value is a fixed text, not the path of the record that was freed.
    EXPECT_EQ(lastFreedSpriteResourcePath(RESOURCE_COORD), "destroyCoordRef");
    EXPECT_EQ(spriteControllersInUse(), 0u);

    // Without its ".coord" a folder has no controller, and nothing stays counted.
    std::filesystem::remove(dir + "sprite.coord");
    EXPECT_EQ(createSpriteAnimationSet(dir.c_str(), nullptr), nullptr);
    // The ".anim" file is still in place, so a zero here shows that the failed creation keeps no
    // reference to it.
    EXPECT_EQ(spriteResourcesInUse(RESOURCE_ANIM), 0u);
}

TEST_F(SpriteResourcesTest, TwoThreadsLoadAndReleaseTheSameRecords)
{
    const std::string dir = spriteFolder("shared", {animation(2, {0, 1}, 0.1f)}, {"Step"});
    // Both threads create and release in a tight loop, so the counts can reach zero in one thread
    // while the other is loading the same paths. The lambda holds dir by reference, which is valid
    // because the thread is joined before dir goes out of scope. A failed ASSERT leaves only the
    // lambda, not the test.
    auto work = [&dir] {
        for (int i = 0; i < 200; ++i) {
            SpriteController* controller = createSpriteAnimationSet(dir.c_str(), nullptr);
            ASSERT_NE(controller, nullptr);
            releaseSpriteController(controller);
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(spriteResourcesInUse(RESOURCE_ANIM), 0u);
    EXPECT_EQ(spriteControllersInUse(), 0u);
}

// ---- frame timing -----------------------------------------------------------------------------------

class ControllerTimingTest : public PresentationTest {
protected:
    // The folder is the same on each call, and records are shared by path. A test must release its
    // controller before asking for another one, or the new controller could get the old
    // animations. The check is an EXPECT because ASSERT cannot be used in a function that returns
    // a value, so callers test for null themselves.
    SpriteController* controllerFor(const std::vector<spriteanim::Animation>& animations,
                                    const std::vector<std::string>& sounds = {})
    {
        const std::string dir = spriteFolder("timing", animations, sounds);
        SpriteController* controller = createSpriteAnimationSet(dir.c_str(), nullptr);
        EXPECT_NE(controller, nullptr);
        return controller;
    }
    // Updates until the frame changes; the number of updates it took.
    static int updatesUntilStep(SpriteController* controller, float dt)
    {
        const int32_t before = controller->frame;
        for (int n = 1; n < 100; ++n) {
            controller->update(dt);
            if (controller->frame != before) return n;
        }
        return -1;
    }
};

TEST_F(ControllerTimingTest, AFrameIsShownUntilItsDurationIsExceeded)
{
    for (const float dt : {1.0f / 60.0f, 1.0f / 30.0f}) {
        SpriteController* controller = controllerFor({animation(2, {0, 1, 2}, 0.1f)});
        ASSERT_NE(controller, nullptr);
        // Six steps of 1/60 s, summed in float, come to exactly 0.1f, which does not exceed the
        // duration, so the seventh changes the frame. Three steps of 1/30 s round to just above
        // 0.1f, so the third is enough. The numbers depend on this rounding: summing in another
        // precision or order can change them.
        EXPECT_EQ(updatesUntilStep(controller, dt), dt < 0.02f ? 7 : 3) << dt;
        EXPECT_EQ(controller->frame, 1);
        releaseSpriteController(controller);
    }
}

TEST_F(ControllerTimingTest, LoopingCountsPassesAndPlaysItsSoundAgain)
{
    SpriteController* controller = controllerFor({animation(2, {0, 1}, 0.05f)}, {"Orvix_SFX/Loop"});
    ASSERT_NE(controller, nullptr);
    controller->update(1.0f / 60.0f);
    EXPECT_EQ(SoundLog::played.size(), 1u) << "the sound starts with the first update";
    // Stops a controller that never completes a pass from hanging the test. The two frames last
    // 0.1 s together, while 100 updates cover about 1.7 s.
    int guard = 0;
    while (controller->playCount == 0 && guard++ < 100) controller->update(1.0f / 60.0f);
    EXPECT_EQ(controller->playCount, 1);
    EXPECT_EQ(SoundLog::played.size(), 2u) << "a completed pass plays the sound again";
    releaseSpriteController(controller);
    EXPECT_FALSE(SoundLog::stopped.empty()) << "a released controller stops its sound";
}

TEST_F(ControllerTimingTest, PlayModesEndAsTheyShould)
{
    const float dt = 1.0f / 30.0f;
    // Mode 1: the last frame stays, the animation is done.
    SpriteController* once = controllerFor({animation(1, {0, 3}, 0.05f)});
    ASSERT_NE(once, nullptr);
    for (int i = 0; i < 20; ++i) once->update(dt);
    EXPECT_EQ(once->animation, -1);
    EXPECT_EQ(once->playCount, 1);
    ASSERT_NE(once->currentFrame, nullptr);
    // The picture is found by the sheet index stored in the animation's last frame, 3, not by that
    // frame's position, 1. It stays set although animation is already -1, the mark of a finished
    // animation.
    EXPECT_EQ(once->currentFrame, &once->frameSet->frames[3]);
    releaseSpriteController(once);

    // Mode 4 with loop frame 2 of 5 frames: 2, 3, 4, 2, ... and never a pass.
    SpriteController* from = controllerFor({animation(4, {0, 1, 2, 3, 0}, 0.05f, 2)});
    ASSERT_NE(from, nullptr);
    std::vector<int32_t> seen;
    for (int i = 0; i < 40; ++i) {
        const int32_t before = from->frame;
        from->update(dt);
        if (from->frame != before) seen.push_back(from->frame);
    }
    ASSERT_GE(seen.size(), 8u);
    // The list starts with 1 because only changes are recorded and frame 0 is there from the
    // start. Frames 0 and 1 are an intro: after 4 the controller goes back to loop frame 2, so
    // they do not return.
    const std::vector<int32_t> expected = {1, 2, 3, 4, 2, 3, 4, 2};
    EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.begin() + 8), expected);
    EXPECT_EQ(from->playCount, 0);
    releaseSpriteController(from);

    // Mode 0: stops past its last frame, never done.
    SpriteController* stop = controllerFor({animation(0, {0, 1}, 0.05f)});
    ASSERT_NE(stop, nullptr);
    for (int i = 0; i < 20; ++i) stop->update(dt);
    // With two frames the last valid position is 1, so 2 is one past the end and no index into the
    // frames. Unlike mode 1, animation keeps its value and no pass is counted, so neither field
    // tells that playing has stopped.
    EXPECT_EQ(stop->frame, 2);
    EXPECT_EQ(stop->animation, 0);
    EXPECT_EQ(stop->playCount, 0);
    releaseSpriteController(stop);
}

} // namespace
} // namespace presentationtest
