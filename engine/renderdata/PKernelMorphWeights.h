// The weights object of morph networks: an array of weights linked to a modifier-network instance as
// user data; the morph kernels' constants take their weights from it.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"

namespace ZEMA {

namespace Attr {
extern int32_t MORPHMODIFIERWEIGHTS_weightCount;
}

class PMorphModifierWeightsUserDataObject : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PMorphModifierWeightsUserDataObject(PDatabase* database, const char* name);
    ~PMorphModifierWeightsUserDataObject() override;

    // "weightCount" (required, else 6), then, unless the count is 0, a "WEIGHTS" element (else 6)
    // holding that many floats.
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // Resizes the array: kept weights stay, new ones are 0. 13 without memory (nothing changes).
    PResult setWeightCount(uint32_t count);
    uint32_t weightCount() const { return m_count; }
    float* weights() const { return m_weights; }

private:
    float* m_weights = nullptr;
    uint32_t m_count = 0;
};

} // namespace ZEMA
