/*
 * Hands each layer one bit of a 64-bit mask and keeps the named layers in a singly linked list,
 * newest first. One mutex guards both the list head and the bit counter. Reading turns LAYER
 * elements into mask bits, creating layers for unknown names; writing walks the list and emits the
 * names whose bits are set. Layers made by reading live in aligned blocks and are freed separately
 * from the program's own.
 */
#include "PLayer.h"

#include <cstring>
#include <new>

#include "PMemory.h"
#include "PParser.h"
#include "PPlatform.h"
#include "PTypeRecordElements.h"

namespace ZEMA {

namespace {

// Layers may be met by loads on several threads.
PMutex g_layerMutex;
PLayer* g_firstLayer = nullptr;
uint64_t g_nextBit = 1;

// Under the layer mutex. 0 once all 64 bits are taken.
uint64_t takeBit()
{
    // The shift drops the top bit after the 64th call, so the counter becomes 0 and stays there:
    // 1, 2, 4 ... 2^63, 0, 0.
    const uint64_t bit = g_nextBit;
    g_nextBit <<= 1;
    return bit;
}

PLayer* findLocked(const char* name)
{
    if (!name)
        return nullptr;
    for (PLayer* layer = g_firstLayer; layer; layer = layer->next())
        if (layer->name() && std::strcmp(layer->name(), name) == 0)
            return layer;
    return nullptr;
}

} // namespace

PLayer::PLayer() = default;

PLayer::PLayer(const char* name)
    : m_name(name)
{
    ScopedLock guard(g_layerMutex);
    m_mask = takeBit();
    // findLocked is used because the mutex is already held here. A duplicate stays unlisted, so
    // lookups keep returning the earlier layer.
    if (name && !findLocked(name)) {
        m_next = g_firstLayer;
        g_firstLayer = this;
        m_listed = true;
    }
}

PLayer::~PLayer()
{
    {
        ScopedLock guard(g_layerMutex);
        if (m_listed) {
            // Walking the links rather than the layers lets the head and a middle entry be removed
            // the same way.
            for (PLayer** link = &g_firstLayer; *link; link = &(*link)->m_next) {
                if (*link == this) {
                    *link = m_next;
                    break;
                }
            }
        }
    }
    if (m_ownsName)
        PSmallBlockPool::free(const_cast<char*>(m_name));
}

PLayer* PLayer::find(const char* name)
{
    ScopedLock guard(g_layerMutex);
    return findLocked(name);
}

PLayer* PLayer::first()
{
    ScopedLock guard(g_layerMutex);
    return g_firstLayer;
}

PResult PLayer::registerLayer(PLayer* layer)
{
    if (!layer)
        return P_ERR_NULL_POINTER;
    ScopedLock guard(g_layerMutex);
    if (!layer->m_name)
        return P_ERR_INSUFFICIENT_DATA;
    // This also rejects a layer that is already listed, which would otherwise be linked to itself
    // or into a cycle.
    if (findLocked(layer->m_name))
        return P_ERR_NAME_EXISTS;
    layer->m_next = g_firstLayer;
    g_firstLayer = layer;
    layer->m_listed = true;
    return P_OK;
}

PResult PLayer::setName(const char* name)
{
    if (!name)
        return P_ERR_NULL_POINTER;
    // A listed layer's current name counts as taken too, so setting it again fails.
    if (find(name))
        return P_ERR_INVALID_ARGUMENT;
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(PSmallBlockPool::allocate(length + 1));
    if (!copy)
        return P_ERR_OUT_OF_MEMORY;
    // The copy is complete before the old name is freed, so a failed allocation leaves the layer
    // unchanged.
    std::memcpy(copy, name, length + 1);
    if (m_ownsName)
        PSmallBlockPool::free(const_cast<char*>(m_name));
    m_name = copy;
    m_ownsName = true;
    // The lock was released after the lookup above, so registerLayer checks the name again and can
    // still report a duplicate.
    return m_listed ? P_OK : registerLayer(this);
}

PLayer* PLayer::createWhileReading(const char* name)
{
    void* block = alignedMalloc16(sizeof(PLayer));
    if (!block)
        return nullptr;
    PLayer* layer = new (block) PLayer();
    {
        ScopedLock guard(g_layerMutex);
        layer->m_mask = takeBit();
    }
    layer->m_createdWhileReading = true;
    // Testing the mask first keeps a layer without a bit out of the list. A bit taken by a failed
    // creation is not returned.
    if (layer->m_mask == 0 || layer->setName(name) != P_OK) {
        layer->~PLayer();
        alignedFree(block);
        return nullptr;
    }
    return layer;
}

void freeReadLayers()
{
    for (;;) {
        PLayer* victim = nullptr;
        {
            // The lock covers only the search, because the destructor takes the same mutex to
            // unlink the layer. Each pass therefore restarts from the head.
            ScopedLock guard(g_layerMutex);
            for (PLayer* layer = g_firstLayer; layer; layer = layer->next())
                if (layer->wasCreatedWhileReading()) {
                    victim = layer;
                    break;
                }
        }
        if (!victim)
            return;
        victim->~PLayer();
        alignedFree(victim);
    }
}

// ---- layer users ------------------------------------------------------------------------------

PResult PLayerUser::readLayers(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    while (parser->currentElement() == &Element::LAYER) {
        const char* name = nullptr;
        if (!parser->readStringAttribute(Attr::LAYER_name, &name) || !name)
            return P_ERR_CORRUPT_DATA;
        PLayer* layer = PLayer::find(name);
        if (!layer) {
            layer = PLayer::createWhileReading(name);
            if (!layer) {
                // Another load may have made it meanwhile.
                layer = PLayer::find(name);
                if (!layer)
                    return P_ERR_CORRUPT_DATA;
            }
        }
        // With layerMask 5, a layer of mask 4 is refused as a repeat, while one of mask 2 gives 7.
        if ((layerMask & layer->mask()) == layer->mask())
            return P_ERR_INVALID_ARGUMENT;
        layerMask |= layer->mask();
        parser->skipPastElement();
    }
    return P_OK;
}

PResult PLayerUser::writeLayers(PParser* parser) const
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    for (PLayer* layer = PLayer::first(); layer; layer = layer->next()) {
        // A zero mask needs its own test, since it would pass the bit comparison for every
        // layerMask.
        if (!layer->mask() || (layerMask & layer->mask()) != layer->mask())
            continue;
        PResult result = parser->beginElement(&Element::LAYER);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::LAYER_name, P_ATTR_STRING, layer->name());
        if (result == P_OK)
            result = parser->closeElement();
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

} // namespace ZEMA
