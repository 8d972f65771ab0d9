// The class registry. Every engine class, and every sub-element name that scene files use, has one
// static descriptor (PTypeRecord) registered during static initialisation. Engine start-up derives
// three tables from the registered descriptors:
//   - class keys: each descriptor gets a prime, and its key is the product of its own prime and
//     those of its ancestors, so "is A derived from B" is one divisibility test;
//   - the class order: a depth-first order of the object classes, which lays out every database's
//     per-class object chain and pools;
//   - the attribute table: global attribute index -> attribute definition.
//
// The registry is changed only during static initialisation, engine start-up and process exit,
// all on one thread, so it takes no lock; lookups afterwards are read-only.
//
// Declaring a class:
//     class PNode : public PObject {
//         ZEMA_DECLARE_TYPE()
//         ...
//     };
// and in its source file, at namespace scope:
//     namespace ZEMA::Attr { int32_t NODE_stopTraversal; ... }
//     static const ZEMA::PAttributeDefinition s_nodeAttributes[] = {
//         {"stopTraversal", &ZEMA::Attr::NODE_stopTraversal, ZEMA::P_ATTR_INT}, ... };
//     ZEMA_DEFINE_TYPE(ZEMA::PNode, "NODE", createNode, ZEMA::PObject, s_nodeAttributes);
// The attribute array may be left out; ZEMA_DEFINE_UNNAMED_TYPE registers a class without element
// name, create function or attributes (streams, parsers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "PContainers.h"
#include "PMemory.h"
#include "PRedBlackTree.h"
#include "PResult.h"

namespace ZEMA {

class PObject;
class PDatabase;
class PPool;
struct PTypeRecord;

// Value type codes of attribute definitions; readers also accept P_ATTR_STRING_ALT wherever they
// accept P_ATTR_STRING.
enum PAttributeType : uint32_t {
    P_ATTR_INT = 1,
    P_ATTR_STRING = 2,
    P_ATTR_FLOAT = 3,
    P_ATTR_FLOAT3 = 5,
    P_ATTR_FLOAT4 = 6,
    P_ATTR_STRING_ALT = 7,
};

// An attribute of a class or sub-element. Registration writes the attribute's global index (from 1
// on) into *index, which scene-file readers and writers use to address the attribute.
struct PAttributeDefinition {
    const char* name;
    int32_t* index;
    uint32_t type;
};

// Builds an object of the class in a database: the class's object pool there (or null), the
// database and the object's name. Null for abstract classes and sub-elements.
using PCreateFunction = PObject* (*)(PPool* pool, PDatabase* database, const char* name);

// Node of the class-name tree; knows its descriptor.
struct PTypeNameNode : PRedBlackTreeNameNode {
    PTypeRecord* owner = nullptr;
};

struct PTypeRecord {
    static constexpr uint32_t DEFAULT_ELEMENTS_PER_BLOCK = 20;

    PTypeRecord* next = nullptr;                  // registry list
    PTypeRecord* parent = nullptr;                // null for a root
    PCreateFunction create = nullptr;
    uint32_t instanceSize = 0;                    // 0: no object pool for the class
    uint32_t elementsPerBlock = 0;
    const PAttributeDefinition* attributes = nullptr;
    uint32_t attributeCount = 0;
    uintptr_t extra = 0;
    int32_t classIndex = -1;                      // -1: not an object class (or a sub-element)
    int32_t poolIndex = -1;                       // class index of the class whose pool this one uses
    const char* poolName = nullptr;
    uint32_t prime = 0;
    uint64_t classKey = 0;
    PTypeNameNode nameNode;                       // key {hash, element name}

    const char* elementName() const { return nameNode.name; }

    // Fills the descriptor (size 0, 20 elements per block, class index -1, prime and key 0), gives
    // each attribute the next global attribute index and adds the descriptor to the registry. A
    // descriptor that is already registered is unregistered first.
    static void registerType(PTypeRecord* record, const char* elementName, PCreateFunction create,
                             PTypeRecord* parent, const PAttributeDefinition* attributes,
                             uint32_t attributeCount, uintptr_t extra = 0);
    static void registerUnnamed(PTypeRecord* record, PTypeRecord* parent);
    // Sets the instance size and (re)adds the descriptor; it is never listed twice.
    static void registerWithSize(PTypeRecord* record, uint32_t instanceSize);
    // Enters the name tree (unless an equal name is there already: the first one keeps the name)
    // and the registry list (unless listed already).
    static void addToRegistry(PTypeRecord* record);
    // Leaves the name tree, the list and the attribute table; prime, key and class index reset.
    static void unregisterType(PTypeRecord* record);

