/*
 * Translates engine render-state values to Direct3D 9 ones and passes them to the device only when
 * they differ from what it already has. Render and sampler states go out at once; streams,
 * textures, indices, declaration, shaders and constants wait as pending values until
 * flushDeviceState, which must therefore run before a draw. Two render-state records are kept:
 * m_applied mirrors the device, m_requested holds what the set functions were asked for.
 * applyPassState changes only the first, so a pass never overwrites the application's wishes.
 * Without a device the records still advance, but nothing is sent.
 */
#include "PCoreD3DStateCache.h"

#include <algorithm>
#include <cstring>

namespace ZEMA {

namespace {

// Returns 0 for an index past the table. The enumerations read through it start at 1 in Direct3D,
// so 0 is free to mean "no such value", and the setters turn it into error 5.
template <size_t N>
uint32_t lookup(const uint32_t (&table)[N], uint32_t index)
{
    return index < N ? table[index] : 0;
}

// Direct3D 9 takes float render states as a DWORD with the same bits, not as a converted number:
// 1.0f becomes 0x3F800000. memcpy does this without breaking the aliasing rules.
uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Compares bit patterns, so a NaN equals itself and is not sent again on each call, while 0.0f and
// -0.0f count as different.
bool sameBits(float a, float b) { return floatBits(a) == floatBits(b); }

// Clamps to 0..255 and drops the fraction: 0.5 gives 127.5 and so 127, -1 gives 0, 2 gives 255.
// Clamping comes before the cast because converting an out-of-range float to an integer is
// undefined.
uint32_t colourChannel(float value)
{
    float scaled = value * 255.0f;
    // Written as a negated comparison because every comparison with NaN is false; "scaled <= 0"
    // would let NaN through to the cast.
    if (!(scaled > 0.0f)) return 0;   // also NaN
    if (scaled >= 255.0f) return 255;
    return static_cast<uint32_t>(scaled);
}

// Stands for the device's render states just after a reset; reapplyDeviceState copies from it. The
// member defaults of PCoreD3DPassState must therefore agree with the Direct3D defaults for the
// fields copied there.
const PCoreD3DPassState kDefaultState{};

}  // namespace

// ---- translation tables --------------------------------------------------------------------------

uint32_t d3dCompareFunction(uint32_t engineFunction)
{
    // The position in the table is the engine's value, so the order must follow the engine's
    // numbering: 2 gives D3DCMP_LESSEQUAL. The same holds for the other tables below.
    static const uint32_t table[] = {D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_LESSEQUAL,    D3DCMP_EQUAL,
                                     D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
    return lookup(table, engineFunction);
}

// Factors 10 to 13 sit inside the table as zeros, so they fail just like an index past its end,
// and setBlendFuncSeparate answers 5 for them. Factor 14 is still found at its own place.
uint32_t d3dBlendFactor(uint32_t engineFactor)
{
    // The four constant-colour factors have no value here.
    static const uint32_t table[] = {D3DBLEND_ZERO,         D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,
                                     D3DBLEND_INVSRCCOLOR,  D3DBLEND_DESTCOLOR,    D3DBLEND_INVDESTCOLOR,
                                     D3DBLEND_SRCALPHA,     D3DBLEND_INVSRCALPHA,  D3DBLEND_DESTALPHA,
                                     D3DBLEND_INVDESTALPHA, 0,                     0,
                                     0,                     0,                     D3DBLEND_SRCALPHASAT};
    return lookup(table, engineFactor);
}

// Covers five equations, 0 to 4; 5 and above give 0, which setBlendEquation refuses.
uint32_t d3dBlendOperation(uint32_t engineEquation)
{
    static const uint32_t table[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                                     D3DBLENDOP_MAX};
    return lookup(table, engineEquation);
}

// Entries 3 and 4 stop at the limits of the stencil range (INCRSAT, DECRSAT), while 5 and 6 wrap
// around.
uint32_t d3dStencilOperation(uint32_t engineOperation)
{
    static const uint32_t table[] = {D3DSTENCILOP_KEEP,    D3DSTENCILOP_ZERO,    D3DSTENCILOP_REPLACE,
                                     D3DSTENCILOP_INCRSAT, D3DSTENCILOP_DECRSAT, D3DSTENCILOP_INCR,
                                     D3DSTENCILOP_DECR,    D3DSTENCILOP_INVERT};
    return lookup(table, engineOperation);
}

// Gives the mode before any flip; flippedCull exchanges the two windings later, just before
// sending.
uint32_t d3dCullMode(uint32_t engineCullType)
{
    static const uint32_t table[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    return lookup(table, engineCullType);
}

uint32_t d3dFillMode(uint32_t engineFillType)
{
    static const uint32_t table[] = {D3DFILL_POINT, D3DFILL_WIREFRAME, D3DFILL_SOLID};
    return lookup(table, engineFillType);
}

// Values 0 and 2 both become D3DTADDRESS_CLAMP, so the translation cannot be reversed. A value
// above 3 gives 0, which is not a Direct3D address mode.
uint32_t d3dTextureAddress(uint32_t engineWrap)
{
    static const uint32_t table[] = {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    return lookup(table, engineWrap);
}

// Gives the filter within one level; d3dMipFilter gives the filter between levels from the same
// engine value. Value 3, for example, splits into POINT here and LINEAR there. An unknown value
// falls back to POINT rather than 0, because 0 is D3DTEXF_NONE.
uint32_t d3dTextureFilter(uint32_t engineFilter)
{
    static const uint32_t table[] = {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_POINT,
                                     D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
    return engineFilter < 6 ? table[engineFilter] : static_cast<uint32_t>(D3DTEXF_POINT);
}

// The other half of the split made by d3dTextureFilter. Values 0 and 1 use no mipmaps, hence NONE,
// which is also the answer for unknown values. Here 0 is a real result and not a failure.
uint32_t d3dMipFilter(uint32_t engineFilter)
{
    static const uint32_t table[] = {D3DTEXF_NONE,  D3DTEXF_NONE,  D3DTEXF_POINT,
                                     D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR};
    return engineFilter < 6 ? table[engineFilter] : static_cast<uint32_t>(D3DTEXF_NONE);
}

// Builds a D3DCOLOR, with alpha in the top byte and blue in the lowest. Red 1, green 0.5, blue 0
// and alpha 1 give 0xFFFF7F00.
uint32_t packColour(float red, float green, float blue, float alpha)
{
    return colourChannel(alpha) << 24 | colourChannel(red) << 16 | colourChannel(green) << 8 | colourChannel(blue);
}

// ---- the cache -------------------------------------------------------------------------------------

PCoreD3DStateCache::PCoreD3DStateCache() { resetStateCaches(); }

// Sends without comparing or recording; callers that need the record kept in step must update
// m_applied themselves. Without a device it does nothing.
void PCoreD3DStateCache::send(D3DRENDERSTATETYPE state, uint32_t value)
{
    if (m_device) m_device->SetRenderState(state, value);
}

// The record is taken by reference, so it must be the m_applied field that belongs to this state;
// a mismatched pair would make later comparisons skip sends the device needs.
void PCoreD3DStateCache::setState(D3DRENDERSTATETYPE state, uint32_t& applied, uint32_t value)
{
    if (applied == value) return;
    send(state, value);
    applied = value;
}

// The same for records stored in one byte. A non-const reference binds only to its exact type, so
// the type of the field passed in selects the overload.
void PCoreD3DStateCache::setState(D3DRENDERSTATETYPE state, uint8_t& applied, uint8_t value)
{
    if (applied == value) return;
    send(state, value);
    applied = value;
}

// The record keeps the float while the device gets its bits.
void PCoreD3DStateCache::setFloatState(D3DRENDERSTATETYPE state, float& applied, float value)
{
    if (sameBits(applied, value)) return;
    send(state, floatBits(value));
    applied = value;
}

// Direct3D wants the reference as an integer from 0 to 255, so 0.5 is sent as 127. The record
// keeps the unscaled float, which means two references that round to the same integer are still
// sent separately.
void PCoreD3DStateCache::setAlphaReference(float reference)
{
    if (sameBits(m_applied.alphaRef, reference)) return;
    // The order of the arguments matters for NaN: std::max returns its first argument when the
    // comparison is false, so NaN becomes 0 and the cast below stays defined.
    const float scaled = std::max(0.0f, reference) * 255.0f;
    send(D3DRS_ALPHAREF, scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled));
    m_applied.alphaRef = reference;
}

// The separate-alpha switch is sent every time: it is not part of the records.
void PCoreD3DStateCache::sendBlendFactors(uint32_t source, uint32_t destination, uint32_t sourceAlpha,
                                          uint32_t destinationAlpha)
{
    // With equal pairs the device uses the colour factors for alpha too, so the alpha factors are
    // neither sent nor recorded. Their records go on holding the values the device last received
    // for those two states.
    if (source == sourceAlpha && destination == destinationAlpha) {
        send(D3DRS_SEPARATEALPHABLENDENABLE, 0);
        setState(D3DRS_SRCBLEND, m_applied.srcBlend, source);
        setState(D3DRS_DESTBLEND, m_applied.destBlend, destination);
        return;
    }
    send(D3DRS_SEPARATEALPHABLENDENABLE, 1);
    setState(D3DRS_SRCBLEND, m_applied.srcBlend, source);
    setState(D3DRS_DESTBLEND, m_applied.destBlend, destination);
    setState(D3DRS_SRCBLENDALPHA, m_applied.srcBlendAlpha, sourceAlpha);
    setState(D3DRS_DESTBLENDALPHA, m_applied.destBlendAlpha, destinationAlpha);
}

// Uses the colour pair for alpha as well, which leads sendBlendFactors to its branch with the
// separate-alpha switch off.
PResult PCoreD3DStateCache::setBlendFunc(bool enable, uint32_t source, uint32_t destination)
{
    return setBlendFuncSeparate(enable, source, destination, source, destination);
}

// All four factors are translated and checked before anything is sent, so error 5 leaves device
// and records as they were. The check applies even when blending is being turned off. In that case
// the factors are then ignored, and both records keep the earlier ones.
PResult PCoreD3DStateCache::setBlendFuncSeparate(bool enable, uint32_t sourceColour, uint32_t destinationColour,
                                                 uint32_t sourceAlpha, uint32_t destinationAlpha)
{
    const uint32_t sc = d3dBlendFactor(sourceColour), dc = d3dBlendFactor(destinationColour);
    const uint32_t sa = d3dBlendFactor(sourceAlpha), da = d3dBlendFactor(destinationAlpha);
    if (!sc || !dc || !sa || !da) return 5;
    setState(D3DRS_ALPHABLENDENABLE, m_applied.blendEnable, enable ? 1 : 0);
    m_requested.blendEnable = enable ? 1 : 0;
    if (enable) {
        sendBlendFactors(sc, dc, sa, da);
        m_requested.srcBlend = sc;
        m_requested.destBlend = dc;
        m_requested.srcBlendAlpha = sa;
        m_requested.destBlendAlpha = da;
    }
    return 0;
}

// The comparison is made on the packed colour, so float changes too small to alter a byte cause no
// send.
PResult PCoreD3DStateCache::setBlendColour(float red, float green, float blue, float alpha)
{
    const uint32_t packed = packColour(red, green, blue, alpha);
    setState(D3DRS_BLENDFACTOR, m_applied.blendColour, packed);
    m_requested.blendColour = packed;
    return 0;
}

// A function without a translation gives 5 before any change, also when the test is being
// disabled. Disabling touches only the switch; reference and function keep their earlier values in
// both records.
PResult PCoreD3DStateCache::setAlphaTest(bool enable, uint32_t function, float reference)
{
    const uint32_t d3dFunction = d3dCompareFunction(function);
    if (!d3dFunction) return 5;
    setState(D3DRS_ALPHATESTENABLE, m_applied.alphaTestEnable, enable ? 1 : 0);
    m_requested.alphaTestEnable = enable ? 1 : 0;
    if (enable) {
        setAlphaReference(reference);
        setState(D3DRS_ALPHAFUNC, m_applied.alphaFunc, d3dFunction);
        m_requested.alphaRef = reference;
        m_requested.alphaFunc = d3dFunction;
    }
    return 0;
}

// Direct3D 9 has no render state of its own for this. Writing the format code D3DFMT_ATOC to
// D3DRS_ADAPTIVETESS_Y turns it on and writing 0 turns it off. Without support the call succeeds
// and changes neither the device nor the records.
PResult PCoreD3DStateCache::setAlphaToCoverage(bool enable)
{
    if (!m_atocSupported) return 0;
    const uint8_t value = enable ? 1 : 0;
    if (m_applied.alphaToCoverage != value) {
        send(D3DRS_ADAPTIVETESS_Y, enable ? static_cast<uint32_t>(D3DFMT_ATOC) : 0u);
        m_applied.alphaToCoverage = value;
    }
    m_requested.alphaToCoverage = value;
    return 0;
}

// Both equations must translate before either is sent, so a bad alpha equation cannot leave a
// half-changed pair.
PResult PCoreD3DStateCache::setBlendEquation(uint32_t colourEquation, uint32_t alphaEquation)
{
    const uint32_t colour = d3dBlendOperation(colourEquation), alpha = d3dBlendOperation(alphaEquation);
    if (!colour || !alpha) return 5;
    setState(D3DRS_BLENDOP, m_applied.blendOp, colour);
    setState(D3DRS_BLENDOPALPHA, m_applied.blendOpAlpha, alpha);
    m_requested.blendOp = colour;
    m_requested.blendOpAlpha = alpha;
    return 0;
}

// The function must be valid even when the test is turned off, else 5. When turning it off,
// D3DRS_ZFUNC and its records stay as they are.
PResult PCoreD3DStateCache::setDepthTest(bool enable, uint32_t function)
{
    const uint32_t d3dFunction = d3dCompareFunction(function);
    if (!d3dFunction) return 5;
    setState(D3DRS_ZENABLE, m_applied.zEnable, enable ? 1 : 0);
    m_requested.zEnable = enable ? 1 : 0;
    if (enable) {
        setState(D3DRS_ZFUNC, m_applied.zFunc, d3dFunction);
        m_requested.zFunc = d3dFunction;
    }
    return 0;
}

PResult PCoreD3DStateCache::setDepthWrite(bool enable)
{
    setState(D3DRS_ZWRITEENABLE, m_applied.zWriteEnable, enable ? 1 : 0);
    m_requested.zWriteEnable = enable ? 1 : 0;
    return 0;
}

// Records the mode without the flip. applyCullMode reads m_applied, so the record must be written
// before that call.
PResult PCoreD3DStateCache::setCullMode(uint32_t cullType)
{
    const uint32_t mode = d3dCullMode(cullType);
    if (!mode) return 5;
    m_applied.cullMode = mode;
    m_requested.cullMode = mode;
    applyCullMode();
    return 0;
}

PResult PCoreD3DStateCache::setFillMode(uint32_t fillType)
{
    const uint32_t mode = d3dFillMode(fillType);
    if (!mode) return 5;
    setState(D3DRS_FILLMODE, m_applied.fillMode, mode);
    m_requested.fillMode = mode;
    return 0;
}

// Direct3D 9 has no switch for depth bias, so "off" is sent as two zeros. The requested record
// still keeps the caller's factor and units beside the cleared enable flag; applyPassState turns
// such a record into zeros again.
PResult PCoreD3DStateCache::setDepthBias(bool enable, float factor, float units)
{
    // The applied record keeps the values the device has: zeros while the bias is off.
    const float slope = enable ? factor : 0.0f, bias = enable ? units : 0.0f;
    setFloatState(D3DRS_SLOPESCALEDEPTHBIAS, m_applied.slopeScaleDepthBias, slope);
    setFloatState(D3DRS_DEPTHBIAS, m_applied.depthBias, bias);
    m_applied.depthBiasEnable = enable ? 1 : 0;
    m_requested.depthBiasEnable = enable ? 1 : 0;
    m_requested.slopeScaleDepthBias = factor;
    m_requested.depthBias = units;
    return 0;
}

// Sent on each call without a comparison, since only target 0 has a record. Targets above 3 are
// ignored and still return 0.
PResult PCoreD3DStateCache::setColourMask(bool red, bool green, bool blue, bool alpha, uint32_t target)
{
    static const D3DRENDERSTATETYPE states[] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
    if (target > 3) return 0;
    // The bits match the D3DCOLORWRITEENABLE flags: red 1, green 2, blue 4, alpha 8. Red, green
    // and blue without alpha give 7.
    const uint32_t mask = (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u);
    send(states[target], mask);
    if (target == 0) {
        m_applied.colourWriteMask = mask;
        m_requested.colourWriteMask = mask;
    }
    return 0;
}

PResult PCoreD3DStateCache::setPointSize(float size)
{
    setFloatState(D3DRS_POINTSIZE, m_applied.pointSize, size);
    m_requested.pointSize = size;
    return 0;
}

// Turns sprite drawing of points on or off; the size is a separate state set by setPointSize.
PResult PCoreD3DStateCache::setPointSprite(bool enable)
{
    setState(D3DRS_POINTSPRITEENABLE, m_applied.pointSprite, enable ? 1u : 0u);
    m_requested.pointSprite = enable ? 1 : 0;
    return 0;
}

// Sets both faces in one call. Any function or operation without a translation gives 5, with
// nothing sent and nothing recorded.
PResult PCoreD3DStateCache::setStencilSeparate(bool enable, uint32_t frontFunction, uint32_t reference, uint32_t mask,
                                               uint32_t frontFail, uint32_t frontDepthFail, uint32_t frontPass,
                                               uint32_t writeMask, uint32_t backFunction, uint32_t backFail,
                                               uint32_t backDepthFail, uint32_t backPass)
{
    // Works on a copy of the requested record: its fields outside the stencil group are carried
    // over unchanged, and an error simply drops the copy.
    PCoreD3DPassState state = m_requested;
    state.stencilFunc = d3dCompareFunction(frontFunction);
    state.stencilFail = d3dStencilOperation(frontFail);
    state.stencilZFail = d3dStencilOperation(frontDepthFail);
    state.stencilPass = d3dStencilOperation(frontPass);
    state.ccwStencilFunc = d3dCompareFunction(backFunction);
    state.ccwStencilFail = d3dStencilOperation(backFail);
    state.ccwStencilZFail = d3dStencilOperation(backDepthFail);
    state.ccwStencilPass = d3dStencilOperation(backPass);
    if (!state.stencilFunc || !state.stencilFail || !state.stencilZFail || !state.stencilPass || !state.ccwStencilFunc ||
        !state.ccwStencilFail || !state.ccwStencilZFail || !state.ccwStencilPass)
        return 5;
    state.stencilRef = reference;
    state.stencilMask = mask;
    state.stencilWriteMask = writeMask;
    state.twoSidedStencil = enable ? 1 : 0;
    state.stencilEnable = enable ? 1 : 0;
    // applyPassState treats modes 1 and 2 as an active stencil test and anything else as off, so
    // this value decides what happens when the record is applied as a pass state.
    state.stencilMode = enable ? 2 : 0;
    // Every value is set, whether or not the test is on.
    setState(D3DRS_TWOSIDEDSTENCILMODE, m_applied.twoSidedStencil, state.twoSidedStencil);
    setState(D3DRS_STENCILENABLE, m_applied.stencilEnable, state.stencilEnable);
    sendStencil(state);
    // setState has updated the other applied stencil fields; the mode is no device state and has
    // to be recorded by hand.
    m_applied.stencilMode = state.stencilMode;
    m_requested = state;
    return 0;
}

// Handles only the switch; the scissor rectangle is not part of these records.
void PCoreD3DStateCache::setScissorTest(bool enable)
{
    setState(D3DRS_SCISSORTESTENABLE, m_applied.scissorTestEnable, enable ? 1 : 0);
    m_requested.scissorTestEnable = enable ? 1 : 0;
}

// Back face, front face, then the shared reference and masks.
void PCoreD3DStateCache::sendStencil(const PCoreD3DPassState& state)
{
    setState(D3DRS_CCW_STENCILFUNC, m_applied.ccwStencilFunc, state.ccwStencilFunc);
    setState(D3DRS_CCW_STENCILFAIL, m_applied.ccwStencilFail, state.ccwStencilFail);
    setState(D3DRS_CCW_STENCILZFAIL, m_applied.ccwStencilZFail, state.ccwStencilZFail);
    setState(D3DRS_CCW_STENCILPASS, m_applied.ccwStencilPass, state.ccwStencilPass);
    setState(D3DRS_STENCILFUNC, m_applied.stencilFunc, state.stencilFunc);
    setState(D3DRS_STENCILFAIL, m_applied.stencilFail, state.stencilFail);
    setState(D3DRS_STENCILZFAIL, m_applied.stencilZFail, state.stencilZFail);
    setState(D3DRS_STENCILPASS, m_applied.stencilPass, state.stencilPass);
    setState(D3DRS_STENCILREF, m_applied.stencilRef, state.stencilRef);
    setState(D3DRS_STENCILMASK, m_applied.stencilMask, state.stencilMask);
    setState(D3DRS_STENCILWRITEMASK, m_applied.stencilWriteMask, state.stencilWriteMask);
}

// Applies the groups named in the mask and leaves the others as the device has them. The values
// must already be Direct3D ones, since nothing is translated or checked here. m_requested is not
// written, which keeps the application's values available for putting back after a pass.
void PCoreD3DStateCache::applyPassState(const PCoreD3DPassState& state, uint32_t groupMask)
{
    if (groupMask & P_D3D_GROUP_BLEND) {
        setState(D3DRS_ALPHABLENDENABLE, m_applied.blendEnable, state.blendEnable);
        // Factors matter only while blending is on; when it is off they stay unsent and their
        // records unchanged. Alpha test and depth test below work in the same way.
        if (state.blendEnable)
            sendBlendFactors(state.srcBlend, state.destBlend, state.srcBlendAlpha, state.destBlendAlpha);
    }
    if (groupMask & P_D3D_GROUP_ALPHA_TEST) {
        setState(D3DRS_ALPHATESTENABLE, m_applied.alphaTestEnable, state.alphaTestEnable);
        if (state.alphaTestEnable) {
            setAlphaReference(state.alphaRef);
            setState(D3DRS_ALPHAFUNC, m_applied.alphaFunc, state.alphaFunc);
        }
    }
    if (groupMask & P_D3D_GROUP_DEPTH_TEST) {
        // Reduced to 0 or 1, so any nonzero value in the record means an ordinary depth buffer.
        setState(D3DRS_ZENABLE, m_applied.zEnable, state.zEnable ? 1 : 0);
        if (state.zEnable) setState(D3DRS_ZFUNC, m_applied.zFunc, state.zFunc);
    }
    if (groupMask & P_D3D_GROUP_DEPTH_WRITE)
        setState(D3DRS_ZWRITEENABLE, m_applied.zWriteEnable, state.zWriteEnable);
    if (groupMask & P_D3D_GROUP_CULL) {
        // Stored directly and not through setState: the value sent may be the flipped one, and
        // m_sentCullMode is what applyCullMode compares with.
        m_applied.cullMode = state.cullMode;
        applyCullMode();
    }
    if (groupMask & P_D3D_GROUP_FILL) setState(D3DRS_FILLMODE, m_applied.fillMode, state.fillMode);
    if (groupMask & P_D3D_GROUP_DEPTH_BIAS) {
        setFloatState(D3DRS_SLOPESCALEDEPTHBIAS, m_applied.slopeScaleDepthBias,
                      state.depthBiasEnable ? state.slopeScaleDepthBias : 0.0f);
        setFloatState(D3DRS_DEPTHBIAS, m_applied.depthBias, state.depthBiasEnable ? state.depthBias : 0.0f);
        m_applied.depthBiasEnable = state.depthBiasEnable;
    }
    if (groupMask & P_D3D_GROUP_COLOUR_MASK)
        setState(D3DRS_COLORWRITEENABLE, m_applied.colourWriteMask, state.colourWriteMask);
    if (groupMask & P_D3D_GROUP_STENCIL) {
        // With any other mode both switches go to 0 whatever the state's own flags say. The
        // functions, operations, reference and masks are then not sent, so their records still
        // match the device.
        const bool active = state.stencilMode == 1 || state.stencilMode == 2;
        setState(D3DRS_TWOSIDEDSTENCILMODE, m_applied.twoSidedStencil, active ? state.twoSidedStencil : 0);
        setState(D3DRS_STENCILENABLE, m_applied.stencilEnable, active ? state.stencilEnable : 0);
        if (active) sendStencil(state);
        m_applied.stencilMode = active ? state.stencilMode : 0;
    }
    // A size of zero or less, or NaN, means the pass sets no size, and the device keeps its
    // current one.
    if ((groupMask & P_D3D_GROUP_POINT_SIZE) && state.pointSize > 0.0f)
        setFloatState(D3DRS_POINTSIZE, m_applied.pointSize, state.pointSize);
    if (groupMask & P_D3D_GROUP_POINT_SPRITE)
        setState(D3DRS_POINTSPRITEENABLE, m_applied.pointSprite, state.pointSprite ? 1u : 0u);
    if (groupMask & P_D3D_GROUP_NORMALIZE)
        setState(D3DRS_NORMALIZENORMALS, m_applied.normalizeNormals, state.normalizeNormals);
    if (groupMask & P_D3D_GROUP_BLEND_COLOUR) setState(D3DRS_BLENDFACTOR, m_applied.blendColour, state.blendColour);
    if (groupMask & P_D3D_GROUP_BLEND_EQUATION) {
        setState(D3DRS_BLENDOP, m_applied.blendOp, state.blendOp);
        setState(D3DRS_BLENDOPALPHA, m_applied.blendOpAlpha, state.blendOpAlpha);
    }
}

// Sends from m_applied without comparing, for when the device can no longer be assumed to match
// the record. Alpha reference, stencil, alpha to coverage and scissor states are not among the
// sends. Bindings, samplers and constants are not handled here either; resetStateCaches clears the
// records of those. m_requested is untouched.
void PCoreD3DStateCache::reapplyDeviceState(bool afterReset)
{
    PCoreD3DPassState& a = m_applied;
    if (afterReset) {
        // The reset put every render state back to its default; what is not sent again below must
        // read as that default, or later sends of it would be skipped.
        const PCoreD3DPassState& d = kDefaultState;
        a.alphaRef = d.alphaRef;
        a.stencilMode = d.stencilMode;
        a.stencilFunc = d.stencilFunc;
        a.stencilFail = d.stencilFail;
        a.stencilZFail = d.stencilZFail;
        a.stencilPass = d.stencilPass;
        a.ccwStencilFunc = d.ccwStencilFunc;
        a.ccwStencilFail = d.ccwStencilFail;
        a.ccwStencilZFail = d.ccwStencilZFail;
        a.ccwStencilPass = d.ccwStencilPass;
        a.stencilRef = d.stencilRef;
        a.stencilMask = d.stencilMask;
        a.stencilWriteMask = d.stencilWriteMask;
        a.stencilEnable = d.stencilEnable;
        a.twoSidedStencil = d.twoSidedStencil;
        a.alphaToCoverage = d.alphaToCoverage;
        a.scissorTestEnable = d.scissorTestEnable;
        // With blending off the factors are not sent below, so their records go back to the
        // defaults. Otherwise a later request for the old factors would look already applied and
        // be skipped.
        if (!a.blendEnable) {
            a.srcBlend = d.srcBlend;
            a.destBlend = d.destBlend;
        }
        // The same rule for the alpha factors, which go out below only when blending is on and the
        // two pairs differ. This has to follow the block above, which may have just changed the
        // colour factors being compared.
        if (!a.blendEnable || (a.srcBlend == a.srcBlendAlpha && a.destBlend == a.destBlendAlpha)) {
            a.srcBlendAlpha = d.srcBlendAlpha;
            a.destBlendAlpha = d.destBlendAlpha;
        }
        if (!a.alphaTestEnable) a.alphaFunc = d.alphaFunc;
        if (!a.zEnable) a.zFunc = d.zFunc;
        // Mirrors the condition of the send below: a size that is not positive is not sent, so the
        // record must show the default.
        if (!(a.pointSize > 0.0f)) a.pointSize = d.pointSize;
    }
    send(D3DRS_ALPHABLENDENABLE, a.blendEnable);
    if (a.blendEnable) {
        const bool separate = a.srcBlend != a.srcBlendAlpha || a.destBlend != a.destBlendAlpha;
        send(D3DRS_SEPARATEALPHABLENDENABLE, separate ? 1 : 0);
        send(D3DRS_SRCBLEND, a.srcBlend);
        send(D3DRS_DESTBLEND, a.destBlend);
        if (separate) {
            send(D3DRS_SRCBLENDALPHA, a.srcBlendAlpha);
            send(D3DRS_DESTBLENDALPHA, a.destBlendAlpha);
        }
    }
    send(D3DRS_BLENDFACTOR, a.blendColour);
    send(D3DRS_BLENDOP, a.blendOp);
    send(D3DRS_BLENDOPALPHA, a.blendOpAlpha);
    send(D3DRS_ALPHATESTENABLE, a.alphaTestEnable);
    if (a.alphaTestEnable) send(D3DRS_ALPHAFUNC, a.alphaFunc);
    send(D3DRS_ZENABLE, a.zEnable ? 1 : 0);
    if (a.zEnable) send(D3DRS_ZFUNC, a.zFunc);
    send(D3DRS_ZWRITEENABLE, a.zWriteEnable);
    // Computed afresh and sent unconditionally; the sent value is recorded too, so that
    // applyCullMode goes on comparing with what the device really has.
    m_sentCullMode = flippedCull(a.cullMode);
    send(D3DRS_CULLMODE, m_sentCullMode);
    send(D3DRS_SLOPESCALEDEPTHBIAS, floatBits(a.slopeScaleDepthBias));
    send(D3DRS_DEPTHBIAS, floatBits(a.depthBias));
    send(D3DRS_COLORWRITEENABLE, a.colourWriteMask);
    send(D3DRS_NORMALIZENORMALS, a.normalizeNormals);
    if (a.pointSize > 0.0f) send(D3DRS_POINTSIZE, floatBits(a.pointSize));
    send(D3DRS_POINTSPRITEENABLE, a.pointSprite);
    send(D3DRS_FILLMODE, a.fillMode);
}

// Exchanges clockwise and counter-clockwise while the flip is on. D3DCULL_NONE has no winding and
// comes back unchanged.
uint32_t PCoreD3DStateCache::flippedCull(uint32_t cullMode) const
{
    if (!m_cullFlip) return cullMode;
    if (cullMode == D3DCULL_CW) return D3DCULL_CCW;
    if (cullMode == D3DCULL_CCW) return D3DCULL_CW;
    return cullMode;
}

// Compares the mode after the flip with the one last sent. Changing the mode from CW to CCW and
// turning the flip on as well ends with CW again, so if both happen before this runs, nothing is
// sent.
void PCoreD3DStateCache::applyCullMode()
{
    const uint32_t mode = flippedCull(m_applied.cullMode);
    if (mode == m_sentCullMode) return;
    send(D3DRS_CULLMODE, mode);
    m_sentCullMode = mode;
}

// Takes effect at once for the current mode. The recorded mode stays unflipped, so turning the
// flip off restores the original winding without the caller setting it again.
void PCoreD3DStateCache::setCullFlip(bool flip)
{
    m_cullFlip = flip;
    applyCullMode();
}

// Goes to the device immediately, unlike the textures, which wait for the flush. Each field is
// compared on its own, so changing one filter costs one call. The values must already be Direct3D
// ones; a sampler out of range is ignored.
void PCoreD3DStateCache::applySamplerStates(uint32_t sampler, const PCoreD3DSamplerState& states)
{
    if (sampler >= SAMPLER_COUNT) return;
    PCoreD3DSamplerState& cached = m_samplers[sampler];
    auto set = [&](D3DSAMPLERSTATETYPE type, uint32_t& field, uint32_t value) {
        if (field == value) return;
        if (m_device) m_device->SetSamplerState(sampler, type, value);
        field = value;
    };
    set(D3DSAMP_ADDRESSU, cached.addressU, states.addressU);
    set(D3DSAMP_ADDRESSV, cached.addressV, states.addressV);
    set(D3DSAMP_ADDRESSW, cached.addressW, states.addressW);
    set(D3DSAMP_BORDERCOLOR, cached.borderColour, states.borderColour);
    set(D3DSAMP_MINFILTER, cached.minFilter, states.minFilter);
    set(D3DSAMP_MIPFILTER, cached.mipFilter, states.mipFilter);
    set(D3DSAMP_MAGFILTER, cached.magFilter, states.magFilter);
    set(D3DSAMP_MIPMAPLODBIAS, cached.mipLodBias, states.mipLodBias);
    set(D3DSAMP_MAXMIPLEVEL, cached.maxMipLevel, states.maxMipLevel);
    set(D3DSAMP_MAXANISOTROPY, cached.maxAnisotropy, states.maxAnisotropy);
    set(D3DSAMP_SRGBTEXTURE, cached.srgbTexture, states.srgbTexture);
}

// Only notes the binding; flushDeviceState sends it. A stream out of range is ignored.
void PCoreD3DStateCache::setStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                         uint32_t stride)
{
    if (stream >= STREAM_COUNT) return;
    m_pendingStreams[stream] = StreamSource{buffer, offset, stride};
    // Going back to the applied source clears the bit: with A applied, setting B and then A before
    // the flush causes no call. The mask has one bit per stream, so STREAM_COUNT must not exceed
    // its width.
    if (m_pendingStreams[stream] == m_appliedStreams[stream]) m_streamDirty &= ~(1u << stream);
    else m_streamDirty |= 1u << stream;
}

// Follows the same pending and dirty-bit scheme as setStreamSource, with one bit per sampler.
void PCoreD3DStateCache::setPendingTexture(uint32_t sampler, IDirect3DBaseTexture9* texture)
{
    if (sampler >= SAMPLER_COUNT) return;
    m_pendingTextures[sampler] = texture;
    if (texture == m_appliedTextures[sampler]) m_textureDirty &= ~(1u << sampler);
    else m_textureDirty |= 1u << sampler;
}

// Copies registers of four floats each into the bank and marks them dirty, without comparing them
// with earlier values. A zero count or null values do nothing. The caller's array is not needed
// after the call.
void PCoreD3DStateCache::writeConstants(ConstantBank& bank, bool vertex, uint32_t first, uint32_t count,
                                        const float* values)
{
    if (count == 0 || !values) return;
    // The sum is taken in 64 bits because a 32-bit one could wrap: 0xFFFFFFFF + 2 would become 1
    // and pass the test. A range that reaches past the bank goes to the device whole and at once.
    if (static_cast<uint64_t>(first) + count > CONSTANT_REGISTERS) {
        if (!m_device) return;
        if (vertex) m_device->SetVertexShaderConstantF(first, values, count);
        else m_device->SetPixelShaderConstantF(first, values, count);
        return;
    }
    std::memcpy(bank.values[first], values, count * 4 * sizeof(float));
    // One bit per register in a 64-bit mask, so CONSTANT_REGISTERS may be at most 64; a larger
    // shift would be undefined.
    for (uint32_t r = first; r < first + count; ++r) bank.dirty |= uint64_t{1} << r;
    bank.anyDirty = true;
}

void PCoreD3DStateCache::writeVertexConstants(uint32_t first, uint32_t count, const float* values)
{
    writeConstants(m_vertexConstants, true, first, count, values);
}

void PCoreD3DStateCache::writePixelConstants(uint32_t first, uint32_t count, const float* values)
{
    writeConstants(m_pixelConstants, false, first, count, values);
}

// Sends each run of neighbouring dirty registers in one call. With registers 2, 3, 4 and 7 dirty
// there are two calls: three registers from 2, then one from 7. This relies on the registers lying
// one after another in the bank.
void PCoreD3DStateCache::flushConstants(ConstantBank& bank, bool vertex)
{
    if (!bank.anyDirty) return;
    uint32_t r = 0;
    while (r < CONSTANT_REGISTERS) {
        if (!(bank.dirty & (uint64_t{1} << r))) {
            ++r;
            continue;
        }
        // Ends one past the last dirty register of the run, so end - r is the count. The limit is
        // tested first to keep the shift within range.
        uint32_t end = r;
        while (end < CONSTANT_REGISTERS && (bank.dirty & (uint64_t{1} << end))) ++end;
        if (m_device) {
            if (vertex) m_device->SetVertexShaderConstantF(r, bank.values[r], end - r);
            else m_device->SetPixelShaderConstantF(r, bank.values[r], end - r);
        }
        r = end;
    }
    bank.dirty = 0;
    bank.anyDirty = false;
}

// Brings the device up to the pending bindings and constants. Bindings that already match cost no
// call, and each applied value is updated as it is sent, so a second flush with nothing set in
// between sends nothing.
void PCoreD3DStateCache::flushDeviceState()
{
    // The mask in the loop condition ends the search once the last dirty bit is cleared: with
    // streams 0 and 2 dirty the loop stops after 2.
    for (uint32_t s = 0; m_streamDirty && s < STREAM_COUNT; ++s) {
        if (!(m_streamDirty & (1u << s))) continue;
        const StreamSource& p = m_pendingStreams[s];
        if (m_device) m_device->SetStreamSource(s, p.buffer, p.offset, p.stride);
        m_appliedStreams[s] = p;
        m_streamDirty &= ~(1u << s);
    }
    for (uint32_t t = 0; m_textureDirty && t < SAMPLER_COUNT; ++t) {
        if (!(m_textureDirty & (1u << t))) continue;
        if (m_device) m_device->SetTexture(t, m_pendingTextures[t]);
        m_appliedTextures[t] = m_pendingTextures[t];
        m_textureDirty &= ~(1u << t);
    }
    if (m_pendingDeclaration != m_appliedDeclaration) {
        if (m_device) m_device->SetVertexDeclaration(m_pendingDeclaration);
        m_appliedDeclaration = m_pendingDeclaration;
    }
    if (m_pendingIndices != m_appliedIndices) {
        if (m_device) m_device->SetIndices(m_pendingIndices);
        m_appliedIndices = m_pendingIndices;
    }
    if (m_pendingVertexShader != m_appliedVertexShader) {
        if (m_device) m_device->SetVertexShader(m_pendingVertexShader);
        m_appliedVertexShader = m_pendingVertexShader;
    }
    if (m_pendingPixelShader != m_appliedPixelShader) {
        if (m_device) m_device->SetPixelShader(m_pendingPixelShader);
        m_appliedPixelShader = m_pendingPixelShader;
    }
    flushConstants(m_vertexConstants, true);
    flushConstants(m_pixelConstants, false);
}

// Removes an object from the pending bindings, for example before it is released. The applied
// values are left alone on purpose: they now differ from the pending null, so the next flush
// unbinds the object from the device. Null is refused at the start because it would match every
// empty slot.
void PCoreD3DStateCache::forgetPending(const IUnknown* object)
{
    if (!object) return;
    // Uses the setters for streams and textures so that the dirty bits follow. The four single
    // bindings after them have no bits; the flush compares their pointers directly.
    for (uint32_t s = 0; s < STREAM_COUNT; ++s)
        if (m_pendingStreams[s].buffer == object) setStreamSource(s, nullptr, 0, 0);
    for (uint32_t t = 0; t < SAMPLER_COUNT; ++t)
        if (m_pendingTextures[t] == object) setPendingTexture(t, nullptr);
    if (m_pendingIndices == object) m_pendingIndices = nullptr;
    if (m_pendingDeclaration == object) m_pendingDeclaration = nullptr;
    if (m_pendingVertexShader == object) m_pendingVertexShader = nullptr;
    if (m_pendingPixelShader == object) m_pendingPixelShader = nullptr;
}

// Forgets bindings, sampler states and constants without sending anything. It is valid only when
// the device itself holds null bindings and default sampler states, as a new or reset one does;
// otherwise later comparisons would skip calls that are needed. Pending bindings and unsent
// constants are dropped and must be set again. The render-state records and the cull flip are
// kept.
void PCoreD3DStateCache::resetStateCaches()
{
    for (uint32_t i = 0; i < STREAM_COUNT; ++i) m_appliedStreams[i] = m_pendingStreams[i] = StreamSource{};
    m_streamDirty = 0;
    for (uint32_t i = 0; i < SAMPLER_COUNT; ++i) {
        m_appliedTextures[i] = m_pendingTextures[i] = nullptr;
        m_samplers[i] = PCoreD3DSamplerState{};
    }
    m_textureDirty = 0;
    m_appliedIndices = m_pendingIndices = nullptr;
    m_appliedDeclaration = m_pendingDeclaration = nullptr;
    m_appliedVertexShader = m_pendingVertexShader = nullptr;
    m_appliedPixelShader = m_pendingPixelShader = nullptr;
    m_vertexConstants = ConstantBank{};
    m_pixelConstants = ConstantBank{};
}

} // namespace ZEMA
