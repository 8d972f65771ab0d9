// Sprites and their manager: loading a folder with its animation, depth by layer and height,
// anchors, texture insets, flipping, visibility, the pools, and a sprite destroying itself in the
// frame update.
#include <cmath>

#include "PresentationFixture.h"
#include "engine/core/PMatrix4.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/SpriteController.h"
#include "foundation/Presentation/SpriteMath.h"

namespace presentationtest {
namespace {

using SpriteTest = PresentationTest;

// One folder is loaded twice, so the shared files must count two users while the sprites stay
// separate objects. The second half destroys both and checks that each pool and cache is back at
// zero.
TEST_F(SpriteTest, ALoadedFolderShowsItsFirstFrameAndSharesItsFiles)
{
    // The frame list starts with 1 instead of 0, so a sprite that ignored its animation and took
    // frame 0 would fail the offset and size checks below.
    const std::string dir = spriteFolder("hero", {animation(2, {1, 2}, 0.1f)});
    Sprite* a = NewSpriteManager::createSprite((dir + "sprite.dds").c_str(), 100, 200, 2, true);
    Sprite* b = NewSpriteManager::createSprite((dir + "sprite.dds").c_str(), 300, 200, 2, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->hasTexture());
    EXPECT_TRUE(a->isVisible());
    ASSERT_NE(a->getAnimationController(), nullptr);
    // Frame 1 of the sheet: 32 x 64 at x 32, offsets (1, -1).
    EXPECT_FLOAT_EQ(a->getWidth(), 32.0f);
    EXPECT_FLOAT_EQ(a->getHeight(), 64.0f);
    EXPECT_FLOAT_EQ(a->getOffsetX(), 1.0f);
    EXPECT_FLOAT_EQ(a->getOffsetY(), -1.0f);
    // The last argument of createSprite picks the scene: true hangs the quad under the world root,
    // false under the fixed HUD root.
    EXPECT_EQ(a->getQuadMesh()->node->getParent(), worldScene->root);
    EXPECT_EQ(b->getQuadMesh()->node->getParent(), fixedHudScene->root);
    EXPECT_EQ(spriteResourceCount(RESOURCE_ANIM, (dir + "sprite.anim").c_str()), 2);
    EXPECT_EQ(TextureManager_v2::referenceCount((dir + "sprite.dds").c_str()), 2);

    EXPECT_FALSE(a->isAnimationDone());
    NewSpriteManager::destroySprite(a);
    NewSpriteManager::destroySprite(a);   // not live any more: nothing happens
    NewSpriteManager::destroySprite(b);
    // Five separate counts are checked because a sprite takes from each of these pools and caches;
    // a leak in one would not show in the others.
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 0u);
    EXPECT_EQ(NewSpriteManager::recordsInUse(), 0u);
    EXPECT_EQ(spriteResourcesInUse(RESOURCE_ANIM), 0u);
    EXPECT_EQ(TextureManager_v2::entryCount(), 0u);
    EXPECT_EQ(QuadMeshPool::used(), 0u);
}

TEST_F(SpriteTest, FailedLoadsLeaveThePoolsAsTheyWere)
{
    // A failed load returns nullptr and must also hand back whatever it took on the way, so both
    // the sprite and the record count are read afterwards.
    EXPECT_EQ(NewSpriteManager::createSprite("res/sprites/none/sprite.dds", 0, 0, 0, true), nullptr);
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 0u);
    EXPECT_EQ(NewSpriteManager::recordsInUse(), 0u);
    // A picture without animation files shows its whole texture at its own size.
    writeTexture("res/sprites/plain/sprite.dds", 40, 20);
    Sprite* plain = NewSpriteManager::createSprite("res/sprites/plain/sprite.dds", 0, 0, 0, true);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getAnimationController(), nullptr);
    EXPECT_FLOAT_EQ(plain->getWidth(), 40.0f);
    // Without a controller there is nothing left to play, so the animation counts as done from the
    // start.
    EXPECT_TRUE(plain->isAnimationDone());
}

