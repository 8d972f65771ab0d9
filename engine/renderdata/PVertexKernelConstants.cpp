// Constant blocks of the vertex kernels: screen and world matrices, joint palettes and the
// four-light blocks, each built once per pass and node from the frame scratch.
#include "PVertexKernel.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/PMemory.h"
#include "engine/renderdata/PVertexKernelNode.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightNode.h"

namespace ZEMA {

namespace {

const PMatrix4 IDENTITY = {{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, 1.0f}};
// Largest finite float, marking a free slot in the light search. The test there is strict, so a
// light at this distance or at infinity is never selected.
constexpr float FAR_AWAY = 3.4028235e38f;

// Fills one palette entry. With both matrices present, a vertex goes through the inverse bind
// matrix first and the joint matrix second; a missing factor drops out of the product and leaves
// the other one alone.
void setJointMatrix(PJointBlock* out, uint32_t k, const PMatrix4* joint, const PMatrix4* inverseBind,
                    uint32_t inverseBindCount)
{
    const PMatrix4& left = joint ? *joint : IDENTITY;
    if (inverseBind && k < inverseBindCount)
        out->matrices[k].multiplyAffine(left, inverseBind[k]);
    else
        out->matrices[k].copyAffine(left);
}

// The world position of a light (four floats, the translation column of its world matrix).
PVector4 lightPosition(const PLightNode* light)
{
    // The fourth component is kept because buildLightBlock transforms positions as 4-vectors: with
    // w = 1 the translation of the target space is applied in full, with w = 0 it would vanish.
    const float* m = light->worldMatrix.m;
    return PVector4{m[12], m[13], m[14], m[15]};
}

} // namespace

// ---- builders ---------------------------------------------------------------------------------

void buildScreenMatrix(PMatrix4* out, const PMatrix4& viewProjection, const PMatrix4& world)
{
    out->multiply(viewProjection, world);
}

// The caller must supply PJointBlock::bytesFor(jointCount) bytes, since the writes run past the
// declared one-element array. Two joints need 16 + 64 * 3 = 208 bytes. A null jointMatrices makes
// every joint matrix the identity, leaving just the inverse bind matrices.
void buildJointBlock(PJointBlock* out, uint32_t jointCount, const PMatrix4* const* jointMatrices,
                     const PMatrix4* inverseBind, uint32_t inverseBindCount)
{
    out->jointCount = jointCount;
    out->reserved[0] = out->reserved[1] = out->reserved[2] = 0;
    for (uint32_t k = 0; k < jointCount; ++k)
        setJointMatrix(out, k, jointMatrices ? jointMatrices[k] : nullptr, inverseBind, inverseBindCount);
    // Written for an empty palette too: with jointCount 0 this is matrices[0], and every joint
    // index falls back to it.
    out->matrices[jointCount] = IDENTITY;
}

// Keeps a sorted list of the best four while walking the lights once. Entries of selected at or
// past the returned count are not written, so callers must stop at that count.
uint32_t selectNearestLights(const PVector4* positions, uint32_t count, const PVector4& point, uint32_t selected[4])
{
    // No distances are computed here, so the order is list order and even a light with a NaN
    // position is returned.
    if (count <= 4) {
        for (uint32_t i = 0; i < count; ++i)
            selected[i] = i;
        return count;
    }
    float distance[4] = {FAR_AWAY, FAR_AWAY, FAR_AWAY, FAR_AWAY};
    // -1 marks a slot no light has taken yet.
    int32_t index[4] = {-1, -1, -1, -1};
    for (uint32_t i = 0; i < count; ++i) {
        const float dx = positions[i].x - point.x, dy = positions[i].y - point.y, dz = positions[i].z - point.z;
        const float d = dz * dz + (dy * dy + dx * dx);
        int slot = 0;
        // Squared distances 9, 4, 16, 4, 1 for lights 0 to 4: the first four give the order 1, 3,
        // 0, 2, with light 3 behind light 1 on the tie. Light 4 then enters at slot 0, light 2
        // drops out, and the result is 4, 1, 3, 0.
        while (slot < 4 && !(d < distance[slot]))   // equal distances go after; NaN never enters
            ++slot;
        if (slot == 4)
            continue;
        // Runs from the back so that each entry is copied before it is overwritten; the farthest
        // of the four falls off the end.
        for (int move = 3; move > slot; --move) {
            distance[move] = distance[move - 1];
            index[move] = index[move - 1];
        }
        distance[slot] = d;
        index[slot] = static_cast<int32_t>(i);
    }
    // Fewer than four can come out even of a long list, because lights with NaN or infinite
    // distances never take a slot.
    uint32_t chosen = 0;
    for (int slot = 0; slot < 4; ++slot)
        if (index[slot] >= 0)
            selected[chosen++] = static_cast<uint32_t>(index[slot]);
    return chosen;
}

void buildLightBlock(PLightBlock* out, const PVector4* positions, const PVector4* colors, const uint32_t* selected,
                     uint32_t selectedCount, const PMatrix4* toSpace)
{
    // Lanes without a light must have colour 0 so that they add nothing to the lighting sum; the
    // loop below fills just the chosen lanes.
    std::memset(out, 0, sizeof(*out));
    for (uint32_t l = 0; l < selectedCount && l < 4; ++l) {
        PVector4 p = positions[selected[l]];
        if (toSpace) {
            // The copy keeps source and destination of the transform apart. Afterwards x, y and z
            // are stored as they are, with no division by w.
            const PVector4 world = p;
            matrixTransformVector(toSpace, &p, &world);
        }
        out->x[l] = p.x;
        out->y[l] = p.y;
        out->z[l] = p.z;
        const PVector4& c = colors[selected[l]];
        out->color[l][0] = c.x;
        out->color[l][1] = c.y;
        out->color[l][2] = c.z;
        out->color[l][3] = c.w;
    }
}

// Works in place and includes alpha, so a second call on the same block would multiply the
// material in twice. Unused lanes stay 0 for finite material colours.
void applyMaterialColor(PLightBlock* block, const float materialColor[4])
{
    for (auto& colour : block->color)
        for (int c = 0; c < 4; ++c)
            colour[c] *= materialColor[c];
}

// One point stands for the whole node, so all its vertices share the same four lights. Bounds (-1,
// 0, 2) to (3, 4, 2) give the local centre (1, 2, 2), which is then moved to world space.
PVector4 lightSelectionPoint(const PMatrix4& world, const PVector3& boundsMin, const PVector3& boundsMax)
{
    const PVector3 centre{(boundsMin.x + boundsMax.x) * 0.5f, (boundsMin.y + boundsMax.y) * 0.5f,
                          (boundsMin.z + boundsMax.z) * 0.5f};
    return world.transformPoint4(centre);
}

// ---- constants functions ------------------------------------------------------------------------

namespace {

// The block a constants function handed out last and what it was built for.
struct KeptBlock {
    // Needed besides the keys: a fresh entry has pass 0 and null pointers, which a real request
    // could match.
    bool valid = false;
    uint32_t pass = 0;
    // Node and context are compared by address alone. A matrix or light changed behind the same
    // address within one pass is not noticed, and the earlier block is returned.
    const void* node = nullptr;
    const void* context = nullptr;
    // Points into the frame scratch and is not owned, so it must be forgotten before that memory
    // is reused.
    const void* block = nullptr;
    uint32_t size = 0;

