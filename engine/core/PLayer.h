// Layers: named bits of a 64-bit mask that shader groups and render instances carry. Every layer
// owns one bit, handed out in creation order (1, 2, 4 ...); all layers form one process-wide list.
#pragma once

#include <cstdint>

#include "PResult.h"

namespace ZEMA {

class PParser;

class PLayer {
public:
    // One of the program's own layers: the name is not copied. It takes the next bit and enters
    // the list unless a layer of that name exists (then it keeps its bit outside the list).
    explicit PLayer(const char* name);
    ~PLayer();
    PLayer(const PLayer&) = delete;
    PLayer& operator=(const PLayer&) = delete;

    static PLayer* find(const char* name);
    // 17 when the layer has no name, 18 when the name exists, else the layer enters the list.
    static PResult registerLayer(PLayer* layer);
    // 1 for null, 5 when a layer has the name, 13 when it cannot be copied; else the layer takes a
    // copy of the name and enters the list.
    PResult setName(const char* name);

    const char* name() const { return m_name; }
    uint64_t mask() const { return m_mask; }
    bool wasCreatedWhileReading() const { return m_createdWhileReading; }
    PLayer* next() const { return m_next; }
    static PLayer* first();

    // A layer met in a file: the next bit, flagged as read. Null when all 64 bits are taken or
    // memory is short.
    static PLayer* createWhileReading(const char* name);

private:
    PLayer();
    const char* m_name = nullptr;
    PLayer* m_next = nullptr;
    uint64_t m_mask = 0;
    bool m_createdWhileReading = false;
    bool m_ownsName = false;
    bool m_listed = false;
};

// Frees the layers created while reading files; the program's own layers stay.
void freeReadLayers();

// A class that belongs to layers.
class PLayerUser {
public:
    // Reads LAYER elements while the parser is on one: a layer met for the first time is created;
    // 6 for a LAYER without a name (or a layer that cannot be made), 5 for a layer the mask has
    // already.
    PResult readLayers(PParser* parser);
    // A LAYER element for every listed layer whose bit is in the mask.
    PResult writeLayers(PParser* parser) const;

    uint64_t layerMask = 0;
};

} // namespace ZEMA
