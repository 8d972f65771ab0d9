// Effect textures, shaders and the shader edit set-ups: a pair of shader programs with the engine
// shader group and instance made from them, the named parameters effects set by name, the shared
// textures those parameters name and the set-up files that say what a shader offers.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Effects/FXObject.h"

namespace ZEMA {
class PDatabase;
class PShaderGroup;
class PShaderInstance;
class PTexture;
}

class FXScene;

class FXTexture : public SmartType {
public:
    ~FXTexture() override;
    static FXTexture* find(const char* path);
    static void load(FXRef<FXTexture>* out, const char* path);
    static size_t liveCount();

    char name[256] = {};
    ZEMA::PTexture* texture = nullptr;
};

struct FXShaderParam {
    char name[261] = {};
    char texturePath[261] = {};
    FXRef<FXTexture> texture;
    float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t type = 0;
};

class FXEditSetup : public SmartType {
public:
    static FXEditSetup* get(const char* path);
    bool load(const char* path);
    bool loadText(const char* text, const char* path);
    static void applyDefaults(FXEditSetup* setup, FXShaderParam* parameter);
    // Empties the cache (the pipeline's release).
    static void clearCache();

    char filter[256] = {};
    char passType[256] = {};
    char name[256] = {};
    char path[256] = {};
    char vertexShader[256] = {};
    char pixelShader[256] = {};
    std::vector<FXPropertyDesc> uiData;
};

class FXShader : public SmartType {
public:
    // The engine's parameter kind of a texture.
    static constexpr int32_t TEXTURE_KIND = 3;

    FXShader();
    ~FXShader() override;

    virtual void update(FXScene* scene);
    virtual void updateFrameParameters(void* camera, FXScene* scene);

    void setPixelProgram(const char* path);
    void setVertexProgram(const char* path);
    void createInstance(const char* groupName);
    void setEditSetup(FXEditSetup* setup);
    void bindParameters();
    void writeElements(TiXmlElement* element);
    void readElements(TiXmlElement* element);
    static void updateCameraParameters(ZEMA::PShaderInstance* instance, FXShader* shader);
    void getTextureHalfSize(float* width, float* height);
    void setParameterByName(const char* name, float x, float y, float z, float w);
    // The instance parameter index of a name through the parameter index; -1 when absent.
    int32_t findParameter(const char* name) const;
    // Binds a texture to the named parameter unless it already holds it.
    void bindTexture(const char* name, ZEMA::PTexture* texture);
    // Name cleared, instance deleted, programs dropped.
    void resetShader();
    FXShaderParam* findEntry(const char* name);

    char name[256] = {};
    std::vector<FXShaderParam> parameters;
    FXRef<FXEditSetup> editSetup;
    char pixelProgram[261] = {};
    char vertexProgram[261] = {};
    ZEMA::PShaderGroup* shaderGroup = nullptr;
    ZEMA::PShaderInstance* shaderInstance = nullptr;
    const char* timeParameter = nullptr;

    struct Slot {
        int32_t index;
        int32_t hash;
    };
    std::vector<Slot> parameterIndex{Slot{0, -1}};
};
