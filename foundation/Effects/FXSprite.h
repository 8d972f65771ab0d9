// Sprites in effect trees and the depth-aware lighting shader world sprites are drawn with.
#pragma once

#include <cstdint>

#include "foundation/Effects/FXObject.h"

class Sprite;
class FXScene;
class FXShader;
struct ManagedSpriteRecord;

class FXSprite : public FXEffect {
public:
    FXSprite();
    ~FXSprite() override;
    static void create(FXRef<FXSeriable>* out);

    const char* className() const override { return "class FXSprite"; }
    const FXPropertyTable& getProperties() override;
    void writeProperties(TiXmlElement* element) override;
    void readProperties(TiXmlElement* element) override;
    void renderPass(void* camera, void* argument) override;

    void loadSprite(const char* path);
    void reloadSprite();
    void releaseSprite();
    void initDefaultSprite();

    FXRef<FXShader> depthShader;
    char spritePath[260] = {};
    Sprite* sprite = nullptr;
};

// A sprite on another layer than 1, or the prologue portal, is scenery ("doodad").
bool isDoodadSprite(const Sprite* sprite);
// Null for a null sprite.
void makeSpriteDepthShader(Sprite* sprite, FXRef<FXShader>* out);
// One manager record: the depth shader made and its camera parameters set.
void prepareWorldSpriteRecord(ManagedSpriteRecord* record, float nearPlane, float farPlane);
// One manager record's per-frame parameters in the plain pass of the scene.
void bindWorldSpriteRecord(ManagedSpriteRecord* record, FXScene* scene, float nearPlane, float farPlane);
// Releases the depth shader a record holds.
void releaseWorldSpriteRecord(ManagedSpriteRecord* record);
void fxRegisterSpriteClasses();
