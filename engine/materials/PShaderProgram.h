// Shader programs: one vertex or fragment program made of code records. Each record holds code of
// a registered code type (source text or compiled code) with its profile and entry point, and the
// parameters and vertex streams the code declares. Registered code handlers examine a record when
// it is added and fill those declarations in; the back end keeps its per-interface compiled forms
// (bindings) on the record.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"
#include "engine/renderdata/PRenderDataType.h"
#include "PShaderParameter.h"

namespace ZEMA {

class PRenderInterface;
class PShaderProgramCode;
struct PMatrix4;
struct PVector4;

// A code type: a name in a global list. Registered types are static records.
struct PShaderCodeType {
    const char* name;
    PShaderCodeType* next;
};

// Adds the type unless one of that name is listed already (then the list stays as it is).
void registerCodeType(PShaderCodeType* type);
void unregisterCodeType(PShaderCodeType* type);
// The registered type of exactly that name, or null.
PShaderCodeType* findCodeType(const char* name);

// Converts the zero-terminated UTF-8 text `source` into UTF-16 units at out, which has room up to
// (not including) `end`. Code points above 0xFFFF become surrogate pairs. Stops on a surrogate code
// point, one above 0x10FFFF, a sequence cut short or a pair that does not fit; a terminating 0 is
// stored when there is room. Returns the units written including the terminator, negated when the
// conversion stopped on an error; positive without a terminator when the output ran out first; 0
// for null arguments or an end before out.
int32_t utf8ToUtf16(char16_t* out, const char* source, const char16_t* end);

// Examines code records of the types it knows and declares their parameters and streams.
class PShaderProgramCodeHandler {
public:
    virtual ~PShaderProgramCodeHandler() = default;
    virtual bool canHandle(PShaderProgramCode* code);
    virtual PResult compileProgram(PShaderProgramCode* code) = 0;

    // Handlers are offered records in list order. Adding a listed handler does nothing.
    static void registerHandler(PShaderProgramCodeHandler* handler);
    static void unregisterHandler(PShaderProgramCodeHandler* handler);
    static PShaderProgramCodeHandler* first();
    PShaderProgramCodeHandler* next() const { return m_next; }

private:
    PShaderProgramCodeHandler* m_next = nullptr;
    bool m_listed = false;
};

// The back end's compiled form of a code record for one render interface.
class PShaderProgramCodeBinding : public PMemoryBase {
public:
    explicit PShaderProgramCodeBinding(uint32_t interfaceIdentity) : m_interfaceIdentity(interfaceIdentity) {}
    virtual ~PShaderProgramCodeBinding() = default;
    PShaderProgramCodeBinding(const PShaderProgramCodeBinding&) = delete;
    PShaderProgramCodeBinding& operator=(const PShaderProgramCodeBinding&) = delete;

    uint32_t interfaceIdentity() const { return m_interfaceIdentity; }
    PShaderProgramCodeBinding* next = nullptr;

    // Write a parameter's value into the registers the binding gives that code parameter (parameter
    // sources receive the binding and write through these): a matrix by rows, a vector, and one
    // element of an array parameter.
    virtual PResult setMatrixParameter(uint32_t parameter, PRenderInterface* renderInterface,
                                       const PMatrix4& matrix) = 0;
    virtual PResult setVectorParameter(uint32_t parameter, PRenderInterface* renderInterface,
                                       const PVector4& vector) = 0;
    virtual PResult setMatrixArrayElement(uint32_t parameter, uint32_t element, PRenderInterface* renderInterface,
                                          const PMatrix4& matrix) = 0;
    virtual PResult setVectorArrayElement(uint32_t parameter, uint32_t element, PRenderInterface* renderInterface,
                                          const PVector4& vector) = 0;

private:
    uint32_t m_interfaceIdentity;
};

// A vertex stream the code reads.
struct PShaderStreamDeclaration {
    char* name;
    uint32_t dataType;                  // element-type id; P_FORMAT_NONE when none
    const PRenderDataType* renderType;  // stream render type, or null
};

// Sets a stream record; the name is copied unless it is the stored pointer. 1 for a null name, 13
// when the copy cannot be made.
PResult assignStreamDeclaration(PShaderStreamDeclaration* stream, const char* name, const PRenderDataType* renderType,
                                uint32_t dataType);

class PShaderProgramCode : public PMemoryBase {
public:
    // Flags bit: the record declares neither parameters nor streams (so far).
    static constexpr uint32_t FLAG_NO_DECLARATIONS = 1;