    // The first definition of that name in the class, then in its parent, and so on; null when none.
    static const PAttributeDefinition* findAttribute(const PTypeRecord* record, const char* name);

    // True when objectClass is queried or derives from it. Uses the class keys once start-up built
    // them, and walks the parent chain for descriptors that have none.
    static bool isA(const PTypeRecord* objectClass, const PTypeRecord* queried);

    // The first `count` primes in ascending order, in an array from alignedMalloc16 that the caller
    // frees (null for a count of 0). P_ERR_OUT_OF_MEMORY when it cannot be allocated.
    static PResult generatePrimes(uint32_t count, uint32_t** primesOut);
};

// ---- registry queries ---------------------------------------------------------------------------

// Null for null; the "/" descriptor for any name beginning with '/'; otherwise the descriptor
// registered under exactly that element name (case-sensitive), or null.
PTypeRecord* findClassByName(const char* name);
// The definition with that global attribute index, or null (valid after buildAttributeTable).
const PAttributeDefinition* getAttributeDefinition(int32_t index);
// Attribute indexes handed out so far run from 1 to this value - 1.
int32_t getAttributeIndexLimit();
uint32_t countNamedClasses();
PTypeRecord* getFirstRegisteredType();          // iterate with ->next
uint32_t getRegisteredTypeCount();
// Whether databases keep per-class object pools; cleared for good by the engine option flag.
bool isObjectPoolFlagSet();

// ---- start-up tables ----------------------------------------------------------------------------

// Primes by height (deepest roots first) and keys as products of ancestor primes.
// P_ERR_OUT_OF_MEMORY when memory is short; P_ERR_OUT_OF_RANGE when a key would not fit in 64 bits
// and P_ERR_INVALID_ARGUMENT for a parent chain that loops (in both cases every prime and key is 0).
PResult buildClassKeys();
// Orders the classes derived from objectRoot (null: the class named "XXX") depth-first and gives
// them class and pool indexes. The engine option flag (PEngine.h), when set, turns the
// per-database object pools off for good.
PResult buildClassOrder(const PTypeRecord* objectRoot = nullptr);
PResult buildAttributeTable();
void freeAttributeTable();
void freeClassOrder();

uint32_t getClassCount();
PTypeRecord* getOrderedClass(uint32_t classIndex);
int32_t getClassDepth(uint32_t classIndex);

// ---- per-database class table -------------------------------------------------------------------
// One entry per ordered class plus a final entry with depth 0 and no descriptor. The entries and a
// database's objects form one circular chain in class order, each object linked directly after the
// entry of its class, so walking from a class's entry until an entry of no greater depth visits
// exactly the objects of that class and its subclasses.

struct PClassTableEntry {
    PListLink link;
    int32_t depth;
    PTypeRecord* descriptor;
    PPool* pool;            // the database's object pool of the classes that share this pool index
};

struct PClassTable {
    uint32_t classCount;
    PClassTableEntry* entries;   // classCount + 1
};

// Bytes in front of every object in a pooled object block (the owning pool is named there).
constexpr uint32_t P_POOLED_OBJECT_HEADER = 16;

PClassTable* createClassTable();
// P_ERR_NULL_POINTER for null; else destroys every pool of the table and frees it.
PResult destroyClassTable(PClassTable* table);

// The entry of the first class from `type` upwards that has a class index in the table, or null.
PClassTableEntry* findClassTableEntry(PClassTable* table, const PTypeRecord* type);
bool isClassTableEntry(const PClassTable* table, const PListLink* link);
// The next object after `link` among the objects of entry's class and its subclasses; null at the
// end. Start with &entry->link.
PListLink* nextClassObject(const PClassTable* table, const PClassTableEntry* entry, const PListLink* link);
// The next object after `link` in the whole chain; null at the end. Start with &entries[0].link.
PListLink* nextTableObject(const PClassTable* table, const PListLink* link);

// The table's object pool for `type` (the pool at its pool index), created on demand when `create`
// is set: elements of instance size + P_POOLED_OBJECT_HEADER bytes, the block size of the class at
// the pool index, named after `type`. Null when the class has no instance size or no class index,
// when object pools are off, or when the pool cannot be allocated.
PPool* getClassPool(PClassTable* table, const PTypeRecord* type, bool create);

// ---- the root class -----------------------------------------------------------------------------

// Root of every registered class; registered without element name. Virtual slots: getClass, isA,
// destructor.
class PBase : public PMemoryBase {
public:
    static PTypeRecord s_typeRecord;

