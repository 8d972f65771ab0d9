/*
 * Turns the passes of a shader group into Direct3D 9 state values, chosen program codes and index
 * maps, and draws with them. createCoreD3DShader finds or makes the group's shader and calls
 * update(), which translates the passes again when the group's revision has moved. Drawing runs
 * from beginShader and beginPass through the binding calls to finishShaderInstance, endPass and
 * endShader, with the active pass and its bindings kept in the context between calls. There is one
 * context and one set of saved render targets, so one pass can be active at a time.
 * startShaderBackEnd connects this to the render interface, and stopShaderBackEnd disconnects it.
 */
#include "PCoreD3DShader.h"

#include <cstring>
#include <new>

#include "PCoreD3DCgHandler.h"
#include "PCoreD3DHLSLHandler.h"
#include "PCoreD3DRenderInterface.h"
#include "PUtilityCoreD3D.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PParser.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderPass.h"
#include "engine/scene/PSceneParser.h"

namespace ZEMA {

namespace Attr {
int32_t D3DSHADER_passCount;
}

namespace {

const PAttributeDefinition s_shaderAttributes[] = {
    {"passCount", &Attr::D3DSHADER_passCount, P_ATTR_INT},
};

// The sub-elements of a compiled shader in scene files; nothing is read from them.
constinit PTypeRecord s_passElement;
// read() recognises these elements by the address of their records and expects one D3DSTATE inside
// each D3DPASS, which is what write() produces.
constinit PTypeRecord s_stateElement;
PTypeRegistrar s_passRegistrar(&s_passElement, "D3DPASS", nullptr, nullptr);
PTypeRegistrar s_stateRegistrar(&s_stateElement, "D3DSTATE", nullptr, nullptr);

// Colour targets 0 to 3 and the depth target, saved while a pass draws into its own targets.
constexpr uint32_t TARGET_SLOTS = 5;
// Slots are also bit numbers in a pass's renderTargetMask: 0x11 means colour target 0 and the
// depth target.
constexpr uint32_t DEPTH_SLOT = 4;
// Filled by beginPass and emptied by restoreTargets. One set is enough because a second context is
// refused and a context cannot begin a pass while another is active.
PRenderTargetBinding s_savedTargets[TARGET_SLOTS];

// Most preferred first. The order of this list outweighs the order of the codes in a program.
const char* const s_codePreference[] = {"HLSLProgram", "HLSLSource", "CgSource"};

// Gives the map count entries, each -1 for "no match" after a change of size; old entries are not
// carried over. A count of 0 frees the storage.
PResult resizeMap(PCoreD3DIndexMap& map, uint32_t count)
{
    // With an equal count the old entries stay as they are, so callers must write each entry
    // themselves, as copyMap and the two build functions do.
    if (map.count == count) return P_OK;
    int32_t* entries = nullptr;
    if (count) {
        entries = static_cast<int32_t*>(alignedMalloc16(count * sizeof(int32_t)));
        if (!entries) return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i) entries[i] = -1;
    }
    // The old block is released after the new one has been obtained, so running out of memory
    // leaves the map unchanged.
    alignedFree(map.entries);
    map.entries = entries;
    map.count = count;
    return P_OK;
}

// Copies the entries rather than the pointer, because each pass frees its own maps. An empty
// source has nothing to copy and skips the memcpy.
PResult copyMap(PCoreD3DIndexMap& target, const PCoreD3DIndexMap& source)
{
    const PResult result = resizeMap(target, source.count);
    if (result == P_OK && source.count) std::memcpy(target.entries, source.entries, source.count * sizeof(int32_t));
    return result;
}

// "IN.position" gives "position" and "a.b.c" gives "c". A name without a dot is returned whole,
// and null stays null. The result points into the given text.
const char* afterLastDot(const char* name)
{
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    return dot ? dot + 1 : name;
}

// Inputs by the name after the last dot (letter case counts), then by render data type.
PResult buildInputMap(PCoreD3DIndexMap& map, const PShaderProgramCode* code, const PShaderGroup* group)
{
    // A null code gives a count of 0, so the loops below do not touch it. After a failed resize
    // the map still has its old count, which is why the loop also checks the result.
    const PResult result = resizeMap(map, code ? code->streamCount() : 0);
    for (uint32_t i = 0; i < map.count && result == P_OK; ++i) {
        const PShaderStreamDeclaration* input = code->stream(i);
        const char* name = afterLastDot(input->name);
        int32_t found = -1;
        // Names are tried against the whole group before types are considered. With definitions
        // "position" and "uv" of type ST, an ST input "IN.texcoord0" matches no name and then
        // takes index 1 by type. An input that matches neither way keeps -1.
        for (uint32_t d = 0; d < group->streamCount() && found < 0 && name; ++d) {
            const PShaderStreamDeclaration* definition = group->streamDefinition(d);
            if (definition->name && std::strcmp(definition->name, name) == 0) found = static_cast<int32_t>(d);
        }
        for (uint32_t d = 0; d < group->streamCount() && found < 0; ++d)
            if (group->streamDefinition(d)->renderType == input->renderType) found = static_cast<int32_t>(d);
        map.entries[i] = found;
    }
    return result;
}

// Parameters by exact name; unnamed ones by kind and format.
PResult buildParameterMap(PCoreD3DIndexMap& map, const PShaderProgramCode* code, const PShaderGroup* group)
{
    const PResult result = resizeMap(map, code ? code->parameterCount() : 0);
    for (uint32_t i = 0; i < map.count && result == P_OK; ++i) {
        const PShaderParameterDefinition* parameter = code->parameter(i);
        int32_t found = -1;
        for (uint32_t d = 0; d < group->parameterCount() && found < 0; ++d) {
            const PShaderParameterDefinition* definition = group->getParameterDefinition(d);
            if (!definition) continue;
            // A named parameter has no fallback: if the group has no definition of that exact
            // name, its entry stays -1. Kind and format are compared just for parameters without a
            // name.
            const bool same = parameter->name
                                  ? definition->name && std::strcmp(definition->name, parameter->name) == 0
                                  : definition->kind == parameter->kind && definition->format == parameter->format;
            if (same) found = static_cast<int32_t>(d);
        }
        map.entries[i] = found;
    }
    return result;
}

// A code record read without declarations is examined now, as adding it would have.
void examine(PShaderProgramCode* code)
{
    // The first handler that both accepts the code and compiles it ends the search; after a
    // failure the next handler gets its turn. Sorting changes the parameter order, so it must
    // happen before a parameter map is built from this code.
    for (PShaderProgramCodeHandler* handler = PShaderProgramCodeHandler::first(); handler; handler = handler->next()) {
        if (handler->canHandle(code) && handler->compileProgram(code) == P_OK) {
            code->sortParametersByKind();
            break;
        }
    }
    // Cleared even when no handler succeeded, so the same code is not compiled again at each
    // translation.
    code->setFlags(code->flags() & ~PShaderProgramCode::FLAG_NO_DECLARATIONS);
}

// The Direct3D 9 enumerations used with this start at 1, which leaves 0 free to mean that a
// conversion found no equivalent.
uint32_t orDefault(uint32_t value, uint32_t fallback) { return value ? value : fallback; }

// The cast is unchecked, so the context must be one made by createCoreD3DShaderContext. Null stays
// null, and callers test for it.
PCoreD3DShaderContext* contextOf(PShaderContext* context) { return static_cast<PCoreD3DShaderContext*>(context); }

// ---- the one shader context ------------------------------------------------------------------------

alignas(PCoreD3DShaderContext) unsigned char s_contextBlock[sizeof(PCoreD3DShaderContext)];
// True while s_contextBlock holds a constructed context. The block is static storage: the context
// is built in place, its destructor is called by hand, and no memory is released.
bool s_contextAlive = false;

// ---- the shader side of the render interface --------------------------------------------------------

class ShaderBackEnd : public PCoreD3DShaderBackEnd {
public:
    PShaderInterface* createShader(PCoreD3DRenderInterface*, PShaderGroup* group) override
    {
        return createCoreD3DShader(group);
    }
    PShaderContext* createShaderContext(PCoreD3DRenderInterface* renderInterface, PCameraNode* renderContext,
                                        uint32_t passMask) override
    {
        return createCoreD3DShaderContext(renderInterface, renderContext, passMask);
    }
    bool destroyShaderContext(PCoreD3DRenderInterface* renderInterface, PShaderContext* context) override
    {
        return destroyCoreD3DShaderContext(renderInterface, context);
    }
    bool getPassCount(PCoreD3DRenderInterface*, PShaderGroup* group, uint32_t* count) override
    {
        // Even this query may create the group's shader, and it translates the passes if they are
        // out of date.
        PCoreD3DShader* shader = createCoreD3DShader(group);
        if (!shader) return false;
        *count = shader->passCount();
        return true;
    }
    bool getPassInputs(PCoreD3DRenderInterface* renderInterface, PShaderGroup* group, uint32_t pass,
                       PCoreD3DPassInputs* inputs) override
    {
        PCoreD3DShader* shader = createCoreD3DShader(group);
        PCoreD3DShaderPass* shaderPass = shader ? shader->pass(pass) : nullptr;
        if (!shaderPass) return false;
        // The vertex program's binding describes the inputs; the pixel program's stands in when
        // there is no vertex binding.
        PCoreD3DCgBinding* binding =
            shaderPass->vertexCode ? getProgramBinding(renderInterface, shaderPass->vertexCode) : nullptr;
        PShaderProgramCode* code = shaderPass->vertexCode;
        if (!binding && shaderPass->pixelCode) {
            binding = getProgramBinding(renderInterface, shaderPass->pixelCode);
            code = shaderPass->pixelCode;
        }
        // The input map was built from inputCode(). Were the binding to belong to another code,
        // its usages and the map's entries would describe different inputs, so the request is
        // refused.
        if (!binding || code != shaderPass->inputCode()) return false;
        // Usages, usage indexes and streams are parallel arrays, so the smaller count keeps an
        // index within each of them.
        inputs->count = binding->inputCount() < shaderPass->inputMap.count ? binding->inputCount()
                                                                             : shaderPass->inputMap.count;
        inputs->usage = binding->inputUsages();
        inputs->usageIndex = binding->inputUsageIndexes();
        // This is the pass's own array, not a copy. It stays valid until the map is resized or the
        // pass is destroyed.
        inputs->streams = shaderPass->inputMap.entries;
        return true;
    }
};

ShaderBackEnd s_backEnd;

PUtilityCoreD3D::Part s_utilityPart{&startShaderBackEnd, &stopShaderBackEnd};

// The constructor of this static object adds the back end to the utility's parts during static
// initialisation, before startShaderBackEnd can be called through it.
struct UtilityPartEntry {
    UtilityPartEntry() { PUtilityCoreD3D::addPart(&s_utilityPart); }
} s_utilityPartEntry;

}  // namespace

