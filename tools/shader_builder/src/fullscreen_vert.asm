vs_3_0
// A full-screen quad already in clip space, shifted by the half-texel offset.
// $constant texelOffset c0 float4
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1
add r0.xy, v0.xy, c0.xy
mov r0.z, v0.z
mov r0.w, c0.w
mov o0, r0
mov o1, v1
