/*
 * Builds, loads, saves and clones shader groups, which hold parameter and stream definitions,
 * passes with their programs, and a list of compiled shaders. A group is filled from a scene
 * element, from programs whose declarations are merged into its definitions, from another group,
 * or from a fixed table of defaults. On each path a count is set before its entries are filled,
 * because the count setters size the arrays; those for parameters and streams also pass the new
 * count on to the listed compiled shaders. Passes must have their programs before the declarations
 * can be merged. The group owns its passes and compiled shaders and deletes both.
 */
#include "PShaderGroup.h"

#include <cstring>
#include <new>

#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/renderdata/PRenderDataType.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PSceneParser.h"
#include "PShader.h"
#include "PShaderParameterObject.h"

namespace ZEMA {

namespace Attr {
int32_t SHADERGROUP_parameterCount, SHADERGROUP_parameterSavedCount, SHADERGROUP_parameterStreamCount,
    SHADERGROUP_instancesRequireSorting, SHADERGROUP_defaultRenderSortPriority, SHADERGROUP_passCount;
}

namespace {

const PAttributeDefinition s_groupAttributes[] = {
    {"parameterCount", &Attr::SHADERGROUP_parameterCount, P_ATTR_INT},
    {"parameterSavedCount", &Attr::SHADERGROUP_parameterSavedCount, P_ATTR_INT},
    {"parameterStreamCount", &Attr::SHADERGROUP_parameterStreamCount, P_ATTR_INT},
    {"instancesRequireSorting", &Attr::SHADERGROUP_instancesRequireSorting, P_ATTR_INT},
    {"defaultRenderSortPriority", &Attr::SHADERGROUP_defaultRenderSortPriority, P_ATTR_INT},
    {"passCount", &Attr::SHADERGROUP_passCount, P_ATTR_INT},
};

const PShaderParameterDefinition FRESH_DEFINITION = {nullptr, P_INPUT_UNKNOWN, P_FORMAT_NONE};
const PShaderStreamDeclaration FRESH_STREAM = {nullptr, 0, nullptr};

// The part of a stream name after its last '.'.
const char* streamBaseName(const char* name)
{
    // "IN.position" gives "position", and a name without a dot is returned whole. The result
    // points into the given name, so it lives only as long as that name; null gives an empty text,
    // never null.
    if (!name)
        return "";
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

bool sameText(const char* a, const char* b)
{
    // Two null names count as equal; null and a text do not. strcmp is reached only with two real
    // texts.
    return a && b ? std::strcmp(a, b) == 0 : a == b;
}

// Plain pointers to groups that were added to the internal database. A slot is null before
// creation, after a failed creation and after clearing.
PShaderGroup* s_defaultGroups[P_DEFAULT_SHADER_GROUP_COUNT] = {};

} // namespace

ZEMA_DEFINE_TYPE(PShaderGroup, "SHADERGROUP", PObject::createInBlock<PShaderGroup>, PObject, s_groupAttributes);

PShaderGroup::PShaderGroup(PDatabase* database, const char* name)
    : PObject(database, name), PShaderParameterGroup(false, this)
{
}

PShaderGroup::~PShaderGroup()
{
    // Links are released first, while the passes and the parameter values that hold them still
    // exist.
    for (uint32_t i = 0; i < m_passCount; ++i)
        m_passes[i]->releaseLinks();
    releaseParameterLinks(this);
    // The count goes with the parameter storage, which is freed last, so it is copied here for
    // freeing the definitions.
    uint32_t definitionCount = parameterCount();
    freeNamedArray(m_definitions, definitionCount);
    freeNamedArray(m_streams, m_streamCount);
    deleteCompiledShaders();
    for (uint32_t i = 0; i < m_passCount; ++i)
        delete m_passes[i];
    alignedFree(m_passes);
    freeParameterStorage(this);
}

void PShaderGroup::deleteCompiledShaders()
{
    // The list head moves on before the delete, so the loop never reads a freed shader. Clearing
    // the owner keeps the shader's destructor from calling removeCompiledShader on this group.
    while (PShader* shader = m_compiledShaders) {
        m_compiledShaders = shader->nextCompiledShader;
        shader->nextCompiledShader = nullptr;
        shader->setOwner(nullptr);
        delete shader;
    }
}

void PShaderGroup::addCompiledShader(PShader* shader)
{
    if (!shader)
        return;
    // A shader entered twice would corrupt the chain: adding the current head again would make it
    // its own successor, and walks of the list would not end.
    for (PShader* listed = m_compiledShaders; listed; listed = listed->nextCompiledShader)
        if (listed == shader)
            return;
    // New shaders go to the front, so the list runs from the latest added to the first.
    shader->nextCompiledShader = m_compiledShaders;
    m_compiledShaders = shader;
}

void PShaderGroup::removeCompiledShader(PShader* shader)
{
    // The loop holds the address of the pointer that leads to each shader, so removing the head
    // needs no case of its own. A shader that is not in the list changes nothing.
    for (PShader** link = &m_compiledShaders; *link; link = &(*link)->nextCompiledShader) {
        if (*link == shader) {
            *link = shader->nextCompiledShader;
            // Cleared so that the removed shader keeps no pointer into a list it has left.
            shader->nextCompiledShader = nullptr;
            return;
        }
    }
}

const PShaderParameterDefinition* PShaderGroup::getParameterDefinition(uint32_t index) const
{
    return index < parameterCount() && m_definitions ? &m_definitions[index] : nullptr;
}

PResult PShaderGroup::setParameterCount(uint32_t count)
{
    // The definitions and the parameter storage are two arrays that must have the same length. The
    // definitions are resized first, with a local count, because parameterCount() changes only
    // with the storage.
    uint32_t definitionCount = parameterCount();
    const uint32_t oldCount = definitionCount;
    PResult result = resizeNamedArray(m_definitions, definitionCount, count, FRESH_DEFINITION);
    if (result != P_OK)
        return result;
    result = setParameterStorageCount(count, this);
    if (result != P_OK) {
        // Going from 3 to 5 parameters, a failure of the storage takes the definitions back to 3,
        // so an index below parameterCount() stays valid in both arrays.
        resizeNamedArray(m_definitions, definitionCount, oldCount, FRESH_DEFINITION);
        return result;
    }
    // Listed shaders follow the group's count from here on; setShaderGroup gave them the count of
    // the time they were attached.
    for (PShader* shader = m_compiledShaders; shader; shader = shader->nextCompiledShader)
        shader->setParameterCount(count);
    return P_OK;
}

PResult PShaderGroup::setParameterDefinition(uint32_t index, const char* name, uint32_t kind, uint32_t format)
{
    if (index >= parameterCount())
        return P_ERR_OUT_OF_RANGE;
    return assignParameterDefinition(&m_definitions[index], name, kind, format);
}

PResult PShaderGroup::setStreamCount(uint32_t count)
{
    PResult result = resizeNamedArray(m_streams, m_streamCount, count, FRESH_STREAM);
    if (result != P_OK)
        return result;
    for (PShader* shader = m_compiledShaders; shader; shader = shader->nextCompiledShader)
        shader->setStreamCount(count);
    return P_OK;
}

PResult PShaderGroup::setStreamDefinition(uint32_t index, const char* name, const PRenderDataType* streamRenderType)
{
    if (index >= m_streamCount)
        return P_ERR_OUT_OF_RANGE;
    // Definitions set here carry no data format, only a name and a render type. cloneInto copies
    // the format itself for that reason.
    return assignStreamDeclaration(&m_streams[index], name, streamRenderType, P_FORMAT_NONE);
}

PResult PShaderGroup::setPassCount(uint32_t count)
{
    // The new array is built in full before an old pass is touched, so running out of memory
    // leaves the group as it was. Every pass object is replaced, even when the count stays the
    // same: pointers to passes taken earlier are invalid after success.
    PShaderPass** passes = nullptr;
    if (count) {
        passes = static_cast<PShaderPass**>(alignedMalloc16(sizeof(PShaderPass*) * count));
        if (!passes)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i) {
            passes[i] = new (std::nothrow) PShaderPass(this);
            if (!passes[i]) {
                // When the pass at index 2 cannot be made, this deletes 1 and then 0; the failed
                // entry itself is null and is left out.
                while (i--)
                    delete passes[i];
                alignedFree(passes);
                return P_ERR_OUT_OF_MEMORY;
            }
        }
    }
    PResult result = P_OK;
    // Going from 3 passes to 2 copies the first two and drops the third. After a failed copy the
    // remaining new passes stay as constructed, but the old ones are still deleted, the new array
    // is still installed, and the error is returned.
    for (uint32_t i = 0; i < m_passCount; ++i) {
        if (i < count && result == P_OK)
            result = passes[i]->copyFrom(*m_passes[i], PLinkHandler::defaultResolver());
        m_passes[i]->releaseLinks();
        delete m_passes[i];
    }
    alignedFree(m_passes);
    m_passes = passes;
    m_passCount = count;
    // Raised on each replacement, so a holder of an earlier revision can tell that the pass
    // objects have changed.
    ++m_passRevision;
    return result;
}

void PShaderGroup::updatePassConfigUnion()
{
    // Masks 1 and 6 give 7; a group without passes gives 0. setPassCount does not refresh the
    // union, so it has to be computed again after the masks of the passes have been set.
    uint32_t mask = 0;
    for (uint32_t i = 0; i < m_passCount; ++i)
        mask |= m_passes[i]->passConfigMask;
    m_passConfigUnion = mask;
}

PResult PShaderGroup::resolveParameterObjects()
{
    PResult result = P_OK;
    for (uint32_t i = 0; i < parameterCount(); ++i) {
        PShaderParameterDefinition& definition = m_definitions[i];
        // A custom parameter is fed by a parameter source, see setCustomParameter in the merge, so
        // a shared object of the same name must not take its place.
        if (definition.kind == P_INPUT_CUSTOM)
            continue;
        PShaderParameterObject* object = findSharedParameterObject(definition.name);
        if (!object)
            continue;
        // The definition takes over the kind and format of the shared object before the link is
        // made, whatever the program or scene file declared, so that definition and linked value
        // agree.
        definition.kind = object->value().kind;
        definition.format = object->value().format;
        PResult linked = setLinkedParameterObject(i, this, object);
        // The first error is kept for the caller, but the loop goes on, so one failed link does
        // not keep later parameters from theirs.
        if (result == P_OK)
            result = linked;
    }
    return result;
}

PResult PShaderGroup::onLinksResolved()
{
    return resolveParameterObjects();
}

bool PShaderGroup::findParameterByHash(const char* name, const PParameterHashTable* table, int32_t* value)
{
    // The namespace must be spelled out: unqualified, the name would find this member and the call
    // would recurse without end.
    return ZEMA::findParameterByHash(name, table, value);
}

// ---- building from programs ---------------------------------------------------------------------

PResult PShaderGroup::mergeProgramParameters(PShaderProgramCode* const* codes, uint32_t count)
{
    // An upper bound that takes every declaration as new, so the scratch array never has to grow.
    uint32_t declared = 0;
    for (uint32_t c = 0; c < count; ++c)
        declared += codes[c]->parameterCount();
    // One slot is requested even when nothing is declared, so a null result can only mean that
    // memory ran out. The array borrows pointers to the programs' definitions and owns none of
    // them.
    auto** added = static_cast<const PShaderParameterDefinition**>(
        alignedMalloc16(sizeof(PShaderParameterDefinition*) * (declared ? declared : 1)));
    if (!added)
        return P_ERR_OUT_OF_MEMORY;
    uint32_t addedCount = 0;
    auto matches = [](const PShaderParameterDefinition& existing, const PShaderParameterDefinition& candidate) {
        // A named parameter is matched by name alone: if two codes declare "diffuse" with
        // different formats, the definition met first stays. An unnamed one is matched by kind and
        // format, and may match a definition that has a name.
        if (candidate.name)
            return sameText(existing.name, candidate.name);
        return existing.kind == candidate.kind && existing.format == candidate.format;
    };
    for (uint32_t c = 0; c < count; ++c) {
        for (uint32_t p = 0; p < codes[c]->parameterCount(); ++p) {
            const PShaderParameterDefinition& candidate = *codes[c]->parameter(p);
            bool known = false;
            // The group's definitions are searched first, then the ones waiting to be added, so a
            // parameter declared by several codes is added once.
            for (uint32_t i = 0; i < parameterCount() && !known; ++i)
                known = matches(m_definitions[i], candidate);
            for (uint32_t i = 0; i < addedCount && !known; ++i)
                known = matches(*added[i], candidate);
            if (!known)
                added[addedCount++] = &candidate;
        }
    }
    // Existing parameters keep their indexes and new ones are appended: with 2 present and 3
    // added, the new slots are 2 to 4.
    const uint32_t first = parameterCount();
    PResult result = addedCount ? setParameterCount(first + addedCount) : P_OK;
    for (uint32_t i = 0; i < addedCount && result == P_OK; ++i) {
        // The definitions pointer is read afresh here because setParameterCount may have moved the
        // array.
        const PShaderParameterDefinition& from = *added[i];
        PShaderParameterDefinition& to = m_definitions[first + i];
        if (from.name) {
            result = assignParameterDefinition(&to, from.name, from.kind, from.format);
        } else {
            to.kind = from.kind;
            to.format = from.format;
        }
    }
    // Freed before the result is looked at, so success and failure both release it.
    alignedFree(added);
    if (result != P_OK)
        return result;

    // This covers all parameters, not just the appended ones. A custom parameter whose name has no
    // registered source is left as it is.
    for (uint32_t i = 0; i < parameterCount() && result == P_OK; ++i) {
        if (m_definitions[i].kind != P_INPUT_CUSTOM)
            continue;
        if (PShaderParameterSourceRecord* source = findParameterSource(m_definitions[i].name))
            result = setCustomParameter(i, source);
    }
    // Shared objects come last and serve the parameters that are not custom.
    return result == P_OK ? resolveParameterObjects() : result;
}

PResult PShaderGroup::mergeProgramStreams(PShaderProgramCode* const* codes, uint32_t count)
{
    uint32_t declared = 0;
    for (uint32_t c = 0; c < count; ++c)
        declared += codes[c]->streamCount();
    // As in the parameter merge, the array is sized for the case that each stream is new and is
    // never of size zero.
    auto* added = static_cast<PShaderStreamDeclaration*>(alignedMalloc16(sizeof(PShaderStreamDeclaration) * (declared ? declared : 1)));
    if (!added)
        return P_ERR_OUT_OF_MEMORY;
    uint32_t addedCount = 0;
    for (uint32_t c = 0; c < count; ++c) {
        for (uint32_t s = 0; s < codes[c]->streamCount(); ++s) {
            const PShaderStreamDeclaration& stream = *codes[c]->stream(s);
            // A stream without a render type is left out, since the render type is half of the key
            // that streams are compared by.
            if (!stream.renderType)
                continue;
            const char* base = streamBaseName(stream.name);
            bool known = false;
            // Render type and base name together identify a stream. "a.uv" and "b.uv" of one type
            // become a single stream "uv", while the same name with two types gives two.
            for (uint32_t i = 0; i < m_streamCount && !known; ++i)
                known = m_streams[i].renderType == stream.renderType && sameText(m_streams[i].name, base);
            for (uint32_t i = 0; i < addedCount && !known; ++i)
                known = added[i].renderType == stream.renderType && sameText(added[i].name, base);
            // The const is cast away only to fit the struct. The name still belongs to the program
            // code; it is just read from here, and the array is released without freeing names.
            if (!known)
                added[addedCount++] = {const_cast<char*>(base), P_FORMAT_NONE, stream.renderType};
        }
    }
    const uint32_t first = m_streamCount;
    PResult result = addedCount ? setStreamCount(first + addedCount) : P_OK;
    for (uint32_t i = 0; i < addedCount && result == P_OK; ++i)
        result = setStreamDefinition(first + i, added[i].name, added[i].renderType);
    alignedFree(added);
    return result;
}

PResult PShaderGroup::linkProgramParameters()
{
    // Counts each code as often as a program of a pass holds it, which is the most the list below
    // can need.
    uint32_t capacity = 0;
    for (uint32_t p = 0; p < m_passCount; ++p) {
        if (m_passes[p]->vertexProgram())
            capacity += m_passes[p]->vertexProgram()->codeCount();
        if (m_passes[p]->fragmentProgram())
            capacity += m_passes[p]->fragmentProgram()->codeCount();
    }
    auto** codes = static_cast<PShaderProgramCode**>(alignedMalloc16(sizeof(PShaderProgramCode*) * (capacity ? capacity : 1)));
    if (!codes)
        return P_ERR_OUT_OF_MEMORY;
    uint32_t count = 0;
    for (uint32_t p = 0; p < m_passCount; ++p) {
        // Either program may be null; the inner loop then ends at once.
        const PShaderProgram* programs[2] = {m_passes[p]->vertexProgram(), m_passes[p]->fragmentProgram()};
        for (const PShaderProgram* program : programs) {
            for (uint32_t c = 0; program && c < program->codeCount(); ++c) {
                PShaderProgramCode* code = program->getCode(c);
                // A code shared by several passes is listed once. The order is by pass, vertex
                // program before fragment program, and it decides the order in which new
                // parameters and streams are appended.
                bool seen = false;
                for (uint32_t k = 0; k < count && !seen; ++k)
                    seen = codes[k] == code;
                if (!seen)
                    codes[count++] = code;
            }
        }
    }
    PResult result = mergeProgramParameters(codes, count);
    if (result == P_OK)
        result = mergeProgramStreams(codes, count);
    alignedFree(codes);
    if (result != P_OK)
        return result;
    // Exclusive or makes the priority independent of pass order, but an equal hash met twice
    // cancels out. Calling this again with the same programs would undo the change, so it belongs
    // once in the building of a group.
    for (uint32_t p = 0; p < m_passCount; ++p)
        if (const PShaderProgram* fragment = m_passes[p]->fragmentProgram())
            defaultRenderSortPriority ^= hashSortName(fragment->getName());
    return P_OK;
}

PShaderGroup* PShaderGroup::createNew(PDatabase* database, const char* name, PResult* error)
{
    // A caller may pass no error pointer; the reference then goes to a local, and the code below
    // can store results without testing.
    PResult ignored;
    PResult& code = error ? *error : ignored;
    if (!database) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    return static_cast<PShaderGroup*>(database->createNewObject(&s_typeRecord, name, &code));
}

PShaderGroup* PShaderGroup::createFromPrograms(PShaderProgram* vertexProgram, PShaderProgram* fragmentProgram,
                                               PDatabase* database, const char* name, PResult* error)
{
    PResult ignored;
    PResult& code = error ? *error : ignored;
    PShaderGroup* group = createNew(database, name, &code);
    if (!group)
        return nullptr;
    // The order is fixed: the pass must exist to take programs, and linkProgramParameters reads
    // the declarations through the passes.
    code = group->setPassCount(1);
    if (code == P_OK && group->passCount() != 1)
        code = P_ERR_OUT_OF_RANGE;
    if (code == P_OK)
        code = group->m_passes[0]->setVertexProgram(vertexProgram);
    if (code == P_OK)
        code = group->m_passes[0]->setFragmentProgram(fragmentProgram);
    if (code == P_OK)
        code = group->linkProgramParameters();
    if (code != P_OK) {
        // Deleting the half-built group also releases its passes and any definitions already
        // merged.
        delete group;
        return nullptr;
    }
    return group;
}

// ---- scene files --------------------------------------------------------------------------------

PResult PShaderGroup::read(PParser* parser)
{
    using namespace Attr;
    int32_t sorting = 0, parameters = 0, saved = 0, streams = 0, priority = 0, passes = 0;
    // All six attributes are required. The sign tests stand before the casts to unsigned further
    // down, where a count of -1 would become 4294967295.
    if (!parser->getAttribute(SHADERGROUP_instancesRequireSorting, &sorting) ||
        !parser->getAttribute(SHADERGROUP_parameterCount, &parameters) ||
        !parser->getAttribute(SHADERGROUP_parameterSavedCount, &saved) ||
        !parser->getAttribute(SHADERGROUP_parameterStreamCount, &streams) ||
        !parser->getAttribute(SHADERGROUP_defaultRenderSortPriority, &priority) ||
        !parser->getAttribute(SHADERGROUP_passCount, &passes) || parameters < 0 || saved < 0 || streams < 0 ||
        passes < 0)
        return P_ERR_CORRUPT_DATA;
    // Every parameter, stream and pass is an element of its own: counts the group cannot hold are
    // damage, not a reason to allocate.
    const uint64_t children = static_cast<uint64_t>(parameters) + static_cast<uint64_t>(streams) + static_cast<uint64_t>(passes);
    // The sum is formed in 64 bits: three counts of 2147483647 make 6442450941, which would wrap
    // in 32 bits and could pass for a small number.
    if (!elementCanHold(parser, children, PSceneParser::MINIMUM_ELEMENT_BYTES))
        return P_ERR_CORRUPT_DATA;
    instancesRequireSorting = sorting != 0;
    defaultRenderSortPriority = static_cast<uint32_t>(priority);
    PResult result = setParameterCount(static_cast<uint32_t>(parameters));
    if (result == P_OK)
        result = setStreamCount(static_cast<uint32_t>(streams));
    if (result == P_OK)
        result = setPassCount(static_cast<uint32_t>(passes));
    if (result == P_OK)
        result = PObject::read(parser);

    // From here the children are read in exactly the order write produces them: parameter
    // definitions, saved values, streams, layers, passes, compiled shaders. A change in one of the
    // two methods needs the same change in the other.
    for (uint32_t i = 0; i < parameterCount() && result == P_OK; ++i)
        result = readParameterDefinition(parser, &m_definitions[i]);
    if (result == P_OK)
        result = readParameterValues(parser, this, static_cast<uint32_t>(saved));
    for (uint32_t i = 0; i < m_streamCount && result == P_OK; ++i) {
        // Stream definitions are counted, so another element at this place means the count and the
        // content disagree.
        if (parser->currentElement() != &Element::SHADERSTREAMDEFINITION)
            return P_ERR_CORRUPT_DATA;
        const char* typeName = nullptr;
        const char* name = nullptr;
        // The results are not needed: a missing name leaves its pointer null, and the test below
        // refuses it.
        parser->readStringAttribute(Attr::SHADERSTREAMDEFINITION_renderTypeName, &typeName);
        parser->readStringAttribute(Attr::SHADERSTREAMDEFINITION_name, &name);
        const PRenderDataType* type = PRenderDataType::find(typeName);
        if (!type || !name)
            return P_ERR_CORRUPT_DATA;
        result = setStreamDefinition(i, name, type);
        parser->skipPastElement();
    }
    if (result == P_OK)
        result = readLayers(parser);
    for (uint32_t i = 0; i < m_passCount && result == P_OK; ++i)
        result = m_passes[i]->read(parser);
    if (result == P_OK)
        result = readCompiledShaders(parser);
    // The masks arrive with the passes, so the union can be formed only now.
    updatePassConfigUnion();
    return result;
}

PResult PShaderGroup::readCompiledShaders(PParser* parser)
{
    // Compiled shaders have no count of their own; they are whatever children remain up to the end
    // marker, which is why they must come last.
    for (const PTypeRecord* element = parser->currentElement(); element && element != PParser::endMarker();
         element = parser->currentElement()) {
        PResult result = P_OK;
        PObject* object = readChildObject(parser, getDatabase(), &result);
        if (result != P_OK)
            return result;
        // An object of another type, or none without an error, is passed over and does not fail
        // the load.
        if (object && object->isA(&PShader::s_typeRecord)) {
            auto* shader = static_cast<PShader*>(object);
            // Only a shader that accepted the group is listed, so the listed shaders have this
            // group as owner and its counts.
            if (shader->getDatabase() == getDatabase() && shader->setShaderGroup(this) == P_OK)
                addCompiledShader(shader);
        }
        parser->nextElement(true);
    }
    return P_OK;
}

PResult PShaderGroup::write(PParser* parser)
{
    using namespace Attr;
    // The two arrays run in parallel: value i is written under index i, so entries have to be
    // added or moved in both.
    const int32_t values[6] = {static_cast<int32_t>(parameterCount()), static_cast<int32_t>(heldValueCount()),
                               static_cast<int32_t>(m_streamCount), instancesRequireSorting ? 1 : 0,
                               static_cast<int32_t>(defaultRenderSortPriority), static_cast<int32_t>(m_passCount)};
    const int32_t indexes[6] = {SHADERGROUP_parameterCount, SHADERGROUP_parameterSavedCount,
                                SHADERGROUP_parameterStreamCount, SHADERGROUP_instancesRequireSorting,
                                SHADERGROUP_defaultRenderSortPriority, SHADERGROUP_passCount};
    PResult result = P_OK;
    for (int i = 0; i < 6 && result == P_OK; ++i)
        result = parser->writeAttribute(indexes[i], P_ATTR_INT, &values[i]);
    if (result == P_OK)
        result = PObject::write(parser);
    for (uint32_t i = 0; i < parameterCount() && result == P_OK; ++i)
        result = writeParameterDefinition(parser, m_definitions[i]);
    if (result == P_OK)
        result = writeParameterValues(parser);
    for (uint32_t i = 0; i < m_streamCount && result == P_OK; ++i) {
        result = parser->beginElement(&Element::SHADERSTREAMDEFINITION);
        if (result == P_OK && m_streams[i].renderType)
            result = parser->writeAttribute(SHADERSTREAMDEFINITION_renderTypeName, P_ATTR_STRING,
                                            m_streams[i].renderType->name());
        if (result == P_OK && m_streams[i].name)
            result = parser->writeAttribute(SHADERSTREAMDEFINITION_name, P_ATTR_STRING, m_streams[i].name);
        if (result == P_OK)
            result = parser->closeElement();
    }
    if (result == P_OK)
        result = writeLayers(parser);
    for (uint32_t i = 0; i < m_passCount && result == P_OK; ++i)
        result = m_passes[i]->write(parser);
    // Written last because read takes each child after the passes as a possible compiled shader.
    for (PShader* shader = m_compiledShaders; shader && result == P_OK; shader = shader->nextCompiledShader)
        result = shader->writeElement(parser);
    return result;
}

PResult PShaderGroup::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    auto* clone = static_cast<PShaderGroup*>(target);
    if (result != P_OK)
        return result;
    clone->instancesRequireSorting = instancesRequireSorting;
    clone->defaultRenderSortPriority = defaultRenderSortPriority;
    // Sizing comes first, since the loop below writes into the clone's definitions by index.
    result = clone->setParameterCount(parameterCount());
    for (uint32_t i = 0; i < parameterCount() && result == P_OK; ++i) {
        const PShaderParameterDefinition& from = m_definitions[i];
        if (from.name) {
            result = clone->setParameterDefinition(i, from.name, from.kind, from.format);
        } else {
            // An unnamed definition has just these two fields to copy, so they are stored directly
            // instead of through the setter.
            clone->m_definitions[i].kind = from.kind;
            clone->m_definitions[i].format = from.format;
        }
    }
    if (result == P_OK)
        result = clone->copyParameterValues(*this, clone, handler);
    if (result == P_OK)
        result = clone->setStreamCount(m_streamCount);
    for (uint32_t i = 0; i < m_streamCount && result == P_OK; ++i) {
        if (m_streams[i].name)
            result = clone->setStreamDefinition(i, m_streams[i].name, m_streams[i].renderType);
        // Set after setStreamDefinition, which stores no data format and would otherwise drop the
        // source's. An unnamed stream gets its render type here too.
        clone->m_streams[i].dataType = m_streams[i].dataType;
        clone->m_streams[i].renderType = m_streams[i].renderType;
    }
    if (result == P_OK)
        result = clone->setPassCount(m_passCount);
    for (uint32_t i = 0; i < m_passCount && result == P_OK; ++i)
        result = clone->m_passes[i]->copyFrom(*m_passes[i], handler);
    for (PShader* shader = m_compiledShaders; shader && result == P_OK; shader = shader->nextCompiledShader) {
        // The handler may return no copy, or one in another database. Only a shader copy in the
        // clone's own database that accepts the clone as its group enters the clone's list.
        PObject* copy = handler->clone(shader, clone->getDatabase(), &result);
        if (!copy || !copy->isA(&PShader::s_typeRecord))
            continue;
        auto* shaderCopy = static_cast<PShader*>(copy);
        if (copy->getDatabase() == clone->getDatabase() && shaderCopy->setShaderGroup(clone) == P_OK)
            clone->addCompiledShader(shaderCopy);
    }
    clone->updatePassConfigUnion();
    return result;
}

