/*
 * Builds a textured quad or sphere in the engine database, ties it to an effect shader and draws
 * it. A material owns one set of geometry, and its instances share it: each instance writes its
 * own transform to the material's scene node and draws at once, before another can overwrite it.
 * Geometry is built and released under the presentation database lock. Whenever the shader or its
 * instance changes, the stream must be unhooked before the reset and bound again afterwards, since
 * it keeps a plain pointer to the shader instance.
 */
#include "foundation/Effects/FXMaterial.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/PMatrix4.h"
#include "engine/core/PObject.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/renderdata/PSegmentSet.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXShader.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"

using namespace ZEMA;

static PRenderInterface* g_renderInterface = nullptr;

// An interface set explicitly wins over the application's; setting null returns to the
// application's. The result is null when neither exists, so callers check it before they draw.
PRenderInterface* fxRenderInterface()
{
    if (g_renderInterface)
        return g_renderInterface;
    IEngine* app = IEngine::published();
    return app ? app->renderInterface : nullptr;
}

void setFxRenderInterface(PRenderInterface* renderInterface) { g_renderInterface = renderInterface; }

// Creates an object of T's registered type under a unique name derived from baseName. Failure
// shows only as null; the engine's result code is dropped, which is why callers report 13.
template <class T>
static T* createNamed(PDatabase* database, const char* baseName)
{
    PUniqueName name(database, "%s", baseName);
    if (!name.name())
        return nullptr;
    PResult result = P_OK;
    return static_cast<T*>(database->createNewObject(&T::s_typeRecord, name.name(), &result));
}

// ---- FXMaterial ----------------------------------------------------------------------------------------

FXMaterial::FXMaterial()
{
    // Held through the whole constructor, as the release and the build both work on database
    // objects. If the lock is not obtained the material exists without geometry, and built stays
    // false so that a later buildQuadRenderData() can still make it.
    PDatabaseLock lock(presentationDatabase(), false);
    shader.set(new FXShader());
    releaseRenderData();
    previewInstance.set(new FXMaterialInst());
    previewInstance->flags &= static_cast<uint8_t>(~3u);
    if (lock)
        buildQuadRenderData(lock.get());
}

FXMaterial::~FXMaterial()
{
    // Dropped before the geometry it draws with.
    previewInstance.reset();
    PDatabaseLock lock(presentationDatabase(), false);
    releaseRenderData();
}

void FXMaterial::create(FXRef<FXSeriable>* out) { out->set(new FXMaterial()); }

const FXPropertyTable& FXMaterial::getProperties() { return fxPropertyTable("class FXMaterial"); }

// Points the stream at the current shader instance, or at none when there is no shader. Call it
// after anything that may replace either of them.
void FXMaterial::bindStreamShader()
{
    if (streamInstance)
        streamInstance->setShaderInstance(shader ? shader->shaderInstance : nullptr, 1);
}

// Tears down geometry and shader state in dependency order and returns the fields to their empty
// values, so it can be called repeatedly or on a half-finished build. Position and scale are reset
// as well, so a caller that rebuilds has to set them again.
void FXMaterial::releaseRenderData()
{
    // Unhooked first, because resetShader() below may drop the instance the stream still points
    // to.
    if (streamInstance)
        streamInstance->setShaderInstance(nullptr, 1);
    if (renderNode) {
        // Detached before deletion so that the parent keeps no pointer to a dead child.
        if (PNode* parentNode = renderNode->getParent())
            PNode::removeChild(parentNode, renderNode);
        delete renderNode;  // its stream instance goes with it
        renderNode = nullptr;
    }
    // Follows the render node, whose stream instance reads from the data source linked in this
    // set.
    if (segmentSet)
        ThreadedRenderInterfaceAction::destroySegmentSet(segmentSet);
    segmentSet = nullptr;
    if (shader)
        shader->resetShader();
    if (sceneNode) {
        delete sceneNode;
        sceneNode = nullptr;
    }
    database = nullptr;
    // The two sources are only forgotten here. While no segment set exists yet, the failure path
    // of buildRenderData() deletes them itself before calling this.
    dataSource = nullptr;
    indexSource = nullptr;
    streamInstance = nullptr;
    parent = nullptr;
    built = false;
    position = FXVec3();
    scale = FXVec3(1, 1, 1);
}

