// The top of a scene tree. It lists every light node below it and hands the enabled ones to its
// children as their traversal context.
#pragma once

#include <cstdint>

#include "engine/core/PContainers.h"
#include "PNode.h"

namespace ZEMA {

class PLightNode;

class PRootNode : public PNode {
    ZEMA_DECLARE_TYPE()
public:
    PRootNode(PDatabase* database, const char* name);
    // A root without parent first leaves its database's update list; the light list is freed.
    ~PRootNode() override;

    PResult read(PParser* parser) override;
    // A context like the given one whose lights are the listed lights that are enabled, in list
    // order, each with its world matrix brought up to date; null for a null context.
    PTraversalContext* getChildContext(PTraversalContext* context, uintptr_t argument) override;
    // Lists (unlists) every light of the attached (detached) subtree.
    void onChildAdded(PNode* parent, PNode* child) override;
    void onChildRemoved(PNode* parent, PNode* child) override;

    // 5 when the light is listed already, 13 without memory.
    PResult addLight(PLightNode* light);
    // 5 when it is not listed.
    PResult removeLight(PLightNode* light);
    uint32_t lightCount() const;
    // The listed lights in order (for tests and tools); writes at most `capacity`, returns the count.
    uint32_t getLights(PLightNode** out, uint32_t capacity) const;

private:
    struct LightEntry {
        PListLink link;
        PLightNode* light;
    };
    LightEntry* findLight(const PLightNode* light) const;
    // Calls fn(this, light) for every light of the subtree, parent before children.
    void forEachLight(PNode* subtree, PResult (PRootNode::*fn)(PLightNode*));

    PListLink m_lights;
};

} // namespace ZEMA
