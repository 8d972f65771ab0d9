// The animation graph. Time controllers, animation sets and animation data sources (controllers,
// blenders, target blenders) are all hierarchy nodes: named objects that describe their inputs and
// outputs by index (count, type, name, the node plugged in) and can be walked depth first with a
// visitor. Network instances walk a graph with the two visitors below to collect every time
// controller and data source that feeds their target blender.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"

namespace ZEMA {

class PAnimationHierarchyNode;
class PTimeController;
class PAnimationDataSource;

// A network instance's record of one data source of its graph (zero-filled when created).
struct PAnimationDataSourceRecord {
    static constexpr uint32_t MAX_INPUTS = 32;
    PAnimationDataSource* dataSource;
    uint32_t inputCount;
    int32_t inputBuffers[MAX_INPUTS];   // -1 for an input that carries no slot array
    int32_t outputBuffer;
    uint32_t stateOffset;               // bytes into the instance-state block, a multiple of 16
};

enum PAnimationPortType : uint32_t {
    PORT_NONE = 0,
    PORT_TIME_CONTROLLER = 1,
    PORT_ANIMATION = 2,
    PORT_SLOT_ARRAY = 3,
};

// Graphs read from files may loop; walks and time chains stop at this depth.
constexpr uint32_t P_MAX_ANIMATION_GRAPH_DEPTH = 256;

// Copies a port name with its terminator: 1 for a null buffer, 17 when it does not fit, else 0.
PResult copyPortName(const char* name, char* buffer, uint32_t bufferSize);

class PAnimationHierarchyVisitContext {
public:
    virtual ~PAnimationHierarchyVisitContext() = default;
    // False ends the walk at once.
    virtual bool visit(PAnimationHierarchyNode* node, PAnimationHierarchyNode* parent) = 0;
    virtual void leave(PAnimationHierarchyNode* node, PAnimationHierarchyNode* parent);
};

class PAnimationHierarchyNode : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationHierarchyNode(PDatabase* database, const char* name) : PObject(database, name) {}

    virtual uint32_t getOutputCount();
    // The node itself, whatever the index.
    virtual PObject* getOutput(uint32_t index);
    virtual uint32_t getInputCount() = 0;
    virtual PAnimationHierarchyNode* getInput(uint32_t index) = 0;
    virtual PResult setInput(uint32_t index, PAnimationHierarchyNode* node) = 0;
    virtual PAnimationPortType getInputType(uint32_t index) = 0;
    virtual PResult getInputName(uint32_t index, char* buffer, uint32_t bufferSize) = 0;
    virtual PAnimationPortType getOutputType(uint32_t index) = 0;
    // "Output" whatever the index.
    virtual PResult getOutputName(uint32_t index, char* buffer, uint32_t bufferSize);
    // Depth first: the visitor's visit on this node, then every set input that is a time
    // controller or a slot array (in input order, this node as their parent), then leave. False
    // as soon as a visit says so.
    virtual bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* parent) = 0;

protected:
    // The walk every class shares.
    bool visitWithInputs(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* parent);
};

// Counts visits (a node shared by two consumers counts twice).
class PAnimationHierarchyCountNodes : public PAnimationHierarchyVisitContext {
public:
    bool visit(PAnimationHierarchyNode* node, PAnimationHierarchyNode* parent) override;
    uint32_t timeControllerCount = 0;
    uint32_t dataSourceCount = 0;
};

// Fills caller-sized arrays with the distinct nodes; a node met again moves to the last used place,
// so every node ends up after the last place it was reached from.
class PAnimationHierarchyPopulateArrays : public PAnimationHierarchyVisitContext {
public:
    PAnimationHierarchyPopulateArrays(PTimeController** timeControllers, uint32_t timeControllerCapacity,
                                      PAnimationDataSourceRecord* dataSources, uint32_t dataSourceCapacity)
        : m_timeControllers(timeControllers), m_timeCapacity(timeControllerCapacity), m_dataSources(dataSources),
          m_dataCapacity(dataSourceCapacity) {}
    bool visit(PAnimationHierarchyNode* node, PAnimationHierarchyNode* parent) override;

    uint32_t timeControllerFill = 0;
    uint32_t dataSourceFill = 0;

private:
    PTimeController** m_timeControllers;
    uint32_t m_timeCapacity;
    PAnimationDataSourceRecord* m_dataSources;
    uint32_t m_dataCapacity;
};

} // namespace ZEMA
