/*
 * Keeps a linked list and a name tree of class descriptors and derives class keys, a depth-first
 * class order and an attribute index table from them. Registrars feed registerType during static
 * initialisation; the build functions then read the list and write their results into the
 * descriptors and into one shared Registry. Each database's class table copies the finished order,
 * so createClassTable has to run after buildClassOrder. The object walks and the pool lookup then
 * work on that copy, using the class and pool indexes stored in the descriptors.
 */
#include "PTypeRecord.h"

#include <cmath>
#include <cstring>
#include <new>

#include "PEngine.h"
#include "PTypeRecordElements.h"

namespace ZEMA {

namespace {

// Every global of the registry. It is constant-initialised and trivially destructible, so
// descriptors may register from any static initialiser and unregister from any static destructor.
struct Registry {
    PTypeRecord* head = nullptr;
    uint32_t count = 0;
    PRedBlackTree nameTree;
    // Grows with each attribute registered and is not lowered on unregistering, so an index is not
    // handed out twice.
    int32_t nextAttributeIndex = 1;               // index 0 is never handed out
    const PAttributeDefinition** attributeTable = nullptr;
    int32_t attributeTableSize = 0;
    PTypeRecord** classOrder = nullptr;
    // Runs parallel to classOrder: classDepths[k] belongs to classOrder[k], and both hold
    // classCount elements.
    int32_t* classDepths = nullptr;
    uint32_t classCount = 0;
    bool objectPoolFlag = true;
};

Registry& registry()
{
    static Registry state;
    return state;
}

// Membership needs a walk, because a null next does not tell an unlisted descriptor from the last
// one in the list.
bool isListed(const PTypeRecord* record)
{
    for (const PTypeRecord* r = registry().head; r; r = r->next)
        if (r == record)
            return true;
    return false;
}

int32_t indexOf(PTypeRecord* const* records, uint32_t count, const PTypeRecord* record)
{
    for (uint32_t i = 0; i < count; ++i)
        if (records[i] == record)
            return static_cast<int32_t>(i);
    return -1;
}

// Parent steps from `record` up to `ancestor`; 0 for the record itself, -1 when not an ancestor.
int32_t stepsUpTo(const PTypeRecord* record, const PTypeRecord* ancestor)
{
    int32_t steps = 0;
    for (const PTypeRecord* r = record; r; r = r->parent, ++steps)
        if (r == ancestor)
            return steps;
    return -1;
}

// The parent chains are walked many times below; a chain longer than this is a loop.
constexpr uint32_t MAX_CLASS_DEPTH = 4096;

// Counts steps instead of remembering visited descriptors. A chain of 4096 parents still passes
// and the 4097th step reports a loop, so a descriptor that is its own parent is found this way
// too.
bool hasLoopingParentChain(PTypeRecord* const* records, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t steps = 0;
        for (const PTypeRecord* r = records[i]->parent; r; r = r->parent)
            if (++steps > MAX_CLASS_DEPTH)
                return true;
    }
    return false;
}

// The registered descriptors in registry-list order, in a block from alignedMalloc16.
PTypeRecord** listRegistered(uint32_t* countOut)
{
    // When the allocation fails, the count stays nonzero beside the null result. Callers rely on
    // that to tell lack of memory from an empty registry, which gives null and 0.
    Registry& reg = registry();
    *countOut = reg.count;
    if (reg.count == 0)
        return nullptr;
    auto** records = static_cast<PTypeRecord**>(alignedMalloc16(sizeof(PTypeRecord*) * reg.count));
    if (!records)
        return nullptr;
    uint32_t i = 0;
    for (PTypeRecord* r = reg.head; r && i < reg.count; r = r->next)
        records[i++] = r;
    *countOut = i;
    return records;
}

// Zero means "no key", so isA goes back to walking parent chains for these descriptors.
void clearKeys(PTypeRecord* const* records, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        records[i]->prime = 0;
        records[i]->classKey = 0;
    }
}

} // namespace

// ---- registration -----------------------------------------------------------------------------

