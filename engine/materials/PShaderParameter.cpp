/*
 * Keeps shader parameter definitions and values: reads, writes, copies and sets them, and picks
 * the value a draw uses. A group stores its values in one array or as an array of pointers, where
 * a null pointer means that the group holds no value of its own. Setters check the definition
 * where asked, find or create the slot, drop a link of the old kind and give the value a new
 * serial. Links are tracked by the address of their field, so they must be released with the owner
 * before a value's memory goes, and moved through proxies when the storage is replaced. Custom
 * sources and shared objects are found by name in two process-wide lists of records.
 */
#include "PShaderParameter.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/core/PLink.h"
#include "engine/core/PMemory.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PLightNode.h"
#include "PShaderGroup.h"
#include "PShaderInstance.h"
#include "PShaderParameterObject.h"
#include "PTexture.h"

namespace ZEMA {

// ---- engine strings -----------------------------------------------------------------------------

char* copyEngineString(const char* text)
{
    // Null stays null, so a null result means out of memory only when the text was not null. The
    // copy comes from the small block pool and must go back through freeEngineString().
    if (!text)
        return nullptr;
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(PSmallBlockPool::allocate(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

void freeEngineString(char* text)
{
    if (text)
        PSmallBlockPool::free(text);
}

// Sets name, kind and format together or, on failure, leaves the definition as it was.
PResult assignParameterDefinition(PShaderParameterDefinition* definition, const char* name, uint32_t kind,
                                  uint32_t format)
{
    if (!name)
        return P_ERR_NULL_POINTER;
    // A caller may pass the definition's own name to change just kind and format; copying and
    // freeing it would be pointless then.
    if (name != definition->name) {
        // The copy is made before the old name is freed, so running out of memory loses nothing.
        char* copy = copyEngineString(name);
        if (!copy)
            return P_ERR_OUT_OF_MEMORY;
        freeEngineString(definition->name);
        definition->name = copy;
    }
    definition->kind = kind;
    definition->format = format;
    return P_OK;
}

// Fills a definition from the current element and moves the parser past it. The type attribute is
// required, while name and format may be absent; on an error the parser is not moved on.
PResult readParameterDefinition(PParser* parser, PShaderParameterDefinition* definition)
{
    if (parser->currentElement() != &Element::SHADERINPUTDEFINITION)
        return P_ERR_CORRUPT_DATA;
    const char* typeName = nullptr;
    if (!parser->readStringAttribute(Attr::SHADERINPUTDEFINITION_type, &typeName) || !typeName)
        return P_ERR_CORRUPT_DATA;
    const char* name = nullptr;
    const char* formatName = nullptr;
    const uint32_t format = parser->readStringAttribute(Attr::SHADERINPUTDEFINITION_format, &formatName)
                                ? findTypeIdByName(formatName)
                                : P_FORMAT_NONE;
    const uint32_t kind = findShaderInputType(typeName);
    if (parser->readStringAttribute(Attr::SHADERINPUTDEFINITION_name, &name) && name) {
        PResult result = assignParameterDefinition(definition, name, kind, format);
        if (result != P_OK)
            return result;
    } else {
        // Without a name in the data an earlier name must go, or a definition that is read again
        // would keep a stale one.
        freeEngineString(definition->name);
        definition->name = nullptr;
        definition->kind = kind;
        definition->format = format;
    }
    parser->skipPastElement();
    return P_OK;
}

// Each step runs only while the result is still P_OK, so the first failure is the one returned and
// the element is not closed after it.
PResult writeParameterDefinition(PParser* parser, const PShaderParameterDefinition& definition)
{
    PResult result = parser->beginElement(&Element::SHADERINPUTDEFINITION);
    if (result == P_OK && definition.name)
        result = parser->writeAttribute(Attr::SHADERINPUTDEFINITION_name, P_ATTR_STRING, definition.name);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::SHADERINPUTDEFINITION_type, P_ATTR_STRING,
                                        getShaderInputTypeName(definition.kind));
    // P_FORMAT_NONE is not written because the reader takes a missing format attribute as exactly
    // that.
    if (result == P_OK && definition.format != P_FORMAT_NONE) {
        if (const PTypeInfo* type = findTypeInfoById(definition.format))
            result = parser->writeAttribute(Attr::SHADERINPUTDEFINITION_format, P_ATTR_STRING, type->name);
    }
    return result == P_OK ? parser->closeElement() : result;
}

// ---- parameter sources and shared objects -------------------------------------------------------

PResult PShaderParameterSource::getValue(PRenderInterface*, PShaderProgramCodeBinding*, PRenderInstance*, uint32_t,
                                         uint32_t)
{
    // The base source binds nothing and reports success, so a derived source can override just the
    // call it needs.
    return P_OK;
}

PResult PShaderParameterSource::getInstanceValue(PRenderInterface*, PShaderProgramCodeBinding*, uint32_t, uint32_t)
{
    return P_OK;
}

PResult PShaderParameterSourceRecord::getValue(PRenderInterface* renderInterface, PShaderProgramCodeBinding* binding,
                                               PRenderInstance* instance, uint32_t codeParameterIndex,
                                               uint32_t passIndex) const
{
    // A record may be registered before it has a source; a draw then passes over it without an
    // error.
    return source ? source->getValue(renderInterface, binding, instance, codeParameterIndex, passIndex) : P_OK;
}

PResult PShaderParameterSourceRecord::getInstanceValue(PRenderInterface* renderInterface,
                                                       PShaderProgramCodeBinding* binding, uint32_t codeParameterIndex,
                                                       uint32_t passIndex) const
{
    return source ? source->getInstanceValue(renderInterface, binding, codeParameterIndex, passIndex) : P_OK;
}

namespace {

// Both lists are changed at start-up and by utilities that start and stop with the engine.
PShaderParameterSourceRecord* s_parameterSources = nullptr;
// Records are chained through their own next field and never freed here, so each must stay alive
// until it is unregistered. The lists take no lock.
PGlobalShaderParameter* s_sharedParameters = nullptr;

// Walks the address of each link rather than the records, so removing the head needs no special
// case. A record that is not in the list leaves the list unchanged.
template <class Record>
void unlinkRecord(Record** head, Record* record)
{
    for (Record** link = head; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            record->next = nullptr;
            return;
        }
    }
}

} // namespace

PResult registerParameterSource(PShaderParameterSourceRecord* record)
{
    // The name is required because lookups compare it without a null check.
    if (!record || !record->name)
        return P_ERR_INSUFFICIENT_DATA;
    // Names are unique in this list, which also stops the same record from being linked twice and
    // closing the chain into a loop.
    if (findParameterSource(record->name))
        return P_ERR_NAME_EXISTS;
    record->next = s_parameterSources;
    s_parameterSources = record;
    return P_OK;
}

void unregisterParameterSource(PShaderParameterSourceRecord* record)
{
    unlinkRecord(&s_parameterSources, record);
}

PShaderParameterSourceRecord* findParameterSource(const char* name)
{
    if (!name)
        return nullptr;
    for (PShaderParameterSourceRecord* record = s_parameterSources; record; record = record->next)
        if (std::strcmp(record->name, name) == 0)
            return record;
    return nullptr;
}

PResult PGlobalShaderParameter::registerParameter(PGlobalShaderParameter* record, const char* name,
                                                  PShaderParameterObject* object)
{
    // The object may be null: such a record holds its place in the list, and its name does not
    // block a later record that brings an object.
    if (!record || !name)
        return P_ERR_NULL_POINTER;
    for (PGlobalShaderParameter* other = s_sharedParameters; other; other = other->next) {
        // Linking a record that is already in the list would overwrite its next field and cut off
        // or loop the chain.
        if (other == record)
            return P_ERR_SET_ONCE;
        if (other->object && other->name && std::strcmp(other->name, name) == 0)
            return P_ERR_NAME_EXISTS;
    }
    // The pointer is kept, not a copy of the text, so the name must live as long as the
    // registration.
    record->name = name;
    record->object = object;
    // New records go to the front, so a lookup meets a later record with an object before an older
    // one of the same name without.
    record->next = s_sharedParameters;
    s_sharedParameters = record;
    return P_OK;
}

void PGlobalShaderParameter::unregisterParameter(PGlobalShaderParameter* record)
{
    unlinkRecord(&s_sharedParameters, record);
}

PShaderParameterObject* findSharedParameterObject(const char* name)
{
    if (!name)
        return nullptr;
    for (PGlobalShaderParameter* record = s_sharedParameters; record; record = record->next)
        if (record->name && std::strcmp(record->name, name) == 0)
            return record->object;
    // A null result can mean an unknown name or a record registered without an object.
    return nullptr;
}

// ---- values -------------------------------------------------------------------------------------

namespace {

// Shared by all values, so two values do not get the same serial until the 32-bit counter wraps.
std::atomic<uint32_t> s_serialCounter{0};

// Records live until the process ends, so the pool is never torn down under a live value.
PPool& valuePool()
{
    // The static's initializer runs once, on first use, even when several threads arrive together.
    // The pool is held by a pointer that is never deleted, so no destructor runs at exit.
    static PPool* pool = [] {
        PPool* made = new PPool;
        made->initialize(sizeof(PShaderParameterValue), 20, "PShaderParameterValue");
        return made;
    }();
    return *pool;
}

// The element type a literal payload is read and written as: half-precision formats travel as
// floats with the same number of components. Null when the format names no type or one larger than
// the payload.
const PTypeInfo* payloadType(uint32_t format)
{
    const PTypeInfo* type = findTypeInfoById(format);
    if (!type)
        return nullptr;
    // The float types with one to four components have consecutive ids: a half type with 3
    // components becomes P_TYPE_FLOAT + 2.
    if (type->scalarTypeId == P_TYPE_HALF && type->componentCount >= 1 && type->componentCount <= 4)
        type = findTypeInfoById(P_TYPE_FLOAT + type->componentCount - 1);
    // This size limit is what keeps readData() and writeData() within the payload, so both must be
    // given the type returned here.
    if (!type || type->byteSize == 0 || type->byteSize > sizeof(PShaderParameterValue::Payload))
        return nullptr;
    return type;
}

} // namespace

PLinkHandler* linkHandlerOrDefault(PLinkHandler* handler)
{
    // Setters and copies accept a null handler and then link through the default resolver.
    return handler ? handler : PLinkHandler::defaultResolver();
}

uint32_t PShaderParameterValue::nextSerial()
{
    // fetch_add returns the old count, so the first serial is 1. Relaxed order is enough because
    // the number only has to differ; it publishes no other data.
    return s_serialCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

PShaderParameterValue::PShaderParameterValue()
    : kind(P_INPUT_UNKNOWN), format(P_FORMAT_NONE), sharedObject(nullptr), serial(nextSerial())
{
    // Clears the whole payload, so that whichever member a later kind selects reads as null or
    // zero.
    std::memset(&payload, 0, sizeof(payload));
}

bool PShaderParameterValue::hasPayload() const
{
    // A literal counts as present by its format, not its numbers: a float of 0 has a payload,
    // while a literal without a usable format has none.
    if (isLiteralInput(kind))
        return payloadType(format) != nullptr;
    if (kind == P_INPUT_TEXTURE)
        return payload.texture != nullptr;
    if (isLightInput(kind))
        return payload.light != nullptr;
    if (kind == P_INPUT_CUSTOM)
        return payload.source != nullptr;
    // The remaining kinds carry nothing in the value itself, so writing them stops after the
    // attributes.
    return false;
}

void PShaderParameterValue::releasePayloadLink(PObject* owner)
{
    // A link read by name may still wait as a request on the field while it holds no target, so
    // the proxy is cleared whatever the pointer says.
    if (kind == P_INPUT_TEXTURE) {
        // The kind decides which payload field is treated as a link, so this must run before the
        // kind is changed. Afterwards the link could no longer be found through the value.
        PLinkProxy<PTexture> proxy(&payload.texture);
        PLinkProxyBase::clearLink(owner, proxy);
        payload.texture = nullptr;
    } else if (isLightInput(kind)) {
        PLinkProxy<PLightNode> proxy(&payload.light);
        PLinkProxyBase::clearLink(owner, proxy);
        payload.light = nullptr;
    }
}

void PShaderParameterValue::releaseLinks(PObject* owner)
{
    // The shared object link does not depend on the kind, so it is cleared separately, whatever
    // the payload was.
    releasePayloadLink(owner);
    PLinkProxy<PShaderParameterObject> shared(&sharedObject);
    PLinkProxyBase::clearLink(owner, shared);
    sharedObject = nullptr;
}

void PShaderParameterValue::touch()
{
    // Code that remembered the old serial can tell from the new one that the value has changed,
    // without comparing payloads.
    serial = nextSerial();
}

PShaderParameterValue* PShaderParameterValue::allocate()
{
    // The pool hands out raw memory, so the value is constructed in place; null is passed on when
    // the pool has no block.
    void* block = valuePool().allocateLocked();
    return block ? new (block) PShaderParameterValue() : nullptr;
}

void PShaderParameterValue::free(PShaderParameterValue* value)
{
    if (!value)
        return;
    // Does not release links, as no owner is known here. Callers run releaseLinks() first, since a
    // link left behind would refer to a field in recycled memory.
    value->~PShaderParameterValue();
    valuePool().freeLocked(value);
}

// Copies kind, format, payload and shared object, with links made anew for the target's owner
// through the handler, which may choose another target when objects are cloned.
PResult copyParameterValue(PShaderParameterValue* target, const PShaderParameterValue& source, PObject* targetOwner,
                           PLinkHandler* handler)
{
    handler = linkHandlerOrDefault(handler);
    // Releasing comes first because it still needs the target's old kind. Target and source must
    // be different values, or this would clear what is about to be copied.
    target->releaseLinks(targetOwner);
    PResult result = P_OK;
    target->kind = source.kind;
    target->format = source.format;
    if (source.texture()) {
        PLinkProxy<PTexture> proxy(&target->payload.texture);
        result = handler->handleLink(targetOwner, source.payload.texture, proxy);
    } else if (source.light()) {
        PLinkProxy<PLightNode> proxy(&target->payload.light);
        result = handler->handleLink(targetOwner, source.payload.light, proxy);
    } else if (source.kind == P_INPUT_CUSTOM) {
        // A source record is a plain pointer to a registered record, not a tracked link, so it is
        // simply copied.
        target->payload.source = source.payload.source;
    } else {
        // Links that never resolved are not carried over: the copy's payload is empty then.
        if (source.kind == P_INPUT_TEXTURE || isLightInput(source.kind))
            std::memset(&target->payload, 0, sizeof(target->payload));
        else
            std::memcpy(&target->payload, &source.payload, sizeof(target->payload));
    }
    // A failed payload link leaves the shared object unlinked, and the first error is returned.
    if (result == P_OK && source.sharedObject) {
        PLinkProxy<PShaderParameterObject> proxy(&target->sharedObject);
        result = handler->handleLink(targetOwner, source.sharedObject, proxy);
    }
    // The target has changed even when a link failed, so it gets its new serial either way rather
    // than the source's.
    target->touch();
    return result;
}

// Replaces a value with the current element's. Links are stored as references that resolve later,
// so texture, light and shared object may still be null on return.
PResult readParameterValue(PParser* parser, PObject* owner, PShaderParameterValue* value)
{
    const char* typeName = nullptr;
    if (!parser->readStringAttribute(Attr::SHADERINPUT_type, &typeName) || !typeName)
        return P_ERR_CORRUPT_DATA;
    // The type attribute has been checked by now, so an element without one leaves the old value
    // untouched. The links must go before the payload is zeroed and the kind replaced.
    value->releaseLinks(owner);
    std::memset(&value->payload, 0, sizeof(value->payload));
    // Setting the kind before any payload reference lets releasePayloadLink() find a waiting
    // request later, even if reading fails further on.
    value->kind = findShaderInputType(typeName);
    const char* formatName = nullptr;
    value->format = parser->readStringAttribute(Attr::SHADERINPUT_format, &formatName) ? findTypeIdByName(formatName)
                                                                                       : P_FORMAT_NONE;
    PResult result = P_OK;
    const char* reference = nullptr;
    if (parser->readStringAttribute(Attr::SHADERINPUT_object, &reference) && reference) {
        PLinkProxy<PShaderParameterObject> proxy(&value->sharedObject);
        result = PLinkProxyBase::setLinkReference(owner, reference, proxy);
    }
    if (result == P_OK) {
        if (isLiteralInput(value->kind)) {
            // A literal whose format gives no payload type keeps its zeroed payload, and its data
            // is not read.
            if (const PTypeInfo* type = payloadType(value->format))
                result = parser->readData(type, value->payload.floats, 1);
        } else if (value->kind == P_INPUT_TEXTURE) {
            if (parser->readStringAttribute(Attr::SHADERINPUT_texture, &reference) && reference) {
                PLinkProxy<PTexture> proxy(&value->payload.texture);
                result = PLinkProxyBase::setLinkReference(owner, reference, proxy);
            }
        } else if (isLightInput(value->kind)) {
            if (parser->readStringAttribute(Attr::SHADERINPUT_light, &reference) && reference) {
                PLinkProxy<PLightNode> proxy(&value->payload.light);
                result = PLinkProxyBase::setLinkReference(owner, reference, proxy);
            }
        } else if (value->kind == P_INPUT_CUSTOM) {
            if (parser->readStringAttribute(Attr::SHADERINPUT_custom, &reference) && reference) {
                // Custom sources are looked up at once, not linked later, so the source must be
                // registered before the data is read. An absent attribute is accepted and leaves
                // the source null.
                value->payload.source = findParameterSource(reference);
                if (!value->payload.source)
                    result = P_ERR_CORRUPT_DATA;
            }
        }
    }
    value->touch();
    if (result == P_OK)
        parser->skipPastElement();
    return result;
}

// Writes what readParameterValue() reads. The id is the parameter's index, which lets a group that
// holds only some values put each back in its place.
PResult writeParameterValue(PParser* parser, const PShaderParameterValue& value, uint32_t parameterId)
{
    PResult result = parser->beginElement(&Element::SHADERINPUT);
    int32_t id = static_cast<int32_t>(parameterId);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::SHADERINPUT_parameterID, P_ATTR_INT, &id);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::SHADERINPUT_type, P_ATTR_STRING, getShaderInputTypeName(value.kind));
    if (result == P_OK && value.format != P_FORMAT_NONE) {
        if (const PTypeInfo* type = findTypeInfoById(value.format))
            result = parser->writeAttribute(Attr::SHADERINPUT_format, P_ATTR_STRING, type->name);
    }
    if (result == P_OK && value.sharedObject) {
        PConstLinkProxy<PShaderParameterObject> proxy(&value.sharedObject);
        result = parser->writeLinkAttribute(Attr::SHADERINPUT_object, P_ATTR_LINK, &proxy);
    }
    // A value without a payload ends as an element with attributes alone. Passing this test also
    // means that payloadType() is not null for a literal and that a custom value has its source,
    // which the code below relies on.
    if (result != P_OK || !value.hasPayload())
        return result == P_OK ? parser->closeElement() : result;

    if (isLiteralInput(value.kind)) {
        result = parser->writeData(payloadType(value.format), value.payload.floats, 1);
        // A literal has data inside its element and so needs an end element, whereas the other
        // kinds close an element that has just attributes.
        return result == P_OK ? parser->endElement(&Element::SHADERINPUT) : result;
    }
    if (value.kind == P_INPUT_TEXTURE) {
        PConstLinkProxy<PTexture> proxy(&value.payload.texture);
        result = parser->writeLinkAttribute(Attr::SHADERINPUT_texture, P_ATTR_LINK, &proxy);
    } else if (isLightInput(value.kind)) {
        PConstLinkProxy<PLightNode> proxy(&value.payload.light);
        result = parser->writeLinkAttribute(Attr::SHADERINPUT_light, P_ATTR_LINK, &proxy);
    } else {
        // Only the custom kind can get here, because hasPayload() is false for kinds that are not
        // literal, texture, light or custom.
        result = parser->writeAttribute(Attr::SHADERINPUT_custom, P_ATTR_STRING, value.payload.source->name);
    }
    return result == P_OK ? parser->closeElement() : result;
}

// ---- parameter groups ---------------------------------------------------------------------------

PShaderParameterGroup::~PShaderParameterGroup()
{
    // The owning object releases the links first (freeParameterStorage); what is left is memory.
    if (m_indirect && m_pointers) {
        // Pointers may be null where no value is held, which free() accepts.
        for (uint32_t i = 0; i < m_count; ++i)
            PShaderParameterValue::free(m_pointers[i]);
    } else if (m_direct) {
        // The array was built with placement new in raw memory, so each destructor has to be
        // called by hand before the block is freed.
        for (uint32_t i = 0; i < m_count; ++i)
            m_direct[i].~PShaderParameterValue();
    }
    alignedFree(m_storage);
}

int32_t PShaderParameterGroup::findParameterIndex(const char* name, uint32_t startIndex) const
{
    if (!name)
        return -1;
    // Starting later finds further parameters of the same name: with names a, b, a, a search for a
    // from 0 gives 0 and from 1 gives 2. Parameters without a definition or name are passed over.
    for (uint32_t index = startIndex; index < m_count; ++index) {
        const PShaderParameterDefinition* definition = getParameterDefinition(index);
        if (definition && definition->name && std::strcmp(definition->name, name) == 0)
            return static_cast<int32_t>(index);
    }
    return -1;
}

PShaderParameterValue* PShaderParameterGroup::getValue(uint32_t index) const
{
    if (index >= m_count || !m_storage)
        return nullptr;
    // In an indirect group this is null for a parameter the group does not set itself, which
    // callers read as a sign to use a default.
    return m_indirect ? m_pointers[index] : &m_direct[index];
}

PShaderParameterValue* PShaderParameterGroup::getValueSlot(uint32_t index, bool create)
{
    if (index >= m_count || !m_storage)
        return nullptr;
    if (!m_indirect)
        return &m_direct[index];
    // A value is created only on request, because its mere presence overrides the default. The
    // result can still be null when the pool gives no memory.
    if (!m_pointers[index] && create)
        m_pointers[index] = PShaderParameterValue::allocate();
    return m_pointers[index];
}

uint32_t PShaderParameterGroup::heldValueCount() const
{
    if (!m_storage)
        return 0;
    // The direct layout has a value for each parameter, set or not.
    if (!m_indirect)
        return m_count;
    uint32_t held = 0;
    // Each comparison adds 0 or 1, so the pointers v, null, v count as 2.
    for (uint32_t i = 0; i < m_count; ++i)
        held += m_pointers[i] != nullptr;
    return held;
}

// Common path of the float, vector and matrix setters. With checkDefinition the kind and format
// passed in are ignored and taken from the definition; without it the caller answers for both.
PResult PShaderParameterGroup::storeLiteral(uint32_t index, const float* values, uint32_t valueCount, uint32_t kind,
                                            uint32_t format, bool checkDefinition)
{
    if (index >= m_count)
        return P_ERR_OUT_OF_RANGE;
    if (checkDefinition) {
        const PShaderParameterDefinition* definition = getParameterDefinition(index);
        if (!definition)
            return P_ERR_OUT_OF_RANGE;
        if (!isLiteralInput(definition->kind))
            return P_ERR_INVALID_ARGUMENT;
        kind = definition->kind;
        format = definition->format;
    }
    // The slot is created after the checks, so a refused call does not leave an empty override
    // behind.
    PShaderParameterValue* value = getValueSlot(index, true);
    if (!value)
        return P_ERR_INSUFFICIENT_INFORMATION;
    value->releasePayloadLink(m_owner);   // a matrix set without a definition check may replace a link
    // Floats past valueCount keep what they held. The caller must not pass more than the payload
    // has room for; the largest count used here is the matrix's 16.
    std::memcpy(value->payload.floats, values, valueCount * sizeof(float));
    value->kind = kind;
    value->format = format;
    value->touch();
    return P_OK;
}

PResult PShaderParameterGroup::setFloatParameter(uint32_t index, float value)
{
    // The zeros for kind and format are placeholders, replaced because the definition check is on.
    // Just the first float is written, even when the format has more components.
    return storeLiteral(index, &value, 1, 0, 0, true);
}

PResult PShaderParameterGroup::setVectorParameter(uint32_t index, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    return storeLiteral(index, values, 4, 0, 0, true);
}

PResult PShaderParameterGroup::setMatrixParameter(uint32_t index, const float* matrix, uint32_t kind, uint32_t format)
{
    if (!matrix)
        return P_ERR_NULL_POINTER;
    // Takes 16 floats and skips the definition check, so the given kind and format are stored as
    // they are.
    return storeLiteral(index, matrix, 16, kind, format, false);
}

PResult PShaderParameterGroup::setFloatParameterByName(const char* name, float value, uint32_t startIndex)
{
    int32_t index = findParameterIndex(name, startIndex);
    return index < 0 ? P_ERR_OUT_OF_RANGE : setFloatParameter(static_cast<uint32_t>(index), value);
}

PResult PShaderParameterGroup::setParameter(const char* name, float x, float y, float z, float w, uint32_t startIndex)
{
    int32_t index = findParameterIndex(name, startIndex);
    return index < 0 ? P_ERR_OUT_OF_RANGE : setVectorParameter(static_cast<uint32_t>(index), x, y, z, w);
}

PResult PShaderParameterGroup::setMatrixParameterByName(const char* name, const float* matrix, uint32_t startIndex)
{
    int32_t index = findParameterIndex(name, startIndex);
    if (index < 0)
        return P_ERR_OUT_OF_RANGE;
    // Not checked for null: findParameterIndex() returns an index only after it has seen a
    // definition with a name there.
    const PShaderParameterDefinition* definition = getParameterDefinition(static_cast<uint32_t>(index));
    return setMatrixParameter(static_cast<uint32_t>(index), matrix, definition->kind, definition->format);
}

PResult PShaderParameterGroup::setTextureParameter(uint32_t index, PObject* owner, PTexture* texture,
                                                   PLinkHandler* handler)
{
    if (!owner)
        return P_ERR_NULL_POINTER;
    if (index >= m_count)
        return P_ERR_OUT_OF_RANGE;
    const PShaderParameterDefinition* definition = getParameterDefinition(index);
    if (!definition)
        return P_ERR_OUT_OF_RANGE;
    if (definition->kind != P_INPUT_TEXTURE)
        return P_ERR_INVALID_ARGUMENT;
    if (!m_storage)
        return P_ERR_INSUFFICIENT_INFORMATION;

    // In an indirect group a null texture means removing the override rather than storing an empty
    // one.
    if (m_indirect && !texture) {
        // The group's default shows again.
        if (PShaderParameterValue* value = m_pointers[index]) {
            // The shared object link goes as well, since the whole value is given up, and both
            // must be released before the block returns to the pool.
            value->releaseLinks(owner);
            PShaderParameterValue::free(value);
            m_pointers[index] = nullptr;
        }
        return P_OK;
    }
    PShaderParameterValue* value = getValueSlot(index, true);
    if (!value)
        return P_ERR_INSUFFICIENT_INFORMATION;
    // An old texture link is not released here; it is left to the clearLink() or handleLink() call
    // below.
    if (value->kind != P_INPUT_TEXTURE)
        value->releasePayloadLink(owner);
    value->kind = P_INPUT_TEXTURE;
    value->format = definition->format;
    value->touch();
    PLinkProxy<PTexture> proxy(&value->payload.texture);
    // Reached in a direct group, where the value itself must stay in the array and just its link
    // is cleared.
    if (!texture)
        return PLinkProxyBase::clearLink(owner, proxy);
    return linkHandlerOrDefault(handler)->handleLink(owner, texture, proxy);
}

PResult PShaderParameterGroup::setTextureParameterByName(const char* name, PObject* owner, PTexture* texture,
                                                         uint32_t startIndex, PLinkHandler* handler)
{
    int32_t index = findParameterIndex(name, startIndex);
    return index < 0 ? P_ERR_OUT_OF_RANGE : setTextureParameter(static_cast<uint32_t>(index), owner, texture, handler);
}

PResult PShaderParameterGroup::setCustomParameter(uint32_t index, PShaderParameterSourceRecord* record)
{
    const PShaderParameterDefinition* definition = getParameterDefinition(index);
    if (index >= m_count || !definition)
        return P_ERR_OUT_OF_RANGE;
    if (definition->kind != P_INPUT_CUSTOM)
        return P_ERR_INVALID_ARGUMENT;
    PShaderParameterValue* value = getValueSlot(index, true);
    if (!value)
        return P_ERR_INSUFFICIENT_INFORMATION;
    // A link left over from another kind has to go before its field is overwritten with the record
    // pointer.
    value->releasePayloadLink(m_owner);
    value->payload.source = record;
    value->kind = P_INPUT_CUSTOM;
    value->format = definition->format;
    value->touch();
    return P_OK;
}

// Attaches a shared object whose value findEntry() then uses in place of this one. The value takes
// the definition's kind and format, as a freshly created slot has neither.
PResult PShaderParameterGroup::setLinkedParameterObject(uint32_t index, PObject* owner, PShaderParameterObject* object,
                                                        PLinkHandler* handler)
{
    if (!owner)
        return P_ERR_NULL_POINTER;
    const PShaderParameterDefinition* definition = getParameterDefinition(index);
    if (index >= m_count || !definition)
        return P_ERR_OUT_OF_RANGE;
    PShaderParameterValue* value = getValueSlot(index, true);
    if (!value)
        return P_ERR_INSUFFICIENT_INFORMATION;
    if (value->kind != definition->kind)
        value->releasePayloadLink(owner);
    value->kind = definition->kind;
    value->format = definition->format;
    value->touch();
    PLinkProxy<PShaderParameterObject> proxy(&value->sharedObject);
    if (!object)
        return PLinkProxyBase::clearLink(owner, proxy);
    return linkHandlerOrDefault(handler)->handleLink(owner, object, proxy);
}

PResult PShaderParameterGroup::setValueKind(uint32_t index, uint32_t kind, uint32_t format)
{
    if (index >= m_count)
        return P_ERR_OUT_OF_RANGE;
    // Uses getValue(), so a parameter that an indirect group does not hold is reported as an error
    // instead of being created.
    PShaderParameterValue* value = getValue(index);
    if (!value)
        return P_ERR_INSUFFICIENT_INFORMATION;
    // Must compare before the new kind is stored, since the old kind tells which link there is to
    // release.
    if (kind != value->kind)
        value->releasePayloadLink(m_owner);
    value->kind = kind;
    value->format = format;
    return P_OK;
}

// Resizes the storage and keeps the values that fit. The new array is allocated before anything is
// changed, so running out of memory leaves the group as it was.
PResult PShaderParameterGroup::setParameterStorageCount(uint32_t count, PObject* owner)
{
    if (count == m_count && (m_storage || count == 0))
        return P_OK;
    if (count == 0) {
        freeParameterStorage(owner);
        return P_OK;
    }
    // Going from 5 to 3 keeps 3 and drops indices 3 and 4; going from 2 to 5 keeps 2 and adds
    // three empty places.
    const uint32_t kept = count < m_count ? count : m_count;
    if (m_indirect) {
        // Only the pointer array is replaced. The values stay at their addresses, so their links
        // need no moving.
        auto** pointers = static_cast<PShaderParameterValue**>(alignedMalloc16(count * sizeof(PShaderParameterValue*)));
        if (!pointers)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            pointers[i] = i < kept ? m_pointers[i] : nullptr;
        // Runs only when shrinking; when growing, kept equals m_count.
        for (uint32_t i = kept; i < m_count; ++i) {
            if (m_pointers[i]) {
                m_pointers[i]->releaseLinks(owner);
                PShaderParameterValue::free(m_pointers[i]);
            }
        }
        alignedFree(m_pointers);
        m_pointers = pointers;
        m_count = count;
        return P_OK;
    }

    // Here the values themselves change address, so each has to be rebuilt in the new array and
    // its links carried over.
    auto* values = static_cast<PShaderParameterValue*>(alignedMalloc16(count * sizeof(PShaderParameterValue)));
    if (!values)
        return P_ERR_OUT_OF_MEMORY;
    // Every new value is constructed before any move, so the link fields start out null and the
    // added places are valid.
    for (uint32_t i = 0; i < count; ++i)
        new (&values[i]) PShaderParameterValue();
    for (uint32_t i = 0; i < kept; ++i) {
        // Links (and requests still waiting on the old fields) move to the new place.
        PShaderParameterValue& from = m_direct[i];
        PShaderParameterValue& to = values[i];
        to.kind = from.kind;
        to.format = from.format;
        // Moving changes no content, so the old serial is kept and replaces the one the
        // constructor drew.
        to.serial = from.serial;
        if (from.kind == P_INPUT_TEXTURE) {
            PLinkProxy<PTexture> source(&from.payload.texture), target(&to.payload.texture);
            PLinkProxyBase::moveLink(source, target);
        } else if (isLightInput(from.kind)) {
            PLinkProxy<PLightNode> source(&from.payload.light), target(&to.payload.light);
            PLinkProxyBase::moveLink(source, target);
        } else {
            // Plain bytes may be copied for the other kinds because their payload contains no
            // tracked link.
            std::memcpy(&to.payload, &from.payload, sizeof(to.payload));
        }
        PLinkProxy<PShaderParameterObject> source(&from.sharedObject), target(&to.sharedObject);
        PLinkProxyBase::moveLink(source, target);
    }
    // Kept values have already handed over their links and just need destroying; dropped ones must
    // release theirs first.
    for (uint32_t i = 0; i < m_count; ++i) {
        if (i >= kept)
            m_direct[i].releaseLinks(owner);
        m_direct[i].~PShaderParameterValue();
    }
    alignedFree(m_direct);
    m_direct = values;
    m_count = count;
    return P_OK;
}

void PShaderParameterGroup::freeParameterStorage(PObject* owner)
{
    // A count may be set without storage, so it is reset here too. This also makes a second call
    // harmless.
    if (!m_storage) {
        m_count = 0;
        return;
    }
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_indirect) {
            if (m_pointers[i]) {
                m_pointers[i]->releaseLinks(owner);
                PShaderParameterValue::free(m_pointers[i]);
            }
        } else {
            m_direct[i].releaseLinks(owner);
            m_direct[i].~PShaderParameterValue();
        }
    }
    alignedFree(m_storage);
    // Clearing pointer and count leaves the destructor nothing to destroy or free a second time.
    m_storage = nullptr;
    m_count = 0;
}

