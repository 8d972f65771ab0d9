/*
 * Prints the shared overlay text with a fixed pool of quads, one slot per UTF-16 unit, all using
 * one font texture and one shader instance. The constructor makes the layer and the hidden quads;
 * update reads the shared text, places the glyphs and passes the text's alpha to the shader;
 * render then draws the layer over what is already in the target. Setup may stop early and leave
 * null members, so the later steps test each pointer they use.
 */
#include "TextOverlayScreen.h"

#include <algorithm>

#include "TextOverlay.h"
#include "engine/core/PDatabase.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PRenderInterface.h"
#include "engine/scene/PRootNode.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/QuadRenderer.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"
#include "foundation/Util.h"

namespace {
constexpr const char* kFontTexture = "res/fonts/basefont_steam/font.dds";
}

TextOverlayScreen::TextOverlayScreen(ZEMA::PRenderInterface*)
{
    font = BitmapFont::loadByIndex(FONT_INDEX);
    // Comes before the texture load and the lock, as both need the database id.
    layer.createDatabase("TextOverlayScreenDatabase");
    fontTexture = TextureManager_v2::load(kFontTexture, layer.databaseId, false);
    ZEMA::PDatabaseLock guard(layer.databaseId, false);
    if (!guard) {
        printAssert("false", ".\\GameStateMachine\\TextOverlayScreen", "TextOverlayScreen::TextOverlayScreen", 163);
        return;
    }
    ZEMA::PDatabase* database = guard.get();
    uint32_t width = 0, height = 0;
    overlayScreenSize(&width, &height);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // Ratio to a 16:9 screen: 1920 x 1080 gives about 1, 1280 x 1024 gives 1.25 / 1.7777778, about
    // 0.70. It only sizes the quads' first placement, which update replaces when it lays out text.
    const float r = aspect / 1.7777778f;
    if (!layer.createScene(database, aspect, 960.0f, -960.0f, -960.0f, 960.0f)) return;
    ZEMA::PShaderInstance* shader = layer.createShader(database, "SpriteShader2");
    // A missing font texture counts as 1 x 1, so the quads still get a usable scale.
    const float tw = fontTexture ? static_cast<float>(fontTexture->width()) : 1.0f;
    const float th = fontTexture ? static_cast<float>(fontTexture->height()) : 1.0f;
    for (Quad*& quad : quads) {
        quad = QuadRenderer::create(database, layer.scene->root);
        // The slot stays null when creation fails, which is why every loop over the pool tests its
        // entries.
        if (!quad) continue;
        quad->setScale(tw * r, th * r, 0.0f);
        quad->setPosition(-0.5f * r * tw, -0.5f * r * th, 3.0f);
        if (shader) quad->setShader(shader);
        quad->setTexture(fontTexture);
        quad->setVisible(false);
    }
    if (shader) {
        shader->setTextureParameterByName("tex", shader, fontTexture);
        // The quads share this instance, so one gain value sets the tint and alpha of the whole
        // text.
        shader->setParameter("gain", 1.0f, 1.0f, 1.0f, 1.0f);
    }
}

TextOverlayScreen::~TextOverlayScreen()
{
    {
        ZEMA::PDatabaseLock guard(layer.databaseId, false);
        for (Quad*& quad : quads) {
            if (!quad) continue;
            // Quads let go of the shader and texture first, because both are destroyed further
            // down while shared by the whole pool.
            quad->setShader(nullptr);
            quad->setTexture(nullptr);
            QuadRenderer::destroy(quad);
            quad = nullptr;
        }
        layer.releaseShader();
    }
    // Destroyed after the block above has ended and its lock is released.
    if (fontTexture) TextureManager_v2::destroy(fontTexture);
    if (font) BitmapFont::release(font);
}

void TextOverlayScreen::hideGlyph(Quad* quad)
{
    quad->setScale(1.0f, 1.0f, 1.0f);
    quad->setPosition(1.0f, 1.0f, 1.0f);
    quad->setVisible(false);
}

