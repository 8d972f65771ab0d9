/*
 * Keeps a shared pool of bitmap fonts, reads their glyph tables and answers the metric questions
 * of text layout. A load looks for the path among the fonts in use, reads texture and table into a
 * local font, then publishes it under the lock after a second look; release counts down and gives
 * slot and texture back at zero. One mutex guards the pool, the reference counts and the path
 * table. The measuring methods take no lock, so a caller must hold a reference while it uses a
 * font or its glyph pointers.
 */
#include "BitmapFont.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "ByteReader.h"
#include "FixedPool.h"
#include "SpriteMath.h"
#include "TextureManager/TextureManager_v2.h"
#include "engine/core/PMemory.h"
#include "engine/core/PPlatform.h"
#include "engine/materials/PTexture.h"
#include "foundation/IEngine.h"

namespace {

ZEMA::PMutex s_mutex;
// Built on the first call. Callers hold s_mutex, since nothing is locked here.
FixedPool<BitmapFont>& fontPool()
{
    static FixedPool<BitmapFont> pool(BitmapFont::POOL_SIZE);
    return pool;
}

// The position in this list is the table index callers pass, so inserting or reordering names
// changes which font an index means.
const char* const kFontFolders[BitmapFont::TABLE_SIZE] = {
    "victory", "units_quantity_red", "units_quantity", "turnfont_pb", "turnfont_enemy", "turnfont",
    "titlefont_grey", "reinforcement_font", "power_bonus", "moves_font", "mikadan_title", "mikadan_grey",
    "mikadan_gold", "mikadan_brown", "mapcampaign_title_white", "mapcampaign_title", "link_fusion_font",
    "iceturn_font", "font_xpmulti", "font_ressources", "font_resources_red", "font_lvl", "font_lrgnum_green",
    "font_lrgnum", "font_hp_units_sd", "font_hp_units", "font_hp_battle", "font_damage", "font_charge_units",
    "font_adventure_xp", "critical", "countdown", "cheat_sheet_green", "cheat_sheet_blue", "basefont_steam",
    "basefont_ps3", "basefont_pb", "basefont_highlight_steam", "basefont_grey_steam", "basefont_grey_ps3",
    "basefont_grey", "basefont_dark_steam", "basefont_dark_ps3", "basefont_dark", "basefont",
    "arnopro_white_nbr_small", "arnopro_white_nbr", "arnopro_whiteglow", "arnopro_lrg_grey", "arnopro_grey",
    "arnopro_brown_nbr"};

char s_tablePaths[BitmapFont::TABLE_SIZE][64];
bool s_tableBuilt = false;

BitmapFont* findLoaded(const char* path)
{
    FixedPool<BitmapFont>& pool = fontPool();
    for (uint32_t i = 0; i < pool.used(); ++i)
        if (std::strcmp(pool.inUse(i)->path, path) == 0) return pool.inUse(i);
    return nullptr;
}


} // namespace

// The strings are formatted once into static storage and don't change afterwards, so the returned
// pointer stays valid after the lock has gone.
const char* BitmapFont::tablePath(int32_t index)
{
    ScopedLock lock(s_mutex);
    if (!s_tableBuilt) {
        for (int32_t i = 0; i < TABLE_SIZE; ++i)
            std::snprintf(s_tablePaths[i], sizeof s_tablePaths[i], "res/fonts/%s/font.dds", kFontFolders[i]);
        s_tableBuilt = true;
    }
    return index >= 0 && index < TABLE_SIZE ? s_tablePaths[index] : "";
}

