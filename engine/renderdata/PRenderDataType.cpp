/*
 * Defines the built-in render data type records and keeps a registry of them as a singly linked
 * list threaded through the records themselves, so registering allocates nothing.
 * registerBuiltInRenderDataTypes sends the built-in records through registerType, which uses find
 * to refuse a name that is taken. Because the list points at the records directly, a record must
 * stay alive for as long as it is registered.
 */
#include "PRenderDataType.h"

#include <cstring>

namespace ZEMA {

namespace {
PRenderDataType* s_registry = nullptr;
}

namespace RenderDataTypes {
// constinit makes the compiler build these records as constants, so their addresses and names are
// usable even from other static initialisers, whatever order those run in.
constinit PRenderDataType Vertex("Vertex", 0), Normal("Normal", 0), ST("ST", 0), LightMapST("LightMapST", 0),
    Color("Color", 0), Tangent("Tangent", 0), Binormal("Binormal", 0);
constinit PRenderDataType TriangleVertexIndex("TriangleVertexIndex", 0), TriangleEdgeIndex("TriangleEdgeIndex", 0),
    EdgeVertexIndex("EdgeVertexIndex", 0), EdgeFaceIndex("EdgeFaceIndex", 0),
    BoundaryTriangleVertexIndex("BoundaryTriangleVertexIndex", 0), VertexIndex("VertexIndex", 0);
constinit PRenderDataType VertexIndexWithRestart("VertexIndexWithRestart", 0);
constinit PRenderDataType Null("NULL", 0);
constinit PRenderDataType ScreenVertex("ScreenVertex", 0), WorldVertex("WorldVertex", 0),
    WorldNormal("WorldNormal", 0);
constinit PRenderDataType SkinnableVertex("SkinnableVertex", 0), SkinnableNormal("SkinnableNormal", 0),
    SkinnableTangent("SkinnableTangent", 0), SkinnableBinormal("SkinnableBinormal", 0),
    SkinWeights("SkinWeights", 0), SkinIndices("SkinIndices", 0);
constinit PRenderDataType ParticlePosition("ParticlePosition", 0), ParticlePrevPosition("ParticlePrevPosition", 0),
    ParticleVelocity("ParticleVelocity", 0), ParticleSpeed("ParticleSpeed", 0),
    ParticleDirection("ParticleDirection", 0), ParticleSize("ParticleSize", 0), ParticleColor("ParticleColor", 0),
    ParticleLifetime("ParticleLifetime", 0), ParticleTextureFrame("ParticleTextureFrame", 0),
    ParticleUVTileScaleOffset("ParticleUVTileScaleOffset", 0), ParticleQuadPosition("ParticleQuadPosition", 0),
    ParticleQuadColor("ParticleQuadColor", 0), ParticleScreenSpaceAngle("ParticleScreenSpaceAngle", 0),
    ParticleScreenSpaceAngularVelocity("ParticleScreenSpaceAngularVelocity", 0),
    ParticleLocalSpaceQuat("ParticleLocalSpaceQuat", 0),
    ParticleLocalSpaceQuatVelocity("ParticleLocalSpaceQuatVelocity", 0),
    ParticleLocalSpaceMatRight("ParticleLocalSpaceMatRight", 0),
    ParticleLocalSpaceMatUp("ParticleLocalSpaceMatUp", 0);
} // namespace RenderDataTypes

PResult PRenderDataType::registerType(PRenderDataType* type)
{
    if (!type || !type->m_name || !type->m_name[0])
        return P_ERR_INSUFFICIENT_DATA;
    // The name test also stops a record from being pushed twice. A second push would overwrite its
    // m_next and could make the list run in a circle.
    if (find(type->m_name))
        return P_ERR_NAME_EXISTS;
    type->m_next = s_registry;
    s_registry = type;
    return P_OK;
}

PRenderDataType* PRenderDataType::first() { return s_registry; }

PRenderDataType* PRenderDataType::find(const char* name)
{
    if (!name)
        return nullptr;
    for (PRenderDataType* type = s_registry; type; type = type->m_next)
        if (std::strcmp(type->m_name, name) == 0)
            return type;
    return nullptr;
}

void PRenderDataType::unregisterType(PRenderDataType* type)
{
    // Walks over the links rather than the records, so removing the head and removing a later
    // record are the same step. A record that is not in the list leaves it unchanged.
    for (PRenderDataType** link = &s_registry; *link; link = &(*link)->m_next) {
        if (*link == type) {
            *link = type->m_next;
            // Cleared so that next() on the removed record no longer leads into the registry.
            type->m_next = nullptr;
            return;
        }
    }
}

void registerBuiltInRenderDataTypes()
{
    using namespace RenderDataTypes;
    // Each registration goes to the front, so a walk from first() meets these in reverse: starting
    // from an empty registry, Null comes first and ScreenVertex last.
    PRenderDataType* const order[] = {
        &ScreenVertex, &WorldVertex, &WorldNormal, &SkinnableVertex, &SkinnableNormal, &SkinnableTangent,
        &SkinnableBinormal, &SkinWeights, &SkinIndices, &Vertex, &Normal, &LightMapST, &ST, &Color, &Tangent,
        &Binormal, &TriangleVertexIndex, &TriangleEdgeIndex, &EdgeVertexIndex, &EdgeFaceIndex,
        &BoundaryTriangleVertexIndex, &VertexIndex, &Null,
    };
    for (PRenderDataType* type : order)
        PRenderDataType::registerType(type);   // a name registered already is skipped
}

} // namespace ZEMA
