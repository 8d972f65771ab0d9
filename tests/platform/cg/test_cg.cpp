// The Cg stand-in: no compiler (errors through cgGetError), device profiles, and the scripted
// test double that the Cg handler's tests use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cg/cg.h"
#include "Cg/cgD3D9.h"
#include "Cg/cg_test_double.h"
#include "windows.h"

namespace {

// Gives each test that uses this fixture its own context, an empty error slot and a test double
// without leftover scripts. A test registers a CgScriptedProgram under a source text, compiles
// that text through cgCreateProgram and then reads strings and parameters back through the handles
// it gets. Calls report failure through a null or false result, and in many cases through an error
// that cgGetError hands out once, so a check of the error has to follow the call it belongs to.
class CgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test double is reached through static calls, so its state would outlive a test.
        // Resetting here and again in TearDown keeps one test's scripts out of the next.
        CgTestDouble::reset();
        // The result is dropped on purpose: reading clears an error left pending, so the first
        // check in a test sees its own error.
        cgGetError();
        context = cgCreateContext();
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override
    {
        // Destroys whatever handle the member holds now. A test that destroys the context itself
        // must store a live one here before it ends.
        cgDestroyContext(context);
        CgTestDouble::reset();
    }
    CGcontext context = nullptr;
};

// The closing null is the end mark, since cgCreateProgram is given no count.
const char* kArgs[] = {"-DtexDepth2Dproj_precise=tex2Dproj", "-DtexDepth2D_precise=tex2D", "-DtexDepth2Dproj=tex2Dproj",
                       "-DtexDepth2D=tex2D", nullptr};

// Builds the same description on each call; the reflection test calls it once to register the
// script and once more for the expected text. Parameters cover a matrix, a varying structure, an
// unreferenced scalar and a global array. Fields left unset keep their defaults, and the test
// relies on some of them, such as the empty semantic of ModelViewProj.
CgScriptedProgram vertexProgram()
{
    CgScriptedProgram p;
    p.compiled = "vs_3_0\ndcl_position v0\ndcl_position o0\nm4x4 o0, v0, c0\n";
    CgScriptedParameter mvp;
    mvp.name = "ModelViewProj";
    mvp.type = CG_FLOAT4x4;
    mvp.resourceIndex = 0;
    CgScriptedParameter in;
    in.name = "IN";
    in.type = CG_STRUCT;
    in.variability = CG_VARYING;
    CgScriptedParameter position;
    position.name = "IN.position";
    position.semantic = "POSITION";
    position.type = CG_FLOAT4;
    position.variability = CG_VARYING;
    // The copy carries over the varying setting, which the test checks on IN.normal; name,
    // semantic and type are replaced below.
    CgScriptedParameter normal = position;
    normal.name = "IN.normal";
    normal.semantic = "TEXCOORD1";
    normal.type = CG_FLOAT3;
    in.children = {position, normal};
    CgScriptedParameter unused;
    unused.name = "unusedScale";
    unused.type = CG_FLOAT;
    // An unreferenced parameter must still appear in the walks; cgIsParameterReferenced is what
    // tells it apart.
    unused.referenced = false;
    unused.resourceIndex = 9;
    CgScriptedParameter lights;
    lights.name = "lights";
    lights.type = CG_ARRAY;
    // The global namespace keeps the array out of both CG_PROGRAM walks, while a lookup by name
    // still has to find it.
    lights.nameSpace = CG_GLOBAL;
    CgScriptedParameter light0;
    light0.name = "lights[0]";
    light0.type = CG_FLOAT4;
    light0.resourceIndex = 4;
    CgScriptedParameter light1 = light0;
    light1.name = "lights[1]";
    light1.resourceIndex = 5;
    lights.children = {light0, light1};
    // The walks are expected to follow this order, so reordering the list changes the expected
    // name lists.
    p.parameters = {mvp, in, unused, lights};
    return p;
}

}  // namespace

