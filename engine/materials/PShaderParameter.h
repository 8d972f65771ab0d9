// Shader parameter values and the containers that hold them.
//
// A shader group keeps one value per parameter (its defaults, the "direct" form); a shader instance
// keeps values only for the parameters it overrides (the "indirect" form: one pointer per parameter,
// null where the group's default shows). Values of literal kinds hold their floats inline; texture,
// light and shared-object values hold links, which change only through link proxies so that
// database dependencies stay right. Every construction and every successful set takes a new serial
// from one process-wide counter, which back ends compare to notice changed values.
//
// Two further mechanisms feed parameters: shared parameter objects registered under a parameter
// name (PGlobalShaderParameter), and parameter sources that compute a value per draw or per bound
// instance (PShaderParameterSourceRecord, kind P_INPUT_CUSTOM).
#pragma once

#include <cstdint>

#include "engine/core/PMemory.h"
#include "engine/core/PResult.h"
#include "engine/scene/PTypeInfo.h"
#include "PShaderParameterKind.h"

namespace ZEMA {

class PObject;
class PParser;
class PLinkHandler;
class PTexture;
class PLightNode;
class PShaderParameterObject;
class PShaderInstance;
class PRenderInterface;
class PRenderInstance;
class PShaderProgramCodeBinding;

// "No format" of definitions and values: the element-type id that names no type.
constexpr uint32_t P_FORMAT_NONE = P_TYPE_UNKNOWN;

// The handler given, or the engine's default resolver for null.
PLinkHandler* linkHandlerOrDefault(PLinkHandler* handler);

// Engine strings: copies on the small-block pool (null for null or when memory runs out).
char* copyEngineString(const char* text);
void freeEngineString(char* text);

// A parameter's declaration: name (engine string, may be null), kind and format.
struct PShaderParameterDefinition {
    char* name;
    uint32_t kind;
    uint32_t format;
};

// Sets a definition's name, kind and format; the name is copied unless it is the stored pointer.
// 1 for a null name, 13 when the copy cannot be made.
PResult assignParameterDefinition(PShaderParameterDefinition* definition, const char* name, uint32_t kind,
                                  uint32_t format);

// A "SHADERINPUTDEFINITION" element (the parser on it): "name" (optional), "type" (required, else
// 6), "format" (optional); leaves the parser after the element.
PResult readParameterDefinition(PParser* parser, PShaderParameterDefinition* definition);
// "name" when set, "type" by name, "format" unless none.
PResult writeParameterDefinition(PParser* parser, const PShaderParameterDefinition& definition);

// Arrays of records whose first field is an engine-string name (definitions, stream records).
template <class Record>
void freeNamedArray(Record*& records, uint32_t& count)
{
    for (uint32_t i = 0; i < count; ++i)
        freeEngineString(records[i].name);
    alignedFree(records);
    records = nullptr;
    count = 0;
}

// Kept records move over, new ones are `fresh`, cut names are freed. 13 without memory (nothing
// changes then).
template <class Record>
PResult resizeNamedArray(Record*& records, uint32_t& count, uint32_t newCount, const Record& fresh)
{
    if (newCount == count)
        return P_OK;
    if (newCount == 0) {
        freeNamedArray(records, count);
        return P_OK;
    }
    auto* resized = static_cast<Record*>(alignedMalloc16(sizeof(Record) * newCount));
    if (!resized)
        return P_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < newCount; ++i)
        resized[i] = i < count ? records[i] : fresh;
    for (uint32_t i = newCount; i < count; ++i)
        freeEngineString(records[i].name);
    alignedFree(records);
    records = resized;
    count = newCount;
    return P_OK;
}

// ---- parameter sources --------------------------------------------------------------------------

class PShaderParameterSource {
public:
    virtual ~PShaderParameterSource() = default;
    // Writes the value of a draw through the binding's parameter setters.
    virtual PResult getValue(PRenderInterface* renderInterface, PShaderProgramCodeBinding* binding,
                             PRenderInstance* instance, uint32_t codeParameterIndex, uint32_t passIndex);
    // Writes the value when a shader instance is bound to a pass.
    virtual PResult getInstanceValue(PRenderInterface* renderInterface, PShaderProgramCodeBinding* binding,
                                     uint32_t codeParameterIndex, uint32_t passIndex);
};

// Registration of a parameter source under a name; kind-49 values point at it.
struct PShaderParameterSourceRecord {
    enum : uint32_t { MODE_PER_DRAW = 0, MODE_PER_INSTANCE = 1 };

