/*
 * Drives one Direct3D 9 device for the renderer: start-up, frames, device loss, mode changes,
 * viewport, render targets, frame copies and debug markers. initialize has to come first, since it
 * takes the device from the record and makes the built-in programs and helper resources. Render
 * state calls pass to the state object m_states, while target and viewport calls go to the device
 * and share m_targets, m_targetSize and m_backBufferViewport. Callers measure y from the bottom
 * and Direct3D from the top, so viewport and scissor flip it by the target height. Each Reset is
 * preceded by releaseAllBoundObjects and, when it succeeds, followed by afterReset.
 */
#include "PCoreD3DRenderInterface.h"

#include <Cg/cg.h>

#include <cstring>
#include <new>

#include "PCoreD3DBoundData.h"
#include "PCoreD3DBuiltInShaders.h"
#include "PCoreD3DCodeTypes.h"
#include "PCoreD3DFormats.h"
#include "PUtilityCoreD3D.h"
#include "d3dx9shader.h"
#include "engine/core/PDatabase.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PTexture.h"
#include "windows.h"

namespace ZEMA {

ZEMA_DEFINE_UNNAMED_TYPE(PCoreD3DRenderInterface, PRenderInterface);

namespace {

// Shared by all render interfaces and held as a plain pointer that nothing here deletes. It may be
// null: each use below checks it first and then makes no shader or context.
PCoreD3DShaderBackEnd* s_shaderBackEnd = nullptr;
// The group whose built-in programs are being made, for the code handlers that declare their
// parameters under the group's names.
PShaderGroup* s_currentBuiltInGroup = nullptr;

template <typename T>
void releaseAndClear(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

// Built-in code record settings: vertex programs profile 6154 and profile type 1, pixel programs
// 6162 and 2.
constexpr uint32_t VERTEX_PROFILE = 6154;
constexpr uint32_t PIXEL_PROFILE = 6162;
constexpr uint32_t VERTEX_PROFILE_TYPE = 1;
constexpr uint32_t PIXEL_PROFILE_TYPE = 2;

// Index of the first declared parameter with exactly this name, or -1 when the code record is null
// or declares no such name. Unnamed parameters are passed over. The debug programs keep these
// indices, so -1 there means the parameter is absent.
int32_t findDeclaredParameter(const PShaderProgramCode* code, const char* name)
{
    if (!code) return -1;
    for (uint32_t i = 0; i < code->parameterCount(); ++i) {
        const PShaderParameterDefinition* parameter = code->parameter(i);
        if (parameter && parameter->name && std::strcmp(parameter->name, name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

// The float4 register of a named constant in byte code.
uint32_t constantRegister(const DWORD* code, uint32_t bytes, const char* name)
{
    // The constant table is read out of the byte code itself, so no device is needed. The result
    // is 0 for missing code, a table that cannot be read or a name that is not in it, which is
    // also the number of a real first register.
    ID3DXConstantTable* table = nullptr;
    if (!code || FAILED(D3DXGetShaderConstantTable(code, bytes, &table)) || !table) return 0;
    uint32_t result = 0;
    if (D3DXHANDLE handle = table->GetConstantByName(nullptr, name)) {
        D3DXCONSTANT_DESC desc{};
        // GetConstantDesc takes the capacity of the description array in count and writes back how
        // many it filled; one description is enough for the register index.
        UINT count = 1;
        if (SUCCEEDED(table->GetConstantDesc(handle, &desc, &count))) result = desc.RegisterIndex;
    }
    // D3DX hands the table over with a reference, so it is released on the path where the name is
    // missing too.
    table->Release();
    return result;
}

bool readDebugRuntimeFlag()
{
    // True only if the machine-wide Direct3D key exists, can be read and holds a nonzero
    // LoadDebugRuntime. A missing key or value counts as the retail runtime. The answer decides
    // how the dummy colour surface is made in initialize, afterReset and bindTarget.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Direct3D", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // size goes in as the four bytes of value, so an entry with more data than that makes the
    // query fail and counts as absent.
    DWORD value = 0, type = 0, size = sizeof(value);
    const bool present = RegQueryValueExA(key, "LoadDebugRuntime", nullptr, &type, reinterpret_cast<LPBYTE>(&value),
                                          &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return present && value != 0;
}

}  // namespace

void PCoreD3DRenderInterface::setShaderBackEnd(PCoreD3DShaderBackEnd* backEnd) { s_shaderBackEnd = backEnd; }
PCoreD3DShaderBackEnd* PCoreD3DRenderInterface::shaderBackEnd() { return s_shaderBackEnd; }
PShaderGroup* PCoreD3DRenderInterface::currentBuiltInGroup() { return s_currentBuiltInGroup; }

PCoreD3DRenderInterface* createRenderInterface()
{
    // Called for its side effect alone: the first call to instance() brings the utility into being
    // before an interface exists.
    PUtilityCoreD3D::instance();   // the back end's utility starts with the engine
    // Null when there is no memory. The object has no device yet; initialize gives it one.
    return new (std::nothrow) PCoreD3DRenderInterface();
}

PCoreD3DRenderInterface::PCoreD3DRenderInterface()
{
    m_flags = 4;
    // Threads the node array into a free list by pushing each node at the head, so the last array
    // element is handed out first: with three nodes the list runs 2, 1, 0. The nodes are members
    // of the interface and are not freed one by one.
    for (uint32_t i = 0; i < INSTANCING_NODES; ++i) {
        m_instancingNodes[i].next = m_freeInstancing;
        m_freeInstancing = &m_instancingNodes[i];
    }
}

PCoreD3DRenderInterface::~PCoreD3DRenderInterface()
{
    // cgDestroyContext also destroys the Cg programs made in the context, so no CGprogram from it
    // may be used afterwards.
    if (m_cgContext) {
        cgDestroyContext(static_cast<CGcontext>(m_cgContext));
        m_cgContext = nullptr;
    }
    // Bound data goes while the interface is still whole, because the owners are called back with
    // this and look their data up by its identity. The buffers and shaders that survive a device
    // reset follow, and the Direct3D object goes last.
    releaseAllBoundObjects();
    releaseAndClear(m_sequentialIndices);
    releaseAndClear(m_textureDeclaration);
    releaseBuiltInShaders();
    releaseAndClear(m_direct3D);
}

// ---- initialisation -------------------------------------------------------------------------------

PResult PCoreD3DRenderInterface::initialize(void* deviceRecord)
{
    auto* record = static_cast<PCoreD3DDeviceRecord*>(deviceRecord);
    // A record without a device is refused before any member changes, so a failed call leaves the
    // interface as it was.
    if (!record || !record->device) return P_ERR_NULL_POINTER;
    m_deviceRecord = record;
    m_window = record->window;
    m_device = record->device;
    // The state object needs the device before the cull mode is set further down.
    m_states.setDevice(m_device);
    // GetDirect3D returns a new reference each time. The one from an earlier initialize is dropped
    // first, or a second call would leak it.
    releaseAndClear(m_direct3D);
    m_device->GetDirect3D(&m_direct3D);
    m_device->GetDeviceCaps(&m_caps);

    D3DDISPLAYMODE mode{};
    // The group programs are made only when the adapter's display format could be read and the
    // format tables probed. They come before createBuiltInPrograms because that one looks up its
    // textured and prelit code in the passes filled here.
    if (m_direct3D && SUCCEEDED(m_direct3D->GetAdapterDisplayMode(0, &mode)) &&
        probeFormatTables(m_direct3D, mode.Format))
        createBuiltInGroupPrograms();
    m_states.setAlphaToCoverageSupported(alphaToCoverageSupported());
    // Has to be known before the dummy surface is made below, since it picks that surface's
    // format.
    m_nullTarget = nullRenderTargetSupported();

    // Stays in scope to the end of initialize, so the internal database is locked while
    // createBuiltInPrograms adds its programs to it.
    PDatabaseLock internal(PDatabase::getInternalDatabase(), false);
    createBuiltInPrograms();

    setClearColour(0.1f, 0.1f, 0.8f, 0.5f);
    m_states.setCullMode(P_CULL_NONE);
    // Lighting is the fixed-function kind, on by default in Direct3D 9. It is set straight on the
    // device here, so afterReset has to repeat it.
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);

    if (!m_cgContext) m_cgContext = cgCreateContext();

    // Holds index i at position i for the whole 16-bit range, 0 to 65535, in 131072 bytes. The
    // managed pool keeps its contents over a device reset, which is why releaseAllBoundObjects
    // leaves this buffer alone and only the destructor frees it.
    if (!m_sequentialIndices &&
        SUCCEEDED(m_device->CreateIndexBuffer(65536 * sizeof(uint16_t), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                              D3DPOOL_MANAGED, &m_sequentialIndices, nullptr))) {
        void* bytes = nullptr;
        if (SUCCEEDED(m_sequentialIndices->Lock(0, 65536 * sizeof(uint16_t), &bytes, 0)) && bytes) {
            auto* indices = static_cast<uint16_t*>(bytes);
            for (uint32_t i = 0; i < 65536; ++i) indices[i] = static_cast<uint16_t>(i);
            m_sequentialIndices->Unlock();
        }
    }

    m_debugRuntime = readDebugRuntimeFlag();
    // Direct3D 9 does not accept an empty colour target 0, so a depth-only pass needs some surface
    // there, and one pixel serves on the retail runtime. On the debug runtime nothing is made yet:
    // bindTarget makes the surface with the size of the depth texture.
    if (!m_debugRuntime && !m_dummySurface)
        m_device->CreateRenderTarget(1, 1, m_nullTarget ? D3DFMT_NULL_TARGET : D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE,
                                     0, FALSE, &m_dummySurface, nullptr);
    // Tells resetDevice that bound objects may exist. It is cleared once they have been released
    // for a lost device, so they are not released again on each poll.
    m_initialized = true;
    return P_OK;
}

// The three programs of the internal database, and the device shaders of every program the
// interface draws with itself.
void PCoreD3DRenderInterface::createBuiltInPrograms()
{
    struct Named {
        PCoreD3DBuiltInProgram role;
        const char* name;
        PCoreD3DBuiltInCode code;
        bool vertex;
    };
    // Only these three become programs of the internal database. The textured and prelit roles
    // take their code records from the default shader groups further down.
    static const Named named[] = {
        {P_D3D_NULL_PIXEL, "D3DNullPixelShader", P_D3D_CODE_PIXEL_NULL, false},
        {P_D3D_DEBUG_VERTEX, "D3DDebugVertexShader", P_D3D_CODE_DEBUG_VERTEX, true},
        {P_D3D_DEBUG_COLOUR_VERTEX, "D3DDebugColorVertexShader", P_D3D_CODE_DEBUG_COLOUR_VERTEX, true},
    };
    // Without a live internal database these three code records are not set here, but the device
    // shaders at the end of the method are still made.
    if (PDatabase* database = PDatabase::findLiveDatabase(PDatabase::getInternalDatabase())) {
        for (const Named& program : named) {
            uint32_t bytes = 0;
            const DWORD* code = builtInShaderCode(program.code, &bytes);
            PUniqueName name(database, "%s", program.name);
            // Skips just this program when its byte code or a unique name cannot be had; the
            // others are still tried.
            if (!code || !name.name()) continue;
            PResult error = P_OK;
            PShaderProgram* created = PShaderProgram::create(
                database, name.name(), code, nullptr, program.vertex ? VERTEX_PROFILE : PIXEL_PROFILE,
                program.vertex ? VERTEX_PROFILE_TYPE : PIXEL_PROFILE_TYPE, hlslProgramCodeType(), &error, bytes);
            m_builtInCode[program.role] = findProgramCode(created, hlslProgramCodeType());
        }
    }
    // Looked up once here instead of by name at each draw. A program that could not be made gives
    // -1, because findDeclaredParameter accepts a null record.
    m_debugColourIndex = findDeclaredParameter(m_builtInCode[P_D3D_DEBUG_VERTEX], "color");
    m_debugTransformIndex = findDeclaredParameter(m_builtInCode[P_D3D_DEBUG_VERTEX], "transform");
    m_debugColourTransformIndex = findDeclaredParameter(m_builtInCode[P_D3D_DEBUG_COLOUR_VERTEX], "transform");

    // Finds the plain HLSL record in the first pass of a default group, and gives null when the
    // group or the pass is missing. The inverted record of the same vertex program has another
    // code type and is not picked up.
    auto groupCode = [](uint32_t group, bool vertex) -> PShaderProgramCode* {
        PShaderGroup* shaderGroup = getDefaultShaderGroup(group);
        PShaderPass* pass = shaderGroup ? shaderGroup->getPass(0) : nullptr;
        if (!pass) return nullptr;
        return findProgramCode(vertex ? pass->vertexProgram() : pass->fragmentProgram(), hlslProgramCodeType());
    };
    m_builtInCode[P_D3D_TEXTURED_VERTEX] = groupCode(P_DEFAULT_TEXTURED, true);
    m_builtInCode[P_D3D_TEXTURED_PIXEL] = groupCode(P_DEFAULT_TEXTURED, false);
    m_builtInCode[P_D3D_PRELIT_PIXEL] = groupCode(P_DEFAULT_PRELIT_UNTEXTURED, false);

    // The interface's own draws use the same code, whether or not the groups exist.
    static const PCoreD3DBuiltInCode codes[P_D3D_BUILT_IN_PROGRAM_COUNT] = {
        P_D3D_CODE_PIXEL_NULL,   P_D3D_CODE_VERTEX_TEXTURE,       P_D3D_CODE_PIXEL_TEXTURE,
        P_D3D_CODE_DEBUG_VERTEX, P_D3D_CODE_DEBUG_COLOUR_VERTEX, P_D3D_CODE_PIXEL_COLOUR};
    static const bool vertex[P_D3D_BUILT_IN_PROGRAM_COUNT] = {false, true, false, true, true, false};
    // codes and vertex are parallel tables indexed by role, so a new PCoreD3DBuiltInProgram value
    // needs an entry at the same position in both. A wrong flag in vertex would hand pixel byte
    // code to CreateVertexShader or the reverse.
    for (uint32_t i = 0; i < P_D3D_BUILT_IN_PROGRAM_COUNT; ++i) {
        BuiltIn& builtIn = m_builtIn[i];
        // A role that already has its shader is left alone, so a second initialize neither leaks
        // the old shader nor makes it twice.
        if (builtIn.vertex || builtIn.pixel) continue;
        uint32_t bytes = 0;
        const DWORD* code = builtInShaderCode(codes[i], &bytes);
        if (!code) continue;
        if (vertex[i]) m_device->CreateVertexShader(code, &builtIn.vertex);
        else m_device->CreatePixelShader(code, &builtIn.pixel);
        // The registers come from the byte code rather than from the code record, so these draws
        // work even when no record was made. A program without the constant gets 0.
        builtIn.colourRegister = constantRegister(code, bytes, "color");
        builtIn.transformRegister = constantRegister(code, bytes, "transform");
    }
}

void PCoreD3DRenderInterface::releaseBuiltInShaders()
{
    // Called from the destructor only. Direct3D 9 shaders outlive a Reset, so the device loss path
    // does not touch them.
    for (BuiltIn& builtIn : m_builtIn) {
        releaseAndClear(builtIn.vertex);
        releaseAndClear(builtIn.pixel);
    }
}

IDirect3DVertexShader9* PCoreD3DRenderInterface::builtInVertexShader(PCoreD3DBuiltInProgram program) const
{
    // Null for a role outside the table, for a role that is a pixel program and for a shader the
    // device refused to make.
    return program < P_D3D_BUILT_IN_PROGRAM_COUNT ? m_builtIn[program].vertex : nullptr;
}

IDirect3DPixelShader9* PCoreD3DRenderInterface::builtInPixelShader(PCoreD3DBuiltInProgram program) const
{
    return program < P_D3D_BUILT_IN_PROGRAM_COUNT ? m_builtIn[program].pixel : nullptr;
}

// Each built-in group's first pass gets its programs ("vertex" with a plain and an inverted code
// record, "fragment"); the shader side makes the group's compiled shader.
void PCoreD3DRenderInterface::createBuiltInGroupPrograms()
{
    struct GroupCode {
        PCoreD3DBuiltInCode vertex, inverted, pixel;
    };
    // One row per default group, in the order of the group numbers. Rows 4 and 5 repeat rows 2 and
    // 3, so those groups draw with the same code and differ only in what the group itself sets.
    static const GroupCode codes[P_DEFAULT_SHADER_GROUP_COUNT] = {
        {P_D3D_CODE_VERTEX, P_D3D_CODE_VERTEX_INVERTED, P_D3D_CODE_PIXEL_DIFFUSE},
        {P_D3D_CODE_VERTEX_COLOUR, P_D3D_CODE_VERTEX_COLOUR_INVERTED, P_D3D_CODE_PIXEL_COLOUR},
        {P_D3D_CODE_VERTEX_TEXTURE, P_D3D_CODE_VERTEX_TEXTURE_INVERTED, P_D3D_CODE_PIXEL_TEXTURE},
        {P_D3D_CODE_VERTEX_TEXTURE_COLOUR, P_D3D_CODE_VERTEX_TEXTURE_COLOUR_INVERTED, P_D3D_CODE_PIXEL_TEXTURE_COLOUR},
        {P_D3D_CODE_VERTEX_TEXTURE, P_D3D_CODE_VERTEX_TEXTURE_INVERTED, P_D3D_CODE_PIXEL_TEXTURE},
        {P_D3D_CODE_VERTEX_TEXTURE_COLOUR, P_D3D_CODE_VERTEX_TEXTURE_COLOUR_INVERTED, P_D3D_CODE_PIXEL_TEXTURE_COLOUR},
    };
    for (uint32_t i = 0; i < P_DEFAULT_SHADER_GROUP_COUNT; ++i) {
        PShaderGroup* group = getDefaultShaderGroup(i);
        if (!group) continue;
        // The group's database stays locked for this turn of the loop, as programs are created in
        // it. A group whose database cannot be locked is skipped.
        PDatabaseLock lock(group->getDatabase() ? group->getDatabase()->identity() : 0, false);
        if (!lock) continue;
        PDatabase* database = lock.get();
        // Runs before the first pass is fetched. Without a shader back end the step is left out
        // and the pass, if there is one, still gets its programs.
        if (s_shaderBackEnd) s_shaderBackEnd->createShader(this, group);
        PShaderPass* pass = group->getPass(0);
        if (!pass) continue;
        // Has to be set before the first addCode, because the code handlers read it through
        // currentBuiltInGroup while a record is being added. It is cleared at the end of the turn
        // so that later programs are not declared under this group's names.
        s_currentBuiltInGroup = group;
        // Groups whose instances need sorting are blended: source alpha against one minus source
        // alpha, for colour and alpha alike. A source alpha of 0.25 gives a quarter of the new
        // colour and three quarters of the old.
        if (group->instancesRequireSorting)
            pass->setBlendSeparate(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA, P_BLEND_SRC_ALPHA,
                                   P_BLEND_ONE_MINUS_SRC_ALPHA);
        // Does nothing without a program or byte code, so a failed creation below needs no check
        // of its own.
        auto addCode = [](PShaderProgram* program, PCoreD3DBuiltInCode code, PShaderCodeType* type, bool isVertex) {
            uint32_t bytes = 0;
            const DWORD* tokens = builtInShaderCode(code, &bytes);
            if (program && tokens)
                program->addCode(tokens, nullptr, isVertex ? VERTEX_PROFILE : PIXEL_PROFILE,
                                 isVertex ? VERTEX_PROFILE_TYPE : PIXEL_PROFILE_TYPE, type, bytes);
        };
        auto program = [&](bool isVertex) -> PShaderProgram* {
            // A program the pass already has is reused and the code is added to it. Only a pass
            // without one gets a new program, which is then set on the pass.
            PShaderProgram* existing = isVertex ? pass->vertexProgram() : pass->fragmentProgram();
            if (existing) return existing;
            PUniqueName name(database, "%s", isVertex ? "vertex" : "fragment");
            PResult error = P_OK;
            PShaderProgram* created = name.name() ? createShaderProgram(database, name.name(), &error) : nullptr;
            if (created) {
                if (isVertex) pass->setVertexProgram(created);
                else pass->setFragmentProgram(created);
            }
            return created;
        };
        PShaderProgram* vertexProgram = program(true);
        // Both records go into the same vertex program and are told apart by code type alone: the
        // plain type for one, the inverted type for the other. The pixel program has only the
        // plain one.
        addCode(vertexProgram, codes[i].vertex, hlslProgramCodeType(), true);
        addCode(vertexProgram, codes[i].inverted, hlslProgramInvertedCodeType(), true);
        addCode(program(false), codes[i].pixel, hlslProgramCodeType(), false);
        s_currentBuiltInGroup = nullptr;
    }
}

// ---- frames ---------------------------------------------------------------------------------------

bool PCoreD3DRenderInterface::beginScene(uint32_t clearMask)
{
    if (!m_device) return false;
    // A mask of 0 means no clear at all and must not reach clear, which would then call the device
    // with no flags. The result of the clear does not affect the return value; only BeginScene
    // does.
    if (clearMask != 0) clear(clearMask);
    // From here on readFrame takes back buffer 0 again.
    if (m_deviceRecord) m_deviceRecord->presented = false;
    return SUCCEEDED(m_device->BeginScene());
}

bool PCoreD3DRenderInterface::endScene()
{
    return m_device && SUCCEEDED(m_device->EndScene());
}

bool PCoreD3DRenderInterface::clear(uint32_t clearMask)
{
    if (!m_device) return false;
    // Translates the engine's mask bit by bit. With no rectangles given, Direct3D clears the
    // current viewport, so the viewport set last limits what is cleared. Asking for depth or
    // stencil with no depth buffer attached makes the whole call fail, colour included.
    DWORD flags = 0;
    if (clearMask & CLEAR_COLOUR) flags |= D3DCLEAR_TARGET;
    if (clearMask & CLEAR_DEPTH) flags |= D3DCLEAR_ZBUFFER;
    if (clearMask & CLEAR_STENCIL) flags |= D3DCLEAR_STENCIL;
    return SUCCEEDED(m_device->Clear(0, nullptr, flags, m_clearColour, m_clearDepth, m_clearStencil));
}

void PCoreD3DRenderInterface::setClearColour(float red, float green, float blue, float alpha)
{
    m_clearColour = packColour(red, green, blue, alpha);
}

void PCoreD3DRenderInterface::setClearStencil(uint32_t value) { m_clearStencil = value; }
void PCoreD3DRenderInterface::setClearDepth(float value) { m_clearDepth = value; }

// ---- device loss ----------------------------------------------------------------------------------

bool PCoreD3DRenderInterface::resetDevice()
{
    // Meant to be polled. It returns false while the device is lost or when Reset fails, and true
    // after a successful reset. A typical loss runs through DEVICELOST, where things are released
    // once, then DEVICENOTRESET, where the reset is tried on each call until it works.
    if (!m_device || !m_deviceRecord) return false;
    const HRESULT level = m_device->TestCooperativeLevel();
    if (level == D3DERR_DEVICELOST) {
        // Released on the first poll that sees the loss; later polls find the flag cleared and
        // just return false.
        if (m_initialized) {
            releaseAllBoundObjects();
            m_initialized = false;
        }
        return false;
    }
    if (level == D3DERR_DEVICENOTRESET) {
        // Whatever is still bound must go before the device can be reset.
        if (m_initialized) releaseAllBoundObjects();
        // Reset may write to the structure it is given, so it works on a copy and the record is
        // updated only after success. A failed attempt leaves the record's parameters usable for
        // the next one.
        D3DPRESENT_PARAMETERS parameters = m_deviceRecord->presentParameters;
        if (SUCCEEDED(m_device->Reset(&parameters))) {
            m_deviceRecord->presentParameters = parameters;
            m_initialized = true;
            afterReset();
            return true;
        }
        OutputDebugStringA("Reset failed, releasing bound objects again.\n");
        // Reset fails while any default-pool resource is still alive. Something may have been
        // bound since the first release, so all lists are emptied again and the next poll retries.
        releaseAllBoundObjects();
        m_initialized = false;
        return false;
    }
    if (level == D3D_OK) m_states.reapplyDeviceState(false);
    return true;
}

// The device is back at its defaults and holds no bindings.
void PCoreD3DRenderInterface::afterReset()
{
    // The caches still hold the values from before the reset. They are emptied first, because a
    // cache that believes a state is already set could keep it from reaching the device.
    m_states.resetStateCaches();
    m_states.reapplyDeviceState(true);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // releaseAllBoundObjects let the old dummy go before the reset, so it is made anew with the
    // same size and format as in initialize.
    if (!m_debugRuntime && !m_dummySurface)
        m_device->CreateRenderTarget(1, 1, m_nullTarget ? D3DFMT_NULL_TARGET : D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE,
                                     0, FALSE, &m_dummySurface, nullptr);
}

void PCoreD3DRenderInterface::releaseBoundList(BoundList& list)
{
    // Reads the head of the list anew on each turn instead of walking it, since an owner may take
    // out more than its own entry. The loop ends only because every turn removes the head, through
    // the owner or through the direct release below.
    while (PCoreD3DBoundData* entry = list.first) {
        PRenderInterfaceBound* owner = entry->owner;
        // Looked up before the release, while the owner can still be found through the entry.
        // Entries without an owner skip straight to the direct release.
        PBoundDataNode* node = owner ? owner->findBinding(identity()) : nullptr;
        if (owner) owner->releaseBoundData(this, entry);
        // An owner that did not hand the data back still loses it here.
        if (list.first == entry) {
            // The list's address tells which kind of data the entry is, so a new bound list needs
            // its own branch here. Otherwise it would fall through to the render instance case.
            if (&list == &m_textureData) releaseTextureData(entry);
            else if (&list == &m_vertexBindings) releaseVertexBufferBinding(entry);
            else if (&list == &m_indexBindings) releaseIndexBufferBinding(entry);
            else releaseRenderInstanceData(entry);
        }
        // The owner's node is emptied and removed so that it keeps no pointer to the released
        // data.
        if (node) {
            node->data = nullptr;
            removeBoundDataNode(this, owner);
        }
    }
}

void PCoreD3DRenderInterface::releaseAllBoundObjects()
{
    // Lets go of what would make Reset fail: bound data, dynamic buffers, the dummy surface and
    // the saved target surfaces. It also forgets every target binding without restoring it on the
    // device, so it suits only a device about to be reset or dropped.
    releaseBoundList(m_textureData);
    releaseBoundList(m_vertexBindings);
    releaseBoundList(m_indexBindings);
    releaseBoundList(m_instanceData);
    releaseDynamicBuffers();
    releaseAndClear(m_dummySurface);
    // A saved surface is a counted reference to something like the back buffer, and one left over
    // would block the reset.
    for (TargetSlot& slot : m_targets) {
        releaseAndClear(slot.saved);
        slot = TargetSlot{};
    }
    // Zero means the size is unknown. The next setViewport without a texture target then takes its
    // own width and height as the new back buffer size.
    m_targetSize[0] = m_targetSize[1] = 0;
    m_states.resetStateCaches();
    // The device draws to its back buffer again once it is reset.
    m_states.setCullFlip(false);
}

// Switches between window and full screen or to another size: release everything bound, restyle
// and resize the window, reset the device, put the state back. If Reset fails, m_initialized stays
// false and the record keeps its old parameters, which resetDevice can then try again.
PResult PCoreD3DRenderInterface::changeDisplayMode(const PCoreD3DDisplaySettings& settings)
{
    if (!m_device || !m_deviceRecord) return P_ERR_NULL_POINTER;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = settings.width;
    parameters.BackBufferHeight = settings.height;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    // Three back buffers; readFrame depends on the count when it reads after a present, where the
    // last one has index 2.
    parameters.BackBufferCount = 3;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
    parameters.hDeviceWindow = m_window;
    parameters.Windowed = settings.fullScreen ? FALSE : TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    parameters.PresentationInterval = settings.verticalSync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;

    releaseAllBoundObjects();

    if (m_window) {
        const LONG style = settings.fullScreen ? static_cast<LONG>(WS_POPUP | WS_BORDER | WS_SYSMENU)
                                               : static_cast<LONG>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
        // Replaces the whole style word. Windows applies the new frame only once SetWindowPos is
        // called with SWP_FRAMECHANGED, as both branches below do; SWP_NOMOVE makes the zero
        // position irrelevant.
        SetWindowLongA(m_window, GWL_STYLE, style);
        if (settings.fullScreen) {
            SetWindowPos(m_window, HWND_TOPMOST, 0, 0, static_cast<int>(settings.width),
                         static_cast<int>(settings.height), SWP_NOMOVE | SWP_FRAMECHANGED);
        } else {
            // The size given to SetWindowPos is the outer one, so the frame and the caption are
            // added to leave a client area of the wanted size. With a 3 pixel frame and a 22 pixel
            // caption, 1280 x 720 becomes 1286 x 748.
            SetWindowPos(m_window, HWND_NOTOPMOST, 0, 0,
                         static_cast<int>(settings.width) + 2 * GetSystemMetrics(SM_CXDLGFRAME),
                         static_cast<int>(settings.height) + 2 * GetSystemMetrics(SM_CYDLGFRAME) +
                             GetSystemMetrics(SM_CYCAPTION),
                         SWP_NOMOVE | SWP_FRAMECHANGED);
        }
        // Neither style above contains WS_VISIBLE, so the window has to be shown again.
        ShowWindow(m_window, SW_SHOWNORMAL);
    }

    D3DPRESENT_PARAMETERS copy = parameters;
    if (FAILED(m_device->Reset(&copy))) {
        m_initialized = false;
        return P_ERR_SYSTEM;
    }
    m_deviceRecord->presentParameters = copy;
    m_initialized = true;
    afterReset();
    return P_OK;
}

// ---- viewport and scissor -------------------------------------------------------------------------

bool PCoreD3DRenderInterface::anyTextureTargetBound() const
{
    // Counts the depth slot as well as the colour slots, so a depth-only pass is also a texture
    // pass for the viewport, frame size and cull flip.
    for (const TargetSlot& slot : m_targets)
        if (slot.bound) return true;
    return false;
}

void PCoreD3DRenderInterface::setDeviceViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    D3DVIEWPORT9 viewport{x, y, width, height, 0.0f, 1.0f};
    if (m_device) m_device->SetViewport(&viewport);
}

void PCoreD3DRenderInterface::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    uint32_t vx = static_cast<uint32_t>(x), vy = static_cast<uint32_t>(y);
    uint32_t vw = static_cast<uint32_t>(width), vh = static_cast<uint32_t>(height);
    // Only back buffer rectangles are scaled and remembered. With a texture bound the values are
    // already in texture pixels.
    const bool toBackBuffer = !anyTextureTargetBound();
    if (toBackBuffer) {
        if (m_targetSize[0] == 0) m_targetSize[0] = vw;
        if (m_targetSize[1] == 0) m_targetSize[1] = vh;
        RECT client{};
        // Scales from client pixels to back buffer pixels, which differ when the window is resized
        // without a reset. With a 1280 x 720 back buffer in a 640 x 360 client area, x 10 becomes
        // 20 and width 320 becomes 640. The product is 64 bits wide so that it cannot overflow,
        // and an empty client area, as of a minimised window, is left out to avoid dividing by
        // zero.
        if (m_window && GetClientRect(m_window, &client)) {
            const uint64_t clientWidth = static_cast<uint64_t>(client.right - client.left);
            const uint64_t clientHeight = static_cast<uint64_t>(client.bottom - client.top);
            if (clientWidth && clientHeight) {
                vx = static_cast<uint32_t>(vx * uint64_t{m_targetSize[0]} / clientWidth);
                vw = static_cast<uint32_t>(vw * uint64_t{m_targetSize[0]} / clientWidth);
                vy = static_cast<uint32_t>(vy * uint64_t{m_targetSize[1]} / clientHeight);
                vh = static_cast<uint32_t>(vh * uint64_t{m_targetSize[1]} / clientHeight);
            }
        }
    }
    // The scissor flips y itself: it takes the scaled rectangle before the flip.
    const uint32_t scaledY = vy;
    // Turns a bottom-based y into Direct3D's top-based one: height 720, y 0 and viewport height
    // 200 give 520. An unknown target height of 0 leaves y as it is.
    if (m_targetSize[1] != 0) vy = m_targetSize[1] - vy - vh;
    if (toBackBuffer) {
        // Kept in flipped device coordinates, so restoreBackBufferViewport can hand it to the
        // device unchanged once the last texture target is gone.
        m_backBufferViewport[0] = vx;
        m_backBufferViewport[1] = vy;
        m_backBufferViewport[2] = vw;
        m_backBufferViewport[3] = vh;
    }
    setDeviceViewport(vx, vy, vw, vh);
    // Passing the flipped y here would flip it twice. From scaledY the scissor works out the same
    // top edge as the viewport, so both cover the same rectangle.
    setScissor(static_cast<int32_t>(vx), static_cast<int32_t>(scaledY), static_cast<int32_t>(vw),
               static_cast<int32_t>(vh));
}

void PCoreD3DRenderInterface::setScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Setting a scissor also switches the test on. The rectangle is taken in target pixels
    // measured from the bottom, without the client area scaling of setViewport: on a 720 high
    // target, y 0 and height 100 give rows 620 to 720.
    m_states.setScissorTest(true);
    int32_t top = y;
    if (m_targetSize[1] != 0) top = static_cast<int32_t>(m_targetSize[1]) - y - height;
    RECT rect{x, top, x + width, top + height};
    if (m_device) m_device->SetScissorRect(&rect);
}

void PCoreD3DRenderInterface::restoreBackBufferViewport()
{
    uint32_t width = m_backBufferViewport[2], height = m_backBufferViewport[3];
    // No viewport has been stored for the back buffer, so the whole target is used. This is why
    // unbindTarget works out m_targetSize before calling here.
    if (width == 0 || height == 0) {
        width = m_targetSize[0];
        height = m_targetSize[1];
    }
    setDeviceViewport(m_backBufferViewport[0], m_backBufferViewport[1], width, height);
}

// ---- render targets -------------------------------------------------------------------------------

IDirect3DSurface9* PCoreD3DRenderInterface::textureSurface(PCoreD3DTextureRTTData* data, uint32_t face,
                                                           uint32_t level) const
{
    // The surface comes with a reference that the caller must release. face matters only for cube
    // textures. Missing data, or data with neither kind of texture, gives null, so callers need to
    // check only the result.
    IDirect3DSurface9* surface = nullptr;
    if (!data) return nullptr;
    if (data->cube) data->cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &surface);
    else if (data->texture) data->texture->GetSurfaceLevel(level, &surface);
    return surface;
}

void PCoreD3DRenderInterface::createDummySurface(uint32_t width, uint32_t height)
{
    if (m_device)
        m_device->CreateRenderTarget(width, height, m_nullTarget ? D3DFMT_NULL_TARGET : D3DFMT_A8R8G8B8,
                                     D3DMULTISAMPLE_NONE, 0, FALSE, &m_dummySurface, nullptr);
}

PResult PCoreD3DRenderInterface::setRenderTarget(uint32_t index, PTexture* texture, uint32_t face, uint32_t level)
{
    // Colour targets are slots 0 to 3. The depth target has its own slot in m_targets and is
    // reached through setDepthStencilTarget only.
    if (index > 3) return P_ERR_INVALID_ARGUMENT;
    return texture ? bindTarget(index, texture, face, level) : unbindTarget(index);
}

PResult PCoreD3DRenderInterface::setDepthStencilTarget(PTexture* texture, uint32_t face, uint32_t level)
{
    return texture ? bindTarget(DEPTH_TARGET, texture, face, level) : unbindTarget(DEPTH_TARGET);
}

PResult PCoreD3DRenderInterface::bindTarget(uint32_t index, PTexture* texture, uint32_t face, uint32_t level)
{
    if (!m_device) return P_ERR_NULL_POINTER;
    if (!(texture->flags() & PRenderInterfaceBound::IS_RENDER_TARGET)) return P_ERR_INVALID_ARGUMENT;
    // Missing bound data needs no check of its own: textureSurface then returns null, and past the
    // surface check data is known to be valid.
    auto* data = static_cast<PCoreD3DTextureRTTData*>(getBoundData(texture, this));
    IDirect3DSurface9* surface = textureSurface(data, face, level);
    if (!surface) return P_ERR_SYSTEM;
    // Taken before the slot changes, so the cull flip at the end happens only when the first
    // texture target arrives.
    const bool wasBound = anyTextureTargetBound();
    TargetSlot& slot = m_targets[index];
    if (index != DEPTH_TARGET) {
        if (index == 0 && m_targets[0].saved && m_targets[0].saved == m_dummySurface) {
            // The dummy stood in for a depth-only pass; the texture takes its place.
            if (m_debugRuntime) releaseAndClear(m_dummySurface);
            m_targets[0].saved = nullptr;
        }
        // Only slot 0 saves what was there, and only the first time. A second texture bound over
        // the first keeps the original surface as the one to go back to. GetRenderTarget adds a
        // reference, which unbindTarget or releaseAllBoundObjects gives back.
        if (index == 0 && !slot.saved) m_device->GetRenderTarget(0, &slot.saved);
        // Drawing goes to the multisampled surface when the data has one. The texture's own
        // surface must still exist, since a failure to get it has already ended the call.
        HRESULT hr = m_device->SetRenderTarget(index, data->multisampled ? data->multisampled : surface);
        if (FAILED(hr)) {
            surface->Release();
            return P_ERR_SYSTEM;
        }
    } else {
        // Saved once, like colour slot 0. It stays null if the device had no depth buffer, and
        // unbinding then sets none again.
        if (!slot.saved) m_device->GetDepthStencilSurface(&slot.saved);
        m_device->SetDepthStencilSurface(surface);
        if (m_debugRuntime) {
            D3DSURFACE_DESC depth{}, dummy{};
            surface->GetDesc(&depth);
            if (m_dummySurface) m_dummySurface->GetDesc(&dummy);
            if (!m_dummySurface || (dummy.Width >= depth.Width && dummy.Height >= depth.Height)) {
                releaseAndClear(m_dummySurface);
                createDummySurface(depth.Width, depth.Height);
            }
        }
        // For a depth-only pass the dummy replaces colour target 0, so that the back buffer is not
        // drawn to. What stood there is kept in slot 0, although that slot is not marked bound,
        // and comes back when the depth target is unbound.
        if (!m_targets[0].bound && m_dummySurface) {
            if (!m_targets[0].saved) m_device->GetRenderTarget(0, &m_targets[0].saved);
            m_device->SetRenderTarget(0, m_dummySurface);
        }
    }
    // The device holds its own reference to a target that is set, so the one from textureSurface
    // can go.
    surface->Release();
    // The size is that of the chosen mip level, not of the whole texture. It becomes the height
    // that setViewport and setScissor flip against.
    const uint32_t width = getLevelDimension(texture->width(), level);
    const uint32_t height = getLevelDimension(texture->height(), level);
    setDeviceViewport(0, 0, width, height);
    m_targetSize[0] = width;
    m_targetSize[1] = height;
    slot.bound = true;
    slot.texture = texture;
    slot.face = face;
    slot.level = level;
    // Drawing to a texture is mirrored in y, which reverses the winding of every triangle, so the
    // cull direction has to turn with it.
    if (!wasBound) m_states.setCullFlip(true);
    return P_OK;
}

PResult PCoreD3DRenderInterface::unbindTarget(uint32_t index)
{
    if (!m_device) return P_ERR_NULL_POINTER;
    TargetSlot& slot = m_targets[index];
    if (!slot.bound) {
        // Nothing of ours is bound there: the device keeps what it has (its own depth buffer above
        // all).
        releaseAndClear(slot.saved);
        slot = TargetSlot{};
        return P_OK;
    }
    // Cleared before anyTextureTargetBound is asked below, which would otherwise still count this
    // slot.
    slot.bound = false;
    if (index == 0) {
        // Target 0 cannot be set to null in Direct3D 9, so nothing is set when no surface was
        // saved.
        if (slot.saved) m_device->SetRenderTarget(0, slot.saved);
    } else if (index != DEPTH_TARGET) {
        // bindTarget saves nothing for slots 1 to 3, so this passes null and switches the extra
        // target off.
        m_device->SetRenderTarget(index, slot.saved);
    } else {
        m_device->SetDepthStencilSurface(slot.saved);
        TargetSlot& colour = m_targets[0];
        // Ends a depth-only pass: the dummy leaves colour target 0 and the surface kept there by
        // bindTarget returns. On the debug runtime the dummy goes too, as it was sized for this
        // depth texture.
        if (!colour.bound && m_dummySurface && colour.saved) {
            m_device->SetRenderTarget(0, colour.saved);
            if (m_debugRuntime) releaseAndClear(m_dummySurface);
            releaseAndClear(colour.saved);
        }
    }
    const bool stillBound = anyTextureTargetBound();
    if (!stillBound) {
        // Back to the back buffer: its size, from the surface that stood there or the device's
        // present parameters.
        D3DSURFACE_DESC desc{};
        // The size must be read before the saved surface is released below. Slots 1 to 3 have no
        // saved surface and fall back to the present parameters.
        if (slot.saved && SUCCEEDED(slot.saved->GetDesc(&desc))) {
            m_targetSize[0] = desc.Width;
            m_targetSize[1] = desc.Height;
        } else if (m_deviceRecord) {
            m_targetSize[0] = m_deviceRecord->presentParameters.BackBufferWidth;
            m_targetSize[1] = m_deviceRecord->presentParameters.BackBufferHeight;
        }
    }
    releaseAndClear(slot.saved);
    slot = TargetSlot{};
    if (!stillBound) {
        // Setting render target 0 makes Direct3D reset the viewport to the whole surface, so the
        // stored one is applied again. While another texture target is still bound, both the
        // viewport and the cull flip stay as they are.
        restoreBackBufferViewport();
        m_states.setCullFlip(false);
    }
    return P_OK;
}

PResult PCoreD3DRenderInterface::getRenderTarget(uint32_t index, PRenderTargetBinding* out)
{
    if (index > 3) return P_ERR_INVALID_ARGUMENT;
    if (!out) return P_ERR_NULL_POINTER;
    *out = PRenderTargetBinding{m_targets[index].texture, m_targets[index].face, m_targets[index].level};
    return P_OK;
}

PResult PCoreD3DRenderInterface::getDepthStencilTarget(PRenderTargetBinding* out)
{
    if (!out) return P_ERR_NULL_POINTER;
    const TargetSlot& slot = m_targets[DEPTH_TARGET];
    *out = PRenderTargetBinding{slot.texture, slot.face, slot.level};
    return P_OK;
}

// ---- frame copies ---------------------------------------------------------------------------------

PResult PCoreD3DRenderInterface::copyFrameToTexture(PTexture* texture, uint32_t face)
{
    if (!texture) return P_ERR_NULL_POINTER;
    if (!m_device) return P_ERR_SYSTEM;
    auto* data = static_cast<PCoreD3DTextureRTTData*>(getBoundData(texture, this));
    // Nothing to copy into, or nothing to copy from, is a failure: the caller's texture is unchanged.
    if (!data) return P_ERR_NOT_SUPPORTED;
    IDirect3DSurface9* target = nullptr;
    // Copies whatever colour target 0 is at the moment, which may be a texture rather than the
    // back buffer.
    if (FAILED(m_device->GetRenderTarget(0, &target)) || !target) return P_ERR_SYSTEM;
    IDirect3DSurface9* destination = textureSurface(data, face, 0);
    PResult result = P_ERR_SYSTEM;
    D3DSURFACE_DESC desc{};
    if (destination && SUCCEEDED(target->GetDesc(&desc))) {
        // A multisampled target cannot be read back to system memory, so StretchRect resolves it
        // straight into the texture. Other targets take the way through a system memory surface of
        // the same size and format, which UpdateSurface then uploads.
        if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) {
            if (SUCCEEDED(m_device->StretchRect(target, nullptr, destination, nullptr, D3DTEXF_NONE))) result = P_OK;
        } else {
            IDirect3DSurface9* copy = nullptr;
            if (SUCCEEDED(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
                SUCCEEDED(m_device->GetRenderTargetData(target, copy)) &&
                SUCCEEDED(m_device->UpdateSurface(copy, nullptr, destination, nullptr)))
                result = P_OK;
            releaseAndClear(copy);
        }
    }
    releaseAndClear(destination);
    target->Release();
    return result;
}

PResult PCoreD3DRenderInterface::getFrameSize(uint32_t* width, uint32_t* height, uint32_t* rowBytes)
{
    uint32_t w = m_backBufferViewport[2], h = m_backBufferViewport[3];
    // With a texture target the frame is that target's size; otherwise it is the last back buffer
    // viewport. The row size assumes the three bytes a pixel that readFrame writes, with no
    // padding: 640 pixels give 1920 bytes.
    if (anyTextureTargetBound()) {
        w = m_targetSize[0];
        h = m_targetSize[1];
    }
    if (width) *width = w;
    if (height) *height = h;
    if (rowBytes) *rowBytes = w * 3;
    return P_OK;
}

PResult PCoreD3DRenderInterface::getViewportSize(uint32_t* width, uint32_t* height)
{
    // Reports the back buffer's viewport even while a texture target is bound, unlike
    // getFrameSize.
    if (width) *width = m_backBufferViewport[2];
    if (height) *height = m_backBufferViewport[3];
    return P_OK;
}

PResult PCoreD3DRenderInterface::readFrame(void* buffer)
{
    // Writes the back buffer as packed RGB, bottom row first. The buffer must hold three bytes for
    // each pixel of the whole back buffer: 1280 x 720 needs 2764800 bytes.
    if (!buffer) return P_ERR_NULL_POINTER;
    if (!m_device) return P_ERR_SYSTEM;
    IDirect3DSwapChain9* chain = nullptr;
    if (FAILED(m_device->GetSwapChain(0, &chain)) || !chain) return P_ERR_SYSTEM;
    UINT index = 0;
    // After a present the last buffer of the chain is read, index 2 with three back buffers.
    // Before it, buffer 0 holds the frame being drawn.
    if (m_deviceRecord && m_deviceRecord->presented) {
        D3DPRESENT_PARAMETERS parameters{};
        chain->GetPresentParameters(&parameters);
        index = parameters.BackBufferCount ? parameters.BackBufferCount - 1 : 0;
    }
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* resolved = nullptr;
    IDirect3DSurface9* copy = nullptr;
    PResult result = P_ERR_SYSTEM;
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(chain->GetBackBuffer(index, D3DBACKBUFFER_TYPE_MONO, &back)) && back &&
        SUCCEEDED(back->GetDesc(&desc))) {
        IDirect3DSurface9* source = back;
        bool ready = true;
        // GetRenderTargetData does not take a multisampled source, so the samples are first
        // resolved into a plain target of the same size and format.
        if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) {
            ready = SUCCEEDED(m_device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE,
                                                           0, FALSE, &resolved, nullptr)) &&
                    SUCCEEDED(m_device->StretchRect(back, nullptr, resolved, nullptr, D3DTEXF_NONE));
            source = resolved;
        }
        D3DLOCKED_RECT locked{};
        if (ready &&
            SUCCEEDED(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                            &copy, nullptr)) &&
            SUCCEEDED(m_device->GetRenderTargetData(source, copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE))) {
            auto* out = static_cast<uint8_t*>(buffer);
            // Walks the rows from the last to the first, because the caller's image starts at the
            // bottom. Rows are found through Pitch, which may be larger than four times the width.
            // Each pixel is stored as blue, green, red, alpha, so bytes 2, 1, 0 give red, green,
            // blue and the alpha is dropped.
            for (uint32_t row = desc.Height; row-- > 0;) {
                const auto* in = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch;
                for (uint32_t x = 0; x < desc.Width; ++x) {
                    *out++ = in[x * 4 + 2];
                    *out++ = in[x * 4 + 1];
                    *out++ = in[x * 4 + 0];
                }
            }
            copy->UnlockRect();
            result = P_OK;
        }
    }
    // Reached on success and failure alike; surfaces that were never made are still null and are
    // passed over.
    releaseAndClear(copy);
    releaseAndClear(resolved);
    releaseAndClear(back);
    chain->Release();
    return result;
}

