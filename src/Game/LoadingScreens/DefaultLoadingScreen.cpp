/*
 * Builds a small scene in its own database and runs two separate state machines over it: the fade
 * of the cover and the cycle of tips. The constructor loads the textures and places the quads,
 * show() and hide() start a fade, and update() carries the fade, the tip and the icon's turn
 * forward by the frame time; render() just draws the result. Scene changes are made under a
 * PDatabaseLock, and the quad pointers are tested because the constructor can return before
 * creating them. A fade starts only from a settled state: show() needs the cover fully closed,
 * hide() needs it fully open.
 */
#include "DefaultLoadingScreen.h"

#include <algorithm>

#include "engine/core/PDatabase.h"
#include "engine/core/PObject.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PRenderInterface.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/Presentation/QuadRenderer.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"
#include "foundation/TextOverlay/TextOverlay.h"
#include "foundation/Util.h"

namespace {

// Used twice: as the wait before the first tip and as the time a tip stays at full opacity. The
// fades take one second each on top, so a tip lasts about 1 + 5 + 1 seconds.
constexpr float kTipShowSeconds = 5.0f;
constexpr float kFadeSeconds = 0.25f;
// Longest frame time the spin accepts. After a one-second stall the icon moves on by 0.0625 * 45,
// about 2.8 degrees, instead of jumping.
constexpr float kSpinStepCap = 0.0625f;
// Pi / 4 radians, scaled by the frame time in update(): 45 degrees a second, so a full turn takes
// eight seconds.
constexpr float kQuarterTurn = 0.7853982f;
constexpr int32_t kTipCount = 10;
constexpr int32_t kFirstTipId = 715;
// This index would give text 715 + 6 = 721; nextTip() swaps in kKeyboardTipId unless the device
// kind is kPadDeviceKind.
constexpr int32_t kPadTipIndex = 6;
constexpr int32_t kKeyboardTipId = 770;
constexpr int32_t kPadDeviceKind = 4;

float widthOf(ZEMA::PTexture* texture) { return texture ? static_cast<float>(texture->width()) : 0.0f; }
float heightOf(ZEMA::PTexture* texture) { return texture ? static_cast<float>(texture->height()) : 0.0f; }

// Takes the pointer by reference so the caller's field is null afterwards and a repeated call does
// nothing.
void release(ZEMA::PTexture*& texture)
{
    if (texture) TextureManager_v2::destroy(texture);
    texture = nullptr;
}

// A quad binds its texture to its shader's first parameter, which in the sprite programs is not the
// sampler: the texture goes to "tex" by name as well.
void showPicture(Quad* quad, ZEMA::PTexture* texture)
{
    if (!quad) return;
    // A null texture is a valid argument: the destructor uses it to drop both bindings before the
    // texture is destroyed. Changing one binding without the other would leave a link to the old
    // texture.
    quad->setTexture(texture);
    if (quad->shader) quad->shader->setTextureParameterByName("tex", quad->shader, texture);
}

ZEMA::PShaderInstance* pictureShader(ZEMA::PDatabase* database, ZEMA::PShaderGroup* group)
{
    // Each picture needs an instance of its own, because "tex" is set on the instance and a shared
    // one would carry just the last texture given. On a null result the caller leaves the quad
    // with the shader it was created with.
    if (!group) return nullptr;
    ZEMA::PUniqueName name(database, "%s", "loadingPictureShader");
    if (!name.name()) return nullptr;
    ZEMA::PResult result = 0;
    auto* shader = static_cast<ZEMA::PShaderInstance*>(
        database->createNewObject(&ZEMA::PShaderInstance::s_typeRecord, name.name(), &result));
    if (!shader) return nullptr;
    shader->setShaderGroup(group);
    shader->setParameter("gain", 1.0f, 1.0f, 1.0f, 1.0f);
    return shader;
}

}  // namespace

DefaultLoadingScreen::Services& DefaultLoadingScreen::services()
{
    static Services s;
    return s;
}

