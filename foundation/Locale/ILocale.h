// Localized strings: wide (UTF-16) texts addressed by a group and an id, loaded per language from
// "res/locales/<file id>.<language suffix>" into five fixed slots, one file per slot.
#pragma once

#include <cstdint>
#include <string>

namespace LocaleTypes {
constexpr int32_t NUM_GROUPS = 5;
}
constexpr int32_t NUM_LANGUAGES = 8;

// The string-file layout (little-endian): int32 unit count U, int32 string count N, N uint16
// offsets (in units from the start of the text), then U UTF-16 units, every string ending in 0.
class Locale {
public:
    // Per group: the most strings and UTF-16 units a file of that group may hold.
    static constexpr int32_t STRING_CAPACITY[LocaleTypes::NUM_GROUPS] = {858, 374, 60, 48, 40};
    static constexpr int32_t UNIT_CAPACITY[LocaleTypes::NUM_GROUPS] = {24666, 29364, 708, 2804, 2542};

    static void setInitialised();
    static bool isInitialised();
    // Loads a file into its group. An invalid language, a missing file and a file whose counts or
    // offsets break the group's bounds are refused; the group then keeps what it held. Answers
    // whether the file was loaded.
    static bool load(int32_t fileId, int32_t language);
    // The string, else the same id in group 0, else the empty string.
    static std::u16string getString(int32_t group, int32_t id);
    // The stored zero-terminated string, or null; no fall-back.
    static const char16_t* findString(int32_t group, int32_t id);
    // The group's highest valid id (string count - 1); -1 for an invalid group.
    static int32_t getNumLocales(int32_t group);
    static void clear();

    // The group a file id belongs to (bounds 0, 1, 8, 9, 31); -1 for a negative id.
    static constexpr int32_t groupOfFile(int32_t fileId) {
        return fileId < 0 ? -1 : fileId >= 31 ? 4 : fileId >= 9 ? 3 : fileId >= 8 ? 2 : fileId >= 1 ? 1 : 0;
    }
    // ".en", ".fr" ... for languages 0..7, null otherwise.
    static const char* languageSuffix(int32_t language);
    // UTF-8 of a localized (UTF-16) string, for the text layers that take UTF-8; an unpaired
    // surrogate passes through as its own code point.
    static std::string toUtf8(const std::u16string& text);
    static int32_t currentFile();
    static int32_t currentLanguage();
};