ZEMA_DEFINE_TYPE(PCoreD3DShader, "D3DSHADER", PObject::createInBlock<PCoreD3DShader>, PShader, s_shaderAttributes);

// ---- passes -------------------------------------------------------------------------------------------

PCoreD3DShaderPass::~PCoreD3DShaderPass() { clearMaps(); }

// Shrinking to 0 allocates nothing, so the results need no check.
void PCoreD3DShaderPass::clearMaps()
{
    resizeMap(inputMap, 0);
    resizeMap(vertexParameterMap, 0);
    resizeMap(pixelParameterMap, 0);
}

// The program codes and the group pass are shared by pointer, while the index maps are duplicated.
// The first map that cannot be allocated ends the copy and its error is returned.
PResult PCoreD3DShaderPass::copyFrom(const PCoreD3DShaderPass& other)
{
    passState = other.passState;
    stateMask = other.stateMask;
    invertedVertexCode = other.invertedVertexCode;
    vertexCode = other.vertexCode;
    pixelCode = other.pixelCode;
    groupPass = other.groupPass;
    PResult result = copyMap(inputMap, other.inputMap);
    if (result == P_OK) result = copyMap(vertexParameterMap, other.vertexParameterMap);
    if (result == P_OK) result = copyMap(pixelParameterMap, other.pixelParameterMap);
    return result;
}

