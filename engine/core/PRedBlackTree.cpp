/*
 * Descends by a three-way comparison to find or link a node, then restores the colour rules by
 * recolouring and rotating. The typed insert and find overloads wrap their key in a lambda and
 * hand it to one shared descent each, so balancing never looks at a key. The header sentinel is
 * the root's parent, which lets relinking and upward walks treat the root almost like other nodes.
 * Records are linked in place, so they must outlive their membership, and their keys must not
 * change while linked. No lock is taken here.
 */
#include "PRedBlackTree.h"

#include <cstring>

namespace ZEMA {

namespace {

inline void setParent(PRedBlackTreeNode* node, PRedBlackTreeNode* parent)
{
    // Keeps the node's own colour bit, so relinking during a rotation never recolours anything.
    node->parentAndColour = reinterpret_cast<uintptr_t>(parent) | (node->parentAndColour & PRedBlackTreeNode::BLACK);
}

inline void setBlack(PRedBlackTreeNode* node) { node->parentAndColour |= PRedBlackTreeNode::BLACK; }
inline void setRed(PRedBlackTreeNode* node) { node->parentAndColour &= ~PRedBlackTreeNode::BLACK; }
inline void copyColour(PRedBlackTreeNode* to, const PRedBlackTreeNode* from)
{
    to->parentAndColour = (to->parentAndColour & ~PRedBlackTreeNode::BLACK) | (from->parentAndColour & PRedBlackTreeNode::BLACK);
}
// A missing child counts as black.
inline bool isBlackOrNull(const PRedBlackTreeNode* node) { return node == nullptr || node->isBlack(); }

// Returns a reference so that callers can assign the link. Side 0 is left, and 1 - side is the
// opposite one, which lets a single code path serve both mirror images.
inline PRedBlackTreeNode*& child(PRedBlackTreeNode* node, int side) { return side == 0 ? node->left : node->right; }

template <typename T>
inline int compareValues(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

int PRedBlackTree::compareNames(uint32_t hashA, const char* nameA, uint32_t hashB, const char* nameB)
{
    // The hash decides first, so in-order traversal is not alphabetical: "b" with hash 1 comes
    // before "a" with hash 2.
    if (hashA != hashB)
        return hashA < hashB ? -1 : 1;
    // strcmp compares as unsigned char, which is the byte order the tree relies on.
    return std::strcmp(nameA ? nameA : "", nameB ? nameB : "");
}

template <typename Compare>
PResult PRedBlackTree::insertWith(PRedBlackTreeNode* node, Compare compare)
{
    PRedBlackTreeNode* parent = &m_header;
    // Pointing at the link itself, rather than at a node, makes the empty tree an ordinary case:
    // the new node is then stored straight into m_header.left.
    PRedBlackTreeNode** link = &m_header.left;
    while (*link) {
        parent = *link;
        const int order = compare(parent);
        if (order < 0)
            link = &parent->left;
        else if (order > 0)
            link = &parent->right;
        else
            return P_ERR_NAME_EXISTS;
    }
    // Reached only once no equal key was found, so a rejected node keeps its links.
    node->left = nullptr;
    node->right = nullptr;
    node->parentAndColour = reinterpret_cast<uintptr_t>(parent);   // red
    *link = node;
    rebalanceAfterInsert(node);
    return P_OK;
}

template <typename Compare>
PRedBlackTreeNode* PRedBlackTree::findWith(Compare compare) const
{
    PRedBlackTreeNode* node = m_header.left;
    while (node) {
        const int order = compare(node);
        if (order == 0)
            return node;
        // The key sought is the left operand of the comparison, as in insertWith; both descents
        // must agree on this or stored nodes would be missed.
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

PResult PRedBlackTree::insert(PRedBlackTreeIdNode* node)
{
    const uint32_t id = node->id;
    return insertWith(node, [id](const PRedBlackTreeNode* other) {
        return compareValues(id, static_cast<const PRedBlackTreeIdNode*>(other)->id);
    });
}

PResult PRedBlackTree::insert(PRedBlackTreeAddressNode* node)
{
    // Compared as integers, because < on pointers to unrelated objects has no specified order in
    // C++.
    const uintptr_t address = reinterpret_cast<uintptr_t>(node->address);
    return insertWith(node, [address](const PRedBlackTreeNode* other) {
        return compareValues(address, reinterpret_cast<uintptr_t>(static_cast<const PRedBlackTreeAddressNode*>(other)->address));
    });
}

PResult PRedBlackTree::insert(PRedBlackTreeNameNode* node)
{
    const uint32_t hash = node->hash;
    // The node keeps only the pointer, and later comparisons read through it, so the text must
    // stay valid and unchanged while the node is linked.
    const char* name = node->name;
    return insertWith(node, [hash, name](const PRedBlackTreeNode* other) {
        const auto* key = static_cast<const PRedBlackTreeNameNode*>(other);
        return compareNames(hash, name, key->hash, key->name);
    });
}

PRedBlackTreeIdNode* PRedBlackTree::find(uint32_t id) const
{
    return static_cast<PRedBlackTreeIdNode*>(findWith([id](const PRedBlackTreeNode* other) {
        return compareValues(id, static_cast<const PRedBlackTreeIdNode*>(other)->id);
    }));
}

PRedBlackTreeAddressNode* PRedBlackTree::find(const void* address) const
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(address);
    return static_cast<PRedBlackTreeAddressNode*>(findWith([key](const PRedBlackTreeNode* other) {
        return compareValues(key, reinterpret_cast<uintptr_t>(static_cast<const PRedBlackTreeAddressNode*>(other)->address));
    }));
}

PRedBlackTreeNameNode* PRedBlackTree::find(uint32_t hash, const char* name) const
{
    return static_cast<PRedBlackTreeNameNode*>(findWith([hash, name](const PRedBlackTreeNode* other) {
        const auto* key = static_cast<const PRedBlackTreeNameNode*>(other);
        return compareNames(hash, name, key->hash, key->name);
    }));
}

void PRedBlackTree::replaceChild(PRedBlackTreeNode* parent, PRedBlackTreeNode* oldChild, PRedBlackTreeNode* newChild)
{
    // The header is tested first because the root hangs only from its left link. For other
    // parents, oldChild must really be a child, since the right link is overwritten without a
    // check.
    if (parent == &m_header)
        m_header.left = newChild;
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

// Rotates `node` down towards `side` (LEFT: its right child comes up, RIGHT: its left child).
void PRedBlackTree::rotate(PRedBlackTreeNode* node, int side)
{
    // The pivot must exist. Its inner subtree lies between the two keys, so it moves across to
    // node and the in-order sequence is preserved.
    PRedBlackTreeNode* pivot = child(node, 1 - side);
    child(node, 1 - side) = child(pivot, side);
    if (child(pivot, side))
        setParent(child(pivot, side), node);
    PRedBlackTreeNode* parent = node->parent();
    setParent(pivot, parent);
    replaceChild(parent, node, pivot);
    child(pivot, side) = node;
    setParent(node, pivot);
}

void PRedBlackTree::rebalanceAfterInsert(PRedBlackTreeNode* node)
{
    for (;;) {
        PRedBlackTreeNode* parent = node->parent();
        if (parent == &m_header) {
            setBlack(node);
            return;
        }
        if (parent->isBlack())
            return;
        // A red parent is never the root, so the grandparent is a real node.
        PRedBlackTreeNode* grandparent = parent->parent();
        const int side = parent == grandparent->left ? LEFT : RIGHT;
        PRedBlackTreeNode* uncle = child(grandparent, 1 - side);
        // Pushing the grandparent's black down to both children keeps black counts equal, but the
        // grandparent is now red and may clash with its own parent, so the check resumes two
        // levels up.
        if (uncle && uncle->isRed()) {
            setBlack(parent);
            setBlack(uncle);
            setRed(grandparent);
            node = grandparent;
            continue;
        }
        // An inner node is first turned into an outer one. Inserting 10, 30, 20 rotates 20 above
        // 30 here; the final rotation then lifts 20 over 10, leaving black 20 with red children 10
        // and 30.
        if (node == child(parent, 1 - side)) {
            rotate(parent, side);
            parent = node;
        }
        setBlack(parent);
        setRed(grandparent);
        rotate(grandparent, 1 - side);
        return;
    }
}

void PRedBlackTree::remove(PRedBlackTreeNode* node)
{
    // The node must belong to this tree, because the root is recognised by comparing its parent
    // with this tree's header.
    if (!node || !node->isLinked())
        return;

    PRedBlackTreeNode* replacement;         // takes the place of the node that leaves its position
    PRedBlackTreeNode* replacementParent;
    bool removedBlack;

    if (node->left && node->right) {
        // Two children: the in-order successor takes the node's place and colour.
        PRedBlackTreeNode* successor = node->right;
        while (successor->left)
            successor = successor->left;
        replacement = successor->right;
        // The successor will take on the node's colour, so the colour lost is the one at its old
        // position. It must be read before the parent word is overwritten below.
        removedBlack = successor->isBlack();

        successor->left = node->left;
        setParent(node->left, successor);
        if (successor != node->right) {
            replacementParent = successor->parent();
            if (replacement)
                setParent(replacement, replacementParent);
            replacementParent->left = replacement;
            successor->right = node->right;
            setParent(node->right, successor);
        } else {
            // The successor moves up with its right subtree attached, so the gap lies directly
            // beneath it.
            replacementParent = successor;
        }
        PRedBlackTreeNode* parent = node->parent();
        replaceChild(parent, node, successor);
        successor->parentAndColour = node->parentAndColour;   // parent and colour
    } else {
        replacement = node->left ? node->left : node->right;
        replacementParent = node->parent();
        removedBlack = node->isBlack();
        if (replacement)
            setParent(replacement, replacementParent);
        replaceChild(replacementParent, node, replacement);
    }

    // Losing a red node leaves every path's black count unchanged.
    if (removedBlack)
        rebalanceAfterRemove(replacement, replacementParent);
    // Comes last because the old links are read above. It also makes a second remove of the same
    // node do nothing.
    node->linkToSelf();
}

void PRedBlackTree::rebalanceAfterRemove(PRedBlackTreeNode* node, PRedBlackTreeNode* parent)
{
    // `node` carries an extra black; `parent` is tracked separately because node may be null.
    while (node != m_header.left && isBlackOrNull(node)) {
        const int side = node == parent->left ? LEFT : RIGHT;
        // Never null: the side that lost a black node had a greater black count than an empty
        // subtree.
        PRedBlackTreeNode* sibling = child(parent, 1 - side);
        // Rotating a red sibling up gives node a black sibling, which the cases below require.
        if (sibling->isRed()) {
            setBlack(sibling);
            setRed(parent);
            rotate(parent, side);
            sibling = child(parent, 1 - side);
        }
        // Reddening the sibling evens out both sides and moves the deficit to the parent. With
        // black 20, 10 and 30, removing 10 turns 30 red and the loop ends at the root, 20.
        if (isBlackOrNull(sibling->left) && isBlackOrNull(sibling->right)) {
            setRed(sibling);
            node = parent;
            parent = parent->parent();
            continue;
        }
        // The near child must be red here; this rotation puts a red node on the far side for the
        // final step.
        if (isBlackOrNull(child(sibling, 1 - side))) {
            setBlack(child(sibling, side));
            setRed(sibling);
            rotate(sibling, 1 - side);
            sibling = child(parent, 1 - side);
        }
        copyColour(sibling, parent);
        setBlack(parent);
        if (child(sibling, 1 - side))
            setBlack(child(sibling, 1 - side));
        rotate(parent, side);
        // The deficit is settled, and naming the root as node ends the loop.
        node = m_header.left;
    }
    // A red node absorbs the extra black by turning black. Null is possible here only when the
    // tree has become empty.
    if (node)
        setBlack(node);
}

PRedBlackTreeNode* PRedBlackTree::first() const
{
    PRedBlackTreeNode* node = m_header.left;
    if (node)
        while (node->left)
            node = node->left;
    return node;
}

PRedBlackTreeNode* PRedBlackTree::next(const PRedBlackTreeNode* node) const
{
    // Fetch the successor before removing a node: a removed node's links point to itself, so the
    // walk to the left would not end.
    if (!node)
        return nullptr;
    if (node->right) {
        PRedBlackTreeNode* successor = node->right;
        while (successor->left)
            successor = successor->left;
        return successor;
    }
    PRedBlackTreeNode* parent = node->parent();
    // Climbs while coming from a right child, since those ancestors have smaller keys. Reaching
    // the header means node was the last one.
    while (parent != &m_header && node == parent->right) {
        node = parent;
        parent = parent->parent();
    }
    return parent == &m_header ? nullptr : parent;
}

uint32_t PRedBlackTree::count() const
{
    // No size is stored, so each call walks the whole tree.
    uint32_t n = 0;
    for (PRedBlackTreeNode* node = first(); node; node = next(node))
        ++n;
    return n;
}

void PRedBlackTree::clear()
{
    // Taking the root each time needs no iterator that removal could upset, and leaves each node
    // marked as unlinked, which initialize does not do.
    while (PRedBlackTreeNode* node = m_header.left)
        remove(node);
}

} // namespace ZEMA
