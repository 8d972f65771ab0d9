// The byte-code reader. Every token is fetched through one bounds-checked cursor, so malformed
// or truncated code ends in a refusal, never in a read past the caller's buffer.
#include "shader_program.h"

#include <cstring>
#include <map>

#include "d3d9_shader_bytecode.h"

namespace d3d9sw {

// Turns a Direct3D 9 token stream into a list of decoded instructions, or refuses it with a
// message naming the token position. Parsing makes two passes: the first walks the tokens,
// checking the version, skipping comments and appending one record per instruction; the second
// links branches, loops and calls by instruction index. The second pass needs the complete list,
// because jumps may point forward. Failures travel up as false returns, and the entry point then
// hands back an empty program instead of a partial one. The comment search and the validator build
// on a finished parse.
float ShaderInstruction::defFloat(unsigned i) const
{
    float f;
    // The bits are copied, not converted, so a stored 0x3F800000 comes back as 1.0f. The mask
    // wraps the index into 0 to 3: i = 5 reads values[1].
    std::memcpy(&f, &values[i & 3u], sizeof f);
    return f;
}

namespace {

constexpr DWORD kEndToken = 0x0000FFFFu;

bool isCommentToken(DWORD token)
{
    // Bit 31 marks parameter tokens, so a parameter whose low bits happen to equal the comment
    // opcode is not taken for a comment.
    return (token & D3DSI_OPCODE_MASK) == D3DSIO_COMMENT && (token & 0x80000000u) == 0;
}

// Holds the cursor for a single parse and writes straight into the caller's program while it
// advances. The helpers share pos_ and limit_, so they must be called in the order in which the
// tokens lie in the stream.
class Reader {
public:
    Reader(const DWORD* code, size_t maxTokens, ShaderProgram& out) : code_(code), max_(maxTokens), out_(out) {}

    bool run();
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& why)
    {
        // Keeps the first failure, which is the closest to the cause. The position is the
        // cursor's, so after a token has been consumed it names the one behind it. The false
        // return lets callers write "return fail(...)".
        if (error_.empty()) error_ = why + " (token " + std::to_string(pos_) + ")";
        return false;
    }
    // Fetches a token belonging to the current instruction. The bound is limit_, not max_, so a
    // shader model 2 or later instruction cannot take tokens from its successor.
    bool next(DWORD& token)
    {
        if (pos_ >= limit_) return fail("code ends inside an instruction");
        token = code_[pos_++];
        return true;
    }
    bool readVersion();
    bool readInstruction(DWORD token);
    bool readRelative(DWORD token, ShaderRelativeAddress& rel);
    bool readSrc(ShaderSrcParam& src);
    bool readDst(ShaderDstParam& dst);
    bool readRegisterToken(DWORD& token);
    bool readRegister(DWORD& token, D3DSHADER_PARAM_REGISTER_TYPE& type, uint32_t& index);
    bool linkFlowControl();

    // From shader model 2 on, the instruction token carries its own length, and relative addresses
    // have a token of their own. Valid only after readVersion has filled in the version.
    bool sm2() const { return shaderHasLengthField(out_.version()); }

