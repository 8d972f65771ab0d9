// Joint nodes (the scene-graph nodes a skin follows) and bundle nodes (plain grouping nodes).
#pragma once

#include "PNode.h"

namespace ZEMA {

// A joint moves to the front of its parent's children whenever it is attached, so a walk that
// updates children in list order brings joints up to date before the skin nodes beside them.
class PJointNode : public PNode {
    ZEMA_DECLARE_TYPE()
public:
    PJointNode(PDatabase* database, const char* name) : PNode(database, name) {}
    PResult setParent(PNode* parent) override;
};

class PBundleNode : public PNode {
    ZEMA_DECLARE_TYPE()
public:
    PBundleNode(PDatabase* database, const char* name) : PNode(database, name) {}
};

} // namespace ZEMA
