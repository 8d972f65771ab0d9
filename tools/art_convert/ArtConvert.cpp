/*
 * Turns the lines of a picture table into entries and paints them: an entry's sources are loaded,
 * cut, recoloured, turned, scaled into their area and drawn over one another in order. Entries
 * with a frame number are first grouped and checked by collectSheets; the sheet functions rely on
 * its result, as they read frame 0 and divide by the column count. A sheet points into the entry
 * list, so that list must stay in place and unchanged while sheets are in use. Between steps
 * pictures hold straight RGBA bytes; resize and turn premultiply only inside. The `lower` that
 * renderSheet gives back is what sheetCoord takes for the frame offsets.
 */
#include "ArtConvert.h"

#include "AreaArt.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include <jpeglib.h>
#include <pixman.h>
#include <png.h>

namespace artconvert {
namespace {

// The battle colours the unit folders are named after. An army fields three of them (purple, green,
// blue; red, purple, grey; white, gold, blue; yellow, green, blue; yellow, purple, blue), which must
// stay apart at a glance on a small ring, also for the commonest colour-vision deficiencies (red and
// green seen alike): within every army the three lie far apart in lightness or along the blue-yellow
// axis, not in the red-green one alone. So purple is a deep violet and blue a light sky blue (dark
// against light), green a darker green under a light yellow, grey a light silver beside a vermilion
// red and the violet.
const std::map<std::string, Colour> kColours = {
    {"yellow", {240, 215, 40, 255}}, {"green", {40, 130, 40, 255}},   {"blue", {100, 195, 250, 255}},
    {"purple", {90, 25, 175, 255}},  {"red", {235, 80, 30, 255}},     {"grey", {205, 205, 210, 255}},
    {"white", {245, 245, 245, 255}}, {"gold", {215, 150, 30, 255}},   {"black", {0, 0, 0, 255}},
    {"none", {0, 0, 0, 0}},
};

// Only the text is folded to lower case, so the tail must be passed in lower case.
bool endsWith(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

bool loadPng(const std::string& path, Picture& out, std::string* error)
{
    png_image image;
    // libpng's simplified reader wants the structure cleared and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error) *error = path + ": " + image.message;
        return false;
    }
    // The format has to be set between the two read calls: it makes libpng convert grey, palette
    // and 16-bit pictures to four bytes a texel, and PNG_IMAGE_SIZE below is worked out from it.
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        if (error) *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

// The manager must stay the first member: libjpeg only knows a pointer to it, and jpegFail casts
// that pointer back to the whole structure to reach the jump buffer and the message.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's own error_exit ends the process. This one keeps the message and jumps back to the
// setjmp in loadJpeg; it must not return, as libjpeg does not expect to go on after it.
void jpegFail(j_common_ptr info)
{
    JpegError* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

bool loadJpeg(const std::string& path, Picture& out, std::string* error)
{
    // The holder closes the file on every way out, including the return after a jump, and does not
    // call fclose on null.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        if (error) *error = path + ": cannot open";
        return false;
    }
    jpeg_decompress_struct info;
    JpegError failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &jpegFail;
    // Declared before setjmp on purpose: a jump past the destructor of an object made after it
    // would be undefined behaviour.
    std::vector<uint8_t> rgb;
    // setjmp returns 0 when first called and 1 when jpegFail jumps here, so this block is the
    // failure path for every libjpeg call below.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        if (error) *error = path + ": " + failure.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    // The output colour space must be chosen after the header is read, which sets a default, and
    // before decompression starts. Asking for RGB turns grey pictures into three bytes a texel
    // too.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The output size is only valid once decompression has started.
    const uint32_t width = info.output_width, height = info.output_height;
    rgb.resize(size_t(width) * height * 3);
    // jpeg_read_scanlines moves output_scanline on, which both ends the loop and gives the next
    // row its place in the buffer.
    while (info.output_scanline < height) {
        JSAMPROW row = &rgb[size_t(info.output_scanline) * width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out.width = width;
    out.height = height;
    out.rgba.resize(size_t(width) * height * 4);
    // JPEG has no transparency, so the alpha is always opaque.
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        out.rgba[i * 4] = rgb[i * 3];
        out.rgba[i * 4 + 1] = rgb[i * 3 + 1];
        out.rgba[i * 4 + 2] = rgb[i * 3 + 2];
        out.rgba[i * 4 + 3] = 255;
    }
    return true;
}

bool parseRect(const std::string& text, Rect& r)
{
    // The extra %c catches text after the last number: "1,2,3,4x" converts five fields and is
    // refused. The corner may be negative, the size must be above zero. A refused text may still
    // have changed r, so callers must not use it then.
    char tail = 0;
    return std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &r.x, &r.y, &r.w, &r.h, &tail) == 4 && r.w > 0 && r.h > 0;
}

// One axis of a separable resample: for every output position its source texels and their weights.
struct Tap {
    // weights[k] belongs to the source texel first + k.
    uint32_t first = 0;
    std::vector<float> weights;
};

// The weights of a position need not add up to 1, so resize divides by their sum. Both sizes must
// be above zero, which resize checks before it calls here.
std::vector<Tap> taps(uint32_t from, uint32_t to)
{
    std::vector<Tap> out(to);
    const double scale = double(from) / double(to);
    for (uint32_t i = 0; i < to; ++i) {
        Tap& t = out[i];
        if (scale > 1.0) {
            // Shrinking: the average over the texels the output texel covers.
            const double a = i * scale, b = (i + 1) * scale;
            // From 5 texels to 2 the scale is 2.5: the first output covers 0 to 2.5 with weights
            // 1, 1, 0.5 on texels 0 to 2, the second covers 2.5 to 5 with 0.5, 1, 1 on texels 2 to
            // 4.
            t.first = uint32_t(a);
            // The minimum keeps a rounding error in b from reaching past the last texel.
            const uint32_t last = std::min(from - 1, uint32_t(std::ceil(b)) - 1);
            for (uint32_t s = t.first; s <= last; ++s)
                t.weights.push_back(float(std::min(b, double(s + 1)) - std::max(a, double(s))));
        } else {
            // Growing: linear between the two nearest texel centres.
            const double centre = (i + 0.5) * scale - 0.5;
            // From 2 texels to 4 the centres are -0.25, 0.25, 0.75 and 1.25. The middle two mix
            // the texels 0.75 to 0.25 and 0.25 to 0.75; the outer two lie beyond the end centres
            // and are clamped to a single texel below. At equal sizes the fraction is 0 and the
            // picture is copied unchanged.
            const double low = std::floor(centre);
            const double f = centre - low;
            const int32_t l = int32_t(low);
            const uint32_t a = uint32_t(std::clamp(l, 0, int32_t(from) - 1));
            const uint32_t b = uint32_t(std::clamp(l + 1, 0, int32_t(from) - 1));
            t.first = a;
            if (a == b) t.weights = {1.0f};
            else t.weights = {float(1.0 - f), float(f)};
        }
    }
    return out;
}

// Cuts r down to what lies inside the picture, so the result may be smaller than asked: a 20-wide
// part starting at 90 of a 100-wide picture is 10 wide. A part wholly outside comes back with no
// texels, which render reports as an empty crop.
Picture crop(const Picture& in, const Rect& r)
{
    Picture out;
    const int32_t x0 = std::clamp(r.x, 0, int32_t(in.width)), y0 = std::clamp(r.y, 0, int32_t(in.height));
    // The ends are clamped to no less than the starts, so the differences below never go negative
    // before they become unsigned.
    const int32_t x1 = std::clamp(r.x + r.w, x0, int32_t(in.width)), y1 = std::clamp(r.y + r.h, y0, int32_t(in.height));
    out.width = uint32_t(x1 - x0);
    out.height = uint32_t(y1 - y0);
    out.rgba.resize(size_t(out.width) * out.height * 4);
    for (uint32_t y = 0; y < out.height; ++y)
        std::memcpy(&out.rgba[size_t(y) * out.width * 4], &in.rgba[(size_t(y0 + y) * in.width + x0) * 4], out.width * 4);
    return out;
}

// The part r of the picture, transparent where r lies outside it.
Picture window(const Picture& in, const Rect& r)
{
    Picture out;
    // Unlike crop, the size stays as asked, whatever part lies outside. Frames cut through one
    // window therefore keep the same size and the figure's place in it.
    out.width = uint32_t(std::max(0, r.w));
    out.height = uint32_t(std::max(0, r.h));
    out.rgba.assign(size_t(out.width) * out.height * 4, 0);
    for (uint32_t y = 0; y < out.height; ++y) {
        const int32_t sy = r.y + int32_t(y);
        if (sy < 0 || sy >= int32_t(in.height)) continue;
        for (uint32_t x = 0; x < out.width; ++x) {
            const int32_t sx = r.x + int32_t(x);
            if (sx < 0 || sx >= int32_t(in.width)) continue;
            std::memcpy(&out.rgba[(size_t(y) * out.width + x) * 4], &in.rgba[(size_t(sy) * in.width + sx) * 4], 4);
        }
    }
    return out;
}

} // namespace

// Counts a texel as soon as its alpha is not 0, so even a faint shadow widens the result. Callers
// test the width and height to find a picture with nothing in it.
Rect opaqueBounds(const Picture& picture)
{
    // The bounds start inside out; an x1 still at -1 after the loop means that no texel was found.
    int32_t x0 = int32_t(picture.width), y0 = int32_t(picture.height), x1 = -1, y1 = -1;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
            if (picture.rgba[(size_t(y) * picture.width + x) * 4 + 3] != 0) {
                x0 = std::min(x0, int32_t(x));
                x1 = std::max(x1, int32_t(x));
                y0 = std::min(y0, int32_t(y));
                y1 = std::max(y1, int32_t(y));
            }
    if (x1 < 0) return Rect{};
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

namespace {

// Draws src over dst with its top-left corner at (x, y), clipped to dst and to the clip rectangle.
void drawOver(Picture& dst, const Picture& src, int32_t x, int32_t y, const Rect& clip)
{
    for (uint32_t sy = 0; sy < src.height; ++sy) {
        const int32_t dy = y + int32_t(sy);
        // The limits are those of dst and the clip rectangle together, so a picture larger than
        // its area, as a covering one is, does not spill into its neighbours.
        if (dy < std::max(0, clip.y) || dy >= std::min(int32_t(dst.height), clip.y + clip.h)) continue;
        for (uint32_t sx = 0; sx < src.width; ++sx) {
            const int32_t dx = x + int32_t(sx);
            if (dx < std::max(0, clip.x) || dx >= std::min(int32_t(dst.width), clip.x + clip.w)) continue;
            const uint8_t* s = &src.rgba[(size_t(sy) * src.width + sx) * 4];
            uint8_t* d = &dst.rgba[(size_t(dy) * dst.width + dx) * 4];
            const float sa = s[3] / 255.0f, da = d[3] / 255.0f;
            // Both pictures carry straight alpha, so the colours are weighted by their alpha and
            // divided by the result's. Colour 200 at one half over 100 at one half: the alpha is
            // 0.75 and the colour (100 + 25) / 0.75 = 167.
            const float oa = sa + da * (1.0f - sa);
            // Both texels are clear here, and the division below would be by zero.
            if (oa <= 0.0f) continue;
            for (int c = 0; c < 3; ++c)
                d[c] = uint8_t(std::lround((s[c] * sa + d[c] * da * (1.0f - sa)) / oa));
            d[3] = uint8_t(std::lround(oa * 255.0f));
        }
    }
}

// Nine parts: corners as they are, edges stretched along, the middle stretched both ways.
Picture nine(const Picture& in, uint32_t width, uint32_t height, int32_t border)
{
    Picture out;
    out.width = width;
    out.height = height;
    out.rgba.assign(size_t(width) * height * 4, 0);
    // The border is held to half of the source and half of the target, or opposite corners would
    // overlap. A 30-wide source with border 20 gets 15, which leaves it no middle column.
    const int32_t bx = std::min<int32_t>(border, std::min<int32_t>(in.width / 2, width / 2));
    const int32_t by = std::min<int32_t>(border, std::min<int32_t>(in.height / 2, height / 2));
    // The cut lines in source and target. With a 48-wide source, border 16 and width 100 they are
    // 0, 16, 32, 48 and 0, 16, 84, 100: the corners keep their 16 and the middle grows from 16 to
    // 68.
    const int32_t sx[4] = {0, bx, int32_t(in.width) - bx, int32_t(in.width)};
    const int32_t sy[4] = {0, by, int32_t(in.height) - by, int32_t(in.height)};
    const int32_t dx[4] = {0, bx, int32_t(width) - bx, int32_t(width)};
    const int32_t dy[4] = {0, by, int32_t(height) - by, int32_t(height)};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const Rect from{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
            const int32_t w = dx[i + 1] - dx[i], h = dy[j + 1] - dy[j];
            if (from.w <= 0 || from.h <= 0 || w <= 0 || h <= 0) continue;
            // The part is cut out before it is scaled, so that the resampling at its edges does
            // not mix in texels of the neighbouring part.
            const Picture part = resize(crop(in, from), uint32_t(w), uint32_t(h));
            drawOver(out, part, dx[i], dy[j], Rect{0, 0, int32_t(width), int32_t(height)});
        }
    return out;
}

// Swaps texels in pairs up to half the width; going further would swap them back. The middle
// column of an odd width stays.
void mirror(Picture& p)
{
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width / 2; ++x)
            for (int c = 0; c < 4; ++c)
                std::swap(p.rgba[(size_t(y) * p.width + x) * 4 + c], p.rgba[(size_t(y) * p.width + p.width - 1 - x) * 4 + c]);
}

// Swaps whole rows in pairs from the outside in; the middle row of an odd height stays.
void flipVertical(Picture& p)
{
    const size_t row = size_t(p.width) * 4;
    for (uint32_t y = 0; y < p.height / 2; ++y)
        std::swap_ranges(p.rgba.begin() + std::ptrdiff_t(y * row), p.rgba.begin() + std::ptrdiff_t((y + 1) * row),
                         p.rgba.begin() + std::ptrdiff_t((p.height - 1 - y) * row));
}

// Multiplies texel by colour, so 255 leaves a channel alone and 128 takes 200 down to 100. The
// alpha is multiplied as well, so a shade can also fade a picture.
void shade(Picture& p, Colour c)
{
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        p.rgba[i] = uint8_t(p.rgba[i] * c.r / 255);
        p.rgba[i + 1] = uint8_t(p.rgba[i + 1] * c.g / 255);
        p.rgba[i + 2] = uint8_t(p.rgba[i + 2] * c.b / 255);
        p.rgba[i + 3] = uint8_t(p.rgba[i + 3] * c.a / 255);
    }
}

// A base ring's middle above the picture's floor and its half height, by its side.
constexpr float kRingMiddle = 0.14f, kRingHalfHeight = 0.10f;

// A trimmed cell of 96 by 80 gives 64, an untrimmed one 80; a trimmed cell smaller than 64 gives
// its own smaller side.
float ringSide(const Entry& entry, uint32_t width, uint32_t height)
{
    // A trimmed figure's wider or taller cell only gives its reach room: its ring stays the one of a
    // battle cell (64 units), as under every other unit.
    return float(entry.trim ? std::min({64u, width, height}) : std::min(width, height));
}

// Writes its texels over what is there without blending, so it has to be called before the figure
// is drawn. With side 64 in a picture 64 high and no given centre, the middle lies at 55.04, and
// the ring reaches 23.04 to the sides and 6.4 up and down.
void oval(Picture& p, Colour c, float side, float centre)
{
    // A flat ring under the feet, a little darker at its rim, sized by `side` (a square picture's),
    // its middle on the row `centre` (below 0, a little above the picture's floor).
    const float cx = p.width / 2.0f, cy = centre >= 0.0f ? centre : p.height - side * kRingMiddle,
                rx = side * 0.36f, ry = side * kRingHalfHeight;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const float u = (x + 0.5f - cx) / rx, v = (y + 0.5f - cy) / ry;
            // The squared distance in units of the radii: 1 is the ring's edge. The colour darkens
            // beyond 0.6 and the alpha drops a little beyond 0.85.
            const float d = u * u + v * v;
            if (d > 1.0f) continue;
            uint8_t* t = &p.rgba[(size_t(y) * p.width + x) * 4];
            const float k = d > 0.6f ? 0.7f : 1.0f;
            t[0] = uint8_t(c.r * k);
            t[1] = uint8_t(c.g * k);
            t[2] = uint8_t(c.b * k);
            t[3] = uint8_t(std::min(255.0f, c.a * (d > 0.85f ? 0.8f : 0.9f)));
        }
}

// "<frame>/<ms>,<frame>/<ms>,...[:once]"; a frame "-" shows nothing.
bool parseFrames(std::string list, spriteanim::Animation& out)
{
    char* end = nullptr;
    out = spriteanim::Animation{};
    out.playMode = 2;   // starts over
    const size_t kind = list.find(':');
    if (kind != std::string::npos) {
        if (list.substr(kind + 1) != "once") return false;
        out.playMode = 1;   // ends on its last frame
        list.erase(kind);
    }
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t slash = item.find('/');
        // An item needs a frame before its slash; this also spares the strtol check below an empty
        // index, which it would read as 0.
        if (slash == std::string::npos || slash == 0) return false;
        spriteanim::Frame frame;
        const std::string index = item.substr(0, slash), ms = item.substr(slash + 1);
        if (index == "-") frame.coordIndex = -1;
        else {
            const long f = std::strtol(index.c_str(), &end, 10);
            if (*end || f < 0 || f > 255) return false;
            frame.coordIndex = int32_t(f);
        }
        // strtol takes an empty text as 0 and leaves nothing unread, and a wrong letter shows in
        // what is left unread. Durations of 1 to 60000 milliseconds pass and are kept in seconds,
        // 250 as 0.25.
        const long duration = std::strtol(ms.c_str(), &end, 10);
        if (ms.empty() || *end || duration <= 0 || duration > 60000) return false;
        frame.duration = float(duration) / 1000.0f;
        out.frames.push_back(frame);
    }
    // getline gives no item after a final comma, so "0/100," has to be caught here. An empty list
    // has no frames and fails first, before back() would read from it.
    return !out.frames.empty() && list.back() != ',';
}

