/*
 * Operates on structures the caller owns: the functions keep no state between calls and take no
 * lock of their own, so a caller sharing a list or array must serialize access itself. List
 * records, identity records and arrays come from alignedMalloc16 and go back through alignedFree,
 * while the texts of string records belong to PSmallBlockPool. Lists are changed in place through
 * their links, arrays by swapping in a new block. The two name hashes are separate, and table
 * lookup uses only the parameter one.
 */
#include "PContainers.h"

#include <cstring>

#include "PMemory.h"

namespace ZEMA {

// Only the low five bits of a byte count, so 'A' and 'a' both add 1: "Ab" from 1973 gives 65110,
// then 2148632. Because the result can serve as the next seed, hashing "A" and then "b" gives the
// same value. An empty counted piece must be skipped by the caller, since length 0 means reading
// up to the terminator.
uint32_t hashName(const char* text, uint32_t seed, size_t length)
{
    uint32_t h = seed;
    if (!text)
        return h;
    if (length == 0) {
        for (const char* c = text; *c; ++c)
            h = h * 33u + (static_cast<uint32_t>(static_cast<unsigned char>(*c)) & 0x1fu);
    } else {
        for (size_t i = 0; i < length; ++i)
            h = h * 33u + (static_cast<uint32_t>(static_cast<unsigned char>(text[i])) & 0x1fu);
    }
    return h;
}

// ---- lists ------------------------------------------------------------------------------------

void linkAfter(PListLink* position, PListLink* record)
{
    record->previous = position;
    record->next = position->next;
    // Must precede the next assignment, while position->next still names the old successor. In an
    // empty list that successor is the sentinel itself, so no special case is needed.
    position->next->previous = record;
    position->next = record;
}

// Given the sentinel as position, this appends at the tail.
void linkBefore(PListLink* position, PListLink* record)
{
    linkAfter(position->previous, record);
}

void unlinkRecord(PListLink* record)
{
    record->previous->next = record->next;
    record->next->previous = record->previous;
    // Pointing the record at itself makes a second unlink harmless.
    record->next = record->previous = record;
}

PListLink* pushNewRecord(PListLink* sentinel, size_t recordSize)
{
    if (recordSize < sizeof(PListLink))
        recordSize = sizeof(PListLink);
    auto* record = static_cast<PListLink*>(alignedMalloc16(recordSize));
    if (!record)
        return nullptr;
    // Clearing has to come before linking, or it would wipe the links.
    std::memset(static_cast<void*>(record), 0, recordSize);
    linkAfter(sentinel, record);
    return record;
}

void freeListRecords(PListLink* sentinel, bool freeStrings)
{
    while (!isListEmpty(sentinel)) {
        PListLink* record = sentinel->next;
        unlinkRecord(record);
        // A record whose text was never set still holds null from pushNewRecord, which the pool's
        // free ignores.
        if (freeStrings)
            PSmallBlockPool::free(reinterpret_cast<PStringListRecord*>(record)->text);
        alignedFree(record);
    }
}

bool removeFromSingleList(PSingleLink** head, PSingleLink* record)
{
    // Walks the pointers that lead to records rather than the records, so removing the head needs
    // no separate branch.
    for (PSingleLink** link = head; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            record->next = nullptr;
            return true;
        }
    }
    return false;
}

// ---- identity lists ----------------------------------------------------------------------------

PIdentityRecord* findIdentityRecord(PIdentityRecord* list, uint32_t identity)
{
    for (PIdentityRecord* record = list; record; record = record->next)
        if (record->identity == identity)
            return record;
    return nullptr;
}

PResult addIdentityReference(PIdentityRecord** list, uint32_t identity, bool* wasPresent)
{
    if (PIdentityRecord* record = findIdentityRecord(*list, identity)) {
        ++record->referenceCount;
        if (wasPresent)
            *wasPresent = true;
        return P_OK;
    }
    if (wasPresent)
        *wasPresent = false;
    auto* record = static_cast<PIdentityRecord*>(alignedMalloc16(sizeof(PIdentityRecord)));
    if (!record)
        return P_ERR_OUT_OF_MEMORY;
    record->identity = identity;
    record->referenceCount = 1;
    record->next = *list;
    *list = record;
    return P_OK;
}

