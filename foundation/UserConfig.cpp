/*
 * Keeps the user's settings as text in a map, next to a second map that gives each known key its
 * type. Typed setters format into text and typed getters parse it back, so the file and memory
 * share one representation. The constructor registers the keys and default volumes; load then
 * overlays the lines of the file that name a known key and carry a readable value, and save writes
 * every registered key. getAll and setAll join these steps for callers that want all settings at
 * once.
 */
#include "UserConfig.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "FileAccess.h"

const char16_t* const UserConfig::MONITOR_ID = u"MONITOR_ID";
const char16_t* const UserConfig::SCREEN_WIDTH = u"SCREEN_WIDTH";
const char16_t* const UserConfig::SCREEN_HEIGHT = u"SCREEN_HEIGHT";
const char16_t* const UserConfig::FULLSCREEN = u"FULLSCREEN";
const char16_t* const UserConfig::VOLUME_SFX = u"VOLUME_SFX";
const char16_t* const UserConfig::VOLUME_MUSIC = u"VOLUME_MUSIC";
const char* const UserConfig::FILE_NAME = "userconfig.cfg";

namespace {

// Owned here. It is made on first use, and after destroyInstance the next request builds a new one
// that holds only defaults.
UserConfig* g_instance = nullptr;

// No setting is anywhere near this long; longer lines are damage and only their start is kept, so a
// hostile file cannot make one line take the memory of the whole file.
constexpr size_t kMaxLineLength = 1024;

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool isLeadingSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The ASCII text of the longest decimal number at the start of `text` (after blanks); empty when
// there is none. Only plain decimal forms count: no "inf", "nan" or hexadecimal.
std::string numberPrefix(const std::u16string& text, bool allowFraction)
{
    size_t i = 0;
    while (i < text.size() && isLeadingSpace(text[i])) ++i;
    std::string out;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        // A plus sign is skipped but not copied, because std::from_chars rejects it.
        if (text[i] == u'-') out.push_back('-');
        ++i;
    }
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        out.push_back(static_cast<char>(text[i++]));
        ++digits;
    }
    if (allowFraction && i < text.size() && text[i] == u'.') {
        size_t j = i + 1;
        std::string fraction = ".";
        while (j < text.size() && isDigit(text[j])) {
            fraction.push_back(static_cast<char>(text[j++]));
            ++digits;
        }
        // A point needs a digit on at least one side: "5." and ".5" pass, a lone "." does not.
        if (digits > 0) {
            out += fraction;
            i = j;
        }
    }
    if (digits == 0) return {};
    if (allowFraction && i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) exponent.push_back(static_cast<char>(text[j++]));
        const size_t first = j;
        while (j < text.size() && isDigit(text[j])) exponent.push_back(static_cast<char>(text[j++]));
        // An exponent without digits is dropped and the number before it kept: "2e" gives "2",
        // while "1.5e+3x" gives "1.5e+3".
        if (j > first) out += exponent;
    }
    return out;
}

