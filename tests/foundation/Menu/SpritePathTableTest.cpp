// The sprite-path table: rows that code names by number, the font rows, and what lies outside.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Menu/SpritePathTable.h"

namespace {

// Pins chosen rows of the table to their exact paths, then walks the whole table for its general
// shape and finally asks for rows outside it. Code refers to these rows by number, so a row
// inserted or removed in the middle would shift the later ones and fail here.
TEST(SpritePathTableTest, RowsNamedByCodeAndFontRowsSitWhereCallersExpectThem)
{
    const std::pair<int32_t, const char*> rows[] = {
        {0, "res/sprites/scoresum_portraits/sprite_scoresum_portrait_torgun/sprite.dds"},
        {29, "res/sprites/menu_common/sprite_yanim_xbox/sprite.dds"},
        {42, "res/sprites/menu_common/sprite_mics_icons/sprite.dds"},
        {67, "res/sprites/menu_common/sprite_backbutton/sprite.dds"},
        {72, "res/sprites/menu_background/sprite_unitselect_bg_sd/sprite.dds"},
        {135, "res/sprites/heroselectmenu_strip_kazmir/sprite_heroselectmenu_strip_kazmir/sprite.dds"},
        {404, "res/sprites/battle_hud_new/sprite_timer/sprite.dds"},
        {532, "res/sprites/battle_common/sprite_arrows/sprite.dds"},
        {594, "res/sprites/adventure_thessil/sprite_score_thessil_units/sprite.dds"},
        {682, "res/sprites/adventure_velg/sprite_score_velg_units/sprite.dds"},
        {701, "res/sprites/adventure_kazmir/sprite_score_kazmir_units/sprite.dds"},
        {721, "res/sprites/adventure_corvale/sprite_score_corvale_units/sprite.dds"},
        {952, "res/sprites/adventure_orrath/sprite_score_orrath_units/sprite.dds"},
        {959, "res/sprites/adventure_orrath/sprite_orrath_units_hud/sprite.dds"},
        {960, "res/fonts/victory/font.dds"},
        // The font table's index f is row 960 + f.
        {960 + 34, "res/fonts/basefont_steam/font.dds"},
        {960 + 44, "res/fonts/basefont/font.dds"},
        {960 + 46, "res/fonts/arnopro_white_nbr/font.dds"},
        {960 + 48, "res/fonts/arnopro_lrg_grey/font.dds"},
        {1010, "res/fonts/arnopro_brown_nbr/font.dds"},
    };
    // The texts are compared and not the pointers, and the row number is printed on a mismatch.
    for (const auto& [row, path] : rows) EXPECT_STREQ(spritePathOfRow(row), path) << row;

    // Sprite rows come first and font rows fill the rest, so one boundary decides which folder and
    // file name a row must have.
    for (int32_t row = 0; row < SPRITE_PATH_TABLE_SIZE; ++row) {
        const std::string path = spritePathOfRow(row);
        const bool font = row >= SPRITE_PATH_FIRST_FONT_ROW;
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the path begins with the folder.
        EXPECT_EQ(path.rfind(font ? "res/fonts/" : "res/sprites/", 0), 0u) << row;
        EXPECT_TRUE(path.ends_with(font ? "/font.dds" : "/sprite.dds")) << row;
    }

    // The table size is the first row past the end. Such rows give an empty string and not null,
    // which this comparison would reject.
    for (int32_t row : {-1, -2, SPRITE_PATH_TABLE_SIZE}) EXPECT_STREQ(spritePathOfRow(row), "") << row;
}

} // namespace
