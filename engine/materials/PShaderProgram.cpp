/*
 * Keeps the lists of known code types and code handlers, and implements shader programs as arrays
 * of owned code records. addCode grows the array, stores the code and entry in the new record,
 * then lets the listed handlers fill in its declarations. Reading a scene file fills the same
 * records straight from the parser, without asking a handler, and writing emits them in the order
 * that reading expects. Bindings hang on a record and are deleted whenever its code is set. The
 * two global lists take no lock.
 */
#include "PShaderProgram.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/PDatabase.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PSceneParser.h"

namespace ZEMA {

namespace Attr {
int32_t SHADERPROGRAM_codeCount;
}

namespace {

// Pairs the attribute's name in scene files with the index variable that read and write hand to
// the parser.
const PAttributeDefinition s_programAttributes[] = {
    {"codeCount", &Attr::SHADERPROGRAM_codeCount, P_ATTR_INT},
};

// ---- code types and handlers --------------------------------------------------------------------

PShaderCodeType* s_codeTypes = nullptr;
// Linked through each handler's own m_next, so a handler must stay alive while it is listed.
PShaderProgramCodeHandler* s_codeHandlers = nullptr;

PShaderCodeType s_cgSource = {"CgSource", nullptr};
PShaderCodeType s_cgRsxBinary = {"CgRsxBinary", nullptr};
PShaderCodeType s_cgRsxBinaryGcm = {"CgRsxBinaryGcm", nullptr};

// Its one static instance lists the three built-in types during static initialisation and takes
// them out at exit. The list head is constant-initialised, so it is already null before this
// constructor runs. After construction alone the list reads CgRsxBinaryGcm, CgRsxBinary, CgSource,
// because each type goes in at the front.
struct BuiltInCodeTypes {
    BuiltInCodeTypes()
    {
        registerCodeType(&s_cgSource);
        registerCodeType(&s_cgRsxBinary);
        registerCodeType(&s_cgRsxBinaryGcm);
    }
    ~BuiltInCodeTypes()
    {
        unregisterCodeType(&s_cgRsxBinaryGcm);
        unregisterCodeType(&s_cgRsxBinary);
        unregisterCodeType(&s_cgSource);
    }
} s_builtInCodeTypes;

} // namespace

ZEMA_DEFINE_TYPE(PShaderProgram, "SHADERPROGRAM", PObject::createInBlock<PShaderProgram>, PObject, s_programAttributes);

// Links the caller's record itself rather than a copy, so the record must outlive its listing. The
// name test keeps names unique, and it also stops a listed record from being linked twice, which
// would turn the list into a loop.
void registerCodeType(PShaderCodeType* type)
{
    if (!type || !type->name || findCodeType(type->name))
        return;
    type->next = s_codeTypes;
    s_codeTypes = type;
}

// Matches by address, not by name: a record that was refused at registration because its name was
// taken does not remove the one that is listed.
void unregisterCodeType(PShaderCodeType* type)
{
    // Walking the links instead of the records lets the head be removed by the same code as any
    // later entry.
    for (PShaderCodeType** link = &s_codeTypes; *link; link = &(*link)->next) {
        if (*link == type) {
            *link = type->next;
            type->next = nullptr;
            return;
        }
    }
}

// The comparison is case-sensitive. Null is accepted because readCode and other callers may have
// no name to look up.
PShaderCodeType* findCodeType(const char* name)
{
    if (!name)
        return nullptr;
    for (PShaderCodeType* type = s_codeTypes; type; type = type->next)
        if (std::strcmp(type->name, name) == 0)
            return type;
    return nullptr;
}

// The default refuses every record, so addCode does not call compileProgram on a handler that
// leaves this as it is.
bool PShaderProgramCodeHandler::canHandle(PShaderProgramCode*)
{
    return false;
}

void PShaderProgramCodeHandler::registerHandler(PShaderProgramCodeHandler* handler)
{
    // Without the m_listed test, entering a handler again would clear its m_next and drop those
    // behind it: from H, A, B only H would remain reachable.
    if (!handler || handler->m_listed)
        return;
    // Handlers are asked in the order they were entered.
    PShaderProgramCodeHandler** link = &s_codeHandlers;
    while (*link)
        link = &(*link)->m_next;
    *link = handler;
    handler->m_next = nullptr;
    handler->m_listed = true;
}

// Clears m_listed along with the link, so the handler can be entered again later, then at the end
// of the list.
void PShaderProgramCodeHandler::unregisterHandler(PShaderProgramCodeHandler* handler)
{
    for (PShaderProgramCodeHandler** link = &s_codeHandlers; *link; link = &(*link)->m_next) {
        if (*link == handler) {
            *link = handler->m_next;
            handler->m_next = nullptr;
            handler->m_listed = false;
            return;
        }
    }
}

PShaderProgramCodeHandler* PShaderProgramCodeHandler::first()
{
    return s_codeHandlers;
}

// ---- code records -------------------------------------------------------------------------------

PShaderProgramCode::~PShaderProgramCode()
{
    // The code type is not released here, as the record only points to a registered one. Code,
    // both texts, the named arrays and the bindings belong to the record.
    removeAllBindings();
    alignedFree(m_code);
    freeEngineString(m_entry);
    freeEngineString(m_secondText);
    freeNamedArray(m_streams, m_streamCount);
    freeNamedArray(m_parameters, m_parameterCount);
}

PResult PShaderProgramCode::setCode(const void* bytes, uint32_t size, PShaderCodeType* codeType, uint32_t profileType,
                                    uint32_t profile)
{
    // Bindings were built from the old code, so they go first. They are gone even when the
    // allocation below fails, while the old code, type and profile then stay in place.
    removeAllBindings();
    uint8_t* copy = nullptr;
    // Null bytes or a size of 0 leave copy null, and the record ends up with no code and a size of
    // 0, but still takes the new type and profile.
    if (bytes && size) {
        copy = static_cast<uint8_t*>(alignedMalloc16(size));
        if (!copy)
            return P_ERR_OUT_OF_MEMORY;
        std::memcpy(copy, bytes, size);
    }
    // The old buffer is freed only after the copy is made, so bytes may point into this record's
    // own code.
    alignedFree(m_code);
    m_code = copy;
    m_codeSize = copy ? size : 0;
    m_codeType = codeType;
    m_profileType = profileType;
    m_profile = profile;
    return P_OK;
}

// Copies before freeing, so a failed copy keeps the old entry and the argument may be the stored
// entry itself.
PResult PShaderProgramCode::setEntry(const char* entry)
{
    char* copy = nullptr;
    if (entry && !(copy = copyEngineString(entry)))
        return P_ERR_OUT_OF_MEMORY;
    freeEngineString(m_entry);
    m_entry = copy;
    return P_OK;
}

// Passes a blank declaration to the resize: no name, no data type and no render type. The stored
// count and array are both handed over for it to update.
PResult PShaderProgramCode::setStreamCount(uint32_t count)
{
    return resizeNamedArray(m_streams, m_streamCount, count, PShaderStreamDeclaration{nullptr, P_FORMAT_NONE, nullptr});
}

PResult PShaderProgramCode::setParameterCount(uint32_t count)
{
    return resizeNamedArray(m_parameters, m_parameterCount, count,
                            PShaderParameterDefinition{nullptr, P_INPUT_UNDECLARED, P_FORMAT_NONE});
}

PResult assignStreamDeclaration(PShaderStreamDeclaration* stream, const char* name, const PRenderDataType* renderType,
                                uint32_t dataType)
{
    // A null name is refused before anything is stored, so the types are not set either. This is
    // why copyFrom and readCode write the types of a nameless stream directly.
    if (!name)
        return P_ERR_NULL_POINTER;
    // Passing the stored pointer back changes only the types and needs no allocation. For a new
    // name the copy comes first, so running out of memory leaves the whole declaration as it was.
    if (name != stream->name) {
        char* copy = copyEngineString(name);
        if (!copy)
            return P_ERR_OUT_OF_MEMORY;
        freeEngineString(stream->name);
        stream->name = copy;
    }
    stream->renderType = renderType;
    stream->dataType = dataType;
    return P_OK;
}

PResult PShaderProgramCode::setStream(uint32_t index, const char* name, const PRenderDataType* renderType,
                                      uint32_t dataType)
{
    if (index >= m_streamCount)
        return P_ERR_OUT_OF_RANGE;
    return assignStreamDeclaration(&m_streams[index], name, renderType, dataType);
}

PResult PShaderProgramCode::setParameterDeclaration(uint32_t index, const char* name, uint32_t kind, uint32_t format)
{
    if (index >= m_parameterCount)
        return P_ERR_OUT_OF_RANGE;
    return assignParameterDefinition(&m_parameters[index], name, kind, format);
}

// Moves whole entries, name pointers included, so an index or pointer obtained before the sort may
// afterwards refer to another parameter.
void PShaderProgramCode::sortParametersByKind()
{
    std::sort(m_parameters, m_parameters + m_parameterCount,
              [](const PShaderParameterDefinition& a, const PShaderParameterDefinition& b) { return a.kind < b.kind; });
}

// Runs step by step and stops at the first error, which can leave this record partly copied; it is
// not rolled back. Setting the code deletes this record's own bindings.
PResult PShaderProgramCode::copyFrom(const PShaderProgramCode& other)
{
    PResult result = setCode(other.m_code, other.m_codeSize, other.m_codeType, other.m_profileType, other.m_profile);
    if (result == P_OK)
        result = setEntry(other.m_entry);
    if (result == P_OK)
        result = setStreamCount(other.m_streamCount);
    if (result == P_OK)
        result = setParameterCount(other.m_parameterCount);
    for (uint32_t i = 0; result == P_OK && i < other.m_streamCount; ++i) {
        const PShaderStreamDeclaration& stream = other.m_streams[i];
        // Types are stored directly first, because setStream refuses a null name and a nameless
        // stream would otherwise lose them.
        m_streams[i].renderType = stream.renderType;
        m_streams[i].dataType = stream.dataType;
        if (stream.name)
            result = setStream(i, stream.name, stream.renderType, stream.dataType);
    }
    for (uint32_t i = 0; result == P_OK && i < other.m_parameterCount; ++i) {
        const PShaderParameterDefinition& parameter = other.m_parameters[i];
        // As with the streams, kind and format must survive for a parameter that has no name.
        m_parameters[i].kind = parameter.kind;
        m_parameters[i].format = parameter.format;
        if (parameter.name)
            result = setParameterDeclaration(i, parameter.name, parameter.kind, parameter.format);
    }
    m_flags = other.m_flags;
    return result;
}

PShaderProgramCodeBinding* PShaderProgramCode::findBinding(uint32_t interfaceIdentity) const
{
    for (PShaderProgramCodeBinding* binding = m_bindings; binding; binding = binding->next)
        if (binding->interfaceIdentity() == interfaceIdentity)
            return binding;
    return nullptr;
}

// On success the record owns the binding and later deletes it, so it must come from new. On an
// error the caller still owns it. Refusing a second binding for the same interface keeps
// findBinding unambiguous.
PResult PShaderProgramCode::addBinding(PShaderProgramCodeBinding* binding)
{
    if (!binding)
        return P_ERR_NULL_POINTER;
    if (findBinding(binding->interfaceIdentity()))
        return P_ERR_INVALID_ARGUMENT;
    binding->next = m_bindings;
    m_bindings = binding;
    return P_OK;
}

// May stop at the first match, since addBinding admits one binding per interface. The binding is
// unlinked before it is deleted.
void PShaderProgramCode::removeBinding(uint32_t interfaceIdentity)
{
    for (PShaderProgramCodeBinding** link = &m_bindings; *link; link = &(*link)->next) {
        PShaderProgramCodeBinding* binding = *link;
        if (binding->interfaceIdentity() == interfaceIdentity) {
            *link = binding->next;
            delete binding;
            return;
        }
    }
}

void PShaderProgramCode::removeAllBindings()
{
    // The head moves on before the delete, because the next pointer lies inside the binding being
    // destroyed.
    while (PShaderProgramCodeBinding* binding = m_bindings) {
        m_bindings = binding->next;
        delete binding;
    }
}

// ---- programs -----------------------------------------------------------------------------------

PShaderProgram::PShaderProgram(PDatabase* database, const char* name) : PObject(database, name) {}

PShaderProgram::~PShaderProgram()
{
    // A count of 0 allocates nothing, so this cannot fail; it deletes each record and frees the
    // array.
    setCodeCount(0);
}

// Builds the new pointer array beside the old one and switches over only when every new record
// exists, so a failure leaves the program unchanged. Records that are kept are the same objects,
// and pointers from getCode to them stay valid.
PResult PShaderProgram::setCodeCount(uint32_t count)
{
    if (count == m_codeCount)
        return P_OK;
    PShaderProgramCode** codes = nullptr;
    if (count) {
        codes = static_cast<PShaderProgramCode**>(alignedMalloc16(sizeof(PShaderProgramCode*) * count));
        if (!codes)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i) {
            codes[i] = i < m_codeCount ? m_codes[i] : new (std::nothrow) PShaderProgramCode();
            if (!codes[i]) {
                // Deletes only the records made in this call; the earlier ones still belong to
                // m_codes. Growing from 2 to 5 and failing at index 4 deletes records 2 and 3.
                for (uint32_t k = m_codeCount; k < i; ++k)
                    delete codes[k];
                alignedFree(codes);
                return P_ERR_OUT_OF_MEMORY;
            }
        }
    }
    // Runs only when shrinking: going from 5 to 3 deletes records 3 and 4.
    for (uint32_t i = count; i < m_codeCount; ++i)
        delete m_codes[i];
    alignedFree(m_codes);
    m_codes = codes;
    m_codeCount = count;
    return P_OK;
}

