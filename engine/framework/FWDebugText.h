// The framework's debug-text overlay: up to 128 timed lines drawn bottom-up through a replaceable
// font renderer. This program embeds the null renderer, so the overlay is never visible.
#pragma once

#include <cstdint>

class FWDebugFontRenderer {
public:
    // Constructing one makes it the framework's debug font renderer.
    FWDebugFontRenderer();
    virtual ~FWDebugFontRenderer();
    virtual void initialise() = 0;
    virtual void release() = 0;
    virtual void begin(float red, float green, float blue, float alpha) = 0;
    // Positions x, y, z per vertex in -1..1 (y up), texture coordinates u, v, colours r, g, b, a.
    virtual void draw(const float* positions, const float* textureCoordinates, const float* colours,
                      uint32_t vertexCount) = 0;
    virtual void end() = 0;

    static FWDebugFontRenderer* current();
};

class FWNullDebugFontRenderer : public FWDebugFontRenderer {
public:
    void initialise() override {}
    void release() override {}
    void begin(float, float, float, float) override {}
    void draw(const float*, const float*, const float*, uint32_t) override {}
    void end() override {}
};

class FWDebugText {
public:
    static constexpr int32_t LINE_COUNT = 128;
    static constexpr int32_t LINE_LENGTH = 256;
    static constexpr int32_t BATCH_CHARACTERS = 256;

    struct Line {
        char text[LINE_LENGTH];
        int64_t start;      // counter value when the line was added
        bool active;
        int32_t width;
        int32_t height;
    };

    static void init();
    static void clear();
    // Lines whose age reached the lifetime become inactive.
    static void expire();
    static void relayout(int32_t screenWidth, int32_t screenHeight);
    static void draw();
    static void shutdown();
    // Adds a line (cut to 255 characters) at the write index.
    static void addLine(const char* text);

    // Lays out one line at (x, y) pixels from the top left with the given alpha.
    static void drawLine(const char* text, int32_t x, int32_t y, float alpha);
    static void measureLine(const char* text, int32_t* width, int32_t* height);

    static Line lines[LINE_COUNT];
    static int32_t writeIndex;
    static float lifetime;
    static bool enabled;
    static int32_t screenWidth;
    static int32_t screenHeight;
    static int32_t marginLeft, marginRight, marginTop, marginBottom;
    static float colour[4];
};