PResult PShaderGroup::releaseLinkRequests()
{
    // These are the links the destructor also releases, but here the passes and definitions
    // themselves stay.
    for (uint32_t i = 0; i < m_passCount; ++i)
        m_passes[i]->releaseLinks();
    releaseParameterLinks(this);
    return PObject::releaseLinkRequests();
}

// ---- default groups -----------------------------------------------------------------------------

namespace {

// One row of the table of default groups. The flags select streams and parameters in
// buildDefaultGroup: textured adds a texture coordinate stream and a texture parameter, prelit
// adds a colour stream.
struct DefaultGroupSpec {
    const char* name;
    uint32_t priority;
    bool sorting;
    bool prelit;
    bool textured;
};

// The order of the rows is the index that getDefaultShaderGroup takes.
const DefaultGroupSpec s_defaultGroupSpecs[P_DEFAULT_SHADER_GROUP_COUNT] = {
    {"DefaultUntexturedShader", 0x20000000u, false, false, false},
    {"DefaultPrelitUntexturedShader", 0x40000000u, false, true, false},
    {"DefaultTexturedShader", 0x60000000u, false, false, true},
    {"DefaultPrelitTexturedShader", 0xA0000000u, false, true, true},
    {"DefaultTexturedWithTransparencyShader", 0x80000000u, true, false, true},
    {"DefaultPrelitTexturedWithTransparencyShader", 0xC0000000u, true, true, true},
};

PResult buildDefaultGroup(PShaderGroup* group, const DefaultGroupSpec& spec)
{
    group->defaultRenderSortPriority = spec.priority;
    group->instancesRequireSorting = spec.sorting;
    PResult result = group->setPassCount(1);
    // The vertex stream is always there: prelit and textured gives 1 + 1 + 1 = 3 streams, neither
    // gives 1.
    const uint32_t streamCount = 1 + (spec.textured ? 1 : 0) + (spec.prelit ? 1 : 0);
    if (result == P_OK)
        result = group->setStreamCount(streamCount);
    // A running index keeps the slots without gaps: the colour stream lands in slot 2 with a
    // texture and in slot 1 without.
    uint32_t stream = 0;
    if (result == P_OK)
        result = group->setStreamDefinition(stream++, "ScreenVertex", &RenderDataTypes::ScreenVertex);
    if (result == P_OK && spec.textured)
        result = group->setStreamDefinition(stream++, "TexCoord", &RenderDataTypes::ST);
    if (result == P_OK && spec.prelit)
        result = group->setStreamDefinition(stream++, "Color", &RenderDataTypes::Color);
    // A prelit group without a texture is finished here and has no parameters.
    if (result != P_OK || (spec.prelit && !spec.textured))
        return result;
    result = group->setParameterCount(1);
    if (result != P_OK)
        return result;
    // Past this point only the group that is neither textured nor prelit is left; it gets a
    // constant "diffuse" colour of 0.5 in all four components.
    if (spec.textured)
        return group->setParameterDefinition(0, "texture", P_INPUT_TEXTURE, P_FORMAT_NONE);
    result = group->setParameterDefinition(0, "diffuse", P_INPUT_CONSTANT, P_TYPE_FLOAT4);
    return result == P_OK ? group->setVectorParameter(0, 0.5f, 0.5f, 0.5f, 0.5f) : result;
}

} // namespace