const char* DefaultLoadingScreen::localizedTextPath(int32_t languageIndex)
{
    static const char* const paths[] = {
        "res/loading_screens/loading_text_en/texture.dds", "res/loading_screens/loading_text_fr/texture.dds",
        "res/loading_screens/loading_text_it/texture.dds", "res/loading_screens/loading_text_de/texture.dds",
        "res/loading_screens/loading_text_es/texture.dds", "res/loading_screens/loading_text_pl/texture.dds",
        "res/loading_screens/loading_text_cs/texture.dds", "res/loading_screens/loading_text_ru/texture.dds"};
    // Index 0 and anything outside 1..7 give the English picture, so an unknown language still has
    // a word to show.
    return languageIndex >= 1 && languageIndex <= 7 ? paths[languageIndex] : paths[0];
}

const char* DefaultLoadingScreen::factionBackgroundPath(int32_t faction)
{
    static const char* const paths[] = {"res/loading_screens/background_loading_corvale.dds",
                                        "res/loading_screens/background_loading_kazmir.dds",
                                        "res/loading_screens/background_loading_thessil.dds",
                                        "res/loading_screens/background_loading_velg.dds",
                                        "res/loading_screens/background_loading_orrath.dds"};
    // Null means there is no picture for this faction; setFactionBackground() then loads nothing
    // and the default background stays in use.
    return faction >= 0 && faction <= 4 ? paths[faction] : nullptr;
}

