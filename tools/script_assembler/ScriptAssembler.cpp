/*
 * Translates script source into the binary script format and prints such a binary as source again.
 * Assembling reads the whole text first, keeping the function bodies as words, and encodes them
 * afterwards, so a statement can name a function or global that is declared later; jumps are
 * filled in once the labels of their function are known. Disassembling walks the bytes from front
 * to back with a bounds check before each read. Both directions share the mnemonic table and the
 * operand size codes, so a change to either affects both. Errors in the source travel as AsmError,
 * errors in a binary as a false return.
 */
#include "ScriptAssembler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "src/Script/Script.h"
#include "src/Script/ScriptCommandTable.h"
#include "src/Script/ScriptProcess.h"

namespace {

// The kind decides how encode reads the operand word and how disassembleCode prints it, so a new
// instruction of an existing kind needs just a table row.
struct Mnemonic {
    const char* name;
    uint8_t opcode;
    enum Kind { None, Number, Local, Global, Command, Function, Label, String, Data } kind;
};

// Two opcodes have a short second name, "push" and "call". findMnemonic accepts either name, while
// mnemonicOf skips the short ones so that a printed script uses a single spelling.
const Mnemonic kMnemonics[] = {
    {"nop", OP_NOP, Mnemonic::None},
    {"return", OP_RETURN, Mnemonic::None},
    {"store_local", OP_STORE_LOCAL, Mnemonic::Local},
    {"push_local", OP_PUSH_LOCAL, Mnemonic::Local},
    {"store_global", OP_STORE_GLOBAL, Mnemonic::Global},
    {"push_global", OP_PUSH_GLOBAL, Mnemonic::Global},
    {"push_const", OP_PUSH_CONST, Mnemonic::Number},
    {"push", OP_PUSH_CONST, Mnemonic::Number},
    {"drop", OP_DROP, Mnemonic::None},
    {"return_value", OP_RETURN_VALUE, Mnemonic::None},
    {"call_command", OP_CALL_COMMAND, Mnemonic::Command},
    {"call", OP_CALL_COMMAND, Mnemonic::Command},
    {"call_function", OP_CALL_FUNCTION, Mnemonic::Function},
    {"add", OP_ADD, Mnemonic::None},
    {"sub", OP_SUB, Mnemonic::None},
    {"mul", OP_MUL, Mnemonic::None},
    {"div", OP_DIV, Mnemonic::None},
    {"mod", OP_MOD, Mnemonic::None},
    {"neg", OP_NEG, Mnemonic::None},
    {"not", OP_NOT, Mnemonic::None},
    {"jump_if_false", OP_JUMP_IF_FALSE, Mnemonic::Label},
    {"jump_if_true", OP_JUMP_IF_TRUE, Mnemonic::Label},
    {"le_zero", OP_LE_ZERO, Mnemonic::None},
    {"ge_zero", OP_GE_ZERO, Mnemonic::None},
    {"lt_zero", OP_LT_ZERO, Mnemonic::None},
    {"gt_zero", OP_GT_ZERO, Mnemonic::None},
    {"jump", OP_JUMP, Mnemonic::Label},
    {"and_then", OP_AND_THEN, Mnemonic::Label},
    {"or_else", OP_OR_ELSE, Mnemonic::Label},
    {"wait_next", OP_WAIT_NEXT, Mnemonic::None},
    {"push_string", OP_PUSH_STRING, Mnemonic::String},
    {"skip_data", OP_SKIP_DATA, Mnemonic::Data},
};

const Mnemonic* findMnemonic(const std::string& name)
{
    for (const Mnemonic& m : kMnemonics)
        if (name == m.name) return &m;
    return nullptr;
}

// Returns null for an opcode without a row; the disassembler then writes the instruction as plain
// bytes.
const Mnemonic* mnemonicOf(uint8_t opcode)
{
    for (const Mnemonic& m : kMnemonics)
        if (m.opcode == opcode && std::string(m.name) != "push" && std::string(m.name) != "call") return &m;
    return nullptr;
}

struct AsmError {
    std::string message;
};

// Declared noreturn, which lets functions such as globalIndex end in this call without returning a
// value.
[[noreturn]] void error(int line, const std::string& message)
{
    throw AsmError{"line " + std::to_string(line) + ": " + message};
}

// Splits a line into words; a quoted word keeps its escapes decoded and is marked by a leading '"'.
std::vector<std::string> tokenize(const std::string& text, int line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Reached only between words, so a semicolon inside quotes is ordinary text.
        if (c == ';') break;
        // The cast matters because isspace is undefined for negative values, which a plain char
        // above 127 may be.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '"') {
            // The quote kept in front tells a string from a bare word with the same letters;
            // encode strips it again.
            std::string word = "\"";
            ++i;
            for (;;) {
                if (i >= text.size()) error(line, "unterminated string");
                char d = text[i++];
                if (d == '"') break;
                // "\n" and "\t" have their usual meaning, "\x41" is the letter A, and any other
                // escaped character stands for itself, which covers the quote and the backslash.
                if (d == '\\') {
                    if (i >= text.size()) error(line, "unterminated string");
                    const char e = text[i++];
                    if (e == 'n') d = '\n';
                    else if (e == 't') d = '\t';
                    else if (e == 'x' && i + 2 <= text.size()) {
                        d = static_cast<char>(std::strtol(text.substr(i, 2).c_str(), nullptr, 16));
                        i += 2;
                    } else d = e;
                }
                word += d;
            }
            words.push_back(word);
            continue;
        }
        // A bare word runs to the next blank or semicolon, so "add;note" gives the single word
        // "add".
        size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != ';') ++j;
        words.push_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