// Adds the empty record first and then fills it, so an error in either copy has to take the record
// off again. Handlers are asked last, when code, type, profile and entry are all in place.
PResult PShaderProgram::addCode(const void* code, const char* entry, uint32_t profile, uint32_t profileType,
                                PShaderCodeType* codeType, uint32_t codeLength)
{
    if (!code)
        return P_ERR_NULL_POINTER;
    const uint32_t index = m_codeCount;
    PResult result = setCodeCount(index + 1);
    if (result != P_OK)
        return result;
    PShaderProgramCode* record = m_codes[index];
    // With a length of 0 the code must be zero-terminated text, and the terminator is stored too:
    // "abc" gives a length of 4. Binary code needs its real length, as it may contain zero bytes.
    const uint32_t length = codeLength ? codeLength : static_cast<uint32_t>(std::strlen(static_cast<const char*>(code)) + 1);
    result = record->setCode(code, length, codeType, profileType, profile);
    if (result == P_OK)
        result = record->setEntry(entry);
    if (result != P_OK) {
        // Shrinking back to the old count destroys the new record and cannot fail for lack of
        // records, since none are created.
        setCodeCount(index);
        return result;
    }
    // The first handler that accepts the record and compiles it ends the search; one that accepts
    // but fails lets the next try. If none succeeds the record still stays and the result is P_OK,
    // so success here does not prove that declarations were found.
    for (PShaderProgramCodeHandler* handler = PShaderProgramCodeHandler::first(); handler; handler = handler->next()) {
        if (handler->canHandle(record) && handler->compileProgram(record) == P_OK) {
            record->sortParametersByKind();
            break;
        }
    }
    return P_OK;
}

