/*
 * Keeps the one game camera and turns its state into node matrices on each update. The position
 * comes from the queued moves first, then from the followed target, and otherwise stays put; the
 * mode decides how it becomes the main node's point, and shake is added last. The HUD nodes are
 * placed from a separate point that applyCameraPosition remembers, the moving one shifted by the
 * slide that stepHudSlide advances. The application drives all this through the hooks, so
 * installGameCameraHooks must run before it asks for a camera.
 */
#include "Camera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/scene/PCameraNode.h"
#include "engine/utility/PSceneUtility.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/SpriteMath.h"
#include "foundation/Util.h"

using ZEMA::PMatrix4;
using ZEMA::PVector4;

// 0 and 2 are the moving states; when the amount reaches its end, 0 turns into 1 and 2 into -1,
// which both rest.
int32_t hudSlideState = -1;
float hudSlideAmount = 0.6f;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kSlideEnd = 0.6f;

// The helpers work on x, y and z and write w as 0; length ignores w.
PVector4 sub(const PVector4& a, const PVector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
PVector4 scaled(const PVector4& a, float k) { return {a.x * k, a.y * k, a.z * k, 0.0f}; }
PVector4 sum(const PVector4& a, const PVector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
float length(const PVector4& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The moving HUD layer lags its slide: y grows by y x k while the layer is out or moving.
float slidY(float y)
{
    // States 0 and 1 use what is left of the slide, the others what has been covered. With the
    // amount at 0.6, state 1 leaves a y of -540 alone, while state -1 makes it -540 - 324 = -864.
    const float k = (hudSlideState == 0 || hudSlideState == 1) ? kSlideEnd - hudSlideAmount : hudSlideAmount;
    return y + y * k;
}

// The translation is written first, then the world matrix, then the view matrices, so that
// extentThrough finds a view matrix that fits the new place.
void placeNode(ZEMA::PCameraNode* node, float x, float y, float z)
{
    node->localMatrix.at(0, 3) = x;
    node->localMatrix.at(1, 3) = y;
    node->localMatrix.at(2, 3) = z;
    ZEMA::PNode::updateWorldMatrix(node);
    node->updateViewMatrices();
}

float shakeOffset(float amplitude)
{
    // Spreads 0 to 32767 over -amplitude to +amplitude with both ends included: at amplitude 5, 0
    // gives -5 and 32767 gives 5.
    return -amplitude + (static_cast<float>(std::rand() % 32768) / 32767.0f) * 2.0f * amplitude;
}

// One axis of the bounds clamp: the view of the given extent stays inside [low, high] and is
// centred when it is wider than they are.
float clampAxis(float value, float extent, float low, float high)
{
    // Within 0 to 1920 an extent of 960 turns 100 into 480 and 1900 into 1440. An extent of 2400
    // at 960 reaches past both ends and gives the middle, 960.
    if (low > value - extent / 2.0f) {
        if (high <= value + extent / 2.0f) return (low + high) / 2.0f;
        return low + extent / 2.0f;
    }
    if (high < value + extent / 2.0f) return high - extent / 2.0f;
    return value;
}

Camera* g_camera = nullptr;
// The last point given to applyCameraPosition. update reads it on each call, so the moving HUD
// node follows the slide without being placed anew by a caller.
PVector4 g_hudPoint{};

}  // namespace

void stepHudSlide(float frameTime)
{
    if (hudSlideState != 0 && hudSlideState != 2) return;
    // The step grows with the amount already covered: 0.2 with a frame time of 0.05 becomes 0.2 +
    // 0.05 + 0.05 = 0.3.
    hudSlideAmount += frameTime + hudSlideAmount * 0.25f;
    if (hudSlideAmount > kSlideEnd) {
        hudSlideAmount = kSlideEnd;
        hudSlideState = hudSlideState == 0 ? 1 : -1;
    }
}

// The field of view is vertical and in radians; t is the cotangent of its half, so pi / 2 gives 1.
// Depth comes out as -1 at the near plane and 1 at the far one, the range unprojectPoint works in.
// The two planes must differ.
PMatrix4 makePerspectiveMatrix(float fov, float aspect, float nearPlane, float farPlane)
{
    const float t = std::tan(kPi / 2.0f - fov / 2.0f);
    const float g = 1.0f / (nearPlane - farPlane);
    PMatrix4 m{};
    m.at(0, 0) = t / aspect;
    m.at(1, 1) = t;
    m.at(2, 2) = (nearPlane + farPlane) * g;
    m.at(3, 2) = -1.0f;
    m.at(2, 3) = 2.0f * nearPlane * farPlane * g;
    return m;
}

Camera::Camera() = default;

// Any of the nodes may be null; the methods that use them test for it first.
void Camera::attach(ZEMA::PCameraNode* main, ZEMA::PCameraNode* hudFixed, ZEMA::PCameraNode* hudMoving,
                    float width, float height)
{
    mainNode = main;
    hudFixedNode = hudFixed;
    hudMovingNode = hudMoving;
    screenWidth = width;
    screenHeight = height;
}

// The three direct cases agree with the formula below them; a mode of 96, for instance, gives 900.
float Camera::speedOf(float mode)
{
    if (mode == 32.0f) return 300.0f;
    if (mode == 64.0f) return 600.0f;
    if (mode == 128.0f) return 1200.0f;
    return mode * 600.0f / 64.0f;
}

// Gives the place and angle at which the next move has to begin: the end of the newest queued
// move, or the present ones when the queue is empty. This is what makes queued moves join without
// a jump.
PVector4 Camera::queueStart(float* startAngle) const
{
    if (queued == 0) {
        *startAngle = angle;
        return position;
    }
    const CameraMove& last = ring[(head + queued - 1) % RING_SIZE];
    *startAngle = last.endAngle;
    return last.end;
}

void Camera::queueMove(const PVector4& u, const PVector4& end, const PVector4& start, float duration,
                       float startAngle, float endAngle, float q)
{
    // A move that finds the ring full is dropped, and the caller is not told.
    if (queued >= RING_SIZE) return;
    CameraMove move;
    move.duration = duration;
    move.start = start;
    move.end = end;
    move.velocity = u;
    move.startAngle = startAngle;
    move.endAngle = endAngle;
    move.angularVelocity = q;
    // A duration of 0 or less needs no velocities: update goes straight to the end when the move's
    // turn comes.
    if (duration > 0.0f) {
        // With a starting velocity, the acceleration is solved so that the move ends exactly at
        // its end point: velocity 100, span 300 and duration 2 give 2 x (300 - 200) / 4 = 50, and
        // 100 x 2 + 50 x 4 / 2 is 300 again. Without one, the move runs at constant speed. The
        // angle is treated the same way.
        const PVector4 span = sub(end, start);
        const bool uZero = u.x == 0.0f && u.y == 0.0f && u.z == 0.0f;
        if (!uZero)
            move.acceleration = scaled(sub(span, scaled(u, duration)), 2.0f / (duration * duration));
        else
            move.velocity = scaled(span, 1.0f / duration);
        if (q != 0.0f)
            move.angularAcceleration = 2.0f * ((endAngle - startAngle) - duration * q) / (duration * duration);
        else
            move.angularVelocity = (endAngle - startAngle) / duration;
    }
    ring[(head + queued) % RING_SIZE] = move;
    ++queued;
}

void Camera::queueMoveAtSpeed(const PVector4& point, float speed)
{
    float startAngle = 0.0f;
    const PVector4 start = queueStart(&startAngle);
    const float d = length(sub(point, start));
    // Zero distance or zero speed queues nothing; both are divisors below.
    if (d == 0.0f || speed == 0.0f) return;
    if (queued >= RING_SIZE) return;
    CameraMove move;
    // The distance sets the time: 300 units at speed 600 take 0.5.
    move.duration = d / speed;
    move.start = start;
    move.end = point;
    move.velocity = scaled(sub(point, start), speed / d);
    ring[(head + queued) % RING_SIZE] = move;
    ++queued;
}

// The zero starting velocity selects the constant-speed form of queueMove, so this is an even,
// straight move.
void Camera::queueMoveTo(float duration, const PVector4& point)
{
    float startAngle = 0.0f;
    const PVector4 start = queueStart(&startAngle);
    queueMove(PVector4{}, point, start, duration, startAngle, startAngle, 0.0f);
}

void Camera::queueMoveBy(const PVector4& by, float duration, float turn)
{
    float startAngle = 0.0f;
    const PVector4 start = queueStart(&startAngle);
    queueMove(PVector4{}, sum(start, by), start, duration, startAngle, startAngle + turn, 0.0f);
}

// x and y are taken from the end of the queue, not from the present position, so only z changes
// even when other moves are still waiting.
void Camera::moveTo(float z, float duration)
{
    float startAngle = 0.0f;
    const PVector4 start = queueStart(&startAngle);
    queueMove(PVector4{}, PVector4{start.x, start.y, z, 0.0f}, start, duration, startAngle, startAngle, 0.0f);
}

void Camera::moveBy(float dz, float duration) { queueMoveBy(PVector4{0.0f, 0.0f, dz, 0.0f}, duration, 0.0f); }

void Camera::setPosition(float x, float y)
{
    position = PVector4{x, y, position.z, 0.0f};
    target = position;
    // The waiting moves are thrown away, since the next update would otherwise carry the camera
    // off again.
    head = 0;
    queued = 0;
}

void Camera::movePosition(float x, float y, float z)
{
    if (x == target.x && y == target.y && z == target.z) return;
    target = PVector4{x, y, z + position.z, 0.0f};
    clearedByMove = 0.0f;
    // Even an instant move goes through the queue: it takes effect in update, after the moves
    // already waiting.
    if (speedMode == INSTANT_MODE) {
        queueMoveTo(0.0f, target);
        return;
    }
    const float speed = speedOf(speedMode);
    if (speed == 0.0f) {
        printAssert("vel != 0.0f", "Camera", "Camera::movePosition", 679);
        return;
    }
    queueMoveAtSpeed(target, speed);
}

void Camera::moveOffsetTo(const PVector4& to, float duration)
{
    // Only the rate is set here; update applies it, and only while a target is followed with no
    // moves queued. Going from 0 to 100 over 2 gives 50 per unit of time.
    if (duration > 0.0f) {
        offsetVelocity = scaled(sub(to, offset), 1.0f / duration);
        offsetTime = duration;
    } else {
        offset = to;
        offsetVelocity = PVector4{};
        offsetTime = 0.0f;
    }
}

void Camera::setFollowTarget(CameraTrackable* trackable)
{
    if (trackable != followTarget) following = false;
    followTarget = trackable;
}

void Camera::setBounds(float left, float top, float right, float bottom)
{
    boundsSet = true;
    // Bounds smaller than the screen are widened evenly on both sides: 0 to 1280 on a 1920 screen
    // becomes -320 to 1600.
    if (screenWidth > right - left) {
        const float half = (screenWidth - (right - left)) / 2.0f;
        left -= half;
        right += half;
    }
    if (screenHeight > bottom - top) {
        const float half = (screenHeight - (bottom - top)) / 2.0f;
        top -= half;
        bottom += half;
    }
    // Keeps each pair in order, which std::clamp below requires.
    right = std::max(right, left);
    bottom = std::max(bottom, top);
    const float values[4] = {left, top, right, bottom};
    std::copy(values, values + 4, bounds);
    std::copy(values, values + 4, boundsCopy);
    position.x = std::clamp(position.x, left, right);
    target.x = std::clamp(target.x, left, right);
    position.y = std::clamp(position.y, top, bottom);
    target.y = std::clamp(target.y, top, bottom);
}

void Camera::setShake(bool on, float amplitudeX, float amplitudeY)
{
    shakeOn = on;
    shakeX = amplitudeX;
    shakeY = amplitudeY;
}

// The camera's distance serves as the near plane, so for a camera looking straight down the z axis
// the plane z = 0 lies exactly on it. That is why extentThrough can measure the visible area at
// depth 0.
void Camera::updateProjection(float distance)
{
    if (!mainNode) return;
    projection = makePerspectiveMatrix(mainNode->fov * kPi / 180.0f, mainNode->aspect, distance, mainNode->farPlane);
}

// Unprojects two opposite screen corners and takes their distance on each axis. It reads the
// node's view matrix, which must therefore be up to date.
void Camera::extentThrough(ZEMA::PCameraNode* node, const PMatrix4& lens, float* width, float* height) const
{
    const int32_t viewport[4] = {0, 0, static_cast<int32_t>(screenWidth), static_cast<int32_t>(screenHeight)};
    PVector4 a{}, b{};
    ZEMA::unprojectPoint(0, viewport[3], 0.0f, node->viewMatrix, lens, viewport, &a);
    ZEMA::unprojectPoint(viewport[2], 0, 0.0f, node->viewMatrix, lens, viewport, &b);
    *width = std::fabs(b.x - a.x);
    *height = std::fabs(a.y - b.y);
}

void Camera::clampToBounds(float* x, float* y)
{
    // The visible size is measured anew on each call; without a main node the last one is used.
    if (mainNode) extentThrough(mainNode, projection, &visibleWidth, &visibleHeight);
    *x = clampAxis(*x, visibleWidth, bounds[0], bounds[2]);
    *y = clampAxis(*y, visibleHeight, bounds[1], bounds[3]);
}

void Camera::computeViewExtent()
{
    if (!hudFixedNode) return;
    const float distance = hudFixedNode->localMatrix.at(2, 3);
    const PMatrix4 lens = makePerspectiveMatrix(hudFixedNode->fov * kPi / 180.0f, hudFixedNode->aspect, distance,
                                                hudFixedNode->farPlane);
    extentThrough(hudFixedNode, lens, &hudWidth, &hudHeight);
}

float Camera::setVisibleHeight(float height)
{
    IEngine* application = IEngine::published();
    // While the application reports its menus idle, or without a main node, nothing changes and 0
    // is returned.
    if ((application && application->areMenusIdle()) || !mainNode) return 0.0f;
    // The height asked for fills a 16:9 window; a window of another shape shows a frame of that
    // height as the application's own camera shows its frame.
    const float distance = IEngine::frameDistance(mainNode->fov, mainNode->aspect) * (height / IEngine::FRAME_HEIGHT);
    fittedDistance = distance;
    updateProjection(distance);
    mainNode->localMatrix.at(2, 3) = distance;
    // update takes the projection and the node's z from position.z in mode 0, so without this the
    // next frame would undo the fit.
    position.z = target.z = distance;
    return distance;
}

void Camera::fitToSceneActor(CameraSceneActor* actor)
{
    if (!actor) return;
    setVisibleHeight(1080.0f);
    followTarget = nullptr;
    mode = 0;
    setBounds(0.0f, 0.0f, actor->getWidth(), actor->getHeight());
    head = queued = 0;
    position = PVector4{960.0f, 540.0f, position.z, 0.0f};
    target = position;
    float x = position.x, y = position.y;
    // Called for the visible size it measures, which the next step uses; the clamped x and y are
    // not.
    clampToBounds(&x, &y);
    applyCameraPosition(PVector4{visibleWidth / 2.0f, -visibleHeight / 2.0f, fittedDistance, 0.0f}, this);
}

void Camera::centerOnSceneActor(CameraSceneActor* actor)
{
    if (!actor) return;
    fitToSceneActor(actor);
    actor->setPosition(960.0f, 540.0f);
}

void Camera::fitToSceneActorHeight(float height, CameraSceneActor* actor)
{
    if (!actor) return;
    setVisibleHeight(height);
    followTarget = nullptr;
    // In mode 2 update leaves out the bounds clamp and keeps both HUD nodes centred on the view
    // measured through the fixed one, with no slide.
    mode = 2;
    setBounds(0.0f, 0.0f, actor->getWidth(), actor->getHeight());
    head = queued = 0;
    float x = position.x, y = position.y;
    clampToBounds(&x, &y);
    position = PVector4{visibleWidth / 2.0f, height / 2.0f, position.z, 0.0f};
    target = position;
    actor->setPosition(visibleWidth / 2.0f, visibleHeight / 2.0f);
    computeViewExtent();
    applyCameraPosition(PVector4{visibleWidth / 2.0f, -visibleHeight / 2.0f, fittedDistance, 0.0f}, this);
}

void applyCameraPosition(const PVector4& point, Camera* camera)
{
    // Remembered even without a camera, for a later update to use.
    g_hudPoint = point;
    if (!camera) return;
    if (camera->hudFixedNode) placeNode(camera->hudFixedNode, point.x, point.y, point.z);
    if (camera->hudMovingNode)
        placeNode(camera->hudMovingNode, point.x, camera->mode == 2 ? point.y : slidY(point.y), point.z);
}

void Camera::update(float dt)
{
    // Comes before the test of the main node, so the moving HUD layer slides even when there is
    // none.
    if (hudMovingNode)
        placeNode(hudMovingNode, g_hudPoint.x, mode == 2 ? g_hudPoint.y : slidY(g_hudPoint.y), g_hudPoint.z);
    if (!mainNode) return;

    if (queued > 0) {
        CameraMove& move = ring[head];
        // The position is worked out from the move's start each time, so no error builds up. Time
        // is added afterwards: a move of duration 1 with steps of 0.5 shows its start, its halfway
        // point and then, in a third update, its exact end.
        if (move.elapsed < move.duration) {
            const float t = move.elapsed;
            position = sum(move.start, sum(scaled(move.velocity, t), scaled(move.acceleration, t * t / 2.0f)));
            target = move.end;
            angle = move.startAngle + move.angularVelocity * t + move.angularAcceleration * t * t / 2.0f;
            move.elapsed += dt;
        } else {
            target = position = move.end;
            angle = move.endAngle;
            head = (head + 1) % RING_SIZE;
            --queued;
        }
    } else if (followTarget) {
        float px = followTarget->getX(), py = followTarget->getY();
        // The target's point is clamped before it is followed, so the camera comes to rest at the
        // edge of the bounds.
        clampToBounds(&px, &py);
        target = PVector4{px, py, target.z, 0.0f};
        const PVector4 goal = sum(target, offset);
        const PVector4 toGoal = sub(goal, position);
        const float d = length(toGoal);
        if (d <= 1.0f || speedMode == INSTANT_MODE) {
            position = goal;
            following = false;
        } else {
            // The speed is 7 times the remaining distance, limited by the speed mode: with a limit
            // of 600 the camera slows down once it is nearer than about 86 units. The last unit is
            // jumped by the branch above.
            const float step = std::min(speedOf(speedMode), 7.0f * d) * dt;
            position = sum(position, scaled(toGoal, step / d));
            following = true;
        }
        if (offsetTime > 0.0f) {
            offset = sum(offset, scaled(offsetVelocity, dt));
            offsetTime -= dt;
        }
    } else {
        // With nothing to do the target falls back to the position, so movePosition compares its
        // next request with where the camera really is.
        target = position;
    }

    float point[3] = {0.0f, 0.0f, 0.0f};
    if (mode == 0) {
        updateProjection(position.z);
        point[0] = position.x;
        point[1] = position.y;
        // The clamp works on a copy, so position keeps its own value. y is then negated because it
        // grows downwards here and upwards for the node.
        clampToBounds(&point[0], &point[1]);
        point[1] = -point[1];
        point[2] = position.z;
    } else if (mode == 2) {
        computeViewExtent();
        point[0] = position.x;
        point[1] = position.y;
        point[2] = position.z;
        applyCameraPosition(PVector4{hudWidth / 2.0f, -hudHeight / 2.0f, position.z, 0.0f}, this);
    }
    // Added after the clamp and not stored in position: the shake may show a little beyond the
    // bounds, and the camera is back in place as soon as it ends.
    if (shakeOn) {
        point[0] += shakeOffset(shakeX);
        point[1] += shakeOffset(shakeY);
    }
    mainNode->localMatrix = makeScaleRotateTranslateMatrix(point, 1.0f, 1.0f, 1.0f, 1.0f, angle * kPi / 180.0f);
    ZEMA::PNode::updateWorldMatrix(mainNode);
    mainNode->updateViewMatrices();
}

Camera* gameCamera() { return g_camera; }

namespace {

void createCamera(float distance)
{
    IEngine* application = IEngine::published();
    delete g_camera;
    g_camera = new Camera();
    if (application) {
        g_camera->attach(application->mainCamera, application->hudCameraFixed, application->hudCameraMoving,
                         static_cast<float>(application->renderWidth),
                         static_cast<float>(application->renderHeight));
    }
    // Comes after attach, because setBounds widens the bounds by the screen size set there.
    g_camera->setBounds(0.0f, 0.0f, 1920.0f, 1080.0f);
    g_camera->position.z = g_camera->target.z = distance;
}

// Attaches the nodes and render size afresh and sets the distance, but unlike createCamera keeps
// the camera with its bounds, mode and queued moves.
void setupCamera(float distance)
{
    if (!g_camera) return;
    IEngine* application = IEngine::published();
    if (application) {
        g_camera->attach(application->mainCamera, application->hudCameraFixed, application->hudCameraMoving,
                         static_cast<float>(application->renderWidth),
                         static_cast<float>(application->renderHeight));
    }
    g_camera->position.z = g_camera->target.z = distance;
}

void updateCamera(float frameTime)
{
    if (g_camera) g_camera->update(frameTime);
}

void destroyCamera()
{
    delete g_camera;
    // Cleared so that gameCamera returns null and the set-up and update hooks do nothing until a
    // new camera is created.
    g_camera = nullptr;
}

}  // namespace

void installGameCameraHooks()
{
    IEngine::Hooks& h = IEngine::hooks();
    h.createGameCamera = &createCamera;
    h.setupGameCamera = &setupCamera;
    h.updateGameCamera = &updateCamera;
    h.destroyGameCamera = &destroyCamera;
}
