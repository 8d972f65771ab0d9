// Shared pieces of the map tests: streams over bytes, a zone built from a readable graph and a fake
// sprite layer that records what was made of its sprites.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MapBuilder.h"
#include "engine/core/PMemory.h"
#include "foundation/HIOStream.h"
#include "src/Game/MapState/MapDataFiles.h"
#include "src/Game/MapState/MapServices.h"
#include "src/Game/MapState/ZoneResource.h"

namespace maptest {

// Lets map tests run without asset files or a renderer. Byte vectors, written by hand with the put
// helpers or built from a text graph, are copied into a 16-byte aligned block and read through a
// little-endian stream. The extra byte keeps the allocation nonzero for an empty vector, whose
// data is not copied. On the drawing side, the fake presentation hands out its own records
// disguised as Sprite pointers; the code under test passes them back, and tests cast them again to
// inspect the result.
inline HIOStream streamOver(const std::vector<uint8_t>& bytes)
{
    auto* block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(bytes.size() + 1));
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return HIOStream(block, static_cast<uint32_t>(bytes.size()), byteOrderLittle);
}

inline std::vector<uint8_t> build(const std::string& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed
    // build the test goes on with whatever bytes were produced.
    EXPECT_TRUE(buildMap(source, bytes, error)) << error;
    return bytes;
}

// Little-endian words for hand-made table files.
inline void put16(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); }
// The low half goes first, so 0xABCD0005 is stored as 05 00 CD AB.
inline void put32(std::vector<uint8_t>& out, uint32_t v) { put16(out, v); put16(out, v >> 16); }

// The defaults show what was never set: tableIndex stays -1 for a sprite made from a path, path
// stays empty for one made from a table, and animation is -1 until one is played.
struct FakeSprite {
    std::string path;
    int32_t tableIndex = -1;
    float x = 0, y = 0, depth = 0, width = 100, height = 120, scaleX = 1, scaleY = 1;
    float colour[4] = {1, 1, 1, 1};
    int32_t layer = 0, anchor = -1, animation = -1;
    bool visible = true, flipped = false, attached = false, texture = true, animated = false;
};

class FakePresentation : public MapPresentation {
public:
    // Each record has its own allocation, so the Sprite pointers handed out stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<FakeSprite>> sprites;
    int destroyed = 0;
    // Copied into a sprite when it is made, as is animatedSprites. Set them before the code under
    // test creates its sprites; later changes do not reach existing ones.
    float width = 100;
    bool animatedSprites = false;

    // Valid only for pointers that make() returned. No real Sprite lies behind them, so nothing
    // may dereference one as a Sprite.
    static FakeSprite* of(Sprite* s) { return reinterpret_cast<FakeSprite*>(s); }
    static const FakeSprite* of(const Sprite* s) { return reinterpret_cast<const FakeSprite*>(s); }

