/*
 * Passes follow requests and scripted moves on to the game camera through actorServices(), keeping
 * the follow flag apart from the target so that moveTo() restricts a move only while both are set.
 */
#include "src/Game/MapState/view/MapCamera.h"

#include <algorithm>

#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/actors/ActorServices.h"

void MapCamera::init()
{
    m_follow = false;
    m_halfWidth = HALF_VIEW_WIDTH;
    m_halfHeight = HALF_VIEW_HEIGHT;
    m_target = nullptr;
}

void MapCamera::clearTarget() { m_target = nullptr; }

void MapCamera::setMoveSpeed(int32_t speedMode) { actorServices().setCameraSpeed(speedMode); }

void MapCamera::follow(Actor* actor)
{
    m_target = actor;
    if (!actor) {
        m_follow = false;
        actorServices().setCameraFollowTarget(nullptr);
        return;
    }
    m_follow = true;
    actorServices().setCameraFollowTarget(actor);
}

void MapCamera::setFollowEnabled(bool flag)
{
    // Switching off keeps m_target; switching on sets only the flag, and the camera gets a target
    // again through follow().
    m_follow = flag;
    if (!flag) actorServices().setCameraFollowTarget(nullptr);
}

void MapCamera::moveTo(float x, float y)
{
    if (m_follow && m_target) {
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        actorServices().getCameraBounds(left, top, right, bottom);
        // std::clamp needs an upper limit no lower than the lower one, which std::max ensures.
        auto clampX = [&](float v) { return std::clamp(v, left, std::max(left, right)); };
        auto clampY = [&](float v) { return std::clamp(v, top, std::max(top, bottom)); };
        const float tx = m_target->getTrackedX(), ty = m_target->getTrackedY();
        const float w = static_cast<float>(m_halfWidth), h = static_cast<float>(m_halfHeight);
        // With wide bounds and a target at x 1000, moves to x 40 through 1960 pass.
        if (x < clampX(tx - w) || x > clampX(tx + w) || y < clampY(ty - h) || y > clampY(ty + h)) return;
    }
    actorServices().setCameraPosition(x, y);
}