std::u16string widen(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    // Going through unsigned char prevents sign extension where char is signed: byte 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

// One byte per character, as the file stores it; characters above 255 cannot be stored.
std::string narrow(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(static_cast<char>(c <= 0xFF ? c : u'?'));
    return out;
}

std::u16string formatFloat(float value)
{
    char buffer[32];
    // std::to_chars ignores the locale, so the decimal point stays a point and the parser can read
    // it back. Six significant digits turn 0.1f into "0.1" and 1.0f into "1". Results as long as
    // "-1.17549e-38" fit the buffer easily, so the error code is not tested.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return widen(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

// The array must have room for six entries.
void installDefaultKeys(std::u16string* keys)
{
    keys[0] = UserConfig::MONITOR_ID;
    keys[1] = UserConfig::SCREEN_WIDTH;
    keys[2] = UserConfig::SCREEN_HEIGHT;
    keys[3] = UserConfig::FULLSCREEN;
    keys[4] = UserConfig::VOLUME_SFX;
    keys[5] = UserConfig::VOLUME_MUSIC;
}

}  // namespace

// Reads the leading integer and ignores what follows: "1920x" gives 1920 and "12.9" gives 12. Text
// without a number, or one outside int32_t such as "99999999999", gives 0 with ok false, so ok is
// what tells a failure from a real 0.
int32_t wideToInt(const std::u16string& text, bool* ok)
{
    const std::string number = numberPrefix(text, false);
    int32_t value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    const bool parsed = !number.empty() && result.ec == std::errc();
    if (ok) *ok = parsed;
    return parsed ? value : 0;
}

// Works like wideToInt but takes a fraction and an exponent. A number too large for float, such as
// "1e99", fails and gives 0.
float wideToFloat(const std::u16string& text, bool* ok)
{
    const std::string number = numberPrefix(text, true);
    float value = 0.0f;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    const bool parsed = !number.empty() && result.ec == std::errc() && std::isfinite(value);
    if (ok) *ok = parsed;
    return parsed ? value : 0.0f;
}

// ---- the instance -------------------------------------------------------------------------------------------

UserConfig* UserConfig::createInstance()
{
    if (!g_instance) g_instance = new UserConfig;
    return g_instance;
}

UserConfig* UserConfig::getInstance() { return createInstance(); }

void UserConfig::destroyInstance()
{
    // Pointers handed out by getInstance dangle from here on.
    delete g_instance;
    g_instance = nullptr;
}

UserConfig::UserConfig() { setDefaults(); }

void UserConfig::setDefaults()
{
    // Only the volumes receive a value below. The other keys are merely registered, so until they
    // are set they read as empty text, 0 or false. A repeated call would likewise leave their
    // current values alone.
    installDefaultKeys(m_keys);
    setType(MONITOR_ID, TYPE_TEXT);
    setType(SCREEN_WIDTH, TYPE_INT);
    setType(SCREEN_HEIGHT, TYPE_INT);
    setType(FULLSCREEN, TYPE_BOOL);
    setType(VOLUME_SFX, TYPE_FLOAT);
    setType(VOLUME_MUSIC, TYPE_FLOAT);
    setFloat(VOLUME_SFX, 1.0f);
    setFloat(VOLUME_MUSIC, 1.0f);
}

// Registering a type is what makes a key known: getters, load and save all go by m_types.
void UserConfig::setType(const std::u16string& key, int32_t type) { m_types[key] = type; }

bool UserConfig::hasKey(const std::u16string& key) const { return m_types.count(key) != 0; }

// ---- values --------------------------------------------------------------------------------------------------

void UserConfig::setString(const std::u16string& key, const std::u16string& value) { m_values[key] = value; }

void UserConfig::setInt(const std::u16string& key, int32_t value) { setString(key, widen(std::to_string(value))); }

void UserConfig::setFloat(const std::u16string& key, float value) { setString(key, formatFloat(value)); }

void UserConfig::setBool(const std::u16string& key, bool value) { setString(key, value ? u"true" : u"false"); }

std::u16string UserConfig::getString(const std::u16string& key) const
{
    // A value stored under an unregistered key stays in the map but reads as empty.
    if (!hasKey(key)) return {};
    const auto found = m_values.find(key);
    return found == m_values.end() ? std::u16string() : found->second;
}

// Stored text that is no integer reads as 0, the same as an unknown key.
int32_t UserConfig::getInt(const std::u16string& key) const { return hasKey(key) ? wideToInt(getString(key)) : 0; }

float UserConfig::getFloat(const std::u16string& key) const
{
    return hasKey(key) ? wideToFloat(getString(key)) : 0.0f;
}

// The match is exact: "TRUE" or "1" reads as false.
bool UserConfig::getBool(const std::u16string& key) const { return hasKey(key) && getString(key) == u"true"; }

// ---- the file ------------------------------------------------------------------------------------------------

// Whether a value read from the file can be stored for the key. A value the key's type cannot read
// would otherwise replace a good default by 0 (a silent game at a volume of "abc"). A volume outside
// 0..1 is kept as written: it is clamped where it is applied.
bool UserConfig::acceptsValue(const std::u16string& key, std::u16string* value) const
{
    // A tab is let through; other control characters reject the value for every type, text
    // included.
    for (char16_t c : *value)
        if (c < 0x20 && c != u'\t') return false;   // binary bytes: not a value anybody wrote
    // at() throws for an unknown key, so the caller has to test hasKey first, as load does.
    const int32_t type = m_types.at(key);
    bool ok = true;
    if (type == TYPE_INT) {
        // Only ok matters here. A readable start is enough, so "1920x" is accepted and stored
        // unchanged.
        wideToInt(*value, &ok);
    } else if (type == TYPE_BOOL) {
        ok = *value == u"true" || *value == u"false";
    } else if (type == TYPE_FLOAT) {
        wideToFloat(*value, &ok);
    }
    return ok;
}

// Returns whether the file could be opened, not whether any line was accepted. Keys that the file
// omits or gives an unreadable value keep what they had.
bool UserConfig::load()
{
    FILE* file = std::fopen(FILE_NAME, "rb");
    if (!file) return false;
    std::string line;
    // Handles the collected line and empties it for the next one. "SCREEN_WIDTH = 1280 = x" stores
    // "1280" under SCREEN_WIDTH.
    auto takeLine = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();   // CRLF line ends
        const std::u16string text = widen(line);
        line.clear();
        // Tokenised at "=": leading separators skipped, the key up to the next one, the value up to
        // the one after (anything past a second "=" is lost).
        const size_t start = text.find_first_not_of(u'=');
        if (start == std::u16string::npos) return;
        const size_t keyEnd = text.find(u'=', start);
        if (keyEnd == std::u16string::npos) return;
        const size_t valueStart = text.find_first_not_of(u'=', keyEnd);
        // Nothing but separators follows the key, as in "FULLSCREEN=", so the current value stays.
        if (valueStart == std::u16string::npos) return;
        const size_t valueEnd = text.find(u'=', valueStart);
        const std::u16string key = trimBlanks(text.substr(start, keyEnd - start));
        std::u16string value =
            trimBlanks(text.substr(valueStart, valueEnd == std::u16string::npos ? std::u16string::npos
                                                                                 : valueEnd - valueStart));
        // An empty value is skipped too. save writes one for a setting that has no value, and
        // reading it back must not count as a setting.
        if (key.empty() || value.empty() || !hasKey(key)) return;
        if (acceptsValue(key, &value)) setString(key, value);
    };
    // An int, so that EOF stays distinct from a byte 0xFF.
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            takeLine();
        } else if (line.size() < kMaxLineLength) {
            line.push_back(static_cast<char>(c));
        }
    }
    // The last line may end without a line feed.
    if (!line.empty()) takeLine();
    std::fclose(file);
    return true;
}

