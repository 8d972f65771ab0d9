// Parameter upload of the program bindings: per shader instance when a pass binds it, per draw for
// every render instance, and the unbinding after them.
//
// Projections are built for clip depth -w..w; the device wants 0..w, which the depth remap B gives.
// While a texture target is bound nothing negates y on the way out, so the projection kinds take
// the flip F as well. The model-view-projection kind (20) is uploaded without the flip, as the
// programs that use it expect.
//
// Kinds 18 (model) and 27 (model transposed) upload the same registers. Every other matrix kind is
// written by rows, and the transpose of the model matrix written by rows is exactly the model
// matrix written by columns, which is how kind 18 is written; shipped programs were built against
// these registers, so both kinds keep them.
#include <cstring>

#include "PCoreD3DCgHandler.h"
#include "PCoreD3DProgramBinding.h"
#include "PCoreD3DRenderInterface.h"
#include "PCoreD3DShader.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PShaderInterfaceValues.h"
#include "engine/materials/PShaderParameter.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PSkinNode.h"
#include "engine/scene/PTraversal.h"

namespace ZEMA {

namespace {

// Gives a x b, so the right-hand matrix acts on a column vector first. The order of the arguments
// matters to every caller here: depth remap and flip must stay on the left, where they act on clip
// coordinates after the projection.
PMatrix4 product(const PMatrix4& a, const PMatrix4& b)
{
    PMatrix4 result;
    matrixTransformRows(&a, &result, &b);
    return result;
}

// B x F x X: depth remapped, y flipped while a texture target is bound.
PMatrix4 remapped(const PCoreD3DRenderInterface* renderInterface, const PMatrix4& matrix)
{
    const PMatrix4 flip = targetFlipMatrix(renderInterface);
    return product(depthRemapMatrix(), product(flip, matrix));
}

// Returns the inverse by value, leaving the argument untouched. How a singular matrix comes out is
// up to invertMatrix4x4; its outcome is not examined here.
PMatrix4 inverse(const PMatrix4& matrix)
{
    PMatrix4 result;
    invertMatrix4x4(&result, matrix);
    return result;
}

// Goes from the program's parameter number to the shader instance's table through the index map. A
// negative map entry means the instance has no such parameter; that and a null instance both give
// null, so callers must test the result before reading it.
const PShaderParameterValue* valueOf(const PShaderInstance* instance, const PCoreD3DIndexMap& map, uint32_t parameter)
{
    const int32_t index = map.at(parameter);
    return instance && index >= 0 ? PParameterTable::findEntry(instance, static_cast<uint32_t>(index)) : nullptr;
}

// These two kinds depend on the drawn node as well as the light, so they can't be settled when the
// shader instance is bound. bindInstanceValues passes them by and bindDrawValues takes them,
// explicit light or not.
bool isObjectSpaceLight(uint32_t kind)
{
    return kind == P_INPUT_LIGHT_DIRECTION_OS || kind == P_INPUT_LIGHT_POSITION_OS;
}

// The kinds whose data comes from the shader instance alone. bindInstanceValues skips them when
// there is no value, and its switch relies on that by reading value without another test; a new
// case that dereferences value has to be added here too.
bool needsValue(uint32_t kind)
{
    return kind == P_INPUT_CONSTANT || kind == P_INPUT_COLOR || kind == P_INPUT_TEXTURE || kind == P_INPUT_CUSTOM;
}

}  // namespace

// Row 2 becomes z' = 0.5z + 0.5w, so z = -w gives 0 and z = w gives w. The matrix is built on the
// first call and shared by reference afterwards, so it must stay constant.
const PMatrix4& depthRemapMatrix()
{
    static const PMatrix4 s_remap = [] {
        PMatrix4 m;
        m.identity();
        m.at(2, 2) = 0.5f;
        m.at(2, 3) = 0.5f;
        return m;
    }();
    return s_remap;
}

// Identity, or y' = -y while a texture target is bound. It is worked out anew on each call because
// the bound target can change between uploads; a null interface counts as no texture target.
PMatrix4 targetFlipMatrix(const PCoreD3DRenderInterface* renderInterface)
{
    PMatrix4 m;
    m.identity();
    if (renderInterface && renderInterface->anyTextureTargetBound()) m.at(1, 1) = -1.0f;
    return m;
}

// Constants are written as whole four-float registers, so the scalar goes into x and the other
// three components are set to zero.
void PCoreD3DCgBinding::writeScalar(PCoreD3DRenderInterface* renderInterface, uint32_t base, float value)
{
    writeVector(renderInterface, base, PVector4{value, 0.0f, 0.0f, 0.0f});
}

// Uploads what stays the same for every object drawn with the shader instance: its own values and
// the ones that need only the camera or target size. Kinds that need the drawn node fall to the
// default case and are left to bindDrawValues. False means missing context or code, or a Cg error;
// parameters written before the error keep their new values.
bool PCoreD3DCgBinding::bindInstanceValues(PCoreD3DShaderContext* context, const PShaderProgramCode* code,
                                           PShaderInstance* instance, const PCoreD3DIndexMap& map)
{
    if (!context || !code) return false;
    PCoreD3DRenderInterface* ri = context->device();
    const PCameraNode* camera = context->renderContext();
    // The register tables were sized when the binding was built, so the smaller count keeps i
    // inside both the code's parameters and the tables.
    const uint32_t count = code->parameterCount() < m_parameterCount ? code->parameterCount() : m_parameterCount;
    for (uint32_t i = 0; i < count; ++i) {
        if (!hasRegister(i)) continue;
        const uint32_t kind = code->parameter(i)->kind;
        const uint32_t base = registerBase(i);
        const PShaderParameterValue* value = valueOf(instance, map, i);
        if (needsValue(kind) && !value) continue;
        PVector4 vector;
        // An explicit light: its value with the camera.
        if (isLightInput(kind) && !isObjectSpaceLight(kind)) {
            // Without an explicit light nothing is written here; bindDrawValues then picks one
            // from the node's light context.
            if (value && value->light() && computeAutomaticVector(kind, camera, nullptr, value->light(), &vector))
                writeVector(ri, base, vector);
            if (!checkCgError()) return false;
            continue;
        }
        switch (kind) {
        case P_INPUT_CONSTANT:
        case P_INPUT_COLOR: {
            // A 4x4 value fills as many registers as the parameter has rows. Any other format is
            // sent as four floats in a single register.
            if (value->format == P_TYPE_FLOAT4X4) {
                PMatrix4 matrix;
                std::memcpy(matrix.m, value->payload.floats, sizeof matrix.m);
                writeRows(ri, base, rowCount(i), matrix);
            } else {
                writeVector(ri, base,
                            PVector4{value->payload.floats[0], value->payload.floats[1], value->payload.floats[2],
                                     value->payload.floats[3]});
            }
            break;
        }
        case P_INPUT_TEXTURE:
            // For a texture parameter the register base is the sampler number. A value without a
            // texture leaves the sampler as it was.
            if (PTexture* texture = value->texture()) ri->bindTextureToSampler(texture, base);
            break;
        case P_INPUT_EYE_DIRECTION_WS:
        case P_INPUT_EYE_POSITION_WS:
            if (computeAutomaticVector(kind, camera, nullptr, nullptr, &vector)) writeVector(ri, base, vector);
            break;
        case P_INPUT_PROJECTION:
            if (camera) writeRows(ri, base, rowCount(i), remapped(ri, camera->projectionMatrix));
            break;
        case P_INPUT_VIEW:
            if (camera) writeRows(ri, base, rowCount(i), camera->viewMatrix);
            break;
        case P_INPUT_VIEWI:
            // The camera's world matrix is the inverse of its view matrix, so no inversion is
            // needed. The next case sends the same matrix by columns, which makes it the
            // transpose.
            if (camera) writeRows(ri, base, rowCount(i), camera->worldMatrix);
            break;
        case P_INPUT_VIEWIT:
            if (camera) writeColumns(ri, base, rowCount(i), camera->worldMatrix);
            break;
        case P_INPUT_VIEWPROJECTION:
            if (camera) writeRows(ri, base, rowCount(i), remapped(ri, camera->viewProjectionMatrix));
            break;
        case P_INPUT_CAMERA_NEAR:
        case P_INPUT_CAMERA_FAR:
        case P_INPUT_CAMERA_NEAR_FAR:
        case P_INPUT_CAMERA_FAR_MINUS_NEAR:
        case P_INPUT_CAMERA_FAR_MINUS_NEAR_I:
            if (computeAutomaticVector(kind, camera, nullptr, nullptr, &vector)) writeScalar(ri, base, vector.x);
            break;
        case P_INPUT_VIEWPORT_WIDTH:
        case P_INPUT_VIEWPORT_HEIGHT:
        case P_INPUT_VIEWPORT_WIDTH_INV:
        case P_INPUT_VIEWPORT_HEIGHT_INV:
        case P_INPUT_SCREEN_WIDTH:
        case P_INPUT_SCREEN_HEIGHT:
        case P_INPUT_SCREEN_WIDTH_INV:
        case P_INPUT_SCREEN_HEIGHT_INV: {
            const bool frame = kind <= P_INPUT_VIEWPORT_HEIGHT_INV;
            // Relies on the enumerators of each group following one another as width, height,
            // inverse width, inverse height. For P_INPUT_SCREEN_HEIGHT_INV which is 3: odd picks
            // the height, and not below 2 picks the reciprocal, so a height of 720 uploads 1/720.
            const uint32_t which = (kind - (frame ? P_INPUT_VIEWPORT_WIDTH : P_INPUT_SCREEN_WIDTH));
            uint32_t width = 0, height = 0;
            const PResult result = frame ? ri->getFrameSize(&width, &height, nullptr) : ri->getViewportSize(&width, &height);
            if (result != P_OK) break;
            const float size = static_cast<float>(which % 2 == 0 ? width : height);
            writeScalar(ri, base, which < 2 ? size : 1.0f / size);
            break;
        }
        case P_INPUT_CUSTOM:
            // The source gets the binding and the parameter number, which are what the binding's
            // setters work with. Sources of the per-draw mode are passed over here and called from
            // bindDrawValues.
            if (const PShaderParameterSourceRecord* source = value->source();
                source && source->mode == PShaderParameterSourceRecord::MODE_PER_INSTANCE)
                source->getInstanceValue(ri, this, i, static_cast<uint32_t>(context->passIndex));
            break;
        default:
            break;
        }
        if (!checkCgError()) return false;
    }
    return true;
}

// Uploads the values that depend on the drawn node, and so has to run again for every render
// instance. A code record without parameters gives false, as do a missing node and a map that
// claims entries but has none.
bool PCoreD3DCgBinding::bindDrawValues(PCoreD3DShaderContext* context, const PShaderProgramCode* code,
                                       PRenderInstance* instance, const PCoreD3DIndexMap& map)
{
    if (!context || !code || !instance || code->parameterCount() == 0 || (map.count && !map.entries)) return false;
    const PNode* node = instance->renderNode;
    if (!node) return false;
    PCoreD3DRenderInterface* ri = context->device();
    const PCameraNode* camera = context->renderContext();
    const PTraversalContext* lightContext = instance->renderNode->lightContext;
    const uint32_t lightCount = lightContext && lightContext->lights ? lightContext->lightCount : 0;
    PLightNode* const* lights = lightContext ? lightContext->lights : nullptr;
    const PShaderInstance* shaderInstance = instance->getShaderInstance();
    // One counter for each kind, indexed by the kind itself, so the array needs every light kind
    // to be no greater than P_INPUT_LIGHT_POSITION_CS.
    uint32_t counters[P_INPUT_LIGHT_POSITION_CS + 1] = {};
    // Hands out the context's lights in order, separately for each kind: two parameters of one
    // kind get lights 0 and 1, while the first parameter of another kind starts at light 0 again,
    // so position and direction parameters line up. Past the last light the result is null and the
    // register keeps its earlier contents. With no light context lightCount is 0, so the null
    // array is never read.
    auto nextLight = [&](uint32_t kind) -> const PLightNode* {
        const uint32_t c = counters[kind];
        if (c >= lightCount || !lights[c]) return nullptr;
        counters[kind] = c + 1;
        return lights[c];
    };

    const uint32_t count = code->parameterCount() < m_parameterCount ? code->parameterCount() : m_parameterCount;
    for (uint32_t i = 0; i < count; ++i) {
        if (!hasRegister(i)) continue;
        const uint32_t kind = code->parameter(i)->kind;
        const uint32_t base = registerBase(i);
        const uint32_t rows = rowCount(i);
        const PShaderParameterValue* value = valueOf(shaderInstance, map, i);
        const PLightNode* explicitLight = value ? value->light() : nullptr;
        PVector4 vector;
        PMatrix4 matrix;
        if (isLightInput(kind)) {
            // Explicit lights of the camera-relative kinds were bound with the shader instance; the
            // object-space kinds take theirs here, with the drawn node.
            const PLightNode* light = nullptr;
            // An explicit light does not advance the counter, so the automatic parameters of the
            // same kind still start from the first light of the context.
            if (isObjectSpaceLight(kind)) light = explicitLight ? explicitLight : nextLight(kind);
            else if (!explicitLight) light = nextLight(kind);
            if (light && computeAutomaticVector(kind, camera, node, light, &vector)) writeVector(ri, base, vector);
            continue;
        }
        switch (kind) {
        case P_INPUT_EYE_DIRECTION_OS:
        case P_INPUT_EYE_POSITION_OS:
            if (computeAutomaticVector(kind, camera, node, nullptr, &vector)) writeVector(ri, base, vector);
            break;
        case P_INPUT_MODEL:
        case P_INPUT_MODELT:
            if (computeAutomaticMatrix(P_INPUT_MODEL, camera, node, &matrix)) writeColumns(ri, base, rows, matrix);
            break;
        case P_INPUT_MODELVIEW:
        case P_INPUT_MODELI:
        case P_INPUT_MODELVIEWI:
        case P_INPUT_MODELIT:
        case P_INPUT_MODELVIEWIT:
        case P_INPUT_MODELVIEWT:
            if (computeAutomaticMatrix(kind, camera, node, &matrix)) writeRows(ri, base, rows, matrix);
            break;
        case P_INPUT_MODELVIEWPROJ:
            if (computeAutomaticMatrix(kind, camera, node, &matrix))
                writeColumns(ri, base, rows, product(depthRemapMatrix(), matrix));
            break;
        case P_INPUT_MODELVIEWPROJI:
        case P_INPUT_MODELVIEWPROJIT:
            if (computeAutomaticMatrix(P_INPUT_MODELVIEWPROJ, camera, node, &matrix)) {
                // The remap and flip go in before the inversion, so the result undoes the full
                // transform to device clip space. That is why both kinds start from the plain
                // product instead of asking for their own matrix. One inversion serves both: by
                // rows it is the inverse, by columns its transpose.
                const PMatrix4 inverted = inverse(remapped(ri, matrix));
                if (kind == P_INPUT_MODELVIEWPROJI) writeRows(ri, base, rows, inverted);
                else writeColumns(ri, base, rows, inverted);
            }
            break;
        case P_INPUT_MODELVIEWPROJT:
            if (computeAutomaticMatrix(kind, camera, node, &matrix)) writeRows(ri, base, rows, remapped(ri, matrix));
            break;
        case P_INPUT_BONE_COUNT:
            // The bone count is read only from skin nodes; for other nodes the register is left
            // alone.
            if (node->isA(&PSkinNode::s_typeRecord)) writeScalar(ri, base, static_cast<float>(boneCountOf(node)));
            break;
        case P_INPUT_CUSTOM:
            // Unlike in bindInstanceValues, no earlier test has ruled out a null value, so it is
            // checked here.
            if (const PShaderParameterSourceRecord* source = value ? value->source() : nullptr;
                source && source->mode == PShaderParameterSourceRecord::MODE_PER_DRAW)
                source->getValue(ri, this, instance, i, static_cast<uint32_t>(context->passIndex));
            break;
        default:
            break;
        }
    }
    // Errors are looked at once, after the loop, so an error on one parameter does not keep the
    // later ones from being uploaded.
    return checkCgError();
}

bool PCoreD3DCgBinding::unbindTextureParameters(PCoreD3DShaderContext* context, const PShaderProgramCode* code,
                                                const PCoreD3DIndexMap& map)
{
    if (!context || !code) return false;
    PCoreD3DStateCache& states = context->device()->stateCache();
    const uint32_t count = code->parameterCount() < m_parameterCount ? code->parameterCount() : m_parameterCount;
    for (uint32_t i = 0; i < count; ++i) {
        // Passes over parameters without a map entry or register, since bindInstanceValues can't
        // have bound a texture for them.
        if (code->parameter(i)->kind != P_INPUT_TEXTURE || map.at(i) < 0 || !hasRegister(i)) continue;
        // Uses the same register base as the binding did, so exactly the sampler that took the
        // texture is cleared.
        states.setPendingTexture(registerBase(i), nullptr);
        if (!checkCgError()) return false;
    }
    return true;
}

bool unbindInputs(PCoreD3DShaderContext* context, PRenderInstance*, const PShaderProgramCode* code,
                  const PCoreD3DIndexMap& inputMap)
{
    if (!context || !code) return false;
    // Interleaved inputs share device streams numbered by their buffers rather than by input, so every
    // stream an input could have taken is given back; giving back a stream that is not bound does
    // nothing.
    const uint32_t count = code->streamCount() < inputMap.count ? code->streamCount() : inputMap.count;
    for (uint32_t i = 0; i < count; ++i) {
        context->device()->unbindStreamSource(i);
        if (!checkCgError()) return false;
    }
    return true;
}

} // namespace ZEMA
