/*
 * Runs a picture on a quad from load to release: its texture, place, size, tint and depth, and the
 * animation controllers and extra part quads that hang on it. load fetches the textures, takes a
 * quad from the pool, then builds a controller from the animation files in the picture's folder,
 * whose frame set decides how many parts follow. Methods that move or size the picture work under
 * the presentation lock; many push a matrix without rotation at once and set transformDirty, so
 * that the next update pushes the full one. Vertical position is kept negated in ys.
 */
#include "Sprite.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "NewSpriteManager.h"
#include "Presentation.h"
#include "RenderWrappers.h"
#include "Scene.h"
#include "SpriteController.h"
#include "SpriteMath.h"
#include "TextureManager/TextureManager_v2.h"
#include "engine/core/PDatabase.h"
#include "engine/materials/PTexture.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/GameStateMachine/GameState.h"
#include "foundation/GameStateMachine/GameStateMachine.h"

using namespace ZEMA;

const char* spriteTable[SPRITE_TABLE_SIZE] = {};

const char* spriteTablePath(int32_t index)
{
    if (index < 0 || index >= SPRITE_TABLE_SIZE) return nullptr;
    const char* path = spriteTable[index];
    return path && path[0] ? path : nullptr;
}

namespace {
// The share of the gap between two layers that vertical sorting may use; being below 1, it keeps
// that part of the depth short of the next layer.
constexpr float DEPTH_BAND = 0.95f;
constexpr double DEPTH_DIVISOR = 4000.0;
} // namespace

// Overwrites the pointers without giving anything back, so a sprite that holds a quad, controller
// or textures must go through release first.
void Sprite::reset()
{
    std::memset(name, 0, sizeof name);
    x = ys = depth = width = height = rotation = 0.0f;
    scaleX = scaleY = 1.0f;
    texture = normalMap = nullptr;
    quad = nullptr;
    controller = nullptr;
    inWorldScene = true;
    depthByY = transformDirty = visible = destroyWhenDone = hasTextureLoaded = menuSprite = false;
    layer = 0;
    spriteIndex = -1;
    owner = nullptr;
    animation = -1;
    colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
    anchor = 0;
    pivotX = pivotY = offsetX = offsetY = zOffset = 0.0f;
    parent = nullptr;
    parts.clear();
}

// With depthByY the distance from y 0 moves the depth inside the layer's band: layer 2 at y 1000
// gives 2 + 1000 * 0.95 / 4000 = 2.2375, and from y 4000 on it stays at 2.95.
float Sprite::computeDepth() const
{
    const double band = static_cast<double>(DEPTH_BAND);
    const double distance = std::fabs(static_cast<double>(ys)) * band / DEPTH_DIVISOR;
    double value = layer;
    if (depthByY) {
        if (layer >= 0) {
            value = layer + distance;
            if (value > layer + band) value = layer + band;
        } else {
            // Negative layers grow away from zero instead: layer -1 at y 1000 gives -1.2375.
            value = layer - distance;
            if (value < layer - band) value = layer - band;
        }
    }
    return static_cast<float>(value);
}

// Uses the size of the scale without its sign, so mirroring does not throw the anchor to the other
// side: offset 10, pivot 50, scale -2 and x 100 give 60 * 2 + 100 = 220. Rotation is left to
// update.
void Sprite::pushTransform(float z)
{
    if (!quad) return;
    const float tx = (offsetX + pivotX) * std::fabs(scaleX) + x;
    const float ty = (offsetY + pivotY) * std::fabs(scaleY) + ys;
    quad->setTransform(makeSpriteMatrix(tx, ty, z, width, height, scaleX, scaleY));
}

void Sprite::releaseParts()
{
    PresentationLock lock;
    // A part owns its quad and its controller, but the texture on the quad is the sprite's and is
    // not released here.
    while (!parts.empty()) {
        SpritePart& part = parts.back();
        if (part.quad) QuadMeshPool::release(part.quad);
        if (part.controller) releaseSpriteController(part.controller);
        parts.pop_back();
    }
}

