/*
 * Serves a derived class's request queue on one thread, which sleeps on an event until a request
 * or the stop signal sets it. Each request is taken and finished under m_mutex but served with it
 * released, so others can queue more meanwhile.
 */
#include "QueueWorker.h"

QueueWorker::QueueWorker()
{
    m_mutex.initialize();
    ZEMA::PEvent::create(&m_event);
}

QueueWorker::~QueueWorker()
{
    if (m_event) ZEMA::PEvent::destroy(m_event);
    m_mutex.release();
}

void QueueWorker::startWorker(const char* name)
{
    if (m_thread) return;
    ZEMA::PThread::create(&m_thread, 0, 0, &QueueWorker::workerMain, this, ZEMA::P_THREAD_PRIORITY_NORMAL, name);
}

void QueueWorker::stopWorker()
{
    if (!m_thread) return;
    // Whatever was asked is served before the worker goes.
    while (hasQueued()) ZEMA::PThread::sleep(10);
    {
        ScopedLock lock(m_mutex);
        ZEMA::PEvent::set(m_event);   // with the queue empty: the worker ends
    }
    // The thread uses this object until it returns, so the join must come before the handle is
    // destroyed.
    ZEMA::PThread::join(m_thread, nullptr);
    ZEMA::PThread::destroy(m_thread);
    m_thread = nullptr;
}

bool QueueWorker::hasQueued()
{
    ScopedLock lock(m_mutex);
    return !queueEmpty();
}

uint32_t QueueWorker::workerMain(void* self)
{
    QueueWorker* worker = static_cast<QueueWorker*>(self);
    while (worker->serveQueue()) {
    }
    return 0;
}

bool QueueWorker::serveQueue()
{
    ZEMA::PSync::wait(m_event);
    m_mutex.lock();
    if (queueEmpty()) {
        m_mutex.unlock();
        return false;
    }
    while (!queueEmpty()) {
        takeFront();
        m_mutex.unlock();
        serveFront();
        m_mutex.lock();
        finishFront();
        // Tested again after each request, since new ones may have arrived during serveFront.
        if (queueEmpty()) ZEMA::PEvent::reset(m_event);
    }
    m_mutex.unlock();
    return true;
}