// "<n>[,<n>...]:<frames>": the numbers the frames play under.
bool parseAnimation(const std::string& text, std::vector<int32_t>& numbers, spriteanim::Animation& out)
{
    // Splits at the first colon only: "3,4:0/100,1/100:once" gives the numbers 3 and 4, and the
    // rest goes to parseFrames with its own ":once" still in place.
    const size_t colon = text.find(':');
    // A comma right before the colon is refused here, as getline below would pass over the missing
    // number.
    if (colon == std::string::npos || colon == 0 || text[colon - 1] == ',') return false;
    numbers.clear();
    std::istringstream list(text.substr(0, colon));
    for (std::string item; std::getline(list, item, ',');) {
        char* end = nullptr;
        const long n = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end || n < 0 || n > 255) return false;
        numbers.push_back(int32_t(n));
    }
    return parseFrames(text.substr(colon + 1), out);
}

// The line once for each colour of its "colours=" word (without the word), "{colour}" replaced by the
// colour's name; the line itself when it has none.
bool colourCopies(const std::string& line, std::vector<std::string>& copies)
{
    copies.clear();
    const size_t start = line.find("colours=");
    // The word must begin the line or follow white space, so "mycolours=" does not count as the
    // list.
    if (start == std::string::npos || (start > 0 && !std::isspace(static_cast<unsigned char>(line[start - 1])))) {
        copies.push_back(line);
        return true;
    }
    size_t stop = line.find_first_of(" \t", start);
    if (stop == std::string::npos) stop = line.size();
    // 8 is the length of "colours=". For "colours=red,blue" the list is "red,blue", and the line
    // is copied twice.
    const std::string list = line.substr(start + 8, stop - start - 8);
    const std::string rest = line.substr(0, start) + line.substr(stop);
    std::istringstream names(list);
    std::string name;
    while (std::getline(names, name, ',')) {
        Colour unused;
        // The list is split at its commas, so only named colours can pass: a colour written as
        // numbers falls apart into single numbers, which parseColour refuses.
        if (name.empty() || !parseColour(name, unused) || name.find(',') != std::string::npos) return false;
        std::string copy = rest;
        // The search goes on after the inserted name, so the replacement text is not searched
        // again.
        for (size_t at = copy.find("{colour}"); at != std::string::npos; at = copy.find("{colour}", at + name.size()))
            copy.replace(at, 8, name);
        copies.push_back(copy);
    }
    return !copies.empty() && list.back() != ',';
}

} // namespace

