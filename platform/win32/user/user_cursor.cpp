// Cursors and icons: ".cur"/".ico" images and animated ".ani" cursors turned into SDL cursors.
//
// The files come from the data folder, so every size and offset in them is checked against the
// bytes actually read before it is used; anything that does not add up refuses the whole file.
#include "user_internal.h"

#include "file/FilePath.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

namespace win32user {
namespace {

// A file above 16 MiB (16777216 bytes) is refused by readFile before its buffer is allocated.
constexpr size_t kMaxFileBytes = 16u << 20;
// Applies to width and height alike, so one decoded image takes at most 256 * 256 * 4 bytes, 256
// KiB.
constexpr int kMaxImageSide = 256;
// Checked before each frame is decoded, so an animation cannot pile up more than 1024 images.
constexpr uint32_t kMaxFrames = 1024;
constexpr uint32_t kMaxSteps = 65536;

// One decoded picture. argb holds width * height pixels as 0xAARRGGBB without row padding, which
// is the layout surfaceOf describes to SDL. The hot spot stays at 0,0 unless the source was a
// cursor.
struct Image {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint32_t> argb;  // rows top to bottom
};

// What a cursor or icon handle points to. In an animated cursor, sequence and rates have the same
// length and every sequence entry is a valid index into frames; animateCursor and applyCursor
// index them on that basis. A system cursor has no frames and uses systemCursor instead.
struct CursorObject {
    std::vector<Image> frames;
    std::vector<uint32_t> sequence;  // frame index per animation step
    std::vector<uint32_t> rates;     // length of each step in 1/60 s
    // Runs parallel to frames and is filled by sdlCursorFor on first use; an entry is null until
    // its frame is needed. DestroyCursor frees them.
    std::vector<SDL_Cursor*> sdlCursors;
    SDL_Cursor* systemCursor = nullptr;
    bool system = false;
};

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian read that works at any alignment. Each byte is widened to unsigned before the
// shift, because a top byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t rd32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// Reads four bytes without a length, so callers check first that four are left. The comparison is
// exact, including case and the trailing blank in "seq ".
bool tagIs(const uint8_t* p, const char* tag) { return std::equal(p, p + 4, reinterpret_cast<const uint8_t*>(tag)); }

// A device-independent bitmap of an icon or cursor image: the colour rows, then the 1-bit AND
// mask, both bottom-up, the header's height counting both.
bool decodeDib(const uint8_t* p, size_t n, Image& img)
{
    if (n < 40) return false;
    uint32_t headerSize = rd32(p);
    // The header states its own length, and the palette starts right after it, so a longer header
    // than the 40 bytes read here is accepted as long as it lies within the data.
    if (headerSize < 40 || headerSize > n) return false;
    int32_t width = static_cast<int32_t>(rd32(p + 4));
    int32_t doubleHeight = static_cast<int32_t>(rd32(p + 8));
    uint16_t bpp = rd16(p + 14);
    uint32_t compression = rd32(p + 16);
    uint32_t coloursUsed = rd32(p + 32);
    // A 32-pixel image is stored with a height of 64. A negative height, the top-down form, fails
    // the range check below.
    int32_t height = doubleHeight / 2;
    if (width <= 0 || width > kMaxImageSide || height <= 0 || height > kMaxImageSide) return false;
    if (compression != 0) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    uint64_t paletteSize = 0;
    if (bpp <= 8) {
        uint32_t maxColours = 1u << bpp;
        if (coloursUsed > maxColours) return false;
        // Zero colours used stands for the full palette: at 4 bits per pixel that is 16 entries,
        // 64 bytes.
        paletteSize = coloursUsed ? coloursUsed : maxColours;
    }
    uint64_t paletteOffset = headerSize;
    uint64_t pixelOffset = paletteOffset + paletteSize * 4;
    // Rows are padded to whole 32-bit words. A row 33 pixels wide at 4 bits needs 132 bits, so
    // (132 + 31) / 32 = 5 words or 20 bytes; its mask row needs 33 bits, so 2 words or 8 bytes.
    // The 64-bit arithmetic keeps the offsets from wrapping.
    uint64_t xorStride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
    uint64_t andStride = ((static_cast<uint64_t>(width) + 31) / 32) * 4;
    uint64_t maskOffset = pixelOffset + xorStride * height;
    if (maskOffset > n) return false;
    bool hasMask = maskOffset + andStride * height <= n;
    // Only a 32-bit image may lack the mask, since it can hold its transparency in the pixels. At
    // the other depths the mask is the only source of it.
    if (!hasMask && bpp != 32) return false;

    img.width = width;
    img.height = height;
    img.argb.assign(static_cast<size_t>(width) * height, 0);
    bool anyAlpha = false;
    for (int row = 0; row < height; ++row) {
        const uint8_t* src = p + pixelOffset + xorStride * row;
        // The first stored row is the bottom one, so row 0 of a 32-row image lands in destination
        // row 31.
        uint32_t* dst = &img.argb[static_cast<size_t>(height - 1 - row) * width];
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            if (bpp == 32) {
                const uint8_t* s = src + x * 4;
                pixel = (static_cast<uint32_t>(s[3]) << 24) | (static_cast<uint32_t>(s[2]) << 16) |
                        (static_cast<uint32_t>(s[1]) << 8) | s[0];
                // Remembers whether the alpha bytes are in use. If all are zero, the picture would
                // come out fully invisible, so the mask pass below decides instead.
                if (s[3]) anyAlpha = true;
            } else if (bpp == 24) {
                const uint8_t* s = src + x * 3;
                pixel = 0xFF000000u | (static_cast<uint32_t>(s[2]) << 16) | (static_cast<uint32_t>(s[1]) << 8) | s[0];
            } else {
                uint32_t index;
                // Packed pixels start at the high bits. At 4 bits the byte 0xA3 gives index 10 for
                // the even pixel and 3 for the odd one; at 1 bit, pixel 0 is bit 7.
                if (bpp == 8) index = src[x];
                else if (bpp == 4) index = (src[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
                else index = (src[x / 8] >> (7 - (x & 7))) & 1;
                // A palette may be shorter than the depth allows. An index past its end reads
                // nothing and leaves the pixel 0, which the mask pass turns into opaque black or
                // transparent.
                if (index < paletteSize) {
                    const uint8_t* c = p + paletteOffset + index * 4;
                    pixel = 0xFF000000u | (static_cast<uint32_t>(c[2]) << 16) | (static_cast<uint32_t>(c[1]) << 8) | c[0];
                }
            }
            dst[x] = pixel;
        }
    }
    // 32-bit images carry their own alpha; the others (and 32-bit ones without any) use the mask.
    if (bpp == 32 && anyAlpha) return true;
    for (int row = 0; row < height; ++row) {
        const uint8_t* mask = p + maskOffset + andStride * row;
        uint32_t* dst = &img.argb[static_cast<size_t>(height - 1 - row) * width];
        for (int x = 0; x < width; ++x) {
            bool transparent = hasMask && ((mask[x / 8] >> (7 - (x & 7))) & 1);
            // A set mask bit clears the colour along with the alpha; a clear bit forces full
            // opacity and keeps the colour.
            dst[x] = transparent ? 0u : (dst[x] | 0xFF000000u);
        }
    }
    return true;
}

// An ".ico" or ".cur" file: picks the image closest to the wanted size (the first one when the
// wanted size is 0).
bool decodeIconFile(const uint8_t* p, size_t n, int wantedSize, Image& img)
{
    if (n < 6) return false;
    uint16_t type = rd16(p + 2);
    uint16_t count = rd16(p + 4);
    if (rd16(p) != 0 || (type != 1 && type != 2) || count == 0) return false;
    // The 6-byte header and one 16-byte entry per image must be present before any entry is read:
    // three images need 54 bytes.
    if (6 + 16 * static_cast<size_t>(count) > n) return false;
    size_t best = 0;
    if (wantedSize > 0) {
        int bestDistance = 1 << 30;
        for (size_t i = 0; i < count; ++i) {
            // The width is a single byte, in which 0 stands for 256.
            int w = p[6 + 16 * i] ? p[6 + 16 * i] : 256;
            int d = std::abs(w - wantedSize);
            // The strict comparison lets the earlier entry win a tie: for a wanted 32, entries of
            // 16 and 48 are both 16 away, and whichever comes first is taken.
            if (d < bestDistance) { bestDistance = d; best = i; }
        }
    }
    const uint8_t* entry = p + 6 + 16 * best;
    uint32_t bytes = rd32(entry + 8);
    uint32_t offset = rd32(entry + 12);
    // Subtracting from n rather than adding offset and bytes avoids a 32-bit sum that could wrap
    // and pass the check.
    if (offset > n || bytes > n - offset) return false;
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes >= 8 && std::equal(pngSignature, pngSignature + 8, p + offset)) return false;  // not supported
    if (!decodeDib(p + offset, bytes, img)) return false;
    // In a cursor file these two entry fields hold the hot spot. It is limited to the last pixel,
    // so 40 in a 32-pixel image becomes 31. Icons keep 0,0.
    if (type == 2) {
        img.hotX = std::min<int>(rd16(entry + 4), img.width - 1);
        img.hotY = std::min<int>(rd16(entry + 6), img.height - 1);
    }
    return true;
}

// RIFF "ACON": an "anih" header, optional "rate" and "seq " tables and a "LIST" of type "fram"
// whose "icon" chunks are ".cur"/".ico" files.
bool decodeAni(const uint8_t* p, size_t n, CursorObject& out)
{
    if (n < 12 || !tagIs(p, "RIFF") || !tagIs(p + 8, "ACON")) return false;
    uint32_t riffSize = rd32(p + 4);
    if (riffSize < 4) return false;
    // The RIFF size leaves out the first 8 bytes, hence the addition. Taking the smaller value
    // ends the walk at the real data when the stated size is larger.
    size_t end = std::min<size_t>(n, 8 + static_cast<size_t>(riffSize));
    bool haveHeader = false;
    uint32_t frameCount = 0, stepCount = 0, defaultRate = 0, flags = 0;
    std::vector<uint32_t> rates, sequence;

    // Reads whole 32-bit entries and ignores up to three leftover bytes. The caller has already
    // checked that size bytes exist at body. A repeated chunk replaces the earlier table.
    auto readTable = [&](size_t body, uint32_t size, std::vector<uint32_t>& table) {
        table.clear();
        for (uint32_t i = 0; i + 4 <= size; i += 4) table.push_back(rd32(p + body + i));
    };
    size_t pos = 12;
    while (pos + 8 <= end) {
        uint32_t size = rd32(p + pos + 4);
        size_t body = pos + 8;
        // The loop condition guarantees body <= end, so the subtraction cannot wrap. Later reads
        // inside the chunk rely on this check.
        if (size > end - body) return false;
        if (tagIs(p + pos, "anih")) {
            if (size < 36) return false;
            frameCount = rd32(p + body + 4);
            stepCount = rd32(p + body + 8);
            defaultRate = rd32(p + body + 28);
            flags = rd32(p + body + 32);
            haveHeader = true;
        } else if (tagIs(p + pos, "rate")) {
            if (size / 4 > kMaxSteps) return false;
            readTable(body, size, rates);
        } else if (tagIs(p + pos, "seq ")) {
            if (size / 4 > kMaxSteps) return false;
            readTable(body, size, sequence);
        } else if (tagIs(p + pos, "LIST") && size >= 4 && tagIs(p + body, "fram")) {
            size_t listEnd = body + size;
            size_t sub = body + 4;
            while (sub + 8 <= listEnd) {
                uint32_t subSize = rd32(p + sub + 4);
                size_t subBody = sub + 8;
                if (subSize > listEnd - subBody) return false;
                if (tagIs(p + sub, "icon")) {
                    if (out.frames.size() >= kMaxFrames) return false;
                    Image img;
                    // Frames are appended straight to out, so a later refusal leaves it half
                    // filled; loadCursorFile then throws the whole object away.
                    if (!decodeIconFile(p + subBody, subSize, 0, img)) return false;
                    out.frames.push_back(std::move(img));
                }
                sub = subBody + subSize + (subSize & 1);
            }
        }
        // Chunks start at even offsets: a 5-byte body is followed by one padding byte, so the walk
        // moves on by 6. The same holds for the chunks inside the list.
        pos = body + size + (size & 1);
    }
    // Only icon-format frames (flag bit 0) are supported; raw frames are refused.
    if (!haveHeader || !(flags & 1) || frameCount == 0 || frameCount != out.frames.size()) return false;
    // With no step count each frame is one step.
    uint32_t steps = stepCount ? stepCount : frameCount;
    if (steps > kMaxSteps) return false;
    // Flag bit 1 says that the file brings its own order. It must cover all steps and name
    // existing frames only; surplus entries are cut off. Without the flag a "seq " table is
    // ignored and the frames play in stored order, so there cannot be more steps than frames.
    if (flags & 2) {
        if (sequence.size() < steps) return false;
        sequence.resize(steps);
        for (uint32_t s : sequence)
            if (s >= frameCount) return false;
    } else {
        if (steps > frameCount) return false;
        sequence.clear();
        for (uint32_t i = 0; i < steps; ++i) sequence.push_back(i);
    }
    // A rate table that is too short is dropped as a whole in favour of the header's default, so
    // rates always ends up with one entry per step.
    if (rates.size() >= steps) rates.resize(steps);
    else rates.assign(steps, defaultRate);
    // A rate of 0 is raised to 1, giving each step a nonzero length.
    for (uint32_t& r : rates) r = std::max<uint32_t>(1, r);
    out.sequence = std::move(sequence);
    out.rates = std::move(rates);
    return true;
}

// Paths come as the data names them: backslashes and any case of the stored lower-case names.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(Win32File::resolvePath(path), std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // tellg reports failure as -1, which must be caught before the value is turned into an
    // unsigned size.
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) return false;
    in.seekg(0);
    bytes.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // An empty file counts as read; the decoders then refuse it for being too short.
    return static_cast<bool>(in) || size == 0;
}

