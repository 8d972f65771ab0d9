/*
 * Makes clones of linked objects and keeps the links between them consistent. During cloning,
 * handleLink either sets a link at once or queues it, and recordClone remembers which clone
 * belongs to which source. resolvePendingLinks has to run after the first clone call: it empties
 * the queue, cloning further targets as it meets them, and only then notifies the clones. Queue
 * and records belong to the handler and go with it.
 */
#include "PSceneCloner.h"

#include <new>

#include "engine/core/PDatabase.h"
#include "engine/core/PLinkService.h"
#include "PNode.h"

namespace ZEMA {

namespace {
// Clone records of every cloner; 100 per block.
PSharedPool s_recordPool("PClonedObjectRecord", 64, 100);
} // namespace

PDatabaseClone::~PDatabaseClone()
{
    while (PCloneLinkRequestBase* request = m_pending) {
        m_pending = request->next;
        delete request;
    }
    while (Record* record = m_first) {
        m_first = record->next;
        s_recordPool.free(record);
    }
    m_last = nullptr;
}

PResult PDatabaseClone::handleLink(PObject* object, PObject* target, PLinkProxyBase& proxy)
{
    if (target && target->getDatabase() == m_source && shouldClone(target->getClass())) {
        PCloneLinkRequestBase* request = proxy.createCloneLinkRequest(object, target);
        if (!request)
            return P_ERR_OUT_OF_MEMORY;
        // Requests are pushed at the front, so the link queued last is resolved first.
        request->next = m_pending;
        m_pending = request;
        return P_OK;
    }
    return PLinkProxyBase::setLinkTarget(proxy, object, target);
}

PResult PDatabaseClone::recordClone(PObject* source, PObject* clone)
{
    static_assert(sizeof(Record) <= 64);
    void* memory = s_recordPool.allocate();
    if (!memory)
        return P_ERR_OUT_OF_MEMORY;
    Record* record = new (memory) Record{};
    record->node.address = source;
    record->clone = clone;
    m_bySource.insert(&record->node);   // a source is cloned once, so its key is new
    // The tree serves lookup by source; this separate chain keeps the order of recording, which
    // the final notification follows.
    if (m_last)
        m_last->next = record;
    else
        m_first = record;
    m_last = record;
    return P_OK;
}

PObject* PDatabaseClone::findClone(const PObject* source) const
{
    PRedBlackTreeAddressNode* node = m_bySource.find(source);
    // The node is the first member of Record, so the cast gets back the whole record.
    return node ? reinterpret_cast<Record*>(node)->clone : nullptr;
}

PObject* PDatabaseClone::clone(PObject* object, PDatabase* database, PResult* result)
{
    // An object reached through several links gets one clone, which all of them then share.
    if (PObject* existing = findClone(object)) {
        if (result)
            *result = P_OK;
        return existing;
    }
    return object->cloneWithHandler(database, this, result);
}

PResult PDatabaseClone::resolvePendingLinks()
{
    PResult result = P_OK;
    while (PCloneLinkRequestBase* request = m_pending) {
        // The request is unhooked before anything is cloned, because cloning can push new requests
        // onto the same list.
        m_pending = request->next;
        PObject* target = request->target();
        PObject* linkTo = findClone(target);
        if (!linkTo && shouldClone(target->getClass())) {
            // May queue further links; they are taken next.
            linkTo = clone(target, request->owner()->getDatabase(), &result);
            if (!linkTo && result == P_OK)
                result = P_ERR_OUT_OF_MEMORY;
        } else if (!linkTo) {
            // Reached when shouldClone no longer accepts a class it accepted at queueing time, for
            // instance after setCloneScenes(false); the link then goes to the original.
            linkTo = target;
        }
        if (result == P_OK)
            result = PLinkProxyBase::setLinkTarget(request->proxy(), request->owner(), linkTo);
        delete request;
        // Requests still queued at this point are deleted by the destructor.
        if (result != P_OK)
            return result;
    }
    trimCloneLinkRequestPool();

    // Requests the clones left waiting; loading threads serve them on their own.
    if (PLoadQueue::loadingThreadCount() == 0)
        while (PLoadQueue::service(false) != 1) {
        }

    // Runs after the queue is empty, so a clone is not notified while its own queued links are
    // still unset.
    for (Record* record = m_first; record; record = record->next) {
        result = record->clone->onLinksResolved();
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

bool PSceneCloner::shouldClone(const PTypeRecord* type) const
{
    // With the flag unset no class qualifies, so handleLink sets links straight to the original
    // targets.
    return m_cloneScenes && PTypeRecord::isA(type, &PNode::s_typeRecord);
}

} // namespace ZEMA