BitmapFont* BitmapFont::load(const char* texturePath)
{
    if (!texturePath) return nullptr;
    {
        ScopedLock lock(s_mutex);
        if (BitmapFont* font = findLoaded(texturePath)) {
            ++font->referenceCount;
            return font;
        }
    }
    // The texture and "font.bin" are read without the lock: the upload may wait for the main thread.
    ZEMA::PTexture* texture = TextureManager_v2::load(texturePath, 0, false);
    if (!texture) return nullptr;
    char folder[SPRITE_PATH_SIZE], binPath[SPRITE_PATH_SIZE + 16];
    pathFolder(texturePath, folder);
    std::snprintf(binPath, sizeof binPath, "%sfont.bin", folder);
    // Parsing into a local font keeps a damaged file out of the pool and hides a half-filled font
    // from other threads.
    BitmapFont parsed;
    uint32_t length = 0;
    void* data = IEngine::loadFile(binPath, &length, nullptr, 0, false);
    // The last byte of the reported length is left out of the parse; a length of 0 stays 0 instead
    // of wrapping round.
    const bool readable = data && parsed.parseFontBin(static_cast<const uint8_t*>(data), length ? length - 1 : 0);
    if (data) ZEMA::alignedFree(data);
    BitmapFont* font = nullptr;
    if (readable) {
        ScopedLock lock(s_mutex);
        // Another thread may have loaded this path while the lock was open. Its font then gains a
        // reference and the texture read here goes back below, so one path keeps one slot.
        font = findLoaded(texturePath);
        if (font) {
            ++font->referenceCount;
        } else if ((font = fontPool().acquire())) {
            std::snprintf(font->path, sizeof font->path, "%s", texturePath);
            font->fontTexture = texture;
            font->spaceWidth = parsed.spaceWidth;
            font->lineHeight = parsed.lineHeight;
            font->letterSpacing = parsed.letterSpacing;
            font->rangeCount = parsed.rangeCount;
            font->ranges = std::move(parsed.ranges);
            font->textureWidth = static_cast<float>(texture->width());
            font->textureHeight = static_cast<float>(texture->height());
            font->referenceCount = 1;
            return font;
        }
    }
    TextureManager_v2::destroy(texture);
    return font;
}

BitmapFont* BitmapFont::loadByIndex(int32_t tableIndex)
{
    const char* path = tablePath(tableIndex);
    return load(path);
}

void BitmapFont::release(BitmapFont* font)
{
    if (!font) return;
    ScopedLock lock(s_mutex);
    // A pointer that is no longer in use is ignored, so its count isn't lowered again.
    if (!fontPool().isInUse(font)) return;
    if (--font->referenceCount <= 0) {
        // The texture goes back without the lock: its release may wait for the main thread.
        ZEMA::PTexture* texture = font->fontTexture;
        // Cleared before unload, which would otherwise destroy the texture while the lock is held.
        font->fontTexture = nullptr;
        font->unload();
        font->path[0] = '\0';
        fontPool().release(font);
        lock.release();
        if (texture) TextureManager_v2::destroy(texture);
    }
}

void BitmapFont::releaseAll()
{
    // Reference counts are ignored, so pointers still held elsewhere become stale. The textures
    // are gathered under the lock and destroyed after it, for the same reason as in release.
    std::vector<ZEMA::PTexture*> textures;
    {
        ScopedLock lock(s_mutex);
        FixedPool<BitmapFont>& pool = fontPool();
        while (BitmapFont* font = pool.inUse(0)) {
            textures.push_back(font->fontTexture);
            font->fontTexture = nullptr;
            font->unload();
            font->path[0] = '\0';
            pool.release(font);
        }
    }
    for (ZEMA::PTexture* texture : textures)
        if (texture) TextureManager_v2::destroy(texture);
}

uint32_t BitmapFont::inUse()
{
    ScopedLock lock(s_mutex);
    return fontPool().used();
}

void BitmapFont::unload()
{
    ranges.clear();
    spaceWidth = lineHeight = rangeCount = 0;
    letterSpacing = 0;
    textureWidth = textureHeight = 0.0f;
    if (fontTexture) TextureManager_v2::destroy(fontTexture);
    fontTexture = nullptr;
    referenceCount = 0;
}

int32_t BitmapFont::readFontBin(const char* binPath)
{
    uint32_t length = 0;
    void* data = IEngine::loadFile(binPath, &length, nullptr, 0, false);
    // Unlike load, this parses straight into the font's own fields, so a failure has to unload
    // what was half written.
    const bool ok = data && parseFontBin(static_cast<const uint8_t*>(data), length ? length - 1 : 0);
    if (data) ZEMA::alignedFree(data);
    if (!ok) {
        unload();
        return -1;
    }
    return 0;
}