// Every handle given out and not yet destroyed. Access happens under userLock.
std::set<CursorObject*>& liveCursors()
{
    static std::set<CursorObject*> table;
    return table;
}
// The cursor being shown, or null for none. The variables from here on are guarded by userLock.
// DestroyCursor clears this one before it deletes the object.
CursorObject* g_current = nullptr;
// Index into the current cursor's sequence and rates, not into its frames.
size_t g_step = 0;
// Tick count at which the current step began.
DWORD g_stepStart = 0;
// The cursor last handed to SDL, kept to skip repeated SDL_SetCursor calls.
SDL_Cursor* g_applied = nullptr;
// Mirrors the visibility last passed to SDL_ShowCursor.
bool g_hidden = false;
int g_showCount = 0;

// Turns a handle into its object by looking the address up, without reading through it, so null,
// stale or foreign handles yield null. Call it with the lock held and keep the lock while using
// the result.
CursorObject* live(HCURSOR c)
{
    auto* o = reinterpret_cast<CursorObject*>(c);
    return liveCursors().count(o) ? o : nullptr;
}

// Registers the object and hands its ownership to the handle; from here on DestroyCursor is what
// deletes it.
HCURSOR adopt(CursorObject* o)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    liveCursors().insert(o);
    return reinterpret_cast<HCURSOR>(o);
}