// Returns 0 on success, and also when geometry already exists, even if that is a sphere.
int32_t FXMaterial::buildQuadRenderData(PDatabase* db)
{
    if (built)
        return 0;
    return buildRenderData(db, false);
}

// Replaces whatever geometry exists with a sphere while keeping the shader. The old geometry is
// gone even if the build fails, and the shader is put back only on success.
int32_t FXMaterial::buildSphereRenderData(PDatabase* db)
{
    // Taken out of the member so that releaseRenderData() finds no shader to reset; this reference
    // keeps it alive meanwhile.
    FXRef<FXShader> kept = shader;
    shader.reset();
    if (streamInstance)
        streamInstance->setShaderInstance(nullptr, 1);
    releaseRenderData();
    const int32_t result = buildRenderData(db, true);
    if (result == 0)
        setShader(kept.get());
    return result;
}

// Creates scene node, index and data sources, segment set, render node and stream instance, in
// that order, and links them. It returns 0 on success, 1 without a database, otherwise the
// engine's code or 13; a failed step releases what was made so far.
int32_t FXMaterial::buildRenderData(PDatabase* db, bool sphere)
{
    if (!db)
        return 1;
    database = db;
    // The address and a random number keep the root nodes of different materials apart by name.
    PUniqueName nodeName(db, "%p%d", static_cast<void*>(this), std::rand());
    PResult result = P_OK;
    sceneNode = nodeName.name() ? static_cast<PNode*>(db->createNewObject(&PRootNode::s_typeRecord, nodeName.name(), &result))
                                : nullptr;
    if (!sceneNode) {
        releaseRenderData();
        return result ? result : 13;
    }
    indexSource = createNamed<PRenderIndexSource>(db, sphere ? "FXSphereRenderData" : "QuadRenderIndexSource");
    dataSource = indexSource ? createNamed<PRenderDataSource>(db, sphere ? "QuadRenderDataSource" : "FXMaterialRenderData")
                             : nullptr;
    // Cleans up after a failed step. Before the segment set exists the sources are linked to
    // nothing that would release them, so they are deleted directly. A code of 0 becomes 13, so a
    // failure is never reported as success.
    auto fail = [&](int32_t code) {
        if (!segmentSet) {
            deleteLooseRenderData(dataSource, indexSource);
            dataSource = nullptr;
            indexSource = nullptr;
        }
        releaseRenderData();
        return code ? code : 13;
    };
    if (!indexSource || !dataSource)
        return fail(13);

    // The sphere has 7 x 7 shared points and 6 x 6 cells of six indices, 216 in all. The quad's
    // two triangles have three vertices each and share none.
    const uint32_t vertexCount = sphere ? 49 : 6;
    std::vector<uint32_t> indices;
    if (sphere) {
        // Seven meridians of seven points; two triangles per cell between neighbouring meridians.
        for (uint32_t p = 0; p < 6; ++p)
            for (uint32_t u = 0; u < 6; ++u) {
                // Point u on meridian p; a + 7 is the same point on the next meridian. The last
                // cell has a = 40 and reaches index 48, the final vertex.
                const uint32_t a = p * 7 + u;
                indices.insert(indices.end(), {a, a + 7, a + 1, a + 7, a + 8, a + 1});
            }
    } else {
        // The second triangle swaps its last two corners so that both wind the same way; 3, 4, 5
        // would face away from the first.
        indices = {0, 1, 2, 3, 5, 4};
    }
    if ((result = indexSource->setIndexData("uint", static_cast<uint32_t>(indices.size()), P_PRIMITIVE_TRIANGLES)) != P_OK)
        return fail(result);
    // Valid only after setIndexData() has succeeded and sized the buffer; "uint" has to match the
    // 32-bit elements copied here.
    std::memcpy(indexSource->indexData, indices.data(), indices.size() * sizeof(uint32_t));
    dataSource->setIndexSource(indexSource);
    if ((result = dataSource->createStreams(3, false)) != P_OK)
        return fail(result);
    PDataBlock* blocks[3] = {};
    for (uint32_t s = 0; s < 3; ++s) {
        PRenderStream* stream = dataSource->getStream(s);
        blocks[s] = stream ? stream->dataBlock : nullptr;
        if (!blocks[s])
            return fail(13);
    }
    if ((result = blocks[0]->addSubStream(vertexCount, "float3", "Vertex")) != P_OK ||
        (result = blocks[1]->addSubStream(vertexCount, "float3", "Normal")) != P_OK ||
        (result = blocks[2]->addSubStream(vertexCount, "float2", "ST")) != P_OK)
        return fail(result);
    auto* vertices = static_cast<float*>(blocks[0]->getData());
    auto* normals = static_cast<float*>(blocks[1]->getData());
    auto* st = static_cast<float*>(blocks[2]->getData());
    // Both shapes get normals along +Z, the sphere included.
    for (uint32_t v = 0; v < vertexCount; ++v) {
        normals[v * 3] = 0.0f;
        normals[v * 3 + 1] = 0.0f;
        normals[v * 3 + 2] = 1.0f;
    }
    if (sphere) {
        uint32_t v = 0;
        for (int p = 0; p <= 6; ++p)
            for (int u = 0; u <= 6; ++u, ++v) {
                // Meridians are 60 degrees apart. The seventh lies on the first again but has S =
                // 1 where that has 0, so the texture closes at the seam. For p = 0, u = 3 the
                // point is (-1, 0, 0) with T = 0.5.
                const float az = static_cast<float>(p * 60) * 3.14159265f / 180.0f;
                const float polar = u == 6 ? 3.14159265f : static_cast<float>(u * 30) * 3.14159265f / 180.0f;
                vertices[v * 3] = -std::sin(polar) * std::cos(az);
                vertices[v * 3 + 1] = std::cos(polar);
                vertices[v * 3 + 2] = std::sin(polar) * std::sin(az);
                st[v * 2] = static_cast<float>(p) / 6.0f;
                st[v * 2 + 1] = static_cast<float>(u) / 6.0f;
            }
        const float firstSt[8] = {0, 1, 0, 0, 1, 1, 1, 0};
        std::memcpy(st, firstSt, sizeof firstSt);
    } else {
        const float quad[18] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0};
        // T runs opposite to Y: corners at y = 1 get T = 0, those at y = -1 get T = 1.
        const float quadSt[12] = {0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0};
        std::memcpy(vertices, quad, sizeof quad);
        std::memcpy(st, quadSt, sizeof quadSt);
    }
    segmentSet = createNamed<PSegmentSet>(db, "QuadSegmentSet");
    if (!segmentSet)
        return fail(13);
    if ((result = segmentSet->setSegmentCount(1)) != P_OK || (result = segmentSet->setLink(0, dataSource)) != P_OK)
        return fail(result);
    // A quad starts with a fresh shader. A sphere leaves the member empty for
    // buildSphereRenderData() to fill with the one it kept.
    if (!sphere)
        shader.set(new FXShader());
    renderNode = createNamed<PRenderNode>(db, "renderNode");
    if (!renderNode)
        return fail(13);
    // The unit quad or sphere: culled by this box under the node's transform.
    renderNode->boundsMin = {-1.0f, -1.0f, -1.0f};
    renderNode->boundsMax = {1.0f, 1.0f, 1.0f};
    streamInstance = createNamed<PRenderStreamInstance>(db, "FXMaterial_renderStreamInstance");
    if (!streamInstance)
        return fail(13);
    streamInstance->setOwner(renderNode);
    if ((result = streamInstance->addSource(dataSource, PLinkHandler::defaultResolver())) != P_OK ||
        (result = streamInstance->setIndexSource(dataSource, PLinkHandler::defaultResolver())) != P_OK ||
        (result = renderNode->addRenderInstance(streamInstance)) != P_OK)
        return fail(result);
    if ((result = PNode::addChild(sceneNode, renderNode)) != P_OK)
        return fail(result);
    // Bound only once the stream is in the scene; built is set last, so it stays false after any
    // failed step.
    bindStreamShader();
    built = true;
    return 0;
}

