// The sample data's pictures, converted from a packaged free art set by a readable table: each line
// names a picture of the data tree (a path as the game asks for it, or a sprite path table row), its
// size, how the source pictures are fitted into it and what is done to them (crop, recolour, mirror,
// stretch by nine parts, a coloured base under a unit), and the tool writes it as the game's DDS.
//
// Table lines ("#" starts a comment):
//   <picture> <width>x<height> <source>... [option]...
//     picture: "res/.../sprite.dds" (below the data folder) or "row:<n>" (the sprite path table's row);
//              "<picture>[n]" is frame n of a sheet (see Sheet below), drawn at <width>x<height>
//     source:  a picture of the set, below its game pictures ("units/elves-wood/druid.png", in
//              data/core/images) or its root ("images/dialogs/menu-background.png");
//              "<source>[x,y,w,h]" takes that part only; "<source>@x,y,w,h" draws it into that part of
//              the picture (else into the whole); "<source>{r,g,b[,a]}" multiplies its texels by
//              the colour (a dimmed, disabled look); "solid:r,g,b,a" is a solid block of that colour
//              filling its whole part of the picture, whatever the fit;
//              later sources are drawn over earlier ones.
//     options: fit      keep the source's shape, centred across and standing on the bottom edge,
//                       transparent around (the default)
//              cover    keep the shape, fill the picture, cut what overflows
//              stretch  fill the picture exactly
//              nine=<border>  stretch by nine parts: the corners keep their size (border source texels)
//              team=<colour>  recolour the set's magenta team-colour range
//              flag=<colour>  recolour the pure green range the set paints its flags' cloth in
//              base=<colour>  a coloured oval under the pictures, for a unit's battle colour
//              fill=<colour>  the picture's ground before any source
//              shade=<colour> multiply every source texel by the colour (r,g,b[,a])
//              mirror   turn the sources to face the other way
//              flip     turn the sources upside down (an arrow up from the set's arrow down)
//              turn=<degrees>  turn each source clockwise about its middle, on its own canvas
//                       (a thrown blade's or stone's frames of a spin from its one picture)
//              pad=<n>  keep n texels free around a fitted source
//              trim     cut each source to its opaque texels (after its [x,y,w,h]) before fitting, so a
//                       figure drawn off-centre on a wide canvas keeps its sides and fills the picture;
//                       in a sheet (every frame or none) one window for all frames, centred on the
//                       middle of each source (the set's point of a figure), just holding every
//                       frame's opaque texels: one scale, the set's placing kept, nothing cut
//              feet     (a sheet's frames, every one or none, with base=) a unit standing on its
//                       ring: the standing figure's feet (frame 0's lowest rows that are more than a
//                       weapon's tip) on the ring's middle, and that on the cell's foot line, the
//                       same line under every unit, by one offset for every frame so that nothing
//                       bobs; what a frame reaches below the feet hangs below the line
//              texels=<w>x<h>  (a sheet's frames) each frame stored at that size
//              anims=<frame>,<frame>,...  (a sheet's frames) animation i shows the i-th frame named,
//                       "-" nothing
//              anim=<n>[,<n>...]:<frame>/<ms>,<frame>/<ms>,...[:once]  (a sheet's frames) animation n
//                       (each n named) plays the frames for their milliseconds each ("-" shows nothing)
//                       and starts over, or with ":once" ends on its last frame; it takes the place of
//                       the n-th of anims= and may stand on any frame line of its sheet
//              colours=<colour>,<colour>,...  the line once for each colour, "{colour}" in it replaced
//                       by the colour's name (a unit's sheet in each of its battle colours)
//              offset=<x>,<y>  (a sheet's frames) where the frames are drawn from the point the game
//                       places the sprite at, in drawn units: 0,0 hangs a frame from it (its upper
//                       edge there), 0,-<height> stands it on the point
//              area=<zone source>  a map area painted from the zone (relative to the table) with
//                       the set's terrain, named by ground=, forest=, hills= (lists, a, b, ...),
//                       road=, water=, village=, tower=, dwelling= and cache= (see AreaArt.h)
//     colours: a name of the table below or r,g,b[,a]
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SpriteAnimWriter.h"

namespace artconvert {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;   // top row first, straight alpha
};

struct Rect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

struct Colour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Source {
    std::string path;
    bool cropped = false, placed = false, shaded = false;
    bool windowed = false;   // the crop may reach past the picture, transparent there
    Rect crop, place;
    Colour shade;
};

enum class Fit { Fit, Cover, Stretch, Nine };