// The format is chosen by the end of the name, in upper or lower case, and not by the content.
bool load(const std::string& path, Picture& out, std::string* error)
{
    if (endsWith(path, ".png")) return loadPng(path, out, error);
    if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) return loadJpeg(path, out, error);
    if (error) *error = path + ": neither a PNG nor a JPEG picture";
    return false;
}

// Names are looked up first, then three or four numbers from 0 to 255 are read. The alpha starts
// at 255 and so stays opaque when only three are given. On failure `out` is left as it was.
bool parseColour(const std::string& text, Colour& out)
{
    const auto named = kColours.find(text);
    if (named != kColours.end()) {
        out = named->second;
        return true;
    }
    int r, g, b, a = 255;
    char tail = 0;
    const int n = std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &r, &g, &b, &a, &tail);
    if ((n != 3 && n != 4) || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255 || a < 0 || a > 255)
        return false;
    out = Colour{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
    return true;
}

// Appends the entries to the caller's list as they pass, so after a failure the list still holds
// those read before the bad line. The order of the table is kept, with the copies of a colour list
// standing next to each other.
bool parseTable(const std::string& text, std::vector<Entry>& entries, std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Takes the line number by reference, so a message names the line being read at that time.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        std::vector<std::string> copies;
        // Cutting the "#" comment first keeps a colour list inside a comment from being expanded.
        if (!colourCopies(line.substr(0, line.find('#')), copies)) return fail("bad colour list");
        for (const std::string& copy : copies) {
        std::istringstream words(copy);
        Entry e;
        e.line = number;
        std::string size, word;
        if (!(words >> e.picture)) continue;
        // "unit.png[3]" means frame 3 of the sheet unit.png; a name without the brackets is a
        // picture of its own.
        if (!e.picture.empty() && e.picture.back() == ']') {
            const size_t open = e.picture.rfind('[');
            char* end = nullptr;
            const long frame = open == std::string::npos ? -1 : std::strtol(e.picture.c_str() + open + 1, &end, 10);
            // The tests run in an order that matters: without a "[" the frame is -1 and the first
            // one ends it before `end`, then still null, is looked at. The last refuses "[]",
            // where strtol reads no digits.
            if (frame < 0 || frame > 255 || !end || *end != ']' || end == e.picture.c_str() + open + 1)
                return fail("a frame is [<0 to 255>]");
            e.frame = int32_t(frame);
            e.picture.erase(open);
        }
        if (!(words >> size) || std::sscanf(size.c_str(), "%ux%u", &e.width, &e.height) != 2 || !e.width ||
            !e.height || e.width > 4096 || e.height > 4096)
            return fail("size is not <width>x<height>");
        if (e.picture.find("..") != std::string::npos) return fail("a picture outside the data folder");
        while (words >> word) {
            const size_t eq = word.find('=');
            // A word without "=" is its own key with an empty value. So a bare "nine" still
            // reaches its case and fails there for want of a border, while an unknown word goes on
            // to be taken as a source.
            const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
            if (word == "fit") e.fit = Fit::Fit;
            else if (word == "cover") e.fit = Fit::Cover;
            else if (word == "stretch") e.fit = Fit::Stretch;
            else if (word == "mirror") e.mirror = true;
            else if (word == "flip") e.flip = true;
            else if (word == "trim") e.trim = true;
            else if (word == "feet") e.feet = true;
            else if (key == "nine") {
                e.fit = Fit::Nine;
                e.border = std::atoi(value.c_str());
                if (e.border <= 0) return fail("nine needs a border");
            } else if (key == "pad") e.pad = std::max(0, std::atoi(value.c_str()));
            else if (key == "turn") {
                char* end = nullptr;
                e.turn = std::strtod(value.c_str(), &end);
                // strtod also accepts "nan" and "inf", which have to be refused on their own.
                if (value.empty() || *end || !std::isfinite(e.turn) || std::fabs(e.turn) > 360.0)
                    return fail("turn is degrees, -360 to 360");
            }
            else if (key == "team") {
                // A flag is set beside each colour because no colour value can stand for "not
                // given": black and fully clear are valid choices.
                if (!parseColour(value, e.team)) return fail("bad colour " + value);
                e.recolour = true;
            } else if (key == "flag") {
                if (!parseColour(value, e.flag)) return fail("bad colour " + value);
                e.recolourFlag = true;
            } else if (key == "base") {
                if (!parseColour(value, e.base)) return fail("bad colour " + value);
                e.hasBase = true;
            } else if (key == "fill") {
                if (!parseColour(value, e.fill)) return fail("bad colour " + value);
                e.hasFill = true;
            } else if (key == "shade") {
                if (!parseColour(value, e.shade)) return fail("bad colour " + value);
                e.hasShade = true;
            } else if (key == "texels") {
                // The size a frame is stored in, which may differ from the entry's size it is
                // drawn in; renderSheet scales between the two.
                if (std::sscanf(value.c_str(), "%ux%u", &e.texelWidth, &e.texelHeight) != 2 || !e.texelWidth ||
                    !e.texelHeight || e.texelWidth > 4096 || e.texelHeight > 4096)
                    return fail("texels is not <width>x<height>");
            } else if (key == "offset") {
                char tail = 0;
                if (std::sscanf(value.c_str(), "%d,%d%c", &e.offsetX, &e.offsetY, &tail) != 2 ||
                    std::abs(e.offsetX) > 4096 || std::abs(e.offsetY) > 4096)
                    return fail("offset is not <x>,<y>");
                e.hasOffset = true;
            } else if (key == "anims") {
                // The position in the list is the animation's number and the item its frame:
                // "0,2,-" lets animation 0 show frame 0, animation 1 frame 2 and animation 2
                // nothing.
                std::istringstream list(value);
                std::string item;
                while (std::getline(list, item, ',')) {
                    if (item == "-") {   // an animation that shows nothing
                        e.anims.push_back(-1);
                        continue;
                    }
                    char* end = nullptr;
                    const long frame = std::strtol(item.c_str(), &end, 10);
                    if (item.empty() || *end || frame < 0 || frame > 255) return fail("bad animation list " + value);
                    e.anims.push_back(int32_t(frame));
                }
                if (e.anims.empty()) return fail("bad animation list " + value);
            } else if (key == "anim") {
                std::vector<int32_t> numbers;
                spriteanim::Animation animation;
                if (!parseAnimation(value, numbers, animation)) return fail("bad animation " + value);
                // One frame list may play under several numbers, and emplace refuses a number that
                // this line has used already. Clashes between the lines of a sheet are found in
                // collectSheets.
                for (int32_t number : numbers)
                    if (!e.timed.emplace(number, animation).second)
                        return fail("animation " + std::to_string(number) + " is named twice");
            } else if (key == "area" || key == "ground" || key == "forest" || key == "hills" || key == "road" ||
                       key == "water" || key == "village" || key == "tower" || key == "dwelling" || key == "cache") {
                // Only area= may hold "..". Its value is just stored here: the zone's text has to
                // be in zoneText before render is called, as renderArea parses that.
                if (value.empty() || (value.find("..") != std::string::npos && key != "area"))
                    return fail("bad picture for " + key);
                e.area[key] = value;
            } else if (eq != std::string::npos) return fail("unknown option " + key);
            else {
                Source s;
                // "@2x" belongs to some of the set's file names: a place is an "@" with a rectangle after it.
                size_t at = word.find('@');
                Rect probe;
                while (at != std::string::npos) {
                    const size_t end = word.find_first_of("[{", at);
                    if (parseRect(word.substr(at + 1, end == std::string::npos ? end : end - at - 1), probe)) break;
                    at = word.find('@', at + 1);
                }
                const size_t bracket = word.find('['), brace = word.find('{');
                // npos is the largest value of its type, so the minimum passes over marks that are
                // absent, and with none at all the whole word is the path.
                s.path = word.substr(0, std::min({at, bracket, brace}));
                if (brace != std::string::npos) {
                    const size_t close = word.find('}', brace);
                    if (close == std::string::npos || !parseColour(word.substr(brace + 1, close - brace - 1), s.shade))
                        return fail("bad shade in " + word);
                    s.shaded = true;
                }
                if (s.path.find("..") != std::string::npos) return fail("a source outside the art set");
                if (bracket != std::string::npos) {
                    const size_t close = word.find(']', bracket);
                    if (close == std::string::npos || !parseRect(word.substr(bracket + 1, close - bracket - 1), s.crop))
                        return fail("bad crop in " + word);
                    s.cropped = true;
                }
                // `at` is only left at an "@" whose rectangle was read, so the probe holds valid
                // numbers here.
                if (at != std::string::npos) {
                    s.place = probe;
                    s.placed = true;
                }
                e.sources.push_back(s);
            }
        }
        if (!e.area.empty() && (!e.area.count("area") || !e.area.count("ground")))
            return fail("an area needs area= and ground=");
        if (e.sources.empty() && !e.hasFill && e.area.empty()) return fail("no source picture");
        // These options end up in a sheet's frame and animation data, which a picture of its own
        // does not have.
        if (e.frame < 0 && (e.texelWidth || !e.anims.empty() || !e.timed.empty() || e.hasOffset))
            return fail("texels, anims, anim and offset belong to a sheet's frames");
        entries.push_back(e);
        }
    }
    return true;
}

