/*
 * Turns a scene into the final picture through a fixed chain of passes, using textures and
 * materials made when the process-wide pipeline object is constructed. Colour, position and normal
 * are written first and read by the light pass, whose second output feeds the blur. The composite
 * joins colour, light and blur, adds the particles, and is drawn to the back buffer last. The
 * scene draws its layers through its own pass methods, while render() sets targets and device
 * state around those calls. Each target must be filled before a later pass samples it, so the
 * passes cannot be reordered freely.
 */
#include "foundation/Effects/FXPipeline.h"

#include <cmath>

#include "engine/core/PDatabase.h"
#include "engine/core/PObject.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PShaderPass.h"
#include "engine/materials/PShaderPassStates.h"
#include "engine/materials/PTexelFormat.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PRenderInterface.h"
#include "foundation/Effects/FXMaterial.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXShader.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/Scene.h"

using namespace ZEMA;

FXRef<FXMaterial> lightMaterial;

static FXPipeline* g_pipeline = nullptr;
// Zero means not set, for each dimension on its own.
static uint32_t g_width = 0, g_height = 0;

FXPipeline* FXPipeline::instance() { return g_pipeline; }

// An existing pipeline is returned as it is and the new name is ignored. A null name becomes an
// empty one, because a std::string cannot be built from a null pointer.
FXPipeline* FXPipeline::create(const char* pipelineName)
{
    if (!g_pipeline)
        g_pipeline = new FXPipeline(pipelineName ? pipelineName : "");
    return g_pipeline;
}

// The global is cleared before the delete, so code that calls instance() during teardown gets null
// instead of a half-destroyed pipeline.
void FXPipeline::destroy()
{
    FXPipeline* pipeline = g_pipeline;
    g_pipeline = nullptr;
    delete pipeline;
}

// Only stores the numbers. Existing targets keep their size, and the new one counts the next time
// createTargets() runs.
void FXPipeline::setRenderSize(uint32_t width, uint32_t height)
{
    g_width = width;
    g_height = height;
}

static void renderSize(uint32_t* width, uint32_t* height)
{
    // Each dimension falls back separately: 800 x 0 set with an application of 1920 x 1080 gives
    // 800 x 1080. With nothing set and no application both are 0, and createTargets() then makes
    // no textures.
    IEngine* app = IEngine::published();
    *width = g_width ? g_width : (app ? app->renderWidth : 0);
    *height = g_height ? g_height : (app ? app->renderHeight : 0);
}

FXPipeline::FXPipeline(const char* pipelineName) : name(pipelineName)
{
    // A new pipeline is published before its materials are made: the scene materials it makes
    // look it up, and a second one must never be started from inside the first.
    g_pipeline = this;
    createTargets();
}

FXPipeline::~FXPipeline()
{
    release();
    // The test matters because destroy() has already cleared the global, and because the public
    // constructor lets a later pipeline replace it; that one must stay published.
    if (g_pipeline == this)
        g_pipeline = nullptr;
}

// On every failure *out is null and the result is false, so a caller may ignore the result and
// test the pointer. On success the caller owns the texture and must delete it.
bool FXPipeline::createRenderTarget(PDatabase* database, PTexture** out, const char* objectName, const char* format,
                                    uint32_t width, uint32_t height)
{
    *out = nullptr;
    PUniqueName unique(database, "%s", objectName);
    if (!unique.name())
        return false;
    PResult result = P_OK;
    auto* texture = static_cast<PTexture*>(database->createNewObject(&PTexture::s_typeRecord, unique.name(), &result));
    if (!texture)
        return false;
    if (texture->makeRenderTarget(width, height, findTexelFormat(format), PTexture::FILTER_NEAREST) != P_OK) {
        // The object already exists in the database at this point, so it has to be deleted here or
        // nobody would hold a pointer to it.
        delete texture;
        return false;
    }
    // Nearest filtering returns stored texels unmixed. Position and normal targets hold data
    // rather than pictures, and a blend across an edge would describe a point on neither surface.
    texture->setMinFilter(PTexture::FILTER_NEAREST);
    texture->setMagFilter(PTexture::FILTER_NEAREST);
    *out = texture;
    return true;
}

