/*
 * Drives the application's game camera for the map; where a function needs the camera and finds
 * none, it does nothing or answers with a fallback. Following runs through one shared proxy:
 * follow() stores the target and its readers there, and the camera asks the proxy for the
 * position. The only other state kept here is the last depth set, which fitToPicture() resets. The
 * HUD functions measure the camera's view extent afresh on each call and use it to turn window
 * points into HUD points.
 */
#include "src/Game/MapState/view/GameCameraBridge.h"

#include <algorithm>

#include "foundation/Camera/Camera.h"
#include "foundation/IEngine.h"

namespace {

class FollowProxy final : public CameraTrackable {
public:
    float getX() const override { return m_x ? m_x(m_target) : 0.0f; }
    float getY() const override { return m_y ? m_y(m_target) : 0.0f; }

    // Not owned: the target must outlive the time it is followed, since the readers are called
    // with this pointer.
    const void* m_target = nullptr;
    MapGameCamera::Reader m_x = nullptr;
    MapGameCamera::Reader m_y = nullptr;
};

FollowProxy s_proxy;
float s_depth = 0.0f;

}  // namespace

namespace MapGameCamera {

void follow(const void* target, Reader x, Reader y)
{
    Camera* camera = gameCamera();
    s_proxy.m_target = target;
    s_proxy.m_x = x;
    s_proxy.m_y = y;
    if (!camera) return;
    // A new target restarts the glide towards it; the same one keeps going.
    camera->setFollowTarget(nullptr);
    // The camera is handed the proxy, not the target itself, so the target's type stays unknown to
    // it.
    camera->setFollowTarget(target ? &s_proxy : nullptr);
}

void setSpeed(int32_t mode)
{
    // The mode number itself becomes the speed: mode 3 is passed on as 3.0.
    if (Camera* camera = gameCamera()) camera->setMoveSpeed(static_cast<float>(mode));
}

void setPosition(float x, float y)
{
    if (Camera* camera = gameCamera()) camera->setPosition(x, y);
}

void getBounds(float& left, float& top, float& right, float& bottom)
{
    const Camera* camera = gameCamera();
    if (!camera) {
        // Limits this wide leave a map position unchanged when a caller clamps to them.
        left = top = -1.0e9f;
        right = bottom = 1.0e9f;
        return;
    }
    left = camera->bounds[0];
    top = camera->bounds[1];
    right = camera->bounds[2];
    bottom = camera->bounds[3];
}

namespace {
// A scene actor that has only a size, so the camera can be fitted to a picture without a real
// actor; moving it has no effect.
class PictureFrame final : public CameraSceneActor {
public:
    PictureFrame(float width, float height) : m_width(width), m_height(height) {}
    float getWidth() const override { return m_width; }
    float getHeight() const override { return m_height; }
    void setPosition(float, float) override {}

private:
    float m_width, m_height;
};
}  // namespace

void fitToPicture(float width, float height)
{
    Camera* camera = gameCamera();
    if (!camera) return;
    PictureFrame frame(width, height);
    camera->fitToSceneActor(&frame);
    // The HUD scenes show their frame from its top left corner at the HUD distance.
    if (IEngine* application = IEngine::published()) {
        // The first call brings the camera to the HUD distance, because the second takes its
        // centre from the extent measured there. A 1920 x 1080 extent puts the centre at (960,
        // -540).
        applyCameraPosition(ZEMA::PVector4{0.0f, 0.0f, application->cameraDistance, 0.0f}, camera);
        applyCameraPosition(ZEMA::PVector4{hudViewWidth() / 2.0f, -hudViewHeight() / 2.0f,
                                           application->cameraDistance, 0.0f},
                            camera);
    }
    // Drops an offset glide left over from before; s_depth is cleared with it so that depth()
    // agrees with the camera.
    camera->offset = ZEMA::PVector4{};
    camera->offsetTime = 0.0f;
    s_depth = 0.0f;
    // The map's HUD scene stands in place (the battle slides it in and out).
    hudSlideState = 1;
    hudSlideAmount = 0.6f;
}

namespace {
// The HUD camera's extent at the HUD distance; the 1920 x 1080 frame without a camera.
void hudExtent(float& width, float& height)
{
    width = 1920.0f;
    height = 1080.0f;
    Camera* camera = gameCamera();
    if (!camera) return;
    camera->computeViewExtent();
    // Both sizes must be positive, otherwise the default pair is kept whole.
    if (camera->getViewWidth() > 0.0f && camera->getViewHeight() > 0.0f) {
        width = camera->getViewWidth();
        height = std::min(camera->getViewHeight(), IEngine::FRAME_HEIGHT);
    }
}
}  // namespace

float hudViewWidth()
{
    float width = 0.0f, height = 0.0f;
    hudExtent(width, height);
    return width;
}

float hudViewHeight()
{
    float width = 0.0f, height = 0.0f;
    hudExtent(width, height);
    return height;
}

bool windowToHud(float windowX, float windowY, int32_t width, int32_t height, float& hudX, float& hudY)
{
    int32_t top = 0, rows = 0;
    IEngine::frameRows(width, height, &top, &rows);
    // Tested before the divisions below. With 1080 rows starting at 60 and a HUD height of 1080,
    // window y 600 gives (600 - 60) * 1080 / 1080 = 540; a point above the first row gives a
    // negative y.
    if (width <= 0 || rows <= 0) return false;
    hudX = windowX * hudViewWidth() / static_cast<float>(width);
    hudY = (windowY - static_cast<float>(top)) * hudViewHeight() / static_cast<float>(rows);
    return true;
}

void setDepth(float depth, float seconds)
{
    // Remembered even without a camera, so depth() reports the value asked for, not how far the
    // glide has come.
    s_depth = depth;
    if (Camera* camera = gameCamera()) camera->moveOffsetTo(ZEMA::PVector4{0.0f, 0.0f, depth, 0.0f}, seconds);
}

float depth() { return s_depth; }

bool isPlayingMove()
{
    const Camera* camera = gameCamera();
    return camera && camera->queued > 0;
}

void setShake(bool on, float amplitudeX, float amplitudeY)
{
    if (Camera* camera = gameCamera()) camera->setShake(on, amplitudeX, amplitudeY);
}

void moveDepthBy(float depth, float seconds)
{
    // Leaves s_depth alone: depth() does not include this movement.
    if (Camera* camera = gameCamera()) camera->moveBy(depth, seconds);
}

bool screenToWorld(float screenX, float screenY, float& worldX, float& worldY)
{
    Camera* camera = gameCamera();
    IEngine* application = IEngine::published();
    if (!camera || !application || application->renderWidth == 0 || application->renderHeight == 0) return false;
    // Clamps copies, so the camera's own position is not changed by the question.
    float cx = camera->position.x, cy = camera->position.y;
    camera->clampToBounds(&cx, &cy);
    const float w = camera->visibleWidth > 0.0f ? camera->visibleWidth : 1920.0f;
    const float h = camera->visibleHeight > 0.0f ? camera->visibleHeight : 1080.0f;
    // The middle of the render area maps to the clamped centre: with a centre of 960 and a width
    // of 1920, half the render width gives 960 - 960 + 960 = 960.
    worldX = cx - w / 2.0f + screenX / static_cast<float>(application->renderWidth) * w;
    worldY = cy - h / 2.0f + screenY / static_cast<float>(application->renderHeight) * h;
    return true;
}

}  // namespace MapGameCamera
