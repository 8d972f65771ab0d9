// Particle vertex building: quads or one smoothed ribbon per instance, written into a table of 128
// render slots shared by every particle instance, and the blend modes the particle pass draws with.
#pragma once

#include <cstdint>

class FXParticleInst;
class FXQuickEmitter;
class Particle;

namespace ZEMA {
class PDatabase;
class PNode;
class PRenderDataSource;
class PRenderIndexSource;
class PRenderInterface;
class PRenderStreamInstance;
class PSegmentSet;
class PTextureRenderNode;
}

struct ParticleRenderSlot {
    static constexpr int32_t QUADS = 128;
    static constexpr int32_t INDICES = 768;
    static constexpr int32_t PRIMITIVE_TRIANGLES = 4;
    static constexpr int32_t PRIMITIVE_STRIP = 5;

    // Streams: "Vertex" float3, "Normal" float4, "ST" float4; only the first 512 vertices are used.
    float vertex[1536 * 3] = {};
    float normal[2048 * 4] = {};
    float st[2048 * 4] = {};
    uint32_t index[INDICES] = {};
    int32_t indexCount = 0;
    int32_t primitiveType = PRIMITIVE_TRIANGLES;

    // The engine objects the slot draws through (none without an application database).
    ZEMA::PDatabase* database = nullptr;
    ZEMA::PNode* node = nullptr;
    ZEMA::PTextureRenderNode* renderNode = nullptr;
    ZEMA::PSegmentSet* segmentSet = nullptr;
    ZEMA::PRenderDataSource* dataSource = nullptr;
    ZEMA::PRenderIndexSource* indexSource = nullptr;
    ZEMA::PRenderStreamInstance* streamInstance = nullptr;
};

// Builds a slot's engine objects; 0, or the engine result of the failing step (13 when an object
// cannot be made).
int32_t createParticleRenderSlot(ParticleRenderSlot* slot, ZEMA::PDatabase* database);
// Hands the slot's vertices and indices to its engine objects and marks them for upload.
void uploadParticleRenderSlot(ParticleRenderSlot* slot);

constexpr int32_t PARTICLE_RENDER_SLOTS = 128;

// Use-counted by the templates alive: the first builds the table, the last releases it.
void createParticleRenderSlots();
void releaseParticleRenderSlots();
int32_t particleRenderSlotUsers();
ParticleRenderSlot* particleRenderSlot(int32_t index);
// Hands the slots out again from the first (the effect scene's frame start).
void resetParticleRenderSlots();
int32_t particleRenderSlotsTaken();

// trunc(a x 255) + trunc(b x 255) x 256: two colour components in one exact float.
float packColorPair(float a, float b);

void buildParticleQuads(FXParticleInst* instance, FXQuickEmitter* emitter);
void buildParticleRibbon(FXParticleInst* instance, FXQuickEmitter* emitter);

// Which pass of the deferred renderer draws a template: passKind of the scene, the template
// shader's pass type, its quality flag.
bool particlePassDraws(int32_t passKind, const char* passType, bool quality);
// Sets the separate colour and alpha blending of a blend mode (0 alpha, 1 additive, 2 subtractive).
void applyParticleBlendMode(ZEMA::PRenderInterface* ri, int32_t blendMode);
void restoreParticleBlend(ZEMA::PRenderInterface* ri);
void renderParticleInstance(FXParticleInst* instance, void* camera, void* argument);
