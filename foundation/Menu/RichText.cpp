/*
 * Turns the data text of a binding into what a window shows. The build function cuts the text at
 * the bars and passes the items in order to showItem, which handles fonts and sprites directly and
 * gets the text of the rest from resolveItemText. Stat items go through the resolver installed
 * with setTextVariableResolver, and their key then decides whether the answer is a sprite, a bar
 * fill, an animation number or plain text. The installed resolver is the one piece of shared
 * state, kept in an atomic pointer.
 */
#include "RichText.h"

#include <CEGUI/CEGUI.h>

#include <atomic>
#include <cstdlib>

#include "IMenuState.h"
#include "TextVariables.h"
#include "foundation/GuiLock.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Sprite.h"

namespace {

std::atomic<RichText::TextVariableResolver> g_resolver{nullptr};

const char* const ITEM_SEPARATOR = "|";
const char* const KIND_SEPARATOR = "::";

bool isTextWindow(const CEGUI::Window* window)
{
    const CEGUI::String& type = window->getType();
    return type == "taharezlook/LineText" || type == "taharezlook/StaticText";
}

void playOnSprite(CEGUI::Window* window, int32_t animation)
{
    if (Sprite* sprite = IMenuState::findWindowSprite(window)) sprite->playAnimation(animation);
}

// An empty name drops the window's own font, so CEGUI falls back to its default. An undefined name
// leaves the font as it was, because FontManager::get would throw for it.
void setFontByName(CEGUI::Window* window, const std::string& name)
{
    if (name.empty()) {
        window->setFont(static_cast<const CEGUI::Font*>(nullptr));
        return;
    }
    const CEGUI::String fontName(reinterpret_cast<const CEGUI::utf8*>(name.c_str()));
    CEGUI::FontManager& fonts = CEGUI::FontManager::getSingleton();
    if (fonts.isDefined(fontName)) window->setFont(&fonts.get(fontName));
}

void showItem(CEGUI::Window* window, const std::string& item, const std::string& handle)
{
    namespace TV = TextVariable;
    const std::string kind = RichText::itemKind(item);
    const std::string value = RichText::itemValue(item);
    if (kind == "Font") {
        setFontByName(window, value);
        return;
    }
    if (kind == "Sprite") {
        if (value.find('+') == std::string::npos) return;
        IMenuState::attachSprite(window, RichText::spritePath(value).c_str(), IMenuState::DEPTH_BY_WINDOW);
        // For a sprite item the handle is not a subject but the number of the animation to play,
        // so it must come after the attach.
        if (!handle.empty()) playOnSprite(window, RichText::readInteger(handle));
        return;
    }
    const std::u16string text = RichText::resolveItemText(item, handle, window);
    const bool stat = kind == "Stat";
    if (stat) {
        const std::string narrow = Utf8::fromWide(text);
        // The portrait answer is a group+name key, not a row number, so it goes through
        // spritePath. Answers shorter than two characters skip this branch.
        if (value == TV::HERO_VICTORY_PORTRAIT && text.size() > 1) {
            IMenuState::attachSprite(window, RichText::spritePath(narrow).c_str(), IMenuState::DEPTH_BY_WINDOW);
            return;
        }
        if (value == TV::UNIT_SPRITE && text.size() > 1) {
            IMenuState::attachSpriteByIndex(window, RichText::readInteger(narrow), IMenuState::DEPTH_BY_WINDOW);
            return;
        }
        if (value == TV::HERO_INTRO_PORTRAIT || value == TV::ENEMY_INTRO_PORTRAIT) {
            IMenuState::attachSpriteByIndex(window, RichText::readInteger(narrow), IMenuState::DEPTH_BY_WINDOW);
            return;
        }
    }
    // From here the window's type decides: text windows show any answer as text, while the bar and
    // size icon keys act on other windows only.
    if (isTextWindow(window)) {
        IMenuState::createWindowText(window, text);
    } else if (stat && value == TV::UNIT_XP_BAR) {
        if (auto* bar = dynamic_cast<CEGUI::ProgressBar*>(window))
            bar->setProgress(std::strtof(Utf8::fromWide(text).c_str(), nullptr));
    } else if (stat && value == TV::UNIT_SIZE_ICON) {
        playOnSprite(window, RichText::readInteger(Utf8::fromWide(text)));
    }
}

} // namespace

namespace Utf8 {

std::string encode(uint32_t c)
{
    std::string bytes;
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
        // Example: 0x20AC splits into 0x2, 0x02 and 0x2C, giving the bytes E2 82 AC.
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    return bytes;
}

std::string fromWide(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        if (unit == 0) break;
        bytes += encode(unit);
    }
    return bytes;
}

} // namespace Utf8

namespace RichText {

void setTextVariableResolver(TextVariableResolver resolver) { g_resolver.store(resolver); }

int32_t readInteger(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// An item without the separator is all kind and has an empty value, so a bare Font resets the
// window's font.
std::string itemKind(const std::string& item)
{
    const size_t at = item.find(KIND_SEPARATOR);
    return at == std::string::npos ? item : item.substr(0, at);
}

std::string itemValue(const std::string& item)
{
    const size_t at = item.find(KIND_SEPARATOR);
    // Skips the two characters of the separator. Only the first one splits, so a value may contain
    // another.
    return at == std::string::npos ? std::string() : item.substr(at + 2);
}

bool isPlainPathPart(const std::string& part)
{
    return part.find_first_of("/\\:") == std::string::npos && part.find("..") == std::string::npos;
}

// Example: menu_common+backbutton becomes res/sprites/menu_common/sprite_backbutton/sprite.dds.
// Only the first plus splits, and only ASCII letters are lowered.
std::string spritePath(const std::string& spriteName)
{
    const size_t plus = spriteName.find('+');
    if (plus == std::string::npos) return std::string();
    // Sprite names come from data files: they name a folder of the sprite tree, never another place.
    if (!isPlainPathPart(spriteName)) return std::string();
    std::string path =
        "res/sprites/" + spriteName.substr(0, plus) + "/sprite_" + spriteName.substr(plus + 1) + "/sprite.dds";
    for (char& c : path)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return path;
}

std::u16string resolveItemText(const std::string& item, const std::string& handle, CEGUI::Window* window)
{
    const std::string kind = itemKind(item);
    if (kind == "Locale") return Locale::getString(3, readInteger(itemValue(item)));
    if (kind == "Stat") {
        std::u16string text;
        // The pointer is loaded once, so a resolver cleared meanwhile cannot turn null between the
        // test and the call.
        if (TextVariableResolver resolver = g_resolver.load())
            resolver(handle.c_str(), itemValue(item).c_str(), text, window);
        return text;
    }
    return Utf8::toWide(item.c_str());
}

void build(CEGUI::Window* window, const std::string& data, const std::string& handle)
{
    if (!window) return;
    GuiLock lock;
    size_t start = 0;
    for (;;) {
        // Example: in Locale::12|Font::x the bar is at 10, so the first item takes 10 characters
        // and the next starts at 11. A trailing bar leaves start equal to the length, which substr
        // accepts and answers with an empty item.
        const size_t end = data.find(ITEM_SEPARATOR, start);
        const std::string item = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (item.empty()) {
            // Only an empty first item clears the text; a later one just ends the list and keeps
            // what was shown.
            if (start == 0) window->setText("");
            return;
        }
        showItem(window, item, handle);
        if (end == std::string::npos) return;
        start = end + 1;
    }
}

} // namespace RichText