DefaultLoadingScreen::DefaultLoadingScreen(ZEMA::PRenderInterface*)
{
    const uint32_t id = layer.createDatabase("DefaultLoadingScreenDatabase");
    defaultBackground = TextureManager_v2::load("res/loading_screens/background_loading.dds", id, false);
    titleTexture = TextureManager_v2::load("res/loading_screens/loading.dds", id, false);
    iconTexture = TextureManager_v2::load("res/loading_screens/icon.dds", id, false);
    const int32_t language = services().languageIndex ? services().languageIndex() : 0;
    textTexture = TextureManager_v2::load(localizedTextPath(language), id, false);

    ZEMA::PDatabaseLock guard(id, false);
    if (!guard) {
        printAssert("false", ".\\src\\Game\\LoadingScreens\\DefaultLoadingScreen",
                    "DefaultLoadingScreen::DefaultLoadingScreen", 303);
        return;
    }
    ZEMA::PDatabase* database = guard.get();
    uint32_t screenW = 0, screenH = 0;
    overlayScreenSize(&screenW, &screenH);
    const float aspect = static_cast<float>(screenW) / static_cast<float>(screenH);
    // The layout below depends on this size, so a background that did not load is replaced by 1920
    // x 1080 to keep the divisions and positions meaningful.
    const float bw = defaultBackground ? widthOf(defaultBackground) : 1920.0f;
    const float bh = defaultBackground ? heightOf(defaultBackground) : 1080.0f;
    // Scale that makes the background cover the screen's height and width. A 1920 x 1080 picture
    // gives 1 on a 16:9 screen; on 4:3 it gives 1.7778 / 1.3333 = 1.3333, so the picture is 2560 x
    // 1440 units and its sides run past the screen.
    const float s = (bw / bh) / aspect;
    const bool wide = overlayIsWidescreen();
    const float t = wide ? 1.7777778f : 1.3333334f;
    tipY = wide ? 864.0f : 939.6f;
    // In the wide case 540 * 1.7777778 is 960, half the width of a 1920 picture. If no scene can
    // be made, the quads stay null and the fade keeps its initial COVERED state.
    if (!layer.createScene(database, wide ? aspect : aspect / 1.3333334f, 540.0f * t, -540.0f * t, -960.0f, 960.0f))
        return;
    ZEMA::PNode* root = layer.scene->root;
    ZEMA::PShaderInstance* coverShader = layer.createShader(database, "SpriteShader3");
    ZEMA::PShaderGroup* spriteGroup = coverShader ? coverShader->getShaderGroup() : nullptr;
    // A plain quad's own shader does not read the quad's streams, so the pictures would never be
    // drawn (the screen stayed black under its cover): each gets the sprite group, untinted.
    int32_t pictures = 0;
    auto pictureQuad = [&](ZEMA::PNode* parent, ZEMA::PTexture* texture) {
        Quad* quad = QuadRenderer::create(database, parent);
        if (!quad) return quad;
        ZEMA::PShaderInstance* shader = pictureShader(database, spriteGroup);
        // Slots fill in order of creation, so an index does not identify a picture. The four calls
        // in this constructor use up the array; another picture needs a larger one.
        pictureShaders[pictures++] = shader;
        if (shader) quad->setShader(shader);
        showPicture(quad, texture);
        return quad;
    };

    background = pictureQuad(root, defaultBackground);
    if (background) {
        background->setScale(s * bw, s * bh, 0.0f);
        // A quad is positioned by its corner, so half its size is subtracted to centre it. The
        // labels and the icon are placed in the same way.
        background->setPosition(-0.5f * s * bw, -0.5f * s * bh, 0.0f);
    }

    cover = QuadRenderer::create(database, root);
    fadeTexture = createFadeTexture(database);
    if (cover) {
        cover->setScale(s * bw, s * bh, 0.0f);
        // Depth 4 puts the cover beyond the background at 0, the icon's node at 1, the title at 2
        // and the word at 3.
        cover->setPosition(-0.5f * s * bw, -0.5f * s * bh, 4.0f);
        if (coverShader) {
            cover->setShader(coverShader);
            coverShader->setParameter("gain", 0.0f, 0.0f, 0.0f, 1.0f);
        }
        showPicture(cover, fadeTexture);
        cover->setVisible(true);
    }

    // Title and word: centred on the background, their centres 0.313 of its height above its foot.
    const float foot = -0.5f * s * bh;
    // For a 1080-high background at scale 1 the foot is at -540, so the centre lies at -540 +
    // 338.04 = -201.96.
    const float labelCentreY = foot + 0.313f * s * bh;
    auto placeLabel = [&](Quad*& quad, ZEMA::PTexture* texture, float z) {
        quad = pictureQuad(root, texture);
        if (!quad) return;
        const float w = s * widthOf(texture), h = s * heightOf(texture);
        quad->setScale(w, h, 0.0f);
        quad->setPosition(-0.5f * w, labelCentreY - 0.5f * h, z);
    };
    placeLabel(title, titleTexture, 2.0f);
    placeLabel(text, textTexture, 3.0f);

    const float iw = widthOf(iconTexture), ih = heightOf(iconTexture);
    ZEMA::PUniqueName nodeName(database, "%s", "spinningNode");
    ZEMA::PResult result = 0;
    if (nodeName.name())
        spinningNode = static_cast<ZEMA::PNode*>(
            database->createNewObject(&ZEMA::PNode::s_typeRecord, nodeName.name(), &result));
    if (spinningNode) {
        ZEMA::PNode::addChild(root, spinningNode);
        spinningNode->localMatrix.identity();
        spinningNode->localMatrix.at(0, 3) = 0.0f;
        // The node sits at the icon's centre, half an icon below a top edge that is 0.458 of the
        // background's height above its foot. The quad is then shifted back by half its size, so
        // turning the node spins the icon about its own middle.
        spinningNode->localMatrix.at(1, 3) = foot + 0.458f * s * bh - 0.5f * s * ih;
        spinningNode->localMatrix.at(2, 3) = 1.0f;
        icon = pictureQuad(spinningNode, iconTexture);
        if (icon) {
            icon->setScale(s * iw, s * ih, 0.0f);
            icon->setPosition(-0.5f * s * iw, -0.5f * s * ih, 0.0f);
        }
    }
    // The screen starts fully covered, the one state from which show() can begin its fade.
    fadeState = COVERED;
    alpha = 1.0f;
}

