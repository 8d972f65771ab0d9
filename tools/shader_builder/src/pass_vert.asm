vs_3_0
// The textured quad through the engine's object-to-screen transform.
// $constant worldViewProj c0 4 float4x4
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1
mul r0, c0, v0.x
mad r0, c1, v0.y, r0
mad r0, c2, v0.z, r0
add o0, c3, r0
mov o1, v1
