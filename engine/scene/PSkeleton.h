// A skeleton: one inverse bind matrix per joint, shared by every skin node that uses it. Matrix i
// belongs to joint i of such a skin node.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"
#include "engine/core/PObject.h"

namespace ZEMA {

namespace Attr {
extern int32_t SKELETON_matrixCount;
}

class PSkeleton : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PSkeleton(PDatabase* database, const char* name);
    ~PSkeleton() override;

    // "matrixCount" (required, else 6), then one "INVERSEBINDMATRIX" element of 16 floats per
    // matrix (else 6).
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // Growing allocates a new array (13 on failure, skeleton unchanged), keeps the existing
    // matrices and makes every added one the identity; shrinking only lowers the count.
    PResult setMatrixCount(uint32_t count);

    uint32_t matrixCount() const { return m_matrixCount; }
    PMatrix4* matrices() const { return m_matrices; }

private:
    PMatrix4* m_matrices = nullptr;
    uint32_t m_matrixCount = 0;
};

} // namespace ZEMA
