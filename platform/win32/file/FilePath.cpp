/*
 * Converts UTF-16 names to UTF-8 and maps Windows paths onto names present on disk. resolvePath
 * first tries the path with its slashes turned; if that fails it rebuilds the path from the left,
 * searching each folder for an entry that differs in case. Every lookup uses the part already
 * corrected, so the components must be handled in order. No state is kept between calls, and the
 * disk is read afresh each time.
 */
#include "file/FilePath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <strings.h>

namespace Win32File {

namespace {

// Writes one code point in one to four bytes, six bits in each byte after the first. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// lstat does not follow links, so a dangling symbolic link counts as existing and keeps its name.
bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The entry of `folder` whose name equals `name` without regard to ASCII case, or "".
std::string findCaseless(const std::string& folder, const std::string& name)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return std::string();
    std::string found;
    // readdir returns entries in no fixed order, so if several names differ just in case, which
    // one is found depends on the file system.
    while (const dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

} // namespace

std::string utf16ToUtf8(const char16_t* text)
{
    std::string out;
    if (!text)
        return out;
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        // Reading p[1] stays in bounds, as it is at worst the terminating zero. The pair D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra ++p skips its second half.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string resolvePath(const std::string& windowsPath)
{
    std::string path = windowsPath;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.empty() || exists(path))
        return path;

    std::string resolved = path[0] == '/' ? "/" : "";
    size_t start = 0;
    bool missing = false;   // once a folder is missing, nothing below it can be found
    // The last round sets start to size + 1, which ends the loop. With data/maps on disk,
    // "Data\Maps\NEW.txt" becomes "data/maps/NEW.txt". Empty components are skipped, so doubled
    // slashes collapse into one.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        std::string candidate = resolved + component;
        if (!missing && component != "." && component != ".." && !exists(candidate)) {
            const std::string match = findCaseless(resolved, component);
            if (match.empty())
                missing = true;
            else
                candidate = resolved + match;
        }
        resolved = candidate;
        if (end < path.size())
            resolved += '/';
    }
    return resolved;
}

} // namespace Win32File