void FXPipeline::createTargets()
{
    fxClock = 0.0f;
    uint32_t width = 0, height = 0;
    renderSize(&width, &height);
    {
        // The inner block ends the lock before any material is loaded; the light sphere further
        // down takes a new one.
        PDatabaseLock lock(presentationDatabase(), false);
        if (lock && width && height) {
            struct Spec {
                const char* name;
                const char* format;
                bool half;
            };
            // Indexed by the Target enum, so the rows must stay in exactly that order. Swapping
            // two rows would give a pass a texture of the wrong format or size.
            static const Spec specs[TARGET_COUNT] = {
                {"DepthBuffer", "depth24", false}, {"PosBuffer", "f32", false},       {"NormalBuffer", "u8x4", false},
                {"PreFinalBuffer", "u8x4", false}, {"ColorBuffer", "u8x4", false},    {"LightBuffer", "u8x4", false},
                {"ParticleBuffer", "u8x4", false}, {"BlurPing", "u8x4", true},        {"BlurPong", "u8x4", true},
                {"BlurPre", "u8x4", false}};
            // Halving is integer division: a width of 1281 gives blur targets 640 wide. A target
            // that fails stays null and the others are still made.
            for (int i = 0; i < TARGET_COUNT; ++i)
                createRenderTarget(lock.get(), &targets[i], specs[i].name, specs[i].format,
                                   specs[i].half ? width / 2 : width, specs[i].half ? height / 2 : height);
        }
    }
    currentMaterial.set(new FXMaterial());
    currentMaterial->name = name + "Scene";
    glowMaterial.set(new FXMaterial());
    flatMaterial.set(new FXMaterial());
    finalMaterial.set(new FXMaterial());
    FXEditSetup::get("Data/CellPost.fx");
    FXEditSetup* glow = FXEditSetup::get("Data/Glow.fx");
    FXEditSetup* lit = FXEditSetup::get("Data/LitScene.fx");
    FXEditSetup::get("Data/Clear.fx");
    FXEditSetup* flat = FXEditSetup::get("Data/Flat.fx");
    FXEditSetup* final = FXEditSetup::get("Data/Final.fx");
    finalMaterial->applyEditSetup(final);
    glowMaterial->applyEditSetup(glow);
    currentMaterial->applyEditSetup(lit);
    flatMaterial->applyEditSetup(flat);
    // The flat material adds to its target by default, which lets the composite lay particles over
    // the finished image. The glow pass switches this off for one plain copy and must switch it
    // back on.
    if (PShaderPass* pass = flatMaterial->shader && flatMaterial->shader->shaderGroup
                                ? flatMaterial->shader->shaderGroup->getPass(0)
                                : nullptr)
        pass->setBlend(true, P_BLEND_ONE, P_BLEND_ONE);
    FXEditSetup::get("Data/Plain.fx");
    FXRef<FXEffect> loaded;
    FXEffect::loadFile(&loaded, "data/light.material");
    // A file that fails to load or holds another kind of effect leaves lightMaterial null, so
    // every use of it is guarded.
    lightMaterial.set(dynamic_cast<FXMaterial*>(loaded.get()));
    if (lightMaterial) {
        PDatabaseLock lock(presentationDatabase(), false);
        if (lock)
            lightMaterial->buildSphereRenderData(lock.get());
    }
    FXTexture::load(&flatNormalTexture, "Data/flatnormal.dds");
}

// May run more than once, since it is public and the destructor calls it again: references reset
// to null and the target pointers are nulled. lightMaterial is a global, so it would outlive the
// pipeline if it were not reset here.
void FXPipeline::release()
{
    FXEditSetup::clearCache();
    lightMaterial.reset();
    FXEditSetup::clearCache();
    glowMaterial.reset();
    currentMaterial.reset();
    flatMaterial.reset();
    finalMaterial.reset();
    flatNormalTexture.reset();
    PDatabaseLock lock(presentationDatabase(), false);
    for (PTexture*& target : targets) {
        if (lock)
            delete target;
        target = nullptr;
    }
}