// Checks the name before creating anything, so a taken name leaves the existing object alone. Null
// code is caught only by addCode, when the new program already exists and has to be deleted again.
PShaderProgram* PShaderProgram::create(PDatabase* database, const char* name, const void* code, const char* entry,
                                       uint32_t profile, uint32_t profileType, PShaderCodeType* codeType,
                                       PResult* error, uint32_t codeLength)
{
    // Stands in when the caller passes no error pointer, so the code below can store its result
    // without testing for null.
    PResult ignored;
    PResult& code_ = error ? *error : ignored;
    if (!database || !name) {
        code_ = P_ERR_NULL_POINTER;
        return nullptr;
    }
    if (database->hasObject(name)) {
        code_ = P_ERR_NAME_EXISTS;
        return nullptr;
    }
    auto* program = static_cast<PShaderProgram*>(database->createNewObject(&s_typeRecord, name, &code_));
    if (!program)
        return nullptr;
    code_ = program->addCode(code, entry, profile, profileType, codeType, codeLength);
    if (code_ != P_OK) {
        delete program;
        return nullptr;
    }
    return program;
}

// Starts with no code records; the caller adds them with addCode or setCodeCount. Unlike create,
// it leaves the name entirely to createNewObject.
PShaderProgram* createShaderProgram(PDatabase* database, const char* name, PResult* error)
{
    PResult ignored;
    PResult& code = error ? *error : ignored;
    if (!database) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    return static_cast<PShaderProgram*>(database->createNewObject(&PShaderProgram::s_typeRecord, name, &code));
}