// Base 0 accepts "0x1F" and reads a leading zero as octal. The whole word has to be used up. On a
// word that is not a number value may already have been overwritten, so callers must go by the
// result.
bool parseNumber(const std::string& word, int64_t& value)
{
    if (word.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(word.c_str(), &end, 0);
    return end && *end == 0;
}

// Picks the shortest form that keeps the value when the operand is read back with its sign: 0
// needs no bytes, 127 one byte, but 200 needs two because a single byte would read as -56.
int operandSizeCode(int32_t value)
{
    if (value == 0) return 0;
    if (value >= -128 && value <= 127) return 1;
    if (value >= -32768 && value <= 32767) return 2;
    return 3;
}

// The code equals the byte count except that 3 means four bytes; a count of 3 has no code and
// gives -1.
int sizeCodeOfBytes(int bytes)
{
    switch (bytes) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return -1;
    }
}

// Writes low byte first, so 300 with code 2 becomes 2C 01. Code 0 writes nothing.
void putOperand(std::vector<uint8_t>& code, int sizeCode, int32_t value)
{
    const int bytes = sizeCode == 3 ? 4 : sizeCode;
    for (int i = 0; i < bytes; ++i) code.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// Takes 64 bits on purpose, so that a value too large for an operand is noticed before it is cut
// down to 32.
bool fits(int sizeCode, int64_t value)
{
    switch (sizeCode) {
    case 0: return value == 0;
    case 1: return value >= -128 && value <= 127;
    case 2: return value >= -32768 && value <= 32767;
    default: return value >= INT32_MIN && value <= INT32_MAX;
    }
}

// Holds the body as words until the whole source has been read; code is filled by
// assembleFunction.
struct Function {
    std::string name;
    int args = 0, locals = 0;
    std::vector<std::pair<int, std::vector<std::string>>> lines;   // body statements with line numbers
    std::vector<uint8_t> code;
};

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The bases are added to the positions of names declared here: with a global base of 10 the third
// global has index 12. They shift indices inside the code and count towards the limits, but are
// not written to the output.
struct Assembler {
    int functionBase = 0, globalBase = 0, externalBase = 0;
    bool limits = true;
    std::vector<std::string> externals;
    std::vector<std::pair<std::string, int32_t>> globals;
    std::vector<Function> functions;

    // A plain number is taken as the final index with no base added. If a name was declared twice
    // the first one wins.
    int32_t globalIndex(const std::string& word, int line) const
    {
        int64_t v;
        if (parseNumber(word, v)) return static_cast<int32_t>(v);
        for (size_t i = 0; i < globals.size(); ++i)
            if (globals[i].first == word) return globalBase + static_cast<int32_t>(i);
        error(line, "unknown global " + word);
    }

    // Works like globalIndex, over the functions, and also serves pushes that name a function.
    int32_t functionIndex(const std::string& word, int line) const
    {
        int64_t v;
        if (parseNumber(word, v)) return static_cast<int32_t>(v);
        for (size_t i = 0; i < functions.size(); ++i)
            if (functions[i].name == word) return functionBase + static_cast<int32_t>(i);
        error(line, "unknown function " + word);
    }

    // Encodes one statement; label operands use their given size (2 by default) and are patched later.
    void encode(Function& f, int line, const std::vector<std::string>& words, std::vector<std::tuple<size_t, int, std::string, int>>& fixups)
    {
        std::string name = words[0];
        int forced = -1;
        // A suffix gives the operand's size in bytes and overrides the automatic choice: "push.4
        // 1" stores 1 in four bytes.
        if (const size_t dot = name.find('.'); dot != std::string::npos) {
            forced = sizeCodeOfBytes(std::atoi(name.c_str() + dot + 1));
            if (forced < 0) error(line, "operand size must be 0, 1, 2 or 4");
            name = name.substr(0, dot);
        }
        std::vector<uint8_t>& code = f.code;
        // Places bytes in the code as they are; the disassembler falls back on this for what it
        // cannot write as an instruction.
        if (name == "byte") {
            for (size_t i = 1; i < words.size(); ++i) {
                int64_t v;
                if (!parseNumber(words[i], v) || v < 0 || v > 255) error(line, "bad byte " + words[i]);
                code.push_back(static_cast<uint8_t>(v));
            }
            return;
        }
        if (name == "op") {
            int64_t opcode, size, value = 0;
            if (words.size() < 3 || !parseNumber(words[1], opcode) || !parseNumber(words[2], size) ||
                (words.size() > 3 && !parseNumber(words[3], value)))
                error(line, "op needs OPCODE SIZE [OPERAND]");
            // The source gives the size in bytes, as the suffix does, while the instruction byte
            // holds the size code above the opcode.
            const int code2 = sizeCodeOfBytes(static_cast<int>(size));
            if (opcode < 0 || opcode > 63 || code2 < 0) error(line, "bad op");
            code.push_back(static_cast<uint8_t>(opcode | (code2 << SCRIPT_OPERAND_SHIFT)));
            putOperand(code, code2, static_cast<int32_t>(value));
            return;
        }
        const Mnemonic* m = findMnemonic(name);
        if (!m) error(line, "unknown instruction " + name);
        const bool needsOperand = m->kind != Mnemonic::None;
        if (needsOperand && words.size() < 2) error(line, name + " needs an operand");
        // The operand is the number of bytes that follow, not a value: "skip_data 1 2 3" gives an
        // operand of 3 and then the bytes 1 2 3.
        if (m->kind == Mnemonic::Data) {
            std::vector<uint8_t> data;
            for (size_t i = 1; i < words.size(); ++i) {
                int64_t v;
                if (!parseNumber(words[i], v) || v < 0 || v > 255) error(line, "bad data byte " + words[i]);
                data.push_back(static_cast<uint8_t>(v));
            }
            const int sc = forced >= 0 ? forced : operandSizeCode(static_cast<int32_t>(data.size()));
            code.push_back(static_cast<uint8_t>(m->opcode | (sc << SCRIPT_OPERAND_SHIFT)));
            putOperand(code, sc, static_cast<int32_t>(data.size()));
            code.insert(code.end(), data.begin(), data.end());
            return;
        }
        if (m->kind == Mnemonic::String) {
            if (words[1].empty() || words[1][0] != '"') error(line, "push_string needs a quoted string");
            const std::string text = words[1].substr(1);
            const int sc = forced >= 0 ? forced : operandSizeCode(static_cast<int32_t>(text.size()));
            code.push_back(static_cast<uint8_t>(m->opcode | (sc << SCRIPT_OPERAND_SHIFT)));
            // The length stands in front and no terminator is written, so the text may contain
            // zero bytes.
            putOperand(code, sc, static_cast<int32_t>(text.size()));
            code.insert(code.end(), text.begin(), text.end());
            return;
        }
        // The target may lie further down, so zeros hold the place and a fixup remembers where
        // they are. The size has to be settled now, because changing it later would move the
        // labels behind it.
        if (m->kind == Mnemonic::Label) {
            const int sc = forced >= 0 ? forced : 2;
            code.push_back(static_cast<uint8_t>(m->opcode | (sc << SCRIPT_OPERAND_SHIFT)));
            const size_t at = code.size();
            putOperand(code, sc, 0);
            fixups.emplace_back(at, sc, words[1], line);
            return;
        }
        int64_t value = 0;
        switch (m->kind) {
        case Mnemonic::None: break;
        case Mnemonic::Number:
            // A function's name pushes its index (for spawnScript and callByIndex).
            if (!parseNumber(words[1], value)) value = functionIndex(words[1], line);
            // Lets a 32-bit pattern be written unsigned: 0xFFFFFFFF becomes -1, which then fits in
            // one byte.
            if (value > INT32_MAX && value <= UINT32_MAX) value = static_cast<int32_t>(static_cast<uint32_t>(value));
            break;
        case Mnemonic::Local:
            if (!parseNumber(words[1], value)) error(line, "bad number " + words[1]);
            break;
        case Mnemonic::Global: value = globalIndex(words[1], line); break;
        case Mnemonic::Function: value = functionIndex(words[1], line); break;
        case Mnemonic::Command:
            if (!parseNumber(words[1], value)) {
                // A negative result means that the name is not in the command table.
                value = scriptCommandNumber(words[1].c_str());
                if (value < 0) error(line, "unknown command " + words[1]);
            }
            break;
        default: break;
        }
        const int sc = forced >= 0 ? forced : operandSizeCode(static_cast<int32_t>(value));
        // Needed even without a suffix, since the size was chosen from the value cut to 32 bits:
        // 0x100000005 looks like 5 and gets one byte, and this test refuses it.
        if (!fits(sc, value)) error(line, "operand does not fit its size");
        code.push_back(static_cast<uint8_t>(m->opcode | (sc << SCRIPT_OPERAND_SHIFT)));
        putOperand(code, sc, static_cast<int32_t>(value));
    }

    // Labels belong to one function, so two functions may use the same label names.
    void assembleFunction(Function& f)
    {
        std::map<std::string, uint32_t> labels;
        std::vector<std::tuple<size_t, int, std::string, int>> fixups;
        for (const auto& [line, words] : f.lines) {
            // A label has to stand alone on its line; with another word behind it the line goes to
            // encode as an instruction.
            if (words.size() == 1 && words[0].size() > 1 && words[0].back() == ':') {
                const std::string label = words[0].substr(0, words[0].size() - 1);
                if (labels.count(label)) error(line, "label defined twice: " + label);
                // The offset of whatever is encoded next, counted from the start of this function.
                labels[label] = static_cast<uint32_t>(f.code.size());
                continue;
            }
            encode(f, line, words, fixups);
        }
        for (const auto& [at, sc, label, line] : fixups) {
            const auto it = labels.find(label);
            if (it == labels.end()) error(line, "unknown label " + label);
            const int bytes = sc == 3 ? 4 : sc;
            // Jumps count from the byte behind the operand. With the operand at offset 4 in two
            // bytes, a label at 10 gives 10 - 6 = 4 and a label at 0 gives -6.
            const int64_t offset = static_cast<int64_t>(it->second) - static_cast<int64_t>(at + bytes);
            if (!fits(sc, offset)) error(line, "jump to " + label + " does not fit its operand size");
            for (int i = 0; i < bytes; ++i) f.code[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(offset) >> (8 * i));
        }
        // The size is stored in 16 bits in front of the body.
        if (f.code.size() > 0xFFFF) error(f.lines.empty() ? 0 : f.lines.front().first, "function too long");
    }

    std::vector<uint8_t> run(const std::string& source)
    {
        std::istringstream in(source);
        std::string text;
        int line = 0;
        Function* current = nullptr;
        while (std::getline(in, text)) {
            ++line;
            const std::vector<std::string> words = tokenize(text, line);
            if (words.empty()) continue;
            const std::string& w = words[0];
            // Inside a function a line belongs to the body until "end", even if it starts with a
            // word such as "global" that means a declaration outside.
            if (current) {
                if (w == "end") current = nullptr;
                else current->lines.emplace_back(line, words);
                continue;
            }
            if (w == ".base") {
                for (size_t i = 1; i < words.size(); ++i) {
                    const size_t eq = words[i].find('=');
                    const std::string key = words[i].substr(0, eq);
                    const int v = eq == std::string::npos ? 0 : std::atoi(words[i].c_str() + eq + 1);
                    if (key == "functions") functionBase = v;
                    else if (key == "globals") globalBase = v;
                    else if (key == "externals") externalBase = v;
                    else error(line, "unknown base " + key);
                }
            } else if (w == ".nolimits") {
                // Turns off the three checks against the table limits for the whole source,
                // wherever the line stands; disassembled scripts carry it.
                limits = false;
            } else if (w == "extern") {
                if (words.size() != 2) error(line, "extern NAME");
                externals.push_back(words[1]);
            } else if (w == "global") {
                int64_t v = 0;
                if (words.size() != 3 || !parseNumber(words[2], v)) error(line, "global NAME VALUE");
                globals.emplace_back(words[1], static_cast<int32_t>(v));
            } else if (w == "function") {
                if (words.size() < 2) error(line, "function NAME [args=A] [locals=L]");
                Function f;
                f.name = words[1];
                // The name's length is written in 16 bits, but the disassembler refuses one with a
                // high byte, so 255 is the longest it takes.
                if (f.name.size() > 255) error(line, "function name longer than 255 bytes");
                for (size_t i = 2; i < words.size(); ++i) {
                    if (words[i].rfind("args=", 0) == 0) f.args = std::atoi(words[i].c_str() + 5);
                    else if (words[i].rfind("locals=", 0) == 0) f.locals = std::atoi(words[i].c_str() + 7);
                    else error(line, "unknown function option " + words[i]);
                }
                functions.push_back(f);
                // The pointer leads into a vector that may move its elements when it grows. It
                // holds because no function is added until "end" has cleared it.
                current = &functions.back();
            } else {
                error(line, "statement outside a function: " + w);
            }
        }
        if (current) error(line, "function " + current->name + " has no end");
        if (limits) {
            char message[96];
            auto check = [&](int64_t total, int32_t limit, const char* format) {
                // A total equal to the limit is refused already, so the largest accepted total is
                // one below it.
                if (total >= limit) {
                    std::snprintf(message, sizeof message, format, static_cast<int>(total));
                    // Thrown directly, not through error, because no single line is at fault and
                    // the message should carry no line number.
                    throw AsmError{message};
                }
            };
            check(externalBase + static_cast<int64_t>(externals.size()), SCRIPT_MAX_EXTERNALS,
                  "number of external functions %d exceeds the maximum");
            check(globalBase + static_cast<int64_t>(globals.size()), SCRIPT_MAX_GLOBALS,
                  "number of global variables %d exceeds the maximum");
            check(functionBase + static_cast<int64_t>(functions.size()), SCRIPT_MAX_FUNCTIONS,
                  "number of script functions %d exceeds the maximum");
        }
        // Starts after the last line, when the lists of globals and functions are complete and
        // their indices final.
        for (Function& f : functions) assembleFunction(f);

        std::vector<uint8_t> out;
        // The order is external names, global values, function names and then the bodies, each
        // list behind its 16-bit count. Global names are not written.
        put16(out, static_cast<uint32_t>(externals.size()));
        for (const std::string& e : externals) {
            put16(out, static_cast<uint32_t>(e.size()));
            out.insert(out.end(), e.begin(), e.end());
        }
        put16(out, static_cast<uint32_t>(globals.size()));
        for (const auto& g : globals) put32(out, static_cast<uint32_t>(g.second));
        put16(out, static_cast<uint32_t>(functions.size()));
        for (const Function& f : functions) {
            put16(out, static_cast<uint32_t>(f.name.size()));
            out.insert(out.end(), f.name.begin(), f.name.end());
        }
        // The bodies follow the names in the same order and share their count, so a body belongs
        // to the name at its position.
        for (const Function& f : functions) {
            put16(out, static_cast<uint32_t>(f.code.size()));
            put16(out, static_cast<uint32_t>(f.args));
            put16(out, static_cast<uint32_t>(f.locals));
            out.insert(out.end(), f.code.begin(), f.code.end());
        }
        return out;
    }
};

// ---- disassembly ----

struct Cursor {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    // The readers below do not check the end themselves; a caller has to ask here first for as
    // many bytes as it is about to read.
    bool need(size_t n) const { return at + n <= bytes.size(); }
    uint32_t u16() { const uint32_t v = bytes[at] | (bytes[at + 1] << 8); at += 2; return v; }
    int32_t s32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        at += 4;
        return static_cast<int32_t>(v);
    }
};