struct Entry {
    std::string picture;   // "res/..." or "row:<n>"
    uint32_t width = 0, height = 0;
    std::vector<Source> sources;
    Fit fit = Fit::Fit;
    int32_t border = 0, pad = 0;
    double turn = 0.0;                          // degrees clockwise
    bool mirror = false, flip = false, trim = false, feet = false, recolour = false, recolourFlag = false, hasBase = false, hasFill = false, hasShade = false;
    Colour team, flag, base, fill, shade;
    std::map<std::string, std::string> area;   // "area" and the terrain pictures by kind
    std::string zoneText;                       // the area's zone source, read by the caller
    int32_t frame = -1;                         // the frame of a sheet, -1 for a picture of its own
    uint32_t texelWidth = 0, texelHeight = 0;   // a sheet's stored frame size, 0 for the drawn size
    std::vector<int32_t> anims;                 // a sheet's animations by the frame each shows
    std::map<int32_t, spriteanim::Animation> timed;   // a sheet's animations of several frames, by number
    bool hasOffset = false;
    int32_t offsetX = 0, offsetY = 0;           // a sheet's frame offset
    float ringCentre = -1.0f;                   // the row the base ring is centred on (a unit sheet's feet),
                                                // below 0 its usual place
    int line = 0;
};

// A picture of several frames that the game shows one at a time by animation (a portrait per hero, a
// figure per unit type): a grid of frames, stored at the frame's texel size, with its frame file
// (".coord", the frames at their drawn size) and animation file (".anim": still frames, or frames
// played for their durations, looped or once) beside it in the picture's folder. The texels cost
// memory whatever the drawn size, so a sheet is stored at the size it is drawn at, or smaller, never
// at its sources' size.
struct Sheet {
    std::string picture;
    std::vector<const Entry*> frames;           // by frame number, every one present
    uint32_t frameWidth = 0, frameHeight = 0;   // drawn
    uint32_t texelWidth = 0, texelHeight = 0;   // stored
    uint32_t columns = 0, rows = 0;
    std::vector<int32_t> anims;                 // one frame number per animation, -1 for none
    std::map<int32_t, spriteanim::Animation> timed;   // animations of several frames, in place of anims
    bool hasOffset = false;
    int32_t offsetX = 0, offsetY = 0;           // every frame's, drawn units
    bool trim = false;                          // every frame trimmed, through one window
    bool feet = false;                          // every frame's figure stood on the cell's foot line
};


// PNG through libpng, JPEG through libjpeg; false with a message when the file does not decode.
bool load(const std::string& path, Picture& out, std::string* error);

// The table's lines; false with the first bad line's number and reason.
bool parseTable(const std::string& text, std::vector<Entry>& entries, std::string* error);

// The table's frame lines gathered into sheets, in the order of their first lines; false with the
// reason when a sheet misses a frame, names one twice, mixes sizes or options, or when its picture
// is also a picture of its own.
bool collectSheets(const std::vector<Entry>& entries, std::vector<Sheet>& sheets, std::string* error);

// The sheet's texels: frame n at column n % columns, row n / columns. A unit's sheet (its frames
// drawn on a base ring) stands its figure on the cell's foot line (footLine): the ring is drawn under
// the standing figure's feet (frame 0's, found by footOf) and every frame is lowered by the same
// drawn units (`lower`, negative to raise them) so that those feet meet the line, whatever another
// frame reaches below them (a blade's swing, a trailing shadow), which stays whole below the line.
bool renderSheet(const Sheet& sheet, const std::string& root, Picture& out, std::string* error,
                 int32_t* lower = nullptr);

// Where a figure stands: the lower edge of its lowest row that is more than a tip (a weapon, a strand
// of a cloak) below its feet, 0 for a clear picture.
float footOf(const Picture& picture);

// The row of a unit's cell (from its top) the unit's feet stand on: the middle of its base ring.
float footLine(const Sheet& sheet);

// The sheet's frame file (its frames at their drawn size, `lower` drawn units below the sheet's
// offset) and animation file, as the sprite loader reads them.
spriteanim::CoordSet sheetCoord(const Sheet& sheet, int32_t lower = 0);
std::vector<spriteanim::Animation> sheetAnimations(const Sheet& sheet);

// A named battle colour or "r,g,b[,a]".
bool parseColour(const std::string& text, Colour& out);

// Resampled to width x height: averaged when shrinking, interpolated when growing, weighted by alpha
// so that transparent texels do not darken the edges.
Picture resize(const Picture& in, uint32_t width, uint32_t height);

// The set's team-colour texels (magenta, red and blue alike with little green) take the colour,
// keeping their light and shade; every other texel stays.
void recolour(Picture& picture, Colour team);

// Turned clockwise by the degrees about its middle, on a canvas of its size (what leaves it is cut),
// resampled through pixman.
Picture turn(const Picture& in, double degrees);

// The set's flag cloth (pure green shades, no red or blue) takes the colour, its shading kept.
void recolourFlag(Picture& picture, Colour flag);

// The smallest rectangle holding every texel that is not fully transparent; empty for a clear picture.
Rect opaqueBounds(const Picture& picture);

// A source of the set by its table name: below data/core/images, else below the root.
bool loadSource(const std::string& root, const std::string& path, Picture& out, std::string* error);

// The picture of one entry; sources are read through `load` below the set's root.
bool render(const Entry& entry, const std::string& root, Picture& out, std::string* error);

} // namespace artconvert