// Searches the whole program for one type before trying the next, so an HLSLProgram wins even when
// a CgSource comes first in the program. Null means no code of a listed type.
PShaderProgramCode* findPreferredCode(const PShaderProgram* program)
{
    if (!program) return nullptr;
    for (const char* type : s_codePreference)
        for (uint32_t i = 0; i < program->codeCount(); ++i)
            if (hasCodeType(program->getCode(i), type)) return program->getCode(i);
    return nullptr;
}

// ---- the compiled shader --------------------------------------------------------------------------------

PCoreD3DShader::PCoreD3DShader(PDatabase* database, const char* name) : PShader(database, name) {}

PCoreD3DShader::~PCoreD3DShader()
{
    // Goes by capacity, not by pass count: passes beyond the count stay allocated after the shader
    // shrinks.
    for (uint32_t i = 0; i < m_passCapacity; ++i) delete m_passes[i];
    alignedFree(m_passes);
}

PResult PCoreD3DShader::setStreamCount(uint32_t count)
{
    m_streamCount = count;
    // The input maps index the group's definitions: rebuild them on next use.
    m_translatedRevision = NOT_TRANSLATED;
    return P_OK;
}

PResult PCoreD3DShader::setParameterCount(uint32_t count)
{
    m_parameterCount = count;
    // The parameter maps index the group's definitions too. Without this reset, update() would see
    // an unchanged revision and keep the old maps.
    m_translatedRevision = NOT_TRANSLATED;
    return P_OK;
}

// Grows the array when needed but does not shrink it. Existing pass objects keep their addresses,
// because just the array of pointers is replaced.
PResult PCoreD3DShader::setPassCount(uint32_t count)
{
    if (count > m_passCapacity) {
        auto** passes = static_cast<PCoreD3DShaderPass**>(alignedMalloc16(count * sizeof(PCoreD3DShaderPass*)));
        if (!passes) return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i) passes[i] = i < m_passCapacity ? m_passes[i] : nullptr;
        // With capacity 2 and count 4, entries 0 and 1 are carried over and 2 and 3 are new. If 3
        // fails, 2 is deleted and the old array stays in use, so the shader is unchanged.
        for (uint32_t i = m_passCapacity; i < count; ++i) {
            passes[i] = new (std::nothrow) PCoreD3DShaderPass();
            if (!passes[i]) {
                for (uint32_t j = m_passCapacity; j < i; ++j) delete passes[j];
                alignedFree(passes);
                return P_ERR_OUT_OF_MEMORY;
            }
        }
        alignedFree(m_passes);
        m_passes = passes;
        m_passCapacity = count;
    }
    // Passes no longer counted give up their maps but remain for reuse: going from 4 to 1 clears
    // passes 1 to 3 and leaves the capacity at 4.
    for (uint32_t i = count; i < m_passCount; ++i) m_passes[i]->clearMaps();
    m_passCount = count;
    return P_OK;
}