// The counterpart of tokenize: quotes and backslashes get a backslash, and bytes outside 32 to 126
// become two hex digits, a line feed being \x0a. A semicolon needs no escape inside quotes.
std::string quote(const std::string& text)
{
    std::string out = "\"";
    // The unsigned type keeps a byte above 127 from turning negative, which would fail the range
    // test differently and print more than two digits.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Accepts names that tokenize reads as one bare word and parseNumber does not take for a number.
bool isIdentifier(const std::string& s)
{
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-') return false;
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// Works in two passes because a label's line can stand before the jump that leads to it, so the
// targets have to be known before anything is printed.
std::string disassembleCode(const uint8_t* code, size_t size, const std::vector<std::string>& functionNames,
                            int32_t functionBase)
{
    // First pass: instruction starts and jump targets.
    struct Ins {
        // The bytes from at up to but not including end, with the text or data that follows an
        // operand. A raw entry is printed as bytes, whatever its opcode.
        size_t at, end;
        uint8_t opcode;
        int sc;
        int32_t operand;
        bool raw;
    };
    std::vector<Ins> list;
    std::map<size_t, std::string> labels;
    size_t pc = 0;
    while (pc < size) {
        Ins ins{pc, pc, static_cast<uint8_t>(code[pc] & SCRIPT_OPCODE_MASK), code[pc] >> SCRIPT_OPERAND_SHIFT, 0, false};
        const int bytes = ins.sc == 3 ? 4 : ins.sc;
        // The operand would run past the code, so the remaining bytes are kept raw and the walk
        // ends.
        if (pc + 1 + bytes > size) {
            ins.raw = true;
            ins.end = size;
            list.push_back(ins);
            break;
        }
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(code[pc + 1 + i]) << (8 * i);
        // Narrowing to the signed type of the operand's width restores the sign: the single byte
        // FE becomes -2, not 254.
        if (bytes == 1) ins.operand = static_cast<int8_t>(v);
        else if (bytes == 2) ins.operand = static_cast<int16_t>(v);
        else ins.operand = static_cast<int32_t>(v);
        ins.end = pc + 1 + bytes;
        if (ins.opcode == OP_PUSH_STRING || ins.opcode == OP_SKIP_DATA) {
            // The operand is a length here and the walk has to step over the payload, or text
            // would be read as instructions. A length that reaches past the code makes the entry
            // raw.
            if (ins.operand < 0 || ins.end + static_cast<size_t>(ins.operand) > size) ins.raw = true;
            else ins.end += static_cast<size_t>(ins.operand);
        }
        const Mnemonic* m = mnemonicOf(ins.opcode);
        if (!ins.raw && m && m->kind == Mnemonic::Label) {
            // The same reckoning as in assembleFunction, from the byte behind the operand. A
            // target outside the code has no label, so the jump is printed raw.
            const int64_t target = static_cast<int64_t>(pc + 1 + bytes) + ins.operand;
            if (target < 0 || target > static_cast<int64_t>(size)) ins.raw = true;
            else labels[static_cast<size_t>(target)] = "";
        }
        // A raw entry covers just the opcode byte and its operand; the walk goes on right behind
        // them.
        if (ins.raw) ins.end = pc + 1 + bytes;
        list.push_back(ins);
        pc = ins.end;
    }
    int n = 0;
    // The map is sorted by offset, so the names L0, L1 and so on rise from the start of the code
    // to its end.
    for (auto& [at, name] : labels) name = "L" + std::to_string(n++);
    // A label inside an instruction cannot be expressed: write those instructions as raw bytes.
    for (Ins& ins : list)
        for (const auto& [at, name] : labels)
            if (at > ins.at && at < ins.end) ins.raw = true;

    std::ostringstream out;
    for (const Ins& ins : list) {
        if (const auto it = labels.find(ins.at); it != labels.end()) out << it->second << ":\n";
        const Mnemonic* m = mnemonicOf(ins.opcode);
        if (ins.raw || !m) {
            out << "    byte";
            for (size_t i = ins.at; i < ins.end; ++i) out << ' ' << static_cast<int>(code[i]);
            out << '\n';
            continue;
        }
        const int bytes = ins.sc == 3 ? 4 : ins.sc;
        std::string operand;
        // The size encode would choose without a suffix. A suffix is printed only when the stored
        // size differs: 5 kept in four bytes comes out as "push_const.4 5".
        int defaultSc = operandSizeCode(ins.operand);
        switch (m->kind) {
        case Mnemonic::None:
            if (ins.sc != 0) {
                // The instruction's own name cannot carry an operand, so the raw "op" form keeps
                // the stored one. The continue leaves the switch and skips the common output
                // below.
                out << "    op " << static_cast<int>(ins.opcode) << ' ' << bytes << ' ' << ins.operand << '\n';
                continue;
            }
            break;
        case Mnemonic::Label:
            operand = labels[static_cast<size_t>(static_cast<int64_t>(ins.at + 1 + bytes) + ins.operand)];
            // encode gives jumps two bytes whatever their distance, so that is the size to compare
            // with here.
            defaultSc = 2;
            break;
        case Mnemonic::Command: {
            const bool known = ins.operand >= 0 && ins.operand < SCRIPT_COMMAND_COUNT;
            operand = known ? kScriptCommandShapes[ins.operand].name : std::to_string(ins.operand);
            // The name is used only if looking it up gives this number again; otherwise assembling
            // the text would call a different command, and the number is printed.
            if (known && scriptCommandNumber(operand.c_str()) != ins.operand) operand = std::to_string(ins.operand);
            break;
        }
        case Mnemonic::Function: {
            // Undoes the base, since the names cover only the functions of this binary. An index
            // outside them stays a number, which functionIndex takes without adding the base.
            const int32_t local = ins.operand - functionBase;
            operand = local >= 0 && local < static_cast<int32_t>(functionNames.size()) &&
                              isIdentifier(functionNames[static_cast<size_t>(local)])
                          ? functionNames[static_cast<size_t>(local)]
                          : std::to_string(ins.operand);
            break;
        }
        case Mnemonic::String:
            operand = quote(std::string(reinterpret_cast<const char*>(code + ins.at + 1 + bytes),
                                        static_cast<size_t>(ins.operand)));
            break;
        case Mnemonic::Data:
            for (int32_t i = 0; i < ins.operand; ++i)
                operand += (i ? " " : "") + std::to_string(code[ins.at + 1 + bytes + i]);
            // encode refuses skip_data without any byte behind it, so a length of zero is written
            // through "op".
            if (ins.operand == 0) {
                out << "    op " << static_cast<int>(ins.opcode) << ' ' << bytes << " 0\n";
                continue;
            }
            break;
        default:
            operand = std::to_string(ins.operand);
            break;
        }
        out << "    " << m->name;
        if (ins.sc != defaultSc) out << '.' << bytes;
        if (!operand.empty()) out << ' ' << operand;
        out << '\n';
    }
    return out.str();
}

}  // namespace

// Only errors in the source are turned into a result; any other exception passes through to the
// caller.
ScriptAssembly assembleScript(const std::string& source)
{
    ScriptAssembly result;
    try {
        Assembler assembler;
        result.bytes = assembler.run(source);
        result.ok = true;
    } catch (const AsmError& e) {
        result.error = e.message;
    }
    return result;
}

bool disassembleScript(const std::vector<uint8_t>& bytes, std::string& out, std::string& error,
                       int32_t functionBase, int32_t globalBase)
{
    Cursor c{bytes};
    std::ostringstream text;
    // Stores the message and returns false in one step, so that a failed check is a single return
    // statement.
    auto fail = [&](const char* what) {
        error = what;
        return false;
    };
    // The bases go into the text so that assembling it again gives names the same indices, and
    // .nolimits keeps a script above the table limits from being refused then.
    text << ".base functions=" << functionBase << " globals=" << globalBase << "\n.nolimits\n";
    if (!c.need(2)) return fail("no external count");
    const uint32_t externals = c.u16();
    for (uint32_t i = 0; i < externals; ++i) {
        if (!c.need(2)) return fail("short external name");
        const uint32_t length = c.u16();
        if (!c.need(length)) return fail("short external name");
        const std::string name(reinterpret_cast<const char*>(&bytes[c.at]), length);
        c.at += length;
        // The name is written without quotes, so one with a blank or a semicolon in it could not
        // be read back.
        if (!isIdentifier(name)) return fail("external name is not an identifier");
        text << "extern " << name << '\n';
    }
    if (!c.need(2)) return fail("no global count");
    const uint32_t globals = c.u16();
    for (uint32_t i = 0; i < globals; ++i) {
        if (!c.need(4)) return fail("short globals");
        // The binary holds no names for globals, so each is called after its index: with a base of
        // 5 the second one is g6. The code refers to globals by number, not by these names.
        text << "global g" << (globalBase + static_cast<int32_t>(i)) << ' ' << c.s32() << '\n';
    }
    if (!c.need(2)) return fail("no function count");
    const uint32_t count = c.u16();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
        if (!c.need(2)) return fail("short function names");
        const uint32_t word = c.u16();
        if (word > 0xFF) return fail("function name length with a high byte");
        if (!c.need(word)) return fail("short function names");
        names.emplace_back(reinterpret_cast<const char*>(&bytes[c.at]), word);
        c.at += word;
        if (!isIdentifier(names.back())) return fail("function name is not an identifier");
    }
    // The names were read in full before the first body, so a call to a later function can be
    // printed by name.
    for (uint32_t i = 0; i < count; ++i) {
        if (!c.need(6)) return fail("short function body");
        const uint32_t size = c.u16(), args = c.u16(), locals = c.u16();
        if (!c.need(size)) return fail("short function body");
        text << "\nfunction " << names[i] << " args=" << args << " locals=" << locals << '\n';
        text << disassembleCode(&bytes[c.at], size, names, functionBase);
        text << "end\n";
        c.at += size;
    }
    // Leftover bytes mean that the counts and sizes read so far do not describe this data, so the
    // text is discarded and out stays untouched.
    if (c.at != bytes.size()) return fail("data behind the last function");
    out = text.str();
    return true;
}
