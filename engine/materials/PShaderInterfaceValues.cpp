/*
 * Computes the shader inputs that follow from the camera, the drawn node and a light, one vector
 * or one matrix per call. Both entry points first put a neutral result in the output, then return
 * false before writing anything else when an object the kind needs is missing. The vector path
 * takes directions and positions from world matrix columns and carries them into camera or object
 * space where the kind asks for it. The matrix path reduces a transposed kind to its untransposed
 * base, builds that and transposes at the end.
 */
#include "PShaderInterfaceValues.h"

#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PSkinNode.h"
#include "PShaderParameterKind.h"

namespace ZEMA {

namespace {

// Elements lie column after column, so column 3 starts at m[12]. The fourth float comes from the
// caller because carry() reads it as the mark of a direction or a point.
PVector4 column(const PMatrix4& m, int c, float w)
{
    return PVector4{m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2], w};
}

// A direction (w 0) or point (w 1) carried by a matrix.
PVector4 carry(const PMatrix4& m, const PVector4& v)
{
    const PVector3 p{v.x, v.y, v.z};
    // The exact comparison works because the callers pass w as a literal 0 or 1.
    const PVector3 r = v.w == 0.0f ? m.rotateVector(p) : m.transformPoint(p);
    return PVector4{r.x, r.y, r.z, v.w};
}

PMatrix4 transpose(const PMatrix4& m)
{
    PMatrix4 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.at(r, c) = m.at(c, r);
    return t;
}

PVector4 single(float value)
{
    return PVector4{value, 0.0f, 0.0f, 0.0f};
}

} // namespace

uint32_t boneCountOf(const PNode* drawnNode)
{
    // The cast below is unchecked, so the type test has to pass first.
    if (!drawnNode || !drawnNode->isA(&PSkinNode::s_typeRecord))
        return 0;
    return static_cast<const PSkinNode*>(drawnNode)->jointCount();
}

bool computeAutomaticVector(uint32_t kind, const PCameraNode* camera, const PNode* drawnNode,
                            const PLightNode* light, PVector4* out)
{
    *out = PVector4{0.0f, 0.0f, 0.0f, 0.0f};
    switch (kind) {
    case P_INPUT_CAMERA_NEAR:
    case P_INPUT_CAMERA_FAR:
    case P_INPUT_CAMERA_NEAR_FAR:
    case P_INPUT_CAMERA_FAR_MINUS_NEAR:
    case P_INPUT_CAMERA_FAR_MINUS_NEAR_I: {
        if (!camera)
            return false;
        const float n = camera->nearPlane, f = camera->farPlane;
        // The kind picks its entry by offset, so this order must follow the enumerators from
        // P_INPUT_CAMERA_NEAR on. Near 1 and far 101 give 1, 101, 101, 100 and 0.01.
        const float values[] = {n, f, n * f, f - n, 1.0f / (f - n)};
        *out = single(values[kind - P_INPUT_CAMERA_NEAR]);
        return true;
    }
    case P_INPUT_EYE_DIRECTION_WS:
    case P_INPUT_EYE_POSITION_WS:
    case P_INPUT_EYE_DIRECTION_OS:
    case P_INPUT_EYE_POSITION_OS: {
        if (!camera)
            return false;
        const bool position = kind == P_INPUT_EYE_POSITION_WS || kind == P_INPUT_EYE_POSITION_OS;
        const PVector4 world = position ? column(camera->worldMatrix, 3, 1.0f) : column(camera->worldMatrix, 2, 0.0f);
        if (kind == P_INPUT_EYE_DIRECTION_WS || kind == P_INPUT_EYE_POSITION_WS) {
            *out = world;
            return true;
        }
        if (!drawnNode)
            return false;
        *out = carry(drawnNode->inverseWorldMatrix, world);
        return true;
    }
    case P_INPUT_BONE_COUNT:
        // A missing node fails, while a node that is not a skin succeeds with 0.
        if (!drawnNode)
            return false;
        *out = single(static_cast<float>(boneCountOf(drawnNode)));
        return true;
    default:
        break;
    }
    // Past this test the light is known to exist, so the cases below use it unchecked.
    if (kind < P_INPUT_LIGHT_COLOR || kind > P_INPUT_LIGHT_POSITION_CS || !light)
        return false;
    switch (kind) {
    case P_INPUT_LIGHT_COLOR:
        *out = light->color;
        return true;
    case P_INPUT_LIGHT_ATTENUATION:
        *out = PVector4{light->attenuation.x, light->attenuation.y, light->attenuation.z, 0.0f};
        return true;
    case P_INPUT_LIGHT_INNER_CONE_ANGLE:
    case P_INPUT_LIGHT_OUTER_CONE_ANGLE: {
        const float angle = kind == P_INPUT_LIGHT_INNER_CONE_ANGLE ? light->innerConeAngle : light->outerConeAngle;
        *out = PVector4{angle, angle, angle, angle};
        return true;
    }
    default:
        break;
    }
    // Directions and positions: world space, then carried into camera or object space.
    const bool position =
        kind == P_INPUT_LIGHT_POSITION_WS || kind == P_INPUT_LIGHT_POSITION_CS || kind == P_INPUT_LIGHT_POSITION_OS;
    const PVector4 world = position ? column(light->worldMatrix, 3, 1.0f) : column(light->worldMatrix, 2, 0.0f);
    if (kind == P_INPUT_LIGHT_DIRECTION_WS || kind == P_INPUT_LIGHT_POSITION_WS) {
        *out = world;
        return true;
    }
    if (kind == P_INPUT_LIGHT_DIRECTION_CS || kind == P_INPUT_LIGHT_POSITION_CS) {
        if (!camera)
            return false;
        *out = carry(camera->viewMatrix, world);
        return true;
    }
    // Whatever kind is left counts as object space; one added to the light range without its own
    // case would come out as an object-space direction.
    if (!drawnNode)
        return false;
    *out = carry(drawnNode->inverseWorldMatrix, world);
    return true;
}