// Works in a fixed order: choose the codes, examine those without declarations, merge their
// declarations into the group, build the maps, then convert the states. The maps have to come
// after the merge, because they hold indexes into the group's definitions.
void PCoreD3DShader::translatePass(PCoreD3DShaderPass& pass, PShaderGroup* group, PShaderPass* groupPass)
{
    pass.groupPass = groupPass;
    pass.stateMask = groupPass->statePresent;
    PShaderProgramCode* vertex = findPreferredCode(groupPass->vertexProgram());
    PShaderProgramCode* pixel = findPreferredCode(groupPass->fragmentProgram());
    PShaderProgramCode* inverted = nullptr;
    if (const PShaderProgram* program = groupPass->vertexProgram())
        for (uint32_t i = 0; i < program->codeCount() && !inverted; ++i)
            if (hasCodeType(program->getCode(i), "HLSLProgramInverted")) inverted = program->getCode(i);

    // Examining and merging are needed just when a code was exchanged. The maps and states below
    // are redone at each translation.
    if (vertex != pass.vertexCode || pixel != pass.pixelCode || inverted != pass.invertedVertexCode) {
        pass.vertexCode = vertex;
        pass.pixelCode = pixel;
        pass.invertedVertexCode = inverted;
        for (PShaderProgramCode* code : {vertex, inverted, pixel}) {
            // Codes that already have declarations are skipped, as are absent ones.
            if (!code || !(code->flags() & PShaderProgramCode::FLAG_NO_DECLARATIONS)) continue;
            examine(code);
            PShaderProgramCode* const codes[1] = {code};
            // Streams come from the pixel code just when there is no vertex code. Otherwise its
            // inputs are outputs of the vertex stage and name no vertex data. Parameters are
            // merged for each examined code.
            if (code != pixel || !vertex) group->mergeProgramStreams(codes, 1);
            group->mergeProgramParameters(codes, 1);
        }
    }
    // The maps follow the group's definitions, which may change without a pass changing.
    buildInputMap(pass.inputMap, pass.inputCode(), group);
    buildParameterMap(pass.vertexParameterMap, vertex, group);
    buildParameterMap(pass.pixelParameterMap, pixel, group);

    PCoreD3DPassState& s = pass.passState;
    const PShaderPass& g = *groupPass;
    s.blendEnable = g.blendEnable ? 1 : 0;
    // The fallbacks ONE and ZERO with ADD compute source * 1 + destination * 0, which is the same
    // as drawing without blending.
    s.srcBlend = orDefault(d3dBlendFactor(g.blendSourceColor), D3DBLEND_ONE);
    s.destBlend = orDefault(d3dBlendFactor(g.blendDestColor), D3DBLEND_ZERO);
    s.srcBlendAlpha = orDefault(d3dBlendFactor(g.blendSourceAlpha), D3DBLEND_ONE);
    s.destBlendAlpha = orDefault(d3dBlendFactor(g.blendDestAlpha), D3DBLEND_ZERO);
    s.blendColour = packColour(g.blendColor[0], g.blendColor[1], g.blendColor[2], g.blendColor[3]);
    s.blendOp = orDefault(d3dBlendOperation(g.blendEquationColor), D3DBLENDOP_ADD);
    s.blendOpAlpha = orDefault(d3dBlendOperation(g.blendEquationAlpha), D3DBLENDOP_ADD);
    s.alphaTestEnable = g.alphaTestEnable ? 1 : 0;
    s.alphaFunc = orDefault(d3dCompareFunction(g.alphaTestFunc), D3DCMP_ALWAYS);
    s.alphaRef = g.alphaTestRef;
    s.alphaToCoverage = g.alphaToDitherEnable ? 1 : 0;
    s.zEnable = g.depthTestEnable ? 1 : 0;
    s.zFunc = orDefault(d3dCompareFunction(g.depthTestFunc), D3DCMP_LESSEQUAL);
    s.zWriteEnable = g.depthMaskEnable ? 1 : 0;
    s.cullMode = orDefault(d3dCullMode(g.cullFaceType), D3DCULL_NONE);
    s.stencilMode = g.stencilMode;
    // Two-sided mode sets both this and twoSidedStencil; a plain test sets this alone.
    s.stencilEnable = g.stencilMode == P_STENCIL_MODE_TEST || g.stencilMode == P_STENCIL_MODE_TWO_SIDED ? 1 : 0;
    s.twoSidedStencil = g.stencilMode == P_STENCIL_MODE_TWO_SIDED ? 1 : 0;
    // Face 0 fills the ordinary stencil states and face 1 the counter-clockwise ones.
    const PStencilFace& front = g.stencil[0];
    const PStencilFace& back = g.stencil[1];
    s.stencilFunc = orDefault(d3dCompareFunction(static_cast<uint32_t>(front.function)), D3DCMP_ALWAYS);
    s.stencilFail = orDefault(d3dStencilOperation(static_cast<uint32_t>(front.fail)), D3DSTENCILOP_KEEP);
    s.stencilZFail = orDefault(d3dStencilOperation(static_cast<uint32_t>(front.depthFail)), D3DSTENCILOP_KEEP);
    s.stencilPass = orDefault(d3dStencilOperation(static_cast<uint32_t>(front.pass)), D3DSTENCILOP_KEEP);
    s.ccwStencilFunc = orDefault(d3dCompareFunction(static_cast<uint32_t>(back.function)), D3DCMP_ALWAYS);
    s.ccwStencilFail = orDefault(d3dStencilOperation(static_cast<uint32_t>(back.fail)), D3DSTENCILOP_KEEP);
    s.ccwStencilZFail = orDefault(d3dStencilOperation(static_cast<uint32_t>(back.depthFail)), D3DSTENCILOP_KEEP);
    s.ccwStencilPass = orDefault(d3dStencilOperation(static_cast<uint32_t>(back.pass)), D3DSTENCILOP_KEEP);
    // Direct3D 9 has one reference value, one mask and one write mask for both faces, so the front
    // face supplies them.
    s.stencilRef = front.reference;
    s.stencilMask = front.mask;
    s.stencilWriteMask = front.writeMask;
    s.depthBiasEnable = g.polyOffsetEnable ? 1 : 0;
    s.slopeScaleDepthBias = g.polyOffsetFactor;
    s.depthBias = g.polyOffsetUnits;
    s.pointSize = g.pointSize;
    s.pointSprite = g.pointTexCoordMask != 0 ? 1 : 0;
    s.fillMode = orDefault(d3dFillMode(g.polyFillType), D3DFILL_SOLID);
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha, as Direct3D expects. Colour without
    // alpha gives 1 + 2 + 4 = 7.
    s.colourWriteMask = (g.colorMask[0] ? 1u : 0u) | (g.colorMask[1] ? 2u : 0u) | (g.colorMask[2] ? 4u : 0u) |
                        (g.colorMask[3] ? 8u : 0u);
    s.normalizeNormals = g.normalizeEnable ? 1 : 0;
}

