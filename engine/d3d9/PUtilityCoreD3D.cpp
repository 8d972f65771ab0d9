#include "PUtilityCoreD3D.h"

namespace ZEMA {

namespace {

// Constant-initialised, so parts may enter before the utility object is constructed.
PUtilityCoreD3D::Part* s_parts = nullptr;

}  // namespace

PUtilityCoreD3D::PUtilityCoreD3D() : PUtility("CoreD3D", 128) {}

PUtilityCoreD3D& PUtilityCoreD3D::instance()
{
    static PUtilityCoreD3D s_utility;
    return s_utility;
}

// Registers the utility with the engine at static initialisation.
static PUtilityCoreD3D& s_registered = PUtilityCoreD3D::instance();

void PUtilityCoreD3D::addPart(Part* part)
{
    if (!part) return;
    Part** tail = &s_parts;
    for (; *tail; tail = &(*tail)->next)
        if (*tail == part) return;
    part->next = nullptr;
    *tail = part;
}

PResult PUtilityCoreD3D::initialize()
{
    m_started = nullptr;
    for (Part* part = s_parts; part; part = part->next) {
        const PResult result = part->start ? part->start() : P_OK;
        if (result != P_OK) {
            stopFrom(m_started);
            m_started = nullptr;
            return result;
        }
        m_started = part;
    }
    return P_OK;
}

PResult PUtilityCoreD3D::terminate()
{
    stopFrom(m_started);
    m_started = nullptr;
    return P_OK;
}

// Stops the parts from the first up to `last`, in reverse order.
void PUtilityCoreD3D::stopFrom(Part* last)
{
    if (!last) return;
    Part* stack[64];
    uint32_t count = 0;
    for (Part* part = s_parts; part && count < 64; part = part->next) {
        stack[count++] = part;
        if (part == last) break;
    }
    while (count > 0) {
        Part* part = stack[--count];
        if (part->stop) part->stop();
    }
}

} // namespace ZEMA