    // Null means the block has to be built; sizeOut is then left untouched.
    const void* reuse(uint32_t p, const void* n, const void* c, uint32_t* sizeOut) const
    {
        if (!valid || pass != p || node != n || context != c)
            return nullptr;
        *sizeOut = size;
        return block;
    }
    // A null block from a failed allocation is passed on with size 0 and leaves the entry invalid,
    // so the next call tries again.
    const void* keep(uint32_t p, const void* n, const void* c, const void* b, uint32_t s, uint32_t* sizeOut)
    {
        valid = b != nullptr;
        pass = p;
        node = n;
        context = c;
        block = b;
        size = b ? s : 0;
        *sizeOut = size;
        return b;
    }
};

// One entry per kind of block, holding just the latest node: requests for nodes A, B, A build
// three times. These are shared and unlocked, hence the one-thread rule. The material variants use
// the two light entries as well.
KeptBlock s_screen, s_viewProjection, s_world, s_worldJoints, s_localJoints, s_worldLights, s_objectLights;

const PMatrix4& viewProjectionOf(const PCameraNode* context)
{
    return context ? context->viewProjectionMatrix : IDENTITY;
}

// A block of one matrix from the scratch.
const void* matrixBlock(const PMatrix4& value, uint32_t* size)
{
    // On failure the size is still set here, but the callers hand the null block to keep(), which
    // then overwrites the size with 0.
    PMatrix4* block = static_cast<PMatrix4*>(allocateScratch(sizeof(PMatrix4)));
    if (block)
        *block = value;
    *size = sizeof(PMatrix4);
    return block;
}

// A failed description is replaced by a default node, so nothing half filled reaches the builders.
PVertexKernelNode describe(PModifierNetworkInstance* instance)
{
    PVertexKernelNode node;
    if (!instance || !describeKernelNode(instance, &node))
        node = PVertexKernelNode{};
    return node;
}

// The world flag is not part of the key, so the world and local variants must each pass their own
// entry. The context key is null because joint palettes do not depend on the camera.
const void* jointConstants(KeptBlock& kept, bool world, uint32_t pass, PModifierNetworkInstance* instance,
                           uint32_t* size)
{
    const PVertexKernelNode node = describe(instance);
    if (const void* block = kept.reuse(pass, node.identity, nullptr, size))
        return block;
    const uint32_t bytes = PJointBlock::bytesFor(node.jointCount);
    PJointBlock* block = static_cast<PJointBlock*>(allocateScratch(bytes));
    // Temporary pointer list for buildJointBlock. The extra element keeps the request above zero
    // bytes for a node without joints.
    const PMatrix4** joints =
        static_cast<const PMatrix4**>(allocateScratch(sizeof(PMatrix4*) * (node.jointCount + 1)));
    if (block && joints) {
        // World palettes take each joint node's world matrix, local ones the node's own palette;
        // in both cases the inverse bind matrices are multiplied in afterwards.
        for (uint32_t k = 0; k < node.jointCount; ++k) {
            if (world)
                joints[k] = node.joints && node.joints[k] ? &node.joints[k]->worldMatrix : nullptr;
            else
                joints[k] = node.palette ? &node.palette[k] : nullptr;
        }
        buildJointBlock(block, node.jointCount, joints, node.inverseBind, node.inverseBindCount);
    } else {
        block = nullptr;
    }
    return kept.keep(pass, node.identity, nullptr, block, bytes, size);
}

// Fills `out` with the node's four chosen lights, in world or object space.
void fillLightBlock(PLightBlock* out, const PVertexKernelNode& node, bool objectSpace)
{
    // Cleared before the early returns, so a node without lights or without a world matrix yields
    // a valid block that adds no light.
    std::memset(out, 0, sizeof(*out));
    if (!node.world || node.lightCount == 0 || !node.lights)
        return;
    // One allocation holds both arrays: for six lights it has twelve vectors, with the colours
    // starting at index 6.
    PVector4* positions = static_cast<PVector4*>(allocateScratch(2 * sizeof(PVector4) * node.lightCount));
    if (!positions)
        return;
    PVector4* colors = positions + node.lightCount;
    for (uint32_t i = 0; i < node.lightCount; ++i) {
        positions[i] = lightPosition(node.lights[i]);
        colors[i] = node.lights[i]->color;
    }
    uint32_t selected[4];
    // Selection takes place in world space for both variants, so they choose the same lights; the
    // chosen positions are converted to object space only afterwards.
    const uint32_t chosen = selectNearestLights(
        positions, node.lightCount, lightSelectionPoint(*node.world, node.boundsMin, node.boundsMax), selected);
    buildLightBlock(out, positions, colors, selected, chosen, objectSpace ? node.inverseWorld : nullptr);
}

// Like jointConstants, this relies on a separate entry for each space, because objectSpace is not
// in the key.
const void* lightConstants(KeptBlock& kept, bool objectSpace, uint32_t pass, PModifierNetworkInstance* instance,
                           uint32_t* size)
{
    const PVertexKernelNode node = describe(instance);
    if (const void* block = kept.reuse(pass, node.identity, nullptr, size))
        return block;
    PLightBlock* block = static_cast<PLightBlock*>(allocateScratch(sizeof(PLightBlock)));
    if (block)
        fillLightBlock(block, node, objectSpace);
    return kept.keep(pass, node.identity, nullptr, block, sizeof(PLightBlock), size);
}

// The plain block's lights with every colour multiplied by the instance's "color" parameter; a new
// block on every call, since the parameter may change between instances under one node.
const void* materialLightConstants(KeptBlock& kept, bool objectSpace, uint32_t pass,
                                   PModifierNetworkInstance* instance, uint32_t* size)
{
    uint32_t plainSize = 0;
    const PLightBlock* plain =
        static_cast<const PLightBlock*>(lightConstants(kept, objectSpace, pass, instance, &plainSize));
    *size = sizeof(PLightBlock);
    if (!plain)
        return nullptr;
    // The colours go into a copy because the kept block is shared with later calls. Multiplying a
    // colour of 1 by 0.5 in place would give 0.5 on the first call and 0.25 on the second.
    PLightBlock* block = static_cast<PLightBlock*>(allocateScratch(sizeof(PLightBlock)));
    if (!block)
        return nullptr;
    *block = *plain;
    // Without a colour parameter the copy keeps the plain light colours.
    const float* colour = instance ? kernelParameterFloats(instance, P_MODIFIER_USER_DATA_COLOR.name) : nullptr;
    if (colour)
        applyMaterialColor(block, colour);
    return block;
}

} // namespace

const void* screenMatrixConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                  uint32_t* size)
{
    // The node is described before the lookup because its identity is part of the key; a hit saves
    // the matrix product and the scratch, not this step.
    const PVertexKernelNode node = describe(instance);
    if (const void* block = s_screen.reuse(pass, node.identity, context, size))
        return block;
    PMatrix4 screen;
    // With neither camera nor world matrix the result is the identity, and positions pass through
    // unchanged.
    buildScreenMatrix(&screen, viewProjectionOf(context), node.world ? *node.world : IDENTITY);
    return s_screen.keep(pass, node.identity, context, matrixBlock(screen, size), sizeof(PMatrix4), size);
}

