#include "overlay.h"

#include "client.h"

#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "windows.h"

namespace SteamStandIn {

namespace {

// One window per process: the overlay that is open draws over it and takes its input. Recursive:
// the event that closes the overlay arrives under it.
std::recursive_mutex g_shownMutex;
Overlay* g_shown = nullptr;

int SDLCALL filterEvent(void*, SDL_Event* event)
{
    std::lock_guard lock(g_shownMutex);
    return g_shown && g_shown->takeEvent(*event) ? 0 : 1;
}

void paintShown(SDL_Surface* surface)
{
    std::lock_guard lock(g_shownMutex);
    if (g_shown) g_shown->paint(surface);
}

// ---- drawing ---------------------------------------------------------------------------------------

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Font()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// Null when the font cannot be had: the panel is drawn without its texts.
FT_Face fontFace()
{
    static Font font;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (FT_Init_FreeType(&font.library) == 0 && FT_New_Face(font.library, kFontFile, 0, &font.face) != 0)
            font.face = nullptr;
    }
    return font.face;
}

struct Canvas {
    uint32_t* pixels;
    int width, height, pitch;   // pitch in pixels

    // Source-over of one colour with a coverage.
    void blend(int x, int y, uint32_t argb, unsigned coverage)
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        const unsigned a = ((argb >> 24) * coverage + 127) / 255;
        if (a == 0) return;
        uint32_t& d = pixels[static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)];
        const unsigned da = d >> 24;
        const unsigned outA = a + da * (255 - a) / 255;
        if (outA == 0) return;
        uint32_t out = outA << 24;
        for (int shift = 0; shift <= 16; shift += 8) {
            const unsigned s = (argb >> shift) & 0xff, c = (d >> shift) & 0xff;
            out |= ((s * a + c * da * (255 - a) / 255) / outA) << shift;
        }
        d = out;
    }
    void fill(int x0, int y0, int x1, int y1, uint32_t argb)
    {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) blend(x, y, argb, 255);
    }
};

// The code points of a UTF-8 text (a broken sequence counts as one '?').
std::vector<char32_t> codePoints(const std::string& text)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
            out.push_back(U'?');
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? c : (c & (0x3f >> extra));
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3f);
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

int textWidth(FT_Face face, const std::string& text, int size)
{
    if (!face || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) return 0;
    long width = 0;
    for (char32_t cp : codePoints(text))
        if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x >> 6;
    return static_cast<int>(width);
}

// Draws text with its baseline at y; stops at maxX.
void drawText(Canvas& canvas, FT_Face face, const std::string& text, int x, int y, int size, uint32_t argb, int maxX)
{
    if (!face || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) return;
    for (char32_t cp : codePoints(text)) {
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        if (x + static_cast<int>(g->advance.x >> 6) > maxX) return;
        const FT_Bitmap& bitmap = g->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const unsigned coverage = bitmap.buffer[static_cast<int>(row) * bitmap.pitch + static_cast<int>(column)];
                if (coverage) canvas.blend(x + g->bitmap_left + static_cast<int>(column), y - g->bitmap_top + static_cast<int>(row), argb, coverage);
            }
        x += static_cast<int>(g->advance.x >> 6);
    }
}

}  // namespace

Overlay::~Overlay() { reset(); }

bool Overlay::open(const std::string& page)
{
    if (page != "Achievements") return false;
    {
        std::lock_guard lock(mutex_);
        if (open_) return false;
        entries_.clear();
        for (const AchievementDef& def : client_.definitions().achievements) {
            OverlayEntry entry;
            bool achieved = false;
            entry.unlocked = client_.userStats.GetAchievement(def.id.c_str(), &achieved) && achieved;
            const bool secret = def.hidden && !entry.unlocked;
            entry.name = secret ? "Hidden achievement" : (def.displayName.empty() ? def.id : def.displayName);
            entry.description = secret ? "" : def.description;
            entries_.push_back(entry);
        }
        open_ = true;
    }
    setShown(true);
    client_.callbacks().post(GameOverlayActivated_t{1});
    return true;
}

void Overlay::close()
{
    {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        open_ = false;
    }
    setShown(false);
    client_.callbacks().post(GameOverlayActivated_t{0});
}

void Overlay::reset()
{
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    setShown(false);
}

