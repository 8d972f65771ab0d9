// The interpreter. Flow control runs with a lane mask: uniform branches (bool constants, loop
// counts) jump, conditions that differ between lanes (if_gt, break_lt, predicates) narrow the
// mask, and results are stored only into the lanes and components that are live.
// Row values travel between always-inlined functions only; their by-value ABI never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

#include "lanes.h"
#include "sampler.h"
#include "shader_vm.h"

namespace d3d9sw::raster {

namespace {

// The loop variable is always l, which the statement after the macro uses as lane index and as bit
// number in the lane masks (bit l set means lane l takes part). Being a bare for, it governs just
// the one statement or block that follows.
#define EACH_LANE for (int l = 0; l < kLanes; ++l)

// These limits size the fixed stacks in Frame. An instruction that would go deeper makes run()
// return at once with the lanes killed so far, so nothing is written past the arrays.
constexpr int kMaxIfDepth = 64;
constexpr int kMaxLoopDepth = 8;
constexpr int kMaxCallDepth = 8;
// A runaway program (a loop count the application never set sensibly) stops here.
constexpr uint64_t kMaxSteps = 1u << 20;

// A NaN on either side fails every ordered test and passes only NE. An unknown comparison code is
// false in all lanes.
inline bool compare(uint8_t how, float a, float b)
{
    switch (how) {
    case D3DSPC_GT: return a > b;
    case D3DSPC_EQ: return a == b;
    case D3DSPC_GE: return a >= b;
    case D3DSPC_LT: return a < b;
    case D3DSPC_NE: return a != b;
    case D3DSPC_LE: return a <= b;
    default: return false;
    }
}

// The one-value form of modify8, used for constants and gathered values, so the two tables have to
// stay in step. Modifiers 9 and 10 are absent because they divide by another component, which
// source() does where it has the whole register. With bx2, 0.75 becomes 2 * 0.75 - 1 = 0.5.
inline float modify(float x, uint8_t modifier)
{
    switch (modifier) {
    case 1: return -x;                  // neg
    case 2: return x - 0.5f;            // bias
    case 3: return 0.5f - x;            // -bias
    case 4: return 2.0f * x - 1.0f;     // bx2
    case 5: return 1.0f - 2.0f * x;     // -bx2
    case 6: return 1.0f - x;            // 1 - r
    case 7: return 2.0f * x;            // x2
    case 8: return -2.0f * x;           // -x2
    case 11: return std::fabs(x);       // abs
    case 12: return -std::fabs(x);      // -abs
    // Both zeros count as false and give 1. A NaN differs from zero, so it counts as true and
    // gives 0.
    case 13: return x != 0.0f ? 0.0f : 1.0f;   // not
    default: return x;
    }
}

// Adding a scalar to a zero vector spreads it over the eight lanes. The addition turns a negative
// zero into a positive one.
RASTER_INLINE F8 splat8(float x) { return F8{} + x; }
// Negative zero is not less than zero, so it comes through with its sign still set. That matters
// where a reciprocal follows.
RASTER_INLINE F8 abs8(const F8& x) { return x < 0.0f ? -x : x; }

// A source modifier (D3DSPSM_* >> 24) on one half of a row.
RASTER_INLINE F8 modify8(const F8& x, uint8_t modifier)
{
    switch (modifier) {
    case 1: return -x;
    case 2: return x - 0.5f;
    case 3: return 0.5f - x;
    case 4: return 2.0f * x - 1.0f;
    case 5: return 1.0f - 2.0f * x;
    case 6: return 1.0f - x;
    case 7: return 2.0f * x;
    case 8: return -2.0f * x;
    case 11: return abs8(x);
    case 12: return -abs8(x);
    case 13: return x != 0.0f ? splat8(0.0f) : splat8(1.0f);
    default: return x;
    }
}

// A VF is two eight-lane halves, h[0] for lanes 0 to 7 and h[1] for lanes 8 to 15, and the
// modifier is applied to each in turn.
RASTER_INLINE VF modifyRow(const VF& x, uint8_t modifier)
{
    return VF{{modify8(x.h[0], modifier), modify8(x.h[1], modifier)}};
}

}  // namespace

// The control state of a single run: masks, stacks and loop counter. Registers, scratch rows and
// m_result belong to the Machine, so they outlast the frame, while the references held here must
// stay valid until run() returns.
struct Machine::Frame {
    Machine& m;
    const ShaderCode& code;
    const ShaderEnvironment& env;
    // The lanes now running. Branches, breaks and calls narrow it, and the matching end
    // instructions widen it again from a saved copy.
    uint32_t exec = kAllLanes;
    // Lanes hit by texkill, gathered over the run and returned at its end. A killed lane is not
    // taken out of exec: it keeps computing, so derivatives in its quad still find a value there.
    uint32_t killed = 0;
    // One number for all lanes, since loop counts and steps come from integer constants. It is
    // what loop-relative operands add to their index, and it is 0 outside any counted loop.
    int loopCounter = 0;

    // saved is the mask on entry and taken the part that passed the condition, so the else half is
    // saved without taken.
    struct IfEntry {
        uint32_t saved, taken;
    };
    // saved holds the lanes that entered and broken those that have left since. remaining includes
    // the pass in progress. outerCounter and ifDepth record what to go back to when the loop ends
    // or is abandoned from inside nested ifs.
    struct LoopEntry {
        uint32_t saved, broken;
        int remaining, counter, step, outerCounter;
        uint32_t start;   // the loop / rep instruction
        int ifDepth;
        bool hasCounter;
    };
    // Both depths are recorded so that a return from within an if or a loop of the subroutine
    // drops the entries opened there.
    struct CallEntry {
        uint32_t returnTo, saved;
        int ifDepth, loopDepth;
    };
    // The stacks are not cleared at construction. Only entries below the matching depth hold
    // meaningful values, and each is filled when it is pushed.
    IfEntry ifs[kMaxIfDepth];
    LoopEntry loops[kMaxLoopDepth];
    CallEntry calls[kMaxCallDepth];
    int ifDepth = 0, loopDepth = 0, callDepth = 0;

    Frame(Machine& machine, const ShaderCode& c, const ShaderEnvironment& e) : m(machine), code(c), env(e) {}

    // An index outside the constants, negative ones included, reads as a row of zeros. The
    // parameter is 64 bits wide so that a base plus a relative offset cannot overflow before the
    // check, and the zero row is static so the returned pointer stays valid.
    const float* constantRow(int64_t index) const
    {
        static const float kZero[4] = {0, 0, 0, 0};
        return index >= 0 && static_cast<unsigned>(index) < env.constantCount ? env.constants[index].data() : kZero;
    }

    // The loop counter is the same for all lanes, but the address register may differ in each, so
    // callers have to ask lane by lane. Address writes are rounded and limited to a million either
    // way in store(), values a float holds exactly, so the cast loses nothing.
    int relative(const Operand& op, int lane) const
    {
        if (op.relativeLoop) return loopCounter;
        return static_cast<int>(m.reg[kSlotAddress].c[op.relativeComponent][lane]);
    }