bool computeAutomaticMatrix(uint32_t kind, const PCameraNode* camera, const PNode* drawnNode, PMatrix4* out)
{
    // The output must not be a matrix of the camera or node, since it is overwritten before those
    // are read.
    out->identity();
    if (kind < P_INPUT_MODEL || kind > P_INPUT_MODELVIEWPROJT || !drawnNode)
        return false;
    const PMatrix4& world = drawnNode->worldMatrix;
    // 18 to 20, their inverses 21 to 23; 24 to 26 transpose 21 to 23, 27 to 29 transpose 18 to 20.
    uint32_t base = kind;
    // Kind 25 becomes 25 - (24 - 21) = 22 and kind 28 becomes 28 - (27 - 18) = 19; the base
    // differing from the kind later triggers the transpose.
    if (kind >= P_INPUT_MODELIT && kind <= P_INPUT_MODELVIEWPROJIT)
        base = kind - (P_INPUT_MODELIT - P_INPUT_MODELI);
    else if (kind >= P_INPUT_MODELT)
        base = kind - (P_INPUT_MODELT - P_INPUT_MODEL);
    // Testing the base rather than the kind lets the transposed model matrices work without a
    // camera too.
    if (base != P_INPUT_MODEL && base != P_INPUT_MODELI && !camera)
        return false;

    PMatrix4 value;
    switch (base) {
    case P_INPUT_MODEL:
        value = world;
        break;
    case P_INPUT_MODELVIEW:
        value.multiplyAffine(camera->viewMatrix, world);
        break;
    case P_INPUT_MODELVIEWPROJ:
        matrixTransformRows(&camera->viewProjectionMatrix, &value, &world);
        break;
    case P_INPUT_MODELI:
        // Kept current by the node with its world matrix, not recomputed here.
        value = drawnNode->inverseWorldMatrix;
        break;
    case P_INPUT_MODELVIEWI:
        // The inverse of a product is the product of the inverses in reverse order, and the
        // camera's world matrix serves as the inverse view, so no general inversion is needed.
        value.multiplyAffine(drawnNode->inverseWorldMatrix, camera->worldMatrix);
        break;
    default: {   // P_INPUT_MODELVIEWPROJI
        PMatrix4 product;
        matrixTransformRows(&camera->viewProjectionMatrix, &product, &world);
        // A projection is in general not affine, so this case needs the full 4x4 inversion.
        invertMatrix4x4(&value, product);
        break;
    }
    }
    *out = base == kind ? value : transpose(value);
    return true;
}

} // namespace ZEMA