    const DWORD* code_;
    size_t max_;
    // Index of the next unread token, counted from the version token at 0. It stays at or below
    // max_, which keeps the subtractions max_ - pos_ from wrapping.
    size_t pos_ = 0;
    size_t limit_ = 0;          // tokens of the current instruction end here
    ShaderProgram& out_;
    std::string error_;
};

bool Reader::readVersion()
{
    if (max_ < 1) return fail("no version token");
    const DWORD v = code_[0];
    // The high word tells the shader kind and the low word the model: 0xFFFF0300 is pixel shader
    // 3.0, 0xFFFE0101 is vertex shader 1.1.
    const DWORD type = v & 0xFFFF0000u;
    if (type != 0xFFFE0000u && type != 0xFFFF0000u) return fail("no version token");
    out_.kind = type == 0xFFFF0000u ? ShaderKind::Pixel : ShaderKind::Vertex;
    out_.major = static_cast<uint8_t>(D3DSHADER_VERSION_MAJOR(v));
    out_.minor = static_cast<uint8_t>(D3DSHADER_VERSION_MINOR(v));
    out_.versionToken = v;
    const unsigned ver = out_.version();
    // Pixel shaders have four 1.x models, 1.1 to 1.4, while vertex shaders are accepted with 1.1
    // alone. Opcode lookup and token layout depend on this version, so an unlisted one stops the
    // parse here.
    const bool known = out_.kind == ShaderKind::Pixel
                           ? (ver >= 0x0101 && ver <= 0x0104) || ver == 0x0200 || ver == 0x0201 || ver == 0x0300
                           : ver == 0x0101 || ver == 0x0200 || ver == 0x0201 || ver == 0x0300;
    if (!known) return fail("unsupported shader model");
    pos_ = 1;
    return true;
}

bool Reader::readRegisterToken(DWORD& token)
{
    if (!next(token)) return false;
    // Where instructions have no length field, this is what catches a missing parameter: the
    // following instruction token has bit 31 clear and is refused here.
    if ((token & D3DSP_PARAM_TOKEN_MARKER) == 0) return fail("parameter token without its marker bit");
    if (shaderRegisterType(token) > D3DSPR_PREDICATE) return fail("unknown register type");
    return true;
}

// The register of a source or destination token. c2048 and above are written as registers of
// the files CONST2 to CONST4; they come back as D3DSPR_CONST with their full number.
bool Reader::readRegister(DWORD& token, D3DSHADER_PARAM_REGISTER_TYPE& type, uint32_t& index)
{
    if (!readRegisterToken(token)) return false;
    type = shaderRegisterType(token);
    index = token & D3DSP_REGNUM_MASK;
    // Each extra file continues the numbering by 2048: register 5 of CONST2 becomes 2053, and
    // register 0 of CONST3 becomes 4096. The raw token is handed back unchanged so that callers
    // can decode its remaining fields.
    if (type >= D3DSPR_CONST2 && type <= D3DSPR_CONST4) {
        index += 2048u * static_cast<uint32_t>(type - D3DSPR_CONST2 + 1);
        type = D3DSPR_CONST;
    }
    return true;
}

bool Reader::readRelative(DWORD token, ShaderRelativeAddress& rel)
{
    // Without the address-mode bit there is nothing more to read, and rel keeps the state it came
    // with.
    if ((token & D3DSHADER_ADDRESSMODE_MASK) == 0) return true;
    rel.enabled = true;
    if (!sm2()) {
        // vs 1.x: always a0.x, no token of its own
        if (out_.isPixel()) return fail("relative addressing in a ps 1.x program");
        rel.type = D3DSPR_ADDR;
        rel.index = 0;
        rel.component = 0;
        return true;
    }
    DWORD relToken = 0;
    // The address token directly follows the parameter it modifies, so it must be consumed before
    // the next parameter is read.
    if (!readRegisterToken(relToken)) return false;
    rel.type = shaderRegisterType(relToken);
    if (rel.type != D3DSPR_ADDR && rel.type != D3DSPR_LOOP) return fail("relative address is not a0 or aL");
    if (rel.type == D3DSPR_ADDR && out_.isPixel()) return fail("a0 in a pixel program");
    // An address register that is itself relatively addressed would need yet another token;
    // refusing it bounds each parameter to two tokens.
    if (relToken & D3DSHADER_ADDRESSMODE_MASK) return fail("nested relative addressing");
    rel.index = relToken & D3DSP_REGNUM_MASK;
    // The lowest two swizzle bits select the component: 0 is x, 3 is w.
    rel.component = static_cast<uint8_t>((relToken >> D3DSP_SWIZZLE_SHIFT) & 3u);
    return true;
}

bool Reader::readSrc(ShaderSrcParam& src)
{
    DWORD token = 0;
    if (!readRegister(token, src.type, src.index)) return false;
    src.swizzle = static_cast<uint8_t>((token & D3DSP_SWIZZLE_MASK) >> D3DSP_SWIZZLE_SHIFT);
    const DWORD mod = token & D3DSP_SRCMOD_MASK;
    // The modifiers are compared while still in their shifted position, as the enum values are
    // defined that way too.
    if (mod > static_cast<DWORD>(D3DSPSM_NOT)) return fail("unknown source modifier");
    src.modifier = static_cast<D3DSHADER_PARAM_SRCMOD_TYPE>(mod);
    return readRelative(token, src.relative);
}

bool Reader::readDst(ShaderDstParam& dst)
{
    DWORD token = 0;
    if (!readRegister(token, dst.type, dst.index)) return false;
    dst.writeMask = static_cast<uint8_t>((token & D3DSP_WRITEMASK_ALL) >> D3DSP_WRITEMASK_SHIFT);
    const DWORD mod = token & D3DSP_DSTMOD_MASK;
    // Any bit outside the three known flags refuses the token, so an unknown modifier is not
    // silently dropped.
    if (mod & ~(D3DSPDM_SATURATE | D3DSPDM_PARTIALPRECISION | D3DSPDM_MSAMPCENTROID))
        return fail("unknown result modifier");
    dst.saturate = (mod & D3DSPDM_SATURATE) != 0;
    dst.partialPrecision = (mod & D3DSPDM_PARTIALPRECISION) != 0;
    dst.centroid = (mod & D3DSPDM_MSAMPCENTROID) != 0;
    const int shift = static_cast<int>((token & D3DSP_DSTSHIFT_MASK) >> D3DSP_DSTSHIFT_SHIFT);
    // The shift is a four-bit two's complement number: 1 stays 1, while 15 becomes -1 and 13
    // becomes -3.
    dst.shift = static_cast<int8_t>(shift >= 8 ? shift - 16 : shift);
    return readRelative(token, dst.relative);
}

bool Reader::readInstruction(DWORD token)
{
    ShaderInstruction ins;
    // The cursor has already passed the instruction token, so one is subtracted to record where
    // the instruction starts.
    ins.tokenOffset = pos_ - 1;
    const DWORD opcode = token & D3DSI_OPCODE_MASK;
    ins.opcode = static_cast<D3DSHADER_INSTRUCTION_OPCODE_TYPE>(opcode);
    unsigned dstCount = 0, srcCount = 0;
    if (!shaderOpcodeOperands(opcode, out_.kind, out_.version(), &dstCount, &srcCount))
        return fail("opcode " + std::to_string(opcode) + " does not exist in this shader model");

    ins.control = (token & D3DSP_OPCODESPECIFICCONTROL_MASK) >> D3DSP_OPCODESPECIFICCONTROL_SHIFT;
    ins.coissue = (token & D3DSI_COISSUE) != 0;
    ins.predicated = (token & D3DSHADER_INSTRUCTION_PREDICATED) != 0;
    // Also stops a surplus parameter in 1.x code: it would be read as the next instruction, and
    // its marker bit 31 is among those tested here.
    if (token & 0xA0000000u) return fail("reserved bits set in an instruction token");
    if (ins.coissue && (!out_.isPixel() || sm2())) return fail("co-issue outside ps 1.x");
    if (ins.predicated && out_.version() < 0x0201) return fail("predication before shader model 2.x");

    if (sm2()) {
        const size_t length = (token & D3DSI_INSTLENGTH_MASK) >> D3DSI_INSTLENGTH_SHIFT;
        // Compared against the remaining tokens rather than as pos_ + length, before limit_ is
        // allowed to move.
        if (length > max_ - pos_) return fail("instruction length runs past the code");
        limit_ = pos_ + length;
    } else {
        // 1.x instructions state no length, so the end of the buffer is the bound and the operand
        // counts decide where the instruction stops.
        limit_ = max_;
    }

    switch (opcode) {
    case D3DSIO_IFC:
    case D3DSIO_BREAKC:
    case D3DSIO_SETP:
        // The comparison code must lie in the range 1 to 6; both 0 and 7 are refused.
        if (ins.control < D3DSPC_GT || ins.control > D3DSPC_LE) return fail("unknown comparison");
        break;
    case D3DSIO_TEX:
        // 0 is a plain load, 1 a projected one and 2 a biased one.
        if (ins.control > 2) return fail("unknown texture-load control");
        break;
    default:
        if (ins.control != 0) return fail("control bits on an opcode that has none");
        break;
    }

    // A dcl does not fit the operand counts: its first token describes usage or texture type, and
    // the declared register follows. That register's file decides how the first token is decoded,
    // so both are read before decoding.
    if (opcode == D3DSIO_DCL) {
        DWORD usageToken = 0;
        if (!next(usageToken)) return false;
        if ((usageToken & D3DSP_PARAM_TOKEN_MARKER) == 0) return fail("dcl usage token without its marker bit");
        if (!readDst(ins.dst)) return false;
        ins.dstCount = 1;
        if (ins.dst.type == D3DSPR_SAMPLER) {
            const DWORD textureType = usageToken & D3DSP_TEXTURETYPE_MASK;
            if (textureType == D3DSTT_UNKNOWN) return fail("sampler declared without a texture type");
            if (textureType > D3DSTT_VOLUME) return fail("unknown sampler texture type");
            ins.declaration.textureType = static_cast<D3DSAMPLER_TEXTURE_TYPE>(textureType);
        } else {
            const DWORD usage = usageToken & 0x1Fu;
            if (usage > MAXD3DDECLUSAGE) return fail("unknown declaration usage");
            ins.declaration.usage = static_cast<D3DDECLUSAGE>(usage);
            ins.declaration.usageIndex =
                static_cast<uint8_t>((usageToken & D3DSP_DCL_USAGEINDEX_MASK) >> D3DSP_DCL_USAGEINDEX_SHIFT);
        }
    } else if (opcode == D3DSIO_DEF || opcode == D3DSIO_DEFI || opcode == D3DSIO_DEFB) {
        if (!readDst(ins.dst)) return false;
        ins.dstCount = 1;
        const D3DSHADER_PARAM_REGISTER_TYPE expected =
            opcode == D3DSIO_DEF ? D3DSPR_CONST : opcode == D3DSIO_DEFI ? D3DSPR_CONSTINT : D3DSPR_CONSTBOOL;
        if (ins.dst.type != expected || ins.dst.relative.enabled) return fail("definition of the wrong register file");
        const unsigned count = opcode == D3DSIO_DEFB ? 1 : 4;
        // Constants are raw data without a marker bit, hence next instead of the parameter
        // readers. A defb carries one token, the other two definitions four.
        for (unsigned i = 0; i < count; ++i)
            if (!next(ins.values[i])) return false;
    } else {
        if (dstCount) {
            if (!readDst(ins.dst)) return false;
            ins.dstCount = 1;
        }
        // The predicate token sits between the destination and the sources, so this order must
        // stay.
        if (ins.predicated) {
            if (!readSrc(ins.predicate)) return false;
            if (ins.predicate.type != D3DSPR_PREDICATE) return fail("predicate is not p0");
        }
        for (unsigned i = 0; i < srcCount; ++i)
            if (!readSrc(ins.src[i])) return false;
        ins.srcCount = static_cast<uint8_t>(srcCount);
    }

    // A length that is too large would leave tokens to be misread as instructions. Too small a
    // length already fails in next.
    if (sm2() && pos_ != limit_) return fail("instruction length does not match its parameters");
    out_.instructions.push_back(ins);
    return true;
}

// Pairs the flow-control instructions and resolves call targets, so that the interpreter can
// jump without searching and never meets an unbalanced block.
bool Reader::linkFlowControl()
{
    // A block still waiting for its end: the index of the instruction to patch and the opcode its
    // closer must match.
    struct Open {
        uint32_t index;
        DWORD opcode;
    };
    std::vector<Open> stack;
    // Maps a label's register number to its instruction index. Calls are resolved after the loop,
    // so a call may come before its label.
    std::map<uint32_t, uint32_t> labels;
    auto& ins = out_.instructions;
    for (uint32_t i = 0; i < ins.size(); ++i) {
        ShaderInstruction& in = ins[i];
        switch (in.opcode) {
        case D3DSIO_IF:
        case D3DSIO_IFC:
        case D3DSIO_LOOP:
        case D3DSIO_REP:
            stack.push_back({i, static_cast<DWORD>(in.opcode)});
            break;
        case D3DSIO_ELSE:
            if (stack.empty() || (stack.back().opcode != D3DSIO_IF && stack.back().opcode != D3DSIO_IFC))
                return fail("else outside an if block");
            ins[stack.back().index].target = i;
            // The else takes over the entry, so the closing endif patches the else and not the if.
            // With if at 3, else at 5 and endif at 8, the targets are 3 to 5 and 5 to 8. A second
            // else finds an else on top and is refused.
            stack.back() = {i, D3DSIO_ELSE};
            break;
        case D3DSIO_ENDIF:
            if (stack.empty() || (stack.back().opcode != D3DSIO_IF && stack.back().opcode != D3DSIO_IFC &&
                                  stack.back().opcode != D3DSIO_ELSE))
                return fail("endif outside an if block");
            ins[stack.back().index].target = i;
            stack.pop_back();
            break;
        case D3DSIO_ENDLOOP:
        case D3DSIO_ENDREP: {
            const DWORD open = in.opcode == D3DSIO_ENDLOOP ? D3DSIO_LOOP : D3DSIO_REP;
            if (stack.empty() || stack.back().opcode != open) return fail("loop end without its loop");
            // Links both ways: the loop start learns where it ends, and the end where to jump back
            // to.
            ins[stack.back().index].target = i;
            in.target = stack.back().index;
            stack.pop_back();
            break;
        }
        case D3DSIO_BREAK:
        case D3DSIO_BREAKC:
        case D3DSIO_BREAKP: {
            // the end of the innermost loop is only known later: remember the loop for now
            uint32_t loop = kNoShaderInstruction;
            // Searches past enclosing if and else blocks, since a break usually sits inside a
            // condition.
            for (auto it = stack.rbegin(); it != stack.rend(); ++it)
                if (it->opcode == D3DSIO_LOOP || it->opcode == D3DSIO_REP) {
                    loop = it->index;
                    break;
                }
            if (loop == kNoShaderInstruction) return fail("break outside a loop");
            in.target = loop;
            break;
        }
        case D3DSIO_LABEL:
            // A label starts a subroutine, so a block open at this point would span two routines.
            if (!stack.empty()) return fail("label inside a block");
            if (in.src[0].type != D3DSPR_LABEL) return fail("label without a label register");
            if (!labels.emplace(in.src[0].index, i).second) return fail("label defined twice");
            break;
        case D3DSIO_CALL:
        case D3DSIO_CALLNZ:
            if (in.src[0].type != D3DSPR_LABEL) return fail("call without a label register");
            break;
        default:
            break;
        }
    }
    if (!stack.empty()) return fail("block not closed at the end of the program");
    for (ShaderInstruction& in : ins) {
        if (in.opcode == D3DSIO_BREAK || in.opcode == D3DSIO_BREAKC || in.opcode == D3DSIO_BREAKP) {
            // Every loop is closed by now, so its target is set. With loop at 2, break at 4 and
            // endloop at 6, the break held 2 and now gets 6.
            in.target = ins[in.target].target;   // the loop's end
        } else if (in.opcode == D3DSIO_CALL || in.opcode == D3DSIO_CALLNZ) {
            auto found = labels.find(in.src[0].index);
            if (found == labels.end()) return fail("call of a label that does not exist");
            in.target = found->second;
        }
    }
    return true;
}

bool Reader::run()
{
    if (!code_) return fail("no code");
    if (!readVersion()) return false;
    for (;;) {
        if (pos_ >= max_) return fail("no end token");
        // Read directly against max_, because limit_ still belongs to the previous instruction and
        // next would refuse.
        const DWORD token = code_[pos_++];
        if (token == kEndToken) break;
        if (isCommentToken(token)) {
            const size_t size = (token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
            if (size > max_ - pos_) return fail("comment runs past the code");
            // Records the position and size of the payload, not a copy. Skipping it keeps
            // arbitrary comment data from being decoded as instructions.
            out_.comments.push_back({pos_, size});
            pos_ += size;
            continue;
        }
        if (!readInstruction(token)) return false;
    }
    // Counts the version and end tokens too, so the shortest program has 2 tokens.
    out_.tokenCount = pos_;
    return linkFlowControl();
}

}  // namespace

bool parseShaderProgram(const DWORD* code, size_t maxTokens, ShaderProgram& out, std::string* error)
{
    out = ShaderProgram{};
    Reader reader(code, maxTokens, out);
    if (reader.run()) return true;
    if (error) *error = reader.error();
    // Drops whatever was decoded before the failure, so callers see either a whole program or an
    // empty one.
    out = ShaderProgram{};
    return false;
}

// Returns the first comment whose leading token equals fourCC. The code must be the same token
// array the program was parsed from, as the stored offsets are applied to it without a length
// check. The result points into that array and lives no longer than it does. On false, the outputs
// are left untouched.
bool findShaderComment(const DWORD* code, const ShaderProgram& program, DWORD fourCC, const uint8_t** data,
                       size_t* bytes)
{
    for (const ShaderComment& c : program.comments) {
        // An empty comment has no token to compare, so its size is tested first.
        if (c.dwordCount >= 1 && code[c.tokenOffset] == fourCC) {
            *data = reinterpret_cast<const uint8_t*>(code + c.tokenOffset + 1);
            *bytes = (c.dwordCount - 1) * sizeof(DWORD);
            return true;
        }
    }
    return false;
}

// Returns the program's length in tokens, end token included, or 0 if it does not parse or is of
// the other shader kind. Zero is unambiguous because a parsed program has at least two tokens.
size_t validateShaderBytecode(const DWORD* code, size_t maxTokens, bool pixelShader)
{
    ShaderProgram program;
    if (!parseShaderProgram(code, maxTokens, program)) return 0;
    if (program.isPixel() != pixelShader) return 0;
    return program.tokenCount;
}

}  // namespace d3d9sw
