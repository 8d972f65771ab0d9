// Texture paths named by a small integer: menus, binding files and text variables carry row numbers
// instead of paths. Rows 0..959 are sprite sheets ("res/sprites/<group>/<name>/sprite.dds"), rows
// 960..1010 font pages ("res/fonts/<name>/font.dds", row 960 + font-table index). The rows are stable.
#pragma once

#include <cstdint>

constexpr int32_t SPRITE_PATH_TABLE_SIZE = 1011;
constexpr int32_t SPRITE_PATH_FIRST_FONT_ROW = 960;

extern const char* const spritePathTable[SPRITE_PATH_TABLE_SIZE];

// The row's path; the empty path for -1 (no texture) and for any index outside the table.
const char* spritePathOfRow(int32_t index);

// Gives the presentation's sprite table these rows, so that sprites made, preloaded or released by
// row number (a menu's resources, the battle's and the map's sprites) find their textures.
void installSpritePathTable();
