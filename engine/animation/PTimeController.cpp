/*
 * Turns one global animation time into local times through chains of controllers. A plain
 * controller returns the global time. The two kinds with a parent ask it for its time first, then
 * either wrap the result into an interval or scale and shift it, so a getTime call climbs to the
 * end of the chain and the arithmetic is applied on the way back down. The same objects are graph
 * nodes whose single input, where they have one, is the parent link. That link is set directly, by
 * cloning or from a text reference in a file, and while it is null the global time stands in.
 */
#include "PTimeController.h"

#include <atomic>
#include <cmath>

#include "engine/core/PLink.h"
#include "engine/core/PParser.h"

namespace ZEMA {

namespace Attr {
int32_t TIMEINTERVALCONTROLLER_parent, TIMEINTERVALCONTROLLER_localBase, TIMEINTERVALCONTROLLER_localRange;
int32_t TIMESCALEOFFSETCONTROLLER_parent, TIMESCALEOFFSETCONTROLLER_scale, TIMESCALEOFFSETCONTROLLER_offset;
}

namespace {
// The tables hold the addresses of the ids, not their values, so an id may be assigned after the
// table is built. The read and write methods look the ids up at each call.
const PAttributeDefinition s_intervalAttributes[] = {
    {"parent", &Attr::TIMEINTERVALCONTROLLER_parent, P_ATTR_STRING},
    {"localBase", &Attr::TIMEINTERVALCONTROLLER_localBase, P_ATTR_FLOAT},
    {"localRange", &Attr::TIMEINTERVALCONTROLLER_localRange, P_ATTR_FLOAT},
};
const PAttributeDefinition s_scaleOffsetAttributes[] = {
    {"parent", &Attr::TIMESCALEOFFSETCONTROLLER_parent, P_ATTR_STRING},
    {"scale", &Attr::TIMESCALEOFFSETCONTROLLER_scale, P_ATTR_FLOAT},
    {"offset", &Attr::TIMESCALEOFFSETCONTROLLER_offset, P_ATTR_FLOAT},
};

// Written by whoever drives animations, read by evaluations that may run beside it.
std::atomic<float> s_globalAnimationTime{0.0f};
} // namespace

ZEMA_DEFINE_TYPE(PTimeController, "TIMECONTROLLER", PObject::createInBlock<PTimeController>, PAnimationHierarchyNode);
// Both controllers with a parent name PTimeController as their base type here, although in C++
// PTimeControllerWithParent stands between them.
ZEMA_DEFINE_TYPE(PTimeIntervalController, "TIMEINTERVALCONTROLLER", PObject::createInBlock<PTimeIntervalController>,
                 PTimeController, s_intervalAttributes);
ZEMA_DEFINE_TYPE(PTimeScaleOffsetController, "TIMESCALEOFFSETCONTROLLER",
                 PObject::createInBlock<PTimeScaleOffsetController>, PTimeController, s_scaleOffsetAttributes);

float getGlobalAnimationTime()
{
    // Relaxed order makes each load whole but orders no other memory, so data published along with
    // a new time needs its own synchronisation. Two loads in one evaluation may also see different
    // times.
    return s_globalAnimationTime.load(std::memory_order_relaxed);
}

void setGlobalAnimationTime(float time)
{
    s_globalAnimationTime.store(time, std::memory_order_relaxed);
}

// ---- plain controller -----------------------------------------------------------------------------

PObject* PTimeController::getOutput(uint32_t)
{
    return this;
}

uint32_t PTimeController::getInputCount()
{
    return 0;
}

PAnimationHierarchyNode* PTimeController::getInput(uint32_t)
{
    return nullptr;
}

PResult PTimeController::setInput(uint32_t, PAnimationHierarchyNode*)
{
    return P_ERR_OUT_OF_RANGE;
}

PAnimationPortType PTimeController::getInputType(uint32_t)
{
    return PORT_NONE;
}

PResult PTimeController::getInputName(uint32_t, char*, uint32_t)
{
    return P_ERR_OUT_OF_RANGE;
}

PAnimationPortType PTimeController::getOutputType(uint32_t)
{
    return PORT_TIME_CONTROLLER;
}

PResult PTimeController::getOutputName(uint32_t index, char* buffer, uint32_t bufferSize)
{
    // Index 0 is the one named output, while getOutput and getOutputType ignore their index.
    return index == 0 ? copyPortName("Time", buffer, bufferSize) : P_ERR_OUT_OF_RANGE;
}

bool PTimeController::visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* parent)
{
    return visitWithInputs(visitor, parent);
}