// ---- markers --------------------------------------------------------------------------------------

namespace {

// The text widened byte by byte; null when there is no memory for it.
WCHAR* widen(const char* text)
{
    const size_t length = std::strlen(text);
    auto* wide = static_cast<WCHAR*>(alignedMalloc16((length + 1) * sizeof(WCHAR)));
    if (!wide) return nullptr;
    // Runs up to and including length, so the terminating zero is copied too. The step through
    // unsigned char stops sign extension: byte 0xE9 becomes 0x00E9 and not 0xFFE9. A multi-byte
    // character turns into one wide character per byte.
    for (size_t i = 0; i <= length; ++i) wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    return wide;
}

}  // namespace

PResult PCoreD3DRenderInterface::setMarker(const char* text)
{
    if (!text) return P_ERR_NULL_POINTER;
    WCHAR* wide = widen(text);
    if (!wide) return P_ERR_OUT_OF_MEMORY;
    D3DPERF_SetMarker(m_markerColour, wide);
    // The widened text comes from alignedMalloc16 and has to go back through alignedFree; it is
    // needed only for the length of the call.
    alignedFree(wide);
    return P_OK;
}

PResult PCoreD3DRenderInterface::beginEvent(const char* text)
{
    if (!text) return P_ERR_NULL_POINTER;
    WCHAR* wide = widen(text);
    if (!wide) return P_ERR_OUT_OF_MEMORY;
    const int depth = D3DPERF_BeginEvent(m_markerColour, wide);
    alignedFree(wide);
    // D3DPERF_BeginEvent returns the nesting level of the event, or a negative number on failure.
    // Each event that was begun needs its own endEvent.
    return depth < 0 ? P_ERR_SYSTEM : P_OK;
}

