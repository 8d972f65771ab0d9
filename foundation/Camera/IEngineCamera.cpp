// The application's camera calls live with the camera, so the shell does not depend on it.
#include "Camera.h"
#include "foundation/IEngine.h"

void IEngine::setCameraPosition(int32_t x, int32_t y)
{
    // The two int coordinates widen to float unchanged up to 16,777,216. Before the camera exists
    // the call does nothing.
    Camera* camera = gameCamera();
    if (!camera) return;
    camera->setPosition(static_cast<float>(x), static_cast<float>(y));
    // The flag is public state of Camera. With it cleared, isMoving() depends on the queued moves
    // alone.
    camera->following = false;
}

void IEngine::moveCamera(int32_t x, int32_t y, int32_t z)
{
    if (Camera* camera = gameCamera())
        camera->movePosition(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void IEngine::setCameraSpeedMode(int32_t mode)
{
    if (Camera* camera = gameCamera()) camera->speedMode = static_cast<float>(mode);
}

Camera* IEngine::getCamera() const { return gameCamera(); }

float IEngine::getCameraViewWidth() const
{
    // This reads visibleWidth, whereas Camera::getViewWidth() returns hudWidth, so the two are not
    // interchangeable.
    const Camera* camera = gameCamera();
    return camera ? camera->visibleWidth : 0.0f;
}

float IEngine::getCameraViewHeight() const
{
    const Camera* camera = gameCamera();
    return camera ? camera->visibleHeight : 0.0f;
}