void PCoreD3DShader::update(PShaderGroup* group)
{
    // An unchanged revision makes this call cheap, so createCoreD3DShader can make it each time.
    if (!group || group->passRevision() == m_translatedRevision) return;
    // On failure the translated revision is left alone, so the next call tries again.
    if (setPassCount(group->passCount()) != P_OK) return;
    for (uint32_t i = 0; i < m_passCount; ++i)
        if (PShaderPass* groupPass = group->getPass(i)) translatePass(*m_passes[i], group, groupPass);
    // Read again after the loop, so a revision change made while merging declarations counts as
    // already translated.
    m_translatedRevision = group->passRevision();
}

// Each map must have one entry per parameter or input of the code it belongs to, and none when the
// code is absent. A different count after linking means the linked code is not the one the maps
// were made for.
PResult PCoreD3DShader::onLinksResolved()
{
    for (uint32_t i = 0; i < m_passCount; ++i) {
        const PCoreD3DShaderPass& pass = *m_passes[i];
        const uint32_t vertexParameters = pass.vertexCode ? pass.vertexCode->parameterCount() : 0;
        const uint32_t pixelParameters = pass.pixelCode ? pass.pixelCode->parameterCount() : 0;
        const uint32_t inputs = pass.inputCode() ? pass.inputCode()->streamCount() : 0;
        if (vertexParameters != pass.vertexParameterMap.count || pixelParameters != pass.pixelParameterMap.count ||
            inputs != pass.inputMap.count)
            return P_ERR_LINK_MODIFIED;
    }
    return P_OK;
}

PResult PCoreD3DShader::prepareBindings(PRenderInterface* renderInterface)
{
    // A missing or different kind of render interface is no error: there is nothing to prepare for
    // it.
    if (!renderInterface || !renderInterface->isA(&PCoreD3DRenderInterface::s_typeRecord)) return P_OK;
    auto* d3d = static_cast<PCoreD3DRenderInterface*>(renderInterface);
    update(shaderGroup());
    PResult first = P_OK;
    for (uint32_t i = 0; i < m_passCount; ++i) {
        for (PShaderProgramCode* code : {m_passes[i]->vertexCode, m_passes[i]->pixelCode}) {
            // Bindings are kept per device identity, so a code already bound for this device is
            // left as it is.
            if (!code || code->findBinding(d3d->identity())) continue;
            PResult result = P_OK;
            createProgramBinding(d3d, code, &result);
            // The first error is kept for the caller, but the remaining codes are still given
            // their bindings.
            if (first == P_OK) first = result;
        }
    }
    return first;
}

// Removes just the bindings of the given interface, found by its identity. The inverted vertex
// codes are included, since beginPass may have bound them.
PResult PCoreD3DShader::releaseBindings(PRenderInterface* renderInterface)
{
    if (!renderInterface) return P_ERR_NULL_POINTER;
    for (uint32_t i = 0; i < m_passCount; ++i)
        for (PShaderProgramCode* code : {m_passes[i]->vertexCode, m_passes[i]->invertedVertexCode, m_passes[i]->pixelCode})
            if (code) code->removeBinding(renderInterface->identity());
    return P_OK;
}

// ---- drawing ------------------------------------------------------------------------------------------

uint32_t PCoreD3DShader::beginShader(PShaderContext* context, uint32_t)
{
    // With no context the pass count is reported as 0, so a caller looping over passes draws
    // nothing.
    if (!context) return 0;
    contextOf(context)->shader = this;
    return m_passCount;
}

namespace {

// The mask must be the one used when the targets were saved. A bit for a slot that was not saved
// would put an empty binding in its place.
void restoreTargets(PCoreD3DRenderInterface* renderInterface, uint32_t mask)
{
    for (uint32_t slot = 0; slot < TARGET_SLOTS; ++slot) {
        if (!(mask & (1u << slot))) continue;
        const PRenderTargetBinding& saved = s_savedTargets[slot];
        if (slot == DEPTH_SLOT) renderInterface->setDepthStencilTarget(saved.texture, saved.face, saved.level);
        else renderInterface->setRenderTarget(slot, saved.texture, saved.face, saved.level);
        // Emptied so that the slot does not keep pointing at a target after it has been restored.
        s_savedTargets[slot] = PRenderTargetBinding{};
    }
}

}  // namespace