    PShaderProgramCode() = default;
    ~PShaderProgramCode();
    PShaderProgramCode(const PShaderProgramCode&) = delete;
    PShaderProgramCode& operator=(const PShaderProgramCode&) = delete;

    // Deletes every binding, then copies the bytes (13 without memory; null bytes with a size of
    // 0 leave no code).
    PResult setCode(const void* bytes, uint32_t size, PShaderCodeType* codeType, uint32_t profileType,
                    uint32_t profile);
    // 13 when the copy cannot be made; null clears the entry.
    PResult setEntry(const char* entry);
    PResult setStreamCount(uint32_t count);
    PResult setParameterCount(uint32_t count);
    // 3 for a bad index, 1 for a null name, 13 out of memory.
    PResult setStream(uint32_t index, const char* name, const PRenderDataType* renderType, uint32_t dataType);
    PResult setParameterDeclaration(uint32_t index, const char* name, uint32_t kind, uint32_t format);
    // Sorts the parameter declarations by kind (equal kinds may change their order).
    void sortParametersByKind();
    // Copies code, entry, declarations and flags of another record (not its bindings).
    PResult copyFrom(const PShaderProgramCode& other);

    PShaderProgramCodeBinding* findBinding(uint32_t interfaceIdentity) const;
    // 5 when a binding of that interface is present.
    PResult addBinding(PShaderProgramCodeBinding* binding);
    // Deletes the binding of that interface, if any.
    void removeBinding(uint32_t interfaceIdentity);
    void removeAllBindings();

    const uint8_t* code() const { return m_code; }
    uint32_t codeSize() const { return m_codeSize; }
    PShaderCodeType* codeType() const { return m_codeType; }
    uint32_t profile() const { return m_profile; }
    uint32_t profileType() const { return m_profileType; }
    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    const char* entry() const { return m_entry; }
    uint32_t streamCount() const { return m_streamCount; }
    const PShaderStreamDeclaration* stream(uint32_t index) const { return index < m_streamCount ? &m_streams[index] : nullptr; }
    uint32_t parameterCount() const { return m_parameterCount; }
    const PShaderParameterDefinition* parameter(uint32_t index) const
    {
        return index < m_parameterCount ? &m_parameters[index] : nullptr;
    }
    PShaderProgramCodeBinding* firstBinding() const { return m_bindings; }

private:
    friend class PShaderProgram;   // reads declarations in place

    uint8_t* m_code = nullptr;
    uint32_t m_codeSize = 0;
    PShaderCodeType* m_codeType = nullptr;
    uint32_t m_profile = 0;
    uint32_t m_profileType = 0;
    uint32_t m_flags = 0;
    char* m_entry = nullptr;
    char* m_secondText = nullptr;   // never filled here; kept for the back end
    uint32_t m_streamCount = 0;
    PShaderStreamDeclaration* m_streams = nullptr;
    uint32_t m_parameterCount = 0;
    PShaderParameterDefinition* m_parameters = nullptr;
    PShaderProgramCodeBinding* m_bindings = nullptr;
};

class PShaderProgram : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PShaderProgram(PDatabase* database, const char* name);
    ~PShaderProgram() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // A named program in the database with one code record. Null with *error: 1 for a null name,
    // 18 when the name is taken, the creation error, or the error of addCode.
    static PShaderProgram* create(PDatabase* database, const char* name, const void* code, const char* entry,
                                  uint32_t profile, uint32_t profileType, PShaderCodeType* codeType, PResult* error,
                                  uint32_t codeLength);

    // Appends a code record (code length 0: text with its terminator) and offers it to the code
    // handlers. 1 for null code, 13 when the array cannot grow.
    PResult addCode(const void* code, const char* entry, uint32_t profile, uint32_t profileType,
                    PShaderCodeType* codeType, uint32_t codeLength);
    // New records are empty; cut records are destroyed with their bindings. 13 without memory.
    PResult setCodeCount(uint32_t count);

    uint32_t codeCount() const { return m_codeCount; }
    PShaderProgramCode* getCode(uint32_t index) const { return index < m_codeCount ? m_codes[index] : nullptr; }

private:
    PResult readCode(PParser* parser, PShaderProgramCode* code);
    PResult writeCode(PParser* parser, const PShaderProgramCode& code);

    uint32_t m_codeCount = 0;
    PShaderProgramCode** m_codes = nullptr;
};

// A named program created and added in the database (as PDatabase::createTexture does for
// textures): null with the error on failure.
PShaderProgram* createShaderProgram(PDatabase* database, const char* name, PResult* error);

} // namespace ZEMA