void FXMaterial::setShader(FXShader* value)
{
    shader.set(value);
    bindStreamShader();
}

// Rebinds after the change because the setup can give the shader another instance. Without a
// shader the call does nothing.
void FXMaterial::applyEditSetup(FXEditSetup* setup)
{
    if (!shader)
        return;
    shader->setEditSetup(setup);
    bindStreamShader();
}

void FXMaterial::writeProperties(TiXmlElement* element)
{
    if (shader)
        shader->writeElements(element);
}

// Reloads the shader in place, leaving the geometry alone. The stream lets go of the old instance
// before the reset and takes the new one once the setup is known.
void FXMaterial::readProperties(TiXmlElement* element)
{
    PDatabaseLock lock(presentationDatabase(), false);
    if (!shader)
        shader.set(new FXShader());
    if (streamInstance)
        streamInstance->setShaderInstance(nullptr, 1);
    shader->resetShader();
    shader->readElements(element);
    // Looked up after readElements(), so that a name read from the file decides which setup
    // applies.
    shader->setEditSetup(FXEditSetup::get(shader->name));
    bindStreamShader();
    if (shader->editSetup)
        shader->bindParameters();
}

// Draws through the preview instance, which borrows this material for the one call. A lasting
// source would make the two hold references to each other.
void FXMaterial::renderPass(void* camera, void* argument)
{
    if (!previewInstance)
        return;
    previewInstance->setSource(this);
    previewInstance->renderPass(camera, argument);
    previewInstance->setSource(nullptr);
}

