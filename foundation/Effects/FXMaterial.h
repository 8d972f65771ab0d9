// Effect materials: a shader and a small piece of engine render data (a textured quad, or a coarse
// sphere on request) hung under a scene node of its own; and the placed uses of a material.
#pragma once

#include "foundation/Effects/FXObject.h"

namespace ZEMA {
class PDatabase;
class PNode;
class PRenderDataSource;
class PRenderIndexSource;
class PRenderStreamInstance;
class PSegmentSet;
class PRenderNode;
class PRenderInterface;
class PCameraNode;
}

class FXScene;
class FXShader;
class FXEditSetup;
class FXMaterialInst;

class FXMaterial : public FXEffect {
public:
    FXMaterial();
    ~FXMaterial() override;

    static void create(FXRef<FXSeriable>* out);

    const char* className() const override { return "class FXMaterial"; }
    void writeProperties(TiXmlElement* element) override;
    void readProperties(TiXmlElement* element) override;
    const FXPropertyTable& getProperties() override;
    void renderPass(void* camera, void* argument) override;
    void createInstance(FXRef<FXEffect>* out) override;
    void setPosition(const FXVec3& value) override;
    void setScale(const FXVec3& value) override;
    virtual void drawDirect(void* context, FXScene* scene);

    // 0, or the engine result of the first failing step (13 when the index source cannot be made).
    int32_t buildQuadRenderData(ZEMA::PDatabase* database);
    int32_t buildSphereRenderData(ZEMA::PDatabase* database);
    void releaseRenderData();
    void setShader(FXShader* value);
    void applyEditSetup(FXEditSetup* setup);

    FXRef<FXMaterialInst> previewInstance;
    ZEMA::PDatabase* database = nullptr;
    ZEMA::PRenderNode* renderNode = nullptr;
    ZEMA::PSegmentSet* segmentSet = nullptr;
    ZEMA::PRenderDataSource* dataSource = nullptr;
    ZEMA::PRenderIndexSource* indexSource = nullptr;
    ZEMA::PRenderStreamInstance* streamInstance = nullptr;
    bool built = false;

private:
    int32_t buildRenderData(ZEMA::PDatabase* database, bool sphere);
    void bindStreamShader();
};

class FXMaterialInst : public FXInstance {
public:
    static void create(FXRef<FXSeriable>* out);
    const char* className() const override { return "class FXMaterialInst"; }
    void writeProperties(TiXmlElement* element) override;
    void readProperties(TiXmlElement* element) override;
    const FXPropertyTable& getProperties() override;
    void renderPass(void* camera, void* argument) override;
};

// The render interface effects draw through: the application's unless one is set (tests, tools).
ZEMA::PRenderInterface* fxRenderInterface();
void setFxRenderInterface(ZEMA::PRenderInterface* renderInterface);