PResult PShaderProgram::read(PParser* parser)
{
    // The count is taken before PObject::read, which moves the parser on: the loop below expects
    // it to stand on the first code element. Checking the count against the element's size turns
    // down an absurd number before setCodeCount allocates for it.
    int32_t codeCount = 0;
    // Every code is an element of its own.
    if (!parser->getAttribute(Attr::SHADERPROGRAM_codeCount, &codeCount) || codeCount < 0 ||
        !elementCanHold(parser, static_cast<uint64_t>(codeCount), PSceneParser::MINIMUM_ELEMENT_BYTES))
        return P_ERR_CORRUPT_DATA;
    PResult result = PObject::read(parser);
    if (result != P_OK)
        return result;
    result = setCodeCount(static_cast<uint32_t>(codeCount));
    if (result != P_OK)
        return result;
    // Each readCode ends by stepping to the next sibling, which is where the following call
    // starts.
    for (uint32_t i = 0; i < m_codeCount && result == P_OK; ++i)
        result = readCode(parser, m_codes[i]);
    return result;
}

// Expects the parser on the code element and reads its parts in the order writeCode emits them:
// attributes, code block, streams, parameters. On an error the record may be left partly filled.
PResult PShaderProgram::readCode(PParser* parser, PShaderProgramCode* code)
{
    if (parser->currentElement() != &Element::SHADERPROGRAMCODE)
        return P_ERR_CORRUPT_DATA;
    int32_t codeSize = 0, profileType = 0, profile = 0, parameterCount = 0, streamCount = 0;
    // These five attributes are required, and negative sizes or counts are refused before the
    // casts to unsigned, where -1 would become 4294967295.
    if (!parser->getAttribute(Attr::SHADERPROGRAMCODE_codeSize, &codeSize) ||
        !parser->getAttribute(Attr::SHADERPROGRAMCODE_profileType, &profileType) ||
        !parser->getAttribute(Attr::SHADERPROGRAMCODE_profile, &profile) ||
        !parser->getAttribute(Attr::SHADERPROGRAMCODE_parameterCount, &parameterCount) ||
        !parser->getAttribute(Attr::SHADERPROGRAMCODE_streamCount, &streamCount) || codeSize < 0 ||
        parameterCount < 0 || streamCount < 0)
        return P_ERR_CORRUPT_DATA;
    const char* typeName = nullptr;
    // The type is optional: a missing or unregistered name gives a null type and the code is
    // loaded all the same.
    PShaderCodeType* codeType =
        parser->readStringAttribute(Attr::SHADERPROGRAMCODE_codeType, &typeName) ? findCodeType(typeName) : nullptr;
    // The entry text lives in the parser only until the next element.
    const char* entryText = nullptr;
    char* entry = parser->readStringAttribute(Attr::SHADERPROGRAMCODE_codeEntry, &entryText) ? copyEngineString(entryText)
                                                                                             : nullptr;
    // Tells a failed copy from an absent entry: with no attribute both pointers are null and
    // reading goes on.
    if (entryText && !entry)
        return P_ERR_OUT_OF_MEMORY;

    parser->nextElement(true);
    uint8_t* bytes = nullptr;
    PResult result = P_OK;
    // The block may be absent. The record then gets no code, whatever codeSize says.
    if (parser->currentElement() == &Element::SHADERPROGRAMCODEBLOCK) {
        // Asks for at least one byte, so that a null pointer means out of memory and not an empty
        // block.
        bytes = static_cast<uint8_t*>(alignedMalloc16(codeSize ? codeSize : 1));
        result = bytes ? parser->readData(findTypeInfoById(P_TYPE_UCHAR), bytes, static_cast<uint32_t>(codeSize))
                       : P_ERR_OUT_OF_MEMORY;
        if (result == P_OK)
            parser->skipPastElement();
    }
    if (result == P_OK)
        result = code->setCode(bytes, bytes ? static_cast<uint32_t>(codeSize) : 0, codeType,
                               static_cast<uint32_t>(profileType), static_cast<uint32_t>(profile));
    // setCode and setEntry make their own copies, so both temporaries are released here and below
    // whether or not the steps before succeeded.
    alignedFree(bytes);
    if (result == P_OK)
        result = code->setEntry(entry);
    freeEngineString(entry);
    if (result == P_OK)
        result = code->setParameterCount(static_cast<uint32_t>(parameterCount));
    if (result == P_OK)
        result = code->setStreamCount(static_cast<uint32_t>(streamCount));

    for (uint32_t i = 0; result == P_OK && i < static_cast<uint32_t>(streamCount); ++i) {
        if (parser->currentElement() != &Element::CGSTREAM)
            return P_ERR_CORRUPT_DATA;
        const char* name = nullptr;
        const char* dataType = nullptr;
        const char* renderType = nullptr;
        parser->readStringAttribute(Attr::CGSTREAM_cgStreamName, &name);
        parser->readStringAttribute(Attr::CGSTREAM_cgStreamDataType, &dataType);
        parser->readStringAttribute(Attr::CGSTREAM_cgStreamRenderType, &renderType);
        PShaderStreamDeclaration& stream = code->m_streams[i];
        // Types are stored by name in the file and turned into an id and a pointer here. They go
        // straight into the entry so that a stream without a name keeps them.
        stream.dataType = dataType ? findTypeIdByName(dataType) : P_FORMAT_NONE;
        stream.renderType = PRenderDataType::find(renderType);
        if (name)
            result = code->setStream(i, name, stream.renderType, stream.dataType);
        parser->skipPastElement();
    }
    for (uint32_t i = 0; result == P_OK && i < static_cast<uint32_t>(parameterCount); ++i)
        result = readParameterDefinition(parser, &code->m_parameters[i]);
    if (result != P_OK)
        return result;
    // Derived from the counts rather than read from the file. Only this bit changes: flags of 3
    // become 2 when something is declared.
    code->setFlags(parameterCount == 0 && streamCount == 0 ? code->flags() | PShaderProgramCode::FLAG_NO_DECLARATIONS
                                                          : code->flags() & ~PShaderProgramCode::FLAG_NO_DECLARATIONS);
    // Now on the record's end; step to its next sibling.
    parser->nextElement(true);
    return P_OK;
}

