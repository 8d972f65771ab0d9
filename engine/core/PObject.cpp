/*
 * Gives database objects their names, owner pointer, user data links, reading, writing and
 * cloning, with the pools and helpers these need. A new name is checked against the database and
 * copied, and rename() also files the object again under it; read() and cloneWithHandler() get
 * free names from PUniqueName. User data is a list of pooled records whose link fields are set
 * through proxies, and releaseLinkRequests() clears those links before the records go back. The
 * record pool is shared by all objects and locked, while an object's own memory carries a header
 * that tells operator delete where to return it.
 */
#include "PObject.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "PDatabase.h"
#include "PLink.h"
#include "PParser.h"
#include "PTypeRecordElements.h"

namespace ZEMA {

namespace Attr {
int32_t XXX_id;
}

namespace {

const PAttributeDefinition s_objectAttributes[] = {{"id", &Attr::XXX_id, P_ATTR_STRING}};

PSharedPool g_userDataPool("PUserDataListElement", sizeof(PUserDataListElement), 20);

char* copyName(const char* name)
{
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(PSmallBlockPool::allocate(length + 1));
    if (copy)
        std::memcpy(copy, name, length + 1);
    return copy;
}

} // namespace

// Recognised by address, not by text: a string with the same letters elsewhere is checked and
// copied like any other name.
const char PObject::OBJECT_BEING_LOADED[] = "objectBeingLoaded";

// ---- shared pools -----------------------------------------------------------------------------

PPool* PSharedPool::get()
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished PPool, and no lock of this class is taken once the pool exists.
    PPool* pool = __atomic_load_n(&m_pool, __ATOMIC_ACQUIRE);
    if (pool)
        return pool;
    ScopedLock guard(m_mutex);
    // Another thread may have made the pool while this one waited for the mutex.
    if (!m_pool) {
        void* block = alignedMalloc16(sizeof(PPool));
        if (!block)
            return nullptr;
        pool = new (block) PPool();
        pool->initialize(m_elementSize, m_elementsPerBlock, m_name);
        __atomic_store_n(&m_pool, pool, __ATOMIC_RELEASE);
    }
    return m_pool;
}

void* PSharedPool::allocate()
{
    PPool* pool = get();
    return pool ? pool->allocateLocked() : nullptr;
}

void PSharedPool::free(void* element)
{
    if (!element)
        return;
    if (PPool* pool = __atomic_load_n(&m_pool, __ATOMIC_ACQUIRE))
        pool->freeLocked(element);
}

void PSharedPool::trim()
{
    if (PPool* pool = __atomic_load_n(&m_pool, __ATOMIC_ACQUIRE))
        pool->trim();
}

void PSharedPool::destroy()
{
    ScopedLock guard(m_mutex);
    // The next get() finds null and makes a new pool. allocate(), free() and trim() use the
    // pointer outside m_mutex, so none of them may still be running here.
    PPool* pool = __atomic_exchange_n(&m_pool, nullptr, __ATOMIC_ACQ_REL);
    if (pool) {
        pool->~PPool();
        alignedFree(pool);
    }
}

PResult PObject::createUserDataPool()
{
    return g_userDataPool.get() ? P_OK : P_ERR_OUT_OF_MEMORY;
}

void PObject::destroyUserDataPool()
{
    g_userDataPool.destroy();
}

void PObject::trimUserDataPool()
{
    g_userDataPool.trim();
}

// ---- memory -------------------------------------------------------------------------------

void* PObject::operator new(size_t size)
{
    // The first word of the header says where the block belongs: null, as set here, for the
    // aligned allocator, otherwise the pool that operator delete gives it back to.
    void* block = alignedMalloc16(size + P_POOLED_OBJECT_HEADER);
    if (!block)
        throw std::bad_alloc();
    *static_cast<PPool**>(block) = nullptr;
    return static_cast<char*>(block) + P_POOLED_OBJECT_HEADER;
}

void PObject::operator delete(void* object) noexcept
{
    if (!object)
        return;
    void* block = static_cast<char*>(object) - P_POOLED_OBJECT_HEADER;
    // Database pools are used by one thread at a time: their database's lock holder.
    if (PPool* pool = *static_cast<PPool**>(block))
        pool->free(block);
    else
        alignedFree(block);
}

// ---- construction and names -----------------------------------------------------------------

