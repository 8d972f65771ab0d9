// The worker thread shared by the platform services that serve a request queue (saves,
// achievements): one thread, a mutex over the queue and a manual-reset event that is set by every
// request and reset only by the worker when it has emptied the queue under the mutex, so that no
// request is left waiting. The worker ends when it wakes to an empty queue.
#pragma once

#include <cstdint>

#include "engine/core/PPlatform.h"

class QueueWorker {
protected:
    QueueWorker();
    // The most derived destructor calls stopWorker first, while the object is whole.
    virtual ~QueueWorker();

    void startWorker(const char* name);
    // Waits in 10 ms steps until the queue is empty, then ends the worker and joins it.
    void stopWorker();
    // Waits for the event and serves the queue until it is empty: false when it woke to an empty
    // queue (the worker's end).
    bool serveQueue();
    // Under the mutex: a request was queued.
    void wakeWorker() { ZEMA::PEvent::set(m_event); }
    // Under the mutex: the queue was emptied by somebody else than the worker.
    void queueEmptied() { ZEMA::PEvent::reset(m_event); }
    bool hasQueued();

    // Called with the mutex held, except serveFront.
    virtual bool queueEmpty() const = 0;
    virtual void takeFront() = 0;
    virtual void serveFront() = 0;
    virtual void finishFront() = 0;

    ZEMA::PMutex m_mutex{};

private:
    static uint32_t workerMain(void* self);

    ZEMA::PHandleRecord* m_event = nullptr;
    ZEMA::PHandleRecord* m_thread = nullptr;
};
