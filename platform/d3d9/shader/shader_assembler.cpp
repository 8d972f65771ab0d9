// Shader assembly to byte code, in two passes: a small preprocessor (comments, #define,
// #include, D3DXMACRO, the $constant directives) and an assembler of one statement per line.
// The result is read back with the byte-code reader before it is handed out, so the assembler
// can never give out code the device would refuse.
#include "shader_assembler.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

#include "constant_table.h"

namespace d3d9sw {

namespace {

constexpr int kMaxIncludeDepth = 16;
constexpr size_t kMaxMacroDepth = 32;
constexpr int kMaxErrors = 64;

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> splitWords(const std::string& s)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        size_t j = i;
        while (j < s.size() && !isSpace(s[j])) ++j;
        if (j > i) words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

struct Location {
    std::string file;
    int line = 0;
};

struct Statement {
    Location at;
    std::string text;
};

class Diagnostics {
public:
    explicit Diagnostics(std::string& out) : out_(out) {}
    void error(const Location& at, const std::string& message)
    {
        if (++count_ > kMaxErrors) return;
        out_ += at.file + "(" + std::to_string(at.line) + "): error: " + message + "\n";
    }
    int count() const { return count_; }

private:
    std::string& out_;
    int count_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Preprocessor: physical lines to statements.

class Preprocessor {
public:
    Preprocessor(const AssemblyOptions& options, Diagnostics& diag) : options_(options), diag_(diag)
    {
        if (options.defines)
            for (const D3DXMACRO* m = options.defines; m->Name; ++m) macros_[m->Name] = m->Definition ? m->Definition : "";
    }

    void run(const char* text, size_t length) { process(text, length, std::string(), nullptr, 0); }

    std::vector<Statement> statements;
    std::vector<Statement> constants;   // text after "$constant"

private:
    void process(const char* text, size_t length, const std::string& file, const void* data, int depth)
    {
        bool inBlockComment = false;
        int lineNo = 0;
        size_t i = 0;
        Location at{file, 0};
        std::string continued;   // a line ending in a backslash goes on in the next one
        Location continuedAt;
        while (i < length) {
            size_t end = i;
            while (end < length && text[end] != '\n') ++end;
            at.line = ++lineNo;
            std::string code, comment;
            bool hasComment = false;
            for (size_t k = i; k < end;) {
                const char c = text[k];
                const char n = k + 1 < end ? text[k + 1] : '\0';
                if (inBlockComment) {
                    if (c == '*' && n == '/') {
                        inBlockComment = false;
                        k += 2;
                    } else {
                        ++k;
                    }
                    continue;
                }
                if (c == '/' && n == '*') {
                    inBlockComment = true;
                    code += ' ';
                    k += 2;
                    continue;
                }
                if (c == ';' || (c == '/' && n == '/')) {
                    const size_t from = k + (c == ';' ? 1 : 2);
                    comment.assign(text + from, end - from);
                    hasComment = true;
                    break;
                }
                code += c == '\0' ? ' ' : c;
                ++k;
            }
            i = end + 1;
            if (hasComment) {
                const std::string t = trim(comment);
                if (t.compare(0, 9, "$constant") == 0 && (t.size() == 9 || isSpace(t[9])))
                    constants.push_back({at, trim(t.substr(9))});
            }
            std::string line = trim(code);
            if (!line.empty() && line.back() == '\\' && !hasComment) {
                if (continued.empty()) continuedAt = at;
                line.pop_back();
                continued += line + ' ';
                continue;
            }
            Location where = at;
            if (!continued.empty()) {
                line = trim(continued + line);
                where = continuedAt;
                continued.clear();
            }
            if (line.empty()) continue;
            if (line[0] == '#') {
                // "#line n ["file"]": the next line is line n (of that file)
                if (lineDirective(line, at, lineNo)) continue;
                directive(line, where, data, depth);
                continue;
            }
            std::vector<std::string> active;
            statements.push_back({where, expand(line, active, where)});
        }
        if (!continued.empty()) {
            const std::string line = trim(continued);
            if (!line.empty() && line[0] == '#') directive(line, continuedAt, data, depth);
            else if (!line.empty()) {
                std::vector<std::string> active;
                statements.push_back({continuedAt, expand(line, active, continuedAt)});
            }
        }
        if (inBlockComment) diag_.error(at, "comment not closed");
    }

    // True when the line is a #line directive (then taken: lineNo and the file name change).
    bool lineDirective(const std::string& line, Location& at, int& lineNo)
    {
        size_t p = 1;
        while (p < line.size() && isSpace(line[p])) ++p;
        if (line.compare(p, 4, "line") != 0 || (p + 4 < line.size() && !isSpace(line[p + 4]))) return false;
        p += 4;
        while (p < line.size() && isSpace(line[p])) ++p;
        int number = 0;
        auto [end, ec] = std::from_chars(line.data() + p, line.data() + line.size(), number);
        if (ec != std::errc() || number < 1) {
            diag_.error(at, "#line needs a line number");
            return true;
        }
        p = static_cast<size_t>(end - line.data());
        while (p < line.size() && isSpace(line[p])) ++p;
        if (p < line.size()) {
            const size_t close = line[p] == '"' ? line.find('"', p + 1) : std::string::npos;
            if (close == std::string::npos || trim(line.substr(close + 1)).size() != 0) {
                diag_.error(at, "#line file name must be in quotes");
                return true;
            }
            at.file = line.substr(p + 1, close - p - 1);
        }
        lineNo = number - 1;
        return true;
    }

