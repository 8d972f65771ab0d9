// The render back end's built-in programs, written in shader assembly: the null pixel program,
// the two debug vertex programs, and the vertex and pixel programs of the built-in groups.
// Vertex programs take the engine's clip space (y up, depth -w..w) and hand Direct3D depth
// (z + w) / 2; the plain variant also turns y over for the back buffer, the "inverted" one not.
#pragma once

#include <string>

namespace rastertest {

// Vertex programs of the groups: position, plus texture coordinate 0 and/or the colour.
inline std::string groupVertexProgram(bool textured, bool prelit, bool inverted)
{
    std::string text = "vs_1_1\ndef c95, 0.5, 0, 0, 0\ndcl_position v0\n";
    if (prelit) text += "dcl_color v1\n";
    if (textured) text += "dcl_texcoord v2\n";
    text += "add r0.z, v0.z, v0.w\nmul r0.z, r0.z, c95.x\nmov oPos.xw, v0\nmov oPos.z, r0.z\n";
    text += inverted ? "mov oPos.y, v0.y\n" : "mov oPos.y, -v0.y\n";
    if (prelit) text += "mov oD0, v1\n";
    if (textured) text += "mov oT0, v2\n";
    return text;
}

// DefaultUntexturedShader: the constant "$diffuse" with alpha 1.
inline const char* const kUntexturedPixel = R"(ps_2_0
// $constant $diffuse c0 float4
def c1, 1, 0, 0, 0
mov r0.xyz, c0
mov r0.w, c1.x
mov oC0, r0
)";
// DefaultPrelitUntexturedShader: the vertex colour.
inline const char* const kPrelitPixel = R"(ps_2_0
dcl v0
mov oC0, v0
)";
// The textured groups: "$defaultTexture" at texture coordinate 0.
inline const char* const kTexturedPixel = R"(ps_2_0
// $constant $defaultTexture s0 sampler2D
dcl t0
dcl_2d s0
texld r0, t0, s0
mov oC0, r0
)";
// The prelit textured groups: that sample times the vertex colour.
inline const char* const kPrelitTexturedPixel = R"(ps_2_0
// $constant $defaultTexture s0 sampler2D
dcl v0
dcl t0
dcl_2d s0
texld r0, t0, s0
mul r0, r0, v0
mov oC0, r0
)";
// D3DNullPixelShader: (0, 0, 0, 0).
inline const char* const kNullPixel = R"(ps_2_0
def c0, 0, 0, 0, 0
mov oC0, c0
)";
// D3DDebugVertexShader: the position through "transform", the constant "color".
inline const char* const kDebugVertex = R"(vs_1_1
// $constant transform c0 4 float4x4
// $constant color c4 float4
def c95, 0.5, 0, 0, 0
dcl_position v0
m4x4 r0, v0, c0
add r1.z, r0.z, r0.w
mul r0.z, r1.z, c95.x
mov oPos, r0
mov oD0, c4
)";
// D3DDebugColorVertexShader: the same with the vertex colour.
inline const char* const kDebugColorVertex = R"(vs_1_1
// $constant transform c0 4 float4x4
def c95, 0.5, 0, 0, 0
dcl_position v0
dcl_color v1
m4x4 r0, v0, c0
add r1.z, r0.z, r0.w
mul r0.z, r1.z, c95.x
mov oPos, r0
mov oD0, v1
)";

}  // namespace rastertest
