/*
 * Keeps a fixed pool of backdrop actors and fills each one from a picture path or a table index.
 * Loading first tries an effect scene that goes with the path and falls back to the picture itself
 * on a pooled quad, so an actor holds either a scene or a texture with its quad. Releasing an
 * actor frees what it holds and makes its slot available again. Loading and releasing also change
 * the one current effect scene that the actors share. The pool's state has no lock, so calls to it
 * must not overlap.
 */
#include "foundation/Effects/SceneActor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/PDatabase.h"
#include "engine/core/PMatrix4.h"
#include "engine/scene/PRootNode.h"
#include "engine/materials/PTexture.h"
#include "foundation/Effects/FXMaterial.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXShader.h"
#include "foundation/Effects/FXTimeline.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/SpriteMath.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"

using namespace ZEMA;

// ---- map pictures ---------------------------------------------------------------------------------

namespace {

// The screens' own pictures come first: the five victory backgrounds (the summary loads the same
// files by name) and the title's, each a folder of its own.
constexpr const char* kScreenPictures[] = {"victoryscreen_backg_thessil", "victoryscreen_backg_velg",
                                           "victoryscreen_backg_kazmir",  "victoryscreen_backg_corvale",
                                           "victoryscreen_backg_orrath",  "titlescreen"};
constexpr int32_t kScreenPictureCount = static_cast<int32_t>(std::size(kScreenPictures));

// Areas and their picture counts; the last fifty pictures are the battle maps. The first area's
// count leaves room for the screens' pictures.
struct Area {
    const char* folder;
    int32_t maps;
    int32_t battleMaps;
};
// A changed count shifts the index of every later picture. The 6 screens, 28, four times 33 and 32
// make 198, so the battle maps run from index 198 to 247 and the total matches MAP_PICTURE_COUNT.
constexpr Area kAreas[] = {{"greyhold", 34 - kScreenPictureCount, 9},
                           {"ashfen", 33, 8},
                           {"thornwall", 33, 9},
                           {"duskmere", 33, 8},
                           {"ironvale", 33, 8},
                           {"sunspire", 32, 8}};

// Built on the first call and never changed afterwards, so the pointers mapPicturePath hands out
// stay valid until the program ends.
const std::vector<std::string>& pictureTable()
{
    static const std::vector<std::string> table = [] {
        std::vector<std::string> rows;
        for (const char* name : kScreenPictures)
            rows.push_back(std::string("res/maps/") + name + "/map_" + name + "/map.dds");
        // Picture numbers start at 1: index 34, the first one after the screens and greyhold, is
        // res/maps/ashfen/map_ashfen1/map.dds.
        for (const Area& a : kAreas)
            for (int32_t i = 0; i < a.maps; ++i)
                rows.push_back(std::string("res/maps/") + a.folder + "/map_" + a.folder + std::to_string(i + 1) +
                               "/map.dds");
        // A second pass keeps the battle maps behind all ordinary ones. SceneActorPool::load
        // recognises them by the "_bm_" in the path.
        for (const Area& a : kAreas)
            for (int32_t i = 0; i < a.battleMaps; ++i)
                rows.push_back(std::string("res/maps/") + a.folder + "/map_" + a.folder + "_bm_" +
                               std::to_string(i + 1) + "/map.dds");
        return rows;
    }();
    return table;
}

}  // namespace

const char* mapPicturePath(int32_t index)
{
    const std::vector<std::string>& table = pictureTable();
    if (index < 0 || static_cast<size_t>(index) >= table.size())
        return "";
    return table[static_cast<size_t>(index)].c_str();
}

// ---- actor ------------------------------------------------------------------------------------------

void SceneActor::reset()
{
    x = y = width = height = 0.0f;
    scaleX = scaleY = 1.0f;
    effectScene.reset();
    setCurrentEffectScene(nullptr);
    if (quad) {
        // The quad was acquired with this actor's texture, so it is given back before the texture
        // is destroyed.
        quad->setVisible(false);
        quad->detach();
        QuadMeshPool::release(quad);
        quad = nullptr;
    }
    if (texture) {
        TextureManager_v2::destroy(texture);
        texture = nullptr;
    }
}

void SceneActor::placeQuad()
{
    if (quad)
        quad->setTransform(makeSpriteMatrix(x, y, -0.95f, width, height, scaleX, scaleY));
}

