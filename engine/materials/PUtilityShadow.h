// The shadow utility: what a shadow-map renderer needs from the engine, the passes themselves being
// the application's. It offers
//   - shadow render and skin nodes, which draw like render and skin nodes but, while a shadow light
//     is set, cull themselves against the volume from which they could cast a shadow into the view;
//   - node mappings that copy a render or skin node into such a shadow node named "<node>-shadow";
//   - the current shadow light, published to shaders as the global parameters
//     "ZEMAShadowLightColor" and "ZEMAShadowLightWorldPosition" and the per-draw source
//     "ZEMAShadowLightPosition" (the light in the drawn node's object space);
//   - seven named layers that scenes and shader groups use to mark shadow passes and objects.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/core/PEngine.h"
#include "engine/core/PMatrix4.h"
#include "engine/core/PTypeRecord.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PSkinNode.h"
#include "PShaderParameter.h"

namespace ZEMA {

class PLayer;
class PLightNode;
class PShaderParameterObject;

// Up to twelve planes (four rows of each of three matrices: plane k of a matrix is its row k); a
// point is inside a plane when a x + b y + c z + d >= 0.
struct PShadowCasterVolume {
    PMatrix4 planes[3];
    uint32_t matrixCount = 0;   // 0, 2 or 3; 0: no planes
    PMatrix4 viewProjection;
    PVector4 lightVector;

    // Non-zero when the box (under the world matrix) cannot cast a shadow into the view.
    int32_t isOutside(const PVector3& boundsMin, const PVector3& boundsMax, const PMatrix4& world) const;
    // Bit 8k set when the point lies on the negative side of plane k of the matrix.
    static uint32_t cornerPlaneBits(const PMatrix4& planes, const PVector4& point);
};

// The AND of the clip codes of the box's corners under a full 4 x 4 matrix (its translation column
// may have w = 0).
uint32_t computeBoxClipCodeProjective(const PVector3& boundsMin, const PVector3& boundsMax, const PMatrix4& matrix);
// Planes as (a, b, c, d): through p with normal n (not normalised); through p spanned by u and v;
// through three points.
PVector4 makePlaneFromNormal(const PVector3& n, const PVector3& p);
PVector4 makePlaneFromVectors(const PVector3& u, const PVector3& v, const PVector3& p);
PVector4 makePlaneFromPoints(const PVector3& p0, const PVector3& p1, const PVector3& p2);

// What both shadow nodes do: while a shadow light is set they draw only when they can cast a shadow
// into the view; without one, nodes whose instances use layers other than "ShadowCasting" test
// the view and the others keep their visited flag as it was.
uint64_t shadowNodeLayerMask(const PRenderInstance* instances);
void updateShadowNodeVisited(PVisibleRenderNode* node, uint64_t layerMask, PVisibleTraversal* traversal);

template <class Base>
class PShadowNodeOf : public Base {
public:
    PShadowNodeOf(PDatabase* database, const char* name) : Base(database, name) {}

    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override
    {
        return isVisible(traversal) ? this->queueInstances(context, traversal) : context;
    }
    bool isVisible(PVisibleTraversal* traversal) override
    {
        if constexpr (std::is_base_of_v<PSkinNode, Base>)
            if (this->updateBounds)
                this->updateJoints();
        updateShadowNodeVisited(this, layerMask, traversal);
        return this->visited && this->enabled;
    }
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override
    {
        this->visited = 1;
        return this->queueInstances(context, traversal);
    }
    using PVisibleRenderNode::addRenderInstance;
    PResult removeRenderInstance(PRenderInstance* instance) override
    {
        const PResult result = Base::removeRenderInstance(instance);
        updateLayerMask();
        return result;
    }
    PResult addRenderInstance(PRenderInstance* instance, PRenderInstance** list) override
    {
        const PResult result = Base::addRenderInstance(instance, list);
        updateLayerMask();
        return result;
    }
    void setRenderInstanceList(PRenderInstance* head) override
    {
        Base::setRenderInstanceList(head);
        updateLayerMask();
    }
    // The layers of the node's instances, without "ShadowCasting" when they carry all of it.
    void updateLayerMask() { layerMask = shadowNodeLayerMask(this->renderInstances); }

