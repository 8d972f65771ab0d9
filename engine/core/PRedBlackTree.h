// Intrusive red-black tree. Records embed a node (followed by its key) and the tree links them
// without allocating. Three key kinds exist, each with its own insert and find:
//   identity  - an unsigned 32-bit number (the database registry);
//   address   - the address of something (link-request trees);
//   name      - {hash, text}, ordered by hash first and then byte by byte (object and class names).
// One tree holds nodes of one key kind only.
#pragma once

#include <cstdint>

#include "PResult.h"

namespace ZEMA {

// The colour lives in bit 0 of the parent word; nodes are pointer-aligned so that bit is free.
// A node that is in no tree has a null parent word (zero-initialised) or points to itself (removed).
struct PRedBlackTreeNode {
    PRedBlackTreeNode* left = nullptr;
    PRedBlackTreeNode* right = nullptr;
    uintptr_t parentAndColour = 0;

    static constexpr uintptr_t BLACK = 1;

    PRedBlackTreeNode* parent() const { return reinterpret_cast<PRedBlackTreeNode*>(parentAndColour & ~BLACK); }
    bool isBlack() const { return (parentAndColour & BLACK) != 0; }
    bool isRed() const { return !isBlack(); }
    bool isLinked() const { const PRedBlackTreeNode* p = parent(); return p != nullptr && p != this; }
    // Marks the node as being in no tree: every link points to the node itself.
    void linkToSelf() { left = right = this; parentAndColour = reinterpret_cast<uintptr_t>(this); }
};

struct PRedBlackTreeIdNode : PRedBlackTreeNode {
    uint32_t id = 0;
};

struct PRedBlackTreeAddressNode : PRedBlackTreeNode {
    const void* address = nullptr;
};

struct PRedBlackTreeNameNode : PRedBlackTreeNode {
    uint32_t hash = 0;
    const char* name = nullptr;
};

class PRedBlackTree {
public:
    // An all-zero tree is a valid empty tree, so trees in static storage need no constructor run.
    constexpr PRedBlackTree() = default;
    PRedBlackTree(const PRedBlackTree&) = delete;
    PRedBlackTree& operator=(const PRedBlackTree&) = delete;

    // Forgets every node without touching them.
    void initialize() { m_header.left = nullptr; }

    // 0, or P_ERR_NAME_EXISTS when an equal key is present (the node is then left as it was).
    PResult insert(PRedBlackTreeIdNode* node);
    PResult insert(PRedBlackTreeAddressNode* node);
    PResult insert(PRedBlackTreeNameNode* node);   // uses node->hash and node->name

    PRedBlackTreeIdNode* find(uint32_t id) const;
    PRedBlackTreeAddressNode* find(const void* address) const;
    PRedBlackTreeNameNode* find(uint32_t hash, const char* name) const;

    // Restores the red-black properties after `node` was linked in as a red leaf.
    void rebalanceAfterInsert(PRedBlackTreeNode* node);

    // Unlinks the node; a node that is in no tree is left alone. The node ends linked to itself.
    void remove(PRedBlackTreeNode* node);

    PRedBlackTreeNode* first() const;
    PRedBlackTreeNode* next(const PRedBlackTreeNode* node) const;   // in-order successor or null
    PRedBlackTreeNode* root() const { return m_header.left; }
    bool isEmpty() const { return m_header.left == nullptr; }
    uint32_t count() const;

    // Removes every node, one at a time; nothing is freed.
    void clear();

    // Compares name keys: hash first (unsigned), then the texts byte by byte (null reads as "").
    static int compareNames(uint32_t hashA, const char* nameA, uint32_t hashB, const char* nameB);

private:
    template <typename Compare>
    PResult insertWith(PRedBlackTreeNode* node, Compare compare);
    template <typename Compare>
    PRedBlackTreeNode* findWith(Compare compare) const;

    void replaceChild(PRedBlackTreeNode* parent, PRedBlackTreeNode* oldChild, PRedBlackTreeNode* newChild);
    static constexpr int LEFT = 0;
    static constexpr int RIGHT = 1;
    void rotate(PRedBlackTreeNode* node, int side);
    void rebalanceAfterRemove(PRedBlackTreeNode* node, PRedBlackTreeNode* parent);

    // The root hangs off header.left and its parent is the header, so every linked node has a
    // parent; the header's other fields are unused.
    PRedBlackTreeNode m_header;
};

} // namespace ZEMA
