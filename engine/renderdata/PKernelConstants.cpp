// Constants functions of the culling and morph kernels. They run on the main thread when an
// instance is queued; each keeps its last block from the frame scratch and hands it out again while
// the pass and what the block was built from are unchanged.
#include <cstring>

#include "engine/core/PMemory.h"
#include "engine/renderdata/PKernelCull.h"
#include "engine/renderdata/PKernelMorph.h"
#include "engine/renderdata/PKernelMorphWeights.h"
#include "engine/renderdata/PVertexKernelNode.h"
#include "engine/scene/PCameraNode.h"

namespace ZEMA {

namespace {

// While no reader is set, morphConstants builds its block from empty targets.
PMorphTargetReader g_morphTargetReader = nullptr;

// The last block and the inputs it was made from.
struct LastBlock {
    // The pointers are part of the key and are only compared, not followed.
    uint32_t pass = 0;
    const void* source = nullptr;
    const void* context = nullptr;
    uint32_t entry = 0;
    const void* block = nullptr;

    // The test for a block comes first because a fresh record is all zero and would otherwise
    // match a request for pass 0 with null pointers.
    bool matches(uint32_t p, const void* s, const void* c, uint32_t e) const
    {
        return block && pass == p && source == s && context == c && entry == e;
    }
    const void* remember(uint32_t p, const void* s, const void* c, uint32_t e, const void* b)
    {
        *this = LastBlock{p, s, c, e, b};
        return b;
    }
};

// Each constants function has a slot of its own, since the world and local blocks for one node
// differ and would keep evicting each other. A slot holds a single block, so a request with
// another key replaces it.
LastBlock s_worldCulling, s_localCulling, s_morph;

const void* cullingConstants(LastBlock& last, bool localSpace, uint32_t pass, PModifierNetworkInstance* instance,
                             PCameraNode* context, uint32_t* size)
{
    *size = sizeof(PCullingConstants);
    // A node lacking either matrix is reset as a whole, so that the block never mixes one real
    // matrix with an identity for the other.
    PVertexKernelNode node;
    if (!instance || !describeKernelNode(instance, &node) || !node.world || !node.inverseWorld)
        node = PVertexKernelNode{};
    // The key is the identity reported for the node and not the instance, so instances reporting
    // the same one share a block. The network entry plays no part in culling and is fixed at 0.
    if (last.matches(pass, node.identity, context, 0))
        return last.block;
    auto* block = static_cast<PCullingConstants*>(allocateScratch(sizeof(PCullingConstants)));
    // On failure the slot keeps its previous block, and the size has already been stored.
    if (!block)
        return nullptr;
    PMatrix4 identity;
    identity.identity();
    const PMatrix4& world = node.world ? *node.world : identity;
    const PMatrix4& inverse = node.inverseWorld ? *node.inverseWorld : identity;
    // The eye is the translation part of the camera's world matrix, elements 12 to 14. Without a
    // camera it is the origin, paired with an identity view projection.
    const PVector4 eye = context ? PVector4{context->worldMatrix.m[12], context->worldMatrix.m[13],
                                            context->worldMatrix.m[14], 1.0f}
                                 : PVector4{0.0f, 0.0f, 0.0f, 1.0f};
    buildCullingConstants(block, eye, context ? context->viewProjectionMatrix : identity, world, inverse,
                          PVector4{node.boundsMin.x, node.boundsMin.y, node.boundsMin.z, 1.0f},
                          PVector4{node.boundsMax.x, node.boundsMax.y, node.boundsMax.z, 1.0f}, localSpace);
    return last.remember(pass, node.identity, context, 0, block);
}

} // namespace

const void* worldCullingConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                  uint32_t* size)
{
    return cullingConstants(s_worldCulling, false, pass, instance, context, size);
}

const void* localCullingConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                  uint32_t* size)
{
    return cullingConstants(s_localCulling, true, pass, instance, context, size);
}

// Does not clear the remembered morph block, so a new reader takes effect with the next block that
// is built.
void setMorphTargetReader(PMorphTargetReader reader)
{
    g_morphTargetReader = reader;
}

// The size word comes in holding the index of the network entry the kernel runs as.
const void* morphConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context, uint32_t* size)
{
    // The entry must be saved before the size is written, as both use the same word.
    const uint32_t entry = *size;
    *size = sizeof(PMorphConstants);
    // The entry is part of the key because one instance can ask for different entries within a
    // pass, each with its own targets.
    if (s_morph.matches(pass, instance, context, entry))
        return s_morph.block;
    auto* block = static_cast<PMorphConstants*>(allocateScratch(sizeof(PMorphConstants)));
    if (!block)
        return nullptr;
    PMorphTargets targets{};
    // A reader that fails may have filled in part of the targets, so they are cleared again.
    if (!instance || !g_morphTargetReader || !g_morphTargetReader(instance, entry, &targets))
        targets = PMorphTargets{};
    const PMorphModifierWeightsUserDataObject* weights = targets.weights;
    const float* parameter = instance ? kernelParameterFloats(instance, P_MODIFIER_USER_DATA_WEIGHTS.name) : nullptr;
    // Whether a weights object exists is passed separately from its array, so an object without
    // weights can be told from no object at all.
    selectMorphWeights(block, targets.targetCount, weights != nullptr, weights ? weights->weights() : nullptr,
                       weights ? weights->weightCount() : 0, targets.weightIndex, parameter);
    return s_morph.remember(pass, instance, context, entry, block);
}

} // namespace ZEMA