void SceneActor::fitToScene()
{
    // The bounds are two corners: {-640, -360, 640, 360} gives a size of 1280 by 720.
    float rect[4] = {0, 0, 0, 0};
    FXScene::getMaterialBounds(effectScene.get(), rect);
    width = rect[2] - rect[0];
    height = rect[3] - rect[1];
}

void SceneActor::setPosition(float newX, float newY)
{
    x = newX;
    // Callers count y downwards, the scene upwards: 100 is stored as -100.
    y = -newY;
    if (effectScene) {
        fitToScene();
        effectScene->setPosition(FXVec3(x, y, 0.0f));
        effectScene->setScale(FXVec3(scaleX, scaleY, 1.0f));
    } else {
        // For a quad this position is the centre, whereas load takes the picture's top left
        // corner.
        placeQuad();
    }
}

void SceneActor::setScale(float sx, float sy)
{
    scaleX = sx;
    scaleY = sy;
    if (quad)
        placeQuad();
    else if (effectScene)
        effectScene->setScale(FXVec3(sx, sy, 1.0f));
}

void SceneActor::setVisible(bool visible)
{
    if (quad)
        quad->setVisible(visible);
    if (effectScene)
        effectScene->setVisible(visible);
}

// ---- pool -------------------------------------------------------------------------------------------

namespace {
SceneActor actors[SceneActorPool::CAPACITY];
// A permutation of the actors: the first handedOut entries are in use, the rest are free. The
// entries are written out by hand, so a larger CAPACITY needs more of them, or load would meet a
// null actor.
SceneActor* order[SceneActorPool::CAPACITY] = {&actors[0], &actors[1], &actors[2], &actors[3], &actors[4],
                                               &actors[5], &actors[6], &actors[7], &actors[8], &actors[9]};
int32_t handedOut = 0;

// Swaps the actor with the last one in use and shortens the used part. With A, B and C out, giving
// back A leaves C and B in use and A as the next to be handed out. An actor that is not in use is
// ignored.
void giveBack(SceneActor* actor)
{
    for (int32_t i = 0; i < handedOut; ++i)
        if (order[i] == actor) {
            std::swap(order[i], order[handedOut - 1]);
            --handedOut;
            return;
        }
}

// The battle scene shows the picture through its first layer's "sampColor".
void bindBattlePicture(FXEffect* scene, const char* path)
{
    if (scene->getChildren().empty())
        return;
    FXEffect* layer = scene->getChildren()[0].get();
    // A layer that is no FXInstance leaves the shader null: no picture is bound, but the layer is
    // still moved below.
    auto* inst = dynamic_cast<FXInstance*>(layer);
    FXEffect* material = inst ? inst->source.get() : nullptr;
    FXShader* shader = material ? material->shader.get() : nullptr;
    FXRef<FXTexture> picture;
    FXTexture::load(&picture, path);
    if (shader && picture && picture->texture) {
        if (shader->findParameter("sampColor") >= 0)
            shader->bindTexture("sampColor", picture->texture);
        for (FXShaderParam& p : shader->parameters)
            if (std::strcmp(p.name, "sampColor") == 0) {
                // bindTexture received only the engine texture; the parameter takes the FXTexture
                // reference too, as the local one ends with this function.
                p.texture = picture;
                break;
            }
    }
    // The same depth that placeQuad gives a plain picture.
    layer->setPosition(FXVec3(0.0f, 0.0f, -0.95f));
}

}  // namespace

void SceneActorPool::scenePathOf(const char* path, char* out, size_t size)
{
    if (size == 0)
        return;
    // Set before the length test, so a short path leaves an empty string, which load takes as
    // having no scene.
    out[0] = '\0';
    if (!path || std::strlen(path) <= 9)
        return;
    // Nine is the length of "res/maps/". The folder after it names the scene, so
    // res/maps/ashfen/map_ashfen1/map.dds gives .\Data\ashfen.scene, shared by all of that area's
    // ordinary pictures.
    std::string rest(path + 9);
    const size_t cut = rest.find_first_of("/\\");
    if (cut != std::string::npos)
        rest.resize(cut);
    const std::string scenePath = ".\\Data\\" + rest + ".scene";
    fxCopyText(out, size, scenePath.c_str());
}

SceneActor* SceneActorPool::createByIndex(int32_t pictureIndex, float x, float y)
{
    // Callers pass indices from game data: anything outside the table is the empty path.
    return load(mapPicturePath(pictureIndex), x, y);
}

