// Object loaders: create an engine object from a stream of some foreign format (the DDS utility
// registers one for "dds"). Kept in one list in ascending priority.
#pragma once

#include <cstdint>

#include "engine/core/PResult.h"

namespace ZEMA {

class PStream;
class PDatabase;
class PObject;

class PObjectLoader {
public:
    using CreateFunction = PObject* (*)(PStream* stream, PDatabase* database);
    static constexpr uint32_t MAXIMUM_PRIORITY = 255;

    // A priority above 255 is taken as 255.
    PObjectLoader(const char* name, CreateFunction create, uint32_t priority);
    PObjectLoader(const PObjectLoader&) = delete;
    PObjectLoader& operator=(const PObjectLoader&) = delete;

    // Goes before the first loader of equal or higher priority, so among equals the one registered
    // last comes first. Registering a listed loader again moves it.
    static void registerLoader(PObjectLoader* loader);
    static void unregisterLoader(PObjectLoader* loader);
    static PObjectLoader* first();
    // The first loader of that name (exact), or null.
    static PObjectLoader* find(const char* name);

    // The loader's object, or null with 7 when it makes none. When the stream has a name, the
    // object is renamed to it, made unique in the database. *result may be null.
    PObject* load(PStream* stream, PDatabase* database, PResult* result) const;

    const char* name() const { return m_name; }
    uint32_t priority() const { return m_priority; }
    PObjectLoader* next() const { return m_next; }

private:
    const char* m_name;
    PObjectLoader* m_next = nullptr;
    CreateFunction m_create;
    uint32_t m_priority;
};

} // namespace ZEMA
