// Effect scenes: the container that is drawn every frame, with its layers, its scene material,
// the camera position and clip planes of the frame and the lights gathered during it; and the
// lightweight copy of a scene's layers made for one use.
#pragma once

#include <vector>

#include "foundation/Effects/FXObject.h"

namespace ZEMA {
class PNode;
class PCameraNode;
struct PMatrix4;
}

class FXMaterial;

// One gathered light as the light shaders read it.
struct FXLightRecord {
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float falloff = 1.0f;
    float contrast = 1.0f;
    float brightness = 1.0f;
    float lineMode = 0.0f;
    float lineLength = 0.0f;
    FXVec3 position;
    FXVec3 direction{0.0f, 0.0f, 1.0f};
    float currentSize = 256.0f;
};

class FXScene : public FXEffect {
public:
    enum PassKind : int32_t { PassPlain = 0, PassSimple = 1, PassDistort = 2, PassPost = 3, PassLight = 4 };

    FXScene();
    ~FXScene() override;

    static void create(FXRef<FXSeriable>* out);

    const char* className() const override { return "class FXScene"; }
    void writeProperties(TiXmlElement* element) override;
    void readProperties(TiXmlElement* element) override;
    const FXPropertyTable& getProperties() override;
    void setActive(bool value) override;
    void removeAllChildren() override;
    void addChild(FXEffect* effect) override;
    void removeChild(FXEffect* effect) override;
    void render(void* argument) override;
    void renderPass(void* camera, void* argument) override;
    void drawOutline(void* camera, void* argument) override;
    using FXEffect::drawOutline;
    void createInstance(FXRef<FXEffect>* out) override;
    void setRotation(const FXVec3& value) override;
    void setScale(const FXVec3& value) override;
    virtual bool containsLayer(FXEffect* effect);

    void renderPlainPass(void* context);
    void renderSimplePass(void* context);
    void renderDistortPass(void* context);
    void renderPostPass(void* context);
    void renderLightPass(void* context);

    // The largest material instance among the container's children: (left, top, right, bottom).
    static void getMaterialBounds(FXEffect* container, float* rectangle);

    const std::vector<FXRef<FXEffect>>& getLayers() const { return layers; }

    float frustum[6][4] = {};
    std::vector<FXLightRecord> lights;
    std::vector<FXRef<FXEffect>> layers;
    float cameraPosition[4] = {0.0f, 0.0f, 1147.0f, 0.0f};
    float reserved[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    int32_t passKind = PassPlain;
    int32_t serial = 0;
    int32_t lightCount = 0;
    FXLightRecord currentLight;
    FXRef<FXMaterial> material;
    float spriteFloor = 0.0f;

private:
    void runPass(int32_t kind, void* context);
};

class FXSceneInst : public FXEffect {
public:
    const char* className() const override { return "class FXSceneInst"; }
    const FXPropertyTable& getProperties() override;
    bool isSceneInstance() const override { return true; }
    void update() override;
    void renderPass(void* camera, void* argument) override;
    void drawOutline(void* camera, void* argument) override;
    using FXEffect::drawOutline;
    bool pick(FXEffect*, const FXVec3&, const FXVec3&, FXVec3*, FXEffect**, float*) override { return false; }
};

// Looks from eye at target with the given up direction.
void aimCameraNode(const FXVec3& up, const FXVec3& eye, ZEMA::PNode* node, const FXVec3& target);
// Makes the node's world transform equal the matrix.
void setNodeWorldTransform(ZEMA::PNode* node, const ZEMA::PMatrix4& matrix);
void setNodeWorldTransformFrom(ZEMA::PNode* node, const ZEMA::PMatrix4& matrix, const ZEMA::PMatrix4& parentWorld);

// The number the next constructed scene takes.
int32_t fxNextSceneSerial();
