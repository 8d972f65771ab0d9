// A camera node owns a projection (perspective or orthographic) and derives view and view-projection
// matrices from its world transform. It looks down its local -z axis and projects into normalised
// device coordinates from -1 to 1 on all three axes. Scene rendering draws through one camera; the
// game sets its cameras up with the setters and brings their view matrices up to date before use.
#pragma once

#include <cstdint>

#include "PNode.h"

namespace ZEMA {

namespace Attr {
extern int32_t CAMERANODE_isPerspective, CAMERANODE_nearPlane, CAMERANODE_farPlane, CAMERANODE_top,
    CAMERANODE_bottom, CAMERANODE_left, CAMERANODE_right, CAMERANODE_aspect, CAMERANODE_FOV;
}

class PCameraNode : public PNode {
    ZEMA_DECLARE_TYPE()
public:
    PCameraNode(PDatabase* database, const char* name);

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // Rebuilds projectionMatrix from the current settings.
    virtual void updateProjection();
    // The projection of the sub-rectangle (x0, y0)-(x1, y1) of the view, in normalised device
    // coordinates; a copy of projectionMatrix when the rectangle has no width or height.
    virtual void computeRegionProjection(PMatrix4* out, float x0, float y0, float x1, float y1);

    // Each setter stores the value and rebuilds the projection when the value changed (a NaN always
    // counts as a change).
    void setIsPerspective(bool flag);
    void setFov(float degrees);
    void setNearPlane(float value);
    void setFarPlane(float value);
    void setAspect(float widthOverHeight);
    // Stores all four and always rebuilds.
    void setOrthographicBounds(float leftValue, float rightValue, float bottomValue, float topValue);

    // view = affine inverse of the world matrix; viewProjection = projection x view. The world
    // matrix must be current.
    void updateViewMatrices();
    // z of the point after viewProjectionMatrix, divided by w for a perspective camera.
    float computeDepth(const PVector3& point) const;

    static PMatrix4* makeOrthographic(PMatrix4* out, float left, float right, float bottom, float top, float nearZ,
                                      float farZ);

    uint8_t isPerspective = 1;
    float fov = 45.0f;          // full vertical field of view, degrees
    float nearPlane = 0.1f;
    float farPlane = 10000.0f;
    float aspect = 1.0f;        // width / height
    float top = 1.0f;
    float bottom = -1.0f;
    float left = -1.0f;
    float right = 1.0f;
    PMatrix4 projectionMatrix;
    PMatrix4 viewMatrix;
    PMatrix4 viewProjectionMatrix;
};

} // namespace ZEMA