// The surface borrows the pixels of img instead of copying them, so img must outlive it. Freeing
// the surface leaves the pixels alone.
SDL_Surface* surfaceOf(Image& img)
{
    return SDL_CreateRGBSurfaceWithFormatFrom(img.argb.data(), img.width, img.height, 32, img.width * 4,
                                              SDL_PIXELFORMAT_ARGB8888);
}

SDL_Cursor* sdlCursorFor(CursorObject& c, size_t frame)
{
    if (c.system) return c.systemCursor;
    if (frame >= c.frames.size()) return nullptr;
    if (c.sdlCursors.size() != c.frames.size()) c.sdlCursors.assign(c.frames.size(), nullptr);
    // Built on first display. If SDL fails, the entry stays null and the next call tries again.
    if (!c.sdlCursors[frame]) {
        Image& img = c.frames[frame];
        if (SDL_Surface* s = surfaceOf(img)) {
            c.sdlCursors[frame] = SDL_CreateColorCursor(s, img.hotX, img.hotY);
            SDL_FreeSurface(s);
        }
    }
    return c.sdlCursors[frame];
}

// Shows the current cursor's current frame, or hides the pointer (lock held).
void applyCursor()
{
    // On any other thread SDL is left untouched.
    if (!isVideoThread()) return;
    bool show = g_current && g_showCount >= 0;
    if (show) {
        // The modulo keeps the step in range, and the test for an empty sequence avoids a division
        // by zero.
        size_t frame = g_current->sequence.empty() ? 0 : g_current->sequence[g_step % g_current->sequence.size()];
        SDL_Cursor* sc = sdlCursorFor(*g_current, frame);
        if (sc && sc != g_applied) {
            SDL_SetCursor(sc);
            g_applied = sc;
        }
    }
    // The two are equal exactly when SDL's state is out of date. At the start g_hidden is false;
    // with no cursor set, show is false as well, so the pointer gets hidden and g_hidden becomes
    // true.
    if (show == g_hidden) {
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
        g_hidden = !show;
    }
}