    // Rows of kLanes floats for the operand's four (swizzled) components. `scratch` is used when
    // the values must be made (modifiers, constants, gathers).
    RASTER_INLINE void source(const Operand& op, LaneVec& scratch, const float* rows[4])
    {
        switch (op.kind) {
        case Operand::Lanes: {
            const LaneVec& r = m.reg[op.index];
            // With no modifier nothing is copied: a swizzle is just a choice of row pointers, and
            // .yyyy yields the same pointer four times. The rows then alias the live register, so
            // an instruction must finish reading them before it overwrites that register.
            if (op.modifier == 0) {
                for (int c = 0; c < 4; ++c) rows[c] = r.c[op.swizzle[c]];
                return;
            }
            // The divisor is the register's own z or w, taken before the swizzle, while the
            // dividend is swizzled. A zero divisor leaves the value undivided: x = 6 with z = 2
            // gives 3, with z = 0 it stays 6.
            if (op.modifier == 9 || op.modifier == 10) {   // _dz, _dw: divide by z or w
                const int by = op.modifier == 9 ? 2 : 3;
                for (int c = 0; c < 4; ++c) {
                    const float* in = r.c[op.swizzle[c]];
                    const float* d = r.c[by];
                    EACH_LANE scratch.c[c][l] = d[l] != 0.0f ? in[l] / d[l] : in[l];
                }
            } else {
                for (int c = 0; c < 4; ++c) storeF(scratch.c[c], modifyRow(loadF(r.c[op.swizzle[c]]), op.modifier));
            }
            break;
        }
        // The row is the same for all lanes, so the modifier runs once per component and the
        // result is spread over the lanes.
        case Operand::Constant: {
            const float* v = constantRow(op.index);
            for (int c = 0; c < 4; ++c) storeF(scratch.c[c], splat(modify(v[op.swizzle[c]], op.modifier)));
            break;
        }
        // Each lane may address a different constant, so this gathers one lane at a time. The sum
        // is made in 64 bits, and a lane whose index falls outside reads zeros before the modifier
        // is applied: 1 - r then gives 1.
        case Operand::ConstantRel: {
            EACH_LANE {
                const float* v = constantRow(static_cast<int64_t>(op.index) + relative(op, l));
                for (int c = 0; c < 4; ++c) scratch.c[c][l] = modify(v[op.swizzle[c]], op.modifier);
            }
            break;
        }
        // Only the loop counter can move a register index, so all lanes read the same register.
        // The range is that of the bank the base index lies in, inputs or else outputs, which
        // keeps a large counter from sliding into a neighbouring bank.
        case Operand::LanesRel: {
            const int64_t slot = static_cast<int64_t>(op.index) + loopCounter;
            const bool input = op.index >= kSlotInput && op.index < kSlotInput + kInputCount;
            const int first = input ? kSlotInput : kSlotOutput;
            const int count = input ? kInputCount : kOutputCount;
            // Past the end of the bank the operand reads as plain zeros, without the modifier.
            if (slot < first || slot >= first + count) {
                for (int c = 0; c < 4; ++c) EACH_LANE scratch.c[c][l] = 0.0f;
            } else {
                const LaneVec& r = m.reg[static_cast<size_t>(slot)];
                for (int c = 0; c < 4; ++c) {
                    const float* in = r.c[op.swizzle[c]];
                    EACH_LANE scratch.c[c][l] = modify(in[l], op.modifier);
                }
            }
            break;
        }
        case Operand::Loop: {
            const float x = static_cast<float>(loopCounter);
            for (int c = 0; c < 4; ++c) EACH_LANE scratch.c[c][l] = x;
            break;
        }
        // Any other kind, such as the None that matrixRow makes, reads as zeros, so callers always
        // get four readable rows.
        default:
            for (int c = 0; c < 4; ++c) EACH_LANE scratch.c[c][l] = 0.0f;
            break;
        }
        // Reached by the cases that built their values in scratch; the unmodified register case
        // has already returned with its own pointers. The rows are valid only until the same
        // scratch is used again.
        for (int c = 0; c < 4; ++c) rows[c] = scratch.c[c];
    }

    // Matrix row `row` of source 1 of an m4x4-family instruction (unswizzled).
    void matrixRow(const Operand& op, unsigned row, LaneVec& scratch, const float* rows[4])
    {
        // The operand is copied because the program is constant. Its modifier is kept, so a
        // negated matrix source negates each row.
        Operand r = op;
        r.index = static_cast<uint16_t>(op.index + row);
        for (int c = 0; c < 4; ++c) r.swizzle[c] = static_cast<uint8_t>(c);
        // Register operands are not range-checked in source(), so a row past the end of the
        // register file is turned into an operand that reads zeros. Constants need no such step,
        // as constantRow checks them.
        if (r.kind == Operand::Lanes && r.index >= kSlotCount) {
            r.kind = Operand::None;
        }
        source(r, scratch, rows);
    }

    // Lanes a component of the destination may be written in.
    RASTER_INLINE void laneMasks(const Instruction& ins, uint32_t masks[4]) const
    {
        // Without a predicate the four components share the running mask.
        for (int c = 0; c < 4; ++c) masks[c] = exec;
        if (!ins.predicated) return;
        const LaneVec& p = m.reg[kSlotPredicate];
        const bool invert = ins.predicate.modifier == 13;
        // The predicate has its own swizzle, so each component may end up with a different mask.
        // With all 16 lanes running and the chosen predicate component set in lanes 0 to 3, the
        // mask is 0x000F, or 0xFFF0 when the predicate is inverted.
        for (int c = 0; c < 4; ++c) {
            const float* row = p.c[ins.predicate.swizzle[c]];
            uint32_t bits = 0;
            EACH_LANE if ((row[l] != 0.0f) != invert) bits |= 1u << l;
            masks[c] &= bits;
        }
    }

    // Where results go: straight into the destination when nothing can see the difference.
    RASTER_INLINE float (*resultRows(const Instruction& ins))[kLanes]
    {
        // Writing in place bypasses the lane masks, shift and saturation in store(), so it is
        // allowed only when none of them would act. exec is the one test that varies during a run.
        // ins.direct has to be false when a written row is still to be read: for mov r0, r0.yxzw
        // the new x would be there before y reads the old one.
        if (ins.direct && exec == kAllLanes && !ins.predicated && ins.dst.shift == 0 && !ins.dst.saturate)
            return m.reg[ins.dst.slot].c;
        return m.m_result.c;
    }