// Applies the states, switches and clears the targets, then selects the programs. On success at
// least one binding is set and the pass stays active until endPass. On failure the targets are
// back in place and no pass is active.
bool PCoreD3DShader::beginPass(PShaderContext* context, uint32_t index)
{
    PCoreD3DShaderContext* c = contextOf(context);
    // Refused while another pass is active, since its saved targets would be overwritten, and for
    // a pass that has not been translated from a group pass.
    if (!c || c->pass || index >= m_passCount || !m_passes[index]->groupPass) return false;
    PCoreD3DShaderPass* pass = m_passes[index];
    PCoreD3DRenderInterface* ri = c->device();
    PCoreD3DStateCache& states = ri->stateCache();
    c->passIndex = static_cast<int32_t>(index);
    c->pass = pass;

    // What the previous pass changed and this one leaves alone goes back to the application's states.
    states.applyPassState(states.requested(), c->word() & ~pass->stateMask);
    // If the previous pass set states 0110 and this one sets 0011, then 0100 goes back to the
    // application's value and 0011 is applied.
    states.applyPassState(pass->passState, pass->stateMask);
    // The word records which states now differ from the application's. endPass does not undo them;
    // the next beginPass or the destruction of the context does.
    c->setWord(pass->stateMask);

    const PShaderPass& groupPass = *pass->groupPass;
    const uint32_t targetMask = groupPass.renderTargetMask;
    // Each target is saved before it is replaced, and slots outside the mask keep what the
    // application bound.
    for (uint32_t slot = 0; slot < TARGET_SLOTS; ++slot) {
        if (!(targetMask & (1u << slot))) continue;
        const PShaderPass::RenderTarget& target = groupPass.renderTarget(slot);
        if (slot == DEPTH_SLOT) {
            ri->getDepthStencilTarget(&s_savedTargets[slot]);
            ri->setDepthStencilTarget(target.texture, target.face, target.mip);
        } else {
            ri->getRenderTarget(slot, &s_savedTargets[slot]);
            ri->setRenderTarget(slot, target.texture, target.face, target.mip);
        }
    }
    // Clearing must follow the switch, otherwise it would wipe the application's targets instead
    // of the pass's own.
    if (groupPass.clearMask != 0) ri->clear(groupPass.clearMask);

    // Decided after the switch, so that a texture target bound by this very pass counts as well.
    PShaderProgramCode* vertexCode = ri->anyTextureTargetBound() && pass->invertedVertexCode
                                         ? pass->invertedVertexCode
                                         : pass->vertexCode;
    PCoreD3DCgBinding* vertex = vertexCode ? getProgramBinding(ri, vertexCode) : nullptr;
    PCoreD3DCgBinding* pixel = pass->pixelCode ? getProgramBinding(ri, pass->pixelCode) : nullptr;
    // A binding of the wrong stage is dropped here; the static casts below depend on it.
    if (vertex && !vertex->isVertexBinding()) vertex = nullptr;
    if (pixel && pixel->isVertexBinding()) pixel = nullptr;
    if (!vertex && !pixel) {
        // Nothing of a pass that cannot draw stays active: a later pass could not begin otherwise.
        restoreTargets(ri, targetMask);
        c->pass = nullptr;
        c->passIndex = -1;
        return false;
    }
    states.setPendingVertexShader(vertex ? static_cast<PCoreD3DCgVertexBinding*>(vertex)->shader : nullptr);
    // A pass without a pixel program gets the built-in null pixel shader, so one left by an
    // earlier pass is not used.
    if (pixel) states.setPendingPixelShader(static_cast<PCoreD3DCgPixelBinding*>(pixel)->shader);
    else states.setPendingPixelShader(ri->builtInPixelShader(P_D3D_NULL_PIXEL));
    c->vertexBinding = vertex;
    c->pixelBinding = pixel;
    // Keeps the code actually chosen, which may be the inverted one. The later binding calls must
    // use this and not pass->vertexCode.
    c->vertexCode = vertex ? vertexCode : nullptr;
    return true;
}

// Uploads the values of one shader instance to whichever programs the active pass has. Without an
// active pass it does nothing, so it must come between beginPass and endPass.
void PCoreD3DShader::bindShaderInstance(PShaderContext* context, PShaderInstance* instance)
{
    PCoreD3DShaderContext* c = contextOf(context);
    if (!c || !c->pass) return;
    if (c->vertexBinding)
        c->vertexBinding->bindInstanceValues(c, c->vertexCode, instance, c->pass->vertexParameterMap);
    if (c->pixelBinding)
        c->pixelBinding->bindInstanceValues(c, c->pass->pixelCode, instance, c->pass->pixelParameterMap);
}

// Uploads the values that depend on the render instance, through the same codes and maps as
// bindShaderInstance. False means no pass is active.
bool PCoreD3DShader::bindAutomaticParameters(PShaderContext* context, PRenderInstance* instance)
{
    PCoreD3DShaderContext* c = contextOf(context);
    if (!c || !c->pass) return false;
    // A Cg error during the upload does not stop the draw.
    if (c->vertexBinding) c->vertexBinding->bindDrawValues(c, c->vertexCode, instance, c->pass->vertexParameterMap);
    if (c->pixelBinding)
        c->pixelBinding->bindDrawValues(c, c->pass->pixelCode, instance, c->pass->pixelParameterMap);
    return true;
}

