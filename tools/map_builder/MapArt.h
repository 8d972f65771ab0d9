// Placeholder art of the sample map areas: the area's picture painted from its zone source (grass,
// the roads along the edges' spline points, a numbered disc on every node and a hut beside each
// dwelling), and labelled rectangles for the map's sprites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mapart {

// width x height RGBA texels, top row first; false with an error when the source does not read.
bool paintArea(const std::string& source, uint32_t width, uint32_t height, std::vector<uint8_t>& rgba,
               std::string& error);

// A rectangle in the colour with a dark border and the label (A-Z, 0-9, space) written large.
std::vector<uint8_t> paintSprite(uint32_t width, uint32_t height, const uint8_t colour[4], const std::string& label);

}  // namespace mapart
