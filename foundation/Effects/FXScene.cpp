/*
 * Holds the layers of an effect scene, advances them each frame and lets the pipeline draw them.
 * renderPass() refreshes camera position and frustum, updates the layers, drops finished ones and
 * calls FXPipeline::render(), which calls back into the pass methods here; those all go through
 * runPass(). Layers are kept both in the base class's children and in the layers list, so adding
 * and removing must change both. Scene instances hold clones of the layers, and the functions at
 * the end place a camera or other node in world space.
 */
#include "foundation/Effects/FXScene.h"

#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/PMatrix4.h"
#include "engine/renderdata/PKernelCull.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PNode.h"
#include "foundation/Effects/FXMaterial.h"
#include "foundation/Effects/FXPipeline.h"
#include "foundation/Effects/FXShader.h"
#include "foundation/IEngine.h"

static int32_t g_sceneSerial = 0;

// Gives the number the next scene will take without using it up; only the constructor advances it.
int32_t fxNextSceneSerial() { return g_sceneSerial; }

static ZEMA::PCameraNode* applicationCamera()
{
    IEngine* app = IEngine::published();
    return app ? app->mainCamera : nullptr;
}

FXScene::FXScene()
{
    if (ZEMA::PCameraNode* camera = applicationCamera()) {
        cameraPosition[0] = camera->localMatrix.at(0, 3);
        cameraPosition[1] = camera->localMatrix.at(1, 3);
    }
    serial = g_sceneSerial++;
    // The first scene brings the pipeline into being, and its name starts with the serial, so
    // \"0\" comes first for serial 0. Later scenes find it and only borrow the current material's
    // shader.
    if (!FXPipeline::instance())
        FXPipeline::create((std::to_string(serial) + name).c_str());
    if (FXPipeline* pipeline = FXPipeline::instance())
        if (pipeline->currentMaterial)
            shader.set(pipeline->currentMaterial->shader.get());
}

FXScene::~FXScene()
{
    lights.clear();
    layers.clear();
    material.reset();
}

void FXScene::create(FXRef<FXSeriable>* out) { out->set(new FXScene()); }

const FXPropertyTable& FXScene::getProperties() { return fxPropertyTable("class FXScene"); }

// Saving can change the scene: without a material of its own it takes a clone of the pipeline's,
// and render() uses that clone from then on. Cloning keeps later edits from reaching the shared
// material.
void FXScene::writeProperties(TiXmlElement* element)
{
    if (!material) {
        FXPipeline* pipeline = FXPipeline::instance();
        if (pipeline && pipeline->currentMaterial) {
            FXRef<FXEffect> copy;
            pipeline->currentMaterial->clone(&copy);
            material.set(dynamic_cast<FXMaterial*>(copy.get()));
        }
    }
    if (material)
        material->writeProperties(element);
    writeFloatElement(element, "SpriteFloor", spriteFloor);
}

void FXScene::readProperties(TiXmlElement* element)
{
    if (!material)
        material.set(new FXMaterial());
    material->readProperties(element);
    shader.set(material->shader.get());
    // The pipeline gets the same object, not a copy, so scenes without a material are drawn with
    // this one until another is set.
    if (FXPipeline* pipeline = FXPipeline::instance())
        pipeline->currentMaterial.set(material.get());
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        readFloatElement(child, "SpriteFloor", &spriteFloor);
}

void FXScene::setActive(bool value)
{
    for (auto& layer : layers)
        layer->setActive(value);
}

void FXScene::removeAllChildren()
{
    FXEffect::removeAllChildren();
    layers.clear();
}

bool FXScene::containsLayer(FXEffect* effect)
{
    for (auto& layer : layers)
        if (layer.get() == effect)
            return true;
    return false;
}

// Null and effects already in the list are ignored. A scene is never stored as a layer: its
// children are added one by one, and nested scenes are flattened by the recursion.
void FXScene::addChild(FXEffect* effect)
{
    if (!effect || containsLayer(effect))
        return;
    if (auto* other = dynamic_cast<FXScene*>(effect)) {
        const std::vector<FXRef<FXEffect>> copy = other->children;
        for (auto& child : copy)
            addChild(child.get());
        return;
    }
    effect->parent = this;
    layers.emplace_back(effect);
    FXEffect::addChild(effect);
}

