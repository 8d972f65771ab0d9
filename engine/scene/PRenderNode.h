// Render nodes: the nodes that draw. Each holds a list of render instances and, when a render walk
// reaches it, hands the list to the walk for queueing. A visible render node always draws when
// enabled; a render node first tests its box against the view; a texture render node draws only
// once its texture has device data.
//
// Render instances are objects of the materials library; nodes use them only through their
// virtual operations and the list fields, and recognise them by class name.
#pragma once

#include <cstdint>

#include "PNode.h"

namespace ZEMA {

class PRenderInstance;
class PTexture;

class PVisibleRenderNode : public PNode {
    ZEMA_DECLARE_TYPE()
public:
    PVisibleRenderNode(PDatabase* database, const char* name);
    // Deletes every render instance, then the node.
    ~PVisibleRenderNode() override;

    // The node part, then every following render-instance element (added at the front, so the list
    // ends up in reverse file order).
    PResult read(PParser* parser) override;
    // The node part, then each instance in list order.
    PResult write(PParser* parser) override;
    // The node part, then a clone of each instance added to the clone (in reverse order).
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    // The node's own links, then each instance's.
    PResult releaseLinkRequests() override;

    // Queues the instances once per walk while enabled and records the light context.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    bool isVisible(PVisibleTraversal* traversal) override;
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;
    bool isRenderable() override;

    // ---- instance list (slots 19 to 24) -------------------------------------------------------------
    // Unlinks the instance and clears its node and owner links; 19 when it is not listed.
    virtual PResult removeRenderInstance(PRenderInstance* instance);
    // Empties the list without deleting anything; the instances forget the node.
    virtual PResult forgetRenderInstances();
    // Releases the links of the first instance and deletes it, until the list is empty.
    virtual PResult deleteRenderInstances();
    // Within one database: hands every instance to `node`, in front of its own list.
    virtual PResult moveRenderInstancesTo(PVisibleRenderNode* node);
    // 5 when the instance belongs to another node, would own the node (its owner chain), or lives
    // in another database; an instance already listed here stays as it is (0). Otherwise the node
    // owns it and puts it at the front of the list.
    virtual PResult addRenderInstance(PRenderInstance* instance, PRenderInstance** list);
    virtual void setRenderInstanceList(PRenderInstance* head);

    PResult addRenderInstance(PRenderInstance* instance) { return addRenderInstance(instance, &renderInstances); }
    uint32_t renderInstanceCount() const;

    // The descriptor of "RENDERINSTANCE" (null until that class is registered).
    static const PTypeRecord* renderInstanceClass();

    PRenderInstance* renderInstances = nullptr;
    PTraversalContext* lightContext = nullptr;   // the context the node was last queued with
    int32_t lastQueuedStamp = -1;

protected:
    PTraversalContext* queueInstances(PTraversalContext* context, PVisibleTraversal* traversal);
};

class PRenderNode : public PVisibleRenderNode {
    ZEMA_DECLARE_TYPE()
public:
    using PVisibleRenderNode::PVisibleRenderNode;

    // Queues only when the box is at least partly inside the view.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    bool isVisible(PVisibleTraversal* traversal) override;
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;

protected:
    // The box under the walk's view-projection; true unless it lies outside one plane.
    bool boxInView(PVisibleTraversal* traversal) const;
};

class PTextureRenderNode : public PVisibleRenderNode {
    ZEMA_DECLARE_TYPE()
public:
    using PVisibleRenderNode::PVisibleRenderNode;

    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;

    PTexture* texture = nullptr;   // set by the application
};

} // namespace ZEMA
