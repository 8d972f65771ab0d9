// D3DX over byte code: constant tables (from the assembler's directives and from hand-built
// tables with structures), input semantics, the compile entry point.
#include <gtest/gtest.h>

#include <cstring>

#include "d3dx9.h"
#include "shader/constant_table.h"
#include "test_shader_util.h"

namespace {

// Owns one reference to a constant table and drops it at scope end, which also covers a fatal
// assertion that returns early. Most table tests take one path: assembled text or hand-written
// table bytes become byte code, D3DXGetShaderConstantTable fills the holder, and describe() reads
// constants back through handles. The remaining tests cover input semantics, compiling and
// buffers, and release their interfaces by hand. Refused calls are expected to leave the pointer
// null, so the destructor checks it.
struct TableHolder {
    LPD3DXCONSTANTTABLE table = nullptr;
    ~TableHolder()
    {
        if (table) table->Release();
    }
};

// Count goes in as the room for one description and comes back as the number written. The checks
// are non-fatal because gtest's fatal ones need a function returning void. Name and DefaultValue
// are pointers, so use the result while the table is still held.
D3DXCONSTANT_DESC describe(LPD3DXCONSTANTTABLE table, D3DXHANDLE h)
{
    D3DXCONSTANT_DESC d{};
    UINT count = 1;
    EXPECT_EQ(table->GetConstantDesc(h, &d, &count), S_OK);
    EXPECT_EQ(count, 1u);
    return d;
}

// A debug vertex program as the render back end declares it: a 4x4 transform and a colour.
const char* const kDebugVertex =
    "vs_1_1\n"
    "// $constant transform c0 4 float4x4\n"
    "// $constant color c4 float4\n"
    "// $constant offsets c5 float4[3]\n"
    "// $constant bones c8 float3x4[2] row_major\n"
    "// $constant $defaultTexture s0 sampler2D\n"
    "// $constant scale c14 1 float2\n"
    "dcl_position v0\n"
    "dp4 oPos.x, v0, c0\n"
    "dp4 oPos.y, v0, c1\n"
    "dp4 oPos.z, v0, c2\n"
    "dp4 oPos.w, v0, c3\n"
    "mov oD0, c4\n";

// The directives are comments in the assembly text, yet the assembler turns them into a table
// inside the byte code. This test checks that each one survives that trip in its original order.
TEST(D3DXConstantTable, DeclaredConstantsComeBackWithRegistersAndSizes)
{
    const shadertest::Assembled a = shadertest::assemble(kDebugVertex);
    ASSERT_TRUE(a.ok) << a.errors;
    TableHolder t;
    ASSERT_EQ(D3DXGetShaderConstantTable(a.code.data(), static_cast<UINT>(a.code.size() * 4), &t.table), S_OK);
    D3DXCONSTANTTABLE_DESC desc{};
    ASSERT_EQ(t.table->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Constants, 6u);
    EXPECT_EQ(desc.Version, 0xFFFE0101u);

    // Bytes follow the declared shape, not the registers taken: bones is 3 * 4 * 2 floats, or 96
    // bytes, and scale is 8 bytes although it occupies a whole register. Register counts follow
    // from the layout where the directive gives none: two row-major 3x4 matrices need 3 registers
    // each, so 6.
    struct Expected {
        const char* name;
        D3DXREGISTER_SET set;
        UINT index, count;
        D3DXPARAMETER_CLASS cls;
        D3DXPARAMETER_TYPE type;
        UINT rows, columns, elements, bytes;
    };
    const Expected expected[] = {
        {"transform", D3DXRS_FLOAT4, 0, 4, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 1, 64},
        {"color", D3DXRS_FLOAT4, 4, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1, 16},
        {"offsets", D3DXRS_FLOAT4, 5, 3, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 3, 48},
        {"bones", D3DXRS_FLOAT4, 8, 6, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 3, 4, 2, 96},
        {"$defaultTexture", D3DXRS_SAMPLER, 0, 1, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1, 1, 4},
        {"scale", D3DXRS_FLOAT4, 14, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 2, 1, 8},
    };
    for (UINT i = 0; i < desc.Constants; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        const D3DXHANDLE h = t.table->GetConstant(nullptr, i);
        ASSERT_NE(h, nullptr);
        const D3DXCONSTANT_DESC d = describe(t.table, h);
        EXPECT_STREQ(d.Name, e.name);
        EXPECT_EQ(d.RegisterSet, e.set);
        EXPECT_EQ(d.RegisterIndex, e.index);
        EXPECT_EQ(d.RegisterCount, e.count);
        EXPECT_EQ(d.Class, e.cls);
        EXPECT_EQ(d.Type, e.type);
        EXPECT_EQ(d.Rows, e.rows);
        EXPECT_EQ(d.Columns, e.columns);
        EXPECT_EQ(d.Elements, e.elements);
        EXPECT_EQ(d.StructMembers, 0u);
        EXPECT_EQ(d.Bytes, e.bytes);
        EXPECT_EQ(d.DefaultValue, nullptr);
        // Looking a constant up by name must give the very handle that the index gave, so handles
        // can be compared.
        EXPECT_EQ(t.table->GetConstantByName(nullptr, e.name), h);
    }
    // The count itself is the first index out of range.
    EXPECT_EQ(t.table->GetConstant(nullptr, desc.Constants), nullptr);
    EXPECT_EQ(t.table->GetConstantByName(nullptr, "missing"), nullptr);

    // array elements: one register each for vectors, three for the 3x4 row-major matrices
    const D3DXCONSTANT_DESC off2 = describe(t.table, t.table->GetConstantElement(t.table->GetConstantByName(nullptr, "offsets"), 2));
    // The array starts at c5 with one register per element, so element 2 is at c7.
    EXPECT_EQ(off2.RegisterIndex, 7u);
    EXPECT_EQ(off2.RegisterCount, 1u);
    EXPECT_EQ(off2.Elements, 1u);
    EXPECT_EQ(off2.Bytes, 16u);
    EXPECT_EQ(t.table->GetConstantElement(t.table->GetConstantByName(nullptr, "offsets"), 3), nullptr);
    const D3DXCONSTANT_DESC bone1 = describe(t.table, t.table->GetConstantByName(nullptr, "bones[1]"));
    // Bones starts at c8 and each matrix takes three registers, so element 1 is at c11.
    EXPECT_EQ(bone1.RegisterIndex, 11u);
    EXPECT_EQ(bone1.RegisterCount, 3u);
    // a name serves as a handle too
    EXPECT_EQ(describe(t.table, "color").RegisterIndex, 4u);

    // the table's own bytes start with its 28-byte header
    ASSERT_GE(t.table->GetBufferSize(), 28u);
    DWORD headerSize = 0;
    std::memcpy(&headerSize, t.table->GetBufferPointer(), 4);
    EXPECT_EQ(headerSize, 28u);
}

// Byte code around a hand-built table.
std::vector<DWORD> programWithTable(const std::vector<uint8_t>& table)
{
    std::vector<DWORD> code = {D3DVS_VERSION(2, 0)};
    // The comment length counts the DWORDs after its token: one for the tag plus the table rounded
    // up to whole DWORDs. A table of 10 bytes gives 1 + 13 / 4 = 4.
    code.push_back(D3DSHADER_COMMENT(1 + (table.size() + 3) / 4));
    code.push_back(d3d9sw::kConstantTableFourCC);
    for (size_t i = 0; i < table.size(); i += 4) {
        DWORD w = 0;
        // Packs bytes with the lowest address in the lowest bits. When the size is no multiple of
        // 4, the missing bytes of the last DWORD stay zero.
        for (size_t b = 0; b < 4 && i + b < table.size(); ++b) w |= static_cast<DWORD>(table[i + b]) << (8 * b);
        code.push_back(w);
    }
    code.push_back(D3DVS_END());
    return code;
}

// Describes an array of two structures, each holding a float4, a float3 and a float. Every member
// takes a register of its own, so an element spans 3 registers and the array 6, from c10 to c15.
// The tests below depend on these numbers and on the order of the members.
d3d9sw::ConstantTableData lightTable()
{
    using namespace d3d9sw;
    ConstantTableData t;
    t.creator = "test";
    t.version = D3DVS_VERSION(2, 0);
    t.target = "vs_2_0";
    CtabConstant lights;
    lights.name = "lights";
    lights.registerIndex = 10;
    lights.registerCount = 6;
    lights.type.cls = kCtabStruct;
    lights.type.type = D3DXPT_VOID;
    lights.type.elements = 2;
    // The default CtabType stands for the float4 here: the 64 bytes expected later are 2 * (16 +
    // 12 + 4).
    CtabMember colour{"colour", CtabType{}};
    CtabMember dir{"direction", CtabType{kCtabVector, D3DXPT_FLOAT, 1, 3, 1, {}}};
    CtabMember power{"power", CtabType{kCtabScalar, D3DXPT_FLOAT, 1, 1, 1, {}}};
    lights.type.members = {colour, dir, power};
    // default values: two elements of {float4, float3, float}
    for (int i = 0; i < 16; ++i) {
        // Each default value equals its own position, so a value read back tells which offset it
        // came from.
        const float f = static_cast<float>(i);
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        lights.defaultValue.insert(lights.defaultValue.end(), b, b + 4);
    }
    t.constants.push_back(lights);
    return t;
}

// Member descriptions carry no register or offset of their own in lightTable(), so the positions
// checked here must be worked out from the parent's start, the element index and the members
// before them.
TEST(D3DXConstantTable, StructureMembersAndElementsAreLaidOutFromTheirParent)
{
    const std::vector<DWORD> code = programWithTable(d3d9sw::writeConstantTable(lightTable()));
    TableHolder t;
    ASSERT_EQ(D3DXGetShaderConstantTable(code.data(), static_cast<UINT>(code.size() * 4), &t.table), S_OK);
    const D3DXHANDLE lights = t.table->GetConstant(nullptr, 0);
    const D3DXCONSTANT_DESC d = describe(t.table, lights);
    EXPECT_EQ(d.Class, D3DXPC_STRUCT);
    EXPECT_EQ(d.StructMembers, 3u);
    EXPECT_EQ(d.Elements, 2u);
    EXPECT_EQ(d.Bytes, 64u);

    const D3DXHANDLE second = t.table->GetConstantElement(lights, 1);
    const D3DXCONSTANT_DESC e = describe(t.table, second);
    // Element 1 starts one element of 3 registers after c10, at c13, and holds half of the 64
    // bytes.
    EXPECT_EQ(e.RegisterIndex, 13u);
    EXPECT_EQ(e.RegisterCount, 3u);
    EXPECT_EQ(e.Bytes, 32u);

    const D3DXCONSTANT_DESC power = describe(t.table, t.table->GetConstant(second, 2));
    EXPECT_STREQ(power.Name, "power");
    // Power is the third member, so it lies two registers after c13.
    EXPECT_EQ(power.RegisterIndex, 15u);
    EXPECT_EQ(power.Bytes, 4u);
    ASSERT_NE(power.DefaultValue, nullptr);
    float value = 0;
    std::memcpy(&value, power.DefaultValue, 4);
    EXPECT_EQ(value, 15.0f);   // second element starts at float 8; power is its float 7
    EXPECT_EQ(t.table->GetConstant(second, 3), nullptr);

    // A path in a name must resolve to the same handle as stepping through element and member by
    // index.
    EXPECT_EQ(t.table->GetConstantByName(nullptr, "lights[1].direction"), t.table->GetConstant(second, 1));
    EXPECT_EQ(describe(t.table, "lights[1].direction").RegisterIndex, 14u);
    // One bad part makes the whole path fail: the index 2 is past the array, and in the next check
    // the member name is unknown.
    EXPECT_EQ(t.table->GetConstantByName(nullptr, "lights[2].direction"), nullptr);
    EXPECT_EQ(t.table->GetConstantByName(nullptr, "lights.bogus"), nullptr);
}

// Runs the writer and the reader back to back without byte code around the table, so a mismatch
// points at one of these two. The default values are compared as raw bytes.
TEST(D3DXConstantTable, ReadBackEqualsWhatWasWritten)
{
    const d3d9sw::ConstantTableData in = lightTable();
    const std::vector<uint8_t> bytes = d3d9sw::writeConstantTable(in);
    d3d9sw::ConstantTableData out;
    std::string why;
    ASSERT_TRUE(d3d9sw::readConstantTable(bytes.data(), bytes.size(), out, &why)) << why;
    EXPECT_EQ(out.creator, in.creator);
    EXPECT_EQ(out.target, in.target);
    ASSERT_EQ(out.constants.size(), 1u);
    EXPECT_EQ(out.constants[0].type.members.size(), 3u);
    EXPECT_EQ(out.constants[0].type.members[1].name, "direction");
    EXPECT_EQ(out.constants[0].type.members[1].type.columns, 3);
    EXPECT_EQ(out.constants[0].defaultValue, in.constants[0].defaultValue);
}

// Stores the low byte first, so 0x7FFFFFFF becomes FF FF FF 7F. The offset need not be aligned,
// but all four bytes must lie inside the vector, as nothing is checked here.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The inverse of put32. The cast before the shift matters: a byte of 0x80 or more would otherwise
// reach the sign bit of an int.
uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

// Starts from a table that reads correctly and damages one field at a time, so each refusal has a
// single cause. Offsets inside the table count from its first byte, which is why they can be
// followed with get32 and used directly as patch positions.
TEST(D3DXConstantTable, TablesPointingOutsideTheirCommentAreRefused)
{
    const std::vector<uint8_t> good = d3d9sw::writeConstantTable(lightTable());
    const size_t info = get32(good, 16);       // first constant entry
    // The entry's field at 12 leads to its type, and the type's field at 12 leads to the member
    // entries. A change in the written layout would move the patches to the wrong fields.
    const size_t type = get32(good, info + 12);
    const size_t members = get32(good, type + 12);
    const uint32_t size = static_cast<uint32_t>(good.size());
    struct Patch {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Several values start inside the table but leave too little room: size - 8 leaves 8 bytes,
    // while a constant entry has fields at least up to offset 16. The huge count would overflow 32
    // bits when multiplied by the entry size. The member that points back at its own structure
    // would make a reader without a guard recurse forever.
    const Patch patches[] = {
        {"header size", 0, 4},
        {"creator past the end", 4, size + 100},
        {"constant entries past the end", 16, size - 8},
        {"huge constant count", 12, 0x7FFFFFFF},
        {"name past the end", info, size},
        {"type past the end", info + 12, size - 4},
        {"default value past the end", info + 16, size - 8},
        {"member entries past the end", type + 12, size - 4},
        {"member type refers to its own structure", members + 4, static_cast<uint32_t>(type)},
        {"unknown register set", info + 4, 9},
    };
    {
        // The undamaged table must load first; otherwise the refusals below would prove nothing
        // about the patches.
        const std::vector<DWORD> code = programWithTable(good);
        TableHolder t;
        ASSERT_EQ(D3DXGetShaderConstantTable(code.data(), static_cast<UINT>(code.size() * 4), &t.table), S_OK);
    }
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        // A fresh copy for each case keeps the patches from adding up.
        std::vector<uint8_t> bad = good;
        put32(bad, p.at, p.value);
        const std::vector<DWORD> code = programWithTable(bad);
        TableHolder t;
        EXPECT_EQ(D3DXGetShaderConstantTable(code.data(), static_cast<UINT>(code.size() * 4), &t.table),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(t.table, nullptr);
    }
    // a string whose terminator would lie past the block
    std::vector<uint8_t> unterminated = good;
    // The name now points at eight bytes without a zero among them, so a search for the terminator
    // has to stop at the end of the block.
    for (size_t i = unterminated.size() - 8; i < unterminated.size(); ++i) unterminated[i] = 'x';
    put32(unterminated, info, static_cast<uint32_t>(unterminated.size() - 8));
    d3d9sw::ConstantTableData out;
    // Calls the reader directly, because programWithTable may pad the last DWORD with zeros and so
    // supply the missing terminator.
    EXPECT_FALSE(d3d9sw::readConstantTable(unterminated.data(), unterminated.size(), out));

    // code without a table, and no code at all
    const shadertest::Assembled plain = shadertest::assemble("vs_2_0\nmov r0, c0\n");
    TableHolder none;
    EXPECT_EQ(D3DXGetShaderConstantTable(plain.code.data(), static_cast<UINT>(plain.code.size() * 4), &none.table),
              D3DXERR_INVALIDDATA);
    // A null program is a bad call, which is reported differently from valid code that carries no
    // table.
    EXPECT_EQ(D3DXGetShaderConstantTable(nullptr, &none.table), D3DERR_INVALIDCALL);
}

// Semantics are listed in the order of their declarations. Vertex programs name the usage
// themselves; the ps_2_0 part has to derive it from the register.
TEST(D3DXInputSemantics, ComeFromTheInputDeclarations)
{
    const shadertest::Assembled vs = shadertest::assemble(
        "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\ndcl_color o0\ndcl_2d s0\ndcl_normal v1\n");
    ASSERT_TRUE(vs.ok) << vs.errors;
    D3DXSEMANTIC s[D3DX_MAX_INPUT_SEMANTICS] = {};
    UINT count = 0;
    ASSERT_EQ(D3DXGetShaderInputSemantics(vs.code.data(), s, &count), S_OK);
    ASSERT_EQ(count, 3u);   // the output, the sampler and the second dcl of v1 add nothing
    EXPECT_EQ(s[0].Usage, static_cast<UINT>(D3DDECLUSAGE_POSITION));
    EXPECT_EQ(s[1].Usage, static_cast<UINT>(D3DDECLUSAGE_TEXCOORD));
    EXPECT_EQ(s[1].UsageIndex, 0u);
    EXPECT_EQ(s[2].UsageIndex, 1u);
    UINT countOnly = 0;
    // A null array asks for the number alone, so a caller can size its storage first.
    ASSERT_EQ(D3DXGetShaderInputSemantics(vs.code.data(), nullptr, &countOnly), S_OK);
    EXPECT_EQ(countOnly, 3u);

    const shadertest::Assembled ps = shadertest::assemble("ps_2_0\ndcl t2\ndcl v1\n");
    ASSERT_TRUE(ps.ok) << ps.errors;
    ASSERT_EQ(D3DXGetShaderInputSemantics(ps.code.data(), static_cast<UINT>(ps.code.size() * 4), s, &count), S_OK);
    ASSERT_EQ(count, 2u);
    // The declaration of t2 names no usage: the register type gives texture coordinate and its
    // number gives index 2. In the same way v1 becomes colour 1.
    EXPECT_EQ(s[0].Usage, static_cast<UINT>(D3DDECLUSAGE_TEXCOORD));
    EXPECT_EQ(s[0].UsageIndex, 2u);
    EXPECT_EQ(s[1].Usage, static_cast<UINT>(D3DDECLUSAGE_COLOR));
    EXPECT_EQ(s[1].UsageIndex, 1u);
}

// ps 1.x declares nothing: the colours it reads and the texture coordinates it loads are its inputs.
TEST(D3DXInputSemantics, PixelPrograms1xReportTheirImplicitInputs)
{
    // The expected lists follow the order of first use, not register numbers: the ps_1_4 case
    // loads t3 before t1. A register met again adds nothing, as t2 in the first case shows.
    struct Case {
        const char* text;
        std::vector<std::pair<UINT, UINT>> expected;   // usage, index
    };
    const UINT TEX = D3DDECLUSAGE_TEXCOORD, COL = D3DDECLUSAGE_COLOR;
    const Case cases[] = {
        {"ps_1_1\ntex t0\ntex t2\nmul r0, t0, v1\nadd r0, r0, t2\n", {{TEX, 0}, {TEX, 2}, {COL, 1}}},
        {"ps_1_3\ntexcoord t1\nmov r0, v0\n", {{TEX, 1}, {COL, 0}}},
        {"ps_1_4\ntexld r0, t3\ntexcrd r1.xyz, t1\nmul r0, r0, v0\n", {{TEX, 3}, {TEX, 1}, {COL, 0}}},
        {"ps_1_1\ndef c0, 1, 1, 1, 1\nmov r0, c0\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const shadertest::Assembled ps = shadertest::assemble(c.text);
        ASSERT_TRUE(ps.ok) << ps.errors;
        D3DXSEMANTIC s[D3DX_MAX_INPUT_SEMANTICS] = {};
        // Starts at a value no case expects, so a call that leaves the count untouched is noticed,
        // above all in the case with no inputs.
        UINT count = 99;
        ASSERT_EQ(D3DXGetShaderInputSemantics(ps.code.data(), s, &count), S_OK);
        // Must be fatal, because the loop below indexes the expected list with this count.
        ASSERT_EQ(count, c.expected.size());
        for (UINT i = 0; i < count; ++i) {
            EXPECT_EQ(s[i].Usage, c.expected[i].first) << i;
            EXPECT_EQ(s[i].UsageIndex, c.expected[i].second) << i;
        }
    }
}

// Twenty declarations of distinct registers meet an array of sixteen entries, so both the writes
// and the reported count have to stop at the limit.
TEST(D3DXInputSemantics, NeverWritePastSixteen)
{
    // The assembler stops at v15; four more declarations (v16 to v19) are added by hand.
    std::string text = "vs_3_0\n";
    for (int i = 0; i < 16; ++i) text += "dcl_texcoord" + std::to_string(i) + " v" + std::to_string(i) + "\n";
    shadertest::Assembled vs = shadertest::assemble(text);
    ASSERT_TRUE(vs.ok) << vs.errors;
    // Inserting before the last DWORD keeps the end token in place. The usage index has four bits,
    // hence the remainder: for 19 the tokens hold usage index 3 and register 19, 0x80030005 and
    // 0x900F0013. The indices repeat but the registers are new, so these are not duplicates.
    for (DWORD i = 16; i < 20; ++i)
        vs.code.insert(vs.code.end() - 1, {0x0200001Fu, 0x80000005u | ((i % 16) << 16), 0x900F0000u | i});
    std::vector<D3DXSEMANTIC> exact(D3DX_MAX_INPUT_SEMANTICS);   // the sanitizer sees a write past it
    UINT count = 0;
    ASSERT_EQ(D3DXGetShaderInputSemantics(vs.code.data(), exact.data(), &count), S_OK);
    EXPECT_EQ(count, D3DX_MAX_INPUT_SEMANTICS);
}

// A refusal must still be useful to the caller: shader and table stay null, while the error buffer
// comes back filled and is the caller's to release.
TEST(D3DXCompile, HlslIsRefusedWithAnExplanation)
{
    const char* hlsl = "float4x4 transform;\nfloat4 main(float4 p : POSITION) : POSITION { return mul(p, transform); }\n";
    LPD3DXBUFFER shader = nullptr, errors = nullptr;
    LPD3DXCONSTANTTABLE table = nullptr;
    const HRESULT hr = D3DXCompileShader(hlsl, static_cast<UINT>(std::strlen(hlsl)), nullptr, nullptr, "main",
                                         "vs_3_0", 0, &shader, &errors, &table);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(table, nullptr);
    ASSERT_NE(errors, nullptr);
    const std::string text = static_cast<const char*>(errors->GetBufferPointer());
    EXPECT_NE(text.find("HLSL"), std::string::npos) << text;
    EXPECT_NE(text.find("no HLSL compiler"), std::string::npos) << text;
    errors->Release();
}

// Covers assembly text passed to the HLSL entry point: a matching profile, a program below its
// profile, and combinations that must be refused.
TEST(D3DXCompile, AssemblyCompilesForAMatchingProfile)
{
    const std::string src = kDebugVertex;
    LPD3DXBUFFER shader = nullptr, errors = nullptr;
    LPD3DXCONSTANTTABLE table = nullptr;
    ASSERT_EQ(D3DXCompileShader(src.c_str(), static_cast<UINT>(src.size()), nullptr, nullptr, nullptr, "vs_1_1", 0,
                                &shader, &errors, &table),
              S_OK);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(table, nullptr);
    // Success leaves the error buffer null, so there is nothing to release for it.
    EXPECT_EQ(errors, nullptr);
    D3DXCONSTANTTABLE_DESC desc{};
    table->GetDesc(&desc);
    EXPECT_EQ(desc.Constants, 6u);
    table->Release();
    shader->Release();

    // a program without constants still comes with an (empty) table
    const char* plain = "ps_2_0\nmov oC0, c0\n";
    // The text is ps_2_0 and the profile ps_3_0: a program of a lower model is accepted under a
    // higher profile of the same kind.
    ASSERT_EQ(D3DXCompileShader(plain, static_cast<UINT>(std::strlen(plain)), nullptr, nullptr, "main", "ps_3_0", 0,
                                &shader, nullptr, &table),
              S_OK);
    table->GetDesc(&desc);
    // The program reads c0 but has no $constant directive for it, and the table lists declared
    // constants, not used registers.
    EXPECT_EQ(desc.Constants, 0u);
    table->Release();
    shader->Release();

    // the wrong kind, or a model above the profile
    const std::pair<const char*, const char*> refused[] = {{"vs_2_0\nmov oPos, c0\n", "ps_2_0"},
                                                           {"ps_3_0\nmov oC0, c0\n", "ps_2_0"},
                                                           {"ps_2_0\nmov oC0, c0\n", "xx_9_9"}};
    for (const auto& [text, profile] : refused) {
        EXPECT_TRUE(FAILED(D3DXCompileShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, nullptr,
                                             profile, 0, &shader, &errors, nullptr)))
            << text << profile;
        // The pointer still holds the address released above, so a null here shows that the
        // refused call overwrote it.
        EXPECT_EQ(shader, nullptr);
        ASSERT_NE(errors, nullptr);
        errors->Release();
    }
}

// What the calls accept as the real ones do: no output pointer (a check of the text), no source
// text, no count for one description, and a constant table in code of a model this reader does not
// run (it is a comment right after the version token).
TEST(D3DXCalls, ArgumentsTheRealCallsAccept)
{
    const char* good = "vs_2_0\nmov oPos, c0\n";
    const char* bad = "vs_2_0\nmov oPos, q0\n";
    LPD3DXBUFFER errors = nullptr;
    // With both outputs null the call serves as a plain syntax check, and its result code is the
    // whole answer.
    EXPECT_EQ(D3DXAssembleShader(good, static_cast<UINT>(std::strlen(good)), nullptr, nullptr, 0, nullptr, nullptr), S_OK);
    // The register q0 does not exist. The reason must arrive even though no shader output was
    // asked for.
    EXPECT_EQ(D3DXAssembleShader(bad, static_cast<UINT>(std::strlen(bad)), nullptr, nullptr, 0, nullptr, &errors),
              D3DXERR_INVALIDDATA);
    ASSERT_NE(errors, nullptr);
    errors->Release();
    EXPECT_EQ(D3DXCompileShader(good, static_cast<UINT>(std::strlen(good)), nullptr, nullptr, "main", "vs_2_0", 0,
                                nullptr, nullptr, nullptr),
              S_OK);

    // A value that is neither null nor a real object shows whether the call clears its output on
    // failure.
    LPD3DXBUFFER shader = reinterpret_cast<LPD3DXBUFFER>(1);
    EXPECT_EQ(D3DXAssembleShader(nullptr, 0, nullptr, nullptr, 0, &shader, nullptr), D3DXERR_INVALIDDATA);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(D3DXCompileShader(nullptr, 0, nullptr, nullptr, "main", "vs_2_0", 0, &shader, nullptr, nullptr),
              D3DXERR_INVALIDDATA);

    const shadertest::Assembled a = shadertest::assemble(kDebugVertex);
    ASSERT_TRUE(a.ok) << a.errors;
    TableHolder t;
    // This overload is given no size, so it has to find its own way through the code.
    ASSERT_EQ(D3DXGetShaderConstantTable(a.code.data(), &t.table), S_OK);
    D3DXCONSTANT_DESC d{};
    ASSERT_EQ(t.table->GetConstantDesc(t.table->GetConstantByName(nullptr, "color"), &d, nullptr), S_OK);
    EXPECT_EQ(d.RegisterIndex, 4u);
    // Leaving out the count is accepted, but leaving out the handle is not.
    EXPECT_EQ(t.table->GetConstantDesc(nullptr, &d, nullptr), D3DERR_INVALIDCALL);

    // vs_2_sw: the same table after a version token this reader does not run.
    std::vector<DWORD> software = a.code;
    // Replaces just the version token; the table comment behind it stays as it was. Reading the
    // table must therefore not depend on being able to run the program.
    software[0] = 0xFFFE02FF;
    TableHolder sw;
    ASSERT_EQ(D3DXGetShaderConstantTable(software.data(), static_cast<UINT>(software.size() * 4), &sw.table), S_OK);
    ASSERT_NE(sw.table, nullptr);
    D3DXCONSTANTTABLE_DESC desc{};
    ASSERT_EQ(sw.table->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Constants, 6u);
    // Not shader code at all: no table.
    software[0] = 0x12345678;
    TableHolder none;
    EXPECT_EQ(D3DXGetShaderConstantTable(software.data(), static_cast<UINT>(software.size() * 4), &none.table),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(none.table, nullptr);
}

// The creator starts with one reference, so AddRef reports 2 and the two releases report 1 and 0.
// The bytes are read before that, because the pointer belongs to the buffer and ends with it.
TEST(D3DXBuffer, HoldsZeroedBytesUntilTheLastRelease)
{
    LPD3DXBUFFER b = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(10, &b), S_OK);
    EXPECT_EQ(b->GetBufferSize(), 10u);
    const uint8_t* p = static_cast<const uint8_t*>(b->GetBufferPointer());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(b->AddRef(), 2u);
    EXPECT_EQ(b->Release(), 1u);
    EXPECT_EQ(b->Release(), 0u);
    // Without a place to put the buffer the call is refused and nothing is handed out.
    EXPECT_EQ(D3DXCreateBuffer(4, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