void PTypeRecord::registerType(PTypeRecord* record, const char* elementName, PCreateFunction create,
                               PTypeRecord* parent, const PAttributeDefinition* attributes,
                               uint32_t attributeCount, uintptr_t extra)
{
    if (!record)
        return;
    // Has to come before the fields are overwritten: unregistering needs the old name node to
    // leave the tree and the old attribute array to clear its table slots.
    if (record->nameNode.isLinked() || isListed(record))
        unregisterType(record);

    Registry& reg = registry();
    record->next = nullptr;
    record->parent = parent;
    record->create = create;
    record->instanceSize = 0;
    record->elementsPerBlock = DEFAULT_ELEMENTS_PER_BLOCK;
    record->attributes = attributes;
    // A null array forces the count to 0, so the loops over attributes need no null check of their
    // own.
    record->attributeCount = attributes ? attributeCount : 0;
    record->extra = extra;
    record->classIndex = -1;
    record->poolIndex = -1;
    record->poolName = nullptr;
    record->prime = 0;
    record->classKey = 0;
    record->nameNode.name = elementName;
    record->nameNode.hash = 0;
    record->nameNode.owner = record;

    // A definition without an index variable uses up no index. Registering a descriptor again
    // gives its attributes new, higher indexes.
    for (uint32_t i = 0; i < record->attributeCount; ++i)
        if (record->attributes[i].index)
            *record->attributes[i].index = reg.nextAttributeIndex++;

    addToRegistry(record);
}

void PTypeRecord::registerUnnamed(PTypeRecord* record, PTypeRecord* parent)
{
    registerType(record, nullptr, nullptr, parent, nullptr, 0, 0);
}

void PTypeRecord::registerWithSize(PTypeRecord* record, uint32_t instanceSize)
{
    if (!record)
        return;
    // The other fields stay as they are. Set the size before buildClassOrder runs, since pool
    // indexes are worked out there from the sizes.
    record->instanceSize = instanceSize;
    addToRegistry(record);
}

void PTypeRecord::addToRegistry(PTypeRecord* record)
{
    if (!record)
        return;
    Registry& reg = registry();
    record->nameNode.owner = record;
    // The tree and the list are checked separately, because a descriptor without a name, or with a
    // name already taken, is listed without being in the tree.
    if (record->nameNode.name && !record->nameNode.isLinked()) {
        record->nameNode.hash = hashName(record->nameNode.name);
        // An equal name keeps its first descriptor; this one is then only listed.
        reg.nameTree.insert(&record->nameNode);
    }
    // New descriptors go to the front, so the list runs from last to first: registering A, B, C
    // gives C, B, A. The tables built below inherit this order wherever they break ties.
    if (!isListed(record)) {
        record->next = reg.head;
        reg.head = record;
        ++reg.count;
    }
}

void PTypeRecord::unregisterType(PTypeRecord* record)
{
    if (!record)
        return;
    Registry& reg = registry();
    if (record->nameNode.isLinked())
        reg.nameTree.remove(&record->nameNode);

    // Walks the links rather than the descriptors, so removing the head needs no separate case. A
    // descriptor that is not listed leaves the list and the count unchanged.
    for (PTypeRecord** link = &reg.head; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            record->next = nullptr;
            --reg.count;
            break;
        }
    }

    // The attribute table must not keep definitions of a descriptor that may go away.
    for (uint32_t i = 0; i < record->attributeCount; ++i) {
        // The slot is cleared only if it still points at this very definition; the index variable
        // may since have been given another number, or the slot may belong to another definition.
        const int32_t* index = record->attributes[i].index;
        if (index && *index > 0 && *index < reg.attributeTableSize && reg.attributeTable[*index] == &record->attributes[i])
            reg.attributeTable[*index] = nullptr;
    }
    record->prime = 0;
    record->classKey = 0;
    record->classIndex = -1;
}