void PShaderParameterGroup::releaseParameterLinks(PObject* owner)
{
    // Drops the links but keeps values, kinds and storage, unlike freeParameterStorage().
    for (uint32_t i = 0; i < m_count; ++i)
        if (PShaderParameterValue* value = getValue(i))
            value->releaseLinks(owner);
}

PResult PShaderParameterGroup::copyParameterValues(const PShaderParameterGroup& source, PObject* owner,
                                                   PLinkHandler* handler)
{
    // Sized first so that each source index has a place here. The two groups may use different
    // layouts, since values are reached through getValue() and getValueSlot().
    PResult result = setParameterStorageCount(source.m_count, owner);
    for (uint32_t i = 0; result == P_OK && i < source.m_count; ++i) {
        const PShaderParameterValue* from = source.getValue(i);
        // An indirect source has gaps; skipping them avoids creating overrides that the source
        // does not have.
        if (!from)
            continue;
        PShaderParameterValue* to = getValueSlot(i, true);
        result = to ? copyParameterValue(to, *from, owner, handler) : P_ERR_INSUFFICIENT_INFORMATION;
    }
    return result;
}

// Reads savedCount elements into storage that must already be sized. An error stops the loop, and
// values read before it stay in the group.
PResult PShaderParameterGroup::readParameterValues(PParser* parser, PObject* owner, uint32_t savedCount)
{
    if (savedCount > m_count)
        return P_ERR_CORRUPT_DATA;
    // When a direct group saved a value for each parameter, the position gives the index and the
    // stored id is not read. Otherwise the id is required: with 4 parameters and 2 saved, ids 3
    // and 1 fill those two places.
    const bool inOrder = !m_indirect && savedCount == m_count;
    // Each index may be read once; a repeated one would leak or overwrite a value's links.
    uint8_t stackSeen[64] = {};
    // Up to 64 parameters use the stack array; 65 would allocate 65 bytes, one per parameter.
    uint8_t* seen = m_count <= sizeof(stackSeen) ? stackSeen : static_cast<uint8_t*>(alignedMalloc16(m_count));
    if (!seen)
        return P_ERR_OUT_OF_MEMORY;
    if (seen != stackSeen)
        std::memset(seen, 0, m_count);

    PResult result = P_OK;
    for (uint32_t n = 0; n < savedCount && result == P_OK; ++n) {
        // Guards against data with fewer value elements than the saved count promises.
        if (parser->currentElement() != &Element::SHADERINPUT) {
            result = P_ERR_CORRUPT_DATA;
            break;
        }
        uint32_t index = n;
        if (!inOrder) {
            int32_t id = -1;
            // The sign is tested before the cast, as a negative id would otherwise turn into a
            // large unsigned number.
            if (!parser->getAttribute(Attr::SHADERINPUT_parameterID, &id) || id < 0 ||
                static_cast<uint32_t>(id) >= m_count) {
                result = P_ERR_CORRUPT_DATA;
                break;
            }
            index = static_cast<uint32_t>(id);
        }
        if (seen[index]) {
            result = P_ERR_CORRUPT_DATA;
            break;
        }
        seen[index] = 1;
        PShaderParameterValue* value = getValueSlot(index, true);
        if (!value) {
            result = P_ERR_OUT_OF_MEMORY;
            break;
        }
        result = readParameterValue(parser, owner, value);
    }
    // Errors inside the loop break instead of returning so that this release is always reached.
    if (seen != stackSeen)
        alignedFree(seen);
    return result;
}

PResult PShaderParameterGroup::writeParameterValues(PParser* parser) const
{
    PResult result = P_OK;
    // Writes one element per held value, which is the number heldValueCount() gives and the count
    // the reader has to be told.
    for (uint32_t i = 0; i < m_count && result == P_OK; ++i)
        if (const PShaderParameterValue* value = getValue(i))
            result = writeParameterValue(parser, *value, i);
    return result;
}

// ---- the value a draw uses ----------------------------------------------------------------------

const PShaderParameterValue* PParameterTable::findEntry(const PShaderInstance* instance, uint32_t index)
{
    if (!instance)
        return nullptr;
    // The instance's own value wins, even one without a payload; the group's value is used only
    // where the instance holds none.
    const PShaderParameterValue* value = instance->getValue(index);
    if (!value) {
        const PShaderGroup* group = instance->getShaderGroup();
        // Null when the instance has no group or the group has no value at this index, so callers
        // must be ready for it.
        value = group ? group->getValue(index) : nullptr;
    }
    // A shared object may itself link another; a chain longer than the objects alive would be a
    // loop, which the bound stops.
    for (uint32_t step = 0; value && value->sharedObject && step < 64; ++step)
        value = &value->sharedObject->value();
    return value;
}

} // namespace ZEMA