TEST_F(SpriteTest, ANormalMapIsLookedUpInTheArchivesOnly)
{
    const std::string dir = spriteFolder("lit", {animation(2, {1, 2}, 0.1f)});
    writeTexture(dir + "nsprite.dds", 128, 64);   // loose on the disk, in no archive
    // The buffer is filled with "x" beforehand, so the empty string below proves that a failed
    // lookup clears it and leaves no old path behind.
    char normalPath[SPRITE_PATH_SIZE] = "x";
    EXPECT_FALSE(normalMapPathFor((dir + "sprite.dds").c_str(), normalPath));
    EXPECT_STREQ(normalPath, "");
    Sprite* sprite = NewSpriteManager::createSprite((dir + "sprite.dds").c_str(), 0, 0, 0, true);
    ASSERT_NE(sprite, nullptr);
    // The sprite loads without its normal map, and a count of 0 shows that the loose file never
    // entered the texture cache.
    EXPECT_EQ(TextureManager_v2::referenceCount((dir + "nsprite.dds").c_str()), 0);
    NewSpriteManager::destroySprite(sprite);
}

TEST_F(SpriteTest, DepthFollowsLayerAndHeight)
{
    writeTexture("res/sprites/plain/sprite.dds", 8, 8);
    Sprite* sprite = NewSpriteManager::createSprite("res/sprites/plain/sprite.dds", 0, 0, 2, true);
    ASSERT_NE(sprite, nullptr);
    struct Case {
        int32_t layer;
        float y, depth;
    };
    // The rows fit layer plus 0.95 * min(|y| / 4000, 1), with the fraction pointing away from
    // zero. Layer 2 at y 2000 gives 2 + 0.475 = 2.475; layer -1 at y 1000 gives -1 - 0.2375 =
    // -1.2375. At 5000 and 8000 the fraction stops at 0.95, so a sprite never reaches the depth of
    // the next layer.
    for (const Case& c : {Case{2, 0, 2.0f}, Case{2, 2000, 2.475f}, Case{2, -2000, 2.475f}, Case{2, 8000, 2.95f},
                          Case{-1, 1000, -1.2375f}, Case{-1, 5000, -1.95f}}) {
        sprite->setLayer(c.layer);
        sprite->setPosition(0, c.y, 0);
        EXPECT_NEAR(sprite->getDepth(), c.depth, 1e-6f) << c.layer << " at " << c.y;
    }
    // The loop leaves the layer at -1. With y at 0 there is no height part, so only the z of 5 is
    // added and the depth is 4.
    sprite->setPosition(0, 0, 5);
    EXPECT_NEAR(sprite->getDepth(), -1.0f + 5.0f, 1e-6f);
    // The layer is set to the value it already has; even then the depth is rebuilt from layer and
    // height alone.
    sprite->setLayer(-1);
    EXPECT_NEAR(sprite->getDepth(), -1.0f, 1e-6f) << "a new layer drops the extra z";
}

