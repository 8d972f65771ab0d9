/*
 * Builds and draws a full-frame quad whose colour and opacity come from a shader's gain parameter.
 * The factory hands out only a fully built cover, which starts hidden until setVisible is called.
 * Database objects are made and destroyed under the database's lock; lock and unlock give the
 * caller that same lock for its own changes.
 */
#include "BgEffectQuad.h"

#include "engine/core/PDatabase.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/renderdata/PRenderInterface.h"
#include "engine/scene/PRootNode.h"
#include "foundation/Presentation/QuadRenderer.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/TextOverlay/OverlayLayer.h"
#include "foundation/Util.h"

namespace {

class BgEffectQuad : public BgEffectCover {
public:
    ~BgEffectQuad() override
    {
        ZEMA::PDatabaseLock lock(layer.databaseId, false);
        if (quad) {
            // The shader and quad let go of the texture before it is released below.
            if (layer.shader) layer.shader->setTextureParameterByName("tex", layer.shader, nullptr);
            quad->setShader(nullptr);
            quad->setTexture(nullptr);
            QuadRenderer::destroy(quad);
        }
        releaseFadeTexture(texture);
        layer.releaseShader();
    }

    bool lock() override
    {
        // The pointer is kept for unlock, which does nothing if locking failed.
        held = ZEMA::PDatabase::lockDatabase(layer.databaseId, false);
        return held != nullptr;
    }
    void unlock() override
    {
        if (held) ZEMA::PDatabase::unlockDatabase(held);
        held = nullptr;
    }
    void setVisible(bool visible) override
    {
        if (quad) quad->setVisible(visible);
    }
    void setGain(float r, float g, float b, float a) override
    {
        if (layer.shader) layer.shader->setParameter("gain", r, g, b, a);
    }
    void render(ZEMA::PRenderInterface* renderInterface) override { layer.render(renderInterface, false); }

    bool build();

    OverlayLayer layer;
    ZEMA::PDatabase* held = nullptr;
    ZEMA::PTexture* texture = nullptr;
    Quad* quad = nullptr;
};

bool BgEffectQuad::build()
{
    ZEMA::PDatabaseLock guard(layer.createDatabase("BgEffectDatabase"), false);
    if (!layer.databaseId || !guard) {
        printAssert("false", ".\\BgEffect", "BgEffect::init", 191);
        return false;
    }
    ZEMA::PDatabase* database = guard.get();
    const bool wide = overlayIsWidescreen();
    const float t = wide ? 1.7777778f : 1.3333334f;
    // Outside widescreen the quad grows by a third to 2560 x 1440, placed at (-1280, -720); its
    // half height of 720 matches 540 * t. In widescreen it is 1920 x 1080 at (-960, -540). Both
    // are centred on the origin.
    const float k = wide ? 1.0f : 1.3333334f;
    if (!layer.createScene(database, wide ? 1.7777778f : 1.0f, 540.0f * t, -540.0f * t, -960.0f, 960.0f))
        return false;
    texture = createFadeTexture(database);
    if (!texture) return false;
    quad = QuadRenderer::create(database, layer.scene->root);
    if (!quad) return false;
    quad->setScale(1920.0f * k, 1080.0f * k, 0.0f);
    quad->setPosition(-960.0f * k, -540.0f * k, 0.0f);
    // A missing shader does not fail the build; setGain then has no effect.
    if (ZEMA::PShaderInstance* shader = layer.createShader(database, "SpriteShaderBGEffect")) {
        quad->setShader(shader);
        shader->setParameter("gain", 0.0f, 0.0f, 0.0f, 0.5f);
    }
    quad->setTexture(texture);
    quad->setVisible(false);
    return true;
}

}  // namespace

BgEffectCover* createBgEffectQuad()
{
    auto* cover = new BgEffectQuad();
    if (cover->build()) return cover;
    // The destructor also copes with a build that stopped halfway, since it checks for the quad
    // and shader first.
    delete cover;
    return nullptr;
}
