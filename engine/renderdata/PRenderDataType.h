// Render data types: what the values of a stream mean ("Vertex", "Normal", "ST" ...). Records are
// static and compared by address once looked up; the registry is filled at engine start-up and is
// not locked.
//
// Element types (how one value is stored) are PTypeInfo records, engine/scene/PTypeInfo.h.
#pragma once

#include <cstdint>

#include "engine/core/PResult.h"
#include "engine/scene/PTypeInfo.h"

namespace ZEMA {

class PRenderDataType {
public:
    constexpr PRenderDataType(const char* name, uint8_t flag) : m_name(name), m_flag(flag) {}
    PRenderDataType(const PRenderDataType&) = delete;
    PRenderDataType& operator=(const PRenderDataType&) = delete;

    // 17 without a name, 18 when a type of that name is registered; else pushes the record at the
    // front of the registry and returns 0.
    static PResult registerType(PRenderDataType* type);
    // The first registered record of exactly that name, or null.
    static PRenderDataType* find(const char* name);
    // The most recently registered record (walk on with next()), or null.
    static PRenderDataType* first();
    // Takes the record out of the registry (process exit, tests).
    static void unregisterType(PRenderDataType* type);

    const char* name() const { return m_name; }
    uint8_t flag() const { return m_flag; }
    PRenderDataType* next() const { return m_next; }

private:
    const char* m_name;
    PRenderDataType* m_next = nullptr;
    uint8_t m_flag;
};

namespace RenderDataTypes {
extern constinit PRenderDataType Vertex, Normal, ST, LightMapST, Color, Tangent, Binormal;
extern constinit PRenderDataType TriangleVertexIndex, TriangleEdgeIndex, EdgeVertexIndex, EdgeFaceIndex,
    BoundaryTriangleVertexIndex, VertexIndex;
// Defined but never registered: code that needs it refers to the record directly.
extern constinit PRenderDataType VertexIndexWithRestart;
// The default type of a sub-stream and of an unbound render stream.
extern constinit PRenderDataType Null;
extern constinit PRenderDataType ScreenVertex, WorldVertex, WorldNormal;
extern constinit PRenderDataType SkinnableVertex, SkinnableNormal, SkinnableTangent, SkinnableBinormal, SkinWeights,
    SkinIndices;
// Never registered; only stream matching refers to some of them.
extern constinit PRenderDataType ParticlePosition, ParticlePrevPosition, ParticleVelocity, ParticleSpeed,
    ParticleDirection, ParticleSize, ParticleColor, ParticleLifetime, ParticleTextureFrame, ParticleUVTileScaleOffset,
    ParticleQuadPosition, ParticleQuadColor, ParticleScreenSpaceAngle, ParticleScreenSpaceAngularVelocity,
    ParticleLocalSpaceQuat, ParticleLocalSpaceQuatVelocity, ParticleLocalSpaceMatRight, ParticleLocalSpaceMatUp;
} // namespace RenderDataTypes

// Engine start-up: registers the 23 built-in types in their fixed order; names already registered
// are skipped.
void registerBuiltInRenderDataTypes();

} // namespace ZEMA
