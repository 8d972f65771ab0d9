/*
 * Compiles two readable text tables into the fixed binary forms of the board data: layout records
 * and unit level rows. Both compilers read line by line, drop what follows "#", skip blank lines
 * and stop at the first bad line with its number in the error. Layout lines are stateful: a
 * "layout" line selects a record, and the lines after it fill that record until the next one.
 * readText and writeBinary move whole files in and out around them.
 */
#include "BoardData.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace BoardData {
namespace {

constexpr int32_t COLUMNS = 8;
constexpr int32_t ROWS = 6;
constexpr int32_t OFFSET_MOVES = 12;
// Byte offsets within one record. Moves and arguments hold 96 bytes each (12 + 96 = 108, 108 + 96
// = 204), the barrier one byte a column, and the grid starts right behind it at 212.
constexpr int32_t OFFSET_ARGUMENTS = 108;
constexpr int32_t OFFSET_BARRIER = 204;
constexpr int32_t OFFSET_GRID = 212;

// Stores the low 16 bits, low byte first, so -1 becomes FF FF.
void put16(std::vector<uint8_t>& r, int32_t at, int32_t v) {
    r[at] = (uint8_t)(v & 0xFF);
    r[at + 1] = (uint8_t)((v >> 8) & 0xFF);
}

bool parseNumber(const std::string& token, long& value) {
    if (token.empty()) return false;
    char* end = nullptr;
    // Base 0 also takes hexadecimal with 0x and reads a leading zero as octal: "010" is 8. The end
    // check refuses trailing characters such as "12a".
    value = std::strtol(token.c_str(), &end, 0);
    return end && *end == 0;
}

// Cell code: "." for empty, else a number 0..115.
bool parseCell(const std::string& token, int32_t& code) {
    if (token == ".") { code = 255; return true; }
    long v = 0;
    if (!parseNumber(token, v) || v < 0 || v > 255) return false;
    // A written 255 means the same as "."; 116 to 254 are refused.
    if (v != 255 && v > 115) return false;
    code = (int32_t)v;
    return true;
}

// Footprint of the unit and wall codes; targets and bosses take their size from the game's own
// tables, so only the origin cell is checked for them.
void footprint(int32_t code, int32_t& w, int32_t& h) {
    w = h = 1;
    if (code >= 9 && code <= 17) h = 2;
    if (code >= 18 && code <= 26) w = h = 2;
}

std::string lineError(int32_t line, const char* what) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "line %d: %s", line, what);
    return buf;
}

}  // namespace

// The record a layout has before its lines are read, and keeps if the text does not name it.
// Arguments stay 0 while unused moves are 255.
std::vector<uint8_t> defaultRecord() {
    std::vector<uint8_t> r(RECORD_SIZE, 0);
    put16(r, 4, 1);    // script value A 1 with B and C 0: no values for the campaign script
    put16(r, 10, -1);  // no goal text
    for (int32_t i = 0; i < 96; ++i) r[OFFSET_MOVES + i] = 255;
    // One run clears the barrier and the grid together, which works because the grid follows the
    // barrier's 8 bytes directly.
    for (int32_t i = 0; i < 8 + COLUMNS * ROWS; ++i) r[OFFSET_BARRIER + i] = 255;
    return r;
}