TEST_F(SpriteTest, AnchorsInsetsAndFlips)
{
    // The width of 256 is the divisor in the inset check below, where a quarter of a texel is 0.25
    // / 256 in u.
    writeTexture("res/sprites/wide/sprite.dds", 256, 4);
    Sprite* sprite = NewSpriteManager::createSprite("res/sprites/wide/sprite.dds", 0, 0, 0, true);
    ASSERT_NE(sprite, nullptr);
    sprite->setSize(100, 50);
    // Anchor 4 is the centre, so both pivots are 0. Anchor 8 moves them by half the size set
    // above: -100 / 2 = -50 and 50 / 2 = 25.
    sprite->setAnchor(4);
    EXPECT_FLOAT_EQ(sprite->pivotX, 0.0f);
    EXPECT_FLOAT_EQ(sprite->pivotY, 0.0f);
    sprite->setAnchor(8);
    EXPECT_FLOAT_EQ(sprite->pivotX, -50.0f);
    EXPECT_FLOAT_EQ(sprite->pivotY, 25.0f);
    sprite->setAnchor(9);
    EXPECT_FLOAT_EQ(sprite->pivotX, -50.0f) << "an anchor above 8 keeps the pivots";

    QuadMesh* quad = sprite->getQuadMesh();
    // Fetches the data pointer on each call, so it reads the u of the first vertex as the latest
    // setUVRect left it.
    auto uLeft = [&] { return static_cast<const float*>(quad->stBlock->getData())[0]; };
    // The inset follows the size of the scale and not its sign: 1 and -1 both give a quarter
    // texel, 2 gives an eighth. The rectangle is set again after each scale so that the new scale
    // enters the coordinates.
    for (const float scale : {1.0f, -1.0f, 2.0f}) {
        sprite->setScale(scale, 1.0f);
        ASSERT_TRUE(sprite->setUVRect(0, 0, 1, 1));
        const float expected = scale == 2.0f ? 0.125f / 256.0f : 0.25f / 256.0f;
        EXPECT_NEAR(uLeft(), expected, 1e-9f) << scale;
    }

    // Rotation waits for something that marks the transform.
    sprite->setScale(1, 1);
    // This update uses up the mark left by setScale. Without it the next update would rebuild the
    // matrix anyway and the new rotation would show too early.
    sprite->update(0.0f);
    sprite->setRotation(1.0f);
    const float before = quad->node->localMatrix.at(1, 0);
    sprite->update(0.0f);
    EXPECT_FLOAT_EQ(quad->node->localMatrix.at(1, 0), before);
    // Setting the same scale again is enough to mark the transform, and the waiting rotation goes
    // into the matrix with it.
    sprite->setScale(1, 1);
    sprite->update(0.0f);
    EXPECT_NE(quad->node->localMatrix.at(1, 0), before);
}

TEST_F(SpriteTest, FlippingAnAnimatedSpriteMirrorsItsOffset)
{
    const std::string dir = spriteFolder("flip", {animation(2, {0}, 0.1f)});
    Sprite* sprite = NewSpriteManager::createSprite((dir + "sprite.dds").c_str(), 0, 0, 0, true);
    ASSERT_NE(sprite, nullptr);
    // Flipping mirrors the offset around the width: -(10 + 64) = -74. Flipping back by the same
    // rule gives -(-74 + 64) = 10, so the two calls cancel out.
    sprite->setOffsetX(10);
    sprite->setSize(64, 64);
    sprite->setFlip(true, false);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_FLOAT_EQ(sprite->getOffsetX(), -74.0f);
    sprite->setFlip(false, false);
    EXPECT_FLOAT_EQ(sprite->getOffsetX(), 10.0f);
    sprite->menuSprite = true;
    sprite->setFlip(true, false);
    EXPECT_FLOAT_EQ(sprite->getOffsetX(), 10.0f) << "menu sprites keep their offset";
}

TEST_F(SpriteTest, PartsFollowTheFolderPartCount)
{
    // A part count of 3 includes the sprite itself, which leaves two entries in parts, with the
    // animation files 0.anim and 1.anim.
    const std::string dir = spriteFolder("parts", {animation(2, {0, 1}, 0.1f)}, {}, 3);
    Sprite* sprite = NewSpriteManager::createSprite((dir + "sprite.dds").c_str(), 10, 10, 0, true);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->parts.size(), 2u);
    EXPECT_EQ(spriteResourceCount(RESOURCE_ANIM, (dir + "0.anim").c_str()), 1);
    EXPECT_EQ(spriteResourceCount(RESOURCE_ANIM, (dir + "1.anim").c_str()), 1);
    // One quad belongs to the sprite and one to each of its two parts.
    EXPECT_EQ(QuadMeshPool::used(), 3u);
    NewSpriteManager::destroyAll();
    EXPECT_EQ(QuadMeshPool::used(), 0u);
    EXPECT_EQ(spriteControllersInUse(), 0u);
}