PResult PCoreD3DRenderInterface::endEvent()
{
    return D3DPERF_EndEvent() < 0 ? P_ERR_SYSTEM : P_OK;
}

// ---- shader side ----------------------------------------------------------------------------------

PShaderInterface* PCoreD3DRenderInterface::createShader(PShaderGroup* group)
{
    // Null without a back end or a group.
    return s_shaderBackEnd && group ? s_shaderBackEnd->createShader(this, group) : nullptr;
}

PShaderContext* PCoreD3DRenderInterface::createShaderContext(PCameraNode* renderContext, uint32_t passMask)
{
    return s_shaderBackEnd ? s_shaderBackEnd->createShaderContext(this, renderContext, passMask) : nullptr;
}

bool PCoreD3DRenderInterface::destroyShaderContext(PShaderContext* context)
{
    return s_shaderBackEnd ? s_shaderBackEnd->destroyShaderContext(this, context) : false;
}

// ---- render states --------------------------------------------------------------------------------

void PCoreD3DRenderInterface::setTexture(PTexture* texture)
{
    // Textures always go to sampler 0 here. Null takes the pending texture off that sampler.
    if (texture) bindTextureToSampler(texture, 0);
    else m_states.setPendingTexture(0, nullptr);
}

PResult PCoreD3DRenderInterface::setBlendFunc(bool enable, int32_t source, int32_t destination)
{
    return m_states.setBlendFunc(enable, static_cast<uint32_t>(source), static_cast<uint32_t>(destination));
}