    const char* name = nullptr;
    PShaderParameterSourceRecord* next = nullptr;
    PShaderParameterSource* source = nullptr;
    uint32_t mode = MODE_PER_DRAW;

    // Forward to the source; 0 without calling anything when there is none.
    PResult getValue(PRenderInterface* renderInterface, PShaderProgramCodeBinding* binding, PRenderInstance* instance,
                     uint32_t codeParameterIndex, uint32_t passIndex) const;
    PResult getInstanceValue(PRenderInterface* renderInterface, PShaderProgramCodeBinding* binding,
                             uint32_t codeParameterIndex, uint32_t passIndex) const;
};

// 17 when the record has no name, 18 when the name is registered; else the record goes to the
// head of the list.
PResult registerParameterSource(PShaderParameterSourceRecord* record);
void unregisterParameterSource(PShaderParameterSourceRecord* record);
// The record of exactly that name, or null.
PShaderParameterSourceRecord* findParameterSource(const char* name);

// ---- shared parameter objects -------------------------------------------------------------------

struct PGlobalShaderParameter {
    const char* name = nullptr;
    PGlobalShaderParameter* next = nullptr;
    PShaderParameterObject* object = nullptr;

    // 1 for a null name, 23 when the record is registered already, 18 when a registered record
    // with an object has the name; else the record (name and object stored) joins the list.
    static PResult registerParameter(PGlobalShaderParameter* record, const char* name, PShaderParameterObject* object);
    static void unregisterParameter(PGlobalShaderParameter* record);
};

// The object registered under exactly that name, or null (also for a null name).
PShaderParameterObject* findSharedParameterObject(const char* name);

// ---- values -------------------------------------------------------------------------------------

class PShaderParameterValue {
public:
    union Payload {
        float floats[16];
        uint32_t words[16];
        PTexture* texture;                        // kind 3
        PLightNode* light;                        // kinds 4 to 13
        PShaderParameterSourceRecord* source;     // kind 49
    };

    // Empty: payload 0, kind unknown, no format, no shared object, a new serial.
    PShaderParameterValue();
    // Values are moved and copied only through the group operations (links must be re-made).
    PShaderParameterValue(const PShaderParameterValue&) = delete;
    PShaderParameterValue& operator=(const PShaderParameterValue&) = delete;

    Payload payload;
    uint32_t kind;
    uint32_t format;
    PShaderParameterObject* sharedObject;
    uint32_t serial;

    PTexture* texture() const { return kind == P_INPUT_TEXTURE ? payload.texture : nullptr; }
    PLightNode* light() const { return isLightInput(kind) ? payload.light : nullptr; }
    PShaderParameterSourceRecord* source() const { return kind == P_INPUT_CUSTOM ? payload.source : nullptr; }
    // Whether the kind's payload holds something worth writing.
    bool hasPayload() const;

    // Clears the texture, light and shared-object links (owner: the object holding the value).
    void releaseLinks(PObject* owner);
    // Clears the texture or light link only.
    void releasePayloadLink(PObject* owner);
    // Takes a new serial.
    void touch();

    // A record from the "PShaderParameterValue" pool, constructed empty; null when exhausted.
    static PShaderParameterValue* allocate();
    // Returns a record to the pool (its links must be released).
    static void free(PShaderParameterValue* value);
    // The next serial of the process-wide counter.
    static uint32_t nextSerial();
};

// Copies `source` into `target` (the value of `targetOwner`), re-making links through the handler.
PResult copyParameterValue(PShaderParameterValue* target, const PShaderParameterValue& source, PObject* targetOwner,
                           PLinkHandler* handler);

// Reads one "SHADERINPUT" element's value (the parser is on the element; its attributes are
// available) into `value`, leaving the parser after the element. 6 for a malformed element.
PResult readParameterValue(PParser* parser, PObject* owner, PShaderParameterValue* value);
// Writes a "SHADERINPUT" element with the given parameter id.
PResult writeParameterValue(PParser* parser, const PShaderParameterValue& value, uint32_t parameterId);

// ---- parameter groups ---------------------------------------------------------------------------

class PShaderParameterGroup {
public:
    // `owner` is the object the values belong to (the group or instance itself); links are made
    // and released in its name.
    PShaderParameterGroup(bool indirect, PObject* owner) : m_owner(owner), m_indirect(indirect) {}
    virtual ~PShaderParameterGroup();
    PShaderParameterGroup(const PShaderParameterGroup&) = delete;
    PShaderParameterGroup& operator=(const PShaderParameterGroup&) = delete;