void Overlay::setShown(bool shown)
{
    {
        std::lock_guard lock(g_shownMutex);
        if (shown) {
            g_shown = this;
        } else if (g_shown == this) {
            g_shown = nullptr;
        }
    }
    if (shown) {
        // The filter sees every event SDL queues, before the game's own readers.
        SDL_SetEventFilter(&filterEvent, nullptr);
        Win32SetFramePainter(&paintShown);
    }
}

bool Overlay::isOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

std::vector<OverlayEntry> Overlay::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

std::string Overlay::summary() const
{
    std::lock_guard lock(mutex_);
    const auto unlocked = std::count_if(entries_.begin(), entries_.end(), [](const OverlayEntry& e) { return e.unlocked; });
    return std::to_string(unlocked) + " of " + std::to_string(entries_.size()) + " unlocked";
}

bool Overlay::takeEvent(const SDL_Event& event)
{
    if (!isOpen()) return false;
    switch (event.type) {
    case SDL_KEYDOWN:
        if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) close();
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
        if (event.cbutton.button == SDL_CONTROLLER_BUTTON_B || event.cbutton.button == SDL_CONTROLLER_BUTTON_BACK) close();
        return true;
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
        return true;
    default:
        return false;   // window, device and quit events still reach the game
    }
}

void Overlay::paint(SDL_Surface* surface) const
{
    const std::vector<OverlayEntry> shown = entries();
    const std::string count = summary();
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    SDL_Surface* layer = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!layer) return;
    if (SDL_LockSurface(layer) == 0) {
        Canvas canvas{static_cast<uint32_t*>(layer->pixels), layer->w, layer->h, layer->pitch / 4};
        const int w = layer->w, h = layer->h;
        canvas.fill(0, 0, w, h, 0xb0000000u);   // the game dimmed behind the panel
        const int panelW = w * 7 / 10, panelH = h * 17 / 20;
        const int left = (w - panelW) / 2, top = (h - panelH) / 2;
        canvas.fill(left, top, left + panelW, top + panelH, 0xf0181c28u);
        const uint32_t border = 0xffc8aa5au;
        canvas.fill(left, top, left + panelW, top + 2, border);
        canvas.fill(left, top + panelH - 2, left + panelW, top + panelH, border);
        canvas.fill(left, top, left + 2, top + panelH, border);
        canvas.fill(left + panelW - 2, top, left + panelW, top + panelH, border);

        FT_Face face = fontFace();
        const int margin = std::max(8, panelW / 30);
        const int titleSize = std::max(10, h / 24), size = std::max(8, h / 48);
        const int right = left + panelW - margin;
        int y = top + margin + titleSize;
        drawText(canvas, face, "Achievements", left + margin, y, titleSize, 0xffffffffu, right);
        drawText(canvas, face, count, right - textWidth(face, count, size), y, size, 0xffc8aa5au, right);
        y += titleSize;
        const int footer = top + panelH - margin;
        // Two columns of achievements, each a name with its state and the description below.
        const int row = size * 2 + size / 2 + size * 3 / 4;
        const int columnWidth = (panelW - 3 * margin) / 2;
        const size_t perColumn = (shown.size() + 1) / 2;
        const int stateWidth = textWidth(face, "Unlocked", size);
        for (size_t i = 0; i < shown.size(); ++i) {
            const OverlayEntry& entry = shown[i];
            const int column = i < perColumn ? 0 : 1;
            const int x = left + margin + column * (columnWidth + margin), end = x + columnWidth;
            const int rowTop = y + static_cast<int>(i % perColumn) * row;
            if (rowTop + row > footer - size * 2) continue;
            const int baseline = rowTop + size + size / 2;
            const char* state = entry.unlocked ? "Unlocked" : "Locked";
            drawText(canvas, face, entry.name, x, baseline, size, entry.unlocked ? 0xffffffffu : 0xffa0a4b0u,
                     end - stateWidth - size);
            drawText(canvas, face, state, end - textWidth(face, state, size), baseline, size,
                     entry.unlocked ? 0xff78d278u : 0xff8c8c8cu, end);
            drawText(canvas, face, entry.description, x + size, baseline + size + size / 4, size * 9 / 10,
                     0xffb4b4beu, end);
        }
        drawText(canvas, face, "Escape: close", left + margin, footer, size, 0xffc8c8c8u, right);
        SDL_UnlockSurface(layer);
    }
    SDL_SetSurfaceBlendMode(layer, SDL_BLENDMODE_BLEND);
    SDL_BlitSurface(layer, nullptr, surface, nullptr);
    SDL_FreeSurface(layer);
}

}  // namespace SteamStandIn
