/*
 * Keeps one current shadow light and decides which nodes can still throw a shadow into the
 * camera's view. setShadowLight copies the light's colour and vector into one file-wide state,
 * builds bounding planes on request and writes the values to two shader parameters; shadow nodes
 * read that state through updateShadowNodeVisited when they are culled. Node mappings make those
 * shadow nodes by cloning ordinary ones. initialize has to run before light values can reach the
 * parameters, and terminate lets go of them. Since the values are copied, a light or camera that
 * moves needs a new setShadowLight call.
 */
#include "PUtilityShadow.h"

#include <cmath>
#include <cstring>

#include "engine/core/PDatabase.h"
#include "engine/core/PLayer.h"
#include "engine/core/PLink.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PTypeInfo.h"
#include "engine/scene/PVisibleTraversal.h"
#include "PRenderInstance.h"
#include "PShaderParameterObject.h"
#include "PShaderProgram.h"

namespace ZEMA {

// The parent type is PVisibleRenderNode, not PRenderNode, so a type test for PRenderNode does not
// accept the shadow copy of a render node.
ZEMA_DEFINE_TYPE(PShadowRenderNode, "SHADOWRENDERNODE", PObject::createInBlock<PShadowRenderNode>, PVisibleRenderNode);
ZEMA_DEFINE_TYPE(PShadowSkinNode, "SHADOWSKINNODE", PObject::createInBlock<PShadowSkinNode>, PSkinNode);

namespace {

// The layers, in the order they take their bits.
PLayer s_shadowCasting("ShadowCasting");
PLayer s_shadowLighting("ShadowLighting");
PLayer s_shadowMaterial("ShadowMaterial");
PLayer s_setZ("SetZ");
PLayer s_shadowSpotLight("ShadowSpotLight");
PLayer s_shadowPointLight("ShadowPointLight");
PLayer s_shadowDirectionalLight("ShadowDirectionalLight");

PUtilityShadow s_utility;

// Colour, vector, light and volume describe the same light and have to change together, which is
// why setShadowLight writes them as a set.
struct ShadowState {
    PUtilityShadow::PShadowNodeMapping* mappings = nullptr;
    PShaderParameterObject* colorParameter = nullptr;
    PShaderParameterObject* worldPositionParameter = nullptr;
    PVector4 color{0, 0, 0, 0};
    PVector4 lightVector{0, 0, 0, 0};
    PLightNode* light = nullptr;
    PShadowCasterVolume volume;
    bool initialized = false;
};
ShadowState s_state;

// Allocated by the first initialize and kept through terminate, because registerNodeMapping links
// these very objects into s_state.mappings. A later initialize finds them set and does not list
// them again.
PUtilityShadow::PShadowNodeMappingBasic<PRenderNode, PShadowRenderNode>* s_renderMapping = nullptr;
PUtilityShadow::PShadowNodeMappingBasic<PSkinNode, PShadowSkinNode>* s_skinMapping = nullptr;

// The source pointer starts null and is filled in by initialize. The mode is per draw because
// getValue's result depends on the inverse world matrix of the node being drawn.
PShaderParameterSourceRecord s_sourceRecord{"ZEMAShadowLightPosition", nullptr, nullptr,
                                            PShaderParameterSourceRecord::MODE_PER_DRAW};
// A null name marks a record as not registered; makeGlobalParameter and terminate both rely on
// that.
PGlobalShaderParameter s_colorGlobal;
PGlobalShaderParameter s_positionGlobal;

constexpr const char* COLOR_OBJECT = "ZEMAShadowLightColorParameter";
constexpr const char* POSITION_OBJECT = "ZEMAShadowLightWorldPositionParameter";

PVector3 sub(const PVector3& a, const PVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot3(const PVector3& a, const PVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
PVector3 cross(const PVector3& a, const PVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
PVector3 xyz(const PVector4& v) { return {v.x, v.y, v.z}; }
// Matrices lie in memory column by column, so column c starts at m[4c]. Column 3 (m[12] onwards)
// is the translation and column 2 the local z axis in world space.
PVector4 column(const PMatrix4& m, int c) { return {m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2], m.m[c * 4 + 3]}; }
PVector4 transform(const PMatrix4& m, const PVector4& v)
{
    PVector4 out;
    matrixTransformVector(&m, &out, &v);
    return out;
}

} // namespace

// ORs the instances' layers and then takes out the casting layer. With casting 0x1 and instances
// in 0x1 and 0x4 the result is 0x4; with casting instances alone it is 0, which tells
// updateShadowNodeVisited to leave the node's flag alone when no light is set. Shadow nodes cache
// the result and refresh it when their instance list changes, not when an instance's own mask
// does.
uint64_t shadowNodeLayerMask(const PRenderInstance* head)
{
    uint64_t mask = 0;
    for (const PRenderInstance* instance = head; instance; instance = instance->nextInstance)
        mask |= instance->layerMask;
    const uint64_t casting = s_shadowCasting.mask();
    if (casting && (mask & casting) == casting)
        mask &= ~casting;
    return mask;
}

// The shadow nodes' culling: the caster volume while a light is set, else the view for nodes whose
// instances use other layers than "ShadowCasting"; otherwise the flag stays as it was.
void updateShadowNodeVisited(PVisibleRenderNode* node, uint64_t layerMask, PVisibleTraversal* traversal)
{
    // The view test would be too strict here: a caster outside the view can still throw its shadow
    // into it.
    if (s_state.light) {
        node->visited = s_state.volume.isOutside(node->boundsMin, node->boundsMax, node->worldMatrix) ? 0 : 1;
    } else if (layerMask != 0 && traversal) {
        PMatrix4 m;
        m.multiply(traversal->viewProjection, node->worldMatrix);
        node->visited = computeBoxClipCode(node->boundsMin, node->boundsMax, m) == 0 ? 1 : 0;
    }
}

namespace {

// Does nothing for a null object, so setShadowLight also works while the parameters do not exist,
// as after terminate.
void setVectorValue(PShaderParameterObject* object, const PVector4& v)
{
    if (!object)
        return;
    PShaderParameterValue& value = object->value();
    // Any link held by the old value is released before the floats overwrite the payload.
    value.releasePayloadLink(object);
    value.payload.floats[0] = v.x;
    value.payload.floats[1] = v.y;
    value.payload.floats[2] = v.z;
    value.payload.floats[3] = v.w;
    value.kind = P_INPUT_CONSTANT;
    value.format = P_TYPE_FLOAT4;
    value.touch();
}

// Reuses an object of that name and type if the database has one, otherwise creates it, then
// registers the record unless it already has a name. Returns null whenever result is not P_OK.
PShaderParameterObject* makeGlobalParameter(PDatabase* database, const char* objectName, PGlobalShaderParameter* record,
                                            const char* globalName, PResult* result)
{
    auto* object = static_cast<PShaderParameterObject*>(database->findObject(objectName));
    if (object && object->isA(&PShaderParameterObject::s_typeRecord)) {
        *result = P_OK;
    } else {
        object = static_cast<PShaderParameterObject*>(
            database->createNewObject(&PShaderParameterObject::s_typeRecord, objectName, result));
        if (!object)
            return nullptr;
    }
    if (!record->name)
        *result = PGlobalShaderParameter::registerParameter(record, globalName, object);
    return *result == P_OK ? object : nullptr;
}

} // namespace

// ---- caster volume --------------------------------------------------------------------------------

uint32_t PShadowCasterVolume::cornerPlaneBits(const PMatrix4& planes, const PVector4& p)
{
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const float distance = planes.m[k] * p.x + planes.m[4 + k] * p.y + planes.m[8 + k] * p.z + planes.m[12 + k];
        // The test is strict, so a point on the plane counts as inside. An all-zero plane gives
        // distance 0 for finite points and therefore rejects nothing, which lets buildCasterVolume
        // leave unused slots at zero. A point behind planes 0 and 2 gives 0x00010001.
        if (distance < 0.0f)
            bits |= 1u << (8 * k);
    }
    return bits;
}

// Uses the planes when there are some, else tests the box swept away from the light against the
// view. Both ways are conservative: a box is rejected only if one single plane has all of it
// outside, so a box that merely straddles several planes is kept.
int32_t PShadowCasterVolume::isOutside(const PVector3& low, const PVector3& high, const PMatrix4& world) const
{
    if (matrixCount != 0) {
        PVector4 corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = world.transformPoint4(
                PVector3{(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z});
        for (uint32_t m = 0; m < matrixCount && m < 3; ++m) {
            // One bit per plane, matching cornerPlaneBits. A bit survives the AND only if all
            // eight corners are behind that plane.
            uint32_t bits = 0x01010101u;
            for (const PVector4& corner : corners)
                bits &= cornerPlaneBits(planes[m], corner);
            if (bits)
                return -1;
        }
        return 0;
    }
    PMatrix4 m;
    m.multiply(viewProjection, world);
    // A w of 0 means the light vector is a direction. Each corner's shadow then runs along the
    // same direction d, so the swept box is outside a clip plane when both the corners and d are
    // outside it.
    if (lightVector.w == 0.0f) {
        const PVector4 away{-lightVector.x, -lightVector.y, -lightVector.z, 0.0f};
        const PVector4 d = transform(viewProjection, away);
        return static_cast<int32_t>(computeBoxClipCodeProjective(low, high, m) & computeClipCode(d));
    }
    const uint32_t e = computeBoxClipCode(low, high, m);
    // With no plane common to all corners, the AND below could only give 0, so the second
    // transform is skipped.
    if (e == 0)
        return 0;
    // Subtracting the light's position from the translation turns each world corner into the
    // vector from the light to that corner, with w = 1 - 1 = 0 for ordinary matrices. That is the
    // direction its shadow travels: a corner at x = 5 with the light at x = 2 moves on along +3.
    PMatrix4 extruded = world;
    extruded.m[12] = world.m[12] - lightVector.x;
    extruded.m[13] = world.m[13] - lightVector.y;
    extruded.m[14] = world.m[14] - lightVector.z;
    extruded.m[15] = world.m[15] - lightVector.w;
    PMatrix4 product;
    matrixTransformRows(&viewProjection, &product, &extruded);
    return static_cast<int32_t>(e & computeBoxClipCodeProjective(low, high, product));
}

uint32_t computeBoxClipCodeProjective(const PVector3& low, const PVector3& high, const PMatrix4& matrix)
{
    const PVector4 base = transform(matrix, PVector4{low.x, low.y, low.z, 1.0f});
    const PVector3 extent{high.x - low.x, high.y - low.y, high.z - low.z};
    // Starts with all six clip bits set; the loop ends early once none is left.
    uint32_t code = 63;
    for (int i = 0; i < 8 && code; ++i) {
        // Corners are reached by adding scaled matrix columns to the transformed low corner, which
        // saves a full transform for each. For i = 5 the x and z extents are added. All four
        // components take part, so w may vary or be 0.
        PVector4 p = base;
        const float steps[3] = {(i & 1) ? extent.x : 0.0f, (i & 2) ? extent.y : 0.0f, (i & 4) ? extent.z : 0.0f};
        for (int c = 0; c < 3; ++c) {
            p.x += matrix.m[c * 4] * steps[c];
            p.y += matrix.m[c * 4 + 1] * steps[c];
            p.z += matrix.m[c * 4 + 2] * steps[c];
            p.w += matrix.m[c * 4 + 3] * steps[c];
        }
        code &= computeClipCode(p);
    }
    return code;
}

// The normal points to the inner side. For n = (0, 0, 1) and p = (0, 0, 5) the plane is (0, 0, 1,
// -5): z = 7 gives 2, inside, and z = 3 gives -2, outside.
PVector4 makePlaneFromNormal(const PVector3& n, const PVector3& p)
{
    return {n.x, n.y, n.z, -dot3(n, p)};
}

// The side the plane faces follows from u x v, so swapping u and v turns it round.
// buildCasterVolume passes the results through inward and need not care about the order.
PVector4 makePlaneFromVectors(const PVector3& u, const PVector3& v, const PVector3& p)
{
    PVector3 n = cross(u, v);
    normalize3(n);
    return {n.x, n.y, n.z, -dot3(n, p)};
}

PVector4 makePlaneFromPoints(const PVector3& p0, const PVector3& p1, const PVector3& p2)
{
    return makePlaneFromVectors(sub(p1, p0), sub(p2, p0), p0);
}

// Bounds the region from which a caster can shadow the view: the frustum stretched towards the
// light. Frustum faces that would cut off this stretch are dropped, and planes through the outline
// edges, running towards the light, close the gap.
void PUtilityShadow::buildCasterVolume(PShadowCasterVolume* volume, const PMatrix4& viewProjection, const PLightNode* light)
{
    const PMatrix4& lightWorld = light->worldMatrix;
    const PVector3 lightPosition = xyz(column(lightWorld, 3));
    const PVector3 lightZ = xyz(column(lightWorld, 2));
    const PVector4 clipLight = transform(viewProjection, PVector4{lightPosition.x, lightPosition.y, lightPosition.z, 1.0f});
    PMatrix4 inverse;
    invertMatrix4x4(&inverse, viewProjection);
    PVector3 corners[8];
    float smallest = 3.4028235e38f;
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the clip corner: 4 is x, 2 is y, 1 is z. Corner 6 is (1, 1, -1).
        // FACES and EDGES use these indices.
        const PVector4 c = transform(inverse, PVector4{(i & 4) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f,
                                                       (i & 1) ? 1.0f : -1.0f, 1.0f});
        smallest = std::fabs(c.w) < smallest ? std::fabs(c.w) : smallest;
        corners[i] = PVector3{c.x / c.w, c.y / c.w, c.z / c.w};
    }
    // The inverse's last column is the clip-space origin taken back to the world, a point within
    // the frustum, despite the name.
    const PVector4 eye4 = column(inverse, 3);
    const PVector3 eye{eye4.x / eye4.w, eye4.y / eye4.w, eye4.z / eye4.w};
    // A w this close to 0 puts a corner practically at infinity, where no usable plane can be made
    // from it. A matrixCount of 0 makes isOutside fall back to the swept box.
    if (!(smallest >= 1e-05f)) {
        volume->matrixCount = 0;
        return;
    }
    static const int FACES[6][3] = {{6, 4, 5}, {2, 6, 3}, {5, 1, 3}, {0, 2, 1}, {4, 0, 1}, {0, 4, 2}};
    // Bit e of a mask stands for EDGES[e], and the faces come in the same order as contains below:
    // x, y, z at +w, then x, y, z at -w. The three tables and that array must be changed together.
    static const uint32_t FACE_EDGES[6] = {0x8C4, 0x462, 0xF00, 0x231, 0x198, 0x00F};
    static const int EDGES[12][2] = {{0, 2}, {2, 6}, {6, 4}, {4, 0}, {0, 1}, {2, 3},
                                     {6, 7}, {4, 5}, {5, 1}, {1, 3}, {3, 7}, {7, 5}};
    // A projection that mirrors depth (as this engine's cameras do) turns the corner triples the
    // other way round in the world: each face is turned so that the frustum's middle is inside it.
    auto inward = [&eye](PVector4 plane) {
        if (plane.x * eye.x + plane.y * eye.y + plane.z * eye.z + plane.w < 0.0f)
            plane = PVector4{-plane.x, -plane.y, -plane.z, -plane.w};
        return plane;
    };
    PVector4 faces[6];
    for (int f = 0; f < 6; ++f)
        faces[f] = inward(makePlaneFromPoints(corners[FACES[f][0]], corners[FACES[f][1]], corners[FACES[f][2]]));

    PVector4 planes[12] = {};
    uint32_t count = 0;
    const bool directional = light->lightType == PLightNode::DIRECTIONAL;
    const PVector3 reversedZ{-lightZ.x, -lightZ.y, -lightZ.z};
    // For a light with a position inside the frustum, the way from the light to any visible point
    // stays inside too, as the frustum is convex, so the frustum's own faces suffice.
    if (computeClipCode(clipLight) == 0) {
        for (const PVector4& face : faces)
            planes[count++] = face;
        if (directional)
            planes[count++] = makePlaneFromNormal(reversedZ, lightPosition);
    } else {
        const float x = clipLight.x, y = clipLight.y, z = clipLight.z, w = clipLight.w;
        const bool contains[6] = {x <= w, y <= w, z <= w, -w <= x, -w <= y, -w <= z};
        uint32_t silhouette = 0;
        for (int f = 0; f < 6; ++f) {
            // A face stays if moving towards the light does not leave its inner side: for a
            // direction, when the inward normal does not point against lightZ; for a position,
            // when the light itself is on the inner side.
            const bool keep = directional ? dot3(xyz(faces[f]), lightZ) >= 0.0f : contains[f];
            if (keep)
                planes[count++] = faces[f];
            else
                silhouette ^= FACE_EDGES[f];
        }
        for (int e = 0; e < 12 && count < 12; ++e) {
            if (!(silhouette & (1u << e)))
                continue;
            const PVector3& a = corners[EDGES[e][0]];
            const PVector3& b = corners[EDGES[e][1]];
            planes[count++] = inward(directional ? makePlaneFromVectors(lightZ, sub(b, a), a)
                                                 : makePlaneFromPoints(a, b, lightPosition));
        }
        // Cuts off casters behind the light's own position, on its +z side.
        if (directional && count < 12)
            planes[count++] = makePlaneFromNormal(reversedZ, lightPosition);
    }
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 4; ++k) {
            const PVector4& plane = planes[m * 4 + k];
            volume->planes[m].m[k] = plane.x;
            volume->planes[m].m[4 + k] = plane.y;
            volume->planes[m].m[8 + k] = plane.z;
            volume->planes[m].m[12 + k] = plane.w;
        }
    // Each matrix holds four planes. Dropping one face for a positional light leaves five faces
    // and four outline edges, nine planes, so three matrices are needed; up to eight fit in two.
    volume->matrixCount = count <= 8 ? 2 : 3;
}

// ---- node mappings --------------------------------------------------------------------------------

PVisibleRenderNode* PUtilityShadow::PShadowNodeMapping::createShadowNode(PVisibleRenderNode* node)
{
    if (!node || !shadowClass)
        return nullptr;
    PDatabase* database = node->getDatabase();
    // The copy takes neither children nor instances: both are detached while it is made.
    PNode* children = node->firstChild;
    PRenderInstance* instances = node->renderInstances;
    // From here to the restore below there must be no early return, or the source node would lose
    // its children and instances.
    node->firstChild = nullptr;
    node->setRenderInstanceList(nullptr);
    PVisibleRenderNode* shadow = nullptr;
    PUniqueName name(database, "%s-shadow", node->getName());
    if (name.name()) {
        PResult result = P_OK;
        PObject* object = database->createNewObject(shadowClass, name.name(), &result);
        if (object && object->isA(&PVisibleRenderNode::s_typeRecord)) {
            shadow = static_cast<PVisibleRenderNode*>(object);
            if (node->cloneInto(shadow, PLinkHandler::defaultResolver()) != P_OK) {
                // Link requests that the failed copy may have left are released before the node is
                // deleted.
                shadow->releaseLinkRequests();
                delete shadow;
                shadow = nullptr;
            }
        } else if (object) {
            delete object;
        }
    }
    node->firstChild = children;
    node->setRenderInstanceList(instances);
    return shadow;
}

PResult PUtilityShadow::PShadowLightPositionParameterSource::getValue(PRenderInterface* renderInterface,
                                                                      PShaderProgramCodeBinding* binding,
                                                                      PRenderInstance* instance,
                                                                      uint32_t codeParameterIndex, uint32_t)
{
    if (!instance || !instance->renderNode || !binding)
        return P_OK;
    // The w component keeps both kinds of light right. For a node moved by (10, 0, 0), a position
    // (12, 0, 0, 1) becomes (2, 0, 0, 1), while a direction with w = 0 ignores the move.
    const PVector4 local = instance->renderNode->inverseWorldMatrix.multiplyVector4(s_state.lightVector);
    binding->setVectorParameter(codeParameterIndex, renderInterface, local);
    return P_OK;
}

// Links the caller's object itself into the list, so it has to stay alive as long as the list is
// used. New mappings go to the front.
PResult PUtilityShadow::registerNodeMapping(PShadowNodeMapping* mapping)
{
    if (!mapping || !mapping->sourceClass ||
        !PTypeRecord::isA(mapping->sourceClass, &PVisibleRenderNode::s_typeRecord))
        return P_ERR_INVALID_ARGUMENT;
    for (PShadowNodeMapping* listed = s_state.mappings; listed; listed = listed->next)
        if (listed == mapping || listed->sourceClass == mapping->sourceClass)
            return P_ERR_NAME_EXISTS;
    mapping->next = s_state.mappings;
    s_state.mappings = mapping;
    return P_OK;
}

// Compares the class exactly: a class derived from a mapped one needs its own mapping.
PUtilityShadow::PShadowNodeMapping* PUtilityShadow::findNodeMapping(const PTypeRecord* sourceClass)
{
    for (PShadowNodeMapping* mapping = s_state.mappings; mapping; mapping = mapping->next)
        if (mapping->sourceClass == sourceClass)
            return mapping;
    return nullptr;
}

PUtilityShadow::PShadowNodeMapping* PUtilityShadow::renderNodeMapping() { return s_renderMapping; }
PUtilityShadow::PShadowNodeMapping* PUtilityShadow::skinNodeMapping() { return s_skinMapping; }

// ---- the utility ----------------------------------------------------------------------------------

PUtilityShadow::PUtilityShadow() : PUtility("Shadow", UTILITY_PRIORITY) {}

PUtilityShadow& PUtilityShadow::instance()
{
    return s_utility;
}

// The initialized flag is set only at the very end, so a call after a failed one runs the steps
// again, while a call after success returns at once.
PResult PUtilityShadow::initialize()
{
    if (s_state.initialized)
        return P_OK;
    PTypeRecord::registerWithSize(&PShadowRenderNode::s_typeRecord, sizeof(PShadowRenderNode));
    PTypeRecord::registerWithSize(&PShadowSkinNode::s_typeRecord, sizeof(PShadowSkinNode));
    if (!s_renderMapping) {
        s_renderMapping = new PShadowNodeMappingBasic<PRenderNode, PShadowRenderNode>();
        s_skinMapping = new PShadowNodeMappingBasic<PSkinNode, PShadowSkinNode>();
        PResult result = registerNodeMapping(s_renderMapping);
        if (result == P_OK)
            result = registerNodeMapping(s_skinMapping);
        if (result != P_OK)
            return result;
    }
    if (!s_sourceRecord.source)
        s_sourceRecord.source = &s_utility.m_source;
    registerParameterSource(&s_sourceRecord);

    PDatabase* database = PDatabase::lockDatabase(PDatabase::getInternalDatabase(), false);
    if (!database)
        return P_ERR_RESOURCE;
    PResult result = P_OK;
    s_state.colorParameter = makeGlobalParameter(database, COLOR_OBJECT, &s_colorGlobal, "ZEMAShadowLightColor", &result);
    if (result == P_OK)
        s_state.worldPositionParameter =
            makeGlobalParameter(database, POSITION_OBJECT, &s_positionGlobal, "ZEMAShadowLightWorldPosition", &result);
    if (result != P_OK) {
        PDatabase::unlockDatabase(database);
        return result;
    }
    PMatrix4 identity;
    identity.identity();
    // Comes after both parameters exist, so that they start out as zeros instead of undefined
    // light values.
    setShadowLight(nullptr, identity, false);
    PDatabase::unlockDatabase(database);
    s_state.initialized = true;
    return P_OK;
}

// The parameter objects live in the internal database, which shut-down deletes next: nothing may
// keep pointing at them, and the next start-up makes them again.
PResult PUtilityShadow::terminate()
{
    PTypeRecord::unregisterType(&PShadowRenderNode::s_typeRecord);
    PTypeRecord::unregisterType(&PShadowSkinNode::s_typeRecord);
    if (s_colorGlobal.name)
        PGlobalShaderParameter::unregisterParameter(&s_colorGlobal);
    if (s_positionGlobal.name)
        PGlobalShaderParameter::unregisterParameter(&s_positionGlobal);
    // Clearing the records after they are unregistered resets their names to null, which makes the
    // next initialize register them with the newly made objects.
    s_colorGlobal = PGlobalShaderParameter{};
    s_positionGlobal = PGlobalShaderParameter{};
    unregisterParameterSource(&s_sourceRecord);
    s_state.colorParameter = nullptr;
    s_state.worldPositionParameter = nullptr;
    s_state.light = nullptr;
    s_state.volume.matrixCount = 0;
    s_state.initialized = false;
    return P_OK;
}

// Keeps the light's pointer without taking ownership, so the light must be cleared here before it
// is deleted.
void PUtilityShadow::setShadowLight(PLightNode* light, const PMatrix4& viewProjection, bool buildPlanes)
{
    if (light) {
        s_state.color = light->color;
        // A point light gives its position, other types their z axis. The resulting w, normally 1
        // or 0, later picks the branch in isOutside.
        s_state.lightVector = column(light->worldMatrix, light->lightType == PLightNode::POINT ? 3 : 2);
        s_state.light = light;
        if (buildPlanes)
            buildCasterVolume(&s_state.volume, viewProjection, light);
        else
            s_state.volume.matrixCount = 0;
        // Stored even when planes were requested, because buildCasterVolume may give up and leave
        // isOutside to work from this matrix.
        s_state.volume.viewProjection = viewProjection;
    } else {
        s_state.volume.matrixCount = 0;
        s_state.color = PVector4{0, 0, 0, 0};
        s_state.lightVector = PVector4{0, 0, 0, 0};
        s_state.light = nullptr;
    }
    s_state.volume.lightVector = s_state.lightVector;
    setVectorValue(s_state.colorParameter, s_state.color);
    setVectorValue(s_state.worldPositionParameter, s_state.lightVector);
}

PLightNode* PUtilityShadow::currentLight() { return s_state.light; }
const PShadowCasterVolume& PUtilityShadow::casterVolume() { return s_state.volume; }
const PVector4& PUtilityShadow::lightColor() { return s_state.color; }
const PVector4& PUtilityShadow::lightVector() { return s_state.lightVector; }
PShaderParameterObject* PUtilityShadow::colorParameter() { return s_state.colorParameter; }
PShaderParameterObject* PUtilityShadow::worldPositionParameter() { return s_state.worldPositionParameter; }
const PLayer& PUtilityShadow::shadowCastingLayer() { return s_shadowCasting; }

} // namespace ZEMA