// Averages in premultiplied form, since the colour stored in clear texels would otherwise bleed
// into the edges of a figure. A source or target without texels gives a clear picture of the asked
// size.
Picture resize(const Picture& in, uint32_t width, uint32_t height)
{
    Picture out;
    out.width = width;
    out.height = height;
    out.rgba.assign(size_t(width) * height * 4, 0);
    if (!in.width || !in.height || !width || !height) return out;
    const std::vector<Tap> tx = taps(in.width, width), ty = taps(in.height, height);
    // Premultiplied, horizontally first, then vertically.
    std::vector<float> rows(size_t(width) * in.height * 4, 0.0f);
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0}, total = 0;
            for (size_t k = 0; k < tx[x].weights.size(); ++k) {
                const uint8_t* s = &in.rgba[(size_t(y) * in.width + tx[x].first + k) * 4];
                const float w = tx[x].weights[k], a = s[3] / 255.0f;
                for (int c = 0; c < 3; ++c) acc[c] += w * s[c] * a;
                acc[3] += w * a;
                // The sum of the weights is needed because a shrinking tap adds up to the scale
                // and not to 1.
                total += w;
            }
            for (int c = 0; c < 4; ++c) rows[(size_t(y) * width + x) * 4 + c] = total > 0 ? acc[c] / total : 0;
        }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0}, total = 0;
            for (size_t k = 0; k < ty[y].weights.size(); ++k) {
                const float* s = &rows[(size_t(ty[y].first + k) * width + x) * 4];
                const float w = ty[y].weights[k];
                for (int c = 0; c < 4; ++c) acc[c] += w * s[c];
                total += w;
            }
            uint8_t* d = &out.rgba[(size_t(y) * width + x) * 4];
            // Dividing by the alpha returns to straight colour. A white opaque texel averaged with
            // a clear one has alpha 0.5, stored as 128, and colour 127.5 / 0.5 = 255, so the edge
            // stays white.
            const float a = total > 0 ? acc[3] / total : 0;
            d[3] = uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
            for (int c = 0; c < 3; ++c)
                d[c] = a > 0 ? uint8_t(std::lround(std::clamp(acc[c] / total / a, 0.0f, 255.0f))) : 0;
        }
    return out;
}

