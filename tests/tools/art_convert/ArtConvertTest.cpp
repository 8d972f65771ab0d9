#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <png.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "ArtConvert.h"

using namespace artconvert;

namespace {

const uint8_t* at(const Picture& p, uint32_t x, uint32_t y) { return &p.rgba[(size_t(y) * p.width + x) * 4]; }

Entry entryOf(const std::string& line)
{
    std::vector<Entry> entries;
    std::string error;
    EXPECT_TRUE(parseTable(line, entries, &error)) << error;
    return entries.empty() ? Entry{} : entries[0];
}

// A clear picture of that size.
Picture canvas(uint32_t w, uint32_t h)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.rgba.assign(size_t(w) * h * 4, 0);
    return p;
}

// Columns x0 to x1 of rows y0 to y1 painted opaque in the colour.
void paint(Picture& p, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint8_t r, uint8_t g, uint8_t b)
{
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            uint8_t* t = &p.rgba[(size_t(y) * p.width + x) * 4];
            t[0] = r, t[1] = g, t[2] = b, t[3] = 255;
        }
}

// A small picture of its own, written as PNG into a private folder that stands for the art set.
struct OwnSet {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("tw_art_test_" + std::to_string(::getpid()));
    OwnSet() { std::filesystem::create_directories(root); }
    ~OwnSet() { std::filesystem::remove_all(root); }
    void write(const std::string& name, const Picture& p)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = p.width;
        image.height = p.height;
        image.format = PNG_FORMAT_RGBA;
        ASSERT_TRUE(png_image_write_to_file(&image, (root / name).c_str(), 0, p.rgba.data(), 0, nullptr));
    }
};

} // namespace

// A unit at its own size: every texel outside the team-colour range is the source's, the magenta
// range takes the battle colour with its shading kept (darker magenta stays darker blue).
TEST(ArtConvert, UnitSpriteKeepsItsTexelsAndTakesTheBattleColourOnItsTeamRange)
{
    Picture source, unit;
    std::string error;
    const std::string path = std::string(TW_ART_ROOT) + "/data/core/images/units/human-loyalists/spearman.png";
    ASSERT_TRUE(load(path, source, &error)) << error;
    ASSERT_TRUE(render(entryOf("row:1 72x72 units/human-loyalists/spearman.png team=blue"), TW_ART_ROOT, unit, &error)) << error;
    ASSERT_EQ(unit.width, source.width);
    ASSERT_EQ(unit.height, source.height);
    int recoloured = 0, kept = 0;
    for (uint32_t y = 0; y < unit.height; ++y)
        for (uint32_t x = 0; x < unit.width; ++x) {
            const uint8_t *s = at(source, x, y), *u = at(unit, x, y);
            if (s[3] == 0) continue;
            const bool magenta = s[0] > 60 && s[2] > 30 && s[1] < s[2] / 2 && s[1] < s[0] / 2;
            if (magenta) {
                ++recoloured;
                EXPECT_GT(u[2], u[0]) << x << "," << y;
                EXPECT_GT(u[2], u[1]) << x << "," << y;
            } else if (std::memcmp(s, u, 4) == 0) {
                ++kept;
            }
            EXPECT_EQ(u[3], s[3]);
        }
    EXPECT_GT(recoloured, 20);
    EXPECT_GT(kept, 500);
}

// A flag: its green cloth takes the side's colour, shading kept (a darker green gives a darker
// blue); the pole and the unit's magenta range stay as they are.
TEST(ArtConvert, FlagClothTakesTheSideColourAndThePoleStays)
{
    OwnSet set;
    Picture flag;
    flag.width = 4;
    flag.height = 1;
    flag.rgba = {0, 221, 0, 255, 0, 110, 0, 255, 133, 89, 32, 255, 200, 0, 200, 255};
    set.write("flag.png", flag);
    Picture out;
    std::string error;
    ASSERT_TRUE(render(entryOf("row:1 4x1 flag.png flag=0,0,200 stretch"), set.root.string(), out, &error)) << error;
    ASSERT_EQ(out.width, 4u);
    const uint8_t *bright = at(out, 0, 0), *dark = at(out, 1, 0), *pole = at(out, 2, 0), *magenta = at(out, 3, 0);
    EXPECT_EQ(bright[0], 0);
    EXPECT_EQ(bright[1], 0);
    EXPECT_EQ(bright[2], 200);
    EXPECT_NEAR(dark[2], 100, 1);
    EXPECT_EQ(dark[1], 0);
    EXPECT_EQ(pole[0], 133);
    EXPECT_EQ(pole[1], 89);
    EXPECT_EQ(pole[2], 32);
    EXPECT_EQ(magenta[0], 200);
    EXPECT_EQ(magenta[2], 200);
}

