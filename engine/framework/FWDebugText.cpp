/*
 * Stores timed text lines in a ring and turns them into textured, coloured quads for whichever
 * font renderer was constructed last. One layout walk serves both measuring and drawing, so the
 * heights stored by addLine and relayout match what drawLine later produces. draw goes from the
 * newest line to older ones, stacking them upwards and fading them with age. init has to allocate
 * the vertex buffers before drawLine can do anything, and shutdown frees them.
 */
#include "FWDebugText.h"

#include <cstdlib>
#include <cstring>

#include "FWApplication.h"

namespace {
FWDebugFontRenderer* g_renderer = nullptr;

// Two pairs of buffers, so a batch can be filled while the previous one is still being drawn.
struct Batch {
    float* positions = nullptr;            // 12288 bytes: 3 floats x 4 vertices x 256 characters
    float* textureCoordinates = nullptr;   // 8192 bytes
    float* colours = nullptr;              // 16384 bytes
};
Batch g_batches[2];

constexpr int32_t kGlyphWidth = 8;
constexpr int32_t kGlyphHeight = 9;
constexpr int32_t kAdvance = 9;
constexpr int32_t kLineFeed = 10;
constexpr int32_t kTab = 36;
constexpr float kSheet = 128.0f;

const float kPalette[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}};

// Age is measured to the stored counter, not to a fresh reading, so lines stop ageing while
// FWTimer is paused.
double ageOf(const FWDebugText::Line& line)
{
    return static_cast<double>(FWTimer::counter - line.start) / FWTimer::frequencyAsDouble;
}

// Walks the layout of a text: calls glyph(x, y, code) for each printable character; returns the
// widest line and the height through the out values.
template <class Glyph>
void layout(const char* text, int32_t left, int32_t top, int32_t right, Glyph glyph, int32_t* width, int32_t* height)
{
    // x and y are the pen position and total sums the heights of finished rows. With left 40, "ab"
    // moves the pen to 58 and gives width 18 and height 10.
    int32_t x = left, y = top, widest = 0, lineHeight = 0, total = 0;
    for (const char* c = text; *c; ++c) {
        const int32_t code = static_cast<unsigned char>(*c);
        if (code == '\n') {
            total += lineHeight;
            lineHeight = 0;
            x = left;
            y += kLineFeed;
            continue;
        }
        if (code == '\t') {
            x += kTab;
            continue;
        }
        if (code >= 128 && code <= 135) {
            // A colour code is passed on as a negative number to tell it from a character, and it
            // moves the pen by nothing, so it does not affect the measured width.
            glyph(x, y, -code);   // colour change
            continue;
        }
        // The wrap is tested before the character is placed: with right 1240 a character at 1231
        // still fits, while one at 1232 starts a new row.
        if (x + kAdvance > right) {
            total += lineHeight;
            lineHeight = 0;
            x = left;
            y += kLineFeed;
        }
        // The top bit is dropped, so byte 200 draws as 72, 'H'. Control characters draw nothing
        // and give the row no height, yet still advance the pen.
        if ((code & 0x7F) >= 32) {
            glyph(x, y, code & 0x7F);
            lineHeight = kLineFeed;
        }
        x += kAdvance;
        if (x - left > widest) widest = x - left;
    }
    if (width) *width = widest;
    if (height) *height = total + lineHeight;
}
}  // namespace

FWDebugFontRenderer::FWDebugFontRenderer() { g_renderer = this; }
FWDebugFontRenderer::~FWDebugFontRenderer()
{
    if (g_renderer == this) g_renderer = nullptr;
}
FWDebugFontRenderer* FWDebugFontRenderer::current() { return g_renderer; }

FWDebugText::Line FWDebugText::lines[LINE_COUNT] = {};
int32_t FWDebugText::writeIndex = 0;
float FWDebugText::lifetime = 5.0f;
bool FWDebugText::enabled = false;
int32_t FWDebugText::screenWidth = 0;
int32_t FWDebugText::screenHeight = 0;
int32_t FWDebugText::marginLeft = 40;
int32_t FWDebugText::marginRight = 40;
int32_t FWDebugText::marginTop = 40;
int32_t FWDebugText::marginBottom = 40;
float FWDebugText::colour[4] = {1, 1, 1, 1};

void FWDebugText::init()
{
    if (g_renderer) g_renderer->initialise();
    for (float& c : colour) c = 1.0f;
    marginLeft = marginRight = marginTop = marginBottom = 40;
    for (Batch& batch : g_batches) {
        // Buffers that already exist are kept, so calling init again does not leak them.
        if (!batch.positions) batch.positions = static_cast<float*>(std::calloc(1, 12288));
        if (!batch.textureCoordinates) batch.textureCoordinates = static_cast<float*>(std::calloc(1, 8192));
        if (!batch.colours) batch.colours = static_cast<float*>(std::calloc(1, 16384));
    }
}

void FWDebugText::clear()
{
    lifetime = 5.0f;
    enabled = true;
    writeIndex = 0;
    for (Line& line : lines) {
        line.text[0] = '\0';
        line.active = false;
    }
}

void FWDebugText::addLine(const char* text)
{
    Line& line = lines[writeIndex];
    std::strncpy(line.text, text ? text : "", LINE_LENGTH - 1);
    line.text[LINE_LENGTH - 1] = '\0';
    line.start = FWTimer::counter;
    line.active = true;
    measureLine(line.text, &line.width, &line.height);
    writeIndex = (writeIndex + 1) % LINE_COUNT;
}