TEST_F(CgTest, SourceWithoutAScriptFailsWithACompilerError)
{
    CGprogram program = cgCreateProgram(context, CG_SOURCE, "float4 main() : COLOR { return 1; }", CG_PROFILE_PS_2_0,
                                        "main", kArgs);
    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(cgGetError(), CG_COMPILER_ERROR);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR) << "reading the error clears it";
    // what was asked is kept for the handler's tests
    const CgCompileRequest request = CgTestDouble::lastRequest();
    EXPECT_TRUE(request.made);
    EXPECT_EQ(request.profile, CG_PROFILE_PS_2_0);
    EXPECT_EQ(request.entry, "main");
    // kArgs has five entries but four are expected, so the terminator is not stored. The fatal
    // check also guards the index 3 below.
    ASSERT_EQ(request.args.size(), 4u);
    EXPECT_EQ(request.args[3], "-DtexDepth2D=tex2D");

    // bad handles and enumerants are errors, never crashes
    EXPECT_EQ(cgCreateProgram(nullptr, CG_SOURCE, "x", CG_PROFILE_VS_3_0, nullptr, nullptr), nullptr);
    EXPECT_EQ(cgGetError(), CG_INVALID_CONTEXT_HANDLE_ERROR);
    // The context is valid here and CG_GLOBAL is a namespace, not a kind of program text, so the
    // error must name the enumerant.
    EXPECT_EQ(cgCreateProgram(context, CG_GLOBAL, "x", CG_PROFILE_VS_3_0, nullptr, nullptr), nullptr);
    EXPECT_EQ(cgGetError(), CG_INVALID_ENUMERANT_ERROR);
    // No parameter lives at this made-up address, so the handle has to be recognised as unknown
    // without being read through.
    EXPECT_EQ(cgGetParameterName(reinterpret_cast<CGparameter>(0x1234)), nullptr);
    EXPECT_EQ(cgGetError(), CG_INVALID_PARAM_HANDLE_ERROR);
    EXPECT_EQ(cgIsParameter(nullptr), CG_FALSE);
    EXPECT_EQ(cgGetFirstLeafParameter(nullptr, CG_PROGRAM), nullptr);
    EXPECT_EQ(cgGetError(), CG_INVALID_PROGRAM_HANDLE_ERROR);
    EXPECT_EQ(cgGetProgramString(nullptr, CG_COMPILED_PROGRAM), nullptr);
}

