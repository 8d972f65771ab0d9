// Writers of a sprite folder's animation files (little-endian): ".anim" (animations of frames and
// durations with their play mode), ".coord" (frames in the sheet) and ".sound" (one sound event per
// animation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spriteanim {

struct Frame {
    int32_t coordIndex = 0;
    float duration = 0.0f;
};
struct Animation {
    std::vector<Frame> frames;
    uint16_t playMode = 2;
    uint16_t loopFrame = 0;
};
struct CoordFrame {
    int32_t offsetX = 0, offsetY = 0, zOffset = 0, x = 0, y = 0, w = 0, h = 0;
};
struct CoordSet {
    int32_t sheetWidth = 0, sheetHeight = 0, partCount = 1;
    std::vector<CoordFrame> frames;
};

std::vector<uint8_t> encodeAnim(const std::vector<Animation>& animations);
std::vector<uint8_t> encodeCoord(const CoordSet& set);
std::vector<uint8_t> encodeSound(const std::vector<std::string>& names);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A readable description ("anim", "coord" or "sound" sections, see the tool's usage) written out as
// the files it names, relative to the output folder; false with a message on a bad line.
bool compileDescription(const std::string& text, const std::string& outputFolder, std::string* error);

}