void FWDebugText::expire()
{
    for (Line& line : lines)
        if (line.active && ageOf(line) >= lifetime) line.active = false;
}

void FWDebugText::relayout(int32_t width, int32_t height)
{
    screenWidth = width;
    screenHeight = height;
    // The wrap position depends on the screen width, so stored sizes go stale when it changes.
    // Inactive lines are measured again when addLine reuses them.
    for (Line& line : lines)
        if (line.active) measureLine(line.text, &line.width, &line.height);
}

void FWDebugText::draw()
{
    int32_t used = 0;
    for (int32_t n = 0; n < LINE_COUNT; ++n) {
        // Steps back from the newest line; adding twice the count keeps the dividend positive.
        // With writeIndex 0 and n 0 this is 255 % 128 = 127, the last slot.
        const Line& line = lines[(writeIndex - 1 - n + 2 * LINE_COUNT) % LINE_COUNT];
        // All lines share one lifetime, so once an inactive line is met the older ones behind it
        // have run out as well.
        if (!line.active) break;
        used += line.height;
        const int32_t y = screenHeight - marginBottom - marginTop - used;
        if (y < 0) break;
        // Opacity falls linearly with age: one second into a lifetime of five gives 0.8.
        drawLine(line.text, marginLeft, y, 1.0f - static_cast<float>(ageOf(line) / lifetime));
    }
}

void FWDebugText::drawLine(const char* text, int32_t x, int32_t y, float alpha)
{
    // The size test also protects the divisions by screen width and height below.
    if (!g_renderer || !g_batches[0].positions || screenWidth <= 0 || screenHeight <= 0) return;
    float rgba[4] = {colour[0], colour[1], colour[2], alpha};
    g_renderer->begin(rgba[0], rgba[1], rgba[2], rgba[3]);
    int32_t current = 0, count = 0;
    auto flush = [&] {
        if (count == 0) return;
        const Batch& batch = g_batches[current];
        g_renderer->draw(batch.positions, batch.textureCoordinates, batch.colours, static_cast<uint32_t>(count) * 4);
        // Switching buffers after a draw leaves the vertices just handed over untouched while the
        // next batch is filled.
        current ^= 1;
        count = 0;
    };
    // Pixels become -1..1 coordinates. At width 1280, x 640 maps to 0, and y is flipped because
    // pixel rows count downwards.
    const float sx = 2.0f / static_cast<float>(screenWidth), sy = 2.0f / static_cast<float>(screenHeight);
    auto glyph = [&](int32_t gx, int32_t gy, int32_t code) {
        if (code < 0) {
            // Undoes the negation made by layout: byte 130 arrives as -130 and selects entry 2,
            // red. Alpha stays as it was, and the colour holds for the glyphs that follow.
            const float* c = kPalette[-code - 128];
            rgba[0] = c[0], rgba[1] = c[1], rgba[2] = c[2];
            return;
        }
        // The buffers hold exactly 256 characters, so a full batch must go out before the next
        // glyph is written.
        if (count == BATCH_CHARACTERS) flush();
        const Batch& batch = g_batches[current];
        const float left = gx * sx - 1.0f, right = (gx + kGlyphWidth) * sx - 1.0f;
        const float top = 1.0f - gy * sy, bottom = 1.0f - (gy + kGlyphHeight) * sy;
        // The sheet has 16 glyphs per row. 'A' is 65, column 1 and row 4, so u0 is 8/128, v0 is
        // (36 + 17)/128 = 53/128 and v1 is 44/128.
        const float u0 = static_cast<float>((code % 16) * kGlyphWidth) / kSheet;
        const float u1 = u0 + kGlyphWidth / kSheet;
        const float v0 = static_cast<float>((code / 16) * kGlyphHeight + 17) / kSheet;
        const float v1 = v0 - kGlyphHeight / kSheet;
        const float corners[4][4] = {{left, top, u0, v0}, {right, top, u1, v0}, {right, bottom, u1, v1}, {left, bottom, u0, v1}};
        for (int v = 0; v < 4; ++v) {
            float* p = batch.positions + (count * 4 + v) * 3;
            p[0] = corners[v][0], p[1] = corners[v][1], p[2] = 0.0f;
            float* t = batch.textureCoordinates + (count * 4 + v) * 2;
            t[0] = corners[v][2], t[1] = corners[v][3];
            float* c = batch.colours + (count * 4 + v) * 4;
            for (int k = 0; k < 4; ++k) c[k] = rgba[k];
        }
        ++count;
    };
    layout(text, x, y, screenWidth - marginRight, glyph, nullptr, nullptr);
    // Sends the last, partly filled batch; this has to come before end.
    flush();
    g_renderer->end();
}

void FWDebugText::measureLine(const char* text, int32_t* width, int32_t* height)
{
    layout(text, marginLeft, 0, screenWidth - marginRight, [](int32_t, int32_t, int32_t) {}, width, height);
}

void FWDebugText::shutdown()
{
    if (g_renderer) g_renderer->release();
    for (Batch& batch : g_batches) {
        std::free(batch.positions);
        std::free(batch.textureCoordinates);
        std::free(batch.colours);
        // Null pointers let init allocate again and make drawLine return early after a shutdown.
        batch = Batch{};
    }
}
