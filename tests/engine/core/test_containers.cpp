// Core containers: the intrusive red-black tree, lists, identity lists, record arrays, the name
// hashes, the parameter-name table and the small helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "engine/core/PContainers.h"
#include "engine/core/PMemory.h"
#include "engine/core/PRedBlackTree.h"

using namespace ZEMA;

namespace {

// Checks order, parent links and the red-black properties; returns the black height (-1 on error).
int checkSubtree(const PRedBlackTreeNode* node, const PRedBlackTreeNode* parent, std::vector<uint32_t>* keys,
                 std::string* error)
{
    // An empty subtree counts as one black leaf, so its height is 1 and never collides with the
    // error value -1.
    if (!node)
        return 1;
    if (node->parent() != parent) {
        *error = "wrong parent link";
        return -1;
    }
    if (node->isRed() && ((node->left && node->left->isRed()) || (node->right && node->right->isRed()))) {
        *error = "red node with a red child";
        return -1;
    }
    // Left subtree, own key, right subtree: this order makes the keys come out ascending exactly
    // when the search order holds, which isValidTree() relies on.
    const int left = checkSubtree(node->left, node, keys, error);
    keys->push_back(static_cast<const PRedBlackTreeIdNode*>(node)->id);
    const int right = checkSubtree(node->right, node, keys, error);
    // Tested before the heights are compared, since two failed subtrees would both be -1 and look
    // equal.
    if (left < 0 || right < 0)
        return -1;
    if (left != right) {
        *error = "unequal black heights";
        return -1;
    }
    // Only black nodes add to the height: a black node without children returns 2, a red one
    // returns 1.
    return left + (node->isBlack() ? 1 : 0);
}

::testing::AssertionResult isValidTree(const PRedBlackTree& tree, const std::set<uint32_t>& expected)
{
    std::vector<uint32_t> keys;
    std::string error;
    const PRedBlackTreeNode* root = tree.root();
    if (root && root->isRed())
        return ::testing::AssertionFailure() << "red root";
    // The root is handed its own parent value, so whatever the tree stores above the root is
    // accepted; the link check bites from the first level of children down.
    if (checkSubtree(root, root ? root->parent() : nullptr, &keys, &error) < 0)
        return ::testing::AssertionFailure() << error;
    // is_sorted() accepts equal neighbours, so adjacent_find() is needed as well to catch a
    // duplicate key.
    if (!std::is_sorted(keys.begin(), keys.end()) || std::adjacent_find(keys.begin(), keys.end()) != keys.end())
        return ::testing::AssertionFailure() << "keys out of order";
    // std::set iterates in ascending order, so the two sequences can be compared element by
    // element.
    if (!std::equal(keys.begin(), keys.end(), expected.begin(), expected.end()))
        return ::testing::AssertionFailure() << "keys differ from the reference set";
    if (tree.count() != expected.size())
        return ::testing::AssertionFailure() << "count " << tree.count() << " for " << expected.size() << " keys";
    std::vector<uint32_t> iterated;
    // first() and next() find their way through the links on their own, so they are checked
    // against the keys that the recursive walk collected.
    for (PRedBlackTreeNode* n = tree.first(); n; n = tree.next(n))
        iterated.push_back(static_cast<PRedBlackTreeIdNode*>(n)->id);
    if (iterated != keys)
        return ::testing::AssertionFailure() << "in-order iteration differs";
    return ::testing::AssertionSuccess();
}

// Runs the tree and a std::set through the same operations and compares them. The fixed seed
// repeats the same sequence on each run, so a failing step number can be reproduced.
TEST(RedBlackTree, RandomInsertAndRemoveKeepsAValidTree)
{
    constexpr uint32_t KEYS = 300;
    // Sized once and never grown: the tree links the nodes by address, and a reallocation would
    // leave it pointing at freed memory.
    std::vector<PRedBlackTreeIdNode> nodes(KEYS);
    for (uint32_t i = 0; i < KEYS; ++i)
        nodes[i].id = i;
    // A second node for keys that are already present. The node in the array is linked at that
    // moment, so a duplicate has to be offered through another one, which must stay unlinked when
    // it is refused.
    PRedBlackTreeIdNode spare;

    PRedBlackTree tree;
    EXPECT_TRUE(tree.isEmpty());
    std::set<uint32_t> reference;
    std::mt19937 random(12345);
    for (int step = 0; step < 6000; ++step) {
        const uint32_t key = random() % KEYS;
        // Remainders 0, 1 and 2 insert, 3 and 4 remove, so inserts are tried three times in five
        // and the tree tends to stay well filled.
        if (random() % 5 < 3) {
            if (reference.count(key)) {
                spare.id = key;
                ASSERT_EQ(tree.insert(&spare), P_ERR_NAME_EXISTS);
                ASSERT_FALSE(spare.isLinked());
            } else {
                ASSERT_EQ(tree.insert(&nodes[key]), P_OK);
                reference.insert(key);
            }
        } else {
            tree.remove(&nodes[key]);   // a node that is not in the tree is left alone
            reference.erase(key);
            ASSERT_FALSE(nodes[key].isLinked());
        }
        // The full check visits every node several times, so it runs on one step in 25; the cheap
        // lookup below runs on each step.
        if (step % 25 == 0) {
            ASSERT_TRUE(isValidTree(tree, reference)) << "after step " << step;
        }
        const uint32_t probe = random() % KEYS;
        ASSERT_EQ(tree.find(probe) != nullptr, reference.count(probe) == 1);
    }
    ASSERT_TRUE(isValidTree(tree, reference));

    // The nodes belong to the vector, so clear() must leave each of them unlinked and intact.
    tree.clear();
    EXPECT_TRUE(tree.isEmpty());
    for (const PRedBlackTreeIdNode& node : nodes)
        EXPECT_FALSE(node.isLinked());
}

// Self-links are the mark of a node outside any tree. They let the second remove() of the same
// node recognise it and leave the count and the other node alone.
TEST(RedBlackTree, RemovedNodeIsLinkedToItself)
{
    PRedBlackTree tree;
    PRedBlackTreeIdNode a, b;
    a.id = 1;
    b.id = 2;
    ASSERT_EQ(tree.insert(&a), P_OK);
    ASSERT_EQ(tree.insert(&b), P_OK);
    tree.remove(&a);
    EXPECT_EQ(a.left, &a);
    EXPECT_EQ(a.right, &a);
    EXPECT_EQ(a.parent(), &a);
    tree.remove(&a);
    EXPECT_EQ(tree.count(), 1u);
    EXPECT_EQ(tree.find(2u), &b);
}

TEST(RedBlackTree, NameKeysCompareHashThenBytes)
{
    PRedBlackTree tree;
    PRedBlackTreeNameNode first, again, lower;
    first.name = "NODE";
    again.name = "NODE";
    lower.name = "node";   // the name hash ignores case, so only the bytes tell these apart
    // The caller fills in the hash before inserting; the tree compares it first and looks at the
    // bytes when hashes are equal.
    for (PRedBlackTreeNameNode* n : {&first, &again, &lower})
        n->hash = hashName(n->name);
    ASSERT_EQ(first.hash, lower.hash);

    EXPECT_EQ(tree.insert(&first), P_OK);
    EXPECT_EQ(tree.insert(&again), P_ERR_NAME_EXISTS);
    EXPECT_EQ(tree.count(), 1u);
    EXPECT_EQ(tree.insert(&lower), P_OK);
    EXPECT_EQ(tree.find(hashName("NODE"), "NODE"), &first);
    EXPECT_EQ(tree.find(hashName("node"), "node"), &lower);
    EXPECT_EQ(tree.find(hashName("Node"), "Node"), nullptr);
    // The right bytes under a wrong hash are not found: both parts of the key must match.
    EXPECT_EQ(tree.find(first.hash + 1, "NODE"), nullptr);
}

TEST(RedBlackTree, AddressKeys)
{
    int fields[3];
    PRedBlackTreeAddressNode nodes[3];
    PRedBlackTree tree;
    // Inserted out of order on purpose. Array elements have ascending addresses, so first() must
    // still give node 0.
    for (int i : {2, 0, 1}) {
        nodes[i].address = &fields[i];
        ASSERT_EQ(tree.insert(&nodes[i]), P_OK);
    }
    EXPECT_EQ(tree.first(), &nodes[0]);
    EXPECT_EQ(tree.find(static_cast<const void*>(&fields[1])), &nodes[1]);
    int other = 0;
    EXPECT_EQ(tree.find(static_cast<const void*>(&other)), nullptr);
}

TEST(NameHash, ContinuesFromASeed)
{
    EXPECT_EQ(hashName(""), P_NAME_HASH_SEED);
    // Each character multiplies the hash by 33 and adds its value; "A" adds 1, and as case is
    // ignored "a" does the same.
    EXPECT_EQ(hashName("A"), P_NAME_HASH_SEED * 33u + 1u);
    // A finished hash can serve as the seed for the next piece. The last argument limits the
    // length, with 0 meaning up to the terminator, so "abXYZ" cut at 2 hashes like "ab".
    EXPECT_EQ(hashName("cd", hashName("ab"), 0), hashName("abcd"));
    EXPECT_EQ(hashName("abXYZ", P_NAME_HASH_SEED, 2), hashName("ab"));
    // With no text the seed comes back unchanged.
    EXPECT_EQ(hashName(nullptr, 77, 0), 77u);
}

struct PathCase {
    const char* path;
    const char* fileName;
};

// Both slash kinds count as separators and the later one wins, whichever kind it is. A path that
// ends in a separator gives an empty name.
TEST(GetPathFileName, TextAfterTheLastSeparator)
{
    const PathCase cases[] = {
        {"dir\\sub/file.dds", "file.dds"},
        {"dir/sub\\file.dds", "file.dds"},
        {"file.dds", "file.dds"},
        {"", ""},
        {"dir/", ""},
    };
    for (const PathCase& c : cases)
        EXPECT_STREQ(getPathFileName(c.path), c.fileName) << c.path;
    const char* plain = "name";
    // EXPECT_EQ on char pointers compares addresses, so this proves that the result points into
    // the caller's string and lives only as long as it does.
    EXPECT_EQ(getPathFileName(plain), plain) << "no separator: the path itself";
}

TEST(ParameterTable, HashArithmetic)
{
    EXPECT_EQ(hashParameterName(nullptr), 0u);
    EXPECT_EQ(hashParameterName("A"), 65u);
    EXPECT_EQ(hashParameterName("a"), 57u);                     // 0x61 - 40
    // Each step multiplies by 8 and adds the next character: 'a' gives 57, 'b' gives 98 - 40 = 58,
    // together 514.
    EXPECT_EQ(hashParameterName("ab"), 57u * 8u + 58u);
    // The byte 0x80 is -128 when signed, which is 0xFFFFFF80 in 32 bits and 0x3FFFFF80 after the
    // mask.
    EXPECT_EQ(hashParameterName("\x80"), 0x3FFFFF80u);          // a signed byte, masked to 30 bits
}

TEST(ParameterTable, LinearProbingWrapsAndStops)
{
    PParameterHashEntry entries[4];
    PParameterHashTable table{entries, 3, 4};
    // Gives each entry the same hash and the value -1, so a lookup that wrongly stops at a filler
    // entry would return -1 and not 7.
    auto fill = [&](uint32_t hash) {
        for (PParameterHashEntry& e : entries)
            e = {-1, hash};
    };

    // "gain" starts at index 2 and sits at index 0: found after wrapping.
    const uint32_t wanted = hashParameterName("gain");
    const uint32_t start = wanted & 3;
    // With a multiplier of 8 only the last letter reaches the low two bits: 'n' adds 110 - 40 =
    // 70, and 70 & 3 = 2. The probe order is therefore 2, 3, 0, 1.
    ASSERT_EQ(start, 2u);
    const uint32_t slot = 0;
    // Flipping bit 8 makes the hash differ while its low two bits stay the same, so the fillers
    // are occupied collisions for the same start index.
    fill(wanted ^ 0x100);
    entries[slot] = {7, wanted};
    int32_t value = 0;
    EXPECT_TRUE(findParameterByHash("gain", &table, &value));
    EXPECT_EQ(value, 7);

    // Every entry used and the name absent: not found after one full pass.
    fill(wanted ^ 0x100);
    EXPECT_FALSE(findParameterByHash("gain", &table, &value));

    // An empty entry before the name ends the search.
    entries[3].hash = P_PARAMETER_HASH_EMPTY;
    entries[slot] = {7, wanted};
    EXPECT_FALSE(findParameterByHash("gain", &table, &value));

    // A table without entries has a null pointer, so the size must be checked before the first
    // probe.
    PParameterHashTable empty{nullptr, 0, 0};
    EXPECT_FALSE(findParameterByHash("gain", &empty, &value));
}

// One record stands for each identity and counts its references. On adding, the flag tells whether
// the identity was already listed; on removing, whether the last reference went and the record
// with it. It may be null.
TEST(IdentityList, ReferenceCounts)
{
    PIdentityRecord* list = nullptr;
    bool flag = true;
    ASSERT_EQ(addIdentityReference(&list, 5, &flag), P_OK);
    EXPECT_FALSE(flag);
    ASSERT_EQ(addIdentityReference(&list, 9, nullptr), P_OK);
    ASSERT_EQ(addIdentityReference(&list, 5, &flag), P_OK);
    EXPECT_TRUE(flag);
    ASSERT_NE(findIdentityRecord(list, 5), nullptr);
    EXPECT_EQ(findIdentityRecord(list, 5)->referenceCount, 2u);
    EXPECT_EQ(list->identity, 9u) << "new records go to the head";

    EXPECT_EQ(removeIdentityReference(&list, 5, &flag), P_OK);
    EXPECT_FALSE(flag);
    EXPECT_EQ(findIdentityRecord(list, 5)->referenceCount, 1u);
    EXPECT_EQ(removeIdentityReference(&list, 5, &flag), P_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(findIdentityRecord(list, 5), nullptr);
    // Removing an identity that is not listed is an error, not a silent success.
    EXPECT_EQ(removeIdentityReference(&list, 5, &flag), P_ERR_SYSTEM);

    freeIdentityList(&list);
    EXPECT_EQ(list, nullptr);
}

// The list is circular around a sentinel, and its records are cast to and from their link, so the
// link must stay the first member of the record.
TEST(SentinelList, PushUnlinkAndFreeWithStrings)
{
    PListLink list;
    initList(&list);
    EXPECT_TRUE(isListEmpty(&list));
    std::vector<PListLink*> pushed;
    for (const char* text : {"one", "two", "three"}) {
        auto* record = reinterpret_cast<PStringListRecord*>(pushNewRecord(&list, sizeof(PStringListRecord)));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->text, nullptr) << "records start zeroed";
        // Text and record come from different allocators: the text goes back to PSmallBlockPool
        // and the record to alignedFree(), as the manual release below does. The extra byte holds
        // the terminator.
        record->text = static_cast<char*>(PSmallBlockPool::allocate(std::strlen(text) + 1));
        std::strcpy(record->text, text);
        pushed.push_back(&record->link);
    }
    EXPECT_EQ(list.next, pushed[2]) << "pushed at the front";
    EXPECT_EQ(list.previous, pushed[0]);

    // Unlinking only joins the neighbours and points the record at itself. The memory stays with
    // the caller, who must free the text before the record that holds its pointer.
    unlinkRecord(pushed[1]);
    EXPECT_EQ(pushed[1]->next, pushed[1]);
    EXPECT_EQ(list.next->next, pushed[0]);
    PSmallBlockPool::free(reinterpret_cast<PStringListRecord*>(pushed[1])->text);
    alignedFree(pushed[1]);

    freeListRecords(&list, true);
    EXPECT_TRUE(isListEmpty(&list));
}

TEST(SingleList, RemoveRecord)
{
    // Declared back to front so that each link can point at the next one, giving a, b, c. Removing
    // b must rewrite a.next, while removing a must rewrite the head pointer; a link that is not in
    // the list gives false.
    PSingleLink c{nullptr}, b{&c}, a{&b};
    PSingleLink* head = &a;
    PSingleLink stranger{nullptr};
    EXPECT_FALSE(removeFromSingleList(&head, &stranger));
    EXPECT_TRUE(removeFromSingleList(&head, &b));
    EXPECT_EQ(a.next, &c);
    EXPECT_TRUE(removeFromSingleList(&head, &a));
    EXPECT_EQ(head, &c);
}

// Records are eight bytes each, read here as uint64_t.
TEST(RecordArray, ResizeKeepsAndZeroes)
{
    PRecordArray array{0, nullptr};
    ASSERT_EQ(resizeRecordArray(&array, 3), P_OK);
    auto* records = static_cast<uint64_t*>(array.records);
    EXPECT_EQ(records[0] | records[1] | records[2], 0u);
    records[0] = 11;
    records[2] = 33;
    ASSERT_EQ(resizeRecordArray(&array, 5), P_OK);
    // Resizing may move the block, so the pointer has to be fetched again before the old values
    // are checked.
    records = static_cast<uint64_t*>(array.records);
    EXPECT_EQ(records[0], 11u);
    EXPECT_EQ(records[2], 33u);
    EXPECT_EQ(records[3] | records[4], 0u);
    ASSERT_EQ(resizeRecordArray(&array, 1), P_OK);
    EXPECT_EQ(array.count, 1u);
    EXPECT_EQ(static_cast<uint64_t*>(array.records)[0], 11u);
    freeRecordArray(&array);
    EXPECT_EQ(array.records, nullptr);

    // The freed array is used again, now for pointers, which must all start null.
    allocatePointerArray(&array, 4);
    ASSERT_EQ(array.count, 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<void**>(array.records)[i], nullptr);
    freeRecordArray(&array);
}

TEST(Multiply4, ComponentWiseAndInPlace)
{
    float a[4] = {1, 2, 3, 4};
    const float b[4] = {2, 0.5f, -1, 10};
    // The output is also the first input, and the function returns it. For the third component 3 *
    // -1 = -3.
    EXPECT_EQ(multiply4(a, a, b), a);
    EXPECT_FLOAT_EQ(a[0], 2);
    EXPECT_FLOAT_EQ(a[1], 1);
    EXPECT_FLOAT_EQ(a[2], -3);
    EXPECT_FLOAT_EQ(a[3], 40);
}

} // namespace
