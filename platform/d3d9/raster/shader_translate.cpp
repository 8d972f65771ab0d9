// Byte code to the interpreter's form: registers resolved to lane slots, declarations gathered
// into input and output tables, constants that are read by number given lane copies, and jump
// targets renumbered once the declarations are gone.
#include <algorithm>
#include <cstring>
#include <map>

#include "shader_vm.h"

namespace d3d9sw::raster {

namespace {

// Turns one parsed program into a ShaderCode through a single call of run. Each instruction goes
// to declare or translate, which resolve registers through operand, destination and laneSlot and
// record in out_ what the program uses. Once all instructions are known, later passes renumber
// jumps, hand out constant copies and derive the two faster forms. Those passes rewrite or depend
// on the operands, so their order matters. The object keeps references to the program and the
// output, appends to the output's tables, and therefore needs a fresh ShaderCode that outlives it.
class Translator {
public:
    Translator(const ShaderProgram& program, ShaderCode& out) : p_(program), out_(out) {}
    bool run();
    std::string error;

private:
    // Returns false so that callers can fail and return in one statement. The first message is
    // kept, because an outer caller may fail again with a less exact one.
    bool fail(const std::string& why)
    {
        if (error.empty()) error = why;
        return false;
    }
    bool pixel() const { return p_.isPixel(); }
    bool sm3() const { return p_.version() >= 0x0300; }
    bool sm1() const { return p_.version() < 0x0200; }

    bool operand(const ShaderSrcParam& src, Operand& op);
    bool destination(const ShaderDstParam& dst, Destination& d);
    bool laneSlot(D3DSHADER_PARAM_REGISTER_TYPE type, uint32_t index, bool writing, uint16_t& slot);
    bool declare(const ShaderInstruction& in);
    bool translate(const ShaderInstruction& in, Instruction& ins);
    void noteInput(uint16_t slot, Semantic semantic, uint8_t mask);
    void giveConstantsLanes();
    void findFastShape();
    void decodeStraight();

