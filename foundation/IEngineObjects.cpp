// The application database's engine objects that game code asks for by name: compiled programs
// loaded from files, shader groups, shader instances and render targets.
#include "IEngine.h"

#include "FileAccess.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PMemory.h"
#include "engine/core/PObject.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PShaderProgram.h"
#include "engine/materials/PTexture.h"

namespace {
// Packs four characters into one word with the first in the highest byte, so 'V', 'S', '3', '0'
// becomes 0x56533330. The uint8_t casts keep a negative char from sign-extending over the bytes
// above it.
constexpr uint32_t programTag(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}
} // namespace

// Returns the program registered under the normalised path, loading it from the file only when no
// object has that name. The same normalised string is the lookup key, the file to open and the
// name handed to create, so different spellings that normalise alike share one program. kind
// matters only when a program is created; a found one is returned without looking at it.
ZEMA::PShaderProgram* IEngine::loadObjectByPath(const char* path, int32_t kind, int32_t* result)
{
    // Set up front because the return for an already registered object writes no result of its
    // own; the failure paths overwrite it.
    if (result) *result = ZEMA::P_OK;
    char name[260];
    if (!path || !normalizeResourcePath(path, name, sizeof name)) {
        if (result) *result = 5;
        return nullptr;
    }
    // The lock object lives until the function returns, so the lookup, the file load and the
    // creation all happen under it.
    ZEMA::PDatabaseLock lock(applicationDatabase, false);
    if (!lock) {
        if (result) *result = 19;
        return nullptr;
    }
    if (ZEMA::PObject* existing = lock->findObject(name))
        return existing->isA(&ZEMA::PShaderProgram::s_typeRecord) ? static_cast<ZEMA::PShaderProgram*>(existing) : nullptr;
    uint32_t length = 0;
    void* bytes = loadFile(name, &length, nullptr, 0, false);
    if (!bytes) {
        if (result) *result = 10;
        return nullptr;
    }
    // The loaded length counts the zero byte the loader appends; the program is the file's bytes.
    const uint32_t codeLength = length ? length - 1 : 0;
    ZEMA::PResult error = ZEMA::P_OK;
    const bool vertex = kind == 1;
    // Kind 1 selects the vertex tag and type 1; every other kind is created as a pixel program
    // with type 2.
    ZEMA::PShaderProgram* program = ZEMA::PShaderProgram::create(
        lock.get(), name, bytes, nullptr, vertex ? programTag('V', 'S', '3', '0') : programTag('P', 'S', '3', '0'),
        vertex ? 1 : 2, ZEMA::findCodeType("HLSLProgram"), &error, codeLength);
    // The buffer belongs to this function and is released whether or not create succeeded.
    ZEMA::alignedFree(bytes);
    if (result) *result = program ? ZEMA::P_OK : error;
    return program;
}

// The two programs are used only when the name is still free. A later call with the same name and
// other programs gets the first group back unchanged. The creation error is not passed on, so null
// is the caller's only sign of failure.
ZEMA::PShaderGroup* IEngine::getShaderGroup(const char* name, ZEMA::PShaderProgram* vertexProgram,
                                            ZEMA::PShaderProgram* pixelProgram)
{
    ZEMA::PDatabaseLock lock(applicationDatabase, false);
    if (!lock || !name) return nullptr;
    if (ZEMA::PObject* existing = lock->findObject(name))
        return existing->isA(&ZEMA::PShaderGroup::s_typeRecord) ? static_cast<ZEMA::PShaderGroup*>(existing) : nullptr;
    ZEMA::PResult error = ZEMA::P_OK;
    return ZEMA::PShaderGroup::createFromPrograms(vertexProgram, pixelProgram, lock.get(), name, &error);
}

// Unlike the two functions above, this does no lookup first and asks the database for a new object
// on each call. A null group is allowed and leaves the instance without a setShaderGroup call.
ZEMA::PShaderInstance* IEngine::createShaderInstance(const char* name, ZEMA::PShaderGroup* group)
{
    ZEMA::PDatabaseLock lock(applicationDatabase, false);
    if (!lock) return nullptr;
    ZEMA::PResult error = ZEMA::P_OK;
    auto* instance = static_cast<ZEMA::PShaderInstance*>(
        lock->createNewObject(&ZEMA::PShaderInstance::s_typeRecord, name, &error));
    if (instance && group) instance->setShaderGroup(group);
    return instance;
}

ZEMA::PTexture* IEngine::createRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t filter)
{
    ZEMA::PDatabaseLock lock(applicationDatabase, false);
    if (!lock) return nullptr;
    // Callers give no name for a target, so one is generated from the base "RenderTarget", letting
    // several exist side by side.
    ZEMA::PUniqueName unique(lock.get(), "%s", "RenderTarget");
    if (!unique.name()) return nullptr;
    ZEMA::PResult error = ZEMA::P_OK;
    auto* texture = static_cast<ZEMA::PTexture*>(
        lock->createNewObject(&ZEMA::PTexture::s_typeRecord, unique.name(), &error));
    if (!texture) return nullptr;
    // A render target keeps no local data, has one level and clamps to its edges.
    if (texture->makeRenderTarget(width, height, format, filter) != ZEMA::P_OK) {
        // The texture is already registered by now, so a failed set-up has to delete it rather
        // than just return null. The lock is still held at this point.
        delete texture;
        return nullptr;
    }
    texture->setMinFilter(filter);
    texture->setMagFilter(filter);
    texture->setWrapS(ZEMA::PTexture::WRAP_CLAMP_TO_EDGE);
    texture->setWrapT(ZEMA::PTexture::WRAP_CLAMP_TO_EDGE);
    return texture;
}
