/*
 * Keeps one process-wide linked list of loaders, ordered by ascending priority, and uses a loader
 * to turn a stream into an object. The links run through the loaders themselves, so a registered
 * loader must stay alive until it is unregistered. Registering, unregistering and searching each
 * take the same mutex, while load works on its own loader without it.
 */
#include "PObjectLoader.h"

#include <cstring>

#include "PStream.h"
#include "engine/core/PObject.h"
#include "engine/core/PPlatform.h"

namespace ZEMA {

namespace {
PMutex s_loaderMutex;
PObjectLoader* s_loaders = nullptr;
} // namespace

PObjectLoader::PObjectLoader(const char* name, CreateFunction create, uint32_t priority)
    : m_name(name), m_create(create), m_priority(priority > MAXIMUM_PRIORITY ? MAXIMUM_PRIORITY : priority)
{
}

void PObjectLoader::registerLoader(PObjectLoader* loader)
{
    if (!loader)
        return;
    // Called before the lock below, because it takes the same mutex itself. Linking a listed
    // loader a second time would overwrite its m_next and break the chain.
    unregisterLoader(loader);
    ScopedLock guard(s_loaderMutex);
    PObjectLoader** link = &s_loaders;
    // The strict comparison stops at the first equal priority: with 10, 20, 20 listed, a new 20
    // goes right after the 10.
    while (*link && (*link)->m_priority < loader->m_priority)
        link = &(*link)->m_next;
    loader->m_next = *link;
    *link = loader;
}

void PObjectLoader::unregisterLoader(PObjectLoader* loader)
{
    ScopedLock guard(s_loaderMutex);
    for (PObjectLoader** link = &s_loaders; *link; link = &(*link)->m_next) {
        if (*link == loader) {
            *link = loader->m_next;
            loader->m_next = nullptr;
            return;
        }
    }
}

PObjectLoader* PObjectLoader::first()
{
    ScopedLock guard(s_loaderMutex);
    return s_loaders;
}

PObjectLoader* PObjectLoader::find(const char* name)
{
    if (!name)
        return nullptr;
    ScopedLock guard(s_loaderMutex);
    for (PObjectLoader* loader = s_loaders; loader; loader = loader->m_next)
        if (loader->m_name && std::strcmp(loader->m_name, name) == 0)
            return loader;
    return nullptr;
}

PObject* PObjectLoader::load(PStream* stream, PDatabase* database, PResult* result) const
{
    PObject* object = m_create ? m_create(stream, database) : nullptr;
    if (!object) {
        if (result)
            *result = P_ERR_INSUFFICIENT_INFORMATION;
        return nullptr;
    }
    if (stream && stream->name()) {
        PUniqueName unique(database, "%s", stream->name());
        if (unique.name())
            object->rename(unique.name());   // keeping the loader's name is no failure
    }
    if (result)
        *result = P_OK;
    return object;
}

} // namespace ZEMA