void FXMaterial::createInstance(FXRef<FXEffect>* out)
{
    auto* instance = new FXMaterialInst();
    instance->setSource(this);
    out->set(instance);
}

// Stores the position as given, then writes the world position to the render node with Y negated:
// a world position of (10, 20, 0) becomes (10, -20, 0).
void FXMaterial::setPosition(const FXVec3& value)
{
    position = value;
    if (!renderNode)
        return;
    FXVec3 world;
    getWorldPosition(&world);
    renderNode->localMatrix.at(0, 3) = world.x;
    renderNode->localMatrix.at(1, 3) = -world.y;
    renderNode->localMatrix.at(2, 3) = world.z;
}

// Only X and Y reach the node. The whole upper 3x3 is replaced, so a rotation held there is lost,
// while the translation from setPosition() stays.
void FXMaterial::setScale(const FXVec3& value)
{
    scale = value;
    if (!renderNode)
        return;
    PMatrix4 diagonal;
    diagonal.identity();
    diagonal.at(0, 0) = value.x;
    diagonal.at(1, 1) = value.y;
    renderNode->localMatrix.setUpper3x3(diagonal);
}

// Draws the material by its own position and scale, without an instance. The shader is updated
// from the scene at the top of the parent chain, or else from the one passed in.
void FXMaterial::drawDirect(void* context, FXScene* scene)
{
    setScale(scale);
    FXEffect* top = this;
    while (top->parent)
        top = top->parent;
    if (shader) {
        if (auto* topScene = dynamic_cast<FXScene*>(top))
            shader->update(topScene);
        else if (scene)
            shader->update(scene);
        FXShader::updateCameraParameters(shader->shaderInstance, shader.get());
    }
    if (!sceneNode)
        return;
    PMatrix4 identity;
    identity.identity();
    // An instance may have left its transform on this shared node. Identity clears it, so only the
    // render node's local matrix places the quad.
    setNodeWorldTransform(sceneNode, identity);
    PRenderInterface* ri = fxRenderInterface();
    if (ri && context)
        renderSceneFast(static_cast<PCameraNode*>(context), ri, sceneNode);
}

// ---- FXMaterialInst ------------------------------------------------------------------------------------

void FXMaterialInst::create(FXRef<FXSeriable>* out) { out->set(new FXMaterialInst()); }

const FXPropertyTable& FXMaterialInst::getProperties() { return fxPropertyTable("class FXMaterialInst"); }

void FXMaterialInst::writeProperties(TiXmlElement* element)
{
    if (source) {
        auto* e = new TiXmlElement("Source");
        // Only the path is saved; the material's own properties stay in its file.
        e->SetAttribute("SourceFile", source->sourceFile);
        // TinyXML takes ownership of the linked element, so it is not deleted here.
        element->LinkEndChild(e);
    }
    writeVector3Element(element, "Position", &position.x);
    writeVector3Element(element, "Rotation", &rotation.x);
    writeVector3Element(element, "Scale", &scale.x);
    writeLogicElement(element, logic.get());
}

