/*
 * Compiles a text of numbered strings into a binary string file in two stages. The parser
 * unescapes each line, converts it to UTF-16 and stores it at the index given by its id, filling
 * gaps with placeholders. The builder then checks that list against the capacities of the file's
 * group and writes counts, offsets and text in little-endian order.
 */
#include "LocaleCompiler.h"

#include <cstdlib>
#include <sstream>

#include "foundation/Locale/ILocale.h"

namespace {
// UTF-8 to UTF-16; false on a malformed sequence.
bool toUtf16(const std::string& in, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        uint8_t c = (uint8_t)in[i];
        uint32_t cp;
        size_t extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else return false;
        // The last continuation byte sits at i + extra, so that index must still be inside the
        // string.
        if (extra > 0 && i + extra >= in.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t d = (uint8_t)in[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point each length may carry. This refuses overlong forms: the bytes C0
        // 80 decode to 0, which is below 0x80.
        static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp == 0) return false;  // a 0 unit would end the string early
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits give the unit D83D and whose lower ten bits
            // give DE00.
            cp -= 0x10000;
            out.push_back((char16_t)(0xD800 + (cp >> 10)));
            out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back((char16_t)cp);
        }
        i += extra + 1;
    }
    return true;
}

// A backslash before any character other than n or t yields that character itself, and a lone
// backslash at the end of the line is kept.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}
}  // namespace

bool parseLocaleSource(const std::string& source, std::vector<std::u16string>& strings, std::string& error) {
    strings.clear();
    std::vector<bool> given;
    int64_t count = -1;
    std::istringstream lines(source);
    std::string line;
    int32_t number = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // The source may have Windows line ends; the carriage return would otherwise become part
        // of the text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // @count may stand on any line, since it is applied only after all lines are read; a later
        // one replaces an earlier one.
        if (line.rfind("@count", 0) == 0) {
            char* end = nullptr;
            count = std::strtoll(line.c_str() + 6, &end, 10);
            if (count < 0 || count > 65535) return fail("bad @count");
            continue;
        }
        size_t tab = line.find('\t');
        if (tab == std::string::npos) return fail("expected an id, a tab and the text");
        char* end = nullptr;
        long long id = std::strtoll(line.c_str(), &end, 10);
        // The number must end exactly at the tab, so "12a" before the tab is refused.
        if (end != line.c_str() + tab || id < 0 || id > 65535) return fail("bad id");
        std::u16string text;
        if (!toUtf16(unescape(line.substr(tab + 1)), text)) return fail("text is not valid UTF-8");
        // Both vectors grow together; the flags tell an id with an empty text from one that was
        // not given.
        if ((size_t)id >= strings.size()) {
            strings.resize((size_t)id + 1);
            given.resize((size_t)id + 1, false);
        }
        if (given[(size_t)id]) return fail("id " + std::to_string(id) + " given twice");
        given[(size_t)id] = true;
        strings[(size_t)id] = text;
    }
    if (count >= 0) {
        if ((size_t)count < strings.size()) {
            error = "an id is beyond @count";
            return false;
        }
        strings.resize((size_t)count);
        given.resize((size_t)count, false);
    }
    // With @count 3 and a line for id 1 only, the result is "#0", the text and "#2". Without
    // @count, only gaps below the highest id are filled.
    for (size_t i = 0; i < strings.size(); ++i) {
        if (given[i]) continue;
        std::string placeholder = "#" + std::to_string(i);
        strings[i] = std::u16string(placeholder.begin(), placeholder.end());
    }
    return true;
}

// The layout is two 32-bit counts (units, strings), one 16-bit offset per string, then the
// zero-terminated texts. Offsets count units from the start of the text: "Hi" and "A" give 5
// units, 2 strings and offsets 0 and 3. The output is cleared only after the checks pass.
bool buildLocaleFile(const std::vector<std::u16string>& strings, int32_t fileId, std::vector<uint8_t>& out,
                     std::string& error) {
    int32_t group = Locale::groupOfFile(fileId);
    if (group < 0) {
        error = "negative file id";
        return false;
    }
    size_t units = 0;
    for (const std::u16string& s : strings) units += s.size() + 1;
    if (strings.size() > (size_t)Locale::STRING_CAPACITY[group]) {
        error = std::to_string(strings.size()) + " strings exceed the group's " +
                std::to_string(Locale::STRING_CAPACITY[group]);
        return false;
    }
    if (units > (size_t)Locale::UNIT_CAPACITY[group]) {
        error = std::to_string(units) + " UTF-16 units exceed the group's " + std::to_string(Locale::UNIT_CAPACITY[group]);
        return false;
    }
    out.clear();
    auto put16 = [&](uint32_t v) {
        out.push_back((uint8_t)v);
        out.push_back((uint8_t)(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put32((uint32_t)units);
    put32((uint32_t)strings.size());
    uint32_t offset = 0;
    for (const std::u16string& s : strings) {
        put16(offset);
        offset += (uint32_t)s.size() + 1;
    }
    for (const std::u16string& s : strings) {
        for (char16_t c : s) put16(c);
        put16(0);
    }
    return true;
}