bool PCoreD3DShader::bindRenderInstance(PShaderContext* context, PRenderInstance* instance)
{
    PCoreD3DShaderContext* c = contextOf(context);
    if (!c || !c->pass) return false;
    if (!c->vertexBinding && !c->pixelBinding) return true;
    const PCoreD3DIndexMap& map = c->pass->inputMap;
    // Entry i of the map is the group stream that feeds input i of the program, or -1 when none
    // was found.
    return c->device()->bindRenderInstanceStreams(instance, static_cast<uint32_t>(c->passIndex), map.entries,
                                                  map.count);
}

bool PCoreD3DShader::unbindRenderInstance(PShaderContext* context, PRenderInstance* instance)
{
    PCoreD3DShaderContext* c = contextOf(context);
    if (!c || !c->pass) return false;
    // Picks the code whose inputs were bound: the vertex code in use, or the pixel code in a pass
    // without a vertex binding.
    unbindInputs(c, instance, c->vertexBinding ? c->vertexCode : c->pass->pixelCode, c->pass->inputMap);
    return true;
}

bool PCoreD3DShader::isPassActive(PShaderContext* context, PRenderInstance*)
{
    return context && contextOf(context)->pass;
}

void PCoreD3DShader::finishShaderInstance(PShaderContext* context, PShaderInstance*)
{
    PCoreD3DShaderContext* c = contextOf(context);
    if (!c || !c->pass) return;
    // Must run before endPass, which clears the pass and the bindings needed here.
    if (c->vertexBinding) c->vertexBinding->unbindTextureParameters(c, c->vertexCode, c->pass->vertexParameterMap);
    if (c->pixelBinding) c->pixelBinding->unbindTextureParameters(c, c->pass->pixelCode, c->pass->pixelParameterMap);
}

void PCoreD3DShader::endPass(PShaderContext* context, uint32_t index)
{
    PCoreD3DShaderContext* c = contextOf(context);
    // A call with another index is ignored and leaves the active pass as it is.
    if (!c || !c->pass || c->passIndex != static_cast<int32_t>(index)) return;
    PCoreD3DRenderInterface* ri = c->device();
    // Done while c->pass is still set, because the mask of saved targets is read from it.
    restoreTargets(ri, c->pass->groupPass ? c->pass->groupPass->renderTargetMask : 0);
    if (c->vertexBinding) ri->stateCache().setPendingVertexShader(nullptr);
    if (c->pixelBinding) ri->stateCache().setPendingPixelShader(nullptr);
    // beginPass refuses to start while a pass is set, so this is what lets the next one begin. The
    // state word is kept on purpose for it.
    c->pass = nullptr;
    c->passIndex = -1;
    c->vertexBinding = nullptr;
    c->pixelBinding = nullptr;
    c->vertexCode = nullptr;
}

void PCoreD3DShader::endShader(PShaderContext* context)
{
    if (context) contextOf(context)->shader = nullptr;
}

// ---- scene files and cloning ----------------------------------------------------------------------------

PResult PCoreD3DShader::read(PParser* parser)
{
    int32_t passes = 0;
    // Every pass is an element of its own: a count the element cannot hold is damage.
    if (!parser->getAttribute(Attr::D3DSHADER_passCount, &passes) || passes < 0 ||
        !elementCanHold(parser, static_cast<uint64_t>(passes), PSceneParser::MINIMUM_ELEMENT_BYTES))
        return P_ERR_CORRUPT_DATA;
    // Creates the pass objects first. Nothing is read into them from the file; update() fills them
    // from the group.
    PResult result = setPassCount(static_cast<uint32_t>(passes));
    if (result == P_OK) result = PShader::read(parser);
    for (int32_t i = 0; i < passes && result == P_OK; ++i) {
        if (parser->currentElement() != &s_passElement) return P_ERR_CORRUPT_DATA;
        // Steps from the pass element into its state element, which must be there even though its
        // content is skipped.
        parser->nextElement(true);
        if (parser->currentElement() != &s_stateElement) return P_ERR_CORRUPT_DATA;
        parser->skipPastElement();   // the state, then the pass's end
        parser->nextElement(true);
    }
    return result;
}

PResult PCoreD3DShader::write(PParser* parser)
{
    const int32_t passes = static_cast<int32_t>(m_passCount);
    PResult result = parser->writeAttribute(Attr::D3DSHADER_passCount, P_ATTR_INT, &passes);
    if (result == P_OK) result = PShader::write(parser);
    // The elements are empty but must be written, one pair per pass, because read() expects as
    // many as the count says.
    for (uint32_t i = 0; i < m_passCount && result == P_OK; ++i) {
        result = parser->beginElement(&s_passElement);
        if (result == P_OK) result = parser->beginElement(&s_stateElement);
        if (result == P_OK) result = parser->closeElement();
        if (result == P_OK) result = parser->endElement(&s_passElement);
    }
    return result;
}

