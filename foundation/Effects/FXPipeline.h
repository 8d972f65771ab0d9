// The deferred effect passes: the current effect scene and the world layer drawn through
// screen-sized off-screen targets in six passes a frame (colour/position/normal, stencil-masked
// lights, a half-size glow blur, particles, a composite and the copy to the back buffer).
#pragma once

#include <string>

#include "foundation/Effects/FXObject.h"

namespace ZEMA {
class PCameraNode;
class PDatabase;
class PTexture;
}

class FXMaterial;
class FXScene;
class FXTexture;

class FXPipeline {
public:
    enum Target {
        DepthBuffer,
        PosBuffer,
        NormalBuffer,
        PreFinalBuffer,
        ColorBuffer,
        LightBuffer,
        ParticleBuffer,
        BlurPing,
        BlurPong,
        BlurPre,
        TARGET_COUNT
    };

    explicit FXPipeline(const char* name);
    ~FXPipeline();
    FXPipeline(const FXPipeline&) = delete;
    FXPipeline& operator=(const FXPipeline&) = delete;

    // The one pipeline of the process; null until the first effect scene is made.
    static FXPipeline* instance();
    static FXPipeline* create(const char* name);
    // The application's shutdown: destroys the pipeline and forgets it.
    static void destroy();
    // The target size; the application's render size unless set (tools and tests).
    static void setRenderSize(uint32_t width, uint32_t height);

    void createTargets();
    static bool createRenderTarget(ZEMA::PDatabase* database, ZEMA::PTexture** out, const char* objectName,
                                   const char* format, uint32_t width, uint32_t height);
    void render(FXScene* scene, ZEMA::PCameraNode* camera);
    void release();

    FXRef<FXMaterial> glowMaterial;
    FXRef<FXMaterial> currentMaterial;
    FXRef<FXMaterial> flatMaterial;
    FXRef<FXMaterial> finalMaterial;
    FXRef<FXTexture> flatNormalTexture;
    std::string name;
    ZEMA::PTexture* targets[TARGET_COUNT] = {};
};

// The material that draws the light volumes, made with the pipeline.
extern FXRef<FXMaterial> lightMaterial;
