// Named engine objects. Every object lives in exactly one database (PDatabase.h), has a name that
// is unique there, may be owned by another object of the same database, and carries a list of
// user-data links. Objects read and write themselves through a PParser and clone themselves with
// the help of a link handler (PLink.h).
//
// Memory: an object sits 16 bytes into its block; the block's first word names the database pool
// it came from, or is null for a block of its own. Create objects through PDatabase::createObject
// (classes give their create function as PObject::createInBlock<Class>), or with plain `new`;
// either way `delete` returns the block where it came from. Only the database deletes its objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PContainers.h"
#include "PPlatform.h"
#include "PRedBlackTree.h"
#include "PTypeRecord.h"

namespace ZEMA {

class PDatabase;
class PParser;
class PLinkHandler;
class PObject;

namespace Attr {
extern int32_t XXX_id;
}

// A process-wide named fixed pool in its locked form: made on first use (or at engine start-up),
// destroyed only when asked, never by a static destructor, so late frees stay safe.
class PSharedPool {
public:
    constexpr PSharedPool(const char* name, uint32_t elementSize, uint32_t elementsPerBlock)
        : m_name(name), m_elementSize(elementSize), m_elementsPerBlock(elementsPerBlock) {}
    PSharedPool(const PSharedPool&) = delete;
    PSharedPool& operator=(const PSharedPool&) = delete;

    PPool* get();                       // null without memory
    void* allocate();                   // null when exhausted
    void free(void* element);
    void trim();                        // nothing when the pool does not exist
    void destroy();
    bool exists() const { return __atomic_load_n(&m_pool, __ATOMIC_ACQUIRE) != nullptr; }

private:
    const char* m_name;
    uint32_t m_elementSize;
    uint32_t m_elementsPerBlock;
    PPool* m_pool = nullptr;
    PMutex m_mutex;                     // guards creation and destruction
};

// One user-data link of an object.
struct PUserDataListElement {
    PUserDataListElement* next;
    PObject* object;
};

class PObject : public PBase {
    ZEMA_DECLARE_TYPE()
public:
    // The name an object has while it is read; shared, never freed.
    static const char OBJECT_BEING_LOADED[];

    // Stores the database and sets the name as setName does; when that fails the object is left
    // without a name, which its creator treats as failure.
    PObject(PDatabase* database, const char* name);
    ~PObject() override;
    PObject(const PObject&) = delete;
    PObject& operator=(const PObject&) = delete;

    // Reads "id" (or names the object "unnamedObject" made unique) and the USERDATA children; the
    // parser is left on the first element of the class's own content.
    virtual PResult read(PParser* parser);
    // Writes "id" and the USERDATA children.
    virtual PResult write(PParser* parser);
    // Copies this object's data into a clone; links go through the handler.
    virtual PResult cloneInto(PObject* target, PLinkHandler* handler);
    // Clears every link of the object, dropping pending link requests. 0.
    virtual PResult releaseLinkRequests();
    // A copy of the object in `database` (null: its own) under a unique name, or null with the
    // code in *result (result may be null).
    virtual PObject* clone(PDatabase* database, PResult* result);
    // Called on every object of a database once none of its links waits any more.
    virtual PResult onLinksResolved();

    // Cloning with a given link handler (clone() passes the engine's default resolver).
    PObject* cloneWithHandler(PDatabase* database, PLinkHandler* handler, PResult* result);

    // 1 for null, 18 when another object of the database has the name, 13 when the copy cannot be
    // allocated, else 0. An object already in its database's name tree is renamed instead.
    PResult setName(const char* name);
    // 1 for null; 0 when the name is the object's own; 18 when another object has it; 13 without
    // memory; otherwise the object leaves its database's lists and is added again under the name.
    PResult rename(const char* name);
    // 5 when the owner is the object itself, has the object among its owners, or belongs to
    // another database; else 0. Null clears the owner.
    PResult setOwner(PObject* owner);
    // The first user-data object of the class (or derived from it), or null.
    PObject* findUserData(const PTypeRecord* type) const;
    // Nothing for an object flagged as not to be saved; else the class element with the object's
    // write() inside. The first failing result.
    PResult writeElement(PParser* parser);