PObject::PObject(PDatabase* database, const char* name)
    : m_database(database)
{
    m_nameNode.linkToSelf();
    m_nameNode.hash = 0;
    m_nameNode.name = nullptr;
    m_nameNode.object = this;
    m_classLink.next = m_classLink.previous = &m_classLink;
    m_classLink.object = this;
    // Comes last because setName() frees the old m_nameNode.name, which must be null by now. If
    // the new name is null, taken or cannot be copied, it stays null, as a constructor returns no
    // result.
    setName(name);
}

PObject::~PObject()
{
    // The links are cleared while their records still exist, then the database lets go of the
    // object, and only after that is the name freed.
    releaseLinkRequests();
    if (m_database)
        m_database->removeObject(this);
    freeName();
}

void PObject::freeName()
{
    if (m_nameNode.name != OBJECT_BEING_LOADED)
        PSmallBlockPool::free(const_cast<char*>(m_nameNode.name));
    m_nameNode.name = nullptr;
}

// A copy of a name no other object of the database has: 18 when taken, 13 without memory.
PResult PObject::copyFreeName(const char* name, char** copy) const
{
    if (m_database && m_database->hasObject(name))
        return P_ERR_NAME_EXISTS;
    *copy = copyName(name);
    return *copy ? P_OK : P_ERR_OUT_OF_MEMORY;
}

PResult PObject::setName(const char* name)
{
    if (!name)
        return P_ERR_NULL_POINTER;
    // An object already filed must be filed again under the new name, which rename() does;
    // otherwise only the string changes.
    if (isInNameTree())
        return rename(name);
    // OBJECT_BEING_LOADED is neither copied nor checked, so several objects may carry it at once.
    char* copy = const_cast<char*>(OBJECT_BEING_LOADED);
    if (name != OBJECT_BEING_LOADED) {
        const PResult result = copyFreeName(name, &copy);
        if (result != P_OK)
            return result;
    }
    freeName();
    m_nameNode.name = copy;
    return P_OK;
}

PResult PObject::rename(const char* name)
{
    if (!name)
        return P_ERR_NULL_POINTER;
    // Keeps the object's own name from being reported as taken. It also means that an object not
    // yet in the database is not added when the name is unchanged.
    if (m_nameNode.name && std::strcmp(m_nameNode.name, name) == 0)
        return P_OK;
    // The new name is checked and copied before anything changes, so an error up to here leaves
    // the object under its old name.
    char* copy = nullptr;
    const PResult result = copyFreeName(name, &copy);
    if (result != P_OK)
        return result;
    if (m_database)
        m_database->removeObject(this);
    freeName();
    m_nameNode.name = copy;
    return m_database ? m_database->addObject(this) : P_OK;
}

PResult PObject::setOwner(PObject* owner)
{
    if (owner) {
        if (owner->m_database != m_database)
            return P_ERR_INVALID_ARGUMENT;
        // Walks from the new owner up to the root, since meeting this object would close a cycle.
        // If A owns B, A->setOwner(B) visits B, then A, and is refused; owning oneself fails at
        // the first step.
        for (const PObject* o = owner; o; o = o->m_owner)
            if (o == this)
                return P_ERR_INVALID_ARGUMENT;
    }
    m_owner = owner;
    return P_OK;
}

PObject* PObject::findUserData(const PTypeRecord* type) const
{
    // Records whose link is not set hold null and are passed over; the first match in list order
    // wins.
    for (const PUserDataListElement* e = m_userData; e; e = e->next)
        if (e->object && e->object->isA(type))
            return e->object;
    return nullptr;
}

PUserDataListElement* PObject::appendUserDataRecord()
{
    auto* record = static_cast<PUserDataListElement*>(g_userDataPool.allocate());
    if (!record)
        return nullptr;
    record->next = nullptr;
    record->object = nullptr;
    // tail points at the pointer to fill, which is m_userData itself for an empty list. Adding at
    // the end keeps the order of the elements from read() to write().
    PUserDataListElement** tail = &m_userData;
    while (*tail)
        tail = &(*tail)->next;
    *tail = record;
    return record;
}

// ---- reading and writing --------------------------------------------------------------------

