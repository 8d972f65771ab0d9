// Render instances for segment sets, as the game's meshes and quads get them: one render stream
// instance per segment, drawing the segment's streams through its index source.
#pragma once

#include "engine/core/PResult.h"

namespace ZEMA {

class PRenderDataSource;
class PSegmentSet;
class PShaderInstance;
class PVisibleRenderNode;

// addRenderStreamInstance for each segment in order; the first error, else 0.
PResult addSegmentSetRenderInstances(PVisibleRenderNode* node, PSegmentSet* segments, PShaderInstance* shader);
// A render stream instance "instance" (made unique) in the node's database, in the node's list,
// with the data source as its source and index source, and the shader instance set. On an error
// the new instance is deleted and the error returned.
PResult addRenderStreamInstance(PVisibleRenderNode* node, PRenderDataSource* source, PShaderInstance* shader);

} // namespace ZEMA
