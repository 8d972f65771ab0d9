// Cloning handlers for object trees. While a tree is cloned, links to objects that will themselves
// be cloned are queued; once everything is cloned they are pointed at the clones, and links to
// objects outside the tree at the original targets.
#pragma once

#include <cstdint>

#include "engine/core/PLink.h"
#include "engine/core/PRedBlackTree.h"

namespace ZEMA {

class PDatabaseClone : public PLinkHandler {
public:
    PDatabaseClone(PDatabase* source, PDatabase* target) : m_source(source), m_target(target) {}
    // Deletes the queued links and the clone records.
    ~PDatabaseClone() override;
    PDatabaseClone(const PDatabaseClone&) = delete;
    PDatabaseClone& operator=(const PDatabaseClone&) = delete;

    // A target in the source database whose class is to be cloned: queued (13 when no request can
    // be made); otherwise linked directly.
    PResult handleLink(PObject* object, PObject* target, PLinkProxyBase& proxy) override;
    // Remembers source -> clone, in order; 13 when no record can be had.
    PResult recordClone(PObject* source, PObject* clone) override;
    // The clone already made of the object, or a new one made with this handler.
    PObject* clone(PObject* object, PDatabase* database, PResult* result) override;
    // Whether objects of the class are cloned along rather than linked to.
    virtual bool shouldClone(const PTypeRecord* type) const = 0;

    // Points every queued link at the clone of its target, at a new clone when the target is to be
    // cloned and has not been, or at the target itself; then serves outstanding link requests and
    // calls onLinksResolved on every clone in the order they were recorded. The first failure.
    PResult resolvePendingLinks();

    // The recorded clone of an object, or null.
    PObject* findClone(const PObject* source) const;

    PDatabase* sourceDatabase() const { return m_source; }
    PDatabase* targetDatabase() const { return m_target; }

private:
    struct Record {
        PRedBlackTreeAddressNode node;   // keyed by the source object
        Record* next;
        PObject* clone;
    };

    PDatabase* m_source;
    PDatabase* m_target;
    PCloneLinkRequestBase* m_pending = nullptr;
    Record* m_first = nullptr;
    Record* m_last = nullptr;
    PRedBlackTree m_bySource;
};

// Clones node trees: while the clone-scenes flag is set, every node class is cloned along.
class PSceneCloner : public PDatabaseClone {
public:
    using PDatabaseClone::PDatabaseClone;
    bool shouldClone(const PTypeRecord* type) const override;
    void setCloneScenes(bool flag) { m_cloneScenes = flag; }

private:
    bool m_cloneScenes = false;
};

} // namespace ZEMA