void TextOverlayScreen::update()
{
    ZEMA::PDatabaseLock guard(layer.databaseId, false);
    if (!guard) return;
    const TextOverlayText& shared = TextOverlay::sharedText();
    const std::u16string& text = shared.text;
    if (text.empty()) {
        // The pool still holds the glyphs of the previous text, so each one has to be hidden.
        for (Quad* quad : quads)
            if (quad) hideGlyph(quad);
        alpha = 0.0f;
        if (layer.shader) layer.shader->setParameter("gain", 1.0f, 1.0f, 1.0f, 0.0f);
        return;
    }
    if (font) {
        const float lineHeight = static_cast<float>(font->lineHeight);
        // Converts from reference pixels, with the origin at the top left and y downwards, to the
        // scene, with the origin in the centre and y upwards. The default (500, 500) becomes
        // (-460, 40).
        const float startX = static_cast<float>(shared.x) - 960.0f;
        float startY = 1080.0f - static_cast<float>(shared.y) - 540.0f;
        const auto lines = 1 + std::count(text.begin(), text.end(), u'\n');
        // Raises the first line by half the height of the lines below it. Three lines of height 40
        // start 40 higher, which puts the middle one on y.
        if (shared.blockCentring && lines > 1) startY += lineHeight * static_cast<float>(lines - 1) * 0.5f;
        float penX = startX, penY = startY;
        int32_t lineFirst = -1;
        float lineSum = 0.0f, firstAdvance = 0.0f;
        // Text beyond 256 units is cut off. Line breaks take a slot too and count towards that
        // limit.
        const int32_t count = static_cast<int32_t>(std::min<size_t>(text.size(), GLYPHS));
        for (int32_t i = 0; i < GLYPHS; ++i) {
            Quad* quad = quads[i];
            if (!quad) continue;
            // Slots past the end may still show glyphs of a longer text from an earlier frame.
            if (i >= count) {
                hideGlyph(quad);
                continue;
            }
            const char16_t c = text[static_cast<size_t>(i)];
            if (i > 0 && c == u'\n') {
                penX = startX;
                penY -= lineHeight;
                // The slot belongs to the line break and stays empty; the pen has already moved to
                // the start of the next line.
                quad->setVisible(false);
                continue;
            }
            const BitmapGlyph* record = font->findGlyph(c);
            // A character without a record gets height 0 but still advances the pen by whatever
            // the font reports.
            const float h = record ? static_cast<float>(record->height) : 0.0f;
            const float a = font->getAdvance(c);
            float gx = 0.0f, gy = 0.0f;
            font->getGlyphOffset(c, &gx, &gy);
            float u0 = 0.0f, u1 = 0.0f, v0 = 0.0f, v1 = 0.0f;
            font->getGlyphUV(c, &u0, &u1, &v0, &v1);
            // The quad's lower edge takes the glyph's lower texture row: the scene's y grows upwards,
            // the font sheet's v downwards, and the quad's rectangle does not flip v on its own.
            quad->setRect(u0, v1, u1 - u0, v0 - v1);
            quad->setScale(a, h, 0.0f);
            quad->setPosition(penX + gx, penY + gy - 0.5f * h, 1.0f);
            quad->setVisible(true);
            penX += a + gx;
            if (shared.lineCentring) {
                if (lineFirst < 0) {
                    lineFirst = i;
                    firstAdvance = a;
                }
                lineSum += a;
                // Looks one unit ahead because the line-break branch above leaves the loop body
                // before it could shift the finished line. The test against count also closes a
                // last line or one cut off at the limit.
                const bool lineEnds = i + 1 >= count || text[static_cast<size_t>(i) + 1] == u'\n';
                if (lineEnds) {
                    // The first glyph's own x is part of the shift, so shared.x cancels out. With
                    // advances 20 and 30 and no offsets, the glyphs at -460 and -440 are shifted
                    // by -425 and end at -35 and -15. lineFirst is set only after the null test,
                    // so its quad exists.
                    const float shift = quads[lineFirst]->getPosition()[0] + 0.5f * lineSum + 0.5f * firstAdvance;
                    for (int32_t q = lineFirst; q <= i; ++q) {
                        if (!quads[q]) continue;
                        const float* p = quads[q]->getPosition();
                        quads[q]->setPosition(p[0] - shift, p[1], p[2]);
                    }
                    // Marks that no line is open, so the next glyph starts a new sum.
                    lineFirst = -1;
                    lineSum = 0.0f;
                }
            }
        }
    }
    alpha = shared.alpha;
    if (layer.shader) layer.shader->setParameter("gain", 1.0f, 1.0f, 1.0f, shared.alpha);
}

void TextOverlayScreen::render(ZEMA::PRenderInterface* renderInterface)
{
    if (!renderInterface) return;
    renderInterface->beginScene(0);
    renderInterface->setRenderTarget(0, nullptr, 0, 0);
    // Only depth is cleared: the picture below stays, while depth left from earlier drawing cannot
    // hide the text, which is drawn with the depth test on.
    renderInterface->clear(ZEMA::PRenderInterface::CLEAR_DEPTH);
    layer.render(renderInterface, true);
    renderInterface->endScene();
}

int32_t TextOverlayScreen::visibleGlyphs() const
{
    int32_t shown = 0;
    // Spaces count as shown, since update makes their quads visible; line breaks and unused slots
    // do not.
    for (const Quad* quad : quads)
        if (quad && quad->visible) ++shown;
    return shown;
}