    void directive(const std::string& line, const Location& at, const void* data, int depth)
    {
        size_t p = 1;
        while (p < line.size() && isSpace(line[p])) ++p;
        size_t q = p;
        while (q < line.size() && isIdentChar(line[q])) ++q;
        const std::string word = line.substr(p, q - p);
        p = q;
        while (p < line.size() && isSpace(line[p])) ++p;
        if (word == "define" || word == "undef") {
            size_t e = p;
            if (e < line.size() && isIdentStart(line[e]))
                while (e < line.size() && isIdentChar(line[e])) ++e;
            if (e == p) return diag_.error(at, "#" + word + " without a name");
            const std::string name = line.substr(p, e - p);
            if (word == "undef") {
                macros_.erase(name);
                return;
            }
            if (e < line.size() && line[e] == '(') return diag_.error(at, "macros with parameters are not supported");
            macros_[name] = trim(line.substr(e));
        } else if (word == "include") {
            if (p >= line.size() || (line[p] != '"' && line[p] != '<'))
                return diag_.error(at, "#include needs a file name in quotes");
            const char close = line[p] == '"' ? '"' : '>';
            const size_t e = line.find(close, p + 1);
            if (e == std::string::npos) return diag_.error(at, "#include file name not closed");
            const std::string name = line.substr(p + 1, e - p - 1);
            if (!options_.include) return diag_.error(at, "#include \"" + name + "\" without an include handler");
            if (depth >= kMaxIncludeDepth) return diag_.error(at, "#include nested too deeply");
            LPCVOID included = nullptr;
            UINT bytes = 0;
            const D3DXINCLUDE_TYPE type = close == '"' ? D3DXINC_LOCAL : D3DXINC_SYSTEM;
            if (FAILED(options_.include->Open(type, name.c_str(), data, &included, &bytes)) || !included)
                return diag_.error(at, "cannot open include file \"" + name + "\"");
            process(static_cast<const char*>(included), bytes, name, included, depth + 1);
            options_.include->Close(included);
        } else {
            diag_.error(at, "unknown preprocessor directive #" + word);
        }
    }

    // Replaces whole identifiers by their macro text, again inside the replacement, never a
    // macro inside its own expansion.
    std::string expand(const std::string& s, std::vector<std::string>& active, const Location& at)
    {
        std::string out;
        size_t k = 0;
        while (k < s.size()) {
            if (std::isdigit(static_cast<unsigned char>(s[k]))) {
                // numbers (1.5e3, 0x10) are never macro names
                const size_t b = k;
                while (k < s.size() && (isIdentChar(s[k]) || s[k] == '.')) ++k;
                out.append(s, b, k - b);
            } else if (isIdentStart(s[k])) {
                const size_t b = k;
                while (k < s.size() && isIdentChar(s[k])) ++k;
                const std::string ident = s.substr(b, k - b);
                auto found = macros_.find(ident);
                bool recursive = false;
                for (const std::string& a : active) recursive = recursive || a == ident;
                if (found == macros_.end() || recursive) {
                    out += ident;
                } else if (active.size() >= kMaxMacroDepth) {
                    diag_.error(at, "macro expansion nested too deeply");
                    out += ident;
                } else {
                    active.push_back(ident);
                    out += expand(found->second, active, at);
                    active.pop_back();
                }
            } else {
                out += s[k++];
            }
        }
        return out;
    }

