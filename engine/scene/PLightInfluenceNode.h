// Light-influence nodes change the set of lights their subtree is lit with: they replace the
// inherited set with their own lights, add their lights to it, or subtract them from it, according
// to a named behaviour ("Replace", "Add", "Subtract").
#pragma once

#include <cstdint>

#include "PNode.h"

namespace ZEMA {

class PLightNode;
class PLightInfluenceNode;

namespace Attr {
extern int32_t LIGHTINFLUENCENODE_lightCount, LIGHTINFLUENCENODE_behavior;
}

// Fills the light set of `context` (a fresh clone of `inherited`) from the node's influences.
using PInfluenceFunction = void (*)(PTraversalContext* context, PTraversalContext* inherited,
                                    PLightInfluenceNode* node);

struct PInfluenceBehavior {
    const char* name;
    PInfluenceBehavior* next;
    PInfluenceFunction apply;
};

// Enters a behaviour at the front of the process-wide list unless one of that name is there.
void registerInfluenceBehavior(PInfluenceBehavior* behavior);
// The behaviour of exactly that name, or null (also for null).
PInfluenceBehavior* findInfluenceBehavior(const char* name);

class PLightInfluenceNode : public PNode {
    ZEMA_DECLARE_TYPE()
public:
    struct Influence {
        Influence* next;
        PLightNode* light;   // a link
    };

    PLightInfluenceNode(PDatabase* database, const char* name);
    // Releases the influence links and frees the entries.
    ~PLightInfluenceNode() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    // All three apply the behaviour: the children's context is a clone of `context` with the
    // behaviour's light set. The context itself passes unchanged when it is null, the node has no
    // behaviour or is disabled; null when no clone can be had.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;
    PTraversalContext* getChildContext(PTraversalContext* context, uintptr_t argument) override;
    bool isVisible(PVisibleTraversal* traversal) override;
    bool isRenderable() override;

    // Appends an influence linked to `light` (13 without memory).
    PResult addInfluence(PLightNode* light);
    // Appends an empty entry at the tail; null without memory.
    Influence* appendInfluence();
    uint32_t influenceCount() const;

    Influence* influences = nullptr;
    PInfluenceBehavior* behavior;

private:
    PTraversalContext* applyBehavior(PTraversalContext* context);
    void freeInfluences();
};

} // namespace ZEMA