// The canvas keeps its size, so corners that a turn carries beyond it are cut off and the areas
// left open are clear.
Picture turn(const Picture& in, double degrees)
{
    Picture out;
    out.width = in.width;
    out.height = in.height;
    out.rgba.assign(in.rgba.size(), 0);
    if (!in.width || !in.height) return out;
    // pixman works on premultiplied texels; a8b8g8r8 keeps the bytes in our order.
    const size_t count = size_t(in.width) * in.height;
    std::vector<uint32_t> from(count), to(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* t = &in.rgba[i * 4];
        const uint32_t a = t[3];
        from[i] = (a << 24) | (uint32_t(t[2] * a / 255) << 16) | (uint32_t(t[1] * a / 255) << 8) | uint32_t(t[0] * a / 255);
    }
    // pixman does not copy the texels: both images work on the vectors, which must live until the
    // composite is done.
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8b8g8r8, int(in.width), int(in.height), from.data(),
                                                      int(in.width * 4));
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8b8g8r8, int(in.width), int(in.height), to.data(),
                                                      int(in.width * 4));
    if (!source || !target) {   // out of memory: left clear
        if (source) pixman_image_unref(source);
        if (target) pixman_image_unref(target);
        return out;
    }
    // The transform takes a texel of the turned picture to where it is read in the source: turned
    // back about the middle (y grows downwards, so a clockwise turn on the screen).
    const double r = degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
    const double cx = in.width / 2.0, cy = in.height / 2.0;
    // The third column holds the middle in place: (cx, cy) is read from (cx, cy). At 90 degrees in
    // a square of side N the corner (N, 0) is read from (0, 0), so the top left moves to the top
    // right.
    pixman_f_transform f{};
    f.m[0][0] = c;
    f.m[0][1] = s;
    f.m[0][2] = cx - c * cx - s * cy;
    f.m[1][0] = -s;
    f.m[1][1] = c;
    f.m[1][2] = cy + s * cx - c * cy;
    f.m[2][2] = 1.0;
    pixman_transform_t fixed;
    // pixman's images take the transform in fixed point, so the floating one is converted first.
    pixman_transform_from_pixman_f_transform(&fixed, &f);
    pixman_image_set_transform(source, &fixed);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // The SRC operator replaces the target's texels, and reads outside the source give clear ones.
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, int(in.width), int(in.height));
    pixman_image_unref(source);
    pixman_image_unref(target);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = to[i], a = v >> 24;
        uint8_t* t = &out.rgba[i * 4];
        t[3] = uint8_t(a);
        if (!a) continue;
        // Back to straight colour, rounded by adding half the alpha: 64 at alpha 128 becomes 16384
        // / 128 = 128. The limit of 255 catches a channel that rounding has left above its alpha.
        t[0] = uint8_t(std::min<uint32_t>(255, ((v & 0xFF) * 255 + a / 2) / a));
        t[1] = uint8_t(std::min<uint32_t>(255, (((v >> 8) & 0xFF) * 255 + a / 2) / a));
        t[2] = uint8_t(std::min<uint32_t>(255, (((v >> 16) & 0xFF) * 255 + a / 2) / a));
    }
    return out;
}

// Repaints only texels of the marked magenta range and keeps their alpha. It looks at the colours
// as they are in the set's picture, so it must run before anything shades or blends them.
void recolour(Picture& picture, Colour team)
{
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        uint8_t* p = &picture.rgba[i];
        const int r = p[0], g = p[1], b = p[2];
        // The set paints what takes a side's colour in magenta shades: red and blue high and near
        // each other, green well below both.
        const int low = std::min(r, b), high = std::max(r, b);
        // A texel of 200, 40, 180 passes: green is below 0.7 of the lower channel, and red and
        // blue differ by less than 0.6 of the higher. Towards blue the rule is stricter: red must
        // be at least half of it.
        if (p[3] == 0 || high < 40 || g * 10 > low * 7 || (high - low) * 10 > high * 6 || r < b / 2) continue;
        // Light: how far along the dark-to-full ramp the red channel is; the green channel tells the
        // pale highlights, which go toward white.
        const float light = std::min(1.0f, r / 236.0f), pale = std::min(1.0f, g / 180.0f);
        const float k[3] = {team.r / 255.0f, team.g / 255.0f, team.b / 255.0f};
        for (int c = 0; c < 3; ++c) {
            const float v = k[c] * light * 255.0f;
            // A full red of 236 with green 90 has light 1 and pale 0.5, so a team channel of 100
            // is moved 0.4 of the way to white and becomes 162.
            p[c] = uint8_t(std::lround(std::clamp(v + (255.0f - v) * pale * 0.8f, 0.0f, 255.0f)));
        }
    }
}

// Repaints nearly pure green, with red and blue up to 16 and green from 40, and keeps the alpha.
// Darker green is left alone.
void recolourFlag(Picture& picture, Colour flag)
{
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        uint8_t* p = &picture.rgba[i];
        if (p[3] == 0 || p[0] > 16 || p[2] > 16 || p[1] < 40) continue;
        // The brightest cloth of the set's flags is green 221.
        const float light = std::min(1.0f, p[1] / 221.0f);
        p[0] = uint8_t(std::lround(flag.r * light));
        p[1] = uint8_t(std::lround(flag.g * light));
        p[2] = uint8_t(std::lround(flag.b * light));
    }
}

bool loadSource(const std::string& root, const std::string& path, Picture& out, std::string* error)
{
    // The set keeps its game pictures below data/core/images, its interface pieces at its root.
    std::string file = root + "/data/core/images/" + path;
    // The file is opened only to see whether it exists. When a picture is in neither place, the
    // message names the path at the root, as that is the one load gets.
    if (FILE* probe = std::fopen(file.c_str(), "rb")) std::fclose(probe);
    else file = root + "/" + path;
    return load(file, out, error);
}

