/*
 * Turns sound project sources into description files and copies the sounds they need beside them.
 * readMappings fills a table keyed by kind and name, which buildProject consults for each event or
 * cue line to add the sound, start, length and volume. buildProject also marks the rows it met in
 * the caller's map, which adds up over several projects. removeUnused clears out sounds that the
 * table no longer names. Reading and building stop at the first error, returning false with the
 * reason in the error string.
 */
#include "SoundBanks.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace SoundBanks {

namespace {

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The search starts at index 2, so an event that is itself named "loop" does not count as looping.
// With exact false, "wav=" matches a word such as "wav=a.ogg".
bool hasWord(const std::vector<std::string>& w, const std::string& prefix, bool exact)
{
    for (size_t i = 2; i < w.size(); ++i)
        if (exact ? w[i] == prefix : w[i].rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A number of at least `lo`; "-" gives `dash` when it is allowed (not NaN).
bool number(const std::string& text, double lo, double dash, double& out)
{
    if (text == "-" && !std::isnan(dash)) {
        out = dash;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "2.5s" is refused for the leftover
    // "s". It also accepts "inf" and "nan", which isfinite rejects.
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo)
        return false;
    out = v;
    return true;
}

// Default stream formatting keeps six significant digits: 12.34567 is written as 12.3457.
std::string numberText(double v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

// Where a source lands in the data tree, beside the descriptions.
std::string destination(const std::string& source)
{
    // "data/core/sounds/a.ogg" becomes "sounds/a.ogg"; other paths stay whole. Copying and
    // removeUnused must share this rule, or fresh copies would be deleted as stale.
    const std::string prefix = "data/core/";
    return source.rfind(prefix, 0) == 0 ? source.substr(prefix.size()) : source;
}

// Used only to tell the user which package to install when a sound is missing.
std::string packageOf(const std::string& source)
{
    return source.rfind("data/core/music/", 0) == 0 ? "wesnoth-1.16-music" : "wesnoth-1.16-data";
}

// Copies the file unless an identical-looking copy (same size) is there already: a rebuild after an
// edit of the table copies only what changed.
bool copySound(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code ec;
    // file_size returns the same value for every failure, so without the ec test two failures
    // would pass as equal sizes.
    if (fs::exists(to, ec) && fs::file_size(to, ec) == fs::file_size(from, ec) && !ec)
        return true;
    fs::create_directories(to.parent_path(), ec);
    if (!ec)
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace

// Rows are added to whatever the table already holds, and those read before a bad line stay in it.
bool readMappings(const std::string& path, MappingTable& out, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        const std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Columns are split at white space, so a name or path containing a space changes the count
        // and is refused.
        if ((w[0] != "event" && w[0] != "cue") || w.size() != 7) {
            error = where + "expected: event|cue <name> <source> <start> <length> <gain> <loop>";
            return false;
        }
        Mapping m;
        // A row with "-" as its source is still a valid entry: its start, length and gain go
        // unread, and buildProject then adds no sound to the line.
        if (w[2] != "-") {
            m.source = w[2];
            // An absolute path would replace packageRoot entirely when buildProject joins the two.
            if (m.source.find("..") != std::string::npos || m.source[0] == '/') {
                error = where + "the source must lie inside the packages' folder";
                return false;
            }
            // Only the length may be "-", which is stored as 0 and later means that no length is
            // written. A literal 0 is refused, since the minimum is 0.001.
            if (!number(w[3], 0.0, NAN, m.start) || !number(w[4], 0.001, 0.0, m.length) ||
                !number(w[5], 0.001, NAN, m.gain)) {
                error = where + "bad start, length or gain";
                return false;
            }
        }
        if (w[6] != "loop" && w[6] != "-") {
            error = where + "the last column is \"loop\" or \"-\"";
            return false;
        }
        m.loop = w[6] == "loop";
        // The kind is part of the key, so an event and a cue may share a name.
        if (!out.emplace(w[0] + " " + w[1], m).second) {
            error = where + w[0] + " " + w[1] + " given twice";
            return false;
        }
    }
    return true;
}

bool buildProject(const std::string& sourcePath, const MappingTable& table, const std::string& packageRoot,
                  const std::string& outputFolder, std::map<std::string, bool>& used, std::string& error)
{
    std::ifstream in(sourcePath);
    if (!in) {
        error = "cannot read " + sourcePath;
        return false;
    }
    std::string name = fs::path(sourcePath).filename().string();
    // "battle.src" gives "battle"; a file called just ".src" keeps its name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".src") == 0)
        name.resize(name.size() - 4);

    std::error_code ec;
    fs::create_directories(outputFolder, ec);
    fs::remove_all(fs::path(outputFolder) / "tones", ec);   // what builds before the sound sets wrote
    if (ec) {
        error = "cannot prepare " + outputFolder + ": " + ec.message();
        return false;
    }

    // The text is gathered in memory and written after the last line, so a bad line leaves any
    // earlier description file untouched, though sounds copied by then remain.
    std::ostringstream description;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::vector<std::string> w = words(line);
        const bool event = w.size() >= 2 && w[0] == "event";
        const bool cue = w.size() >= 2 && w[0] == "cue";
        // Everything that is not a named event or cue passes through unchanged.
        if (!(event || cue)) {
            description << line << '\n';
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const std::string key = w[0] + " " + w[1];
        const auto row = table.find(key);
        if (row == table.end()) {
            error = where + key + " has no row in the mapping table";
            return false;
        }
        const Mapping& m = row->second;
        used[key] = true;
        // The check works both ways: a loop in only the table or only the source stops the build.
        if (m.loop != hasWord(w, "loop", true)) {
            error = where + key + ": the table and the source disagree on \"loop\"";
            return false;
        }
        // These words are appended below from the table, so accepting them here would give the
        // line two values.
        if (hasWord(w, "wav=", false) || hasWord(w, "volume=", false) || hasWord(w, "start=", false)) {
            error = where + key + ": its sound, start and volume come from the mapping table";
            return false;
        }
        std::string out = w[0] + " " + w[1];
        for (size_t i = 2; i < w.size(); ++i)
            out += " " + w[i];
        // Events take the category of their top folder ("Battle/Common/X" plays in "SFX/Sound/Battle").
        if (event && !hasWord(w, "category=", false))
            out += " category=SFX/Sound/" + w[1].substr(0, w[1].find('/'));
        if (!m.source.empty()) {
            const fs::path from = fs::path(packageRoot) / m.source;
            if (!fs::is_regular_file(from)) {
                error = where + key + ": " + from.string() + " is missing; it comes with the Debian package " +
                        packageOf(m.source) + " (scripts/install-deps.sh installs it)";
                return false;
            }
            // Several events may share one sound; after the first copy the sizes match and the
            // others skip it.
            const std::string to = destination(m.source);
            if (!copySound(from, fs::path(outputFolder) / to, error))
                return false;
            out += " wav=" + to;
            // Neutral values are left out: start 1.5, length 0 and gain 0.8 add only "start=1.5"
            // and "volume=0.8". A length given in the source line wins over the table's.
            if (m.start > 0.0)
                out += " start=" + numberText(m.start);
            if (m.length > 0.0 && !hasWord(w, "length=", false))
                out += " length=" + numberText(m.length);
            if (m.gain != 1.0)
                out += " volume=" + numberText(m.gain);
        }
        description << out << '\n';
    }

    std::ofstream file(fs::path(outputFolder) / (name + ".txt"));
    file << description.str();
    if (!file) {
        error = "cannot write the description of " + name;
        return false;
    }
    return true;
}

// Pass the complete table: a sound whose row is absent is deleted. Only the music and sounds
// folders are searched, so descriptions in the output folder itself are left alone.
void removeUnused(const MappingTable& table, const std::string& outputFolder)
{
    // These paths begin with the same outputFolder text as those the iterator yields, which lets
    // them be compared without resolving either.
    std::set<fs::path> wanted;
    for (const auto& [key, m] : table)
        if (!m.source.empty())
            wanted.insert(fs::path(outputFolder) / destination(m.source));
    std::error_code ec;
    for (const char* folder : {"music", "sounds"}) {
        // Files are collected first because deleting during the walk would change the directory
        // under the iterator. A folder that does not exist sets ec and yields nothing.
        std::vector<fs::path> stale;
        for (auto it = fs::recursive_directory_iterator(fs::path(outputFolder) / folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file() && !wanted.count(it->path()))
                stale.push_back(it->path());
        for (const fs::path& file : stale)
            fs::remove(file, ec);
    }
}

} // namespace SoundBanks
