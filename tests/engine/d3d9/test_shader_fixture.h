// The render interface with its shader side started, on a recording device: the engine's
// registries built, the default groups made, the code handlers entered, a scratch database, and
// helpers that assemble programs and build groups from them.
#pragma once

#include <Cg/cgD3D9.h>
#include <Cg/cg_test_double.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BackendFixture.h"
#include "d3dx9shader.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PTypeRecord.h"
#include "engine/d3d9/PCoreD3DFormats.h"
#include "engine/d3d9/PCoreD3DProgramBinding.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/d3d9/PCoreD3DShader.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PShaderProgram.h"

namespace shadertest {

using namespace ZEMA;

// Brings the engine up on a recording device and takes it down again around each test. SetUp runs
// in dependency order, from the type tables through the shader back end and the render interface
// to a locked scratch database; TearDown undoes it with the databases going before the tables they
// rely on. The helpers turn text into programs, programs into groups and groups into shader
// instances, all created in that database while its lock is held. They report failures but still
// return what they got, so a test may receive a null pointer after a recorded failure.
constexpr uint32_t VS30 = 0x56533330u;
constexpr uint32_t PS30 = 0x50533330u;
constexpr uint32_t PS20 = 0x50533230u;

// Shader assembly as byte code; empty when it does not assemble.
inline std::vector<DWORD> assemble(const std::string& text)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    std::vector<DWORD> tokens;
    // Success with a code buffer is needed before the tokens are read. Otherwise the assembler's
    // message becomes a test failure and the empty vector goes back to the caller.
    if (SUCCEEDED(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code,
                                     &errors)) &&
        code) {
        // The buffer size is in bytes and the vector counts DWORDs, so 40 bytes become 10 tokens.
        tokens.resize(code->GetBufferSize() / sizeof(DWORD));
        std::memcpy(tokens.data(), code->GetBufferPointer(), tokens.size() * sizeof(DWORD));
    } else if (errors) {
        ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
    }
    // Either buffer may have been filled, whatever the result, so each is released on its own.
    if (code) code->Release();
    if (errors) errors->Release();
    return tokens;
}