float PTimeController::getTime()
{
    return getGlobalAnimationTime();
}

// ---- controllers with a parent --------------------------------------------------------------------

PTimeControllerWithParent::~PTimeControllerWithParent()
{
    // The link is cleared in the destructor body, while m_parent and the base object still exist.
    PLinkProxy<PTimeController> proxy(&m_parent);
    PLinkProxyBase::clearLink(this, proxy);
}

PResult PTimeControllerWithParent::releaseLinkRequests()
{
    PLinkProxy<PTimeController> proxy(&m_parent);
    PLinkProxyBase::clearLink(this, proxy);
    return PTimeController::releaseLinkRequests();
}

uint32_t PTimeControllerWithParent::getInputCount()
{
    return 1;
}

PAnimationHierarchyNode* PTimeControllerWithParent::getInput(uint32_t index)
{
    return index == 0 ? m_parent : nullptr;
}

PResult PTimeControllerWithParent::setInput(uint32_t index, PAnimationHierarchyNode* node)
{
    if (index != 0)
        return P_ERR_OUT_OF_RANGE;
    // The cast below is unchecked, so this test must come first. A null node passes it and reaches
    // setParent as a null parent.
    if (node && !node->isA(&PTimeController::s_typeRecord))
        return P_ERR_INVALID_ARGUMENT;
    return setParent(static_cast<PTimeController*>(node));
}

PAnimationPortType PTimeControllerWithParent::getInputType(uint32_t index)
{
    return index == 0 ? PORT_TIME_CONTROLLER : PORT_NONE;
}

PResult PTimeControllerWithParent::getInputName(uint32_t index, char* buffer, uint32_t bufferSize)
{
    return index == 0 ? copyPortName("Parent Time Controller", buffer, bufferSize) : P_ERR_OUT_OF_RANGE;
}

PResult PTimeControllerWithParent::setParent(PTimeController* parent, PLinkHandler* handler)
{
    PLinkProxy<PTimeController> proxy(&m_parent);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, parent, proxy);
}

float PTimeControllerWithParent::parentTime()
{
    // Files can link controllers into a loop; a chain deeper than any real one reads the global
    // time instead of recursing without end.
    thread_local uint32_t depth = 0;
    // The counter is shared by all controllers on a thread and counts the parent links being
    // followed. Two controllers that are each other's parent alternate until the limit is reached;
    // the innermost then gets the global time, and each level still applies its own arithmetic
    // while returning. Every increment is undone after its call, so the next evaluation starts
    // from 0 again.
    if (!m_parent || depth >= P_MAX_ANIMATION_GRAPH_DEPTH)
        return getGlobalAnimationTime();
    ++depth;
    const float t = m_parent->getTime();
    --depth;
    return t;
}

PResult PTimeControllerWithParent::readParent(PParser* parser, int32_t index)
{
    const char* text = nullptr;
    if (!parser->readStringAttribute(index, &text) || !text)
        return P_ERR_CORRUPT_DATA;
    PLinkProxy<PTimeController> proxy(&m_parent);
    return PLinkProxyBase::setLinkReference(this, text, proxy);
}

// ---- interval controller --------------------------------------------------------------------------

float PTimeIntervalController::getTime()
{
    // With localBase 5, localRange -2 and intervalStart 0, time 3 gives length 2, remainder 1 and
    // result 4: a negative range runs downwards from the base.
    const float t = parentTime();
    const float sign = localRange < 0.0f ? -1.0f : 1.0f;
    const float length = localRange * sign;
    // A zero range has no interval to wrap into: the controller holds its base.
    if (!(length > 0.0f))
        return localBase;
    // fmod keeps the sign of its first operand, so times before intervalStart give a negative
    // remainder. With length 2, an elapsed time of -0.5 stays -0.5 and becomes 1.5, which
    // continues the same cycle backwards.
    float m = std::fmod(t - intervalStart, length);
    if (m < 0.0f)
        m += length;
    return m * sign + localBase;
}