const PAttributeDefinition* PTypeRecord::findAttribute(const PTypeRecord* record, const char* name)
{
    if (!name)
        return nullptr;
    // Starting at the class itself lets its own definition hide one of the same name in an
    // ancestor. The step limit ends the search even on a looping chain.
    uint32_t steps = 0;
    for (const PTypeRecord* r = record; r && steps <= MAX_CLASS_DEPTH; r = r->parent, ++steps)
        for (uint32_t i = 0; i < r->attributeCount; ++i)
            if (r->attributes[i].name && std::strcmp(r->attributes[i].name, name) == 0)
                return &r->attributes[i];
    return nullptr;
}

bool PTypeRecord::isA(const PTypeRecord* objectClass, const PTypeRecord* queried)
{
    if (!objectClass || !queried)
        return false;
    // Both values must be nonzero: a zero prime would be a division by zero, and a zero key would
    // be divisible by every prime. With primes 2, 3, 5 for a chain A, B, C, the key of C is 30: 30
    // % 3 is 0, so C is a B, while 6 % 5 is 1, so B is not a C.
    if (queried->prime != 0 && objectClass->classKey != 0)
        return objectClass->classKey % queried->prime == 0;
    // Keys are not built (or the descriptor came later): answer from the parent chain.
    uint32_t steps = 0;
    for (const PTypeRecord* r = objectClass; r && steps <= MAX_CLASS_DEPTH; r = r->parent, ++steps)
        if (r == queried)
            return true;
    return false;
}

PResult PTypeRecord::generatePrimes(uint32_t count, uint32_t** primesOut)
{
    *primesOut = nullptr;
    if (count == 0)
        return P_OK;
    auto* primes = static_cast<uint32_t*>(alignedMalloc16(sizeof(uint32_t) * count));
    if (!primes)
        return P_ERR_OUT_OF_MEMORY;

    // Segmented sieve of Eratosthenes over windows of 4000 numbers.
    constexpr uint32_t WINDOW = 4000;
    uint8_t candidate[WINDOW];
    uint32_t held = 0;
    // The number of windows is not known beforehand; sieving goes on until enough primes are held.
    // The first window covers 0 to 3999 and the next starts at 4000.
    for (uint64_t base = 0; held < count; base += WINDOW) {
        std::memset(candidate, 1, sizeof candidate);
        const uint64_t end = base + WINDOW;
        // A composite below end has a factor no greater than its square root, so larger j need no
        // pass. For the first window the limit is 63.
        const auto limit = static_cast<uint64_t>(std::sqrt(static_cast<float>(end)));
        for (uint64_t j = 2; j <= limit; ++j) {
            // Rounds base up to a multiple of j: for base 4000 and j 7 this is 572 * 7 = 4004. In
            // the first window it gives 0, so the start is raised to 2 * j; otherwise j would
            // cross itself out and no small prime would survive.
            uint64_t multiple = ((base + j - 1) / j) * j;
            if (multiple < 2 * j)
                multiple = 2 * j;
            for (; multiple < end; multiple += j)
                candidate[multiple - base] = 0;
        }
        for (uint32_t i = 0; i < WINDOW && held < count; ++i)
            if (base + i > 1 && candidate[i])
                primes[held++] = static_cast<uint32_t>(base + i);
    }
    *primesOut = primes;
    return P_OK;
}

// ---- queries ----------------------------------------------------------------------------------

PTypeRecord* findClassByName(const char* name)
{
    if (!name)
        return nullptr;
    // Answered before the tree is asked, so a class registered under a name with a leading slash
    // cannot be found by that name.
    if (name[0] == '/')
        return &Element::PATH;
    PRedBlackTreeNameNode* node = registry().nameTree.find(hashName(name), name);
    // The downcast holds because addToRegistry inserts nothing but the nameNode of a descriptor.
    return node ? static_cast<PTypeNameNode*>(node)->owner : nullptr;
}

const PAttributeDefinition* getAttributeDefinition(int32_t index)
{
    // Before the table is built its size is 0 and every index yields null. The same goes for
    // attributes registered after the build, whose indexes lie beyond the table until it is built
    // again.
    const Registry& reg = registry();
    if (index <= 0 || index >= reg.attributeTableSize)
        return nullptr;
    return reg.attributeTable[index];
}

