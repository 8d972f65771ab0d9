// The game camera: where the application's main perspective camera node looks, in the 1920 x 1080
// reference frame (x right, y down, z the distance from the picture plane). It plays queued glides,
// follows a trackable thing, keeps the view inside bounds, shakes, and places the two HUD camera
// nodes so that HUD layers line up with the world. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"

namespace ZEMA { class PCameraNode; }

// Anything the camera can follow (map nodes, actors); positions in screen sense.
class CameraTrackable {
public:
    virtual ~CameraTrackable() = default;
    virtual float getX() const = 0;
    virtual float getY() const = 0;
};

// What the camera needs of a full-screen backdrop; the backdrop module supplies it.
class CameraSceneActor {
public:
    virtual ~CameraSceneActor() = default;
    virtual float getWidth() const = 0;
    virtual float getHeight() const = 0;
    virtual void setPosition(float x, float y) = 0;
};

struct CameraMove {
    float duration = 0.0f;
    float elapsed = 0.0f;
    float unused = 0.0f;
    ZEMA::PVector4 start{};
    ZEMA::PVector4 end{};
    ZEMA::PVector4 velocity{};
    ZEMA::PVector4 acceleration{};
    float startAngle = 0.0f;
    float endAngle = 0.0f;
    float angularVelocity = 0.0f;
    float angularAcceleration = 0.0f;
};

// The moving-HUD slide shared with the adventure map: 0 sliding in, 1 in, 2 sliding out, -1 out.
extern int32_t hudSlideState;
extern float hudSlideAmount;
void stepHudSlide(float frameTime);

ZEMA::PMatrix4 makePerspectiveMatrix(float fovRadians, float aspect, float nearPlane, float farPlane);

class Camera {
public:
    static constexpr float INSTANT_MODE = 16777215.0f;
    static constexpr int32_t RING_SIZE = 16;

    Camera();

    // The application's camera nodes (any may be null) and the screen in pixels.
    void attach(ZEMA::PCameraNode* main, ZEMA::PCameraNode* hudFixed, ZEMA::PCameraNode* hudMoving,
                float screenWidth, float screenHeight);

    void update(float frameTime);
    void setPosition(float x, float y);
    void movePosition(float x, float y, float z);
    void setMoveSpeed(float mode) { speedMode = mode; }
    void moveTo(float z, float duration);
    void moveBy(float dz, float duration);
    void moveOffsetTo(const ZEMA::PVector4& offset, float duration);
    void setFollowTarget(CameraTrackable* trackable);
    void setBounds(float left, float top, float right, float bottom);
    void setShake(bool on, float amplitudeX, float amplitudeY);
    float setVisibleHeight(float height);
    void fitToSceneActor(CameraSceneActor* actor);
    void centerOnSceneActor(CameraSceneActor* actor);
    void fitToSceneActorHeight(float height, CameraSceneActor* actor);
    bool isMoving() const { return queued > 0 || following; }

    float getZ() const { return position.z; }
    float getViewWidth() const { return hudWidth; }
    float getViewHeight() const { return hudHeight; }
    ZEMA::PCameraNode* getCameraNode() const { return mainNode; }

    // The speed of a mode in pixels per second.
    static float speedOf(float mode);

    // Queueing: a move starts where the last queued one ends (or at the position); a full ring drops it.
    void queueMoveAtSpeed(const ZEMA::PVector4& point, float speed);
    void queueMoveTo(float duration, const ZEMA::PVector4& point);
    void queueMoveBy(const ZEMA::PVector4& offset, float duration, float turn);
    void queueMove(const ZEMA::PVector4& u, const ZEMA::PVector4& end, const ZEMA::PVector4& start, float duration,
                   float startAngle, float endAngle, float q);

    // Keeps (x, y) so that the visible extent stays inside the bounds; refreshes the visible extent.
    void clampToBounds(float* x, float* y);
    void computeViewExtent();
    void updateProjection(float distance);

    ZEMA::PVector4 position{};
    ZEMA::PVector4 target{};
    float clearedByMove = 0.0f;
    float speedMode = 64.0f;
    uint8_t unusedByte = 0;
    float angle = 0.0f;
    int32_t head = 0;
    int32_t unusedWord = 0;
    int32_t queued = 0;
    int32_t capacity = RING_SIZE;
    CameraMove ring[RING_SIZE];
    CameraTrackable* followTarget = nullptr;
    ZEMA::PVector4 offset{};
    ZEMA::PVector4 offsetVelocity{};
    float offsetTime = 0.0f;
    bool following = false;
    float bounds[4] = {0.0f, 0.0f, 1920.0f, 1080.0f};
    float boundsCopy[4] = {0.0f, 0.0f, 1920.0f, 1080.0f};
    bool boundsSet = false;
    uint8_t unusedFlag = 1;
    bool shakeOn = false;
    float shakeX = 0.0f;
    float shakeY = 0.0f;
    float visibleWidth = 0.0f;
    float visibleHeight = 0.0f;
    float hudWidth = 0.0f;
    float hudHeight = 0.0f;
    int32_t mode = 255;
    ZEMA::PMatrix4 projection{};
    float fittedDistance = 0.0f;

private:
    ZEMA::PVector4 queueStart(float* startAngle) const;
    void extentThrough(ZEMA::PCameraNode* node, const ZEMA::PMatrix4& lens, float* width, float* height) const;
    ZEMA::PCameraNode* mainNode = nullptr;
    ZEMA::PCameraNode* hudFixedNode = nullptr;
    ZEMA::PCameraNode* hudMovingNode = nullptr;
    float screenWidth = 1920.0f;
    float screenHeight = 1080.0f;

    friend void applyCameraPosition(const ZEMA::PVector4& point, Camera* camera);
};

// Places the HUD camera nodes at the point (the moving one with the slide outside mode 2).
void applyCameraPosition(const ZEMA::PVector4& point, Camera* camera);

// The application's one game camera (null before the application creates it), and the hooks that
// create, set up, update and destroy it with the application's camera nodes.
Camera* gameCamera();
void installGameCameraHooks();