void PCoreD3DRenderInterface::setBlendFuncSeparate(bool enable, int32_t sourceColour, int32_t destinationColour,
                                                   int32_t sourceAlpha, int32_t destinationAlpha)
{
    m_states.setBlendFuncSeparate(enable, static_cast<uint32_t>(sourceColour), static_cast<uint32_t>(destinationColour),
                                  static_cast<uint32_t>(sourceAlpha), static_cast<uint32_t>(destinationAlpha));
}

void PCoreD3DRenderInterface::setBlendColour(float red, float green, float blue, float alpha)
{
    m_states.setBlendColour(red, green, blue, alpha);
}

void PCoreD3DRenderInterface::setAlphaTest(bool enable, int32_t function, float reference)
{
    m_states.setAlphaTest(enable, static_cast<uint32_t>(function), reference);
}

// The second argument is ignored. Whether the device can do this at all was told to m_states in
// initialize.
void PCoreD3DRenderInterface::setAlphaToCoverage(bool enable, int32_t) { m_states.setAlphaToCoverage(enable); }

void PCoreD3DRenderInterface::setBlendEquation(int32_t colourEquation, int32_t alphaEquation)
{
    m_states.setBlendEquation(static_cast<uint32_t>(colourEquation), static_cast<uint32_t>(alphaEquation));
}