void FXScene::removeChild(FXEffect* effect)
{
    if (!effect)
        return;
    if (auto* other = dynamic_cast<FXScene*>(effect)) {
        // Loops over a copy because removing a scene from itself would shrink the very list being
        // walked.
        const std::vector<FXRef<FXEffect>> copy = other->children;
        for (auto& child : copy)
            removeChild(child.get());
        return;
    }
    // The two lists may hold the last references. This one delays destruction until the function
    // returns, when both lists are already up to date.
    FXRef<FXEffect> keep(effect);
    FXEffect::removeChild(effect);
    for (auto it = layers.begin(); it != layers.end(); ++it)
        if (it->get() == effect) {
            layers.erase(it);
            break;
        }
}

void FXScene::render(void* argument)
{
    ZEMA::PCameraNode* camera = applicationCamera();
    // Looks straight along z at the plane z = 0: from an eye at (10, 20, 300) the target is (10,
    // 20, 0).
    if (camera)
        aimCameraNode({0, 1, 0}, {cameraPosition[0], cameraPosition[1], cameraPosition[2]}, camera,
                      {cameraPosition[0], cameraPosition[1], 0});
    renderPass(camera, argument);
}

void FXScene::renderPass(void* camera, void*)
{
    if (!isVisible())
        return;
    if (ZEMA::PCameraNode* appCamera = applicationCamera()) {
        cameraPosition[0] = appCamera->localMatrix.at(0, 3);
        cameraPosition[1] = appCamera->localMatrix.at(1, 3);
        cameraPosition[2] = appCamera->localMatrix.at(2, 3);
    }
    cameraPosition[3] = 0.0f;
    // Without a camera the planes of the previous call stay in place.
    if (camera)
        ZEMA::extractFrustumPlanes(frustum, static_cast<ZEMA::PCameraNode*>(camera)->viewProjectionMatrix);
    lightCount = 0;
    // Lights are gathered afresh every frame: the passes read light i of this frame's list.
    lights.clear();
    for (size_t i = 0; i < layers.size();) {
        FXRef<FXEffect> layer = layers[i];
        layer->update();
        // A layer goes once it has neither active nor live parts. This relies on addChild() never
        // storing a scene: removeChild() would take out only that scene's children, and the loop
        // would meet the same entry again.
        if (layer->getActiveCount() == 0 && layer->getLiveCount() == 0) {
            removeChild(layer.get());
            continue;  // the next layer moved into this place
        }
        ++i;
    }
    if (FXPipeline* pipeline = FXPipeline::instance())
        pipeline->render(this, static_cast<ZEMA::PCameraNode*>(camera));
}

void FXScene::drawOutline(void* camera, void* argument)
{
    for (auto& child : children)
        child->drawOutline(camera, argument);
}

// The instance gets clones, so it can run and die without touching this scene's layers. A layer
// that yields no clone is left out.
void FXScene::createInstance(FXRef<FXEffect>* out)
{
    FXRef<FXEffect> instance(new FXSceneInst());
    for (size_t i = 0; i < layers.size(); ++i) {
        FXEffect* layer = layers[i].get();
        // The layer sees the instance as its container only while it is copied: the instance
        // may die long before the layer, and the layer stays this scene's.
        FXEffect* previous = layer->parent;
        layer->parent = instance.get();
        FXRef<FXEffect> copy;
        layer->clone(&copy);
        layer->parent = previous;
        if (copy)
            instance->addChild(copy.get());
    }
    out->set(instance.get());
}

// The value is added to what each layer already has: a layer at 5 given 10 is set to 15, and a
// second call adds 10 again. setScale() overwrites instead.
void FXScene::setRotation(const FXVec3& value)
{
    rotation = value;
    for (auto& layer : layers)
        layer->setRotation(layer->getRotation() + value);
}

void FXScene::setScale(const FXVec3& value)
{
    scale = value;
    for (auto& layer : layers)
        layer->setScale(value);
}

// Layers receive the scene as their argument and can read passKind from it to tell which pass is
// running. The index loop and the held reference keep the walk valid if a layer is removed while
// it draws.
void FXScene::runPass(int32_t kind, void* context)
{
    passKind = kind;
    for (size_t i = 0; i < layers.size(); ++i) {
        FXRef<FXEffect> layer = layers[i];
        layer->renderPass(context, this);
    }
    passKind = PassPlain;
}

void FXScene::renderPlainPass(void* context) { runPass(PassPlain, context); }
void FXScene::renderSimplePass(void* context) { runPass(PassSimple, context); }
void FXScene::renderDistortPass(void* context) { runPass(PassDistort, context); }
void FXScene::renderPostPass(void* context) { runPass(PassPost, context); }
void FXScene::renderLightPass(void* context) { runPass(PassLight, context); }

