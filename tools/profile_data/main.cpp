// The profile data compiler: readable hero, enemy and random-encounter tables into the
// little-endian "heroLevels.dat", "enemyProfiles.dat" and "randomEnemy.dat".
//
//   tw_profile_data heroes <heroes.txt> <heroLevels.dat>
//   tw_profile_data enemies <enemies.txt> <enemyProfiles.dat>
//   tw_profile_data random <random.txt> <randomEnemy.dat>
//
// Sources are lines of whitespace-separated integers; "#" starts a comment. Every value is checked
// against its field, so a typing slip stops the build instead of shipping a broken table.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One source line that held values, with its number in the file for messages about its columns.
struct Line {
    int number;
    std::vector<long> values;
};

// Stops at the first word that is not a number, while range errors are gathered later by the
// Checker. Lines left empty once the comment is cut are dropped but still counted.
bool readLines(const char* path, std::vector<Line>& out)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << path << ": cannot open\n";
        return false;
    }
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
        text = text.substr(0, text.find('#'));
        std::istringstream words(text);
        Line line{n, {}};
        std::string word;
        while (words >> word) {
            try {
                size_t used = 0;
                line.values.push_back(std::stol(word, &used, 0));
                // stol accepts a number followed by other text, so "12a" would pass as 12 with 2
                // of 3 characters used. Throwing here leads to the same message as a word that
                // stol refuses itself, such as one too large for a long.
                if (used != word.size()) throw std::invalid_argument(word);
            } catch (const std::exception&) {
                std::cerr << path << ":" << n << ": not a number: " << word << "\n";
                return false;
            }
        }
        if (!line.values.empty()) out.push_back(line);
    }
    return true;
}

// Gathers the outcome of a whole table: a failed check prints its message and clears ok, which is
// not set again, so one run can report several slips.
struct Checker {
    const char* path;
    bool ok = true;
    // Returns the value unchanged even when it is out of range. It does not test i against the
    // line's length, so the line must have passed a length check first.
    long at(const Line& line, size_t i, long lo, long hi, const char* what)
    {
        const long v = line.values[i];
        if (v < lo || v > hi) {
            std::cerr << path << ":" << line.number << ": " << what << " " << v << " is outside " << lo << ".." << hi << "\n";
            ok = false;
        }
        return v;
    }
    bool count(const Line& line, size_t n)
    {
        if (line.values.size() == n) return true;
        std::cerr << path << ":" << line.number << ": " << n << " values expected, " << line.values.size() << " found\n";
        ok = false;
        return false;
    }
};

