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

// A calm painted scene for a screen's backdrop: a sky from the top colour down to the low colour at
// the horizon, a pale sun, two ranges of rolling hills in shades of the hill colour and the label
// (A-Z, 0-9, space) in the bottom left corner, so that a player can read which picture shows.
std::vector<uint8_t> paintScene(uint32_t width, uint32_t height, const uint8_t skyTop[4], const uint8_t skyLow[4],
                                const uint8_t hill[4], const std::string& label);

// A panel in the fill colour inside a double frame of the frame colour, for a text to stand on.
std::vector<uint8_t> paintPanel(uint32_t width, uint32_t height, const uint8_t fill[4], const uint8_t frame[4]);

}  // namespace mapart
