/*
 * Keeps a camera's projection matrix in step with its settings and carries those settings through
 * scene files and clones. The constructor, the setters and read end in updateProjection, which
 * picks the perspective or orthographic formula from isPerspective; code that writes the public
 * fields directly has to call it itself. updateViewMatrices then joins that projection to the
 * inverse of the world matrix, and computeDepth reads the product, so it must run again after a
 * setting or the world matrix changes.
 */
#include "PCameraNode.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "engine/core/PParser.h"

namespace ZEMA {

namespace Attr {
int32_t CAMERANODE_isPerspective, CAMERANODE_nearPlane, CAMERANODE_farPlane, CAMERANODE_top, CAMERANODE_bottom,
    CAMERANODE_left, CAMERANODE_right, CAMERANODE_aspect, CAMERANODE_FOV;
}

namespace {
const PAttributeDefinition s_cameraAttributes[] = {
    {"isPerspective", &Attr::CAMERANODE_isPerspective, P_ATTR_INT},
    {"nearPlane", &Attr::CAMERANODE_nearPlane, P_ATTR_FLOAT},
    {"farPlane", &Attr::CAMERANODE_farPlane, P_ATTR_FLOAT},
    {"top", &Attr::CAMERANODE_top, P_ATTR_FLOAT},
    {"bottom", &Attr::CAMERANODE_bottom, P_ATTR_FLOAT},
    {"left", &Attr::CAMERANODE_left, P_ATTR_FLOAT},
    {"right", &Attr::CAMERANODE_right, P_ATTR_FLOAT},
    {"aspect", &Attr::CAMERANODE_aspect, P_ATTR_FLOAT},
    {"FOV", &Attr::CAMERANODE_FOV, P_ATTR_FLOAT},
};

// Pi / 180: 45 degrees become about 0.7854 radians.
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

// Stores value into field; true when that changed it (a NaN always counts as a change).
bool store(float& field, float value)
{
    const bool changed = !(field == value);
    field = value;
    return changed;
}

// Reads the float attributes listed, all required: 6 when one is missing.
PResult readRequiredFloats(PParser* parser, std::initializer_list<std::pair<int32_t, float*>> attributes)
{
    // Nothing is rolled back: fields listed before a missing attribute have already taken their
    // new values.
    for (const auto& [index, field] : attributes)
        if (!parser->getAttribute(index, field))
            return P_ERR_CORRUPT_DATA;
    return P_OK;
}

PResult writeFloats(PParser* parser, std::initializer_list<std::pair<int32_t, const float*>> attributes)
{
    for (const auto& [index, field] : attributes) {
        const PResult result = parser->writeAttribute(index, P_ATTR_FLOAT, field);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}
} // namespace

ZEMA_DEFINE_TYPE(PCameraNode, "CAMERANODE", PObject::createInBlock<PCameraNode>, PNode, s_cameraAttributes);

PCameraNode::PCameraNode(PDatabase* database, const char* name) : PNode(database, name)
{
    // updateProjection fills only projectionMatrix, so these two hold identity until the first
    // updateViewMatrices.
    viewMatrix.identity();
    viewProjectionMatrix.identity();
    // A virtual call in a constructor runs this class's version, even when a derived camera
    // overrides it.
    updateProjection();
}

// Maps the box to -1..1 on each axis, with near and far given as distances along -z. With n = 1
// and f = 3, the z scale is -1 and the offset -2, so z = -1 gives -1 and z = -3 gives 1. Each pair
// of bounds must differ, or a division by zero results.
PMatrix4* PCameraNode::makeOrthographic(PMatrix4* out, float l, float r, float b, float t, float n, float f)
{
    PMatrix4& m = *out;
    m.identity();
    m.at(0, 0) = 2.0f / (r - l);
    m.at(1, 1) = 2.0f / (t - b);
    m.at(2, 2) = 2.0f / (n - f);
    m.at(0, 3) = -(r + l) / (r - l);
    m.at(1, 3) = -(t + b) / (t - b);
    m.at(2, 3) = (n + f) / (n - f);
    return out;
}

void PCameraNode::updateProjection()
{
    if (isPerspective) {
        makePerspectiveMatrix(&projectionMatrix, fov * DEGREES_TO_RADIANS, aspect, nearPlane, farPlane);
        return;
    }
    // The vertical extent is divided by the aspect about its middle.
    const float mid = (top + bottom) * 0.5f;
    // Bounds of -1 and 1 with an aspect of 2 give mid 0, b = -0.5 and t = 0.5. The aspect must not
    // be zero.
    const float b = mid + (bottom - mid) / aspect;
    const float t = mid + (top - mid) / aspect;
    makeOrthographic(&projectionMatrix, left, right, b, t, nearPlane, farPlane);
}

void PCameraNode::computeRegionProjection(PMatrix4* out, float x0, float y0, float x1, float y1)
{
    // The extents are signed: x1 below x0 gives a negative w, which mirrors the result.
    const float w = x1 - x0;
    const float h = y1 - y0;
    if (w == 0.0f || h == 0.0f) {
        *out = projectionMatrix;
        return;
    }
    PMatrix4& m = *out;
    if (isPerspective) {
        // Cotangent of half the field of view; dividing by 360 halves the angle and converts it in
        // one step, so 90 degrees give f = 1.
        const float f = 1.0f / std::tan(fov * 3.14159265f / 360.0f);
        for (float& e : m.m)
            e = 0.0f;
        m.at(0, 0) = 2.0f * f / (aspect * w);
        m.at(1, 1) = 2.0f * f / h;
        // Row 3 makes clip w equal to -z, so after the divide these column 2 terms are constant
        // shifts. For x0 = 0 and x1 = 1 the scale doubles and the shift is -1, taking 0 to -1 and
        // 1 to 1.
        m.at(0, 2) = (x0 + x1) / w;
        m.at(1, 2) = (y0 + y1) / h;
        // Depth does not depend on the region. With near 1 and far 3 the terms are -2 and -3: z =
        // -3 gives 3 over w = 3, which is 1.
        m.at(2, 2) = (farPlane + nearPlane) / (nearPlane - farPlane);
        m.at(3, 2) = -1.0f;
        m.at(2, 3) = 2.0f * farPlane * nearPlane / (nearPlane - farPlane);
        return;
    }
    makeOrthographic(out, left, right, bottom, top, nearPlane, farPlane);
    m.at(0, 0) *= 2.0f / w;
    m.at(1, 1) *= 2.0f / h;
    m.at(0, 3) += (x0 + x1) / (x0 - x1);
    m.at(1, 3) += (y0 + y1) / (y0 - y1);
}

void PCameraNode::setIsPerspective(bool flag)
{
    const uint8_t value = flag ? 1 : 0;
    if (value != isPerspective) {
        isPerspective = value;
        updateProjection();
    }
}

void PCameraNode::setFov(float degrees)
{
    if (store(fov, degrees))
        updateProjection();
}

void PCameraNode::setNearPlane(float value)
{
    if (store(nearPlane, value))
        updateProjection();
}

void PCameraNode::setFarPlane(float value)
{
    if (store(farPlane, value))
        updateProjection();
}

void PCameraNode::setAspect(float widthOverHeight)
{
    if (store(aspect, widthOverHeight))
        updateProjection();
}

void PCameraNode::setOrthographicBounds(float leftValue, float rightValue, float bottomValue, float topValue)
{
    // All four are stored before the single rebuild, so no matrix mixes old and new bounds.
    left = leftValue;
    right = rightValue;
    bottom = bottomValue;
    top = topValue;
    updateProjection();
}

void PCameraNode::updateViewMatrices()
{
    // The view matrix has to come first, because the product below reads it.
    viewMatrix.affineInverse(worldMatrix);
    viewProjectionMatrix.multiply(projectionMatrix, viewMatrix);
}

float PCameraNode::computeDepth(const PVector3& point) const
{
    const PVector4 clip = viewProjectionMatrix.transformPoint4(point);
    // An orthographic matrix keeps the last row of identity, so w stays 1 and needs no divide.
    return isPerspective ? clip.z / clip.w : clip.z;
}

PResult PCameraNode::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // The attribute is an integer while the field is one byte, so it is read into a full-sized
    // local first.
    int32_t perspective = 0;
    if (!parser->getAttribute(Attr::CAMERANODE_isPerspective, &perspective))
        return P_ERR_CORRUPT_DATA;
    isPerspective = perspective != 0;
    PResult result = readRequiredFloats(parser, {{Attr::CAMERANODE_nearPlane, &nearPlane},
                                                 {Attr::CAMERANODE_farPlane, &farPlane}});
    if (result == P_OK) {
        // The flag read above decides which attributes the file must hold; the fields of the other
        // mode keep their values.
        if (isPerspective)
            result = readRequiredFloats(parser, {{Attr::CAMERANODE_FOV, &fov}, {Attr::CAMERANODE_aspect, &aspect}});
        else
            result = readRequiredFloats(parser, {{Attr::CAMERANODE_top, &top},
                                                 {Attr::CAMERANODE_bottom, &bottom},
                                                 {Attr::CAMERANODE_left, &left},
                                                 {Attr::CAMERANODE_right, &right}});
    }
    if (result != P_OK)
        return result;
    result = PNode::read(parser);
    if (result != P_OK)
        return result;
    // The fields were filled past the setters, so the matrix is rebuilt here, once all of them are
    // in place.
    updateProjection();
    return P_OK;
}

PResult PCameraNode::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // writeAttribute gets an untyped address and P_ATTR_INT, so the one-byte flag is widened
    // before its address is passed.
    const int32_t perspective = isPerspective;
    PResult result = parser->writeAttribute(Attr::CAMERANODE_isPerspective, P_ATTR_INT, &perspective);
    if (result == P_OK)
        result = writeFloats(parser, {{Attr::CAMERANODE_nearPlane, &nearPlane}, {Attr::CAMERANODE_farPlane, &farPlane}});
    if (result == P_OK) {
        // Must choose the same set of attributes as read, which rejects a file that lacks one of
        // them.
        if (isPerspective)
            result = writeFloats(parser, {{Attr::CAMERANODE_FOV, &fov}, {Attr::CAMERANODE_aspect, &aspect}});
        else
            result = writeFloats(parser, {{Attr::CAMERANODE_top, &top},
                                          {Attr::CAMERANODE_bottom, &bottom},
                                          {Attr::CAMERANODE_left, &left},
                                          {Attr::CAMERANODE_right, &right}});
    }
    if (result == P_OK)
        result = PNode::write(parser);
    return result;
}

PResult PCameraNode::cloneInto(PObject* target, PLinkHandler* handler)
{
    const PResult result = PNode::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    // The cast is unchecked: target has to be a PCameraNode. The setters rebuild its projection
    // from the copied values; the view matrices are not copied here, so they need
    // updateViewMatrices.
    PCameraNode* clone = static_cast<PCameraNode*>(target);
    clone->setIsPerspective(isPerspective);
    clone->setNearPlane(nearPlane);
    clone->setFarPlane(farPlane);
    if (isPerspective) {
        clone->setAspect(aspect);
        clone->setFov(fov);
    } else {
        clone->setOrthographicBounds(left, right, bottom, top);
    }
    return P_OK;
}

} // namespace ZEMA
