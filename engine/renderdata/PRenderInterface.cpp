/*
 * Keeps the list of live render interfaces and gives bodies to the operations a back end may leave
 * alone. Construction links an interface in at the head, destruction unlinks it, and lookups walk
 * the same list without a lock. The default operations touch no device and keep no state; they
 * only return a fixed value, except the stencil one, which forwards to its two-face form.
 */
#include "PRenderInterface.h"

namespace ZEMA {

ZEMA_DEFINE_UNNAMED_TYPE(PRenderInterface, PBase);

namespace {
// Render interfaces are created, used and destroyed on the main thread only.
PRenderInterface* s_liveInterfaces = nullptr;
// Destruction gives no number back: after 1 and 2 are created and 1 is destroyed, the next
// interface gets 3 and find(1) returns null.
uint32_t s_nextIdentity = 1;
} // namespace

PRenderInterface::PRenderInterface()
{
    m_identity = s_nextIdentity++;
    m_next = s_liveInterfaces;
    s_liveInterfaces = this;
}

PRenderInterface::~PRenderInterface()
{
    // link is the address of the pointer leading to the current node, so the head and later nodes
    // unlink the same way.
    for (PRenderInterface** link = &s_liveInterfaces; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

PRenderInterface* PRenderInterface::find(uint32_t identity)
{
    if (identity == 0)
        return nullptr;
    for (PRenderInterface* ri = s_liveInterfaces; ri; ri = ri->m_next)
        if (ri->m_identity == identity)
            return ri;
    return nullptr;
}

PRenderInterface* PRenderInterface::firstLive()
{
    return s_liveInterfaces;
}

PRenderInterfaceBoundData* PRenderInterface::createRenderInstanceData(PRenderInstance*)
{
    return nullptr;
}

// Neither keeps nor frees the data passed in, so an override of createRenderInstanceData that
// allocates needs matching update and release overrides.
PRenderInterfaceBoundData* PRenderInterface::updateRenderInstanceData(PRenderInstance*, PRenderInterfaceBoundData*,
                                                                      uint32_t)
{
    return nullptr;
}

void PRenderInterface::releaseRenderInstanceData(PRenderInterfaceBoundData*) {}

// The default ignores the mask, so nothing is cleared.
bool PRenderInterface::beginScene(uint32_t) { return true; }
bool PRenderInterface::resetDevice() { return true; }
bool PRenderInterface::reservedQuery17() { return true; }
bool PRenderInterface::endScene() { return true; }
bool PRenderInterface::reservedQuery42(uintptr_t) { return true; }

PResult PRenderInterface::reservedOperation62(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t, uintptr_t, uintptr_t)
{
    return P_ERR_NOT_SUPPORTED;
}

PResult PRenderInterface::reservedOperation63(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t)
{
    return P_ERR_NOT_SUPPORTED;
}

PResult PRenderInterface::beginDynamicData(uintptr_t) { return P_ERR_NOT_SUPPORTED; }
uintptr_t PRenderInterface::reserveDynamicData(uint32_t, PRenderIndexSource*) { return 0; }
PResult PRenderInterface::endDynamicData(uintptr_t) { return P_ERR_NOT_SUPPORTED; }
PResult PRenderInterface::drawDynamicData(uintptr_t) { return P_ERR_NOT_SUPPORTED; }
void* PRenderInterface::reservedQuery68() { return nullptr; }

PResult PRenderInterface::reservedOperation69(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t, uintptr_t)
{
    // Success here does not mean that any work was done.
    return P_OK;
}

PResult PRenderInterface::reservedOperation70(uintptr_t, uintptr_t) { return P_ERR_NOT_SUPPORTED; }

void PRenderInterface::setStencil(bool enable, const PStencilFace& face)
{
    // Front and back refer to the same object in the callee.
    setStencilSeparate(enable, face, face);
}

PResult PRenderInterface::reservedOperation88(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return P_OK; }

} // namespace ZEMA