namespace {

bool renderArea(const Entry& entry, const std::string& root, Picture& out, std::string* error)
{
    Zone zone;
    if (!parseZone(entry.zoneText, zone, error)) return false;
    AreaPictures art;
    // A key that was not given is no failure: the picture stays empty, and paintArea leaves out
    // what has no picture.
    auto one = [&](const char* key, Picture& p) {
        const auto it = entry.area.find(key);
        return it == entry.area.end() || loadSource(root, it->second, p, error);
    };
    auto list = [&](const char* key, std::vector<Picture>& pictures) {
        const auto it = entry.area.find(key);
        if (it == entry.area.end()) return true;
        std::istringstream names(it->second);
        std::string name;
        while (std::getline(names, name, ',')) {
            // The slot is added first so that the picture is loaded straight into the list.
            pictures.emplace_back();
            if (!loadSource(root, name, pictures.back(), error)) return false;
        }
        return true;
    };
    if (!list("ground", art.ground) || !list("forest", art.forest) || !list("hills", art.hills) ||
        !one("road", art.road) || !one("water", art.water) || !one("village", art.village) ||
        !one("tower", art.tower) || !one("dwelling", art.dwelling) || !one("cache", art.cache))
        return false;
    out = paintArea(zone, entry.width, entry.height, art);
    return true;
}

} // namespace

bool render(const Entry& entry, const std::string& root, Picture& out, std::string* error)
{
    // An area is painted by its own rules, and the sources, fill and ring of the entry are not
    // looked at.
    if (!entry.area.empty()) return renderArea(entry, root, out, error);
    out.width = entry.width;
    out.height = entry.height;
    out.rgba.assign(size_t(entry.width) * entry.height * 4, 0);
    // Copies the colour as four raw bytes, so Colour must stay exactly r, g, b, a in this order.
    if (entry.hasFill)
        for (size_t i = 0; i < out.rgba.size(); i += 4)
            std::memcpy(&out.rgba[i], &entry.fill, 4);
    // The ring goes on before the sources, so that the figure stands over it.
    if (entry.hasBase) oval(out, entry.base, ringSide(entry, out.width, out.height), entry.ringCentre);
    for (const Source& s : entry.sources) {
        Picture source;
        const bool solid = s.path.rfind("solid:", 0) == 0;
        if (solid) {
            // A solid block of a colour, for the plain fills a sheet carries.
            Colour c;
            if (!parseColour(s.path.substr(6), c)) {
                if (error) *error = s.path + ": not a colour";
                return false;
            }
            // One texel is enough, as resize below spreads it over the whole area.
            source.width = source.height = 1;
            source.rgba = {c.r, c.g, c.b, c.a};
        } else if (!loadSource(root, s.path, source, error)) {
            return false;
        }
        // A window may reach beyond the source and still keeps its size; a plain crop is cut down
        // to the source.
        if (s.cropped) source = s.windowed ? window(source, s.crop) : crop(source, s.crop);
        if (entry.trim && !s.windowed) {   // a sheet's frame is already cut through its window
            const Rect opaque = opaqueBounds(source);
            if (opaque.w > 0 && opaque.h > 0) source = crop(source, opaque);
        }
        if (!source.width || !source.height) {
            if (error) *error = s.path + ": empty crop";
            return false;
        }
        // Both recolourings come before the shades, as they recognise their texels by the set's
        // own colours, which a shade would change.
        if (entry.recolour) recolour(source, entry.team);
        if (entry.recolourFlag) recolourFlag(source, entry.flag);
        if (entry.hasShade) shade(source, entry.shade);
        if (s.shaded) shade(source, s.shade);
        if (entry.mirror) mirror(source);
        if (entry.flip) flipVertical(source);
        // Turned after mirroring and flipping, so the angle applies to the picture as it will be
        // seen.
        if (entry.turn != 0.0) source = turn(source, entry.turn);
        const Rect area = s.placed ? s.place : Rect{0, 0, int32_t(entry.width), int32_t(entry.height)};
        const int32_t pad = entry.fit == Fit::Fit ? entry.pad : 0;
        // At least one unit is left, however large the pad, or resize would be asked for an empty
        // picture.
        const int32_t aw = std::max(1, area.w - 2 * pad), ah = std::max(1, area.h - 2 * pad);
        Picture placed;
        int32_t x = area.x + pad, y = area.y + pad;
        // A solid block fills its whole area, whatever the fit: it has no shape of its own to keep.
        if (entry.fit == Fit::Stretch || solid) placed = resize(source, uint32_t(aw), uint32_t(ah));
        else if (entry.fit == Fit::Nine) placed = nine(source, uint32_t(aw), uint32_t(ah), entry.border);
        else {
            // A 50 by 100 source in a 64 by 64 area: fitting takes the smaller scale 0.64 and
            // gives 32 by 64, moved 16 to the right. Covering takes 1.28 and gives 64 by 128,
            // moved up 32 so that the excess is shared by top and bottom.
            const double sx = double(aw) / source.width, sy = double(ah) / source.height;
            const double scale = entry.fit == Fit::Cover ? std::max(sx, sy) : std::min(sx, sy);
            // A very thin source could round to 0, so one unit is the least.
            const uint32_t w = std::max(1u, uint32_t(std::lround(source.width * scale)));
            const uint32_t h = std::max(1u, uint32_t(std::lround(source.height * scale)));
            placed = resize(source, w, h);
            x += (aw - int32_t(w)) / 2;
            // A fitted unit stands on the picture's floor; a covered picture is cut evenly.
            y += entry.fit == Fit::Cover ? (ah - int32_t(h)) / 2 : (ah - int32_t(h));
        }
        // Clipped to the source's own area, which cuts away what a covering picture has in excess.
        drawOver(out, placed, x, y, area);
    }
    return true;
}