void Sprite::release()
{
    PTexture* droppedTexture = nullptr;
    PTexture* droppedNormalMap = nullptr;
    {
        PresentationLock lock;
        releaseLocked();
        droppedTexture = texture;
        droppedNormalMap = normalMap;
        texture = normalMap = nullptr;
    }
    // The textures go back without the lock: from a preload thread their release waits for the
    // main thread, which may be waiting for the lock.
    if (droppedTexture) TextureManager_v2::destroy(droppedTexture);
    if (droppedNormalMap) TextureManager_v2::destroy(droppedNormalMap);
}

// Clearing owner means that destroy does nothing afterwards. As load starts with a release, an
// owner or sprite index set before load is lost and has to be set after it.
void Sprite::releaseLocked()
{
    x = ys = depth = rotation = width = height = 0.0f;
    pivotX = pivotY = offsetX = offsetY = zOffset = 0.0f;
    layer = 0;
    spriteIndex = animation = -1;
    inWorldScene = true;
    colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
    depthByY = visible = destroyWhenDone = menuSprite = false;
    releaseParts();
    if (quad) {
        QuadMeshPool::release(quad);
        quad = nullptr;
    }
    if (controller) controller = releaseSpriteController(controller);
    owner = nullptr;
    parent = nullptr;
}

void Sprite::destroy()
{
    if (owner) NewSpriteManager::destroySprite(this);
}

// Starts by releasing whatever the sprite held. Without a main texture it stops there; a missing
// normal map is accepted.
bool Sprite::load(const char* path, float px, float py, int32_t newLayer, bool world, bool byY)
{
    release();
    texture = path ? TextureManager_v2::load(path, 0, false) : nullptr;
    if (!texture) return false;
    hasTextureLoaded = true;
    char normalPath[SPRITE_PATH_SIZE];
    if (normalMapPathFor(path, normalPath)) normalMap = TextureManager_v2::load(normalPath, 0, false);

    bool failed = false;
    bool broken = false;
    {
        // The setters called in this block take the same lock again, so it has to allow nesting on
        // one thread. When it hands out null there is no quad, and load ends with false.
        PresentationLock lock;
        if (lock.get()) quad = QuadMeshPool::acquire(nullptr, nullptr, lock.get(), nullptr);
        if (!quad) {
            failed = true;
        } else {
            if (worldScene && worldScene->root) quad->attachTo(worldScene->root);
            broken = quad->setShaderGroupByName("Passthrough") < 0 || quad->setTexture(texture) < 0 ||
                     quad->setUVRect(1, 0, 1, 0) < 0;
        }
        if (quad && !broken) {
            quad->setShaderGroupByName("SpriteShader");
            setColor(1, 1, 1, 1);
            width = static_cast<float>(texture->width());
            height = static_cast<float>(texture->height());
            attachToScene(world);
            scaleX = scaleY = 1.0f;
            rotation = 0.0f;
            depthByY = byY;
            layer = newLayer;
            transformDirty = true;
            // The order matters: the pivot needs the width and height set above, and setPosition
            // works out the depth from layer and depthByY.
            setAnchor(0);
            setPosition(px, py, 0.0f);
            quad->setVisible(true);
            visible = true;
        }
    }
    // Done after the block has ended, because release must give the textures back without the
    // lock.
    if (broken) {
        release();
        return false;
    }

    char folder[SPRITE_PATH_SIZE];
    pathFolder(path, folder);
    setController(createSpriteAnimationSet(folder, this));
    std::snprintf(name, sizeof name, "%s", path);

    if (controller) {
        // The sprite itself shows sprite.anim, so a frame set of 4 parts needs 3 more quads, fed
        // by 0.anim to 2.anim.
        if (controller->frameSet && controller->frameSet->partCount > 1)
            loadAnimation(controller->frameSet->partCount - 1, folder);
        setAnchor(anchor);
        if (!controller->animSet || controller->animSet->animations.empty()) {
            if (quad) quad->setVisible(false);
        } else {
            controller->due = true;
        }
    }
    // The top of the state stack decides: with 3 states it is number 2. A menu sprite keeps its
    // offset when setFlip mirrors it.
    const int32_t states = GameStateMachine::depth();
    if (states > 0)
        if (GameState* top = GameStateMachine::stateAt(states - 1))
            menuSprite = std::strcmp(top->getName(), "IMenuState") == 0;
    return !failed;
}