int32_t getAttributeIndexLimit()
{
    return registry().nextAttributeIndex;
}

uint32_t countNamedClasses()
{
    // Counts descriptors, not distinct names: one whose name was already taken is counted as well,
    // though findClassByName does not return it.
    uint32_t named = 0;
    for (const PTypeRecord* r = registry().head; r; r = r->next)
        if (r->elementName())
            ++named;
    return named;
}

PTypeRecord* getFirstRegisteredType()
{
    return registry().head;
}

uint32_t getRegisteredTypeCount()
{
    return registry().count;
}

bool isObjectPoolFlagSet()
{
    return registry().objectPoolFlag;
}

// ---- class keys -------------------------------------------------------------------------------

PResult buildClassKeys()
{
    uint32_t count = 0;
    PTypeRecord** records = listRegistered(&count);
    if (count && !records)
        return P_ERR_OUT_OF_MEMORY;
    // Must precede the height and key loops, which follow parents to the end and would not return
    // on a loop.
    if (hasLoopingParentChain(records, count)) {
        clearKeys(records, count);
        alignedFree(records);
        return P_ERR_INVALID_ARGUMENT;
    }

    uint32_t* primes = nullptr;
    PResult result = PTypeRecord::generatePrimes(count, &primes);
    auto* heights = count ? static_cast<uint32_t*>(alignedMalloc16(sizeof(uint32_t) * count)) : nullptr;
    if (result == P_OK && count && !heights)
        result = P_ERR_OUT_OF_MEMORY;
    if (result != P_OK) {
        alignedFree(primes);
        alignedFree(heights);
        alignedFree(records);
        return result;
    }

    // Height: the most parent steps from any descriptor up to this one.
    std::memset(heights, 0, sizeof(uint32_t) * count);
    uint32_t maxHeight = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t steps = 1;
        for (const PTypeRecord* p = records[i]->parent; p; p = p->parent, ++steps) {
            const int32_t j = indexOf(records, count, p);
            if (j >= 0 && heights[j] < steps)
                heights[j] = steps;
            if (steps > maxHeight)
                maxHeight = steps;
        }
    }

    // Smallest primes to the greatest heights; registry-list order within one height.
    uint32_t next = 0;
    for (uint32_t h = maxHeight + 1; h-- > 0;)
        for (uint32_t i = 0; i < count; ++i)
            if (heights[i] == h)
                records[i]->prime = primes[next++];

    for (uint32_t i = 0; i < count && result == P_OK; ++i) {
        uint64_t key = records[i]->prime;
        for (const PTypeRecord* p = records[i]->parent; p; p = p->parent) {
            // Ancestors that are not registered have no prime and take no part in the key.
            if (p->prime == 0 || indexOf(records, count, p) < 0)
                continue;
            if (__builtin_mul_overflow(key, uint64_t(p->prime), &key)) {
                result = P_ERR_OUT_OF_RANGE;
                break;
            }
        }
        records[i]->classKey = key;
    }
    // Clears all keys, not just the one that overflowed. A mix of built and unbuilt keys is
    // avoided and isA answers from the parent chains throughout.
    if (result != P_OK)
        clearKeys(records, count);

    alignedFree(primes);
    alignedFree(heights);
    alignedFree(records);
    return result;
}

// ---- class order ------------------------------------------------------------------------------

void freeClassOrder()
{
    Registry& reg = registry();
    alignedFree(reg.classOrder);
    alignedFree(reg.classDepths);
    reg.classOrder = nullptr;
    reg.classDepths = nullptr;
    reg.classCount = 0;
}

