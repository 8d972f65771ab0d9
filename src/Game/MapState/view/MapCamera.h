// The map state's camera controller: makes the game camera follow an actor, and lets scripted
// camera moves through only while the followed actor stays in view.
#pragma once

#include <cstdint>

class Actor;
class CameraTrackable;

class MapCamera {
public:
    static constexpr int32_t HALF_VIEW_WIDTH = 960;
    static constexpr int32_t HALF_VIEW_HEIGHT = 540;

    void init();
    void clearTarget();
    void setMoveSpeed(int32_t speedMode);
    // Null stops following and clears the camera's target.
    void follow(Actor* actor);
    void setFollowEnabled(bool flag);
    // Once a frame; the camera follows its target itself, so nothing changes here.
    void update(float /*dt*/) {}
    // Ignored while following, unless the target would stay in view.
    void moveTo(float x, float y);

    bool isFollowing() const { return m_follow; }
    CameraTrackable* getTarget() const { return m_target; }

private:
    bool m_follow = false;
    int32_t m_halfWidth = HALF_VIEW_WIDTH;
    int32_t m_halfHeight = HALF_VIEW_HEIGHT;
    CameraTrackable* m_target = nullptr;
};
