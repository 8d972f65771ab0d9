/*
 * Holds the render state of one pass and moves it between memory, a parser element and another
 * pass. Each group of state fields has a bit in statePresent: setters raise it, read raises it
 * only when the attributes that group needs are there, and write puts out only groups whose bit is
 * up. PassReader and PassWriter wrap the parser so both directions can be listed attribute by
 * attribute. Program and texture pointers change through link proxies in the name of the owning
 * group, since the pass itself is not a PObject. Setters, copyFrom and a completed read tell the
 * group about the change.
 */
#include "PShaderPass.h"

#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "PShaderGroup.h"
#include "PShaderParameter.h"
#include "PShaderProgram.h"
#include "PTexture.h"

namespace ZEMA {

namespace {

// Attribute readers of one pass element; each answers whether the attribute was there.
class PassReader {
public:
    explicit PassReader(PParser* parser) : m_parser(parser) {}

    bool integer(int32_t index, int32_t* out) const { return m_parser->getAttribute(index, out); }
    // The value is fetched as a signed integer and cast, so a mask travels as its 32-bit pattern:
    // 0xFFFFFFFF is stored as -1 and comes back as 0xFFFFFFFF. When the attribute is missing, out
    // is not touched.
    bool unsignedInteger(int32_t index, uint32_t* out) const
    {
        int32_t value = 0;
        if (!m_parser->getAttribute(index, &value))
            return false;
        *out = static_cast<uint32_t>(value);
        return true;
    }
    // Any non-zero integer counts as true. Since out is written only on success, read can pass a
    // field such as depthMaskEnable directly, and a missing attribute keeps the field's present
    // value.
    bool flag(int32_t index, bool* out) const
    {
        int32_t value = 0;
        if (!m_parser->getAttribute(index, &value))
            return false;
        *out = value != 0;
        return true;
    }
    bool real(int32_t index, float* out) const { return m_parser->getAttribute(index, out); }
    // Turns the stored name into the table's value. A missing attribute or null string answers
    // false; otherwise the answer is true whatever getValue returns, so it tells only that a name
    // was there.
    bool enumeration(int32_t index, const PEnumEntry* table, uint32_t* out) const
    {
        const char* name = nullptr;
        if (!m_parser->readStringAttribute(index, &name) || !name)
            return false;
        *out = static_cast<uint32_t>(PEnumTable::getValue(table, name));
        return true;
    }
    // Overload for the signed members of PStencilFace; it goes through the unsigned one, so both
    // leave out alone on failure.
    bool enumeration(int32_t index, const PEnumEntry* table, int32_t* out) const
    {
        uint32_t value = 0;
        if (!enumeration(index, table, &value))
            return false;
        *out = static_cast<int32_t>(value);
        return true;
    }
    // Reads the seven values of one face, side 0 being the front and 1 the back. It works on a
    // copy and assigns it only when all seven were found, so an incomplete face changes nothing in
    // the caller's object.
    bool stencilFace(int side, PStencilFace* face) const
    {
        // The positions in ids follow the attribute table: 0 function, 1 reference, 2 mask, 3
        // fail, 4 depth fail, 5 pass, 6 write mask. PassWriter::stencilFace relies on the same
        // order.
        const int32_t* ids = Attr::SHADERGROUPPASS_stencil[side];
        PStencilFace read = *face;
        if (!enumeration(ids[0], g_compareFunctionNames, &read.function) || !unsignedInteger(ids[1], &read.reference) ||
            !unsignedInteger(ids[2], &read.mask) || !enumeration(ids[3], g_stencilOperationNames, &read.fail) ||
            !enumeration(ids[4], g_stencilOperationNames, &read.depthFail) ||
            !enumeration(ids[5], g_stencilOperationNames, &read.pass) || !unsignedInteger(ids[6], &read.writeMask))
            return false;
        *face = read;
        return true;
    }

private:
    PParser* m_parser;
};

// Counterpart of PassReader that remembers the first error. After a failure the later calls write
// nothing, so a caller can issue a long run of attributes and ask result() once at the end.
class PassWriter {
public:
    explicit PassWriter(PParser* parser) : m_parser(parser) {}
    PResult result() const { return m_result; }