CursorObject* loadCursorFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) return nullptr;
    auto c = std::make_unique<CursorObject>();
    // The content decides the format, not the file extension.
    if (bytes.size() >= 4 && tagIs(bytes.data(), "RIFF")) {
        if (!decodeAni(bytes.data(), bytes.size(), *c)) return nullptr;
    } else {
        Image img;
        if (!decodeIconFile(bytes.data(), bytes.size(), 0, img)) return nullptr;
        c->frames.push_back(std::move(img));
        // A still image is a one-step animation. Its rate is never read, because animateCursor
        // returns early for fewer than two steps.
        c->sequence = {0};
        c->rates = {1};
    }
    return c.release();
}

// Looks for the resource under type1, then under type2. The bytes go through decodeIconFile, so
// they need the full file layout, with directory and image data together. Each successful call
// creates a new handle.
HICON loadIconResource(LPCSTR name, LPCSTR type1, LPCSTR type2, int wantedSize)
{
    HRSRC r = FindResourceA(nullptr, name, type1);
    if (!r) r = FindResourceA(nullptr, name, type2);
    if (!r) return nullptr;
    auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, r)));
    DWORD size = SizeofResource(nullptr, r);
    Image img;
    if (!data || !decodeIconFile(data, size, wantedSize, img)) return nullptr;
    auto c = std::make_unique<CursorObject>();
    c->frames.push_back(std::move(img));
    c->sequence = {0};
    c->rates = {1};
    return adopt(c.release());
}

}  // namespace