DefaultLoadingScreen::~DefaultLoadingScreen()
{
    {
        ZEMA::PDatabaseLock guard(layer.databaseId, false);
        // The shaders' links to the textures go first: the textures are released below, and the
        // database (deleted at exit) would otherwise follow links to them.
        for (Quad** quad : {&background, &icon, &title, &text, &cover}) {
            if (!*quad) continue;
            showPicture(*quad, nullptr);
            (*quad)->setShader(nullptr);
            QuadRenderer::destroy(*quad);
            *quad = nullptr;
        }
        // Deleted after the loop above has detached them from the quads, so no quad is left
        // holding a deleted shader.
        for (ZEMA::PShaderInstance*& shader : pictureShaders) {
            delete shader;
            shader = nullptr;
        }
        releaseFadeTexture(fadeTexture);
        fadeTexture = nullptr;
        layer.releaseShader();
    }
    release(defaultBackground);
    release(factionBackground);
    release(iconTexture);
    release(titleTexture);
    release(textTexture);
}

void DefaultLoadingScreen::setCoverGain(float level)
{
    // Sends the colour along with the level, so a new value in colour[] reaches the shader at the
    // next call.
    if (layer.shader) layer.shader->setParameter("gain", colour[0], colour[1], colour[2], level);
}

void DefaultLoadingScreen::setFactionBackground(int32_t faction)
{
    // The previous picture is released first, so at most one faction texture is held. The new one
    // is not put on the quad here; show() does that.
    clearFactionBackground();
    const char* path = factionBackgroundPath(faction);
    if (path) factionBackground = TextureManager_v2::load(path, layer.databaseId, true);
}

void DefaultLoadingScreen::clearFactionBackground()
{
    if (!factionBackground) return;
    {
        ZEMA::PDatabaseLock guard(layer.databaseId, false);
        // The quad goes back to the default picture before the faction texture is destroyed;
        // otherwise it would still refer to the destroyed texture.
        if (guard && background) showPicture(background, defaultBackground);
    }
    release(factionBackground);
}

void DefaultLoadingScreen::show()
{
    {
        ZEMA::PDatabaseLock guard(layer.databaseId, false);
        if (guard && background) showPicture(background, factionBackground ? factionBackground : defaultBackground);
    }
    // Restarts the tip cycle with its full first wait. tipIndex is left alone, so the next showing
    // carries on with the following tip instead of repeating the first.
    tipTimer = 0.0f;
    tipText.clear();
    tipAlpha = 0.0f;
    tipState = TIP_HIDDEN;
    firstTip = false;
    fadeFromColour(0.0f, 0.0f, 0.0f, kFadeSeconds);
}

void DefaultLoadingScreen::hide() { fadeToColour(0.0f, 0.0f, 0.0f, kFadeSeconds); }

bool DefaultLoadingScreen::isHidden()
{
    // Every state but COVERING counts as hidden, so the answer is useful once hide() has started
    // its fade. A true answer also replaces the overlay text last set by update().
    if (fadeState == COVERING) return false;
    TextOverlay::setTextUtf8("", 100, 100, 1.0f, false);
    return true;
}

void DefaultLoadingScreen::fadeFromColour(float r, float g, float b, float duration)
{
    ZEMA::PDatabaseLock guard(layer.databaseId, false);
    if (!guard || fadeState != COVERED) return;
    if (duration > 0.0f) {
        timeLeft = duration;
        alpha = std::min(alpha, 1.0f);
        // Starts from the current alpha and reaches zero in the given time: from 1 over 0.25
        // seconds the rate is -4 a second.
        rate = -alpha / duration;
        fadeState = UNCOVERING;
        colour[0] = r;
        colour[1] = g;
        colour[2] = b;
        setCoverGain(alpha);
        if (cover) cover->setVisible(true);
    } else if (cover) {
        cover->setVisible(false);
    }
}

void DefaultLoadingScreen::fadeToColour(float r, float g, float b, float duration)
{
    ZEMA::PDatabaseLock guard(layer.databaseId, false);
    // A request made while a fade is still running, or when already covered, is dropped and not
    // queued.
    if (!guard || fadeState != CLEAR) return;
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    if (duration > 0.0f) {
        timeLeft = duration;
        fadeState = COVERING;
        alpha = 0.0f;
        rate = 1.0f / duration;
    } else {
        setCoverGain(1.0f);
        if (cover) cover->setVisible(true);
        fadeState = COVERED;
    }
}