    const AssemblyOptions& options_;
    Diagnostics& diag_;
    std::map<std::string, std::string> macros_;
};

// ---------------------------------------------------------------------------------------------
// Operands.

struct Operand {
    D3DSHADER_PARAM_REGISTER_TYPE type = D3DSPR_TEMP;
    uint32_t index = 0;
    ShaderRelativeAddress relative;
    uint8_t relativeSwizzle = 0xE4;   // of the address register token: .xyzw unless a component is named
    uint8_t selector = 0;        // mask (dst) or swizzle (src)
    bool hasSelector = false;
    DWORD modifier = D3DSPSM_NONE;
};

int componentOf(char c)
{
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// A swizzle of one to four letters; a short one repeats its last letter. False for a bad letter.
bool swizzleOf(const std::string& letters, uint8_t& swizzle)
{
    if (letters.empty() || letters.size() > 4) return false;
    swizzle = 0;
    int last = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (i < letters.size()) {
            last = componentOf(letters[i]);
            if (last < 0) return false;
        }
        swizzle = static_cast<uint8_t>(swizzle | (last << (2 * i)));
    }
    return true;
}

const char* const kUsageNames[] = {"position", "blendweight", "blendindices", "normal",   "psize",
                                   "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                   "color",    "fog",         "depth",        "sample"};

struct VersionName {
    const char* name;
    ShaderKind kind;
    unsigned version;
};
const VersionName kVersions[] = {
    {"vs_1_1", ShaderKind::Vertex, 0x0101}, {"vs_2_0", ShaderKind::Vertex, 0x0200},
    {"vs_2_x", ShaderKind::Vertex, 0x0201}, {"vs_3_0", ShaderKind::Vertex, 0x0300},
    {"ps_1_1", ShaderKind::Pixel, 0x0101},  {"ps_1_2", ShaderKind::Pixel, 0x0102},
    {"ps_1_3", ShaderKind::Pixel, 0x0103},  {"ps_1_4", ShaderKind::Pixel, 0x0104},
    {"ps_2_0", ShaderKind::Pixel, 0x0200},  {"ps_2_x", ShaderKind::Pixel, 0x0201},
    {"ps_3_0", ShaderKind::Pixel, 0x0300},
};

const char* versionName(ShaderKind kind, unsigned version)
{
    for (const VersionName& v : kVersions)
        if (v.kind == kind && v.version == version) return v.name;
    return "";
}

// ---------------------------------------------------------------------------------------------
// Assembler.

class Assembler {
public:
    Assembler(const AssemblyOptions& options, Diagnostics& diag) : options_(options), diag_(diag) {}

    bool run(const std::vector<Statement>& statements, const std::vector<Statement>& constants,
             std::vector<DWORD>& code);

private:
    bool fail(const Location& at, const std::string& message)
    {
        diag_.error(at, message);
        return false;
    }
    bool statement(const Statement& s);
    bool parseRegister(const std::string& text, size_t& p, Operand& op, const Location& at);
    bool parseRelative(const std::string& inside, Operand& op, const Location& at);
    bool parseSource(const std::string& text, Operand& op, const Location& at);
    bool parseDestination(const std::string& text, Operand& op, const Location& at);
    void emitDestination(const Operand& op, DWORD modifiers, int shift, std::vector<DWORD>& out);
    void emitSource(const Operand& op, std::vector<DWORD>& out);
    void emitRelative(const Operand& op, std::vector<DWORD>& out);
    bool constantDirective(const Statement& s, ConstantTableData& table, std::set<std::string>& names);
    bool pixel() const { return kind_ == ShaderKind::Pixel; }
    // How many registers of a numbered file (by its name) this version has.
    uint32_t registerCount(const std::string& name) const;
    static const char* registerName(D3DSHADER_PARAM_REGISTER_TYPE type);
    bool sm2() const { return shaderHasLengthField(version_); }

    const AssemblyOptions& options_;
    Diagnostics& diag_;
    bool versionSeen_ = false;
    ShaderKind kind_ = ShaderKind::Vertex;
    unsigned version_ = 0;
    std::vector<DWORD> body_;
};

uint32_t Assembler::registerCount(const std::string& name) const
{
    const unsigned v = version_;
    const bool ps1 = pixel() && v < 0x0104;
    if (name == "r") {
        if (pixel()) return ps1 ? 2 : v == 0x0104 ? 6 : v == 0x0200 ? 12 : 32;
        return v >= 0x0201 ? 32 : 12;
    }
    if (name == "v") return pixel() ? (v >= 0x0300 ? 10 : 2) : 16;
    if (name == "t") return ps1 ? 4 : v == 0x0104 ? 6 : 8;
    if (name == "c") {
        if (!pixel()) return 256;
        return v < 0x0200 ? 8 : v < 0x0300 ? 32 : 224;
    }
    if (name == "s") return pixel() ? 16 : 4;
    if (name == "o") return 12;
    if (name == "oc") return 4;
    if (name == "ot") return 8;
    if (name == "od") return 2;
    if (name == "i" || name == "b" || name == "l") return 16;
    return D3DSP_REGNUM_MASK + 1;
}

const char* Assembler::registerName(D3DSHADER_PARAM_REGISTER_TYPE type)
{
    switch (type) {
    case D3DSPR_TEMP: return "r#";
    case D3DSPR_INPUT: return "v#";
    case D3DSPR_CONST: return "c#";
    case D3DSPR_TEXTURE: return "t#";
    case D3DSPR_OUTPUT: return "o#";
    case D3DSPR_SAMPLER: return "s#";
    case D3DSPR_COLOROUT: return "oC#";
    default: return "this register";
    }
}

bool Assembler::parseRelative(const std::string& inside, Operand& op, const Location& at)
{
    // terms joined by + or -: integers, and at most one address register (a0.c or aL)
    long long offset = 0;
    bool haveAddress = false;
    size_t p = 0;
    int sign = 1;
    bool expectTerm = true;
    while (p < inside.size()) {
        const char c = inside[p];
        if (isSpace(c)) {
            ++p;
            continue;
        }
        if (c == '+' || c == '-') {
            // a binary operator after a term; only "-" may also lead a term
            if (expectTerm && c == '+') return fail(at, "bad relative address [" + inside + "]");
            sign = expectTerm ? -sign : (c == '-' ? -1 : 1);
            expectTerm = true;
            ++p;
            continue;
        }
        if (!expectTerm) return fail(at, "bad relative address [" + inside + "]");
        if (std::isdigit(static_cast<unsigned char>(c))) {
            unsigned value = 0;
            auto [end, ec] = std::from_chars(inside.data() + p, inside.data() + inside.size(), value);
            if (ec != std::errc()) return fail(at, "bad number in [" + inside + "]");
            offset += sign * static_cast<long long>(value);
            p = static_cast<size_t>(end - inside.data());
        } else {
            size_t q = p;
            while (q < inside.size() && (isIdentChar(inside[q]) || inside[q] == '.')) ++q;
            const std::string term = lower(inside.substr(p, q - p));
            p = q;
            if (haveAddress || sign < 0) return fail(at, "bad relative address [" + inside + "]");
            haveAddress = true;
            op.relative.enabled = true;
            uint8_t swizzle = 0xE4;
            if (term == "al") {
                op.relative.type = D3DSPR_LOOP;
                op.relative.component = 0;
            } else if (term == "a0" || (term.compare(0, 3, "a0.") == 0 && swizzleOf(term.substr(3), swizzle))) {
                // The register token carries the swizzle as written (.xyzw when none is); the
                // address is its first component.
                op.relative.type = D3DSPR_ADDR;
                op.relative.component = static_cast<uint8_t>(swizzle & 3u);
            } else {
                return fail(at, "relative address must use a0 or aL, not \"" + term + "\"");
            }
            op.relativeSwizzle = swizzle;
        }
        sign = 1;
        expectTerm = false;
    }
    if (expectTerm) return fail(at, "bad relative address [" + inside + "]");
    const long long index = static_cast<long long>(op.index) + offset;
    if (index < 0 || index > static_cast<long long>(D3DSP_REGNUM_MASK)) return fail(at, "register index out of range");
    op.index = static_cast<uint32_t>(index);
    if (!op.relative.enabled) return true;
    if (op.relative.type == D3DSPR_ADDR && pixel()) return fail(at, "pixel programs have no a0");
    if (!sm2()) {
        if (pixel()) return fail(at, "relative addressing needs ps_3_0");
        if (op.relative.type != D3DSPR_ADDR || op.relative.component != 0 || op.type != D3DSPR_CONST)
            return fail(at, "vs_1_1 addresses only constants, through a0.x");
        return true;
    }
    // Which register files take an address: constants in every vertex model and in ps_3_0,
    // vs_3_0 outputs and ps_3_0 inputs through aL; nothing else.
    const bool sm3 = version_ >= 0x0300;
    bool allowed;
    if (pixel())
        allowed = sm3 && op.relative.type == D3DSPR_LOOP && (op.type == D3DSPR_CONST || op.type == D3DSPR_INPUT);
    else
        allowed = op.type == D3DSPR_CONST || (sm3 && op.type == D3DSPR_OUTPUT && op.relative.type == D3DSPR_LOOP);
    if (!allowed)
        return fail(at, "register \"" + std::string(registerName(op.type)) + "\" takes no relative address in " +
                            versionName(kind_, version_));
    return true;
}

bool Assembler::parseRegister(const std::string& text, size_t& p, Operand& op, const Location& at)
{
    const size_t start = p;
    size_t q = p;
    while (q < text.size() && std::isalpha(static_cast<unsigned char>(text[q]))) ++q;
    const std::string name = lower(text.substr(p, q - p));
    size_t d = q;
    while (d < text.size() && std::isdigit(static_cast<unsigned char>(text[d]))) ++d;
    const bool hasNumber = d > q;
    unsigned long number = 0;
    if (hasNumber) {
        if (d - q > 6) return fail(at, "register index out of range in \"" + text + "\"");
        number = std::stoul(text.substr(q, d - q));
    }
    p = d;

    // Several register files share a type number (t# and a0 are both 3, o# and oT# both 6),
    // so which programs have a register is told by its name.
    enum Where : uint8_t { kBoth, kVertex, kPixel };
    struct Named {
        const char* name;
        D3DSHADER_PARAM_REGISTER_TYPE type;
        int fixedIndex;      // -1: numbered register
        Where where;
        unsigned first;      // first shader model that has it
        unsigned last;       // last shader model that has it
        bool onlyZero;       // a0, p0
    };
    static const Named kNames[] = {
        {"r", D3DSPR_TEMP, -1, kBoth, 0x0101, 0x0300, false},
        {"v", D3DSPR_INPUT, -1, kBoth, 0x0101, 0x0300, false},
        {"c", D3DSPR_CONST, -1, kBoth, 0x0101, 0x0300, false},
        {"a", D3DSPR_ADDR, -1, kVertex, 0x0101, 0x0300, true},
        {"t", D3DSPR_TEXTURE, -1, kPixel, 0x0101, 0x0201, false},
        {"opos", D3DSPR_RASTOUT, D3DSRO_POSITION, kVertex, 0x0101, 0x0201, false},
        {"ofog", D3DSPR_RASTOUT, D3DSRO_FOG, kVertex, 0x0101, 0x0201, false},
        {"opts", D3DSPR_RASTOUT, D3DSRO_POINT_SIZE, kVertex, 0x0101, 0x0201, false},
        {"od", D3DSPR_ATTROUT, -1, kVertex, 0x0101, 0x0201, false},
        {"ot", D3DSPR_TEXCRDOUT, -1, kVertex, 0x0101, 0x0201, false},
        {"o", D3DSPR_OUTPUT, -1, kVertex, 0x0300, 0x0300, false},
        {"i", D3DSPR_CONSTINT, -1, kBoth, 0x0200, 0x0300, false},
        {"b", D3DSPR_CONSTBOOL, -1, kBoth, 0x0200, 0x0300, false},
        {"oc", D3DSPR_COLOROUT, -1, kPixel, 0x0200, 0x0300, false},
        {"odepth", D3DSPR_DEPTHOUT, 0, kPixel, 0x0200, 0x0300, false},
        {"s", D3DSPR_SAMPLER, -1, kBoth, 0x0200, 0x0300, false},
        {"al", D3DSPR_LOOP, 0, kBoth, 0x0200, 0x0300, false},
        {"vpos", D3DSPR_MISCTYPE, D3DSMO_POSITION, kPixel, 0x0300, 0x0300, false},
        {"vface", D3DSPR_MISCTYPE, D3DSMO_FACE, kPixel, 0x0300, 0x0300, false},
        {"l", D3DSPR_LABEL, -1, kBoth, 0x0200, 0x0300, false},
        {"p", D3DSPR_PREDICATE, -1, kBoth, 0x0201, 0x0300, true},
    };
    const Named* found = nullptr;
    for (const Named& n : kNames)
        if (name == n.name) found = &n;
    if (!found) return fail(at, "unknown register \"" + text + "\"");
    op.type = found->type;
    if (found->fixedIndex >= 0) {
        if (hasNumber) return fail(at, "unknown register \"" + text + "\"");
        op.index = static_cast<uint32_t>(found->fixedIndex);
    } else {
        const bool bracketFollows = p < text.size() && text[p] == '[';
        if (!hasNumber && !bracketFollows) return fail(at, "register without a number in \"" + text + "\"");
        if (number > D3DSP_REGNUM_MASK) return fail(at, "register index out of range in \"" + text + "\"");
        op.index = static_cast<uint32_t>(number);
    }
    if (found->onlyZero && op.index != 0) return fail(at, "unknown register \"" + text + "\"");
    if ((found->where == kVertex && pixel()) || (found->where == kPixel && !pixel()) || version_ < found->first ||
        version_ > found->last)
        return fail(at, "register \"" + text.substr(0, p) + "\" does not exist in " + versionName(kind_, version_));
    const uint32_t count = registerCount(name);
    if (found->fixedIndex < 0 && op.index >= count)
        return fail(at, "register \"" + text.substr(start, p - start) + "\" does not exist in " +
                            versionName(kind_, version_) + " (it has " + std::to_string(count) + ")");

    if (p < text.size() && text[p] == '[') {
        const size_t close = text.find(']', p);
        if (close == std::string::npos) return fail(at, "missing ] in \"" + text + "\"");
        const std::string inside = text.substr(p + 1, close - p - 1);
        p = close + 1;
        if (!parseRelative(inside, op, at)) return false;
    }
    return true;
}

bool Assembler::parseSource(const std::string& textIn, Operand& op, const Location& at)
{
    std::string text = trim(textIn);
    size_t p = 0;
    bool negate = false, complement = false, logicalNot = false;
    if (p < text.size() && text[p] == '-') {
        negate = true;
        ++p;
    } else if (p < text.size() && text[p] == '!') {
        logicalNot = true;
        ++p;
    } else if (p < text.size() && text[p] == '1') {
        size_t q = p + 1;
        while (q < text.size() && isSpace(text[q])) ++q;
        if (q < text.size() && text[q] == '-') {
            complement = true;
            p = q + 1;
        }
    }
    while (p < text.size() && isSpace(text[p])) ++p;
    if (!parseRegister(text, p, op, at)) return false;

    std::string suffix;
    op.selector = 0xE4;
    while (p < text.size()) {
        if (text[p] == '_') {
            size_t q = p + 1;
            while (q < text.size() && isIdentChar(text[q]) && text[q] != '_') ++q;
            if (!suffix.empty()) return fail(at, "more than one source modifier in \"" + text + "\"");
            suffix = lower(text.substr(p + 1, q - p - 1));
            p = q;
        } else if (text[p] == '.') {
            size_t q = p + 1;
            while (q < text.size() && std::isalpha(static_cast<unsigned char>(text[q]))) ++q;
            const std::string letters = text.substr(p + 1, q - p - 1);
            uint8_t swizzle = 0;
            if (op.hasSelector || !swizzleOf(letters, swizzle)) return fail(at, "bad swizzle in \"" + text + "\"");
            op.selector = swizzle;
            op.hasSelector = true;
            p = q;
        } else {
            return fail(at, "unexpected text in operand \"" + text + "\"");
        }
    }

    DWORD mod = D3DSPSM_NONE;
    if (suffix.empty()) mod = negate ? D3DSPSM_NEG : D3DSPSM_NONE;
    else if (suffix == "abs") mod = negate ? D3DSPSM_ABSNEG : D3DSPSM_ABS;
    else if (suffix == "bias") mod = negate ? D3DSPSM_BIASNEG : D3DSPSM_BIAS;
    else if (suffix == "bx2") mod = negate ? D3DSPSM_SIGNNEG : D3DSPSM_SIGN;
    else if (suffix == "x2") mod = negate ? D3DSPSM_X2NEG : D3DSPSM_X2;
    else if (suffix == "dz" || suffix == "db") mod = D3DSPSM_DZ;
    else if (suffix == "dw" || suffix == "da") mod = D3DSPSM_DW;
    else return fail(at, "unknown source modifier _" + suffix);
    if (negate && (mod == D3DSPSM_DZ || mod == D3DSPSM_DW)) return fail(at, "_" + suffix + " cannot be negated");
    if (complement) {
        if (!suffix.empty()) return fail(at, "1- cannot be combined with _" + suffix);
        mod = D3DSPSM_COMP;
    }
    if (logicalNot) {
        if (!suffix.empty()) return fail(at, "! cannot be combined with _" + suffix);
        if (op.type != D3DSPR_CONSTBOOL && op.type != D3DSPR_PREDICATE) return fail(at, "! applies to b# and p0 only");
        mod = D3DSPSM_NOT;
    }
    if ((mod == D3DSPSM_BIAS || mod == D3DSPSM_BIASNEG || mod == D3DSPSM_SIGN || mod == D3DSPSM_SIGNNEG ||
         mod == D3DSPSM_COMP || mod == D3DSPSM_X2 || mod == D3DSPSM_X2NEG || mod == D3DSPSM_DZ || mod == D3DSPSM_DW) &&
        !(pixel() && version_ < 0x0200))
        return fail(at, "source modifier in \"" + text + "\" exists in ps 1.x only");
    if ((mod == D3DSPSM_ABS || mod == D3DSPSM_ABSNEG) && version_ < 0x0300)
        return fail(at, "_abs needs shader model 3.0");
    op.modifier = mod;
    return true;
}

bool Assembler::parseDestination(const std::string& textIn, Operand& op, const Location& at)
{
    const std::string text = trim(textIn);
    size_t p = 0;
    if (!parseRegister(text, p, op, at)) return false;
    op.selector = 0xF;
    if (p < text.size() && text[p] == '.') {
        const std::string letters = text.substr(p + 1);
        uint8_t mask = 0;
        int previous = -1;
        for (char c : letters) {
            const int comp = componentOf(c);
            if (comp < 0 || comp <= previous) return fail(at, "bad write mask in \"" + text + "\"");
            mask = static_cast<uint8_t>(mask | (1u << comp));
            previous = comp;
        }
        if (!mask) return fail(at, "bad write mask in \"" + text + "\"");
        op.selector = mask;
        op.hasSelector = true;
        p = text.size();
    }
    if (p != text.size()) return fail(at, "unexpected text in operand \"" + text + "\"");
    return true;
}

void Assembler::emitRelative(const Operand& op, std::vector<DWORD>& out)
{
    if (!op.relative.enabled || !sm2()) return;   // vs 1.x: a0.x is implied
    out.push_back(D3DSP_PARAM_TOKEN_MARKER | shaderRegisterTypeBits(op.relative.type) |
                  (static_cast<DWORD>(op.relativeSwizzle) << D3DSP_SWIZZLE_SHIFT) | op.relative.index);
}

void Assembler::emitDestination(const Operand& op, DWORD modifiers, int shift, std::vector<DWORD>& out)
{
    out.push_back(D3DSP_PARAM_TOKEN_MARKER | shaderRegisterTypeBits(op.type) | op.index |
                  (static_cast<DWORD>(op.selector) << D3DSP_WRITEMASK_SHIFT) | modifiers |
                  ((static_cast<DWORD>(shift) & 0xFu) << D3DSP_DSTSHIFT_SHIFT) |
                  (op.relative.enabled ? D3DSHADER_ADDRMODE_RELATIVE : 0));
    emitRelative(op, out);
}

void Assembler::emitSource(const Operand& op, std::vector<DWORD>& out)
{
    out.push_back(D3DSP_PARAM_TOKEN_MARKER | shaderRegisterTypeBits(op.type) | op.index |
                  (static_cast<DWORD>(op.selector) << D3DSP_SWIZZLE_SHIFT) | op.modifier |
                  (op.relative.enabled ? D3DSHADER_ADDRMODE_RELATIVE : 0));
    emitRelative(op, out);
}

bool Assembler::statement(const Statement& s)
{
    const Location& at = s.at;
    const std::string& text = s.text;
    size_t p = 0;
    bool coissue = false;
    bool predicated = false;
    Operand predicate;
    if (text[p] == '+') {
        coissue = true;
        ++p;
        while (p < text.size() && isSpace(text[p])) ++p;
    }
    if (p < text.size() && text[p] == '(') {
        const size_t close = text.find(')', p);
        if (close == std::string::npos) return fail(at, "missing ) after the predicate");
        if (!versionSeen_) return fail(at, "the program must start with its version (vs_x_y or ps_x_y)");
        if (!parseSource(text.substr(p + 1, close - p - 1), predicate, at)) return false;
        if (predicate.type != D3DSPR_PREDICATE) return fail(at, "the predicate must be p0");
        predicated = true;
        p = close + 1;
        while (p < text.size() && isSpace(text[p])) ++p;
    }
    size_t q = p;
    while (q < text.size() && !isSpace(text[q])) ++q;
    const std::string mnemonic = lower(text.substr(p, q - p));
    std::vector<std::string> operands;
    {
        const std::string rest = trim(text.substr(q));
        if (!rest.empty()) {
            size_t b = 0;
            for (;;) {
                const size_t comma = rest.find(',', b);
                operands.push_back(trim(rest.substr(b, comma == std::string::npos ? std::string::npos : comma - b)));
                if (operands.back().empty()) return fail(at, "empty operand");
                if (comma == std::string::npos) break;
                b = comma + 1;
            }
        }
    }

    if (!versionSeen_) {
        if (coissue || predicated || !parseShaderVersionName(mnemonic, kind_, version_) || !operands.empty())
            return fail(at, "the program must start with its version (vs_x_y or ps_x_y), not \"" + text + "\"");
        versionSeen_ = true;
        return true;
    }
    ShaderKind k;
    unsigned v;
    if (parseShaderVersionName(mnemonic, k, v)) return fail(at, "a second version statement");

    // mnemonic: base name, then _suffixes
    std::vector<std::string> parts;
    for (size_t b = 0;;) {
        const size_t u = mnemonic.find('_', b);
        parts.push_back(mnemonic.substr(b, u == std::string::npos ? std::string::npos : u - b));
        if (u == std::string::npos) break;
        b = u + 1;
    }
    const std::string& base = parts[0];
    DWORD opcode = 0;
    DWORD control = 0;
    const bool ps1 = pixel() && version_ < 0x0200;
    if (base == "tex") {
        if (!(pixel() && version_ < 0x0104)) return fail(at, "tex is written texld from ps_1_4 on");
        opcode = D3DSIO_TEX;
    } else if (base == "texld") {
        if (pixel() && version_ < 0x0104) return fail(at, "texld needs ps_1_4 (use tex)");
        opcode = D3DSIO_TEX;
    } else if (base == "texldp" || base == "texldb") {
        if (!pixel() || version_ < 0x0200) return fail(at, base + " needs ps_2_0");
        opcode = D3DSIO_TEX;
        control = base == "texldp" ? 1 : 2;
    } else if (base == "texcoord") {
        if (!(pixel() && version_ < 0x0104)) return fail(at, "texcoord is written texcrd in ps_1_4");
        opcode = D3DSIO_TEXCOORD;
    } else if (base == "texcrd") {
        if (!(pixel() && version_ == 0x0104)) return fail(at, "texcrd exists in ps_1_4 only");
        opcode = D3DSIO_TEXCOORD;
    } else {
        const ShaderOpcodeInfo* info = findShaderOpcode(base.c_str());
        if (!info || base == "texld" || base == "texcrd") return fail(at, "unknown instruction \"" + base + "\"");
        opcode = info->opcode;
    }

    DWORD dstModifiers = 0;
    int shift = 0;
    bool haveUsage = false;
    DWORD usage = 0, usageIndex = 0, textureType = D3DSTT_UNKNOWN;
    static const char* const kComparisons[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool handled = false;
        if (opcode == D3DSIO_IF || opcode == D3DSIO_BREAK || opcode == D3DSIO_SETP) {
            for (DWORD c = 1; c < 7; ++c)
                if (part == kComparisons[c]) {
                    if (control) return fail(at, "more than one comparison");
                    control = c;
                    handled = true;
                }
        }
        if (!handled && opcode == D3DSIO_DCL) {
            size_t letters = 0;
            while (letters < part.size() && std::isalpha(static_cast<unsigned char>(part[letters]))) ++letters;
            const std::string word = part.substr(0, letters);
            const std::string digits = part.substr(letters);
            bool digitsOnly = digits.size() <= 2;
            for (char c : digits) digitsOnly = digitsOnly && std::isdigit(static_cast<unsigned char>(c));
            for (DWORD u = 0; u <= MAXD3DDECLUSAGE && digitsOnly; ++u)
                if (word == kUsageNames[u]) {
                    if (haveUsage) return fail(at, "more than one usage");
                    usage = u;
                    usageIndex = digits.empty() ? 0 : static_cast<DWORD>(std::stoul(digits));
                    if (usageIndex > MAXD3DDECLUSAGEINDEX) return fail(at, "usage index above 15");
                    haveUsage = true;
                    handled = true;
                }
            if (!handled) {
                const DWORD types[] = {D3DSTT_1D, D3DSTT_2D, D3DSTT_CUBE, D3DSTT_VOLUME};
                const char* names[] = {"1d", "2d", "cube", "volume"};
                for (int t = 0; t < 4; ++t)
                    if (part == names[t]) {
                        if (textureType != D3DSTT_UNKNOWN) return fail(at, "more than one texture type");
                        textureType = types[t];
                        handled = true;
                    }
            }
        }
        if (handled) continue;
        if (part == "sat") dstModifiers |= D3DSPDM_SATURATE;
        else if (part == "pp") dstModifiers |= D3DSPDM_PARTIALPRECISION;
        else if (part == "centroid") dstModifiers |= D3DSPDM_MSAMPCENTROID;
        else if (part == "x2" || part == "x4" || part == "x8" || part == "d2" || part == "d4" || part == "d8") {
            if (!ps1) return fail(at, "_" + part + " exists in ps 1.x only");
            if (shift) return fail(at, "more than one result scale");
            const int amount = part[1] == '2' ? 1 : part[1] == '4' ? 2 : 3;
            shift = part[0] == 'x' ? amount : -amount;
        } else {
            return fail(at, "unknown modifier _" + part + " on " + base);
        }
    }
    if (opcode == D3DSIO_IF && control) opcode = D3DSIO_IFC;
    if (opcode == D3DSIO_BREAK && control) opcode = D3DSIO_BREAKC;
    if (opcode == D3DSIO_SETP && !control) return fail(at, "setp needs a comparison (setp_gt ...)");
    if ((dstModifiers & D3DSPDM_MSAMPCENTROID) && !pixel()) return fail(at, "_centroid exists in pixel programs only");
    if ((dstModifiers & D3DSPDM_PARTIALPRECISION) && !(pixel() && version_ >= 0x0200))
        return fail(at, "_pp exists in pixel programs from ps_2_0 on");
    if ((dstModifiers & D3DSPDM_SATURATE) && !pixel() && version_ < 0x0300)
        return fail(at, "_sat exists in vertex programs from vs_3_0 on");

    unsigned dstCount = 0, srcCount = 0;
    if (!shaderOpcodeOperands(opcode, kind_, version_, &dstCount, &srcCount))
        return fail(at, "\"" + mnemonic + "\" does not exist in " + versionName(kind_, version_));
    if (coissue && !ps1) return fail(at, "co-issue (+) exists in ps 1.x only");
    if (predicated && version_ < 0x0201) return fail(at, "predication needs shader model 2.x");
    if (dstModifiers && dstCount == 0) return fail(at, "result modifiers on an instruction without a result");

    std::vector<DWORD> params;
    if (opcode == D3DSIO_DEF || opcode == D3DSIO_DEFI || opcode == D3DSIO_DEFB) {
        const size_t values = opcode == D3DSIO_DEFB ? 1 : 4;
        if (operands.size() != 1 + values)
            return fail(at, base + " takes a register and " + std::to_string(values) + " value(s)");
        Operand dst;
        if (!parseDestination(operands[0], dst, at)) return false;
        const D3DSHADER_PARAM_REGISTER_TYPE expected =
            opcode == D3DSIO_DEF ? D3DSPR_CONST : opcode == D3DSIO_DEFI ? D3DSPR_CONSTINT : D3DSPR_CONSTBOOL;
        if (dst.type != expected || dst.relative.enabled || dst.hasSelector)
            return fail(at, base + " defines " + (opcode == D3DSIO_DEF ? "c#" : opcode == D3DSIO_DEFI ? "i#" : "b#"));
        emitDestination(dst, 0, 0, params);
        for (size_t i = 0; i < values; ++i) {
            std::string t = operands[1 + i];
            if (!t.empty() && t[0] == '+') t.erase(0, 1);
            const char* first = t.data();
            const char* last = t.data() + t.size();
            DWORD bits = 0;
            std::from_chars_result r{};
            if (opcode == D3DSIO_DEF) {
                // "1.0f": the suffix of C literals is taken as well
                if (last - first > 1 && (last[-1] == 'f' || last[-1] == 'F') && last[-2] != 'x' && last[-2] != 'X')
                    --last;
                float f = 0;
                r = std::from_chars(first, last, f);
                std::memcpy(&bits, &f, sizeof bits);
            } else if (opcode == D3DSIO_DEFI) {
                int32_t n = 0;
                r = std::from_chars(first, last, n);
                bits = static_cast<DWORD>(n);
            } else {
                const std::string l = lower(t);
                if (l == "true" || l == "1") bits = 1, r.ptr = last;
                else if (l == "false" || l == "0") bits = 0, r.ptr = last;
                else r.ec = std::errc::invalid_argument;
            }
            if (r.ec != std::errc() || r.ptr != last) return fail(at, "bad value \"" + operands[1 + i] + "\"");
            params.push_back(bits);
        }
    } else if (opcode == D3DSIO_DCL) {
        if (operands.size() != 1) return fail(at, "dcl takes one register");
        Operand dst;
        if (!parseDestination(operands[0], dst, at)) return false;
        if (dst.relative.enabled) return fail(at, "dcl of a relative register");
        DWORD usageToken = D3DSP_PARAM_TOKEN_MARKER;
        if (dst.type == D3DSPR_SAMPLER) {
            if (textureType == D3DSTT_UNKNOWN || haveUsage) return fail(at, "samplers are declared dcl_2d, dcl_cube, dcl_volume");
            usageToken |= textureType;
        } else {
            if (textureType != D3DSTT_UNKNOWN) return fail(at, "a texture type applies to samplers only");
            const bool usageRequired =
                (dst.type == D3DSPR_INPUT && (!pixel() || version_ >= 0x0300)) || dst.type == D3DSPR_OUTPUT;
            if (usageRequired && !haveUsage) return fail(at, "dcl of this register needs a usage (dcl_position ...)");
            usageToken |= (usage << D3DSP_DCL_USAGE_SHIFT) | (usageIndex << D3DSP_DCL_USAGEINDEX_SHIFT);
        }
        params.push_back(usageToken);
        emitDestination(dst, dstModifiers, 0, params);
    } else {
        if (operands.size() != dstCount + srcCount)
            return fail(at, "\"" + base + "\" takes " + std::to_string(dstCount + srcCount) + " operand(s), not " +
                                std::to_string(operands.size()));
        size_t next = 0;
        if (dstCount) {
            Operand dst;
            if (!parseDestination(operands[next++], dst, at)) return false;
            if (dst.relative.enabled && !(dst.type == D3DSPR_OUTPUT && version_ >= 0x0300))
                return fail(at, "only vs_3_0 outputs take a relative address as a result");
            emitDestination(dst, dstModifiers, shift, params);
        }
        if (predicated) emitSource(predicate, params);
        for (unsigned i = 0; i < srcCount; ++i) {
            Operand src;
            if (!parseSource(operands[next++], src, at)) return false;
            emitSource(src, params);
        }
    }
    if (sm2() && params.size() > (D3DSI_INSTLENGTH_MASK >> D3DSI_INSTLENGTH_SHIFT))
        return fail(at, "instruction too long");
    body_.push_back(opcode | (control << D3DSP_OPCODESPECIFICCONTROL_SHIFT) |
                    (sm2() ? static_cast<DWORD>(params.size()) << D3DSI_INSTLENGTH_SHIFT : 0) |
                    (predicated ? D3DSHADER_INSTRUCTION_PREDICATED : 0) | (coissue ? D3DSI_COISSUE : 0));
    body_.insert(body_.end(), params.begin(), params.end());
    return true;
}

// "// $constant <name> <register> [<count>] <type>[[<elements>]] [row_major|column_major]"
bool Assembler::constantDirective(const Statement& s, ConstantTableData& table, std::set<std::string>& names)
{
    const Location& at = s.at;
    std::vector<std::string> words = splitWords(s.text);
    if (words.size() < 3) return fail(at, "$constant needs a name, a register and a type");
    CtabConstant c;
    c.name = words[0];
    if (!names.insert(c.name).second) return fail(at, "constant \"" + c.name + "\" declared twice");

    const std::string reg = lower(words[1]);
    unsigned long regIndex = 0;
    {
        const char set = reg.empty() ? '\0' : reg[0];
        if (set == 'c') c.registerSet = kCtabFloat4;
        else if (set == 'i') c.registerSet = kCtabInt4;
        else if (set == 'b') c.registerSet = kCtabBool;
        else if (set == 's') c.registerSet = kCtabSampler;
        else return fail(at, "constant register must be c#, i#, b# or s#, not \"" + words[1] + "\"");
        auto [end, ec] = std::from_chars(reg.data() + 1, reg.data() + reg.size(), regIndex);
        if (reg.size() < 2 || ec != std::errc() || end != reg.data() + reg.size() || regIndex > 0xFFFF)
            return fail(at, "bad constant register \"" + words[1] + "\"");
    }
    size_t w = 2;
    long explicitCount = -1;
    if (std::isdigit(static_cast<unsigned char>(words[w][0]))) {
        unsigned long n = 0;
        auto [end, ec] = std::from_chars(words[w].data(), words[w].data() + words[w].size(), n);
        if (ec != std::errc() || end != words[w].data() + words[w].size() || n == 0 || n > 0xFFFF)
            return fail(at, "bad register count \"" + words[w] + "\"");
        explicitCount = static_cast<long>(n);
        ++w;
    }
    if (w >= words.size()) return fail(at, "$constant without a type");
    std::string type = words[w++];
    bool rowMajor = false;
    if (w < words.size()) {
        const std::string layout = lower(words[w++]);
        if (layout == "row_major") rowMajor = true;
        else if (layout != "column_major") return fail(at, "unexpected \"" + words[w - 1] + "\" in $constant");
    }
    if (w != words.size()) return fail(at, "unexpected text after the $constant type");

    uint16_t elements = 1;
    const size_t bracket = type.find('[');
    if (bracket != std::string::npos) {
        unsigned long n = 0;
        auto [end, ec] = std::from_chars(type.data() + bracket + 1, type.data() + type.size(), n);
        if (ec != std::errc() || end + 1 != type.data() + type.size() || *end != ']' || n == 0 || n > 0xFFFF)
            return fail(at, "bad array size in \"" + type + "\"");
        elements = static_cast<uint16_t>(n);
        type.erase(bracket);
    }
    const std::string t = lower(type);
    CtabType& ct = c.type;
    ct.elements = elements;
    static const std::pair<const char*, uint16_t> kObjects[] = {
        {"sampler", D3DXPT_SAMPLER},     {"sampler1d", D3DXPT_SAMPLER1D}, {"sampler2d", D3DXPT_SAMPLER2D},
        {"sampler3d", D3DXPT_SAMPLER3D}, {"samplercube", D3DXPT_SAMPLERCUBE}, {"texture", D3DXPT_TEXTURE},
    };
    bool object = false;
    for (const auto& o : kObjects)
        if (t == o.first) {
            ct.cls = kCtabObject;
            ct.type = o.second;
            ct.rows = ct.columns = 1;
            object = true;
        }
    if (!object) {
        static const std::pair<const char*, uint16_t> kScalars[] = {
            {"bool", D3DXPT_BOOL}, {"int", D3DXPT_INT}, {"float", D3DXPT_FLOAT}};
        bool known = false;
        for (const auto& sc : kScalars) {
            const size_t n = std::strlen(sc.first);
            if (t.compare(0, n, sc.first) != 0) continue;
            const std::string dims = t.substr(n);
            ct.type = sc.second;
            if (dims.empty()) {
                ct.cls = kCtabScalar;
                ct.rows = ct.columns = 1;
                known = true;
            } else if (dims.size() == 1 && dims[0] >= '1' && dims[0] <= '4') {
                ct.cls = kCtabVector;
                ct.rows = 1;
                ct.columns = static_cast<uint16_t>(dims[0] - '0');
                known = true;
            } else if (dims.size() == 3 && dims[0] >= '1' && dims[0] <= '4' && dims[1] == 'x' && dims[2] >= '1' &&
                       dims[2] <= '4') {
                ct.cls = rowMajor ? kCtabMatrixRows : kCtabMatrixColumns;
                ct.rows = static_cast<uint16_t>(dims[0] - '0');
                ct.columns = static_cast<uint16_t>(dims[2] - '0');
                known = true;
            }
        }
        if (!known) return fail(at, "unknown constant type \"" + type + "\"");
    }
    if (rowMajor && ct.cls != kCtabMatrixRows) return fail(at, "row_major applies to matrices only");
    if (object != (c.registerSet == kCtabSampler)) return fail(at, "samplers go in s# registers, numbers in c#, i# or b#");
    c.registerIndex = static_cast<uint16_t>(regIndex);
    const uint32_t registers = explicitCount > 0 ? static_cast<uint32_t>(explicitCount) : ctabTypeRegisters(ct);
    if (registers > 0xFFFF || regIndex + registers > 0x10000) return fail(at, "constant runs past the last register");
    c.registerCount = static_cast<uint16_t>(registers);
    table.constants.push_back(std::move(c));
    return true;
}

bool Assembler::run(const std::vector<Statement>& statements, const std::vector<Statement>& constants,
                    std::vector<DWORD>& code)
{
    for (const Statement& s : statements) statement(s);
    if (!versionSeen_) {
        diag_.error(Location{}, "no program: the text must start with its version (vs_x_y or ps_x_y)");
        return false;
    }
    ConstantTableData table;
    std::set<std::string> names;
    for (const Statement& c : constants) constantDirective(c, table, names);
    if (diag_.count()) return false;

    const DWORD versionToken = pixel() ? D3DPS_VERSION(version_ >> 8, version_ & 0xFF)
                                       : D3DVS_VERSION(version_ >> 8, version_ & 0xFF);
    code.clear();
    code.push_back(versionToken);
    if (!table.constants.empty() || options_.alwaysConstantTable) {
        table.creator = "shader assembler";
        table.version = versionToken;
        table.target = versionName(kind_, version_);
        if (!appendConstantTableComment(code, table)) {
            diag_.error(constants.empty() ? Location{} : constants.front().at, "constant table too large");
            return false;
        }
    }
    code.insert(code.end(), body_.begin(), body_.end());
    code.push_back(D3DVS_END());

    ShaderProgram check;
    std::string why;
    if (!parseShaderProgram(code.data(), code.size(), check, &why)) {
        diag_.error(statements.empty() ? Location{} : statements.back().at, "program structure: " + why);
        return false;
    }
    return true;
}

}  // namespace

bool parseShaderVersionName(const std::string& nameIn, ShaderKind& kind, unsigned& version)
{
    std::string name = lower(nameIn);
    if (name.size() == 6 && name[2] == '.' && name[4] == '.') {   // vs.1.1
        name[2] = '_';
        name[4] = '_';
    }
    for (const VersionName& v : kVersions)
        if (name == v.name) {
            kind = v.kind;
            version = v.version;
            return true;
        }
    return false;
}

bool assembleShader(const char* source, size_t length, const AssemblyOptions& options, std::vector<DWORD>& code,
                    std::string& errors)
{
    errors.clear();
    code.clear();
    Diagnostics diag(errors);
    if (!source) {
        diag.error(Location{}, "no source text");
        return false;
    }
    Preprocessor pre(options, diag);
    pre.run(source, length);
    Assembler assembler(options, diag);
    const bool ok = assembler.run(pre.statements, pre.constants, code) && diag.count() == 0;
    if (!ok) code.clear();
    return ok;
}

bool isShaderAssembly(const char* source, size_t length, ShaderKind* kind, unsigned* version)
{
    if (!source) return false;
    std::string ignored;
    Diagnostics diag(ignored);
    AssemblyOptions plain;
    Preprocessor pre(plain, diag);
    pre.run(source, length);
    if (pre.statements.empty()) return false;
    const std::string first = pre.statements.front().text;
    size_t end = 0;
    while (end < first.size() && !isSpace(first[end])) ++end;
    ShaderKind k;
    unsigned v;
    if (!parseShaderVersionName(first.substr(0, end), k, v)) return false;
    if (kind) *kind = k;
    if (version) *version = v;
    return true;
}

}  // namespace d3d9sw
