// The full-screen text layer drawn above everything: up to 256 glyph quads of one bitmap font,
// laid out again every frame from the shared overlay text (loading tips, subtitles).
#pragma once

#include <cstdint>

#include "OverlayLayer.h"
#include "foundation/GameStateMachine/LoadingScreen.h"

class BitmapFont;
struct Quad;

class TextOverlayScreen : public StateTextOverlay {
public:
    static constexpr int32_t GLYPHS = 256;
    static constexpr int32_t FONT_INDEX = 34;

    explicit TextOverlayScreen(ZEMA::PRenderInterface* renderInterface);
    ~TextOverlayScreen() override;

    void update() override;
    void render(ZEMA::PRenderInterface* renderInterface) override;

    int32_t visibleGlyphs() const;
    const Quad* glyph(int32_t index) const { return quads[index]; }
    float gainAlpha() const { return alpha; }

private:
    void hideGlyph(Quad* quad);

    OverlayLayer layer;
    ZEMA::PTexture* fontTexture = nullptr;
    Quad* quads[GLYPHS] = {};
    BitmapFont* font = nullptr;
    float alpha = 1.0f;
};