bool compileLayouts(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    // Records are built apart from the output and joined only after the last line, so a failure
    // leaves the output empty.
    std::vector<std::vector<uint8_t>> records(NUM_LAYOUTS, defaultRecord());
    std::istringstream in(text);
    std::string line;
    int32_t lineNo = 0;
    int32_t current = -1;
    while (std::getline(in, line)) {
        ++lineNo;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        std::vector<long> nums;
        // These two keys may hold "." cells, which are not numbers, so their words stay text and
        // are parsed in their own branches.
        if (key != "barrier" && key != "row") {
            for (const std::string& a : args) {
                long v = 0;
                if (!parseNumber(a, v)) { error = lineError(lineNo, "not a number"); return false; }
                nums.push_back(v);
            }
        }
        if (key == "layout") {
            if (nums.size() != 1 || nums[0] < 0 || nums[0] >= NUM_LAYOUTS) {
                error = lineError(lineNo, "layout index outside 0..129");
                return false;
            }
            current = (int32_t)nums[0];
            // Naming a layout again starts it over and drops what its earlier lines set.
            records[current] = defaultRecord();
            continue;
        }
        if (current < 0) { error = lineError(lineNo, "value before the first layout"); return false; }
        std::vector<uint8_t>& r = records[current];
        // A known key with the wrong number of values matches no branch and ends in the malformed
        // line error.
        if (key == "properties" && nums.size() == 1) {
            uint32_t v = (uint32_t)nums[0];
            // Low byte first: 0x01020304 is stored as 04 03 02 01.
            for (int32_t i = 0; i < 4; ++i) r[i] = (uint8_t)(v >> (8 * i));
        } else if (key == "script" && nums.size() == 4) {
            put16(r, 4, (int32_t)nums[0]);
            r[6] = (uint8_t)nums[1];
            r[7] = (uint8_t)nums[2];
            put16(r, 8, (int32_t)nums[3]);
        } else if (key == "goal" && nums.size() == 1) {
            put16(r, 10, (int32_t)nums[0]);
        } else if ((key == "moves" || key == "arguments") && !nums.empty() && nums.size() <= 96) {
            int32_t base = key == "moves" ? OFFSET_MOVES : OFFSET_ARGUMENTS;
            // A list shorter than 96 leaves the remaining bytes as they were, normally the
            // defaults.
            for (size_t i = 0; i < nums.size(); ++i) {
                if (nums[i] < 0 || nums[i] > 255) { error = lineError(lineNo, "byte outside 0..255"); return false; }
                r[base + (int32_t)i] = (uint8_t)nums[i];
            }
        } else if (key == "barrier" && args.size() == COLUMNS) {
            for (int32_t c = 0; c < COLUMNS; ++c) {
                int32_t code = 0;
                if (!parseCell(args[c], code)) { error = lineError(lineNo, "bad cell code"); return false; }
                r[OFFSET_BARRIER + c] = (uint8_t)code;
            }
        } else if (key == "row" && args.size() == COLUMNS + 1) {
            long row = 0;
            if (!parseNumber(args[0], row) || row < 0 || row >= ROWS) {
                error = lineError(lineNo, "row outside 0..5");
                return false;
            }
            for (int32_t c = 0; c < COLUMNS; ++c) {
                int32_t code = 0;
                if (!parseCell(args[c + 1], code)) { error = lineError(lineNo, "bad cell code"); return false; }
                int32_t w = 1, h = 1;
                if (code != 255) footprint(code, w, h);
                // The code marks the cell with the lowest column and row of its footprint. Code 20
                // is 2 x 2, so it fails in column 7 (7 + 2 > 8) and in row 5 (5 + 2 > 6).
                if (c + w > COLUMNS || row + h > ROWS) {
                    error = lineError(lineNo, "entity does not fit the grid");
                    return false;
                }
                // The text gives rows but the record stores the grid column by column: column 2,
                // row 3 goes to 212 + 2 * 6 + 3 = 227.
                r[OFFSET_GRID + c * ROWS + (int32_t)row] = (uint8_t)code;
            }
        } else {
            error = lineError(lineNo, "unknown or malformed line");
            return false;
        }
    }
    // Records follow each other in index order, whatever the order of the layouts in the text.
    for (const std::vector<uint8_t>& r : records) out.insert(out.end(), r.begin(), r.end());
    return true;
}

bool compileLevels(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    out.assign(LEVEL_FILE_SIZE, 0);
    // Tells a type that was never given from one whose numbers are all 0, since the output starts
    // as zeros.
    std::vector<bool> seen(9, false);
    std::istringstream in(text);
    std::string line;
    int32_t lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        int32_t type = -1;
        char colon = 0;
        // Reading the colon as a character skips blanks, so "type 3:" and "type 3 :" both pass.
        if (key != "type" || !(words >> type >> colon) || colon != ':' || type < 0 || type > 8) {
            error = lineError(lineNo, "expected \"type <0..8>:\"");
            return false;
        }
        for (int32_t i = 0; i < 25; ++i) {
            long v = 0;
            std::string w;
            if (!(words >> w) || !parseNumber(w, v) || v < 0 || v > 255) {
                error = lineError(lineNo, "expected 25 numbers 0..255");
                return false;
            }
            // Each type owns 25 consecutive bytes: type 8 fills 200 to 224. A repeated type
            // overwrites its earlier row.
            out[type * 25 + i] = (uint8_t)v;
        }
        seen[type] = true;
    }
    // On this failure, as on a bad line, the output already holds the rows read so far, so callers
    // must go by the result.
    for (int32_t t = 0; t < 9; ++t)
        if (!seen[t]) { error = "a unit type is missing"; return false; }
    return true;
}

// An empty file still succeeds, with empty text. compileLayouts turns that into default records,
// while compileLevels reports a missing type.
bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

// Replaces an existing file. Binary mode keeps the bytes from being changed by line end
// translation.
bool writeBinary(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return (bool)out;
}

}  // namespace BoardData
