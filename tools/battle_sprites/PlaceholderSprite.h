// Placeholder battle sprites: a square in a colour taken from the sprite index, a dark border and the
// index written on it in small dark digits, so that a drawn frame shows which sprite sits where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace battlesprites {

// size x size RGBA texels, top row first.
std::vector<uint8_t> paint(int32_t spriteId, uint32_t size);

// <folder>/<spriteId>/sprite.dds; false when the file could not be written.
bool writeSprite(const std::string& folder, int32_t spriteId, uint32_t size);

// The painting tools' command line "<tool> <folder> <size> <index>...": each index in [0, limit) is
// handed to write(folder, index, size). Returns the tool's exit status: 2 for a bad command line or
// index, 1 when write fails, else 0.
int runSquareTool(int argc, char** argv, const char* usage, int32_t limit,
                  bool (*write)(const char* folder, int32_t index, uint32_t size));

} // namespace battlesprites