PResult buildClassOrder(const PTypeRecord* objectRoot)
{
    Registry& reg = registry();
    // If no class has that name either, the order comes out empty and the call still returns P_OK.
    if (!objectRoot)
        objectRoot = findClassByName("XXX");

    uint32_t registered = 0;
    PTypeRecord** all = listRegistered(&registered);
    if (registered && !all)
        return P_ERR_OUT_OF_MEMORY;
    if (hasLoopingParentChain(all, registered)) {
        alignedFree(all);
        return P_ERR_INVALID_ARGUMENT;
    }

    // The object classes, in registry-list order (compacted at the front of `all`).
    uint32_t count = 0;
    // Writing into the array being read is sound because count never passes i.
    if (objectRoot)
        for (uint32_t i = 0; i < registered; ++i)
            if (PTypeRecord::isA(all[i], objectRoot))
                all[count++] = all[i];

    PTypeRecord** order = nullptr;
    int32_t* depths = nullptr;
    bool* remaining = nullptr;
    if (count) {
        order = static_cast<PTypeRecord**>(alignedMalloc16(sizeof(PTypeRecord*) * count));
        depths = static_cast<int32_t*>(alignedMalloc16(sizeof(int32_t) * count));
        remaining = static_cast<bool*>(alignedMalloc16(sizeof(bool) * count));
        if (!order || !depths || !remaining) {
            alignedFree(order);
            alignedFree(depths);
            alignedFree(remaining);
            alignedFree(all);
            return P_ERR_OUT_OF_MEMORY;
        }
        for (uint32_t i = 0; i < count; ++i)
            remaining[i] = true;
    }

    // Places one class per round, and every descendant of a class follows it before an unrelated
    // class does. With list order B, A1, A, R, where A and B derive from R and A1 from A, the
    // result is R, B, A, A1 with depths 0, 1, 1, 2.
    for (uint32_t placed = 0; placed < count; ++placed) {
        int32_t chosen = -1;
        int32_t depth = 0;
        // The nearest remaining descendant of the class placed last, else of the ones before it.
        for (uint32_t s = placed; s-- > 0 && chosen < 0;) {
            int32_t bestSteps = 0;
            for (uint32_t i = 0; i < count; ++i) {
                if (!remaining[i])
                    continue;
                const int32_t steps = stepsUpTo(all[i], order[s]);
                // The strict comparison keeps the first class in list order among equally near
                // ones. Taking the nearest places a parent before its own children.
                if (steps > 0 && (chosen < 0 || steps < bestSteps)) {
                    chosen = static_cast<int32_t>(i);
                    bestSteps = steps;
                }
            }
            if (chosen >= 0)
                depth = depths[s] + 1;
        }
        // Otherwise a new root: the first class none of whose ancestors is still to be placed.
        for (uint32_t i = 0; i < count && chosen < 0; ++i) {
            if (!remaining[i])
                continue;
            bool ancestorRemains = false;
            for (const PTypeRecord* p = all[i]->parent; p && !ancestorRemains; p = p->parent) {
                const int32_t j = indexOf(all, count, p);
                ancestorRemains = j >= 0 && remaining[j];
            }
            if (!ancestorRemains) {
                chosen = static_cast<int32_t>(i);
                depth = 0;
            }
        }
        order[placed] = all[chosen];
        depths[placed] = depth;
        remaining[chosen] = false;
    }
    alignedFree(remaining);

    if (getEngineOptionFlag())
        reg.objectPoolFlag = false;
    // Covers the whole list, so classes that an earlier call had ordered but this one leaves out
    // lose their index.
    for (PTypeRecord* r = reg.head; r; r = r->next)
        r->classIndex = -1;
    for (uint32_t k = 0; k < count; ++k) {
        PTypeRecord* record = order[k];
        record->classIndex = static_cast<int32_t>(k);
        if (!reg.objectPoolFlag)
            record->instanceSize = 0;
        // Classes of one instance size share the pool of the first of them.
        record->poolIndex = static_cast<int32_t>(k);
        // Sizes 96, 128, 96 give pool indexes 0, 1, 0. Size 0 is not compared, so classes without
        // a pool keep their own index.
        if (record->instanceSize != 0) {
            for (uint32_t j = 0; j < k; ++j) {
                if (order[j]->instanceSize == record->instanceSize) {
                    record->poolIndex = order[j]->poolIndex;
                    break;
                }
            }
        }
        record->poolName = record->elementName();
    }

    // Every failure return lies above, so a failed call leaves the previous order and indexes in
    // place.
    freeClassOrder();
    reg.classOrder = order;
    reg.classDepths = depths;
    reg.classCount = count;
    alignedFree(all);
    return P_OK;
}