// Takes over the replacement, which may be null. The old parts go first when the old frame set has
// parts, since they were built for that animation.
void Sprite::setController(SpriteController* replacement)
{
    PresentationLock lock;
    if (controller && controller->frameSet && controller->frameSet->partCount > 0 && !parts.empty()) releaseParts();
    if (controller) releaseSpriteController(controller);
    controller = replacement;
}

// The new picture is loaded before anything changes, so an index of -1, an empty row or a failed
// load leaves the sprite as it was.
void Sprite::setSpriteIndex(int32_t index)
{
    if (index == -1) return;
    const char* path = spriteTablePath(index);
    PTexture* replacement = path ? TextureManager_v2::load(path, 0, false) : nullptr;
    if (!replacement) return;
    PTexture* previous = nullptr;
    bool destroyed = false, broken = false;
    {
        PresentationLock lock;
        previous = texture;
        texture = replacement;
        spriteIndex = index;
        if (quad) {
            if (quad->setTexture(texture) < 0) {
                destroyed = true;
            } else if (quad->setUVRect(1, 0, 1, 0) < 0) {
                broken = true;
            } else {
                setSize(static_cast<float>(texture->width()), static_cast<float>(texture->height()));
            }
        }
    }
    // Textures come and go without the lock (their release may wait for the main thread), and so
    // does the animation set, whose effect timelines may load pictures of their own.
    if (previous) TextureManager_v2::destroy(previous);
    // Both failure paths wait until the lock is gone; after destroySprite the sprite must not be
    // touched, hence the return.
    if (destroyed) {
        if (owner) NewSpriteManager::destroySprite(this);
        return;
    }
    if (broken) {
        release();
        return;
    }
    if (!quad) return;
    char folder[SPRITE_PATH_SIZE];
    pathFolder(path, folder);
    if (SpriteController* made = createSpriteAnimationSet(folder, this)) {
        setController(made);
        if (made->frameSet && made->frameSet->partCount > 1) loadAnimation(made->frameSet->partCount - 1, folder);
    }
    PresentationLock lock;
    if (quad) quad->setVisible(true);
}

// Does nothing while parts exist. The folder must end in its separator, as file names are joined
// straight onto it. Without a quad the loop stops, while a missing numbered animation only skips
// that part.
void Sprite::loadAnimation(int32_t count, const char* folder)
{
    PresentationLock lock;
    if (!parts.empty() || !lock.get()) return;
    PNode* parentNode = quad && quad->node ? quad->node->getParent() : nullptr;
    char anim[SPRITE_PATH_SIZE + 32], coord[SPRITE_PATH_SIZE + 32], sound[SPRITE_PATH_SIZE + 32];
    std::snprintf(coord, sizeof coord, "%ssprite.coord", folder);
    std::snprintf(sound, sizeof sound, "%ssprite.sound", folder);
    for (int32_t i = 0; i < count; ++i) {
        SpritePart part;
        part.quad = QuadMeshPool::acquire(texture, "Passthrough", lock.get(), parentNode);
        if (!part.quad) break;
        std::snprintf(anim, sizeof anim, "%s%d.anim", folder, i);
        part.controller = createSpriteController(anim, coord, sound, nullptr, this, part.quad);
        if (!part.controller) {
            QuadMeshPool::release(part.quad);
            continue;
        }
        // The parts get the same sound file as the sprite, so they are muted in the way
        // muteAnimationSounds mutes the main controller.
        part.controller->mute = true;
        parts.push_back(part);
    }
}