    uint64_t layerMask = 0;
};

class PShadowRenderNode : public PShadowNodeOf<PVisibleRenderNode> {
    ZEMA_DECLARE_TYPE()
public:
    PShadowRenderNode(PDatabase* database, const char* name) : PShadowNodeOf(database, name) {}
};

class PShadowSkinNode : public PShadowNodeOf<PSkinNode> {
    ZEMA_DECLARE_TYPE()
public:
    PShadowSkinNode(PDatabase* database, const char* name) : PShadowNodeOf(database, name) {}
};

class PUtilityShadow : public PUtility {
public:
    static constexpr uint32_t UTILITY_PRIORITY = 255;

    // Turns a node of one class into a shadow node of another.
    class PShadowNodeMapping {
    public:
        PShadowNodeMapping(const PTypeRecord* sourceClass, const PTypeRecord* shadowClass)
            : sourceClass(sourceClass), shadowClass(shadowClass) {}
        virtual ~PShadowNodeMapping() = default;
        // A shadow copy of the node ("<name>-shadow", made unique) with its transform, bounds and
        // node data but no children or render instances; null when it cannot be made (the source
        // is left as it was).
        virtual PVisibleRenderNode* createShadowNode(PVisibleRenderNode* node);

        PShadowNodeMapping* next = nullptr;
        const PTypeRecord* sourceClass;
        const PTypeRecord* shadowClass;
    };
    template <class Source, class Shadow>
    class PShadowNodeMappingBasic : public PShadowNodeMapping {
    public:
        PShadowNodeMappingBasic() : PShadowNodeMapping(&Source::s_typeRecord, &Shadow::s_typeRecord) {}
    };

    // The light in the object space of the node being drawn.
    class PShadowLightPositionParameterSource : public PShaderParameterSource {
    public:
        PResult getValue(PRenderInterface* renderInterface, PShaderProgramCodeBinding* binding, PRenderInstance* instance,
                         uint32_t codeParameterIndex, uint32_t passIndex) override;
    };

    PUtilityShadow();
    static PUtilityShadow& instance();
    // Classes, mappings, the parameter source and the two global parameters; the light cleared.
    // 14 without an internal database.
    PResult initialize() override;
    // The classes leave the registry; the global parameters and the source are unregistered (their
    // objects go with the internal database).
    PResult terminate() override;

    // 5 for a source class that is not a visible render node class, 18 for a mapping listed
    // already or a second one for the same source class.
    static PResult registerNodeMapping(PShadowNodeMapping* mapping);
    // The mapping for the node's class, or null.
    static PShadowNodeMapping* findNodeMapping(const PTypeRecord* sourceClass);
    static PShadowNodeMapping* renderNodeMapping();
    static PShadowNodeMapping* skinNodeMapping();

    // Sets (or with null clears) the shadow light; with buildPlanes the caster volume is built
    // for the camera's view-projection, else the box-and-extrusion test is used. Publishes colour
    // and light vector to the global parameters.
    static void setShadowLight(PLightNode* light, const PMatrix4& viewProjection, bool buildPlanes);
    static void buildCasterVolume(PShadowCasterVolume* volume, const PMatrix4& viewProjection, const PLightNode* light);

    static PLightNode* currentLight();
    static const PShadowCasterVolume& casterVolume();
    static const PVector4& lightColor();
    static const PVector4& lightVector();
    static PShaderParameterObject* colorParameter();
    static PShaderParameterObject* worldPositionParameter();
    // The layer "ShadowCasting".
    static const PLayer& shadowCastingLayer();

private:
    PShadowLightPositionParameterSource m_source;
};

} // namespace ZEMA