// Returns left, top, right and bottom of the single largest material instance, not a union. Half
// sizes 32 x 16 at (100, 50) give 68, 34, 132, 66. On equal areas the first one wins, and with no
// match the rectangle stays inverted, minimum above maximum.
void FXScene::getMaterialBounds(FXEffect* container, float* rectangle)
{
    rectangle[0] = 3.4e38f;
    rectangle[1] = 3.4e38f;
    rectangle[2] = -3.4e38f;
    rectangle[3] = -3.4e38f;
    float best = 0.0f;
    for (auto& child : container->children) {
        // The exact name check is what makes the static_cast below valid.
        if (std::strcmp(child->className(), "class FXMaterialInst") != 0)
            continue;
        auto* instance = static_cast<FXMaterialInst*>(child.get());
        FXEffect* source = instance->source.get();
        if (!source || !source->shader)
            continue;
        float w = 0.0f, h = 0.0f;
        source->shader->getTextureHalfSize(&w, &h);
        if (w * h > best) {
            best = w * h;
            FXVec3 p;
            child->getWorldPosition(&p);
            rectangle[0] = p.x - w;
            rectangle[1] = p.y - h;
            rectangle[2] = p.x + w;
            rectangle[3] = p.y + h;
        }
    }
}

// ---- scene instances ---------------------------------------------------------------------------------

const FXPropertyTable& FXSceneInst::getProperties() { return fxPropertyTable("class FXEffect"); }

void FXSceneInst::update()
{
    for (size_t i = 0; i < children.size(); ++i) {
        FXRef<FXEffect> child = children[i];
        // Set again on every update so that the child finds this instance as its container while
        // it runs.
        child->parent = this;
        child->update();
    }
}

void FXSceneInst::renderPass(void* camera, void* argument)
{
    for (size_t i = 0; i < children.size(); ++i) {
        FXRef<FXEffect> child = children[i];
        child->renderPass(camera, argument);
    }
}

void FXSceneInst::drawOutline(void*, void*) {}

// ---- camera nodes --------------------------------------------------------------------------------------

static FXVec3 normalised(const FXVec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged, which avoids a division by zero.
    return length > 0.0f ? v * (1.0f / length) : v;
}

static FXVec3 cross(const FXVec3& a, const FXVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Builds a right-handed frame whose third axis points away from the target, since a camera looks
// along its own -z. Up (0, 1, 0) with a view along (0, 0, -1) gives the side axis (1, 0, 0), up
// (0, 1, 0) and no rotation. Eye and target must differ and up must not be parallel to the view,
// or axes collapse to zero.
void aimCameraNode(const FXVec3& up, const FXVec3& eye, ZEMA::PNode* node, const FXVec3& target)
{
    if (!node)
        return;
    const FXVec3 u = normalised(up);
    const FXVec3 f = normalised(target - eye);
    const FXVec3 s = normalised(cross(f, u));
    // Up is recomputed from the other two axes because the given one need not be perpendicular to
    // the view.
    const FXVec3 u2 = normalised(cross(s, f));
    ZEMA::PMatrix4 matrix;
    matrix.setFromAxes({s.x, s.y, s.z}, {u2.x, u2.y, u2.z}, {-f.x, -f.y, -f.z}, {eye.x, eye.y, eye.z});
    setNodeWorldTransform(node, matrix);
}

void setNodeWorldTransformFrom(ZEMA::PNode* node, const ZEMA::PMatrix4& matrix, const ZEMA::PMatrix4& parentWorld)
{
    ZEMA::PMatrix4 inverse;
    // Solves parent x local = world for local, so the parent's matrix has to be invertible. The
    // node is not checked for null here.
    inverse.affineInverse(parentWorld);
    node->localMatrix.multiplyAffine(inverse, matrix);
}

void setNodeWorldTransform(ZEMA::PNode* node, const ZEMA::PMatrix4& matrix)
{
    if (!node)
        return;
    if (ZEMA::PNode* parent = node->getParent()) {
        // The parent's world matrix may be out of date, and a stale one would put the node in the
        // wrong place. Without a parent, local and world are the same.
        ZEMA::PNode::updateWorldMatrix(parent);
        setNodeWorldTransformFrom(node, matrix, parent->worldMatrix);
        return;
    }
    node->localMatrix.assign(matrix);
}