// Nine parts into a wider and a narrower picture: corners stay texel for texel, edges stretch along
// and the middle both ways.
TEST(ArtConvert, NinePartFrameKeepsItsCornersAtAnySize)
{
    OwnSet set;
    Picture frame;
    frame.width = frame.height = 6;
    frame.rgba.resize(6 * 6 * 4);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            const bool edgeX = x < 2 || x >= 4, edgeY = y < 2 || y >= 4;
            uint8_t* t = &frame.rgba[(y * 6 + x) * 4];
            t[0] = edgeX && edgeY ? uint8_t(200 + x * 5 + y) : 0;  // corners, each texel its own
            t[1] = edgeX != edgeY ? 200 : 0;                      // edges
            t[2] = !edgeX && !edgeY ? 200 : 0;                    // middle
            t[3] = 255;
        }
    set.write("frame.png", frame);
    for (const auto& [w, h] : {std::pair{40u, 12u}, std::pair{5u, 30u}}) {
        Picture out;
        std::string error;
        const std::string line = "row:1 " + std::to_string(w) + "x" + std::to_string(h) + " frame.png nine=2";
        ASSERT_TRUE(render(entryOf(line), set.root.string(), out, &error)) << error;
        const uint32_t bx = std::min(2u, w / 2), by = std::min(2u, h / 2);
        for (uint32_t y = 0; y < by; ++y)
            for (uint32_t x = 0; x < bx; ++x) {
                EXPECT_EQ(at(out, x, y)[0], at(frame, x, y)[0]);
                EXPECT_EQ(at(out, w - bx + x, h - by + y)[0], at(frame, 6 - bx + x, 6 - by + y)[0]);
            }
        if (w > 4 && h > 4) {
            EXPECT_EQ(at(out, w / 2, 0)[1], 200);
            EXPECT_EQ(at(out, 0, h / 2)[1], 200);
            EXPECT_EQ(at(out, w / 2, h / 2)[2], 200);
        }
        EXPECT_EQ(at(out, w / 2, h / 2)[3], 255);
    }
}

// A painting shrunk to a tenth: each texel the mean of its source block; covered into a square,
// the sides are cut evenly.
TEST(ArtConvert, BackdropIsTheSourcePaintingAveragedAndEvenlyCut)
{
    Picture source, small, square;
    std::string error;
    ASSERT_TRUE(load(std::string(TW_ART_ROOT) + "/data/core/images/story/landscape-castle.jpg", source, &error)) << error;
    ASSERT_EQ(source.width % 10, 0u);
    ASSERT_EQ(source.height % 10, 0u);
    const uint32_t w = source.width / 10, h = source.height / 10;
    ASSERT_TRUE(render(entryOf("row:1 " + std::to_string(w) + "x" + std::to_string(h) + " story/landscape-castle.jpg cover"),
                       TW_ART_ROOT, small, &error)) << error;
    auto mean = [&](uint32_t x0, uint32_t y0, int c) {
        int sum = 0;
        for (uint32_t y = y0; y < y0 + 10; ++y)
            for (uint32_t x = x0; x < x0 + 10; ++x) sum += at(source, x, y)[c];
        return sum / 100.0;
    };
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{w / 2, h / 3}, std::pair{w - 1, h - 1}})
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(small, x, y)[c], mean(x * 10, y * 10, c), 1.0) << x << "," << y;
    ASSERT_TRUE(render(entryOf("row:1 " + std::to_string(h) + "x" + std::to_string(h) + " story/landscape-castle.jpg cover"),
                       TW_ART_ROOT, square, &error)) << error;
    const uint32_t cut = (w - h) / 2;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(square.rgba.data()[c], mean(cut * 10, 0, c), 2.0);
}