    virtual const PTypeRecord* getClass() const { return &s_typeRecord; }
    virtual bool isA(const PTypeRecord* type) const { return PTypeRecord::isA(&s_typeRecord, type); }
    virtual ~PBase() = default;
};

namespace Element {
// Stands for every name that begins with "/".
extern PTypeRecord PATH;
}

// ---- registration helpers -----------------------------------------------------------------------

// Registers a descriptor when constructed (static initialisation) and unregisters it when destroyed
// (process exit).
class PTypeRegistrar {
public:
    PTypeRegistrar(PTypeRecord* record, const char* elementName, PCreateFunction create, PTypeRecord* parent,
                   const PAttributeDefinition* attributes, uint32_t attributeCount, uintptr_t extra = 0);
    PTypeRegistrar(PTypeRecord* record, const char* elementName, PCreateFunction create, PTypeRecord* parent)
        : PTypeRegistrar(record, elementName, create, parent, nullptr, 0) {}
    template <size_t N>
    PTypeRegistrar(PTypeRecord* record, const char* elementName, PCreateFunction create, PTypeRecord* parent,
                   const PAttributeDefinition (&attributes)[N])
        : PTypeRegistrar(record, elementName, create, parent, attributes, static_cast<uint32_t>(N)) {}
    // A class without element name, create function or attributes.
    PTypeRegistrar(PTypeRecord* record, PTypeRecord* parent);
    ~PTypeRegistrar();
    PTypeRegistrar(const PTypeRegistrar&) = delete;
    PTypeRegistrar& operator=(const PTypeRegistrar&) = delete;

private:
    PTypeRecord* m_record;
};

} // namespace ZEMA

#define ZEMA_TYPE_CONCAT_INNER(a, b) a##b
#define ZEMA_TYPE_CONCAT(a, b) ZEMA_TYPE_CONCAT_INNER(a, b)

// Inside the class body of a class derived from ZEMA::PBase.
#define ZEMA_DECLARE_TYPE()                                                                         \
public:                                                                                             \
    static ::ZEMA::PTypeRecord s_typeRecord;                                                        \
    const ::ZEMA::PTypeRecord* getClass() const override { return &s_typeRecord; }                  \
    bool isA(const ::ZEMA::PTypeRecord* type) const override                                        \
    {                                                                                               \
        return ::ZEMA::PTypeRecord::isA(&s_typeRecord, type);                                       \
    }

// In the class's source file at namespace scope; the optional last argument is the array of its
// attribute definitions. The descriptor is constant-initialised, so registrations in other files
// may point at it whatever order static initialisation runs in.
#define ZEMA_DEFINE_TYPE(Class, elementName, createFunction, ParentClass, ...)                      \
    constinit ::ZEMA::PTypeRecord Class::s_typeRecord;                                              \
    static ::ZEMA::PTypeRegistrar ZEMA_TYPE_CONCAT(s_typeRegistrar_, __COUNTER__)(                  \
        &Class::s_typeRecord, elementName, createFunction, &ParentClass::s_typeRecord __VA_OPT__(, ) __VA_ARGS__)

#define ZEMA_DEFINE_UNNAMED_TYPE(Class, ParentClass)                                                \
    constinit ::ZEMA::PTypeRecord Class::s_typeRecord;                                              \
    static ::ZEMA::PTypeRegistrar ZEMA_TYPE_CONCAT(s_typeRegistrar_, __COUNTER__)(                  \
        &Class::s_typeRecord, &ParentClass::s_typeRecord)