    const ShaderProgram& p_;
    ShaderCode& out_;
    // Holds positions in out_.inputs instead of pointers, since the vector may move its elements
    // as it grows.
    std::map<uint16_t, size_t> inputBySlot_;
};

void Translator::noteInput(uint16_t slot, Semantic semantic, uint8_t mask)
{
    // A slot gets one entry however often it is declared or read; later calls widen the mask and
    // leave the first semantic in place. Declaring .xy (0x3) and then .zw (0xC) on the same
    // register ends with 0xF.
    auto found = inputBySlot_.find(slot);
    if (found != inputBySlot_.end()) {
        out_.inputs[found->second].mask |= mask;
        return;
    }
    inputBySlot_[slot] = out_.inputs.size();
    out_.inputs.push_back(ShaderInput{slot, semantic, mask});
}

// Lane slot of a register that lives in lanes.
bool Translator::laneSlot(D3DSHADER_PARAM_REGISTER_TYPE type, uint32_t index, bool writing, uint16_t& slot)
{
    // Besides finding the slot, this checks the register number and records inputs and special
    // registers as used, so translation has to pass through here even where the slot is already
    // known. The writing flag matters for input registers alone.
    switch (type) {
    case D3DSPR_TEMP:
        if (index >= kTempCount) return fail("temporary register out of range");
        slot = static_cast<uint16_t>(kSlotTemp + index);
        return true;
    case D3DSPR_INPUT:
        if (index >= kInputCount) return fail("input register out of range");
        slot = static_cast<uint16_t>(kSlotInput + index);
        // Reading a colour register is enough to make it an input, so a program without a
        // declaration for it still gets the value. A write does not count as a use.
        if (!writing && pixel() && !sm3()) {
            // ps 1.x / 2.x colour inputs: v0 and v1 are the two vertex colours
            if (index >= 2) return fail("colour input out of range");
            noteInput(slot, Semantic{D3DDECLUSAGE_COLOR, static_cast<uint8_t>(index)}, 0xF);
        }
        return true;
    case D3DSPR_ADDR:   // also D3DSPR_TEXTURE
        // The address and texture register files share one type number, so the kind of program
        // decides which is meant. A texture register is noted as an input for writes as well:
        // early tex instructions name just a destination, yet read that register's coordinates.
        if (pixel()) {
            if (index >= kTexcoordCount) return fail("texture register out of range");
            slot = static_cast<uint16_t>(kSlotTexcoord + index);
            noteInput(slot, Semantic{D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(index)}, 0xF);
        } else {
            slot = kSlotAddress;
        }
        return true;
    case D3DSPR_RASTOUT:
        if (pixel() || index > 2) return fail("rasteriser output out of range");
        // Register 0 is position, 1 is fog and 2 is point size. Each gets its fixed place among
        // the output slots.
        slot = static_cast<uint16_t>(kSlotOutput + (index == 0 ? kOutPosition : index == 1 ? kOutFog : kOutPointSize));
        return true;
    case D3DSPR_ATTROUT:
        if (pixel() || index >= 2) return fail("colour output out of range");
        slot = static_cast<uint16_t>(kSlotOutput + kOutColor0 + index);
        return true;
    case D3DSPR_OUTPUT:   // also D3DSPR_TEXCRDOUT
        if (pixel()) return fail("output register in a pixel program");
        // In 3.0 programs the output number is the slot offset and its meaning comes from a
        // declaration. Before that the same type number means texture coordinate outputs, which
        // start at kOutTexcoord0.
        if (sm3()) {
            if (index >= 12) return fail("output register out of range");
            slot = static_cast<uint16_t>(kSlotOutput + index);
        } else {
            if (index >= 8) return fail("texture coordinate output out of range");
            slot = static_cast<uint16_t>(kSlotOutput + kOutTexcoord0 + index);
        }
        return true;
    case D3DSPR_COLOROUT:
        if (!pixel() || index >= kColorOutCount) return fail("colour output out of range");
        slot = static_cast<uint16_t>(kSlotColorOut + index);
        return true;
    case D3DSPR_DEPTHOUT:
        if (!pixel()) return fail("depth output in a vertex program");
        slot = kSlotDepthOut;
        return true;
    case D3DSPR_MISCTYPE:
        if (!pixel() || index > 1) return fail("unknown misc register");
        // Both registers live in lanes of their own, and the flags record that the program uses
        // them.
        slot = index == 0 ? kSlotPosition : kSlotFace;
        (index == 0 ? out_.usesPosition : out_.usesFace) = true;
        return true;
    case D3DSPR_PREDICATE:
        slot = kSlotPredicate;
        return true;
    default:
        return fail("register file not usable here");
    }
}

// Turns a source parameter into an operand whose kind tells where the value comes from. For
// registers that live in lanes, the index ends up as a lane slot; for constants it remains the
// register number until giveConstantsLanes may replace it.
bool Translator::operand(const ShaderSrcParam& src, Operand& op)
{
    for (unsigned i = 0; i < 4; ++i) op.swizzle[i] = src.component(i);
    // The modifier sits in the upper bits of its token field, and shifting it down makes it fit
    // into a byte.
    op.modifier = static_cast<uint8_t>(static_cast<uint32_t>(src.modifier) >> D3DSP_SRCMOD_SHIFT);
    op.index = static_cast<uint16_t>(src.index);
    if (src.relative.enabled) {
        // The loop counter and the address register are both possible index sources for constants;
        // this flag keeps them apart, and the component says which part of the register is used.
        op.relativeLoop = src.relative.type == D3DSPR_LOOP;
        op.relativeComponent = src.relative.component;
    }
    switch (src.type) {
    case D3DSPR_CONST:
    case D3DSPR_CONST2:
    case D3DSPR_CONST3:
    case D3DSPR_CONST4: {
        // The constant file is split into banks of 2048 because a register number has limited room
        // in a token. Register 5 of the second bank is constant 2053.
        const uint32_t base = src.type == D3DSPR_CONST ? 0 : src.type == D3DSPR_CONST2 ? 2048 : src.type == D3DSPR_CONST3 ? 4096 : 6144;
        const uint32_t index = base + src.index;
        op.index = static_cast<uint16_t>(std::min<uint32_t>(index, 0xFFFF));
        op.kind = src.relative.enabled ? Operand::ConstantRel : Operand::Constant;
        // This is a count and not an index, so reading c7 makes it at least 8. A relative read
        // could reach any register, so it sets the largest value, and later reads cannot lower
        // that.
        out_.constantsRead = src.relative.enabled ? 0xFFFFu : std::max(out_.constantsRead, index + 1);
        return true;
    }
    case D3DSPR_CONSTINT:
        op.kind = Operand::IntConstant;
        // A valid register ends the expression with true; otherwise fail runs and supplies the
        // false result.
        return src.index < 16 || fail("integer constant out of range");
    case D3DSPR_CONSTBOOL:
        op.kind = Operand::BoolConstant;
        return src.index < 16 || fail("bool constant out of range");
    case D3DSPR_LOOP:
        op.kind = Operand::Loop;
        return true;
    case D3DSPR_SAMPLER:
    case D3DSPR_LABEL:
        // These carry no value to read. Sampler numbers are taken from the source parameter by
        // translate, and call targets from the instruction's own target field.
        op.kind = Operand::None;
        return true;
    default:
        break;
    }
    uint16_t slot = 0;
    // From here on the operand must be a register held in lanes, and the slot replaces the
    // register number in op.index.
    if (!laneSlot(src.type, src.index, false, slot)) return false;
    op.index = slot;
    if (src.relative.enabled) {
        // only 3.0 programs index inputs and outputs, and only by the loop counter
        if (src.relative.type != D3DSPR_LOOP || (src.type != D3DSPR_INPUT && src.type != D3DSPR_OUTPUT))
            return fail("relative addressing of a register file that does not allow it");
        op.kind = Operand::LanesRel;
        return true;
    }
    op.kind = Operand::Lanes;
    return true;
}

// Resolves where an instruction writes and records the colour, depth and point size outputs it
// touches. The mask, saturation and shift are copied as they are.
bool Translator::destination(const ShaderDstParam& dst, Destination& d)
{
    d.mask = dst.writeMask;
    d.saturate = dst.saturate;
    d.shift = dst.shift;
    // Writes to the address register have a kind of their own. In pixel programs the same type
    // number means a texture register, which takes the general path.
    if (!pixel() && dst.type == D3DSPR_ADDR) {
        d.kind = Destination::Address;
        d.slot = kSlotAddress;
        return true;
    }
    if (!laneSlot(dst.type, dst.index, true, d.slot)) return false;
    if (dst.relative.enabled) {
        // A relative destination is accepted for output registers indexed by the loop counter and
        // for nothing else.
        if (dst.relative.type != D3DSPR_LOOP || dst.type != D3DSPR_OUTPUT) return fail("relative destination");
        d.kind = Destination::LanesRel;
    } else {
        d.kind = Destination::Lanes;
    }
    if (pixel()) {
        // One bit per colour output: writing oC2 sets the value 4. The register number has already
        // been checked by laneSlot.
        if (dst.type == D3DSPR_COLOROUT) out_.colorOutputs |= static_cast<uint8_t>(1u << dst.index);
        if (dst.type == D3DSPR_DEPTHOUT) out_.writesDepth = true;
    } else if (!sm3() && dst.type == D3DSPR_RASTOUT && dst.index == 2) {
        out_.writesPointSize = true;
    }
    return true;
}

// dcl instructions fill the input and output tables.
bool Translator::declare(const ShaderInstruction& in)
{
    // The declared register arrives as a destination parameter, so its write mask tells which
    // components of the input are used.
    const ShaderDstParam& reg = in.dst;
    const Semantic semantic{in.declaration.usage, in.declaration.usageIndex};
    switch (reg.type) {
    case D3DSPR_SAMPLER:
        if (reg.index >= 16) return fail("sampler out of range");
        // Shifting down leaves the small numbers that TextureView::type also uses: 2 for 2-D, 3
        // for cube and 4 for volume.
        out_.samplerTypes[reg.index] = static_cast<uint8_t>(static_cast<uint32_t>(in.declaration.textureType) >> D3DSP_TEXTURETYPE_SHIFT);
        return true;
    case D3DSPR_INPUT: {
        if (reg.index >= kInputCount) return fail("input register out of range");
        const uint16_t slot = static_cast<uint16_t>(kSlotInput + reg.index);
        // Before 3.0 the register number fixes the meaning, so whatever semantic the declaration
        // holds is passed over and v1 becomes colour 1. From 3.0 on the declaration's semantic is
        // used.
        if (pixel() && !sm3()) {
            if (reg.index >= 2) return fail("colour input out of range");
            noteInput(slot, Semantic{D3DDECLUSAGE_COLOR, static_cast<uint8_t>(reg.index)}, reg.writeMask);
        } else {
            noteInput(slot, semantic, reg.writeMask);
        }
        return true;
    }
    case D3DSPR_TEXTURE:   // ps 2.x t#
        if (!pixel()) return fail("address register declared");
        if (reg.index >= kTexcoordCount) return fail("texture register out of range");
        noteInput(static_cast<uint16_t>(kSlotTexcoord + reg.index),
                  Semantic{D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(reg.index)}, reg.writeMask);
        return true;
    case D3DSPR_OUTPUT:
        // Output declarations belong to 3.0 vertex programs. The limit of 12 matches the one in
        // laneSlot, so each register that can be written can also be declared.
        if (pixel() || !sm3() || reg.index >= 12) return fail("output declaration out of range");
        out_.outputs[reg.index].used = true;
        out_.outputs[reg.index].semantic = semantic;
        // The first declaration of position 0 wins, and the negative start value marks that none
        // has been seen. The run method rejects a vertex program in which it stays negative.
        if (semantic.usage == D3DDECLUSAGE_POSITION && semantic.index == 0 && out_.positionOutput < 0)
            out_.positionOutput = static_cast<int>(reg.index);
        if (semantic.usage == D3DDECLUSAGE_PSIZE && out_.pointSizeOutput < 0) {
            out_.pointSizeOutput = static_cast<int>(reg.index);
            out_.writesPointSize = true;
        }
        return true;
    case D3DSPR_MISCTYPE:
        if (reg.index == 0) out_.usesPosition = true;
        if (reg.index == 1) out_.usesFace = true;
        return true;
    default:
        return fail("declaration of an unexpected register");
    }
}

// Maps opcodes that need no special operand handling. Whatever is missing here gives Nop, which
// translate reports as an unknown instruction unless the opcode really was a nop, so a new opcode
// has to be added here or get its own case there.
Op simpleOp(D3DSHADER_INSTRUCTION_OPCODE_TYPE opcode)
{
    switch (opcode) {
    case D3DSIO_MOV: return Op::Mov;
    case D3DSIO_MOVA: return Op::Mova;
    case D3DSIO_ADD: return Op::Add;
    case D3DSIO_SUB: return Op::Sub;
    case D3DSIO_MAD: return Op::Mad;
    case D3DSIO_MUL: return Op::Mul;
    case D3DSIO_RCP: return Op::Rcp;
    case D3DSIO_RSQ: return Op::Rsq;
    case D3DSIO_DP3: return Op::Dp3;
    case D3DSIO_DP4: return Op::Dp4;
    case D3DSIO_DP2ADD: return Op::Dp2Add;
    case D3DSIO_MIN: return Op::Min;
    case D3DSIO_MAX: return Op::Max;
    case D3DSIO_SLT: return Op::Slt;
    case D3DSIO_SGE: return Op::Sge;
    case D3DSIO_EXP: return Op::Exp;
    case D3DSIO_EXPP: return Op::ExpP;
    case D3DSIO_LOG: return Op::Log;
    case D3DSIO_LOGP: return Op::LogP;
    case D3DSIO_LIT: return Op::Lit;
    case D3DSIO_DST: return Op::Dst;
    case D3DSIO_LRP: return Op::Lrp;
    case D3DSIO_FRC: return Op::Frc;
    case D3DSIO_M4x4: return Op::M4x4;
    case D3DSIO_M4x3: return Op::M4x3;
    case D3DSIO_M3x4: return Op::M3x4;
    case D3DSIO_M3x3: return Op::M3x3;
    case D3DSIO_M3x2: return Op::M3x2;
    case D3DSIO_POW: return Op::Pow;
    case D3DSIO_CRS: return Op::Crs;
    case D3DSIO_SGN: return Op::Sgn;
    case D3DSIO_ABS: return Op::Abs;
    case D3DSIO_NRM: return Op::Nrm;
    case D3DSIO_SINCOS: return Op::SinCos;
    case D3DSIO_CMP: return Op::Cmp;
    case D3DSIO_CND: return Op::Cnd;
    case D3DSIO_DSX: return Op::Dsx;
    case D3DSIO_DSY: return Op::Dsy;
    case D3DSIO_SETP: return Op::Setp;
    case D3DSIO_ELSE: return Op::Else;
    case D3DSIO_ENDIF: return Op::EndIf;
    case D3DSIO_LOOP: return Op::Loop;
    case D3DSIO_ENDLOOP: return Op::EndLoop;
    case D3DSIO_REP: return Op::Rep;
    case D3DSIO_ENDREP: return Op::EndRep;
    case D3DSIO_BREAK: return Op::Break;
    case D3DSIO_BREAKC: return Op::BreakC;
    case D3DSIO_BREAKP: return Op::BreakP;
    case D3DSIO_CALL: return Op::Call;
    case D3DSIO_RET: return Op::Ret;
    case D3DSIO_LABEL: return Op::Label;
    default: return Op::Nop;
    }
}

// Fills one interpreter instruction. Opcodes with unusual operands are finished in their own case
// and return; the others break out of the switch to the shared operand handling at the end.
bool Translator::translate(const ShaderInstruction& in, Instruction& ins)
{
    ins.predicated = in.predicated;
    if (in.predicated && !operand(in.predicate, ins.predicate)) return false;
    // This is still an index into the byte code. The run method converts it after all instructions
    // have been placed, since forward jumps cannot be resolved yet.
    ins.target = in.target;
    // Holds the comparison for opcodes that have one. The cases for address moves and early
    // texcoord overwrite it with a rounding or saturation choice.
    ins.compare = static_cast<uint8_t>(in.control);
    const D3DSHADER_INSTRUCTION_OPCODE_TYPE opcode = in.opcode;

    switch (opcode) {
    case D3DSIO_TEX: {
        ins.op = Op::Tex;
        // For early versions this call also checks the register number and notes the texture
        // coordinate as an input, because the source below is filled in by hand without going
        // through operand.
        if (!destination(in.dst, ins.dst)) return false;
        if (p_.version() < 0x0104) {
            // tex t#: the register's own coordinates, the sampler of the same number
            ins.sampler = static_cast<uint8_t>(in.dst.index);
            ins.src[0].kind = Operand::Lanes;
            ins.src[0].index = static_cast<uint16_t>(kSlotTexcoord + in.dst.index);
            ins.sourceCount = 1;
        } else if (p_.version() == 0x0104) {
            // In 1.4 the coordinates come from a source register, but the sampler is still the one
            // with the destination's number: a load into r2 uses sampler 2.
            ins.sampler = static_cast<uint8_t>(in.dst.index);
            if (!operand(in.src[0], ins.src[0])) return false;
            ins.sourceCount = 1;
        } else {
            if (!operand(in.src[0], ins.src[0])) return false;
            // From 2.0 on the sampler is a source parameter. It is checked here because operand
            // turns sampler parameters into an empty operand without looking at the number.
            if (in.src[1].type != D3DSPR_SAMPLER || in.src[1].index >= 16) return fail("texture load without a sampler");
            ins.sampler = static_cast<uint8_t>(in.src[1].index);
            ins.sourceCount = 1;
            ins.texMode = in.control == 1 ? TexMode::Project : in.control == 2 ? TexMode::Bias : TexMode::Plain;
        }
        // This catches the versions that take the sampler from the destination number, and it has
        // to come before the shift that sets the sampler's bit.
        if (ins.sampler >= 16) return fail("sampler out of range");
        out_.samplersUsed |= 1u << ins.sampler;
        if (pixel() && ins.texMode != TexMode::Lod) out_.usesDerivatives = true;
        return true;
    }
    case D3DSIO_TEXLDL:
    // These loads bring their own level or gradients, so they leave usesDerivatives alone.
    case D3DSIO_TEXLDD: {
        ins.op = Op::Tex;
        ins.texMode = opcode == D3DSIO_TEXLDL ? TexMode::Lod : TexMode::Grad;
        if (!destination(in.dst, ins.dst)) return false;
        if (!operand(in.src[0], ins.src[0])) return false;
        if (in.src[1].type != D3DSPR_SAMPLER || in.src[1].index >= 16) return fail("texture load without a sampler");
        ins.sampler = static_cast<uint8_t>(in.src[1].index);
        ins.sourceCount = 1;
        if (opcode == D3DSIO_TEXLDD) {
            // The sampler sits between the coordinates and the gradients in the byte code. It is
            // left out here, so byte-code sources 2 and 3 become sources 1 and 2.
            if (!operand(in.src[2], ins.src[1]) || !operand(in.src[3], ins.src[2])) return false;
            ins.sourceCount = 3;
        }
        out_.samplersUsed |= 1u << ins.sampler;
        return true;
    }
    case D3DSIO_TEXCOORD:
        ins.op = Op::TexCoord;
        if (!destination(in.dst, ins.dst)) return false;
        // As with early tex, the register is both destination and source, and the call to
        // destination has already checked it and noted it as an input.
        if (p_.version() < 0x0104) {
            ins.src[0].kind = Operand::Lanes;
            ins.src[0].index = static_cast<uint16_t>(kSlotTexcoord + in.dst.index);
            ins.compare = 1;   // saturate, w = 1
        } else if (!operand(in.src[0], ins.src[0])) {
            return false;
        }
        ins.sourceCount = 1;
        return true;
    case D3DSIO_TEXKILL: {
        ins.op = Op::TexKill;
        out_.kills = true;
        // The register to test is encoded as a destination although it is read. It is rebuilt as a
        // source so that operand can resolve it, and the instruction is left without a
        // destination.
        ShaderSrcParam asSource;
        asSource.type = in.dst.type;
        asSource.index = in.dst.index;
        if (!operand(asSource, ins.src[0])) return false;
        ins.sourceCount = 1;
        ins.dst.kind = Destination::None;
        // The mask says which components are tested: the first three in 1.x, the written mask in
        // later versions.
        ins.dst.mask = sm1() ? 0x7 : in.dst.writeMask;
        return true;
    }
    case D3DSIO_IF:
        if (!operand(in.src[0], ins.src[0])) return false;
        ins.sourceCount = 1;
        // A predicate lives in lanes, while a bool constant is one value for the whole program, so
        // the two conditions get separate operations.
        ins.op = in.src[0].type == D3DSPR_PREDICATE ? Op::IfP : Op::If;
        return true;
    case D3DSIO_IFC:
        ins.op = Op::IfC;
        break;
    case D3DSIO_CALLNZ:
        // The first source is the label and resolves to an empty operand; the condition is the
        // second one. Its register type picks the operation in the same way as for a plain if.
        if (!operand(in.src[0], ins.src[0]) || !operand(in.src[1], ins.src[1])) return false;
        ins.sourceCount = 2;
        ins.op = in.src[1].type == D3DSPR_PREDICATE ? Op::CallNZP : Op::CallNZ;
        return true;
    case D3DSIO_MOV:
        // A move into the address register needs a conversion to an integer, so it becomes the
        // same operation as mova, and the compare field tells how to round.
        ins.op = (!pixel() && in.dst.type == D3DSPR_ADDR) ? Op::Mova : Op::Mov;
        if (ins.op == Op::Mova) ins.compare = sm1() ? 1 : 0;   // vs 1.1 moves to a0 round down
        break;
    case D3DSIO_MOVA:
        ins.op = Op::Mova;
        ins.compare = 0;
        break;
    case D3DSIO_TEXBEM:
    case D3DSIO_TEXBEML:
    case D3DSIO_TEXREG2AR:
    case D3DSIO_TEXREG2GB:
    case D3DSIO_TEXM3x2PAD:
    case D3DSIO_TEXM3x2TEX:
    case D3DSIO_TEXM3x3PAD:
    case D3DSIO_TEXM3x3TEX:
    case D3DSIO_TEXM3x3SPEC:
    case D3DSIO_TEXM3x3VSPEC:
    case D3DSIO_TEXREG2RGB:
    case D3DSIO_TEXDP3TEX:
    case D3DSIO_TEXM3x2DEPTH:
    case D3DSIO_TEXDP3:
    case D3DSIO_TEXM3x3:
    case D3DSIO_TEXDEPTH:
    case D3DSIO_BEM:
        // Failing here makes translateShader return null with the opcode's name in the message, or
        // a question mark if the opcode table has no entry.
        return fail(std::string("instruction not supported by the interpreter: ") +
                    (findShaderOpcode(opcode) ? findShaderOpcode(opcode)->name : "?"));
    default:
        ins.op = simpleOp(opcode);
        if (ins.op == Op::Nop && opcode != D3DSIO_NOP) return fail("unknown instruction");
        break;
    }

    // Shared path for ordinary instructions. Opcodes without a destination, such as flow control,
    // skip the first call and keep the default destination.
    if (in.dstCount && !destination(in.dst, ins.dst)) return false;
    ins.sourceCount = in.srcCount;
    for (unsigned i = 0; i < in.srcCount; ++i)
        if (!operand(in.src[i], ins.src[i])) return false;
    if (ins.op == Op::Dsx || ins.op == Op::Dsy) out_.usesDerivatives = true;
    // A matrix operation names its first row, but reads one constant per row. With four rows
    // starting at c4, operand has counted up to 5 and this raises it to 8. Relative rows need
    // nothing, as they have already set the maximum.
    if (matrixRows(ins.op) && ins.src[1].kind == Operand::Constant)
        out_.constantsRead = std::max(out_.constantsRead, static_cast<unsigned>(ins.src[1].index) + matrixRows(ins.op));
    // sincos of 2.x carries two constant sources that only tell the precision
    if (ins.op == Op::SinCos) ins.sourceCount = 1;
    return true;
}

// Constants read by number get lane copies (up to kConstantCopies), so that reading them is as
// cheap as reading a temporary. Matrix rows get consecutive copies or none.
void Translator::giveConstantsLanes()
{
    std::map<uint16_t, uint16_t> copies;
    // Gives an operand its copy, or leaves it as a plain constant operand if that is not possible.
    // Each register has at most one copy, so a second read of the same constant shares the first
    // one's slot.
    auto give = [&](Operand& op, unsigned rows) {
        if (op.kind != Operand::Constant) return;
        auto first = copies.find(op.index);
        bool reuse = first != copies.end();
        // Existing copies serve a matrix only if all of its rows are present in consecutive slots,
        // since the instruction stores just the slot of the first row.
        for (unsigned r = 1; r < rows && reuse; ++r) {
            auto it = copies.find(static_cast<uint16_t>(op.index + r));
            reuse = it != copies.end() && it->second == first->second + r;
        }
        if (!reuse) {
            // If the copies do not fit, the operand keeps its kind and register number, and
            // smaller requests later in the program may still succeed.
            if (copies.size() + rows > kConstantCopies) return;
            // A row that already has a copy elsewhere cannot get a second one, so the whole matrix
            // stays with the constant file.
            for (unsigned r = 0; r < rows; ++r)
                if (copies.count(static_cast<uint16_t>(op.index + r))) return;
            // The right side of the assignment is evaluated before the map inserts the new key, so
            // size() is the number of copies made so far and the slots follow one another without
            // gaps.
            for (unsigned r = 0; r < rows; ++r)
                copies[static_cast<uint16_t>(op.index + r)] = static_cast<uint16_t>(kSlotConstant + copies.size());
        }
        op.kind = Operand::Lanes;
        op.index = copies[op.index];
    };
    // Matrices go first because they need consecutive slots. If a single read of c5 were served
    // first, a matrix on c4 to c7 would find c5 already placed and get no copies.
    for (Instruction& ins : out_.code)
        if (unsigned rows = matrixRows(ins.op)) give(ins.src[1], rows);
    // The matrix operand is skipped in this pass. Serving it as a single constant would point it
    // at a copy of its first row, with no promise about the slots after that.
    for (Instruction& ins : out_.code)
        for (unsigned i = 0; i < ins.sourceCount; ++i)
            if (!(matrixRows(ins.op) && i == 1)) give(ins.src[i], 1);
    for (const auto& [reg, slot] : copies) out_.constantCopies.emplace_back(reg, slot);
}

// Recognises texture x factor programs (see FastProgram): a texld of an input, an optional mul
// by an input or a constant, and the move into oC0, all on whole registers.
void Translator::findFastShape()
{
    // The shape ends with a write to oC0, whereas 1.x programs leave their result in r0, so they
    // are not considered.
    if (!pixel() || sm1()) return;
    std::vector<const Instruction*> body;
    for (const Instruction& ins : out_.code)
        if (ins.op != Op::End) body.push_back(&ins);
    // A partial mask, saturation, shift or predicate would change the result in a way FastProgram
    // has no field for, so any of them rules the program out.
    auto wholeDst = [](const Instruction& ins) {
        return !ins.predicated && ins.dst.kind == Destination::Lanes && ins.dst.mask == 0xF && !ins.dst.saturate &&
               ins.dst.shift == 0;
    };
    // Constants pass this test when they have lane copies, which is why giveConstantsLanes has to
    // run first. The swizzle must be the identity.
    auto plain = [](const Operand& op) {
        return op.kind == Operand::Lanes && op.modifier == 0 && op.swizzle[0] == 0 && op.swizzle[1] == 1 &&
               op.swizzle[2] == 2 && op.swizzle[3] == 3;
    };
    auto input = [](int slot) {
        return (slot >= kSlotInput && slot < kSlotInput + kInputCount) || (slot >= kSlotTexcoord && slot < kSlotTexcoord + kTexcoordCount);
    };
    auto temp = [](int slot) { return slot >= kSlotTemp && slot < kSlotTemp + kTempCount; };
    FastProgram f;
    // the factor of a mul or mov: an input or a constant
    auto factor = [&](const Operand& op) {
        if (!plain(op)) return false;
        if (input(op.index)) {
            f.factor = FastProgram::Input;
            f.factorSlot = op.index;
            return true;
        }
        // Looks up which constant register a slot was copied from, because the fast form stores
        // the register number and not the slot. A temporary matches nothing here and is refused.
        for (const auto& [reg, slot] : out_.constantCopies)
            if (slot == op.index) {
                f.factor = FastProgram::Constant;
                f.factorRegister = reg;
                return true;
            }
        return false;
    };
    size_t i = 0;
    int value = -1;   // register holding the colour so far
    // Tracks which register holds the colour and checks that each following instruction uses
    // exactly that one. Any return on the way leaves out_.fast untouched, since f is a local.
    if (i < body.size() && body[i]->op == Op::Tex) {
        const Instruction& tex = *body[i];
        if (!wholeDst(tex) || tex.texMode != TexMode::Plain || !plain(tex.src[0]) || !input(tex.src[0].index) ||
            !temp(tex.dst.slot))
            return;
        f.coordSlot = tex.src[0].index;
        f.sampler = tex.sampler;
        value = tex.dst.slot;
        ++i;
        if (i < body.size() && body[i]->op == Op::Mul) {
            const Instruction& mul = *body[i];
            if (!wholeDst(mul)) return;
            const Operand* other = nullptr;
            // A multiplication works either way round, so the texture colour may be on either
            // side. If both sides are that colour, the remaining operand is a temporary and factor
            // refuses it.
            if (plain(mul.src[0]) && mul.src[0].index == value) other = &mul.src[1];
            else if (plain(mul.src[1]) && mul.src[1].index == value) other = &mul.src[0];
            if (!other || !factor(*other)) return;
            value = mul.dst.slot;
            ++i;
        }
        // The mul may write oC0 directly, and then nothing may follow. Otherwise exactly one more
        // instruction is expected, a plain move of the colour into oC0.
        if (value == kSlotColorOut) {
            if (i != body.size()) return;
        } else {
            if (i + 1 != body.size() || body[i]->op != Op::Mov || !wholeDst(*body[i]) ||
                body[i]->dst.slot != kSlotColorOut || !plain(body[i]->src[0]) || body[i]->src[0].index != value)
                return;
        }
    } else {
        // Without a texture load, the one accepted program is a single move of an input or a
        // constant into oC0.
        if (body.size() != 1 || body[0]->op != Op::Mov || !wholeDst(*body[0]) || body[0]->dst.slot != kSlotColorOut ||
            !factor(body[0]->src[0]))
            return;
    }
    f.valid = true;
    out_.fast = f;
}

// The decoded form of pixel programs Machine::runStraight runs (see StraightStep); programs with
// anything else keep the interpreter.
void Translator::decodeStraight()
{
    if (!pixel() || sm1()) return;
    // Steps are gathered in a local, so a program that is turned down halfway leaves out_.straight
    // as it was.
    std::vector<StraightStep> steps;
    for (const Instruction& ins : out_.code) {
        if (ins.op == Op::End) break;
        if (ins.predicated) return;
        // The list holds no jumps, calls or loops, so the steps can be run from first to last. An
        // operation missing from it sends the whole program back to the interpreter.
        switch (ins.op) {
        case Op::Nop: continue;
        case Op::Mov: case Op::Add: case Op::Sub: case Op::Mul: case Op::Mad: case Op::Min: case Op::Max:
        case Op::Frc: case Op::Abs: case Op::Cmp:
        case Op::Lrp: case Op::Rcp: case Op::Rsq: case Op::Exp: case Op::Log: case Op::ExpP: case Op::LogP:
        case Op::Pow: case Op::Dp3: case Op::Dp4: case Op::Dp2Add: case Op::Nrm: case Op::Crs: case Op::Dsx:
        case Op::Dsy: case Op::Tex: case Op::TexKill: break;
        default: return;
        }
        StraightStep s;
        s.op = ins.op == Op::ExpP ? Op::Exp : ins.op == Op::LogP ? Op::Log : ins.op;   // 2.0 and later: plain
        s.mask = ins.dst.mask;
        // A texkill writes nothing, so its destination is not looked at; its mask was taken above
        // and says which components to test.
        if (ins.op != Op::TexKill) {
            if (ins.dst.kind != Destination::Lanes) return;
            s.saturate = ins.dst.saturate;
            s.shift = ins.dst.shift;
            // Addresses count component rows and not registers, four to a slot: slot 3 component y
            // is row 13. The swizzle is folded into the source addresses below in the same way.
            s.dst = static_cast<uint16_t>(ins.dst.slot * 4);
        }
        s.texMode = ins.texMode;
        s.sampler = ins.sampler;
        if (ins.sourceCount > 3) return;
        for (unsigned i = 0; i < ins.sourceCount; ++i) {
            const Operand& op = ins.src[i];
            // Everything must already be in lanes, so one constant that got no copy, or one read
            // relative to an index, is enough to keep the program out of this form.
            if (op.kind != Operand::Lanes || op.index >= kSlotCount || op.modifier == 9 || op.modifier == 10) return;
            if (ins.op == Op::Tex && op.modifier != 0) return;
            s.modifier[i] = op.modifier;
            // Turns false as soon as one source has a modifier and stays false for the rest of the
            // step.
            s.plain = s.plain && op.modifier == 0;
            for (int c = 0; c < 4; ++c) s.src[i][c] = static_cast<uint16_t>(op.index * 4 + op.swizzle[c]);
        }
        steps.push_back(s);
    }
    out_.straight = std::move(steps);
}

// Walks the byte code once to fill the tables and the instruction list, then runs the passes that
// need the complete list. It stops at the first failure, which may leave the output partly filled,
// so callers must discard it when this returns false.
bool Translator::run()
{
    out_.kind = p_.kind;
    out_.version = p_.version();
    if (!pixel() && !sm3()) {
        // legacy vertex outputs have fixed meanings
        out_.outputs[kOutPosition] = {true, {D3DDECLUSAGE_POSITION, 0}};
        out_.outputs[kOutFog] = {true, {D3DDECLUSAGE_FOG, 0}};
        out_.outputs[kOutPointSize] = {true, {D3DDECLUSAGE_PSIZE, 0}};
        for (uint8_t i = 0; i < 2; ++i) out_.outputs[kOutColor0 + i] = {true, {D3DDECLUSAGE_COLOR, i}};
        for (uint8_t i = 0; i < 8; ++i) out_.outputs[kOutTexcoord0 + i] = {true, {D3DDECLUSAGE_TEXCOORD, i}};
        // Setting these here lets older vertex programs pass the position check further down, as
        // they have no output declarations to set them.
        out_.positionOutput = kOutPosition;
        out_.pointSizeOutput = kOutPointSize;
    }
    // New index of every byte-code instruction (declarations and definitions drop out).
    std::vector<uint32_t> renumber(p_.instructions.size() + 1, 0);
    for (size_t i = 0; i < p_.instructions.size(); ++i) {
        const ShaderInstruction& in = p_.instructions[i];
        // Recorded before the switch, so an instruction that is dropped maps to the next one that
        // is kept. With two declarations before a mov, all three entries are 0, and a jump to any
        // of them lands on the mov.
        renumber[i] = static_cast<uint32_t>(out_.code.size());
        switch (in.opcode) {
        case D3DSIO_DCL:
            if (!declare(in)) return false;
            continue;
        case D3DSIO_DEF: {
            std::array<float, 4> v{};
            for (unsigned c = 0; c < 4; ++c) v[c] = in.defFloat(c);
            // Definitions are kept in program order, so if a register is defined twice,
            // applyDefinitions lets the later value win.
            out_.defs.emplace_back(static_cast<uint16_t>(in.dst.index), v);
            continue;
        }
        case D3DSIO_DEFI: {
            // This check is what lets applyDefinitions write integer and bool constants without
            // testing their index.
            if (in.dst.index >= 16) return fail("integer constant out of range");
            std::array<int, 4> v{};
            for (unsigned c = 0; c < 4; ++c) v[c] = in.defInt(c);
            out_.defis.emplace_back(static_cast<uint16_t>(in.dst.index), v);
            continue;
        }
        case D3DSIO_DEFB:
            if (in.dst.index >= 16) return fail("bool constant out of range");
            out_.defbs.emplace_back(static_cast<uint16_t>(in.dst.index), in.defBool());
            continue;
        case D3DSIO_NOP:
        case D3DSIO_PHASE:
            continue;
        default:
            break;
        }
        Instruction ins;
        if (!translate(in, ins)) return false;
        out_.code.push_back(ins);
    }
    // A jump may point just past the last instruction. The extra entry sends it to the End that is
    // appended next.
    renumber[p_.instructions.size()] = static_cast<uint32_t>(out_.code.size());
    Instruction end;
    end.op = Op::End;
    out_.code.push_back(end);
    // A second pass is needed because a forward jump refers to entries that were not filled in
    // when its instruction was translated.
    for (Instruction& ins : out_.code) {
        switch (ins.op) {
        case Op::If: case Op::IfC: case Op::IfP: case Op::Else: case Op::Loop: case Op::EndLoop: case Op::Rep:
        case Op::EndRep: case Op::Break: case Op::BreakC: case Op::BreakP: case Op::Call: case Op::CallNZ:
        case Op::CallNZP:
            // The size includes the extra entry, so a target equal to the instruction count is
            // valid and anything beyond it is rejected before the table is read.
            if (ins.target >= renumber.size()) return fail("jump out of the program");
            ins.target = renumber[ins.target];
            break;
        default:
            break;
        }
    }
    if (pixel() && sm1()) out_.colorOutputs = 1;   // the colour is what r0 holds at the end
    if (!pixel() && out_.positionOutput < 0) return fail("vertex program without a position output");
    // This has to come before the passes below: they recognise constants by their lane copies, and
    // the overlap check compares lane slots.
    giveConstantsLanes();
    findFastShape();
    // Where no source reads the destination register, results are written in place.
    for (Instruction& ins : out_.code) {
        // Destinations with a fixed slot can be compared with the sources here; the others are
        // skipped and keep the default setting.
        if (ins.dst.kind != Destination::Lanes) continue;
        bool aliased = false;
        for (unsigned i = 0; i < ins.sourceCount; ++i) {
            const Operand& s = ins.src[i];
            // Which slot a relative source reads is known only when the program runs, so it is
            // assumed to overlap.
            if (s.kind == Operand::LanesRel) aliased = true;
            if (s.kind != Operand::Lanes) continue;
            // A matrix reads several consecutive slots through its second source. Three rows
            // starting at r2 cover r2 to r4, so a destination of r3 overlaps although the operand
            // names r2. Writing in place would change a row before it has been used.
            const unsigned rows = i == 1 && matrixRows(ins.op) ? matrixRows(ins.op) : 1;
            if (ins.dst.slot >= s.index && ins.dst.slot < s.index + rows) aliased = true;
        }
        ins.direct = !aliased && ins.op != Op::Tex;
    }
    decodeStraight();
    return true;
}

}  // namespace

// Parses the tokens and then translates them. Either step can fail, and both report the same way:
// a null result, with the reason stored if the caller passed a string for it.
std::shared_ptr<const ShaderCode> translateShader(const DWORD* tokens, size_t count, std::string* error)
{
    ShaderProgram program;
    std::string why;
    if (!parseShaderProgram(tokens, count, program, &why)) {
        if (error) *error = why;
        return nullptr;
    }
    // The translator refers to the local program and to this object, and both stay alive until it
    // has finished. A partly filled result is released when the function returns null.
    auto code = std::make_shared<ShaderCode>();
    Translator translator(program, *code);
    if (!translator.run()) {
        if (error) *error = translator.error;
        return nullptr;
    }
    return code;
}

void applyDefinitions(const ShaderCode& code, std::array<float, 4>* constants, unsigned constantCount,
                      std::array<int, 4>* intConstants, int* boolConstants)
{
    // Float definitions beyond the caller's array are skipped, so the array may be smaller than
    // the register range a program names.
    for (const auto& [index, value] : code.defs)
        if (index < constantCount) constants[index] = value;
    // Integer and bool definitions are not tested against a size. Their numbers were limited to
    // below 16 during translation, so both arrays must have room for 16 entries if the program
    // defines any.
    for (const auto& [index, value] : code.defis) intConstants[index] = value;
    for (const auto& [index, value] : code.defbs) boolConstants[index] = value ? 1 : 0;
}

}  // namespace d3d9sw::raster