TEST(ArtConvert, TableRefusesBadLinesWithTheirNumbers)
{
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"res/a.dds 64 units/a.png", "line 1: size"},
        {"# comment\nres/a.dds 64x64", "line 2: no source"},
        {"res/../a.dds 64x64 a.png", "outside the data folder"},
        {"res/a.dds 64x64 ../a.png", "outside the art set"},
        {"res/a.dds 64x64 a.png team=pink", "bad colour pink"},
        {"res/a.dds 64x64 a.png nine=0", "nine needs a border"},
        {"res/a.dds 64x64 a.png turn=half", "turn is degrees"},
        {"res/a.dds 64x64 a.png turn=400", "turn is degrees"},
        {"res/a.dds 64x64 a.png[1,2,3] ", "bad crop"},
        {"res/a.dds 64x64 a.png glow=1", "unknown option glow"},
        {"res/a.dds[x] 64x64 a.png", "a frame is"},
        {"res/a.dds 64x64 a.png texels=8x8", "belong to a sheet's frames"},
        {"res/a.dds[0] 64x64 a.png offset=1", "offset is not"},
        {"res/a.dds[0] 64x64 a.png texels=8", "texels is not"},
        {"res/a.dds[0] 64x64 a.png anims=0,,1", "bad animation list"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anim=0:0", "bad animation"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anim=0:0/0", "bad animation"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anim=0:0/40:twice", "bad animation"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anim=0,:0/40", "bad animation"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anim=1,1:0/40", "animation 1 is named twice"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anim=0:0/40,", "bad animation"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anim=0:0/40 anim=0:0/50", "animation 0 is named twice"},
        {"res/s.dds 8x8 solid:1,1,1,1 anim=0:0/40", "belong to a sheet's frames"},
        {"res/s_{colour}.dds 8x8 solid:1,1,1,1 colours=red,pink", "bad colour list"},
    };
    for (const auto& c : cases) {
        std::vector<Entry> entries;
        std::string error;
        EXPECT_FALSE(parseTable(c.text, entries, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
    // "@2x" is part of a file name, "@x,y,w,h" a place.
    const Entry e = entryOf("res/a.dds 64x64 b/button@2x.png@0,8,64,48{90,90,90} b/c.png stretch");
    ASSERT_EQ(e.sources.size(), 2u);
    EXPECT_EQ(e.sources[0].path, "b/button@2x.png");
    EXPECT_TRUE(e.sources[0].placed && e.sources[0].shaded);
    EXPECT_EQ(e.sources[0].place.y, 8);
    EXPECT_FALSE(e.sources[1].placed);
}

// Frame lines make one sheet: a grid of frames at the stored texel size, a frame file measuring
// the drawn size and one still animation per named frame ("-" shows none).
TEST(ArtConvert, FrameLinesMakeASheetStoredAtItsTexelSize)
{
    std::vector<Entry> entries;
    std::string error;
    ASSERT_TRUE(parseTable("res/s/sprite.dds[1] 8x6 solid:0,200,0,255\n"
                           "res/other.dds 4x4 solid:1,1,1,255\n"
                           "res/s/sprite.dds[0] 8x6 solid:200,0,0,255 texels=4x3 anims=2,-,0 offset=0,-6\n"
                           "res/s/sprite.dds[2] 8x6 solid:0,0,200,255\n",
                           entries, &error)) << error;
    std::vector<Sheet> sheets;
    ASSERT_TRUE(collectSheets(entries, sheets, &error)) << error;
    ASSERT_EQ(sheets.size(), 1u);
    const Sheet& sheet = sheets[0];
    EXPECT_EQ(sheet.picture, "res/s/sprite.dds");
    EXPECT_EQ(sheet.columns, 2u);
    EXPECT_EQ(sheet.rows, 2u);

    Picture out;
    ASSERT_TRUE(renderSheet(sheet, "", out, &error)) << error;
    ASSERT_EQ(out.width, 8u);
    ASSERT_EQ(out.height, 6u);
    EXPECT_EQ(at(out, 1, 1)[0], 200);   // frame 0, top left
    EXPECT_EQ(at(out, 7, 2)[1], 200);   // frame 1, top right
    EXPECT_EQ(at(out, 3, 5)[2], 200);   // frame 2, bottom left
    EXPECT_EQ(at(out, 6, 4)[3], 0);     // no fourth frame

    const spriteanim::CoordSet coord = sheetCoord(sheet);
    EXPECT_EQ(coord.sheetWidth, 16);
    EXPECT_EQ(coord.sheetHeight, 12);
    ASSERT_EQ(coord.frames.size(), 3u);
    EXPECT_EQ(coord.frames[1].x, 8);
    EXPECT_EQ(coord.frames[2].y, 6);
    EXPECT_EQ(coord.frames[2].w, 8);
    EXPECT_EQ(coord.frames[2].h, 6);
    EXPECT_EQ(coord.frames[2].offsetY, -6);
    const std::vector<spriteanim::Animation> animations = sheetAnimations(sheet);
    ASSERT_EQ(animations.size(), 3u);
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(animations[i].frames.size(), 1u);
    EXPECT_EQ(animations[0].frames[0].coordIndex, 2);
    EXPECT_EQ(animations[1].frames[0].coordIndex, -1);
    EXPECT_EQ(animations[2].frames[0].coordIndex, 0);
}

TEST(ArtConvert, SheetsRefuseMissingTwiceOrMixedFrames)
{
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"res/s.dds[0] 8x8 solid:1,1,1,1\nres/s.dds[2] 8x8 solid:1,1,1,1", "misses frame 1"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1\nres/s.dds[0] 8x8 solid:1,1,1,1", "line 2: frame 0 is named twice"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1\nres/s.dds[1] 8x9 solid:1,1,1,1", "differ in size"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1\nres/s.dds 8x8 solid:1,1,1,1", "a picture of its own"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anims=0,1", "shows frame 1"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 texels=4x4\nres/s.dds[1] 8x8 solid:1,1,1,1 texels=2x2", "different texels"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 offset=0,-8\nres/s.dds[1] 8x8 solid:1,1,1,1 offset=0,-4", "different offsets"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anim=0:1/40", "shows frame 1"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anim=2:0/40", "has no animation 1"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 anim=1:0/40\nres/s.dds[1] 8x8 solid:1,1,1,1 anim=1:0/40", "animation 1 is named twice"},
        {"res/s.dds[0] 8x8 solid:1,1,1,1 feet\nres/s.dds[1] 8x8 solid:1,1,1,1", "differ in feet"},
    };
    for (const auto& c : cases) {
        std::vector<Entry> entries;
        std::vector<Sheet> sheets;
        std::string error;
        ASSERT_TRUE(parseTable(c.text, entries, &error)) << c.text << " -> " << error;
        EXPECT_FALSE(collectSheets(entries, sheets, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
}

namespace {

// The animation file as the sprite loader reads it: a count, then for each animation its frames
// (coordinate index, seconds), its play mode and its loop frame, little-endian.
struct ReadAnimation {
    std::vector<std::pair<int32_t, float>> frames;
    uint16_t mode = 0;
};

std::vector<ReadAnimation> readAnimFile(const std::vector<uint8_t>& bytes)
{
    size_t at = 0;
    auto take = [&](void* out, size_t n) {
        EXPECT_LE(at + n, bytes.size());
        if (at + n <= bytes.size()) std::memcpy(out, &bytes[at], n);
        at += n;
    };
    int32_t count = 0;
    take(&count, 4);
    std::vector<ReadAnimation> out(size_t(std::max(count, 0)));
    for (ReadAnimation& a : out) {
        int32_t frames = 0;
        take(&frames, 4);
        for (int32_t i = 0; i < frames; ++i) {
            int32_t index = 0;
            float seconds = 0;
            take(&index, 4);
            take(&seconds, 4);
            a.frames.emplace_back(index, seconds);
        }
        uint16_t loopFrame = 0;
        take(&a.mode, 2);
        take(&loopFrame, 2);
    }
    EXPECT_EQ(at, bytes.size());
    return out;
}

} // namespace

// A unit's sheet in two colours from one set of lines: timed animations (looped, or played once and
// ending on their last frame) stand on any frame line, take the place of the still they number and
// follow the stills without a gap; the written file holds each frame's time.
TEST(ArtConvert, TimedAnimationsAreWrittenWithTheirFramesTimesAndEnding)
{
    std::vector<Entry> entries;
    std::string error;
    ASSERT_TRUE(parseTable("res/u/sprite_{colour}/sprite.dds[0] 8x8 solid:1,1,1,255 team={colour} colours=red,blue "
                           "anims=0,1,2 anim=0:0/600,1/150\n"
                           "res/u/sprite_{colour}/sprite.dds[1] 8x8 solid:2,2,2,255 colours=red,blue "
                           "anim=3,4:2/80,-/40,1/120:once\n"
                           "res/u/sprite_{colour}/sprite.dds[2] 8x8 solid:3,3,3,255 colours=red,blue\n",
                           entries, &error)) << error;
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1].picture, "res/u/sprite_blue/sprite.dds");
    EXPECT_TRUE(entries[1].recolour);
    Colour blue;
    ASSERT_TRUE(parseColour("blue", blue));
    EXPECT_EQ(entries[1].team.b, blue.b);   // the named battle colour
    std::vector<Sheet> sheets;
    ASSERT_TRUE(collectSheets(entries, sheets, &error)) << error;
    ASSERT_EQ(sheets.size(), 2u);
    for (const Sheet& sheet : sheets) {
        const std::vector<ReadAnimation> read = readAnimFile(spriteanim::encodeAnim(sheetAnimations(sheet)));
        ASSERT_EQ(read.size(), 5u) << sheet.picture;
        using F = std::vector<std::pair<int32_t, float>>;
        EXPECT_EQ(read[0].frames, (F{{0, 0.6f}, {1, 0.15f}}));
        EXPECT_EQ(read[0].mode, 2);   // starts over
        EXPECT_EQ(read[1].frames, (F{{1, 1.0f}}));
        EXPECT_EQ(read[2].frames, (F{{2, 1.0f}}));
        EXPECT_EQ(read[3].frames, (F{{2, 0.08f}, {-1, 0.04f}, {1, 0.12f}}));
        EXPECT_EQ(read[3].mode, 1);   // ends on its last frame
        EXPECT_EQ(read[4].frames, read[3].frames);   // one animation under two numbers
        EXPECT_EQ(read[4].mode, 1);
    }
}

// A unit's sheet whose attack frame is wider than its standing figure, on a larger canvas (as the set
// draws a lunge): trimmed, every frame is drawn through one window around the canvas's middle, so the
// wide frame keeps its outermost columns (a blue tip on the left, a green one reaching the cell's right
// edge), both figures at one scale (their heights keep the sources' ratio) and the standing one on the
// floor. A fixed cut of the middle, as the table used to give, loses the tips.
TEST(ArtConvert, TrimmedWideFigureKeepsItsOutermostColumns)
{
    OwnSet set;
    Picture standing = canvas(72, 72), lunge = canvas(160, 100);
    paint(standing, 30, 42, 10, 72, 150, 120, 90);   // 62 texels high, its feet on the canvas's floor
    paint(lunge, 20, 150, 40, 80, 150, 120, 90);     // 40 high, 60 left and 70 right of the middle
    paint(lunge, 20, 26, 40, 80, 0, 0, 255);
    paint(lunge, 144, 150, 40, 80, 0, 255, 0);
    set.write("standing.png", standing);
    set.write("lunge.png", lunge);

    std::vector<Entry> entries;
    std::vector<Sheet> sheets;
    std::string error;
    ASSERT_TRUE(parseTable("res/sprites/x/sprite.dds[0] 128x64 standing.png trim\n"
                           "res/sprites/x/sprite.dds[1] 128x64 lunge.png trim\n",
                           entries, &error)) << error;
    ASSERT_TRUE(collectSheets(entries, sheets, &error)) << error;
    Picture sheet;
    ASSERT_TRUE(renderSheet(sheets[0], set.root.string(), sheet, &error)) << error;
    ASSERT_EQ(sheet.width, 256u);
    auto frame = [&](uint32_t n) {
        Picture f = canvas(128, 64);
        for (uint32_t y = 0; y < 64; ++y)
            std::memcpy(&f.rgba[size_t(y) * 128 * 4], &sheet.rgba[(size_t(y) * sheet.width + n * 128) * 4], 128 * 4);
        return f;
    };
    // Whether columns x0 to x1 show an opaque texel of the tip's colour (blue channel 2, green 1).
    auto shows = [](const Picture& p, uint32_t x0, uint32_t x1, int channel) {
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                if (at(p, x, y)[3] == 255 && at(p, x, y)[channel] > 200 && at(p, x, y)[0] < 100) return true;
        return false;
    };
    const Picture still = frame(0), wide = frame(1);
    const Rect s = opaqueBounds(still), w = opaqueBounds(wide);
    EXPECT_EQ(w.x + w.w, 128) << "the farthest tip on the cell's edge";
    EXPECT_TRUE(shows(wide, 0, 64, 2)) << "the left tip is drawn";
    EXPECT_TRUE(shows(wide, 64, 128, 1)) << "the right tip is drawn";
    EXPECT_NEAR(double(s.h) / w.h, 62.0 / 40.0, 0.1) << "one scale for both frames";
    EXPECT_EQ(s.y + s.h, 64) << "standing on the floor";
    EXPECT_NEAR(s.x + s.w / 2.0, 64.0, 2.0) << "centred on its point";

    ASSERT_TRUE(parseTable("res/sprites/y/sprite.dds[0] 64x64 lunge.png trim\n"
                           "res/sprites/y/sprite.dds[1] 64x64 standing.png\n",
                           entries, &error));
    EXPECT_FALSE(collectSheets(entries, sheets, &error)) << "trim is the whole sheet's or none of its frames'";
    Picture cut;
    ASSERT_TRUE(render(entryOf("res/sprites/z/sprite.dds 64x64 lunge.png[30,10,100,80]"), set.root.string(), cut, &error)) << error;
    EXPECT_FALSE(shows(cut, 0, 64, 2)) << "a fixed cut of the middle loses the left tip";
}

// A thrown blade spins through frames turned from its one picture: a bar pointing up with a red tip,
// turned clockwise, points right at 90 degrees, down at 180, up and right at 45, its length kept.
TEST(ArtConvert, TurnedSourcePointsWhereItIsTurned)
{
    OwnSet set;
    Picture blade = canvas(32, 32);
    paint(blade, 15, 17, 4, 8, 255, 0, 0);
    paint(blade, 15, 17, 8, 28, 255, 255, 255);
    set.write("blade.png", blade);
    // Where the red tip's texels lie, on average, from the middle.
    auto tip = [](const Picture& p) {
        double x = 0, y = 0, n = 0;
        for (uint32_t j = 0; j < p.height; ++j)
            for (uint32_t i = 0; i < p.width; ++i)
                if (at(p, i, j)[3] > 128 && at(p, i, j)[0] > 200 && at(p, i, j)[1] < 100) x += i + 0.5, y += j + 0.5, n += 1;
        return std::make_pair(x / n - 16, y / n - 16);
    };
    const struct {
        int degrees;
        double x, y;
    } cases[] = {{0, 0, -10}, {90, 10, 0}, {180, 0, 10}, {45, 7.07, -7.07}};
    for (const auto& c : cases) {
        Picture out;
        std::string error;
        ASSERT_TRUE(render(entryOf("row:1 32x32 blade.png stretch turn=" + std::to_string(c.degrees)), set.root.string(), out, &error)) << error;
        const auto [x, y] = tip(out);
        EXPECT_NEAR(x, c.x, 1.0) << c.degrees;
        EXPECT_NEAR(y, c.y, 1.0) << c.degrees;
        const Rect b = opaqueBounds(out);
        EXPECT_NEAR(std::max(b.w, b.h), c.degrees == 45 ? 24 * 0.707 + 2 : 24, 2.5) << c.degrees << " its length kept";
    }
}

// Units stand on their discs, their feet on one line: a figure with a sword hanging below its feet,
// drawn high or low on the set's canvas, with a swing frame reaching further down, in a fitted and in
// a trimmed cell. The standing figure's feet (not the sword's tip) meet the cell's foot line once
// the sheet's one offset is applied, the ring's middle is under them, every frame takes that same
// offset (nothing bobs), and the swing still shows below the line.
TEST(ArtConvert, UnitSheetsStandTheirFeetOnTheFootLine)
{
    OwnSet set;
    for (uint32_t feet : {48u, 64u}) {
        Picture standing = canvas(72, 72), swing = canvas(72, 72);
        paint(standing, 28, 44, feet - 30, feet, 150, 120, 90);      // the figure
        paint(standing, 42, 44, feet, std::min(72u, feet + 12), 150, 120, 90);   // its sword's tip, below the feet
        paint(swing, 28, 44, feet - 30, feet, 150, 120, 90);
        paint(swing, 8, 64, 66, 72, 0, 250, 0);                       // the swing, lower than the feet
        const std::string name = std::to_string(feet);
        set.write("standing" + name + ".png", standing);
        set.write("swing" + name + ".png", swing);
        for (const char* cell : {"64x64", "96x72 trim"}) {
            SCOPED_TRACE(name + " " + cell);
            std::vector<Entry> entries;
            std::vector<Sheet> sheets;
            std::string error;
            const std::string sheetLine = std::string("res/u/sprite.dds[%] ") + cell + " feet base=red ";
            std::string text = sheetLine + "standing" + name + ".png\n" + sheetLine + "swing" + name + ".png\n";
            text.replace(text.find('%'), 1, "0");
            text.replace(text.find('%'), 1, "1");
            ASSERT_TRUE(parseTable(text, entries, &error)) << error;
            ASSERT_TRUE(collectSheets(entries, sheets, &error)) << error;
            const Sheet& sheet = sheets[0];
            Picture out;
            int32_t lower = 0;
            ASSERT_TRUE(renderSheet(sheet, set.root.string(), out, &error, &lower)) << error;
            // The lowest row of frame n holding a texel the test tells by its colour.
            auto lowest = [&](uint32_t n, auto is) {
                const uint32_t left = (n % sheet.columns) * sheet.texelWidth, top = (n / sheet.columns) * sheet.texelHeight;
                int32_t found = -1, first = -1;
                for (uint32_t y = 0; y < sheet.texelHeight; ++y)
                    for (uint32_t x = 0; x < sheet.texelWidth; ++x)
                        if (is(at(out, left + x, top + y))) {
                            found = int32_t(y);
                            if (first < 0) first = int32_t(y);
                        }
                return std::make_pair(first, found);
            };
            auto body = [](const uint8_t* t) { return t[3] > 200 && t[0] > 120 && t[0] < 180 && t[1] > 90 && t[2] < 120 && t[2] > 60; };
            auto ring = [](const uint8_t* t) { return t[3] > 150 && t[0] > 120 && t[1] < 60 && t[2] < 60; };
            auto green = [](const uint8_t* t) { return t[3] > 150 && t[1] > 150 && t[0] < 100; };
            // The body's rows: a 16-texel wide block; the sword's two columns are too thin to be feet.
            int32_t feetRow = -1;
            for (int32_t y = int32_t(sheet.texelHeight) - 1; y >= 0 && feetRow < 0; --y) {
                int32_t count = 0;
                for (uint32_t x = 0; x < sheet.texelWidth; ++x) count += body(at(out, x, uint32_t(y))) ? 1 : 0;
                if (count > 4) feetRow = y;
            }
            ASSERT_GE(feetRow, 0);
            EXPECT_NEAR(feetRow + 1 + lower, footLine(sheet), 1.5) << "the feet on the cell's foot line";
            const auto [ringTop, ringBottom] = lowest(0, ring);
            ASSERT_GE(ringTop, 0) << "a ring under the figure";
            EXPECT_NEAR((ringTop + ringBottom + 1) / 2.0, feetRow + 1, 1.5) << "the ring's middle under the feet";
            EXPECT_LT(ringBottom, int32_t(sheet.texelHeight) - 1) << "the ring whole";
            EXPECT_GT(lowest(1, green).second, feetRow) << "the swing shows below the feet";
            const spriteanim::CoordSet coord = sheetCoord(sheet, lower);
            for (const spriteanim::CoordFrame& f : coord.frames) EXPECT_EQ(f.offsetY, lower) << "one offset for every frame";
        }
    }
}

// The sample table's battle sheets against what the battle does with them: it waits for a unit's
// strike, blow, launch, follow-through and wind-up, a popup's effect, a blast, a missile's launch and
// each of its steps down the board to end, so those play once and briefly; the board, charge and run
// animations, a missile's flight, a wall and a standing hero start over and are never waited for. A
// sheet has every number the battle plays (an unknown one would show the whole sheet).
TEST(ArtConvert, SampleBattleSheetsEndWhatTheBattleWaitsFor)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/art_convert/art.map");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Entry> entries;
    std::vector<Sheet> sheets;
    std::string error;
    ASSERT_TRUE(parseTable(text.str(), entries, &error)) << error;
    ASSERT_TRUE(collectSheets(entries, sheets, &error)) << error;
    auto range = [](int from, int to) {
        std::vector<int> r;
        for (int n = from; n <= to; ++n) r.push_back(n);
        return r;
    };
    struct Kind {
        const char* name;
        std::regex picture;
        std::vector<int> once, loops;
        float longest;   // seconds of a played-once animation
        int sheets = 0;
    };
    Kind kinds[] = {
        {"unit", std::regex(R"(res/sprites/battle_[a-z]+_([a-z]+)/sprite_\1_[a-z]+/sprite\.dds)"),
         {1, 3, 7, 8, 10, 11, 12, 14, 15, 17, 18, 19}, {0, 2, 6, 13}, 0.5f},
        {"effect", std::regex(R"(res/sprites/(battle_[a-z]+/sprite_(effect|hiteffect|poof)_[a-z_]+|herospells/sprite_spell_lightning_(bolt|flash))/sprite\.dds)"),
         {0, 1}, {}, 0.5f},
        {"missile launch", std::regex(R"(res/sprites/(battle_[a-z]+_[a-z]+/sprite_projectile_[a-z]+|herospells/sprite_(arrowstorm|battle_velg_bloodritual|staff_of_blastovar_projectile)|boss_pyvenn/sprite_pyvenn_portal|boss_zorvana/sprite_cocoon_herospell)/sprite\.dds)"),
         {0, 2}, {1, 3}, 0.6f},
        {"missile step", std::regex(R"(res/sprites/(battle_[a-z]+_[a-z]+/sprite_projectile_[a-z]+|herospells/sprite_(arrowstorm|battle_velg_bloodritual|staff_of_blastovar_projectile)|boss_pyvenn/sprite_pyvenn_portal|boss_zorvana/sprite_cocoon_herospell)/sprite\.dds)"),
         range(4, 29), {}, 0.05f},
        {"wall", std::regex(R"(res/sprites/battle_[a-z]+_common/sprite_[a-z]+_wall_idle/sprite\.dds)"), {}, range(0, 9), 0.0f},
        {"hero", std::regex(R"(res/sprites/battle_portraits/sprite_battle_portrait_[a-z_]+/sprite\.dds)"), range(4, 11),
         range(0, 3), 0.6f},
    };
    auto seconds = [](const spriteanim::Animation& a) {
        float total = 0;
        for (const spriteanim::Frame& f : a.frames) total += f.duration;
        return total;
    };
    for (const Sheet& sheet : sheets) {
        const std::vector<spriteanim::Animation> anims = sheetAnimations(sheet);
        for (Kind& kind : kinds) {
            if (!std::regex_match(sheet.picture, kind.picture)) continue;
            ++kind.sheets;
            for (int n : kind.once) {
                ASSERT_LT(size_t(n), anims.size()) << sheet.picture;
                EXPECT_EQ(anims[size_t(n)].playMode, 1) << sheet.picture << " animation " << n;
                EXPECT_LE(seconds(anims[size_t(n)]), kind.longest) << sheet.picture << " animation " << n;
            }
            for (int n : kind.loops) {
                ASSERT_LT(size_t(n), anims.size()) << sheet.picture;
                EXPECT_EQ(anims[size_t(n)].playMode, 2) << sheet.picture << " animation " << n;
            }
        }
    }
    const std::map<std::string, int> least = {{"unit", 120}, {"effect", 2}, {"missile launch", 15},
                                               {"missile step", 15}, {"wall", 5}, {"hero", 14}};
    for (const Kind& kind : kinds) EXPECT_GE(kind.sheets, least.at(kind.name)) << kind.name;
    EXPECT_EQ(kinds[0].sheets, 120) << "forty unit types in three colours";
}

namespace {

double linear(double c)
{
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// CIELAB of a linear RGB colour (sRGB primaries, D65 white).
std::array<double, 3> labOf(const std::array<double, 3>& rgb)
{
    const double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
    const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    const double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

// The colour as seen with the full deficiency of the given simulation matrix (linear RGB), in CIELAB.
std::array<double, 3> seenAs(const Colour& c, const double (*m)[3])
{
    const double in[3] = {linear(c.r), linear(c.g), linear(c.b)};
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[size_t(i)] = std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2], 0.0, 1.0);
    return labOf(out);
}

} // namespace

// An army's units of one colour make its charges and walls, so the three colours of every army must
// be told apart at a glance on a small ring: for everyone, and for the commonest colour-vision
// deficiencies (deuteranopia and protanopia, by the usual simulation matrices), no two of an army's
// colours come closer than a clear difference.
TEST(ArtConvert, EveryArmysBattleColoursStayApartAlsoForRedGreenBlindness)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/art_convert/art.map");
    std::string line;
    std::set<std::vector<std::string>> armies;
    const std::regex unitLine(R"(^res/sprites/battle_[a-z]+_[a-z]+/.*\scolours=([a-z,]+))");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, unitLine)) continue;
        std::vector<std::string> names;
        std::stringstream list(m[1].str());
        for (std::string name; std::getline(list, name, ',');) names.push_back(name);
        armies.insert(names);
    }
    ASSERT_GE(armies.size(), 5u);
    const double normal[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double deuteranopia[3][3] = {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413},
                                       {-0.011820, 0.042940, 0.968881}};
    const double protanopia[3][3] = {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216},
                                     {-0.003882, -0.048116, 1.051998}};
    struct Sight { const char* name; const double (*m)[3]; double least; };
    const Sight sights[] = {{"normal", normal, 40.0}, {"deuteranopia", deuteranopia, 30.0}, {"protanopia", protanopia, 30.0}};
    for (const auto& army : armies)
        for (size_t i = 0; i < army.size(); ++i)
            for (size_t j = i + 1; j < army.size(); ++j) {
                Colour a, b;
                ASSERT_TRUE(parseColour(army[i], a) && parseColour(army[j], b));
                for (const Sight& s : sights) {
                    const auto la = seenAs(a, s.m), lb = seenAs(b, s.m);
                    const double distance = std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
                    EXPECT_GE(distance, s.least) << army[i] << " and " << army[j] << " seen with " << s.name;
                }
            }
}

// A solid block fills the part of the picture it is drawn into, however wide: a board cell's grid
// line runs along the cell's whole 95-unit width, not as a square in its middle.
TEST(ArtConvert, SolidBlockFillsItsWholePart)
{
    Picture cell;
    std::string error;
    ASSERT_TRUE(render(entryOf("row:1 95x72 solid:0,0,0,0 solid:255,255,255,255@0,0,95,2"), TW_ART_ROOT, cell, &error)) << error;
    ASSERT_EQ(cell.width, 95u);
    for (uint32_t x : {0u, 10u, 47u, 94u}) EXPECT_EQ(at(cell, x, 0)[3], 255) << x;
    EXPECT_EQ(at(cell, 0, 40)[3], 0) << "the clear ground fills the cell too";
    EXPECT_EQ(at(cell, 94, 71)[3], 0);
}