void UserConfig::save() const
{
    // Opening empties the old file, so lines with unknown keys are lost on saving. Binary mode
    // keeps the "\r\n" below as written.
    FILE* file = std::fopen(FILE_NAME, "wb");
    if (!file) return;
    // Walks the types, not the values, so keys without a value appear in the file as well.
    for (const auto& entry : m_types) {
        const std::string line = narrow(entry.first) + " = " + narrow(getString(entry.first)) + "\r\n";
        std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);
}

bool UserConfig::getAll(std::u16string* monitor, int32_t* width, int32_t* height, bool* fullScreen, float* volumeSfx,
                        float* volumeMusic)
{
    // Reading comes first, so accepted values from the file replace unsaved ones in memory.
    // Without a file the outputs get the values held so far, at first the defaults, and the result
    // is false. Null outputs are skipped.
    const bool loaded = load();
    if (monitor) *monitor = getString(MONITOR_ID);
    if (width) *width = getInt(SCREEN_WIDTH);
    if (height) *height = getInt(SCREEN_HEIGHT);
    if (fullScreen) *fullScreen = getBool(FULLSCREEN);
    if (volumeSfx) *volumeSfx = getFloat(VOLUME_SFX);
    if (volumeMusic) *volumeMusic = getFloat(VOLUME_MUSIC);
    return loaded;
}

void UserConfig::setAll(const std::u16string& monitor, int32_t width, int32_t height, bool fullScreen, float volumeSfx,
                        float volumeMusic)
{
    setString(MONITOR_ID, monitor);
    setInt(SCREEN_WIDTH, width);
    setInt(SCREEN_HEIGHT, height);
    setBool(FULLSCREEN, fullScreen);
    setFloat(VOLUME_SFX, volumeSfx);
    setFloat(VOLUME_MUSIC, volumeMusic);
    // Written at once. A file that cannot be opened is not reported, and the new values then
    // remain in memory only.
    save();
}