// Gathers frames in any order and checks in two rounds: what two lines contradict is found while
// gathering, what needs the whole sheet (gaps, frames shown, size) afterwards. The sheets come out
// in the order in which the table first names them.
bool collectSheets(const std::vector<Entry>& entries, std::vector<Sheet>& sheets, std::string* error)
{
    sheets.clear();
    std::map<std::string, size_t> byPicture;
    std::map<std::string, int> plain;
    // Collected ahead of the main loop so that a clash is found whichever of the two lines comes
    // first.
    for (const Entry& e : entries)
        if (e.frame < 0) plain.emplace(e.picture, e.line);
    auto fail = [&](const Entry& e, const std::string& why) {
        if (error) *error = "line " + std::to_string(e.line) + ": " + why;
        return false;
    };
    for (const Entry& e : entries) {
        if (e.frame < 0) continue;
        if (plain.count(e.picture))
            return fail(e, e.picture + " is a sheet and, on line " + std::to_string(plain[e.picture]) +
                               ", a picture of its own");
        // The map holds an index and not a pointer, since adding a sheet may move the others in
        // memory.
        auto [it, fresh] = byPicture.emplace(e.picture, sheets.size());
        if (fresh) {
            sheets.emplace_back();
            sheets.back().picture = e.picture;
            sheets.back().frameWidth = e.width;
            sheets.back().frameHeight = e.height;
        }
        Sheet& sheet = sheets[it->second];
        if (e.width != sheet.frameWidth || e.height != sheet.frameHeight)
            return fail(e, "the frames of a sheet differ in size");
        if (fresh) {
            sheet.trim = e.trim;
            sheet.feet = e.feet;
        }
        if (e.trim != sheet.trim) return fail(e, "the frames of a sheet differ in trim");
        if (e.feet != sheet.feet) return fail(e, "the frames of a sheet differ in feet");
        // The list grows to the highest frame seen, and null marks a frame not yet named. That
        // makes both a second naming here and a gap in the later check easy to see.
        if (sheet.frames.size() <= size_t(e.frame)) sheet.frames.resize(size_t(e.frame) + 1, nullptr);
        if (sheet.frames[size_t(e.frame)]) return fail(e, "frame " + std::to_string(e.frame) + " is named twice");
        sheet.frames[size_t(e.frame)] = &e;
        if (e.texelWidth) {
            // One frame's line is enough to set the texels for the whole sheet; further lines may
            // repeat them but not differ. Offsets and animation lists follow the same rule.
            if (sheet.texelWidth && (sheet.texelWidth != e.texelWidth || sheet.texelHeight != e.texelHeight))
                return fail(e, "the frames of a sheet name different texels");
            sheet.texelWidth = e.texelWidth;
            sheet.texelHeight = e.texelHeight;
        }
        if (e.hasOffset) {
            if (sheet.hasOffset && (sheet.offsetX != e.offsetX || sheet.offsetY != e.offsetY))
                return fail(e, "the frames of a sheet name different offsets");
            sheet.hasOffset = true;
            sheet.offsetX = e.offsetX;
            sheet.offsetY = e.offsetY;
        }
        if (!e.anims.empty()) {
            if (!sheet.anims.empty() && sheet.anims != e.anims)
                return fail(e, "the frames of a sheet name different animations");
            sheet.anims = e.anims;
        }
        // Timed animations of all frames go into one set of numbers, so a number may be used once
        // in the whole sheet.
        for (const auto& [number, animation] : e.timed)
            if (!sheet.timed.emplace(number, animation).second)
                return fail(e, "animation " + std::to_string(number) + " is named twice");
    }
    for (Sheet& sheet : sheets) {
        // The search always succeeds, as a sheet only exists because of such an entry. Its line
        // stands in for the sheet in the messages.
        const Entry& first = *std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.frame >= 0 && e.picture == sheet.picture;
        });
        for (size_t n = 0; n < sheet.frames.size(); ++n)
            if (!sheet.frames[n]) return fail(first, sheet.picture + " misses frame " + std::to_string(n));
        std::vector<int32_t> shown = sheet.anims;
        for (const auto& [number, animation] : sheet.timed)
            for (const spriteanim::Frame& frame : animation.frames) shown.push_back(frame.coordIndex);
        // -1 shows nothing and needs no frame.
        for (int32_t frame : shown)
            if (frame >= 0 && size_t(frame) >= sheet.frames.size())
                return fail(first, sheet.picture + " shows frame " + std::to_string(frame) + ", which it does not have");
        // Without anims= every frame is a still animation of its own number; the timed ones are
        // placed over that list, and one past its end leaves no gap.
        const size_t stills = sheet.anims.empty() ? sheet.frames.size() : sheet.anims.size();
        // With four stills, numbered 0 to 3, a timed 4 may follow directly and 5 needs 4 to be
        // there; a 6 without a 5 is refused.
        for (const auto& [number, animation] : sheet.timed)
            if (size_t(number) > stills && !sheet.timed.count(number - 1))
                return fail(first, sheet.picture + " has no animation " + std::to_string(number - 1));
        if (!sheet.texelWidth) {
            sheet.texelWidth = sheet.frameWidth;
            sheet.texelHeight = sheet.frameHeight;
        }
        const uint32_t count = uint32_t(sheet.frames.size());
        // A grid close to a square: 10 frames give 4 columns, the root 3.16 rounded up, and 3 rows
        // with two cells left clear.
        sheet.columns = uint32_t(std::ceil(std::sqrt(double(count))));
        sheet.rows = (count + sheet.columns - 1) / sheet.columns;
        // The limit holds for the stored and the drawn size alike, since the sheet is written in
        // the one and measured in the other.
        if (sheet.columns * std::max(sheet.texelWidth, sheet.frameWidth) > 4096 ||
            sheet.rows * std::max(sheet.texelHeight, sheet.frameHeight) > 4096)
            return fail(first, sheet.picture + " is larger than 4096 texels");
    }
    return true;
}

// Gives the edge below the lowest row that counts, measured from the top, or 0 when no row does.
// With a widest row of 40 texels a row needs 8. Only texels of alpha 128 or more count, so a soft
// shadow is not taken for feet.
float footOf(const Picture& picture)
{
    // A row holding a fifth of the widest row's opaque texels (and more than two) is the figure's;
    // fewer are a tip hanging below it.
    std::vector<uint32_t> counts(picture.height, 0);
    uint32_t widest = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x)
            counts[y] += picture.rgba[(size_t(y) * picture.width + x) * 4 + 3] >= 128 ? 1 : 0;
        widest = std::max(widest, counts[y]);
    }
    // The row number is unsigned, so it is tested before it is lowered; the loop ends after row 0.
    for (uint32_t y = picture.height; y-- > 0;)
        if (counts[y] > 2 && counts[y] * 5 >= widest) return float(y + 1);
    return 0.0f;
}

// The height, from the cell's top, at which a ring has its middle when nothing moves it: 55.04 in
// a 64 by 64 cell. The sheet must have its frame 0.
float footLine(const Sheet& sheet)
{
    return float(sheet.frameHeight) - kRingMiddle * ringSide(*sheet.frames[0], sheet.frameWidth, sheet.frameHeight);
}