// Controllers run before the matrix is built, so changes they make to the sprite's size or offset
// reach the quad in the same call.
void Sprite::update(float frameTime)
{
    PresentationLock lock;
    if (controller) {
        controller->update(frameTime);
        for (SpritePart& part : parts)
            if (part.controller) part.controller->update(frameTime);
    }
    if (quad && transformDirty) {
        const float tx = (offsetX + pivotX) * std::fabs(scaleX) + x;
        const float ty = (offsetY + pivotY) * std::fabs(scaleY) + ys;
        quad->setTransform(makeSpriteRotationMatrix(tx, ty, depth + zOffset, width, height, scaleX, scaleY, rotation));
        transformDirty = false;
    }
    // Kept last because the sprite may be gone after it. A sprite without a controller counts as
    // finished and goes at its first update.
    if (destroyWhenDone && owner && (!controller || controller->animation < 0 || controller->playCount > 0))
        NewSpriteManager::destroySprite(this);
}

// Callers give y downwards and ys holds it negated: y 540 on layer 3 with depthByY stores -540 and
// a depth of 3.12825, to which z is added.
void Sprite::setPosition(float px, float py, float z)
{
    PresentationLock lock;
    x = px;
    ys = -py;
    depth = computeDepth() + z;
    pushTransform(depth);
    transformDirty = true;
    for (SpritePart& part : parts)
        if (part.quad && part.controller && part.controller->currentFrame) part.controller->placePart();
}

// Works the depth out afresh, so a z passed to the last setPosition is no longer in it.
void Sprite::setLayer(int32_t newLayer)
{
    PresentationLock lock;
    layer = newLayer;
    depth = computeDepth();
    pushTransform(depth);
    transformDirty = true;
}

void Sprite::setScale(float sx, float sy)
{
    PresentationLock lock;
    scaleX = sx;
    scaleY = sy;
    transformDirty = true;
}

void Sprite::setFlip(bool flipX, bool flipY)
{
    PresentationLock lock;
    const bool wasNegative = scaleX < 0.0f;
    scaleX = flipX ? -std::fabs(scaleX) : std::fabs(scaleX);
    scaleY = flipY ? -std::fabs(scaleY) : std::fabs(scaleY);
    // When an animated sprite changes side, its offset is mirrored across its width: width 40 and
    // offset 10 give -50, and flipping back gives -(40 - 50) = 10. An offset of 0 stays 0.
    if (wasNegative != (scaleX < 0.0f) && controller && !menuSprite)
        offsetX = offsetX == 0.0f ? 0.0f : -(width + offsetX);
    pushTransform(depth);
}

// Values 0 to 8 form a 3 by 3 grid, column by remainder and row by quotient. For a 64 x 32
// picture, 0 gives pivot (32, -16), 4 gives (0, 0) and 5 gives (-32, 0). A larger value is stored
// but leaves the pivot alone.
void Sprite::setAnchor(uint32_t value)
{
    PresentationLock lock;
    if (value <= 8) {
        const uint32_t column = value % 3, row = value / 3;
        pivotX = column == 0 ? width / 2.0f : column == 1 ? 0.0f : -width / 2.0f;
        pivotY = row == 0 ? -height / 2.0f : row == 1 ? 0.0f : height / 2.0f;
    }
    anchor = value;
    pushTransform(depth + zOffset);
}

void Sprite::setSize(float w, float h)
{
    PresentationLock lock;
    width = w;
    height = h;
    // The pivot is made of half sizes, so it has to be worked out again for the new ones.
    setAnchor(anchor);
    transformDirty = true;
}