PResult PCoreD3DShader::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PShader::cloneInto(target, handler);
    auto* clone = static_cast<PCoreD3DShader*>(target);
    if (result == P_OK) result = clone->setPassCount(m_passCount);
    // The copy loop indexes the clone's passes by this shader's count, so the clone must have at
    // least that many.
    if (result == P_OK && clone->m_passCount < m_passCount) result = P_ERR_OUT_OF_RANGE;
    // Codes and group passes remain shared with the original, while the clone gets maps of its
    // own.
    for (uint32_t i = 0; i < m_passCount && result == P_OK; ++i) result = clone->m_passes[i]->copyFrom(*m_passes[i]);
    return result;
}

// ---- contexts -------------------------------------------------------------------------------------------

PCoreD3DShaderContext::PCoreD3DShaderContext(PCoreD3DRenderInterface* renderInterface, PCameraNode* renderContext,
                                             uint32_t passMask)
    : PShaderContext(renderInterface, renderContext, passMask), m_device(renderInterface)
{
}

PCoreD3DShaderContext* createCoreD3DShaderContext(PCoreD3DRenderInterface* renderInterface, PCameraNode* renderContext,
                                                  uint32_t passMask)
{
    // A second context is refused with null until the first has been destroyed, because both would
    // occupy the same block.
    if (s_contextAlive || !renderInterface) return nullptr;
    s_contextAlive = true;
    return ::new (static_cast<void*>(s_contextBlock)) PCoreD3DShaderContext(renderInterface, renderContext, passMask);
}

bool destroyCoreD3DShaderContext(PCoreD3DRenderInterface* renderInterface, PShaderContext* context)
{
    // Accepts just the context living in the static block, so a foreign pointer or a second
    // destruction returns false.
    if (!context || !s_contextAlive || static_cast<void*>(context) != static_cast<void*>(s_contextBlock)) return false;
    PCoreD3DShaderContext* c = contextOf(context);
    PCoreD3DRenderInterface* ri = renderInterface ? renderInterface : c->device();
    // Gives the application back the states the last pass left changed. This has to precede the
    // destructor, since the word is stored in the context.
    if (c->word() != 0) ri->stateCache().applyPassState(ri->stateCache().requested(), c->word());
    c->~PCoreD3DShaderContext();
    s_contextAlive = false;
    return true;
}

// ---- the group's shader -----------------------------------------------------------------------------------

PCoreD3DShader* createCoreD3DShader(PShaderGroup* group)
{
    if (!group) return nullptr;
    PCoreD3DShader* shader = nullptr;
    // A group needs one shader of this type, so the first one in its list is reused. Compiled
    // shaders of other types in the same list are passed over.
    for (PShader* listed = group->firstCompiledShader(); listed && !shader; listed = listed->nextCompiledShader)
        if (listed->isA(&PCoreD3DShader::s_typeRecord)) shader = static_cast<PCoreD3DShader*>(listed);
    if (!shader) {
        PDatabase* database = group->getDatabase();
        if (!database) return nullptr;
        PUniqueName name(database, "D3DShader_%s", group->getName() ? group->getName() : "");
        if (!name.name()) return nullptr;
        PResult result = P_OK;
        shader = static_cast<PCoreD3DShader*>(
            database->createNewObject(&PCoreD3DShader::s_typeRecord, name.name(), &result));
        if (!shader) return nullptr;
        if (shader->setShaderGroup(group) != P_OK) {
            // Removed from the database before deletion, so the database keeps no pointer to a
            // deleted object.
            database->removeObject(shader);
            delete shader;
            return nullptr;
        }
        group->addCompiledShader(shader);
    }
    // Runs for found and new shaders alike, so the caller receives passes that follow the group's
    // current revision, unless memory ran out.
    shader->update(group);
    return shader;
}

// ---- start and stop -------------------------------------------------------------------------------------------

PResult startShaderBackEnd()
{
    // The type record comes first because createCoreD3DShader creates its objects through it; the
    // back end is installed last, when the handlers it relies on are in place.
    PTypeRecord::registerWithSize(&PCoreD3DShader::s_typeRecord, static_cast<uint32_t>(sizeof(PCoreD3DShader)));
    PCgHandler::registerCgHandler(&PCoreD3DCgHandler::instance());
    // The Cg handler goes into two separate lists. This one is the list examine() walks.
    PShaderProgramCodeHandler::registerHandler(&PCoreD3DCgHandler::instance());
    PShaderProgramCodeHandler::registerHandler(&PCoreD3DHLSLHandler::instance());
    PCoreD3DRenderInterface::setShaderBackEnd(&s_backEnd);
    return P_OK;
}

void stopShaderBackEnd()
{
    // Undoes the start in reverse order. The back end is withdrawn just if it is still this one,
    // so a replacement installed since then stays.
    if (PCoreD3DRenderInterface::shaderBackEnd() == &s_backEnd) PCoreD3DRenderInterface::setShaderBackEnd(nullptr);
    PShaderProgramCodeHandler::unregisterHandler(&PCoreD3DHLSLHandler::instance());
    PShaderProgramCodeHandler::unregisterHandler(&PCoreD3DCgHandler::instance());
    PCgHandler::unregisterCgHandler(&PCoreD3DCgHandler::instance());
}

// Gives access to the same part that s_utilityPartEntry adds during static initialisation.
PUtilityCoreD3D::Part* shaderBackEndPart() { return &s_utilityPart; }

} // namespace ZEMA