TEST_F(CgTest, ScriptedProgramCompilesAndReflects)
{
    const std::string source = "void main(in VIn IN, uniform float4x4 ModelViewProj) { }";
    CgTestDouble::setProgram(source, vertexProgram());
    CGprogram program = cgCreateProgram(context, CG_SOURCE, source.c_str(), CG_PROFILE_VS_3_0, nullptr, kArgs);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    EXPECT_STREQ(cgGetProgramString(program, CG_COMPILED_PROGRAM), vertexProgram().compiled.c_str());
    // The program was created with a null entry, so "main" is the default name.
    EXPECT_STREQ(cgGetProgramString(program, CG_PROGRAM_ENTRY), "main");

    // Leaves of the program namespace, in order, then of the global one.
    std::vector<std::string> leaves;
    for (CGparameter p = cgGetFirstLeafParameter(program, CG_PROGRAM); p; p = cgGetNextLeafParameter(p))
        leaves.push_back(cgGetParameterName(p));
    // IN itself is missing because a leaf walk replaces a structure by its members.
    EXPECT_EQ(leaves, (std::vector<std::string>{"ModelViewProj", "IN.position", "IN.normal", "unusedScale"}));
    std::vector<std::string> globals;
    for (CGparameter p = cgGetFirstLeafParameter(program, CG_GLOBAL); p; p = cgGetNextLeafParameter(p))
        globals.push_back(cgGetParameterName(p));
    EXPECT_EQ(globals, (std::vector<std::string>{"lights[0]", "lights[1]"}));

    CGparameter normal = cgGetNamedParameter(program, "IN.normal");
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(cgIsParameter(normal), CG_TRUE);
    EXPECT_EQ(cgIsParameterReferenced(normal), CG_TRUE);
    EXPECT_EQ(cgGetParameterDirection(normal), CG_IN);
    EXPECT_EQ(cgGetParameterVariability(normal), CG_VARYING);
    EXPECT_STREQ(cgGetParameterSemantic(normal), "TEXCOORD1");
    EXPECT_STREQ(cgGetTypeString(cgGetParameterType(normal)), "float3");
    EXPECT_EQ(cgIsParameterReferenced(cgGetNamedParameter(program, "unusedScale")), CG_FALSE);
    // A missing semantic must read as an empty string; a null pointer would not compare equal
    // here.
    EXPECT_STREQ(cgGetParameterSemantic(cgGetNamedParameter(program, "ModelViewProj")), "");

    // Structures resolve to their first member, arrays to an element.
    CGparameter in = cgGetNamedParameter(program, "IN");
    EXPECT_EQ(cgGetParameterType(in), CG_STRUCT);
    CGparameter first = cgGetFirstStructParameter(in);
    EXPECT_STREQ(cgGetParameterName(first), "IN.position");
    EXPECT_STREQ(cgGetParameterName(cgGetNextParameter(first)), "IN.normal");
    // The sibling walk stops at the end of the structure and does not run on into unusedScale.
    EXPECT_EQ(cgGetNextParameter(cgGetNextParameter(first)), nullptr);
    CGparameter light = cgGetArrayParameter(cgGetNamedParameter(program, "lights"), 1);
    EXPECT_EQ(cgGetParameterResourceIndex(light), 5u);
    // The array has elements 0 and 1, so 2 is the first index past its end.
    EXPECT_EQ(cgGetArrayParameter(cgGetNamedParameter(program, "lights"), 2), nullptr);
    EXPECT_EQ(cgGetError(), CG_INVALID_PARAMETER_ERROR);

    // Top-level walk.
    std::vector<std::string> top;
    for (CGparameter p = cgGetFirstParameter(program, CG_PROGRAM); p; p = cgGetNextParameter(p))
        top.push_back(cgGetParameterName(p));
    // Unlike the leaf walk, this one reports IN as a single entry.
    EXPECT_EQ(top, (std::vector<std::string>{"ModelViewProj", "IN", "unusedScale"}));

    int rows = 0, cols = 0;
    EXPECT_EQ(cgGetTypeSizes(cgGetParameterType(cgGetNamedParameter(program, "ModelViewProj")), &rows, &cols), CG_TRUE);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(cols, 4);
    EXPECT_EQ(cgGetTypeSizes(CG_HALF3, &rows, &cols), CG_TRUE);
    // A vector counts as one row, so half3 is 1 by 3.
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(cgGetTypeSizes(CG_SAMPLER2D, &rows, &cols), CG_FALSE);
    EXPECT_STREQ(cgGetTypeString(CG_SAMPLER2D), "sampler2D");
    EXPECT_STREQ(cgGetTypeString(CG_HALF1x1), "half1x1");

    // Destroying the program (or its context) makes its handles invalid.
    cgDestroyProgram(program);
    EXPECT_EQ(cgIsParameter(normal), CG_FALSE);
    EXPECT_EQ(cgGetProgramString(program, CG_COMPILED_PROGRAM), nullptr);
    EXPECT_EQ(cgGetError(), CG_INVALID_PROGRAM_HANDLE_ERROR);
    CGprogram again = cgCreateProgram(context, CG_SOURCE, source.c_str(), CG_PROFILE_VS_3_0, nullptr, kArgs);
    ASSERT_NE(again, nullptr);
    CGparameter mvp = cgGetNamedParameter(again, "ModelViewProj");
    // The second program is never destroyed directly: its parameter handle must become invalid
    // through the context alone.
    cgDestroyContext(context);
    // Gives TearDown a live context again, and shows that a new context does not revive the old
    // handle.
    context = cgCreateContext();
    EXPECT_EQ(cgIsParameter(mvp), CG_FALSE);
}

namespace {

LRESULT CALLBACK plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

// Follows the device through none, a live one and none again. The device is set without a context,
// so the test clears it at the start and at the end.
TEST(CgD3D9, LatestProfilesFollowTheDevice)
{
    EXPECT_EQ(cgD3D9SetDevice(nullptr), D3D_OK);
    EXPECT_EQ(cgD3D9GetLatestVertexProfile(), CG_PROFILE_UNKNOWN);
    EXPECT_EQ(cgD3D9GetLatestPixelProfile(), CG_PROFILE_UNKNOWN);

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = "CgTestWindow";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(0, "CgTestWindow", "cg", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 32;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                &device),
              D3D_OK);
    EXPECT_EQ(cgD3D9SetDevice(device), D3D_OK);
    EXPECT_EQ(cgD3D9GetLatestVertexProfile(), CG_PROFILE_VS_3_0);
    EXPECT_EQ(cgD3D9GetLatestPixelProfile(), CG_PROFILE_PS_3_0);
    EXPECT_EQ(cgD3D9GetLastError(), D3D_OK);
    // The layer must let go of the device before the last Release below, or it would be left with
    // a pointer to a destroyed object.
    EXPECT_EQ(cgD3D9SetDevice(nullptr), D3D_OK);
    EXPECT_EQ(cgD3D9GetLatestPixelProfile(), CG_PROFILE_UNKNOWN);
    EXPECT_EQ(device->Release(), 0u) << "the layer keeps no reference";
    d3d->Release();
    DestroyWindow(window);
    // Windows refuses to unregister a class while a window of it exists, so the window goes first.
    UnregisterClassA("CgTestWindow", nullptr);
}
