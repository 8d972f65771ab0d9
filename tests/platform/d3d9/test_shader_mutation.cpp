// Seeded mutations of valid byte code: the reader, the constant table and the semantics calls
// must refuse or accept each variant without reading outside it (run under the address
// sanitizer to see that).
#include <gtest/gtest.h>

#include <random>

#include "d3d9_shader_bytecode.h"
#include "d3dx9shader.h"
#include "test_shader_util.h"

namespace {

// Visits the constants below parent and recurses into struct members, touching whatever the table
// reports. The counts come from mutated code and can be huge, so each level stops after 8 entries
// and recursion ends at depth 4, which bounds the work for one table to five levels.
void walk(LPD3DXCONSTANTTABLE table, D3DXHANDLE parent, UINT count, int depth)
{
    for (UINT i = 0; i < count && i < 8; ++i) {
        const D3DXHANDLE h = table->GetConstant(parent, i);
        if (!h) continue;
        D3DXCONSTANT_DESC d{};
        UINT n = 1;
        if (table->GetConstantDesc(h, &d, &n) != S_OK) continue;
        if (d.DefaultValue) {
            volatile uint8_t sink = 0;
            const uint8_t* bytes = static_cast<const uint8_t*>(d.DefaultValue);
            // The volatile sink keeps the compiler from dropping these reads, so a default value
            // pointing outside its buffer shows up under the sanitizer. The 4096 cap limits the
            // time spent when a mutated size is large.
            for (UINT b = 0; b < d.Bytes && b < 4096; ++b) sink = sink + bytes[b];
        }
        if (d.Name) (void)table->GetConstantByName(parent, d.Name);
        (void)table->GetConstantElement(h, d.Elements > 1 ? d.Elements - 1 : 0);
        if (depth < 4) walk(table, h, d.StructMembers, depth + 1);
    }
}

TEST(ShaderMutation, MutatedCodeNeverCrashes)
{
    const char* sources[] = {
        "vs_3_0\n// $constant transform c0 4 float4x4\n// $constant lights c4 float4[4]\n"
        "// $constant $defaultTexture s0 sampler2D\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
        "defi i0, 3, 0, 1, 0\nloop aL, i0\nadd r0, r0, c[aL + 4]\nendloop\nm4x4 o0, v0, c0\n",
        "ps_2_0\n// $constant diffuse c0 float4\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c0\nmov oC0, r0\n",
        "vs_1_1\n// $constant transform c0 float4x4\ndcl_position v0\nmov a0.x, v0.x\nm4x4 oPos, v0, c[a0.x + 0]\n",
        "ps_1_4\ntexld r0, t0\nmul_x2 r0, r0, v0_bx2\n",
    };
    // The fixed seed makes each run produce the same mutations, so a failure can be reproduced.
    // Changing the seed, the sources or the number of draws shifts every later variant and both
    // totals checked at the end.
    std::mt19937 random(12345);
    int validated = 0, tablesRead = 0;
    for (const char* source : sources) {
        const shadertest::Assembled a = shadertest::assemble(source);
        ASSERT_TRUE(a.ok) << a.errors;
        for (int round = 0; round < 3000; ++round) {
            std::vector<DWORD> code = a.code;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                // The index is drawn afresh for each edit because an earlier one may have
                // shortened the code. Truncation keeps at least one token (at = 0 leaves size 1),
                // so the modulus is never zero and exact[0] exists.
                const size_t at = random() % code.size();
                // The four edits are a single flipped bit, a fully random token, a small token
                // below 0x10000, and a cut just after the chosen token, which usually loses the
                // end token.
                switch (random() % 4) {
                case 0: code[at] ^= 1u << (random() % 32); break;
                case 1: code[at] = static_cast<DWORD>(random()); break;
                case 2: code[at] = static_cast<DWORD>(random() % 0x10000); break;
                default: code.resize(at + 1); break;
                }
            }
            // an exactly sized copy, so any read past it is a sanitizer error
            const std::vector<DWORD> exact(code);
            // The high word of the version token is 0xFFFF for pixel shaders, as in 0xFFFF0200 for
            // ps_2_0, and 0xFFFE for vertex shaders. It is read after mutation, since an edit may
            // have hit token 0.
            const bool pixel = (exact[0] & 0xFFFF0000u) == 0xFFFF0000u;
            if (d3d9sw::validateShaderBytecode(exact.data(), exact.size(), pixel)) ++validated;
            const UINT bytes = static_cast<UINT>(exact.size() * sizeof(DWORD));
            D3DXSEMANTIC semantics[D3DX_MAX_INPUT_SEMANTICS];
            UINT count = 0;
            (void)D3DXGetShaderInputSemantics(exact.data(), bytes, semantics, &count);
            LPD3DXCONSTANTTABLE table = nullptr;
            if (D3DXGetShaderConstantTable(exact.data(), bytes, &table) == S_OK) {
                D3DXCONSTANTTABLE_DESC desc{};
                table->GetDesc(&desc);
                walk(table, nullptr, desc.Constants, 0);
                table->Release();
                ++tablesRead;
            }
        }
    }
    // the loop must reach past the first refusal often enough to mean something
    EXPECT_GT(validated, 500);
    // Both totals are out of 12000 variants, 3000 for each of the four sources.
    EXPECT_GT(tablesRead, 200);
}

// Mutated assembly text: the assembler refuses or succeeds, and what it gives out always passes
// the device's validation.
TEST(ShaderMutation, MutatedAssemblyNeverYieldsInvalidCode)
{
    const std::string source =
        "vs_3_0\n// $constant transform c0 4 float4x4\n// $constant offsets c4 float4[2]\n"
        "dcl_position v0\ndcl_texcoord1 v1\ndcl_position o0\ndcl_texcoord o1.xy\n"
        "defi i0, 2, 0, 1, 0\ndef c10, 0.5, 1, -2, 0\nloop aL, i0\nadd r0, r0, c[aL + 4]\nendloop\n"
        "if_gt r0.x, c10.x\nmov r0, -r0_abs\nelse\nmov r0.xy, c10.wzyx\nendif\n"
        "m4x4 o0, v0, c0\nmad_sat o1.xy, v1, c10.x, r0\n";
    const char alphabet[] = "vpsrcoaltix0123456789_.,[]+-!()/ ;\n$";
    std::mt19937 random(777);
    int accepted = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string text = source;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
            // Erase stops at the end of the string. Three edits remove at most 12 characters, so
            // the text never becomes empty and the modulus above stays valid.
            case 1: text.erase(at, 1 + random() % 4); break;
            default: text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
            }
        }
        const shadertest::Assembled a = shadertest::assemble(text);
        if (!a.ok) {
            // A refusal must come with a message.
            EXPECT_FALSE(a.errors.empty()) << text;
            continue;
        }
        ++accepted;
        // Validation has to return the full token count, not just a nonzero value, so code that
        // ends early or has trailing tokens fails too.
        EXPECT_EQ(d3d9sw::validateShaderBytecode(a.code.data(), a.code.size(), (a.code[0] >> 16) == 0xFFFF),
                  a.code.size())
            << text;
    }
    EXPECT_GT(accepted, 0);   // some edits (in comments, numbers) keep the program valid
}

}  // namespace