void animateCursor()
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    if (!g_current || g_current->sequence.size() < 2) return;
    DWORD now = tickCount();
    // Steps last rate/60 s each; catch up over any time that passed, a full cycle at most.
    size_t guardSteps = g_current->sequence.size();
    while (guardSteps-- > 0) {
        // Converts 1/60 s units to milliseconds: a rate of 6 gives 100 ms.
        DWORD length = g_current->rates[g_step] * 1000 / 60;
        // Unsigned subtraction gives the right elapsed time even after the tick counter wraps.
        if (now - g_stepStart < length) break;
        // Moves on by the step's length rather than to now, so the remainder counts towards the
        // next step: after 250 ms with 100 ms steps, two steps pass and 50 ms carry over.
        g_stepStart += length;
        g_step = (g_step + 1) % g_current->sequence.size();
    }
    if (now - g_stepStart > 1000) g_stepStart = now;
    applyCursor();
}

void setWindowIcon(SDL_Window* window, HICON icon)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    CursorObject* c = live(icon);
    if (!window || !c || c->frames.empty()) return;
    // Only the first frame is used. SDL keeps its own copy of the icon, so the surface can go
    // right away.
    if (SDL_Surface* s = surfaceOf(c->frames[0])) {
        SDL_SetWindowIcon(window, s);
        SDL_FreeSurface(s);
    }
}

}  // namespace win32user

