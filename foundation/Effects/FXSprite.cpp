/*
 * Gives sprites a shader fed with colour and depth-normal textures, both for sprites that are
 * nodes of an effect tree and for the sprite manager's world sprites. makeSpriteDepthShader does
 * the work shared by the two paths. An FXSprite loads its sprite in the constructor, swaps it
 * through loadSprite and pushes its world position into it during the plain scene pass. A world
 * sprite record is prepared once, on its first bind, and then gets fresh parameters on each bind
 * until it is released.
 */
#include "foundation/Effects/FXSprite.h"

#include <tinyxml.h>

#include <cstring>

#include "engine/core/PDatabase.h"
#include "engine/core/PMatrix4.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderPass.h"
#include "foundation/Effects/FXPipeline.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXShader.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/SpriteMath.h"

bool isDoodadSprite(const Sprite* sprite)
{
    // The null test comes first because it guards the reads after it. On layer 1 only the name
    // decides, and strstr finds the text anywhere in it, so a leading folder or trailing extension
    // does not matter.
    return sprite && (sprite->layer != 1 || std::strstr(sprite->name, "sprite_kazmir_prologueportal"));
}

// Returns null while there is no pipeline or it has no flat normal texture; callers then skip the
// bind.
static ZEMA::PTexture* fallbackDepthNormal()
{
    FXPipeline* pipeline = FXPipeline::instance();
    return pipeline && pipeline->flatNormalTexture ? pipeline->flatNormalTexture->texture : nullptr;
}

void makeSpriteDepthShader(Sprite* sprite, FXRef<FXShader>* out)
{
    // Emptied before the null check, so a null sprite also drops whatever shader the caller's
    // reference held.
    out->reset();
    if (!sprite)
        return;
    // The lock lasts until the function returns and so covers the creation of the shader as well
    // as its texture binds.
    ZEMA::PDatabaseLock lock(presentationDatabase(), false);
    FXShader* shader = new FXShader();
    out->set(shader);
    shader->setEditSetup(FXEditSetup::get("Data\\Phong.fx"));
    shader->createInstance(isDoodadSprite(sprite) ? "FXSpritedoodad" : "FXSprite");
    if (shader->shaderGroup)
        if (ZEMA::PShaderPass* pass = shader->shaderGroup->getPass(0)) {
            // With depth test and depth write both off, the order of drawing decides which of two
            // overlapping sprites is seen.
            pass->setDepthTest(false, 1);
            pass->setDepthWrite(false);
        }
    // The quad gets the bare shader instance, so the shader must outlive its use there;
    // releaseSprite clears the pointer before it drops the shader.
    if (QuadMesh* quad = sprite->getQuadMesh())
        quad->setShaderInstance(shader->shaderInstance);
    if (sprite->texture)
        shader->bindTexture("sampColor", sprite->texture);
    const float* c = sprite->getColor();
    shader->setParameterByName("gain", c[0], c[1], c[2], c[3]);
    // The sprite's own normal map wins over the flat one; with neither, sampDepthNormal is left
    // unbound.
    if (ZEMA::PTexture* normal = sprite->normalMap ? sprite->normalMap : fallbackDepthNormal())
        shader->bindTexture("sampDepthNormal", normal);
}

// ---- FXSprite ---------------------------------------------------------------------------------------

FXSprite::FXSprite() { initDefaultSprite(); }

FXSprite::~FXSprite()
{
    releaseSprite();
    depthShader.reset();
}

void FXSprite::create(FXRef<FXSeriable>* out) { out->set(new FXSprite()); }

const FXPropertyTable& FXSprite::getProperties() { return fxPropertyTable("class FXSprite"); }

// The order matters: the quad lets go of the shader instance, then the shader is dropped, then the
// sprite is destroyed. Only a sprite with an owner goes back to the manager. spritePath is kept,
// which is what lets reloadSprite load the same sprite again.
void FXSprite::releaseSprite()
{
    if (sprite && sprite->getQuadMesh())
        sprite->getQuadMesh()->setShaderInstance(nullptr);
    depthShader.reset();
    if (sprite && sprite->owner)
        NewSpriteManager::destroySprite(sprite);
    sprite = nullptr;
}

void FXSprite::loadSprite(const char* path)
{
    releaseSprite();
    sprite = NewSpriteManager::createSprite(path, 0.0f, 0.0f, 0, true);
    if (!sprite)
        return;
    makeSpriteDepthShader(sprite, &depthShader);
    // Stores the name the sprite reports and not the path passed in, so this name is what
    // writeProperties saves. After a failed load the old spritePath stays.
    fxCopyText(spritePath, sizeof spritePath, sprite->name);
}

void FXSprite::reloadSprite() { loadSprite(spritePath); }

void FXSprite::initDefaultSprite()
{
    loadSprite(spriteTablePath(0));
    if (sprite)
        sprite->setSpriteIndex(0);
}

// Writes its elements directly and does not walk the property table, so a new field needs a line
// here and one in readProperties.
void FXSprite::writeProperties(TiXmlElement* element)
{
    const float pos[3] = {position.x, position.y, position.z};
    writeVector3Element(element, "m_pos", pos);
    writeTextElement(element, "m_spritepath", spritePath);
    if (logic)
        writeLogicElement(element, logic.get());
}

// Each child is offered to every reader, and those whose name does not match ignore it. The sprite
// is loaded once after the loop, so the order of the elements is free. Without an m_spritepath the
// current path is loaded again.
void FXSprite::readProperties(TiXmlElement* element)
{
    for (TiXmlElement* c = element ? element->FirstChildElement() : nullptr; c; c = c->NextSiblingElement()) {
        float pos[3];
        if (readVector3Element(c, "m_pos", pos))
            position = FXVec3(pos[0], pos[1], pos[2]);
        if (std::strcmp(c->Value(), "m_spritepath") == 0)
            if (const char* param = c->Attribute("Param"))
                fxCopyText(spritePath, sizeof spritePath, param);
        readLogicElement(c, &logic);
    }
    loadSprite(spritePath);
}

