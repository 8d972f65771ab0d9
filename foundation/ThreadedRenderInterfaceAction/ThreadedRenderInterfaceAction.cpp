#include "ThreadedRenderInterfaceAction.h"

#include <deque>

#include "engine/core/PEngine.h"
#include "engine/core/PPlatform.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PRenderInterfaceBound.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Util.h"

using ZEMA::PMutex;

namespace {

// The single pending request: its kind, texture and segment set, written by the requester and read
// and cleared by the main thread, always together under the request's mutex.
PMutex s_requestMutex;
int32_t s_actionRequest = ThreadedRenderInterfaceAction::NONE;
ZEMA::PTexture* s_requestTexture = nullptr;
ZEMA::PSegmentSet* s_requestSegmentSet = nullptr;

// The deferred queue; its mutex is never held together with the request's.
PMutex s_queueMutex;
std::deque<ThreadedRenderInterfaceAction::Action>* s_queue = nullptr;

ZEMA::PRenderInterface* s_renderInterface = nullptr;
// The main thread serves requests; were it to make a direct one itself it would wait for ever.
thread_local bool t_servesRequests = false;

int32_t readRequest()
{
    ScopedLock lock(s_requestMutex);
    return s_actionRequest;
}

bool directWorkHere() { return !GameStateMachine::isPreloading() || t_servesRequests; }

void waitForRequest(int32_t kind, ZEMA::PTexture* texture, ZEMA::PSegmentSet* segmentSet)
{
    {
        ScopedLock lock(s_requestMutex);
        s_requestTexture = texture;
        s_requestSegmentSet = segmentSet;
        s_actionRequest = kind;
    }
    while (readRequest() != ThreadedRenderInterfaceAction::NONE) ZEMA::PThread::sleep(10);
}

void append(const ThreadedRenderInterfaceAction::Action& action)
{
    ScopedLock lock(s_queueMutex);
    if (!s_queue) s_queue = new std::deque<ThreadedRenderInterfaceAction::Action>;
    s_queue->push_back(action);
}

void carryOut(int32_t kind, ZEMA::PRenderInterface* renderInterface, ZEMA::PTexture* texture,
              ZEMA::PSegmentSet* segmentSet)
{
    switch (kind) {
    case ThreadedRenderInterfaceAction::UPLOAD_TEXTURE:
        if (texture) findOrCreateTextureResource(texture, renderInterface);
        break;
    case ThreadedRenderInterfaceAction::RELEASE_TEXTURE:
        if (texture) releaseTextureResource(texture, renderInterface);
        break;
    case ThreadedRenderInterfaceAction::DESTROY_SEGMENT_SET:
        if (segmentSet) ZEMA::PUtility::destroySegmentSet(segmentSet);
        break;
    default:
        break;
    }
}

}  // namespace

ZEMA::PRenderInterfaceBoundData* findOrCreateTextureResource(ZEMA::PTexture* texture,
                                                             ZEMA::PRenderInterface* renderInterface)
{
    if (!texture || !renderInterface) return nullptr;
    return ZEMA::getBoundData(texture, renderInterface);
}

void releaseTextureResource(ZEMA::PTexture* texture, ZEMA::PRenderInterface* renderInterface)
{
    if (texture && renderInterface) ZEMA::unbindFromInterface(texture, renderInterface);
}

void ThreadedRenderInterfaceAction::assertReady()
{
    if (readRequest() != NONE)
        logAssert("s_actionRequest == NONE", ".\\ThreadedRenderInterfaceAction\\ThreadedRenderInterfaceAction",
                  "ThreadedRenderInterfaceAction::assertReady", 37,
                  "ThreadedRenderInterfaceAction::ERROR! Recursive render interface request!\n");
}

void ThreadedRenderInterfaceAction::uploadTexture(ZEMA::PTexture* texture, bool queue)
{
    if (!texture) return;
    // Binding must never drop the pixel data: the cache uploads it again after a lost device.
    texture->setFlag(ZEMA::PRenderInterfaceBound::DISCARD_LOCAL_AFTER_BIND, false);
    if (directWorkHere()) {
        findOrCreateTextureResource(texture, s_renderInterface);
        return;
    }
    assertReady();
    if (queue || (GameStateMachine::isVideoPlaying() && texture->getLocalDataSize() > LARGE_TEXTURE_BYTES)) {
        append(Action{UPLOAD_TEXTURE, s_renderInterface, texture, nullptr});
        return;
    }
    waitForRequest(UPLOAD_TEXTURE, texture, nullptr);
}

void ThreadedRenderInterfaceAction::releaseTexture(ZEMA::PTexture* texture)
{
    if (!texture) return;
    assertReady();
    const bool bound = s_renderInterface && texture->findBinding(s_renderInterface->identity()) != nullptr;
    if (bound) {
        if (directWorkHere()) {
            releaseTextureResource(texture, s_renderInterface);
            return;
        }
        waitForRequest(RELEASE_TEXTURE, texture, nullptr);
        return;
    }
    // Never bound: its upload may still wait in the queue, and must not bind it later.
    ScopedLock lock(s_queueMutex);
    if (!s_queue) return;
    for (auto it = s_queue->begin(); it != s_queue->end(); ++it) {
        if (it->texture == texture) {
            s_queue->erase(it);
            break;
        }
    }
}

void ThreadedRenderInterfaceAction::destroySegmentSet(ZEMA::PSegmentSet* segmentSet)
{
    if (!segmentSet) return;
    assertReady();
    if (directWorkHere()) {
        ZEMA::PUtility::destroySegmentSet(segmentSet);
        return;
    }
    waitForRequest(DESTROY_SEGMENT_SET, nullptr, segmentSet);
}

void ThreadedRenderInterfaceAction::processQueue()
{
    const int32_t request = readRequest();
    if (request == NONE && !GameStateMachine::isVideoPlaying()) {
        Action action;
        {
            ScopedLock lock(s_queueMutex);
            if (!s_queue || s_queue->empty()) return;
            action = s_queue->front();
            s_queue->pop_front();
        }
        carryOut(action.kind, action.renderInterface, action.texture, action.segmentSet);
        return;
    }
    // A pending request is served even while a video plays; the queue waits for the video's end.
    // Only a request that was seen is answered, so one made meanwhile is not marked done unserved.
    if (request == NONE) return;
    ZEMA::PTexture* texture = nullptr;
    ZEMA::PSegmentSet* segmentSet = nullptr;
    {
        ScopedLock lock(s_requestMutex);
        texture = s_requestTexture;
        segmentSet = s_requestSegmentSet;
    }
    carryOut(request, s_renderInterface, texture, segmentSet);
    ScopedLock lock(s_requestMutex);
    s_actionRequest = NONE;
    s_requestTexture = nullptr;
    s_requestSegmentSet = nullptr;
}

void ThreadedRenderInterfaceAction::setRenderInterface(ZEMA::PRenderInterface* renderInterface)
{
    s_renderInterface = renderInterface;
    t_servesRequests = true;
}

ZEMA::PRenderInterface* ThreadedRenderInterfaceAction::renderInterface() { return s_renderInterface; }

bool ThreadedRenderInterfaceAction::isQueueEmpty() { return queuedCount() == 0; }

size_t ThreadedRenderInterfaceAction::queuedCount()
{
    ScopedLock lock(s_queueMutex);
    return s_queue ? s_queue->size() : 0;
}

int32_t ThreadedRenderInterfaceAction::pendingRequest() { return readRequest(); }

void ThreadedRenderInterfaceAction::clearQueue()
{
    ScopedLock lock(s_queueMutex);
    delete s_queue;
    s_queue = nullptr;
}
