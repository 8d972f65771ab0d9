// Reader of the project descriptions that stand in for compiled event projects (format: README.md).
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "internal.h"

namespace fmodsa {

// Turns the text of a project description into a ProjectDesc, one line at a time. parseDescription
// splits each line into words at white space and hands them to parseLine, which picks the record
// by the first word, checks the fixed arguments and lets an OptionReader take the optional ones. A
// record is appended only once its whole line has passed, and a param line attaches to the event
// added last, so line order matters. The first bad line ends the parse with a message. File paths
// are normalised, while names and group paths must already be well formed.
std::string slashes(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// Rebuilds the path part by part, dropping empty and "." parts: "a\.\b//c" comes out as "a/b/c".
// `out` is written only on success.
bool safeRelativePath(const std::string& in, std::string& out)
{
    const std::string path = slashes(in);
    // A colon in second place is a drive prefix, refused even without a slash after it, as in
    // "C:x".
    if (path.empty() || path[0] == '/' || (path.size() >= 2 && path[1] == ':'))
        return false;
    std::string result;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        // Only a whole part of two dots is refused; a name such as "a..b" passes.
        if (part == "..")
            return false;
        if (!part.empty() && part != ".") {
            if (!result.empty())
                result += '/';
            result += part;
        }
        start = end + 1;
    }
    // Input such as "./" has no real part left and names no file.
    if (result.empty())
        return false;
    out = result;
    return true;
}

namespace {

// A "/" path of non-empty parts.
bool validPath(const std::string& path)
{
    // The empty test must come first, since front() and back() are undefined on an empty string.
    if (path.empty() || path.front() == '/' || path.back() == '/' || path.find("//") != std::string::npos)
        return false;
    return path.find('\\') == std::string::npos;
}

bool toDouble(const std::string& s, double& out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    // strtod reports overflow through errno but never clears it, so an old error would otherwise
    // fail a good number.
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // The end check refuses trailing text such as "1.5x", and isfinite refuses "inf" and "nan",
    // which strtod itself accepts.
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// Both bounds are inclusive. The base is fixed at ten, so "010" reads as 10, and `out` keeps its
// old value on failure.
bool toInt(const std::string& s, long long lo, long long hi, long long& out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

using Options = std::map<std::string, std::string>;

// Option tokens after the fixed arguments: "name=value" or a bare flag.
bool readOptions(const std::vector<std::string>& tokens, size_t first, Options& values, std::string& error)
{
    for (size_t i = first; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        // The split is at the first '=', so "a=b=c" gives the name "a" and the value "b=c". A bare
        // flag is stored with an empty value.
        const size_t eq = t.find('=');
        const std::string name = eq == std::string::npos ? t : t.substr(0, eq);
        if (values.count(name)) {
            error = "option '" + name + "' given twice";
            return false;
        }
        values[name] = eq == std::string::npos ? std::string() : t.substr(eq + 1);
    }
    return true;
}

// Takes the known options out of `opts`; anything left over is an error.
struct OptionReader {
    // These are references, so a reader can be built before readOptions fills the map, and its
    // messages land directly in the caller's string.
    Options& opts;
    std::string& error;

    // As in the other readers here, an absent option counts as success and leaves `out` alone, so
    // the caller's initial value is the default. Erasing a taken option is what lets done() spot
    // the unknown ones.
    bool flag(const char* name, bool& out)
    {
        auto it = opts.find(name);
        if (it == opts.end())
            return true;
        if (!it->second.empty()) {
            error = std::string("'") + name + "' takes no value";
            return false;
        }
        out = true;
        opts.erase(it);
        return true;
    }

    // `lo` is inclusive. `given` is only ever set to true, so the caller must start it at false;
    // it tells an explicit value from an equal default.
    bool number(const char* name, double lo, double& out, bool* given = nullptr)
    {
        auto it = opts.find(name);
        if (it == opts.end())
            return true;
        double v = 0.0;
        if (!toDouble(it->second, v) || v < lo) {
            error = std::string("bad value for '") + name + "'";
            return false;
        }
        out = v;
        if (given)
            *given = true;
        opts.erase(it);
        return true;
    }

    bool integer(const char* name, long long lo, long long hi, long long& out)
    {
        auto it = opts.find(name);
        if (it == opts.end())
            return true;
        if (!toInt(it->second, lo, hi, out)) {
            error = std::string("bad value for '") + name + "'";
            return false;
        }
        opts.erase(it);
        return true;
    }

    bool file(const char* name, std::string& out)
    {
        auto it = opts.find(name);
        if (it == opts.end())
            return true;
        if (!safeRelativePath(it->second, out)) {
            error = std::string("'") + name + "' must be a relative path without '..'";
            return false;
        }
        opts.erase(it);
        return true;
    }

    bool text(const char* name, std::string& out)
    {
        auto it = opts.find(name);
        if (it == opts.end())
            return true;
        out = it->second;
        opts.erase(it);
        return true;
    }

    // Must come after every other reader of the line, or their options would be reported as
    // unknown.
    bool done()
    {
        if (opts.empty())
            return true;
        error = "unknown option '" + opts.begin()->first + "'";
        return false;
    }
};

// Also sets the value to the minimum, which stands unless the line has a value option. Equal
// bounds are allowed.
bool parseRange(const std::vector<std::string>& t, ParamDesc& p, std::string& error)
{
    double lo = 0.0, hi = 0.0;
    if (t.size() < 4 || !toDouble(t[2], lo) || !toDouble(t[3], hi) || lo > hi) {
        error = "expected: " + t[0] + " <name> <min> <max>";
        return false;
    }
    p.name = t[1];
    p.min = static_cast<float>(lo);
    p.max = static_cast<float>(hi);
    p.value = p.min;
    return true;
}

// Needs at least one word in `t`. The || chains below stop at the first failure, so `error`
// describes that one.
bool parseLine(const std::vector<std::string>& t, ProjectDesc& out, std::string& error)
{
    const std::string& word = t[0];
    Options opts;
    OptionReader read{opts, error};

    if (word == "project" || word == "key") {
        if (t.size() != 2) {
            error = "expected: " + word + " <text>";
            return false;
        }
        if (word == "project") {
            // A project name is a path of exactly one part.
            if (!validPath(t[1]) || t[1].find('/') != std::string::npos) {
                error = "bad project name";
                return false;
            }
            out.name = t[1];
        } else {
            out.key = t[1];
            out.hasKey = true;
        }
        return true;
    }
    if (word == "category") {
        CategoryDesc c;
        if (t.size() < 2 || !validPath(t[1])) {
            error = "expected: category <path>";
            return false;
        }
        c.path = t[1];
        double volume = 1.0;
        if (!readOptions(t, 2, opts, error) || !read.number("volume", 0.0, volume, &c.volumeGiven) ||
            !read.done())
            return false;
        c.volume = static_cast<float>(volume);
        out.categories.push_back(c);
        return true;
    }
    if (word == "group") {
        if (t.size() != 2 || !validPath(t[1])) {
            error = "expected: group <path>";
            return false;
        }
        out.groups.push_back(t[1]);
        return true;
    }
    if (word == "event") {
        EventDesc e;
        // The last slash divides group from name: "a/b/c" gives group "a/b" and name "c".
        // validPath rules out a slash at either end, so neither half is empty.
        const size_t slash = t.size() >= 2 ? t[1].rfind('/') : std::string::npos;
        if (t.size() < 2 || !validPath(t[1]) || slash == std::string::npos) {
            error = "expected: event <group path>/<event name>";
            return false;
        }
        e.group = t[1].substr(0, slash);
        e.name = t[1].substr(slash + 1);
        double volume = 1.0;
        // Seeded from the descriptor, so its own default survives when "max" is absent.
        long long fade = 0, maxInstances = e.maxInstances;
        if (!readOptions(t, 2, opts, error) || !read.text("category", e.category) ||
            !read.number("length", 0.0, e.length, &e.lengthGiven) || !read.flag("loop", e.loop) ||
            !read.file("wav", e.wav) || !read.number("start", 0.0, e.start) ||
            !read.integer("fadeout", 0, 3600000, fade) || !read.number("volume", 0.0, volume) || !read.integer("max", 1, 1024, maxInstances) || !read.done())
            return false;
        if (!e.category.empty() && !validPath(e.category)) {
            error = "bad category path";
            return false;
        }
        e.fadeoutMs = static_cast<int>(fade);
        e.volume = static_cast<float>(volume);
        e.maxInstances = static_cast<int>(maxInstances);
        out.events.push_back(e);
        return true;
    }
    if (word == "param") {
        if (out.events.empty()) {
            error = "param before any event";
            return false;
        }
        ParamDesc p;
        if (!parseRange(t, p, error))
            return false;
        double value = p.min;
        // The low bound here is just a wide floor; the parameter's own range is checked next.
        if (!readOptions(t, 4, opts, error) || !read.number("value", -1e30, value) || !read.done())
            return false;
        if (value < p.min || value > p.max) {
            error = "value outside the range";
            return false;
        }
        p.value = static_cast<float>(value);
        // Names need to be unique within one event only; another event may reuse them.
        for (const ParamDesc& other : out.events.back().params)
            if (other.name == p.name) {
                error = "parameter '" + p.name + "' given twice";
                return false;
            }
        out.events.back().params.push_back(p);
        return true;
    }
    if (word == "cue") {
        CueDesc c;
        if (t.size() < 2) {
            error = "expected: cue <name>";
            return false;
        }
        c.name = t[1];
        // An explicit id starts at 1, so 0 remains only when the option is absent.
        long long id = 0, fade = 0;
        double volume = 1.0;
        if (!readOptions(t, 2, opts, error) || !read.integer("id", 1, 0x7fffffff, id) ||
            !read.number("length", 0.0, c.length, &c.lengthGiven) || !read.flag("loop", c.loop) ||
            !read.file("wav", c.wav) || !read.number("start", 0.0, c.start) ||
            !read.number("volume", 0.0, volume) || !read.integer("fadeout", 0, 3600000, fade) || !read.done())
            return false;
        c.id = static_cast<unsigned>(id);
        c.volume = static_cast<float>(volume);
        c.fadeoutMs = static_cast<int>(fade);
        out.cues.push_back(c);
        return true;
    }
    if (word == "musicparam") {
        ParamDesc p;
        if (!parseRange(t, p, error))
            return false;
        long long id = 0;
        double value = p.min;
        if (!readOptions(t, 4, opts, error) || !read.integer("id", 1, 0x7fffffff, id) ||
            !read.number("value", -1e30, value) || !read.done())
            return false;
        if (value < p.min || value > p.max) {
            error = "value outside the range";
            return false;
        }
        p.id = static_cast<unsigned>(id);
        p.value = static_cast<float>(value);
        out.musicParams.push_back(p);
        return true;
    }
    error = "unknown keyword '" + word + "'";
    return false;
}

} // namespace

bool parseDescription(const std::string& text, ProjectDesc& out, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in a message matches the text.
        ++number;
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;)
            tokens.push_back(w);
        // Only whole lines are comments: keys may contain '#'.
        if (tokens.empty() || tokens[0][0] == '#')
            continue;
        std::string why;
        if (!parseLine(tokens, out, why)) {
            // Records from earlier lines stay in `out` after a failure.
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

} // namespace fmodsa