    Sprite* make(FakeSprite sprite)
    {
        // Replaces the default width of FakeSprite, while the height keeps its default of 120.
        sprite.width = width;
        sprite.animated = animatedSprites;
        sprites.push_back(std::make_unique<FakeSprite>(sprite));
        return reinterpret_cast<Sprite*>(sprites.back().get());
    }
    Sprite* createSprite(const char* path, float x, float y, int32_t layer) override
    {
        FakeSprite s;
        s.path = path;
        s.x = x;
        s.y = y;
        s.layer = layer;
        return make(s);
    }
    Sprite* createSpriteFromTable(int32_t index, float x, float y, int32_t layer) override
    {
        FakeSprite s;
        s.tableIndex = index;
        s.x = x;
        s.y = y;
        s.layer = layer;
        return make(s);
    }
    // Only counts. The record stays in sprites, so a test can still read it afterwards, and
    // destroying null or the same sprite twice is counted too.
    void destroySprite(Sprite*) override { ++destroyed; }
    bool hasAnimationController(const Sprite* s) override { return s && of(s)->animated; }
    int32_t tableRowOf(const Sprite* s) override { return s ? of(s)->tableIndex : -1; }
    void setAnchor(Sprite* s, int32_t anchor) override { if (s) of(s)->anchor = anchor; }
    void playAnimation(Sprite* s, int32_t a) override { if (s) of(s)->animation = a; }
    // Only the horizontal flip is recorded; the vertical one is dropped.
    void setFlip(Sprite* s, bool x, bool) override { if (s) of(s)->flipped = x; }
    void attachToScene(Sprite* s) override { if (s) of(s)->attached = true; }
    void setVisible(Sprite* s, bool v) override { if (s) of(s)->visible = v; }
    bool hasTexture(const Sprite* s) override { return s && of(s)->texture; }
    float getWidth(const Sprite* s) override { return s ? of(s)->width : 0.0f; }
    void setPosition(Sprite* s, float x, float y, float depth) override
    {
        if (!s) return;
        of(s)->x = x;
        of(s)->y = y;
        of(s)->depth = depth;
    }
    float getX(const Sprite* s) override { return s ? of(s)->x : 0.0f; }
    float getY(const Sprite* s) override { return s ? of(s)->y : 0.0f; }
    float getHeight(const Sprite* s) override { return s ? of(s)->height : 0.0f; }
    bool isVisible(const Sprite* s) override { return s && of(s)->visible; }
    int32_t getAnimation(const Sprite* s) override { return s ? of(s)->animation : -1; }
    void setLayer(Sprite* s, int32_t layer) override { if (s) of(s)->layer = layer; }
    void setScale(Sprite* s, float sx, float sy) override
    {
        if (!s) return;
        // The sign is kept apart in flipped: -2 is stored as scaleX 2 with flipped true, and
        // getScaleX puts them together as -2 again. A scale of zero or more therefore also undoes
        // an earlier setFlip.
        of(s)->scaleX = sx < 0 ? -sx : sx;
        of(s)->flipped = sx < 0;
        of(s)->scaleY = sy;
    }
    float getScaleX(const Sprite* s) override { return s ? (of(s)->flipped ? -of(s)->scaleX : of(s)->scaleX) : 1.0f; }
    float getScaleY(const Sprite* s) override { return s ? of(s)->scaleY : 1.0f; }
    void setColour(Sprite* s, float r, float g, float b, float a) override
    {
        if (!s) return;
        FakeSprite* f = of(s);
        f->colour[0] = r;
        f->colour[1] = g;
        f->colour[2] = b;
        f->colour[3] = a;
    }
    void getColour(const Sprite* s, float rgba[4]) override
    {
        // Null reads as opaque white, so all four values are written in either case.
        for (int i = 0; i < 4; ++i) rgba[i] = s ? of(s)->colour[i] : 1.0f;
    }
    // The rectangle of a bottom-centre anchored sprite.
    bool containsPoint(const Sprite* s, float x, float y) override
    {
        if (!s) return false;
        const FakeSprite* f = of(s);
        // Edges count as inside. At 300,400 with size 100 by 120 the hit area is x 250 to 350 and
        // y 280 to 400, since y grows downwards. Scale and visibility play no part.
        return x >= f->x - f->width / 2 && x <= f->x + f->width / 2 && y >= f->y - f->height && y <= f->y;
    }
};

// The graph most map tests walk:
//
//   0 --- 1 --- 2          3 is a gold node (amount 50) below 1; 4 stands alone.
//         |
//         3
inline const char* kSmallMap =
    "node 0 100 100 right=1\n"
    "node 1 300 100 left=0 right=2 down=3\n"
    "node 2 500 120 left=1\n"
    "node 3 300 400 kind=1 params=1,2,3,50 encounter=0x2B depth=900 focus=1 up=1\n"
    "node 4 900 900\n"
    "edge 0 1 100,100 200,100 300,100\n"
    "edge 1 2 300,100 500,120\n"
    "edge 3 1 300,400 310,250 300,100\n"
    "group\n"
    "decor maps/forest/tree 10 20 2\n"
    "decor sprites/a/b 30 40 3\n"
    "group\n"
    "decor Other/Thing 1 2 0\n"
    "nodedecor 3 1\n";

// A portrait table whose row i names dialogue sprite 600 + i and menu sprite 700 + i.
inline std::vector<uint8_t> testPortraitTable()
{
    std::vector<uint8_t> table;
    // Each row takes six bytes, three 16-bit words, so row 2 starts at byte 12 and holds 602,
    // 0xFFFF and 702. The separate 600 and 700 ranges show which column a value came from.
    for (int i = 0; i < PORTRAIT_COUNT; ++i) {
        put16(table, static_cast<uint32_t>(600 + i));
        // The cast gives 0xFFFFFFFF and put16 keeps the low half, FF FF, which is -1 when read as
        // a signed 16-bit word.
        put16(table, static_cast<uint32_t>(-1));
        put16(table, static_cast<uint32_t>(700 + i));
    }
    return table;
}

}  // namespace maptest