uint32_t getClassCount()
{
    return registry().classCount;
}

PTypeRecord* getOrderedClass(uint32_t classIndex)
{
    const Registry& reg = registry();
    return classIndex < reg.classCount ? reg.classOrder[classIndex] : nullptr;
}

int32_t getClassDepth(uint32_t classIndex)
{
    const Registry& reg = registry();
    return classIndex < reg.classCount ? reg.classDepths[classIndex] : -1;
}

// ---- attribute table --------------------------------------------------------------------------

void freeAttributeTable()
{
    Registry& reg = registry();
    alignedFree(reg.attributeTable);
    reg.attributeTable = nullptr;
    reg.attributeTableSize = 0;
}

PResult buildAttributeTable()
{
    Registry& reg = registry();
    freeAttributeTable();
    // At least 1, as indexes start there; slot 0 stays null. Three attributes have indexes 1 to 3
    // and need a size of 4.
    const int32_t size = reg.nextAttributeIndex;
    auto* table = static_cast<const PAttributeDefinition**>(alignedMalloc16(sizeof(PAttributeDefinition*) * size));
    if (!table)
        return P_ERR_OUT_OF_MEMORY;
    std::memset(static_cast<void*>(table), 0, sizeof(PAttributeDefinition*) * size);
    for (const PTypeRecord* r = reg.head; r; r = r->next) {
        for (uint32_t i = 0; i < r->attributeCount; ++i) {
            const int32_t* index = r->attributes[i].index;
            if (index && *index > 0 && *index < size)
                table[*index] = &r->attributes[i];
        }
    }
    reg.attributeTable = table;
    reg.attributeTableSize = size;
    return P_OK;
}

// ---- per-database class table -----------------------------------------------------------------

PClassTable* createClassTable()
{
    const Registry& reg = registry();
    const uint32_t count = reg.classCount;
    // Table and entries share one block, so freeing the table frees both. The extra entry closes
    // the chain and ends the walks.
    void* block = alignedMalloc16(sizeof(PClassTable) + sizeof(PClassTableEntry) * (count + 1));
    if (!block)
        return nullptr;
    auto* table = static_cast<PClassTable*>(block);
    auto* entries = reinterpret_cast<PClassTableEntry*>(static_cast<char*>(block) + sizeof(PClassTable));
    table->classCount = count;
    table->entries = entries;
    for (uint32_t k = 0; k <= count; ++k) {
        PClassTableEntry& entry = entries[k];
        // With two classes the links run 0, 1, 2 and back to 0. With none, the single entry points
        // to itself in both directions.
        entry.link.next = &entries[k == count ? 0 : k + 1].link;
        entry.link.previous = &entries[k == 0 ? count : k - 1].link;
        entry.depth = k < count ? reg.classDepths[k] : 0;
        entry.descriptor = k < count ? reg.classOrder[k] : nullptr;
        entry.pool = nullptr;
    }
    return table;
}

PResult destroyClassTable(PClassTable* table)
{
    if (!table)
        return P_ERR_NULL_POINTER;
    // A shared pool is stored only in the entry at its pool index, so it is destroyed once. The
    // destructor is called by hand because the pool was built with placement new in a block from
    // alignedMalloc16.
    for (uint32_t k = 0; k <= table->classCount; ++k) {
        if (PPool* pool = table->entries[k].pool) {
            pool->destroy();
            pool->~PPool();
            alignedFree(pool);
            table->entries[k].pool = nullptr;
        }
    }
    alignedFree(table);
    return P_OK;
}

PClassTableEntry* findClassTableEntry(PClassTable* table, const PTypeRecord* type)
{
    if (!table)
        return nullptr;
    uint32_t steps = 0;
    for (const PTypeRecord* r = type; r && steps <= MAX_CLASS_DEPTH; r = r->parent, ++steps) {
        const int32_t index = r->classIndex;
        // The descriptor is compared as well, because the order may have been rebuilt since this
        // table was made and an index may then name another class here.
        if (index >= 0 && static_cast<uint32_t>(index) < table->classCount && table->entries[index].descriptor == r)
            return &table->entries[index];
    }
    return nullptr;
}