namespace {

// Names a pass for frame captures; closed however the pass ends.
struct PassEvent {
    // The destructor ends the event, so the object's scope has to match the extent of the pass.
    PassEvent(PRenderInterface* ri, const char* text) : ri(ri) { ri->beginEvent(text); }
    ~PassEvent() { ri->endEvent(); }
    PRenderInterface* ri;
};

// Null when any link from material to shader group is absent; callers test the result before
// setting pass state.
PShaderPass* firstPass(FXMaterial* material)
{
    if (!material || !material->shader || !material->shader->shaderGroup)
        return nullptr;
    return material->shader->shaderGroup->getPass(0);
}

void bindTarget(FXMaterial* material, const char* parameter, PTexture* texture)
{
    if (material && material->shader)
        material->shader->bindTexture(parameter, texture);
}

void setVector(FXMaterial* material, const char* parameter, float x, float y, float z, float w)
{
    if (material && material->shader)
        material->shader->setParameterByName(parameter, x, y, z, w);
}

void draw(FXMaterial* material, PCameraNode* camera, FXScene* scene)
{
    if (material)
        material->renderPass(camera, scene);
}

// Called once a pass has bound its targets and before it clears or draws.
void prepare(PRenderInterface* ri) { ri->resetDevice(); }

// Uses the texture's own size, which matters when moving between full-size and half-size targets.
// A target that was never created leaves the viewport as it was.
void viewportOf(PRenderInterface* ri, PTexture* texture)
{
    if (texture)
        ri->setViewport(0, 0, static_cast<int32_t>(texture->width()), static_cast<int32_t>(texture->height()));
}

} // namespace