void FXMaterialInst::readProperties(TiXmlElement* element)
{
    for (TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (std::strcmp(e->Value(), "Source") == 0) {
            // Stays empty if the attribute is missing or loading fails, and the source is then
            // cleared.
            FXRef<FXEffect> loaded;
            if (const char* path = e->Attribute("SourceFile"))
                FXEffect::loadCached(&loaded, path);
            setSource(loaded.get());
            continue;
        }
        // The first matching reader consumes the element; whatever is left is offered to the logic
        // reader.
        if (readVector3Element(e, "Position", &position.x) || readVector3Element(e, "Rotation", &rotation.x) ||
            readVector3Element(e, "Scale", &scale.x))
            continue;
        readLogicElement(e, &logic);
    }
}

// Draws the shared geometry once under this instance's transform, if the material belongs to the
// scene's current pass. A source that is missing or not a material draws nothing.
void FXMaterialInst::renderPass(void* camera, void* argument)
{
    auto* material = dynamic_cast<FXMaterial*>(source.get());
    if (!material)
        return;
    auto* scene = static_cast<FXScene*>(argument);
    FXShader* s = material->shader.get();
    FXEditSetup* setup = s ? s->editSetup.get() : nullptr;
    const int32_t kind = scene ? scene->passKind : 0;
    // Indexed by passKind, so the order must follow its values. Pass 0 takes materials with no
    // setup or an empty passType; pass 2 takes only those whose passType is "Distort".
    static const char* const passNames[] = {"", "Simple", "Distort", "Post", "Light"};
    if (kind == 0) {
        if (setup && setup->passType[0])
            return;
    } else {
        if (!setup || kind < 0 || kind > 4 || std::strcmp(setup->passType, passNames[kind]) != 0)
            return;
    }
    if (s)
        s->update(scene);
    sceneNode = material->sceneNode;
    // Half sizes, because the quad spans -1 to 1: 256 makes it 512 units wide at scale 1. These
    // values remain when there is no shader to ask.
    float w = 256.0f, h = 256.0f;
    if (s) {
        s->getTextureHalfSize(&w, &h);
        s->setParameterByName("gain", material->gain[0], material->gain[1], material->gain[2], material->gain[3]);
    }
    const float toRadians = 3.14f / 180.0f;
    PMatrix4 rx, ry, rz, r, sc, t;
    // Rotation is in degrees and is converted; logicRotation is already in radians and is added
    // afterwards.
    rx.rotationX(rotation.x * toRadians + logicRotation.x);
    ry.rotationY(rotation.y * toRadians + logicRotation.y);
    rz.rotationZ(rotation.z * toRadians + logicRotation.z);
    r.multiplyAffine(rx, ry);
    // Relies on multiplyAffine accepting its destination as an operand.
    r.multiplyAffine(r, rz);
    sc.identity();
    sc.at(0, 0) = w * scale.x;
    sc.at(1, 1) = h * scale.y;
    sc.at(2, 2) = scale.x;
    // Scale is applied before rotation, so a non-square quad turns without being sheared.
    t.multiplyAffine(r, sc);
    FXVec3 world;
    getWorldPosition(&world);
    // Written over the finished product, so neither scale nor rotation affects the translation.
    // The logic's offset is added in world units.
    t.at(0, 3) = world.x + logicOffset.x;
    t.at(1, 3) = world.y + logicOffset.y;
    t.at(2, 3) = world.z + logicOffset.z;
    if (!material->sceneNode)
        return;
    setNodeWorldTransform(material->sceneNode, t);
    // Brings the world matrix up to date with the new transform before the camera parameters are
    // computed and the node is drawn.
    PNode::updateWorldMatrix(material->sceneNode);
    if (s && s->shaderInstance)
        FXShader::updateCameraParameters(s->shaderInstance, s);
    // Tested late, so a hidden instance still updates the shader and the node's transform.
    if (!isVisible())
        return;
    PRenderInterface* ri = fxRenderInterface();
    if (ri && camera)
        renderSceneFast(static_cast<PCameraNode*>(camera), ri, material->sceneNode);
}