// Works in three steps: measure one window for all frames if the sheet is trimmed, draw the
// standing frame without its ring to find the feet, then draw all frames with what was found.
// `lower` may be null; otherwise it is 0 unless feet were found.
bool renderSheet(const Sheet& sheet, const std::string& root, Picture& out, std::string* error, int32_t* lower)
{
    if (lower) *lower = 0;
    out.width = sheet.columns * sheet.texelWidth;
    out.height = sheet.rows * sheet.texelHeight;
    out.rgba.assign(size_t(out.width) * out.height * 4, 0);
    const Entry& standingEntry = *sheet.frames[0];
    // Looking for the feet only serves to place a ring under them, so without a ring it is
    // skipped.
    const bool feet = sheet.feet && standingEntry.hasBase;
    // Drawn units kept free below a unit's feet for the lower half of its ring.
    const float ringRoom = feet ? kRingHalfHeight * ringSide(standingEntry, sheet.frameWidth, sheet.frameHeight) + 1.0f : 0.0f;
    // A trimmed sheet draws every frame through one window around the set's point of the figure
    // (the middle of its canvas): as wide on both sides of it as the farthest opaque texel of any
    // frame, as high as the highest and down to the lowest (and to the ring's room under the standing
    // figure's feet). Every frame then keeps the figure whole, at one scale and where the set places
    // it, so a lunge, a wing beat or a bob still shows.
    Rect around{0, 0, 0, 0};
    float ringLift = 0.0f;
    if (sheet.trim) {
        int32_t half = 0, top = 0, bottom = 0, standing = 0, standingFeet = 0;
        bool any = false;
        for (const Entry* e : sheet.frames)
            for (const Source& s : e->sources) {
                if (s.path.rfind("solid:", 0) == 0) continue;
                Picture source;
                if (!loadSource(root, s.path, source, error)) return false;
                // Cropped just as prepare does it later, so that both take the same middle.
                if (s.cropped) source = crop(source, s.crop);
                const Rect b = opaqueBounds(source);
                if (b.w <= 0 || b.h <= 0) continue;
                const int32_t cx = int32_t(source.width) / 2, cy = int32_t(source.height) / 2;
                // Distances from the canvas's middle: opaque texels from 20, 40 wide, on a 72-wide
                // canvas reach 16 to the left and 24 to the right. Half the window's width is then
                // 24.
                const int32_t left = cx - b.x, right = b.x + b.w - cx, up = cy - b.y, down = b.y + b.h - cy;
                // The first source sets the values instead of being compared with 0, because a
                // reach is negative when the figure lies wholly on one side of the middle.
                half = any ? std::max({half, left, right}) : std::max(left, right);
                top = any ? std::max(top, up) : up;
                bottom = any ? std::max(bottom, down) : down;
                if (e == sheet.frames[0]) {
                    standing = any ? std::max(standing, down) : down;
                    standingFeet = any ? std::max(standingFeet, int32_t(footOf(source)) - cy) : int32_t(footOf(source)) - cy;
                }
                any = true;
            }
        // Drawn units for one source texel when the window is fitted into the cell. It reads the
        // window's current size, so it changes as bottom grows.
        auto scaleOf = [&] {
            return std::min(double(sheet.frameWidth) / (2 * half), double(sheet.frameHeight) / (top + bottom));
        };
        if (any && feet)
            for (int pass = 0; pass < 3; ++pass)
                bottom = std::max(bottom, standingFeet + int32_t(std::ceil(ringRoom / scaleOf())));
        // Held relative to the middle of the canvas; prepare adds the middle of the source at
        // hand.
        if (any) around = Rect{-half, -top, 2 * half, top + bottom};
        // Without feet placing, the ring stays under the standing figure's opaque bottom, above the
        // window's floor when another frame reaches lower.
        if (any) ringLift = float((bottom - standing) * scaleOf());
    }
    // A fitted unit whose set places its feet too low for its ring under them is fitted into a
    // shorter area from the cell's top, so that it stands higher, every frame alike.
    int32_t areaHeight = int32_t(sheet.frameHeight);
    // Works on a copy, so the table's entries stay as they were. It reads areaHeight at the time
    // of the call, so a change to it takes effect for the frames prepared afterwards.
    auto prepare = [&](size_t n, Entry& drawn) {
        drawn = *sheet.frames[n];
        if (areaHeight < int32_t(sheet.frameHeight))
            for (Source& s : drawn.sources)
                if (!s.placed) {
                    s.place = Rect{0, 0, int32_t(sheet.frameWidth), areaHeight};
                    s.placed = true;
                }
        if (!sheet.trim) return true;
        for (Source& s : drawn.sources) {
            // Without a single opaque texel in the sheet there is no window, and the sources are
            // left as they are.
            if (s.path.rfind("solid:", 0) == 0 || around.w <= 0) continue;
            Picture source;
            if (!loadSource(root, s.path, source, error)) return false;
            // The crop is noted before it is replaced: the window is placed in the coordinates of
            // the whole source and not of the cropped part.
            const Rect canvas = s.cropped ? s.crop : Rect{0, 0, int32_t(source.width), int32_t(source.height)};
            if (s.cropped) source = crop(source, s.crop);
            s.crop = Rect{canvas.x + int32_t(source.width) / 2 + around.x, canvas.y + int32_t(source.height) / 2 + around.y,
                          around.w, around.h};
            // The second flag tells render to cut with window instead of crop and not to trim the
            // frame once more by itself, which would lose the common scale.
            s.cropped = s.windowed = true;
        }
        return true;
    };
    // A centre below 0 leaves the choice to oval, which then takes its usual height.
    float ringCentre = sheet.trim && standingEntry.hasBase
                           ? float(sheet.frameHeight) - kRingMiddle * ringSide(standingEntry, sheet.frameWidth, sheet.frameHeight) - ringLift
                           : -1.0f;
    if (feet) {
        Entry drawn;
        Picture bare;
        // The ring is left out here, as its own texels would be taken for the feet. -1 means that
        // drawing failed, 0 that no feet were found.
        auto standingFeet = [&]() {
            if (!prepare(0, drawn)) return -1.0f;
            drawn.hasBase = false;
            if (!render(drawn, root, bare, error)) return -1.0f;
            return footOf(bare);
        };
        float at = standingFeet();
        if (at < 0.0f) return false;
        // With a cell 64 high, feet at 64 and 7.4 units of room, the area shrinks to 56, so the
        // figure ends high enough for the ring. It never shrinks below half the cell.
        if (!sheet.trim && at > 0.0f && at + ringRoom > float(sheet.frameHeight)) {
            // The set's figures fill their canvas's height: the feet rise with the area's height.
            areaHeight = std::max(int32_t(sheet.frameHeight) / 2,
                                  int32_t(std::floor(float(sheet.frameHeight) * (float(sheet.frameHeight) - ringRoom) / at)));
            // Measured again on the smaller figure, as rounding and resampling may put the feet a
            // little off the computed place.
            at = standingFeet();
            if (at < 0.0f) return false;
        }
        if (at > 0.0f) {
            ringCentre = at;
            // With the usual line at 55.04 and feet at 50 this is 5; feet below the line give a
            // negative number.
            if (lower) *lower = int32_t(std::lround(footLine(sheet) - at));
        }
    }
    for (size_t n = 0; n < sheet.frames.size(); ++n) {
        Picture frame;
        Entry drawn;
        if (!prepare(n, drawn)) return false;
        // One centre for all frames keeps the ring still while the figure moves.
        drawn.ringCentre = ringCentre;
        if (!render(drawn, root, frame, error)) return false;
        if (frame.width != sheet.texelWidth || frame.height != sheet.texelHeight)
            frame = resize(frame, sheet.texelWidth, sheet.texelHeight);
        // Cells fill row by row: with 3 columns, frame 5 goes to column 2 of row 1, both counted
        // from 0.
        const uint32_t left = uint32_t(n % sheet.columns) * sheet.texelWidth;
        const uint32_t top = uint32_t(n / sheet.columns) * sheet.texelHeight;
        for (uint32_t y = 0; y < frame.height; ++y)
            std::memcpy(&out.rgba[(size_t(top + y) * out.width + left) * 4], &frame.rgba[size_t(y) * frame.width * 4],
                        size_t(frame.width) * 4);
    }
    return true;
}

spriteanim::CoordSet sheetCoord(const Sheet& sheet, int32_t lower)
{
    // The frame file measures the sheet in drawn units: the loader turns them into texture
    // fractions, so the stored texels may be fewer.
    spriteanim::CoordSet coord;
    coord.sheetWidth = int32_t(sheet.columns * sheet.frameWidth);
    coord.sheetHeight = int32_t(sheet.rows * sheet.frameHeight);
    coord.partCount = 1;
    for (size_t n = 0; n < sheet.frames.size(); ++n) {
        spriteanim::CoordFrame f;
        f.offsetX = sheet.offsetX;
        // `lower` should be the value renderSheet gave for the same sheet, or the offsets will not
        // match where its feet were drawn.
        f.offsetY = sheet.offsetY + lower;
        // With 3 columns of 64 by 64 frames, frame 4 starts at 64, 64. The order of the cells must
        // stay the one renderSheet uses.
        f.x = int32_t(n % sheet.columns) * int32_t(sheet.frameWidth);
        f.y = int32_t(n / sheet.columns) * int32_t(sheet.frameHeight);
        f.w = int32_t(sheet.frameWidth);
        f.h = int32_t(sheet.frameHeight);
        coord.frames.push_back(f);
    }
    return coord;
}

std::vector<spriteanim::Animation> sheetAnimations(const Sheet& sheet)
{
    // Without a list, animation n simply shows frame n.
    std::vector<int32_t> shown = sheet.anims;
    if (shown.empty())
        for (size_t n = 0; n < sheet.frames.size(); ++n) shown.push_back(int32_t(n));
    std::vector<spriteanim::Animation> animations;
    for (int32_t frame : shown) {
        spriteanim::Animation still;
        still.frames.push_back({frame, 1.0f});
        animations.push_back(still);
    }
    for (const auto& [number, animation] : sheet.timed) {
        // Growing may leave empty animations for a moment; collectSheets has made sure that the
        // numbers past the stills have no gap, so all of them are filled when the loop ends.
        if (size_t(number) >= animations.size()) animations.resize(size_t(number) + 1);
        animations[size_t(number)] = animation;
    }
    return animations;
}

} // namespace artconvert