// Does nothing without a scene or a render interface. Both checks come before any state is
// changed, so the early return has nothing to restore.
void FXPipeline::render(FXScene* scene, PCameraNode* camera)
{
    PRenderInterface* ri = fxRenderInterface();
    if (!scene || !ri)
        return;
    // A scene with its own material replaces the pipeline's for this frame only. The extra
    // reference keeps the old material alive until it is put back at the end.
    FXRef<FXMaterial> kept = currentMaterial;
    if (scene->material)
        currentMaterial = scene->material;
    IEngine* app = IEngine::published();
    // Advances once per rendered scene, so two scenes drawn in one frame move the clock by two
    // frame times. Without an application it stands still.
    fxClock += app ? app->frameTime : 0.0f;
    ri->setAlphaToCoverage(false, 0);
    FXMaterial* current = currentMaterial.get();

    {
        PassEvent event(ri, "ColorPosNorm(FX)");
        // With no depth buffer bound, drawing order decides what covers what: layers first, in
        // list order, then the world layer.
        ri->setDepthStencilTarget(nullptr, 0, 0);
        scene->lightCount = 0;
        ri->setBlendFunc(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
        ri->setAlphaTest(false, P_COMPARE_ALWAYS, 0.0f);
        ri->setDepthWrite(false);
        // Three targets are bound together so that one draw of the geometry can write colour,
        // position and normal at once.
        ri->setRenderTarget(0, targets[ColorBuffer], 0, 0);
        ri->setRenderTarget(1, targets[PosBuffer], 0, 0);
        ri->setRenderTarget(2, targets[NormalBuffer], 0, 0);
        prepare(ri);
        scene->renderPlainPass(camera);
        if (worldScene && app && app->mainCamera)
            renderSceneFast(app->mainCamera, ri, reinterpret_cast<PNode*>(worldScene->root));
        // Position and normal are sampled by the light pass, and Direct3D 9 does not allow a
        // texture to be read while it is still bound as a render target.
        ri->setRenderTarget(1, nullptr, 0, 0);
        ri->setRenderTarget(2, nullptr, 0, 0);
        ri->setBlendFunc(false, P_BLEND_ONE, P_BLEND_ZERO);
    }
    {
        PassEvent event(ri, "LightPass(FX)");
        ri->setRenderTarget(1, nullptr, 0, 0);
        ri->setRenderTarget(2, nullptr, 0, 0);
        ri->setDepthStencilTarget(targets[DepthBuffer], 0, 0);
        ri->setBlendFunc(true, P_BLEND_ONE, P_BLEND_ONE);
        ri->setDepthWrite(true);
        if (PShaderPass* pass = firstPass(current))
            pass->setBlend(true, P_BLEND_ONE, P_BLEND_ONE);
        // Two outputs: LightBuffer goes straight to the composite, BlurPre is the source image of
        // the glow blur.
        ri->setRenderTarget(0, targets[LightBuffer], 0, 0);
        ri->setRenderTarget(1, targets[BlurPre], 0, 0);
        if (current && current->shader) {
            bindTarget(current, "targetNormal", targets[NormalBuffer]);
            bindTarget(current, "targetColor", targets[ColorBuffer]);
            bindTarget(current, "targetPosition", targets[PosBuffer]);
        }
        prepare(ri);
        ri->clear(PRenderInterface::CLEAR_COLOUR | PRenderInterface::CLEAR_DEPTH | PRenderInterface::CLEAR_STENCIL);
        ri->setBlendFunc(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE);
        ri->setAlphaTest(false, P_COMPARE_ALWAYS, 0.0f);
        ri->setDepthTest(false, P_COMPARE_ALWAYS);
        PStencilFace off;
        off.function = P_COMPARE_ALWAYS;
        ri->setStencil(false, off);
        scene->renderLightPass(camera);
        ri->setDepthTest(true, P_COMPARE_LESS);
        // Additive blending lets the contributions of overlapping lights sum up in the light
        // target.
        ri->setBlendFunc(true, P_BLEND_ONE, P_BLEND_ONE);
        // Bounded by both the counter and the list length, so a count larger than the list cannot
        // read past its end.
        for (int32_t i = 0; i < scene->lightCount && i < static_cast<int32_t>(scene->lights.size()); ++i) {
            ri->clear(PRenderInterface::CLEAR_DEPTH | PRenderInterface::CLEAR_STENCIL);
            // The record is copied into the scene, which both draws below receive as their
            // argument. The reference then points at that copy and does not depend on the list
            // staying unchanged.
            scene->currentLight = scene->lights[static_cast<size_t>(i)];
            const FXLightRecord& light = scene->currentLight;
            FXVec3 centre = light.position;
            // Moves the centre half of currentSize along the direction, whatever the vector's
            // length: direction (0, 2, 0) and size 100 give a factor of 25 and a shift of (0, 50,
            // 0). A zero direction would divide by zero, so it leaves the centre alone.
            if (light.lineMode > 0.5f) {
                const FXVec3 d = light.direction;
                const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                if (length > 0.0f)
                    centre = centre + d * (light.currentSize * 0.5f / length);
            }
            const float size = light.lineMode >= 0.5f ? light.lineLength / 128.0f : light.currentSize / 256.0f;
            if (lightMaterial) {
                // Effect units are divided by 256 and y is flipped: a centre of (512, 256, 0) is
                // placed at (2, -1, 0).
                lightMaterial->setPosition({centre.x / 256.0f, -centre.y / 256.0f, centre.z / 256.0f});
                lightMaterial->setScale({size, size, 1.0f});
            }
            // First half of the light: the volume is drawn with colour writes off and leaves only
            // a stencil value of 1. All three operations are REPLACE, so covered pixels are marked
            // even where the depth test fails.
            ri->setColourMask(false, false, false, false, 0);
            PStencilFace mark;
            mark.function = P_COMPARE_ALWAYS;
            mark.reference = 1;
            mark.fail = mark.depthFail = mark.pass = P_STENCIL_REPLACE;
            ri->setStencil(true, mark);
            if (PShaderPass* pass = firstPass(lightMaterial.get()))
                pass->setStencil(true, P_COMPARE_ALWAYS, 1, 0xFFFFFFFFu, P_STENCIL_REPLACE, P_STENCIL_REPLACE,
                                 P_STENCIL_REPLACE, 0xFFFFFFFFu);
            if (lightMaterial)
                lightMaterial->renderPass(camera, scene);
            ri->setColourMask(true, true, true, true, 0);
            // Second half: the scene material is drawn, but only pixels holding 1 pass, which
            // confines the shading to this light's volume. Device and material pass get the same
            // test; change them together.
            PStencilFace test;
            test.function = P_COMPARE_EQUAL;
            test.reference = 1;
            ri->setStencil(true, test);
            if (PShaderPass* pass = firstPass(current))
                pass->setStencil(true, P_COMPARE_EQUAL, 1, 0xFFFFFFFFu, P_STENCIL_KEEP, P_STENCIL_KEEP, P_STENCIL_KEEP,
                                 0xFFFFFFFFu);
            if (current)
                current->drawDirect(camera, scene);
            // Marks must not survive into the next light, or it would also shade this one's
            // pixels.
            ri->clear(PRenderInterface::CLEAR_STENCIL);
        }
        scene->lightCount = 0;
        ri->setDepthTest(false, P_COMPARE_ALWAYS);
        ri->setStencil(false, off);
    }
    {
        PassEvent event(ri, "GlowPass(FX)");
        if (PShaderPass* pass = firstPass(current))
            pass->setBlend(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
        ri->setBlendFunc(false, P_BLEND_ONE, P_BLEND_ZERO);
        ri->setAlphaTest(false, P_COMPARE_ALWAYS, 0.0f);
        ri->setDepthStencilTarget(nullptr, 0, 0);
        ri->setRenderTarget(0, targets[BlurPong], 0, 0);
        ri->setRenderTarget(1, nullptr, 0, 0);
        viewportOf(ri, targets[BlurPong]);
        prepare(ri);
        ri->clear(PRenderInterface::CLEAR_COLOUR);
        viewportOf(ri, targets[BlurPong]);
        PShaderPass* flatPass = firstPass(flatMaterial.get());
        // The first draw must replace the contents of BlurPong rather than add to them, so
        // blending is off for this copy only.
        if (flatPass)
            flatPass->setBlend(false, P_BLEND_ONE, P_BLEND_ONE);
        bindTarget(flatMaterial.get(), "targetFlat", targets[BlurPre]);
        draw(flatMaterial.get(), camera, scene);
        if (flatPass)
            flatPass->setBlend(true, P_BLEND_ONE, P_BLEND_ONE);
        // Six draws bounce the image between the two half-size targets, with vBloom.x running 1,
        // 2, 3, 4, 5, 6. Each round ends in BlurPong, which the composite reads, so an odd number
        // of draws would leave the result in the wrong texture.
        for (int k = 1; k <= 3; ++k) {
            ri->setRenderTarget(0, targets[BlurPing], 0, 0);
            prepare(ri);
            bindTarget(glowMaterial.get(), "targetGlow", targets[BlurPong]);
            setVector(glowMaterial.get(), "vBloom", static_cast<float>(2 * k - 1), 0, 0, 0);
            viewportOf(ri, targets[BlurPing]);
            draw(glowMaterial.get(), camera, scene);
            ri->setRenderTarget(0, targets[BlurPong], 0, 0);
            prepare(ri);
            bindTarget(glowMaterial.get(), "targetGlow", targets[BlurPing]);
            setVector(glowMaterial.get(), "vBloom", static_cast<float>(2 * k), 0, 0, 0);
            viewportOf(ri, targets[BlurPing]);
            draw(glowMaterial.get(), camera, scene);
        }
    }
    {
        // Particles get a cleared target of their own and are added to the picture after lighting
        // and glow, so neither affects them.
        PassEvent event(ri, "Particle Pass(FX)");
        ri->setDepthStencilTarget(nullptr, 0, 0);
        ri->setRenderTarget(0, targets[ParticleBuffer], 0, 0);
        viewportOf(ri, targets[ParticleBuffer]);
        prepare(ri);
        ri->clear(PRenderInterface::CLEAR_COLOUR);
        scene->renderSimplePass(camera);
    }
    {
        PassEvent event(ri, "PreFinalPass(FX)");
        ri->setDepthStencilTarget(nullptr, 0, 0);
        ri->setRenderTarget(0, targets[PreFinalBuffer], 0, 0);
        viewportOf(ri, targets[PreFinalBuffer]);
        prepare(ri);
        ri->clear(PRenderInterface::CLEAR_COLOUR);
        setVector(flatMaterial.get(), "AmbientColor", 1, 1, 1, 1);
        // Ambient colour and glow strength belong to the scene's material, but the composite uses
        // finalMaterial, so the values are copied across each frame. A missing parameter gives
        // index -1 and leaves the value at 0.
        float ambient[4] = {0, 0, 0, 0};
        float sceneness = 0.0f;
        if (current && current->shader && current->shader->shaderInstance) {
            FXShader* s = current->shader.get();
            const int32_t a = s->findParameter("AmbientColor");
            if (PShaderParameterValue* value = a >= 0 ? s->shaderInstance->getValue(static_cast<uint32_t>(a)) : nullptr)
                for (int i = 0; i < 4; ++i)
                    ambient[i] = value->payload.floats[i];
            const int32_t g = s->findParameter("Sceneness");
            if (PShaderParameterValue* value = g >= 0 ? s->shaderInstance->getValue(static_cast<uint32_t>(g)) : nullptr)
                sceneness = value->payload.floats[0];
        }
        setVector(finalMaterial.get(), "AmbientColor", ambient[0], ambient[1], ambient[2], ambient[3]);
        bindTarget(finalMaterial.get(), "targetColor", targets[ColorBuffer]);
        bindTarget(finalMaterial.get(), "targetLight", targets[LightBuffer]);
        bindTarget(finalMaterial.get(), "targetBlur", targets[BlurPong]);
        if (finalMaterial && finalMaterial->shader && finalMaterial->shader->shaderInstance) {
            const int32_t g = finalMaterial->shader->findParameter("globalGlow");
            if (g >= 0)
                finalMaterial->shader->shaderInstance->setFloatParameter(static_cast<uint32_t>(g), sceneness);
        }
        // Three steps on the same target, in this order: the composite, the particles added
        // through the flat material, then the post layers on top.
        draw(finalMaterial.get(), camera, scene);
        bindTarget(flatMaterial.get(), "targetFlat", targets[ParticleBuffer]);
        draw(flatMaterial.get(), camera, scene);
        scene->renderPostPass(camera);
        scene->lightCount = 0;
    }
    {
        PassEvent event(ri, "Final FinalPass(FX)");
        ri->setBlendFunc(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
        ri->setDepthStencilTarget(nullptr, 0, 0);
        // A null target selects the back buffer, which also frees PreFinalBuffer to be sampled by
        // the draw below.
        ri->setRenderTarget(0, nullptr, 0, 0);
        prepare(ri);
        ri->clear(PRenderInterface::CLEAR_COLOUR);
        setVector(flatMaterial.get(), "AmbientColor", 1, 1, 1, 1);
        bindTarget(flatMaterial.get(), "targetFlat", targets[PreFinalBuffer]);
        draw(flatMaterial.get(), camera, scene);
        ri->setDepthTest(false, P_COMPARE_ALWAYS);
        // Declared after the outer event, so it is destroyed first and the two close in nested
        // order. These layers go over the copied image and are not part of PreFinalBuffer.
        PassEvent nested(ri, "NormalParticles(FX)");
        scene->renderDistortPass(camera);
    }
    ri->setDepthStencilTarget(nullptr, 0, 0);
    // Without this the scene's material would stay on the pipeline, and later scenes that have
    // none of their own would be drawn with it.
    currentMaterial = kept;
}