SceneActor* SceneActorPool::load(const char* path, float x, float y)
{
    if (handedOut >= CAPACITY)
        return nullptr;
    // The slot is taken before the loading that can fail, so a failure below has to hand it back.
    SceneActor* actor = order[handedOut++];
    // An empty path finds neither scene nor picture, so a null path and an index outside the table
    // both end in a null result.
    if (!path)
        path = "";

    char scenePath[260];
    scenePathOf(path, scenePath, sizeof scenePath);
    FXRef<FXEffect> loaded;
    if (std::strstr(path, "_bm_")) {
        // Overwrites the area's scene path, because scenePath also becomes the scene's sourceFile
        // and name below.
        fxCopyText(scenePath, sizeof scenePath, "Data\\battle.scene");
        FXEffect::loadFile(&loaded, scenePath);
        if (loaded)
            bindBattlePicture(loaded.get(), path);
    } else if (scenePath[0] && IEngine::fileExists(scenePath)) {
        FXEffect::loadFile(&loaded, scenePath);
    }
    // An exact type test: any other root, even a class derived from FXScene, is dropped and the
    // picture goes on a quad instead.
    if (loaded && typeid(*loaded.get()) == typeid(FXScene)) {
        auto* scene = static_cast<FXScene*>(loaded.get());
        actor->effectScene.set(scene);
        fxCopyText(scene->sourceFile, sizeof scene->sourceFile, scenePath);
        // The name is what follows the last separator of either kind: .\Data\ashfen.scene becomes
        // ashfen.scene.
        const char* slash = std::strrchr(scenePath, '\\');
        const char* other = std::strrchr(scenePath, '/');
        if (!slash || (other && other > slash))
            slash = other;
        scene->name = slash ? slash + 1 : scenePath;
    }

    if (actor->effectScene) {
        float rect[4] = {0, 0, 0, 0};
        FXScene::getMaterialBounds(actor->effectScene.get(), rect);
        actor->width = rect[2] - rect[0];
        actor->height = rect[3] - rect[1];
        // Moves bounds centred on the origin so that their top left corner lies there. With x and
        // y at 0, bounds of {-640, -360, 640, 360} give the position (640, -360), and the scene
        // spans 0 to 1280 across and 0 to -720 down.
        actor->effectScene->setPosition(FXVec3(std::fabs(rect[0]) - x, -std::fabs(rect[1]) - y, 0.0f));
        if (actor->quad)
            actor->quad->setVisible(false);
    } else {
        PTexture* picture = path[0] ? TextureManager_v2::load(path, presentationDatabase(), false) : nullptr;
        if (!picture) {
            // The actor owns nothing yet, so it goes back without a reset.
            giveBack(actor);
            return nullptr;
        }
        actor->texture = picture;
        PDatabaseLock lock(presentationDatabase(), false);
        // Without the lock or a quad the actor is still returned, with size 0 and the texture that
        // reset will destroy.
        if (lock) {
            PNode* root = worldScene && worldScene->root ? static_cast<PNode*>(worldScene->root) : nullptr;
            actor->quad = QuadMeshPool::acquire(picture, "Passthrough", lock.get(), root);
            if (actor->quad) {
                actor->width = static_cast<float>(picture->width());
                actor->height = static_cast<float>(picture->height());
                // Turns the corner into a centre with y upwards: a 1280 by 720 picture at (0, 0)
                // is centred on (640, -360).
                actor->x = actor->width / 2.0f + x;
                actor->y = -y - actor->height / 2.0f;
                actor->scaleX = actor->scaleY = 1.0f;
                actor->placeQuad();
                actor->quad->setVisible(true);
            }
        }
    }
    // The latest load decides the current scene; for a plain picture this passes null and clears
    // it.
    setCurrentEffectScene(actor->effectScene.get());
    return actor;
}

void SceneActorPool::release(SceneActor* actor)
{
    if (!actor)
        return;
    // Once the slot is given back, the next load may hand out this same actor, so the caller must
    // drop its pointer.
    actor->reset();
    giveBack(actor);
}

void SceneActorPool::releaseAll()
{
    while (handedOut > 0) {
        // giveBack moves the last used actor into entry 0, so taking entry 0 again and again
        // reaches them all.
        SceneActor* actor = order[0];
        actor->reset();
        giveBack(actor);
    }
}

int32_t SceneActorPool::used() { return handedOut; }