bool Sprite::setUVRect(float u, float v, float w, float h)
{
    PresentationLock lock;
    if (!quad) return false;
    float qU = 0.0f, qV = 0.0f;
    if (texture) {
        const float textureWidth = static_cast<float>(texture->width());
        const float textureHeight = static_cast<float>(texture->height());
        // Pulls the edges in by a quarter texel at scale 1, against bleeding from neighbouring
        // frames. Width 256 gives 0.25 / 256; at scale -1 the quotient is negative, and adding 0.5
        // / 256 brings it back to that value.
        qU = 0.25f / (textureWidth * scaleX);
        if (qU < 0.0f) qU += 0.5f / textureWidth;
        qV = 0.25f / (textureHeight * scaleY);
        if (qV < 0.0f) qV += 0.5f / textureHeight;
    }
    return quad->setUVRect(v + h - qV, u + qU, u + w - qU, v + qV) >= 0;
}

void Sprite::setVisible(bool flag)
{
    PresentationLock lock;
    visible = flag;
    if (quad) quad->setVisible(flag && hasTextureLoaded);
    for (SpritePart& part : parts)
        if (part.quad) part.quad->setVisible(flag);
}

void Sprite::setColor(float r, float g, float b, float a)
{
    PresentationLock lock;
    if (quad) quad->setParameter("gain", r, g, b, a);
    for (SpritePart& part : parts)
        if (part.quad) part.quad->setParameter("gain", r, g, b, a);
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

// The choice is recorded even when the scene or the quad is missing. load calls this before
// loadAnimation, so the parts pick up the same parent node.
void Sprite::attachToScene(bool world)
{
    PresentationLock lock;
    inWorldScene = world;
    Scene* scene = world ? worldScene : fixedHudScene;
    if (scene && scene->root && quad) quad->attachTo(scene->root);
}

void Sprite::attachTo(PNode* node, bool withParts)
{
    PresentationLock lock;
    if (quad) quad->attachTo(node);
    if (withParts)
        for (SpritePart& part : parts)
            if (part.quad) part.quad->attachTo(node);
}

void Sprite::playAnimation(int32_t index)
{
    PresentationLock lock;
    animation = index;
    if (!controller) return;
    controller->playAnimation(index);
    for (SpritePart& part : parts)
        if (part.controller) part.controller->playAnimation(index);
}

// Finished means no controller, no animation chosen or at least one full play, the same test
// update uses for destroyWhenDone.
bool Sprite::isAnimationDone() const
{
    if (!controller) return true;
    return controller->animation < 0 || controller->playCount > 0;
}

void Sprite::muteAnimationSounds()
{
    if (controller) controller->mute = true;
}

// Adds plain positions up the parent chain, without the parents' scale or rotation: 10 under 100
// under 500 gives 610. The chain must end in null, or the loop would not.
float Sprite::getWorldX() const
{
    float value = x;
    for (const Sprite* p = parent; p; p = p->parent) value += p->x;
    return value;
}

float Sprite::getWorldY() const
{
    float value = getY();
    for (const Sprite* p = parent; p; p = p->parent) value += p->getY();
    return value;
}

// Without a quad the four outputs are left untouched, so the caller should set them beforehand.
void Sprite::getBounds(float* top, float* left, float* right, float* bottom) const
{
    PresentationLock lock;
    if (quad) quad->getBounds(top, left, right, bottom);
}

void preloadSpriteResources(int32_t index)
{
    const char* path = spriteTablePath(index);
    if (!path || !TextureManager_v2::load(path, 0, false)) return;
    char normalPath[SPRITE_PATH_SIZE];
    if (normalMapPathFor(path, normalPath)) TextureManager_v2::load(normalPath, 0, false);
    preloadAnimationResources(index);
}

// The counterpart of preloadSpriteResources: it derives the same paths from the index and gives
// back by path what was loaded there.
void releaseSpriteResources(int32_t index)
{
    const char* path = spriteTablePath(index);
    if (!path) return;
    TextureManager_v2::destroy(0, path);
    char normalPath[SPRITE_PATH_SIZE];
    if (normalMapPathFor(path, normalPath)) TextureManager_v2::destroy(0, normalPath);
    releaseAnimationResources(index);
}