PResult PTimeIntervalController::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // Values go into locals first, so a missing attribute or a failed parent reference leaves
    // localBase and localRange as they were. They are already replaced when the PObject part is
    // read, so a failure there does not restore them.
    float base = 0.0f, range = 0.0f;
    if (!parser->getAttribute(Attr::TIMEINTERVALCONTROLLER_localBase, &base) ||
        !parser->getAttribute(Attr::TIMEINTERVALCONTROLLER_localRange, &range))
        return P_ERR_CORRUPT_DATA;
    PResult result = readParent(parser, Attr::TIMEINTERVALCONTROLLER_parent);
    if (result != P_OK)
        return result;
    localBase = base;
    localRange = range;
    return PObject::read(parser);
}

PResult PTimeIntervalController::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PConstLinkProxy<PTimeController> parent(&m_parent);
    // Each later step runs only while the result is P_OK, so the first failure is returned and
    // nothing after it is written.
    PResult result = parser->writeLinkAttribute(Attr::TIMEINTERVALCONTROLLER_parent, P_ATTR_LINK, &parent);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::TIMEINTERVALCONTROLLER_localBase, P_ATTR_FLOAT, &localBase);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::TIMEINTERVALCONTROLLER_localRange, P_ATTR_FLOAT, &localRange);
    if (result == P_OK)
        result = PObject::write(parser);
    return result;
}

PResult PTimeIntervalController::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    // The target must already be a PTimeIntervalController, as the cast does not check. The plain
    // fields are copied even when an earlier step failed, and intervalStart, which read and write
    // do not handle, is carried over too.
    auto* clone = static_cast<PTimeIntervalController*>(target);
    if (result == P_OK && m_parent)
        result = clone->setParent(m_parent, handler);
    clone->intervalStart = intervalStart;
    clone->localBase = localBase;
    clone->localRange = localRange;
    return result;
}

// ---- scale-and-offset controller ----------------------------------------------------------------

float PTimeScaleOffsetController::getTime()
{
    // The offset is added after scaling and is not scaled itself: scale 2 and offset 1 turn parent
    // time 3 into 7. A scale of 0 holds the time at the offset.
    return scale * parentTime() + offset;
}

PResult PTimeScaleOffsetController::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // Both attributes are required, so these starting values never stand in for a missing one.
    float s = 1.0f, o = 0.0f;
    if (!parser->getAttribute(Attr::TIMESCALEOFFSETCONTROLLER_scale, &s) ||
        !parser->getAttribute(Attr::TIMESCALEOFFSETCONTROLLER_offset, &o))
        return P_ERR_CORRUPT_DATA;
    PResult result = readParent(parser, Attr::TIMESCALEOFFSETCONTROLLER_parent);
    if (result != P_OK)
        return result;
    scale = s;
    offset = o;
    return PObject::read(parser);
}

PResult PTimeScaleOffsetController::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PConstLinkProxy<PTimeController> parent(&m_parent);
    PResult result = parser->writeLinkAttribute(Attr::TIMESCALEOFFSETCONTROLLER_parent, P_ATTR_LINK, &parent);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::TIMESCALEOFFSETCONTROLLER_scale, P_ATTR_FLOAT, &scale);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::TIMESCALEOFFSETCONTROLLER_offset, P_ATTR_FLOAT, &offset);
    if (result == P_OK)
        result = PObject::write(parser);
    return result;
}

PResult PTimeScaleOffsetController::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    auto* clone = static_cast<PTimeScaleOffsetController*>(target);
    // Without a parent here, the clone's own link is left untouched. A null handler makes
    // setParent use the default resolver.
    if (result == P_OK && m_parent)
        result = clone->setParent(m_parent, handler);
    clone->scale = scale;
    clone->offset = offset;
    return result;
}

} // namespace ZEMA