// Leaves out the world matrix, so it suits positions that are already in world space.
const void* viewProjectionConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                    uint32_t* size)
{
    const PVertexKernelNode node = describe(instance);
    if (const void* block = s_viewProjection.reuse(pass, node.identity, context, size))
        return block;
    return s_viewProjection.keep(pass, node.identity, context, matrixBlock(viewProjectionOf(context), size),
                                 sizeof(PMatrix4), size);
}

const void* worldMatrixConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode*, uint32_t* size)
{
    const PVertexKernelNode node = describe(instance);
    if (const void* block = s_world.reuse(pass, node.identity, nullptr, size))
        return block;
    return s_world.keep(pass, node.identity, nullptr, matrixBlock(node.world ? *node.world : IDENTITY, size),
                        sizeof(PMatrix4), size);
}

const void* worldJointConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode*, uint32_t* size)
{
    return jointConstants(s_worldJoints, true, pass, instance, size);
}

const void* localJointConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode*, uint32_t* size)
{
    return jointConstants(s_localJoints, false, pass, instance, size);
}

const void* worldLightConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode*, uint32_t* size)
{
    return lightConstants(s_worldLights, false, pass, instance, size);
}

const void* objectLightConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode*, uint32_t* size)
{
    return lightConstants(s_objectLights, true, pass, instance, size);
}

// Shares its entry with worldLightConstants, so whichever runs first for a node and pass does the
// light selection for both.
const void* worldMaterialLightConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode*,
                                        uint32_t* size)
{
    return materialLightConstants(s_worldLights, false, pass, instance, size);
}

const void* objectMaterialLightConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode*,
                                         uint32_t* size)
{
    return materialLightConstants(s_objectLights, true, pass, instance, size);
}

// Must run whenever the scratch is reused; otherwise a request with the same pass and node would
// get a pointer to overwritten memory. A newly added kept entry has to join this list.
void resetVertexKernelConstants()
{
    for (KeptBlock* kept : {&s_screen, &s_viewProjection, &s_world, &s_worldJoints, &s_localJoints, &s_worldLights,
                            &s_objectLights})
        *kept = KeptBlock{};
}

} // namespace ZEMA
