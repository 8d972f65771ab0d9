// What a binding file's "data" text puts on a window: items separated by "|" (the list ends at the
// first empty item), each "kind::value": "Locale::<id>" a localized string of group 3, "Stat::<key>"
// a text variable for the binding's handle, "Sprite::<group>+<name>" a sprite, "Font::<name>" the
// window's GUI font; anything else is shown as it stands (UTF-8).
#pragma once

#include <cstdint>
#include <string>

namespace CEGUI { class Window; }

namespace Utf8 {
// One code point: 1 byte below 0x80, 2 below 0x800, 3 up to 0xFFFF; above 0xFFFF nothing.
std::string encode(uint32_t codePoint);
// Each 16-bit unit encoded by itself up to the first 0 unit (a surrogate pair gives two 3-byte
// sequences, as the text layers expect).
std::string fromWide(const std::u16string& text);
}

namespace RichText {

// (handle, key, output, bound window or null) -> writes the key's value for the handle's subject.
using TextVariableResolver = void (*)(const char* handle, const char* key, std::u16string& output,
                                      CEGUI::Window* window);
void setTextVariableResolver(TextVariableResolver resolver);

// Fills the window from its data text: bitmap text on text windows, sprites and their animation,
// a progress bar's fill, the GUI font. Data beginning with "|" (or empty) only clears the window's
// GUI text.
void build(CEGUI::Window* window, const std::string& data, const std::string& handle);
// The wide text of one item; keys the resolver does not know give the empty text.
std::u16string resolveItemText(const std::string& item, const std::string& handle, CEGUI::Window* window);
// The halves of an item around its first "::".
std::string itemKind(const std::string& item);
std::string itemValue(const std::string& item);
// "res/sprites/<group>/sprite_<name>/sprite.dds" of a "group+name" sprite name, letters lowered;
// the empty path without a "+", and for a name that would leave its folder ("/", "\\",
// ":" or "..").
std::string spritePath(const std::string& spriteName);
// True for a file or folder name that stays where it is put: no separator, drive colon or "..".
bool isPlainPathPart(const std::string& part);

// A decimal integer from the leading characters; text that is no number reads as 0.
int32_t readInteger(const std::string& text);

} // namespace RichText
