#include "ILocale.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/FileAccess.h"
#include "foundation/HIOStream.h"
#include "foundation/Util.h"

namespace {
constexpr int32_t TOTAL_STRINGS = 1380;
// Each group's text is followed by one guard unit that is always 0, so that the last string of a
// file that does not end in 0 still ends inside the group.
constexpr int32_t TOTAL_UNITS = 60084 + LocaleTypes::NUM_GROUPS;
const char* const suffixes[NUM_LANGUAGES] = {".en", ".fr", ".it", ".de", ".es", ".pl", ".cs", ".ru"};

uint16_t offsetStore[TOTAL_STRINGS];
char16_t unitStore[TOTAL_UNITS];

struct Group {
    int32_t unitCount = 0;
    int32_t stringCount = 0;
    uint16_t* offsets = nullptr;
    char16_t* text = nullptr;
};
Group groups[LocaleTypes::NUM_GROUPS];
int32_t requestedFile = -1;
int32_t requestedLanguage = -1;
bool ready = false;

int32_t firstOffsetOf(int32_t g) {
    int32_t n = 0;
    for (int32_t i = 0; i < g; ++i) n += Locale::STRING_CAPACITY[i];
    return n;
}
int32_t firstUnitOf(int32_t g) {
    int32_t n = 0;
    for (int32_t i = 0; i < g; ++i) n += Locale::UNIT_CAPACITY[i] + 1;
    return n;
}
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
int32_t le32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}
const Group* filled(int32_t g) {
    if (g < 0 || g >= LocaleTypes::NUM_GROUPS || !groups[g].text) return nullptr;
    return &groups[g];
}
}  // namespace

void Locale::setInitialised() { ready = true; }
bool Locale::isInitialised() { return ready; }
int32_t Locale::currentFile() { return requestedFile; }
int32_t Locale::currentLanguage() { return requestedLanguage; }

const char* Locale::languageSuffix(int32_t language) {
    return (language >= 0 && language < NUM_LANGUAGES) ? suffixes[language] : nullptr;
}

bool Locale::load(int32_t fileId, int32_t language) {
    if (language < 0 || language >= NUM_LANGUAGES) {
        logAssert("_language >= 0 && _language < NUM_LANGUAGES", "ILocale", "Locale::load", 26,
                  "ERROR: invalid language entered!\n");
        return false;
    }
    requestedFile = fileId;
    requestedLanguage = language;
    if (!ready) return false;
    int32_t g = groupOfFile(fileId);
    if (g < 0) return false;
    char path[64];
    std::snprintf(path, sizeof path, "res/locales/%d%s", fileId, suffixes[language]);
    HIOStream* in = openHIOStream(path, byteOrderLittle);
    if (!in) return false;
    // The loader adds one zero byte after the file's own bytes.
    const uint8_t* bytes = in->data();
    uint32_t size = in->size() > 0 ? in->size() - 1 : 0;
    // The counts are checked before anything is computed from them: a damaged file may hold any
    // value there, negative ones included.
    bool ok = size >= 8;
    int32_t units = ok ? le32(bytes) : 0;
    int32_t strings = ok ? le32(bytes + 4) : 0;
    ok = ok && units >= 0 && strings >= 0 && units <= UNIT_CAPACITY[g] && strings <= STRING_CAPACITY[g];
    ok = ok && (strings == 0 || units > 0);
    ok = ok && 8u + 2u * (uint64_t)strings + 2u * (uint64_t)units <= size;
    const uint8_t* offsetBytes = ok ? bytes + 8 : nullptr;
    const uint8_t* textBytes = ok ? offsetBytes + 2 * (size_t)strings : nullptr;
    // Every string must start inside the text; one that runs to the end of the text ends there.
    for (int32_t i = 0; ok && i < strings; ++i) ok = le16(offsetBytes + 2 * i) < units;
    if (ok) {
        Group& group = groups[g];
        group.unitCount = units;
        group.stringCount = strings;
        group.offsets = offsetStore + firstOffsetOf(g);
        group.text = unitStore + firstUnitOf(g);
        for (int32_t i = 0; i < strings; ++i) group.offsets[i] = le16(offsetBytes + 2 * i);
        for (int32_t i = 0; i < units; ++i) group.text[i] = (char16_t)le16(textBytes + 2 * i);
        group.text[units] = 0;
    } else {
        logAssert("counts and offsets within the group", "ILocale", "Locale::load", __LINE__,
                  "ERROR: damaged string file %s\n", path);
    }
    delete in;
    return ok;
}

const char16_t* Locale::findString(int32_t group, int32_t id) {
    const Group* g = filled(group);
    if (!g || id < 0 || id >= g->stringCount) return nullptr;
    return g->text + g->offsets[id];
}

namespace {
// Ids below this are remembered one by one; the larger ones share the last place of their group.
constexpr int32_t TRACKED_IDS = 1024;
std::atomic<uint32_t> missedSeen[LocaleTypes::NUM_GROUPS + 1][TRACKED_IDS / 32];

// The string compiler gives every id without a text the text "#<id>".
bool isPlaceholder(const char16_t* text, int32_t id) {
    char expected[16];
    const int n = std::snprintf(expected, sizeof expected, "#%d", id);
    for (int i = 0; i < n; ++i)
        if (text[i] != (char16_t)(unsigned char)expected[i]) return false;
    return text[n] == 0;
}

// A text the player would see as "#<id>" or as nothing: said once per group and id, so that a run
// of the game shows every string its data lacks.
void reportMissed(int32_t group, int32_t id) {
    const int32_t row = group >= 0 && group < LocaleTypes::NUM_GROUPS ? group : LocaleTypes::NUM_GROUPS;
    const int32_t place = id < TRACKED_IDS ? id : TRACKED_IDS - 1;
    const uint32_t bit = 1u << (place % 32);
    if (missedSeen[row][place / 32].fetch_or(bit) & bit) return;
    std::printf("Missed string lookup: group %d, id %d\n", group, id);
    std::fflush(stdout);
}
}  // namespace

std::u16string Locale::getString(int32_t group, int32_t id) {
    const char16_t* s = findString(group, id);
    if (!s) s = findString(0, id);
    // A negative id is how callers ask for no text.
    if (id >= 0 && (!s || isPlaceholder(s, id))) reportMissed(group, id);
    return s ? std::u16string(s) : std::u16string();
}

int32_t Locale::getNumLocales(int32_t group) {
    if (group < 0 || group >= LocaleTypes::NUM_GROUPS) {
        logAssert("_group >= 0 && _group < LocaleTypes::NUM_GROUPS", "ILocale", "Locale::getNumLocales", 171,
                  "ERROR: Group is out of bounds!\n");
        return -1;
    }
    return groups[group].stringCount - 1;
}

void Locale::clear() {
    for (Group& g : groups) g = Group();
}

std::string Locale::toUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            uint32_t low = text[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out.push_back((char)c);
        } else if (c < 0x800) {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back((char)(0xE0 | (c >> 12)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((char)(0xF0 | (c >> 18)));
            out.push_back((char)(0x80 | ((c >> 12) & 0x3F)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