    RASTER_INLINE void store(const Instruction& ins, float (*res)[kLanes])
    {
        // The order is fixed: scale, clamp, find the register, round if it is an address, then
        // merge under the masks.
        const Destination& d = ins.dst;
        // resultRows hands out this same pointer for a direct write, so equality means the values
        // are already in the register.
        if (res == m.reg[d.slot].c && d.kind == Destination::Lanes) return;   // written in place
        if (d.shift != 0 || d.saturate) {
            // A shift of 1 doubles and -1 halves. Scaling comes before the clamp: 0.75 with shift
            // 1 and saturate becomes 1.5 and then 1, whereas clamping first would leave 1.5. The
            // rows changed here are not a register, since resultRows gives none out when a shift
            // or saturate is set.
            const float scale = d.shift >= 0 ? static_cast<float>(1 << d.shift) : 1.0f / static_cast<float>(1 << -d.shift);
            for (int c = 0; c < 4; ++c) {
                if (!(d.mask & (1u << c))) continue;
                VF r = loadF(res[c]);
                if (d.shift != 0) r *= scale;
                if (d.saturate) r = clamp01(r);
                storeF(res[c], r);
            }
        }
        int64_t slot = d.slot;
        // A loop-relative destination can only be an output. When the counter takes it outside
        // that bank the write is dropped.
        if (d.kind == Destination::LanesRel) {
            slot += loopCounter;
            if (slot < kSlotOutput || slot >= kSlotOutput + kOutputCount) return;
        } else if (d.kind == Destination::None) {
            return;
        }
        uint32_t masks[4];
        laneMasks(ins, masks);
        LaneVec& target = m.reg[static_cast<size_t>(slot)];
        for (int c = 0; c < 4; ++c) {
            if (!(d.mask & (1u << c))) continue;
            VF r = loadF(res[c]);
            // The limits keep the conversion to integer within range, here and again when
            // relative() reads the value back.
            if (d.kind == Destination::Address) {
                // vs 1.1 moves round down, mova rounds to the nearest
                r = vmin(vmax(r, splat(-1.0e6f)), splat(1.0e6f));
                // For address writes the compare field is a flag, not a comparison: 1 means round
                // down. So 2.7 becomes 2 with the flag and floor(3.2) = 3 without it. The result
                // is stored as a float like any other register.
                if (ins.compare != 1) r += 0.5f;
                r = toFloat(floorInt(r));
            }
            // Lanes outside the mask get their old value back, which is what keeps switched-off
            // branches from being seen. The full mask skips that read and blend.
            if (masks[c] == kAllLanes) storeF(target.c[c], r);
            else storeF(target.c[c], select(laneMask(masks[c]), r, loadF(target.c[c])));
        }
    }

    // A result that is one value per lane, for every written component.
    RASTER_INLINE void storeScalar(const Instruction& ins, const float* value)
    {
        // The copies go to m_result, never straight to the register, and store() then applies
        // masks, shift and saturation as for any other result.
        float (*res)[kLanes] = m.m_result.c;
        for (int c = 0; c < 4; ++c)
            if (ins.dst.mask & (1u << c)) std::memcpy(res[c], value, sizeof(float) * kLanes);
        store(ins, res);
    }

    // The shape shared by unary, binary and ternary: fetch the sources, pick where results go,
    // compute only the components in the write mask, then store. f sees whole rows and knows
    // nothing of lanes being off, since store() sorts that out.
    template <class F>
    RASTER_INLINE void unary(const Instruction& ins, F f)
    {
        const float* a[4];
        source(ins.src[0], m.m_scratch[0], a);
        float (*res)[kLanes] = resultRows(ins);
        for (int c = 0; c < 4; ++c)
            if (ins.dst.mask & (1u << c)) storeF(res[c], f(loadF(a[c])));
        store(ins, res);
    }

    template <class F>
    RASTER_INLINE void binary(const Instruction& ins, F f)
    {
        const float *a[4], *b[4];
        // Each source needs its own scratch, because the pointers from the first must still hold
        // their values after the second is fetched.
        source(ins.src[0], m.m_scratch[0], a);
        source(ins.src[1], m.m_scratch[1], b);
        float (*res)[kLanes] = resultRows(ins);
        for (int c = 0; c < 4; ++c)
            if (ins.dst.mask & (1u << c)) storeF(res[c], f(loadF(a[c]), loadF(b[c])));
        store(ins, res);
    }

    template <class F>
    RASTER_INLINE void ternary(const Instruction& ins, F f)
    {
        const float *a[4], *b[4], *e[4];
        source(ins.src[0], m.m_scratch[0], a);
        source(ins.src[1], m.m_scratch[1], b);
        source(ins.src[2], m.m_scratch[2], e);
        float (*res)[kLanes] = resultRows(ins);
        for (int c = 0; c < 4; ++c)
            if (ins.dst.mask & (1u << c)) storeF(res[c], f(loadF(a[c]), loadF(b[c]), loadF(e[c])));
        store(ins, res);
    }

    // Scalar instructions read the replicated component (w when the source has no swizzle).
    template <class F>
    void scalar(const Instruction& ins, F f)
    {
        const float* a[4];
        source(ins.src[0], m.m_scratch[0], a);
        alignas(64) float value[kLanes];
        // A source written r1.x has the swizzle xxxx, so its fourth row is x too. Reading row 3
        // therefore covers both the replicated and the unswizzled case.
        const float* x = a[3];
        EACH_LANE value[l] = f(x[l]);
        storeScalar(ins, value);
    }

    // Sums the first n components from left to right. The straight-line form adds in the same
    // order, since floating-point sums can round differently when regrouped. The total goes to a
    // local row first, so the destination may also be a source.
    RASTER_INLINE void dot(const Instruction& ins, int n)
    {
        const float *a[4], *b[4];
        source(ins.src[0], m.m_scratch[0], a);
        source(ins.src[1], m.m_scratch[1], b);
        VF sum = loadF(a[0]) * loadF(b[0]);
        for (int c = 1; c < n; ++c) sum += loadF(a[c]) * loadF(b[c]);
        alignas(64) float value[kLanes];
        storeF(value, sum);
        storeScalar(ins, value);
    }

    // n is the length of each dot product and rows the number of them, so m4x3 is n = 4 with rows
    // = 3. The matrix occupies consecutive registers starting at source 1.
    RASTER_INLINE void matrix(const Instruction& ins, int n, unsigned rows)
    {
        const float* a[4];
        source(ins.src[0], m.m_scratch[0], a);
        // The destination may also be the vector or a row of the matrix. Collecting in m_result
        // keeps it intact until the last row has been read.
        float (*res)[kLanes] = m.m_result.c;
        for (unsigned row = 0; row < rows; ++row) {
            const float* b[4];
            // The same scratch serves for each row, which works because the previous row's sum has
            // already been stored.
            matrixRow(ins.src[1], row, m.m_scratch[1], b);
            VF sum = loadF(a[0]) * loadF(b[0]);
            for (int c = 1; c < n; ++c) sum += loadF(a[c]) * loadF(b[c]);
            storeF(res[row], sum);
        }
        // Only as many components as there are rows were computed. For three rows the mask is cut
        // to 0x7, so w of the destination keeps its value instead of taking stale data from
        // m_result.
        Instruction masked = ins;
        masked.dst.mask &= static_cast<uint8_t>((1u << rows) - 1);
        store(masked, res);
    }

