// The base of everything the game camera can follow (map nodes and actors): the camera asks for the
// tracked position through these two operations, in screen pixels of the 1920 x 1080 frame.
#pragma once

class CameraTrackable {
public:
    virtual ~CameraTrackable() = default;
    virtual float getTrackedX() const = 0;
    virtual float getTrackedY() const = 0;
};
