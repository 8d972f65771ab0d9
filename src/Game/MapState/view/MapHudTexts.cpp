#include "src/Game/MapState/view/MapHudTexts.h"

#include <array>

#include "foundation/Presentation/BitmapText.h"

namespace {
constexpr int32_t HUD_TEXT_POOL = 0;
// The figures stand over the HUD's pictures (layers 3 and 4) they are written on.
constexpr float HUD_TEXT_DEPTH = 5.0f;
std::array<BitmapText*, MapHudTexts::SLOTS> s_texts{};
}  // namespace

namespace MapHudTexts {

void set(int32_t slot, int32_t font, float x, float y, bool centred, const char* value)
{
    if (slot < 0 || slot >= SLOTS) return;
    BitmapText*& text = s_texts[static_cast<size_t>(slot)];
    if (!text) text = BitmapTextPool::createByFontIndex(font, HUD_TEXT_POOL, HUD_TEXT_DEPTH);
    if (!text) return;
    // Horizontally 0 centres a text on its place, 1 starts it there.
    text->setAlignment(centred ? 0 : 1, 0);
    text->setTextUtf8(value ? value : "");
    text->setPosition(x, y);
    text->setVisible(true);
}

void destroyAll()
{
    for (BitmapText*& text : s_texts) {
        if (text) BitmapTextPool::destroy(text);
        text = nullptr;
    }
}

}  // namespace MapHudTexts