void PCoreD3DRenderInterface::setDepthTest(bool enable, int32_t function)
{
    m_states.setDepthTest(enable, static_cast<uint32_t>(function));
}

void PCoreD3DRenderInterface::setDepthWrite(bool enable) { m_states.setDepthWrite(enable); }
void PCoreD3DRenderInterface::setCullMode(int32_t cullType) { m_states.setCullMode(static_cast<uint32_t>(cullType)); }
void PCoreD3DRenderInterface::setFillMode(int32_t fillType) { m_states.setFillMode(static_cast<uint32_t>(fillType)); }

void PCoreD3DRenderInterface::setDepthBias(bool enable, float factor, float units)
{
    m_states.setDepthBias(enable, factor, units);
}

void PCoreD3DRenderInterface::setColourMask(bool red, bool green, bool blue, bool alpha, uint32_t target)
{
    m_states.setColourMask(red, green, blue, alpha, target);
}

void PCoreD3DRenderInterface::setPointSize(float size) { m_states.setPointSize(size); }
void PCoreD3DRenderInterface::setPointSprite(bool enable) { m_states.setPointSprite(enable); }

void PCoreD3DRenderInterface::setStencilSeparate(bool enable, const PStencilFace& front, const PStencilFace& back)
{
    // Direct3D 9 has one stencil reference, one compare mask and one write mask for both faces.
    // They are taken from front, and the values in back have no effect; only the function and the
    // three operations differ by face.
    m_states.setStencilSeparate(enable, static_cast<uint32_t>(front.function), front.reference, front.mask,
                                static_cast<uint32_t>(front.fail), static_cast<uint32_t>(front.depthFail),
                                static_cast<uint32_t>(front.pass), front.writeMask,
                                static_cast<uint32_t>(back.function), static_cast<uint32_t>(back.fail),
                                static_cast<uint32_t>(back.depthFail), static_cast<uint32_t>(back.pass));
}

// ---- operations this back end does not offer --------------------------------------------------------

void PCoreD3DRenderInterface::reservedOperation23(uintptr_t) {}
PResult PCoreD3DRenderInterface::reservedOperation24(uintptr_t, uintptr_t) { return P_ERR_NOT_SUPPORTED; }
PResult PCoreD3DRenderInterface::reservedOperation25(uintptr_t, uintptr_t) { return P_ERR_NOT_SUPPORTED; }
PResult PCoreD3DRenderInterface::reservedOperation55(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
{
    return P_ERR_NOT_SUPPORTED;
}
// Reports success without doing anything, unlike the reserved operations that answer
// P_ERR_NOT_SUPPORTED.
PResult PCoreD3DRenderInterface::reservedOperation71(uintptr_t, uintptr_t, uintptr_t) { return P_OK; }
PResult PCoreD3DRenderInterface::reservedOperation89(uintptr_t, uintptr_t, uintptr_t) { return P_ERR_NOT_SUPPORTED; }

} // namespace ZEMA
