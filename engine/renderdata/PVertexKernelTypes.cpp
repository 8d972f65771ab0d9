// The fourteen transform, skinning and lighting kernels as modifier types.
#include "PVertexKernel.h"

#include <cstddef>

namespace ZEMA {

namespace {

namespace RDT = RenderDataTypes;

// Keeps the address of the data type, not a copy, so the argument must be an object that outlives
// the tables below. The third field is zero for every stream declared here.
constexpr PModifierStreamDescription stream(const PRenderDataType& type, uint32_t elementType)
{
    return {&type, elementType, 0};
}

// The tables are shared between kernels and between roles: this one is the input of
// ScreenTransform and the output of SkinVertexLocal, so a changed element type reaches both.
const PModifierStreamDescription s_vertex3[] = {stream(RDT::Vertex, P_TYPE_FLOAT3)};
const PModifierStreamDescription s_vertex4[] = {stream(RDT::Vertex, P_TYPE_FLOAT4)};
const PModifierStreamDescription s_screenVertex[] = {stream(RDT::ScreenVertex, P_TYPE_FLOAT4)};
const PModifierStreamDescription s_normal[] = {stream(RDT::Normal, P_TYPE_FLOAT3)};
const PModifierStreamDescription s_worldNormal[] = {stream(RDT::WorldNormal, P_TYPE_FLOAT3)};
const PModifierStreamDescription s_worldVertex[] = {stream(RDT::WorldVertex, P_TYPE_FLOAT3)};
const PModifierStreamDescription s_skinnableVertex[] = {stream(RDT::SkinnableVertex, P_TYPE_FLOAT3)};
// Skin and SkinLocal both hand this table to skinPositionsNormals. A vertex brings four float
// weights and four unsigned byte indices, so an index cannot go above 255.
const PModifierStreamDescription s_skinInputs[] = {
    stream(RDT::SkinnableVertex, P_TYPE_FLOAT3), stream(RDT::SkinnableNormal, P_TYPE_FLOAT3),
    stream(RDT::SkinWeights, P_TYPE_FLOAT4), stream(RDT::SkinIndices, P_TYPE_UCHAR4)};
const PModifierStreamDescription s_skinTangentInputs[] = {
    stream(RDT::SkinnableVertex, P_TYPE_FLOAT3), stream(RDT::SkinnableNormal, P_TYPE_FLOAT3),
    stream(RDT::SkinnableTangent, P_TYPE_FLOAT3), stream(RDT::SkinWeights, P_TYPE_FLOAT4),
    stream(RDT::SkinIndices, P_TYPE_UCHAR4)};
const PModifierStreamDescription s_skinVertexInputs[] = {stream(RDT::SkinnableVertex, P_TYPE_FLOAT3),
                                                         stream(RDT::SkinWeights, P_TYPE_FLOAT4),
                                                         stream(RDT::SkinIndices, P_TYPE_UCHAR4)};
const PModifierStreamDescription s_worldVertexNormal[] = {stream(RDT::WorldVertex, P_TYPE_FLOAT3),
                                                          stream(RDT::WorldNormal, P_TYPE_FLOAT3)};
const PModifierStreamDescription s_vertexNormal[] = {stream(RDT::Vertex, P_TYPE_FLOAT3),
                                                     stream(RDT::Normal, P_TYPE_FLOAT3)};
const PModifierStreamDescription s_vertexNormalTangent[] = {
    stream(RDT::Vertex, P_TYPE_FLOAT3), stream(RDT::Normal, P_TYPE_FLOAT3), stream(RDT::Tangent, P_TYPE_FLOAT3)};
const PModifierStreamDescription s_color[] = {stream(RDT::Color, P_TYPE_FLOAT4)};

// Takes the tables as references to arrays, so the compiler deduces both stream counts and they
// cannot drift from the tables: s_skinTangentInputs with s_vertexNormalTangent gives In = 5 and
// Out = 3.
template <std::size_t In, std::size_t Out>
PModifierType kernel(const char* name, PModifierConstantsFunction constants, PModifierStreamFunction function,
                     const PModifierStreamDescription (&inputs)[In], const PModifierStreamDescription (&outputs)[Out],
                     bool materialColour = false)
{
    // One flag sets both the user data count and its pointer, so the pair stays in step: 1 with
    // the colour entry, or 0 with null.
    return PModifierType(name, constants, function, In, Out, inputs, outputs, materialColour ? 1 : 0,
                         materialColour ? &P_MODIFIER_USER_DATA_COLOR : nullptr);
}

} // namespace

// PModifierType is neither copyable nor movable; each record is built in place (guaranteed copy
// elision from the helper's prvalue).
PModifierType g_screenTransform =
    kernel("ScreenTransform", screenMatrixConstants, transformPointsToScreen, s_vertex3, s_screenVertex);
PModifierType g_screenTransform4f =
    kernel("ScreenTransform4f", screenMatrixConstants, transformPoints4ToScreen, s_vertex4, s_screenVertex);
PModifierType g_objectToWorldNormals =
    kernel("objectToWorldNormals", worldMatrixConstants, transformNormals, s_normal, s_worldNormal);
// Runs the same stream function as ScreenTransform, but with view-projection constants because its
// positions come from the WorldVertex stream.
PModifierType g_worldScreenTransform =
    kernel("WorldScreenTransform", viewProjectionConstants, transformPointsToScreen, s_worldVertex, s_screenVertex);
// Skin and SkinLocal run one stream function on the same inputs. The constants function and the
// output table differ, and have to change together: world joints with world streams, local joints
// with Vertex and Normal.
PModifierType g_skin = kernel("Skin", worldJointConstants, skinPositionsNormals, s_skinInputs, s_worldVertexNormal);
PModifierType g_skinLocal =
    kernel("SkinLocal", localJointConstants, skinPositionsNormals, s_skinInputs, s_vertexNormal);
PModifierType g_skinLocalTangent = kernel("SkinLocalTangent", localJointConstants, skinPositionsNormalsTangents,
                                          s_skinTangentInputs, s_vertexNormalTangent);
PModifierType g_skinVertex = kernel("SkinVertex", worldJointConstants, skinPositions, s_skinVertexInputs, s_worldVertex);
PModifierType g_skinVertexLocal =
    kernel("SkinVertexLocal", localJointConstants, skinPositions, s_skinVertexInputs, s_vertex3);
// The four lighting records share lightVertices and the Color output. Their constants function and
// input table go in pairs, object with object streams and world with world streams.
PModifierType g_basicLight = kernel("BasicLight", objectLightConstants, lightVertices, s_vertexNormal, s_color);
PModifierType g_basicWorldLight =
    kernel("BasicWorldLight", worldLightConstants, lightVertices, s_worldVertexNormal, s_color);
PModifierType g_basicMaterialLight =
    kernel("BasicMaterialLight", objectMaterialLightConstants, lightVertices, s_vertexNormal, s_color, true);
PModifierType g_basicWorldMaterialLight = kernel("BasicWorldMaterialLight", worldMaterialLightConstants,
                                                 lightVertices, s_worldVertexNormal, s_color, true);
// Binds the same two functions as ScreenTransform and reads SkinnableVertex instead. It takes no
// weights or indices, so no skinning happens in this kernel.
PModifierType g_skinToScreenTransform = kernel("SkinToScreenTransform", screenMatrixConstants,
                                               transformPointsToScreen, s_skinnableVertex, s_screenVertex);

// The array is static and points at the globals above, so the caller must not free it; count may
// be null. A new record has to be added here too, or users of this list will not see it.
PModifierType* const* vertexModifierTypes(uint32_t* count)
{
    static PModifierType* const types[] = {
        &g_screenTransform,   &g_screenTransform4f, &g_objectToWorldNormals, &g_worldScreenTransform,
        &g_skin,              &g_skinLocal,         &g_skinLocalTangent,     &g_skinVertex,
        &g_skinVertexLocal,   &g_basicLight,        &g_basicWorldLight,      &g_basicMaterialLight,
        &g_basicWorldMaterialLight, &g_skinToScreenTransform};
    if (count)
        *count = sizeof(types) / sizeof(types[0]);
    return types;
}

} // namespace ZEMA