bool BitmapFont::parseFontBin(const uint8_t* data, uint32_t size)
{
    ByteReader in(data, size, true);
    ranges.clear();
    if (!in.u16(&spaceWidth) || !in.u16(&lineHeight) || !in.s16(&letterSpacing) || !in.u16(&rangeCount))
        return false;
    // A range takes at least its first character and count.
    if (rangeCount > in.remaining() / 4) return false;
    ranges.resize(rangeCount);
    for (BitmapGlyphRange& range : ranges) {
        if (!in.u16(&range.first) || !in.u16(&range.count)) return false;
        // A glyph is six 16-bit values, 12 bytes. With 30 bytes left 2 glyphs fit, so a count of 3
        // is refused before the vector is sized by it.
        if (range.count > in.remaining() / 12) return false;
        range.glyphs.resize(range.count);
        for (BitmapGlyph& glyph : range.glyphs)
            if (!in.u16(&glyph.x) || !in.u16(&glyph.y) || !in.u16(&glyph.width) || !in.u16(&glyph.height) ||
                !in.s16(&glyph.offsetX) || !in.s16(&glyph.offsetY))
                return false;
    }
    return true;
}

const BitmapGlyph* BitmapFont::findGlyph(uint16_t character) const
{
    // The first range that covers the character wins. The 32-bit sum lets a range reach the top
    // without wrapping: 65500 + 36 gives 65536 and still covers 65535. The result points into
    // ranges and ends with the next unload or parse.
    for (const BitmapGlyphRange& range : ranges)
        if (character >= range.first && static_cast<uint32_t>(character) < uint32_t(range.first) + range.count)
            return &range.glyphs[character - range.first];
    return nullptr;
}

float BitmapFont::getAdvance(uint16_t character) const
{
    // The space takes its width from the header, even if a range has a glyph for it.
    if (character == 32) return spaceWidth;
    const BitmapGlyph* glyph = findGlyph(character);
    return glyph ? glyph->width : 0.0f;
}

void BitmapFont::getGlyphOffset(uint16_t character, float* x, float* y) const
{
    // Distance from the pen to the cell's centre, with y pointing up. Width 10, height 20 and
    // offsets -5 and 4 give x = 0 and y = -14.
    const BitmapGlyph* glyph = findGlyph(character);
    *x = glyph ? glyph->width / 2.0f + glyph->offsetX : 0.0f;
    *y = glyph ? -(glyph->height / 2.0f + glyph->offsetY) : 0.0f;
}

void BitmapFont::getGlyphUV(uint16_t character, float* uLeft, float* uRight, float* vTop, float* vBottom) const
{
    const BitmapGlyph* glyph = findGlyph(character);
    // The texture sizes are 0 until load has set them, and the divisions below need them positive.
    // For x = 10, width 20 and a texture 256 wide, u runs from 9.5/256 to 30/256.
    if (!glyph || textureWidth <= 0.0f || textureHeight <= 0.0f) {
        *uLeft = *uRight = *vTop = *vBottom = 0.0f;
        return;
    }
    *uLeft = (glyph->x - 0.5f) / textureWidth;
    *uRight = *uLeft + (glyph->width + 0.5f) / textureWidth;
    *vTop = (glyph->y - 0.5f) / textureHeight;
    *vBottom = *vTop + (glyph->height + 1.0f) / textureHeight;
}

float BitmapFont::measureText(const std::u16string& text) const
{
    // Letter spacing and glyph offsets, which BitmapText's layout adds, are left out, so the sum
    // can differ from the laid-out width.
    float sum = 0.0f;
    for (char16_t c : text) sum += getAdvance(c);
    return sum;
}

int32_t BitmapFont::countFitting(const std::u16string& text, float width) const
{
    float sum = 0.0f;
    int32_t count = 0;
    for (char16_t c : text) {
        sum += getAdvance(c);
        // A sum equal to the width still fits: three advances of 10 in a width of 20 give 2.
        if (sum > width) break;
        ++count;
    }
    return count;
}