bool isClassTableEntry(const PClassTable* table, const PListLink* link)
{
    // Compares integers, since ordering pointers into different objects with < has no defined
    // meaning and most links tested here lie inside database objects.
    const auto address = reinterpret_cast<uintptr_t>(link);
    const auto first = reinterpret_cast<uintptr_t>(&table->entries[0]);
    const auto end = reinterpret_cast<uintptr_t>(&table->entries[table->classCount + 1]);
    return address >= first && address < end;
}

PListLink* nextClassObject(const PClassTable* table, const PClassTableEntry* entry, const PListLink* link)
{
    // In the order R, B, A, A1, a walk from A passes the entry of A1 (depth 2 > 1), returns its
    // objects too and stops at the final entry. That entry's depth of 0 ends every walk. The cast
    // relies on link being the first member of the entry.
    for (PListLink* next = link->next;; next = next->next) {
        if (!isClassTableEntry(table, next))
            return next;
        if (reinterpret_cast<const PClassTableEntry*>(next)->depth <= entry->depth)
            return nullptr;
    }
}

PListLink* nextTableObject(const PClassTable* table, const PListLink* link)
{
    const PListLink* final = &table->entries[table->classCount].link;
    for (PListLink* next = link->next; next != final; next = next->next)
        if (!isClassTableEntry(table, next))
            return next;
    return nullptr;
}

PPool* getClassPool(PClassTable* table, const PTypeRecord* type, bool create)
{
    if (!table || !type || type->instanceSize == 0 || !registry().objectPoolFlag)
        return nullptr;
    const int32_t index = type->poolIndex;
    // classIndex is tested too, because unregistering or reordering resets it to -1 but leaves an
    // old poolIndex behind.
    if (type->classIndex < 0 || index < 0 || static_cast<uint32_t>(index) >= table->classCount)
        return nullptr;
    PClassTableEntry& entry = table->entries[index];
    if (entry.pool || !create)
        return entry.pool;
    void* block = alignedMalloc16(sizeof(PPool));
    if (!block)
        return nullptr;
    PPool* pool = new (block) PPool();
    // Any class sharing the pool may be the first to ask for it: their instance sizes are equal,
    // so the element size is the same, for example 96 + 16 = 112 bytes. Only the name depends on
    // who came first.
    pool->initialize(type->instanceSize + P_POOLED_OBJECT_HEADER, entry.descriptor->elementsPerBlock, type->elementName());
    entry.pool = pool;
    return pool;
}

// ---- registrar and the built-in descriptors ----------------------------------------------------

PTypeRegistrar::PTypeRegistrar(PTypeRecord* record, const char* elementName, PCreateFunction create,
                               PTypeRecord* parent, const PAttributeDefinition* attributes,
                               uint32_t attributeCount, uintptr_t extra)
    : m_record(record)
{
    PTypeRecord::registerType(record, elementName, create, parent, attributes, attributeCount, extra);
}

PTypeRegistrar::PTypeRegistrar(PTypeRecord* record, PTypeRecord* parent)
    : m_record(record)
{
    PTypeRecord::registerUnnamed(record, parent);
}

PTypeRegistrar::~PTypeRegistrar()
{
    PTypeRecord::unregisterType(m_record);
}

// With constinit no constructor runs at start-up that could wipe a descriptor another file's
// registrar has already filled in or linked to.
constinit PTypeRecord PBase::s_typeRecord;
constinit PTypeRecord Element::PATH;

namespace {
PTypeRegistrar s_baseRegistrar(&PBase::s_typeRecord, nullptr);
PTypeRegistrar s_pathRegistrar(&Element::PATH, "/", nullptr, nullptr);
// The sub-element descriptors live in their own file; referring to one here links them in wherever
// the registry is used.
[[gnu::used]] PTypeRecord* const s_subElementsAnchor = &Element::LIBRARY;
} // namespace

} // namespace ZEMA
