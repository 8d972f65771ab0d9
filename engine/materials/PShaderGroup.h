// Shader groups: material effects. A group holds an ordered set of passes (programs and render
// states), the declarations of its parameters (name, kind, format) with their default values, the
// vertex streams it consumes and a default render-sort priority. Shader instances refer to one
// group and override some of its values; the back end compiles a group into shaders that stay in
// the group's compiled-shader list.
#pragma once

#include <cstdint>

#include "engine/core/PContainers.h"
#include "engine/core/PLayer.h"
#include "engine/core/PObject.h"
#include "PShaderParameter.h"
#include "PShaderPass.h"
#include "PShaderProgram.h"

namespace ZEMA {

class PShader;

namespace Attr {
extern int32_t SHADERGROUP_parameterCount, SHADERGROUP_parameterSavedCount, SHADERGROUP_parameterStreamCount,
    SHADERGROUP_instancesRequireSorting, SHADERGROUP_defaultRenderSortPriority, SHADERGROUP_passCount;
}

class PShaderGroup : public PObject, public PShaderParameterGroup, public PLayerUser {
    ZEMA_DECLARE_TYPE()
public:
    static constexpr uint32_t DEFAULT_RENDER_SORT_PRIORITY = 0x80000000u;

    PShaderGroup(PDatabase* database, const char* name);
    ~PShaderGroup() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;
    // Links parameters to the shared parameter objects registered under their names.
    PResult onLinksResolved() override;

    const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const override;

    // Grows (new definitions: no name, kind unknown, no format) or cuts the definitions and values;
    // compiled shaders follow. 13 without memory.
    virtual PResult setParameterCount(uint32_t count);
    // 3 for a bad index, 1 for a null name, 13 out of memory.
    PResult setParameterDefinition(uint32_t index, const char* name, uint32_t kind, uint32_t format);
    PResult setStreamCount(uint32_t count);
    // The stream's element type becomes "none". 3 / 1 / 13 as above.
    PResult setStreamDefinition(uint32_t index, const char* name, const PRenderDataType* streamRenderType);
    // New passes with constructor defaults; the first min(old, new) copied over. 13 without memory.
    PResult setPassCount(uint32_t count);
    // The name of every parameter of a kind other than custom is looked up among the shared
    // parameter objects; a match is linked and lends its kind and format.
    PResult resolveParameterObjects();
    void updatePassConfigUnion();

    // Takes the parameters and streams the programs of every pass declare; then mixes the hash of
    // each fragment program's name into the default priority.
    PResult linkProgramParameters();
    PResult mergeProgramParameters(PShaderProgramCode* const* codes, uint32_t count);
    PResult mergeProgramStreams(PShaderProgramCode* const* codes, uint32_t count);

    // A group with one pass running the two programs. Null with *error on failure (the group is
    // deleted then).
    static PShaderGroup* createFromPrograms(PShaderProgram* vertexProgram, PShaderProgram* fragmentProgram,
                                            PDatabase* database, const char* name, PResult* error);
    // An empty named group added to the database; null with *error.
    static PShaderGroup* createNew(PDatabase* database, const char* name, PResult* error);

    // The parameter-name table lookup (the effect shaders' parameter index).
    static bool findParameterByHash(const char* name, const PParameterHashTable* table, int32_t* value);

    uint32_t streamCount() const { return m_streamCount; }
    const PShaderStreamDeclaration* streamDefinition(uint32_t index) const
    {
        return index < m_streamCount ? &m_streams[index] : nullptr;
    }
    uint32_t passCount() const { return m_passCount; }
    PShaderPass* getPass(uint32_t index) const { return index < m_passCount ? m_passes[index] : nullptr; }
    uint32_t passRevision() const { return m_passRevision; }
    uint32_t passConfigUnion() const { return m_passConfigUnion; }
    PShader* firstCompiledShader() const { return m_compiledShaders; }
    // Enters a shader made for this group in the compiled-shader list (the back end calls it).
    void addCompiledShader(PShader* shader);
    void removeCompiledShader(PShader* shader);

    bool instancesRequireSorting = false;
    uint32_t defaultRenderSortPriority = DEFAULT_RENDER_SORT_PRIORITY;

private:
    friend class PShaderPass;
    void notePassChange() { ++m_passRevision; }
    void deleteCompiledShaders();
    // The compiled shaders that follow the passes in a scene file.
    PResult readCompiledShaders(PParser* parser);

    PShader* m_compiledShaders = nullptr;
    PShaderParameterDefinition* m_definitions = nullptr;   // parameterCount() entries
    uint32_t m_streamCount = 0;
    PShaderStreamDeclaration* m_streams = nullptr;
    uint32_t m_passCount = 0;
    PShaderPass** m_passes = nullptr;
    uint32_t m_passRevision = 1;
    uint32_t m_passConfigUnion = 1;
};

// The built-in groups of the internal database, in table order.
enum PDefaultShaderGroup : uint32_t {
    P_DEFAULT_UNTEXTURED = 0,
    P_DEFAULT_PRELIT_UNTEXTURED = 1,
    P_DEFAULT_TEXTURED = 2,
    P_DEFAULT_PRELIT_TEXTURED = 3,
    P_DEFAULT_TEXTURED_TRANSPARENT = 4,
    P_DEFAULT_PRELIT_TEXTURED_TRANSPARENT = 5,
    P_DEFAULT_SHADER_GROUP_COUNT = 6,
};

// Builds the six default groups in the internal database (a group that fails is deleted and its
// entry stays empty). 0, or the first failure.
PResult createDefaultShaderGroups();
// Null for an index out of range or a group that could not be made.
PShaderGroup* getDefaultShaderGroup(uint32_t index);
// Forgets the table (the internal database deletes the groups).
void clearDefaultShaderGroups();

// The name hash that mixes fragment-program names into group priorities and texture names into
// instance sort keys.
inline uint32_t hashSortName(const char* name) { return name ? hashName(name) : 0; }

} // namespace ZEMA
