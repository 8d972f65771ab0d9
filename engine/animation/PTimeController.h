// Time controllers: the clocks of animation graphs. A controller without a parent reads the
// engine-wide global animation time; an interval controller wraps its parent's time into a looping
// interval; a scale-and-offset controller maps its parent's time linearly.
#pragma once

#include "PAnimationHierarchy.h"

namespace ZEMA {

namespace Attr {
extern int32_t TIMEINTERVALCONTROLLER_parent, TIMEINTERVALCONTROLLER_localBase, TIMEINTERVALCONTROLLER_localRange;
extern int32_t TIMESCALEOFFSETCONTROLLER_parent, TIMESCALEOFFSETCONTROLLER_scale, TIMESCALEOFFSETCONTROLLER_offset;
}

// The engine-wide animation time (0 at start). The engine itself never advances it; whoever runs
// animations does.
float getGlobalAnimationTime();
void setGlobalAnimationTime(float time);

class PTimeController : public PAnimationHierarchyNode {
    ZEMA_DECLARE_TYPE()
public:
    PTimeController(PDatabase* database, const char* name) : PAnimationHierarchyNode(database, name) {}

    PObject* getOutput(uint32_t index) override;
    uint32_t getInputCount() override;
    PAnimationHierarchyNode* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PAnimationHierarchyNode* node) override;
    PAnimationPortType getInputType(uint32_t index) override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t bufferSize) override;
    PAnimationPortType getOutputType(uint32_t index) override;
    PResult getOutputName(uint32_t index, char* buffer, uint32_t bufferSize) override;
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* parent) override;

    // The global animation time.
    virtual float getTime();
};

// What the interval and the scale-and-offset controllers share: a parent link.
class PTimeControllerWithParent : public PTimeController {
public:
    PTimeControllerWithParent(PDatabase* database, const char* name) : PTimeController(database, name) {}
    ~PTimeControllerWithParent() override;

    PResult releaseLinkRequests() override;

    uint32_t getInputCount() override;
    PAnimationHierarchyNode* getInput(uint32_t index) override;
    // Index 0 takes a time controller (null clears); 5 for another kind of node.
    PResult setInput(uint32_t index, PAnimationHierarchyNode* node) override;
    PAnimationPortType getInputType(uint32_t index) override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t bufferSize) override;

    PResult setParent(PTimeController* parent, PLinkHandler* handler = nullptr);
    PTimeController* getParent() const { return m_parent; }

protected:
    // The parent's time, or the global time without a parent.
    float parentTime();
    // "parent" (required) set by reference; 6 when missing.
    PResult readParent(PParser* parser, int32_t index);

    PTimeController* m_parent = nullptr;
};

class PTimeIntervalController : public PTimeControllerWithParent {
    ZEMA_DECLARE_TYPE()
public:
    PTimeIntervalController(PDatabase* database, const char* name) : PTimeControllerWithParent(database, name) {}

    // "parent", "localBase" and "localRange" are required (6).
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // The parent's time wrapped into [0, |range|) from the interval start, counted up from the
    // base for a positive range and down for a negative one. A range of 0 holds the base.
    float getTime() override;

    float intervalStart = 0.0f;
    float localBase = 0.0f;
    float localRange = 0.0f;
};

class PTimeScaleOffsetController : public PTimeControllerWithParent {
    ZEMA_DECLARE_TYPE()
public:
    PTimeScaleOffsetController(PDatabase* database, const char* name) : PTimeControllerWithParent(database, name) {}

    // "parent", "scale" and "offset" are required (6).
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // scale x parent time + offset.
    float getTime() override;

    float scale = 1.0f;
    float offset = 0.0f;
};

} // namespace ZEMA