void FXSprite::renderPass(void* /*camera*/, void* argument)
{
    auto* scene = static_cast<FXScene*>(argument);
    if (!scene || scene->passKind != FXScene::PassPlain || !sprite)
        return;
    // Must precede getWorldPosition, so that the position read is the one of this frame.
    update();
    FXVec3 world;
    getWorldPosition(&world);
    sprite->x = world.x;
    sprite->ys = world.y;
    sprite->depth = world.z;
    // Sprites on negative layers get no floor value; bindWorldSpriteRecord keeps the same rule.
    if (depthShader && sprite->layer >= 0)
        depthShader->setParameterByName("spriteFloor", scene->spriteFloor, 0.0f, 0.0f, 0.0f);
    if (QuadMesh* quad = sprite->getQuadMesh()) {
        // The sprite fields above take the bare world position, while the quad also adds pivot,
        // offset and logic offset. With pivotX 10, world.x 100, offsetX 5 and logicOffset.x 1 the
        // quad sits at x = 116.
        const float at[3] = {sprite->pivotX + world.x + sprite->offsetX + logicOffset.x,
                             sprite->pivotY + world.y + sprite->offsetY + logicOffset.y,
                             sprite->zOffset + world.z + logicOffset.z};
        quad->setTransform(makeScaleRotateTranslateMatrix(at, sprite->width, sprite->height, 1.0f, 1.0f,
                                                          logicRotation.z));
    }
}

// ---- world sprites ----------------------------------------------------------------------------------

void releaseWorldSpriteRecord(ManagedSpriteRecord* record)
{
    if (!record || !record->depthShader)
        return;
    // The stored pointer goes back to FXShader first and only then to its base, since a base part
    // may lie at another address than the whole object.
    auto* slot = static_cast<SmartType*>(static_cast<FXShader*>(record->depthShader));
    SmartType::reset(&slot);
    record->depthShader = nullptr;
    record->prepared = false;
}

// Does nothing for a prepared record, so the near and far planes are those of the call that
// prepared it; release the record to have new ones set.
void prepareWorldSpriteRecord(ManagedSpriteRecord* record, float nearPlane, float farPlane)
{
    if (!record || !record->sprite || record->prepared)
        return;
    FXRef<FXShader> made;
    makeSpriteDepthShader(record->sprite, &made);
    // Has to come before the assignments below, because it clears both depthShader and prepared.
    releaseWorldSpriteRecord(record);
    SmartType* slot = nullptr;
    SmartType::assign(&slot, made.get());  // the record's own count
    record->depthShader = made.get();
    record->prepared = true;
    FXShader* shader = made.get();
    shader->setParameterByName("nearPlane", nearPlane, 0, 0, 0);
    shader->setParameterByName("farPlane", farPlane, 0, 0, 0);
    shader->setParameterByName("heightScale", 0, 0, 0, 0);
    const bool doodad = isDoodadSprite(record->sprite);
    shader->setParameterByName("type", doodad ? 2.0f : 1.0f, 0, 0, 0);
    // The order is the layout of parameterIndexes: 0 is sampColor, 1 gain, 2 yGrade, 3
    // sampDepthNormal and 4 camOrigin.
    static const char* const names[5] = {"sampColor", "gain", "yGrade", "sampDepthNormal", "camOrigin"};
    for (int i = 0; i < 5; ++i)
        record->parameterIndexes[i] = shader->findParameter(names[i]);
}

// Prepares the record on first use, then sends the values that can change between frames, textures
// included, so a swapped sprite texture shows at the next bind.
void bindWorldSpriteRecord(ManagedSpriteRecord* record, FXScene* scene, float nearPlane, float farPlane)
{
    if (!record || !record->sprite || !scene || scene->passKind != FXScene::PassPlain)
        return;
    if (!record->prepared)
        prepareWorldSpriteRecord(record, nearPlane, farPlane);
    auto* shader = static_cast<FXShader*>(record->depthShader);
    if (!shader)
        return;
    Sprite* s = record->sprite;
    if (s->texture)
        shader->bindTexture("sampColor", s->texture);
    shader->setParameterByName("gain", s->colour[0], s->colour[1], s->colour[2], s->colour[3]);
    shader->setParameterByName("yGrade", s->height, 0, 0, 0);
    if (ZEMA::PTexture* normal = s->normalMap ? s->normalMap : fallbackDepthNormal())
        shader->bindTexture("sampDepthNormal", normal);
    shader->setParameterByName("camOrigin", scene->cameraPosition[0], scene->cameraPosition[1],
                               scene->cameraPosition[2], scene->cameraPosition[3]);
    if (s->layer >= 0)
        shader->setParameterByName("spriteFloor", scene->spriteFloor, 0, 0, 0);
}

void fxRegisterSpriteClasses()
{
    static bool done = false;
    if (done)
        return;
    // Set before the registration work, so a nested call returns at once.
    done = true;
    fxRegisterEffectClasses();
    FXClassRegistry::registerClass("class FXSprite", &FXSprite::create);
    // Takes a copy of the FXEffect table, so fxRegisterEffectClasses must have run; later
    // additions to that table do not show up here.
    fxPropertyTable("class FXSprite") = FXPropertyTable(fxPropertyTable("class FXEffect"));
}

static const bool spritesRegistered = (fxRegisterSpriteClasses(), true);