    // The definition of a parameter, or null when the index is not below the parameter count.
    virtual const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const = 0;

    uint32_t parameterCount() const { return m_count; }
    bool isIndirect() const { return m_indirect; }

    // The first index at or after startIndex whose definition has exactly that name; -1 when none
    // or for a null name.
    int32_t findParameterIndex(const char* name, uint32_t startIndex = 0) const;

    // The value a parameter holds here, or null (indirect form: null when not set).
    PShaderParameterValue* getValue(uint32_t index) const;
    // The value slot of a parameter: the direct record, or in the indirect form the pointer filled
    // on demand with a pool record when `create` is set. Null when the index is out of range, no
    // record exists and none is to be made, or the pool is exhausted.
    PShaderParameterValue* getValueSlot(uint32_t index, bool create);
    // Number of values held (every one in the direct form).
    uint32_t heldValueCount() const;

    // Literal setters: 3 for a bad index, 5 when the definition's kind is not a literal kind, 7
    // without value storage.
    PResult setFloatParameter(uint32_t index, float value);
    PResult setVectorParameter(uint32_t index, float x, float y, float z, float w);
    // Stores kind and format as given, without looking at the definition.
    PResult setMatrixParameter(uint32_t index, const float* matrix, uint32_t kind, uint32_t format);
    PResult setFloatParameterByName(const char* name, float value, uint32_t startIndex = 0);
    PResult setParameter(const char* name, float x, float y, float z, float w, uint32_t startIndex = 0);
    PResult setMatrixParameterByName(const char* name, const float* matrix, uint32_t startIndex = 0);

    // The definition's kind must be texture (5). Null unlinks; in the indirect form it also drops
    // the value so that the group's default shows again. Handler null: the default resolver.
    PResult setTextureParameter(uint32_t index, PObject* owner, PTexture* texture, PLinkHandler* handler = nullptr);
    PResult setTextureParameterByName(const char* name, PObject* owner, PTexture* texture, uint32_t startIndex = 0,
                                      PLinkHandler* handler = nullptr);
    // The definition's kind must be custom (5).
    PResult setCustomParameter(uint32_t index, PShaderParameterSourceRecord* record);
    // Links a shared parameter object, taking the definition's kind and format.
    PResult setLinkedParameterObject(uint32_t index, PObject* owner, PShaderParameterObject* object,
                                     PLinkHandler* handler = nullptr);
    // Sets kind and format of an existing value (3 out of range, 7 without a value).
    PResult setValueKind(uint32_t index, uint32_t kind, uint32_t format);

    // Grows or shrinks the value storage to `count` parameters. 13 when memory runs out.
    PResult setParameterStorageCount(uint32_t count, PObject* owner);
    // Clears every link the values hold.
    void releaseParameterLinks(PObject* owner);
    // Resizes to the source's count and copies every value it holds, re-making links.
    PResult copyParameterValues(const PShaderParameterGroup& source, PObject* owner, PLinkHandler* handler);

    // `savedCount` "SHADERINPUT" children, the parser on the first of them. 6 for a child that is
    // not a "SHADERINPUT", lacks its "parameterID", names an index outside the parameters, or
    // repeats an index already read.
    PResult readParameterValues(PParser* parser, PObject* owner, uint32_t savedCount);
    // One "SHADERINPUT" child per held value.
    PResult writeParameterValues(PParser* parser) const;

protected:
    // Releases every value and frees the storage.
    void freeParameterStorage(PObject* owner);
    // The slot for a literal set after the kind check.
    PResult storeLiteral(uint32_t index, const float* values, uint32_t valueCount, uint32_t kind, uint32_t format,
                         bool checkDefinition);

private:
    union {
        PShaderParameterValue* m_direct;
        PShaderParameterValue** m_pointers;
        void* m_storage = nullptr;
    };
    uint32_t m_count = 0;
    PObject* m_owner;
    bool m_indirect;
};

// What a draw uses for a shader instance's parameter `index`: the instance's own value when it
// holds one, else its group's; a value that links a shared parameter object is replaced by that
// object's value (repeatedly). Null when neither exists.
struct PParameterTable {
    static const PShaderParameterValue* findEntry(const PShaderInstance* instance, uint32_t index);
};

} // namespace ZEMA
