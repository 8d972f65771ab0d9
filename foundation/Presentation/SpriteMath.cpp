/*
 * Builds the transform matrices for sprite quads and derives file paths that belong to a sprite
 * texture. The matrix helpers fold size and scale into the first two columns and put the position
 * in the fourth. The path helpers write into a buffer supplied by the caller and leave it empty
 * when there is no result.
 */
#include "SpriteMath.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/FileAccess.h"
#include "foundation/IEngine.h"

using ZEMA::PMatrix4;

PMatrix4 makeScaleTranslateMatrix(const float position[3], float scaleX, float scaleY)
{
    PMatrix4 m{};
    m.at(0, 0) = scaleX;
    m.at(1, 1) = scaleY;
    m.at(2, 2) = 1.0f;
    m.at(0, 3) = position[0];
    m.at(1, 3) = position[1];
    m.at(2, 3) = position[2];
    m.at(3, 3) = 1.0f;
    return m;
}

PMatrix4 makeSpriteMatrix(float x, float y, float z, float width, float height, float scaleX, float scaleY)
{
    const float position[3] = {x, y, z};
    return makeScaleTranslateMatrix(position, width * scaleX, height * scaleY);
}

PMatrix4 makeScaleRotateTranslateMatrix(const float position[3], float width, float height, float scaleX,
                                        float scaleY, float angle)
{
    // The angle is in radians. With w 4, h 2 and a quarter turn, the first column is about (0, 4)
    // and the second about (-2, 0).
    const float c = floatCos(angle), s = floatSin(angle);
    const float w = width * scaleX, h = height * scaleY;
    PMatrix4 m{};
    // Row-vector rows (cW, sW), (-sH, cH) are the engine's columns.
    m.at(0, 0) = c * w;
    m.at(1, 0) = s * w;
    m.at(0, 1) = -s * h;
    m.at(1, 1) = c * h;
    m.at(2, 2) = 1.0f;
    m.at(0, 3) = position[0];
    m.at(1, 3) = position[1];
    m.at(2, 3) = position[2];
    m.at(3, 3) = 1.0f;
    return m;
}

PMatrix4 makeSpriteRotationMatrix(float x, float y, float z, float width, float height, float scaleX, float scaleY,
                                  float angle)
{
    const float position[3] = {x, y, z};
    return makeScaleRotateTranslateMatrix(position, width, height, scaleX, scaleY, angle);
}

float clampFloat(float value, float min, float max)
{
    // A NaN fails both comparisons and is returned unchanged.
    if (min >= value) return min;
    if (max <= value) return max;
    return value;
}

float floatCos(float value) { return std::cos(value); }
float floatSin(float value) { return std::sin(value); }

const char* pathFolder(const char* path, char* folder)
{
    folder[0] = '\0';
    if (!path) return folder;
    const char* cut = std::strrchr(path, '/');
    // A backslash counts only when the path has no slash at all: "a/b\c" gives "a/".
    if (!cut) cut = std::strrchr(path, '\\');
    if (!cut) return folder;
    size_t length = static_cast<size_t>(cut - path) + 1;
    // Longer folders are cut to leave room for the terminator.
    if (length >= SPRITE_PATH_SIZE) length = SPRITE_PATH_SIZE - 1;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    return folder;
}

bool spriteResourceExists(const char* path)
{
    return path && (IEngine::fileExists(path) || diskFileExists(path));
}

bool normalMapPathFor(const char* path, char* normalPath)
{
    normalPath[0] = '\0';
    const size_t length = path ? std::strlen(path) : 0;
    if (length <= 10 || length >= SPRITE_PATH_SIZE) return false;
    // The last ten characters, the length of "sprite.dds", are replaced without being compared:
    // "ui/sprite.dds" keeps "ui/" and becomes "ui/nsprite.dds". A bare "sprite.dds" was refused
    // above.
    std::snprintf(normalPath, SPRITE_PATH_SIZE, "%.*snsprite.dds", static_cast<int>(length - 10), path);
    // Normal maps ship in the archives only; a loose file beside the sprite is not one.
    if (IEngine::fileExists(normalPath)) return true;
    normalPath[0] = '\0';
    return false;
}
