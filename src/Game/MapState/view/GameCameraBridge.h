// The application's game camera as the map drives it. Kept in a file of its own: the camera's
// follow interface and the map's trackable things share a class name, so no source sees both.
#pragma once

#include <cstdint>

namespace MapGameCamera {

// Reads one coordinate of a followed thing (in map pixels, y down).
using Reader = float (*)(const void* target);

// Follows the target through the readers from the next camera update; a null target stops it.
void follow(const void* target, Reader x, Reader y);
void setSpeed(int32_t mode);
void setPosition(float x, float y);
void getBounds(float& left, float& top, float& right, float& bottom);
// The view fitted to a 1080-pixel-high frame over a picture of that size, kept inside it; the HUD
// scene in place.
void fitToPicture(float width, float height);
// The depth offset from the fitted distance, reached over the seconds while the camera follows.
void setDepth(float depth, float seconds);
float depth();
// The HUD frame's size: what the HUD cameras see at their distance of the rows the window shows of
// the frame (1920 x 1080 on a wide screen: a window taller than 16:9 keeps its rows above and below
// the frame's black, and the HUD's frame begins at the frame's first row).
float hudViewWidth();
float hudViewHeight();
// A point of the window (pixels of a width x height window) in the HUD frame; false for an empty
// window.
bool windowToHud(float windowX, float windowY, int32_t width, int32_t height, float& hudX, float& hudY);
// A queued glide still playing (following alone is not a move).
bool isPlayingMove();
void setShake(bool on, float amplitudeX, float amplitudeY);
void moveDepthBy(float depth, float seconds);
// A point of the window (pixels of the render size) as a map position; false without a camera.
bool screenToWorld(float screenX, float screenY, float& worldX, float& worldY);

}  // namespace MapGameCamera