PResult createDefaultShaderGroups()
{
    // The lock object is held to the end of the function, so all groups are made and added under
    // one lock.
    PDatabaseLock database(PDatabase::getInternalDatabase(), false);
    if (!database)
        return P_ERR_NOT_FOUND;
    PResult first = P_OK;
    for (uint32_t i = 0; i < P_DEFAULT_SHADER_GROUP_COUNT; ++i) {
        s_defaultGroups[i] = nullptr;
        PResult result = P_OK;
        PShaderGroup* group = static_cast<PShaderGroup*>(
            database->createObject(&PShaderGroup::s_typeRecord, s_defaultGroupSpecs[i].name, &result));
        if (group) {
            result = buildDefaultGroup(group, s_defaultGroupSpecs[i]);
            // A group is kept only once the database has accepted it; on any error before that it
            // is still this function's to delete.
            if (result == P_OK)
                result = database->addObject(group);
            if (result != P_OK) {
                delete group;
                group = nullptr;
            }
        }
        s_defaultGroups[i] = group;
        // Only the first error is reported. The loop goes on, so a group that fails leaves a null
        // slot and the others are still created.
        if (first == P_OK)
            first = result;
    }
    return first;
}

PShaderGroup* getDefaultShaderGroup(uint32_t index)
{
    // Null for an index outside the table as well as for a group that could not be made, so
    // callers have to test the result.
    return index < P_DEFAULT_SHADER_GROUP_COUNT ? s_defaultGroups[index] : nullptr;
}

void clearDefaultShaderGroups()
{
    // Only the pointers are forgotten; the groups themselves are not deleted here.
    for (PShaderGroup*& group : s_defaultGroups)
        group = nullptr;
}

} // namespace ZEMA