    // Compares the first swizzled component only. The result ignores exec, so callers must combine
    // it with the lanes that are running.
    RASTER_INLINE uint32_t laneCondition(const Instruction& ins)
    {
        const float *a[4], *b[4];
        source(ins.src[0], m.m_scratch[0], a);
        source(ins.src[1], m.m_scratch[1], b);
        uint32_t bits = 0;
        EACH_LANE if (compare(ins.compare, a[0][l], b[0][l])) bits |= 1u << l;
        return bits;
    }

    // Reads the predicate component chosen by the first swizzle entry, inverted for modifier 13.
    // Like laneCondition it does not look at exec.
    uint32_t predicateCondition(const Operand& op)
    {
        const float* p = m.reg[kSlotPredicate].c[op.swizzle[0]];
        const bool invert = op.modifier == 13;
        uint32_t bits = 0;
        EACH_LANE if ((p[l] != 0.0f) != invert) bits |= 1u << l;
        return bits;
    }

    bool boolConstant(const Operand& op) const
    {
        // A missing array or an index of 16 or more reads as false, and the inversion is applied
        // afterwards, so a negated missing constant is true.
        const bool value = op.index < 16 && env.boolConstants && env.boolConstants[op.index] != 0;
        return op.modifier == 13 ? !value : value;
    }

    std::array<int, 4> intConstant(const Operand& op) const
    {
        // Without a value the constant is all zeros, which makes a loop run zero times.
        if (op.index < 16 && env.intConstants) return env.intConstants[op.index];
        return {0, 0, 0, 0};
    }

    // Lanes that have left the innermost loop. Else and EndIf take them out when they restore a
    // mask; otherwise a lane that broke inside an if would come back to life at its end.
    uint32_t broken() const { return loopDepth > 0 ? loops[loopDepth - 1].broken : 0u; }

    RASTER_INLINE void derivative(const Instruction& ins, bool horizontal)
    {
        const float* a[4];
        source(ins.src[0], m.m_scratch[0], a);
        float (*res)[kLanes] = m.m_result.c;
        for (int c = 0; c < 4; ++c) {
            if (!(ins.dst.mask & (1u << c))) continue;
            const float* x = a[c];
            // within each quad: across its row (dsx) or down its column (dsy)
            for (int l = 0; l < kLanes; ++l) {
                // Lanes lie in rows of four, so a quad is l, l + 1, l + 4 and l + 5. For lane 6,
                // dsx is x[7] - x[6] and dsy is x[6] - x[2]. Both lanes of a pair get the same
                // difference, and lanes that are off are read as well.
                const int first = horizontal ? (l & ~1) : (l & ~4);
                const int second = horizontal ? (l | 1) : (l | 4);
                res[c][l] = x[second] - x[first];
            }
        }
        store(ins, res);
    }

    RASTER_INLINE void texture(const Instruction& ins)
    {
        const float* coords[4];
        source(ins.src[0], m.m_scratch[0], coords);
        const float* ddx[4] = {nullptr, nullptr, nullptr, nullptr};
        const float* ddy[4] = {nullptr, nullptr, nullptr, nullptr};
        // Only the gradient mode has derivatives in sources 1 and 2; the other modes pass null
        // pointers.
        if (ins.texMode == TexMode::Grad) {
            source(ins.src[1], m.m_scratch[1], ddx);
            source(ins.src[2], m.m_scratch[2], ddy);
        }
        // A sampler index beyond those in the environment uses a default view instead of reading
        // past the array.
        static const SamplerView kUnbound{};
        const SamplerView& sampler = ins.sampler < env.samplerCount ? env.samplers[ins.sampler] : kUnbound;
        // All lanes and all four components are sampled whatever is live; store() then keeps the
        // ones that count.
        sampleLanes(sampler, coords, ins.texMode, code.kind == ShaderKind::Pixel, ddx, ddy, m.m_result.c);
        store(ins, m.m_result.c);
    }

