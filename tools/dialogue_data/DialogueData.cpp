#include "DialogueData.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace dialoguedata {
namespace {

constexpr int32_t kPortraitCount = 154;
constexpr int32_t kDialogueRowCount = 74;
constexpr int32_t kFirstDialogueRow = 608;

struct Colour {
    uint8_t r, g, b, a;
};

Picture blank(uint32_t width, uint32_t height)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.assign(size_t(width) * height * 4, 0);
    return p;
}

void put(Picture& p, uint32_t x, uint32_t y, Colour c)
{
    uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
    px[0] = c.r;
    px[1] = c.g;
    px[2] = c.b;
    px[3] = c.a;
}

// A filled rectangle with a border of `border` texels in another colour.
Picture framed(uint32_t width, uint32_t height, uint32_t border, Colour fill, Colour edge)
{
    Picture p = blank(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool onEdge = x < border || y < border || x >= width - border || y >= height - border;
            put(p, x, y, onEdge ? edge : fill);
        }
    return p;
}

Picture arrow(bool up)
{
    Picture p = blank(48, 32);
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint32_t row = up ? y : p.height - 1 - y;
        const uint32_t half = row * 24 / p.height;
        for (uint32_t x = 24 - half; x < 24 + half; ++x) put(p, x, y, {235, 210, 140, 255});
    }
    return p;
}

// A bust on a coloured ground: head and shoulders, so that a slide shows which side is which.
Picture portrait(uint32_t seed)
{
    const uint32_t w = 360, h = 600;
    const Colour ground{uint8_t(60 + (seed * 67u) % 140u), uint8_t(60 + (seed * 43u) % 140u),
                        uint8_t(80 + (seed * 29u) % 140u), 255};
    const Colour figure{30, 28, 36, 255};
    Picture p = framed(w, h, 6, ground, {20, 20, 24, 255});
    const float headX = w / 2.0f, headY = h * 0.38f, headR = w * 0.2f;
    for (uint32_t y = 6; y < h - 6; ++y)
        for (uint32_t x = 6; x < w - 6; ++x) {
            const float dx = float(x) - headX, dy = float(y) - headY;
            const bool head = dx * dx + dy * dy <= headR * headR;
            const float top = h * 0.62f;
            const bool body = float(y) >= top && std::fabs(dx) <= w * 0.18f + (float(y) - top) * 0.6f;
            if (head || body) put(p, x, y, figure);
        }
    return p;
}

} // namespace

bool shapeByName(const std::string& name, Shape* shape)
{
    static const std::pair<const char*, Shape> kNames[] = {
        {"box", Shape::Box},           {"plate_end", Shape::PlateEnd},       {"plate_middle", Shape::PlateMiddle},
        {"arrow_up", Shape::ArrowUp},  {"arrow_down", Shape::ArrowDown},     {"digit_frame", Shape::DigitFrame},
        {"portrait", Shape::Portrait},
    };
    for (const auto& entry : kNames)
        if (name == entry.first) {
            *shape = entry.second;
            return true;
        }
    return false;
}

Picture paint(Shape shape, uint32_t seed)
{
    switch (shape) {
    case Shape::Box:
        return framed(1600, 300, 6, {24, 30, 48, 225}, {200, 180, 120, 255});
    case Shape::PlateEnd:
        return framed(20, 56, 4, {90, 60, 40, 240}, {200, 180, 120, 255});
    case Shape::PlateMiddle: {
        Picture p = framed(8, 56, 4, {90, 60, 40, 240}, {200, 180, 120, 255});
        // Only the top and bottom edges: the piece is stretched between the two ends.
        for (uint32_t y = 4; y < 52; ++y)
            for (uint32_t x = 0; x < 8; ++x) put(p, x, y, {90, 60, 40, 240});
        return p;
    }
    case Shape::ArrowUp:
        return arrow(true);
    case Shape::ArrowDown:
        return arrow(false);
    case Shape::DigitFrame:
        return framed(100, 120, 5, {24, 30, 48, 200}, {200, 180, 120, 255});
    case Shape::Portrait:
        return portrait(seed);
    }
    return {};
}

std::vector<uint8_t> portraitTable()
{
    std::vector<uint8_t> bytes;
    auto word = [&bytes](int32_t value) {
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(value));
        bytes.push_back(uint8_t(v & 0xFF));
        bytes.push_back(uint8_t(v >> 8));
    };
    for (int32_t p = 0; p < kPortraitCount; ++p) {
        word(p < kDialogueRowCount ? kFirstDialogueRow + p : -1);
        word(-1);
        word(-1);
    }
    return bytes;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

} // namespace dialoguedata
