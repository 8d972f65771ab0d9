// Small containers and helpers the engine core is built on: sentinel lists, reference-counted
// identity lists, record arrays, the name hashes, the parameter-name hash table and a few string
// and vector helpers. Everything allocates through the engine allocator (PMemory.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "PResult.h"

namespace ZEMA {

// ---- name hash --------------------------------------------------------------------------------
// The hash of object and class names: h = h * 33 + (c & 0x1f) from the seed 1973, 32-bit unsigned.

constexpr uint32_t P_NAME_HASH_SEED = 1973;

// Continues the hash from `seed` over `length` bytes, or up to the terminating zero when length
// is 0. A null text leaves the seed unchanged.
uint32_t hashName(const char* text, uint32_t seed, size_t length);
inline uint32_t hashName(const char* text) { return hashName(text, P_NAME_HASH_SEED, 0); }

// ---- circular doubly linked lists with a sentinel --------------------------------------------
// Every record starts with a PListLink; an empty list's sentinel points to itself both ways.

struct PListLink {
    PListLink* next;
    PListLink* previous;
};

inline void initList(PListLink* sentinel) { sentinel->next = sentinel->previous = sentinel; }
inline bool isListEmpty(const PListLink* sentinel) { return sentinel->next == sentinel; }
void linkAfter(PListLink* position, PListLink* record);
void linkBefore(PListLink* position, PListLink* record);
// Takes the record out of its list and leaves it pointing to itself.
void unlinkRecord(PListLink* record);

// A record of a string list: the links followed by a small-block string.
struct PStringListRecord {
    PListLink link;
    char* text;
};

// Pushes a newly allocated, zeroed record of `recordSize` bytes (at least a PListLink) at the
// front of the list; null when out of memory. Records are aligned blocks (small-block pool
// addresses are byte-aligned, which suits texts but not records of pointers).
PListLink* pushNewRecord(PListLink* sentinel, size_t recordSize);
// Unlinks and frees every record of a list made by pushNewRecord. With freeStrings the records are
// PStringListRecord and each one's text goes back to the small-block pool first.
void freeListRecords(PListLink* sentinel, bool freeStrings);

// ---- singly linked records ---------------------------------------------------------------------

struct PSingleLink {
    PSingleLink* next;
};

// Unlinks `record` from the list starting at *head; false when it is not in the list.
bool removeFromSingleList(PSingleLink** head, PSingleLink* record);

// ---- identity lists ----------------------------------------------------------------------------
// A database's incoming and outgoing lists: one record per other database with a reference count.

struct PIdentityRecord {
    PIdentityRecord* next;
    uint32_t referenceCount;
    uint32_t identity;
};

// Adds one reference to `identity`: an existing record gains one, else a new record with 1 is
// pushed at the head. wasPresent (may be null) tells which. 0, or P_ERR_OUT_OF_MEMORY.
PResult addIdentityReference(PIdentityRecord** list, uint32_t identity, bool* wasPresent);
// Drops one reference; the record is unlinked and freed when its count reaches 0 (removed, may be
// null, tells whether it was). P_ERR_SYSTEM when the identity is not in the list.
PResult removeIdentityReference(PIdentityRecord** list, uint32_t identity, bool* removed);
PIdentityRecord* findIdentityRecord(PIdentityRecord* list, uint32_t identity);
// Frees every record and empties the list.
void freeIdentityList(PIdentityRecord** list);

// ---- record arrays -----------------------------------------------------------------------------

struct PRecordArray {
    uint32_t count;
    void* records;
};

// Allocates a zeroed array of n pointers; on failure the array is left with count 0 and no records.
void allocatePointerArray(PRecordArray* array, uint32_t count);
// Resizes an array of 8-byte records to n: the first min(old, n) records are kept, the rest
// zeroed. P_ERR_OUT_OF_MEMORY when the new array cannot be allocated (the old one stays).
PResult resizeRecordArray(PRecordArray* array, uint32_t count);
void freeRecordArray(PRecordArray* array);

// ---- parameter-name hash table -----------------------------------------------------------------
// Open addressing with linear probing; names are told apart by their hash alone.

constexpr uint32_t P_PARAMETER_HASH_EMPTY = 0xFFFFFFFFu;

struct PParameterHashEntry {
    int32_t value;
    uint32_t hash;   // P_PARAMETER_HASH_EMPTY marks a free entry
};

struct PParameterHashTable {
    PParameterHashEntry* entries;
    uint32_t indexMask;
    uint32_t entryCount;
};

// The parameter-name hash (30 bits); a null name hashes to 0.
uint32_t hashParameterName(const char* name);

// Looks the name up; true with the entry's value when found. Every entry is visited at most once.
bool findParameterByHash(const char* name, const PParameterHashTable* table, int32_t* valueOut);

// ---- strings and vectors -----------------------------------------------------------------------

// The part of a path after its last '/' or '\\' (the path itself when it has neither).
const char* getPathFileName(const char* path);
inline char* getPathFileName(char* path) { return const_cast<char*>(getPathFileName(static_cast<const char*>(path))); }

// Component-wise product of two four-float vectors; the destination may be either source.
float* multiply4(float* destination, const float* a, const float* b);

} // namespace ZEMA