TEST_F(SpriteTest, ASpriteThatEndsItselfLeavesTheOthersUpdatedOnce)
{
    // Kind 1 with a single frame comes to its end, while the kind 2 animation below keeps running,
    // so only the first sprite destroys itself.
    const std::string once = spriteFolder("once", {animation(1, {0}, 0.01f)});
    const std::string loop = spriteFolder("loop", {animation(2, {0, 1, 2, 3}, 0.01f)});
    Sprite* ending = NewSpriteManager::createSprite((once + "sprite.dds").c_str(), 0, 0, 0, true);
    std::vector<Sprite*> others;
    for (int i = 0; i < 3; ++i) others.push_back(NewSpriteManager::createSprite((loop + "sprite.dds").c_str(), 0, 0, 0, true));
    ASSERT_NE(ending, nullptr);
    ending->setDestroyWhenDone(true);
    IEngine::clampedFrameTime = 0.02f;
    // The loop animation has four frames and starts at 0, so three passes must end on frame 3. A
    // sprite skipped when its neighbour vanished would stand at 2, and one updated twice in a pass
    // would have gone past 3. The frame time of 0.02 is longer than a frame's 0.01, yet an update
    // moves on by one frame only.
    for (int pass = 0; pass < 3; ++pass) NewSpriteManager::updateAll();
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 3u);
    for (Sprite* other : others) EXPECT_EQ(other->getAnimationController()->frame, 3) << "one step per update";
}

TEST_F(SpriteTest, TableEntriesArePreloadedAndSwapped)
{
    const std::string walker = spriteFolder("walker", {animation(2, {0, 1}, 0.1f)});
    const std::string plainPath = "res/sprites/plain/sprite.dds";
    writeTexture(plainPath, 16, 8);
    const std::string walkerPath = walker + "sprite.dds";
    // The table holds bare pointers into these strings, so the strings must outlive the rows; the
    // last line of the test empties both rows before the strings go away.
    spriteTable[7] = walkerPath.c_str();
    spriteTable[8] = plainPath.c_str();

    // Preloading holds one reference of its own. The sprite adds a second, and the release below
    // gives back only the first, so the sprite's files stay loaded.
    preloadSpriteResources(7);
    EXPECT_EQ(TextureManager_v2::referenceCount(walkerPath.c_str()), 1);
    EXPECT_EQ(spriteResourceCount(RESOURCE_COORD, (walker + "sprite.coord").c_str()), 1);
    Sprite* sprite = NewSpriteManager::createSprite(walkerPath.c_str(), 0, 0, 0, true);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(spriteResourceCount(RESOURCE_ANIM, (walker + "sprite.anim").c_str()), 2) << "found cached";
    releaseSpriteResources(7);
    EXPECT_EQ(TextureManager_v2::referenceCount(walkerPath.c_str()), 1);
    EXPECT_EQ(spriteResourceCount(RESOURCE_ANIM, (walker + "sprite.anim").c_str()), 1);

    // Another entry: the new texture at its own size; a plain picture keeps the old animation.
    sprite->setSpriteIndex(8);
    EXPECT_EQ(sprite->getSpriteIndex(), 8);
    EXPECT_EQ(TextureManager_v2::referenceCount(walkerPath.c_str()), 0);
    EXPECT_EQ(TextureManager_v2::referenceCount(plainPath.c_str()), 1);
    EXPECT_FLOAT_EQ(sprite->getWidth(), 16.0f);
    // An index below zero and an empty row are both refused, so the sprite keeps index 8 and its
    // texture.
    sprite->setSpriteIndex(-1);
    sprite->setSpriteIndex(9);   // an empty row: nothing changes
    EXPECT_EQ(sprite->getSpriteIndex(), 8);
    spriteTable[7] = spriteTable[8] = nullptr;
}

TEST_F(SpriteTest, DestroyAllEmptiesThePoolsAndTheScenes)
{
    writeTexture("res/sprites/plain/sprite.dds", 8, 8);
    ASSERT_NE(NewSpriteManager::createSprite("res/sprites/plain/sprite.dds", 0, 0, 0, true), nullptr);
    NewSpriteManager::addStateCount(1);
    // This sprite is created after the call to addStateCount, so its record must start at 0 and
    // not take over the earlier step.
    EXPECT_EQ(NewSpriteManager::recordOf(NewSpriteManager::createSprite("res/sprites/plain/sprite.dds", 0, 0, 0, true))
                  ->stateCount,
              0);
    NewSpriteManager::destroyAll();
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 0u);
    EXPECT_EQ(worldScene->root->firstChild, nullptr) << "no sprite quad stays in a scene";
}

} // namespace
} // namespace presentationtest