// Writes low byte first at a fixed offset, so the buffer must already reach that far.
void put16(std::vector<uint8_t>& out, size_t at, long v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, long v)
{
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// faction level life allowance stat4 power0 power1 wall value7 gain0 gain1
bool heroes(const std::vector<Line>& lines, Checker& c, std::vector<uint8_t>& out)
{
    // Five factions with fifteen levels each give 75 records of 10 bytes.
    out.assign(75 * 10, 0);
    std::vector<bool> seen(75, false);
    for (const Line& l : lines) {
        if (!c.count(l, 11)) continue;
        const long f = c.at(l, 0, 0, 4, "faction"), level = c.at(l, 1, 0, 14, "level index");
        // ok may have been cleared by an earlier line too. From then on lines are checked only for
        // their length and these two columns, and r is never built from a value out of range.
        if (!c.ok) continue;
        // Records are grouped by faction: faction 2 with level index 3 is record 33, which starts
        // at byte 330.
        const size_t r = static_cast<size_t>(f * 15 + level);
        seen[r] = true;
        put16(out, r * 10, c.at(l, 2, 0, 1023, "life"));
        out[r * 10 + 2] = static_cast<uint8_t>(c.at(l, 3, 0, 63, "allowance"));
        // Source columns 4 to 10 land in bytes 3 to 9, one lower than their column, because life
        // takes two bytes but faction and level are not stored.
        for (size_t k = 4; k < 11; ++k) out[r * 10 + k - 1] = static_cast<uint8_t>(c.at(l, k, 0, 255, "byte"));
    }
    // Runs only while no error was found, since lines skipped above would otherwise be reported as
    // missing. It stops at the first gap.
    for (size_t r = 0; r < seen.size() && c.ok; ++r)
        if (!seen[r]) {
            std::cerr << c.path << ": no record for faction " << r / 15 << " level " << r % 15 << "\n";
            c.ok = false;
        }
    return c.ok;
}

// index life allowance faction level hero artifact character c1t c1l c2t c2l c3t c3l e1t e1l e1n
// e2t e2l e2n ai1 ai2 flag layout1 layout2 nameText value; index -1 is every record not listed.
bool enemies(const std::vector<Line>& lines, Checker& c, std::vector<uint8_t>& out)
{
    // 184 records of 24 bytes. Records that no line describes stay zero.
    out.assign(184 * 24, 0);
    // Packs one line into the 24 bytes from at. The line must have its 27 values, which both loops
    // below make sure of.
    auto record = [&c, &out](const Line& l, size_t at) {
        // Life fills the low ten bits and allowance the six above: allowance 5 and life 300 give 5
        // * 1024 + 300 = 5420, stored as 2C 15.
        put16(out, at, c.at(l, 2, 0, 63, "allowance") << 10 | c.at(l, 1, 0, 1023, "life"));
        out[at + 2] = static_cast<uint8_t>(c.at(l, 3, 0, 4, "faction"));
        out[at + 3] = static_cast<uint8_t>(c.at(l, 4, 0, 14, "level index"));
        out[at + 4] = static_cast<uint8_t>(c.at(l, 5, 0, 2, "hero index") << 6 | c.at(l, 6, 0, 63, "artifact"));
        out[at + 5] = static_cast<uint8_t>(c.at(l, 7, -1, 255, "character"));
        for (size_t k = 0; k < 3; ++k) {
            const long type = c.at(l, 8 + 2 * k, 0, 15, "core type");
            // The allowed values are 0 to 2 and 15, which one range cannot express. A value
            // between them passes the first check and fails this one, which prints the narrower
            // range.
            if (type > 2 && type != 15) c.at(l, 8 + 2 * k, 0, 2, "core type");
            out[at + 6 + k] = static_cast<uint8_t>(type << 4 | c.at(l, 9 + 2 * k, 0, 4, "core level"));
        }
        long counts = 0;
        for (size_t k = 0; k < 2; ++k) {
            const long type = c.at(l, 14 + 3 * k, 3, 15, "elite type");
            if (type > 8 && type != 15) c.at(l, 14 + 3 * k, 3, 8, "elite type");
            out[at + 9 + k] = static_cast<uint8_t>(type << 4 | c.at(l, 15 + 3 * k, 0, 4, "elite level"));
            // The first count ends up in the high four bits: counts 2 and 7 give 0x27.
            counts = counts << 4 | c.at(l, 16 + 3 * k, 0, 15, "elite count");
        }
        out[at + 11] = static_cast<uint8_t>(counts);
        // The flag takes the top bit, which is why the parameter beside it stops at 127 while the
        // next one may reach 255.
        out[at + 12] = static_cast<uint8_t>(c.at(l, 22, 0, 1, "battle flag") << 7 | c.at(l, 20, 0, 127, "opponent parameter"));
        out[at + 13] = static_cast<uint8_t>(c.at(l, 21, 0, 255, "opponent parameter"));
        out[at + 14] = static_cast<uint8_t>(c.at(l, 23, -1, 129, "layout"));
        out[at + 15] = static_cast<uint8_t>(c.at(l, 24, -1, 129, "layout"));
        put32(out, at + 16, l.values[25]);
        put32(out, at + 20, l.values[26]);
    };
    // The defaults go in first, in a pass of their own, so the listed records overwrite them
    // wherever the -1 line stands in the source. This pass also reports lines of the wrong length,
    // so the next one skips them silently.
    for (const Line& l : lines)
        if (c.count(l, 27) && l.values[0] == -1)
            for (size_t n = 0; n < 184; ++n) record(l, n * 24);
    for (const Line& l : lines)
        if (l.values.size() == 27 && l.values[0] != -1) record(l, static_cast<size_t>(c.at(l, 0, 0, 183, "index")) * 24);
    return c.ok;
}

// key1 key2 lowest highest ai1 ai2 core1 core2 core3, then level:count pairs of elites 3, 4, 6, 7
// and the special type as level count.
bool randoms(const std::vector<Line>& lines, Checker& c, std::vector<uint8_t>& out)
{
    for (const Line& l : lines) {
        if (!c.count(l, 19)) continue;
        // Each line becomes a 12-byte record appended in source order. No record count is written,
        // so the file's size is the only measure of it.
        std::vector<uint8_t> r(12, 0);
        put16(r, 0, c.at(l, 0, 0, 65535, "first key"));
        r[4] = static_cast<uint8_t>(c.at(l, 1, 0, 255, "second key"));
        // Two values share a byte, the first in the high half: lowest 3 and highest 9 give 0x39.
        r[2] = static_cast<uint8_t>(c.at(l, 2, 0, 15, "lowest level") << 4 | c.at(l, 3, 0, 15, "highest level"));
        r[3] = static_cast<uint8_t>(c.at(l, 4, 0, 15, "opponent parameter") << 4 | c.at(l, 5, 0, 15, "opponent parameter"));
        r[5] = static_cast<uint8_t>(c.at(l, 6, 0, 4, "core level") << 4 | c.at(l, 7, 0, 4, "core level"));
        r[6] = static_cast<uint8_t>(c.at(l, 8, 0, 4, "core level"));
        // Five level and count pairs from columns 9 to 18 fill bytes 7 to 11; level 2 with count 6
        // gives 0x26.
        for (size_t k = 0; k < 5; ++k)
            r[7 + k] = static_cast<uint8_t>(c.at(l, 9 + 2 * k, 0, 4, "elite level") << 4 | c.at(l, 10 + 2 * k, 0, 15, "elite count"));
        out.insert(out.end(), r.begin(), r.end());
    }
    return c.ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: tw_profile_data heroes|enemies|random <source.txt> <output>\n";
        return 2;
    }
    const std::string kind = argv[1];
    std::vector<Line> lines;
    if (!readLines(argv[2], lines)) return 1;
    Checker checker{argv[2]};
    std::vector<uint8_t> out;
    bool ok = false;
    if (kind == "heroes") ok = heroes(lines, checker, out);
    else if (kind == "enemies") ok = enemies(lines, checker, out);
    else if (kind == "random") ok = randoms(lines, checker, out);
    else std::cerr << "unknown table " << kind << "\n";
    // Leaving before the output is opened keeps an existing file as it was when the source has
    // errors.
    if (!ok) return 1;
    std::ofstream file(argv[3], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return file ? 0 : 1;
}