std::u16string DefaultLoadingScreen::nextTip()
{
    // Ids run from 715 to 724 and then start again at 715.
    int32_t id = kFirstTipId + tipIndex;
    if (tipIndex == kPadTipIndex) {
        const int32_t kind = services().inputDeviceKind ? services().inputDeviceKind() : 0;
        if (kind != kPadDeviceKind) id = kKeyboardTipId;
    }
    tipIndex = (tipIndex + 1) % kTipCount;
    return services().tipText ? services().tipText(id) : std::u16string();
}

void DefaultLoadingScreen::update(float dt)
{
    // The timer stands still during the tip's own fades, so they do not shorten its five seconds.
    if (tipState == TIP_SHOWN || tipState == TIP_HIDDEN) tipTimer += dt;
    const bool stringsReady = services().stringsReady && services().stringsReady();
    if (!firstTip && tipTimer > kTipShowSeconds && stringsReady) {
        firstTip = true;
        // The timer may have run far past five seconds while the strings were not ready. Setting
        // it to exactly the limit lets the branch below start the first tip on the next update.
        tipTimer = kTipShowSeconds;
    } else if (firstTip && tipTimer >= kTipShowSeconds) {
        if (tipState == TIP_SHOWN) {
            // The timer is not reset here. It is still at the limit when the tip has faded out, so
            // the next tip starts on the following update without another wait.
            tipState = TIP_FADING_OUT;
        } else if (tipState == TIP_HIDDEN) {
            tipState = TIP_FADING_IN;
            tipText = nextTip();
            tipTimer = 0.0f;
        }
    }
    switch (tipState) {
    case TIP_SHOWN: tipAlpha = 1.0f; break;
    case TIP_FADING_OUT:
        tipAlpha -= dt;
        if (tipAlpha <= 0.0f) {
            tipAlpha = 0.0f;
            tipState = TIP_HIDDEN;
        }
        break;
    case TIP_FADING_IN:
        tipAlpha += dt;
        if (tipAlpha >= 1.0f) {
            tipAlpha = 1.0f;
            tipState = TIP_SHOWN;
        }
        break;
    default: tipAlpha = 0.0f; break;
    }

    {
        ZEMA::PDatabaseLock guard(layer.databaseId, false);
        if (guard) {
            if (spinningNode) {
                ZEMA::PMatrix4 turn;
                turn.identity();
                turn.rotationZ(-std::min(dt, kSpinStepCap) * kQuarterTurn);
                ZEMA::PMatrix4 turned;
                // Combines this step with the node's present matrix, so the angle adds up from
                // frame to frame.
                turned.multiplyAffine(spinningNode->localMatrix, turn);
                spinningNode->localMatrix = turned;
            }
            if (fadeState == CLEAR) {
                alpha = 0.0f;
            } else if (fadeState == COVERED) {
                alpha = 1.0f;
            } else if (timeLeft > 0.0f) {
                timeLeft -= dt;
                alpha += dt * rate;
            }
            // Ends on an exact value, whatever the last step overshot. Uncovering over 0.25
            // seconds with steps of 0.1 takes alpha through 0.6 and 0.2 to -0.2, which becomes 0
            // here.
            if (timeLeft <= 0.0f && (fadeState == COVERING || fadeState == UNCOVERING)) {
                const bool covering = fadeState == COVERING;
                fadeState = covering ? COVERED : CLEAR;
                alpha = covering ? 1.0f : 0.0f;
            }
            setCoverGain(alpha);
            if (cover) cover->setVisible(alpha > 0.0f);
        }
    }
    // The tip is drawn by the overlay and not as a quad under the cover, so its opacity is
    // multiplied by how far the cover is open: a full tip under a half-closed cover is drawn at
    // 0.5.
    TextOverlay::setText(tipText, static_cast<int32_t>(tipX), static_cast<int32_t>(tipY), (1.0f - alpha) * tipAlpha,
                         false, true);
}

void DefaultLoadingScreen::render(ZEMA::PRenderInterface* renderInterface)
{
    if (!renderInterface) return;
    renderInterface->setRenderTarget(0, nullptr, 0, 0);
    renderInterface->setDepthTest(false, 0);
    renderInterface->beginScene(0);
    layer.render(renderInterface, false);
    renderInterface->endScene();
}
