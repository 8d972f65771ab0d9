// The user's settings: monitor, screen size, full screen and the two volumes, kept as texts under
// fixed keys and stored in "userconfig.cfg" in the working directory (one "KEY = value" line each,
// CRLF line ends, one byte per character). There is no other configuration store.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class UserConfig {
public:
    // Value types; only whether a key has one matters (a key is known when it has a type).
    enum Type : int32_t { TYPE_TEXT = 0, TYPE_BOOL = 1, TYPE_INT = 2, TYPE_FLOAT = 3 };

    static const char16_t* const MONITOR_ID;
    static const char16_t* const SCREEN_WIDTH;
    static const char16_t* const SCREEN_HEIGHT;
    static const char16_t* const FULLSCREEN;
    static const char16_t* const VOLUME_SFX;
    static const char16_t* const VOLUME_MUSIC;
    static const char* const FILE_NAME;

    static UserConfig* createInstance();
    // Creates the instance on first use.
    static UserConfig* getInstance();
    static void destroyInstance();

    UserConfig();

    void setDefaults();
    void setType(const std::u16string& key, int32_t type);
    bool hasKey(const std::u16string& key) const;

    void setString(const std::u16string& key, const std::u16string& value);
    void setInt(const std::u16string& key, int32_t value);
    void setFloat(const std::u16string& key, float value);
    void setBool(const std::u16string& key, bool value);

    // Empty for unknown keys and for known keys without a value.
    std::u16string getString(const std::u16string& key) const;
    // 0 for unknown keys and for values that do not start with a number.
    int32_t getInt(const std::u16string& key) const;
    float getFloat(const std::u16string& key) const;
    // True only for a known key whose value is exactly "true".
    bool getBool(const std::u16string& key) const;

    // False when the file cannot be opened; what the file does not hold (or holds in a form the
    // key's type cannot read) keeps its previous value.
    bool load();
    // An unwritable file is not reported.
    void save() const;

    // load(), then the six values whatever the load's result; returns the load's result.
    bool getAll(std::u16string* monitor, int32_t* width, int32_t* height, bool* fullScreen, float* volumeSfx,
                float* volumeMusic);
    // Stores the six values, then save().
    void setAll(const std::u16string& monitor, int32_t width, int32_t height, bool fullScreen, float volumeSfx,
                float volumeMusic);

private:
    bool acceptsValue(const std::u16string& key, std::u16string* value) const;

    std::map<std::u16string, int32_t> m_types;
    std::map<std::u16string, std::u16string> m_values;
    std::u16string m_keys[6];
};

// Leading blanks are skipped, then the longest decimal number is read and the rest ignored; text
// that does not start with a number (or an integer outside 32 bits) gives 0. `ok` (optional) tells
// whether a number was found.
int32_t wideToInt(const std::u16string& text, bool* ok = nullptr);
float wideToFloat(const std::u16string& text, bool* ok = nullptr);