using namespace win32user;

HCURSOR LoadCursorFromFileA(LPCSTR fileName)
{
    if (!fileName) return nullptr;
    CursorObject* c = loadCursorFile(fileName);
    return c ? adopt(c) : nullptr;
}

HCURSOR LoadCursorFromFileW(LPCWSTR fileName)
{
    if (!fileName) return nullptr;
    CursorObject* c = loadCursorFile(Win32File::utf16ToUtf8(fileName));
    return c ? adopt(c) : nullptr;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    // The arrow is the only predefined cursor offered. SDL video must be running before a system
    // cursor can be created.
    if (name != IDC_ARROW || !ensureVideo()) return nullptr;
    // Created once and shared by all callers; DestroyCursor refuses system cursors, so the handle
    // stays valid.
    static HCURSOR arrow = [] {
        auto c = std::make_unique<CursorObject>();
        c->system = true;
        c->systemCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        c->sequence = {0};
        c->rates = {1};
        return adopt(c.release());
    }();
    return arrow;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    HCURSOR previous = reinterpret_cast<HCURSOR>(g_current);
    CursorObject* c = live(cursor);
    // An unknown handle changes nothing, whereas null is a valid request that removes the cursor
    // and hides the pointer.
    if (cursor && !c) return previous;
    // Setting the same cursor again keeps its step and clock, so repeated calls do not restart the
    // animation.
    if (c != g_current) {
        g_current = c;
        g_step = 0;
        g_stepStart = tickCount();
        g_applied = nullptr;
    }
    // Comes before applyCursor, which does nothing unless the calling thread is the one that
    // started SDL video.
    ensureVideo();
    applyCursor();
    animateCursor();
    return previous;
}

HCURSOR GetCursor()
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    return reinterpret_cast<HCURSOR>(g_current);
}

int ShowCursor(BOOL show)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    // Calls nest: after two hides the count is -2, and one show brings it to -1, still hidden. The
    // pointer returns at 0, provided a cursor is set.
    g_showCount += show ? 1 : -1;
    applyCursor();
    return g_showCount;
}

BOOL DestroyCursor(HCURSOR cursor)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    CursorObject* c = live(cursor);
    // Null, unknown and already destroyed handles fail here, as does the shared system arrow.
    if (!c || c->system) return FALSE;
    if (g_current == c) {
        g_current = nullptr;
        applyCursor();
    }
    for (SDL_Cursor* sc : c->sdlCursors) {
        if (!sc) continue;
        // A later SDL cursor could get the same address; a stale g_applied would then make
        // applyCursor skip setting it.
        if (sc == g_applied) g_applied = nullptr;
        SDL_FreeCursor(sc);
    }
    liveCursors().erase(c);
    delete c;
    return TRUE;
}

HICON LoadIconA(HINSTANCE, LPCSTR name)
{
    return loadIconResource(name, RT_GROUP_ICON, RT_ICON, GetSystemMetrics(SM_CXICON));
}

// Only the width picks the image, with 32 as the default; the height and the load flags are
// ignored, and the image is not rescaled.
HANDLE LoadImageA(HINSTANCE, LPCSTR name, UINT type, int cx, int, UINT)
{
    if (type == IMAGE_ICON) return loadIconResource(name, RT_GROUP_ICON, RT_ICON, cx > 0 ? cx : 32);
    if (type == IMAGE_CURSOR) return loadIconResource(name, RT_GROUP_CURSOR, RT_CURSOR, cx > 0 ? cx : 32);
    return nullptr;
}

BOOL DestroyIcon(HICON icon)
{
    // Icons and cursors are the same kind of object in the same table.
    return DestroyCursor(icon);
}
