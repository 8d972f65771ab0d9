// The shader interpreter: vs/ps 1.1 to 3.0 programs translated once into a compact form and run
// on groups of kLanes vertices or pixels at a time.
//
// Registers are stored lane-major per component (structure of arrays), so that every arithmetic
// instruction is a short loop over the lanes of one component that the compiler vectorises, and
// swizzles cost nothing: a source component is just a pointer to another row. Pixel lanes are a
// 4 x 4 block in reading order (lane = 4 y + x), so each block row is four neighbouring lanes;
// its 2 x 2 quads (top-left lanes 0, 2, 8 and 10) give the derivatives for dsx/dsy and for
// choosing mip levels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shader/shader_program.h"

namespace d3d9sw::raster {

constexpr int kLanes = 16;
constexpr uint32_t kAllLanes = (1u << kLanes) - 1;
// The top-left lane of each 2 x 2 quad; its neighbours are +1 (right), +4 (below), +5.
constexpr int kQuadLanes[4] = {0, 2, 8, 10};

struct alignas(64) LaneVec {
    float c[4][kLanes];
};

// Register slots of a machine.
constexpr int kSlotTemp = 0;
constexpr int kTempCount = 32;
constexpr int kSlotInput = kSlotTemp + kTempCount;         // vs v0..v15; ps v0..v9 (3.0) or v0, v1
constexpr int kInputCount = 16;
constexpr int kSlotTexcoord = kSlotInput + kInputCount;    // ps 1.x / 2.x t0..t7
constexpr int kTexcoordCount = 8;
constexpr int kSlotOutput = kSlotTexcoord + kTexcoordCount;   // vs outputs (see ShaderCode::outputs)
constexpr int kOutputCount = 16;
constexpr int kSlotColorOut = kSlotOutput + kOutputCount;     // ps oC0..oC3
constexpr int kColorOutCount = 4;
constexpr int kSlotDepthOut = kSlotColorOut + kColorOutCount;
constexpr int kSlotPosition = kSlotDepthOut + 1;              // ps 3.0 vPos
constexpr int kSlotFace = kSlotPosition + 1;                  // ps 3.0 vFace
constexpr int kSlotPredicate = kSlotFace + 1;                 // p0, 1.0 or 0.0 per component
constexpr int kSlotAddress = kSlotPredicate + 1;              // a0, whole numbers
constexpr int kSlotConstant = kSlotAddress + 1;               // constants copied to every lane
constexpr int kConstantCopies = 64;
constexpr int kSlotCount = kSlotConstant + kConstantCopies;

// Legacy vertex outputs (vs 1.1 / 2.x) in the output slots.
constexpr int kOutPosition = 0;
constexpr int kOutFog = 1;
constexpr int kOutPointSize = 2;
constexpr int kOutColor0 = 3;        // oD0, oD1
constexpr int kOutTexcoord0 = 5;     // oT0 .. oT7

struct Semantic {
    D3DDECLUSAGE usage = D3DDECLUSAGE_POSITION;
    uint8_t index = 0;
    bool operator==(const Semantic&) const = default;
};

// An input register and what feeds it: a vertex element (vertex programs) or an interpolated
// vertex output (pixel programs).
struct ShaderInput {
    uint16_t slot = 0;
    Semantic semantic;
    uint8_t mask = 0xF;         // components the program may read
};

struct ShaderOutput {
    bool used = false;
    Semantic semantic;
};

// One source operand, resolved to where its lanes live.
struct Operand {
    enum Kind : uint8_t {
        Lanes,          // a lane register (slot)
        Constant,       // a float constant not given a lane copy: broadcast on use
        ConstantRel,    // c[index + relative]: gathered per lane
        LanesRel,       // v[aL + index] / o[aL + index] in 3.0 programs
        IntConstant,    // i#
        BoolConstant,   // b#
        Loop,           // aL
        None
    };
    Kind kind = None;
    uint16_t index = 0;          // slot, or register number for constants
    uint8_t swizzle[4] = {0, 1, 2, 3};
    uint8_t modifier = 0;        // D3DSPSM_* >> 24
    bool relativeLoop = false;   // relative to aL (else a0)
    uint8_t relativeComponent = 0;
    bool plain() const { return kind == Lanes && modifier == 0; }
};

struct Destination {
    enum Kind : uint8_t { Lanes, LanesRel, Address, None };
    Kind kind = None;
    uint16_t slot = 0;
    uint8_t mask = 0xF;
    bool saturate = false;
    int8_t shift = 0;
};

enum class Op : uint8_t {
    Nop, Mov, Mova, Add, Sub, Mad, Mul, Rcp, Rsq, Dp3, Dp4, Dp2Add, Min, Max, Slt, Sge, Exp, ExpP, Log, LogP,
    Lit, Dst, Lrp, Frc, M4x4, M4x3, M3x4, M3x3, M3x2, Pow, Crs, Sgn, Abs, Nrm, SinCos, Cmp, Cnd,
    Dsx, Dsy, Setp,
    Tex,          // texld / texldp / texldb / texldl / texldd / ps 1.x tex
    TexCoord,     // ps 1.1-1.3 texcoord (saturated) and 1.4 texcrd
    TexKill,
    If, IfC, IfP, Else, EndIf, Loop, EndLoop, Rep, EndRep, Break, BreakC, BreakP,
    Call, CallNZ, CallNZP, Ret, Label, End
};

enum class TexMode : uint8_t { Plain, Project, Bias, Lod, Grad };

struct Instruction {
    Op op = Op::Nop;
    uint8_t compare = 0;            // D3DSHADER_COMPARISON of ifc/breakc/setp
    uint8_t sourceCount = 0;
    bool predicated = false;
    bool direct = false;            // no source reads the destination: results go straight in
    TexMode texMode = TexMode::Plain;
    uint8_t sampler = 0;
    uint8_t textureType = 0;        // D3DSTT_* >> 27 (0 = unknown: take the bound texture's kind)
    Destination dst;
    Operand src[4];
    Operand predicate;
    uint32_t target = 0;            // jumps: instruction index
};

// Rows of the matrix operand (source 1) of m4x4 and its kin; 0 for other operations.
inline unsigned matrixRows(Op op)
{
    switch (op) {
    case Op::M4x4: case Op::M3x4: return 4;
    case Op::M4x3: case Op::M3x3: return 3;
    case Op::M3x2: return 2;
    default: return 0;
    }
}

// Pixel programs of the commonest shape, colour = texture sample x factor (either part may be
// missing), which the pixel stage runs fused instead of instruction by instruction.
struct FastProgram {
    bool valid = false;
    int coordSlot = -1;             // input slot of the texture coordinate; -1: no texture
    uint8_t sampler = 0;
    enum Factor : uint8_t { None, Input, Constant } factor = None;
    int factorSlot = -1;            // input slot (Input)
    int factorRegister = -1;        // constant register (Constant)
};

// One instruction of a straight-line pixel program (no flow control, predicates, relative
// addressing or constants without lane copies), decoded for Machine::runStraight: every source
// component already names the register row it reads, so nothing is looked up per block.
struct StraightStep {
    Op op = Op::Nop;
    uint8_t mask = 0;               // destination components written (TexKill: components tested)
    bool saturate = false;
    int8_t shift = 0;
    TexMode texMode = TexMode::Plain;
    uint8_t sampler = 0;
    bool plain = true;              // no source has a modifier
    uint8_t modifier[3] = {};       // D3DSPSM_* >> 24 of each source
    uint16_t dst = 0;               // row of the destination's x: slot * 4
    uint16_t src[3][4] = {};        // rows of each source's components, swizzle applied
};

// A program in the interpreter's form.
struct ShaderCode {
    ShaderKind kind = ShaderKind::Vertex;
    unsigned version = 0;           // major << 8 | minor
    std::vector<Instruction> code;  // ends with Op::End
    std::vector<ShaderInput> inputs;
    std::array<ShaderOutput, kOutputCount> outputs{};   // vertex programs
    int positionOutput = -1;        // output slot holding the position
    int pointSizeOutput = -1;
    uint8_t colorOutputs = 0;       // pixel programs: oC# written (bit per target); ps 1.x: r0
    bool writesDepth = false;
    bool kills = false;
    bool usesPosition = false;      // vPos
    bool usesFace = false;          // vFace
    bool usesDerivatives = false;
    bool writesPointSize = false;   // vertex programs
    // Float constants the program can read: registers below this number (all of them when it
    // indexes constants by a register).
    unsigned constantsRead = 0;
    // Float constants the program reads by number, and the lane copies they get.
    std::vector<std::pair<uint16_t, uint16_t>> constantCopies;   // {register, slot}
    std::vector<std::pair<uint16_t, std::array<float, 4>>> defs;
    std::vector<std::pair<uint16_t, std::array<int, 4>>> defis;
    std::vector<std::pair<uint16_t, bool>> defbs;
    uint32_t samplersUsed = 0;      // bit per sampler
    std::array<uint8_t, 16> samplerTypes{};   // D3DSTT_* >> 27 from dcl (0 = undeclared)
    FastProgram fast;
    // The decoded form of a straight-line pixel program (ps 2.0 and later); empty otherwise.
    std::vector<StraightStep> straight;
};

// Translates validated byte code. Null, with the reason in *error, for a program that uses an
// instruction the interpreter does not run (the ps 1.x bump-map and matrix texture ops).
std::shared_ptr<const ShaderCode> translateShader(const DWORD* tokens, size_t count, std::string* error = nullptr);

struct SamplerView;

// What one program reads besides its registers, for one draw.
struct ShaderEnvironment {
    const std::array<float, 4>* constants = nullptr;   // with the program's defs applied
    unsigned constantCount = 0;
    const std::array<int, 4>* intConstants = nullptr;  // 16
    const int* boolConstants = nullptr;                // 16
    const SamplerView* samplers = nullptr;             // indexed by sampler number
    unsigned samplerCount = 0;
};

// Applies def/defi/defb over the application's constants.
void applyDefinitions(const ShaderCode& code, std::array<float, 4>* constants, unsigned constantCount,
                      std::array<int, 4>* intConstants, int* boolConstants);

// One interpreter: a register file for kLanes lanes. Not shared between threads.
class Machine {
public:
    LaneVec reg[kSlotCount];

    // Copies the constants that have lane copies (once per program and draw).
    void loadConstants(const ShaderCode& code, const ShaderEnvironment& env);
    // Runs the program on the lanes; inputs must be in place. Returns the lanes a texkill
    // discarded.
    uint32_t run(const ShaderCode& code, const ShaderEnvironment& env);
    // The same for a program with a decoded form (ShaderCode::straight), with the same results.
    uint32_t runStraight(const ShaderCode& code, const ShaderEnvironment& env);

private:
    struct Frame;
    LaneVec m_scratch[8];
    LaneVec m_result;
};

}  // namespace d3d9sw::raster