// Writes the count ahead of PObject::write and the codes after it, matching the order in read.
PResult PShaderProgram::write(PParser* parser)
{
    int32_t codeCount = static_cast<int32_t>(m_codeCount);
    PResult result = parser->writeAttribute(Attr::SHADERPROGRAM_codeCount, P_ATTR_INT, &codeCount);
    if (result == P_OK)
        result = PObject::write(parser);
    for (uint32_t i = 0; i < m_codeCount && result == P_OK; ++i)
        result = writeCode(parser, *m_codes[i]);
    return result;
}

PResult PShaderProgram::writeCode(PParser* parser, const PShaderProgramCode& code)
{
    // The two arrays are paired by position, so an entry added or moved in one needs the same
    // change in the other.
    const int32_t values[5] = {static_cast<int32_t>(code.codeSize()), static_cast<int32_t>(code.profileType()),
                               static_cast<int32_t>(code.profile()), static_cast<int32_t>(code.parameterCount()),
                               static_cast<int32_t>(code.streamCount())};
    const int32_t indexes[5] = {Attr::SHADERPROGRAMCODE_codeSize, Attr::SHADERPROGRAMCODE_profileType,
                                Attr::SHADERPROGRAMCODE_profile, Attr::SHADERPROGRAMCODE_parameterCount,
                                Attr::SHADERPROGRAMCODE_streamCount};
    PResult result = parser->beginElement(&Element::SHADERPROGRAMCODE);
    for (int i = 0; i < 5 && result == P_OK; ++i)
        result = parser->writeAttribute(indexes[i], P_ATTR_INT, &values[i]);
    // Type and entry are left out when null, which readCode accepts. Flags and bindings are not
    // written at all.
    if (result == P_OK && code.codeType())
        result = parser->writeAttribute(Attr::SHADERPROGRAMCODE_codeType, P_ATTR_STRING, code.codeType()->name);
    if (result == P_OK && code.entry())
        result = parser->writeAttribute(Attr::SHADERPROGRAMCODE_codeEntry, P_ATTR_STRING, code.entry());
    // The block is written even without code; readCode then finds an empty block and stores no
    // code.
    if (result == P_OK)
        result = parser->beginElement(&Element::SHADERPROGRAMCODEBLOCK);
    if (result == P_OK && code.codeSize())
        result = parser->writeData(findTypeInfoById(P_TYPE_UCHAR), code.code(), code.codeSize());
    if (result == P_OK)
        result = parser->endElement(&Element::SHADERPROGRAMCODEBLOCK);
    for (uint32_t i = 0; i < code.streamCount() && result == P_OK; ++i) {
        const PShaderStreamDeclaration* stream = code.stream(i);
        result = parser->beginElement(&Element::CGSTREAM);
        if (result == P_OK && stream->name)
            result = parser->writeAttribute(Attr::CGSTREAM_cgStreamName, P_ATTR_STRING, stream->name);
        // Written by name, not by id. A type id without type information writes no attribute and
        // reads back as P_FORMAT_NONE.
        const PTypeInfo* dataType = findTypeInfoById(stream->dataType);
        if (result == P_OK && dataType)
            result = parser->writeAttribute(Attr::CGSTREAM_cgStreamDataType, P_ATTR_STRING, dataType->name);
        if (result == P_OK && stream->renderType)
            result = parser->writeAttribute(Attr::CGSTREAM_cgStreamRenderType, P_ATTR_STRING, stream->renderType->name());
        if (result == P_OK)
            result = parser->closeElement();
    }
    for (uint32_t i = 0; i < code.parameterCount() && result == P_OK; ++i)
        result = writeParameterDefinition(parser, *code.parameter(i));
    return result == P_OK ? parser->endElement(&Element::SHADERPROGRAMCODE) : result;
}

// The target must be a PShaderProgram, since the cast is unchecked. Code, names and declarations
// are duplicated, code types are shared by pointer, and the clone starts without bindings on its
// records.
PResult PShaderProgram::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    auto* clone = static_cast<PShaderProgram*>(target);
    if (result == P_OK)
        result = clone->setCodeCount(m_codeCount);
    for (uint32_t i = 0; result == P_OK && i < m_codeCount; ++i)
        result = clone->m_codes[i]->copyFrom(*m_codes[i]);
    return result;
}

} // namespace ZEMA