PResult removeIdentityReference(PIdentityRecord** list, uint32_t identity, bool* removed)
{
    if (removed)
        *removed = false;
    for (PIdentityRecord** link = list; *link; link = &(*link)->next) {
        PIdentityRecord* record = *link;
        if (record->identity != identity)
            continue;
        // The count is at least 1 while a record is listed, because records start at 1 and leave
        // the list on reaching 0.
        if (--record->referenceCount == 0) {
            *link = record->next;
            alignedFree(record);
            if (removed)
                *removed = true;
        }
        return P_OK;
    }
    return P_ERR_SYSTEM;
}

void freeIdentityList(PIdentityRecord** list)
{
    while (PIdentityRecord* record = *list) {
        *list = record->next;
        alignedFree(record);
    }
}

// ---- record arrays -----------------------------------------------------------------------------

void allocatePointerArray(PRecordArray* array, uint32_t count)
{
    // Any previous records pointer is dropped without being freed, so the array must not own a
    // block on entry.
    array->count = 0;
    array->records = nullptr;
    if (count == 0)
        return;
    void* records = alignedMalloc16(size_t(count) * sizeof(void*));
    if (!records)
        return;
    std::memset(records, 0, size_t(count) * sizeof(void*));
    array->records = records;
    array->count = count;
}

PResult resizeRecordArray(PRecordArray* array, uint32_t count)
{
    constexpr size_t RECORD_SIZE = 8;
    if (count == array->count)
        return P_OK;
    void* records = nullptr;
    if (count != 0) {
        records = alignedMalloc16(size_t(count) * RECORD_SIZE);
        if (!records)
            return P_ERR_OUT_OF_MEMORY;
        const uint32_t kept = count < array->count ? count : array->count;
        // Growing from 3 to 5 copies 24 bytes and zeroes the 16 after them; shrinking from 5 to 3
        // copies 24 and zeroes none.
        if (kept)
            std::memcpy(records, array->records, size_t(kept) * RECORD_SIZE);
        std::memset(static_cast<char*>(records) + size_t(kept) * RECORD_SIZE, 0, size_t(count - kept) * RECORD_SIZE);
    }
    // The old block is released only once the new one is filled, so a failed allocation leaves the
    // array intact.
    alignedFree(array->records);
    array->records = records;
    array->count = count;
    return P_OK;
}

void freeRecordArray(PRecordArray* array)
{
    alignedFree(array->records);
    array->records = nullptr;
    array->count = 0;
}

// ---- parameter-name hash table -----------------------------------------------------------------

uint32_t hashParameterName(const char* name)
{
    if (!name)
        return 0;
    uint32_t h = 0;
    for (const char* p = name; *p; ++p) {
        // Bytes from 0x80 up become negative here, so they skip the subtraction and lower the sum.
        // For "ab" the characters become 57 and 58, giving 57 * 8 + 58 = 514.
        int8_t c = static_cast<int8_t>(*p);
        if (c >= 0x60)
            c = static_cast<int8_t>(c - 40);
        // The signed character is added as a 32-bit two's-complement value.
        h = (h >> 28) + h * 8u + static_cast<uint32_t>(static_cast<int32_t>(c));
    }
    // Dropping the top two bits also keeps a real hash from ever equaling P_PARAMETER_HASH_EMPTY.
    return h & 0x3FFFFFFFu;
}

bool findParameterByHash(const char* name, const PParameterHashTable* table, int32_t* valueOut)
{
    if (!table || !table->entries || table->entryCount == 0)
        return false;
    const uint32_t hash = hashParameterName(name);
    // A mask wider than the table would index past it; wrap such a start back into range.
    const uint32_t start = (hash & table->indexMask) % table->entryCount;
    uint32_t index = start;
    do {
        const PParameterHashEntry& entry = table->entries[index];
        // A free entry ends the probe, so emptying an entry in the middle of a run would hide the
        // ones behind it.
        if (entry.hash == P_PARAMETER_HASH_EMPTY)
            return false;
        if (entry.hash == hash) {
            if (valueOut)
                *valueOut = entry.value;
            return true;
        }
        if (++index == table->entryCount)
            index = 0;
    } while (index != start);
    return false;
}

// ---- strings and vectors -----------------------------------------------------------------------

const char* getPathFileName(const char* path)
{
    if (!path)
        return nullptr;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    // Points into the caller's string; a path ending in a separator yields an empty name.
    return name;
}

float* multiply4(float* destination, const float* a, const float* b)
{
    for (int i = 0; i < 4; ++i)
        destination[i] = a[i] * b[i];
    return destination;
}

} // namespace ZEMA
