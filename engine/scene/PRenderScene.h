// Scene rendering: a render walk over a node tree (PVisibleTraversal.h), then the opaque queue and
// the transparent queue drawn through a render interface. While the worker pool evaluates the
// modifier-network instances of one batch into one set of dynamic buffers, the previous batch is
// drawn from the other set; shaders and passes are begun only when they change between
// consecutive draws.
#pragma once

#include <cstdint>

#include "engine/core/PDatabase.h"
#include "engine/core/PResult.h"
#include "PVisibleTraversal.h"

namespace ZEMA {

class PCameraNode;
class PNode;
class PRenderInstance;
class PRenderInterface;
class PShaderInstance;

using PContextFactory = PVisibleTraversal::ContextFactory;

// Draws the traversal's opaque queue, then its transparent queue, with one shader context made for
// the traversal's camera and the layer mask as pass selection (13 when none can be made); the
// context is destroyed on every path. A failure drawing a queue (14: the evaluation of an instance
// could not be prepared; or the dynamic buffers could not be made) is returned; a failed draw is not.
PResult renderQueues(PVisibleTraversal* traversal, PRenderInterface* renderInterface, uint32_t layerMask);

// The camera's world and view matrices brought up to date, the traversal context arena reset, the
// tree walked from root (1 for a null root or camera) and the queues drawn.
PResult renderScene(PRenderInterface* renderInterface, PNode* root, PCameraNode* camera, uint32_t layerMask,
                    PContextFactory factory);
// As renderScene, the walk started in each cell that holds the camera (from the root when none
// does); other cells are reached only through portals.
PResult renderSceneFromCells(PRenderInterface* renderInterface, PNode* root, PCameraNode* camera,
                             uint32_t layerMask, PContextFactory factory);
// Every root tree of the database, each with the given camera (only the root above it) or its own
// first camera (perspective preferred), the camera's aspect set to width / height. The database and
// everything it links to stay read-locked for the whole call: 14 when that cannot be had, 5 for a
// camera of another database, 21 while links are pending, else the first failing render's code.
// The calling thread must not hold the database's write lock.
PResult renderDatabase(uint32_t database, PRenderInterface* renderInterface, uint32_t width, uint32_t height,
                       uint32_t layerMask, PCameraNode* camera, PContextFactory factory);
// Draws one instance at once with its own shader instance or the one given: 7 without shader
// instance, group, 5 without compiled shader, 13 without shader context, 9 when the draw fails.
PResult renderInstance(PRenderInstance* instance, PRenderInterface* renderInterface, PCameraNode* contextValue,
                       uint32_t passMask, PShaderInstance* shaderInstance);

// Runs over every object of every database: the device data of every render data source without
// packets (its index range updated first), then the bindings of every compiled shader of every
// shader group. 0.
PResult bindDatabasesToRenderInterface(PRenderInterface* renderInterface);

// Whether per-frame vertex and index data go through the render interface's dynamic buffers (set by
// the application before engine start-up) or through the process-wide render-instance buffer.
void setRenderInterfaceBuffers(bool flag);
bool getRenderInterfaceBuffers();

// A walk over every object of every database.
class PDatabaseTraversal : public PObjectVisitor {
public:
    // 0 stops the walk of the current database.
    virtual int32_t visitObject(PObject* object) = 0;
    bool visit(PObject* object) override { return visitObject(object) != 0; }
    void run() { PDatabase::forEachObject(*this); }
};

class PDatabaseTraversalBindSource : public PDatabaseTraversal {
public:
    explicit PDatabaseTraversalBindSource(PRenderInterface* renderInterface) : m_renderInterface(renderInterface) {}
    int32_t visitObject(PObject* object) override;

private:
    PRenderInterface* m_renderInterface;
};

class PDatabaseTraversalBindShader : public PDatabaseTraversal {
public:
    explicit PDatabaseTraversalBindShader(PRenderInterface* renderInterface) : m_renderInterface(renderInterface) {}
    int32_t visitObject(PObject* object) override;

private:
    PRenderInterface* m_renderInterface;
};

} // namespace ZEMA
