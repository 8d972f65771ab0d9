// 2-D helpers of the sprite code: matrices with the translation in the fourth row (the engine's
// column 3), clamping, and the folder and normal-map paths of a sprite texture.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"

ZEMA::PMatrix4 makeScaleTranslateMatrix(const float position[3], float scaleX, float scaleY);
ZEMA::PMatrix4 makeSpriteMatrix(float x, float y, float z, float width, float height, float scaleX, float scaleY);
ZEMA::PMatrix4 makeScaleRotateTranslateMatrix(const float position[3], float width, float height, float scaleX,
                                              float scaleY, float angle);
ZEMA::PMatrix4 makeSpriteRotationMatrix(float x, float y, float z, float width, float height, float scaleX,
                                        float scaleY, float angle);
float clampFloat(float value, float min, float max);
float floatCos(float value);
float floatSin(float value);

constexpr uint32_t SPRITE_PATH_SIZE = 260;
// The path up to and including its last "/" (else its last "\"); empty when it has neither. The
// caller's buffer holds SPRITE_PATH_SIZE bytes, so concurrent callers never share one.
const char* pathFolder(const char* path, char* folder);
// "…/nsprite.dds" beside "…/sprite.dds" when that file exists; false otherwise.
bool normalMapPathFor(const char* path, char* normalPath);
// Whether a resource exists in the mounted archives or, failing that, on the disk.
bool spriteResourceExists(const char* path);
