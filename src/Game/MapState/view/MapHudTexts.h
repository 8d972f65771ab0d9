// The map HUD's numbers in bitmap fonts, one text per HUD text slot, in the HUD scene. Apart from
// the host: the text pools' headers and the map's share a template name.
#pragma once

#include <cstdint>

namespace MapHudTexts {
constexpr int32_t SLOTS = 16;
// Made on first use in the font-table entry; a slot outside 0..SLOTS-1 or a missing font shows nothing.
void set(int32_t slot, int32_t font, float x, float y, bool centred, const char* value);
void destroyAll();
}  // namespace MapHudTexts