PResult PObject::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const char* name = nullptr;
    PResult result;
    if (parser->readStringAttribute(Attr::XXX_id, &name) && name) {
        result = rename(name);
    } else {
        // A missing id is no error: a free name is made from this text. Without a database
        // PUniqueName fails and its result is returned.
        PUniqueName unique(m_database, "unnamedObject");
        result = unique.name() ? rename(unique.name()) : unique.result();
    }
    if (result != P_OK)
        return result;

    parser->nextElement(true);
    while (parser->currentElement() == &Element::USERDATA) {
        const char* reference = nullptr;
        if (!parser->readStringAttribute(Attr::USERDATA_object, &reference) || !reference)
            return P_ERR_CORRUPT_DATA;
        // The record joins the list before its link is set, so after a failure it stays there
        // until releaseLinkRequests() clears and frees it.
        PUserDataListElement* record = appendUserDataRecord();
        if (!record)
            return P_ERR_OUT_OF_MEMORY;
        PLinkProxy<PObject> proxy(&record->object);
        result = PLinkProxyBase::setLinkReference(this, reference, proxy);
        if (result != P_OK)
            return result;
        parser->skipPastElement();
    }
    return P_OK;
}

PResult PObject::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = parser->writeAttribute(Attr::XXX_id, P_ATTR_STRING, m_nameNode.name);
    for (PUserDataListElement* e = m_userData; e && result == P_OK; e = e->next) {
        result = parser->beginElement(&Element::USERDATA);
        PConstLinkProxy<PObject> proxy(&e->object);
        if (result == P_OK)
            result = parser->writeLinkAttribute(Attr::USERDATA_object, P_ATTR_LINK, &proxy);
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

PResult PObject::writeElement(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // An object with nonzero flags is left out of the output, and that counts as success.
    // cloneInto() copies the flags, so its clones are left out too.
    if (m_flags)
        return P_OK;
    PResult result = parser->beginElement(getClass());
    if (result == P_OK)
        result = write(parser);
    if (result == P_OK)
        result = parser->endElement(getClass());
    return result;
}

// ---- links and cloning ------------------------------------------------------------------------

PResult PObject::releaseLinkRequests()
{
    // Each link is cleared before its record is freed, because a request still aimed at
    // record->object would refer to memory the pool may hand out again. The list ends empty, so a
    // second call, such as the destructor's, finds nothing to do.
    while (PUserDataListElement* record = m_userData) {
        m_userData = record->next;
        PLinkProxy<PObject> proxy(&record->object);
        PLinkProxyBase::clearLink(this, proxy);
        g_userDataPool.free(record);
    }
    return P_OK;
}

PResult PObject::cloneInto(PObject* target, PLinkHandler* handler)
{
    if (!target || !handler)
        return P_ERR_NULL_POINTER;
    for (const PUserDataListElement* e = m_userData; e; e = e->next) {
        if (!e->object)
            continue;
        PUserDataListElement* record = target->appendUserDataRecord();
        if (!record)
            return P_ERR_OUT_OF_MEMORY;
        PLinkProxy<PObject> proxy(&record->object);
        // The handler decides what the clone's link refers to, so the same walk serves different
        // ways of cloning.
        const PResult result = handler->handleLink(target, e->object, proxy);
        if (result != P_OK)
            return result;
    }
    target->m_flags = m_flags;
    return P_OK;
}

PObject* PObject::clone(PDatabase* database, PResult* result)
{
    return cloneWithHandler(database, PLinkHandler::defaultResolver(), result);
}

PObject* PObject::cloneWithHandler(PDatabase* database, PLinkHandler* handler, PResult* result)
{
    PResult ignored;
    PResult& code = result ? *result : ignored;
    const PTypeRecord* type = getClass();
    if (!type->create) {
        code = P_ERR_INVALID_ARGUMENT;
        return nullptr;
    }
    if (!handler) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    if (!database)
        database = m_database;
    if (!database) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    // The name is an argument, never a format: names may hold '%'.
    PUniqueName unique(database, "%s", m_nameNode.name ? m_nameNode.name : "");
    if (!unique.name()) {
        code = unique.result();
        return nullptr;
    }
    PObject* copy = database->createObject(type, unique.name(), &code);
    if (!copy)
        return nullptr;
    code = database->addObject(copy);
    if (code == P_OK)
        code = cloneInto(copy, handler);
    if (code == P_OK)
        code = handler->recordClone(this, copy);
    // Deleting the copy undoes the earlier steps: its destructor releases the links made so far
    // and takes it out of the database.
    if (code != P_OK) {
        delete copy;
        return nullptr;
    }
    // Only clones made with the default resolver get the hook here; with another handler the copy
    // is returned without that call.
    if (handler == PLinkHandler::defaultResolver())
        copy->onLinksResolved();
    return copy;
}

PResult PObject::onLinksResolved()
{
    return P_OK;
}

// ---- unique names -----------------------------------------------------------------------------

PUniqueName::PUniqueName(PDatabase* database, const char* format, ...)
{
    m_inline[0] = '\0';
    if (!database || !format) {
        m_result = P_ERR_NULL_POINTER;
        return;
    }
    // Expand the format at its full length: names may be as long as a scene file allows.
    const char* text = format;
    char* expanded = nullptr;
    size_t length;
    if (std::strchr(format, '%')) {
        va_list arguments;
        va_start(arguments, format);
        va_list measure;
        // vsnprintf uses up its argument list, and the text is expanded twice: once to measure it,
        // once to write it.
        va_copy(measure, arguments);
        const int needed = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (needed < 0) {
            va_end(arguments);
            m_result = P_ERR_INVALID_ARGUMENT;
            return;
        }
        length = size_t(needed);
        expanded = static_cast<char*>(alignedMalloc16(length + 1));
        if (!expanded) {
            va_end(arguments);
            m_result = P_ERR_OUT_OF_MEMORY;
            return;
        }
        std::vsnprintf(expanded, length + 1, format, arguments);
        va_end(arguments);
        text = expanded;
    } else {
        length = std::strlen(format);
    }

    const size_t size = length + SUFFIX_ROOM + 1;
    // makeUniqueName() takes a 32-bit size, so a larger one would be cut short by the cast below.
    if (size > UINT32_MAX) {
        alignedFree(expanded);
        m_result = P_ERR_OUT_OF_RANGE;
        return;
    }
    char* buffer = size <= INLINE_SIZE ? m_inline : static_cast<char*>(alignedMalloc16(size));
    if (!buffer) {
        alignedFree(expanded);
        m_result = P_ERR_OUT_OF_MEMORY;
        return;
    }
    m_result = database->makeUniqueName(buffer, static_cast<uint32_t>(size), text, -1);
    alignedFree(expanded);
    if (m_result != P_OK) {
        if (buffer != m_inline)
            alignedFree(buffer);
        return;
    }
    // Set only on success; after a failure m_result holds the reason and no buffer is kept.
    m_name = buffer;
}

PUniqueName::~PUniqueName()
{
    if (m_name && m_name != m_inline)
        alignedFree(m_name);
}

// ---- owned links ------------------------------------------------------------------------------

PResult POwnedLinks::resize(uint32_t count)
{
    if (count == m_count)
        return P_OK;
    // Counts of 0 and 1 use m_single, larger ones m_array. The first link is saved before free()
    // drops the old storage: going from 3 to 1 keeps link 0 alone.
    PObject* kept[1] = {nullptr};
    if (count < 2) {
        if (m_count > 0)
            kept[0] = getLink(0);
        free();
        m_count = count;
        m_single = count ? kept[0] : nullptr;
        return P_OK;
    }
    auto* array = static_cast<PObject**>(alignedMalloc16(sizeof(PObject*) * count));
    if (!array)
        return P_ERR_OUT_OF_MEMORY;
    // getLink() reads the old storage, so this copy must precede free(). Growing from 1 to 3 gives
    // link 0, null, null; if the allocation above fails, the old links remain.
    for (uint32_t i = 0; i < count; ++i)
        array[i] = i < m_count ? getLink(i) : nullptr;
    free();
    m_array = array;
    m_count = count;
    return P_OK;
}

void POwnedLinks::free()
{
    if (m_count >= 2)
        alignedFree(m_array);
    m_count = 0;
    m_single = nullptr;
}

PObject* POwnedLinks::getLink(uint32_t index) const
{
    return index < m_count ? slots()[index] : nullptr;
}

PResult POwnedLinks::setLink(PObject* owner, uint32_t index, PObject* object)
{
    if (index >= m_count)
        return P_ERR_OUT_OF_RANGE;
    if (object) {
        // An object that has an owner is refused, even when it is this owner and this slot; it
        // must be detached first.
        if (object->getOwner())
            return P_ERR_INVALID_ARGUMENT;
        const PResult result = object->setOwner(owner);
        if (result != P_OK)
            return result;
    }
    // Reached only once setOwner() has accepted the object, so one from another database, or one
    // that would close a cycle, leaves the slot as it was.
    slots()[index] = object;
    return P_OK;
}

void setOwnedLink(PObject* owner, PObject** field, PObject* object)
{
    if (!field)
        return;
    // The old object is released first, so that setting the same object again ends with its owner
    // in place; the other order would leave it with none.
    if (*field)
        (*field)->setOwner(nullptr);
    if (object)
        object->setOwner(owner);
    *field = object;
}

} // namespace ZEMA

ZEMA_DEFINE_TYPE(ZEMA::PObject, "XXX", nullptr, ZEMA::PBase, ZEMA::s_objectAttributes);