class ShaderFixture : public d3d9backendtest::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        registerBuiltInRenderDataTypes();
        ASSERT_EQ(buildClassKeys(), P_OK);
        ASSERT_EQ(buildClassOrder(), P_OK);
        ASSERT_EQ(buildAttributeTable(), P_OK);
        ASSERT_EQ(createDefaultShaderGroups(), P_OK);
        forgetFormatTables();
        ASSERT_EQ(startShaderBackEnd(), P_OK);
        cgD3D9SetDevice(realDevice);
        // The record has to be complete before initialize receives its address. It is a member of
        // the fixture, so it outlives the interface, which TearDown deletes.
        record.window = window;
        record.device = device;
        record.presentParameters = presentParameters;
        ri = createRenderInterface();
        ASSERT_NE(ri, nullptr);
        ASSERT_EQ(ri->initialize(&record), P_OK);
        PResult result = P_OK;
        databaseId = PDatabase::create("shaderTest", nullptr, &result);
        ASSERT_EQ(result, P_OK);
        // The lock stays held for the whole test, because the helpers create their objects under
        // it. A test that gives it up has to take it again before it ends.
        database = PDatabase::lockDatabase(databaseId, false);
        ASSERT_NE(database, nullptr);
        // Drops the calls made during start-up, so counts in a test begin at zero.
        device->clear();
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the database may still
        // be null here.
        if (database) PDatabase::unlockDatabase(database);
        // The scratch database goes while the interface still exists, since its objects may hold
        // device data made through that interface.
        PDatabase::deleteDatabase(databaseId);
        delete ri;
        stopShaderBackEnd();
        clearDefaultShaderGroups();
        // The internal database goes here, and with its programs the bindings' device shaders.
        PDatabase::terminateRegistry();
        freeAttributeTable();
        freeClassOrder();
        cgD3D9SetDevice(nullptr);
        CgTestDouble::reset();
        // Reading the Cg error also clears it, so an error provoked by one test does not turn up
        // in the next.
        cgGetError();
        DeviceFixture::TearDown();
    }

    // A program in the scratch database holding one code record of assembled byte code.
    PShaderProgram* program(const char* name, const std::string& text, uint32_t profile, uint32_t profileType,
                            const char* codeType = "HLSLProgram")
    {
        const std::vector<DWORD> code = assemble(text);
        EXPECT_FALSE(code.empty()) << text;
        PResult result = P_OK;
        // Byte code carries no end marker the call could rely on here, so its size is passed in
        // bytes: tokens times the size of a DWORD. textProgram passes 0 instead, for
        // null-terminated text.
        PShaderProgram* made =
            PShaderProgram::create(database, name, code.data(), nullptr, profile, profileType, findCodeType(codeType),
                                   &result, static_cast<uint32_t>(code.size() * sizeof(DWORD)));
        EXPECT_EQ(result, P_OK) << name;
        return made;
    }

    // A program holding text of a code type ("HLSLSource", "CgSource"), offered to the handlers.
    PShaderProgram* textProgram(const char* name, const char* text, uint32_t profile, uint32_t profileType,
                                const char* codeType, const char* entry = nullptr)
    {
        PResult result = P_OK;
        PShaderProgram* made =
            PShaderProgram::create(database, name, text, entry, profile, profileType, findCodeType(codeType), &result, 0);
        EXPECT_EQ(result, P_OK) << name;
        return made;
    }

    PShaderGroup* group(const char* name, PShaderProgram* vertex, PShaderProgram* pixel)
    {
        PResult result = P_OK;
        PShaderGroup* made = PShaderGroup::createFromPrograms(vertex, pixel, database, name, &result);
        EXPECT_EQ(result, P_OK) << name;
        return made;
    }

    // A named object of the class in the scratch database.
    template <class T>
    T* create(const char* name)
    {
        PResult result = P_OK;
        // The cast is unchecked; it holds because the object is created from the type record of
        // the same class T.
        auto* object = static_cast<T*>(database->createNewObject(&T::s_typeRecord, name, &result));
        EXPECT_EQ(result, P_OK) << name;
        return object;
    }

    PShaderInstance* instanceOf(const char* name, PShaderGroup* shaderGroup)
    {
        auto* instance = create<PShaderInstance>(name);
        EXPECT_EQ(instance->setShaderGroup(shaderGroup), P_OK);
        return instance;
    }

    // Looks at the first code record only, which is the one program creates. A null program gives
    // null, and parameterIndex accepts that in turn.
    static PShaderProgramCode* codeOf(const PShaderProgram* program) { return program ? program->getCode(0) : nullptr; }

    // The index of a declared parameter of that name, or -1.
    static int32_t parameterIndex(const PShaderProgramCode* code, const char* name)
    {
        // A null code skips the loop and gives -1. Parameters without a name are passed over
        // before the comparison.
        for (uint32_t i = 0; code && i < code->parameterCount(); ++i)
            if (code->parameter(i)->name && std::strcmp(code->parameter(i)->name, name) == 0)
                return static_cast<int32_t>(i);
        return -1;
    }

    std::vector<float> vertexConstants(uint32_t first, uint32_t count)
    {
        // Constants wait in the state cache until a flush, so reading the device without it could
        // return old values.
        ri->stateCache().flushDeviceState();
        // A constant register holds four floats: asking for 4 registers, as for a matrix, returns
        // 16 values.
        std::vector<float> values(count * 4);
        realDevice->GetVertexShaderConstantF(first, values.data(), count);
        return values;
    }

    PCoreD3DDeviceRecord record;
    PCoreD3DRenderInterface* ri = nullptr;
    uint32_t databaseId = 0;
    PDatabase* database = nullptr;
};

}  // namespace shadertest