    uint32_t run();
};

// A case that leaves the switch with break goes on to the next instruction through the increment
// at the bottom, while one that sets pc itself must use continue. Broken nesting, full stacks, the
// step limit and the normal end all return the lanes killed so far.
RASTER_HOT uint32_t Machine::Frame::run()
{
    const std::vector<Instruction>& prog = code.code;
    uint32_t pc = 0;
    uint64_t steps = 0;
    while (pc < prog.size()) {
        if (++steps > kMaxSteps) break;
        const Instruction& ins = prog[pc];
        // Blocks still have to be opened and closed here so that the stacks stay balanced, and Ret
        // has to run because the caller may have live lanes to restore. Breaks and calls are
        // skipped like arithmetic, as they can change nothing for an empty mask.
        if (exec == 0) {
            // Lanes are all off: only flow control matters until they come back.
            switch (ins.op) {
            case Op::If: case Op::IfC: case Op::IfP: case Op::Else: case Op::EndIf: case Op::Loop: case Op::EndLoop:
            case Op::Rep: case Op::EndRep: case Op::Ret: case Op::Label: case Op::End: break;
            default: ++pc; continue;
            }
        }
        switch (ins.op) {
        case Op::Nop: break;
        case Op::Mov: unary(ins, [](const VF& x) { return x; }); break;
        // The same as Mov here: the rounding happens in store(), because the destination is an
        // address register.
        case Op::Mova: unary(ins, [](const VF& x) { return x; }); break;
        case Op::Add: binary(ins, [](const VF& a, const VF& b) { return a + b; }); break;
        case Op::Sub: binary(ins, [](const VF& a, const VF& b) { return a - b; }); break;
        case Op::Mul: binary(ins, [](const VF& a, const VF& b) { return a * b; }); break;
        case Op::Mad: ternary(ins, [](const VF& a, const VF& b, const VF& c) { return a * b + c; }); break;
        case Op::Min: binary(ins, [](const VF& a, const VF& b) { return vmin(a, b); }); break;
        case Op::Max: binary(ins, [](const VF& a, const VF& b) { return vmax(a, b); }); break;
        case Op::Slt: binary(ins, [](const VF& a, const VF& b) { return select(a < b, splat(1.0f), splat(0.0f)); }); break;
        case Op::Sge: binary(ins, [](const VF& a, const VF& b) { return select(a >= b, splat(1.0f), splat(0.0f)); }); break;
        // Subtracting the floor gives a non-negative fraction for negative inputs too: -0.25 gives
        // -0.25 + 1 = 0.75.
        case Op::Frc: unary(ins, [](const VF& x) {
            alignas(32) float f[kLanes];
            storeF(f, x);
            for (int l = 0; l < kLanes; ++l) f[l] -= std::floor(f[l]);
            return loadF(f);
        }); break;
        case Op::Abs: unary(ins, [](const VF& x) { return vabs(x); }); break;
        case Op::Sgn: unary(ins, [](const VF& x) { return select(x > 0.0f, splat(1.0f), select(x < 0.0f, splat(-1.0f), splat(0.0f))); }); break;
        // Zero of either sign picks b, and a NaN picks c.
        case Op::Cmp: ternary(ins, [](const VF& a, const VF& b, const VF& c) { return select(a >= 0.0f, b, c); }); break;
        // The test is strict, so exactly 0.5 picks c.
        case Op::Cnd: ternary(ins, [](const VF& a, const VF& b, const VF& c) { return select(a > 0.5f, b, c); }); break;
        case Op::Lrp: ternary(ins, [](const VF& a, const VF& b, const VF& c) { return a * (b - c) + c; }); break;
        case Op::Rcp: scalar(ins, [](float x) { return 1.0f / x; }); break;
        // The sign is dropped first, so -4 gives 0.5. Zero gives positive infinity.
        case Op::Rsq: scalar(ins, [](float x) { return 1.0f / std::sqrt(std::fabs(x)); }); break;
        case Op::Exp: scalar(ins, [](float x) { return std::exp2(x); }); break;
        case Op::Log: scalar(ins, [](float x) { return std::log2(std::fabs(x)); }); break;
        case Op::ExpP:
            if (code.version >= 0x0200) {
                scalar(ins, [](float x) { return std::exp2(x); });
            } else {
                // Below version 2.0 the four components differ. For w = 2.5: x is 2^2 = 4, y the
                // fraction 0.5, z the full 2^2.5, about 5.657, and w is 1.
                const float* a[4];
                source(ins.src[0], m.m_scratch[0], a);
                float (*res)[kLanes] = m.m_result.c;
                EACH_LANE {
                    const float w = a[3][l], f = std::floor(w);
                    res[0][l] = std::exp2(f);
                    res[1][l] = w - f;
                    res[2][l] = std::exp2(w);
                    res[3][l] = 1.0f;
                }
                store(ins, res);
            }
            break;
        case Op::LogP:
            if (code.version >= 0x0200) {
                scalar(ins, [](float x) { return std::log2(std::fabs(x)); });
            } else {
                // Splits the magnitude into exponent and mantissa. For 10: x = 3, y = 10 / 8 =
                // 1.25, z is about 3.32 and w = 1. Zero has no exponent, so x is set to -FLT_MAX
                // and y to 1, while z is negative infinity.
                const float* a[4];
                source(ins.src[0], m.m_scratch[0], a);
                float (*res)[kLanes] = m.m_result.c;
                EACH_LANE {
                    const float v = std::fabs(a[3][l]);
                    const float e = v > 0.0f ? std::floor(std::log2(v)) : -FLT_MAX;
                    res[0][l] = e;
                    res[1][l] = v > 0.0f ? v / std::exp2(e) : 1.0f;
                    res[2][l] = std::log2(v);
                    res[3][l] = 1.0f;
                }
                store(ins, res);
            }
            break;
        case Op::Pow: {
            const float *a[4], *b[4];
            source(ins.src[0], m.m_scratch[0], a);
            source(ins.src[1], m.m_scratch[1], b);
            alignas(64) float value[kLanes];
            // The base loses its sign, so a negative base with a fractional exponent does not turn
            // into NaN.
            EACH_LANE value[l] = std::pow(std::fabs(a[3][l]), b[3][l]);
            storeScalar(ins, value);
            break;
        }
        case Op::Dp3: dot(ins, 3); break;
        case Op::Dp4: dot(ins, 4); break;
        // The third source contributes its first component only, and the one sum goes to each
        // written component.
        case Op::Dp2Add: {
            const float *a[4], *b[4], *e[4];
            source(ins.src[0], m.m_scratch[0], a);
            source(ins.src[1], m.m_scratch[1], b);
            source(ins.src[2], m.m_scratch[2], e);
            alignas(64) float value[kLanes];
            EACH_LANE value[l] = a[0][l] * b[0][l] + a[1][l] * b[1][l] + e[0][l];
            storeScalar(ins, value);
            break;
        }
        case Op::M4x4: matrix(ins, 4, 4); break;
        case Op::M4x3: matrix(ins, 4, 3); break;
        case Op::M3x4: matrix(ins, 3, 4); break;
        case Op::M3x3: matrix(ins, 3, 3); break;
        case Op::M3x2: matrix(ins, 3, 2); break;
        // x and y of the source gate the result, and the exponent in w is limited to 128 either
        // way. (0.5, 0.5, -, 2) gives (1, 0.5, 0.25, 1). If x is not positive, both middle
        // components are 0 whatever y is.
        case Op::Lit: {
            const float* a[4];
            source(ins.src[0], m.m_scratch[0], a);
            float (*res)[kLanes] = m.m_result.c;
            EACH_LANE {
                const float x = a[0][l], y = a[1][l], power = std::clamp(a[3][l], -128.0f, 128.0f);
                res[0][l] = 1.0f;
                res[1][l] = x > 0.0f ? x : 0.0f;
                res[2][l] = (x > 0.0f && y > 0.0f) ? std::pow(y, power) : 0.0f;
                res[3][l] = 1.0f;
            }
            store(ins, res);
            break;
        }
        case Op::Dst: {
            const float *a[4], *b[4];
            source(ins.src[0], m.m_scratch[0], a);
            source(ins.src[1], m.m_scratch[1], b);
            float (*res)[kLanes] = m.m_result.c;
            EACH_LANE {
                res[0][l] = 1.0f;
                res[1][l] = a[1][l] * b[1][l];
                res[2][l] = a[2][l];
                res[3][l] = b[3][l];
            }
            store(ins, res);
            break;
        }
        case Op::Crs: {
            const float *a[4], *b[4];
            source(ins.src[0], m.m_scratch[0], a);
            source(ins.src[1], m.m_scratch[1], b);
            float (*res)[kLanes] = m.m_result.c;
            EACH_LANE {
                res[0][l] = a[1][l] * b[2][l] - a[2][l] * b[1][l];
                res[1][l] = a[2][l] * b[0][l] - a[0][l] * b[2][l];
                res[2][l] = a[0][l] * b[1][l] - a[1][l] * b[0][l];
                res[3][l] = 0.0f;
            }
            // A cross product has no fourth component, so w is taken out of the mask and the
            // register keeps its own.
            Instruction masked = ins;
            masked.dst.mask &= 0x7;
            store(masked, res);
            break;
        }
        case Op::Nrm: {
            const float* a[4];
            source(ins.src[0], m.m_scratch[0], a);
            float (*res)[kLanes] = m.m_result.c;
            // The length comes from x, y and z alone, but w is scaled with them: (3, 4, 0, 10) has
            // length 5 and becomes (0.6, 0.8, 0, 2).
            EACH_LANE {
                const float len2 = a[0][l] * a[0][l] + a[1][l] * a[1][l] + a[2][l] * a[2][l];
                const float inv = 1.0f / std::sqrt(len2);
                for (int c = 0; c < 4; ++c) res[c][l] = a[c][l] * inv;
            }
            store(ins, res);
            break;
        }
        case Op::SinCos: {
            const float* a[4];
            source(ins.src[0], m.m_scratch[0], a);
            float (*res)[kLanes] = m.m_result.c;
            EACH_LANE {
                res[0][l] = std::cos(a[3][l]);
                res[1][l] = std::sin(a[3][l]);
                res[2][l] = 0.0f;
                res[3][l] = 0.0f;
            }
            // Only the cosine in x and the sine in y are results; z and w of the destination are
            // left alone.
            Instruction masked = ins;
            masked.dst.mask &= 0x3;
            store(masked, res);
            break;
        }
        case Op::Dsx: derivative(ins, true); break;
        case Op::Dsy: derivative(ins, false); break;
        case Op::Setp: {
            const float *a[4], *b[4];
            source(ins.src[0], m.m_scratch[0], a);
            source(ins.src[1], m.m_scratch[1], b);
            float (*res)[kLanes] = m.m_result.c;
            // Predicates are kept as 1 or 0 in ordinary float rows, and laneMasks and
            // predicateCondition later test them against zero.
            for (int c = 0; c < 4; ++c) EACH_LANE res[c][l] = compare(ins.compare, a[c][l], b[c][l]) ? 1.0f : 0.0f;
            store(ins, res);
            break;
        }
        case Op::Tex: texture(ins); break;
        case Op::TexCoord: {
            const float* a[4];
            source(ins.src[0], m.m_scratch[0], a);
            float (*res)[kLanes] = m.m_result.c;
            // Here the compare field is a flag asking for the range 0 to 1, not a comparison.
            const bool clampIt = ins.compare == 1;
            for (int c = 0; c < 3; ++c)
                EACH_LANE res[c][l] = clampIt ? std::clamp(a[c][l], 0.0f, 1.0f) : a[c][l];
            EACH_LANE res[3][l] = 1.0f;
            store(ins, res);
            break;
        }
        // The write mask names the components to test, and nothing is stored. One negative
        // component is enough to kill a lane, while zero and NaN are not. The result is limited to
        // exec so that a lane skipping this branch survives.
        case Op::TexKill: {
            const float* a[4];
            source(ins.src[0], m.m_scratch[0], a);
            uint32_t bits = 0;
            for (int c = 0; c < 4; ++c)
                if (ins.dst.mask & (1u << c)) EACH_LANE if (a[c][l] < 0.0f) bits |= 1u << l;
            killed |= bits & exec;
            break;
        }

        // ---- flow control ----
        case Op::If:
        case Op::IfC:
        case Op::IfP: {
            if (ifDepth >= kMaxIfDepth) return killed;
            uint32_t cond;
            if (ins.op == Op::If) cond = boolConstant(ins.src[0]) ? kAllLanes : 0;
            else if (ins.op == Op::IfC) cond = laneCondition(ins);
            else cond = predicateCondition(ins.src[0]);
            // The entry is pushed even when no lane passes, so the matching EndIf finds one to
            // pop. With exec 0x00FF and condition 0x0F0F, taken is 0x000F and the else half will
            // run 0x00F0.
            IfEntry& e = ifs[ifDepth++];
            e.saved = exec;
            e.taken = exec & cond;
            exec = e.taken;
            if (exec == 0) {
                pc = ins.target;   // straight to the else (which opens its half) or the endif
                continue;
            }
            break;
        }
        case Op::Else: {
            if (ifDepth == 0) return killed;
            IfEntry& e = ifs[ifDepth - 1];
            // Worked out from the entry rather than from exec, because the first half may have
            // been jumped over or may have lost lanes to a break. The entry stays on the stack for
            // the EndIf.
            exec = e.saved & ~e.taken & ~broken();
            if (exec == 0) {
                pc = ins.target;
                continue;
            }
            break;
        }
        case Op::EndIf:
            if (ifDepth == 0) return killed;
            // Both halves join again, less any lanes that broke out of the enclosing loop in
            // between.
            exec = ifs[--ifDepth].saved & ~broken();
            break;
        case Op::Loop:
        case Op::Rep: {
            if (loopDepth >= kMaxLoopDepth) return killed;
            // The integer constant holds count, first counter value and step. Loop takes it from
            // its second source, Rep from its first.
            const std::array<int, 4> i = intConstant(ins.op == Op::Loop ? ins.src[1] : ins.src[0]);
            const int count = std::clamp(i[0], 0, 255);
            // No entry has been pushed, so the jump goes past the end instruction, which would
            // otherwise pop the entry of an outer loop.
            if (count == 0 || exec == 0) {
                pc = ins.target + 1;
                continue;
            }
            LoopEntry& e = loops[loopDepth++];
            e.saved = exec;
            e.broken = 0;
            e.remaining = count;
            e.hasCounter = ins.op == Op::Loop;
            e.counter = i[1];
            e.step = i[2];
            e.outerCounter = loopCounter;
            e.start = pc;
            e.ifDepth = ifDepth;
            // With the constant (3, 10, 2) the passes see 10, 12 and 14. Rep has no counter of its
            // own and leaves the outer loop's value visible.
            if (e.hasCounter) loopCounter = e.counter;
            break;
        }
        case Op::EndLoop:
        case Op::EndRep: {
            if (loopDepth == 0) return killed;
            LoopEntry& e = loops[loopDepth - 1];
            const uint32_t alive = e.saved & ~e.broken;
            // Another pass runs only while the count lasts and some lane has not broken out. Lanes
            // that a nested block had switched off come back here, broken ones do not.
            if (--e.remaining > 0 && alive != 0) {
                exec = alive;
                if (e.hasCounter) {
                    // the application's step may be anything: wrap instead of overflowing
                    e.counter = static_cast<int>(static_cast<uint32_t>(e.counter) + static_cast<uint32_t>(e.step));
                    loopCounter = e.counter;
                }
                // Resumes after the loop instruction, since running that again would push a second
                // entry.
                pc = e.start + 1;
                continue;
            }
            // Lanes that broke out rejoin those that ran to the end, and the outer loop gets its
            // counter back.
            exec = e.saved;
            loopCounter = e.outerCounter;
            --loopDepth;
            break;
        }
        case Op::Break:
        case Op::BreakC:
        case Op::BreakP: {
            if (loopDepth == 0) return killed;
            uint32_t leaving = exec;
            if (ins.op == Op::BreakC) leaving &= laneCondition(ins);
            if (ins.op == Op::BreakP) leaving &= predicateCondition(ins.src[0]);
            LoopEntry& e = loops[loopDepth - 1];
            e.broken |= leaving;
            exec &= ~leaving;
            // When some lanes remain, execution goes on in order with the narrower mask. That mask
            // may be empty for now if the others wait in an else half.
            if ((e.saved & ~e.broken) == 0) {
                // every lane has left: close the blocks opened inside and finish the loop
                ifDepth = e.ifDepth;
                // The end instruction lowers this to 0 and takes its exit path, which restores
                // mask, counter and depth in one place.
                e.remaining = 1;
                pc = ins.target;
                continue;
            }
            break;
        }
        case Op::Call:
        case Op::CallNZ:
        case Op::CallNZP: {
            uint32_t taken = exec;
            // The condition is in the second source. A false constant empties the mask, and the
            // call is then passed over without using a stack entry.
            if (ins.op == Op::CallNZ && !boolConstant(ins.src[1])) taken = 0;
            if (ins.op == Op::CallNZP) taken &= predicateCondition(ins.src[1]);
            if (taken == 0) break;
            if (callDepth >= kMaxCallDepth) return killed;
            // The mask is saved before it is narrowed, so lanes that did not make the call resume
            // at the instruction after it.
            calls[callDepth++] = CallEntry{pc + 1, exec, ifDepth, loopDepth};
            exec = taken;
            // Entry is just past the label, because executing a label means returning.
            pc = ins.target + 1;
            continue;
        }
        // Running into a label ends the code above it, so it acts as a return whether that code
        // was a subroutine or the main program.
        case Op::Ret:
        case Op::Label:
            if (callDepth == 0) return killed;   // the end of the main program
            {
                const CallEntry& c = calls[--callDepth];
                exec = c.saved;
                ifDepth = c.ifDepth;
                loopDepth = c.loopDepth;
                pc = c.returnTo;
            }
            continue;
        case Op::End:
            return killed;
        }
        ++pc;
    }
    return killed;
}

// Spreads the listed constants over all lanes of their register slots, so that instructions can
// read them as ordinary registers. Neither run() nor runStraight() calls this, so it has to come
// before them, and again after the constants change.
void Machine::loadConstants(const ShaderCode& code, const ShaderEnvironment& env)
{
    const bool clampIt = code.kind == ShaderKind::Pixel && code.version < 0x0200;   // ps 1.x range
    for (const auto& [index, slot] : code.constantCopies) {
        // A constant beyond those supplied loads as zeros, so the slot does not keep an earlier
        // value.
        float v[4] = {0, 0, 0, 0};
        if (index < env.constantCount)
            for (int c = 0; c < 4; ++c) v[c] = env.constants[index][c];
        if (clampIt)
            for (float& x : v) x = std::clamp(x, -1.0f, 1.0f);
        for (int c = 0; c < 4; ++c) {
            float* row = reg[slot].c[c];
            EACH_LANE row[l] = v[c];
        }
    }
}

// Each run gets new masks and stacks, while registers keep what was loaded before and hold the
// outputs afterwards.
uint32_t Machine::run(const ShaderCode& code, const ShaderEnvironment& env)
{
    Frame frame(*this, code, env);
    return frame.run();
}

// The straight-line form: the same arithmetic as the interpreter's, in the same order, on rows
// named in advance. Every lane runs every step (there is no flow control to narrow them). Steps
// run on the two eight-lane halves of a row one after the other, values in single registers;
// the 2 x 2 quads the derivatives take lie within a half.
namespace {

RASTER_INLINE F8 load8(const float* p) { return *reinterpret_cast<const F8Mem*>(p); }
RASTER_INLINE void store8(float* p, const F8& v) { *reinterpret_cast<F8Mem*>(p) = v; }
// Lane by lane through a scalar function, as the interpreter's scalar loops.
template <class F>
RASTER_INLINE F8 each8(const F8& x, F f)
{
    alignas(32) float v[8];
    store8(v, x);
    for (int l = 0; l < 8; ++l) v[l] = f(v[l]);
    return load8(v);
}

// 1 / sqrt(x) lane by lane in two four-lane square roots: both operations round exactly as the
// scalar ones do, so the lanes match the interpreter's.
RASTER_INLINE F8 inverseRoot8(const F8& x)
{
    typedef float F4 __attribute__((vector_size(16)));
    const F4 lo = __builtin_shufflevector(x, x, 0, 1, 2, 3), hi = __builtin_shufflevector(x, x, 4, 5, 6, 7);
    const F4 rootLo = _mm_sqrt_ps(lo), rootHi = _mm_sqrt_ps(hi);
    return 1.0f / __builtin_shufflevector(rootLo, rootHi, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Runs one step; returns the lanes a texkill discards.
template <bool Plain>
RASTER_INLINE uint32_t straightStep(const StraightStep& s, float (*row)[kLanes], const ShaderEnvironment& env,
                                    LaneVec& sampled)
{
    uint8_t mask = s.mask;
    // The sampler takes all lanes in one call, so this is done once ahead of the two halves, which
    // later copy their part from sampled. As that is not a register row, the destination may also
    // be the coordinate.
    if (s.op == Op::Tex) {
        // Source entries are complete row numbers with the swizzle already worked in, so they
        // index the register rows directly.
        const float* coords[4] = {row[s.src[0][0]], row[s.src[0][1]], row[s.src[0][2]], row[s.src[0][3]]};
        const float* ddx[4] = {nullptr, nullptr, nullptr, nullptr};
        const float* ddy[4] = {nullptr, nullptr, nullptr, nullptr};
        if (s.texMode == TexMode::Grad)
            for (int c = 0; c < 4; ++c) {
                ddx[c] = row[s.src[1][c]];
                ddy[c] = row[s.src[2][c]];
            }
        static const SamplerView kUnbound{};
        const SamplerView& sampler = s.sampler < env.samplerCount ? env.samplers[s.sampler] : kUnbound;
        sampleLanes(sampler, coords, s.texMode, true, ddx, ddy, sampled.c);
    }
    if (s.op == Op::Crs) mask &= 0x7;
    uint32_t killed = 0;
    // Each half reads all its sources into res before it stores anything, and the second half
    // touches none of the lanes the first one wrote. A step may therefore overwrite its own
    // source.
    for (int h = 0; h < 2; ++h) {
        const int at = 8 * h;
        auto in = [&](int i, int c) __attribute__((always_inline)) {
            const F8 v = load8(row[s.src[i][c]] + at);
            // For steps marked plain the modifier test vanishes at compile time, so that mark must
            // only be set when no source has a modifier.
            if (Plain) return v;
            return s.modifier[i] ? modify8(v, s.modifier[i]) : v;
        };
        F8 res[4];
        bool single = false;   // one value for every written component (res[0])
        // Each written component; all four unrolled when all are written.
#define EACH_WRITTEN(...)                                                            \
    if (mask == 0xF) {                                                               \
        _Pragma("GCC unroll 4") for (int c = 0; c < 4; ++c) { __VA_ARGS__; }         \
    } else {                                                                         \
        for (int c = 0; c < 4; ++c)                                                  \
            if (mask & (1u << c)) { __VA_ARGS__; }                                   \
    }
        switch (s.op) {
        case Op::Mov: EACH_WRITTEN(res[c] = in(0, c)); break;
        case Op::Add: EACH_WRITTEN(res[c] = in(0, c) + in(1, c)); break;
        case Op::Sub: EACH_WRITTEN(res[c] = in(0, c) - in(1, c)); break;
        case Op::Mul: EACH_WRITTEN(res[c] = in(0, c) * in(1, c)); break;
        case Op::Mad: EACH_WRITTEN(res[c] = in(0, c) * in(1, c) + in(2, c)); break;
        // If either side is NaN the comparison is false and b is taken, here and in Max.
        case Op::Min: EACH_WRITTEN(const F8 a = in(0, c); const F8 b = in(1, c); res[c] = a < b ? a : b); break;
        case Op::Max: EACH_WRITTEN(const F8 a = in(0, c); const F8 b = in(1, c); res[c] = a >= b ? a : b); break;
        case Op::Frc: EACH_WRITTEN(res[c] = each8(in(0, c), [](float x) { return x - std::floor(x); })); break;
        case Op::Abs: EACH_WRITTEN(res[c] = abs8(in(0, c))); break;
        case Op::Cmp: EACH_WRITTEN(res[c] = in(0, c) >= 0.0f ? in(1, c) : in(2, c)); break;
        case Op::Lrp: EACH_WRITTEN(const F8 a = in(0, c); const F8 b = in(1, c); const F8 e = in(2, c); res[c] = a * (b - e) + e);
            break;
        case Op::Rcp: res[0] = 1.0f / in(0, 3); single = true; break;
        case Op::Rsq: {   // the magnitude as fabs has it: -0 too gives +0
            // abs8 would leave -0 negative; its root would be -0 and the reciprocal negative
            // infinity, where the interpreter's fabs gives positive infinity.
            const F8 x = in(0, 3);
            res[0] = inverseRoot8((F8)((I8)x & 0x7FFFFFFF));
            single = true;
            break;
        }
        case Op::Exp: res[0] = each8(in(0, 3), [](float x) { return std::exp2(x); }); single = true; break;
        case Op::Log: res[0] = each8(in(0, 3), [](float x) { return std::log2(std::fabs(x)); }); single = true; break;
        case Op::Pow: {
            alignas(32) float a[8], b[8];
            store8(a, in(0, 3));
            store8(b, in(1, 3));
            for (int l = 0; l < 8; ++l) a[l] = std::pow(std::fabs(a[l]), b[l]);
            res[0] = load8(a);
            single = true;
            break;
        }
        case Op::Dp3:
            // Added from left to right as in dot(), so that both forms round alike.
            res[0] = in(0, 0) * in(1, 0) + in(0, 1) * in(1, 1) + in(0, 2) * in(1, 2);
            single = true;
            break;
        case Op::Dp4:
            res[0] = in(0, 0) * in(1, 0) + in(0, 1) * in(1, 1) + in(0, 2) * in(1, 2) + in(0, 3) * in(1, 3);
            single = true;
            break;
        case Op::Dp2Add:
            res[0] = in(0, 0) * in(1, 0) + in(0, 1) * in(1, 1) + in(2, 0);
            single = true;
            break;
        case Op::Nrm: {
            const F8 x = in(0, 0), y = in(0, 1), z = in(0, 2);
            const F8 k = inverseRoot8(x * x + y * y + z * z);
            EACH_WRITTEN(res[c] = in(0, c) * k);
            break;
        }
        case Op::Crs: {
            const F8 a0 = in(0, 0), a1 = in(0, 1), a2 = in(0, 2), b0 = in(1, 0), b1 = in(1, 1), b2 = in(1, 2);
            res[0] = a1 * b2 - a2 * b1;
            res[1] = a2 * b0 - a0 * b2;
            res[2] = a0 * b1 - a1 * b0;
            break;
        }
        case Op::Dsx:
        case Op::Dsy: {
            // The partner indices stay within 0 to 7, so a half holds its two quads complete:
            // lanes 0, 1, 4, 5 and lanes 2, 3, 6, 7.
            const bool horizontal = s.op == Op::Dsx;
            EACH_WRITTEN({
                alignas(32) float x[8], d[8];
                store8(x, in(0, c));
                for (int l = 0; l < 8; ++l)
                    d[l] = x[horizontal ? (l | 1) : (l | 4)] - x[horizontal ? (l & ~1) : (l & ~4)];
                res[c] = load8(d);
            });
            break;
        }
        case Op::Tex: EACH_WRITTEN(res[c] = load8(sampled.c[c] + at)); break;
        // Lane bits are found within the half and then moved up by its offset, so lane 2 of the
        // second half is bit 10. The step has nothing to store and goes on to the next half.
        case Op::TexKill: {
            uint32_t bits = 0;
            EACH_WRITTEN({
                const I8 below = in(0, c) < 0.0f;
                for (int l = 0; l < 8; ++l)
                    if (below[l]) bits |= 1u << l;
            });
            killed |= bits << at;
            continue;
        }
        // An operation not listed writes nothing.
        default: continue;
        }
        if (s.shift == 0 && !s.saturate) {
            if (single) {
                const F8 r = res[0];
                EACH_WRITTEN(store8(row[s.dst + c] + at, r));
            } else {
                EACH_WRITTEN(store8(row[s.dst + c] + at, res[c]));
            }
            continue;
        }
        // The same scale and order as in store(): multiply first, then clamp.
        const float scale = s.shift >= 0 ? static_cast<float>(1 << s.shift) : 1.0f / static_cast<float>(1 << -s.shift);
        // r starts afresh from res for each component; scaling res[0] itself would multiply a
        // shared value again for each one written.
        EACH_WRITTEN({
            F8 r = single ? res[0] : res[c];
            if (s.shift != 0) r *= scale;
            if (s.saturate) {   // as clamp01: NaN gives 0
                const F8 low = r > 0.0f ? r : splat8(0.0f);
                r = low < 1.0f ? low : splat8(1.0f);
            }
            store8(row[s.dst + c] + at, r);
        });
#undef EACH_WRITTEN
    }
    return killed;
}

}  // namespace

RASTER_HOT uint32_t Machine::runStraight(const ShaderCode& code, const ShaderEnvironment& env)
{
    // Treats the register file as one array of rows, so y of slot 5 is row 21. This relies on the
    // registers being four rows each with no gap between them.
    float (*const row)[kLanes] = reg[0].c;   // register rows: slot * 4 + component
    uint32_t killed = 0;
    // Steps run strictly in list order, since later ones read rows that earlier ones wrote. A
    // texkill only adds to the returned mask; the remaining steps still run in all lanes.
    for (const StraightStep& s : code.straight)
        killed |= s.plain ? straightStep<true>(s, row, env, m_result) : straightStep<false>(s, row, env, m_result);
    return killed;
}

}  // namespace d3d9sw::raster