    void integer(int32_t index, int32_t value) { put(index, P_ATTR_INT, &value); }
    // The reverse of PassReader::unsignedInteger: the bit pattern is kept, so masks with the top
    // bit set are written as negative numbers.
    void unsignedInteger(int32_t index, uint32_t value) { integer(index, static_cast<int32_t>(value)); }
    void real(int32_t index, float value) { put(index, P_ATTR_FLOAT, &value); }
    void enumeration(int32_t index, const PEnumEntry* table, int32_t value)
    {
        put(index, P_ATTR_STRING, PEnumTable::getName(table, value));
    }
    void stencilFace(int side, const PStencilFace& face)
    {
        const int32_t* ids = Attr::SHADERGROUPPASS_stencil[side];
        enumeration(ids[0], g_compareFunctionNames, face.function);
        unsignedInteger(ids[1], face.reference);
        unsignedInteger(ids[2], face.mask);
        enumeration(ids[3], g_stencilOperationNames, face.fail);
        enumeration(ids[4], g_stencilOperationNames, face.depthFail);
        enumeration(ids[5], g_stencilOperationNames, face.pass);
        unsignedInteger(ids[6], face.writeMask);
    }
    // All attributes except links pass through here. The value comes as an untyped pointer, so
    // type must match what it points to: P_ATTR_FLOAT4 needs four floats, P_ATTR_STRING the
    // characters themselves.
    void put(int32_t index, uint32_t type, const void* value)
    {
        if (m_result == P_OK)
            m_result = m_parser->writeAttribute(index, type, value);
    }
    // Takes the address of the pointer field, because the proxy is built on the field and not on
    // the object it points to. A null link writes no attribute, which read takes as no link to
    // set.
    template <class T>
    void link(int32_t index, T* const* field)
    {
        if (m_result == P_OK && *field) {
            PConstLinkProxy<T> proxy(field);
            m_result = m_parser->writeLinkAttribute(index, P_ATTR_LINK, &proxy);
        }
    }

private:
    PParser* m_parser;
    PResult m_result = P_OK;
};

// A face that has no effect: the comparison passes for every pixel, all three operations keep the
// stored value, and the full masks leave no bit out.
PStencilFace defaultStencilFace()
{
    PStencilFace face;
    face.function = P_COMPARE_ALWAYS;
    face.reference = 0xFFFFFFFFu;
    face.mask = 0xFFFFFFFFu;
    face.fail = face.depthFail = face.pass = P_STENCIL_KEEP;
    face.writeMask = 0xFFFFFFFFu;
    return face;
}

} // namespace

// The owner may be null, as in the default argument; the pass only keeps the pointer. The faces
// are filled here because, unlike the other state fields, they have no initial value in the class.
PShaderPass::PShaderPass(PShaderGroup* owner) : m_owner(owner)
{
    stencil[0] = stencil[1] = defaultStencilFace();
}

// Must follow every change of state that goes through this class, since the group's counter is how
// a back end notices it. Code that assigns the public fields directly does not pass through here.
void PShaderPass::changed()
{
    if (m_owner)
        m_owner->notePassChange();
}

// Links are registered on a PObject, so the group stands in for the pass. The result is null for a
// pass without an owner.
PObject* PShaderPass::linkOwner() const
{
    return m_owner;
}

// Uses the same pair for colour and alpha: source SRC_ALPHA and destination ONE give SRC_ALPHA,
// ONE for both.
PResult PShaderPass::setBlend(bool enable, uint32_t source, uint32_t destination)
{
    return setBlendSeparate(enable, source, destination, source, destination);
}

// Raises the state bit even when enable is false. The bit means that the pass decides this state,
// not that blending is on; the other setters with an enable flag work the same way.
PResult PShaderPass::setBlendSeparate(bool enable, uint32_t sourceColour, uint32_t destinationColour,
                                      uint32_t sourceAlpha, uint32_t destinationAlpha)
{
    blendEnable = enable;
    blendSourceColor = sourceColour;
    blendDestColor = destinationColour;
    blendSourceAlpha = sourceAlpha;
    blendDestAlpha = destinationAlpha;
    statePresent |= P_PASS_STATE_BLEND;
    changed();
    return P_OK;
}

PResult PShaderPass::setDepthTest(bool enable, uint32_t function)
{
    depthTestEnable = enable;
    depthTestFunc = function;
    statePresent |= P_PASS_STATE_DEPTH_TEST;
    changed();
    return P_OK;
}

PResult PShaderPass::setDepthWrite(bool enable)
{
    depthMaskEnable = enable;
    statePresent |= P_PASS_STATE_DEPTH_MASK;
    changed();
    return P_OK;
}

// Stores the values even when disabled, so the mode alone switches the test off. This setter
// yields only NONE or TEST; the two-sided mode comes from read, from copyFrom or from setting the
// fields directly.
PResult PShaderPass::setStencil(bool enable, uint32_t function, uint32_t reference, uint32_t mask, uint32_t failOp,
                                uint32_t depthFailOp, uint32_t passOp, uint32_t writeMask)
{
    stencilMode = enable ? P_STENCIL_MODE_TEST : P_STENCIL_MODE_NONE;
    PStencilFace& front = stencil[0];
    front.function = static_cast<int32_t>(function);
    front.reference = reference;
    front.mask = mask;
    front.fail = static_cast<int32_t>(failOp);
    front.depthFail = static_cast<int32_t>(depthFailOp);
    front.pass = static_cast<int32_t>(passOp);
    front.writeMask = writeMask;
    // One-sided stencil keeps both faces equal, so code that looks at either face finds the same
    // values.
    stencil[1] = front;
    statePresent |= P_PASS_STATE_STENCIL;
    changed();
    return P_OK;
}

// Shared by both program setters. The proxy wraps the address of the member, so the handler or
// clearLink can update the member itself. The change is reported whether or not linking succeeded,
// and the link result is returned.
PResult PShaderPass::linkProgram(PShaderProgram** field, PShaderProgram* program, PLinkHandler* handler)
{
    PLinkProxy<PShaderProgram> proxy(field);
    PResult result = program ? linkHandlerOrDefault(handler)->handleLink(linkOwner(), program, proxy)
                             : PLinkProxyBase::clearLink(linkOwner(), proxy);
    changed();
    return result;
}

PResult PShaderPass::setVertexProgram(PShaderProgram* program, PLinkHandler* handler)
{
    return linkProgram(&m_vertexProgram, program, handler);
}

PResult PShaderPass::setFragmentProgram(PShaderProgram* program, PLinkHandler* handler)
{
    return linkProgram(&m_fragmentProgram, program, handler);
}

PResult PShaderPass::setRenderTarget(uint32_t slot, PTexture* texture, uint32_t face, uint32_t mip,
                                     PLinkHandler* handler)
{
    // Checked before anything else, because slot indexes m_renderTargets and is also the shift
    // count for the mask.
    if (slot >= P_PASS_RENDER_TARGET_COUNT)
        return P_ERR_INVALID_ARGUMENT;
    RenderTarget& target = m_renderTargets[slot];
    PLinkProxy<PTexture> proxy(&target.texture);
    PResult result = texture ? linkHandlerOrDefault(handler)->handleLink(linkOwner(), texture, proxy)
                             : PLinkProxyBase::clearLink(linkOwner(), proxy);
    // Face and mip belong to the linked texture, so they are stored only once the link has been
    // made. Slot 2, for example, sets bit value 4 in renderTargetMask.
    if (result == P_OK) {
        target.face = face;
        target.mip = mip;
        renderTargetMask |= 1u << slot;
    }
    changed();
    return result;
}

// Walks every target slot and not only those named in renderTargetMask, so no texture link remains
// whatever the mask says. State fields, face, mip and the mask itself are left as they are.
void PShaderPass::releaseLinks()
{
    PObject* owner = linkOwner();
    PLinkProxy<PShaderProgram> vertex(&m_vertexProgram), fragment(&m_fragmentProgram);
    PLinkProxyBase::clearLink(owner, vertex);
    PLinkProxyBase::clearLink(owner, fragment);
    for (RenderTarget& target : m_renderTargets) {
        PLinkProxy<PTexture> proxy(&target.texture);
        PLinkProxyBase::clearLink(owner, proxy);
    }
}

// Works in a fixed order: program links, state attributes, the three masks, then the target
// children. Attributes have to be read before nextElement, which moves the parser off the pass
// element.
PResult PShaderPass::read(PParser* parser)
{
    using namespace Attr;
    if (parser->currentElement() != &Element::SHADERGROUPPASS)
        return P_ERR_CORRUPT_DATA;
    const PassReader in(parser);
    PObject* owner = linkOwner();
    PResult result = P_OK;
    const char* reference = nullptr;
    // The element holds a textual reference, so the link is made by setLinkReference from the
    // string and not from an object pointer as in the setters.
    if (parser->readStringAttribute(SHADERGROUPPASS_vertexProgram, &reference) && reference) {
        PLinkProxy<PShaderProgram> proxy(&m_vertexProgram);
        result = PLinkProxyBase::setLinkReference(owner, reference, proxy);
    }
    if (result == P_OK && parser->readStringAttribute(SHADERGROUPPASS_fragmentProgram, &reference) && reference) {
        PLinkProxy<PShaderProgram> proxy(&m_fragmentProgram);
        result = PLinkProxyBase::setLinkReference(owner, reference, proxy);
    }
    if (result != P_OK)
        return result;

    // Starts from no states, so only groups found in this element are marked. Fields of a missing
    // group keep their old values, but without the bit write skips them.
    statePresent = 0;
    // Shared by the blocks below. Each one uses it only after its own flag call has succeeded, so
    // a value left by an earlier block is not taken over.
    bool enable = false;
    if (in.flag(SHADERGROUPPASS_blendEnable, &enable)) {
        // Two spellings are accepted: one source and destination pair for both colour and alpha,
        // or four separate factors. The short pair wins when both are present. Factors go to
        // locals first, so a half-given set leaves the fields and the bit alone.
        uint32_t source = 0, destination = 0, factors[4] = {};
        if (in.enumeration(SHADERGROUPPASS_blendSource, g_blendFactorNames, &source) &&
            in.enumeration(SHADERGROUPPASS_blendDest, g_blendFactorNames, &destination)) {
            blendEnable = enable;
            blendSourceColor = blendSourceAlpha = source;
            blendDestColor = blendDestAlpha = destination;
            statePresent |= P_PASS_STATE_BLEND;
        } else if (in.enumeration(SHADERGROUPPASS_blendSourceColor, g_blendFactorNames, &factors[0]) &&
                   in.enumeration(SHADERGROUPPASS_blendDestColor, g_blendFactorNames, &factors[1]) &&
                   in.enumeration(SHADERGROUPPASS_blendSourceAlpha, g_blendFactorNames, &factors[2]) &&
                   in.enumeration(SHADERGROUPPASS_blendDestAlpha, g_blendFactorNames, &factors[3])) {
            blendEnable = enable;
            blendSourceColor = factors[0];
            blendDestColor = factors[1];
            blendSourceAlpha = factors[2];
            blendDestAlpha = factors[3];
            statePresent |= P_PASS_STATE_BLEND;
        }
    }
    if (parser->getAttribute(SHADERGROUPPASS_blendConstantColor, blendColor))
        statePresent |= P_PASS_STATE_BLEND_COLOUR;
    {
        uint32_t colour = 0, alpha = 0;
        if (in.enumeration(SHADERGROUPPASS_blendEquationColor, g_blendEquationNames, &colour) &&
            in.enumeration(SHADERGROUPPASS_blendEquationAlpha, g_blendEquationNames, &alpha)) {
            blendEquationColor = colour;
            blendEquationAlpha = alpha;
            statePresent |= P_PASS_STATE_BLEND_EQUATION;
        }
    }
    {
        // All three attributes are needed. With alphaTestEnable and alphaTestFunc but no
        // alphaTestRef, nothing is stored and the state bit stays down.
        uint32_t function = 0;
        float reference_ = 0.0f;
        if (in.flag(SHADERGROUPPASS_alphaTestEnable, &enable) &&
            in.enumeration(SHADERGROUPPASS_alphaTestFunc, g_compareFunctionNames, &function) &&
            in.real(SHADERGROUPPASS_alphaTestRef, &reference_)) {
            alphaTestEnable = enable;
            alphaTestFunc = function;
            alphaTestRef = reference_;
            statePresent |= P_PASS_STATE_ALPHA_TEST;
        }
    }
    {
        uint32_t level = 0;
        if (in.flag(SHADERGROUPPASS_alphaToDitherEnable, &enable) &&
            in.unsignedInteger(SHADERGROUPPASS_alphaToDitherLevel, &level)) {
            alphaToDitherEnable = enable;
            alphaToDitherLevel = level;
            statePresent |= P_PASS_STATE_ALPHA_TO_DITHER;
        }
    }
    {
        uint32_t function = 0;
        if (in.flag(SHADERGROUPPASS_depthTestEnable, &enable) &&
            in.enumeration(SHADERGROUPPASS_depthTestFunc, g_compareFunctionNames, &function)) {
            depthTestEnable = enable;
            depthTestFunc = function;
            statePresent |= P_PASS_STATE_DEPTH_TEST;
        }
    }
    // A state made of a single attribute needs no locals: the reader writes the field only when
    // the attribute exists, and the bit follows from its answer.
    if (in.flag(SHADERGROUPPASS_depthMaskEnable, &depthMaskEnable))
        statePresent |= P_PASS_STATE_DEPTH_MASK;
    if (in.enumeration(SHADERGROUPPASS_cullFaceType, g_cullTypeNames, &cullFaceType))
        statePresent |= P_PASS_STATE_CULL;
    if (in.enumeration(SHADERGROUPPASS_polyFillType, g_fillTypeNames, &polyFillType))
        statePresent |= P_PASS_STATE_FILL;
    {
        // Same rule as the alpha test: enable with a factor of 1.5 but no units leaves the polygon
        // offset unmarked.
        float factor = 0.0f, units = 0.0f;
        if (in.flag(SHADERGROUPPASS_polyOffsetEnable, &enable) && in.real(SHADERGROUPPASS_polyOffsetFactor, &factor) &&
            in.real(SHADERGROUPPASS_polyOffsetUnits, &units)) {
            polyOffsetEnable = enable;
            polyOffsetFactor = factor;
            polyOffsetUnits = units;
            statePresent |= P_PASS_STATE_POLYGON_OFFSET;
        }
    }
    {
        // The four channels are one state, so a mask with only red, green and blue given is
        // ignored as a whole.
        bool mask[4] = {};
        if (in.flag(SHADERGROUPPASS_colorMaskRed, &mask[0]) && in.flag(SHADERGROUPPASS_colorMaskGreen, &mask[1]) &&
            in.flag(SHADERGROUPPASS_colorMaskBlue, &mask[2]) && in.flag(SHADERGROUPPASS_colorMaskAlpha, &mask[3])) {
            for (int i = 0; i < 4; ++i)
                colorMask[i] = mask[i] ? 1 : 0;
            statePresent |= P_PASS_STATE_COLOUR_MASK;
        }
    }
    {
        uint32_t mode = 0;
        if (in.enumeration(SHADERGROUPPASS_stencilMode, g_stencilModeNames, &mode)) {
            // Starting from the present faces means that mode NONE, which reads no face, stores
            // them back unchanged.
            PStencilFace front = stencil[0], back = stencil[1];
            // Stays true for mode NONE, so switching stencil off counts as a complete state. The
            // other two modes replace it with the outcome of reading their faces; the assignment
            // inside the second condition is intended.
            bool complete = true;
            if (mode == P_STENCIL_MODE_TWO_SIDED)
                complete = in.stencilFace(1, &back) && in.stencilFace(0, &front);
            else if (mode == P_STENCIL_MODE_TEST && (complete = in.stencilFace(0, &front)))
                back = front;   // one-sided: both faces alike, as setStencil leaves them
            if (complete) {
                stencilMode = mode;
                stencil[0] = front;
                stencil[1] = back;
                statePresent |= P_PASS_STATE_STENCIL;
            }
        }
    }
    if (in.real(SHADERGROUPPASS_pointSize, &pointSize))
        statePresent |= P_PASS_STATE_POINT_SIZE;
    if (in.unsignedInteger(SHADERGROUPPASS_pointTexCoordMask, &pointTexCoordMask))
        statePresent |= P_PASS_STATE_POINT_TEXCOORD;
    if (in.flag(SHADERGROUPPASS_normalizeEnable, &normalizeEnable))
        statePresent |= P_PASS_STATE_NORMALIZE;
    if (in.real(SHADERGROUPPASS_lineWidth, &lineWidth))
        statePresent |= P_PASS_STATE_LINE_WIDTH;
    // The one mask that may be missing: it then falls back to 1, the same value a new pass has.
    if (!in.unsignedInteger(SHADERGROUPPASS_passConfigMask, &passConfigMask))
        passConfigMask = 1;
    // Held in a local until its range is checked. With five slots, 0x1F shifted right by five
    // gives 0 and passes, while 0x20 gives 1 and is refused.
    uint32_t targetMask = 0;
    if (!in.unsignedInteger(SHADERGROUPPASS_renderTargetMask, &targetMask) ||
        !in.unsignedInteger(SHADERGROUPPASS_clearMask, &clearMask))
        return P_ERR_CORRUPT_DATA;
    // There are five target slots; a mask naming others cannot be honoured.
    if (targetMask >> P_PASS_RENDER_TARGET_COUNT)
        return P_ERR_CORRUPT_DATA;
    renderTargetMask = targetMask;

    // Leaves the attributes of the pass and moves on to its first child, or to its end when there
    // are no targets.
    parser->nextElement(true);
    // The children carry no slot number; their order gives it. With mask 5 (bits 0 and 2) the
    // first RENDERTARGET belongs to slot 0 and the second to slot 2, so write must put them out in
    // rising slot order.
    for (uint32_t slot = 0; slot < P_PASS_RENDER_TARGET_COUNT; ++slot) {
        if (!(targetMask & (1u << slot)))
            continue;
        if (parser->currentElement() != &Element::RENDERTARGET)
            return P_ERR_CORRUPT_DATA;
        RenderTarget& target = m_renderTargets[slot];
        if (parser->readStringAttribute(Attr::RENDERTARGET_texture, &reference) && reference) {
            PLinkProxy<PTexture> proxy(&target.texture);
            result = PLinkProxyBase::setLinkReference(owner, reference, proxy);
            if (result != P_OK)
                return result;
        }
        // Both are optional: the answer is ignored, and a missing attribute leaves the slot's
        // present value.
        in.unsignedInteger(Attr::RENDERTARGET_face, &target.face);
        in.unsignedInteger(Attr::RENDERTARGET_mip, &target.mip);
        parser->skipPastElement();
    }
    // Anything left after the expected children means that the mask and the children disagree, for
    // instance two RENDERTARGET elements with a mask of 1.
    if (!parser->isAtEnd())
        return P_ERR_CORRUPT_DATA;
    // Steps past the end of the pass, so the caller finds the parser on whatever follows it.
    parser->nextElement(true);
    changed();
    return P_OK;
}

// Writes what read expects: whole state groups, the three masks, then one child per target slot in
// rising order. It changes nothing in the pass.
PResult PShaderPass::write(PParser* parser) const
{
    using namespace Attr;
    PResult result = parser->beginElement(&Element::SHADERGROUPPASS);
    if (result != P_OK)
        return result;
    PassWriter out(parser);
    out.link(SHADERGROUPPASS_vertexProgram, &m_vertexProgram);
    out.link(SHADERGROUPPASS_fragmentProgram, &m_fragmentProgram);
    // Blending is written in the four-factor spelling even when colour and alpha are equal; read
    // takes it through its second branch.
    if (statePresent & P_PASS_STATE_BLEND) {
        out.integer(SHADERGROUPPASS_blendEnable, blendEnable ? 1 : 0);
        out.enumeration(SHADERGROUPPASS_blendSourceColor, g_blendFactorNames, blendSourceColor);
        out.enumeration(SHADERGROUPPASS_blendDestColor, g_blendFactorNames, blendDestColor);
        out.enumeration(SHADERGROUPPASS_blendSourceAlpha, g_blendFactorNames, blendSourceAlpha);
        out.enumeration(SHADERGROUPPASS_blendDestAlpha, g_blendFactorNames, blendDestAlpha);
    }
    if (statePresent & P_PASS_STATE_BLEND_COLOUR)
        out.put(SHADERGROUPPASS_blendConstantColor, P_ATTR_FLOAT4, blendColor);
    if (statePresent & P_PASS_STATE_BLEND_EQUATION) {
        out.enumeration(SHADERGROUPPASS_blendEquationColor, g_blendEquationNames, blendEquationColor);
        out.enumeration(SHADERGROUPPASS_blendEquationAlpha, g_blendEquationNames, blendEquationAlpha);
    }
    if (statePresent & P_PASS_STATE_ALPHA_TEST) {
        out.integer(SHADERGROUPPASS_alphaTestEnable, alphaTestEnable ? 1 : 0);
        out.enumeration(SHADERGROUPPASS_alphaTestFunc, g_compareFunctionNames, alphaTestFunc);
        out.real(SHADERGROUPPASS_alphaTestRef, alphaTestRef);
    }
    if (statePresent & P_PASS_STATE_ALPHA_TO_DITHER) {
        out.integer(SHADERGROUPPASS_alphaToDitherEnable, alphaToDitherEnable ? 1 : 0);
        out.unsignedInteger(SHADERGROUPPASS_alphaToDitherLevel, alphaToDitherLevel);
    }
    if (statePresent & P_PASS_STATE_DEPTH_TEST) {
        out.integer(SHADERGROUPPASS_depthTestEnable, depthTestEnable ? 1 : 0);
        out.enumeration(SHADERGROUPPASS_depthTestFunc, g_compareFunctionNames, depthTestFunc);
    }
    if (statePresent & P_PASS_STATE_DEPTH_MASK)
        out.integer(SHADERGROUPPASS_depthMaskEnable, depthMaskEnable ? 1 : 0);
    if (statePresent & P_PASS_STATE_CULL)
        out.enumeration(SHADERGROUPPASS_cullFaceType, g_cullTypeNames, cullFaceType);
    if (statePresent & P_PASS_STATE_FILL)
        out.enumeration(SHADERGROUPPASS_polyFillType, g_fillTypeNames, polyFillType);
    if (statePresent & P_PASS_STATE_POLYGON_OFFSET) {
        out.integer(SHADERGROUPPASS_polyOffsetEnable, polyOffsetEnable ? 1 : 0);
        out.real(SHADERGROUPPASS_polyOffsetFactor, polyOffsetFactor);
        out.real(SHADERGROUPPASS_polyOffsetUnits, polyOffsetUnits);
    }
    if (statePresent & P_PASS_STATE_COLOUR_MASK) {
        out.integer(SHADERGROUPPASS_colorMaskRed, colorMask[0]);
        out.integer(SHADERGROUPPASS_colorMaskGreen, colorMask[1]);
        out.integer(SHADERGROUPPASS_colorMaskBlue, colorMask[2]);
        out.integer(SHADERGROUPPASS_colorMaskAlpha, colorMask[3]);
    }
    if (statePresent & P_PASS_STATE_STENCIL) {
        out.enumeration(SHADERGROUPPASS_stencilMode, g_stencilModeNames, stencilMode);
        // Must match what read requires for each mode: both faces when two-sided, the front only
        // for the one-sided test, and no face for NONE.
        if (stencilMode == P_STENCIL_MODE_TWO_SIDED)
            out.stencilFace(1, stencil[1]);
        if (stencilMode == P_STENCIL_MODE_TEST || stencilMode == P_STENCIL_MODE_TWO_SIDED)
            out.stencilFace(0, stencil[0]);
    }
    if (statePresent & P_PASS_STATE_POINT_SIZE)
        out.real(SHADERGROUPPASS_pointSize, pointSize);
    if (statePresent & P_PASS_STATE_POINT_TEXCOORD)
        out.unsignedInteger(SHADERGROUPPASS_pointTexCoordMask, pointTexCoordMask);
    if (statePresent & P_PASS_STATE_NORMALIZE)
        out.integer(SHADERGROUPPASS_normalizeEnable, normalizeEnable ? 1 : 0);
    if (statePresent & P_PASS_STATE_LINE_WIDTH)
        out.real(SHADERGROUPPASS_lineWidth, lineWidth);
    // The masks are written without a state bit. read refuses an element without renderTargetMask
    // or clearMask, so they may not be skipped, even when zero.
    out.unsignedInteger(SHADERGROUPPASS_passConfigMask, passConfigMask);
    out.unsignedInteger(SHADERGROUPPASS_renderTargetMask, renderTargetMask);
    out.unsignedInteger(SHADERGROUPPASS_clearMask, clearMask);
    result = out.result();
    if (result != P_OK)
        return result;
    // Tests only the bits that stand for slots: (1 << 5) - 1 is 31. Without any target the pass
    // has no children and is closed here.
    if ((renderTargetMask & ((1u << P_PASS_RENDER_TARGET_COUNT) - 1)) == 0)
        return parser->closeElement();

    for (uint32_t slot = 0; slot < P_PASS_RENDER_TARGET_COUNT && result == P_OK; ++slot) {
        if (!(renderTargetMask & (1u << slot)))
            continue;
        const RenderTarget& target = m_renderTargets[slot];
        result = parser->beginElement(&Element::RENDERTARGET);
        // A new writer for each child, so its result covers just this element and is then merged
        // into the loop's result, which ends the loop on failure.
        PassWriter child(parser);
        child.link(Attr::RENDERTARGET_texture, &target.texture);
        child.unsignedInteger(Attr::RENDERTARGET_face, target.face);
        child.unsignedInteger(Attr::RENDERTARGET_mip, target.mip);
        if (result == P_OK)
            result = child.result();
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result == P_OK ? parser->endElement(&Element::SHADERGROUPPASS) : result;
}

// The owner is not copied: this pass stays in its own group, and its links are registered there.
// Plain state goes first, then the links; the first link that fails ends the copying and its
// result is returned.
PResult PShaderPass::copyFrom(const PShaderPass& source, PLinkHandler* handler)
{
    // Resolved once, so all links below go through the same handler.
    handler = linkHandlerOrDefault(handler);
    passConfigMask = source.passConfigMask;
    statePresent = source.statePresent;
    blendEnable = source.blendEnable;
    blendSourceColor = source.blendSourceColor;
    blendDestColor = source.blendDestColor;
    blendSourceAlpha = source.blendSourceAlpha;
    blendDestAlpha = source.blendDestAlpha;
    for (int i = 0; i < 4; ++i) {
        blendColor[i] = source.blendColor[i];
        colorMask[i] = source.colorMask[i];
    }
    blendEquationColor = source.blendEquationColor;
    blendEquationAlpha = source.blendEquationAlpha;
    alphaTestEnable = source.alphaTestEnable;
    alphaTestFunc = source.alphaTestFunc;
    alphaTestRef = source.alphaTestRef;
    alphaToDitherEnable = source.alphaToDitherEnable;
    alphaToDitherLevel = source.alphaToDitherLevel;
    depthTestEnable = source.depthTestEnable;
    depthTestFunc = source.depthTestFunc;
    depthMaskEnable = source.depthMaskEnable;
    cullFaceType = source.cullFaceType;
    polyFillType = source.polyFillType;
    polyOffsetEnable = source.polyOffsetEnable;
    polyOffsetFactor = source.polyOffsetFactor;
    polyOffsetUnits = source.polyOffsetUnits;
    stencilMode = source.stencilMode;
    stencil[0] = source.stencil[0];
    stencil[1] = source.stencil[1];
    pointSize = source.pointSize;
    pointTexCoordMask = source.pointTexCoordMask;
    renderTargetMask = source.renderTargetMask;
    clearMask = source.clearMask;
    normalizeEnable = source.normalizeEnable;
    lineWidth = source.lineWidth;

    PObject* owner = linkOwner();
    PResult result = P_OK;
    // The handler receives the source's object together with a proxy on this pass's own field, so
    // it is the handler that settles what the copy ends up linked to.
    if (source.m_vertexProgram) {
        PLinkProxy<PShaderProgram> proxy(&m_vertexProgram);
        result = handler->handleLink(owner, source.m_vertexProgram, proxy);
    }
    if (result == P_OK && source.m_fragmentProgram) {
        PLinkProxy<PShaderProgram> proxy(&m_fragmentProgram);
        result = handler->handleLink(owner, source.m_fragmentProgram, proxy);
    }
    // Face and mip are copied for slots without a texture too, so these values match the source
    // even where there is nothing to link.
    for (uint32_t slot = 0; slot < P_PASS_RENDER_TARGET_COUNT && result == P_OK; ++slot) {
        const RenderTarget& from = source.m_renderTargets[slot];
        m_renderTargets[slot].face = from.face;
        m_renderTargets[slot].mip = from.mip;
        if (from.texture) {
            PLinkProxy<PTexture> proxy(&m_renderTargets[slot].texture);
            result = handler->handleLink(owner, from.texture, proxy);
        }
    }
    // Reported even after a failed link, because the state fields above have already been
    // replaced.
    changed();
    return result;
}

} // namespace ZEMA