    const char* getName() const { return m_nameNode.name; }
    uint32_t getNameHash() const { return m_nameNode.hash; }
    PDatabase* getDatabase() const { return m_database; }
    PObject* getOwner() const { return m_owner; }
    PUserDataListElement* getUserData() const { return m_userData; }
    bool isNotSaved() const { return m_flags != 0; }
    void setNotSaved(bool notSaved) { m_flags = notSaved ? 1 : 0; }
    bool isInNameTree() const { return m_nameNode.isLinked(); }

    // Per-class create function: the object in an element of the database's pool for the class,
    // or in a block of its own when there is no pool (or the pool's elements are too small).
    template <class T>
    static PObject* createInBlock(PPool* pool, PDatabase* database, const char* name)
    {
        void* block = nullptr;
        if (pool && pool->elementSize() >= sizeof(T) + P_POOLED_OBJECT_HEADER)
            block = pool->allocate();
        else
            pool = nullptr;
        if (!block)
            block = alignedMalloc16(sizeof(T) + P_POOLED_OBJECT_HEADER);
        if (!block)
            return nullptr;
        *static_cast<PPool**>(block) = pool;
        return new (static_cast<char*>(block) + P_POOLED_OBJECT_HEADER) T(database, name);
    }

    static void* operator new(size_t size);
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* object) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // The "PUserDataListElement" pool (made on first use; start-up may make it early).
    static PResult createUserDataPool();
    static void destroyUserDataPool();
    static void trimUserDataPool();

    // Links the database keeps: its name tree and its class chain.
    struct NameNode : PRedBlackTreeNameNode {
        PObject* object;
    };
    struct ClassLink : PListLink {
        PObject* object;
    };
    NameNode& nameNode() { return m_nameNode; }
    ClassLink& classLink() { return m_classLink; }

protected:
    // Appends a fresh record to the user-data list; null when the pool is exhausted.
    PUserDataListElement* appendUserDataRecord();

private:
    void freeName();
    PResult copyFreeName(const char* name, char** copy) const;

    NameNode m_nameNode;
    ClassLink m_classLink;
    PDatabase* m_database;
    PUserDataListElement* m_userData = nullptr;
    PObject* m_owner = nullptr;
    uint8_t m_flags = 0;
};

// A name made unique in a database: the text (from a printf-style format when it holds '%') with
// room for the suffix, inline when short, else in a block of its own. name() is null when the
// name could not be made.
class PUniqueName {
public:
    PUniqueName(PDatabase* database, const char* format, ...) __attribute__((format(printf, 3, 4)));
    ~PUniqueName();
    PUniqueName(const PUniqueName&) = delete;
    PUniqueName& operator=(const PUniqueName&) = delete;

    const char* name() const { return m_name; }
    PResult result() const { return m_result; }

    static constexpr uint32_t INLINE_SIZE = 128;
    // Room kept after the text for the suffix makeUniqueName appends.
    static constexpr uint32_t SUFFIX_ROOM = 32;

private:
    char m_inline[INLINE_SIZE];
    char* m_name = nullptr;
    PResult m_result = P_OK;
};

// Owned links of an object: a count and either one link inline (count below 2) or an array.
class POwnedLinks {
public:
    POwnedLinks() = default;
    ~POwnedLinks() { free(); }
    POwnedLinks(const POwnedLinks&) = delete;
    POwnedLinks& operator=(const POwnedLinks&) = delete;

    uint32_t count() const { return m_count; }
    // Changes the number of links; kept links stay, new ones are null. 13 without memory.
    PResult resize(uint32_t count);
    void free();

    // Null when the index is not below the count.
    PObject* getLink(uint32_t index) const;
    // 3 for a bad index; 5 when the object already has an owner; the failure of making `owner`
    // its owner; else the object is stored. Null is stored without these checks.
    PResult setLink(PObject* owner, uint32_t index, PObject* object);

private:
    PObject** slots() { return m_count < 2 ? &m_single : m_array; }
    PObject* const* slots() const { return m_count < 2 ? &m_single : m_array; }

    uint32_t m_count = 0;
    union {
        PObject* m_single = nullptr;
        PObject** m_array;
    };
};

// Stores `object` in an owned link field of `owner`: the object held before loses its owner and
// the new one is owned by `owner`.
void setOwnedLink(PObject* owner, PObject** field, PObject* object);

} // namespace ZEMA
