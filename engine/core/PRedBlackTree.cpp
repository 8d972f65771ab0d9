#include "PRedBlackTree.h"

#include <cstring>

namespace ZEMA {

namespace {

inline void setParent(PRedBlackTreeNode* node, PRedBlackTreeNode* parent)
{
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

template <typename T>
inline int compareValues(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

int PRedBlackTree::compareNames(uint32_t hashA, const char* nameA, uint32_t hashB, const char* nameB)
{
    if (hashA != hashB)
        return hashA < hashB ? -1 : 1;
    // strcmp compares as unsigned char, which is the byte order the tree relies on.
    return std::strcmp(nameA ? nameA : "", nameB ? nameB : "");
}

template <typename Compare>
PResult PRedBlackTree::insertWith(PRedBlackTreeNode* node, Compare compare)
{
    PRedBlackTreeNode* parent = &m_header;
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
    const uintptr_t address = reinterpret_cast<uintptr_t>(node->address);
    return insertWith(node, [address](const PRedBlackTreeNode* other) {
        return compareValues(address, reinterpret_cast<uintptr_t>(static_cast<const PRedBlackTreeAddressNode*>(other)->address));
    });
}

PResult PRedBlackTree::insert(PRedBlackTreeNameNode* node)
{
    const uint32_t hash = node->hash;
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
    if (parent == &m_header)
        m_header.left = newChild;
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

void PRedBlackTree::rotateLeft(PRedBlackTreeNode* node)
{
    PRedBlackTreeNode* pivot = node->right;
    node->right = pivot->left;
    if (pivot->left)
        setParent(pivot->left, node);
    PRedBlackTreeNode* parent = node->parent();
    setParent(pivot, parent);
    replaceChild(parent, node, pivot);
    pivot->left = node;
    setParent(node, pivot);
}

void PRedBlackTree::rotateRight(PRedBlackTreeNode* node)
{
    PRedBlackTreeNode* pivot = node->left;
    node->left = pivot->right;
    if (pivot->right)
        setParent(pivot->right, node);
    PRedBlackTreeNode* parent = node->parent();
    setParent(pivot, parent);
    replaceChild(parent, node, pivot);
    pivot->right = node;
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
        if (parent == grandparent->left) {
            PRedBlackTreeNode* uncle = grandparent->right;
            if (uncle && uncle->isRed()) {
                setBlack(parent);
                setBlack(uncle);
                setRed(grandparent);
                node = grandparent;
                continue;
            }
            if (node == parent->right) {
                rotateLeft(parent);
                parent = node;
            }
            setBlack(parent);
            setRed(grandparent);
            rotateRight(grandparent);
            return;
        }
        PRedBlackTreeNode* uncle = grandparent->left;
        if (uncle && uncle->isRed()) {
            setBlack(parent);
            setBlack(uncle);
            setRed(grandparent);
            node = grandparent;
            continue;
        }
        if (node == parent->left) {
            rotateRight(parent);
            parent = node;
        }
        setBlack(parent);
        setRed(grandparent);
        rotateLeft(grandparent);
        return;
    }
}

void PRedBlackTree::remove(PRedBlackTreeNode* node)
{
    if (!node || !node->isLinked())
        return;

    PRedBlackTreeNode* child;         // takes the place of the node that leaves its position
    PRedBlackTreeNode* childParent;
    bool removedBlack;

    if (node->left && node->right) {
        // Two children: the in-order successor takes the node's place and colour.
        PRedBlackTreeNode* successor = node->right;
        while (successor->left)
            successor = successor->left;
        child = successor->right;
        removedBlack = successor->isBlack();

        successor->left = node->left;
        setParent(node->left, successor);
        if (successor != node->right) {
            childParent = successor->parent();
            if (child)
                setParent(child, childParent);
            childParent->left = child;
            successor->right = node->right;
            setParent(node->right, successor);
        } else {
            childParent = successor;
        }
        PRedBlackTreeNode* parent = node->parent();
        replaceChild(parent, node, successor);
        successor->parentAndColour = node->parentAndColour;   // parent and colour
    } else {
        child = node->left ? node->left : node->right;
        childParent = node->parent();
        removedBlack = node->isBlack();
        if (child)
            setParent(child, childParent);
        replaceChild(childParent, node, child);
    }

    if (removedBlack)
        rebalanceAfterRemove(child, childParent);
    node->linkToSelf();
}

void PRedBlackTree::rebalanceAfterRemove(PRedBlackTreeNode* child, PRedBlackTreeNode* parent)
{
    // `child` carries an extra black; `parent` is tracked separately because child may be null.
    while (child != m_header.left && isBlackOrNull(child)) {
        if (child == parent->left) {
            PRedBlackTreeNode* sibling = parent->right;
            if (sibling->isRed()) {
                setBlack(sibling);
                setRed(parent);
                rotateLeft(parent);
                sibling = parent->right;
            }
            if (isBlackOrNull(sibling->left) && isBlackOrNull(sibling->right)) {
                setRed(sibling);
                child = parent;
                parent = parent->parent();
            } else {
                if (isBlackOrNull(sibling->right)) {
                    setBlack(sibling->left);
                    setRed(sibling);
                    rotateRight(sibling);
                    sibling = parent->right;
                }
                copyColour(sibling, parent);
                setBlack(parent);
                if (sibling->right)
                    setBlack(sibling->right);
                rotateLeft(parent);
                child = m_header.left;
                break;
            }
        } else {
            PRedBlackTreeNode* sibling = parent->left;
            if (sibling->isRed()) {
                setBlack(sibling);
                setRed(parent);
                rotateRight(parent);
                sibling = parent->left;
            }
            if (isBlackOrNull(sibling->left) && isBlackOrNull(sibling->right)) {
                setRed(sibling);
                child = parent;
                parent = parent->parent();
            } else {
                if (isBlackOrNull(sibling->left)) {
                    setBlack(sibling->right);
                    setRed(sibling);
                    rotateLeft(sibling);
                    sibling = parent->left;
                }
                copyColour(sibling, parent);
                setBlack(parent);
                if (sibling->left)
                    setBlack(sibling->left);
                rotateRight(parent);
                child = m_header.left;
                break;
            }
        }
    }
    if (child)
        setBlack(child);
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
    if (!node)
        return nullptr;
    if (node->right) {
        PRedBlackTreeNode* successor = node->right;
        while (successor->left)
            successor = successor->left;
        return successor;
    }
    PRedBlackTreeNode* parent = node->parent();
    while (parent != &m_header && node == parent->right) {
        node = parent;
        parent = parent->parent();
    }
    return parent == &m_header ? nullptr : parent;
}

uint32_t PRedBlackTree::count() const
{
    uint32_t n = 0;
    for (PRedBlackTreeNode* node = first(); node; node = next(node))
        ++n;
    return n;
}

void PRedBlackTree::clear()
{
    while (PRedBlackTreeNode* node = m_header.left)
        remove(node);
}

} // namespace ZEMA
